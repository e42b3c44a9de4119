#include "engine/hook_thread/output_sink.h"

#include "engine/hook_thread/backend_state.h"
#include "engine/hook_thread/system_reads.h"
#include "engine/mapping/cursor_math.h"
#include "engine/mapping/hook_keys.h"
#include "engine/mapping/injection_marker.h"
#include "engine/mapping/supported_input.h"
#include "engine/mapping/wheel_math.h"
#include "engine/published/owned_counter.h"

#include <algorithm>
#include <cstdlib>

namespace vorna::windows {

using core::InputId;
using core::OutputBatch;
using core::OutputEvent;

namespace {

constexpr std::uint32_t kUnsupportedOutputError = 50; // ERROR_NOT_SUPPORTED
constexpr std::uint32_t kQueueFullError = 8;
constexpr DWORD kScreenOutOfRangeError = 50; // ERROR_NOT_SUPPORTED
constexpr OutputResult kFailed{true, false};

struct ButtonFlags {
    DWORD down;
    DWORD up;
    DWORD data;
};

constexpr ButtonFlags kButtonFlags[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0},
    {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1},
    {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2},
};

// Wheel directions 1-4: up, down, left, right.
struct WheelFlags {
    DWORD flag;
    int sign;
};

constexpr WheelFlags kWheelFlags[] = {
    {MOUSEEVENTF_WHEEL, 1},
    {MOUSEEVENTF_WHEEL, -1},
    {MOUSEEVENTF_HWHEEL, -1},
    {MOUSEEVENTF_HWHEEL, 1},
};

OperationData operationOf(const OutputBatch& batch)
{
    return OperationData{batch.mode, batch.owner, batch.command, batch.dx, batch.dy, batch.layer};
}

LONG clampTo(LONG value, LONG low, LONG highExclusive)
{
    return std::max(low, std::min(value, highExclusive - 1));
}

PixelRect toPixels(const RECT& r)
{
    return PixelRect{r.left, r.top, r.right, r.bottom};
}

} // namespace

OutputSink::OutputSink(BackendState& state) : m_state(state)
{
    // Every queued batch starts as an empty one: each event one notch of 120.
    for (QueuedBatch& entry : m_queue) {
        for (OutputEvent& event : entry.batch.events)
            event = OutputEvent{0, core::kPhaseDown, core::kEngineOutput, core::kDefaultOutputAmount};
    }
    outputFunction = &SendInput;
}

bool OutputSink::buildKeyInput(const OutputEvent& event, INPUT& input)
{
    input = INPUT{};
    if (!core::isSupportedInputId(event.input))
        return false;
    const std::uint16_t code = core::inputCode(event.input);
    const bool up = event.phase == core::kPhaseUp;
    switch (core::inputClass(event.input)) {
    case core::kClassKeyboard:
        input.type = INPUT_KEYBOARD;
        if (core::inputKind(event.input) == core::kKindExtendedScanCode) {
            // Numpad Enter has no virtual key of its own: it goes by its scan code.
            input.ki.wScan = WORD(code % 256);
            input.ki.dwFlags = KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY;
        } else {
            input.ki.wVk = WORD(code);
            input.ki.dwFlags = isExtendedKey(code) ? KEYEVENTF_EXTENDEDKEY : 0;
        }
        if (up)
            input.ki.dwFlags |= KEYEVENTF_KEYUP;
        input.ki.dwExtraInfo = ULONG_PTR(kInjectionMarker);
        return true;
    case core::kClassMouseButton: {
        const ButtonFlags& flags = kButtonFlags[code - 1];
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = up ? flags.up : flags.down;
        input.mi.mouseData = flags.data;
        input.mi.dwExtraInfo = ULONG_PTR(kInjectionMarker);
        return true;
    }
    default: {
        // A wheel step has no release, and its amount must fit the signed 16-bit delta.
        if (up || event.amount > kMaxWheelEventAmount)
            return false;
        const WheelFlags& flags = kWheelFlags[code - 1];
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags.flag;
        input.mi.mouseData = DWORD(std::int32_t(event.amount) * flags.sign);
        input.mi.dwExtraInfo = ULONG_PTR(kInjectionMarker);
        return true;
    }
    }
}

bool OutputSink::held(InputId input) const
{
    const int index = inputIndex(input);
    return index >= 0 && m_heldOutputs[std::size_t(index)].held && m_heldOutputs[std::size_t(index)].input == input;
}

std::uint32_t OutputSink::setJournalMark(InputId input, std::uint32_t value)
{
    SafetyJournalView* journal = m_state.journal;
    if (!journal)
        return 0;
    const std::uint16_t code = core::inputCode(input);
    if (core::inputClass(input) == core::kClassMouseButton)
        return journal->exchangeEngineHeldButton(code, value);
    if (core::inputKind(input) == core::kKindExtendedScanCode)
        return code == core::kNumpadEnterCode ? journal->exchangeEngineHoldsNumpadEnter(value) : 0;
    return journal->exchangeEngineHeldKey(code, value);
}

