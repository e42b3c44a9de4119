// Order keeping where users meet its limits, on a running backend and the simulated session: the
// hook thread stopped for longer than the system waits for a hook (inside a burst, and while
// either hook alone had a call), a hook lost while a key is down, a program ahead of ours that
// drops injected input, a trigger that decides without output with input behind it, output and
// input past the queue's places behind an undecided trigger, a focus change and a stop in the
// middle of a burst, a send that fails at a reset, and a long run of output that never came back.
// After each: every event reached the system once and in order (where something was counted,
// each key still pairs up and at most that many events differ), nothing is left down, and the
// mappings are still in force.
#include "engine_test_support.h"
#include "order_keeping_fixture.h"

#include "engine/hook_thread/input_thread.h"
#include "tests/support/order_verdict.h"
#include "tests/support/output_notation.h"
#include "platform/sim/driver/driver.h"

#include <algorithm>
#include <map>
#include <optional>
#include <atomic>
#include <thread>

namespace vorna::enginetest {
namespace {

using namespace std::chrono_literals;
using core::TriggerKind;

constexpr unsigned kB = 66, kC = 67, kD = 68, kH = 72, kK = 75, kM = 77, kX = 88, kY = 89;

// The system waits a second for a hook: far above any call of the running thread, however loaded
// the machine (a call past the time-out would be in doubt, its press possibly doubled), so that
// only the stand-still is given up on. The hook thread stands still in the middle of a burst behind
// a remapped A, as an agent paged out does while it sends what it held back (the session's own
// locks free meanwhile), until the system has given up on its keyboard hook; then the pointer
// moves once, which only the mouse hook sees. It stands still until then rather than for a fixed
// time: a call offered late in a fixed stand-still (as a loaded machine offers it) is answered
// just inside the time-out, and whether the system took that answer the thread cannot tell.
std::atomic<int> g_sendsBeforeTheStall{-1};

bool keyboardHookOfThisThreadIn(sim::SessionApi& session)
{
    const std::vector<sim::HookInfo> hooks = session.hooks();
    return std::any_of(hooks.begin(), hooks.end(), [](const sim::HookInfo& hook) {
        return hook.kind == sim::HookKind::Keyboard && hook.threadId == GetCurrentThreadId();
    });
}

UINT WINAPI sendAfterAStall(UINT count, LPINPUT inputs, int size)
{
    if (g_sendsBeforeTheStall.fetch_sub(1) == 0) {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (keyboardHookOfThisThreadIn(sim::processSession()) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(5ms);
    }
    return SendInput(count, inputs, size);
}

TEST_F(OrderKeeping, AStallPastTheTimeOutInABurstLosesDoublesAndSticksNothing)
{
    session.setHookTimeout(1000);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, 1ms, nullptr); // so that the burst lasts
    thread().m_state.output.outputFunction = &sendAfterAStall;
    const std::vector<Physical> burst = taps({kA}) + taps({kC, kD}, 1000);
    const Strings typed = tapsSeen({"key_66"}) + tapsSeen({"key_67", "key_68"}, 1000);
    const std::uint64_t before = counted();
    g_sendsBeforeTheStall = 200; // the burst is held back behind B and sent again as it comes
    session.inject(burst, false);
    ASSERT_TRUE(eventually([] { return g_sendsBeforeTheStall.load() < 0; })) << "the thread stood still in a send";
    inject({moveBy(3, 0)});
    Strings reached;
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries != 0; })) << "the hooks went and came back";
    for (std::string& e : collect(typed.size() - test::withoutInjectedMarks(reached).size()))
        reached.push_back(std::move(e));
    EXPECT_EQ(test::orderVerdict(reached, typed, counted() - before), "");
    // Only releases may come twice: a release that passed the missing hook ahead of its press,
    // which the thread was still to send again, is followed by the reinstall's. No press is lost
    // or doubled.
    EXPECT_EQ(test::pressCounts(reached), test::pressCounts(typed));
    session.setHookTimeout(60000);
    expectSettled();
}

