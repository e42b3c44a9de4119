/*
 * Turns a low-level mouse hook record into the INPUT that sends it again, and reduces hook records
 * and INPUTs about to be sent to ReturnSignatures, so an event coming back through the hooks can
 * be matched to what was sent. A signature packs a key or mouse tag bit with the virtual key or
 * message into `what`. keyStateCodeOf and isRelease read the key-state code and the direction
 * straight from that field. upOf derives a release from a held-back press. The functions keep no
 * state of their own; heldBackMouse writes only into the HeldBackInput it is given.
 */
#include "engine/hook_thread/order/sent_input.h"

#include "engine/mapping/injection_marker.h"

namespace vorna::windows {

namespace {

constexpr std::uint32_t kKeyTag = kSignatureKeyTag;
// A bit apart from the key tag, so a mouse signature's `what` never tests as a key in
// keyStateCodeOf or isRelease.
constexpr std::uint32_t kMouseTag = 0x2000000;
constexpr std::uint32_t kUpBit = kSignatureUpBit;

constexpr std::uint32_t keyWhat(std::uint32_t vk, bool up, bool extended)
{
    return signatureKeyWhat(vk, up, extended);
}

// Mouse messages and the flags that send them again; X buttons carry their number in mouseData.
struct MouseAction {
    WPARAM message;
    DWORD flag;
};

constexpr MouseAction kMouseActions[] = {
    {WM_LBUTTONDOWN, MOUSEEVENTF_LEFTDOWN},     {WM_LBUTTONUP, MOUSEEVENTF_LEFTUP},
    {WM_RBUTTONDOWN, MOUSEEVENTF_RIGHTDOWN},    {WM_RBUTTONUP, MOUSEEVENTF_RIGHTUP},
    {WM_MBUTTONDOWN, MOUSEEVENTF_MIDDLEDOWN},   {WM_MBUTTONUP, MOUSEEVENTF_MIDDLEUP},
    {WM_XBUTTONDOWN, MOUSEEVENTF_XDOWN},        {WM_XBUTTONUP, MOUSEEVENTF_XUP},
    {WM_MOUSEWHEEL, MOUSEEVENTF_WHEEL},         {WM_MOUSEHWHEEL, MOUSEEVENTF_HWHEEL},
};

core::InputId buttonId(std::uint16_t number)
{
    return core::makeInputId(core::kClassMouseButton, core::kKindMouseButton, number);
}

// The high word is the signed wheel delta or the X button number. A WM_MOUSEWHEEL of -120 gives
// direction 2 (down), and a WM_MOUSEHWHEEL of 120 gives 4. XBUTTON1 and XBUTTON2 become buttons 4
// and 5.
core::InputId systemMouseInput(WPARAM message, std::int16_t high)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return buttonId(1);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return buttonId(2);
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return buttonId(3);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        return buttonId(std::uint16_t(3 + high));
    case WM_MOUSEWHEEL:
        return core::makeInputId(core::kClassWheel, core::kKindWheel, high > 0 ? 1 : 2);
    default: // WM_MOUSEHWHEEL
        return core::makeInputId(core::kClassWheel, core::kKindWheel, high > 0 ? 4 : 3);
    }
}

bool heldBackMouse(const MSLLHOOKSTRUCT& mouse, WPARAM message, bool user, HeldBackInput& held)
{
    // Read as signed: a wheel delta of -120 arrives as 0xFF88 and becomes -120 here.
    const std::int16_t high = std::int16_t(std::uint16_t(mouse.mouseData >> 16));
    const bool xButton = message == WM_XBUTTONDOWN || message == WM_XBUTTONUP;
    // Only the two defined X buttons are held back.
    if (xButton && high != XBUTTON1 && high != XBUTTON2)
        return false;
    MOUSEINPUT& mi = held.input.mi;
    // Expects held to be zeroed, as heldBackInputOf leaves it, so dwFlags stays 0 when no entry
    // names the message.
    for (const MouseAction& action : kMouseActions) {
        if (action.message == message)
            mi.dwFlags = action.flag;
    }
    if (mi.dwFlags == 0)
        return false; // moves pass: a position has no order to lose
    held.input.type = INPUT_MOUSE;
    // A wheel's data is its signed delta, an X button's its number.
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL || xButton)
        mi.mouseData = DWORD(std::int32_t(high));
    // Keeps the hook's own time, so the returning event's signature can be matched on it.
    mi.time = mouse.time;
    held.physical = user;
    mi.dwExtraInfo = extraInfoSentAgain(mouse.dwExtraInfo, user);
    held.systemInput = systemMouseInput(message, high);
    return true;
}

} // namespace

ReturnSignature signatureOf(const MSLLHOOKSTRUCT& mouse, WPARAM message)
{
    ReturnSignature s;
    s.extraInfo = std::uint64_t(mouse.dwExtraInfo);
    s.what = kMouseTag | std::uint32_t(message);
    // The unsigned high word: a delta of -120 gives 0xFF88.
    s.detail = mouse.mouseData >> 16;
    s.time = mouse.time;
    return s;
}

