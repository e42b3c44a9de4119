#include "live_session.h"

#include "core/input_id.h"
#include "tests/support/condition_wait.h"
#include "tests/support/output_notation.h"
#include "engine/hook_thread/input_thread.h"
#include "platform/sim/session/lock_owner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>

#include <thread>
#include <unistd.h>

namespace vorna::enginetest {

using Type = sim::PhysicalEvent::Type;

Physical keyDown(unsigned vk) { return Physical{Type::KeyDown, vk}; }
Physical keyUp(unsigned vk) { return Physical{Type::KeyUp, vk}; }
Physical buttonDown(unsigned button) { return Physical{Type::ButtonDown, button}; }
Physical buttonUp(unsigned button) { return Physical{Type::ButtonUp, button}; }
Physical wheelTurn(int delta, bool horizontal)
{
    Physical p{horizontal ? Type::HWheel : Type::Wheel};
    p.x = delta;
    return p;
}
Physical moveBy(int dx, int dy)
{
    Physical p{Type::MoveBy};
    p.x = dx;
    p.y = dy;
    return p;
}
Physical scanDown(unsigned scan, bool extended)
{
    Physical p{Type::ScanDown, scan};
    p.extended = extended;
    return p;
}
Physical scanUp(unsigned scan, bool extended)
{
    Physical p{Type::ScanUp, scan};
    p.extended = extended;
    return p;
}

std::string describe(const sim::SinkEvent& e)
{
    if (e.kind == sim::HookKind::Keyboard) {
        const bool up = e.message == WM_KEYUP || e.message == WM_SYSKEYUP;
        return test::withMarks(test::keyText(up ? '-' : '+', e.key.vkCode), (e.key.flags & LLKHF_EXTENDED) != 0,
                               (e.key.flags & LLKHF_INJECTED) != 0);
    }
    const int data = int16_t(uint16_t(e.mouse.mouseData >> 16));
    std::string text;
    switch (e.message) {
    case WM_MOUSEMOVE: text = test::moveText(e.mouse.pt.x, e.mouse.pt.y); break;
    case WM_MOUSEWHEEL: text = test::wheelTurnText(false, data); break;
    case WM_MOUSEHWHEEL: text = test::wheelTurnText(true, data); break;
    case WM_LBUTTONDOWN: text = test::buttonText('+', 1); break;
    case WM_LBUTTONUP: text = test::buttonText('-', 1); break;
    case WM_RBUTTONDOWN: text = test::buttonText('+', 2); break;
    case WM_RBUTTONUP: text = test::buttonText('-', 2); break;
    case WM_MBUTTONDOWN: text = test::buttonText('+', 3); break;
    case WM_MBUTTONUP: text = test::buttonText('-', 3); break;
    case WM_XBUTTONDOWN: text = test::buttonText('+', unsigned(3 + data)); break;
    case WM_XBUTTONUP: text = test::buttonText('-', unsigned(3 + data)); break;
    default: text = "mouse" + std::to_string(e.message); break;
    }
    return test::withMarks(text, false, (e.mouse.flags & LLMHF_INJECTED) != 0);
}

void LiveSession::SetUp()
{
    session.reset();
    // A hook removed for a slow answer makes the engine release its outputs: only the tests of
    // that time-out want it, and they shorten it themselves.
    session.setHookTimeout(60000);
    backend.setJournal(journal.get());
}

void LiveSession::TearDown()
{
    if (m_healthTicks.joinable()) {
        m_ticking = false;
        m_healthTicks.join();
    }
    backend.stop();
    session.reset();
}

bool LiveSession::start(const core::RulesSnapshot& rules, uint64_t generation)
{
    std::string error;
    const bool ok = backend.start(rules, error, macros, *layers, generation);
    EXPECT_TRUE(ok) << error;
    m_dropsAtStart = session.droppedHooks(hookThread());
    return ok;
}

std::string LiveSession::startError(const core::RulesSnapshot& rules)
{
    std::string error;
    EXPECT_FALSE(backend.start(rules, error, macros, *layers, 1));
    return error;
}

void LiveSession::inject(const std::vector<Physical>& events)
{
    session.inject(events, true);
}

std::vector<std::string> LiveSession::type(const std::vector<Physical>& events)
{
    std::vector<std::string> seen;
    for (const Physical& event : events) {
        inject({event});
        for (std::string& text : sink())
            seen.push_back(std::move(text));
    }
    return seen;
}

std::vector<std::string> LiveSession::sink(size_t atLeast)
{
    std::vector<std::string> seen;
    for (const sim::SinkEvent& e : sinkEvents(atLeast))
        seen.push_back(describe(e));
    return seen;
}

std::vector<sim::SinkEvent> LiveSession::sinkEvents(size_t atLeast)
{
    std::vector<sim::SinkEvent> seen;
    const auto collect = [&] {
        for (sim::SinkEvent& e : session.readSink(true))
            seen.push_back(e);
    };
    const auto deadline = std::chrono::steady_clock::now() + test::kConditionLimit;
    for (;;) {
        session.waitIdle();
        collect();
        if (seen.size() >= atLeast || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Quiet for a moment: the hook thread sends after its hooks return.
    for (size_t before = ~size_t(0); before != seen.size();) {
        before = seen.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        session.waitIdle();
        collect();
    }
    return seen;
}

bool LiveSession::eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return test::waitFor(condition, limit, std::chrono::milliseconds(2));
}

namespace {

std::atomic<bool> g_holdStill{false};
std::atomic<bool> g_standsStill{false};

extern "C" void standStill(int)
{
    // Never inside the session's locks: its input would stop with this thread, where on Windows
    // only this thread's hook calls wait (and time out). The test asks again until it lands
    // elsewhere.
    if (sim::callingThreadHoldsASessionLock())
        return;
    const int saved = errno;
    g_standsStill = true;
    while (g_holdStill.load()) {
        timespec left{0, 1'000'000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    g_standsStill = false;
    errno = saved;
}

} // namespace

bool LiveSession::holdHookThreadStill()
{
    struct sigaction action {};
    action.sa_handler = &standStill;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGUSR2, &action, nullptr) != 0)
        return false;
    g_holdStill = true;
    const windows::InputThread* thread = windows::InputThread::activeBackend.load();
    // Sent again until the thread stands still: the handler declines inside the session's locks,
    // and under ThreadSanitizer, which hands a signal on only at its next call into the runtime,
    // one is now and then never handed on. One handled late finds nothing to hold.
    for (int attempt = 0; thread != nullptr && attempt < 300; ++attempt) {
        if (pthread_kill(const_cast<windows::InputThread*>(thread)->m_thread.native_handle(), SIGUSR2) != 0)
            break;
        if (eventually([] { return g_standsStill.load(); }, std::chrono::milliseconds(100)))
            return true;
    }
    g_holdStill = false;
    return false;
}

void LiveSession::letHookThreadGo()
{
    g_holdStill = false;
    EXPECT_TRUE(eventually([] { return !g_standsStill.load(); }));
}

void LiveSession::hangThenRunAgain(const std::vector<Physical>& typed)
{
    const windows::InputThread* thread = windows::InputThread::activeBackend.load();
    ASSERT_NE(thread, nullptr);
    const std::uint64_t sent = thread->m_probesSent.load();
    ASSERT_TRUE(holdHookThreadStill());
    for (const Physical& event : typed) {
        session.inject({event}, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    session.waitIdle();
    letHookThreadGo();
    ASSERT_TRUE(eventually([&] { return thread->m_probesSent.load() >= sent + 2; })) << "a probe of each kind";
}

void LiveSession::hangWhile(const std::vector<Physical>& typed)
{
    ASSERT_TRUE(holdHookThreadStill());
    // Each event waits out the time-out at the hooks it meets. A millisecond apart at least, as a
    // person types and clicks: what reached the system last then tells which kind it was.
    for (const Physical& event : typed) {
        session.inject({event}, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    session.waitIdle();
    if (typed.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    letHookThreadGo();
    ASSERT_TRUE(eventually([&] { return chainSettled(); })) << "the probes settled what the hang did";
}

void LiveSession::expectRecoveries(uint64_t atLeast)
{
    ASSERT_TRUE(eventually([&] {
        return backend.status().hookRecoveries >= atLeast && chainSettled() && backend.status().hookRecoveries == dropsOfOurs();
    })) << backend.status().hookRecoveries << " recoveries, " << dropsOfOurs() << " dropped";
}

std::vector<HHOOK> LiveSession::installationsHeld()
{
    std::vector<HHOOK> held;
    if (const windows::InputThread* thread = windows::InputThread::activeBackend.load()) {
        for (const auto& kind : thread->m_hooks) {
            for (const std::atomic<HHOOK>& hook : kind) {
                if (const HHOOK installed = hook.load(std::memory_order_acquire))
                    held.push_back(installed);
            }
        }
    }
    std::sort(held.begin(), held.end());
    return held;
}

DWORD LiveSession::hookThread()
{
    const windows::InputThread* thread = windows::InputThread::activeBackend.load();
    return thread ? thread->m_state.threadId.load() : 0;
}

std::vector<HHOOK> LiveSession::installationsListed()
{
    const windows::InputThread* thread = windows::InputThread::activeBackend.load();
    const DWORD hookThread = thread ? thread->m_state.threadId.load() : 0;
    std::vector<HHOOK> listed;
    for (const sim::HookInfo& hook : session.hooks()) {
        if (hookThread != 0 && hook.threadId == hookThread)
            listed.push_back(hook.hook);
    }
    std::sort(listed.begin(), listed.end());
    return listed;
}

bool LiveSession::chainSettled()
{
    const std::vector<HHOOK> listed = installationsListed();
    return listed.size() == 2 && hookInPlace(sim::HookKind::Keyboard) && hookInPlace(sim::HookKind::Mouse) &&
           installationsHeld() == listed;
}

bool LiveSession::hookInPlace(sim::HookKind kind)
{
    // By the hook thread: other programs' hooks in these tests are on threads of this process too.
    const windows::InputThread* thread = windows::InputThread::activeBackend.load();
    const DWORD hookThread = thread ? thread->m_state.threadId.load() : 0;
    const std::vector<sim::HookInfo> hooks = session.hooks();
    return std::any_of(hooks.begin(), hooks.end(), [&](const sim::HookInfo& hook) {
        return hook.kind == kind && hookThread != 0 && hook.threadId == hookThread;
    });
}

void LiveSession::tickHealth()
{
    m_ticking = true;
    m_healthTicks = std::thread([this] {
        while (m_ticking.load()) {
            LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
            if (GetLastInputInfo(&last))
                backend.checkHookHealth(last.dwTime, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

void LiveSession::sendAsAnotherProgram(unsigned vk, bool up, std::uint32_t ageMs)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = WORD(vk);
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    input.ki.time = DWORD(GetTickCount64() - ageMs);
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

HWND LiveSession::addForegroundWindow(const wchar_t* title)
{
    sim::WindowRecord record;
    record.visible = true;
    record.title = title;
    record.className = L"EditorWindow";
    const HWND window = session.addWindow(record);
    session.setForeground(window);
    return window;
}

} // namespace vorna::enginetest