// The same burst with the hook thread stopped for 0.8 s somewhere in it at the system's usual
// time-out of 300 ms, then the pointer moved once: the keyboard hook went, and whatever the
// thread was doing when it stopped, no press or release is lost or doubled where nothing was in
// doubt, and nothing stays down.
TEST_F(OrderKeeping, AStopOfTheThreadInABurstLosesDoublesAndSticksNothing)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, 1ms, nullptr); // so that the burst lasts
    const std::vector<Physical> burst = taps({kA}) + taps({kC, kD}, 300);
    const Strings typed = tapsSeen({"key_66"}) + tapsSeen({"key_67", "key_68"}, 300);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::uint64_t before = counted();
        session.inject(burst, false);
        Strings reached = collect(100 + std::size_t(run) * 100);
        stall([] { std::this_thread::sleep_for(800ms); });
        inject({moveBy(3, 0)});
        for (std::string& e : collect(typed.size() - test::withoutInjectedMarks(reached).size()))
            reached.push_back(std::move(e));
        const std::uint64_t doubts = counted() - before;
        EXPECT_EQ(test::orderVerdict(reached, typed, doubts), "");
        if (doubts == 0) {
            EXPECT_EQ(test::pressCounts(reached), test::pressCounts(typed));
            EXPECT_EQ(test::pressCounts(reached, '-'), test::pressCounts(typed, '-'));
        }
        session.waitIdle();
        for (int vk = 1; vk < 256; ++vk)
            EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
    }
    m_foreign.reset();
    session.setHookTimeout(60000);
    expectSettled();
}

// Either hook alone has a call while the thread stands still, until the system gives up on that
// call and removes its hook; the other hook carries on. The thread finds the lost hook back in
// place as soon as it runs again, and the one still in place is left as it was.
TEST_F(OrderKeeping, EachHookStalledAloneIsPutBack)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("mouse_forward", "key_78")})));
    struct Case {
        const char* what;
        Physical during;
        sim::HookKind lost;
        Physical after;
    } cases[] = {
        {"the keyboard hook, the pointer moving afterwards", keyDown(kX), sim::HookKind::Keyboard, moveBy(2, 0)},
        {"the mouse hook, a key typed afterwards", buttonDown(1), sim::HookKind::Mouse, keyDown(kY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t recoveries = backend.status().hookRecoveries;
        stall([&] {
            session.inject({c.during}, false);
            EXPECT_TRUE(eventually([&] { return !hookInPlace(c.lost); }));
        });
        inject({c.after});
        expectRecoveries(recoveries + 1); // put back
        session.setHookTimeout(60000);
        inject({keyUp(kX), buttonUp(1), keyUp(kY)});
        sink();
        expectSettled();
        EXPECT_EQ(test::withoutInjectedMarks(type({buttonDown(5), buttonUp(5)})), (Strings{"+key_78", "-key_78"}));
        EXPECT_EQ(backend.status().hookRecoveries, dropsOfOurs());
        session.setHookTimeout(300);
    }
}

// The hook thread hangs past the time-out while A (remapped to B) is down, and the user lets A go
// meanwhile: the system removes the keyboard hook and lets A's release by. The hooks go back as
// the thread runs again, the next input finds the old one gone, and B is let go.
TEST_F(OrderKeeping, AHookLostWhileAKeyIsDownLeavesNothingDown)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    EXPECT_EQ(type({keyDown(kA)}), (Strings{"+key_66/i"}));
    hangWhile({keyUp(kA)});
    expectRecoveries(1);
    EXPECT_EQ(test::withoutMoves(test::withoutProbes(sink(2))), (Strings{"-key_65", "-key_66/i"}))
        << "A went up unseen, B by the recovery";
    session.setHookTimeout(60000);
    expectSettled();
}

