// Putting a hook back on a running backend: only after the hook thread stood still about the
// system's time-out does it put new hooks in ahead of its old ones, and no event passes unseen or
// unmapped meanwhile: alike events (a key's repeats, the wheel notches of one spin) are each the
// user's, an event still on its way through slow hooks ahead reaches the installation it entered
// with however many put-backs come, a new hook the system dropped while the old one served resets
// nothing, and a hang that lost both hooks is recovered once, before the user's next key. Another
// program's hook that keeps a key of its own is never taken for a lost hook.
#include "order_keeping_fixture.h"

#include "engine/safety/watchdog.h"
#include "platform/sim/driver/driver.h"

#include <thread>

namespace vorna::enginetest {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kC = 67, kD = 68, kH = 72, kK = 75, kT = 84;

class HookReplacement : public OrderKeeping {
protected:
    // Hooks of the backend's hook thread in the session's chain (other programs' hooks here are
    // on threads of this process too).
    std::size_t ourHooks()
    {
        const DWORD hookThread = thread().m_state.threadId.load();
        const std::vector<sim::HookInfo> hooks = session.hooks();
        return std::size_t(std::count_if(hooks.begin(), hooks.end(), [&](const sim::HookInfo& hook) {
            return hook.threadId == hookThread;
        }));
    }

    // The hook thread stands still for longer than the system's time-out with no input, then goes
    // on and puts its hooks back on that doubt: new ones ahead of the ones in the chain.
    void standStillAndPutBack(std::size_t hooksAfter)
    {
        stall([] { std::this_thread::sleep_for(500ms); });
        ASSERT_TRUE(eventually([&] { return ourHooks() == hooksAfter; })) << "the new hooks went in beside the old";
    }
};

// After a half-second stand-still with no input, a key pressed with two repeats in one report and
// three wheel notches of one spin: the events are alike, and each is the user's, mapped.
TEST_F(HookReplacement, AlikeEventsWhileAHookIsPutBackAreEachTheUsers)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("wheel_down", "key_75")})));
    struct Case {
        const char* what;
        std::vector<Physical> report;
        Strings reached;
    } cases[] = {
        {"A with two repeats", {keyDown(kA), keyDown(kA), keyDown(kA), keyUp(kA)},
         {"+key_66", "+key_66", "+key_66", "-key_66"}},
        {"three notches of the wheel", {wheelTurn(-120), wheelTurn(-120), wheelTurn(-120)},
         tapsSeen({"key_75"}, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standStillAndPutBack(4);
        inject(c.report);
        EXPECT_EQ(test::withoutInjectedMarks(sink(c.reached.size())), c.reached);
        inject({moveBy(1, 0), keyDown(kC), keyUp(kC)}); // the old hooks go
        sink(3);
        EXPECT_TRUE(eventually([&] { return ourHooks() == 2; }));
        EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing was lost";
    }
    expectSettled();
}

// Six other programs' hooks ahead of ours each keep A for 250 ms (each under the time-out of
// 400 ms). A is pressed just before the hook thread comes back from a stand-still and puts its
// hooks back, and the thread stands still again and again while A is on its way: A entered the
// chain before every new hook and reaches only the installation it entered with, two and three
// put-backs later, and is mapped there.
TEST_F(HookReplacement, AnEventOnItsWayThroughSlowHooksAheadReachesItsInstallationAcrossPutBacks)
{
    session.setHookTimeout(400);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    const auto slowOverA = [](DWORD vk, bool up, bool) { return ForeignHook::Verdict{vk == kA && !up ? 250ms : 0ms, false}; };
    for (const int putBacks : {2, 3}) {
        SCOPED_TRACE(std::to_string(putBacks) + " put-backs");
        // Ahead of ours: hooks put back since went in ahead of these.
        std::vector<std::unique_ptr<ForeignHook>> ahead;
        for (int n = 0; n < 6; ++n)
            ahead.push_back(std::make_unique<ForeignHook>(WH_KEYBOARD_LL, slowOverA));
        stall([&] {
            std::this_thread::sleep_for(380ms);
            session.inject({keyDown(kA)}, false);
            std::this_thread::sleep_for(40ms);
        });
        for (int n = 1; n < putBacks; ++n) {
            ASSERT_TRUE(eventually([&] { return ourHooks() == 2 + 2 * std::size_t(n); }));
            stall([] { std::this_thread::sleep_for(430ms); });
        }
        session.waitIdle();
        inject({keyUp(kA)});
        EXPECT_EQ(test::withoutInjectedMarks(sink(2)), (Strings{"+key_66", "-key_66"}));
        EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing was lost";
        inject({moveBy(1, 0)});
        sink(1);
        EXPECT_TRUE(eventually([&] { return ourHooks() == 2; })) << "the older ones went once nothing could reach them";
    }
    expectSettled();
}

// The hook thread puts its hooks back after a stand-still; then it stands still again just as A
// (remapped to B) comes: the system gives up on the new keyboard hook and passes A to the old one,
// which the thread serves as it runs again. The new hook is gone, but the old one served every
// event: B stays down while A is held, and nothing is recovered.
TEST_F(HookReplacement, ANewHookTheSystemDroppedWhileTheOldServedResetsNothing)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    standStillAndPutBack(4);
    stall([&] {
        session.inject({keyDown(kA)}, false);
        std::this_thread::sleep_for(360ms); // the new hook's call is given up; the old one's waits
    });
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"+key_66"}));
    for (int i = 0; i < 3; ++i)
        inject({moveBy(1, 0), keyDown(kC), keyUp(kC)});
    EXPECT_EQ(test::withoutMoves(test::withoutInjectedMarks(sink(6))), tapsSeen({"key_67"}, 3));
    EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing went by unseen";
    EXPECT_NE(GetAsyncKeyState(66) & 0x8000, 0) << "B stays down while A is held";
    inject({keyUp(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"-key_66"}));
    expectSettled();
}

