// The hook thread's message loop: the wait with its deadlines (macro steps, trigger slots, timed
// layers, the journal heartbeat), posted messages, the soft reset, configuration takeover and
// the hidden window's device, session and power notices.
#include "engine/hook_thread/input_thread.h"

#include "engine/mapping/macro_player.h"

#include <algorithm>
#include <optional>

namespace vorna::windows {

using core::OutputBatch;

namespace {

constexpr DWORD kWakeMask = 0x1CFF;
constexpr int kMessagesPerWake = 64;
static_assert(kMessagesPerWake <= std::tuple_size_v<decltype(InputThread::m_rawKeyTicks)>, "a raw key per message");
constexpr DWORD kCaptureWakeMs = 20;
// While order is at stake the thread looks in this often, so that it notices when it was stopped
// long enough to lose its hooks, and gives up on what stayed out on time.
constexpr DWORD kOrderWakeMs = 20;
constexpr DWORD kJournalTimeoutMs = 250;
constexpr uint64_t kTimerHorizonNs = 100'000'000;
// A stop waits at most this long for held-back input to come back (the agent's main thread waits
// for the stop, and a control tool for its answer), and gives up sooner when no hook call comes
// for the second: the hooks are gone, or a hook ahead of ours swallowed it.
constexpr uint64_t kDrainLimitMs = 1'000;
constexpr uint64_t kDrainQuietMs = 300;
constexpr DWORD kDrainWaitMs = 10;

DWORD millisecondsUntil(uint64_t deadline, uint64_t now)
{
    if (deadline <= now)
        return 0;
    const uint64_t ms = (deadline - now + 999'999) / 1'000'000;
    return ms >= INFINITE ? INFINITE - 1 : DWORD(ms);
}

uint64_t earliest(uint64_t a, uint64_t b)
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return a < b ? a : b;
}

} // namespace

bool InputThread::waitForWork()
{
    const uint64_t now = nowNs();
    const bool journal = m_state.journal != nullptr;
    DWORD timeout = m_capture.running() ? kCaptureWakeMs : journal ? kJournalTimeoutMs : DWORD(INFINITE);
    // A hook call is judged from when the thread last looked for calls before it: looking in at
    // least twice per time-out keeps every call answered at once clear of it, a slow hook ahead
    // of ours included.
    const DWORD look = std::max<DWORD>(kOrderWakeMs, m_hookTimeoutMs.load(std::memory_order_relaxed) / 2);
    if (timeout > look)
        timeout = look;
    const NextWait order = m_state.order.view().nextWait();
    if (order.awaiting && timeout > kOrderWakeMs)
        timeout = kOrderWakeMs;

    // A macro's next step shortens the wait, never lengthens it: a longer wait would hide a
    // stand-still of about the time-out inside it.
    const uint64_t macroDue = m_state.player.running() ? m_state.player.nextTime : 0;
    const uint64_t slotDue = engine::nextTimedDeadline(m_state.timedSlots);
    const uint64_t layerDue = m_state.layers.enabled ? m_layerStacks.nextDeadline() : 0;
    for (uint64_t due : {macroDue, slotDue, layerDue}) {
        if (due != 0) {
            const DWORD ms = millisecondsUntil(due, now);
            if (ms < timeout)
                timeout = ms;
        }
    }
    if (const uint64_t orderDue = order.deadlineTick; orderDue != 0) {
        const uint64_t tick = GetTickCount64();
        const DWORD ms = orderDue > tick ? DWORD(std::min<uint64_t>(orderDue - tick, INFINITE - 1)) : 0;
        if (ms < timeout)
            timeout = ms;
    }

    const uint64_t deadline = earliest(earliest(macroDue, slotDue), layerDue);
    const uint64_t waitFrom = steadyMicros();
    noteBusySince(waitFrom);
    DWORD result;
    if (deadline > now && deadline - now < kTimerHorizonNs && m_timer) {
        LARGE_INTEGER due{};
        due.QuadPart = -LONGLONG((deadline - now + 99) / 100);
        if (!SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE)) {
            setFailure(ResetWin32Failure, GetLastError());
            return false;
        }
        result = MsgWaitForMultipleObjectsEx(1, &m_timer, timeout, kWakeMask, MWMO_INPUTAVAILABLE);
    } else {
        if (m_timer)
            CancelWaitableTimer(m_timer);
        result = MsgWaitForMultipleObjectsEx(0, nullptr, timeout, kWakeMask, MWMO_INPUTAVAILABLE);
    }
    if (result == WAIT_FAILED) {
        setFailure(ResetWin32Failure, GetLastError());
        return false;
    }
    // A wait that ran over what it asked for: the thread was stopped, or not let run, somewhere in
    // it. What it can show is the part past what it asked for; a call offered in it waited at most
    // the whole wait.
    const uint64_t waited = steadyMicros() - waitFrom;
    const uint64_t asked = timeout == INFINITE ? waited : uint64_t(timeout) * 1000;
    m_busySinceUs = waitFrom + waited;
    // The spares and their probes go at once: the user's next event meets a settled chain.
    if (waited > asked && m_state.order.stoodStill(waited - asked, waited, m_busySinceUs))
        carryOutHookWork();
    return true;
}

