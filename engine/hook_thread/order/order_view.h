// What the output side reads of the order keeping between its moments: the queue, the held-back
// input in it, and whether a key's release of ours is still on its way. Nothing here changes
// anything.
#pragma once

#include "engine/hook_thread/order/input_order.h"

namespace vorna::windows {

class OrderView {
public:
    explicit OrderView(const InputOrder& order) : m_order(order) {}
    // How many batches wait to go out.
    std::uint32_t queued() const { return m_order.m_queue.size(); }
    // The batch at position `n` of the queue, counted from the next one to send.
    const core::OutputBatch& queuedBatch(std::uint32_t n) const { return m_order.m_queue.batch(n); }
    // Calls `each(event, kept)` for every event still queued, in order; `kept`: the output side
    // keeps its key as held (the engine's own output, or held-back input it can release).
    template <typename Each>
    void forEachQueued(Each&& each) const
    {
        m_order.m_queue.forEachEvent([&](const core::OutputEvent& event) {
            each(event, event.resend == core::kEngineOutput || heldBackAt(std::size_t(event.resend) - 1).tracked);
        });
    }
    // Calls `each(event, slot)` for every held-back event still queued, in order.
    template <typename Each>
    void forEachHeldBack(Each&& each) const
    {
        windows::forEachHeldBack(m_order.m_queue, m_order.m_heldBack, each);
    }
    const HeldBackStore::Entry& heldBackAt(std::size_t slot) const { return m_order.m_heldBack.at(slot); }
    // Whether `event`, held-back input, waits for the judgement of its hook call, and what
    // follows it.
    bool waitsForJudgement(const core::OutputEvent& event) const
    {
        const HeldBackStore::Entry& entry = heldBackAt(std::size_t(event.resend) - 1);
        return entry.used && entry.answer == CallAnswer::Open;
    }
    // Whether a user's press of `input` (the engine's name) is still held back: the system does
    // not hold that key yet.
    bool pressHeldBack(int inputIndex) const { return m_order.m_heldBack.pressHeldBack(inputIndex); }
    // Between hooksGoing and hooksGone: no release of the user's reaches the engine any more.
    bool hooksGoingAway() const { return m_order.m_hooksGoing; }
    // Calls `each(system)` for the key of every user's press sent again and still out whose
    // release was not sent after it.
    template <typename Each>
    void forEachPressOut(Each&& each) const
    {
        m_order.m_returns.forEachPressOut(each);
    }

private:
    const InputOrder& m_order;
};

inline OrderView InputOrder::view() const { return OrderView(*this); }

} // namespace vorna::windows
