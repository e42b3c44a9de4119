// SessionState's life, its clock, keyboard layouts, screens, failures and reset; the input
// stream, the windows and the notices are its other parts (session_state_<concern>.cpp).
#include "platform/sim/session/session_state.h"

#include "platform/sim/session/lock_owner.h"
#include "platform/sim/session/monotonic_clock.h"
#include "platform/sim/session/session_limits.h"
#include "platform/sim/win32/win32_errors.h"

#include <algorithm>

namespace vorna::sim {

// Reports whether this thread already holds either of the session's two mutexes, m_mutex or
// m_clockMutex, so a caller can tell before it locks again.
bool SessionState::lockedByCallingThread()
{
    return heldByCallingThread(m_mutex) || heldByCallingThread(m_clockMutex);
}
namespace {

// The two raw-input devices a fresh or reset session starts with: a mouse with five buttons and a
// keyboard. Their handles are left unset here; resetLocked numbers them.
std::vector<RawDevice> defaultRawDevices()
{
    RawDevice mouse;
    mouse.type = RIM_TYPEMOUSE;
    mouse.name = L"\\\\?\\HID#VID_046D&PID_C077#7&1a2b3c4d&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}";
    mouse.buttons = 5;
    RawDevice keyboard;
    keyboard.type = RIM_TYPEKEYBOARD;
    keyboard.name = L"\\\\?\\HID#VID_046D&PID_C31C&MI_00#7&2b3c4d5e&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
    return {mouse, keyboard};
}

} // namespace

// The page is mapped first because resetLocked writes its defaults into it; if createSessionPage
// throws, no SessionState exists. The two rings get their fixed sizes once and are only indexed
// modulo those sizes afterwards. resetLocked runs under m_mutex, as every *Locked method expects.
SessionState::SessionState(SessionDelivery& delivery) : m_delivery(delivery)
{
    m_page = createSessionPage(m_pageDescriptor);
    m_stream.resize(streamCapacity);
    m_sink.resize(sinkCapacity);
    std::lock_guard lock(m_mutex);
    resetLocked();
}

// The stream thread is detached and keeps using this object and the page. So the destructor sets
// m_stopping, wakes the stream and any hook wait, and, if that thread was ever started, waits for
// m_streamExited before it unmaps the page.
SessionState::~SessionState()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_streamReady.notify_all();
    m_answered.notify_all();
    if (m_streamStarted)
        m_idle.wait(lock, [&] { return m_streamExited; });
    lock.unlock();
    releaseSessionPage(m_page, m_pageDescriptor);
}

// The tick in whole milliseconds, cut to 32 bits, so it wraps after about 49.7 days of tick time.
// For example, tickNs 5'000'000'123 gives 5000.
DWORD SessionState::tick() const
{
    return static_cast<DWORD>(m_page->tickNs() / 1'000'000);
}

// A slot whose remaining is 0 is off. A positive count is spent one call at a time, so remaining 2
// fails two calls and then lets the next one through. A count that is not above zero but not 0 is
// never decremented, so that failure repeats. The slot is copied out before the decrement.
bool SessionState::consumeFailureLocked(FailPoint point, Failure& failure)
{
    // Points at or past Count have no slot in m_failures; returning here also keeps the index in
    // range.
    if (point >= FailPoint::Count)
        return false; // a plain query that cannot be made to fail
    Failure& slot = m_failures[static_cast<std::size_t>(point)];
    if (slot.remaining == 0)
        return false;
    failure = slot;
    if (slot.remaining > 0)
        --slot.remaining;
    return true;
}

HHOOK SessionState::installHook(HookKind kind, DWORD processId, DWORD threadId, DWORD& error)
{
    std::lock_guard lock(m_mutex);
    Failure failure;
    // A failure set on SetWindowsHook makes this call add no hook and report the stored error.
    if (consumeFailureLocked(FailPoint::SetWindowsHook, failure)) {
        error = failure.error;
        return nullptr;
    }
    // The counter is not reset by resetLocked, so handles are not reused across resets; with
    // m_nextHook at 1, the first handle is 0xA00004 and each later one is 4 higher. New hooks go
    // on the back of m_hooks, and the chain runs from the back, so the newest hook is called
    // first.
    const HHOOK hook = reinterpret_cast<HHOOK>(static_cast<std::uintptr_t>(0xA00000 + m_nextHook++ * 4));
    m_hooks.push_back({hook, kind, processId, threadId});
    error = 0;
    return hook;
}

