// Wheel, cursor and pointer transforms on the hook thread: whole notches for wheel rules, the
// layer's wheel and cursor settings and the held pointer modes (scroll, speed, axis locks). The
// wheel events and absolute cursor moves they come to are the output side's.
#include "engine/hook_thread/input_thread.h"

#include <cstdlib>

namespace vorna::windows {

using core::CompiledRule;
using core::OutputBatch;

namespace {

constexpr uint64_t kPointerRecordIntervalNs = 16'000'000;
// Scroll units from one mouse move are cut into parts no larger than this before each is
// converted. At most kMaxWheelEvents parts are made per axis, so each part stays within a signed
// 16-bit range.
constexpr int32_t kMaxScrollChunk = 32'767;

// pointerModeBits combines these. Scroll and Speed can both be set, but at most one axis bit is.
enum PointerModeBit : uint8_t { ScrollBit = 1, SpeedBit = 2, AxisXBit = 4, AxisYBit = 8 };

bool isHorizontalWheel(core::InputId input)
{
    const uint16_t code = core::inputCode(input);
    return code == WheelLeft || code == WheelRight;
}

// The result indexes m_pointer.wheelOutput. scrollByMotion skips zero amounts, so a zero never has
// to pick between the two directions.
uint8_t wheelDirection(bool horizontal, int64_t amount)
{
    if (horizontal)
        return amount > 0 ? WheelRight : WheelLeft;
    return amount > 0 ? WheelUp : WheelDown;
}

int32_t clampRecordAmount(int64_t value)
{
    return int32_t(clampMotionAmount(value));
}

} // namespace

// A current layer index at or above kProgramLayers falls back to layer 0's motion settings rather
// than reading past the table.
const core::MotionSettings& InputThread::currentMotion() const
{
    return m_state.layers.motion[m_layerStacks.current < kProgramLayers ? m_layerStacks.current : 0];
}

// Only the rows listed in notchRows are zeroed, so clearing costs only the rows wheelRule touched.
// Each row splits back into rule index (row / kModifierStates) and modifier state (row %
// kModifierStates). Clearing the listed bit lets wheelRule list the row again on its next use.
void InputThread::clearNotches()
{
    for (uint16_t i = 0; i < m_pointer.notchRowCount; ++i) {
        const uint16_t row = m_pointer.notchRows[i];
        int32_t(&accumulators)[2] = m_pointer.notches[row / kModifierStates][row % kModifierStates];
        accumulators[0] = accumulators[1] = 0;
        m_pointer.notchRowListed.reset(row);
    }
    m_pointer.notchRowCount = 0;
}

// Physical steps first advance timed layers and the scheduler to the event's own time, so anything
// due before this step is settled before the rule lookup. A rule is looked up only for physical
// input while the engine is not released; everything else goes to wheelMotion. The return value
// tells the hook whether to swallow the step.
bool InputThread::processWheel(InputEvent event, int32_t delta)
{
    HeldStateWrite write(m_state.heldState);
    event.delta = delta;
    event.modifiers = modifierMask();
    stampHookHeartbeat();
    const bool physical = event.origin == kOriginPhysical;
    if (physical) {
        expireLayers(event.time);
        pumpScheduler(event.time);
    }
    if (m_state.timedSlots.busy != 0)
        holdBehindPendingTriggers(event); // a wheel step waits for an undecided trigger too
    addOwned(m_inputEvents);
    const CompiledRule* rule = physical && !m_state.engine.released ? engine::lookUpRule(m_state.engine, event) : nullptr;
    const bool swallow = rule ? wheelRule(event, *rule, delta) : wheelMotion(event, delta);
    if (swallow)
        addOwned(m_suppressed);
    return swallow;
}

// Unchanged targets pass the step on through holdBack, and Blocked targets swallow it. Any other
// target either re-emits wheel output or is counted in whole notches.
bool InputThread::wheelRule(InputEvent& event, const CompiledRule& rule, int32_t delta)
{
    beginContext(event, rule.id);
    m_state.contexts.current.pointer = 1;
    const bool suppress = rule.suppressOriginal;
    switch (rule.targetKind) {
    case core::TargetKind::Unchanged:
        recordInput(event, false);
        return holdBack(event);
    case core::TargetKind::Blocked:
        recordInput(event, true);
        return true;
    default:
        break;
    }
    if (rule.targetKind == core::TargetKind::KeyOutput && core::isWheelInput(rule.output)) {
        recordInput(event, suppress);
        // A wheel-to-wheel rule sends only magnitudes; the direction comes from rule.output. The
        // absolute value is taken in 64 bits, so INT32_MIN cannot overflow.
        const bool swallow = suppress || holdBack(event); // a kept original goes ahead of its output
        // One event carries at most 32,760: a delta of -32768 is two events, never a wrapped one.
        OutputBatch batch;
        for (uint32_t left = uint32_t(std::abs(int64_t(delta))); left > 0;) {
            const uint32_t part = left > kMaxWheelEventAmount ? kMaxWheelEventAmount : left;
            batch.append(rule.output, core::kPhaseDown, part);
            left -= part;
        }
        queue(batch);
        return swallow;
    }
    // Rule ids outside the notch bank, or deltas outside int16, are not counted in notches. The
    // step is only passed or swallowed according to suppressOriginal.
    if (rule.id < 1 || rule.id > uint32_t(kWheelRuleBank) || delta < INT16_MIN || delta > INT16_MAX) {
        recordInput(event, suppress);
        return suppress || holdBack(event);
    }
    // The row is (id - 1) * kModifierStates plus the low four modifier bits. For example, rule 1
    // with modifiers 0x3 is row 3. It is listed once, so clearNotches can find it.
    const uint16_t row = uint16_t((rule.id - 1) * kModifierStates + (event.modifiers & 0xF));
    if (!m_pointer.notchRowListed.test(row)) {
        m_pointer.notchRowListed.set(row);
        m_pointer.notchRows[m_pointer.notchRowCount++] = row;
    }
    // There is one accumulator per rule, modifier state and axis, so partial vertical and
    // horizontal notches never add up together. takeNotches leaves the part that is not yet a
    // whole notch in the accumulator.
    int32_t& accumulator = m_pointer.notches[rule.id - 1][event.modifiers & 0xF][isHorizontalWheel(event.input) ? 1 : 0];
    const int32_t notches = std::abs(takeNotches(accumulator, delta));
    // Too many notches in one step resets everything, and the step then passes unchanged instead
    // of firing the target in a burst.
    if (notches > kMaxNotchesPerEvent) {
        resetAll(ResetCapacity);
        clearNotches();
        recordInput(event, false);
        return holdBack(event);
    }
    recordInput(event, suppress);
    const bool swallow = suppress || holdBack(event);
    // The rule's target fires once per notch, as a press and a release of the wheel input.
    for (int32_t n = 0; n < notches; ++n) {
        InputEvent notch = event;
        notch.phase = core::kPhaseDown;
        processEvent(notch, false, nullptr);
        notch.phase = core::kPhaseUp;
        processEvent(notch, false, nullptr);
    }
    return swallow;
}

// Wheel steps without a rule go through the layer's wheel settings, using per-modifier remainders.
// When convert is false the step passes. When convert is true it is swallowed, even if amount is
// zero because the remainder has not yet built up to an output unit.
bool InputThread::wheelMotion(InputEvent& event, int32_t delta)
{
    beginContext(event, 0);
    m_state.contexts.current.pointer = 1;
    if (event.origin != kOriginPhysical || m_state.engine.released) {
        recordInput(event, false);
        return holdBack(event);
    }
    const WheelConversion conversion = convertWheel(currentMotion(), isHorizontalWheel(event.input), delta, false,
                                                    m_pointer.wheel[event.modifiers & 0xF]);
    if (!conversion.convert) {
        recordInput(event, false);
        return holdBack(event);
    }
    recordInput(event, true);
    if (conversion.amount != 0)
        actOnOutput(m_state.output.emitWheel(conversion.horizontal, conversion.amount, conversion.pages));
    return true;
}

// If several axis holds are active, the last one in m_pointerHolds decides. Layer axis setting 1
// means X, 2 means Y, and any other value means no lock.
uint8_t InputThread::pointerModeBits() const
{
    uint8_t bits = 0;
    uint8_t axis = 0;
    for (int i = 0; i < m_pointerHoldCount; ++i) {
        switch (core::PointerMode(m_pointerHolds[i].mode)) {
        case core::PointerMode::Scroll:
            bits |= ScrollBit;
            break;
        case core::PointerMode::Speed:
            bits |= SpeedBit;
            break;
        case core::PointerMode::AxisX:
            axis = AxisXBit;
            break;
        case core::PointerMode::AxisY:
            axis = AxisYBit;
            break;
        }
    }
    // A held axis lock wins over the layer's own axis setting.
    if (axis == 0) {
        const uint8_t layerAxis = currentMotion().axis;
        axis = layerAxis == 1 ? AxisXBit : layerAxis == 2 ? AxisYBit : 0;
    }
    return uint8_t(bits | axis);
}

bool InputThread::processMouseMove(POINT position, DWORD flags)
{
    // Injected moves and the first move after a reset only set the anchor position. Deltas are
    // always measured from m_pointer.last.
    if ((flags & LLMHF_INJECTED) != 0 || !m_pointer.lastValid) {
        m_pointer.last = position;
        m_pointer.lastValid = true;
        return false;
    }
    const int32_t dx = clampMotionDelta(int64_t(position.x) - m_pointer.last.x);
    const int32_t dy = clampMotionDelta(int64_t(position.y) - m_pointer.last.y);
    const uint8_t modes = pointerModeBits();
    const core::MotionSettings& motion = currentMotion();
    // With cursor scales of 100, no inversion and no axis lock, a move with no pointer hold passes
    // untouched.
    const bool cursorNeutral = motion.cursorX == 100 && motion.cursorY == 100 && !motion.invertX &&
                               !motion.invertY && motion.axis == 0;
    const bool transformed = !m_state.engine.released && (m_pointerHoldCount > 0 || !cursorNeutral);

    // Physical deltas are summed even when nobody is observing, and are reported later by
    // reportPointer.
    m_pointer.physicalDx += dx;
    m_pointer.physicalDy += dy;
    if (m_state.observing) {
        const uint64_t now = nowNs();
        // While observing, at most one pointer record goes out per interval, carrying the summed
        // deltas. The context then restarts with a fresh execution id.
        if (now - m_pointer.lastRecordNs >= kPointerRecordIntervalNs) {
            ObservationRecord record = m_pointer.context;
            record.kind = kRecordPointer;
            record.result = transformed ? kResultPending : kResultPassed;
            record.suppressed = transformed ? 1 : 0;
            record.delta = clampRecordAmount(m_pointer.physicalDx);
            record.dy = clampRecordAmount(m_pointer.physicalDy);
            record.pointerModes = modes;
            record.pointer = 1;
            record.timestampMs = now;
            observe(record);
            m_pointer.physicalDx = m_pointer.physicalDy = 0;
            m_pointer.context = kEmptyRecord;
            m_pointer.context.execution = m_state.contexts.nextExecution();
            m_pointer.context.revision = m_state.contexts.revision;
            m_pointer.context.profileIndex = m_state.layers.profileIndex;
            m_pointer.context.layerIndex = m_layerStacks.current;
            m_pointer.context.device = kMouseHookDevice;
            m_pointer.lastRecordNs = now;
        }
    }
    if (!transformed) {
        m_pointer.last = position;
        return false;
    }
    // Every transformed move is swallowed. Scroll mode replaces cursor movement entirely, and the
    // other modes move the cursor through movePointer.
    addOwned(m_inputEvents);
    addOwned(m_suppressed);
    if (modes & ScrollBit)
        scrollByMotion(dx, dy);
    else
        movePointer(dx, dy, modes);
    return true;
}

bool InputThread::scrollByMotion(int32_t dx, int32_t dy)
{
    const core::MotionSettings& motion = currentMotion();
    WheelRemainders& remainders = m_pointer.wheel[modifierMask() & 0xF];
    // The vertical delta is negated, so moving the mouse up yields a positive scroll. The pixel
    // remainders carry moves shorter than scrollPixels over to the next event.
    const int64_t vertical = scrollUnits(-dy, motion.scrollPixels, m_pointer.scrollRemainderY);
    const int64_t horizontal = scrollUnits(dx, motion.scrollPixels, m_pointer.scrollRemainderX);
    for (int axis = 0; axis < 2; ++axis) {
        int64_t left = axis == 0 ? vertical : horizontal;
        for (int chunk = 0; chunk < int(kMaxWheelEvents) && left != 0; ++chunk) {
            const int32_t part = int32_t(left > kMaxScrollChunk ? kMaxScrollChunk : left < -kMaxScrollChunk ? -kMaxScrollChunk : left);
            left -= part;
            const WheelConversion c = convertWheel(motion, axis == 1, part, true, remainders);
            if (c.amount == 0)
                continue;
            // The first failed emission stops the whole move, and the remaining parts are not
            // sent.
            if (!actOnOutput(m_state.output.emitWheel(c.horizontal, c.amount, c.pages)))
                return false;
            // Totals are kept per direction for reportWheelOutput. A page conversion counts as
            // kWheelNotch units.
            m_pointer.wheelOutput[wheelDirection(c.horizontal, c.amount)] +=
                uint64_t(std::llabs(c.amount)) * (c.pages ? uint64_t(kWheelNotch) : 1);
        }
    }
    return true;
}

bool InputThread::movePointer(int32_t dx, int32_t dy, uint8_t modes)
{
    const core::MotionSettings& motion = currentMotion();
    // The speed is a percentage: the held Speed mode's temporarySpeed, or 100 otherwise.
    const int32_t speed = (modes & SpeedBit) ? motion.temporarySpeed : 100;
    int64_t x = int64_t(m_pointer.last.x) + scaleCursorAxis(motion.cursorX, speed, motion.invertX, dx, m_pointer.cursorRemainderX);
    int64_t y = int64_t(m_pointer.last.y) + scaleCursorAxis(motion.cursorY, speed, motion.invertY, dy, m_pointer.cursorRemainderY);
    // An axis lock pins the other coordinate to its last value and drops that axis's remainder, so
    // the remainder cannot leak out once the lock ends.
    if (modes & AxisXBit) {
        y = m_pointer.last.y;
        m_pointer.cursorRemainderY = 0;
    } else if (modes & AxisYBit) {
        x = m_pointer.last.x;
        m_pointer.cursorRemainderX = 0;
    }

    DWORD error = 0;
    bool moved = true;
    RECT screen{};
    if (!virtualScreen(screen)) {
        error = kBadScreenError;
        moved = false;
    } else {
        // The right and bottom edges are exclusive. For example, with screen.right at 1920, an x
        // of 1925 becomes 1919. A clamped axis loses its remainder so that it does not keep
        // pushing past the edge.
        const int64_t cx = x < screen.left ? screen.left : x >= screen.right ? screen.right - 1 : x;
        const int64_t cy = y < screen.top ? screen.top : y >= screen.bottom ? screen.bottom - 1 : y;
        if (cx != x)
            m_pointer.cursorRemainderX = 0;
        if (cy != y)
            m_pointer.cursorRemainderY = 0;
        const POINT target{LONG(cx), LONG(cy)};
        // A move that lands on the current position sends nothing and still counts as moved.
        if (target.x != m_pointer.last.x || target.y != m_pointer.last.y) {
            POINT actual{};
            moved = m_state.output.moveCursorAbsolute(target, actual, error);
            if (moved) {
                m_pointer.programDx += int64_t(actual.x) - m_pointer.last.x;
                m_pointer.programDy += int64_t(actual.y) - m_pointer.last.y;
                // The anchor becomes the position the output side reports, so the next delta is
                // measured from where the cursor really is.
                m_pointer.last = actual;
                ++m_pointer.programMoves;
                addOwned(m_state.outputEvents);
            }
        }
    }
    if (moved)
        return true;
    // A failed move is recorded with the program deltas gathered so far, and the Win32 error is
    // stored. The reset then puts the engine into the output-failure state.
    ObservationRecord record = m_state.contexts.record(kRecordCursor, kResultFailed);
    record.error = error;
    record.delta = clampRecordAmount(m_pointer.programDx);
    record.dy = clampRecordAmount(m_pointer.programDy);
    record.pointer = 1;
    observe(record);
    addOwned(m_state.outputFailures);
    m_state.win32Error.store(error, std::memory_order_release);
    resetAll(ResetOutputFailed);
    return false;
}

void InputThread::reportWheelOutput()
{
    // Each direction with a nonzero total yields one output record, clamped to kMaxMotionAmount,
    // and the total is then zeroed.
    for (uint8_t direction = WheelUp; direction <= WheelRight; ++direction) {
        uint64_t& sum = m_pointer.wheelOutput[direction];
        if (sum == 0)
            continue;
        ObservationRecord record = m_pointer.context;
        record.kind = kRecordOutput;
        record.result = kResultSent;
        record.origin = kOriginProgram;
        record.id = core::makeInputId(core::kClassWheel, core::kKindWheel, direction);
        record.delta = int32_t(sum > uint64_t(kMaxMotionAmount) ? kMaxMotionAmount : int64_t(sum));
        record.pointer = 1;
        observe(record);
        sum = 0;
    }
}

void InputThread::reportPointer()
{
    // When nothing is observing, nothing is reported. resetPointer, the caller in this file,
    // zeroes the totals right afterwards.
    if (!m_state.observing)
        return;
    if (m_pointer.physicalDx != 0 || m_pointer.physicalDy != 0) {
        ObservationRecord record = m_pointer.context;
        record.kind = kRecordPointer;
        record.result = kResultPending;
        record.delta = clampRecordAmount(m_pointer.physicalDx);
        record.dy = clampRecordAmount(m_pointer.physicalDy);
        record.pointerModes = pointerModeBits();
        record.pointer = 1;
        observe(record);
    }
    reportWheelOutput();
    if (m_pointer.programMoves > 0) {
        ObservationRecord record = m_pointer.context;
        record.kind = kRecordCursor;
        record.result = kResultSent;
        record.delta = clampRecordAmount(m_pointer.programDx);
        record.dy = clampRecordAmount(m_pointer.programDy);
        record.pointer = 1;
        observe(record);
    }
}

// Pending summaries are reported before the accumulators are zeroed, so no motion goes unrecorded.
// If the physical cursor position cannot be read, lastValid stays false, and the next move only
// sets the anchor.
void InputThread::resetPointer()
{
    reportPointer();
    for (WheelRemainders& r : m_pointer.wheel)
        r = WheelRemainders{};
    m_pointer.cursorRemainderX = m_pointer.cursorRemainderY = 0;
    m_pointer.scrollRemainderX = m_pointer.scrollRemainderY = 0;
    m_pointer.physicalDx = m_pointer.physicalDy = 0;
    m_pointer.programDx = m_pointer.programDy = 0;
    m_pointer.programMoves = 0;
    for (uint64_t& sum : m_pointer.wheelOutput)
        sum = 0;
    m_pointer.context = kEmptyRecord;
    m_pointer.context.execution = m_state.contexts.nextExecution();
    m_pointer.context.revision = m_state.contexts.revision;
    m_pointer.context.device = kMouseHookDevice;
    POINT position{};
    m_pointer.lastValid = GetPhysicalCursorPos(&position) != FALSE;
    m_pointer.last = position;
}

} // namespace vorna::windows
