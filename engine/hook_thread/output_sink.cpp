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

// Whether the system's key state shows a key or button down.
bool systemHolds(InputId input)
{
    static constexpr int kButtonCodes[] = {0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    const std::uint16_t code = core::inputCode(input);
    int keyState = 0;
    if (core::inputClass(input) == core::kClassMouseButton)
        keyState = code >= 1 && code <= 5 ? kButtonCodes[code] : 0;
    else if (core::inputClass(input) == core::kClassKeyboard)
        keyState = core::inputKind(input) == core::kKindExtendedScanCode ? VK_RETURN : code < 256 ? int(code) : 0;
    return keyState != 0 && (GetAsyncKeyState(keyState) & 0x8000) != 0;
}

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

OutputSink::OutputSink(BackendState& state) : m_state(state), m_order(state.order)
{
    outputFunction = &SendInput;
}

void OutputSink::wake()
{
    const DWORD thread = m_state.threadId.load(std::memory_order_acquire);
    if (thread != 0 && !PostThreadMessageW(thread, kFlushMessage, 0, 0))
        m_state.win32Error.store(GetLastError(), std::memory_order_release);
}

bool OutputSink::buildKeyInput(const OutputEvent& event, INPUT& input)
{
    // How each virtual key goes out, looked up once: nearly every event sent is a key.
    struct KeyForm {
        bool supported;
        DWORD flags;
    };
    static constexpr auto kKeyForms = [] {
        std::array<KeyForm, 256> forms{};
        for (std::uint16_t vk = 0; vk < 256; ++vk) {
            const InputId id = core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, vk);
            forms[vk] = KeyForm{core::isSupportedInputId(id), isExtendedKey(vk) ? DWORD(KEYEVENTF_EXTENDEDKEY) : 0};
        }
        return forms;
    }();
    input = INPUT{};
    const std::uint16_t code = core::inputCode(event.input);
    const bool up = event.phase == core::kPhaseUp;
    if (core::inputClass(event.input) == core::kClassKeyboard && core::inputKind(event.input) == core::kKindVirtualKey) {
        if (code >= 256 || !kKeyForms[code].supported)
            return false;
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = WORD(code);
        input.ki.dwFlags = kKeyForms[code].flags | (up ? KEYEVENTF_KEYUP : 0);
        input.ki.dwExtraInfo = ULONG_PTR(kInjectionMarker);
        return true;
    }
    if (!core::isSupportedInputId(event.input))
        return false;
    switch (core::inputClass(event.input)) {
    case core::kClassKeyboard:
        // Numpad Enter has no virtual key of its own: it goes by its scan code.
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = WORD(code % 256);
        input.ki.dwFlags = KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY | (up ? KEYEVENTF_KEYUP : 0);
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

OutputResult OutputSink::enqueue(const OutputBatch& batch)
{
    if (batch.empty())
        return {};
    return send(batch, inHook == 0);
}

OutputResult OutputSink::send(const OutputBatch& batch, bool mayGoNow)
{
    OutputBatch ahead; // what goes where it is placed Ahead
    const Placement placement = m_order.place(batch, mayGoNow, queuedRecord(batch), m_flushing != 0, ahead);
    switch (placement.kind) {
    case Placement::Kind::Queued:
        if (placement.wakes)
            wake();
        return {};
    case Placement::Kind::HeadFirst: {
        bool waits = false;
        OutputResult result = sendQueued(1, kAllOfIt, waits);
        if (!result.resetRan)
            result |= flush(batch);
        return result;
    }
    case Placement::Kind::Ahead:
        return flush(ahead);
    case Placement::Kind::Outcome:
        return flush(batch);
    case Placement::Kind::SendNow:
        break;
    }
    currentStep = m_state.player.stepIndex;
    const OutputResult sent = flush(batch);
    if (!m_waits || sent.resetRan)
        return sent;
    // What is left waits for its hook call to be judged, failed sends or not: none of it is lost.
    OutputBatch rest;
    for (std::uint64_t i = m_stoppedAt; i < batch.count; ++i)
        rest.append(batch.events[i]);
    rest.copyOperation(batch);
    OutputResult queued = send(rest, false);
    queued.failed = queued.failed || sent.failed;
    return queued;
}

QueuedRecord OutputSink::queuedRecord(const OutputBatch& batch) const
{
    return QueuedRecord{mayRecord(batch) ? &m_state.contexts : nullptr, m_state.player.stepIndex, currentCaptureFlags};
}

OutputResult OutputSink::onFlushMessage()
{
    if (inHook || m_flushing || m_order.view().queued() == 0)
        return {};
    bool waits = false;
    const OutputResult result = sendQueued(kOutputQueueSize, kEventsPerFlush, waits);
    if (result.ok() && m_order.view().queued() > 0 && !waits)
        wake(); // the rest after the hook calls that wait meanwhile
    return result;
}

OutputResult OutputSink::sendQueued(std::size_t batches, std::uint32_t events, bool& waits)
{
    m_budget = events;
    m_flushing = 1;
    const std::uint32_t step = currentStep;
    const std::uint16_t captureFlags = currentCaptureFlags;
    // Saved only before the first batch that brings contexts of its own.
    bool swapped = false;
    waits = false; // the head waits for a trigger's outcome or a hook call's judgement
    OutputResult result;
    for (std::size_t n = 0; n < batches && result.ok(); ++n) {
        const NextBatch next = m_order.nextBatch();
        waits = next.waits;
        if (!next.entry)
            break;
        // A mapping's batch queues nothing while it is sent and goes out from its place; any
        // other is copied out first, since what it sends may queue new batches into that place.
        QueuedBatch& entry = *next.entry;
        const bool inPlace = isMappingBatch(entry.batch);
        if (!inPlace)
            m_copy.assign(entry.batch);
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
        const OutputBatch& sending = inPlace ? entry.batch : m_copy;
        m_limited = true;
        result = flush(sending);
        if ((m_waits || m_spent) && !result.resetRan) {
            m_order.sent(SendReport::stopped(sending, m_stoppedAt));
            waits = m_waits;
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
    return {};
}

void OutputSink::reportStop()
{
    m_stopHeldBack = false;
    observe(m_heldBackStop);
}

// Inline: every event of every batch goes through it.
inline bool OutputSink::sendEvent(const OutputEvent& event)
{
    const int index = inputIndex(event.input);
    const bool up = event.phase == core::kPhaseUp;
    if (index >= 0) {
        // A pass-through press still held back does not hold the key for the system yet.
        const bool userHoldsIt = m_state.engine.countBySource(event.input) > 0 && !m_order.view().pressHeldBack(index);
        const HeldOutput& entry = m_heldOutputs[std::size_t(index)];
        const bool heldHere = entry.held && entry.input == event.input; // held(event.input)
        // A press the user's own key already holds down at the system is not sent again; only
        // where the system shows it down, so that a hold the engine kept wrongly never silences a
        // mapping.
        if (event.phase == core::kPhaseDown && (heldHere || (userHoldsIt && systemHolds(event.input))))
            return true;
        // An up is left to the user's own release only while that release will come through the
        // hooks: once they are going, it may pass them ahead of a press sent again.
        if (up && (!heldHere || (userHoldsIt && !m_order.view().hooksGoingAway()))) {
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
    if (!transmit(event, index, input))
        return false;
    m_order.sent(SendReport::own(input));
    addOwned(m_state.outputEvents);
    if (recording()) // the record is built only for a ring that takes it
        recordOutput(event, true);
    return true;
}

bool OutputSink::sendHeldBack(const OutputEvent& event)
{
    // Not skipped like the engine's own downs and ups: the user's input goes out as it came.
    HeldBackTurn turn = m_order.depart(event);
    Departure& departure = turn.departure;
    switch (turn.leave) {
    case Leave::Wait: // the caller stops before it
    case Leave::Skip:
        return true;
    case Leave::PassedOn: {
        // The system passed it on itself when it gave up on the hook call.
        const HeldBackStore::Entry& entry = *departure.entry;
        releaseDeferredSent(entry);
        if (entry.signature.press != 0)
            pressReachedSystem(entry.signature.press, entry.signature.system);
        // A release let its key go there, unless the press sent again before it is still on its
        // way: that comes after it, and the reset of the lost hook lets it go.
        if (entry.tracked && event.phase == core::kPhaseUp && !turn.pressOut) {
            clearHeld(event.input);
        }
        return true;
    }
    case Leave::DroppedRelease:
        if (!held(event.input))
            setJournalMark(event.input, 0);
        return true;
    case Leave::Send:
        break;
    }
    const int index = departure.entry->tracked ? inputIndex(event.input) : -1;
    INPUT input = departure.entry->held.input;
    restampAnothersMark(departure, input);
    const bool sent = transmit(event, index, input);
    m_order.sent(SendReport::heldBack(departure, sent));
    if (sent)
        releaseDeferredSent(*departure.entry);
    if (!sent && index >= 0 && event.phase == core::kPhaseUp)
        markHeld(event.input); // the reset that follows sends it once more
    return sent;
}

void OutputSink::restampAnothersMark(Departure& departure, INPUT& input)
{
    // Another program's event goes out again with that program's mark, and with its time it could
    // not be told from that program's next such event stamped in the same tick and already in the
    // stream ahead of it: taking that one for its return puts the two in each other's places, a
    // press behind its own release. The tick after the one it goes out in is a time nothing ahead
    // of it in the stream carries.
    const bool key = input.type == INPUT_KEYBOARD;
    const ULONG_PTR mark = key ? input.ki.dwExtraInfo : input.mi.dwExtraInfo;
    if (departure.entry->held.physical || mark == ULONG_PTR(kInjectionMarker))
        return;
    const DWORD time = DWORD(GetTickCount64() + 1);
    (key ? input.ki.time : input.mi.time) = time;
    departure.entry->signature.time = time;
}

// Inline: every key, button and wheel event of the engine goes through it.
inline bool OutputSink::transmit(const OutputEvent& event, int index, INPUT& input)
{
    const bool up = event.phase == core::kPhaseUp;
    const bool journal = m_state.journal != nullptr && index >= 0;
    if (!up && journal)
        setJournalMark(event.input, 1);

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
    if (!sent)
        return false;
    if (index >= 0) {
        m_heldOutputs[std::size_t(index)] = up ? HeldOutput{} : HeldOutput{event.input, 1};
        m_state.heldState.setOutput(index, up ? 0 : 1);
        if (up && journal)
            setJournalMark(event.input, 0);
    }
    return true;
}

void OutputSink::heldBack(bool queueWasEmpty, InputId trackedRelease)
{
    if (queueWasEmpty)
        wake();
    // Until its release goes out the system may hold the key down, which a dead agent's watchdog
    // must know. The held table follows what is sent, in the order it is sent, so only a reset
    // that drops the release makes the key this side's.
    if (trackedRelease != 0)
        setJournalMark(trackedRelease, 1);
}

void OutputSink::changeDeferredKey(DeferredKey change, InputId input)
{
    const int index = inputIndex(input);
    if (input == 0 || index < 0 || core::isWheelInput(input))
        return;
    switch (change) {
    case DeferredKey::None:
        return;
    case DeferredKey::PressOut:
        m_pressesDeferred.set(std::size_t(index));
        break;
    case DeferredKey::ReleaseOut:
        journalPhysical(input, false); // the user let go
        m_releasesDeferred.set(std::size_t(index));
        break;
    case DeferredKey::PressBack:
        m_pressesDeferred.reset(std::size_t(index));
        if (m_releasesDeferred.test(std::size_t(index))) {
            journalPhysical(input, false); // the user let go already: the key stays the agent's
            return;
        }
        if (!held(input))
            setJournalMark(input, 0);
        return;
    }
    setJournalMark(input, 1);
    m_deferralsMarked = true;
}

void OutputSink::releaseDeferredSent(const HeldBackStore::Entry& entry)
{
    // A user's release out unhandled is on its way to the system now, whatever becomes of the
    // agent: its key is no longer the agent's to let go.
    if (!entry.unseen || entry.phase != core::kPhaseUp || !entry.held.physical)
        return;
    const int index = inputIndex(entry.input);
    if (index < 0 || !m_releasesDeferred.test(std::size_t(index)))
        return;
    m_releasesDeferred.reset(std::size_t(index));
    if (!held(entry.input))
        setJournalMark(entry.input, 0);
}

void OutputSink::unmarkDeferrals()
{
    for (std::size_t index = 0; index < kInputIndexCount; ++index) {
        if (!m_pressesDeferred.test(index) && !m_releasesDeferred.test(index))
            continue;
        const InputId input = inputAtIndex(int(index));
        if (!held(input))
            setJournalMark(input, 0);
    }
    m_pressesDeferred.reset();
    m_releasesDeferred.reset();
    m_deferralsMarked = false;
}

void OutputSink::journalPhysical(InputId input, bool down)
{
    SafetyJournalView* journal = m_state.journal;
    if (!journal || core::isWheelInput(input))
        return;
    const std::uint16_t code = core::inputCode(input);
    if (core::inputClass(input) == core::kClassMouseButton)
        journal->exchangePhysicalButton(code, down ? 1 : 0);
    else if (core::inputKind(input) == core::kKindExtendedScanCode)
        journal->exchangeNumpadEnterPhysical(down ? 1 : 0);
    else
        journal->exchangePhysicalKey(code, down ? 1 : 0);
}

void OutputSink::pressReachedSystem(InputId input, InputId system)
{
    // Unless the user let go meanwhile: then its release follows, and until that goes out the key
    // is the agent's to let go.
    if (m_state.heldState.physical(inputIndex(input)) == 0)
        return;
    journalPhysical(input, true);
    // The user's own key again, as if it had passed: no reset lets it go, and a dead agent's
    // watchdog leaves it to the user.
    if (held(system) && m_state.engine.holdersOfOutput(system) == 0)
        clearHeld(system);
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
    m_inFlight = InFlight{&batch, 0};
    const std::uint64_t resets = resetMark();
    // Only a queued batch sent by the flush counts against its budget; what it sends in turn does not.
    const bool limited = std::exchange(m_limited, false);
    m_spent = false;

    OutputResult result;
    bool waits = false;
    std::uint64_t stoppedAt = batch.count;
    if (batch.owner != 0 && dropForeignWindowRun(batch, result)) {
        m_inFlight = previous;
        m_waits = false;
        m_stoppedAt = batch.count;
        return result;
    }
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        const OutputEvent& event = batch.events[i];
        const bool heldBack = event.resend != core::kEngineOutput;
        if (heldBack && m_order.view().waitsForJudgement(event)) {
            waits = true;
            stoppedAt = i;
            break;
        }
        if (limited && m_budget-- == 0) {
            m_spent = true;
            stoppedAt = i;
            break;
        }
        m_inFlight.next = i + 1;
        const bool sent = heldBack ? sendHeldBack(event) : sendEvent(event);
        result.failed = !sent || result.failed;
        // A reset ran while this batch was being sent: the rest of it and its operation must not
        // follow the reset's releases.
        result.resetRan = resetSince(resets);
        if (result.resetRan)
            break;
    }
    if (batch.mode != core::kBatchModeNone && !result.resetRan && !waits && !m_spent)
        result |= performOperation(batch);
    m_inFlight = previous;
    m_waits = waits; // after the operation, whose own sending may have set it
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

bool OutputSink::sendProbe(HookKind kind, std::uint32_t tag)
{
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        if (kind == HookKind::Keyboard) {
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = kProbeKey;
            input.ki.wScan = WORD(tag);
            input.ki.dwExtraInfo = ULONG_PTR(kInjectionMarker);
        } else {
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = MOUSEEVENTF_MOVE;
            input.mi.time = tag;
            input.mi.dwExtraInfo = ULONG_PTR(kInjectionMarker);
        }
    }
    if (kind == HookKind::Keyboard)
        inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return outputFunction(2, inputs, int(sizeof(INPUT))) == 2;
}

bool OutputSink::downStillToGo(InputId input) const
{
    // The last event of it decides: what is queued goes after the rest of the batch being sent.
    if (const int queued = m_order.view().lastQueuedPhase(input); queued >= 0)
        return queued != core::kPhaseUp;
    bool pending = false;
    if (m_inFlight.batch) {
        for (std::uint64_t i = m_inFlight.next; i < m_inFlight.batch->count; ++i) {
            if (m_inFlight.batch->events[i].input == input)
                pending = m_inFlight.batch->events[i].phase != core::kPhaseUp;
        }
    }
    return pending;
}

bool OutputSink::releaseInFlight(InputId input) const
{
    // A deferred release is no release of ours but input yet to be handled (see RecoveryPlan).
    if (!m_inFlight.batch)
        return false;
    const OrderView order = m_order.view();
    for (std::uint64_t i = m_inFlight.next; i < m_inFlight.batch->count; ++i) {
        const OutputEvent& event = m_inFlight.batch->events[i];
        if (event.input == input && event.phase == core::kPhaseUp &&
            (event.resend == core::kEngineOutput || !order.deferred(event)))
            return true;
    }
    return false;
}

void OutputSink::purgeQueue()
{
    ++m_purges;
    QueueReset purge;
    purge.kind = QueueReset::Kind::Purge;
    resetQueue(purge);
}

void OutputSink::keepQueueForSoftReset()
{
    QueueReset soft;
    soft.kind = QueueReset::Kind::Soft;
    resetQueue(soft);
}

void OutputSink::clearQueue(ResetKeeps keeps)
{
    QueueReset reset;
    reset.keeps = keeps;
    reset.inFlight = m_inFlight.batch;
    reset.from = m_inFlight.next;
    if (reset.inFlight)
        reset.rest = queuedRecord(*reset.inFlight);
    reset.rest.step = currentStep;
    if (resetQueue(reset))
        wake();
}

bool OutputSink::resetQueue(const QueueReset& reset)
{
    const ResetDone done = m_order.reset(reset, [this](InputId input) { return held(input); });
    m_resets = done.resets;
    return done.wakes;
}

template <typename Each>
void OutputSink::forEachHeldOnceQueuedIsOut(Each&& each)
{
    // What this side holds once what is queued has gone out.
    std::bitset<kInputIndexCount> holds;
    std::array<InputId, kInputIndexCount> inputs;
    for (std::size_t index = 0; index < kInputIndexCount; ++index) {
        inputs[index] = m_heldOutputs[index].input;
        holds.set(index, m_heldOutputs[index].held != 0);
    }
    m_order.view().forEachKeptQueued([&](InputId input, std::uint8_t phase) {
        const int index = inputIndex(input);
        if (index < 0)
            return;
        holds.set(std::size_t(index), phase != core::kPhaseUp);
        inputs[std::size_t(index)] = input;
    });
    for (std::size_t index = 0; index < kInputIndexCount; ++index) {
        if (holds.test(index))
            each(inputs[index]);
    }
}

OutputBatch OutputSink::buildReleasesOfClass(std::uint8_t inputClass)
{
    OutputBatch batch;
    forEachHeldOnceQueuedIsOut([&](InputId input) {
        if (core::inputClass(input) == inputClass && m_state.engine.holdersOfOutput(input) == 0 &&
            m_state.engine.countBySource(input) == 0)
            batch.append(input, core::kPhaseUp);
    });
    return batch;
}

OutputBatch OutputSink::buildReleaseAll()
{
    OutputBatch batch;
    forEachHeldOnceQueuedIsOut([&](InputId input) {
        if (m_state.engine.countBySource(input) > 0)
            clearHeld(input); // the user still holds it: the system keeps it down
        else
            batch.append(input, core::kPhaseUp);
    });
    return batch;
}

OutputBatch OutputSink::buildReleasesOfKeyStates(const std::bitset<256>& codes)
{
    // The buttons' codes: left, right, (the Break key), middle, X1, X2.
    static constexpr std::uint16_t kButtonOfCode[7] = {0, 1, 2, 0, 3, 4, 5};
    OutputBatch batch;
    for (std::uint16_t code = 1; code < codes.size(); ++code) {
        if (!codes.test(code))
            continue;
        const InputId input = code < 7 && kButtonOfCode[code] != 0
                                  ? core::makeInputId(core::kClassMouseButton, core::kKindMouseButton, kButtonOfCode[code])
                                  : core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, code);
        markHeld(input);
        batch.append(input, core::kPhaseUp);
    }
    return batch;
}

OutputBatch OutputSink::buildReleasesOfPressesOut()
{
    std::bitset<kInputIndexCount> listed;
    OutputBatch batch;
    m_order.view().forEachPressOut([&](InputId system) {
        const int index = inputIndex(system);
        if (index < 0 || listed.test(std::size_t(index)))
            return;
        listed.set(std::size_t(index));
        markHeld(system); // sent as this side's own up, whoever holds it
        batch.append(system, core::kPhaseUp);
    });
    return batch;
}

} // namespace vorna::windows
