/*
 * Builds per-source rule chains and runs the table's slower paths: scans for inputs without an
 * index, reference-counted output release, owner presses, and the bulk releases. Every change to
 * an `active` entry is followed by refresh, and every change to `held` goes through setHeld, so
 * the compact copies and indexes stay in step; indexMatchesTable rebuilds them from scratch to
 * check. An entry must never count as a holder of its own outputs, which fixes the order of steps
 * in press and releaseOutputs.
 */
#include "engine/mapping/mapping_engine.h"

#include "engine/mapping/input_event.h"
#include "engine/mapping/input_index.h"

#include <algorithm>
#include <memory>

namespace vorna::core {

namespace {

// Index of the first element equal to `value` from `from` on, or N. Blocks of 16 are tested
// without branching first, which the compiler turns into a few vector compares.
template <typename T, std::size_t N>
std::size_t findFirst(const std::array<T, N>& values, T value, std::size_t from)
{
    // Single steps up to the next multiple of 16: from 5, it tests 5 to 15, and the block loop
    // starts aligned at 16.
    constexpr std::size_t kBlock = 16;
    std::size_t i = from;
    for (; i < N && i % kBlock != 0; ++i) {
        if (values[i] == value)
            return i;
    }
    for (; i + kBlock <= N; i += kBlock) {
        // The OR over a block has no early exit; only a block with a hit is searched again for the
        // position.
        bool any = false;
        for (std::size_t j = 0; j < kBlock; ++j)
            any |= values[i + j] == value;
        if (!any)
            continue;
        for (std::size_t j = 0; j < kBlock; ++j) {
            if (values[i + j] == value)
                return i + j;
        }
    }
    for (; i < N; ++i) {
        if (values[i] == value)
            return i;
    }
    return N;
}

template <std::size_t N>
int countEqual(const std::array<InputId, N>& values, InputId id)
{
    // Counts every slot, free ones included, so its callers answer id 0 themselves.
    int found = 0;
    for (InputId value : values)
        found += value == id;
    return found;
}

} // namespace

int SourceChains::chainOf(InputId source)
{
    // Keys, buttons and scan-code keys chain under their table index (0 to 1023). Wheel directions
    // 1 to 4 take the four heads after those, so direction 3 lands at 1026; other sources get no
    // chain.
    const int index = windows::inputIndex(source);
    if (index >= 0)
        return index;
    const std::uint16_t direction = inputCode(source);
    if (isWheelInput(source) && inputKind(source) == kKindWheel && direction >= 1 && direction <= 4)
        return int(kChainHeads) - 4 + direction - 1;
    return -1;
}

void SourceChains::build(const RulesSnapshot& rules)
{
    // Rules past kMaxRules are left out, and all arrays are zeroed so that a previous list leaves
    // no links.
    m_count = std::min<std::uint64_t>(rules.count, kMaxRules);
    m_first.fill(0);
    m_next.fill(0);
    m_sources.fill(0);
    for (std::size_t i = 0; i < m_count; ++i)
        m_sources[i] = rules.rules[i].source;
    // Built backwards, so that each chain runs in match order.
    for (std::size_t i = m_count; i-- > 0;) {
        const InputId source = m_sources[i];
        // Going backwards and prepending leaves the lowest index first. With rules 2 and 7 on one
        // key, rule 7 sets the head to 8; rule 2 then sets next[2] to 8 and the head to 3 (indexes
        // plus one).
        const int chain = chainOf(source);
        if (chain >= 0) {
            m_next[i] = m_first[std::size_t(chain)];
            m_first[std::size_t(chain)] = std::uint16_t(i + 1);
            continue;
        }
        // A source without a chain links to its next rule by scanning the later sources; a match
        // at or past m_count ends the chain.
        const std::size_t later = findFirst(m_sources, source, i + 1);
        m_next[i] = later < m_count ? std::uint16_t(later + 1) : 0;
    }
}

std::uint64_t SourceChains::firstWithoutIndex(InputId source) const
{
    const int chain = chainOf(source);
    if (chain >= 0)
        return m_first[std::size_t(chain)] == 0 ? m_count : m_first[std::size_t(chain)] - 1u;
    return std::min<std::uint64_t>(findFirst(m_sources, source, 0), m_count);
}

void MappingEngine::copySnapshot(const RulesSnapshot& snapshot)
{
    // The chains are built from the copy rather than the argument, so they stay valid after the
    // caller's snapshot is gone.
    rules = snapshot;
    m_ownChains.build(rules);
    m_currentRules = &rules;
    m_currentChains = &m_ownChains;
}

void MappingEngine::useRules(const RulesSnapshot& snapshot, const SourceChains& chains)
{
    m_currentRules = &snapshot;
    m_currentChains = &chains;
}

const HeldInput* MappingEngine::scanFirstHeld(InputId input) const
{
    for (const HeldInput& entry : held) {
        if (entry.device != 0 && entry.input == input)
            return &entry;
    }
    return nullptr;
}

HeldInput* MappingEngine::scanHeld(std::uint64_t device, InputId input)
{
    for (HeldInput& entry : held) {
        if (entry.device == device && entry.input == input)
            return &entry;
    }
    return nullptr;
}

bool MappingEngine::indexMatchesTable() const
{
    // Each copied entry is placed in fresh's own arrays before it is refreshed, because refresh
    // and setHeld locate an entry by its address in the table.
    auto fresh = std::make_unique<MappingEngine>();
    SourceChains chains;
    chains.build(currentRules());
    for (std::size_t i = 0; i < active.size(); ++i) {
        fresh->active[i] = active[i];
        fresh->refresh(fresh->active[i]);
    }
    for (std::size_t i = 0; i < held.size(); ++i)
        fresh->setHeld(fresh->held[i], held[i]);
    // Each incrementally kept copy, count and index must equal the rebuilt one. The chains in
    // force must also equal chains built anew from the rules in force.
    return fresh->m_owners == m_owners && fresh->m_sources == m_sources && fresh->m_passSources == m_passSources &&
           fresh->m_heldOutputs == m_heldOutputs && fresh->m_passCounts == m_passCounts &&
           fresh->m_holdCounts == m_holdCounts && fresh->m_activeBySource == m_activeBySource &&
           fresh->m_heldByInput == m_heldByInput && chains == *m_currentChains;
}

int MappingEngine::scanHolders(InputId id) const
{
    // Empty slots of the compact copies hold 0, so id 0 would count them; it gets 0 instead.
    return id == 0 ? 0 : countEqual(m_heldOutputs, id);
}

int MappingEngine::scanPassSources(InputId id) const
{
    return id == 0 ? 0 : countEqual(m_passSources, id);
}

void MappingEngine::findFreeOutputs(const InputId* ids, int count, bool* free) const
{
    for (int k = 0; k < count; ++k)
        free[k] = holdersOfOutput(ids[k]) == 0 && countBySource(ids[k]) == 0;
}

void MappingEngine::releaseOutputs(ActiveMapping& entry, OutputBatch& batch)
{
    // Cleared and refreshed before the check below, so the entry's own outputs do not count as
    // holders and block their own ups.
    entry.outputsDown = 0;
    refresh(entry);
    // Released in the reverse order of the presses: extras last to first, the primary last.
    InputId order[1 + kMaxExtraOutputs];
    const int count = std::min<int>(entry.extraCount, kMaxExtraOutputs) + 1;
    // With two extras, count is 3 and order becomes extra 1, extra 0, then the primary.
    for (int k = 0; k + 1 < count; ++k)
        order[k] = entry.extraOutputs[std::size_t(count - 2 - k)];
    order[count - 1] = entry.output;
    bool free[1 + kMaxExtraOutputs];
    findFreeOutputs(order, count, free);
    for (int k = 0; k < count; ++k) {
        if (free[k])
            batch.append(order[k], kPhaseUp);
    }
}

void MappingEngine::releaseOutputsGuarded(ActiveMapping& entry, OutputBatch& batch)
{
    if (entry.outputsDown)
        releaseOutputs(entry, batch);
}

ActiveMapping* MappingEngine::scanEntry(std::uint64_t owner, InputId source)
{
    for (std::size_t i = findFirst(m_sources, source, 0); i < active.size(); i = findFirst(m_sources, source, i + 1)) {
        if (m_owners[i] == owner)
            return &active[i];
    }
    return nullptr;
}

void MappingEngine::press(std::uint64_t owner, InputId input, OutputBatch& batch)
{
    // Only owner tokens, above the device-id range, press here. Invalid inputs and presses while
    // released are dropped.
    if (owner <= windows::kMaxDeviceId || !isValidInputId(input) || released)
        return;
    // A wheel step gets its down only; no entry is kept for it.
    if (isWheelInput(input)) {
        batch.append(input, kPhaseDown);
        return;
    }
    if (findEntry(owner, input))
        return;
    ActiveMapping* entry = firstFreeEntry();
    // With the table full, releaseAll puts the engine in the released state, and resume refuses
    // while overflow stays set.
    if (!entry) {
        overflow = 1;
        releaseAll(batch);
        return;
    }
    // Asked before the new entry is refreshed; otherwise the entry would count as a holder of its
    // own output.
    const bool sendDown = outputIsFree(input);
    *entry = kFreeMapping;
    entry->occupied = 1;
    entry->owner = owner;
    entry->source = input;
    entry->output = input;
    entry->suppress = 1;
    entry->outputsDown = 1;
    refresh(*entry);
    if (sendDown)
        batch.append(input, kPhaseDown);
}

void MappingEngine::release(std::uint64_t owner, InputId input, OutputBatch& batch)
{
    if (owner <= windows::kMaxDeviceId)
        return;
    ActiveMapping* entry = findEntry(owner, input);
    if (!entry)
        return;
    releaseOutputsGuarded(*entry, batch);
    clearEntry(*entry);
}

void MappingEngine::releaseOwner(std::uint64_t owner, OutputBatch& batch)
{
    if (owner == 0)
        return;
    for (HeldInput& input : held) {
        if (input.device == owner)
            setHeld(input, HeldInput{});
    }
    // Suppressed first, so that the owner's own entries do not count as pass-through sources
    // and shield each other's releases.
    for (ActiveMapping& entry : active) {
        if (entry.occupied && entry.owner == owner) {
            entry.suppress = 1;
            refresh(entry);
        }
    }
    for (ActiveMapping& entry : active) {
        if (entry.occupied && entry.owner == owner) {
            releaseOutputsGuarded(entry, batch);
            clearEntry(entry);
        }
    }
}

void MappingEngine::releaseAll(OutputBatch& batch)
{
    released = 1;
    for (ActiveMapping& entry : active) {
        if (!entry.occupied)
            continue;
        releaseOutputsGuarded(entry, batch);
        if (entry.toggle && entry.latched)
            clearEntry(entry);
    }
}

void MappingEngine::forgetInputs(std::uint64_t device)
{
    // Device 0 matches everything, and owner tokens above 999 match for any device, so owner
    // presses are forgotten as well. Nothing is released and no batch is written.
    const auto ofDevice = [&](std::uint64_t owner) { return device == 0 || owner == device || owner > 999; };
    for (ActiveMapping& entry : active) {
        if (entry.occupied && ofDevice(entry.owner))
            clearEntry(entry);
    }
    for (HeldInput& entry : held) {
        if (entry.device != 0 && ofDevice(entry.device))
            setHeld(entry, HeldInput{});
    }
}

void MappingEngine::releaseInputsOf(std::uint64_t device, OutputBatch& batch)
{
    for (ActiveMapping& entry : active) {
        if (!entry.occupied || entry.owner != device)
            continue;
        releaseOutputsGuarded(entry, batch);
        clearEntry(entry);
    }
    for (HeldInput& entry : held) {
        if (entry.device == device)
            setHeld(entry, HeldInput{});
    }
}

bool MappingEngine::holdsInputOf(std::uint64_t device) const
{
    return std::any_of(active.begin(), active.end(),
                       [&](const ActiveMapping& entry) { return entry.occupied && entry.owner == device; }) ||
           std::any_of(held.begin(), held.end(), [&](const HeldInput& entry) { return entry.device == device; });
}

void MappingEngine::releaseHeld(OutputBatch& batch)
{
    for (ActiveMapping& entry : active) {
        if (!entry.occupied || !entry.toggle)
            continue;
        releaseOutputsGuarded(entry, batch);
        if (entry.latched)
            clearEntry(entry);
    }
}

bool MappingEngine::resume()
{
    if (overflow)
        return false;
    released = 0;
    return true;
}

bool macroOutputsPending(const OutputBatch& batch)
{
    // Any mode but none or cancel counts as pending, so even an empty batch in another mode
    // returns true.
    if (batch.mode != kBatchModeNone && batch.mode != kBatchModeCancel)
        return true;
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        if (batch.events[i].phase != kPhaseUp)
            return true;
    }
    return false;
}

} // namespace vorna::core
