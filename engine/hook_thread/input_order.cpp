#include "engine/hook_thread/input_order.h"

#include "core/input_id.h"
#include "engine/mapping/injection_marker.h"

namespace vorna::windows {

namespace {

// The extra info an event is sent again with: its own. But another program's event without a
// mark of its own would come back exactly as that program's next such event does, typed in the
// same millisecond behind it; sent again with this program's marker, its return is told apart.
ULONG_PTR extraInfoSentAgain(ULONG_PTR extraInfo, bool physical)
{
    return !physical && extraInfo == 0 ? ULONG_PTR(kInjectionMarker) : extraInfo;
}

constexpr std::uint32_t kKeyTag = 0x1000000;
constexpr std::uint32_t kMouseTag = 0x2000000;
constexpr std::uint32_t kUpBit = 0x200000;
constexpr std::uint32_t kExtendedBit = 0x100000;

std::uint32_t keyWhat(std::uint32_t vk, bool up, bool extended)
{
    return kKeyTag | (up ? kUpBit : 0) | (extended ? kExtendedBit : 0) | (vk & 0xFFFF);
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

bool heldBackKey(const KBDLLHOOKSTRUCT& key, WPARAM message, HeldBackInput& held)
{
    if (key.vkCode > 255)
        return false;
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    const bool extended = (key.flags & LLKHF_EXTENDED) != 0;
    KEYBDINPUT& ki = held.input.ki;
    held.input.type = INPUT_KEYBOARD;
    ki.wScan = WORD(key.scanCode);
    if (key.vkCode == VK_PACKET) {
        ki.dwFlags = KEYEVENTF_UNICODE; // a character another program typed: its unit is the scan code
    } else {
        ki.wVk = WORD(key.vkCode);
        ki.dwFlags = extended ? KEYEVENTF_EXTENDEDKEY : 0;
    }
    if (up)
        ki.dwFlags |= KEYEVENTF_KEYUP;
    held.physical = (key.flags & LLKHF_INJECTED) == 0;
    ki.time = key.time;
    ki.dwExtraInfo = extraInfoSentAgain(key.dwExtraInfo, held.physical);
    held.systemInput = systemInputOf(key);
    return true;
}

bool heldBackMouse(const MSLLHOOKSTRUCT& mouse, WPARAM message, HeldBackInput& held)
{
    const std::int16_t high = std::int16_t(std::uint16_t(mouse.mouseData >> 16));
    const bool xButton = message == WM_XBUTTONDOWN || message == WM_XBUTTONUP;
    if (xButton && high != XBUTTON1 && high != XBUTTON2)
        return false;
    MOUSEINPUT& mi = held.input.mi;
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
    mi.time = mouse.time;
    held.physical = (mouse.flags & LLMHF_INJECTED) == 0;
    mi.dwExtraInfo = extraInfoSentAgain(mouse.dwExtraInfo, held.physical);
    held.systemInput = systemMouseInput(message, high);
    return true;
}

} // namespace

core::InputId systemInputOf(const KBDLLHOOKSTRUCT& key)
{
    return (key.flags & LLKHF_EXTENDED) != 0 && key.vkCode == VK_RETURN
               ? core::makeInputId(core::kClassKeyboard, core::kKindExtendedScanCode, core::kNumpadEnterCode)
               : core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, std::uint16_t(key.vkCode));
}

ReturnSignature signatureOf(const KBDLLHOOKSTRUCT& key)
{
    ReturnSignature s;
    s.extraInfo = std::uint64_t(key.dwExtraInfo);
    s.what = keyWhat(key.vkCode, (key.flags & LLKHF_UP) != 0, (key.flags & LLKHF_EXTENDED) != 0);
    s.detail = key.scanCode;
    s.time = key.time;
    return s;
}

ReturnSignature signatureOf(const MSLLHOOKSTRUCT& mouse, WPARAM message)
{
    ReturnSignature s;
    s.extraInfo = std::uint64_t(mouse.dwExtraInfo);
    s.what = kMouseTag | std::uint32_t(message);
    s.detail = mouse.mouseData >> 16;
    s.time = mouse.time;
    return s;
}

ReturnSignature signatureOfSent(const INPUT& input)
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
        s.what = keyWhat(character ? VK_PACKET : byScan ? VK_RETURN : ki.wVk, up,
                         !character && (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
        s.time = ki.time;
        s.extraInfo = std::uint64_t(ki.dwExtraInfo);
        return s;
    }
    const MOUSEINPUT& mi = input.mi;
    for (const MouseAction& action : kMouseActions) {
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

bool heldBackInputOf(const HookRecord& record, HeldBackInput& held)
{
    held = HeldBackInput{};
    if (record.key)
        return heldBackKey(*record.key, record.message, held);
    return record.mouse && heldBackMouse(*record.mouse, record.message, held);
}

bool ReturnRing::push(const ReturnSignature& sent)
{
    if (m_count == kCapacity)
        return false;
    m_sent[(m_head + m_count) % kCapacity] = sent;
    ++m_count;
    return true;
}

bool ReturnRing::take(const ReturnSignature& back, ReturnSignature& taken)
{
    const std::size_t depth = m_count < kSearchDepth ? m_count : kSearchDepth;
    for (std::size_t i = 0; i < depth; ++i) {
        const ReturnSignature& sent = m_sent[(m_head + i) % kCapacity];
        if (!sent.matches(back))
            continue;
        taken = sent;
        m_head = (m_head + i + 1) % kCapacity;
        m_count -= i + 1;
        return true;
    }
    return false;
}

void ReturnRing::dropSentBefore(std::uint64_t sequence)
{
    while (m_count != 0 && m_sent[m_head].sequence < sequence) {
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
}

bool ReturnRing::holdsPressOf(core::InputId system) const
{
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_sent[(m_head + i) % kCapacity].system == system)
            return true;
    }
    return false;
}

int HeldBackStore::put(const HeldBackInput& held, bool tracked, core::InputId press, core::InputId input,
                       std::uint8_t phase, std::uint64_t call)
{
    const std::size_t slot = (m_head + m_count) % kCapacity;
    if (m_count == kCapacity || m_entries[slot].used)
        return -1;
    Entry& entry = m_entries[slot];
    entry = Entry{held, signatureOfSent(held.input), input, phase, tracked, true, call};
    entry.signature.press = press;
    entry.signature.system = press != 0 ? held.systemInput : 0;
    ++m_count;
    return int(slot);
}

void HeldBackStore::release(std::size_t slot)
{
    m_entries[slot].used = false;
    while (m_count != 0 && !m_entries[m_head].used) {
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
}

} // namespace vorna::windows
