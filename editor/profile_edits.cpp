/*
 * Builds candidate libraries for profile and layer edits: each function returns a changed copy and
 * leaves the given library as it was, so the caller decides whether to commit it. Profile and
 * layer access goes through profileAt, withProfile, layerAt and withLayer from the layer tree
 * helpers; the library check at commit enforces the limits.
 */
#include "editor/profile_edits.h"

#include "core/library_files.h"
#include "editor/layer_tree.h"

#include <QJsonArray>
#include <QUuid>

namespace editor {

namespace {

const QString kProfiles = QStringLiteral("profiles");

} // namespace

QString newProfileId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Without `duplicate`, `profileIndex` is ignored and a default profile is built. The application
// is cleared even on a copy. "selectedLayer" is not touched. Example: with three profiles the new
// one lands at index 3 and "selectedProfile" becomes 3.
QJsonObject withNewProfile(const QJsonObject& library, int profileIndex, const QString& name, bool duplicate,
                           const QString& fallbackName, const QString& id)
{
    if (duplicate && !hasProfile(library, profileIndex))
        return library;
    const QString trimmed = name.trimmed();
    const QString chosen = trimmed.isEmpty() ? fallbackName : trimmed;
    QJsonObject profile = duplicate ? profileAt(library, profileIndex) : vorna::core::defaultProfile(chosen, QString());
    profile.insert(QStringLiteral("name"), chosen);
    profile.insert(QStringLiteral("id"), id);
    profile.insert(QStringLiteral("application"), QString());
    QJsonArray profiles = library.value(kProfiles).toArray();
    profiles.append(profile);
    QJsonObject next = library;
    next.insert(kProfiles, profiles);
    next.insert(QStringLiteral("selectedProfile"), static_cast<int>(profiles.size() - 1));
    return next;
}

QJsonObject withProfileDetails(const QJsonObject& library, int profileIndex, const QString& name,
                               const QString& application, int priority)
{
    QJsonObject profile = profileAt(library, profileIndex);
    profile.insert(QStringLiteral("name"), name.trimmed());
    // Index 0 is the global profile, which never keeps an application, whatever text was given.
    profile.insert(QStringLiteral("application"), profileIndex == 0 ? QString() : application.trimmed());
    profile.insert(QStringLiteral("priority"), priority);
    return withProfile(library, profileIndex, profile);
}

QJsonObject withoutProfile(const QJsonObject& library, int profileIndex)
{
    // The global profile at index 0 is never removed; after a removal the selection always returns
    // to it, whichever profile was selected before.
    if (profileIndex == 0 || !hasProfile(library, profileIndex))
        return library;
    QJsonArray profiles = library.value(kProfiles).toArray();
    profiles.removeAt(profileIndex);
    QJsonObject next = library;
    next.insert(kProfiles, profiles);
    next.insert(QStringLiteral("selectedProfile"), 0);
    return next;
}

bool layerNameAcceptable(const QString& name)
{
    const QString trimmed = name.trimmed();
    // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane takes two of
    // the 80.
    return !trimmed.isEmpty() && trimmed.size() <= kMaxLayerNameUnits && !trimmed.contains(QChar(u'\0'));
}

int layerWithName(const QJsonObject& library, int profileIndex, int layerIndex, const QString& name)
{
    const QString wanted = name.trimmed();
    const QJsonArray layers = profileAt(library, profileIndex).value(QStringLiteral("layers")).toArray();
    for (qsizetype other = 0; other < layers.size(); ++other) {
        const QString taken = layers.at(other).toObject().value(QStringLiteral("name")).toString().trimmed();
        // The layer being renamed is skipped, so keeping its own name or changing only its case is
        // not a clash. Example: layers "Base" and "Work"; renaming layer 1 to " base " returns 0.
        if (other != layerIndex && taken.compare(wanted, Qt::CaseInsensitive) == 0)
            return int(other);
    }
    return -1;
}

QJsonObject withLayerName(const QJsonObject& library, int profileIndex, int layerIndex, const QString& name)
{
    QJsonObject layer = layerAt(library, profileIndex, layerIndex);
    // Applies no check itself; layerNameAcceptable and layerWithName are what the caller runs
    // before this.
    layer.insert(QStringLiteral("name"), name.trimmed());
    return withLayer(library, profileIndex, layerIndex, layer);
}

} // namespace editor
