// The one registry value the program reads itself: how long the system waits for a low-level
// hook before it passes the event on and removes the hook, which the session keeps (a driver
// sets it). Every other key and value is absent.
#pragma once

#include "platform/sim/win32/win32_types.h"

VORNA_DECLARE_HANDLE(HKEY);

typedef LONG LSTATUS;

#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))

#define REG_DWORD 4
#define RRF_RT_REG_DWORD 0x00000010

// Reads HKEY_CURRENT_USER "Control Panel\Desktop" "LowLevelHooksTimeout" as a REG_DWORD into
// `pvData` (whose size `*pcbData` is at least 4); anything else is ERROR_FILE_NOT_FOUND, a wrong
// type ERROR_UNSUPPORTED_TYPE, a short buffer ERROR_MORE_DATA. Returns the error, never sets it.
LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                            LPDWORD pcbData);
