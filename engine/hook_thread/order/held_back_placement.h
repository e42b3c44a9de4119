// Where input held back or deferred goes in the output queue, and whether it may go there at all.
// The bounds keep room for the releases of presses that wait in the store or were sent again and
// are not back: such a release may never pass its press, or its key would stay down. A release
// joins a mapping's batch that holds its key's press back, rather than go ahead of it; a
// recovery's batch goes ahead of the first queued batch that holds deferred input. What passes out
// of order on the way is counted. Hook thread only, no allocation.
#pragma once

#include "engine/hook_thread/order/held_back_store.h"
#include "engine/hook_thread/order/loss_ups.h"
#include "engine/hook_thread/order/output_queue.h"
#include "engine/hook_thread/order/returns.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

class HeldBackPlacement {
public:
    // `overflows` counts what passes out of order (the backend's `orderOverflows`).
    HeldBackPlacement(OutputQueue& queue, HeldBackStore& store, const Returns& returns,
                      std::atomic<std::uint64_t>& overflows)
        : m_queue(queue), m_store(store), m_returns(returns), m_overflows(overflows)
    {
    }

    // Puts `held` in the store and queues it behind what is queued: its slot, or -1 where a bound
    // is reached (counted). `input`: the engine's name for it; `userPress`: a user's press or repeat
    // the engine sees; `unseen`: deferred, handled when it comes back.
    int enqueue(const HeldBackInput& held, core::InputId input, std::uint8_t phase, bool tracked, bool userPress,
                bool unseen);
    // Each up, sent as it is behind what is queued: no hook call judges it.
    void enqueueUps(const UpsBehind& ups, bool unseen);
    // A recovery's batch in a place of its own ahead of the first queued batch that holds deferred
    // input (false where there is none, or no room).
    bool aheadOfDeferred(const core::OutputBatch& batch, const QueuedRecord& record);
private:
    // Whether `batch` holds back a press or repeat of `system` (the key the system sees).
    bool holdsHeldBackDownOf(const core::OutputBatch& batch, core::InputId system) const;

    OutputQueue& m_queue;
    HeldBackStore& m_store;
    const Returns& m_returns;
    std::atomic<std::uint64_t>& m_overflows;
};

} // namespace vorna::windows