PassAnswer InputThread::passed(bool look)
{
    LoopPass pass;
    pass.tickMs = GetTickCount64();
    pass.hookTimeoutMs = m_hookTimeoutMs.load(std::memory_order_relaxed);
    pass.rawKeys = m_rawKeyTicks.data();
    pass.rawKeyCount = std::exchange(m_rawKeyCount, 0);
    pass.unseenSinceTick = std::exchange(m_unseenSinceTick, 0);
    pass.look = look;
    if (look) {
        LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
        pass.lastInputTick = GetLastInputInfo(&last) ? tickOf(last.dwTime) : 0;
        pass.elevated = m_elevatedInFront.load(std::memory_order_acquire);
        pass.tickMs = GetTickCount64();
        pass.nowUs = steadyMicros();
    }
    return m_state.order.passed(pass);
}

bool InputThread::nextMessage(MSG& message)
{
    const uint64_t now = steadyMicros();
    noteBusySince(now);
    m_busySinceUs = now;
    m_state.order.retrievalBegan(now);
    const bool got = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE;
    // Unhooking and recovering never run inside a hook call: right after it, before anything else.
    if (threadRan())
        carryOutHookWork();
    return got;
}

void InputThread::serveWaitingCalls()
{
    MSG message;
    const uint64_t now = steadyMicros();
    noteBusySince(now);
    m_busySinceUs = now;
    m_state.order.retrievalBegan(now);
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    threadRan();
}

void InputThread::loop()
{
    for (;;) {
        if (!waitForWork()) {
            m_stopRequested.store(true, std::memory_order_release);
            return;
        }
        if (m_state.journal)
            m_state.journal->setHookHeartbeat(heartbeatClockMs());

        bool drained = false; // every message waiting was read
        for (int n = 0; n < kMessagesPerWake; ++n) {
            MSG message;
            if (!nextMessage(message)) {
                drained = true;
                break;
            }
            if (message.message == WM_QUIT) {
                m_stopRequested.store(true, std::memory_order_release);
                break;
            }
            handleMessage(message);
        }

        const bool stopping = m_stopRequested.load(std::memory_order_acquire);
        // Raw input waiting is read first: it may be of what the look judges.
        const PassAnswer pass = passed(!stopping && drained);
        if (!stopping && pass.hookWorkDue)
            carryOutHookWork();
        if (!stopping)
            flushOutput();
        if (!pass.deferring)
            m_state.output.deferralsOver(); // nothing deferred is left to come back
        updateCapture();
        const uint64_t now = nowNs();
        pumpScheduler(now);
        if (!stopping)
            stepMacro(now);
        expireLayers(now);
        if (stopping || m_stopRequested.load(std::memory_order_acquire))
            return;
    }
}

