#include "engine/hook_thread/order/held_back_placement.h"

#include "core/input_id.h"

#include <cstdlib>

namespace vorna::windows {

int HeldBackPlacement::enqueue(const HeldBackInput& held, core::InputId input, std::uint8_t phase, bool tracked,
                               bool userPress, bool unseen)
{
    const int system = inputIndex(held.systemInput);
    const bool mustFollow = phase == core::kPhaseUp && system >= 0 &&
                            (m_store.downHeldBack(system) || m_returns.pressOut(held.systemInput));
    const std::size_t reserve = mustFollow ? 0 : kInputIndexCount;
    const HeldBackRoom room = m_queue.roomForHeldBack(mustFollow, unseen, [&](const core::OutputBatch& batch) {
        return holdsHeldBackDownOf(batch, held.systemInput);
    });
    if (room.outOfOrder)
        countUnordered(m_overflows);
    if (m_store.size() + reserve >= HeldBackStore::kCapacity ||
        m_returns.heldBackOut() + m_store.size() + reserve >= ReturnRing::kCapacity || !room.fits) {
        countUnordered(m_overflows);
        return -1;
    }
    const int slot = m_store.put(held, tracked, userPress ? input : 0, input, phase, unseen);
    if (slot < 0) {
        countUnordered(m_overflows);
        return -1;
    }
    const std::uint32_t amount = core::isWheelInput(held.systemInput)
                                     ? std::uint32_t(std::abs(std::int32_t(held.input.mi.mouseData)))
                                     : core::kDefaultOutputAmount;
    m_queue.addHeldBack(core::OutputEvent{held.systemInput, phase, core::HeldBackSlot(slot + 1), amount}, room, unseen);
    return slot;
}

void HeldBackPlacement::enqueueUps(const UpsBehind& ups, bool unseen)
{
    for (std::size_t i = 0; i < ups.count; ++i) {
        const HeldBackInput& held = ups.ups[i].held;
        const int slot = enqueue(held, held.systemInput, core::kPhaseUp, ups.ups[i].tracked, false, unseen);
        if (slot >= 0)
            m_store.answer(std::size_t(slot), CallAnswer::Taken);
    }
}

bool HeldBackPlacement::aheadOfDeferred(const core::OutputBatch& batch, const QueuedRecord& record)
{
    return m_queue.placeAhead(batch, record, [&](const core::OutputBatch& queued) {
        for (std::uint64_t i = 0; i < queued.count; ++i) {
            if (stillHeld(m_store, queued.events[i]) && m_store.at(std::size_t(queued.events[i].resend) - 1).unseen)
                return true;
        }
        return false;
    });
}

bool HeldBackPlacement::holdsHeldBackDownOf(const core::OutputBatch& batch, core::InputId system) const
{
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        const core::OutputEvent& event = batch.events[i];
        if (event.phase != core::kPhaseUp && event.input == system && stillHeld(m_store, event))
            return true;
    }
    return false;
}

} // namespace vorna::windows