std::uint32_t OutputSink::clearHeld(InputId input)
{
    const int index = inputIndex(input);
    if (index < 0)
        return 0;
    HeldStateWrite write(m_state.heldState);
    m_heldOutputs[std::size_t(index)] = HeldOutput{};
    m_state.heldState.setOutput(index, 0);
    return setJournalMark(input, 0);
}

void OutputSink::markHeld(InputId input)
{
    const int index = inputIndex(input);
    if (index < 0)
        return;
    HeldStateWrite write(m_state.heldState);
    m_heldOutputs[std::size_t(index)] = HeldOutput{input, 1};
    m_state.heldState.setOutput(index, 1);
    setJournalMark(input, 1);
}

bool OutputSink::mayRecord(const OutputBatch& batch) const
{
    return m_state.observing || !isMappingBatch(batch);
}

bool OutputSink::recording() const
{
    return m_state.observing && !m_sendingUnobserved;
}

void OutputSink::observe(const ObservationRecord& record)
{
    if (recording())
        m_state.observations.push(record);
}

void OutputSink::recordOutput(const OutputEvent& event, bool sent)
{
    if (!recording()) // the record is built only for a ring that takes it
        return;
    ObservationRecord record = m_state.contexts.record(kRecordOutput, sent ? kResultSent : kResultFailed);
    record.id = event.input;
    record.phase = event.phase;
    record.origin = kOriginProgram;
    record.delta = std::int32_t(event.amount);
    record.step = std::uint16_t(currentStep);
    observe(record);
}

void OutputSink::recordFailure(const OutputEvent& event, std::uint32_t error)
{
    if (!recording())
        return;
    ObservationRecord record = m_state.contexts.record(kRecordOutput, kResultFailed);
    record.id = event.input;
    record.phase = event.phase;
    record.origin = kOriginProgram;
    record.delta = std::int32_t(event.amount);
    record.step = std::uint16_t(currentStep);
    record.error = error;
    observe(record);
}

void OutputSink::keepHeldReleases(OutputBatch& batch) const
{
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        const OutputEvent& event = batch.events[i];
        if (event.phase == core::kPhaseUp && held(event.input))
            batch.events[kept++] = event;
    }
    batch.count = kept;
    if (batch.mode != core::kBatchModeCancel)
        batch.clearOperation();
}

OutputResult OutputSink::enqueue(const OutputBatch& batch)
{
    if (batch.empty())
        return {};
    if (m_barrierAt >= 0)
        return insertAtBarrier(batch) ? OutputResult{} : kFailed;
    if (!inHook && m_count == 0) {
        currentStep = m_state.player.stepIndex;
        const OutputResult sent = flush(batch);
        if (!m_blocked || !sent.ok())
            return sent;
        // Held-back input in it waits for its hook call to be confirmed, and the rest behind it.
        OutputBatch rest;
        for (std::uint64_t i = m_stoppedAt; i < batch.count; ++i)
            rest.append(batch.events[i]);
        return queueOnly(rest) ? OutputResult{} : kFailed;
    }
    return queueOnly(batch) ? OutputResult{} : kFailed;
}

void OutputSink::fillEntry(QueuedBatch& entry, const OutputBatch& batch)
{
    entry.batch.assign(batch);
    // The contexts are two whole records; a mapping's batch sent while nobody observes never
    // reads them, and copying them in and out was a good part of the queue's cost.
    entry.hasContexts = mayRecord(batch);
    if (entry.hasContexts)
        entry.contexts = m_state.contexts.save();
    entry.step = m_state.player.stepIndex;
    entry.captureFlags = currentCaptureFlags;
    entry.barrier = 0;
}

bool OutputSink::queueOnly(const OutputBatch& batch)
{
    if (appendToTail(batch))
        return true;
    if (m_count == kOutputQueueSize) {
        m_state.win32Error.store(kQueueFullError, std::memory_order_release);
        addOwned(m_state.outputFailures);
        return false;
    }
    fillEntry(m_queue[(m_head + m_count) % kOutputQueueSize], batch);
    ++m_count;
    const DWORD thread = m_state.threadId.load(std::memory_order_acquire);
    if (m_count == 1 && thread != 0 && !PostThreadMessageW(thread, kFlushMessage, 0, 0)) {
        m_state.win32Error.store(GetLastError(), std::memory_order_release);
        addOwned(m_state.outputFailures);
        --m_count; // refused means not queued: nothing would ever send it
        return false;
    }
    return true;
}

bool OutputSink::appendToTail(const OutputBatch& batch)
{
    if (m_count == 0 || !isMappingBatch(batch))
        return false;
    QueuedBatch& tail = m_queue[(m_head + m_count - 1) % kOutputQueueSize];
    if (tail.barrier != 0 || !isMappingBatch(tail.batch) || tail.batch.count + batch.count > core::kMaxBatchEvents)
        return false;
    // Held-back events write no record, so they join any mapping's batch; the engine's own output
    // joins only one that records nothing either, as it would be recorded under the other's cause.
    bool heldBackOnly = true;
    for (std::uint64_t i = 0; i < batch.count && heldBackOnly; ++i)
        heldBackOnly = batch.events[i].resend != core::kEngineOutput;
    if (!heldBackOnly && (tail.hasContexts || mayRecord(batch)))
        return false;
    for (std::uint64_t i = 0; i < batch.count; ++i)
        tail.batch.append(batch.events[i]);
    return true;
}

