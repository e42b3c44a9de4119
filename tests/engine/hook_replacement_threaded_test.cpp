// Putting a hook back on a running backend: after the hook thread stood still it puts new hooks in
// ahead of its old ones, and no event passes unseen or unmapped meanwhile: alike events (a key's
// repeats, the wheel notches of one spin) are each the user's, an event still on its way through
// slow hooks ahead reaches the old hook and is mapped there, and a hook the system had removed is
// recovered after the call that found it, never inside it.
#include "order_keeping_fixture.h"

#include "platform/sim/driver/driver.h"

#include <thread>

namespace vorna::enginetest {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kC = 67, kK = 75;

class HookReplacement : public OrderKeeping {
protected:
    // Hooks of this process in the session's chain.
    std::size_t ourHooks()
    {
        const std::vector<sim::HookInfo> hooks = session.hooks();
        return std::size_t(std::count_if(hooks.begin(), hooks.end(), [](const sim::HookInfo& hook) {
            return hook.processId == DWORD(::getpid());
        }));
    }

    // The hook thread stands still for longer than the system's time-out with no input, then goes
    // on and puts its hooks back on that doubt: new ones ahead of the old, both in the chain.
    void standStillAndPutBack()
    {
        stall([] { std::this_thread::sleep_for(500ms); });
        ASSERT_TRUE(eventually([&] { return ourHooks() == 4; })) << "the new hooks went in beside the old";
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
        standStillAndPutBack();
        inject(c.report);
        EXPECT_EQ(test::withoutInjectedMarks(sink(c.reached.size())), c.reached);
        inject({moveBy(1, 0), keyDown(kC), keyUp(kC)}); // the old hooks go
        sink(3);
        EXPECT_TRUE(eventually([&] { return ourHooks() == 2; }));
        EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing was lost";
    }
    expectSettled();
}

// Two other programs' hooks ahead of ours each keep A for 220 ms (each under the time-out). A is
// pressed 20 ms before the hook thread comes back from a stand-still of 400 ms and puts its hooks
// back: A entered the chain before the new hook, reaches only the old one 440 ms later, and is
// mapped there.
TEST_F(HookReplacement, AnEventOnItsWayThroughSlowHooksAheadReachesTheOldHook)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    const auto slowOverA = [](DWORD vk, bool up, bool) { return ForeignHook::Verdict{vk == kA && !up ? 220ms : 0ms, false}; };
    ForeignHook first(WH_KEYBOARD_LL, slowOverA);
    ForeignHook second(WH_KEYBOARD_LL, slowOverA);
    stall([&] {
        std::this_thread::sleep_for(380ms);
        session.inject({keyDown(kA)}, false);
        std::this_thread::sleep_for(20ms);
    });
    session.waitIdle();
    inject({keyUp(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(2)), (Strings{"+key_66", "-key_66"}));
    EXPECT_EQ(backend.status().hookRecoveries, 0u) << "nothing was lost";
    inject({moveBy(1, 0)});
    sink(1);
    expectSettled();
}

// A send that takes 400 ms, longer than the system waits for a hook.
UINT WINAPI slowSend(UINT count, LPINPUT inputs, int size)
{
    std::this_thread::sleep_for(400ms);
    return SendInput(count, inputs, size);
}

// The keyboard hook is lost while A, remapped to B, is held, and the hook thread stands still: it
// puts its hooks back, and the user's next key, through the new hook, shows that the old one was
// gone. The recovery lets B go with a send that takes 400 ms: after the call, so that the system
// keeps the hook just put back.
TEST_F(HookReplacement, ARecoveryRunsAfterTheCallThatFoundTheLoss)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    inject({keyDown(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"+key_66"}));
    loseHook(sim::HookKind::Keyboard);
    stall([] { std::this_thread::sleep_for(500ms); });
    ASSERT_TRUE(eventually([&] { return hookInPlace(sim::HookKind::Keyboard); })) << "a new keyboard hook went in";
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

// Another program holds B across a recovery, which reads every key the system holds as the
// user's own; then that program lets B go, and A (mapped to B) is tapped twice. The release that
// reached the system ended the hold, whoever sent it: both taps type B.
TEST_F(HookReplacement, AKeyAnotherProgramHeldAcrossARecoveryNeverSilencesAMapping)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    sendAsAnotherProgram(66, false, 0);
    session.waitIdle();
    loseHook(sim::HookKind::Keyboard);
    DWORD hookThread = 0;
    for (const sim::HookInfo& hook : session.hooks()) {
        if (hook.processId == DWORD(::getpid()))
            hookThread = hook.threadId;
    }
    // Input went by the hook unseen, as the health check finds: it goes back, and the keys held
    // are read again.
    ASSERT_TRUE(PostThreadMessageW(hookThread, windows::kReinstallHooksMessage, WPARAM(windows::hookBit(windows::HookKind::Keyboard)), 0));
    ASSERT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; }));
    sendAsAnotherProgram(66, true, 0);
    session.waitIdle();
    sink();
    EXPECT_EQ(test::withoutInjectedMarks(type(taps({kA}, 2))), tapsSeen({"key_66"}, 2));
    expectSettled();
}

// The keyboard hook is lost while A, mapped to B, is held; A is let go and tapped again, and from
// then on the user only moves the pointer. Neither key is held across a look of the agent's
// health check, but raw input from the keyboard tells of A's events, which the hook never saw: the
// hook is put back, the pointer's next move shows the old one gone, B goes up, and A is mapped
// again.
TEST_F(HookReplacement, ALostKeyboardHookIsFoundByRawInputWhileOnlyThePointerMoves)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    tickHealth();
    inject({keyDown(kA)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(1)), (Strings{"+key_66"}));
    loseHook(sim::HookKind::Keyboard);
    inject({keyUp(kA), keyDown(kA), keyUp(kA)}); // pass unseen, as the system's own keys
    for (int look = 0; look < 150 && backend.status().hookRecoveries == 0; ++look) {
        inject({moveBy(1, 0)});
        sim::Driver::passTime(20);
    }
    EXPECT_EQ(backend.status().hookRecoveries, 1u) << "the loss was found and recovered";
    Strings reached = test::withoutInjectedMarks(sink());
    reached.erase(std::remove_if(reached.begin(), reached.end(), [](const std::string& e) { return e.rfind("move", 0) == 0; }),
                  reached.end());
    EXPECT_EQ(reached, (Strings{"-key_65", "+key_65", "-key_65", "-key_66"})) << "B let go once the loss was known";
    EXPECT_EQ(test::withoutInjectedMarks(type(taps({kA}))), tapsSeen({"key_66"}));
    expectSettled();
}

} // namespace
} // namespace vorna::enginetest
