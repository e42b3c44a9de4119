// The notification area and popup menus of this process.
#include "platform/sim/process/thread_queue.h"
#include "platform/sim/session/desktop_client.h"
#include "platform/sim/stand_ins/gdi_objects.h"
#include "platform/sim/win32/win32_api.h"

#include <chrono>
#include <cwchar>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

using vorna::sim::DesktopClient;
using vorna::sim::MenuCloser;
using vorna::sim::MenuItemRecord;
using vorna::sim::processSession;

// Popup menus of this process: each handle maps to its items in the order they were appended, and
// next is the last handle given out.
struct Menus {
    std::mutex mutex;
    std::map<HMENU, std::vector<MenuItemRecord>> table;
    std::uintptr_t next = 0x7D0000;
};

Menus& menus()
{
    // Allocated once and never freed, so the table stays usable even while static objects are
    // being destroyed.
    static auto* instance = new Menus;
    return *instance;
}

std::wstring field(const WCHAR* text, std::size_t capacity)
{
    // Stops at the first null character or at the buffer's capacity, whichever comes first, so a
    // full unterminated buffer is not read past its end.
    return std::wstring(text, wcsnlen(text, capacity));
}

// An open menu that nobody answers is dismissed after this long, as a user walking away would.
constexpr auto kMenuPatience = std::chrono::seconds(60);

// The menu this thread shows now: a thread has one at a time, and EndMenu ends it.
struct TrackedMenu {
    bool open = false;
    bool ending = false;
};
thread_local TrackedMenu trackedMenu;

} // namespace

BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData)
{
    if (lpData == nullptr || lpData->cbSize != sizeof(NOTIFYICONDATAW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vorna::sim::TrayIconRecord record;
    record.window = lpData->hWnd;
    record.id = lpData->uID;
    record.processId = DWORD(::getpid());
    record.callbackMessage = lpData->uCallbackMessage;
    record.tip = field(lpData->szTip, std::size(lpData->szTip));
    // The icon pixels are read only when NIF_ICON is set. The text fields are always copied, and
    // the session receives uFlags to decide which of them apply.
    if ((lpData->uFlags & NIF_ICON) != 0)
        vorna::sim::readIcon(lpData->hIcon, record.width, record.height, record.pixels);
    record.balloonTitle = field(lpData->szInfoTitle, std::size(lpData->szInfoTitle));
    record.balloonText = field(lpData->szInfo, std::size(lpData->szInfo));
    record.balloonFlags = lpData->dwInfoFlags;
    if (!DesktopClient(processSession()).notifyIcon(dwMessage, lpData->uFlags, record)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

HMENU WINAPI CreatePopupMenu()
{
    Menus& m = menus();
    std::lock_guard lock(m.mutex);
    // Handles are distinct, stepping 16 apart. The empty entry is created now, so AppendMenuW can
    // find the menu before it has any items.
    const auto menu = reinterpret_cast<HMENU>(m.next += 16);
    m.table[menu];
    return menu;
}

BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem)
{
    Menus& m = menus();
    std::lock_guard lock(m.mutex);
    const auto it = m.table.find(hMenu);
    if (it == m.table.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    const bool separator = (uFlags & MF_SEPARATOR) != 0;
    // Separators carry no command ID and no text. A null text on a normal item is stored as empty.
    it->second.push_back({uFlags, separator ? 0 : uIDNewItem, separator || lpNewItem == nullptr ? L"" : lpNewItem});
    return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU hMenu)
{
    Menus& m = menus();
    std::lock_guard lock(m.mutex);
    if (m.table.erase(hMenu) == 0) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int, int, int, HWND hWnd, const RECT*)
{
    std::vector<MenuItemRecord> items;
    {
        Menus& m = menus();
        std::lock_guard lock(m.mutex);
        const auto it = m.table.find(hMenu);
        if (it == m.table.end()) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        // The items are copied and the lock released before the modal loop. Messages dispatched
        // during the loop may call AppendMenuW or DestroyMenu, which take the same non-recursive
        // mutex.
        items = it->second;
    }
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DesktopClient desktop(processSession());
    const std::uint64_t token = desktop.openMenu(hWnd, items);
    const auto patience = std::chrono::steady_clock::now() + kMenuPatience;
    trackedMenu = {true, false};
    std::int64_t chosen = 0;
    for (;;) {
        // The modal loop: this thread's other messages go on being dispatched meanwhile.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (const vorna::sim::ThreadQueue* queue = vorna::sim::currentThreadQueue(false))
            queue->runModalPass();
        // EndMenu takes precedence over the sixty-second patience limit. Otherwise the menu is
        // reported as still open, and pollMenu returns true once the session has closed it and set
        // chosen.
        MenuCloser closeAs = MenuCloser::None;
        if (trackedMenu.ending)
            closeAs = MenuCloser::Program;
        else if (std::chrono::steady_clock::now() >= patience)
            closeAs = MenuCloser::Unanswered;
        if (desktop.pollMenu(token, closeAs, chosen))
            break;
        // Waits at most 5 ms for input before polling again.
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, 0);
    }
    trackedMenu = {};
    // With TPM_RETURNCMD the chosen command ID is the result, or 0 if the menu closed without a
    // choice, and no WM_COMMAND is posted.
    if ((uFlags & TPM_RETURNCMD) != 0)
        return static_cast<BOOL>(chosen);
    if (chosen != 0 && (uFlags & TPM_NONOTIFY) == 0)
        PostMessageW(hWnd, 0x0111 /* WM_COMMAND */, static_cast<WPARAM>(chosen), 0);
    return chosen != 0 ? TRUE : FALSE;
}

BOOL WINAPI EndMenu()
{
    // The caller runs inside the menu's modal loop (a timer, a message it dispatched), which
    // closes the menu when it next looks.
    if (trackedMenu.open)
        trackedMenu.ending = true;
    return TRUE;
}
