// Doubts about our hooks on a running backend, on the simulated session. The system drops a hook
// only after it gave up on a call to it; whatever raises a doubt (a stand-still near the time-out,
// a key raw input had and no keyboard call of ours, input newer than our calls), a spare goes in
// and a probe through it settles it at once: the first event of the user's after a hang that cost
// a hook is mapped, of either kind, whatever else the hang had; a hotkey tool that put its hook in
// after this program keeps its key, and its place ahead of ours, wherever nothing was dropped;
// and a hook of ours is recovered exactly where the system dropped one.
#include "order_keeping_fixture.h"

#include "engine/safety/watchdog.h"
#include "platform/sim/driver/driver.h"

#include <algorithm>
#include <thread>

namespace vorna::enginetest {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kC = 67, kD = 68, kG = 71, kH = 72, kK = 75, kT = 84, kX = 88, kZ = 90;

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
    std::size_t ourHooks() { return installationsListed().size(); }
    std::uint64_t dropped() { return dropsOfOurs(); }
    // Every hook of ours the system dropped, and only those, recovered; no spare left, no probe out.
    void expectRecoveriesAsDropped() { expectRecoveries(0); }

    // The system waits two seconds for a hook while the thread still reckons with the 300 ms it
    // read as it started, and the thread stands still 450 ms while C is pressed: C's call is
    // answered long after C came, which the thread's clock cannot tell from a give-up, though the
    // system kept the hook. A probe finds it there. C stays down, for the caller to let go.
    void standStillWithAKeyTheSystemKept()
    {
        session.setHookTimeout(2000);
        stall([&] {
            session.inject({keyDown(kC)}, false);
            std::this_thread::sleep_for(450ms);
        });
        session.waitIdle();
        EXPECT_EQ(reachedPlainly(1), (Strings{"+key_67"}));
    }
    void letGoOfC()
    {
        inject({keyUp(kC)});
        EXPECT_EQ(reachedPlainly(1), (Strings{"-key_67"}));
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

// The thread stands still 450 ms while a key comes with two repeats in one report, and three wheel
// notches of one spin: the system (which waits two seconds here) keeps the hooks, the stand-still
// puts spares in, and the rest of the report meets them. The events are alike, and each is the
// user's, mapped by what serves its kind; the spares go once their probes find it there.
TEST_F(HookReplacement, AlikeEventsAroundASpareAreEachTheUsers)
{
    session.setHookTimeout(2000);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("wheel_down", "key_75")})));
    stall([&] {
        session.inject({keyDown(kA), keyDown(kA), keyDown(kA), keyUp(kA), wheelTurn(-120), wheelTurn(-120),
                        wheelTurn(-120)},
                       false);
        std::this_thread::sleep_for(450ms);
    });
    EXPECT_EQ(reachedPlainly(10), (Strings{"+key_66", "+key_66", "+key_66", "-key_66"}) + tapsSeen({"key_75"}, 3));
    expectRecoveriesAsDropped();
    EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing was lost";
    expectSettled();
}

// The hook thread hangs past the time-out while the user taps C, presses the left button and taps
// K, so the system removes both hooks. As the thread runs again a probe of each kind finds its
// hook gone: both are recovered before the user's next key, H, a hold-tap, tapped types H, and A
// (remapped to B) held with two repeats presses B each time.
TEST_F(HookReplacement, AHangThatLostBothHooksIsRecoveredBeforeTheUsersNextKey)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    hangWhile({keyDown(kC), keyUp(kC), buttonDown(1), keyDown(kK), keyUp(kK)});
    EXPECT_EQ(reachedPlainly(5), (Strings{"+key_67", "-key_67", "+mouse_left", "+key_75", "-key_75"}))
        << "what went by the hooks unseen";
    expectRecoveries(2); // found as the thread ran again
    inject({keyDown(kH), keyUp(kH)});
    EXPECT_EQ(reachedPlainly(2), (Strings{"+key_72", "-key_72"})) << "H tapped";
    inject({keyDown(kA), keyDown(kA), keyDown(kA), keyUp(kA)});
    EXPECT_EQ(reachedPlainly(4), (Strings{"+key_66", "+key_66", "+key_66", "-key_66"}));
    inject({buttonUp(1)});
    EXPECT_EQ(reachedPlainly(1), (Strings{"-mouse_left"}));
    expectRecoveriesAsDropped();
    expectSettled();
}