// The hook thread hangs past the time-out while the user types and clicks, so the system removes
// both hooks. Then H, a hold-tap, is tapped, and A (remapped to B) is held with two repeats: both
// losses are found at H's press and recovered together before it is handled, so H types H and B
// is pressed for A and each repeat.
TEST_F(HookReplacement, AHangThatLostBothHooksIsRecoveredOnceBeforeTheUsersNextKey)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    hangWhile({keyDown(kC), keyUp(kC), buttonDown(1), buttonUp(1)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(4)), (Strings{"+key_67", "-key_67", "+mouse_left", "-mouse_left"}))
        << "what went by the hooks unseen";
    inject({keyDown(kH), keyUp(kH)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(2)), (Strings{"+key_72", "-key_72"})) << "H tapped";
    inject({keyDown(kA), keyDown(kA), keyDown(kA), keyUp(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(4)), (Strings{"+key_66", "+key_66", "+key_66", "-key_66"}));
    EXPECT_EQ(backend.status().hookRecoveries, 1u) << "both kinds, in one recovery";
    expectSettled();
}

// Another program's hook ahead of ours takes T as its hotkey and swallows it; this program maps T
// to Y. T is pressed five times, half a second apart, while the agent's look at the hooks runs:
// the hotkey stays that program's every time, and this program's hooks keep their place.
TEST_F(HookReplacement, AnotherProgramsHotkeyStaysItsOwn)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_84", "key_89"), rule("key_65", "key_66")})));
    tickHealth();
    std::atomic<int> taken{0};
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, [&](DWORD vk, bool up, bool injected) {
        const bool hotkey = vk == kT && !injected;
        if (hotkey && !up)
            ++taken;
        return ForeignHook::Verdict{0ms, hotkey};
    });
    for (int press = 0; press < 5; ++press) {
        inject({keyDown(kT), keyUp(kT)});
        sim::Driver::passTime(500);
    }
    EXPECT_EQ(taken.load(), 5) << "the other program had its hotkey every time";
    EXPECT_EQ(test::withoutMoves(sink()), Strings{}) << "neither T nor Y reached the system";
    EXPECT_EQ(ourHooks(), 2u) << "no hook of ours was put back";
    EXPECT_EQ(backend.status().hookRecoveries, 0u);
    m_foreign.reset();
    expectSettled();
}

// A send that takes 400 ms, longer than the system waits for a hook, once.
std::atomic<bool> g_slowSendDone{false};

UINT WINAPI slowSend(UINT count, LPINPUT inputs, int size)
{
    if (!g_slowSendDone.exchange(true))
        std::this_thread::sleep_for(400ms);
    return SendInput(count, inputs, size);
}

