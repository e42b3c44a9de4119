#include "core/bounded_read.h"

#include <QFile>
#include <QFileInfo>

namespace vorna::core {

BoundedRead readBoundedFile(const QString& path, qint64 limit, QByteArray& bytes)
{
    // Asked before the file is opened: the open itself is what a named pipe blocks in. A link
    // counts as what it points to.
    if (!QFileInfo(path).isFile())
        return BoundedRead::CannotRead;
    // Unbuffered, so that the one byte that proves the file too large is all that is read
    // beyond the limit.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.size() > limit)
        return BoundedRead::CannotRead;
    QByteArray read = file.read(limit);
    char beyond = 0;
    if (file.getChar(&beyond))
        return BoundedRead::TooLarge;
    if (file.error() != QFileDevice::NoError)
        return BoundedRead::CannotRead;
    bytes = std::move(read);
    return BoundedRead::Done;
}

} // namespace vorna::core
