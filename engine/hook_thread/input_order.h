// Keeping input in the order it happened. The engine's output for an event leaves after the hook
// call that produced it has returned, and SendInput puts it at the end of the system's input
// stream: behind whatever input was already waiting there. So while output of the engine is
// queued, or sent and not yet back through its own hooks, an event that would pass is held back:
// swallowed, and sent again behind that output, built so that only the injected flag tells the
// system it was sent again. Everything the output side sends, its own output and held-back
// events alike, is remembered as it was sent until it comes back: a held-back event keeps another
// program's marker, or none, and another program may send events with this program's marker, so
// only what was sent is counted back. Plain fixed tables: hook thread only, no allocation.
#pragma once

#include "core/input_id.h"
#include "platform/win32.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

// When the input stream has not moved for this long while something sent is still out (no hook
// call at all), what is out is taken as lost (a hook ahead of ours swallowed it, or ours was gone)
// and input stops waiting for it. Not the age of what is out: a burst ahead of our output delays
// its return by as long as the burst takes to pass the hooks, however slow a hook ahead of ours
// is, and each of its events shows the stream moving. The wait starts at the first hook call
// that finds something out, so that sending reads no clock. Losses while input goes on are found
// sooner, by the return of something sent later.
inline constexpr std::uint64_t kLostReturnMs = 2000;

// What a hook reports of one key, button or wheel event, reduced to what tells one such event
// from another.
struct ReturnSignature {
    std::uint64_t extraInfo = 0;
    std::uint32_t what = 0;   // key: virtual key with up and extended bits; mouse: the message
    std::uint32_t detail = 0; // key: scan code; mouse: the high word of mouseData
    std::uint32_t time = 0;   // 0: stamped by the system, so not compared
    // Not compared. A user's press or repeat sent again, by the engine's name for it, and the key
    // the system holds for it: only once it is back has the press reached the system, so that
    // the user's own release lets it go; the key is the user's again, no longer this program's.
    core::InputId press = 0;
    core::InputId system = 0;
    // Not compared. Everything the output side sends is numbered in sending order.
    std::uint64_t sequence = 0;

    // Whether `back`, reported by a hook, is the event this signature was taken of.
    bool matches(const ReturnSignature& back) const
    {
        return what == back.what && extraInfo == back.extraInfo && detail == back.detail &&
               (time == 0 || time == back.time);
    }
};

ReturnSignature signatureOf(const KBDLLHOOKSTRUCT& key);
ReturnSignature signatureOf(const MSLLHOOKSTRUCT& mouse, WPARAM message);
// What the hooks will report of an INPUT this program sends (its own output or an event sent
// again); the time is not compared when the system stamps it.
ReturnSignature signatureOfSent(const INPUT& input);

// The record a hook procedure is handling, for holding its event back; empty outside a hook and
// where the event must not be sent again.
struct HookRecord {
    const KBDLLHOOKSTRUCT* key = nullptr;
    const MSLLHOOKSTRUCT* mouse = nullptr;
    WPARAM message = 0;

    bool present() const { return key != nullptr || mouse != nullptr; }
};

// An event held back: the INPUT that sends it again, and the input it is down or up as for the
// system (the key its record names: a keypad key with NumLock off is the navigation key the
// system sees, not the keypad key the engine maps).
struct HeldBackInput {
    INPUT input{};
    core::InputId systemInput = 0;
    bool physical = false; // from the user, not injected by another program
};

// The INPUT that gives the system the same event again: the same virtual key, scan code,
// extended flag, direction and time (Alt-Gr's left Ctrl keeps its scan code, a keypad key its
// NumLock-off name, a character typed by another program its VK_PACKET form), the same button
// with its X-button data, the same wheel step; and the same extra info, so that a program that
// marked its own input still knows it (another program's unmarked input takes this program's
// marker, or its return could not be told from that program's next identical event). No pointer
// position: a button is sent again where the pointer is. False for pointer moves and anything
// else that is not sent again.
bool heldBackInputOf(const HookRecord& record, HeldBackInput& held);
// The input a key's hook record is for the system: its own virtual key, or numpad Enter.
core::InputId systemInputOf(const KBDLLHOOKSTRUCT& key);

// Events sent and not yet seen come back through the hooks, oldest first. They come back in the
// order they were sent, so a returning event that matches a later entry means the earlier ones
// will not come back. The output side keeps one ring for its own output and one for held-back
// input, so that what a hook ahead of ours swallows of the one never hides the other from the
// search; their numbers in sending order settle the one by the other. Room for everything a
// burst of input may have out at once: each of its events is held back behind the first output
// and sent again behind the whole burst.
class ReturnRing {
public:
    static constexpr std::size_t kCapacity = 32768;
    // How far past lost entries a returning event is looked for.
    static constexpr std::size_t kSearchDepth = 256;

    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    // False, and nothing given up, when the ring is full: an entry given up would make its event
    // look like new input when it came back.
    bool push(const ReturnSignature& sent);
    // Takes the entry `back` is the return of, with every older one, into `taken`; false when it
    // is none of these.
    bool take(const ReturnSignature& back, ReturnSignature& taken);
    // Gives up the entries numbered below `sequence`.
    void dropSentBefore(std::uint64_t sequence);
    // Whether a user's press of `system` (the key the system sees) is out.
    bool holdsPressOf(core::InputId system) const;
    void clear() { m_head = m_count = 0; }

private:
    std::array<ReturnSignature, kCapacity> m_sent{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

// Held-back events waiting in the output queue, each in a slot that the queued event names. They
// leave in the order they were held back, so slots are mostly taken and given back in that order.
class HeldBackStore {
public:
    static constexpr std::size_t kCapacity = 4096;

    struct Entry {
        HeldBackInput held;
        ReturnSignature signature;
        core::InputId input = 0;  // the engine's name for it
        std::uint8_t phase = 0;
        bool tracked = false;     // the output side keeps its down and up like those of its own keys
        bool used = false;
        std::uint64_t call = 0;   // the hook call that held it back (see OutputSink::hookCalled)
    };

    // The slot taken, or -1 when all are in use. `press`: the engine's input of a user's press or
    // repeat, or 0 (kept in the signature).
    int put(const HeldBackInput& held, bool tracked, core::InputId press, core::InputId input, std::uint8_t phase,
            std::uint64_t call);
    const Entry& at(std::size_t slot) const { return m_entries[slot]; }
    // Slots in use, from the oldest to the newest taken (some between may be free already).
    std::size_t size() const { return m_count; }
    void release(std::size_t slot);

private:
    std::array<Entry, kCapacity> m_entries{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

} // namespace vorna::windows
