#pragma once

// Writes to a settings store that are checked and never lose what the store held. A store kept
// in a file (the INI file of the tests and of Linux, the start-up entry's stand-in) is written
// whole by the program itself, through the checked atomic write: Qt 6.4's own writer puts a
// cut-off file in place when the disk fills up and reports no error, which emptied a user's
// settings. Qt only reads that file. A store in the Windows registry goes through Qt, flushed,
// and a failed write is undone in memory as well, so no later read sees a value that is not
// stored.

#include <QList>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace editor {

struct SettingChange {
    QString key;
    QVariant value; // an invalid value removes the key (and the keys below it)
};

// Applies the changes in order and stores them. On failure the store holds what it held before
// (a file is left exactly as it was) and false is returned. Every settings object of the
// process reads the new values afterwards.
bool writeSettings(QSettings& settings, const QList<SettingChange>& changes);

// One key: set (or removed, for an invalid value) and stored.
inline bool writeSetting(QSettings& settings, const QString& key, const QVariant& value)
{
    return writeSettings(settings, {SettingChange{key, value}});
}

} // namespace editor
