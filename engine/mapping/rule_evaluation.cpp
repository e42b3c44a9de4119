/*
 * Decides what one input event means for the mapping engine: what to swallow, which target applies
 * and which output events to send. The three public entry points all run the shared evaluate,
 * differing only in whether it records the press for chord matching and whether it looks the rule
 * up. An event is first filtered by origin and well-formedness, then matched to the active-mapping
 * entry of its device and input. An up or repeat of a tracked source reuses that entry's recorded
 * decision. A new press takes a free entry and applies its rule. All state lives in the engine's
 * tables and its released flag.
 */
#include "engine/mapping/rule_evaluation.h"

#include <algorithm>

namespace vorna::windows::engine {

using core::ActiveMapping;
using core::CompiledRule;
using core::InputId;
using core::TargetKind;

namespace {

bool isKey(InputId id)
{
    return core::inputClass(id) == core::kClassKeyboard;
}

bool isWellFormed(const InputEvent& event)
{
    // A device of 0 marks a free slot in the engine's tables, so such an event could not be told
    // apart from one; the phase must be down, up or repeat.
    return event.device != 0 && core::isValidInputId(event.input) && event.phase <= core::kPhaseRepeat &&
           event.provider <= kMaxProviderCode && event.channel <= kMaxChannelCode;
}

// The first remembered press of `input` (any device), by a walk over the table.
const core::HeldInput* firstHeldIn(const std::array<core::HeldInput, core::kMaxHeldInputs>& held, InputId input)
{
    // Free slots (device 0) are skipped; the match returned is the first in table order, which may
    // be another device's press.
    for (const core::HeldInput& entry : held) {
        if (entry.device != 0 && entry.input == input)
            return &entry;
    }
    return nullptr;
}

void copyTargetFields(EvaluationResult& result, const ActiveMapping& entry)
{
    result.layerOp = entry.layerOp;
    result.layerIndex = entry.layerIndex;
    result.layerTimerMs = entry.layerTimerMs;
    result.pointerMode = entry.pointerMode;
}

// The system must not see the up of a key that another mapping keeps down.
void shieldHeldOutput(EvaluationResult& result, const core::MappingEngine& engine, InputId input)
{
    // Only ever raises suppress; a decision to swallow made earlier is never cleared here.
    if (!result.suppress && engine.holdersOfOutput(input) > 0)
        result.suppress = 1;
}

void pressKeyTarget(core::MappingEngine& engine, ActiveMapping& entry, const CompiledRule& rule,
                    core::OutputBatch& batch)
{
    entry.toggle = rule.targetKind == TargetKind::Toggle;
    entry.suppress = rule.suppressOriginal;
    engine.refresh(entry);
    // A wheel target sends one down step and returns before any output is recorded, so its entry
    // keeps nothing down.
    if (core::isWheelInput(rule.output)) {
        batch.append(rule.output, core::kPhaseDown);
        return;
    }
    // Only KeyOutput carries chord keys, capped at kMaxExtraOutputs; with chordKeyCount 2 the list
    // is {output, chordKeys[0], chordKeys[1]}, three keys checked.
    const std::uint16_t extra = rule.targetKind == TargetKind::KeyOutput
                                    ? std::min<std::uint16_t>(rule.chordKeyCount, core::kMaxExtraOutputs)
                                    : 0;
    // Checked while this entry's outputs are not yet down, so only other holders count.
    core::InputId outputs[1 + core::kMaxExtraOutputs] = {rule.output};
    for (std::uint16_t i = 0; i < extra; ++i)
        outputs[1 + i] = rule.chordKeys[i];
    bool free[1 + core::kMaxExtraOutputs];
    engine.findFreeOutputs(outputs, 1 + extra, free);
    for (int k = 0; k < 1 + extra; ++k) {
        // A key another mapping already holds down is not pressed a second time.
        if (free[k])
            batch.append(outputs[k], core::kPhaseDown);
    }
    // Every output is recorded, including those another holder kept down, so this entry counts as
    // a holder of each.
    entry.output = rule.output;
    for (std::uint16_t i = 0; i < extra; ++i)
        entry.extraOutputs[i] = rule.chordKeys[i];
    entry.extraCount = extra;
    entry.outputsDown = 1;
}

void applyRule(core::MappingEngine& engine, ActiveMapping& entry, const CompiledRule& rule,
               core::OutputBatch& batch)
{
    // Set for every kind, so even an Unchanged rule is reported by id.
    entry.ruleId = rule.id;
    switch (rule.targetKind) {
    case TargetKind::KeyOutput:
    case TargetKind::Toggle:
        pressKeyTarget(engine, entry, rule, batch);
        break;
    case TargetKind::Blocked:
        entry.suppress = 1;
        break;
    case TargetKind::Unchanged:
        break;
    case TargetKind::Macro:
        entry.suppress = rule.suppressOriginal;
        entry.macroSlot = rule.macroSlot;
        break;
    case TargetKind::Layer:
        entry.suppress = rule.suppressOriginal;
        entry.layerOp = std::uint8_t(rule.layerOp);
        entry.layerIndex = rule.layerIndex;
        entry.layerTimerMs = rule.layerTimerMs;
        break;
    case TargetKind::Action:
        entry.suppress = rule.suppressOriginal;
        entry.actionSlot = rule.actionSlot;
        break;
    case TargetKind::Pointer:
        entry.suppress = rule.suppressOriginal;
        entry.pointerMode = std::uint8_t(rule.pointerMode);
        break;
    }
    engine.refresh(entry);
}

} // namespace

const CompiledRule* findRule(const core::RulesSnapshot& rules,
                             const std::array<core::HeldInput, core::kMaxHeldInputs>& held,
                             const InputEvent& event)
{
    const auto firstHeld = [&held](InputId input) { return firstHeldIn(held, input); };
    // Clamped so a count above the array's size cannot index past it.
    const std::uint64_t count = std::min<std::uint64_t>(rules.count, rules.rules.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        if (detail::ruleMatches(rules.rules[i], firstHeld, event))
            return &rules.rules[i];
    }
    return nullptr;
}

namespace {

// `lookUp`: find the rule of a press when none is given; `track`: remember the event first.
EvaluationResult evaluate(core::MappingEngine& engine, const InputEvent& event, const CompiledRule* rule, bool lookUp,
                          bool track)
{
    EvaluationResult result;
    // Program and injected events return before tracking, so they never touch the held or mapping
    // tables.
    if (event.origin == kOriginProgram) {
        result.status = kStatusProgramOrigin;
        return result;
    }
    if (event.origin == kOriginInjected) {
        result.status = kStatusInjectedOrigin;
        return result;
    }
    if (event.origin != kOriginPhysical || !isWellFormed(event)) {
        result.status = kStatusInvalid;
        return result;
    }

    // While released, presses are still tracked and entries still kept, but no rule is applied and
    // an up reports no action.
    result.status = engine.released ? kStatusReleased : kStatusProcessed;
    if (track)
        trackHeld(engine, event);

    ActiveMapping* entry = engine.findEntry(event.device, event.input);

    if (entry && event.phase == core::kPhaseUp) {
        result.suppress = entry->suppress;
        result.ruleId = entry->ruleId;
        result.macroSlot = entry->macroSlot;
        if (!engine.released)
            result.actionSlot = entry->actionSlot;
        copyTargetFields(result, *entry);
        // A toggle whose outputs are down latches on its first up and keeps its entry; any other
        // up releases the outputs and frees the entry.
        if (!entry->toggle) {
            engine.releaseOutputsGuarded(*entry, result.batch);
            shieldHeldOutput(result, engine, event.input);
        } else if (entry->outputsDown) {
            entry->latched = 1;
            engine.refresh(*entry);
            shieldHeldOutput(result, engine, event.input);
            return result;
        }
        engine.clearEntry(*entry);
        return result;
    }

    if (entry) {
        // Down or repeat of a source that is already down: it keeps the decision of its press,
        // so a remapped key's auto-repeat and a latched toggle's second press never leak.
        result.suppress = entry->suppress;
        result.ruleId = entry->ruleId;
        copyTargetFields(result, *entry);
        if (!entry->toggle) {
            // Repeats go out only when source and output are both keys, and name the last output:
            // extras {X, Y} repeat Y.
            if (entry->outputsDown && isKey(event.input) && isKey(entry->output)) {
                const InputId last = entry->extraCount ? entry->extraOutputs[entry->extraCount - 1] : entry->output;
                if (isKey(last))
                    result.batch.append(last, core::kPhaseRepeat);
            }
        } else if (event.phase == core::kPhaseDown && entry->latched) {
            entry->latched = 0;
            engine.refresh(*entry);
            engine.releaseOutputs(*entry, result.batch);
        }
        return result;
    }

    // An up with no entry passes through, unless another mapping keeps this input down as its
    // output.
    if (event.phase == core::kPhaseUp) {
        shieldHeldOutput(result, engine, event.input);
        return result;
    }
    // A repeat with no entry takes no slot; its press was never seen or ended.
    if (event.phase == core::kPhaseRepeat)
        return result;

    ActiveMapping* free = engine.firstFreeEntry();
    // With no slot left, every held output is released and the overflow flag set; this press gets
    // no entry.
    if (!free) {
        engine.releaseAll(result.batch);
        engine.overflow = 1;
        result.status = kStatusTableFull;
        return result;
    }

    *free = core::kFreeMapping;
    free->occupied = 1;
    free->owner = event.device;
    free->source = event.input;
    if (!engine.released && lookUp)
        rule = lookUpRule(engine, event);
    if (engine.released || !rule) {
        // The entry is still recorded, so the later up finds it and passes through too.
        engine.refresh(*free); // the source passes through
        return result;
    }
    applyRule(engine, *free, *rule, result.batch); // records the entry with its target
    result.suppress = free->suppress;
    result.ruleId = free->ruleId;
    result.macroSlot = free->macroSlot;
    result.actionSlot = free->actionSlot;
    copyTargetFields(result, *free);
    return result;
}

} // namespace

EvaluationResult evaluateInput(core::MappingEngine& engine, const InputEvent& event, const CompiledRule* rule)
{
    // A null rule marks a fresh event: it is tracked and its rule looked up.
    return evaluate(engine, event, rule, rule == nullptr, rule == nullptr);
}

EvaluationResult evaluateTracked(core::MappingEngine& engine, const InputEvent& event, const CompiledRule* rule,
                                 bool lookedUp)
{
    // Never tracks; looks up only when the caller neither supplied a rule nor did the lookup.
    return evaluate(engine, event, rule, rule == nullptr && !lookedUp, false);
}

EvaluationResult evaluateAsPassThrough(core::MappingEngine& engine, const InputEvent& event)
{
    // No rule and no lookup lead to the pass-through branch, while tracking still records the
    // press.
    return evaluate(engine, event, nullptr, false, true);
}

} // namespace vorna::windows::engine