bool OutputSink::openBarrier(std::uint8_t slot)
{
    if (m_count == kOutputQueueSize)
        return false;
    QueuedBatch& entry = m_queue[(m_head + m_count) % kOutputQueueSize];
    entry.batch.count = 0;
    entry.batch.clearOperation();
    entry.hasContexts = false;
    entry.step = 0;
    entry.captureFlags = 0;
    entry.barrier = std::uint8_t(slot + 1);
    ++m_count;
    m_barriers |= 1u << slot;
    return true;
}

void OutputSink::beginBarrier(std::uint8_t slot)
{
    m_barrierAt = -1;
    m_barriers &= ~(1u << slot);
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = m_queue[(m_head + n) % kOutputQueueSize];
        if (entry.barrier == slot + 1) {
            entry.barrier = 0; // decided now: it holds the outcome, or nothing
            m_barrierAt = int(n);
            m_barrierUsed = false;
            return;
        }
    }
}

void OutputSink::endBarrier()
{
    if (m_barrierAt < 0)
        return;
    m_barrierAt = -1;
    // What waited behind the trigger may go now; the thread may be in its loop, past its flush.
    const DWORD thread = m_state.threadId.load(std::memory_order_acquire);
    if (m_count > 0 && thread != 0)
        PostThreadMessageW(thread, kFlushMessage, 0, 0);
}

bool OutputSink::insertAtBarrier(const OutputBatch& batch)
{
    QueuedBatch& at = m_queue[(m_head + std::uint32_t(m_barrierAt)) % kOutputQueueSize];
    if (!m_barrierUsed) {
        fillEntry(at, batch);
        m_barrierUsed = true;
        return true;
    }
    // A further batch of the same outcome (a macro's first step) goes right behind the first.
    if (isMappingBatch(at.batch) && isMappingBatch(batch) && !at.hasContexts && !mayRecord(batch) &&
        at.batch.count + batch.count <= core::kMaxBatchEvents) {
        for (std::uint64_t i = 0; i < batch.count; ++i)
            at.batch.append(batch.events[i]);
        return true;
    }
    if (m_count == kOutputQueueSize) {
        m_state.win32Error.store(kQueueFullError, std::memory_order_release);
        addOwned(m_state.outputFailures);
        return false;
    }
    for (std::uint32_t n = m_count; n > std::uint32_t(m_barrierAt) + 1; --n)
        m_queue[(m_head + n) % kOutputQueueSize] = m_queue[(m_head + n - 1) % kOutputQueueSize];
    ++m_count;
    ++m_barrierAt;
    fillEntry(m_queue[(m_head + std::uint32_t(m_barrierAt)) % kOutputQueueSize], batch);
    return true;
}

void OutputSink::dropBarriers()
{
    for (std::uint32_t n = 0; n < m_count; ++n)
        m_queue[(m_head + n) % kOutputQueueSize].barrier = 0;
    m_barriers = 0;
    m_barrierAt = -1;
    const DWORD thread = m_state.threadId.load(std::memory_order_acquire);
    if (m_count > 0 && thread != 0)
        PostThreadMessageW(thread, kFlushMessage, 0, 0);
}

void OutputSink::requeueHead(std::uint64_t from)
{
    m_head = (m_head + kOutputQueueSize - 1) % kOutputQueueSize;
    ++m_count;
    OutputBatch& batch = m_queue[m_head].batch;
    std::uint64_t kept = 0;
    for (std::uint64_t i = from; i < batch.count; ++i)
        batch.events[kept++] = batch.events[i];
    batch.count = kept;
}

