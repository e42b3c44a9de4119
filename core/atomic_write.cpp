#include "core/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace vorna::core {

AtomicWrite::AtomicWrite(const QString& path) : m_file(path) {}

bool AtomicWrite::write(const QByteArray& bytes, QString& error)
{
    // Unbuffered: Qt 6.4's QSaveFile does not remember a failure of its own buffer's flush, and
    // commit() then puts a cut-off file in place. Written directly, every failed byte is seen
    // here and marks the file, so commit() can no longer replace the target with it.
    if (!m_file.isOpen()) {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return fail(error);
        // The temporary file is the user's alone from the start; Qt would give a new file the
        // umask's modes (readable by everyone) and a replacement the old file's.
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A write that stops part way (the disk filled up) returns what it wrote without an error;
    // the next one reports why it stopped.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 step = m_file.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0)
            return fail(error);
        written += step;
    }
    return true;
}

bool AtomicWrite::commit(QString& error)
{
    // QSaveFile syncs the data to the disk before the rename.
    return m_file.commit() || fail(error);
}

bool AtomicWrite::fail(QString& error)
{
    // Qt's text for the failure is the system's own; the last system error stands in where Qt
    // kept none.
    const QString lastSystemError = qt_error_string();
    QString reason = m_file.error() == QFileDevice::NoError ? QString() : m_file.errorString();
    if (reason.isEmpty())
        reason = lastSystemError;
    error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(m_file.fileName()), reason);
    m_file.cancelWriting();
    return false;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString& error)
{
    AtomicWrite file(path);
    return file.write(bytes, error) && file.commit(error);
}

bool copyFileAtomically(const QString& from, const QString& to, QString& error)
{
    constexpr qint64 kPiece = 64 * 1024;
    QFile source(from);
    auto cannotRead = [&](const QString& reason) {
        error = QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(from), reason);
        return false;
    };
    if (!QFileInfo(from).isFile())
        return cannotRead(QStringLiteral("it is not a file"));
    if (!source.open(QIODevice::ReadOnly))
        return cannotRead(source.errorString());
    AtomicWrite copy(to);
    // An empty source still gets its (empty) copy written.
    if (!copy.write(QByteArray(), error))
        return false;
    while (!source.atEnd()) {
        const QByteArray piece = source.read(kPiece);
        if (source.error() != QFileDevice::NoError)
            return cannotRead(source.errorString());
        if (piece.isEmpty())
            break;
        if (!copy.write(piece, error))
            return false;
    }
    return copy.commit(error);
}

bool makePrivateFolder(const QString& folder)
{
    // The missing folders, innermost first, are made outermost first.
    QStringList missing;
    for (QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !QFileInfo::exists(path);
         path = QFileInfo(path).absolutePath()) {
        if (!missing.isEmpty() && missing.last() == path)
            break; // the root
        missing.append(path);
    }
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (auto it = missing.crbegin(); it != missing.crend(); ++it)
        QDir().mkdir(*it, own); // made by another program meanwhile is as good
    return QFileInfo(folder).isDir();
}

} // namespace vorna::core