bool SessionState::removeHook(HHOOK hook)
{
    std::lock_guard lock(m_mutex);
    // Presence is checked first because removeHookLocked erases without reporting; the result
    // tells whether the handle was known.
    const bool present = std::any_of(m_hooks.begin(), m_hooks.end(), [&](const Hook& h) { return h.hook == hook; });
    removeHookLocked(hook);
    return present;
}

void SessionState::removeHookLocked(HHOOK hook)
{
    // Erasing also wakes a callHook waiting on m_answered: its predicate sees the hook gone and
    // stops waiting before the deadline.
    std::erase_if(m_hooks, [&](const Hook& h) { return h.hook == hook; });
    m_answered.notify_all(); // a wait for this hook's answer ends now
}

DWORD SessionState::takeFailure(FailPoint call)
{
    std::lock_guard lock(m_mutex);
    Failure failure;
    // 0 means no failure is set for this call; otherwise the stored error is returned and one use
    // of its count is spent.
    return consumeFailureLocked(call, failure) ? failure.error : 0;
}

void SessionState::processGone(DWORD processId)
{
    m_desktop.processGone(processId);
    std::lock_guard lock(m_mutex);
    // The process's hooks go, and hook waits are woken so that a call in flight to it ends now
    // rather than at its deadline.
    std::erase_if(m_hooks, [&](const Hook& h) { return h.processId == processId; });
    m_answered.notify_all();
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        // Only the process's non-simulated windows are removed; simulated ones stay even when
        // their processId matches. Each removed window also leaves the session-notification list
        // and the z-order, and the foreground, held as an integer, is cleared if it was that
        // window.
        if (it->second.processId == processId && !it->second.simulated) {
            std::erase(m_sessionNotified, it->first);
            if (m_page->foreground.load() == reinterpret_cast<std::uintptr_t>(it->first))
                m_page->foreground.store(0);
            std::erase(m_zOrder, it->first);
            it = m_windows.erase(it);
        } else {
            ++it;
        }
    }
    // Raw-input registrations and WinEvent hooks of the process go too; raw devices and layouts
    // are left.
    std::erase_if(m_rawRegistrations, [&](const RawRegistration& r) { return r.processId == processId; });
    std::erase_if(m_winEventHooks, [&](const WinEventHookRecord& h) { return h.processId == processId; });
}

void SessionState::desktopCall(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply)
{
    m_desktop.handle(request, reply);
}

void SessionState::threadGone(DWORD processId, DWORD threadId)
{
    std::lock_guard lock(m_mutex);
    // A thread's hooks, WinEvent hooks and own layout go with it, so a later thread that reuses
    // the id starts from the default layout.
    std::erase_if(m_hooks, [&](const Hook& h) { return h.processId == processId && h.threadId == threadId; });
    std::erase_if(m_winEventHooks, [&](const WinEventHookRecord& h) { return h.processId == processId && h.threadId == threadId; });
    m_threadLayouts.erase(threadId);
    m_answered.notify_all();
}

std::uint64_t SessionState::keyboardLayout(DWORD threadId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_threadLayouts.find(threadId);
    // A thread with no layout of its own gets the session default.
    return it == m_threadLayouts.end() ? m_defaultLayout : it->second;
}

void SessionState::setKeyboardLayout(DWORD threadId, std::uint64_t layout)
{
    // A layout whose low 16 bits are zero is ignored. Thread id 0 sets the default for every
    // thread without its own layout. Per-thread entries are capped at maxThreadLayouts (4096):
    // once the map is full, threads already in it can still change theirs, while new threads keep
    // the default.
    if ((layout & 0xFFFF) == 0)
        return; // no language: not a layout
    std::lock_guard lock(m_mutex);
    if (threadId == 0)
        m_defaultLayout = layout;
    else if (m_threadLayouts.size() < maxThreadLayouts || m_threadLayouts.count(threadId) != 0)
        m_threadLayouts[threadId] = layout;
}

void SessionState::setScreen(const ScreenState& screen)
{
    std::lock_guard lock(m_mutex);
    ScreenState copy = screen;
    // There is always at least one monitor, and the primary index then lies within the monitor
    // count. For example, monitorCount 0 with primary 3 becomes 1 and 0.
    copy.monitorCount = std::clamp(copy.monitorCount, 1, ScreenState::maxMonitors);
    copy.primary = std::clamp(copy.primary, 0, copy.monitorCount - 1);
    m_page->writeScreen(copy);
    // The cursor is pulled into the new screen's clip area, so a smaller screen never leaves it
    // outside.
    m_page->writeCursor(clampToRect(m_page->readCursor(), copy.effectiveClip()));
}

