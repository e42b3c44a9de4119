// SessionState's raw keyboard input: the WM_INPUT each keyboard event of the stream gives the
// windows registered for keyboards, as the device layer reads it, before any low-level hook has
// a say. Mice get none: the product registers them for device notices only.
#include "platform/sim/session/session_state.h"

#include "platform/sim/win32/win32_input.h"

namespace vorna::sim {
namespace {

// Input from a keyboard the session does not list (the driver took them all away) still names a
// device: this one, below every listed device's handle.
constexpr std::uintptr_t unlistedKeyboard = 0x20000;

// Raw input names a modifier by its generic key; MakeCode and RI_KEY_E0 tell the sides apart.
USHORT rawVirtualKey(DWORD vk)
{
    static constexpr DWORD generic[][2] = {{VK_LSHIFT, VK_SHIFT},     {VK_RSHIFT, VK_SHIFT}, {VK_LCONTROL, VK_CONTROL},
                                           {VK_RCONTROL, VK_CONTROL}, {VK_LMENU, VK_MENU},   {VK_RMENU, VK_MENU}};
    for (const auto& [sided, plain] : generic) {
        if (vk == sided)
            return static_cast<USHORT>(plain);
    }
    return static_cast<USHORT>(vk);
}

bool isKeyboardRegistration(USHORT usagePage, USHORT usage)
{
    return usagePage == 1 && usage == 6;
}

} // namespace

void SessionState::rawInputLocked(const Prepared& prepared, RawInputDelivery& delivery)
{
    delivery.targets.clear();
    if (prepared.call.kind != HookKind::Keyboard)
        return;
    const HWND foreground = reinterpret_cast<HWND>(m_page->foreground.load());
    for (const RawRegistration& r : m_rawRegistrations) {
        const auto window = m_windows.find(r.target);
        if (!isKeyboardRegistration(r.usagePage, r.usage) || window == m_windows.end() || window->second.simulated)
            continue;
        // A window is in the foreground when it, or the top-level window it is part of, is.
        HWND root = r.target;
        for (auto up = window; up != m_windows.end() && up->second.parent != nullptr; up = m_windows.find(up->second.parent))
            root = up->second.parent;
        const bool inForeground = root == foreground;
        if (inForeground || (r.flags & RIDEV_INPUTSINK) != 0)
            delivery.targets.push_back({r.target, window->second.processId, window->second.threadId,
                                        WPARAM(inForeground ? RIM_INPUT : RIM_INPUTSINK)});
    }
    if (delivery.targets.empty())
        return;

    const KBDLLHOOKSTRUCT& key = prepared.call.key;
    RAWINPUT& record = delivery.record;
    record = {};
    record.header.dwType = RIM_TYPEKEYBOARD;
    record.header.dwSize = sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD);
    // Input a program sent comes from no device, as on Windows.
    if ((key.flags & LLKHF_INJECTED) == 0) {
        std::uintptr_t device = unlistedKeyboard;
        for (const RawDevice& d : m_rawDevices) {
            if (d.type == RIM_TYPEKEYBOARD) {
                device = d.handle;
                break;
            }
        }
        record.header.hDevice = reinterpret_cast<HANDLE>(device);
    }
    RAWKEYBOARD& keyboard = record.data.keyboard;
    keyboard.MakeCode = static_cast<USHORT>(key.scanCode);
    keyboard.Flags = static_cast<USHORT>(((key.flags & LLKHF_UP) ? RI_KEY_BREAK : RI_KEY_MAKE) |
                                         ((key.flags & LLKHF_EXTENDED) ? RI_KEY_E0 : 0));
    keyboard.VKey = rawVirtualKey(key.vkCode);
    keyboard.Message = static_cast<UINT>(prepared.call.message);
    keyboard.ExtraInformation = static_cast<ULONG>(key.dwExtraInfo); // the field's 32 bits
    MSG& message = delivery.message;
    message = {};
    message.message = WM_INPUT;
    message.time = prepared.arrived; // when the input came, as the hook record's time has it
    message.pt = m_page->readCursor();
}

void SessionState::deliverRawInput(RawInputDelivery& delivery)
{
    for (const RawInputDelivery::Target& target : delivery.targets) {
        delivery.message.hwnd = target.window;
        delivery.message.wParam = target.code;
        delivery.record.header.wParam = target.code;
        m_delivery.deliverRawInput(target.processId, target.threadId, delivery.message, delivery.record);
    }
}

} // namespace vorna::sim
