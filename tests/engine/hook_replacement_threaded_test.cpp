// Putting a hook back on a running backend, on the simulated session. The system drops a hook
// only after it gave up on a call to it, and only input of that kind can have been offered: an
// idle stand-still puts back nothing, and a call the thread's clock cannot tell from a give-up
// puts in a spare that passes everything on until the hook before it is shown still there (it
// goes) or gone (it serves). So a hotkey tool that put its hook in after this program keeps its
// key across stand-stills of every length where the system dropped nothing. Where it did drop our
// hook, the loss is known by the input that reached the system past our hooks, and recovered;
// a give-up the thread could not time (the system's time-out lowered under its reading) is found
// too, and a time-out setting under two steps of the clock is taken at the floor.
#include "order_keeping_fixture.h"

#include "engine/safety/watchdog.h"
#include "platform/sim/driver/driver.h"

#include <thread>

namespace vorna::enginetest {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kC = 67, kD = 68, kH = 72, kK = 75, kT = 84;

// Another program's hook that takes the user's T as its hotkey, counting each press it took.
std::unique_ptr<ForeignHook> hotkeyTool(std::atomic<int>& taken)
{
    return std::make_unique<ForeignHook>(WH_KEYBOARD_LL, [&taken](DWORD vk, bool up, bool injected) {
        const bool hotkey = vk == kT && !injected;
        if (hotkey && !up)
            ++taken;
        return ForeignHook::Verdict{std::chrono::milliseconds(0), hotkey};
    });
}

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

    // The system waits two seconds for a hook while the thread still reckons with the 300 ms it
    // read as it started, and the thread stands still 450 ms while C is pressed: C's call is
    // answered long after C came, which the thread's clock cannot tell from a give-up, though the
    // system kept the hook. A spare goes in ahead of it; C stays down, for the caller to let go.
    void putInASpare()
    {
        session.setHookTimeout(2000);
        stall([&] {
            session.inject({keyDown(kC)}, false);
            std::this_thread::sleep_for(450ms);
        });
        session.waitIdle();
        EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"+key_67"}));
        ASSERT_TRUE(eventually([&] { return ourHooks() == 3; })) << "a spare went in";
    }
    void letGoOfC()
    {
        inject({keyUp(kC)});
        EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"-key_67"}));
    }
    // Our keyboard hooks and another program's, in the order the system calls them: "ours" or
    // "theirs" each.
    std::vector<std::string> keyboardChain()
    {
        const DWORD hookThread = thread().m_state.threadId.load();
        std::vector<std::string> chain;
        for (const sim::HookInfo& hook : session.hooks()) {
            if (hook.kind == sim::HookKind::Keyboard)
                chain.push_back(hook.threadId == hookThread ? "ours" : "theirs");
        }
        return chain;
    }
};

// With a spare in ahead of the keyboard hook, a key pressed with two repeats in one report and
// three wheel notches of one spin: the events are alike, and each is the user's, mapped by what
// serves its kind. The spare goes once the hook before it has shown itself still there.
TEST_F(HookReplacement, AlikeEventsWhileASpareIsInAreEachTheUsers)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("wheel_down", "key_75")})));
    putInASpare();
    inject({keyDown(kA), keyDown(kA), keyDown(kA), keyUp(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(4)), (Strings{"+key_66", "+key_66", "+key_66", "-key_66"}));
    inject({wheelTurn(-120), wheelTurn(-120), wheelTurn(-120)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(6)), tapsSeen({"key_75"}, 3));
    letGoOfC();
    EXPECT_TRUE(eventually([&] { return ourHooks() == 2; })) << "the spare went";
    EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing was lost";
    expectSettled();
}

// With a spare in, the thread stands still just as A (remapped to B) comes: the system gives up on
// the spare, which A meets first, and passes A to the hook behind it, which the thread serves as it
// runs again. The spare is gone, but it served nothing: B stays down while A is held, and nothing
// is recovered.
TEST_F(HookReplacement, ASpareTheSystemDroppedResetsNothing)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    putInASpare();
    session.setHookTimeout(300);
    stall([&] {
        session.inject({keyDown(kA)}, false);
        std::this_thread::sleep_for(360ms); // the spare's call is given up; the one behind it waits
    });
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"+key_66"}));
    for (int i = 0; i < 3; ++i)
        inject({moveBy(1, 0), keyDown(kC), keyUp(kC)});
    EXPECT_EQ(test::withoutMoves(test::withoutInjectedMarks(sink(6))), tapsSeen({"key_67"}, 3));
    EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing went by unseen";
    EXPECT_NE(GetAsyncKeyState(66) & 0x8000, 0) << "B stays down while A is held";
    EXPECT_TRUE(eventually([&] { return ourHooks() == 2; }));
    inject({keyUp(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"-key_66"}));
    letGoOfC();
    expectSettled();
}

