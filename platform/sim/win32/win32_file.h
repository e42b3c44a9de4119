// Files, as far as identity goes: open, and read the volume and index that name the file; and
// the standard handles, as far as what a started program inherits goes.
#pragma once

#include "platform/sim/win32/win32_types.h"

typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *PBY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52);

#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
#define FILE_READ_ATTRIBUTES 0x0080

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
static_assert(sizeof(OVERLAPPED) == 32);

// Opening never waits, as on Windows: a named pipe opens at once whether or not anyone writes
// to it, and a terminal never becomes the process's controlling one.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// The volume serial number and file index come from st_dev and st_ino.
BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// FILE_TYPE_DISK for a file or a folder, FILE_TYPE_CHAR for a character device, FILE_TYPE_PIPE
// for a named pipe or a socket, FILE_TYPE_UNKNOWN (error NO_ERROR) for anything else.
DWORD WINAPI GetFileType(HANDLE hFile);
// Synchronous reads only (lpOverlapped null). Zero bytes read with TRUE is the end of the file.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);

#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020

// Windows paths resolve through the session's drive letters ("C:\Tools\app.exe" names a file
// under the host folder that drive C: is mapped to; names compare without regard to case). A
// path on a drive that is not mapped, or in a folder that is missing, fails with
// ERROR_PATH_NOT_FOUND, a missing file in a folder that is there with ERROR_FILE_NOT_FOUND, one
// the host does not let this process see with ERROR_ACCESS_DENIED.
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_FIXED 3

// The root of a drive the session maps ("C:\") is a fixed drive; any other root, a drive that
// is not mapped, has no root directory.
UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName);

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define HANDLE_FLAG_INHERIT 0x00000001

// The standard input, output and error are descriptors 0, 1 and 2; the same handle is returned
// for each every time, and null when the descriptor is not open.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
// Only HANDLE_FLAG_INHERIT, of a file or standard handle: a handle that is not inherited is
// closed on exec (FD_CLOEXEC), so no program started from this process gets it.
BOOL WINAPI SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags);