// The hook thread hangs while A, remapped to B, is held and a key is typed: the system removes the
// keyboard hook. The user's next key, through the new hook, shows that the old one was gone; the
// recovery lets B go first, with a send that takes 400 ms: after the call, so that the system keeps
// the hook just put back.
TEST_F(HookReplacement, ARecoveryRunsAfterTheCallThatFoundTheLoss)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    inject({keyDown(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"+key_66"}));
    hangWhile({keyDown(kK), keyUp(kK)});
    sink(2);
    g_slowSendDone = false;
    thread().m_state.output.outputFunction = &slowSend;
    inject({keyDown(kC)});
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; })) << "the loss was recovered";
    const Strings reached = test::withoutInjectedMarks(sink(2));
    EXPECT_EQ(std::count(reached.begin(), reached.end(), "-key_66"), 1) << "B was let go";
    EXPECT_TRUE(hookInPlace(sim::HookKind::Keyboard)) << "the hook put back stayed";
    thread().m_state.output.outputFunction = &SendInput;
    inject({keyUp(kC), keyUp(kA)});
    sink();
    EXPECT_EQ(backend.status().hookRecoveries, 1u);
    expectSettled();
}

// The back button starts a macro that holds B for 700 ms. Meanwhile the hook thread stands still
// for 500 ms while K is tapped: the system removes the keyboard hook. The thread puts both hooks
// back, and the macro's release of B, sent by its timer, is the first event through the new
// keyboard hook and shows the old one gone. The recovery after that call reads the keys the system
// holds while the release is still on its way, kept by another program's hook behind the new one.
// B was never the user's: it is not held as such, the macro and A (mapped to B) still type it, and
// nothing is down.
TEST_F(HookReplacement, ARecoveryTakesNoOutputOfOursStillOnItsWayUpForTheUsersKey)
{
    session.setHookTimeout(300);
    macros[0] = macroFrom("once", 1, R"([{"type":"down","input":"key_66","ms":0},{"type":"wait","input":"","ms":700},
                                         {"type":"up","input":"key_66","ms":0}])");
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("mouse_back", "macro:1")})));
    inject({buttonDown(4), buttonUp(4)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"+key_66"}));
    ForeignHook behindTheNewHook(WH_KEYBOARD_LL, [](DWORD vk, bool up, bool) {
        return ForeignHook::Verdict{vk == 66 && up ? 150ms : 0ms, false};
    });
    stall([&] {
        session.inject({keyDown(kK), keyUp(kK)}, false);
        std::this_thread::sleep_for(500ms);
    });
    ASSERT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; })) << "the loss was found";
    session.waitIdle();
    EXPECT_EQ(test::withoutInjectedMarks(sink(3)), (Strings{"+key_75", "-key_75", "-key_66"}));
    EXPECT_EQ(backend.safeStateSnapshot().physical[66], 0) << "B is taken for a key the user holds";
    inject({buttonDown(4), buttonUp(4)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(2)), tapsSeen({"key_66"}));
    expectSettled();
}

// A, mapped to B, is pressed while the hook thread hangs: it reaches the system as A. Recovered
// at the next input, A is the user's key, held, whatever its rule: its release reaches the system
// as its press did, and nothing is left down.
TEST_F(HookReplacement, AMappedKeyPressedInAHangIsTheUsersUntilItsRelease)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    hangWhile({keyDown(kA)});
    recoverWithAMove(1);
    inject({keyUp(kA)});
    EXPECT_EQ(test::withoutMoves(test::withoutInjectedMarks(sink(3))), (Strings{"+key_65", "-key_65"}));
    expectSettled();
}

// Another program holds B across a recovery, which reads every key the system holds as the
// user's own; then that program lets B go, and A (mapped to B) is tapped twice. The release that
// reached the system ended the hold, whoever sent it: both taps type B.
TEST_F(HookReplacement, AKeyAnotherProgramHeldAcrossARecoveryNeverSilencesAMapping)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    sendAsAnotherProgram(66, false, 0);
    session.waitIdle();
    hangWhile({keyDown(kK), keyUp(kK)});
    recoverWithAMove(1);
    sendAsAnotherProgram(66, true, 0);
    session.waitIdle();
    sink();
    EXPECT_EQ(test::withoutInjectedMarks(type(taps({kA}, 2))), tapsSeen({"key_66"}, 2));
    expectSettled();
}