// The hook thread hangs past the time-out while the user taps C, presses the left button and taps
// K, so the system removes both hooks: K is the last input that reached the system past them, a
// key, and the button is down there with no call of ours having passed it on. Both losses are
// known as the thread runs again and recovered together before the user's next key: H, a
// hold-tap, tapped types H, and A (remapped to B) held with two repeats presses B each time.
// (A click that a later key hides leaves no sign of its own until its kind's next input.)
TEST_F(HookReplacement, AHangThatLostBothHooksIsRecoveredOnceBeforeTheUsersNextKey)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    hangWhile({keyDown(kC), keyUp(kC), buttonDown(1), keyDown(kK), keyUp(kK)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(5)), (Strings{"+key_67", "-key_67", "+mouse_left", "+key_75", "-key_75"}))
        << "what went by the hooks unseen";
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; })) << "found as the thread ran again";
    inject({keyDown(kH), keyUp(kH)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(2)), (Strings{"+key_72", "-key_72"})) << "H tapped";
    inject({keyDown(kA), keyDown(kA), keyDown(kA), keyUp(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(4)), (Strings{"+key_66", "+key_66", "+key_66", "-key_66"}));
    inject({buttonUp(1)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"-mouse_left"}));
    EXPECT_EQ(backend.status().hookRecoveries, 1u) << "both kinds, in one recovery";
    expectSettled();
}

TEST_F(HookReplacement, AnotherProgramsHotkeyStaysItsOwn)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_84", "key_89"), rule("key_65", "key_66")})));
    tickHealth();
    std::atomic<int> taken{0};
    m_foreign = hotkeyTool(taken);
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

// The back button starts a macro that holds B for 700 ms. Meanwhile the hook thread stands still
// for 500 ms while K is tapped: the system removes the keyboard hook, and K reaching the system
// past it tells so. The keyboard hook is put back and the loss recovered while the macro's release
// of B, sent by its timer, may still be on its way, kept by another program's hook behind the new
// one. B was never the user's: it is not held as such, the macro and A (mapped to B) still type
// it, and nothing is down.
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


// A hotkey tool puts its keyboard hook in after this program's, so the system calls it first: it
// takes T, its hotkey, which this program maps to Y. The agent stands still: idle for 100 to
// 450 ms, or while clicks come, or while keys come that the system waited for (it waits two
// seconds here, the thread reckons with 300 ms). Nothing was dropped: the tool has T every time,
// neither T nor Y reaches the system, nothing is recovered, and once a key has gone by, this
// program's keyboard hook is behind the tool's again, one of it.
TEST_F(HookReplacement, AHotkeyToolInstalledAfterTheAgentKeepsItsKeyAcrossStandStills)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_84", "key_89"), rule("key_65", "key_66")})));
    std::atomic<int> taken{0};
    m_foreign = hotkeyTool(taken);
    const auto idle = [&](int ms) { return [&, ms] { stall([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }); }; };
    const struct {
        const char* what;
        std::function<void()> standStill;
    } cases[] = {
        {"idle 100 ms", idle(100)},
        {"idle 250 ms", idle(250)},
        {"idle 450 ms", idle(450)},
        {"clicks in 450 ms, kept by the system",
         [&] {
             session.setHookTimeout(2000);
             stall([&] {
                 session.inject({buttonDown(1), buttonUp(1), buttonDown(1), buttonUp(1)}, false);
                 std::this_thread::sleep_for(450ms);
             });
             session.waitIdle();
             sink(4);
         }},
        {"a key pressed in 450 ms, kept by the system", [&] { putInASpare(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session.setHookTimeout(300);
        const int before = taken.load();
        c.standStill();
        session.setHookTimeout(300);
        inject({keyDown(kT), keyUp(kT)});
        EXPECT_EQ(taken.load(), before + 1) << "the tool had its hotkey";
        EXPECT_EQ(test::withoutMoves(sink()), Strings{}) << "neither T nor Y reached the system";
        if (GetAsyncKeyState(kC) & 0x8000)
            letGoOfC();
        inject({keyDown(kD), keyUp(kD)});
        EXPECT_EQ(test::withoutInjectedMarks(sink(2)), tapsSeen({"key_68"}));
        EXPECT_TRUE(eventually([&] { return keyboardChain() == std::vector<std::string>{"theirs", "ours"}; }))
            << "this program's hook is behind the tool's again";
        EXPECT_EQ(ourHooks(), 2u);
        EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing was lost";
    }
    // A click the system gave up on cost the mouse hook: that one goes back, the keyboard's stays.
    hangWhile({buttonDown(1), buttonUp(1)});
    sink(2);
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; }));
    inject({keyDown(kT), keyUp(kT)});
    EXPECT_EQ(test::withoutMoves(sink()), Strings{}) << "the tool had its hotkey";
    EXPECT_EQ(keyboardChain(), (std::vector<std::string>{"theirs", "ours"}));
    m_foreign.reset();
    expectSettled();
}

