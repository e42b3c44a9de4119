// What this program sends into the system's input stream and how it knows it again: the INPUT that
// gives the system an event it held back once more, and the signature a hook reports of an event,
// by which one that comes back is told from new input. Pure functions over the system's records.
#pragma once

#include "core/input_id.h"
#include "engine/mapping/injection_marker.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>

namespace vorna::windows {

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
    // Not compared. The key the system holds, for a user's release sent again.
    core::InputId released = 0;
    // Not compared. Everything the output side sends is numbered in sending order, and stamped
    // with the system's tick once it is in the stream (0 until then).
    std::uint64_t sequence = 0;
    std::uint64_t sentTick = 0;
    // Not compared. An event deferred: handled when it comes back, as the user's or as another
    // program's.
    bool unseen = false;
    bool unseenFromUser = false;

    // Whether `back`, reported by a hook, is the event this signature was taken of.
    bool matches(const ReturnSignature& back) const
    {
        return what == back.what && extraInfo == back.extraInfo && detail == back.detail &&
               (time == 0 || time == back.time);
    }
};

// How a key is told apart in a signature's `what`: a tag, its direction and extended flag, and
// its virtual key.
inline constexpr std::uint32_t kSignatureKeyTag = 0x1000000;
inline constexpr std::uint32_t kSignatureUpBit = 0x200000;
inline constexpr std::uint32_t kSignatureExtendedBit = 0x100000;
constexpr std::uint32_t signatureKeyWhat(std::uint32_t vk, bool up, bool extended)
{
    return kSignatureKeyTag | (up ? kSignatureUpBit : 0) | (extended ? kSignatureExtendedBit : 0) | (vk & 0xFFFF);
}

