/*
 * Holds back presses whose rule has a hold-tap or double trigger in up to sixteen slots and
 * decides later which target they give. The hook path hands each physical event to
 * updateTimedSlots, calls expireTimedSlot when nextTimedDeadline comes due, and calls
 * settleDoubleBefore on presses of other inputs. A decided press or release comes back as at most
 * two SlotRecords in a SlotUpdate for the caller to replay. The busy mask is shared state: every
 * function walks only its set bits, so opening a slot must set its bit and freeing must go through
 * freeSlot.
 */
#include "engine/mapping/timed_slots.h"

#include "core/output_mapping.h"
#include "engine/mapping/output_batch.h"

#include <bit>

namespace vorna::windows::engine {

using core::TriggerKind;

namespace {

// Trigger intervals are in milliseconds but event times and deadlines are in nanoseconds.
constexpr std::uint64_t kNsPerMs = 1'000'000;

bool isTimedTrigger(TriggerKind trigger)
{
    return trigger == TriggerKind::HoldTap || trigger == TriggerKind::Double;
}

// Content and busy bit change together; a stale bit would make every loop visit a free slot, and a
// missing one would hide a live slot.
void freeSlot(TimedSlots& timed, std::size_t index)
{
    timed[index] = kFreeSlot;
    timed.busy = std::uint16_t(timed.busy & ~(1u << index));
}

// Both records are copied from the slot before it is freed, since freeing first would copy
// kFreeSlot. The two records fill an update's whole capacity.
void pressAndRelease(SlotUpdate& update, TimedSlots& timed, std::uint8_t index, std::uint64_t time)
{
    appendSlotRecord(update, timed[index], index, core::kPhaseDown, time, 0);
    appendSlotRecord(update, timed[index], index, core::kPhaseUp, time, 0);
    freeSlot(timed, index);
}

// The busy slots in index order: for (i = first(busy); i < 16; i = next(busy, i)).
std::size_t firstBusy(std::uint16_t busy)
{
    // With no busy slot this returns kTimedSlotCount, which ends the loops. For busy 0b0100'0100
    // it gives 2.
    return busy == 0 ? kTimedSlotCount : std::size_t(std::countr_zero(busy));
}
std::size_t nextBusy(std::uint16_t busy, std::size_t after)
{
    // Clears bits 0 to `after` and takes the lowest bit left: after 2 the mask is (2<<2)-1 = 7, so
    // busy 0b0100'0100 gives 6; after 15 every bit is cleared and the result is 16.
    return firstBusy(std::uint16_t(busy & ~((2u << after) - 1)));
}

} // namespace

// Copies the slot's first press with phase and time replaced; a fallback record gets its rule from
// makeAlternativeRule applied to the slot's rule.
void appendSlotRecord(SlotUpdate& update, const TimedSlot& slot, std::uint8_t slotIndex, std::uint8_t phase,
                      std::uint64_t time, std::uint8_t releaseOnly)
{
    // An update holds two records; a third is dropped without notice.
    if (update.count >= update.records.size())
        return;
    SlotRecord& record = update.records[update.count++];
    record.event = slot.event;
    record.event.phase = phase;
    record.event.time = time;
    if (slot.useFallback) {
        core::makeAlternativeRule(record.rule, slot.rule);
    } else {
        record.rule = slot.rule;
    }
    // The record is replayed as a plain rule: no trigger to resolve again, and "unchanged"
    // means pressing the source itself, since its physical press was held back.
    record.rule.trigger = TriggerKind::None;
    record.rule.precedingKeyCount = 0;
    if (record.rule.targetKind == core::TargetKind::Unchanged) {
        record.rule.targetKind = core::TargetKind::KeyOutput;
        record.rule.output = record.rule.source;
    }
    record.rule.suppressOriginal = true;
    record.slot = slotIndex;
    record.useFallback = slot.useFallback;
    record.releaseOnly = releaseOnly;
}

// Injected events and wheel inputs never touch the slots. An event of an input that has a slot is
// marked consumed even when it yields no record.
SlotUpdate updateTimedSlots(TimedSlots& timed, const InputEvent& event, const core::CompiledRule* rule)
{
    SlotUpdate update;
    if (event.origin != kOriginPhysical || core::isWheelInput(event.input))
        return update;

    int found = -1;
    // A slot opens only when no busy slot matches device and input, so at most one slot belongs to
    // each input and the first match is it.
    for (std::size_t i = firstBusy(timed.busy); i < timed.size(); i = nextBusy(timed.busy, i)) {
        if (timed[i].event.device == event.device && timed[i].event.input == event.input) {
            found = int(i);
            break;
        }
    }
    // A fresh press of an input whose slot still waits for its release: that release was lost
    // (the hook was away, or the system never said). Nothing of the slot is held any more, so
    // waiting on would swallow this press and its release, and the user's key would be gone.
    if (found >= 0 && timed[std::size_t(found)].state == kSlotAwaitRelease && event.phase == core::kPhaseDown) {
        freeSlot(timed, std::size_t(found));
        found = -1;
    }

    if (found < 0) {
        // Only a press with a hold-tap or double rule opens a slot; anything else with no slot
        // passes through unconsumed.
        if (event.phase != core::kPhaseDown || !rule || !isTimedTrigger(rule->trigger))
            return update;
        // The lowest set bit of ~busy is the lowest free slot; with all sixteen busy, ~busy is 0
        // and this gives 16.
        const std::size_t free = firstBusy(std::uint16_t(~timed.busy));
        if (free >= timed.size()) {
            update.full = 1;
            return update;
        }
        TimedSlot& slot = timed[free];
        timed.busy = std::uint16_t(timed.busy | 1u << free);
        slot.state = kSlotPressed;
        slot.event = event;
        slot.rule = *rule;
        // Press at 5,000,000,000 ns with a 250 ms interval: deadline 5,250,000,000 ns. The
        // interval is widened before multiplying.
        slot.deadline = event.time + std::uint64_t(rule->triggerIntervalMs) * kNsPerMs;
        slot.useFallback = 0;
        update.consumed = 1;
        update.started = 1;
        update.slot = std::uint8_t(free);
        return update;
    }

    const std::uint8_t index = std::uint8_t(found);
    TimedSlot& slot = timed[index];
    update.consumed = 1;
    update.slot = index;
    const bool up = event.phase == core::kPhaseUp;
    switch (slot.state) {
    // Repeated presses while pressed are swallowed; only a release changes the state here.
    case kSlotPressed:
        if (up && slot.rule.trigger == TriggerKind::Double) {
            slot.state = kSlotReleasedOnce; // the deadline stays that of the first press
        } else if (up) {
            slot.useFallback = 1; // released before the interval: the fallback is tapped
            pressAndRelease(update, timed, index, event.time);
        }
        break;
    // A press of the same input before the deadline is the double: the main target goes down and
    // stays held until the release. A release here is ignored.
    case kSlotReleasedOnce:
        if (event.phase == core::kPhaseDown) {
            slot.state = kSlotHeld;
            slot.useFallback = 0;
            appendSlotRecord(update, slot, index, core::kPhaseDown, event.time, 0);
        }
        break;
    case kSlotHeld:
        // Each event, repeats included, is forwarded with its own phase; the release ends the
        // slot.
        appendSlotRecord(update, slot, index, event.phase, event.time, 0);
        if (up)
            freeSlot(timed, index);
        break;
    case kSlotAwaitRelease:
        if (up) {
            // This slot emitted no press for this release, so it is marked releaseOnly.
            appendSlotRecord(update, slot, index, core::kPhaseUp, event.time, 1);
            freeSlot(timed, index);
        }
        break;
    default:
        break;
    }
    return update;
}

// Picks the pending slot with the smallest deadline at or before now; the strict comparison keeps
// the lower index on a tie. Several due slots take several calls.
SlotUpdate expireTimedSlot(TimedSlots& timed, std::uint64_t now)
{
    SlotUpdate update;
    int due = -1;
    for (std::size_t i = firstBusy(timed.busy); i < timed.size(); i = nextBusy(timed.busy, i)) {
        if (isPending(timed[i]) && timed[i].deadline <= now &&
            (due < 0 || timed[i].deadline < timed[std::size_t(due)].deadline))
            due = int(i);
    }
    if (due < 0)
        return update;
    const std::uint8_t index = std::uint8_t(due);
    TimedSlot& slot = timed[index];
    update.slot = index;
    // Expiry means opposite things per trigger: a double with no second press in time gives the
    // fallback, and a hold-tap held that long gives the main target.
    slot.useFallback = slot.rule.trigger == TriggerKind::Double;
    // A double already released once is tapped; a slot still down goes down and waits in held for
    // its physical release.
    if (slot.state == kSlotReleasedOnce) {
        pressAndRelease(update, timed, index, now); // a single press of a double rule
    } else {
        // Hold-tap held long enough: the main target is held; a double held without release:
        // the fallback is held.
        appendSlotRecord(update, slot, index, core::kPhaseDown, now, 0);
        slot.state = kSlotHeld;
    }
    return update;
}

// Records carry the other press's time, so the fallback is replayed before it. The slot of the
// pressed input itself is skipped, since that press is the double's second press and belongs to
// updateTimedSlots.
SlotUpdate settleDoubleBefore(TimedSlots& timed, const InputEvent& press)
{
    SlotUpdate update;
    if (press.origin != kOriginPhysical || press.phase != core::kPhaseDown || core::isWheelInput(press.input))
        return update;
    for (std::size_t i = firstBusy(timed.busy); i < timed.size(); i = nextBusy(timed.busy, i)) {
        TimedSlot& slot = timed[i];
        if (!isPending(slot) || slot.rule.trigger != TriggerKind::Double ||
            (slot.event.device == press.device && slot.event.input == press.input))
            continue;
        const std::uint8_t index = std::uint8_t(i);
        update.slot = index;
        slot.useFallback = 1;
        appendSlotRecord(update, slot, index, core::kPhaseDown, press.time, 0);
        if (slot.state == kSlotReleasedOnce) {
            appendSlotRecord(update, slot, index, core::kPhaseUp, press.time, 0);
            freeSlot(timed, index);
        } else {
            slot.state = kSlotHeld; // its own release lets the fallback go
        }
        break;
    }
    return update;
}

// One slot per call, so a caller ending all of them calls again until no record comes back. Slots
// still down then swallow their physical release; one released once is already up and is freed.
SlotUpdate releaseTimedSlot(TimedSlots& timed, std::uint64_t now)
{
    SlotUpdate update;
    for (std::size_t i = firstBusy(timed.busy); i < timed.size(); i = nextBusy(timed.busy, i)) {
        TimedSlot& slot = timed[i];
        if (slot.state == kSlotAwaitRelease)
            continue;
        const std::uint8_t index = std::uint8_t(i);
        update.slot = index;
        appendSlotRecord(update, slot, index, core::kPhaseUp, now, 1);
        if (slot.state == kSlotReleasedOnce)
            freeSlot(timed, i);
        else
            slot.state = kSlotAwaitRelease;
        break;
    }
    return update;
}

// Pending slots are left alone and decide later under the rule copy they hold.
void endResolvedSlots(TimedSlots& timed)
{
    for (std::size_t i = firstBusy(timed.busy); i < timed.size(); i = nextBusy(timed.busy, i)) {
        if (timed[i].state == kSlotHeld)
            timed[i].state = kSlotAwaitRelease;
    }
}

// Example: slot 1 pressed and slot 4 released once give 0b1'0010 = 18; slot 4 is freed and slot 1
// waits for its release. Freeing within the loop is harmless because nextBusy looks only above i.
std::uint32_t cancelTimedSlots(TimedSlots& timed, std::uint64_t device)
{
    std::uint32_t pending = 0;
    for (std::size_t i = firstBusy(timed.busy); i < timed.size(); i = nextBusy(timed.busy, i)) {
        if (device != 0 && timed[i].event.device != device)
            continue;
        if (isPending(timed[i]))
            pending |= 1u << i;
        if (timed[i].state == kSlotReleasedOnce)
            freeSlot(timed, i);
        else if (timed[i].state == kSlotPressed || timed[i].state == kSlotHeld)
            timed[i].state = kSlotAwaitRelease;
    }
    return pending;
}

// Every waiting slot of that device and input is freed, not just the first.
void forgetReleaseWait(TimedSlots& timed, std::uint64_t device, core::InputId input)
{
    for (std::size_t i = firstBusy(timed.busy); i < timed.size(); i = nextBusy(timed.busy, i)) {
        if (timed[i].state == kSlotAwaitRelease && timed[i].event.device == device && timed[i].event.input == input)
            freeSlot(timed, i);
    }
}

// Only pending slots count; held and waiting slots have no deadline in force.
std::uint64_t nextTimedDeadline(const TimedSlots& timed)
{
    std::uint64_t earliest = 0;
    for (std::size_t i = firstBusy(timed.busy); i < timed.size(); i = nextBusy(timed.busy, i)) {
        const TimedSlot& slot = timed[i];
        if (isPending(slot) && (earliest == 0 || slot.deadline < earliest))
            earliest = slot.deadline;
    }
    return earliest;
}

} // namespace vorna::windows::engine
