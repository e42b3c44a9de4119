// Input held back behind this program's own output, or deferred to be handled when it comes back:
// each event in a slot that its place in the output queue names, in the order it came, with what
// the system is to get (the INPUT sent again) and who is to let go of its key. Decides when an
// entry may leave (its hook call judged), what is left of one whose call the system passed on
// itself, and which releases go nowhere because their press never reached the system. Counts per
// key what waits here, so that a release never overtakes its own press. Plain fixed tables, hook
// thread only.
#pragma once

#include "engine/hook_thread/order/order_terms.h"
#include "engine/hook_thread/order/sent_input.h"
#include "engine/mapping/input_index.h"
#include "engine/mapping/output_batch.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

// What becomes of a held-back event as its turn to go out comes.
enum class Leave : std::uint8_t {
    Wait,           // its call is not judged yet: it and what follows wait
    Send,           // it goes out now
    Skip,           // nothing is left of it
    PassedOn,       // the system passed it on when it gave up on its call: it is not sent again
    DroppedRelease, // a release whose press never reached the system: not sent either
};

struct Departure;

class HeldBackStore {
public:
    static constexpr std::size_t kCapacity = 4096;

    struct Entry {
        HeldBackInput held;
        ReturnSignature signature;
        core::InputId input = 0;  // the engine's name for it
        std::uint8_t phase = 0;
        bool tracked = false;     // the output side keeps its down and up like those of its own keys
        bool unseen = false;      // deferred: the engine handles it when it comes back
        bool again = false;       // deferred input back, deferred once more (see Returns::behind)
        bool used = false;
        bool awaitsProbe = false; // see awaitProbe
        CallAnswer answer = CallAnswer::Open;
    };

    // The slot taken, or -1 when all are in use. `press`: the engine's input of a user's press or
    // repeat, or 0 (kept in the signature). `unseen`: deferred, handled when it comes back.
    int put(const HeldBackInput& held, bool tracked, core::InputId press, core::InputId input, std::uint8_t phase,
            bool unseen);
    const Entry& at(std::size_t slot) const { return m_entries[slot]; }
    // Slots in use, from the oldest to the newest taken (some between may be free already).
    std::size_t size() const { return m_count; }
    // The judgement of the call that held the event of `slot` back, while it waits.
    void answer(std::size_t slot, CallAnswer answer)
    {
        Entry& entry = m_entries[slot];
        if (entry.used && entry.answer == CallAnswer::Open)
            entry.answer = answer;
    }
    void deferredOnceMore(std::size_t slot) { m_entries[slot].again = true; }
    // The key state says the system took the call of `slot`, which holds only where its hook was
    // kept: the event waits, unjudged, until a probe of its kind shows that (settleAwaiting).
    void awaitProbe(std::size_t slot)
    {
        Entry& entry = m_entries[slot];
        if (!entry.used || entry.answer != CallAnswer::Open || entry.awaitsProbe)
            return;
        entry.awaitsProbe = true;
        ++m_awaitingProbe;
    }
    // A press judged taken and still to go out, of a kind whose hook has come in doubt: had the
    // system dropped that hook after the press's call, its release may have passed it unseen, and
    // the press sent now would come after it and leave its key down. Its judgement waits for the
    // probe like the above, which sends an up behind it where the hook is found gone.
    void awaitProbeOfPress(std::size_t slot)
    {
        Entry& entry = m_entries[slot];
        if (!entry.used || entry.unseen || entry.phase == core::kPhaseUp || entry.answer != CallAnswer::Taken ||
            keyStateCodeOf(entry.signature) == 0)
            return;
        entry.answer = CallAnswer::Open;
        entry.awaitsProbe = true;
        ++m_awaitingProbe;
    }
    // The same for every such press of the keys (or buttons: `mouse`).
    void awaitProbeOfPresses(bool mouse);
    bool awaitingProbe() const { return m_awaitingProbe != 0; }
    // Every event of the keys (or buttons: `mouse`) awaiting a probe is judged `answer`; returns
    // how many.
    std::size_t settleAwaiting(bool mouse, CallAnswer answer);
    // The entry goes without being sent (a stop that keeps only whole presses).
    void drop(std::size_t slot);

    // The event of `slot` is next to go out: whether it may, and what is left of it. It leaves
    // the store unless it waits; `departure` then holds its entry.
    Leave leave(std::size_t slot, Departure& departure);
    // A held-back press could not be sent: its release goes nowhere either.
    void sendFailed(const Entry& entry);
    // True (once) for the key of a held-back press that could not be sent: its release goes
    // nowhere either.
    bool dropsReleaseOf(core::InputId systemInput);
    bool dropsAny() const { return m_droppedCount != 0; }

    // Whether a user's press of `input` (the engine's name) is still held back: the system does not
    // hold that key yet.
    bool pressHeldBack(int inputIndex) const { return m_pressesHeldBack[std::size_t(inputIndex)] != 0; }
    // Whether a down of `system` (the key the system sees) waits here: its release may not pass it.
    bool downHeldBack(int systemIndex) const { return m_downsHeldBack[std::size_t(systemIndex)] != 0; }
    // Deferred user's input still here.
    std::size_t deferredHeld() const { return m_deferredHeld; }