// A program ahead of ours drops injected input, as some do against automation: B, the output of
// A, never comes back. Keys typed after it are not held back behind it for ever, and not sent
// again into the same drop: B is given up, counted, as soon as the user's next input arrives.
// Once the program lets injected input through again, everything keeps its order.
TEST_F(OrderKeeping, OutputThatNeverComesBackIsGivenUpWhenTheUsersNextInputArrives)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    std::atomic<bool> dropping{true};
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, 0ms, [&](bool injected) { return injected && dropping.load(); });
    const std::uint64_t before = counted();
    Strings reached;
    for (int i = 0; i < 10; ++i) {
        const std::uint64_t sent = backend.status().outputEvents;
        inject(taps({kA}));
        ASSERT_TRUE(eventually([&] { return backend.status().outputEvents == sent + 2; })) << "B went out";
        // The user types on a tenth of a second later, in real time too: the thread has long
        // noted when B went out.
        sim::Driver::passTime(100);
        inject(taps({kX}));
        session.stepClock(100);
        for (std::string& e : sink())
            reached.push_back(std::move(e));
    }
    EXPECT_EQ(test::withoutInjectedMarks(reached), tapsSeen({"key_88"}, 10)) << "every X reached the system";
    EXPECT_EQ(counted() - before, 20u) << "every B was given up";
    dropping = false;
    EXPECT_EQ(test::withoutInjectedMarks(type(taps({kA, kX, kA}))), tapsSeen({"key_66", "key_88", "key_66"}));
    m_foreign.reset();
    expectSettled();
}

// H is a hold-tap: tapped it types Y, held 200 ms it holds layer 2, which sends nothing. What is
// pressed meanwhile (a key, a mouse button) follows the outcome, and leaves as soon as H has
// decided, without waiting for further input.
TEST_F(OrderKeeping, InputBehindATriggerThatDecidesSilentlyLeavesAtOnce)
{
    layers->enabled = 1;
    layers->layers[0] = snapshot({timedRule("key_72", "layer:hold:2", TriggerKind::HoldTap, "key_89", 200),
                                  rule("key_65", "key_66")});
    layers->layers[1] = snapshot({rule("key_85", "key_86")});
    ASSERT_TRUE(start(layers->layers[0]));
    for (const Physical& behind : {keyDown(kX), buttonDown(4)}) {
        SCOPED_TRACE(behind.type == sim::PhysicalEvent::Type::KeyDown ? "a key" : "a mouse button");
        inject({keyDown(kH), behind});
        session.waitIdle();
        EXPECT_TRUE(session.readSink(true).empty()) << "it waits for H";
        session.stepClock(300); // past H's time: it holds the layer, which sends nothing
        const DWORD decidable = DWORD(GetTickCount64());
        std::vector<sim::SinkEvent> reached;
        ASSERT_TRUE(eventually([&] {
            for (const sim::SinkEvent& e : session.readSink(true))
                reached.push_back(e);
            return !reached.empty();
        }));
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_LT(reached[0].reached - decidable, 100u) << "out within 100 ms of the moment H could decide";
        inject({behind.type == sim::PhysicalEvent::Type::KeyDown ? keyUp(kX) : buttonUp(4), keyUp(kH)});
        sink();
    }
    expectSettled();
}

