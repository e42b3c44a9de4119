// The public side of the input backend, on the agent's main thread: start and stop of the hook
// thread, configuration handover, status, capture requests, the safe-state snapshot, the ring
// drains and the look at the hooks.
#include "engine/windows_input_backend.h"

#include "core/agent_texts.h"

#include "engine/hook_thread/input_thread.h"
#include "engine/hook_thread/system_reads.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorna::windows {

namespace {

// safeStateSnapshot tries a torn-free read of the held state this many times in a row, then gives
// up and returns an empty snapshot.
constexpr int kSnapshotAttempts = 3;
// checkHookHealth refreshes m_hookTimeoutMs at most once per this period of GetTickCount64; calls
// at 1000, 1150 and 1250 ms read the system value at 1000 and 1250 only.
constexpr uint64_t kTimeoutReadPeriodMs = 200;

// The texts a client words in its own language (core/agent_texts.h).
constexpr const char* kAnotherBackend = protocol::kBackendAnotherText;
// kNoThread, kCouldNotStart and kCannotQueue go out with a number appended (kCouldNotStart with
// the hook thread's Win32 error, kCannotQueue with GetLastError); kAnotherBackend, kCaptureRunning
// and kStopped stand alone.
constexpr const char* kNoThread = protocol::kBackendNoThreadText;
constexpr const char* kCouldNotStart = protocol::kBackendCouldNotStartText;
constexpr const char* kCaptureRunning = protocol::kBackendCaptureRunningText;
constexpr const char* kStopped = protocol::kBackendStoppedText;
constexpr const char* kCannotQueue = protocol::kBackendCannotQueueText;

// The state is one large block, zero-filled before its constructor runs.
InputThread* createState()
{
    // The memory is taken with InputThread's own alignment, so destroyState must hand it back
    // through the aligned operator delete of the same alignment.
    void* memory = ::operator new(sizeof(InputThread), std::align_val_t(alignof(InputThread)));
    std::memset(memory, 0, sizeof(InputThread));
    return new (memory) InputThread();
}

// Accepts null; runs the destructor by hand because the object was built with placement new in
// createState, then frees the raw aligned block.
void destroyState(InputThread* state)
{
    if (!state)
        return;
    state->~InputThread();
    ::operator delete(state, std::align_val_t(alignof(InputThread)));
}

// Ends the state's thread, if any, and gives up the process-wide slot.
void stopThread(InputThread& state)
{
    // The stop flag is published before the quit message is posted, so a thread that has not yet
    // published its id still finds the request set.
    state.m_stopRequested.store(true, std::memory_order_release);
    const DWORD thread = state.m_state.threadId.load(std::memory_order_acquire);
    // A thread id of 0 means no id is published, so only the flag is set; join then waits for the
    // thread to end on its own.
    if (thread != 0)
        PostThreadMessageW(thread, WM_QUIT, 0, 0);
    if (state.m_thread.joinable())
        state.m_thread.join();
    // The process-wide slot is cleared only if it still points at this state, so stopping an old
    // state never frees a slot another state holds.
    InputThread* expected = &state;
    InputThread::activeBackend.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// False when the state is null, its thread has published no id, or PostThreadMessageW fails.
bool post(const InputThread* state, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    const DWORD thread = state ? state->m_state.threadId.load(std::memory_order_acquire) : 0;
    return thread != 0 && PostThreadMessageW(thread, message, wParam, lParam);
}

} // namespace

// The state exists from construction on, so the other members dereference m_state without checking
// for null.
WindowsInputBackend::WindowsInputBackend() : m_state(createState()) {}

// stop() joins the hook thread before its state is freed under it.
WindowsInputBackend::~WindowsInputBackend()
{
    stop();
    destroyState(m_state);
}

// Order: validate, stop the old thread, carry its observation flag and counters, replace the
// state, configure it, claim the process-wide slot, start the thread, then block until it reports
// how its start-up went.
bool WindowsInputBackend::start(const core::RulesSnapshot& snapshot, std::string& error, const MacroBank& macros,
                                const LayerProgram& layers, uint64_t generation)
{
    if (!validateProgram(snapshot, macros, layers, error))
        return false;
    bool observing = false;
    if (m_state) {
        stopThread(*m_state);
        observing = m_state->m_observationRequested.load(std::memory_order_acquire);
    }
    InputThread* fresh = createState();
    // The user's presses and the text's keys counted so far stay counted: a text typed across a
    // restart of the thread still tells a press from none, and how far its keys came.
    for (std::size_t vk = 0; vk < m_earlierPresses.size(); ++vk)
        m_earlierPresses[vk] += m_state->m_state.heldState.presses(int(vk));
    m_earlierTextKeys += m_state->m_textKeysPassed.load(std::memory_order_acquire);
    destroyState(m_state);
    m_state = fresh;

    InputThread& s = *m_state;
    // Observation survives the restart: the request flag, the thread's own flag and the ring's
    // open state are all set to the old value together.
    s.m_observationRequested.store(observing, std::memory_order_release);
    s.m_state.observing = observing;
    s.m_state.observations.setOpen(observing);
    s.m_state.engineEvents.setOpen(true);
    s.m_state.macros = macros;
    s.m_appliedGeneration.store(generation, std::memory_order_release);
    s.m_state.contexts.revision = generation;
    // The journal view pointer is handed to the hook thread's state, which writes its held marks
    // through it.
    s.m_state.journal = m_journal;
    s.m_state.loadLayers(layers);
    // The layer stack starts at the program's initial layer, and that layer is published at once
    // so status() reports it before the thread runs.
    s.m_layerStacks.reset(layers.initialLayer);
    s.m_currentLayer.store(s.m_layerStacks.current, std::memory_order_release);

    InputThread* none = nullptr;
    // Only one backend may run per process; on refusal the fresh state stays in m_state unstarted.
    if (!InputThread::activeBackend.compare_exchange_strong(none, m_state, std::memory_order_acq_rel)) {
        error = kAnotherBackend;
        return false;
    }
    try {
        s.m_thread = std::thread([state = m_state, &snapshot] {
            const core::RulesSnapshot own = snapshot; // the caller waits until start-up has ended
            // The thread holds the state pointer by value; the state lives until this backend
            // replaces or destroys it, which only happens after stopThread has joined.
            state->run(own);
        });
    } catch (...) {
        // No thread exists, so the slot is released directly rather than through stopThread.
        InputThread::activeBackend.store(nullptr, std::memory_order_release);
        error = kNoThread;
        return false;
    }

    bool succeeded;
    {
        std::unique_lock<std::mutex> lock(s.m_handoverMutex);
        // The predicate is rechecked under m_handoverMutex, so a wakeup before m_startSignalled is
        // set keeps waiting.
        s.m_startCondition.wait(lock, [&s] { return s.m_startSignalled; });
        succeeded = s.m_startSucceeded;
    }
    if (succeeded)
        return true;
    // stopThread joins the failed thread and frees the slot; an error of 5 yields kCouldNotStart
    // followed by "5".
    stopThread(s);
    error = kCouldNotStart + std::to_string(s.m_state.win32Error.load(std::memory_order_acquire));
    return false;
}

// Success means only that the rules were handed over and kApplyMessage was queued; the hook thread
// takes them from m_pending, and m_appliedGeneration shows when they are in force.
bool WindowsInputBackend::applyRules(const core::RulesSnapshot& snapshot, uint64_t generation, std::string& error,
                                     const MacroBank& macros, const LayerProgram& layers)
{
    if (!validateProgram(snapshot, macros, layers, error))
        return false;
    const CaptureState capture = captureState();
    // A capture that has ended but still has keys down blocks a rules change as well.
    if (capture.state == CaptureWaiting || capture.state == CaptureCapturing || capture.keysDown) {
        error = kCaptureRunning;
        return false;
    }
    InputThread& s = *m_state;
    if (s.m_state.threadId.load(std::memory_order_acquire) == 0 || !s.m_running.load(std::memory_order_acquire)) {
        error = kStopped;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(s.m_handoverMutex);
        s.m_pending.snapshot = snapshot;
        s.m_pending.generation = generation;
        s.m_pending.macros = macros;
        s.m_pending.layers = layers;
        // The pending set is written whole under the mutex; a second call before the thread takes
        // it overwrites the first.
        s.m_pendingValid = true;
    }
    if (!post(&s, kApplyMessage)) {
        error = kCannotQueue + std::to_string(GetLastError());
        return false;
    }
    return true;
}

void WindowsInputBackend::stop()
{
    if (m_state)
        stopThread(*m_state);
}

// Each counter is loaded on its own, so the fields are not one consistent moment across the hook
// thread's updates.
BackendStatus WindowsInputBackend::status() const
{
    const InputThread& s = *m_state;
    BackendStatus out;
    out.running = s.m_running.load(std::memory_order_acquire);
    out.active = s.m_active.load(std::memory_order_acquire);
    out.stopReason = s.m_stopReason.load(std::memory_order_acquire);
    out.win32Error = s.m_state.win32Error.load(std::memory_order_acquire);
    out.inputEvents = s.m_inputEvents.load(std::memory_order_acquire);
    out.suppressed = s.m_suppressed.load(std::memory_order_acquire);
    out.outputEvents = s.m_state.outputEvents.load(std::memory_order_acquire);
    out.outputFailures = s.m_state.outputFailures.load(std::memory_order_acquire);
    out.observationDrops = s.m_state.observations.drops();
    out.orderOverflows = s.m_state.orderOverflows.load(std::memory_order_acquire);
    out.appliedGeneration = s.m_appliedGeneration.load(std::memory_order_acquire);
    out.macroActive = s.m_state.macroActive.load(std::memory_order_acquire);
    uint64_t buckets[kLatencyBucketCount];
    // The buckets are copied once so that the three percentiles are computed from the same counts.
    for (int k = 0; k < kLatencyBucketCount; ++k)
        buckets[k] = s.m_latencyBuckets[k].load(std::memory_order_acquire);
    out.timedEvents = s.m_latencySamples.load(std::memory_order_acquire);
    out.p50Ns = latencyPercentile(buckets, out.timedEvents, 50);
    out.p95Ns = latencyPercentile(buckets, out.timedEvents, 95);
    out.p99Ns = latencyPercentile(buckets, out.timedEvents, 99);
    out.maxNs = s.m_latencyMaxNs.load(std::memory_order_acquire);
    out.currentLayer = s.m_currentLayer.load(std::memory_order_acquire);
    out.hookRecoveries = s.m_hookRecoveries.load(std::memory_order_acquire);
    out.lastHookRecoveryMs = s.m_lastHookRecoveryMs.load(std::memory_order_acquire);
    out.hookRecoveryError = s.m_hookRecoveryError.load(std::memory_order_acquire);
    out.hookThreadPriority = s.m_hookThreadPriority.load(std::memory_order_acquire);
    out.hookPriorityError = s.m_hookPriorityError.load(std::memory_order_acquire);
    out.preciseTimer = s.m_preciseTimer.load(std::memory_order_acquire);
    out.preciseTimerError = s.m_preciseTimerError.load(std::memory_order_acquire);
    return out;
}

CaptureState WindowsInputBackend::captureState() const
{
    // The capture state is packed in one word, so one atomic load gives a consistent state and key
    // count.
    return unpackCaptureWord(m_state->m_capture.word.load(std::memory_order_acquire));
}

bool WindowsInputBackend::beginCapture(HWND window)
{
    const CaptureState capture = captureState();
    const InputThread& s = *m_state;
    // A capture starts only with a window to report to, none already waiting, capturing or holding
    // keys, the hooks inactive and the thread running.
    if (!window || capture.state == CaptureWaiting || capture.state == CaptureCapturing || capture.keysDown ||
        s.m_active.load(std::memory_order_acquire) || !s.m_running.load(std::memory_order_acquire))
        return false;
    return post(&s, kCaptureMessage, reinterpret_cast<WPARAM>(window));
}

void WindowsInputBackend::cancelCapture()
{
    // The same message as beginCapture, with a null window in wParam.
    post(m_state, kCaptureMessage, 0);
}

void WindowsInputBackend::resetState()
{
    post(m_state, kSoftResetMessage);
}

void WindowsInputBackend::notifyActionResult(uint64_t operation, bool ok)
{
    // Operation 0 is never posted.
    if (operation != 0)
        post(m_state, kActionResultMessage, WPARAM(operation), ok ? 1 : 0);
}

// Empty when the thread is not running, or when every attempt failed; then a fresh default is
// returned rather than whatever a failed attempt left in `copy`.
HeldStateSnapshot WindowsInputBackend::safeStateSnapshot() const
{
    HeldStateSnapshot copy;
    if (!m_state->m_running.load(std::memory_order_acquire))
        return copy;
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        if (m_state->m_state.heldState.tryRead(copy))
            return copy;
    }
    return HeldStateSnapshot{};
}