void SessionState::setCursor(POINT point)
{
    std::lock_guard lock(m_mutex);
    // The point given is clamped to the current clip area, just as stream moves are.
    m_page->writeCursor(clampToRect(point, m_page->readScreen().effectiveClip()));
}

void SessionState::setToggle(UINT virtualKey, bool on)
{
    // The page has one slot for each of keys 0..255; higher keys are ignored.
    if (virtualKey > 255)
        return;
    std::lock_guard lock(m_mutex);
    // Only the toggle bit (0x01) changes, and the down bit (0x80) is kept. The read and the write
    // are two steps; m_mutex keeps other writers that take it out in between.
    const std::uint8_t value = m_page->keys[virtualKey].load();
    m_page->keys[virtualKey].store(static_cast<std::uint8_t>((value & ~1u) | (on ? 1u : 0u)));
}

std::vector<SinkEvent> SessionState::readSink(bool clear)
{
    std::lock_guard lock(m_mutex);
    std::vector<SinkEvent> events;
    events.reserve(m_sinkCount);
    // Copies the ring oldest first: entry i is at (head + i) % capacity. For example, head 65530
    // with count 10 reads slots 65530..65535 and then 0..3.
    for (std::size_t i = 0; i < m_sinkCount; ++i)
        events.push_back(m_sink[(m_sinkHead + i) % sinkCapacity]);
    // Clearing only resets head and count; the old slots are overwritten later.
    if (clear) {
        m_sinkHead = 0;
        m_sinkCount = 0;
    }
    return events;
}

std::vector<HookInfo> SessionState::hooks()
{
    std::lock_guard lock(m_mutex);
    std::vector<HookInfo> list;
    // m_hooks is in installation order, so reading it backwards lists the newest hook first, the
    // order the stream calls them in.
    for (auto it = m_hooks.rbegin(); it != m_hooks.rend(); ++it) // in chain order
        list.push_back({it->hook, it->kind, it->processId, it->threadId});
    return list;
}

std::uint64_t SessionState::droppedHooks(DWORD threadId)
{
    std::lock_guard lock(m_mutex);
    // Thread 0 asks for the session-wide count of hooks dropped for a missed time-out; any other
    // id asks for that installing thread's count, or 0 if it has none.
    if (threadId == 0)
        return m_droppedHooks;
    const auto it = m_droppedByThread.find(threadId);
    return it != m_droppedByThread.end() ? it->second : 0;
}

void SessionState::setHookTimeout(DWORD milliseconds)
{
    // Stored without a lock; callHook reads it afresh for each hook call, so a new time-out
    // applies from the next call.
    m_page->hookTimeoutMs.store(milliseconds);
}

void SessionState::stepClock(std::int64_t milliseconds)
{
    // The test clock moves both the tick and the unbiased time.
    advanceClock(m_page->clockOffsetNs, milliseconds);
}

void SessionState::sleepMachine(std::int64_t milliseconds)
{
    // Only the tick includes sleptNs, so this moves the tick and leaves the unbiased time as it
    // was.
    advanceClock(m_page->sleptNs, milliseconds);
}

void SessionState::holdClock(bool held)
{
    std::lock_guard lock(m_clockMutex);
    const std::int64_t heldAt = m_page->heldAtNs.load();
    // Holding an already held clock, or letting go of one that is not held, does nothing.
    if (held == (heldAt != 0))
        return;
    // Example: held at monotonic 10 s with offset 2 s, the clock reads 12 s. Let go at 13 s, the
    // offset becomes 2 - 3 = -1 s, and the clock reads 13 - 1 = 12 s, going on from where it
    // stood.
    const std::int64_t now = monotonicNs();
    const std::int64_t offset = m_page->clockOffsetNs.load();
    // Let go, the time it stood still is taken off, so the clock goes on from where it stood.
    writeClockLocked(held ? offset : offset - (now - heldAt), held ? now : 0);
}

void SessionState::writeClockLocked(std::int64_t offsetNs, std::int64_t heldAtNs)
{
    // This is the writer side of the sequence that unbiasedNs reads. The first increment makes the
    // sequence odd, and the release fence keeps the stores below from being seen before it. The
    // final release increment makes the sequence even again. A reader that sees one even value
    // before and after took both fields from one write. Only one writer may run at a time, which
    // m_clockMutex provides.
    m_page->clockSequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_page->clockOffsetNs.store(offsetNs, std::memory_order_relaxed);
    m_page->heldAtNs.store(heldAtNs, std::memory_order_relaxed);
    m_page->clockSequence.fetch_add(1, std::memory_order_release);
}