// The first event after a hang that cost its hook is mapped: the probe went out as the thread ran
// again, ahead of it in the stream, and found the hook gone. A key after a key typed in the hang,
// a wheel step after a click; and after a key and then a mouse event in one hang (the mouse event
// the system's last input), a key, and the wheel.
TEST_F(HookReplacement, TheFirstEventAfterAHangThatCostItsHookIsMapped)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("wheel_down", "key_75")})));
    const std::vector<Physical> typeA = {keyDown(kA), keyUp(kA)};
    const std::vector<Physical> turnWheel = {wheelTurn(-120)};
    const struct {
        const char* what;
        std::vector<Physical> inTheHang;
        std::vector<Physical> next;
        Strings mapped;
    } cases[] = {
        {"a key, then A", {keyDown(kX), keyUp(kX)}, typeA, tapsSeen({"key_66"})},
        {"a click, then the wheel", {buttonDown(1), buttonUp(1)}, turnWheel, tapsSeen({"key_75"})},
        {"a key and a click, then A", {keyDown(kX), keyUp(kX), buttonDown(1), buttonUp(1)}, typeA, tapsSeen({"key_66"})},
        {"a key and a move, then A", {keyDown(kX), keyUp(kX), moveBy(5, 0)}, typeA, tapsSeen({"key_66"})},
        {"a key and a wheel step, then A", {keyDown(kX), keyUp(kX), wheelTurn(120)}, typeA, tapsSeen({"key_66"})},
        {"a key and a click, then the wheel", {keyDown(kX), keyUp(kX), buttonDown(1), buttonUp(1)}, turnWheel,
         tapsSeen({"key_75"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hangThenRunAgain(c.inTheHang);
        inject(c.next);
        const Strings reached = plainly(sink());
        ASSERT_GE(reached.size(), c.mapped.size());
        EXPECT_EQ(Strings(reached.end() - std::ptrdiff_t(c.mapped.size()), reached.end()), c.mapped)
            << "mapped; all that reached the system: " << ::testing::PrintToString(reached);
        expectRecoveriesAsDropped();
    }
    expectSettled();
}

// G, mapped to Left Ctrl, is held through a hang in which X is typed and the button clicked, so
// that both hooks go. The recovery lets go of what the keyboard's input held: Ctrl is up once G is
// let go, and Z after it reaches the system plain. With only X in the hang the same.
TEST_F(HookReplacement, AMappedKeyHeldThroughAHangThatCostItsHookLeavesNothingDown)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_71", "key_162"), rule("key_65", "key_66")})));
    const std::vector<Physical> hangs[] = {{keyDown(kX), keyUp(kX), buttonDown(1), buttonUp(1)}, {keyDown(kX), keyUp(kX)}};
    for (const std::vector<Physical>& inTheHang : hangs) {
        SCOPED_TRACE(inTheHang.size() == 4 ? "a key and a click" : "a key");
        inject({keyDown(kG)});
        EXPECT_EQ(reachedPlainly(1), (Strings{"+key_162"}));
        hangWhile(inTheHang);
        inject({keyUp(kG)});
        sink();
        EXPECT_EQ(GetAsyncKeyState(162) & 0x8000, 0) << "Ctrl is up";
        inject({keyDown(kZ), keyUp(kZ)});
        EXPECT_EQ(reachedPlainly(2), tapsSeen({"key_90"}));
        expectRecoveriesAsDropped();
    }
    expectSettled();
}

// A, mapped to B, is pressed while H (a hold-tap) is undecided: B waits behind H's outcome. Then
// the thread hangs 450 ms while A is let go: the system drops the keyboard hook and A's release
// goes by it. The probe finds the loss, the recovery lets go of what A's mapping holds, B's press
// still waiting included: nothing stays down, and A types B again.
TEST_F(HookReplacement, AMappedPressWaitingBehindATriggerWhoseReleaseALossLetByLeavesNothingDown)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    inject({keyDown(kH), keyDown(kA)});
    hangWhile({keyUp(kA)});
    inject({keyUp(kH)});
    sink();
    for (int vk = 1; vk < 256; ++vk)
        EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
    expectRecoveriesAsDropped();
    expectSettled();
}

