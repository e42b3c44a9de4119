// The registry value of the low-level hook time-out, read from the session that enforces it.
#include "platform/sim/session/session_api.h"
#include "platform/sim/win32/win32_api.h"

#include <cstring>
#include <cwctype>

namespace {

// Key and value names compare without regard to case, as Windows compares them.
bool sameName(LPCWSTR name, const wchar_t* expected)
{
    // A null name never matches.
    if (name == nullptr)
        return false;
    // Compares characters after lowering both, stopping at the end of either string.
    for (; *name != 0 && *expected != 0; ++name, ++expected) {
        if (std::towlower(std::wint_t(*name)) != std::towlower(std::wint_t(*expected)))
            return false;
    }
    // Equal only when both strings end together: "desktop" matches "Desktop" but not "Desktops".
    return *name == *expected;
}

} // namespace

LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                            LPDWORD pcbData)
{
    // The only key and value this answers; any other reads as absent.
    const bool known = hkey == HKEY_CURRENT_USER && sameName(lpSubKey, L"Control Panel\\Desktop") &&
                       sameName(lpValue, L"LowLevelHooksTimeout");
    if (!known)
        return ERROR_FILE_NOT_FOUND;
    if ((dwFlags & RRF_RT_REG_DWORD) == 0)
        return ERROR_UNSUPPORTED_TYPE;
    if (pdwType)
        *pdwType = REG_DWORD;
    // Read from the session page on every call, so a time-out the session changes shows at the
    // next read.
    const DWORD value = vorna::sim::processSession().page().hookTimeoutMs.load(std::memory_order_relaxed);
    // No buffer: only the size is reported.
    if (pvData == nullptr) {
        if (pcbData)
            *pcbData = sizeof(DWORD);
        return ERROR_SUCCESS;
    }
    if (pcbData == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (*pcbData < sizeof(DWORD)) {
        *pcbData = sizeof(DWORD);
        return ERROR_MORE_DATA;
    }
    std::memcpy(pvData, &value, sizeof value);
    *pcbData = sizeof(DWORD);
    return ERROR_SUCCESS;
}
