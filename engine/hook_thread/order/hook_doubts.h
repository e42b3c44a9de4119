// What raises a doubt that the system dropped a hook of ours. The system drops one only after it
// gave up on a call to it, which nothing tells this program; what it leaves is the input that then
// reached the system with no hook of ours seeing it. Each kind is doubted on a witness of its own
// kind where one exists, so that input of one kind never hides the loss of the other:
// - the keyboard: raw input of a physical key that no keyboard call of ours had, once the stream
//   is past it (a later event of the user's reached us, or the system's last input is not older);
// - the mouse: the system's last input newer than every event our hooks had, where no key arrived
//   then;
// - either: a key or button down at the system that no call of ours passed down, or one a call of
//   ours passed down that is up there (the key state, looked at now and then);
// - both: a stand-still of the thread, shown by the clock, in a wait that came near the system's
//   hook time-out.
// A key another program's hook ahead of ours took (its hotkey) leaves raw input too: a doubt costs
// one probe (hook_chain.h), never a hook put back. The key state also tells what became of a mapped
// press whose call the system may have given up on: one it passed on anyway goes up again. Plain
// fixed tables; the hook path only notes what its calls had.
#pragma once

#include "engine/hook_thread/order/order_terms.h"
#include "engine/hook_thread/order/sent_input.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

namespace vorna::windows {

// How long raw input may come after the hook call of its key; raw input of a key no call had that
// is not read by then never comes.
inline constexpr std::uint64_t kRawInputLagMs = 50;
// How often the thread looks at the key state for a key that reached the system past our hooks.
inline constexpr std::uint64_t kKeyStateLookMs = 500;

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

    // ---- The key state: what the system holds down by what passed the hooks (key state codes),
    // against what it shows.
    // Where the key state is read; what the system holds down now is the starting point.
    void setKeyState(const SystemKeyState* keyState)
    {
        m_keyState = keyState;
        m_systemDown.fill(false);
        readKeyStateOf(kBothHooks);
    }
    const SystemKeyState* keyState() const { return m_keyState; }
    // Takes what the system's key state shows of the keys and buttons of `kinds` as it is.
    void readKeyStateOf(std::uint8_t kinds);
    // Whether the system holds the key `code` by what passed the hooks: what it held before a
    // call tells whether its key state after the call can settle it.
    bool systemHolds(std::uint16_t code) const { return m_systemDown[code]; }
    // A call of ours passed the key `code` on, down or up.
    void passedOn(std::uint16_t code, bool down)
    {
        m_systemDown[code] = down;
        m_downAsRead[code] = false;
    }
    // Whether the key state is due a look at `tickMs` (every kKeyStateLookMs).
    bool keyStateLookDue(std::uint64_t tickMs)
    {
        if (tickMs < m_nextKeyStateLookTick || m_keyState == nullptr)
            return false;
        m_nextKeyStateLookTick = tickMs + kKeyStateLookMs;
        return true;
    }
    // The kinds (bits of hookBit) with a key or button down at the system that no call of ours
    // passed down, or one a call of ours passed down that is up there; not a key for which
    // `unsettled(code)` (its latest event may still be on its way, or something of it is out).
    template <typename Unsettled>
    std::uint8_t kindsMovedUnseen(Unsettled&& unsettled) const;

    // Mapped presses (swallowed, nothing held back to send again) whose call the key state could
    // not settle yet: the system may have passed one on as it gave up on the call, and then holds
    // the key though the engine meant it never to be down. Looked at again once it can tell, and
    // as a loss of their kind is recovered (before the recovery reads the key as the user's).
    void pressInDoubt(std::uint16_t code) { m_pressesInDoubt.set(code); }
    bool anyPressInDoubt() const { return m_pressesInDoubt.any(); }
    void forgetPressesInDoubt() { m_pressesInDoubt.reset(); }
    // Those of `kinds` the key state can tell now (not where `unsettled(code)`): each the system
    // holds was passed on, and goes up.
    template <typename Unsettled>
    void settlePressesInDoubt(std::uint8_t kinds, Unsettled&& unsettled);
    // A press the engine swallowed was passed on by the system anyway: it goes up at once.
    void passedPress(std::uint16_t code)
    {
        m_passedPresses.set(code);
        m_passedPressesDue = true;
    }
    bool passedPressesDue() const { return m_passedPressesDue; }
    // Keys and buttons (by key-state code) to go up at once; false when there are none.
    bool takePassedPresses(std::bitset<256>& codes)
    {
        codes = m_passedPresses;
        m_passedPresses.reset();
        m_passedPressesDue = false;
        return codes.any();
    }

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

    const SystemKeyState* m_keyState = nullptr;
    std::array<bool, 256> m_systemDown{};
    std::array<bool, 256> m_downAsRead{}; // down as the key state was read, not by a call of ours since
    std::uint64_t m_nextKeyStateLookTick = 0;
    std::bitset<256> m_pressesInDoubt;
    std::bitset<256> m_passedPresses;
    bool m_passedPressesDue = false;
};

// The kind whose hook sees events of the key-state `code`.
inline HookKind hookKindOfCode(std::size_t code)
{
    return isButtonCode(code) ? HookKind::Mouse : HookKind::Keyboard;
}

template <typename Unsettled>
std::uint8_t HookDoubts::kindsMovedUnseen(Unsettled&& unsettled) const
{
    std::uint8_t kinds = 0;
    // Only what passed the whole chain changes the key state. The generic Shift, Ctrl and Alt
    // follow their sided keys; a character typed has no key of its own; the probe's key is ours.
    for (std::uint16_t code = 1; m_keyState != nullptr && code < 256; ++code) {
        if (code == 16 || code == 17 || code == 18 || code == VK_PACKET || code == kProbeKey)
            continue;
        const bool down = m_keyState->down(code);
        // A key read as down at a recovery may have been let go by an event that entered the
        // chain before it: only a key a call of ours passed down tells by coming up.
        if (down == m_systemDown[code] || (!down && m_downAsRead[code]) || unsettled(code))
            continue;
        kinds |= hookBit(hookKindOfCode(code));
    }
    return kinds;
}

template <typename Unsettled>
void HookDoubts::settlePressesInDoubt(std::uint8_t kinds, Unsettled&& unsettled)
{
    for (std::uint16_t code = 1; code < m_pressesInDoubt.size(); ++code) {
        if (!m_pressesInDoubt.test(code) || (kinds & hookBit(hookKindOfCode(code))) == 0)
            continue;
        if (m_keyState != nullptr && unsettled(code))
            continue; // the key state cannot tell yet
        m_pressesInDoubt.reset(code);
        // Down at the system though no call of ours passed it down: the system passed it on.
        if (m_keyState != nullptr && m_keyState->down(code) && !m_systemDown[code])
            passedPress(code);
    }
}

} // namespace vorna::windows