// D pressed behind H's undecided hold-tap is held back, its call taken in time; then the agent
// stands still while D repeats and is let go: the system gives up on the repeat's call, passing it
// on and dropping the hook, and D's release passes the lost hook unseen. D's press goes out after
// its own release, so an up goes behind it; the repeat the system passed on is not sent again.
TEST_F(HookReplacement, APressHeldBackWhoseRepeatCostItsHookLeavesNothingDown)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    inject({keyDown(kH), keyDown(kD)});
    hangWhile({keyDown(kD), keyUp(kD)});
    inject({keyUp(kH)});
    const Strings reached = test::withoutProbes(sink());
    const auto ours = std::find(reached.begin(), reached.end(), "+key_68/i");
    EXPECT_EQ(std::count(reached.begin(), reached.end(), "+key_68/i"), 1) << testing::PrintToString(reached);
    EXPECT_TRUE(ours != reached.end() && std::find(ours, reached.end(), "-key_68/i") != reached.end())
        << "D's press sent again has an up behind it: " << testing::PrintToString(reached);
    expectRecoveriesAsDropped();
    expectSettled();
}

// The system's time-out lowered to 100 ms while the agent still reckons with the 300 ms it read,
// and the agent stands still 150 ms while D is typed: the system drops the keyboard hook, which
// the thread's clock could not time. Then the pointer moves every 15 ms, so that the mouse hook
// always has the newest call: the raw input of D, which no keyboard call of ours had, raises the
// doubt once a move came after it, and the loss is found before the next key, which is mapped.
TEST_F(HookReplacement, AKeyboardLossWhileThePointerMovesIsFoundBeforeTheNextKey)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    std::atomic<bool> moving{false};
    std::atomic<bool> ending{false};
    std::thread mover([&] {
        while (!ending.load()) {
            if (moving.load())
                session.inject({moveBy(1, 0)}, false);
            std::this_thread::sleep_for(15ms);
        }
    });
    session.setHookTimeout(100);
    stall([&] {
        session.inject({keyDown(kD), keyUp(kD)}, false);
        std::this_thread::sleep_for(150ms);
    });
    moving = true;
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries >= 1; })) << "found with no key after D";
    ending = true;
    mover.join();
    session.setHookTimeout(300);
    EXPECT_EQ(reachedPlainly(2), tapsSeen({"key_68"})) << "D went by unseen";
    EXPECT_EQ(plainly(type({keyDown(kA), keyUp(kA)})), tapsSeen({"key_66"}));
    EXPECT_GE(dropped(), 1u) << "the keyboard hook";
    expectRecoveriesAsDropped();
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
    EXPECT_EQ(plainly(sink()), Strings{}) << "neither T nor Y reached the system";
    expectRecoveriesAsDropped();
    EXPECT_EQ(backend.status().hookRecoveries, 0u);
    m_foreign.reset();
    expectSettled();
}

// The back button starts a macro that holds B for 700 ms. Meanwhile the hook thread stands still
// for 500 ms while K is tapped: the system removes the keyboard hook, and a probe finds it gone as
// the thread runs again. The loss is recovered while the macro's release of B, sent by its timer,
// may still be on its way, kept by another program's hook behind the spare. B was never the
// user's: it is not held as such, the macro and A (mapped to B) still type it, and nothing is down.
TEST_F(HookReplacement, ARecoveryTakesNoOutputOfOursStillOnItsWayUpForTheUsersKey)
{
    session.setHookTimeout(300);
    macros[0] = macroFrom("once", 1, R"([{"type":"down","input":"key_66","ms":0},{"type":"wait","input":"","ms":700},
                                         {"type":"up","input":"key_66","ms":0}])");
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("mouse_back", "macro:1")})));
    inject({buttonDown(4), buttonUp(4)});
    EXPECT_EQ(reachedPlainly(1), (Strings{"+key_66"}));
    ForeignHook behindTheSpare(WH_KEYBOARD_LL, [](DWORD vk, bool up, bool) {
        return ForeignHook::Verdict{vk == 66 && up ? 150ms : 0ms, false};
    });
    stall([&] {
        session.inject({keyDown(kK), keyUp(kK)}, false);
        std::this_thread::sleep_for(500ms);
    });
    expectRecoveries(1); // the loss was found
    EXPECT_EQ(reachedPlainly(3), (Strings{"+key_75", "-key_75", "-key_66"}));
    EXPECT_EQ(backend.safeStateSnapshot().physical[66], 0) << "B is taken for a key the user holds";
    inject({buttonDown(4), buttonUp(4)});
    EXPECT_EQ(reachedPlainly(2), tapsSeen({"key_66"}));
    expectRecoveriesAsDropped();
    expectSettled();
}

