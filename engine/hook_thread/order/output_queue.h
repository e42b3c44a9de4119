// The engine's output waiting to go, with the user's input held back behind it, and the places
// kept for the outcomes of undecided triggers (a hold-tap, a double press): nothing queued after
// such a place goes before the outcome. Decides where a batch goes (at once, joined to the last
// batch, into a place of its own or a trigger's, or ahead of everything where no place is left),
// which batch goes next, and what a reset keeps. Held-back events are named by their slot in the
// held-back store; whatever the queue must know of one it is asked through a predicate. Plain
// fixed ring of batches, hook thread only.
#pragma once

#include "engine/mapping/output_batch.h"
#include "engine/published/observation_context.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

inline constexpr std::size_t kOutputQueueSize = 64;

// A batch waiting in the output queue, with what it is recorded under when it is sent.
struct QueuedBatch {
    core::OutputBatch batch;
    SavedContexts contexts; // observation contexts when it was queued, if it kept them
    bool hasContexts = false;
    std::uint32_t step = 0;
    std::uint16_t captureFlags = 0;
    // 1 + the trigger slot whose outcome goes here while the trigger is undecided: nothing queued
    // after it is sent before that outcome. 0: an ordinary batch.
    std::uint8_t barrier = 0;
};

// A batch of a mapping: events only, no macro run or operation behind it.
inline bool isMappingBatch(const core::OutputBatch& batch)
{
    return batch.mode == core::kBatchModeNone && batch.owner == 0;
}

// An undecided trigger (a hold-tap, a double press) that input may have to wait behind: its slot
// and when it began.
struct PendingTrigger {
    std::uint8_t slot = 0;
    std::uint64_t began = 0;
};

// How a queued batch is recorded when it goes out: under the observation contexts current as it
// was queued (none: under no cause of its own, as a mapping's batch while nobody observes), at the
// macro step and with the capture flags of then.
struct QueuedRecord {
    const ObservationContexts* contexts = nullptr;
    std::uint32_t step = 0;
    std::uint16_t captureFlags = 0;
};

// Where a batch of the engine's output goes, as the order keeping decides it.
struct Placement {
    enum class Kind : std::uint8_t {
        SendNow,   // nothing is queued or undecided ahead of it: it goes at once
        Queued,    // it waits in the queue (a place of its own, or joined to a batch there)
        HeadFirst, // its place is the head of the queue: the head goes first, then it
        Outcome,   // a trigger's outcome whose place went out already: it goes now, as it is
        Ahead,     // no place is left: it goes now, ahead of what waits (counted), with the
                   // presses of the keys it releases
    };
    Kind kind = Kind::SendNow;
    bool wakes = false; // the queue was empty: the thread must be woken for it
};

// What a reset of the engine keeps of the queue: new rules keep what a mapping sent and
// held-back input, and the places kept for triggers; any other reset keeps what the user typed,
// held back or sent by a mapping, in order (macro work and the triggers' places go); where sending
// failed, only held-back input (a mapping's output would fail again).
enum class ResetKeeps : std::uint8_t { MappingsAndHeldBack, Typed, HeldBack };

// Where a held-back event goes in the queue (OutputQueue::roomForHeldBack).
struct HeldBackRoom {
    std::int64_t batch = -1; // the queued batch it joins, or -1 for a place of its own
    bool fits = false;       // false: no room, it passes where it is
    bool outOfOrder = false; // it joins a batch ahead of what is queued after it (counted)
};

class OutputQueue {
public:
    // Held-back events a reset can keep: as many as the held-back store holds.
    static constexpr std::size_t kKeptCapacity = 4096;

    OutputQueue();

    std::uint32_t size() const { return m_count; }
    // The batch at position `n`, counted from the next one to send.
    const core::OutputBatch& batch(std::uint32_t n) const { return at(n).batch; }
    const QueuedBatch& entry(std::uint32_t n) const { return at(n); }