OutputResult OutputSink::onFlushMessage()
{
    if (inHook || m_flushing || m_count == 0)
        return {};
    m_flushing = 1;
    const std::uint32_t step = currentStep;
    const std::uint16_t captureFlags = currentCaptureFlags;
    // Saved only before the first batch that brings contexts of its own.
    bool swapped = false;
    bool waits = false; // the head waits for a trigger's outcome or a hook call's confirmation
    OutputResult result;
    OutputBatch batch;
    for (std::size_t n = 0; n < kOutputQueueSize && m_count > 0 && result.ok(); ++n) {
        // A mapping's batch queues nothing while it is sent and goes out from its slot; any other
        // is copied out first, since what it sends may queue new batches into that slot.
        const QueuedBatch& entry = m_queue[m_head];
        if (entry.barrier != 0) {
            waits = true;
            break;
        }
        const bool inPlace = isMappingBatch(entry.batch);
        if (!inPlace)
            batch.assign(entry.batch);
        if (entry.hasContexts) {
            if (!swapped)
                m_flushOuter = m_state.contexts.save();
            swapped = true;
            m_state.contexts.restore(entry.contexts);
        }
        // Queued while nobody observed, it has no contexts to record under: it goes out unrecorded,
        // as if sent before observation began (the hook thread may take the request meanwhile).
        m_sendingUnobserved = !entry.hasContexts;
        currentStep = entry.step;
        currentCaptureFlags = entry.captureFlags;
        m_head = (m_head + 1) % kOutputQueueSize;
        --m_count;
        result = flush(inPlace ? entry.batch : batch);
        if (m_blocked && !result.resetRan) {
            requeueHead(m_stoppedAt); // only a mapping's batch holds held-back input
            waits = true;
            break;
        }
    }
    m_sendingUnobserved = false;
    currentStep = step;
    currentCaptureFlags = captureFlags;
    m_flushing = 0;
    if (!result.ok())
        return result; // the reset rebuilds the queue and wakes the thread for it
    if (swapped)
        m_state.contexts.restore(m_flushOuter);
    const DWORD thread = m_state.threadId.load(std::memory_order_acquire);
    if (m_count > 0 && !waits && !PostThreadMessageW(thread, kFlushMessage, 0, 0)) {
        m_state.win32Error.store(GetLastError(), std::memory_order_release);
        return kFailed;
    }
    return {};
}

void OutputSink::reportHeldBackStop()
{
    if (!m_stopHeldBack)
        return;
    m_stopHeldBack = false;
    observe(m_heldBackStop);
}

// Inline: every event of every batch goes through it.
inline bool OutputSink::sendEvent(const OutputEvent& event)
{
    if (event.resend != core::kEngineOutput)
        return sendHeldBack(event);
    const int index = inputIndex(event.input);
    const bool up = event.phase == core::kPhaseUp;
    if (index >= 0) {
        // A pass-through press still held back does not hold the key for the system yet.
        const bool userHoldsIt =
            m_state.engine.countBySource(event.input) > 0 && m_pressesHeldBack[std::size_t(index)] == 0;
        const HeldOutput& entry = m_heldOutputs[std::size_t(index)];
        const bool heldHere = entry.held && entry.input == event.input; // held(event.input)
        if (event.phase == core::kPhaseDown && (heldHere || userHoldsIt))
            return true;
        if (up && (!heldHere || userHoldsIt)) {
            clearHeld(event.input);
            return true;
        }
    }

    INPUT input;
    if (!buildKeyInput(event, input)) {
        m_state.win32Error.store(kUnsupportedOutputError, std::memory_order_release);
        addOwned(m_state.outputFailures);
        recordFailure(event, kUnsupportedOutputError);
        return false;
    }
    if (!transmit(event, index, input, nullptr))
        return false;
    addOwned(m_state.outputEvents);
    recordOutput(event, true);
    return true;
}

bool OutputSink::confirmed(const OutputEvent& event) const
{
    const HeldBackStore::Entry& entry = m_heldBack.at(std::size_t(event.resend) - 1);
    return !entry.used || entry.call < m_hookCalls;
}

void OutputSink::forgetHeldBackEntry(const HeldBackStore::Entry& entry)
{
    if (entry.signature.press != 0 && entry.phase == core::kPhaseDown)
        --m_pressesHeldBack[std::size_t(inputIndex(entry.signature.press))];
    const int system = inputIndex(entry.held.systemInput);
    if (entry.phase != core::kPhaseUp && system >= 0)
        --m_downsHeldBack[std::size_t(system)];
}

bool OutputSink::sendHeldBack(const OutputEvent& event)
{
    // Not skipped like the engine's own downs and ups: the user's input goes out as it came.
    const std::size_t slot = std::size_t(event.resend) - 1;
    const HeldBackStore::Entry entry = m_heldBack.at(slot);
    if (!entry.used)
        return true;
    m_heldBack.release(slot);
    forgetHeldBackEntry(entry);
    const int index = entry.tracked ? inputIndex(event.input) : -1;
    if (index >= 0 && event.phase == core::kPhaseUp && m_droppedPresses.test(std::size_t(index))) {
        // Its press never reached the system: neither does the release.
        markDropped(std::size_t(index), false);
        if (!held(event.input))
            setJournalMark(event.input, 0);
        return true;
    }
    INPUT input = entry.held.input;
    const bool sent = transmit(event, index, input, &entry.signature);
    if (!sent && index >= 0) {
        if (event.phase == core::kPhaseUp)
            markHeld(event.input); // the reset that follows sends it once more
        else
            markDropped(std::size_t(index), true); // its release goes nowhere either
    }
    return sent;
}

