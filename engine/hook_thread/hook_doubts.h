// What raises a doubt that the system dropped a hook of ours. The system drops one only after it
// gave up on a call to it, which nothing tells this program; what it leaves is the input that then
// reached the system with no hook of ours seeing it. Each kind is doubted on a witness of its own
// kind where one exists, so that input of one kind never hides the loss of the other:
// - the keyboard: raw input of a physical key that no keyboard call of ours had, once the stream
//   is past it (a later event of the user's reached us, or the system's last input is not older);
// - the mouse: the system's last input newer than every event our hooks had, where no key arrived
//   then;
// - both: a stand-still of the thread, shown by the clock, in a wait that came near the system's
//   hook time-out.
// A key another program's hook ahead of ours took (its hotkey) leaves raw input too: a doubt costs
// one probe (hook_chain.h), never a hook put back. Plain fixed tables; the hook path only notes
// what its calls had.
#pragma once

#include "engine/hook_thread/hook_chain.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vorna::windows {

// How long raw input may come after the hook call of its key; raw input of a key no call had that
// is not read by then never comes.
inline constexpr std::uint64_t kRawInputLagMs = 50;

class HookDoubts {
public:
    // ---- On the hook path
    // A call of ours met an event of the user's that arrived at `arrivalTick`; `served`: not a
    // spare's or a copy's call, but the installation that serves its kind (or one deferring it).
    void userEvent(HookKind kind, std::uint64_t arrivalTick, bool served)
    {
        // What any call met is never older than what the user's met.
        if (arrivalTick > m_newestUser) {
            m_newestUser = arrivalTick;
            m_newestMet = std::max(m_newestMet, arrivalTick);
        }
        if (kind == HookKind::Keyboard && served)
            ++slotFor(arrivalTick).seen;
    }
    // A call of ours met an injected event at `callTick` (it came by then).
    void injectedEvent(std::uint64_t callTick)
    {
        if (callTick > m_newestMet)
            m_newestMet = callTick;
    }

    // ---- In the thread's loop
    // Raw input of a physical key that arrived at `tick`.
    void keyArrived(std::uint64_t tick) { ++slotFor(tick).raw; }
    // The kinds to doubt by what reached the system: its last input (`lastInputTick`, 0 where it
    // could not be read) against what our calls had, and raw keys against our keyboard calls. Not
    // while an elevated window is in front (`elevated`), whose input no hook of ours sees. `since`
    // receives the tick of the oldest input that tells.
    std::uint8_t look(std::uint64_t nowTick, std::uint64_t lastInputTick, bool elevated, std::uint64_t& since);
    // Whether the thread, kept from running for `shownUs` as its clock shows, in a wait of `spanUs`
    // since it last looked for hook calls, may have had a call given up on: a wait near the
    // system's time-out (`timeoutUs`).
    static bool nearTheTimeOut(std::uint64_t shownUs, std::uint64_t spanUs, std::uint64_t timeoutUs);

private:
    // Keys of one tick: raw input read, and calls of ours that served them.
    struct Slot {
        std::uint64_t tick = 0;
        std::uint16_t raw = 0;
        std::uint16_t seen = 0;
    };
    static constexpr std::size_t kSlots = 256; // ticks apart: more than the loop ever leaves unread
    Slot& slotFor(std::uint64_t tick)
    {
        Slot& slot = m_slots[tick % kSlots];
        if (slot.tick != tick) {
            // An older tick's keys never judged: judged now, as their stream is surely past.
            if (slot.raw > slot.seen)
                m_evicted = m_evicted == 0 || slot.tick < m_evicted ? slot.tick : m_evicted;
            slot = Slot{tick, 0, 0};
        }
        return slot;
    }

    std::array<Slot, kSlots> m_slots{};
    std::uint64_t m_newestUser = 0; // the newest arrival of a user's event a call of ours met
    std::uint64_t m_newestMet = 0;  // the same for any event (an injected one by its call's tick)
    std::uint64_t m_evicted = 0;    // an unseen key pushed out before it was judged
    std::uint64_t m_lastInputJudged = 0;
    bool m_elevatedBefore = false;
};

} // namespace vorna::windows
