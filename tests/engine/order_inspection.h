// The tests' look inside the order keeping: the queue's batches and the held-back entries, which
// the engine itself only asks about (OrderView).
#pragma once

#include "engine/hook_thread/order/order_view.h"

namespace vorna::windows {

class OrderInspection {
public:
    explicit OrderInspection(const InputOrder& order) : m_order(order) {}
    // The batch at position `n` of the queue, counted from the next one to send.
    const core::OutputBatch& queuedBatch(std::uint32_t n) const { return m_order.m_queue.batch(n); }
    // Calls `each(event, slot)` for every held-back event still queued, in order.
    template <typename Each>
    void forEachHeldBack(Each&& each) const
    {
        windows::forEachHeldBack(m_order.m_queue, m_order.m_heldBack, each);
    }
    const HeldBackStore::Entry& heldBackAt(std::size_t slot) const { return m_order.m_heldBack.at(slot); }

private:
    const InputOrder& m_order;
};

} // namespace vorna::windows