// Inline: every key, button and wheel event of the engine goes through it.
inline bool OutputSink::transmit(const OutputEvent& event, int index, INPUT& input, const ReturnSignature* heldBack)
{
    const bool up = event.phase == core::kPhaseUp;
    if (!up && index >= 0)
        setJournalMark(event.input, 1);

    m_inFlight.event = event;
    m_inFlight.sending = true;
    bool sent = outputFunction(1, &input, int(sizeof(INPUT))) == 1;
    if (!sent) {
        const DWORD error = GetLastError();
        m_state.win32Error.store(error, std::memory_order_release);
        addOwned(m_state.outputFailures);
        recordFailure(event, error);
        if (up) {
            // A lost release leaves a key stuck for the user: one more try.
            sent = outputFunction(1, &input, int(sizeof(INPUT))) == 1;
        } else if (index >= 0 && !held(event.input)) {
            setJournalMark(event.input, 0);
        }
    }
    m_inFlight.sending = false;
    if (!sent)
        return false;

    if (index >= 0) {
        m_heldOutputs[std::size_t(index)] = up ? HeldOutput{} : HeldOutput{event.input, 1};
        m_state.heldState.setOutput(index, up ? 0 : 1);
        if (up)
            setJournalMark(event.input, 0);
    }
    // Remembered until it comes back. Room was kept for a held-back event when it was taken; the
    // engine's own output goes unremembered past its ring's bound: input after it may then pass
    // ahead of it.
    if (heldBack) {
        ReturnSignature signature = *heldBack;
        signature.sequence = m_sent++;
        m_heldOut.push(signature);
    } else if (m_ownOut.size() < ReturnRing::kCapacity) {
        ReturnSignature signature = signatureOfSent(input);
        signature.sequence = m_sent++;
        m_ownOut.push(signature);
    } else {
        countUnordered();
    }
    return true;
}

void OutputSink::countUnordered()
{
    addOwned(m_state.orderOverflows);
}

void OutputSink::hookCalled(std::uint64_t tickMs)
{
    // What was sent before the previous call and is still out stayed out while the stream stood
    // still, when no call came for the limit.
    m_staleBefore = m_lastCallMs != 0 && tickMs - m_lastCallMs >= kLostReturnMs ? m_sentAtCall : 0;
    m_sentAtCall = m_sent;
    ++m_hookCalls;
    m_lastCallMs = tickMs;
}

bool OutputSink::behind()
{
    if (m_staleBefore != 0) {
        m_ownOut.dropSentBefore(m_staleBefore);
        m_heldOut.dropSentBefore(m_staleBefore);
        m_staleBefore = 0;
    }
    return awaiting();
}

bool OutputSink::takeReturn(const ReturnSignature& back, ReturnSignature& sent)
{
    // Only what carries the marker can be the engine's own; a user's event that carried it
    // (without the injected flag) was held back like any other.
    const bool marked = back.extraInfo == kInjectionMarker;
    if (marked && m_ownOut.take(back, sent)) {
        m_heldOut.dropSentBefore(sent.sequence); // sent before it: back, or lost
    } else if (m_heldOut.take(back, sent)) {
        m_ownOut.dropSentBefore(sent.sequence);
    } else {
        return false;
    }
    m_staleBefore = 0; // the stream moved our way after all
    return true;
}

void OutputSink::forgetReturns()
{
    m_ownOut.clear();
    m_heldOut.clear();
    m_staleBefore = 0;
}

void OutputSink::markDropped(std::size_t index, bool dropped)
{
    if (m_droppedPresses.test(index) == dropped)
        return;
    m_droppedPresses.set(index, dropped);
    m_droppedCount = dropped ? m_droppedCount + 1 : m_droppedCount - 1;
}

bool OutputSink::dropsReleaseOf(InputId systemInput)
{
    const int index = inputIndex(systemInput);
    if (index < 0 || !m_droppedPresses.test(std::size_t(index)))
        return false;
    markDropped(std::size_t(index), false);
    return true;
}

bool OutputSink::holdBack(const HookRecord& record, InputId input, std::uint8_t phase)
{
    HeldBackInput held;
    if (!heldBackInputOf(record, held))
        return false;
    const int system = inputIndex(held.systemInput);
    // Only what this side can release is kept as held: not a character typed by another program.
    const bool tracked = system >= 0 && core::isSupportedInputId(held.systemInput);
    // The bounds keep room for releases whose presses wait here: such a release may not pass
    // them, or its key would stay down.
    const bool mustFollow = phase == core::kPhaseUp && system >= 0 && m_downsHeldBack[std::size_t(system)] != 0;
    const std::size_t reserve = mustFollow ? 0 : kInputIndexCount;
    const bool tailHasRoom = m_count != 0 && isMappingBatch(queuedBatch(m_count - 1)) &&
                             m_queue[(m_head + m_count - 1) % kOutputQueueSize].barrier == 0 &&
                             queuedBatch(m_count - 1).count < core::kMaxBatchEvents;
    if (m_heldBack.size() + reserve >= HeldBackStore::kCapacity ||
        m_heldOut.size() + m_heldBack.size() + reserve >= ReturnRing::kCapacity ||
        (!tailHasRoom && m_count == kOutputQueueSize)) {
        countUnordered();
        return false;
    }
    const bool userPress = held.physical && phase != core::kPhaseUp && inputIndex(input) >= 0;
    const int slot = m_heldBack.put(held, tracked, userPress ? input : 0, input, phase, m_hookCalls);
    if (slot < 0) {
        countUnordered();
        return false;
    }
    const std::uint32_t amount = core::isWheelInput(held.systemInput)
                                     ? std::uint32_t(std::abs(std::int32_t(held.input.mi.mouseData)))
                                     : core::kDefaultOutputAmount;
    OutputBatch one;
    one.append(OutputEvent{held.systemInput, phase, core::HeldBackSlot(slot + 1), amount});
    if (!queueOnly(one)) {
        m_heldBack.release(std::size_t(slot));
        countUnordered();
        return false;
    }
    if (userPress && phase == core::kPhaseDown)
        ++m_pressesHeldBack[std::size_t(inputIndex(input))];
    if (phase != core::kPhaseUp && system >= 0)
        ++m_downsHeldBack[std::size_t(system)];
    // Until its release goes out the system may hold the key down, which a dead agent's watchdog
    // must know. The held table follows what is sent, in the order it is sent, so only a reset
    // that drops the release makes the key this side's.
    if (phase == core::kPhaseUp && tracked)
        setJournalMark(held.systemInput, 1);
    return true;
}