    // ---- Deferred presses whose release was not deferred after them, by key-state code, with
    // the installation of ours each came through: where that installation is lost, its release may
    // have passed it unseen.
    struct DeferredPress {
        HeldBackInput held;
        std::uint32_t through = 0;
    };
    // An event of `code` was deferred through `installation`; a press deferred again (`back`)
    // keeps the installation it first came through.
    void deferredEvent(std::uint16_t code, const HeldBackInput& held, bool up, bool back, std::uint32_t installation)
    {
        const std::uint32_t through = back && !up && m_deferredDown.test(code) ? m_deferredPress[code].through : installation;
        m_deferredDown.set(code, !up);
        m_deferredPress[code] = DeferredPress{held, through};
    }
    // Every release of the keys (or buttons: `mouse`) is seen from now on.
    void forgetDeferredPresses(bool mouse);
    bool anyDeferredPress() const { return m_deferredDown.any(); }
    // Calls `each(code, press)` for every deferred press without its release; where it returns
    // true, the press is forgotten.
    template <typename Each>
    void takeDeferredPresses(Each&& each)
    {
        for (std::uint16_t code = 1; code < m_deferredDown.size(); ++code) {
            if (m_deferredDown.test(code) && each(code, m_deferredPress[code]))
                m_deferredDown.reset(code);
        }
    }

private:
    void release(std::size_t slot);
    void markDropped(std::size_t index, bool dropped);

    std::array<Entry, kCapacity> m_entries{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_deferredHeld = 0;
    std::size_t m_awaitingProbe = 0;
    // Per input index: the user's presses held back and not yet sent. The engine took them as
    // pass-through sources when it saw them, but the system does not hold those keys yet.
    std::array<std::uint16_t, kInputIndexCount> m_pressesHeldBack{};
    // Per key the system sees: held-back downs not yet sent, whose releases may not pass them.
    std::array<std::uint16_t, kInputIndexCount> m_downsHeldBack{};
    std::bitset<kInputIndexCount> m_droppedPresses; // by the key the system sees
    std::uint32_t m_droppedCount = 0;
    std::bitset<256> m_deferredDown;
    std::array<DeferredPress, 256> m_deferredPress{};
};

// A held-back event leaving the store to be sent: the store's own entry, freed but not written
// again until the next event is held back, so the flush sends it at once.
struct Departure {
    HeldBackStore::Entry* entry = nullptr;
};

inline int HeldBackStore::put(const HeldBackInput& held, bool tracked, core::InputId press, core::InputId input,
                       std::uint8_t phase, bool unseen)
{
    const std::size_t slot = (m_head + m_count) % kCapacity;
    if (m_count == kCapacity || m_entries[slot].used)
        return -1;
    // Every field written once: an entry is taken for each event held back.
    Entry& entry = m_entries[slot];
    entry.held = held;
    entry.signature = signatureOfSent(held.input);
    entry.input = input;
    entry.phase = phase;
    entry.tracked = tracked;
    entry.unseen = unseen;
    entry.again = false;
    entry.used = true;
    entry.awaitsProbe = false;
    entry.answer = CallAnswer::Open;
    entry.signature.press = press;
    entry.signature.system = press != 0 ? held.systemInput : 0;
    entry.signature.released = phase == core::kPhaseUp && tracked ? held.systemInput : 0;
    entry.signature.unseen = unseen;
    entry.signature.unseenFromUser = unseen && held.physical;
    ++m_count;
    if (unseen)
        ++m_deferredHeld;
    if (press != 0 && phase == core::kPhaseDown)
        ++m_pressesHeldBack[std::size_t(inputIndex(press))];
    if (const int system = inputIndex(held.systemInput); phase != core::kPhaseUp && system >= 0)
        ++m_downsHeldBack[std::size_t(system)];
    return int(slot);
}

inline void HeldBackStore::release(std::size_t slot)
{
    Entry& entry = m_entries[slot];
    entry.used = false;
    if (entry.unseen)
        --m_deferredHeld;
    if (entry.awaitsProbe) {
        entry.awaitsProbe = false;
        --m_awaitingProbe;
    }
    if (entry.signature.press != 0 && entry.phase == core::kPhaseDown)
        --m_pressesHeldBack[std::size_t(inputIndex(entry.signature.press))];
    if (const int system = inputIndex(entry.held.systemInput); entry.phase != core::kPhaseUp && system >= 0)
        --m_downsHeldBack[std::size_t(system)];
    while (m_count != 0 && !m_entries[m_head].used) {
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
}

inline Leave HeldBackStore::leave(std::size_t slot, Departure& departure)
{
    Entry& entry = m_entries[slot];
    if (!entry.used)
        return Leave::Skip;
    if (entry.answer == CallAnswer::Open)
        return Leave::Wait;
    departure = Departure{&entry};
    release(slot);
    if (entry.answer == CallAnswer::Passed)
        return Leave::PassedOn;
    const int index = entry.tracked ? inputIndex(entry.held.systemInput) : -1;
    if (index >= 0 && entry.phase == core::kPhaseUp && m_droppedPresses.test(std::size_t(index))) {
        // Its press never reached the system: neither does the release.
        markDropped(std::size_t(index), false);
        return Leave::DroppedRelease;
    }
    return Leave::Send;
}

inline void HeldBackStore::markDropped(std::size_t index, bool dropped)
{
    if (m_droppedPresses.test(index) == dropped)
        return;
    m_droppedPresses.set(index, dropped);
    m_droppedCount = dropped ? m_droppedCount + 1 : m_droppedCount - 1;
}

} // namespace vorna::windows
