// The shell, window commands to other programs, registered window messages, timer queues, COM
// initialisation and drive letters.
#include "platform/sim/stand_ins/host_path.h"
#include "platform/sim/session/desktop_client.h"
#include "platform/sim/process/text.h"
#include "platform/sim/process/thread_queue.h"
#include "platform/sim/win32/win32_api.h"

#include <atomic>
#include <cwctype>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using vorna::sim::DesktopClient;
using vorna::sim::processSession;

DesktopClient desktop()
{
    return DesktopClient(processSession());
}

std::wstring folded(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

bool isDrivePath(const std::wstring& path)
{
    return path.size() >= 3 && std::iswalpha(static_cast<wint_t>(path[0])) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

// The entry of a host folder whose name matches without regard to case, as Windows finds it.
std::string matchEntry(const std::string& folder, const std::wstring& name)
{
    // A name that exists as written needs no directory scan.
    const std::string exact = vorna::sim::toUtf8(name);
    struct stat info{};
    if (::stat((folder + "/" + exact).c_str(), &info) == 0)
        return exact;
    // If no entry matches, the name is kept as written, so a path to a file that does not exist
    // yet still maps.
    std::string found = exact;
    if (DIR* dir = ::opendir(folder.c_str())) {
        const std::wstring key = folded(name);
        while (const dirent* entry = ::readdir(dir)) {
            if (folded(vorna::sim::fromUtf8(entry->d_name)) == key) {
                found = entry->d_name;
                break;
            }
        }
        ::closedir(dir);
    }
    return found;
}

} // namespace

namespace vorna::platform {

// Maps a Windows path to a host path. Only "X:\..." or "X:/..." paths whose drive letter the
// desktop session maps to a host folder are accepted; anything else gives an empty string, which
// callers treat as "not found". For example, with C mapped to "/srv/c", "C:\Users\..\Temp\A.TXT"
// reduces to the names Temp and A.TXT, and each is matched against the host folder without regard
// to case.
std::wstring hostPath(const std::wstring& windowsPath)
{
    if (!isDrivePath(windowsPath))
        return {};
    std::string path = desktop().driveFolder(windowsPath[0]);
    if (path.empty())
        return {};
    std::vector<std::wstring> parts;
    std::wstring part;
    // Runs one past the last character so that the final name is flushed like the others. ".."
    // drops the previous name, but at the drive root it is ignored. Empty names from doubled
    // separators and "." are skipped.
    for (std::size_t i = 3; i <= windowsPath.size(); ++i) {
        if (i == windowsPath.size() || windowsPath[i] == L'\\' || windowsPath[i] == L'/') {
            if (part == L"..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != L".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(windowsPath[i]);
        }
    }
    // Resolves the names one folder at a time, because each match depends on the real spelling of
    // the folder before it.
    for (const std::wstring& p : parts) {
        const std::string entry = matchEntry(path, p);
        path += '/';
        path += entry;
    }
    return vorna::sim::fromUtf8(path);
}

} // namespace vorna::platform

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
{
    // A null name or an unmappable path is reported as a missing path, not a missing file.
    const std::wstring host = lpFileName ? vorna::platform::hostPath(lpFileName) : std::wstring();
    if (host.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info{};
    const std::string file = vorna::sim::toUtf8(host);
    if (::stat(file.c_str(), &info) != 0) {
        // As Windows tells them apart: a folder on the way is missing, or only the last name.
        const int reason = errno;
        struct stat folder{};
        const std::string parent = file.substr(0, file.find_last_of('/'));
        // Separates the two not-found cases. For "/srv/c/dir/x.txt": if "/srv/c/dir" is a folder,
        // the answer is ERROR_FILE_NOT_FOUND; if that folder is missing too, it is
        // ERROR_PATH_NOT_FOUND. EACCES becomes ERROR_ACCESS_DENIED.
        const bool inAFolder = reason == ENOENT && ::stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
        SetLastError(reason == EACCES ? ERROR_ACCESS_DENIED : inAFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(info.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // Regular files report ARCHIVE, and other non-folder entries report NORMAL. No other attribute
    // bits are produced.
    return S_ISREG(info.st_mode) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_NORMAL;
}

UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName)
{
    const std::wstring root = lpRootPathName ? lpRootPathName : L"";
    // Only a bare root of exactly three characters, such as "D:\", is a drive. "D:\x" or "D:"
    // gives DRIVE_NO_ROOT_DIR.
    if (root.size() != 3 || !isDrivePath(root))
        return DRIVE_NO_ROOT_DIR;
    return desktop().driveFolder(root[0]).empty() ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
}

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo)
{
    // The structure size must match exactly, so a caller built against a different layout is
    // refused.
    if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW) || pExecInfo->lpFile == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vorna::sim::ShellRecord call;
    call.verb = pExecInfo->lpVerb ? pExecInfo->lpVerb : L"";
    call.file = pExecInfo->lpFile;
    call.parameters = pExecInfo->lpParameters ? pExecInfo->lpParameters : L"";
    call.directory = pExecInfo->lpDirectory ? pExecInfo->lpDirectory : L"";
    call.show = pExecInfo->nShow;
    // A path must exist to be opened; anything else (a site) is handed to its handler.
    if (isDrivePath(call.file) && GetFileAttributesW(call.file.c_str()) == INVALID_FILE_ATTRIBUTES)
        call.error = ERROR_FILE_NOT_FOUND;
    // The desktop session performs or refuses the call. A missing local file is already marked on
    // the record, so the session can report that error.
    const DWORD error = desktop().shellExecute(call);
    pExecInfo->hProcess = nullptr;
    if (error != 0) {
        // The shell treats a handle value above 32 as success, so errors are capped at 31 to stay
        // on the failure side. Error 2 gives 2, and error 1155 gives 31.
        pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(error < 32 ? error : 31));
        SetLastError(error);
        return FALSE;
    }
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(std::uintptr_t{42}); // above 32: success
    return TRUE;
}

BOOL WINAPI LockWorkStation()
{
    const DWORD error = desktop().lockWorkStation();
    if (error != 0)
        SetLastError(error);
    return error == 0 ? TRUE : FALSE;
}

BOOL WINAPI ShowWindowAsync(HWND hWnd, int nCmdShow)
{
    const DWORD error = desktop().showWindow(hWnd, nCmdShow);
    if (error != 0)
        SetLastError(error);
    return error == 0 ? TRUE : FALSE;
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Only windows known to the session can receive posts. A null handle fails the same way as an
    // unknown one.
    const auto record = hWnd ? processSession().findWindow(hWnd) : std::nullopt;
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Real windows of this process go straight onto their thread's queue. Windows of other
    // processes, and simulated ones, are posted through the desktop session.
    if (record->processId == DWORD(::getpid()) && !record->simulated) {
        const auto queue = vorna::sim::findThreadQueue(record->threadId);
        MSG message{};
        message.hwnd = hWnd;
        message.message = Msg;
        message.wParam = wParam;
        message.lParam = lParam;
        message.time = GetTickCount();
        GetCursorPos(&message.pt);
        if (!queue) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        return queue->post(message) ? TRUE : FALSE;
    }
    const DWORD error = desktop().postMessage(hWnd, Msg, wParam, lParam);
    if (error != 0)
        SetLastError(error);
    return error == 0 ? TRUE : FALSE;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    if (!IsWindow(hWnd))
        return FALSE;
    return processSession().setForeground(hWnd) ? TRUE : FALSE;
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString)
{
    // Zero is the failure value, so a null name and a refused registration both report
    // ERROR_INVALID_PARAMETER.
    const UINT atom = lpString ? desktop().registerName(lpString) : 0;
    if (atom == 0)
        SetLastError(ERROR_INVALID_PARAMETER);
    return atom;
}

HRESULT WINAPI OleInitialize(LPVOID)
{
    return S_OK;
}

void WINAPI OleUninitialize() {}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD)
{
    return S_OK;
}

void WINAPI CoUninitialize() {}

BOOL WINAPI CreateTimerQueueTimer(PHANDLE phNewTimer, HANDLE TimerQueue, WAITORTIMERCALLBACK Callback, PVOID Parameter,
                                  DWORD DueTime, DWORD Period, ULONG Flags)
{
    // Only the default queue (a null TimerQueue) is supported. Any explicit queue handle is
    // rejected as invalid.
    if (phNewTimer == nullptr || Callback == nullptr || TimerQueue != nullptr) {
        SetLastError(TimerQueue != nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    static std::atomic<std::uintptr_t> next{0x7B0000};
    *phNewTimer = reinterpret_cast<HANDLE>(next.fetch_add(8));
    // A period of 0 or WT_EXECUTEONLYONCE makes the timer fire once.
    const bool once = Period == 0 || (Flags & WT_EXECUTEONLYONCE) != 0;
    // The thread looks at the session clock in short steps, so a test that steps the clock
    // sees the timer fire without waiting the real time.
    std::thread([=] {
        ULONGLONG due = GetTickCount64() + DueTime;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= due) {
                Callback(Parameter, TRUE);
                if (once)
                    return;
                // Due times advance by whole periods from the previous due time. If the clock
                // jumps 100 ms on a 20 ms timer, the callback runs five times back to back to
                // catch up.
                due += Period;
                continue;
            }
            ::usleep(static_cast<useconds_t>(std::min<ULONGLONG>(due - now, 10) * 1000));
        }
    }).detach();
    return TRUE;
}