    // ---- The engine's batches
    // Where `batch` goes: at once where `mayGoNow` and nothing waits ahead of it, else behind what
    // is queued (recorded as `record` says) or where an undecided trigger's outcome belongs.
    // `flushing`: the output side is sending the queue now.
    Placement place(const core::OutputBatch& batch, bool mayGoNow, const QueuedRecord& record, bool flushing)
    {
        // Nothing undecided, nothing queued: the common case, decided here.
        if (m_count == 0 && m_barrierAt < 0 && !m_barrierGone) {
            if (mayGoNow)
                return Placement{};
            fill(at(m_count++), batch, record);
            return Placement{Placement::Kind::Queued, true};
        }
        return placeBehind(batch, mayGoNow, record, flushing);
    }
    // A batch goes into a place of its own ahead of the first queued batch for which
    // `holdsDeferred(batch)` (false where there is none, or no room): a recovery's releases go
    // ahead of the input deferred for it.
    template <typename HoldsDeferred>
    bool placeAhead(const core::OutputBatch& batch, const QueuedRecord& record, HoldsDeferred&& holdsDeferred);
    // What goes for a batch placed Ahead: the queued presses of the keys it releases, taken out of
    // the queue (sent after it, a press would leave its key down), then its own events.
    void goesAhead(const core::OutputBatch& batch, core::OutputBatch& ahead);

    // ---- Sending
    // The batch that goes out next, taken off the queue (its place stays as it is until something
    // is queued again, so that a mapping's batch, which queues nothing while it is sent, goes out
    // from it); null when the queue is empty or its head waits for an undecided trigger's outcome
    // (`waits`).
    QueuedBatch* takeHead(bool& waits)
    {
        waits = m_count != 0 && at(0).barrier != 0;
        if (m_count == 0 || waits)
            return nullptr;
        QueuedBatch* head = &at(0);
        popFront();
        return head;
    }
    // A batch taken stopped at `from`: what is left of it goes back to the head.
    void putBackRest(const core::OutputBatch& batch, std::uint64_t from);

    // ---- Held-back events
    // Where an event held back goes: joined to the last batch where that is a mapping's with room
    // (`deferred` input opens a place of its own, so that a recovery's releases can go ahead of
    // it), else a place of its own. With every place taken, a release that must follow its press
    // (`mustFollow`) joins the last batch with room behind that press, found by
    // `holdsDownOf(batch)`.
    template <typename HoldsDown>
    HeldBackRoom roomForHeldBack(bool mustFollow, bool deferred, HoldsDown&& holdsDownOf) const;
    // Queues `event` where `room` says; deferred input goes ahead of the places kept for
    // undecided triggers: it is input the engine has yet to see, which may be what decides them.
    void addHeldBack(const core::OutputEvent& event, const HeldBackRoom& room, bool deferred);

    // ---- Triggers not yet decided
    // Input other than these triggers' own keys arrived while they are undecided: each gets its
    // place, in the order they began, ahead of that input; false where there was no room (the
    // input goes ahead of them, as it always could).
    bool inputWhileUndecided(const PendingTrigger* triggers, std::size_t count);
    // The trigger of `slot` is decided: its outcome takes its place while it is replayed (false:
    // it had none, and the outcome goes as any output).
    bool outcomeBegins(std::uint8_t slot);
    // The outcome was replayed.
    void outcomeEnds();
    // The triggers were let go without an outcome: what waited for them goes on. Only those of
    // `which` (bits by slot); all of them, and any outcome being replayed, where `which` is ~0.
    void triggersLetGo(std::uint32_t which);