// While H (a hold-tap of 2 s) is held and undecided, with the live input observed, A (remapped
// to B) is tapped 100 times; then M runs a macro of 192 steps that press and release X. Far more
// batches than the queue's 64 places: what does not fit joins the last batch and keeps its order,
// and the mappings stay.
TEST_F(OrderKeeping, OutputPastTheQueuesPlacesBehindAnUndecidedTriggerKeepsItsOrder)
{
    std::string steps;
    for (int i = 0; i < 32; ++i)
        steps += std::string(i == 0 ? "" : ",") + R"({"type":"down","input":"key_88","ms":0},{"type":"up","input":"key_88","ms":0})";
    macros[0] = macroFrom("count", 3, ("[" + steps + "]").c_str());
    ASSERT_TRUE(start(snapshot({timedRule("key_72", "key_73", TriggerKind::HoldTap, "key_89", 2'000),
                                rule("key_65", "key_66"), rule("key_77", "macro:1")})));
    backend.setObservation(true);
    const std::uint64_t before = counted();
    inject({keyDown(kH)});
    inject(taps({kA}, 100) + taps({kM}));
    inject({keyUp(kH)});
    const Strings typed = tapsSeen({"key_89"}) + tapsSeen({"key_66"}, 100) + tapsSeen({"key_88"}, 96);
    const Strings reached = collect(typed.size());
    Strings sorted = test::withoutInjectedMarks(reached);
    Strings expected = typed;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << "every event once";
    EXPECT_EQ(test::orderVerdict(reached, typed, counted() - before), "");
    EXPECT_EQ(backend.status().outputFailures, 0u);
    backend.setObservation(false);
    expectSettled();
}

// A focus change (a soft reset) with 2,000 events behind an undecided hold-tap: the trigger is
// let go without output, as a focus change lets every trigger go, and what waited follows,
// however much of it there is.
TEST_F(OrderKeeping, AFocusChangeWithABurstBehindAnUndecidedTriggerKeepsItAll)
{
    ASSERT_TRUE(start(snapshot({timedRule("key_72", "key_73", TriggerKind::HoldTap, "key_89", 2'000),
                                rule("key_65", "key_66")})));
    const std::uint64_t before = counted();
    inject({keyDown(kH)});
    inject(taps({kC, kD}, 500));
    backend.resetState(); // what the agent does when another window comes to the front
    const Strings typed = tapsSeen({"key_67", "key_68"}, 500);
    EXPECT_EQ(test::orderVerdict(collect(typed.size()), typed, counted() - before), "");
    inject({keyUp(kH)}); // the release of a trigger already let go
    sink();
    expectSettled();
}

// Another program's hook ahead of ours takes 3 ms for each key: a burst of 1,202 events behind A
// passes slowly, and the mappings are paused (a stop) half a second in. What is still held when
// the stop's wait ends goes out as whole presses and releases, or not at all: nothing stays down.
TEST_F(OrderKeeping, AStopBehindASlowHookLeavesNothingDown)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, 3ms, nullptr);
    const std::vector<Physical> burst = taps({kA}) + taps({kC, kD}, 300);
    const std::uint64_t before = counted();
    session.inject(burst, false);
    collect(50);
    backend.stop();
    session.waitIdle();
    m_foreign.reset();
    session.waitIdle();
    for (int vk = 1; vk < 256; ++vk)
        EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
    EXPECT_GE(backend.status().orderOverflows, before);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    expectSettled();
}

// The same with everything held back behind an undecided hold-tap, so that the stop's second of
// sending runs out with presses sent again still in the stream behind the user's own releases,
// which pass the hooks' place directly once they are gone: each such press is let go after it.
TEST_F(OrderKeeping, AStopBehindASlowHookAndAnUndecidedTriggerLeavesNothingDown)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), timedRule("key_72", "key_163", TriggerKind::HoldTap, "key_72", 2'000)})));
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, 3ms, nullptr);
    session.inject(std::vector<Physical>{keyDown(kH)} + taps({kA}) + taps({kC, kD}, 300), false);
    std::this_thread::sleep_for(300ms); // a part of it held back behind H
    backend.stop();
    inject({keyUp(kH)});
    m_foreign.reset();
    session.waitIdle();
    for (int vk = 1; vk < 256; ++vk)
        EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
    session.readSink(true);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    expectSettled();
}