template <typename Each>
void OutputSink::forEachQueued(Each&& each)
{
    const auto visit = [&](const OutputBatch& batch, std::uint64_t from) {
        for (std::uint64_t i = from; i < batch.count; ++i) {
            if (batch.events[i].resend == core::kEngineOutput)
                continue;
            const std::size_t slot = std::size_t(batch.events[i].resend) - 1;
            if (m_heldBack.at(slot).used)
                each(batch.events[i], slot);
        }
    };
    if (m_inFlight.batch)
        visit(*m_inFlight.batch, m_inFlight.next);
    for (std::uint32_t n = 0; n < m_count; ++n)
        visit(queuedBatch(n), 0);
}

void OutputSink::forgetUnconfirmed()
{
    forEachQueued([&](const OutputEvent& event, std::size_t slot) {
        const HeldBackStore::Entry entry = m_heldBack.at(slot);
        if (entry.call < m_hookCalls)
            return;
        m_heldBack.release(slot);
        forgetHeldBackEntry(entry);
        // A release that reached the system let its key go there, unless the press sent again
        // before it is still on its way: that comes after it, and the reset lets it go.
        if (entry.tracked && event.phase == core::kPhaseUp && !m_heldOut.holdsPressOf(event.input))
            clearHeld(event.input);
    });
}

void OutputSink::keepOnlyHeldBack()
{
    std::size_t kept = 0;
    forEachQueued([&](const OutputEvent& event, std::size_t) {
        if (kept < m_kept.size())
            m_kept[kept++] = event;
    });
    emptyQueue();
    for (std::size_t at = 0; at < kept; ++m_count) {
        QueuedBatch& entry = m_queue[m_count];
        entry.batch.count = 0;
        entry.batch.clearOperation();
        entry.hasContexts = false;
        entry.step = 0;
        entry.captureFlags = 0;
        entry.barrier = 0;
        while (at < kept && entry.batch.append(m_kept[at]))
            ++at;
    }
    const DWORD thread = m_state.threadId.load(std::memory_order_acquire);
    if (m_count > 0 && thread != 0)
        PostThreadMessageW(thread, kFlushMessage, 0, 0);
}

OutputResult OutputSink::continueMacro(std::uint64_t token, bool ok)
{
    return enqueue(core::MacroPlayer::onOperationResult(m_state.player, token, ok, m_state.clock.nowNs()));
}

bool OutputSink::moveCursorBy(const OutputBatch& batch)
{
    RECT screen{};
    POINT position{};
    POINT actual{};
    DWORD error = 0;
    bool moved = false;
    if (!virtualScreen(screen) || screen.right <= screen.left || screen.bottom <= screen.top ||
        !physicalCursor(position)) {
        error = kBadScreenError;
    } else {
        const POINT target{clampTo(position.x + batch.dx, screen.left, screen.right),
                           clampTo(position.y + batch.dy, screen.top, screen.bottom)};
        moved = moveCursorAbsolute(target, actual, error);
    }
    ObservationRecord record = m_state.contexts.record(kRecordCursor, moved ? kResultSent : kResultFailed);
    record.error = moved ? 0 : std::uint32_t(error);
    record.delta = moved ? actual.x - position.x : 0;
    record.dy = moved ? actual.y - position.y : 0;
    record.operation = operationOf(batch);
    record.step = std::uint16_t(currentStep);
    observe(record);
    return moved;
}

