// What the thread and the output side ask the order keeping between its moments: answers about
// what is queued and held back, never the queue or the store themselves. Nothing here changes
// anything.
#pragma once

#include "engine/hook_thread/order/input_order.h"

namespace vorna::windows {

class OrderView {
public:
    explicit OrderView(const InputOrder& order) : m_order(order) {}
    // What the thread's next wait minds.
    NextWait nextWait() const { return NextWait{m_order.awaiting(), m_order.nextDeadline()}; }
    // How many batches wait to go out.
    std::uint32_t queued() const { return m_order.m_queue.size(); }
    // The phase of the last event of `input` still queued, or -1 where none is.
    int lastQueuedPhase(core::InputId input) const
    {
        int phase = -1;
        m_order.m_queue.forEachEvent([&](const core::OutputEvent& event) {
            if (event.input == input)
                phase = event.phase;
        });
        return phase;
    }
    // Calls `each(input, phase)` for every event queued whose key the output side keeps as held
    // (the engine's own output, or held-back input it can release), in order.
    template <typename Each>
    void forEachKeptQueued(Each&& each) const
    {
        m_order.m_queue.forEachEvent([&](const core::OutputEvent& event) {
            if (event.resend == core::kEngineOutput || entryOf(event).tracked)
                each(event.input, event.phase);
        });
    }
    // Whether `event`, held-back input, was deferred: input yet to be handled when it comes back.
    bool deferred(const core::OutputEvent& event) const { return entryOf(event).unseen; }
    // Whether `event`, held-back input, waits for the judgement of its hook call, and what
    // follows it.
    bool waitsForJudgement(const core::OutputEvent& event) const
    {
        const HeldBackStore::Entry& entry = entryOf(event);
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
    const HeldBackStore::Entry& entryOf(const core::OutputEvent& event) const
    {
        return m_order.m_heldBack.at(std::size_t(event.resend) - 1);
    }
    const InputOrder& m_order;
};

inline OrderView InputOrder::view() const { return OrderView(*this); }

} // namespace vorna::windows