ReturnSignature signatureOfSentInput(const INPUT& input)
{
    ReturnSignature s;
    if (input.type == INPUT_KEYBOARD) {
        const KEYBDINPUT& ki = input.ki;
        const bool up = (ki.dwFlags & KEYEVENTF_KEYUP) != 0;
        // Keys go by virtual key, or as characters another program typed; the one key this
        // program sends by its scan code is numpad Enter, which the hooks see as Enter.
        const bool character = (ki.dwFlags & KEYEVENTF_UNICODE) != 0;
        const bool byScan = (ki.dwFlags & KEYEVENTF_SCANCODE) != 0;
        s.detail = ki.wScan;
        // A scan-code send becomes VK_RETURN and keeps its extended flag, so numpad Enter's
        // signature equals the extended Enter the hook reports.
        s.what = keyWhat(character ? VK_PACKET : byScan ? VK_RETURN : ki.wVk, up,
                         !character && (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
        s.time = ki.time;
        s.extraInfo = std::uint64_t(ki.dwExtraInfo);
        return s;
    }
    const MOUSEINPUT& mi = input.mi;
    for (const MouseAction& action : kMouseActions) {
        // The first flag set wins, in table order; a pointer move matches none and leaves `what`
        // at 0.
        if (mi.dwFlags & action.flag) {
            s.what = kMouseTag | std::uint32_t(action.message);
            break;
        }
    }
    if (mi.dwFlags & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL | MOUSEEVENTF_XDOWN | MOUSEEVENTF_XUP))
        s.detail = mi.mouseData & 0xFFFF;
    s.time = mi.time;
    s.extraInfo = std::uint64_t(mi.dwExtraInfo);
    return s;
}

std::uint16_t keyStateCodeOf(WPARAM mouseMessage, DWORD mouseData)
{
    switch (mouseMessage) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return VK_MBUTTON;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP: {
        const std::uint16_t button = std::uint16_t(mouseData >> 16);
        return button == XBUTTON1 ? VK_XBUTTON1 : button == XBUTTON2 ? VK_XBUTTON2 : 0;
    }
    default:
        return 0;
    }
}

std::uint16_t keyStateCodeOfInput(core::InputId input)
{
    // Indexed by button number 1 to 5; a code of 0, or one past 5, gives no code.
    static constexpr std::uint16_t kButtons[] = {0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    const std::uint16_t code = core::inputCode(input);
    switch (core::inputKind(input)) {
    case core::kKindVirtualKey:
        return core::inputClass(input) == core::kClassKeyboard && code < 256 ? code : 0;
    case core::kKindExtendedScanCode:
        return core::inputClass(input) == core::kClassKeyboard && code == core::kNumpadEnterCode ? VK_RETURN : 0;
    case core::kKindMouseButton:
        return core::inputClass(input) == core::kClassMouseButton && code < std::size(kButtons) ? kButtons[code] : 0;
    default:
        return 0;
    }
}

std::uint16_t keyStateCodeOf(const ReturnSignature& event)
{
    if ((event.what & kKeyTag) != 0)
        return (event.what & 0xFFFF) != VK_PACKET ? std::uint16_t(event.what & 0xFF) : 0;
    // Puts detail back into the high word, where the X button number is read.
    return keyStateCodeOf(WPARAM(event.what & ~kMouseTag), DWORD(event.detail) << 16);
}

bool isRelease(const ReturnSignature& sent)
{
    const WPARAM message = WPARAM(sent.what & ~kMouseTag);
    // Wheel messages count as neither a press nor a release.
    return (sent.what & kKeyTag) != 0 ? (sent.what & kUpBit) != 0
                                      : message == WM_LBUTTONUP || message == WM_RBUTTONUP ||
                                            message == WM_MBUTTONUP || message == WM_XBUTTONUP;
}

HeldBackInput upOf(const HeldBackInput& press)
{
    HeldBackInput up = press;
    if (up.input.type == INPUT_KEYBOARD) {
        up.input.ki.dwFlags |= KEYEVENTF_KEYUP;
        // Time 0 lets the system stamp the event, and a signature whose time is 0 skips the time
        // comparison.
        up.input.ki.time = 0;
    } else {
        // For example, MOUSEEVENTF_LEFTDOWN 0x2 becomes LEFTUP 0x4 and XDOWN 0x80 becomes XUP
        // 0x100; mouseData keeps the X button number.
        up.input.mi.dwFlags <<= 1; // each button's up flag follows its down flag
        up.input.mi.time = 0;
    }
    return up;
}

bool heldBackMouseInputOf(const MSLLHOOKSTRUCT& mouse, WPARAM message, bool user, HeldBackInput& held)
{
    return heldBackMouse(mouse, message, user, held);
}

} // namespace vorna::windows