OutputResult OutputSink::performOperation(const OutputBatch& batch)
{
    switch (batch.mode) {
    case core::kBatchModeCursorMove:
        return continueMacro(batch.owner, moveCursorBy(batch));
    case core::kBatchModeLayerStep: {
        LayerStepper* stepper = m_state.layerStepper;
        const bool stepped = stepper && stepper->stepLayer(batch.layer);
        ObservationRecord record = m_state.contexts.record(kRecordEngine, stepped ? kResultLayer : kResultFailed);
        record.operation = operationOf(batch);
        record.step = std::uint16_t(currentStep);
        observe(record);
        return continueMacro(batch.owner, stepped);
    }
    case core::kBatchModeCommand:
    case core::kBatchModeProfileStep:
    case core::kBatchModeCancel: {
        ObservationRecord record = m_state.contexts.record(
            kRecordAction, batch.mode == core::kBatchModeCancel ? kResultCancelled : kResultQueued);
        record.phase = core::kPhaseDown; // an operation has no press or release
        record.command = batch.command;
        record.step = std::uint16_t(currentStep);
        record.foregroundWindow = m_state.player.startWindow;
        record.operation = operationOf(batch);
        const bool taken = m_state.engineEvents.push(record);
        observe(record);
        return taken ? OutputResult{} : kFailed;
    }
    default:
        return {};
    }
}

bool OutputSink::dropForeignWindowRun(const OutputBatch& batch, OutputResult& result)
{
    // Only batches of the macro run still going: its releases after the end must always go.
    const core::MacroPlayer& player = m_state.player;
    if (batch.owner == 0 || !player.running() || foregroundWindow() == player.startWindow)
        return false;
    purgeQueue();
    const OutputBatch releases = core::MacroPlayer::mergeReleases(m_state.player, batch);
    // The stop is reported after its releases, which may already have been sent; when they ask
    // for a reset, after that reset's releases.
    const ObservationRecord stopped = m_state.contexts.record(kRecordEngine, kResultCancelled);
    result = enqueue(releases);
    if (result.ok()) {
        observe(stopped);
    } else {
        m_heldBackStop = stopped;
        m_stopHeldBack = true;
    }
    return true;
}

OutputResult OutputSink::flush(const OutputBatch& batch)
{
    HeldStateWrite write(m_state.heldState);
    const InFlight previous = m_inFlight;
    m_inFlight = InFlight{{}, false, &batch, 0};
    const std::uint64_t resets = resetMark();

    OutputResult result;
    bool blocked = false;
    std::uint64_t stoppedAt = batch.count;
    if (dropForeignWindowRun(batch, result)) {
        m_inFlight = previous;
        m_blocked = false;
        m_stoppedAt = batch.count;
        return result;
    }
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        const OutputEvent& event = batch.events[i];
        if (event.resend != core::kEngineOutput && !confirmed(event)) {
            blocked = true;
            stoppedAt = i;
            break;
        }
        m_inFlight.next = i + 1;
        result.failed = !sendEvent(event) || result.failed;
        // A reset ran while this batch was being sent: the rest of it and its operation must not
        // follow the reset's releases.
        result.resetRan = resetSince(resets);
        if (result.resetRan)
            break;
    }
    if (!result.resetRan && !blocked)
        result |= performOperation(batch);
    m_inFlight = previous;
    m_blocked = blocked; // after the operation, whose own sending may have set them
    m_stoppedAt = stoppedAt;
    return result;
}

OutputResult OutputSink::emitWheel(bool horizontal, std::int64_t amount, bool pages)
{
    OutputBatch batch;
    if (!pages) {
        WheelEvents events;
        if (!splitWheelAmount(horizontal, amount, events))
            return kFailed;
        const InputId wheel = core::makeInputId(core::kClassWheel, core::kKindWheel, events.direction);
        for (std::uint32_t i = 0; i < events.count; ++i)
            batch.append(wheel, core::kPhaseDown, events.amounts[i]);
        return enqueue(batch);
    }
    const std::uint64_t notches = std::uint64_t(std::llabs(amount));
    if (horizontal || notches > std::uint64_t(kMaxNotchesPerEvent))
        return kFailed;
    const InputId page = core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, amount > 0 ? 33 : 34);
    for (std::uint64_t i = 0; i < notches; ++i) {
        m_state.engine.press(kPageOwnerToken, page, batch);
        m_state.engine.release(kPageOwnerToken, page, batch);
    }
    return enqueue(batch);
}

bool OutputSink::moveCursorAbsolute(POINT target, POINT& actual, DWORD& error)
{
    const std::int32_t left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const std::int32_t top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const std::int32_t width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const std::int32_t height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    actual = target;
    if (width < 1 || width > 65'536 || height < 1 || height > 65'536) {
        error = kScreenOutOfRangeError;
        return false;
    }
    RECT clipRect{};
    if (!GetClipCursor(&clipRect)) {
        error = GetLastError();
        return false;
    }
    const PixelRect clip = toPixels(clipRect);
    if (clip.empty()) {
        error = kBadScreenError;
        return false;
    }
    std::int32_t x = target.x;
    std::int32_t y = target.y;
    clampIntoRect(x, y, clip);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    const PixelRect area = monitor && GetMonitorInfoW(monitor, &info) ? intersectRects(toPixels(info.rcMonitor), clip)
                                                                       : PixelRect{};
    if (area.empty()) {
        error = kBadScreenError;
        return false;
    }
    clampIntoRect(x, y, area);
    actual = POINT{x, y};

    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE;
    input.mi.dx = absoluteCoordinate(x, left, width);
    input.mi.dy = absoluteCoordinate(y, top, height);
    input.mi.dwExtraInfo = ULONG_PTR(kInjectionMarker);
    if (outputFunction(1, &input, int(sizeof(INPUT))) != 1) {
        error = GetLastError();
        return false;
    }
    return true;
}