void InputThread::drainHeldBack()
{
    // Input the hooks held back has not reached the system yet: it goes out before the hooks go,
    // and what arrives meanwhile waits behind it as before (the engine is released: it all
    // passes), until the stream has caught up. Then the rest of the stream reaches the system
    // directly, in order behind it.
    // Real time: the session's clock may stand still, which a stop must not wait for.
    const uint64_t start = steadyMicros() / 1000;
    uint64_t lastCall = start;
    uint64_t calls = m_hookCalls;
    while (hooksInPlace() && !m_hooksFailed) {
        flushOutput();
        if (!m_state.order.view().nextWait().awaiting)
            break;
        const uint64_t now = steadyMicros() / 1000;
        if (m_hookCalls != calls) {
            calls = m_hookCalls;
            lastCall = now;
        }
        if (now - lastCall >= kDrainQuietMs || now - start >= kDrainLimitMs)
            break;
        MsgWaitForMultipleObjectsEx(0, nullptr, kDrainWaitMs, kWakeMask, MWMO_INPUTAVAILABLE);
        MSG message;
        for (int n = 0; n < kMessagesPerWake && nextMessage(message); ++n) {
            // Window notices still count; what was asked of the thread (new rules, a capture) is
            // not taken by a thread that stops.
            if (message.hwnd) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        passed(false);
    }
    m_state.order.stop(HooksStop::Going);
    // Nothing is judged any more, so nothing waits: each flush sends up to its budget, until all of
    // the queue is out (the bound only guards against a flush that made no progress).
    constexpr int kFlushesToEmpty = int(kOutputQueueSize * core::kMaxBatchEvents / kEventsPerFlush + kOutputQueueSize);
    for (int n = 0; n < kFlushesToEmpty && m_state.order.view().queued() != 0; ++n) {
        flushOutput();
        if (m_state.output.waited())
            break;
    }
    // A press sent again and not back may still be overtaken by its own release, which passes
    // the hooks directly from now on: an up goes behind it.
    queue(m_state.output.buildReleasesOfPressesOut());
    m_state.order.stop(HooksStop::Gone);
}

void InputThread::handleMessage(const MSG& message)
{
    if (message.message == WM_INPUT) {
        // Only keyboards send it in the background; what a program sent comes from no device.
        RAWINPUTHEADER header{};
        UINT size = sizeof header;
        if (GetRawInputData(reinterpret_cast<HRAWINPUT>(message.lParam), RID_HEADER, &header, &size,
                            sizeof(RAWINPUTHEADER)) != UINT(-1) &&
            header.hDevice != nullptr)
            noteRawKey(tickOf(DWORD(message.time)));
    }
    if (message.hwnd) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        return;
    }
    switch (message.message) {
    case kCaptureMessage:
        onCaptureMessage(reinterpret_cast<HWND>(message.wParam));
        break;
    case kApplyMessage:
        takePendingSnapshot();
        break;
    case kFlushMessage:
        if (!m_stopRequested.load(std::memory_order_acquire))
            flushOutput();
        break;
    case kObservationMessage:
        takeObservationRequest();
        break;
    case kActionResultMessage: {
        const MacroRunScope run(m_state.contexts);
        queue(core::MacroPlayer::onOperationResult(m_state.player, uint64_t(message.wParam), message.lParam != 0,
                                                   nowNs()));
        break;
    }
    case kSoftResetMessage:
        softReset();
        break;
    case kHookHealthMessage:
        // The agent's look at the hooks: input reached the system that no hook of ours served.
        if (const uint64_t since = tickOf(DWORD(message.lParam)); m_unseenSinceTick == 0 || since < m_unseenSinceTick)
            m_unseenSinceTick = since;
        break;
    default:
        TranslateMessage(&message);
        DispatchMessageW(&message);
        break;
    }
}

void InputThread::flushOutput()
{
    // A batch that does not go out leaves its own contexts current, so that the reset reports in
    // them; the loop's contexts come back afterwards.
    ObservationContextScope contexts(m_state.contexts);
    actOnOutput(m_state.output.onFlushMessage());
    // What went out is in the stream by now. Read at once: the loop's next reading may come after
    // the user's next input arrived, which would then wait behind a return that may be lost.
    m_state.order.sent(SendReport::flushEnded(GetTickCount64()));
}

void InputThread::stepMacro(uint64_t now)
{
    if (m_state.player.running()) {
        const MacroRunScope run(m_state.contexts);
        const uint16_t slotBefore = m_state.player.slot;
        const uint16_t stepBefore = m_state.player.stepIndex;
        queue(core::MacroPlayer::step(m_state.player, now));
        const bool runs = m_state.player.running();
        // The record names the macro and the step it reached, so the live view can follow the run.
        const auto observeStep = [&](uint8_t result) {
            ObservationRecord record = m_state.contexts.record(kRecordEngine, result);
            record.macro = slotBefore;
            record.step = runs ? m_state.player.stepIndex : stepBefore;
            observe(record);
        };
        if (runs && m_state.player.stepIndex != stepBefore)
            observeStep(kResultMacroRunning);
        else if (!runs)
            observeStep(kResultCompleted);
    }
    m_state.macroActive.store(m_state.player.running(), std::memory_order_release);
}

