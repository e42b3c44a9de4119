#include "core/bounded_read.h"

#include "platform/open_name.h"
#include "platform/win32.h"

#include <QDir>

#include <string>

namespace vorna::core {

namespace {

struct FileHandle {
    HANDLE handle;
    ~FileHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Reads from the open file until its end or until `most` bytes are in.
bool readAtMost(HANDLE file, qint64 most, QByteArray& read)
{
    constexpr qint64 kChunk = 64 * 1024;
    read.clear();
    while (read.size() < most) {
        const qsizetype filled = read.size();
        read.resize(filled + qsizetype(qMin(most - filled, kChunk)));
        DWORD got = 0;
        if (!ReadFile(file, read.data() + filled, DWORD(read.size() - filled), &got, nullptr))
            return false;
        read.truncate(filled + qsizetype(got));
        if (got == 0)
            break;
    }
    return true;
}

} // namespace

BoundedRead readBoundedFile(const QString& path, qint64 limit, QByteArray& bytes)
{
    // The file is judged by the handle that is read, never by its path beforehand: a link
    // swapped between the look and the open would let a named pipe through, and opening one
    // that nobody writes to would hang the caller. Opening never waits; what it gave is read
    // only when it is a file on a disk (not a folder, a pipe or a device). Links are followed.
    const std::wstring name = vorna::platform::openName(QDir::toNativeSeparators(path).toStdWString());
    if (name.empty())
        return BoundedRead::CannotRead;
    const FileHandle file{CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE || GetFileType(file.handle) != FILE_TYPE_DISK)
        return BoundedRead::CannotRead;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return BoundedRead::CannotRead;
    const quint64 size = (quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > quint64(limit))
        return BoundedRead::CannotRead;
    // One byte past the limit shows that the file grew beyond it since its size was read.
    QByteArray read;
    if (!readAtMost(file.handle, limit + 1, read))
        return BoundedRead::CannotRead;
    if (read.size() > limit)
        return BoundedRead::TooLarge;
    bytes = std::move(read);
    return BoundedRead::Done;
}

} // namespace vorna::core