// The same tool, and the agent stands still past the system's time-out while K is tapped: the
// system drops this program's keyboard hook. That loss is recovered, and the hook put back is at
// the head of the chain, ahead of the tool: the one case where it cannot be helped. A types B.
TEST_F(HookReplacement, AStandStillWhereTheSystemDroppedOurHookStillRecovers)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_84", "key_89"), rule("key_65", "key_66")})));
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, [](DWORD vk, bool, bool injected) {
        return ForeignHook::Verdict{0ms, vk == kT && !injected};
    });
    hangWhile({keyDown(kK), keyUp(kK)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(2)), tapsSeen({"key_75"})) << "what went by unseen";
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; }));
    EXPECT_EQ(keyboardChain(), (std::vector<std::string>{"ours", "theirs"}));
    m_foreign.reset();
    expectSettled();
}

// The system's time-out lowered to 100 ms while the agent still reckons with the 300 ms it read:
// the agent stands still 150 ms while D is typed, with H (a hold-tap whose hold is Right Ctrl)
// held. The system gives up on D's call, passes D on and drops the keyboard hook, which the
// thread's clock could not time. D reaching the system past our hooks shows it: the loss is found
// and recovered, A is mapped again, and nothing is left down, the hold's Right Ctrl included.
TEST_F(HookReplacement, AGiveUpTheThreadCouldNotTimeIsFound)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    tickHealth(); // the agent's look at the hooks, every 20 ms
    inject({keyDown(kH)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"+key_163/x"})) << "H holds Right Ctrl";
    session.setHookTimeout(100);
    stall([&] {
        session.inject({keyDown(kD), keyUp(kD)}, false);
        std::this_thread::sleep_for(150ms);
    });
    session.waitIdle();
    EXPECT_EQ(test::withoutInjectedMarks(sink(2)), tapsSeen({"key_68"})) << "D went by unseen";
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; })) << "the loss was found";
    EXPECT_TRUE(eventually([&] { return hookInPlace(sim::HookKind::Keyboard); }));
    session.setHookTimeout(300);
    inject({keyUp(kH)});
    sink();
    EXPECT_EQ(GetAsyncKeyState(163) & 0x8000, 0) << "the hold let go";
    expectSettled();
}

// H, a hold-tap (held 200 ms: Right Ctrl; tapped: H), is pressed while the hook thread stands
// still for a little under the system's time-out, so its call is answered just in time, and then
// the thread stands still again, long, with nothing offered. Held on past both, H types its hold;
// tapped in the first, it types its tap: nothing is lost between the two stand-stills, and nothing
// is put back for them.
TEST_F(HookReplacement, AHoldTapPressedAcrossTwoStandStillsTypesWhatItWasPressedFor)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    const struct {
        const char* what;
        std::vector<Physical> inFirst;
        Strings typedInFirst;
        std::vector<Physical> after;
        Strings typed;
    } cases[] = {
        {"held", {keyDown(kH)}, {}, {keyUp(kH)}, {"+key_163/x", "-key_163/x"}},
        {"tapped", {keyDown(kH), keyUp(kH)}, {"+key_72", "-key_72"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stall([&] {
            session.inject(c.inFirst, false);
            std::this_thread::sleep_for(230ms);
        });
        // Its calls answered and what it typed through: the second stand-still has nothing offered.
        session.waitIdle();
        EXPECT_EQ(test::withoutInjectedMarks(sink(c.typedInFirst.size())), c.typedInFirst);
        session.waitIdle();
        stall([] { std::this_thread::sleep_for(450ms); });
        if (!c.after.empty())
            inject(c.after);
        EXPECT_EQ(test::withoutInjectedMarks(sink(c.typed.size())), c.typed);
        EXPECT_EQ(ourHooks(), 2u) << "nothing was put back";
        EXPECT_EQ(backend.status().hookRecoveries, 0u);
    }
    expectSettled();
}

// A time-out setting under two steps of the clock (0 or 20 ms) is taken at the floor, 100 ms: the
// agent's calls answered at once are not all "about the time-out", so ordinary typing puts no
// hook back and nothing is held back to be sent again: every key reaches the system as typed.
TEST_F(HookReplacement, ATimeOutSettingUnderTwoClockStepsIsTakenAtTheFloor)
{
    for (const DWORD setting : {0u, 20u}) {
        SCOPED_TRACE(setting);
        session.setHookTimeout(setting);
        ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")}))); // reads the setting
        session.setHookTimeout(300); // what the system waits, here: the session never drops a call at once
        const std::vector<Physical> typed = taps({kC, kD, kK, kC, kD, kK});
        inject(typed);
        EXPECT_EQ(sink(typed.size()), tapsSeen({"key_67", "key_68", "key_75"}, 2)) << "as typed, none sent again";
        EXPECT_EQ(ourHooks(), 2u) << "nothing put back";
        EXPECT_EQ(backend.status().hookRecoveries, 0u);
        backend.stop();
    }
}

} // namespace
} // namespace vorna::enginetest
