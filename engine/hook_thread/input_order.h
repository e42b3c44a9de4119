// Keeping input in the order it happened. The engine's output for an event leaves after the hook
// call that produced it has returned, and SendInput puts it at the end of the system's input
// stream: behind whatever input was already waiting there. So while output of the engine is
// queued, or sent and not yet back through its own hooks, an event that would pass is held back:
// swallowed, and sent again behind that output, built so that only the injected flag tells the
// system it was sent again. The output side counts its own events out and back (they carry its
// marker); a held-back event keeps another program's marker, or none, so it is remembered as it
// was sent until it comes back, which is how the hooks know it for the engine's own. Plain fixed
// tables: hook thread only, no allocation.
#pragma once

#include "core/input_id.h"
#include "platform/win32.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

// When nothing sent has come back for this long, what is still out is taken as lost (a hook
// ahead of ours swallowed it, or ours was gone) and input stops waiting for it. The wait starts
// when a hook first finds output out, so that sending reads no clock. A burst of input
// ahead of our output delays its return by as long as the burst takes to pass the hooks: tens of
// thousands of events fit in this time. Losses while input goes on are found sooner, by the
// return of something sent later.
inline constexpr std::uint64_t kLostReturnMs = 2000;

// What a hook reports of one key, button or wheel event, reduced to what tells one such event
// from another.
struct ReturnSignature {
    std::uint64_t extraInfo = 0;
    std::uint32_t what = 0;   // key: virtual key with up and extended bits; mouse: the message
    std::uint32_t detail = 0; // key: scan code; mouse: the high word of mouseData
    std::uint32_t time = 0;   // 0: stamped by the system, so not compared
    // Not compared. A user's press sent again, by the engine's name for it: only once it is back
    // has the press reached the system, so that the user's own release lets it go.
    core::InputId press = 0;
    // Not compared. How many of its own events the output side had sent before this one: once
    // this is back, those are back or lost.
    std::uint64_t ownSentBefore = 0;

    // Whether `back`, reported by a hook, is the event this signature was taken of.
    bool matches(const ReturnSignature& back) const
    {
        return what == back.what && extraInfo == back.extraInfo && detail == back.detail &&
               (time == 0 || time == back.time);
    }
};

ReturnSignature signatureOf(const KBDLLHOOKSTRUCT& key);
ReturnSignature signatureOf(const MSLLHOOKSTRUCT& mouse, WPARAM message);
// What the hooks will report of an INPUT this program sends again.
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
// marked its own input still knows it. No pointer position: a button is sent again where the
// pointer is. False for pointer moves and anything else that is not sent again.
bool heldBackInputOf(const HookRecord& record, HeldBackInput& held);
// The input a key's hook record is for the system: its own virtual key, or numpad Enter.
core::InputId systemInputOf(const KBDLLHOOKSTRUCT& key);

// Held-back events sent and not yet seen come back through the hooks, oldest first. They come
// back in the order they were sent, so a returning event that matches a later entry means the
// earlier ones will not come back.
class ReturnRing {
public:
    static constexpr std::size_t kCapacity = 4096;
    // How far past lost entries a returning event is looked for.
    static constexpr std::size_t kSearchDepth = 256;

    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    // A full ring gives up its oldest entry.
    void push(const ReturnSignature& sent);
    // Takes the entry `back` is the return of, with every older one, into `taken`; false when it
    // is none of these.
    bool take(const ReturnSignature& back, ReturnSignature& taken);
    void clear() { m_head = m_count = 0; }

private:
    std::array<ReturnSignature, kCapacity> m_sent{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

// Held-back events waiting in the output queue, each in a slot that the queued event names. They
// leave in the order they were held back, so slots are taken and given back in that order.
class HeldBackStore {
public:
    static constexpr std::size_t kCapacity = 512;

    struct Entry {
        HeldBackInput held;
        ReturnSignature signature;
        bool tracked = false; // the output side keeps its down and up like those of its own keys
        bool used = false;
    };

    // The slot taken, or -1 when all are in use. `press`: the engine's input of a user's fresh
    // press, or 0 (kept in the signature).
    int put(const HeldBackInput& held, bool tracked, core::InputId press);
    const Entry& at(std::size_t slot) const { return m_entries[slot]; }
    void release(std::size_t slot);
    void clear();

private:
    std::array<Entry, kCapacity> m_entries{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

} // namespace vorna::windows
