/*
 * Carries out OutputQueue's placement and trigger work on a fixed ring, where at(n) counts from
 * m_head and m_count holds the live batches. A trigger's place is opened by inputWhileUndecided,
 * marked as the outcome's by outcomeBegins, filled through placeBehind and barrierPlace, and
 * closed by outcomeEnds or triggersLetGo. m_barrierAt is a position, so putBackRest, insertAt and
 * popFront shift it along with the batches. empty() counts as a reset and restarts the ring at
 * slot 0.
 */
#include "engine/hook_thread/order/output_queue.h"

namespace vorna::windows {

OutputQueue::OutputQueue()
{
    // Every queued batch starts as an empty one: each event one notch of 120.
    for (QueuedBatch& entry : m_queue) {
        for (core::OutputEvent& event : entry.batch.events)
            event = core::OutputEvent{0, core::kPhaseDown, core::kEngineOutput, core::kDefaultOutputAmount};
    }
}

bool OutputQueue::joinTailWhenFull(const core::OutputBatch& batch)
{
    // Only a full queue reaches here, and only a batch without an operation may join.
    if (m_count != kOutputQueueSize || batch.mode != core::kBatchModeNone)
        return false;
    QueuedBatch& tail = at(m_count - 1);
    // Example: a tail of 30 events takes a batch of 10 only where 40 does not exceed
    // kMaxBatchEvents.
    if (tail.barrier != 0 || tail.batch.mode != core::kBatchModeNone || tail.batch.count + batch.count > core::kMaxBatchEvents)
        return false;
    for (std::uint64_t i = 0; i < batch.count; ++i)
        tail.batch.append(batch.events[i]);
    return true;
}

Placement OutputQueue::placeBehind(const core::OutputBatch& batch, bool mayGoNow, const QueuedRecord& record,
                                   bool flushing)
{
    Placement placement;
    const bool recordsNothing = record.contexts == nullptr;
    // This covers an outcome being replayed (m_barrierAt set) and an outcome whose place already
    // went out (m_barrierGone).
    if (m_barrierAt >= 0 || m_barrierGone) {
        // An undecided trigger's outcome takes the place kept for it.
        bool joined = false;
        QueuedBatch* place = barrierPlace(batch, recordsNothing, joined);
        if (joined) {
            for (std::uint64_t i = 0; i < batch.count; ++i)
                place->batch.append(batch.events[i]);
            placement.kind = Placement::Kind::Queued;
        } else if (place) {
            fill(*place, batch, record);
            placement.kind = Placement::Kind::Queued;
        } else if (m_barrierAt == 0 && !flushing) {
            placement.kind = Placement::Kind::HeadFirst; // what the place holds goes, then the batch
        } else if (m_barrierGone) {
            placement.kind = Placement::Kind::Outcome;
        } else {
            placement.kind = Placement::Kind::Ahead;
        }
        return placement;
    }
    // Placement defaults to SendNow.
    if (mayGoNow && m_count == 0)
        return placement;
    if (appendToTail(batch, recordsNothing)) {
        placement.kind = Placement::Kind::Queued;
    } else if (m_count < kOutputQueueSize) {
        // The thread is woken only for the first batch of an empty queue.
        placement.wakes = m_count == 0;
        QueuedBatch& entry = at(m_count++);
        fill(entry, batch, record);
        placement.kind = Placement::Kind::Queued;
    } else {
        // Every place is taken (a trigger undecided long, or a macro behind it): the batch joins
        // the last one, or goes out where it is, ahead of what waits, rather than being lost.
        placement.kind = joinTailWhenFull(batch) ? Placement::Kind::Queued : Placement::Kind::Ahead;
    }
    return placement;
}

void OutputQueue::goesAhead(const core::OutputBatch& batch, core::OutputBatch& ahead)
{
    ahead.count = 0;
    ahead.clearOperation();
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        // This pass pulls the queued press of every key the batch releases as the engine's own.
        // Example: if the queue holds A down and the batch carries A up, the result is [A down, A
        // up].
        core::OutputEvent press;
        if (batch.events[i].phase == core::kPhaseUp && batch.events[i].resend == core::kEngineOutput &&
            takeQueuedPress(batch.events[i].input, press))
            ahead.append(press);
    }
    for (std::uint64_t i = 0; i < batch.count; ++i)
        ahead.append(batch.events[i]);
    ahead.copyOperation(batch);
}

bool OutputQueue::takeQueuedPress(core::InputId input, core::OutputEvent& press)
{
    // The search runs from the back so that the latest engine event of `input` decides. If that
    // event is a release, the press already has its release behind it, and nothing is taken.
    for (std::uint32_t n = m_count; n-- > 0;) {
        core::OutputBatch& queued = at(n).batch;
        for (std::uint64_t i = queued.count; i-- > 0;) {
            const core::OutputEvent& event = queued.events[i];
            if (event.input != input || event.resend != core::kEngineOutput)
                continue;
            if (event.phase == core::kPhaseUp)
                return false;
            press = event;
            // Later events shift down to keep their order. A batch emptied this way stays queued.
            for (std::uint64_t j = i; j + 1 < queued.count; ++j)
                queued.events[j] = queued.events[j + 1];
            --queued.count;
            return true;
        }
    }
    return false;
}