void InputThread::softReset()
{
    flushTimedSlots();
    resetPointer();
    updateActive();
    // A mapping's output and held-back input stay where they are, however many: their input was
    // already swallowed, and dropping them would lose keys.
    m_state.output.keepQueueForSoftReset();
    if (m_state.order.view().queued() != 0)
        m_state.output.wake();

    // A run's releases and its stop are that run's own; the toggles' releases are the loop's.
    std::optional<MacroRunScope> run;
    if (m_state.player.running())
        run.emplace(m_state.contexts);
    const OutputBatch finished = core::MacroPlayer::finish(m_state.player);
    OutputBatch toggles;
    m_state.engine.releaseHeld(toggles);
    m_state.macroActive.store(false, std::memory_order_release);
    const bool released = queue(finished);
    if (run)
        observeResult(kResultCancelled);
    const bool ranAMacro = run.has_value();
    run.reset();
    if (released)
        queue(toggles);
    if (!ranAMacro && (finished.count > 0 || toggles.count > 0))
        observeResult(kResultCancelled);
}

void InputThread::takePendingSnapshot()
{
    bool have = false;
    {
        std::lock_guard<std::mutex> lock(m_handoverMutex);
        if (m_pendingValid) {
            m_taken = m_pending;
            m_pendingValid = false;
            have = true;
        }
    }
    if (!have || !m_sessionAvailable || m_stopRequested.load(std::memory_order_acquire))
        return;
    // Re-applying the same library (the window does it on every edit) must not swallow what the
    // user is typing. A press the hooks answered just before this message still has its output
    // queued (its flush message comes after this one): it goes out first, and the reset releases
    // it with everything else held. A hold-tap key held or a double-press key tapped once right
    // now resolves later by the rule it began under, whatever the new rules say about that key.
    flushOutput();
    resetAll(ResetNewRules, PendingTriggers::Keep);
    if (m_stopReason.load(std::memory_order_acquire) == ResetOutputFailed) {
        cancelPendingTriggers(); // the engine stays released: nothing could resolve them
        return;                  // the releases did not all go out: keep what is in force
    }
    m_state.engine.copySnapshot(m_taken.snapshot);
    clearNotches();
    m_state.macros = m_taken.macros;
    m_state.loadLayers(m_taken.layers);
    m_layerStacks.reset(m_state.layers.initialLayer);
    m_currentLayer.store(m_layerStacks.current, std::memory_order_release);
    m_state.contexts.revision = m_taken.generation;
    if (!m_state.engine.resume()) {
        m_stopReason.store(ResetCapacity, std::memory_order_release);
        cancelPendingTriggers();
        return;
    }
    m_stopReason.store(0, std::memory_order_release);
    resetPointer();
    updateActive();
    m_appliedGeneration.store(m_taken.generation, std::memory_order_release);
}

LRESULT CALLBACK InputThread::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<InputThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_INPUT_DEVICE_CHANGE:
        if (wParam != GIDC_REMOVAL)
            break;
        self->resetAll(ResetDeviceRemoved);
        return 0;
    case WM_WTSSESSION_CHANGE:
        switch (wParam) {
        case WTS_CONSOLE_DISCONNECT:
        case WTS_REMOTE_DISCONNECT:
        case WTS_SESSION_LOGOFF:
        case WTS_SESSION_LOCK:
            self->m_sessionAvailable = false;
            self->resetAll(ResetSession);
            break;
        case WTS_CONSOLE_CONNECT:
        case WTS_REMOTE_CONNECT:
        case WTS_SESSION_UNLOCK:
            self->m_sessionAvailable = true;
            break;
        default:
            break;
        }
        return 0;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND) {
            self->m_sessionAvailable = false;
            self->resetAll(ResetSuspend);
        } else if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) {
            self->m_sessionAvailable = true;
        }
        return 1;
    case WM_QUERYENDSESSION:
        self->resetAll(ResetSession);
        return 1;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace vorna::windows
