#pragma once

// The text of a settings file in the INI form that Qt's settings store reads. The program writes
// its settings file itself, whole and through the checked atomic write, because Qt 6.4's own
// writer puts a cut-off file in place when the disk fills up and still reports no error; Qt
// only reads it. The text follows Qt's own writer (sections, escapes, lists, "@" forms), so
// every value reads back as Qt would have read its own file.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace editor {

// Every key (groups joined by "/") with its value, one line each under its first group's
// section; keys without a group go under "[General]".
QByteArray iniText(const QMap<QString, QVariant>& values);

} // namespace editor