bool OutputSink::isPendingDown(InputId input) const
{
    bool pending = m_inFlight.sending && m_inFlight.event.input == input && m_inFlight.event.phase != core::kPhaseUp;
    auto scan = [&](const OutputBatch& batch, std::uint64_t from) {
        for (std::uint64_t i = from; i < batch.count; ++i) {
            if (batch.events[i].input == input)
                pending = batch.events[i].phase != core::kPhaseUp;
        }
    };
    if (m_inFlight.batch)
        scan(*m_inFlight.batch, m_inFlight.next);
    for (std::uint32_t n = 0; n < m_count; ++n)
        scan(m_queue[(m_head + n) % kOutputQueueSize].batch, 0);
    return pending;
}

bool OutputSink::takeSoftResetKeep(OutputBatch& kept)
{
    const auto keeps = [&](const OutputBatch& queuedBatch, const OutputEvent& event) {
        return isMappingBatch(queuedBatch) || (event.phase == core::kPhaseUp && held(event.input));
    };
    std::uint64_t needed = 0;
    for (std::uint32_t n = 0; n < m_count; ++n) {
        const OutputBatch& queuedBatch = this->queuedBatch(n);
        for (std::uint64_t i = 0; i < queuedBatch.count; ++i)
            needed += keeps(queuedBatch, queuedBatch.events[i]) ? 1 : 0;
    }
    if (needed > core::kMaxBatchEvents)
        return false; // the caller resets instead, which keeps held-back input itself
    for (std::uint32_t n = 0; n < m_count; ++n) {
        const OutputBatch& queuedBatch = this->queuedBatch(n);
        for (std::uint64_t i = 0; i < queuedBatch.count; ++i) {
            if (keeps(queuedBatch, queuedBatch.events[i]))
                kept.append(queuedBatch.events[i]);
        }
    }
    emptyQueue(); // held-back events stay in their slots: `kept` names them
    return true;
}

void OutputSink::purgeQueue()
{
    ++m_purges;
    std::uint32_t kept = 0;
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = m_queue[(m_head + n) % kOutputQueueSize];
        if (entry.batch.owner != 0)
            keepHeldReleases(entry.batch);
        if (entry.batch.empty() && entry.barrier == 0)
            continue;
        if (kept != n)
            m_queue[(m_head + kept) % kOutputQueueSize] = entry;
        ++kept;
    }
    m_count = kept;
}

void OutputSink::emptyQueue()
{
    ++m_resets;
    m_head = 0;
    m_count = 0;
    m_barriers = 0;
    m_barrierAt = -1;
}

void OutputSink::clearQueue()
{
    keepOnlyHeldBack();
}

void OutputSink::keepQueueForNewRules()
{
    ++m_resets;
    std::uint32_t kept = 0;
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = m_queue[(m_head + n) % kOutputQueueSize];
        if (!isMappingBatch(entry.batch))
            continue; // macro work: the run ends with the old rules
        if (kept != n)
            m_queue[(m_head + kept) % kOutputQueueSize] = entry;
        ++kept;
    }
    m_count = kept;
}

OutputBatch OutputSink::buildReleaseAll()
{
    // What this side holds once what is queued has gone out.
    std::bitset<kInputIndexCount> holds;
    std::array<InputId, kInputIndexCount> inputs;
    for (std::size_t index = 0; index < kInputIndexCount; ++index) {
        inputs[index] = m_heldOutputs[index].input;
        holds.set(index, m_heldOutputs[index].held != 0);
    }
    for (std::uint32_t n = 0; n < m_count; ++n) {
        const OutputBatch& queued = queuedBatch(n);
        for (std::uint64_t i = 0; i < queued.count; ++i) {
            const OutputEvent& event = queued.events[i];
            const int index = inputIndex(event.input);
            if (index < 0 || (event.resend != core::kEngineOutput &&
                              !m_heldBack.at(std::size_t(event.resend) - 1).tracked))
                continue;
            holds.set(std::size_t(index), event.phase != core::kPhaseUp);
            inputs[std::size_t(index)] = event.input;
        }
    }
    OutputBatch batch;
    for (std::size_t index = 0; index < kInputIndexCount; ++index) {
        if (!holds.test(index))
            continue;
        if (m_state.engine.countBySource(inputs[index]) > 0)
            clearHeld(inputs[index]); // the user still holds it: the system keeps it down
        else
            batch.append(inputs[index], core::kPhaseUp);
    }
    return batch;
}

} // namespace vorna::windows