// A, mapped to B, is pressed while the hook thread hangs: it reaches the system as A. Recovered as
// the thread runs again, A is the user's key, held, whatever its rule: its release reaches the
// system as its press did, and nothing is left down.
TEST_F(HookReplacement, AMappedKeyPressedInAHangIsTheUsersUntilItsRelease)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    hangWhile({keyDown(kA)});
    expectRecoveries(1);
    inject({keyUp(kA)});
    EXPECT_EQ(reachedPlainly(2), (Strings{"+key_65", "-key_65"}));
    expectRecoveriesAsDropped();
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
    expectRecoveries(1);
    sendAsAnotherProgram(66, true, 0);
    session.waitIdle();
    sink();
    EXPECT_EQ(plainly(type(taps({kA}, 2))), tapsSeen({"key_66"}, 2));
    expectRecoveriesAsDropped();
    expectSettled();
}

// A hotkey tool puts its keyboard hook in after this program's, so the system calls it first: it
// takes T, its hotkey, which this program maps to Y. The agent stands still: idle for 60 to
// 450 ms, or while clicks, wheel steps or keys come that the system waited for (it waits two
// seconds here, the thread reckons with 300 ms), or with a hold-tap pressed and undecided across
// it. Nothing was dropped: the tool has T every time, neither T nor Y reaches the system, nothing
// is recovered, and this program's keyboard hook is behind the tool's again, one of it, once its
// probe found it there.
TEST_F(HookReplacement, AHotkeyToolInstalledAfterTheAgentKeepsItsKeyWhereNothingWasDropped)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_84", "key_89"), rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    std::atomic<int> taken{0};
    m_foreign = hotkeyTool(taken);
    const auto idle = [&](int ms) { return [&, ms] { stall([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }); }; };
    const auto keptBySystem = [&](std::vector<Physical> events) {
        return [&, events] {
            session.setHookTimeout(2000);
            stall([&] {
                session.inject(events, false);
                std::this_thread::sleep_for(450ms);
            });
            session.waitIdle();
            sink();
        };
    };
    const struct {
        const char* what;
        std::function<void()> standStill;
    } cases[] = {
        {"idle 60 ms", idle(60)},
        {"idle 100 ms", idle(100)},
        {"idle 250 ms", idle(250)},
        {"idle 450 ms", idle(450)},
        {"clicks in 450 ms, kept by the system", keptBySystem({buttonDown(1), buttonUp(1), buttonDown(1), buttonUp(1)})},
        {"wheel steps in 450 ms, kept by the system", keptBySystem({wheelTurn(120), wheelTurn(120)})},
        {"a key pressed in 450 ms, kept by the system", [&] { standStillWithAKeyTheSystemKept(); }},
        {"a hold-tap undecided across 450 ms",
         [&] {
             inject({keyDown(kH)});
             idle(450)();
             inject({keyUp(kH)});
             sink();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session.setHookTimeout(300);
        const int before = taken.load();
        c.standStill();
        session.setHookTimeout(300);
        inject({keyDown(kT), keyUp(kT)});
        EXPECT_EQ(taken.load(), before + 1) << "the tool had its hotkey";
        EXPECT_EQ(plainly(sink()), Strings{}) << "neither T nor Y reached the system";
        if (GetAsyncKeyState(kC) & 0x8000)
            letGoOfC();
        inject({keyDown(kD), keyUp(kD)});
        EXPECT_EQ(reachedPlainly(2), tapsSeen({"key_68"}));
        EXPECT_TRUE(eventually([&] { return keyboardChain() == std::vector<std::string>{"theirs", "ours"}; }))
            << "this program's hook is behind the tool's again";
        EXPECT_EQ(dropped(), 0u);
        expectRecoveriesAsDropped();
    }
    // A click the system gave up on cost the mouse hook: that one goes back, the keyboard's stays.
    hangWhile({buttonDown(1), buttonUp(1)});
    sink(2);
    expectRecoveries(1);
    inject({keyDown(kT), keyUp(kT)});
    EXPECT_EQ(plainly(sink()), Strings{}) << "the tool had its hotkey";
    EXPECT_EQ(keyboardChain(), (std::vector<std::string>{"theirs", "ours"}));
    expectRecoveriesAsDropped();
    m_foreign.reset();
    expectSettled();
}

// The same tool, and the agent stands still past the system's time-out while K is tapped: the
// system drops this program's keyboard hook. That loss is recovered, and the spare that serves
// now is at the head of the chain, ahead of the tool: the one case where it cannot be helped.
TEST_F(HookReplacement, AStandStillWhereTheSystemDroppedOurHookStillRecovers)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_84", "key_89"), rule("key_65", "key_66")})));
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, [](DWORD vk, bool, bool injected) {
        return ForeignHook::Verdict{0ms, vk == kT && !injected};
    });
    hangWhile({keyDown(kK), keyUp(kK)});
    EXPECT_EQ(reachedPlainly(2), tapsSeen({"key_75"})) << "what went by unseen";
    expectRecoveries(1);
    EXPECT_EQ(keyboardChain(), (std::vector<std::string>{"ours", "theirs"}));
    expectRecoveriesAsDropped();
    m_foreign.reset();
    expectSettled();
}