    // ---- Resets. Every reset advances a counter; code that starts work which a reset must cut
    // short takes a mark first and asks afterwards whether one ran.
    std::uint64_t resets() const { return m_resets; }
    // What a reset keeps (returns whether anything is left). The rest of a batch being sent, from
    // `from` on, counts as queued ahead of the queue, recorded as `rest` says; `heldBack(event)`
    // tells held-back input still in the store.
    template <typename HeldBack>
    bool reset(ResetKeeps keeps, const core::OutputBatch* inFlight, std::uint64_t from, const QueuedRecord& rest,
               HeldBack&& heldBack);
    // Keeps the queued batches for which `keep(entry)` (which may change the batch) is true.
    template <typename Keep>
    void filter(Keep&& keep);
    // A soft reset: macro work goes but for the events `keep(event)` keeps, and the triggers'
    // places; a mapping's output and held-back events stay where they are.
    template <typename Keep>
    void dropMacroWork(Keep&& keep);
    // A macro run's batches keep only the events `keep(event)` keeps, and an awaited operation's
    // cancel; no reset is counted.
    template <typename Keep>
    void purgeMacroRuns(Keep&& keep);

    // Calls `each(event)` for every event queued, in order.
    template <typename Each>
    void forEachEvent(Each&& each) const
    {
        for (std::uint32_t n = 0; n < m_count; ++n) {
            const core::OutputBatch& queued = batch(n);
            for (std::uint64_t i = 0; i < queued.count; ++i)
                each(queued.events[i]);
        }
    }

private:
    QueuedBatch& at(std::uint32_t n) { return m_queue[(m_head + n) % kOutputQueueSize]; }
    const QueuedBatch& at(std::uint32_t n) const { return m_queue[(m_head + n) % kOutputQueueSize]; }
    Placement placeBehind(const core::OutputBatch& batch, bool mayGoNow, const QueuedRecord& record, bool flushing);
    // Appends events to the last queued batch when that is a mapping's batch with room and nothing
    // waits on it; `recordsNothing`: neither batch is recorded under a cause of its own.
    bool appendToTail(const core::OutputBatch& batch, bool recordsNothing);
    // With every place taken: joins the batch's events to the last queued batch when the two can
    // travel as one (no operation, no trigger waiting there, room for them); its output is then
    // recorded under the other's cause, but keeps its order.
    bool joinTailWhenFull(const core::OutputBatch& batch);
    // The engine's own press of `input` still queued with no release after it, taken out of the
    // queue (so that a release going ahead of the queue takes its press along); false when none.
    bool takeQueuedPress(core::InputId input, core::OutputEvent& press);
    // The head batch goes out now.
    void popFront();
    // Opens a place of its own at `n`, moving what is there and behind it back by one.
    QueuedBatch& insertAt(std::uint32_t n);
    // A place kept in the queue for the outcome of the trigger of `slot` (false when it is full).
    bool openBarrier(std::uint8_t slot);
    bool hasBarrier(std::uint8_t slot) const { return (m_barriers >> slot & 1u) != 0; }
    // Where the outcome's next batch goes: the kept place itself, or a new one right behind it;
    // null when the queue is full. `joined` is set when the batch may join the one there.
    QueuedBatch* barrierPlace(const core::OutputBatch& batch, bool recordsNothing, bool& joined);
    static void fill(QueuedBatch& entry, const core::OutputBatch& batch, const QueuedRecord& record);
    static void recordAs(QueuedBatch& entry, const QueuedRecord& record);
    static void clearEntry(QueuedBatch& entry);
    void empty();
    void forgetBarriers();
    template <typename HeldBack>
    bool keepOnlyHeldBack(const core::OutputBatch* inFlight, std::uint64_t from, HeldBack&& heldBack);
    template <typename HeldBack>
    bool keepTyped(const core::OutputBatch* inFlight, std::uint64_t from, const QueuedRecord& rest, HeldBack&& heldBack);

    std::array<QueuedBatch, kOutputQueueSize> m_queue{};
    std::uint32_t m_head = 0;
    std::uint32_t m_count = 0;
    std::uint64_t m_resets = 0;
    std::uint32_t m_barriers = 0; // trigger slots with a place kept in the queue
    int m_barrierAt = -1;         // while a trigger's outcome is replayed: its place in the queue
    bool m_barrierUsed = false;   // that place holds the outcome's first batch already
    bool m_barrierGone = false;   // that place went out while the outcome is still replayed
    std::array<core::OutputEvent, kKeptCapacity> m_kept{}; // scratch of keepOnlyHeldBack
};

