// Taking a local-socket name: the agent's pipe name and the settings window's "-ui" name. On
// Linux a name is a file in the temporary folder, which every user shares, so two programs of
// this user starting at once could both find it free, and another user can put a file at it.
// A program therefore probes and listens under a lock beside the name, and never removes or
// replaces a file at the name (or the lock's) that another user owns: it says whose it is.
#pragma once

#include <QLockFile>
#include <QString>

namespace vorna::core {

// The file a name stands for where names are files: the temporary folder followed by the name,
// as Qt places it (an absolute name stands for itself). Empty where names are not files.
QString localNameFile(const QString& name);

// The lock beside a name ("<temporary folder>/<name>.lock"), held while the name is probed and
// listened on, and released when the object goes.
class NameLock {
public:
    explicit NameLock(const QString& name);
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;

    // Waits a while for another holder. False with the reason in `error`: "<lock file>:
    // `heldByOtherUser`" when another user's file stands at the lock's name, "<name>: cannot
    // lock the name" when the lock stays held.
    bool take(const char* heldByOtherUser, QString& error);

private:
    QString m_name;
    QString m_file;
    QLockFile m_lock;
};

// Called once nobody answered on the name, before a leftover file there is removed: false, with
// "<file>: `heldByOtherUser`" in `error`, when the file at the name belongs to another user.
bool nameFileIsOurs(const QString& name, const char* heldByOtherUser, QString& error);

} // namespace vorna::core