// The system's time-out lowered to 100 ms while the agent still reckons with the 300 ms it read:
// the agent stands still 150 ms while D is typed, with H (a hold-tap whose hold is Right Ctrl)
// held. The system gives up on D's call, passes D on and drops the keyboard hook, which the
// thread's clock could not time. D's raw input, which no keyboard call of ours had, shows it: the
// loss is found and recovered, A is mapped again, and nothing is left down, the hold's Right Ctrl
// included.
TEST_F(HookReplacement, AGiveUpTheThreadCouldNotTimeIsFound)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 200)})));
    tickHealth(); // the agent's look at the hooks, every 20 ms
    inject({keyDown(kH)});
    EXPECT_EQ(reachedPlainly(1), (Strings{"+key_163/x"})) << "H holds Right Ctrl";
    session.setHookTimeout(100);
    stall([&] {
        session.inject({keyDown(kD), keyUp(kD)}, false);
        std::this_thread::sleep_for(150ms);
    });
    session.waitIdle();
    expectRecoveries(1); // the loss was found
    const Strings reached = reachedPlainly(2);
    EXPECT_EQ(Strings(reached.begin(), reached.begin() + 2), tapsSeen({"key_68"})) << "D went by unseen";
    session.setHookTimeout(300);
    inject({keyUp(kH)});
    sink();
    EXPECT_EQ(GetAsyncKeyState(163) & 0x8000, 0) << "the hold let go";
    expectRecoveriesAsDropped();
    expectSettled();
}

// H, a hold-tap (held 200 ms: Right Ctrl; tapped: H), is pressed while the hook thread stands
// still for a little under the system's time-out, so its call is answered just in time, and then
// the thread stands still again, long, with nothing offered. Held on past both, H types its hold;
// tapped in the first, it types its tap: nothing is lost between the two stand-stills, and nothing
// is recovered for them.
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
        EXPECT_EQ(reachedPlainly(c.typedInFirst.size()), c.typedInFirst);
        session.waitIdle();
        stall([] { std::this_thread::sleep_for(450ms); });
        if (!c.after.empty())
            inject(c.after);
        EXPECT_EQ(reachedPlainly(c.typed.size()), c.typed);
        expectRecoveriesAsDropped();
        EXPECT_EQ(backend.status().hookRecoveries, 0u);
    }
    expectSettled();
}

// A time-out setting under two steps of the clock (0 or 20 ms) is taken at the floor, 100 ms: the
// agent's calls answered at once are not all "about the time-out", so ordinary typing raises no
// doubt and nothing is held back to be sent again: every key reaches the system as typed.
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
        // A loaded machine may keep the thread from running near the time-out once: a probe then,
        // never one for each call.
        EXPECT_LE(thread().m_probesSent.load(), 2u);
        EXPECT_TRUE(eventually([&] { return chainSettled(); }));
        EXPECT_EQ(backend.status().hookRecoveries, 0u);
        backend.stop();
    }
}

} // namespace
} // namespace vorna::enginetest
