#include "core/local_name.h"

#include "core/agent_texts.h"
#include "platform/file_owner.h"

#include <QDir>
#include <QFile>

namespace vorna::core {

namespace {

// Long enough for a program that is probing and listening; a holder that keeps the lock longer
// has hung.
constexpr int kLockWaitMs = 5000;

bool otherUsersFile(const QString& file)
{
    return !file.isEmpty() && platform::ownedByAnotherUser(QFile::encodeName(file).toStdString());
}

QString heldBy(const QString& file, const char* heldByOtherUser)
{
    return QDir::toNativeSeparators(file) + QStringLiteral(": ") + QLatin1String(heldByOtherUser);
}

} // namespace

QString localNameFile(const QString& name)
{
#ifdef _WIN32
    Q_UNUSED(name);
    return QString();
#else
    return QDir::isAbsolutePath(name) ? name : QDir::tempPath() + QLatin1Char('/') + name;
#endif
}

NameLock::NameLock(const QString& name)
    : m_name(name), m_file(QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"))), m_lock(m_file)
{
}

bool NameLock::take(const char* heldByOtherUser, QString& error)
{
    // Another user's lock file is never ours to take over, stale or not.
    if (otherUsersFile(m_file)) {
        error = heldBy(m_file, heldByOtherUser);
        return false;
    }
    if (m_lock.tryLock(kLockWaitMs))
        return true;
    error = m_name + QStringLiteral(": ") + QLatin1String(protocol::kCannotLockNameText);
    return false;
}

bool nameFileIsOurs(const QString& name, const char* heldByOtherUser, QString& error)
{
    const QString file = localNameFile(name);
    if (!otherUsersFile(file))
        return true;
    error = heldBy(file, heldByOtherUser);
    return false;
}

} // namespace vorna::core
