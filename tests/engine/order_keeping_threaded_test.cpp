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
#include "live_session.h"

#include "engine/hook_thread/input_thread.h"
#include "tests/support/order_verdict.h"
#include "tests/support/output_notation.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace vorna::enginetest {
namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;
using core::TriggerKind;

constexpr unsigned kA = 65, kB = 66, kC = 67, kD = 68, kH = 72, kM = 77, kX = 88, kY = 89;

// ---- The hook thread stopped for a while, as a process is stopped or paged out: a signal
// handler that sleeps on the thread it interrupts until the test lets it go.
std::atomic<bool> g_holdStill{false};
std::atomic<bool> g_stalled{false};

extern "C" void stallHandler(int)
{
    const int saved = errno;
    g_stalled = true;
    while (g_holdStill.load()) {
        timespec left{0, 1'000'000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    g_stalled = false;
    errno = saved;
}

// Another program's low-level hook on a thread of its own, installed after the engine's and so
// called before it: it may take its time over each event, or swallow what it is told to.
class ForeignHook {
public:
    using Swallow = std::function<bool(bool injected)>;

    ForeignHook(int hookId, std::chrono::milliseconds perEvent, Swallow swallow)
        : m_hookId(hookId), m_perEvent(perEvent), m_swallow(std::move(swallow))
    {
        m_thread = std::thread([this] { run(); });
        while (!m_ready.load())
            std::this_thread::yield();
    }
    ~ForeignHook()
    {
        PostThreadMessageW(m_threadId.load(), WM_QUIT, 0, 0);
        m_thread.join();
    }

private:
    static LRESULT CALLBACK keyboard(int code, WPARAM w, LPARAM l)
    {
        const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
        return t_self->decide((key.flags & LLKHF_INJECTED) != 0) ? 1 : CallNextHookEx(nullptr, code, w, l);
    }
    static LRESULT CALLBACK mouse(int code, WPARAM w, LPARAM l)
    {
        const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(l);
        return t_self->decide((event.flags & LLMHF_INJECTED) != 0) ? 1 : CallNextHookEx(nullptr, code, w, l);
    }
    bool decide(bool injected)
    {
        if (m_perEvent.count() != 0)
            std::this_thread::sleep_for(m_perEvent);
        return m_swallow && m_swallow(injected);
    }
    void run()
    {
        t_self = this;
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        m_threadId = GetCurrentThreadId();
        const HHOOK hook = SetWindowsHookExW(m_hookId, m_hookId == WH_KEYBOARD_LL ? &keyboard : &mouse,
                                             GetModuleHandleW(nullptr), 0);
        EXPECT_NE(hook, nullptr);
        m_ready = true;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        }
        UnhookWindowsHookEx(hook);
    }

    static thread_local ForeignHook* t_self;
    int m_hookId;
    std::chrono::milliseconds m_perEvent;
    Swallow m_swallow;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<bool> m_ready{false};
    std::thread m_thread;
};
thread_local ForeignHook* ForeignHook::t_self = nullptr;

std::vector<Physical> taps(std::initializer_list<unsigned> keys, int times = 1)
{
    std::vector<Physical> events;
    for (int i = 0; i < times; ++i) {
        for (unsigned vk : keys) {
            events.push_back(keyDown(vk));
            events.push_back(keyUp(vk));
        }
    }
    return events;
}

Strings tapsSeen(std::initializer_list<const char*> keys, int times = 1)
{
    Strings seen;
    for (int i = 0; i < times; ++i) {
        for (const char* key : keys) {
            seen.push_back(std::string("+") + key);
            seen.push_back(std::string("-") + key);
        }
    }
    return seen;
}

// One sequence after another, of events or of what reached the system.
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class OrderKeeping : public LiveSession {
protected:
    void TearDown() override
    {
        m_foreign.reset();
        LiveSession::TearDown();
    }

    windows::InputThread& thread() { return *windows::InputThread::activeBackend.load(); }
    std::uint64_t counted() { return backend.status().orderOverflows; }

    // Stops the hook thread while `during` runs.
    void stall(const std::function<void()>& during)
    {
        struct sigaction action {};
        action.sa_handler = &stallHandler;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR2, &action, nullptr), 0);
        g_holdStill = true;
        ASSERT_EQ(pthread_kill(thread().m_thread.native_handle(), SIGUSR2), 0);
        ASSERT_TRUE(eventually([] { return g_stalled.load(); }));
        during();
        g_holdStill = false;
        ASSERT_TRUE(eventually([] { return !g_stalled.load(); }));
    }

    // Whether the session still calls this process's hook of `kind`.
    bool hookInPlace(sim::HookKind kind)
    {
        const std::vector<sim::HookInfo> hooks = session.hooks();
        return std::any_of(hooks.begin(), hooks.end(), [&](const sim::HookInfo& hook) {
            return hook.kind == kind && hook.processId == DWORD(::getpid());
        });
    }

    // What reached the system, collected until `count` events did.
    Strings collect(std::size_t count)
    {
        Strings seen;
        EXPECT_TRUE(eventually([&] {
            for (const sim::SinkEvent& e : session.readSink(true))
                seen.push_back(describe(e));
            return test::withoutInjectedMarks(seen).size() >= count;
        }));
        for (std::string& e : sink())
            seen.push_back(std::move(e));
        return seen;
    }

    // Nothing left down, the engine running its rules: A still types B.
    void expectSettled()
    {
        session.waitIdle();
        for (int vk = 1; vk < 256; ++vk) {
            EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
            EXPECT_EQ(journal->engineHeldKey(uint32_t(vk)), 0u) << "key " << vk << " is held by the engine";
        }
        const windows::BackendStatus status = backend.status();
        EXPECT_TRUE(status.running);
        EXPECT_TRUE(status.active) << "the mappings are still in force";
        EXPECT_EQ(status.stopReason, 0);
        EXPECT_EQ(test::withoutInjectedMarks(type(taps({kA}))), (Strings{"+key_66", "-key_66"}));
    }

    std::unique_ptr<ForeignHook> m_foreign;
};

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
    ASSERT_TRUE(eventually([] { return g_sendsBeforeTheStall.load() < -1; }));
    inject({moveBy(3, 0)});
    Strings reached;
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries != 0; })) << "the hooks went and came back";
    for (std::string& e : collect(typed.size() - test::withoutInjectedMarks(reached).size()))
        reached.push_back(std::move(e));
    EXPECT_EQ(test::orderVerdict(reached, typed, counted() - before), "");
    // Only releases may come twice: the reinstall lets go of a press it sent again, whose own
    // release may have passed the missing hooks ahead of it. No press is lost or doubled.
    EXPECT_EQ(test::pressCounts(reached), test::pressCounts(typed));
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
        EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries == recoveries + 1; })) << "put back";
        session.setHookTimeout(60000);
        inject({keyUp(kX), buttonUp(1), keyUp(kY)});
        sink();
        expectSettled();
        EXPECT_EQ(test::withoutInjectedMarks(type({buttonDown(5), buttonUp(5)})), (Strings{"+key_78", "-key_78"}));
        EXPECT_EQ(backend.status().hookRecoveries, recoveries + 1);
        session.setHookTimeout(300);
    }
}

// The hooks go while A (remapped to B) is down; the user lets A go where the engine cannot see it.
// The agent's tick finds input the hooks missed, the hooks go back, and B is let go.
TEST_F(OrderKeeping, AHookLostWhileAKeyIsDownLeavesNothingDown)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    EXPECT_EQ(type({keyDown(kA)}), (Strings{"+key_66/i"}));
    loseHooks();
    inject({keyUp(kA)});
    EXPECT_TRUE(eventually([&] {
        LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
        session.stepClock(20); // the agent's tick
        return (GetLastInputInfo(&last) && backend.checkHookHealth(last.dwTime, false)) ||
               backend.status().hookRecoveries != 0;
    }));
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries != 0; }));
    EXPECT_EQ(sink(2), (Strings{"-key_65", "-key_66/i"})) << "A went up unseen, B by the reinstall";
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
        session.stepClock(100); // the user types on a tenth of a second later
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

} // namespace
} // namespace vorna::enginetest
