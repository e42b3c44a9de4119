#include "engine/hook_thread/order/held_back_store.h"

namespace vorna::windows {

void HeldBackStore::drop(std::size_t slot)
{
    release(slot);
}

std::size_t HeldBackStore::settleAwaiting(bool mouse, CallAnswer answer)
{
    std::size_t settled = 0;
    for (std::size_t i = 0; i < m_count && m_awaitingProbe != 0; ++i) {
        Entry& entry = m_entries[(m_head + i) % kCapacity];
        if (!entry.used || !entry.awaitsProbe || isButtonCode(keyStateCodeOf(entry.signature)) != mouse)
            continue;
        entry.awaitsProbe = false;
        entry.answer = answer;
        --m_awaitingProbe;
        ++settled;
    }
    return settled;
}

void HeldBackStore::awaitProbeOfPresses(bool mouse)
{
    for (std::size_t i = 0; i < m_count; ++i) {
        const std::size_t slot = (m_head + i) % kCapacity;
        if (isButtonCode(keyStateCodeOf(m_entries[slot].signature)) == mouse)
            awaitProbeOfPress(slot);
    }
}

void HeldBackStore::sendFailed(const Entry& entry)
{
    const int index = entry.tracked ? inputIndex(entry.held.systemInput) : -1;
    if (index >= 0 && entry.phase != core::kPhaseUp)
        markDropped(std::size_t(index), true);
}

bool HeldBackStore::dropsReleaseOf(core::InputId systemInput)
{
    const int index = inputIndex(systemInput);
    if (index < 0 || !m_droppedPresses.test(std::size_t(index)))
        return false;
    markDropped(std::size_t(index), false);
    return true;
}

void HeldBackStore::forgetDeferredPresses(bool mouse)
{
    for (std::uint16_t code = 1; code < m_deferredDown.size(); ++code) {
        if (isButtonCode(code) == mouse)
            m_deferredDown.reset(code);
    }
}

} // namespace vorna::windows