void SessionState::advanceClock(std::atomic<std::int64_t>& offset, std::int64_t milliseconds)
{
    // Forward only, and the tick's offsets never past limits::maxClockOffsetMs in all: in
    // nanoseconds (and with the monotonic time added) they must not overflow. A broker refuses
    // such steps; here, in-process, a step back does nothing and a step too far stops at the
    // limit. Steps are made one at a time, so the other offset holds still meanwhile.
    std::lock_guard lock(m_clockMutex);
    // roomNs is what is left under the limit for both offsets together. The step is first clamped
    // to 0..maxClockOffsetMs, so the multiplication stays within maxNs and a negative step adds 0.
    // For example, with the offsets 5 ms below the limit, a 20 ms step adds only 5 ms.
    constexpr std::int64_t maxNs = limits::maxClockOffsetMs * 1'000'000;
    const std::int64_t roomNs = maxNs - m_page->tickOffsetNs();
    const std::int64_t stepNs = std::clamp<std::int64_t>(milliseconds, 0, limits::maxClockOffsetMs) * 1'000'000;
    offset.fetch_add(std::min(roomNs, stepNs));
}

void SessionState::setFailure(FailPoint point, const Failure& failure)
{
    // Points out of range are ignored, as in consumeFailureLocked. A failure already set is
    // replaced whole, together with its remaining count.
    if (point >= FailPoint::Count)
        return;
    std::lock_guard lock(m_mutex);
    m_failures[static_cast<std::size_t>(point)] = failure;
}

void SessionState::reset()
{
    // The desktop state is reset before m_mutex is taken.
    m_desktop.reset();
    std::unique_lock lock(m_mutex);
    std::vector<std::function<void()>> completions;
    // Queued events are dropped without running: each one is finished as not passed, so injectors
    // waiting on them receive false for it.
    while (m_streamCount > 0) {
        const StreamEvent event = m_stream[m_streamHead];
        m_streamHead = (m_streamHead + 1) % streamCapacity;
        --m_streamCount;
        finishLocked(event, false, completions);
    }
    // The stream thread lets go of m_mutex while it calls hooks, so an event may be in flight;
    // reset waits for it, or for shutdown, before clearing state under it.
    m_idle.wait(lock, [&] { return !m_inFlight || m_stopping; });
    resetLocked();
    lock.unlock();
    // Completions run after unlocking, as in runStream.
    for (auto& done : completions)
        done();
}

void SessionState::resetLocked()
{
    // The caller holds m_mutex. Hooks, WinEvent hooks and raw registrations are left as they are;
    // the sink, the keys, the keyboard's own state and the dropped-hook counts are cleared.
    m_sinkHead = 0;
    m_sinkCount = 0;
    for (auto& key : m_page->keys)
        key.store(0);
    m_keyboard = KeyboardState{};
    m_page->writeScreen(ScreenState{});
    // Defaults are the cursor at (960, 540) and a 300 ms hook time-out.
    m_page->writeCursor({960, 540});
    m_page->lastInputTick.store(0);
    m_page->hookTimeoutMs.store(300);
    m_droppedHooks = 0;
    m_droppedByThread.clear();
    {
        // m_clockMutex is taken inside m_mutex here; this clears the test offset and any hold in
        // one write for page readers.
        std::lock_guard clock(m_clockMutex);
        writeClockLocked(0, 0);
    }
    m_page->sleptNs.store(0);
    // Only simulated windows go. The z-order keeps the windows that are left, and the foreground
    // is cleared if its window went.
    std::erase_if(m_windows, [](const auto& entry) { return entry.second.simulated; });
    std::erase_if(m_zOrder, [&](HWND hwnd) { return m_windows.find(hwnd) == m_windows.end(); });
    if (m_windows.find(reinterpret_cast<HWND>(m_page->foreground.load())) == m_windows.end())
        m_page->foreground.store(0);
    m_processes.clear();
    m_rawDevices = defaultRawDevices();
    // The handle counter is never reset, so each reset gives new handles 2 apart: the first reset
    // numbers the two devices 0x20002 and 0x20004, and the next one 0x20006 and 0x20008.
    for (RawDevice& d : m_rawDevices)
        d.handle = 0x20000 + m_nextRawDevice++ * 2;
    m_failures = {};
    m_defaultLayout = kLayoutUsEnglish;
    m_threadLayouts.clear();
}

} // namespace vorna::sim