// A send fails while a soft reset sends what waited behind an undecided trigger: B, the output of
// A, is refused (the mappings stop, as after any refused output), but the user's keys that waited
// behind it still go, in order, and nothing they held is lost: the same held-back places serve
// far more input afterwards than they hold.
TEST_F(OrderKeeping, ASendThatFailsAtAResetLosesNothingAndFreesItsPlaces)
{
    ASSERT_TRUE(start(snapshot({timedRule("key_72", "key_73", TriggerKind::HoldTap, "key_89", 2'000),
                                rule("key_65", "key_66")})));
    inject({keyDown(kH)});
    inject(taps({kA}) + taps({kC, kD}, 2));
    session.setFailure(sim::FailPoint::SendInput, sim::Failure{ERROR_ACCESS_DENIED, 1, 0});
    backend.resetState();
    EXPECT_EQ(test::withoutInjectedMarks(collect(8)), tapsSeen({"key_67", "key_68"}, 2)) << "B was refused, C and D went";
    EXPECT_EQ(backend.status().outputFailures, 1u);
    inject({keyUp(kH)});
    sink();

    std::string error;
    ASSERT_TRUE(backend.applyRules(snapshot({rule("key_65", "key_66")}), 2, error, macros, *layers)) << error;
    ASSERT_TRUE(eventually([&] { return backend.status().appliedGeneration == 2; }));
    const std::uint64_t before = counted();
    inject(taps({kA}) + taps({kC, kD}, 1'100));
    const Strings typed = tapsSeen({"key_66"}) + tapsSeen({"key_67", "key_68"}, 1'100);
    EXPECT_EQ(test::orderVerdict(collect(typed.size()), typed, counted() - before), "");
    EXPECT_EQ(counted(), before);
    expectSettled();
}

// More of the engine's output than a search could once look past is swallowed by a program
// ahead of ours, then one comes back: it is known as the engine's own and passes, once.
TEST_F(OrderKeeping, AReturnAfterAThousandLostOnesIsStillKnown)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    std::atomic<int> toDrop{1000};
    m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, 0ms, [&](bool injected) { return injected && toDrop-- > 0; });
    session.inject(taps({kA}, 501), true); // 1,000 of B's events swallowed, then the last two come back
    Strings reached = sink(2);
    EXPECT_EQ(test::withoutInjectedMarks(reached), tapsSeen({"key_66"}));
    EXPECT_EQ(backend.status().inputEvents, 1'002u) << "each A taken once, no B taken for input";
    m_foreign.reset();
    expectSettled();
}


// ---- Acting on evidence: what users do every day is never judged in doubt, and a doubt costs at
// most its own event.

std::size_t countOf(const Strings& events, const std::string& event)
{
    return std::size_t(std::count(events.begin(), events.end(), event));
}

// Keys typed around an undecided hold-tap H, each with something that once read as a stand-still
// of the hook thread: a key rolled into H whose hold is a layer (sent again once H decides, it
// comes back with the time it first arrived) or a key; another program's hook ahead of ours
// that keeps a key for the whole time-out; another program's key stamped 1.5 s before now. Real
// time passes as it does for the user, against the system's real time-out of 300 ms: every key
// reaches the system once and in order, nothing is counted, no hook is put back, and the layer
// and the key held through it stay.
TEST_F(OrderKeeping, OrdinaryUseAroundAnUndecidedTriggerIsNeverInDoubt)
{
    session.setHookTimeout(300);
    struct Case {
        const char* what;
        const char* hold; // H's hold, after 700 ms (tapped, H types H)
        std::function<void()> act;
        Strings reached;
    };
    const auto rollIntoH = [this] {
        inject({keyDown(kA), keyDown(kH), keyDown(kX), keyUp(kX)});
        sim::Driver::passTime(800); // H holds
        inject({keyDown(kK), keyUp(kK), keyUp(kH), keyUp(kA)});
    };
    const Case cases[] = {
        {"A held, X rolled into a hold-tap into a layer, where K types L", "layer:hold:2", rollIntoH,
         {"+key_66", "+key_88", "-key_88", "+key_76", "-key_76", "-key_66"}},
        {"the same into a hold-tap holding right Ctrl", "key_163", rollIntoH,
         {"+key_66", "+key_163/x", "+key_88", "-key_88", "+key_75", "-key_75", "-key_163/x", "-key_66"}},
        {"a hook ahead of ours keeps X for the whole time-out", "key_163",
         [this] {
             m_foreign = std::make_unique<ForeignHook>(WH_KEYBOARD_LL, [](DWORD vk, bool up, bool) {
                 return ForeignHook::Verdict{vk == kX && !up ? 300ms : 0ms, false};
             });
             inject({keyDown(kH), keyDown(kY), keyUp(kY), keyDown(kX), keyUp(kX), keyUp(kH)});
         },
         {"+key_72", "-key_72", "+key_89", "-key_89", "+key_88", "-key_88"}},
        {"another program types X stamped 1.5 s before now", "key_163",
         [this] {
             inject({keyDown(kH), keyDown(kY), keyUp(kY)});
             sendAsAnotherProgram(kX, false, 1500);
             sendAsAnotherProgram(kX, true, 1500);
             session.waitIdle();
             inject({keyUp(kH)});
         },
         {"+key_72", "-key_72", "+key_89", "-key_89", "+key_88", "-key_88"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layers->enabled = 1;
        layers->layers[0] = snapshot({rule("key_65", "key_66"), timedRule("key_72", c.hold, TriggerKind::HoldTap, "key_72", 700)});
        layers->layers[1] = snapshot({rule("key_65", "key_66"), rule("key_75", "key_76")});
        ASSERT_TRUE(start(layers->layers[0]));
        const std::uint64_t before = counted();
        c.act();
        EXPECT_EQ(test::withoutInjectedMarks(sink(c.reached.size())), c.reached);
        EXPECT_EQ(counted(), before) << "nothing was in doubt";
        EXPECT_EQ(backend.status().hookRecoveries, 0u) << "no hook was put back";
        m_foreign.reset();
        expectSettled();
        backend.stop();
    }
}

// The hook thread stands still with H undecided while X is pressed, and runs again when X's call
// has waited about the system's time-out: before it (the call is answered in time, but looks
// late to the thread's clock), around it, or after it (the system passes X on and drops the
// hook). Or the pointer moves first, and X waits in the stream behind the mouse call until the
// system has given up on that, then is answered at once. However the system decided, X reaches
// it once, nothing stays down, and the engine is reset only where a hook was really dropped.
TEST_F(OrderKeeping, ACallAroundTheTimeOutInAStandStillCostsAtMostItsOwnEvent)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), timedRule("key_72", "key_163", TriggerKind::HoldTap, "key_72", 2'000)})));
    struct Case {
        std::string what;
        std::function<void()> during;
        bool mouseLost = false;
    };
    std::vector<Case> cases;
    for (const int late : {-40, -20, -10, 0, 10, 20, 40}) {
        cases.push_back({"X waits the time-out and " + std::to_string(late) + " ms", [this, late] {
                             session.inject({keyDown(kX)}, false);
                             std::this_thread::sleep_for(std::chrono::milliseconds(300 + late));
                         }});
    }
    cases.push_back({"X waits behind a pointer move whose call is given up",
                     [this] {
                         // A millisecond apart at least, as a person moves and types.
                         session.inject({moveBy(2, 0)}, false);
                         std::this_thread::sleep_for(2ms);
                         session.inject({keyDown(kX)}, false);
                         EXPECT_TRUE(eventually([&] { return !hookInPlace(sim::HookKind::Mouse); }));
                         std::this_thread::sleep_for(30ms);
                     },
                     true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 1;; ++attempt) {
            const std::uint64_t recoveries = backend.status().hookRecoveries;
            inject({keyDown(kH)});
            stall(c.during);
            inject({keyUp(kX), keyUp(kH)});
            const Strings reached = sink(2);
            const Strings keys = test::withoutInjectedMarks(reached);
            std::string seen;
            for (const std::string& e : reached)
                seen += " " + e;
            SCOPED_TRACE("reached:" + seen + "; hooks put back " +
                         std::to_string(backend.status().hookRecoveries - recoveries));
            // H held for its whole 2 s before the thread stood still (a machine too slow for the
            // row's premise, X behind an undecided trigger), or X sent again ahead of X itself:
            // the session applied the X it gave up on more than a time-out after the thread's
            // answer, when the key state had shown it taken (a session too loaded to stand for
            // the system, which applies an event as it passes it on): the row once more.
            const auto copyAhead = std::find(reached.begin(), reached.end(), "+key_88/i");
            const bool sessionLate = copyAhead != reached.end() && std::find(copyAhead, reached.end(), "+key_88") != reached.end();
            if ((countOf(keys, "+key_163") != 0 || sessionLate) && attempt < 3) {
                eventually([&] { return backend.status().hookRecoveries > recoveries; }, 2s);
                session.waitIdle();
                sink();
                continue;
            }
            EXPECT_EQ(countOf(keys, "+key_88"), 1u) << "X pressed once";
            EXPECT_EQ(countOf(keys, "-key_88"), 1u) << "X released once";
            EXPECT_LT(std::find(keys.begin(), keys.end(), "+key_88") - keys.begin(),
                      std::find(keys.begin(), keys.end(), "-key_88") - keys.begin());
            // Passed on by the system itself, X reaches it as it came; taken, it is sent again.
            const bool passedOn = countOf(reached, "+key_88") == 1;
            // A lost mouse hook is found once the pointer moves, or at the time-out with no such input.
            const std::uint64_t expected = recoveries + (passedOn || c.mouseLost ? 1 : 0);
            expectRecoveries(expected); // recovered only where lost
            if (!passedOn && !c.mouseLost) {
                EXPECT_EQ(keys, (Strings{"+key_72", "-key_72", "+key_88", "-key_88"})) << "nothing of it reset";
            }
            session.waitIdle();
            for (int vk = 1; vk < 256; ++vk)
                EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
            break;
        }
    }
    session.setHookTimeout(60000);
    expectSettled();
}

// One hook alone is lost in a hang: what a mapping of the other kind's input holds goes on, and so
// does a trigger of that kind still undecided; only what the lost kind's input held is let go.
// The next input, of either kind, finds the loss, and waits for the recovery: a key is mapped as
// typed after it.
TEST_F(OrderKeeping, ALossOfOneKindLetsGoOnlyOfWhatItsInputHolds)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("mouse_forward", "key_78"),
                                timedRule("key_72", "key_163", core::TriggerKind::HoldTap, "key_72", 2000)})));
    struct Case {
        const char* what;
        Physical lostBy;     // typed in the hang: its hook is removed
        std::string letGo;   // what the recovery lets go of
        std::string kept;    // what the other kind's mapping still holds
        Physical release;    // of the held mapping kept
    } cases[] = {
        {"the keyboard hook: B goes, N stays", keyDown(kX), "-key_66", "key_78", buttonUp(5)},
        {"the mouse hook: N goes, B stays", buttonDown(1), "-key_78", "key_66", keyUp(kA)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t recoveries = backend.status().hookRecoveries;
        EXPECT_EQ(test::withoutInjectedMarks(type({keyDown(kA), buttonDown(5)})), (Strings{"+key_66", "+key_78"}));
        if (c.lostBy.type == Physical::Type::ButtonDown)
            inject({keyDown(kH)}); // a hold-tap of the keyboard, undecided through the mouse's loss
        hangWhile({c.lostBy});
        // What the hang let by, and the recovery, which its probes make before the next input.
        Strings reached = test::withoutMoves(test::withoutProbes(test::withoutInjectedMarks(sink())));
        // The next input: a key for a lost mouse hook, a pointer move for a lost keyboard hook.
        if (c.lostBy.type == Physical::Type::ButtonDown)
            inject({keyDown(kC), keyUp(kC)});
        else
            inject({moveBy(1, 0)});
        expectRecoveries(recoveries + 1); // one recovery, or one more where a spare was dropped too
        for (std::string& e : test::withoutMoves(test::withoutProbes(test::withoutInjectedMarks(sink()))))
            reached.push_back(std::move(e));
        EXPECT_EQ(countOf(reached, c.letGo), 1u) << "let go";
        EXPECT_NE(GetAsyncKeyState(std::stoi(c.kept.substr(4))) & 0x8000, 0) << c.kept << " is still held";
        inject({c.release});
        if (c.lostBy.type == Physical::Type::ButtonDown) {
            inject({keyUp(kH)});
            for (std::string& e : test::withoutInjectedMarks(sink()))
                reached.push_back(std::move(e));
            EXPECT_EQ(countOf(reached, "+key_72"), 1u) << "H, tapped across the loss, typed H";
        }
        inject({keyUp(kA), buttonUp(5), keyUp(kX), buttonUp(1)});
        sink();
        EXPECT_EQ(backend.status().hookRecoveries, dropsOfOurs()) << "nothing else was lost";
    }
    session.setHookTimeout(60000);
    expectSettled();
}