inline ReturnSignature signatureOf(const KBDLLHOOKSTRUCT& key)
{
    ReturnSignature s;
    s.extraInfo = std::uint64_t(key.dwExtraInfo);
    s.what = signatureKeyWhat(key.vkCode, (key.flags & LLKHF_UP) != 0, (key.flags & LLKHF_EXTENDED) != 0);
    s.detail = key.scanCode;
    s.time = key.time;
    return s;
}
ReturnSignature signatureOf(const MSLLHOOKSTRUCT& mouse, WPARAM message);
// What the hooks will report of an INPUT this program sends (its own output or an event sent
// again); the time is not compared when the system stamps it. Inline for a key by its virtual
// key, nearly all that is sent.
ReturnSignature signatureOfSentInput(const INPUT& input);
inline ReturnSignature signatureOfSent(const INPUT& input)
{
    if (input.type != INPUT_KEYBOARD || (input.ki.dwFlags & (KEYEVENTF_UNICODE | KEYEVENTF_SCANCODE)) != 0)
        return signatureOfSentInput(input);
    ReturnSignature s;
    s.what = signatureKeyWhat(input.ki.wVk, (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0,
                              (input.ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
    s.detail = input.ki.wScan;
    s.time = input.ki.time;
    s.extraInfo = std::uint64_t(input.ki.dwExtraInfo);
    return s;
}
// A key's up, or a button's (a wheel step is neither up nor a press with a key state).
bool isRelease(const ReturnSignature& sent);
// The code the system's key state keeps an event under (a key's virtual key, a button's), or 0
// for what has no such state (the wheel, a character another program typed).
std::uint16_t keyStateCodeOf(const ReturnSignature& event);
inline std::uint16_t keyStateCodeOf(const KBDLLHOOKSTRUCT& key)
{
    return key.vkCode > 0 && key.vkCode < 256 && key.vkCode != VK_PACKET ? std::uint16_t(key.vkCode) : 0;
}
std::uint16_t keyStateCodeOf(WPARAM mouseMessage, DWORD mouseData);
// The same for output by its input: a virtual key, the numpad's Enter (under Enter), a button.
std::uint16_t keyStateCodeOfInput(core::InputId input);
// Whether the mouse hook, rather than the keyboard's, sees events of this key state code: left,
// right, middle, X1, X2.
constexpr bool isButtonCode(std::size_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 5 || code == 6;
}

// The record a hook procedure is handling, for holding its event back; empty outside a hook and
// where the event must not be sent again.
struct HookRecord {
    const KBDLLHOOKSTRUCT* key = nullptr;
    const MSLLHOOKSTRUCT* mouse = nullptr;
    std::uint32_t message = 0; // the hook's message (every one fits 32 bits)
    bool user = false;         // the user's own input, not another program's

    HookRecord() = default;
    // Three words, copied in and out of every hook call's event.
    HookRecord(const KBDLLHOOKSTRUCT* keyRecord, const MSLLHOOKSTRUCT* mouseRecord, WPARAM hookMessage, bool fromUser)
        : key(keyRecord), mouse(mouseRecord), message(std::uint32_t(hookMessage)), user(fromUser)
    {
    }

    bool present() const { return key != nullptr || mouse != nullptr; }
    // A key's or a button's release.
    bool up() const
    {
        return key ? (key->flags & LLKHF_UP) != 0
                   : message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP || message == WM_XBUTTONUP;
    }
    // The code the system's key state keeps its event under, 0 none.
    std::uint16_t keyStateCode() const
    {
        return key ? keyStateCodeOf(*key) : mouse ? keyStateCodeOf(WPARAM(message), mouse->mouseData) : 0;
    }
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
// with its X-button data and the same wheel step. The user's input carries the marker, as
// everything this program sends does; another program's keeps its own mark, so that it still
// knows its input, and takes the marker where it had none, so that its return is told from that
// program's next identical event (where it keeps its mark, it is told by a time of its own, given
// as it goes out).
// No pointer position: a button is sent again where the pointer is. False for pointer moves and
// anything else that is not sent again.
// Inline for a key, nearly all that is held back.
inline bool heldBackInputOf(const HookRecord& record, HeldBackInput& held);
// The input a key's hook record is for the system: its own virtual key, or numpad Enter.
inline core::InputId systemInputOf(const KBDLLHOOKSTRUCT& key)
{
    return (key.flags & LLKHF_EXTENDED) != 0 && key.vkCode == VK_RETURN
               ? core::makeInputId(core::kClassKeyboard, core::kKindExtendedScanCode, core::kNumpadEnterCode)
               : core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, std::uint16_t(key.vkCode));
}
// The extra info an event is sent again with. The user's input carries the marker, as everything
// this program sends does. Another program's keeps its mark (a touch screen's, a text expander's),
// so that it still says what it says to that program; unmarked, it takes the marker too: returned
// unmarked, it could not be told from that program's next such event.
inline ULONG_PTR extraInfoSentAgain(ULONG_PTR extraInfo, bool user)
{
    return user || extraInfo == 0 ? ULONG_PTR(kInjectionMarker) : extraInfo;
}
bool heldBackMouseInputOf(const MSLLHOOKSTRUCT& mouse, WPARAM message, bool user, HeldBackInput& held);
// The release of a key or button held back pressed, stamped by the system as it goes out.
HeldBackInput upOf(const HeldBackInput& press);

inline bool heldBackInputOf(const HookRecord& record, HeldBackInput& held)
{
    held = HeldBackInput{};
    if (record.key == nullptr)
        return record.mouse != nullptr && heldBackMouseInputOf(*record.mouse, record.message, record.user, held);
    const KBDLLHOOKSTRUCT& key = *record.key;
    if (key.vkCode > 255)
        return false;
    const bool up = record.message == WM_KEYUP || record.message == WM_SYSKEYUP;
    KEYBDINPUT& ki = held.input.ki;
    held.input.type = INPUT_KEYBOARD;
    ki.wScan = WORD(key.scanCode);
    if (key.vkCode == VK_PACKET) {
        ki.dwFlags = KEYEVENTF_UNICODE; // a character another program typed: its unit is the scan code
    } else {
        ki.wVk = WORD(key.vkCode);
        ki.dwFlags = (key.flags & LLKHF_EXTENDED) != 0 ? KEYEVENTF_EXTENDEDKEY : 0;
    }
    if (up)
        ki.dwFlags |= KEYEVENTF_KEYUP;
    held.physical = record.user;
    ki.time = key.time;
    ki.dwExtraInfo = extraInfoSentAgain(key.dwExtraInfo, record.user);
    held.systemInput = systemInputOf(key);
    return true;
}

} // namespace vorna::windows