std::optional<bool> WindowsInputBackend::userHoldsKey(std::uint16_t virtualKey) const
{
    // nullopt tells the caller the state is unknown, which differs from a key known to be up.
    if (!m_state->m_running.load(std::memory_order_acquire))
        return std::nullopt;
    // One entry, read atomically: no snapshot of the whole block is needed for one key.
    const int index = inputIndex(core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, virtualKey));
    return m_state->m_state.heldState.physical(index) != 0;
}

std::uint64_t WindowsInputBackend::userKeyPresses(std::uint16_t virtualKey) const
{
    // Keys outside the table count 0; the rest add the counts carried over from earlier threads,
    // so the sum keeps growing across restarts.
    if (virtualKey >= m_earlierPresses.size())
        return 0;
    const int index = inputIndex(core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, virtualKey));
    return m_earlierPresses[virtualKey] + m_state->m_state.heldState.presses(index);
}

std::optional<std::uint64_t> WindowsInputBackend::textKeysPassed() const
{
    if (!m_state->m_running.load(std::memory_order_acquire))
        return std::nullopt;
    return m_earlierTextKeys + m_state->m_textKeysPassed.load(std::memory_order_acquire);
}

void WindowsInputBackend::setObservation(bool on)
{
    InputThread& s = *m_state;
    // The hook thread takes the request on its next hook call: the ring is open before it can
    // see "on", and closed only after it can see "off".
    if (on)
        s.m_state.observations.setOpen(true);
    s.m_observationRequested.store(on, std::memory_order_release);
    if (!on)
        s.m_state.observations.setOpen(false);
    post(&s, kObservationMessage);
    // Once off, records already in the ring are dropped, after the ring has been closed to new
    // ones.
    if (!on)
        s.m_state.observations.discard();
}

