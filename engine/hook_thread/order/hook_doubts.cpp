#include "engine/hook_thread/order/hook_doubts.h"

#include "platform/real_time.h"

namespace vorna::windows {

std::uint8_t HookDoubts::look(std::uint64_t nowTick, std::uint64_t lastInputTick, bool elevated, std::uint64_t& since)
{
    // What an elevated window in front had, while it was and up to the next look after, is its
    // own: no hook of ours sees it, nor its raw input.
    const bool elevatedSince = elevated || m_elevatedBefore;
    m_elevatedBefore = elevated;
    std::uint8_t kinds = 0;
    since = 0;
    const auto tells = [&](HookKind kind, std::uint64_t tick) {
        kinds |= hookBit(kind);
        since = since == 0 || tick < since ? tick : since;
    };
    if (m_evicted != 0 && !elevatedSince)
        tells(HookKind::Keyboard, m_evicted);
    m_evicted = 0;
    bool keyAtLastInput = false;
    for (Slot& slot : m_slots) {
        if (slot.tick == 0)
            continue;
        keyAtLastInput = keyAtLastInput || (slot.tick == lastInputTick && slot.raw != 0);
        // A key the stream is past: a later event of the user's reached us, or the system's last
        // input is not older, so it reached the system or was kept by a hook ahead of ours.
        const bool past = m_newestUser > slot.tick || (lastInputTick != 0 && lastInputTick >= slot.tick);
        if (slot.raw > slot.seen && past) {
            if (!elevatedSince)
                tells(HookKind::Keyboard, slot.tick);
            slot = Slot{};
        } else if (slot.raw != 0 && slot.raw <= slot.seen && past) {
            slot = Slot{}; // every key of it met a call of ours
        } else if (nowTick > slot.tick + 2 * kRawInputLagMs && slot.raw == 0) {
            slot = Slot{}; // calls whose raw input never came (none is sent for a key we sent)
        }
    }
    // Input reached the system after every event our hooks had, and it was no key: the mouse. Each
    // last input is judged once.
    if (lastInputTick != 0 && lastInputTick > m_lastInputJudged) {
        if (lastInputTick > m_newestMet && !keyAtLastInput && !elevatedSince)
            tells(HookKind::Mouse, lastInputTick);
        m_lastInputJudged = lastInputTick;
    }
    return kinds;
}

bool HookDoubts::nearTheTimeOut(std::uint64_t shownUs, std::uint64_t spanUs, std::uint64_t timeoutUs)
{
    // Under two steps of the clock the thread cannot show it stood still at all. Past that, a call
    // offered anywhere in the wait waited at most the whole of it.
    const std::uint64_t grain = 2 * platform::kRealTimeGrainUs;
    return shownUs >= grain && spanUs + grain >= timeoutUs;
}

void HookDoubts::readKeyStateOf(std::uint8_t kinds)
{
    for (std::uint16_t code = 1; m_keyState != nullptr && code < 256; ++code) {
        if ((kinds & hookBit(hookKindOfCode(code))) == 0)
            continue;
        m_systemDown[code] = m_keyState->down(code);
        m_downAsRead[code] = m_systemDown[code];
    }
}

} // namespace vorna::windows