// A stop with a trigger undecided sends what the user typed behind it, mapped or not, in order,
// then lets go of everything: the panic chord, and a stop of the backend (what the agent's pause,
// panic and shutdown do), also while the session's clock stands still.
TEST_F(OrderKeeping, AStopSendsWhatWasTypedBehindAnUndecidedTrigger)
{
    struct Case {
        const char* what;
        std::function<void()> stop;
    } cases[] = {
        {"the panic chord", [this] { inject({keyDown(VK_LCONTROL), keyDown(VK_LMENU), keyDown(VK_PAUSE)}); }},
        {"a stop", [this] { backend.stop(); }},
        {"a stop while the session's clock stands still",
         [this] {
             session.holdClock(true);
             backend.stop();
             session.holdClock(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), timedRule("key_72", "key_163", TriggerKind::HoldTap, "key_72", 2'000)})));
        inject({keyDown(kH), keyDown(kA), keyUp(kA), keyDown(kY), keyUp(kY)});
        session.waitIdle();
        EXPECT_TRUE(session.readSink(true).empty()) << "it waits for H";
        c.stop();
        Strings keys;
        for (const std::string& e : test::withoutInjectedMarks(sink(4)))
            if (e != "+key_162" && e != "+key_164")
                keys.push_back(e); // the chord's Ctrl and Alt pass
        EXPECT_EQ(keys, (Strings{"+key_66", "-key_66", "+key_89", "-key_89"}));
        backend.stop();
        inject({keyUp(VK_PAUSE), keyUp(VK_LMENU), keyUp(VK_LCONTROL), keyUp(kH)});
        session.waitIdle();
        session.readSink(true);
        for (int vk = 1; vk < 256; ++vk)
            EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
    }
}

// A flood: 45,000 events at 30,000 a second, taps of A (mapped to B), C and D in turn. Past the
// bounds of what is held back, input may pass out of order, counted (on a busy machine the hook
// thread falls that far behind); but a release never overtakes its own press, every key is pressed
// and let go as often as it was typed, nothing stays down, and A is mapped every time.
TEST_F(OrderKeeping, AFloodLeavesNothingDownAndKeepsTheMappingInForce)
{
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    const std::vector<Physical> cycle = taps({kA, kC, kD, kC, kD});
    constexpr int kEvents = 45'000;
    constexpr int kPerSlice = 300; // every 10 ms
    std::vector<Physical> slice;
    for (int sent = 0; sent < kEvents;) {
        slice.clear();
        for (int n = 0; n < kPerSlice && sent < kEvents; ++n, ++sent)
            slice.push_back(cycle[std::size_t(sent) % cycle.size()]);
        session.inject(slice, false);
        std::this_thread::sleep_for(10ms);
    }
    session.waitIdle();
    const Strings reached = test::withoutInjectedMarks(sink(kEvents));
    // A press that passed a bound may come ahead of the release before it (the two taps then reach
    // the system as a press, its repeat and two releases), but no release comes before its own
    // press: at every point a key has had no more releases than presses.
    std::map<std::string, int> counts;
    std::string overtaken;
    for (const std::string& e : reached) {
        ++counts[e];
        std::string press = e;
        press[0] = '+';
        if (e[0] == '-' && counts[e] > counts[press] && overtaken.empty())
            overtaken = e;
    }
    EXPECT_EQ(overtaken, "") << "a release reached the system ahead of its press";
    EXPECT_EQ(counts["+key_65"], 0) << "A passed unmapped";
    const int cycles = kEvents / int(cycle.size());
    EXPECT_EQ(counts["+key_66"], cycles);
    EXPECT_EQ(counts["-key_66"], cycles);
    EXPECT_EQ(counts["+key_67"], 2 * cycles);
    EXPECT_EQ(counts["-key_67"], 2 * cycles);
    EXPECT_EQ(counts["+key_68"], 2 * cycles);
    EXPECT_EQ(counts["-key_68"], 2 * cycles);
    EXPECT_EQ(backend.status().hookRecoveries, 0u) << "no hook was lost";
    session.setHookTimeout(60000);
    expectSettled();
}

} // namespace
} // namespace vorna::enginetest