std::vector<ObservationRecord> WindowsInputBackend::drainEngineEvents()
{
    std::vector<ObservationRecord> out;
    m_state->m_state.engineEvents.drain(out);
    return out;
}

std::vector<ObservationRecord> WindowsInputBackend::drainObservations()
{
    std::vector<ObservationRecord> out;
    m_state->m_state.observations.drain(out);
    return out;
}

// Returns true only when a recovery request has just been posted to the hook thread; every other
// path returns false.
bool WindowsInputBackend::checkHookHealth(uint32_t lastInputTick, bool suppress)
{
    InputThread& s = *m_state;
    if (!s.m_running.load(std::memory_order_acquire))
        return false;
    s.m_elevatedInFront.store(suppress, std::memory_order_release);
    const uint64_t now = GetTickCount64();
    // The time-out as the system applies it, read here rather than on the hook thread.
    if (now - s.m_hookTimeoutReadMs >= kTimeoutReadPeriodMs) {
        s.m_hookTimeoutReadMs = now;
        s.m_hookTimeoutMs.store(hookTimeoutMs(), std::memory_order_relaxed);
    }
    if (!s.m_active.load(std::memory_order_acquire)) {
        // While the hooks are inactive the watch is reset, so time spent inactive is never taken
        // for missed input later.
        s.m_hookWatch = InputWatch{};
        return false;
    }
    // Read after the last input (the caller's): every served call for that input is in them.
    const uint64_t newest = std::max(s.m_keyboardHookTick.load(std::memory_order_acquire),
                                     s.m_mouseHookTick.load(std::memory_order_acquire));
    const uint64_t lastInput = lastInputTime(lastInputTick, now, newest);
    if (lastInput == 0 || !hooksMissedInput(s.m_hookWatch, lastInput, newest, now, suppress))
        return false;
    // m_lastRecoveryRequest of 0 means none yet; otherwise a request within kRecoveryBackoffMs of
    // the last one is dropped.
    if (s.m_lastRecoveryRequest != 0 && now - s.m_lastRecoveryRequest <= kRecoveryBackoffMs)
        return false;
    s.m_lastRecoveryRequest = now;
    s.m_hookWatch.unseenSince = 0;
    // The input that triggered this request is marked as handled, so the same input does not
    // trigger a second request.
    s.m_hookWatch.ignoredThrough = lastInput;
    if (!post(&s, kHookHealthMessage, 0, LPARAM(lastInputTick))) {
        // A failed post is left for status() to report as the recovery error.
        s.m_hookRecoveryError.store(GetLastError(), std::memory_order_release);
        return false;
    }
    return true;
}

} // namespace vorna::windows
