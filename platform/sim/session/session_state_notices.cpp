// SessionState's notices: raw-input devices and the windows registered for them, and the session
// and power notices sent to the windows that asked for them.
#include "platform/sim/session/session_state.h"

#include "platform/sim/win32/win32_errors.h"
#include "platform/sim/win32/win32_message.h"
#include "platform/sim/win32/win32_notice.h"

#include <algorithm>

namespace vorna::sim {
namespace {

// The registrations that hear about a device of this type.
bool usageCovers(USHORT usagePage, USHORT usage, DWORD deviceType)
{
    // For a mouse only the mouse registration (usage page 1, usage 2) matches, and for a keyboard
    // only usage page 1, usage 6, the same pair the raw keyboard input path checks.
    if (deviceType == RIM_TYPEMOUSE)
        return usagePage == 1 && usage == 2;
    if (deviceType == RIM_TYPEKEYBOARD)
        return usagePage == 1 && usage == 6;
    // Any other device type matches every registration except those two pairs. For example, usage
    // page 1, usage 4 covers a RIM_TYPEHID device, but usage page 1, usage 6 does not.
    return !(usagePage == 1 && (usage == 2 || usage == 6));
}

} // namespace

// Checks the whole batch against the window table and the calling process, then applies it,
// returning 0 or a Win32 error. An injected failure is returned before any entry is looked at.
DWORD SessionState::registerRawInput(const std::vector<RAWINPUTDEVICE>& devices, DWORD processId)
{
    std::lock_guard lock(m_mutex);
    Failure failure;
    if (consumeFailureLocked(FailPoint::RegisterRawInput, failure))
        return failure.error;
    // All or nothing: check every entry before changing any.
    for (const RAWINPUTDEVICE& d : devices) {
        // A removal must name no target window. Removing a usage the process never registered is
        // not an error.
        if ((d.dwFlags & RIDEV_REMOVE) != 0) {
            if (d.hwndTarget != nullptr)
                return ERROR_INVALID_PARAMETER;
        } else if (d.hwndTarget != nullptr) {
            const auto it = m_windows.find(d.hwndTarget);
            // A target must be a known window owned by the calling process; a window of another
            // process counts as an invalid handle.
            if (it == m_windows.end() || it->second.processId != processId)
                return ERROR_INVALID_WINDOW_HANDLE;
        } else if ((d.dwFlags & RIDEV_INPUTSINK) != 0) {
            return ERROR_INVALID_PARAMETER; // input in the background needs a window to go to
        }
    }
    // Erasing before pushing means registering the same page and usage again replaces the old
    // entry. A batch that names one usage twice keeps its last entry.
    for (const RAWINPUTDEVICE& d : devices) {
        std::erase_if(m_rawRegistrations, [&](const RawRegistration& r) {
            return r.processId == processId && r.usagePage == d.usUsagePage && r.usage == d.usUsage;
        });
        // Flags and target are stored as given, including a null target for foreground-only input.
        if ((d.dwFlags & RIDEV_REMOVE) == 0)
            m_rawRegistrations.push_back({processId, d.usUsagePage, d.usUsage, d.dwFlags, d.hwndTarget});
    }
    return 0;
}

// The caller names its own fail point, so each call that reads the device list can be failed on
// its own.
DWORD SessionState::rawInputDevices(FailPoint call, std::vector<RawDevice>& devices)
{
    std::lock_guard lock(m_mutex);
    Failure failure;
    if (consumeFailureLocked(call, failure))
        return failure.error;
    devices = m_rawDevices;
    return 0;
}

DWORD SessionState::setSessionNotification(HWND window, bool on)
{
    std::lock_guard lock(m_mutex);
    // Turning notices off never fails, and ignores windows that are unknown or not registered.
    if (!on) {
        std::erase(m_sessionNotified, window);
        return 0;
    }
    Failure failure;
    if (consumeFailureLocked(FailPoint::SessionNotification, failure))
        return failure.error;
    if (m_windows.find(window) == m_windows.end())
        return ERROR_INVALID_WINDOW_HANDLE;
    // Registering twice keeps a single entry.
    if (std::find(m_sessionNotified.begin(), m_sessionNotified.end(), window) == m_sessionNotified.end())
        m_sessionNotified.push_back(window);
    return 0;
}

// Time and cursor are read once and shared by every target; only hwnd changes. Each message goes
// to the target window's own process and thread. Every caller here releases m_mutex before
// calling.
void SessionState::notifyWindows(const std::vector<WindowRecord>& targets, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = tick();
    msg.pt = m_page->readCursor();
    for (const WindowRecord& w : targets) {
        msg.hwnd = w.hwnd;
        m_delivery.deliverWindowMessage(w.processId, w.threadId, msg);
    }
}

// Session notices reach only windows registered through setSessionNotification. Power and
// end-session notices reach every top-level window. Simulated windows get neither. Returns how
// many windows were told.
int SessionState::notify(Notice notice, WPARAM code)
{
    std::vector<WindowRecord> targets;
    UINT message = 0;
    LPARAM lParam = 0;
    {
        std::lock_guard lock(m_mutex);
        // Records are copied under the lock so delivery can happen after it is released.
        for (const auto& [hwnd, w] : m_windows) {
            if (w.simulated)
                continue;
            const bool registered = std::find(m_sessionNotified.begin(), m_sessionNotified.end(), hwnd) != m_sessionNotified.end();
            if (notice == Notice::Session ? registered : w.topLevel)
                targets.push_back(w);
        }
    }
    switch (notice) {
    case Notice::Session:
        message = WM_WTSSESSION_CHANGE;
        lParam = 1; // the session id
        break;
    case Notice::Power:
        message = WM_POWERBROADCAST;
        break;
    case Notice::QueryEndSession:
        message = WM_QUERYENDSESSION;
        // End-session queries always carry 0 in wParam, whatever code the caller passed.
        code = 0;
        break;
    }
    notifyWindows(targets, message, code, lParam);
    return static_cast<int>(targets.size());
}

std::uint64_t SessionState::addRawDevice(const RawDevice& device)
{
    std::vector<WindowRecord> targets;
    RawDevice record = device;
    {
        std::lock_guard lock(m_mutex);
        // Handles are 0x20000 plus twice a counter that only grows, so a counter of 3 gives
        // 0x20006. Handles are even and not handed out again.
        record.handle = 0x20000 + m_nextRawDevice++ * 2;
        m_rawDevices.push_back(record);
        // Only RIDEV_DEVNOTIFY registrations whose window still exists and whose usage covers the
        // type are told. A target nulled by unregisterWindow fails the lookup. A window with two
        // covering registrations is told twice.
        for (const RawRegistration& r : m_rawRegistrations) {
            const auto it = m_windows.find(r.target);
            if ((r.flags & RIDEV_DEVNOTIFY) && it != m_windows.end() && usageCovers(r.usagePage, r.usage, record.type))
                targets.push_back(it->second);
        }
    }
    notifyWindows(targets, WM_INPUT_DEVICE_CHANGE, GIDC_ARRIVAL, static_cast<LPARAM>(record.handle));
    return record.handle;
}

// An unknown handle returns false and notifies no one.
bool SessionState::removeRawDevice(std::uint64_t handle)
{
    std::vector<WindowRecord> targets;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_rawDevices.begin(), m_rawDevices.end(), [&](const RawDevice& d) { return d.handle == handle; });
        if (it == m_rawDevices.end())
            return false;
        // The type is copied because erase invalidates the iterator.
        const DWORD type = it->type;
        m_rawDevices.erase(it);
        for (const RawRegistration& r : m_rawRegistrations) {
            const auto w = m_windows.find(r.target);
            if ((r.flags & RIDEV_DEVNOTIFY) && w != m_windows.end() && usageCovers(r.usagePage, r.usage, type))
                targets.push_back(w->second);
        }
    }
    notifyWindows(targets, WM_INPUT_DEVICE_CHANGE, GIDC_REMOVAL, static_cast<LPARAM>(handle));
    return true;
}

} // namespace vorna::sim
