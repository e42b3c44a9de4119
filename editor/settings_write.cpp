#include "editor/settings_write.h"

#include "core/atomic_write.h"
#include "editor/ini_text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace editor {
namespace {

// Qt's own writers of a settings file hold a lock of this name beside it; so does this one.
constexpr int kLockWaitMs = 5000;

void apply(QSettings& settings, const SettingChange& change)
{
    if (change.value.isValid())
        settings.setValue(change.key, change.value);
    else
        settings.remove(change.key);
}

bool keptInAnIniFile(const QSettings& settings)
{
#ifdef _WIN32
    return settings.format() == QSettings::IniFormat;
#else
    return settings.format() == QSettings::IniFormat || settings.format() == QSettings::NativeFormat;
#endif
}

// The registry: through Qt, flushed and checked.
bool writeThroughQt(QSettings& settings, const QList<SettingChange>& changes)
{
    QList<SettingChange> before;
    before.reserve(changes.size());
    for (const SettingChange& change : changes)
        before.append({change.key, settings.contains(change.key) ? settings.value(change.key) : QVariant()});
    for (const SettingChange& change : changes)
        apply(settings, change);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    // Last change first, so a key changed twice ends at its first old value.
    for (auto it = before.crbegin(); it != before.crend(); ++it)
        apply(settings, *it);
    return false;
}

// The file's keys and values, read as the store reads them, with the changes applied.
QMap<QString, QVariant> changedValues(const QString& path, const QList<SettingChange>& changes)
{
    const QSettings file(path, QSettings::IniFormat); // the file's own keys, no fallbacks
    QMap<QString, QVariant> values;
    for (const QString& key : file.allKeys())
        values.insert(key, file.value(key));
    for (const SettingChange& change : changes) {
        if (change.value.isValid()) {
            values.insert(change.key, change.value);
            continue;
        }
        values.remove(change.key);
        const QString below = change.key + QLatin1Char('/');
        values.removeIf([&below](const auto& entry) { return entry.key().startsWith(below); });
    }
    return values;
}

// Qt's settings objects tell a changed file by its size and its modification time in
// milliseconds; a replacement of the same size written within the same millisecond is given a
// later time, so that none of them goes on reading the old values.
void markAsChanged(const QString& path, qint64 oldSize, const QDateTime& oldTime)
{
    const QFileInfo now(path);
    if (now.size() != oldSize || now.lastModified() != oldTime)
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(oldTime.addMSecs(1), QFileDevice::FileModificationTime);
}

bool writeIniFile(QSettings& settings, const QList<SettingChange>& changes)
{
    const QString path = settings.fileName();
    if (!vorna::core::makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return false;
    const QFileInfo old(path);
    const qint64 oldSize = old.exists() ? old.size() : -1;
    const QDateTime oldTime = old.lastModified();
    QString error;
    if (!vorna::core::writeFileAtomically(path, iniText(changedValues(path, changes)), error))
        return false;
    markAsChanged(path, oldSize, oldTime);
    // Reads the file again into what every settings object of the process shares.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

bool writeSettings(QSettings& settings, const QList<SettingChange>& changes)
{
    return keptInAnIniFile(settings) ? writeIniFile(settings, changes) : writeThroughQt(settings, changes);
}

} // namespace editor