// The hook thread puts its hooks back after a stand-still and stands still again just as a key
// comes, and comes back in time: the key is deferred. Then it stands still past the time-out at
// once while C is typed twice and the key let go: the system removes both keyboard hooks, which
// the call answered in time before cannot show kept. The loss is found and recovered, and the
// key, sent again after its own release went by unseen, is let go: H, a hold-tap, and D, which
// passes.
TEST_F(HookReplacement, AKeyDeferredWhoseReleaseALaterHangLetByIsLetGo)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    for (const unsigned key : {kH, kD}) {
        SCOPED_TRACE(key);
        standStillAndPutBack(4);
        const std::uint64_t recoveriesBefore = backend.status().hookRecoveries;
        stall([&] {
            session.inject({keyDown(key)}, false);
            std::this_thread::sleep_for(450ms);
        });
        stall([&] {
            session.inject({keyDown(kC), keyUp(kC), keyDown(kC), keyUp(kC), keyUp(key)}, false);
            std::this_thread::sleep_for(700ms);
        });
        session.waitIdle();
        inject({moveBy(1, 0)});
        const Strings reached = test::withoutMoves(test::withoutInjectedMarks(collect(5)));
        EXPECT_EQ(Strings(reached.begin(), reached.begin() + 5),
                  (Strings{"+key_67", "-key_67", "+key_67", "-key_67", test::keyText('-', key)}))
            << "what went by the hooks unseen";
        EXPECT_EQ(backend.status().hookRecoveries, recoveriesBefore + 1) << "the loss was found";
        expectSettled();
        inject({moveBy(1, 0), keyDown(kC), keyUp(kC)}); // the lost hooks go
        sink();
    }
}

// The hook thread puts its hooks back after standing still past the time-out, and another
// program's hook goes in ahead of the new ones. A key tapped then is deferred, press and release,
// and the press sent again; while the other program keeps that press on its way back, a dead
// agent's watchdog would find the key its own to let go (the user let go of it already). Once
// both came back and were handled, the key typed what it types and nothing is marked: A, mapped
// to B, and D, which passes.
TEST_F(HookReplacement, AKeyDeferredAndSentAgainIsTheWatchdogsToLetGoUntilItComesBack)
{
    session.setHookTimeout(3000);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    const auto watchdogLetsGoOf = [&](unsigned vk) {
        const windows::ReleasePlan plan = windows::Watchdog::planRelease(*journal);
        return std::any_of(plan.inputs.begin(), plan.inputs.begin() + std::ptrdiff_t(plan.count), [&](const INPUT& in) {
            return in.type == INPUT_KEYBOARD && in.ki.wVk == vk && (in.ki.dwFlags & KEYEVENTF_KEYUP) != 0;
        });
    };
    for (const auto& [key, typed] : {std::pair{kA, "key_66"}, std::pair{kD, "key_68"}}) {
        SCOPED_TRACE(key);
        stall([] { std::this_thread::sleep_for(3100ms); });
        ASSERT_TRUE(eventually([&] { return ourHooks() == 4; })) << "the new hooks went in beside the old";
        std::atomic<bool> letGo{false};
        {
            // Well under the time-out, however long the test takes to look.
            ForeignHook keeper(WH_KEYBOARD_LL, [&, key = key](DWORD vk, bool up, bool injected) {
                for (int waited = 0; vk == key && !up && injected && !letGo && waited < 2500; waited += 5)
                    std::this_thread::sleep_for(5ms);
                return ForeignHook::Verdict{};
            });
            session.inject({keyDown(key), keyUp(key)}, false);
            EXPECT_TRUE(eventually([&] { return watchdogLetsGoOf(key); }, 2000ms)) << "the press on its way is the watchdog's to let go";
            letGo = true;
            EXPECT_EQ(test::withoutInjectedMarks(sink(2)), (Strings{std::string("+") + typed, std::string("-") + typed}));
        }
        EXPECT_FALSE(watchdogLetsGoOf(key));
        inject({moveBy(1, 0), keyDown(kC), keyUp(kC)}); // the old hooks go
        sink();
        EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing was lost";
        expectSettled();
    }
}

} // namespace
} // namespace vorna::enginetest