// ---- Inline: every batch goes through these.

inline void OutputQueue::fill(QueuedBatch& entry, const core::OutputBatch& batch, const QueuedRecord& record)
{
    entry.batch.assign(batch);
    recordAs(entry, record);
}

inline void OutputQueue::recordAs(QueuedBatch& entry, const QueuedRecord& record)
{
    // The contexts are whole records; a mapping's batch sent while nobody observes never reads
    // them, and copying them in and out was a good part of the queue's cost.
    entry.hasContexts = record.contexts != nullptr;
    if (entry.hasContexts)
        entry.contexts = record.contexts->save();
    entry.step = record.step;
    entry.captureFlags = record.captureFlags;
    entry.barrier = 0;
}

inline void OutputQueue::popFront()
{
    m_head = (m_head + 1) % kOutputQueueSize;
    --m_count;
    if (m_barrierAt == 0)
        m_barrierGone = true;
    if (m_barrierAt >= 0)
        --m_barrierAt;
}

template <typename HoldsDeferred>
bool OutputQueue::placeAhead(const core::OutputBatch& batch, const QueuedRecord& record, HoldsDeferred&& holdsDeferred)
{
    if (m_count == kOutputQueueSize)
        return false;
    std::uint32_t first = 0;
    while (first < m_count && !holdsDeferred(this->batch(first)))
        ++first;
    if (first == m_count)
        return false;
    fill(insertAt(first), batch, record);
    return true;
}

template <typename HoldsDown>
HeldBackRoom OutputQueue::roomForHeldBack(bool mustFollow, bool deferred, HoldsDown&& holdsDownOf) const
{
    const auto hasRoom = [&](std::uint32_t n) {
        return isMappingBatch(batch(n)) && at(n).barrier == 0 && batch(n).count < core::kMaxBatchEvents;
    };
    HeldBackRoom room;
    const bool tailHasRoom = m_count != 0 && hasRoom(m_count - 1) && (!deferred || m_count == kOutputQueueSize);
    room.batch = tailHasRoom ? std::int64_t(m_count) - 1 : -1;
    if (room.batch < 0 && m_count == kOutputQueueSize && mustFollow) {
        for (std::uint32_t n = m_count; n-- > 0 && room.batch < 0;) {
            if (hasRoom(n))
                room.batch = n;
            else if (holdsDownOf(batch(n)))
                break; // none behind the press
        }
        room.outOfOrder = room.batch >= 0;
    }
    room.fits = room.batch >= 0 || m_count < kOutputQueueSize;
    return room;
}

template <typename Keep>
void OutputQueue::filter(Keep&& keep)
{
    std::uint32_t kept = 0;
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = at(n);
        if (!keep(entry))
            continue;
        if (kept != n)
            at(kept) = entry;
        ++kept;
    }
    m_count = kept;
}

template <typename Keep>
void OutputQueue::dropMacroWork(Keep&& keep)
{
    ++m_resets;
    filter([&](QueuedBatch& entry) {
        if (!isMappingBatch(entry.batch)) {
            std::uint64_t left = 0;
            for (std::uint64_t i = 0; i < entry.batch.count; ++i) {
                if (keep(entry.batch.events[i]))
                    entry.batch.events[left++] = entry.batch.events[i];
            }
            entry.batch.count = left;
            entry.batch.clearOperation();
        }
        entry.barrier = 0; // the triggers were released before
        return !entry.batch.empty();
    });
    forgetBarriers();
}

template <typename Keep>
void OutputQueue::purgeMacroRuns(Keep&& keep)
{
    filter([&](QueuedBatch& entry) {
        core::OutputBatch& batch = entry.batch;
        if (batch.owner != 0) {
            std::uint64_t kept = 0;
            for (std::uint64_t i = 0; i < batch.count; ++i) {
                if (keep(batch.events[i]))
                    batch.events[kept++] = batch.events[i];
            }
            batch.count = kept;
            if (batch.mode != core::kBatchModeCancel)
                batch.clearOperation();
        }
        return !batch.empty() || entry.barrier != 0;
    });
}

