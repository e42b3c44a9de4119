/*
 * Turns what a file picker reports into a local path, joins a folder with a typed name, and finds
 * where a path's folders stop existing.
 */
#include "app/file_choice.h"

#include <QDir>
#include <QFileInfo>

namespace app {

QString localFilePath(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path()))
        return QDir::cleanPath(url.path());
    return {};
}

QString pickedFilePath(const QString& folder, const QString& typedName, const QString& suffix)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty() || folder.isEmpty())
        return {};
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(name) ? name : QDir(folder).filePath(name));
    const QFileInfo file(path);
    // No suffix is added for a folder, an empty suffix, a name that already has one, or a trailing
    // slash: "notes" with "json" becomes "notes.json", while "a.txt" stays.
    if (file.isDir() || suffix.isEmpty() || !file.suffix().isEmpty() || name.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString firstMissingFolder(const QString& path)
{
    QString missing = QDir::cleanPath(path);
    if (missing.isEmpty() || QFileInfo(missing).isDir())
        return {};
    // Climbs while each parent is no folder; a root, being its own parent, ends the climb.
    for (QString above = QFileInfo(missing).path(); above != missing && !QFileInfo(above).isDir();
         above = QFileInfo(missing).path())
        missing = above;
    return missing;
}

} // namespace app
