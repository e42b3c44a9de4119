// Event processing on the hook thread: physical state and the journal, timed trigger slots, the
// mapping engine, actions, macros, layers and pointer holds, latency, and the full reset.
#include "engine/hook_thread/input_thread.h"

#include "engine/mapping/macro_player.h"

#include <bit>
#include <optional>
#include <utility>

namespace vorna::windows {

using core::CompiledRule;
using core::InputId;
using core::OutputBatch;

namespace {

constexpr int kSlotLoopLimit = 16;

bool isNeutral(const core::MotionSettings& m)
{
    return m.wheelVertical == 100 && m.wheelHorizontal == 100 && m.cursorX == 100 && m.cursorY == 100 &&
           !m.invertVertical && !m.invertHorizontal && !m.invertX && !m.invertY && !m.pages &&
           !m.verticalToHorizontal && m.axis == 0;
}

} // namespace

void InputThread::setPhysicalDown(int slot, bool down)
{
    m_physicalDown[slot] = down;
    // Only the modifiers' own keys change the mask every event reads.
    if ((slot >= 0xA0 && slot <= 0xA5) || slot == 0x5B || slot == 0x5C)
        m_modifiers = computeModifierMask();
}

uint8_t InputThread::computeModifierMask() const
{
    uint8_t mask = 0;
    if (m_physicalDown[0xA0] || m_physicalDown[0xA1])
        mask |= core::kModifierShift;
    if (m_physicalDown[0xA2] || m_physicalDown[0xA3])
        mask |= core::kModifierCtrl;
    if (m_physicalDown[0xA4] || m_physicalDown[0xA5])
        mask |= core::kModifierAlt;
    if (m_physicalDown[0x5B] || m_physicalDown[0x5C])
        mask |= core::kModifierWin;
    return mask;
}

void InputThread::observe(const ObservationRecord& record)
{
    if (m_state.observing)
        m_state.observations.push(record);
}

void InputThread::observeResult(uint8_t result)
{
    if (m_state.observing) // the record is built only for a ring that takes it
        observe(m_state.contexts.record(kRecordEngine, result));
}

void InputThread::beginContext(const InputEvent& event, uint32_t ruleId)
{
    m_state.contexts.begin(event, ruleId, m_state.layers.profileIndex, m_layerStacks.current);
}

void InputThread::recordInput(const InputEvent& event, bool swallowed)
{
    if (!m_state.observing)
        return;
    ObservationRecord record = m_state.contexts.record(kRecordInput, swallowed ? kResultSwallowed : kResultPassed);
    copyEventFields(record, event);
    record.suppressed = swallowed ? 1 : 0;
    observe(record);
}

bool InputThread::queue(const OutputBatch& batch)
{
    return actOnOutput(m_state.output.enqueue(batch));
}

bool InputThread::actOnOutput(OutputResult result)
{
    if (result.resetRan)
        resetAll(m_stopReason.load(std::memory_order_acquire));
    if (result.failed)
        resetAll(ResetOutputFailed);
    // A macro stop waits for the releases of the reset its own releases asked for.
    m_state.output.reportHeldBackStop();
    return result.ok();
}

void InputThread::countLatency(uint64_t eventTime)
{
    const uint64_t now = nowNs();
    const uint64_t latency = now > eventTime ? now - eventTime : 0;
    addOwned(m_latencyBuckets[latencyBucket(latency)]);
    addOwned(m_latencySamples);
    raiseOwned(m_latencyMaxNs, latency);
}

void InputThread::stampHeartbeat()
{
    const uint64_t tick = tickMs(); // inside a hook, the tick its procedure read: no clock read
    if (tick == m_heartbeatTickMs)
        return;
    m_heartbeatTickMs = tick;
    m_state.journal->setHookHeartbeat(heartbeatClockMs());
}

bool InputThread::processEvent(InputEvent event, bool useSlots, const CompiledRule* rule)
{
    HeldStateWrite write(m_state.heldState);
    const bool physical = event.origin == kOriginPhysical;
    if (rule == nullptr) {
        event.modifiers = modifierMask();
        if (physical)
            recordPhysical(event);
    }
    stampHookHeartbeat();
    const uint64_t resets = m_state.output.resetMark();

    const CompiledRule* found = rule;
    bool lookedUp = false;
    if (useSlots && physical) {
        // Due work first: a timed layer or a pending trigger resolves before this event counts.
        expireLayers(event.time);
        pumpScheduler(event.time);
        if (m_state.timedSlots.busy != 0 && event.phase == core::kPhaseDown)
            settleDoubles(event);
        // Only a press opens a slot or takes a rule, so only a press needs its rule looked up.
        found = m_state.engine.released || event.phase != core::kPhaseDown ? nullptr
                                                                          : engine::lookUpRule(m_state.engine, event);
        lookedUp = true;
    }
    if (useSlots && m_state.timedSlots.busy != 0)
        holdBehindPendingTriggers(event);
    if (useSlots && physical && engine::slotsConcern(m_state.timedSlots, event, found)) {
        const engine::SlotUpdate update = engine::updateTimedSlots(m_state.timedSlots, event, found);
        if (update.full)
            resetAll(ResetCapacity);
        if (update.consumed) {
            if (update.started) {
                beginContext(event, found ? found->id : 0);
                m_state.slotWindow = foregroundWindow();
                m_state.contexts.current.foregroundWindow = m_state.slotWindow;
                m_state.contexts.openSlot(update.slot);
            } else {
                m_state.contexts.resumeSlot(update.slot, event);
            }
            recordInput(event, true);
            if (update.started)
                observeResult(kResultPending);
            replayEngineResults(update);
            addOwned(m_inputEvents);
            addOwned(m_suppressed);
            m_state.heldState.setObservationCounts(m_state.observations.sequence(), m_state.observations.drops());
            return true;
        }
    }

    // A fresh event was remembered as held above, with its physical state.
    engine::EvaluationResult result = engine::evaluateTracked(m_state.engine, event, found, lookedUp);
    if (useSlots && !m_state.observing && result.actionSlot == 0 && result.macroSlot == 0) {
        // Nobody observes, and only an action request or a macro run would record under this
        // event's context (its outputs are a mapping's batch): the context is not built.
        m_state.contexts.skip(event, result.ruleId, m_state.layers.profileIndex, m_layerStacks.current);
    } else if (useSlots) {
        beginContext(event, result.ruleId);
        m_state.contexts.current.macro = result.macroSlot;
        recordInput(event, result.suppress != 0);
    } else {
        m_state.contexts.current.rule = result.ruleId;
        m_state.contexts.current.macro = result.macroSlot;
    }

    if (result.actionSlot != 0 && !m_state.engine.released) {
        ObservationRecord action = m_state.contexts.record(kRecordAction, kResultQueued);
        copyEventFields(action, event);
        action.command = result.actionSlot;
        action.foregroundWindow = m_state.slotWindow != 0 ? m_state.slotWindow : foregroundWindow();
        if (!m_state.engineEvents.push(action))
            resetAll(ResetCapacity);
        else if (event.phase == core::kPhaseDown)
            observe(action);
    }

    // The key the system sees for it (a keypad key with NumLock off is the navigation key there).
    const core::InputId seen = useSlots && m_hookRecord.key ? systemInputOf(*m_hookRecord.key) : event.input;
    // Output of earlier input still on its way: an event that would pass goes behind it, not
    // ahead (its own output, queued below, follows it); a release whose held-back press never
    // reached the system goes nowhere either.
    const HookRecord record = useSlots ? std::exchange(m_hookRecord, HookRecord{}) : HookRecord{};
    const Passage passage = m_state.output.wouldPass(record, event.input, seen, event.phase, !result.suppress && useSlots);
    const bool dropped = passage == Passage::Drop;
    const bool heldBack = passage == Passage::Hold;
    // Until the press sent again comes back, the system has it only as the agent's output: a dead
    // agent's watchdog must let it go, since the user's release may pass it in the stream.
    if (heldBack && physical && event.phase == core::kPhaseDown)
        journalPhysical(event.input, false);

    // A release that passes here, physical or typed by another program (a held-back release is
    // settled by the output side when it goes out).
    if (event.phase == core::kPhaseUp && !heldBack && !dropped && !core::isWheelInput(event.input)) {
        const bool heldAsOutput = m_state.engine.holdersOfOutput(event.input) > 0;
        if (result.suppress && heldAsOutput) {
            // The system must keep seeing it down until the mapping sends its own release.
            m_state.output.markHeld(event.input);
        } else if (!result.suppress && !heldAsOutput) {
            if (!m_state.output.isPendingDown(event.input)) {
                m_state.output.clearHeld(event.input);
                // A held-back press went out under the key the system saw.
                if (seen != event.input && m_state.engine.holdersOfOutput(seen) == 0)
                    m_state.output.clearHeld(seen);
            } else if (!result.batch.append(event.input, core::kPhaseUp)) {
                resetAll(ResetCapacity);
            }
        }
    }

    // After a reset within this event its releases went out; a down from before it must not.
    if (!result.batch.empty() && !m_state.output.resetSince(resets))
        queue(result.batch);

    if (result.macroSlot >= 1 && result.macroSlot <= core::kMaxMacros) {
        const bool ranBefore = m_state.player.running();
        const OutputBatch macroBatch = core::MacroPlayer::trigger(
            m_state.player, m_state.macros[result.macroSlot - 1], result.macroSlot, event.phase, nowNs(), event.device,
            event.input, foregroundWindow());
        if (!ranBefore && m_state.player.running())
            m_state.contexts.macroRun = m_state.contexts.current; // a run of its own begins here
        // A run this event stopped (a toggle's second press, a hold's release) ends in its own
        // record: its releases are what it sent, not what this event did.
        std::optional<MacroRunScope> stopped;
        if (ranBefore && !m_state.player.running())
            stopped.emplace(m_state.contexts);
        queue(macroBatch);
        const bool runs = m_state.player.running();
        m_state.macroActive.store(runs, std::memory_order_release);
        observeResult(runs ? kResultMacroRunning : kResultCompleted);
    }

    if (m_state.layers.enabled && physical && (result.layerOp != 0 || m_layerStacks.mayChangeBy(event.phase)))
        applyLayerOperation(event, result, rule);

    if (result.pointerMode != 0 && !m_state.engine.released)
        applyPointerHold(event, result.pointerMode);

    if (result.ruleId != 0)
        countLatency(event.time);

    if (m_state.engine.overflow) {
        m_active.store(false, std::memory_order_release);
        m_stopReason.store(ResetCapacity, std::memory_order_release);
    }

    const bool swallowed = result.suppress != 0 || heldBack || dropped;
    if (useSlots) {
        addOwned(m_inputEvents);
        if (swallowed)
            addOwned(m_suppressed);
    }
    if (m_state.observing) // only a record of observation moves them
        m_state.heldState.setObservationCounts(m_state.observations.sequence(), m_state.observations.drops());
    return swallowed;
}

bool InputThread::holdBack(const InputEvent& event)
{
    const HookRecord record = std::exchange(m_hookRecord, HookRecord{});
    return m_state.output.wouldPass(record, event.input, event.input, event.phase, true) == Passage::Hold;
}

void InputThread::applyLayerOperation(const InputEvent& event, const engine::EvaluationResult& result,
                                      const CompiledRule* rule)
{
    const bool carried = result.layerOp != 0;
    if (!carried && event.phase == core::kPhaseDown && (rule == nullptr || result.ruleId != 0))
        m_layerStacks.consumeOnce();
    if (event.phase == core::kPhaseUp) {
        m_layerStacks.releaseHold(event.device, event.input);
    } else if (carried && event.phase == core::kPhaseDown) {
        if (!m_layerStacks.apply(core::LayerOp(result.layerOp), result.layerIndex, result.layerTimerMs, event.device,
                               event.input, event.time)) {
            resetAll(ResetCapacity);
            return;
        }
    }
    if (m_state.engine.released) {
        if (carried)
            observeResult(kResultLayer);
        return;
    }
    applyLayer();
    if (carried)
        observeResult(kResultLayer);
}

void InputThread::applyPointerHold(const InputEvent& event, uint8_t mode)
{
    int found = -1;
    for (int i = 0; i < m_pointerHoldCount; ++i) {
        if (m_pointerHolds[i].device == event.device && m_pointerHolds[i].input == event.input)
            found = i;
    }
    if (event.phase == core::kPhaseDown) {
        if (found < 0) {
            if (m_pointerHoldCount >= kPointerHoldCapacity) {
                resetAll(ResetCapacity);
                return;
            }
            m_pointerHolds[m_pointerHoldCount++] = PointerHold{event.device, event.input, mode};
        }
    } else if (event.phase == core::kPhaseUp) {
        if (found >= 0) {
            for (int i = found; i + 1 < m_pointerHoldCount; ++i)
                m_pointerHolds[i] = m_pointerHolds[i + 1];
            m_pointerHolds[--m_pointerHoldCount] = PointerHold{};
        }
    } else {
        return; // an auto-repeat changes no hold
    }
    resetPointer();
    updateActive();
    ObservationRecord record = m_state.contexts.record(kRecordEngine, kResultCommandApplied);
    record.pointerMode = mode;
    record.phase = event.phase;
    observe(record);
}

void InputThread::replayEngineResults(const engine::SlotUpdate& update)
{
    // The update decided a trigger: its outcome takes the place kept for it, if input waits behind it.
    const bool decided =
        !engine::isPending(m_state.timedSlots[update.slot]) &&
        m_state.order.triggers(TriggerMoment::outcomeBegins(update.slot)).placed;
    for (uint8_t i = 0; i < update.count; ++i) {
        const engine::SlotRecord& slotRecord = update.records[i];
        m_state.contexts.replaySlot(slotRecord.slot, uint8_t(slotRecord.useFallback + 1));
        if (slotRecord.event.phase == core::kPhaseDown && !slotRecord.releaseOnly) {
            ObservationRecord record = m_state.contexts.record(
                kRecordEngine,
                slotRecord.rule.targetKind == core::TargetKind::Blocked ? kResultSwallowed : kResultCompleted);
            record.timestampMs = slotRecord.event.time;
            observe(record);
        }
        processEvent(slotRecord.event, false, &slotRecord.rule);
        if (slotRecord.releaseOnly)
            observeResult(kResultCancelled);
    }
    if (decided && m_state.order.triggers(TriggerMoment::outcomeEnds()).wakes)
        m_state.output.wake();
}

void InputThread::holdBehindPendingTriggers(const InputEvent& event)
{
    // An undecided trigger's own release and repeats decide it and need no place.
    PendingTrigger pending[16];
    std::size_t count = 0;
    for (uint32_t busy = m_state.timedSlots.busy; busy != 0; busy &= busy - 1) {
        const int i = std::countr_zero(busy);
        const engine::TimedSlot& slot = m_state.timedSlots[std::size_t(i)];
        if (engine::isPending(slot) && !(slot.event.device == event.device && slot.event.input == event.input))
            pending[count++] = PendingTrigger{uint8_t(i), slot.event.time};
    }
    m_state.order.triggers(TriggerMoment::inputArrived(pending, count));
}

void InputThread::settleDoubles(const InputEvent& press)
{
    for (int n = 0; n < kSlotLoopLimit; ++n) {
        const engine::SlotUpdate update = engine::settleDoubleBefore(m_state.timedSlots, press);
        if (update.count == 0)
            break;
        replayEngineResults(update);
    }
}

void InputThread::pumpSlots(uint64_t now)
{
    const bool focusMoved = m_state.slotWindow != 0 && foregroundWindow() != m_state.slotWindow;
    // Without a busy slot there is nothing to release or resolve.
    for (int n = 0; n < kSlotLoopLimit && m_state.timedSlots.busy != 0; ++n) {
        const engine::SlotUpdate update = focusMoved ? engine::releaseTimedSlot(m_state.timedSlots, now)
                                                     : engine::expireTimedSlot(m_state.timedSlots, now);
        if (update.count == 0)
            break;
        replayEngineResults(update);
    }
    if (focusMoved)
        m_state.slotWindow = 0;
}

void InputThread::flushTimedSlots()
{
    const uint64_t now = nowNs();
    for (int n = 0; n < kSlotLoopLimit; ++n) {
        const engine::SlotUpdate update = engine::releaseTimedSlot(m_state.timedSlots, now);
        if (update.count == 0)
            break;
        replayEngineResults(update);
    }
    m_state.slotWindow = 0;
}

void InputThread::updateActive()
{
    const bool on = !m_state.engine.released &&
                    (m_state.engine.currentRules().count > 0 || m_pointerHoldCount > 0 || !isNeutral(currentMotion()));
    m_active.store(on, std::memory_order_release);
}

void InputThread::applyLayer()
{
    const uint8_t layer = m_layerStacks.computeCurrent();
    if (!m_state.layers.enabled || layer == m_layerStacks.current || layer >= kProgramLayers)
        return;
    // A trigger still undecided goes on by the rule it began under (its slot keeps a copy).
    m_layerStacks.current = layer;
    m_currentLayer.store(layer, std::memory_order_release);
    m_state.engine.useRules(m_state.layers.layers[layer], m_state.layerChains[layer]);
    clearNotches();
    resetPointer();
    updateActive();
}

void InputThread::dropExpiredLayers(uint64_t now)
{
    m_layerStacks.dropExpired(now);
    applyLayer();
}

bool InputThread::stepLayer(uint8_t layer)
{
    const bool ok = m_state.layers.enabled && layer < kProgramLayers;
    if (ok)
        m_layerStacks.apply(core::LayerOp::Set, layer, 0, 0, 0, 0);
    applyLayer();
    return ok;
}

void InputThread::cancelPendingTriggers()
{
    engine::cancelTimedSlots(m_state.timedSlots);
    m_state.slotWindow = 0;
    if (m_state.order.triggers(TriggerMoment::letGo()).wakes)
        m_state.output.wake();
}

void InputThread::resetInputsOf(uint64_t device)
{
    const bool keyboard = device == kKeyboardHookDevice;
    if (keyboard)
        m_capture.cancel();
    // A run its input started may have lost the release that ends it.
    if (m_state.player.running() && m_state.player.triggerDevice == device) {
        const MacroRunScope run(m_state.contexts);
        queue(core::MacroPlayer::finish(m_state.player));
        m_state.macroActive.store(false, std::memory_order_release);
        observeResult(kResultCancelled);
    }
    if (const uint32_t pending = engine::cancelTimedSlots(m_state.timedSlots, device);
        pending != 0 && m_state.order.triggers(TriggerMoment::letGo(pending)).wakes)
        m_state.output.wake();
    for (int i = m_pointerHoldCount - 1; i >= 0; --i) {
        if (m_pointerHolds[i].device != device)
            continue;
        for (int j = i; j + 1 < m_pointerHoldCount; ++j)
            m_pointerHolds[j] = m_pointerHolds[j + 1];
        m_pointerHolds[--m_pointerHoldCount] = PointerHold{};
    }
    OutputBatch releases;
    m_state.engine.releaseInputsOf(device, releases);
    if (queue(releases))
        queue(m_state.output.buildReleasesOfClass(keyboard ? core::kClassKeyboard : core::kClassMouseButton));
}

void InputThread::resetAll(uint8_t reason, PendingTriggers pending)
{
    m_capture.cancel();
    // What the user typed stays, to go out ahead of the releases below: held back, or sent by a
    // mapping (but where sending failed, which would fail again). New rules keep the triggers it
    // waits for too.
    m_state.output.clearQueue(pending == PendingTriggers::Keep ? ResetKeeps::MappingsAndHeldBack
                              : reason != ResetOutputFailed    ? ResetKeeps::Typed
                                                               : ResetKeeps::HeldBack);
    HeldStateWrite write(m_state.heldState);
    m_state.contexts.returnToSaved();

    // The run's keys go up with everything else below; only its cancel of an awaited operation
    // travels on, so that the agent stops that operation too.
    const bool macroWasRunning = m_state.player.running();
    const OutputBatch finished = core::MacroPlayer::finish(m_state.player);
    m_state.macroActive.store(false, std::memory_order_release);
    if (macroWasRunning) {
        const MacroRunScope run(m_state.contexts); // the run says it was stopped
        observeResult(kResultCancelled);
    }

    m_active.store(false, std::memory_order_release);
    m_pointerHoldCount = 0;
    resetPointer();
    m_stopReason.store(reason, std::memory_order_release);

    OutputBatch engineReleases;
    m_state.engine.releaseAll(engineReleases); // the output side knows what really went down
    m_state.engine.overflow = 0;

    OutputBatch releases = m_state.output.buildReleaseAll();
    if (finished.mode == core::kBatchModeCancel)
        releases.copyOperation(finished);

    if (pending == PendingTriggers::Keep)
        engine::endResolvedSlots(m_state.timedSlots); // the window they opened in still counts
    else
        cancelPendingTriggers();
    m_state.contexts.beginIdle();

    // Releases that do not all go out are tried once more and reported by the reason, never by
    // another reset, which would fail the same way; a reset that ran while they were sent is
    // repeated, as every sender repeats it.
    const OutputResult sent = m_state.output.enqueue(releases);
    if (sent.resetRan)
        resetAll(m_stopReason.load(std::memory_order_acquire));
    if (sent.failed) {
        if (m_state.output.enqueue(releases).resetRan)
            resetAll(m_stopReason.load(std::memory_order_acquire));
        m_stopReason.store(ResetOutputFailed, std::memory_order_release);
    }
}

} // namespace vorna::windows