template <typename HeldBack>
bool OutputQueue::reset(ResetKeeps keeps, const core::OutputBatch* inFlight, std::uint64_t from,
                        const QueuedRecord& rest, HeldBack&& heldBack)
{
    switch (keeps) {
    case ResetKeeps::MappingsAndHeldBack:
        ++m_resets;
        // Macro work goes: the run ends with the old rules.
        filter([](const QueuedBatch& entry) { return isMappingBatch(entry.batch); });
        return false;
    case ResetKeeps::Typed:
        return keepTyped(inFlight, from, rest, heldBack);
    case ResetKeeps::HeldBack:
        break;
    }
    return keepOnlyHeldBack(inFlight, from, heldBack);
}

template <typename HeldBack>
bool OutputQueue::keepOnlyHeldBack(const core::OutputBatch* inFlight, std::uint64_t from, HeldBack&& heldBack)
{
    std::size_t kept = 0;
    const auto keep = [&](const core::OutputEvent& event) {
        if (!heldBack(event))
            return;
        if (kept < m_kept.size())
            m_kept[kept++] = event;
    };
    if (inFlight) {
        for (std::uint64_t i = from; i < inFlight->count; ++i)
            keep(inFlight->events[i]);
    }
    forEachEvent(keep);
    empty();
    for (std::size_t next = 0; next < kept; ++m_count) {
        QueuedBatch& entry = m_queue[m_count];
        clearEntry(entry);
        while (next < kept && entry.batch.append(m_kept[next]))
            ++next;
    }
    return m_count > 0;
}

template <typename HeldBack>
bool OutputQueue::keepTyped(const core::OutputBatch* inFlight, std::uint64_t from, const QueuedRecord& rest,
                            HeldBack&& heldBack)
{
    // Macro work goes, and the places kept for triggers: they were let go of before. What a
    // mapping sent for the user's keys stays with the user's keys held back, in order.
    ++m_resets;
    filter([](QueuedBatch& entry) {
        entry.barrier = 0;
        return isMappingBatch(entry.batch) && !entry.batch.empty();
    });
    forgetBarriers();
    if (inFlight == nullptr || from >= inFlight->count || !isMappingBatch(*inFlight))
        return m_count > 0;
    if (m_count == kOutputQueueSize)
        return keepOnlyHeldBack(inFlight, from, heldBack); // no place for the rest ahead: the user's keys only
    putBackRest(*inFlight, from);
    // The rest of a batch sent straight from its caller is recorded as the batch would have been;
    // one sent from its place in the queue, back in that place, keeps what it had there.
    if (&at(0).batch != inFlight)
        recordAs(at(0), rest);
    return true;
}

inline QueuedBatch& OutputQueue::insertAt(std::uint32_t n)
{
    for (std::uint32_t i = m_count; i > n; --i)
        at(i) = at(i - 1);
    ++m_count;
    if (m_barrierAt >= int(n))
        ++m_barrierAt;
    return at(n);
}

inline void OutputQueue::clearEntry(QueuedBatch& entry)
{
    entry.batch.count = 0;
    entry.batch.clearOperation();
    entry.hasContexts = false;
    entry.step = 0;
    entry.captureFlags = 0;
    entry.barrier = 0;
}

inline void OutputQueue::addHeldBack(const core::OutputEvent& event, const HeldBackRoom& room, bool deferred)
{
    if (room.batch >= 0) {
        at(std::uint32_t(room.batch)).batch.append(event);
        return;
    }
    std::uint32_t fresh = m_count;
    if (deferred) {
        fresh = 0;
        while (fresh < m_count && at(fresh).barrier == 0)
            ++fresh;
    }
    QueuedBatch& entry = insertAt(fresh);
    clearEntry(entry);
    entry.batch.append(event);
}

} // namespace vorna::windows