bool OutputQueue::appendToTail(const core::OutputBatch& batch, bool recordsNothing)
{
    if (m_count == 0 || !isMappingBatch(batch))
        return false;
    QueuedBatch& tail = at(m_count - 1);
    if (tail.barrier != 0 || !isMappingBatch(tail.batch) || tail.batch.count + batch.count > core::kMaxBatchEvents)
        return false;
    // Held-back events write no record, so they join any mapping's batch; the engine's own output
    // joins only one that records nothing either, as it would be recorded under the other's cause.
    bool heldBackOnly = true;
    for (std::uint64_t i = 0; i < batch.count && heldBackOnly; ++i)
        heldBackOnly = batch.events[i].resend != core::kEngineOutput;
    // Engine output joins only where neither the tail nor this batch carries contexts.
    if (!heldBackOnly && (tail.hasContexts || !recordsNothing))
        return false;
    for (std::uint64_t i = 0; i < batch.count; ++i)
        tail.batch.append(batch.events[i]);
    return true;
}

void OutputQueue::putBackRest(const core::OutputBatch& batch, std::uint64_t from)
{
    // All positions move back by one, so a kept outcome place moves with them.
    m_head = (m_head + kOutputQueueSize - 1) % kOutputQueueSize;
    ++m_count;
    if (m_barrierAt >= 0)
        ++m_barrierAt;
    QueuedBatch& entry = at(0);
    // The rest comes from other storage, so it is copied into the new head slot.
    if (&entry.batch != &batch) {
        entry.batch.count = 0;
        entry.batch.copyOperation(batch);
        for (std::uint64_t i = from; i < batch.count; ++i)
            entry.batch.append(batch.events[i]);
        return;
    }
    // The batch is the head slot itself, since takeHead leaves it in place, so it is compacted
    // there. Example: with from 3 and count 5, events 3 and 4 become 0 and 1, and count becomes 2.
    std::uint64_t kept = 0;
    for (std::uint64_t i = from; i < batch.count; ++i)
        entry.batch.events[kept++] = batch.events[i];
    entry.batch.count = kept;
}

bool OutputQueue::openBarrier(std::uint8_t slot)
{
    if (m_count == kOutputQueueSize)
        return false;
    QueuedBatch& entry = at(m_count);
    clearEntry(entry);
    // The slot is stored plus one so that 0 stays an ordinary batch; slot 0 is stored as 1.
    entry.barrier = std::uint8_t(slot + 1);
    ++m_count;
    m_barriers |= 1u << slot;
    return true;
}

bool OutputQueue::inputWhileUndecided(const PendingTrigger* triggers, std::size_t count)
{
    // Each round opens the earliest-begun trigger still without a place, so places follow the
    // order in which triggers began. Example: a trigger that began at 3 is placed before one that
    // began at 5.
    for (;;) {
        const PendingTrigger* first = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            if (!hasBarrier(triggers[i].slot) && (first == nullptr || triggers[i].began < first->began))
                first = &triggers[i];
        }
        if (first == nullptr)
            return true;
        if (!openBarrier(first->slot))
            return false;
    }
}

bool OutputQueue::outcomeBegins(std::uint8_t slot)
{
    if (!hasBarrier(slot))
        return false;
    // Earlier outcome state is cleared before the new place is looked up.
    m_barrierAt = -1;
    m_barrierGone = false;
    m_barriers &= ~(1u << slot);
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = at(n);
        if (entry.barrier == slot + 1) {
            entry.barrier = 0; // decided now: it holds the outcome, or nothing
            m_barrierAt = int(n);
            m_barrierUsed = false;
            return true;
        }
    }
    // If no entry carries the slot, m_barrierAt stays -1 and the outcome's batches take the
    // ordinary path.
    return true;
}

QueuedBatch* OutputQueue::barrierPlace(const core::OutputBatch& batch, bool recordsNothing, bool& joined)
{
    joined = false;
    if (m_barrierAt < 0)
        return nullptr; // its place went out already: so does the rest of the outcome
    QueuedBatch& kept = at(std::uint32_t(m_barrierAt));
    // The outcome's first batch overwrites the kept place through fill.
    if (!m_barrierUsed) {
        m_barrierUsed = true;
        return &kept;
    }
    // A further batch of the same outcome (a macro's first step) goes right behind the first.
    if (isMappingBatch(kept.batch) && isMappingBatch(batch) && !kept.hasContexts && recordsNothing &&
        kept.batch.count + batch.count <= core::kMaxBatchEvents) {
        joined = true;
        return &kept;
    }
    // In a full queue, a further outcome batch gets no place.
    if (m_count == kOutputQueueSize)
        return nullptr;
    const std::uint32_t behind = std::uint32_t(m_barrierAt) + 1;
    QueuedBatch& place = insertAt(behind);
    // Each further batch goes behind the last one placed, which keeps the outcome's order.
    m_barrierAt = int(behind); // the outcome's place is now the one behind
    place.barrier = 0;
    return &place;
}

void OutputQueue::outcomeEnds()
{
    m_barrierGone = false;
    m_barrierAt = -1;
}

void OutputQueue::triggersLetGo(std::uint32_t which)
{
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = at(n);
        // `barrier - 1` is the slot, tested against the bits of `which`.
        if (entry.barrier != 0 && ((which >> (entry.barrier - 1u)) & 1u) != 0)
            entry.barrier = 0;
    }
    m_barriers &= ~which;
    // Only letting go of all triggers also ends a replay in progress.
    if (which == ~0u) {
        m_barrierAt = -1;
        m_barrierGone = false;
    }
}

void OutputQueue::forgetBarriers()
{
    m_barriers = 0;
    m_barrierAt = -1;
    m_barrierGone = false;
}

void OutputQueue::empty()
{
    ++m_resets;
    // keepOnlyHeldBack refills from m_queue[0] directly, which relies on the head being reset to
    // 0.
    m_head = 0;
    m_count = 0;
    forgetBarriers();
}

} // namespace vorna::windows
