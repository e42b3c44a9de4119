// Files opened for their identity: the volume serial number and file index Windows reports
// come from st_dev and st_ino.
#include "platform/sim/process/handle_table.h"
#include "platform/sim/process/text.h"
#include "platform/sim/win32/win32_api.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vorna::sim {
namespace {

// A handle behind which stands a descriptor of this process.
class DescriptorObject : public KernelObject {
public:
    // The descriptor behind a handle; ReadFile, GetFileType and SetHandleInformation accept any
    // such object, so opened files and standard streams go through the same calls.
    virtual int descriptor() const = 0;
};

// Owns its descriptor and closes it in its destructor, so the descriptor lives as long as some
// shared pointer to the object does.
class FileObject final : public DescriptorObject {
public:
    explicit FileObject(int fd) : m_fd(fd) {}
    ~FileObject() override { ::close(m_fd); }
    int descriptor() const override { return m_fd; }

private:
    int m_fd;
};

// Standard input, output or error: the process's own descriptor, never closed through a handle.
class StandardStream final : public DescriptorObject {
public:
    explicit StandardStream(int fd) : m_fd(fd) {}
    int descriptor() const override { return m_fd; }

private:
    int m_fd;
};

// Converts a POSIX time to FILETIME's 100-nanosecond ticks counted from 1601: seconds times ten
// million plus nanoseconds divided by 100, shifted by the ticks between 1601 and 1970. For
// example, one second and 500 nanoseconds after 1970 give 10000005 ticks plus that offset, split
// into low and high 32-bit halves.
FILETIME fileTime(const timespec& t)
{
    const std::uint64_t value = (std::uint64_t(t.tv_sec) * 10'000'000 + std::uint64_t(t.tv_nsec) / 100) + 116444736000000000ULL;
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

} // namespace
} // namespace vorna::sim

using namespace vorna::sim;

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE)
{
    // Dispositions run from CREATE_NEW to TRUNCATE_EXISTING; this check also keeps the table
    // lookup below in bounds.
    if (lpFileName == nullptr || dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // GENERIC_ALL counts as both reading and writing; asking for neither opens with O_PATH, a
    // descriptor good for fstat but not for reading.
    const bool reads = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool writes = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    // O_NONBLOCK keeps opening or reading a pipe or device from blocking; ReadFile turns the
    // resulting EAGAIN into ERROR_NO_DATA.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!reads && !writes)
        flags |= O_PATH; // attributes only
    else
        flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    // Indexed by the disposition value: CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS,
    // TRUNCATE_EXISTING in that order; slot 0 is never reached after the range check.
    static constexpr int dispositions[] = {0, O_CREAT | O_EXCL, O_CREAT | O_TRUNC, 0, O_CREAT, O_TRUNC};
    flags |= dispositions[dwCreationDisposition];
    const std::string path = toUtf8(lpFileName);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // Only missing paths and existing files get their own codes; every other open failure is
        // reported as ERROR_ACCESS_DENIED.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND
                     : errno == EEXIST                    ? ERROR_ALREADY_EXISTS
                                                          : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    // If fstat itself fails the descriptor is not treated as a directory and is handed out.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED); // directories open only with backup semantics
        return INVALID_HANDLE_VALUE;
    }
    return insertHandle(std::make_shared<FileObject>(fd));
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    // Only handles made by CreateFileW qualify; a standard stream's handle fails here with
    // ERROR_INVALID_HANDLE.
    const auto file = lookupHandleAs<FileObject>(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    struct stat st {};
    if (lpFileInformation == nullptr || ::fstat(file->descriptor(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
    // Directories come first; for anything else the owner's write bit decides between normal and
    // read-only.
    info.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                            : (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL
                                                     : FILE_ATTRIBUTE_READONLY;
    // POSIX has no creation time, so the status change time stands in for it.
    info.ftCreationTime = fileTime(st.st_ctim);
    info.ftLastAccessTime = fileTime(st.st_atim);
    info.ftLastWriteTime = fileTime(st.st_mtim);
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    // Folds the 64-bit device number into 32 bits by XOR of its halves: device 0x100000002 gives
    // serial 0x00000003.
    info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    info.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
    info.nFileSizeLow = static_cast<DWORD>(st.st_size);
    info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    // The inode split into halves, so two handles on the same file report the same index pair and
    // volume serial.
    info.nFileIndexHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_ino) >> 32);
    info.nFileIndexLow = static_cast<DWORD>(st.st_ino);
    return TRUE;
}

DWORD WINAPI GetFileType(HANDLE hFile)
{
    const auto object = lookupHandleAs<DescriptorObject>(hFile);
    struct stat st {};
    if (!object || ::fstat(object->descriptor(), &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    // Cleared on success so a caller can tell a truly unknown type from a failure, since both
    // return FILE_TYPE_UNKNOWN.
    SetLastError(NO_ERROR);
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISCHR(st.st_mode))
        return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped)
{
    const auto object = lookupHandleAs<DescriptorObject>(hFile);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Overlapped reads are refused; a null buffer is accepted only when zero bytes are asked for.
    if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ssize_t got;
    // Retried when a signal interrupts the read; end of file gives zero, which returns TRUE with
    // zero bytes read.
    do
        got = ::read(object->descriptor(), lpBuffer, nNumberOfBytesToRead);
    while (got < 0 && errno == EINTR);
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = got > 0 ? DWORD(got) : 0;
    if (got < 0) {
        // EAGAIN from a non-blocking descriptor with nothing pending becomes ERROR_NO_DATA;
        // reading a directory gives ERROR_INVALID_FUNCTION.
        SetLastError(errno == EAGAIN ? ERROR_NO_DATA : errno == EISDIR ? ERROR_INVALID_FUNCTION : ERROR_READ_FAULT);
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI GetStdHandle(DWORD nStdHandle)
{
    // The position in this table is the POSIX descriptor number: input 0, output 1, error 2.
    static const DWORD kWhich[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    static std::mutex mutex;
    static std::array<HANDLE, 3> handles{};
    for (int fd = 0; fd < 3; ++fd) {
        if (nStdHandle != kWhich[fd])
            continue;
        // A closed descriptor yields a null handle, checked before any lock is taken.
        if (::fcntl(fd, F_GETFD) < 0)
            return nullptr;
        // The lock makes racing first calls create a single handle per stream; every later call
        // returns the cached one.
        const std::lock_guard lock(mutex);
        if (handles[fd] == nullptr)
            handles[fd] = insertHandle(std::make_shared<StandardStream>(fd));
        return handles[fd];
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags)
{
    const auto object = lookupHandleAs<DescriptorObject>(hObject);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only HANDLE_FLAG_INHERIT is handled; a mask without it succeeds and changes nothing.
    if ((dwMask & HANDLE_FLAG_INHERIT) == 0)
        return TRUE;
    const int flags = ::fcntl(object->descriptor(), F_GETFD);
    const bool inherit = (dwFlags & HANDLE_FLAG_INHERIT) != 0;
    // Inheriting means clearing FD_CLOEXEC so the descriptor survives exec, not inheriting means
    // setting it; the other descriptor flags read by F_GETFD are kept.
    if (flags < 0 || ::fcntl(object->descriptor(), F_SETFD, inherit ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC)) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
