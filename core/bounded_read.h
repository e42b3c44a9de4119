// Reading a file whose path came from the user or from the disk (an import, the library and its
// copies). Only a regular file is read: a named pipe may never deliver its end, which would
// freeze the window, and a device may never end. The open itself never waits, and what was
// opened is judged by its handle, so a link that someone swaps to a pipe meanwhile is refused,
// not waited on. What is read is never more than a limit and the one byte that shows there is
// more.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace vorna::core {

enum class BoundedRead {
    Done,
    // Missing, not a regular file (a folder, a named pipe, a device, a socket), not openable,
    // or larger than the limit by its size.
    CannotRead,
    // More than the limit came although the size said otherwise (the file grew meanwhile).
    TooLarge,
};

// Reads the whole file at `path` into `bytes` (assigned only when Done).
BoundedRead readBoundedFile(const QString& path, qint64 limit, QByteArray& bytes);

} // namespace vorna::core
