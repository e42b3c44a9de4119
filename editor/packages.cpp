/*
 * Builds, encodes and writes package files holding one profile or one layer, reads package or
 * whole-library files back, and recognises the library store's own files. Export runs
 * buildPackage, then encodePackage, then an atomic write; import runs readPackageFile and a JSON
 * parse, then either mergePackage for an envelope that has "packageVersion" or the core's
 * whole-library load. Every library that buildPackage or mergePackage hands back has just passed
 * vorna::core::migrateLibrary, and inputs are checked by it before any selected index is read from
 * them. Slots are merged in a fixed order: actions, then macro references, then macros, then rule
 * references.
 */
#include "editor/packages.h"

#include "core/atomic_write.h"
#include "core/bounded_read.h"
#include "core/library_document.h"
#include "core/library_files.h"
#include "core/rule_inheritance.h"
#include "core/windows_path.h"
#include "editor/slot_references.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>

namespace library {

namespace {

// Keys of the envelope and the library, and the scope texts; "collection" is only ever reported by
// importPackage and is never accepted inside an envelope.
const QString kProfileScope = QStringLiteral("profile");
const QString kLayerScope = QStringLiteral("layer");
const QString kCollectionScope = QStringLiteral("collection");
const QString kVersionKey = QStringLiteral("packageVersion");
const QString kScopeKey = QStringLiteral("scope");
const QString kLibraryKey = QStringLiteral("library");
const QString kProfiles = QStringLiteral("profiles");
const QString kLayers = QStringLiteral("layers");
const QString kRules = QStringLiteral("rules");
const QString kMotion = QStringLiteral("motion");

// Only these two scopes may appear in an envelope, so buildPackage and mergePackage both refuse
// "collection" or any other text here.
bool isPackageScope(const QString& scope)
{
    return scope == kProfileScope || scope == kLayerScope;
}

// A missing or non-array "profiles" gives an empty array; at() on it then yields an undefined
// value, which toObject turns into an empty object.
QJsonArray profilesOf(const QJsonObject& library)
{
    return library.value(kProfiles).toArray();
}

QJsonArray layersOf(const QJsonObject& profile)
{
    return profile.value(kLayers).toArray();
}

// The layer with the rules and motion in force at (profile, layer) of `source` as its own.
QJsonObject layerInForce(const QJsonObject& source, const QJsonObject& layer, int profile, int index)
{
    // Every other field of the stored layer is kept; only "rules" and "motion" are replaced by
    // what vorna::core resolves for that position, so inherited settings travel as the layer's
    // own.
    QJsonObject exported = layer;
    exported.insert(kRules, vorna::core::effectiveRules(source, profile, index));
    exported.insert(kMotion, vorna::core::effectiveMotion(source, profile, index));
    return exported;
}

// A non-string value reads as an empty text; the result keeps only the file name, so the package
// carries no folder path of this machine.
QString fileNamePart(const QJsonValue& application)
{
    return vorna::core::pathFileName(application.toString()).toString();
}

// A layer that carries nothing of its own.
bool isBareLayer(const QJsonValue& layer)
{
    // A value that is not an object reads as an empty object and so counts as bare.
    const QJsonObject object = layer.toObject();
    return object.value(kRules).toArray().isEmpty() && !object.contains(kMotion);
}

// The package's actions and macros join the destination's lists and its references follow
// them. Macros are compared only once their command steps name destination actions, so a macro
// equal to one already there, action for action, is recognised.
void mergeSlots(QJsonObject& destination, QJsonObject& package)
{
    const SlotMap actions = appendPackageSlots(destination, package, QStringLiteral("actions"));
    renumberMacroReferences(package, actions);
    // Macros are appended only after their command steps were renumbered against the destination's
    // actions.
    const SlotMap macros = appendPackageSlots(destination, package, QStringLiteral("macros"));
    // Rules come last, once both maps exist, since a rule can name an action or a macro.
    renumberRuleReferences(package, actions, macros);
}

} // namespace

// Starts from the default library, so from `source` only the model, the action and macro lists and
// the chosen profile or layer reach the package; compactLibrary then runs on the result and the
// core check runs again.
bool buildPackage(const QJsonObject& source, const QString& scope, QJsonObject& package, QString& error)
{
    if (!isPackageScope(scope))
        return setError(error, "Unknown export scope");
    // Refuses a source that fails the core check before any selected index is taken from it.
    if (!vorna::core::migrateLibrary(source, error))
        return false;

    QJsonObject built = vorna::core::defaultLibrary();
    for (const char* key : {"modelId", "actions", "macros"})
        built.insert(QLatin1String(key), source.value(QLatin1String(key)));

    // A missing selection reads as 0, the global profile or the first layer.
    const int profileIndex = source.value(QStringLiteral("selectedProfile")).toInt(0);
    const int layerIndex = source.value(QStringLiteral("selectedLayer")).toInt(0);
    const QJsonObject profile = profilesOf(source).at(profileIndex).toObject();
    const QJsonArray layers = layersOf(profile);

    QJsonArray profiles = profilesOf(built);
    // Layer scope puts the layer in force into layer 0 of the default library's only profile,
    // which mergePackage later reads back from there. Example: selected profile 2, layer 3 gives a
    // package whose profile 0, layer 0 holds the rules and motion in force at (2, 3).
    if (scope == kLayerScope) {
        QJsonObject global = profiles.at(0).toObject();
        QJsonArray globalLayers = layersOf(global);
        globalLayers[0] = layerInForce(source, layers.at(layerIndex).toObject(), profileIndex, layerIndex);
        global.insert(kLayers, globalLayers);
        profiles = QJsonArray{global};
    } else {
        // Profile scope appends the selected profile after the default global profile, so the
        // package has exactly the two profiles mergePackage demands, with the exported one at
        // index 1 and selected.
        QJsonObject exported = profile;
        exported.insert(QStringLiteral("id"), QStringLiteral("exported"));
        exported.insert(QStringLiteral("application"), fileNamePart(profile.value(QStringLiteral("application"))));
        QJsonArray exportedLayers = layers;
        // Only layer 0 is replaced by its settings in force; the other layers are copied as
        // stored.
        exportedLayers[0] = layerInForce(source, layers.at(0).toObject(), profileIndex, 0);
        exported.insert(kLayers, exportedLayers);
        profiles.append(exported);
        built.insert(QStringLiteral("selectedProfile"), 1);
    }
    built.insert(kProfiles, profiles);

    compactLibrary(built);
    // The compacted package is checked again; `package` is written only when that passes.
    if (!vorna::core::migrateLibrary(built, error))
        return false;
    package = built;
    return true;
}

bool encodePackage(const QJsonObject& package, const QString& scope, QByteArray& bytes, QString& error)
{
    // QJsonObject keeps its keys sorted, so the encoding always reads "library", "packageVersion",
    // "scope" in that order; on refusal `bytes` is left as it was.
    const QJsonObject envelope{{kVersionKey, 1}, {kScopeKey, scope}, {kLibraryKey, package}};
    QByteArray encoded = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    if (encoded.size() > kMaxPackageBytes)
        return setError(error, "Package is too large");
    bytes = std::move(encoded);
    return true;
}

bool exportPackage(const QString& path, const QJsonObject& source, const QString& scope, QString& error)
{
    QJsonObject package;
    QByteArray bytes;
    // Short-circuits: nothing is written unless both building and encoding succeeded.
    return buildPackage(source, scope, package, error) && encodePackage(package, scope, bytes, error)
        && vorna::core::writeFileAtomically(path, bytes, error);
}

// Actions, macros and every other field are copied unchanged; only each profile's "application"
// and the library's "automatic" flag differ from `library`.
QJsonObject collectionExport(const QJsonObject& library)
{
    QJsonObject copy = library;
    QJsonArray profiles = profilesOf(copy);
    for (qsizetype index = 0; index < profiles.size(); ++index) {
        QJsonObject profile = profiles.at(index).toObject();
        profile.insert(QStringLiteral("application"), fileNamePart(profile.value(QStringLiteral("application"))));
        profiles[index] = profile;
    }
    copy.insert(kProfiles, profiles);
    copy.insert(QStringLiteral("automatic"), false);
    return copy;
}

// TooLarge leaves the switch and shares the message encodePackage uses for an oversized package.
bool readPackageFile(const QString& path, QByteArray& bytes, QString& error)
{
    switch (vorna::core::readBoundedFile(path, kMaxPackageBytes, bytes)) {
    case vorna::core::BoundedRead::Done:
        return true;
    case vorna::core::BoundedRead::CannotRead:
        return setError(error, "Cannot read package or file too large");
    case vorna::core::BoundedRead::TooLarge:
        break;
    }
    return setError(error, "Package is too large");
}

bool mergePackage(const QJsonObject& envelope, const QJsonObject& current, QJsonObject& result, QString& scope,
                  QString& error)
{
    // Set before any check, so the caller sees the scope text even when the envelope is refused.
    scope = envelope.value(kScopeKey).toString();
    const QJsonValue version = envelope.value(kVersionKey);
    // The envelope is strict: exactly three keys, a version that is the JSON number 1 (a string
    // "1" or 2 is refused), a package scope and an object library.
    if (envelope.size() != 3 || !version.isDouble() || version.toDouble() != 1.0 || !isPackageScope(scope)
        || !envelope.value(kLibraryKey).isObject())
        return setError(error, "Invalid package envelope");

    QJsonObject package = envelope.value(kLibraryKey).toObject();
    if (!vorna::core::migrateLibrary(current, error) || !vorna::core::migrateLibrary(package, error))
        return false;

    const QJsonArray packageProfiles = profilesOf(package);
    const bool profileScope = scope == kProfileScope;
    // The schema must be the current one exactly, and the profile count must match the layout
    // buildPackage writes: 2 for "profile", 1 for "layer".
    if (package.value(QStringLiteral("schemaVersion")).toInt(0) != vorna::core::kLibrarySchemaVersion
        || packageProfiles.size() != (profileScope ? 2 : 1))
        return setError(error, "Invalid scoped library");

    // What the package may carry besides its profile or layer is exactly nothing: anything else
    // would be imported unseen, or silently dropped.
    const QJsonArray firstLayers = layersOf(packageProfiles.at(0).toObject());
    // Profile scope imports only profile 1, so every layer of profile 0 must be bare; layer scope
    // imports layer 0, so the check starts at layer 1. Example: a layer package whose layer 4 has
    // rules is refused.
    for (qsizetype index = profileScope ? 0 : 1; index < firstLayers.size(); ++index) {
        if (!isBareLayer(firstLayers.at(index)))
            return setError(error, profileScope ? "Unexpected global settings in profile package"
                                                : "Unexpected extra layers in layer package");
    }

    compactLibrary(package);
    QJsonObject merged = current;
    // Changes both objects: `merged` gains the package's actions and macros, and the package's
    // references are rewritten to the slots they took in `merged`.
    mergeSlots(merged, package);

    QJsonArray profiles = profilesOf(merged);
    // Read after mergeSlots, so these profiles already name `merged`'s slots.
    const QJsonArray renumbered = profilesOf(package);
    if (profileScope) {
        QJsonObject profile = renumbered.at(1).toObject();
        // A new random id replaces the package's "exported", so the imported profile does not
        // reuse the id of any profile already there.
        profile.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::Id128));
        profiles.append(profile);
        merged.insert(QStringLiteral("selectedProfile"), profiles.size() - 1);
        merged.insert(QStringLiteral("selectedLayer"), 0);
    } else {
        // Layer scope overwrites the layer selected in the current library, name included, with
        // the package's only imported layer; the selection stays.
        const int profileIndex = merged.value(QStringLiteral("selectedProfile")).toInt(0);
        const int layerIndex = merged.value(QStringLiteral("selectedLayer")).toInt(0);
        QJsonObject profile = profiles.at(profileIndex).toObject();
        QJsonArray layers = layersOf(profile);
        layers[layerIndex] = layersOf(renumbered.at(0).toObject()).at(0);
        profile.insert(kLayers, layers);
        profiles[profileIndex] = profile;
    }
    merged.insert(kProfiles, profiles);
    // Set false on every import, as collectionExport does on export.
    merged.insert(QStringLiteral("automatic"), false);

    // The final check is where a package that would bring the library past 16 profiles, 32
    // actions, 16 macros or its rule limits is refused.
    if (!vorna::core::migrateLibrary(merged, error))
        return false;
    // `result` is written only after the merged library passed the final check.
    result = merged;
    return true;
}

bool importPackage(const QString& path, const QJsonObject& current, QJsonObject& result, QString& scope,
                   QString& error)
{
    QByteArray bytes;
    if (!readPackageFile(path, bytes, error))
        return false;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return setError(error, "Invalid package JSON");

    const QJsonObject top = document.object();
    // The presence of "packageVersion" alone decides: a file with that key but a bad envelope is
    // refused, never loaded as a whole library.
    if (top.contains(kVersionKey))
        return mergePackage(top, current, result, scope, error);
    scope = kCollectionScope;
    // A whole library ignores `current` and is loaded from the raw bytes by the core's own loader.
    return vorna::core::libraryFromBytes(bytes, result, error);
}

namespace {

// One spelling per file: links, "." and ".." resolved as far as the file system allows, so that
// a file not written yet is recognised through a linked folder too.
QString resolvedPath(const QString& path)
{
    // An existing file takes its canonical path; otherwise its folder is resolved and the name
    // appended, and when the folder is missing too the absolute path is only cleaned. Example:
    // "/a/link/../x.json" with "x.json" not yet written becomes the folder's canonical path plus
    // "/x.json".
    const QFileInfo file(path);
    if (file.exists())
        return file.canonicalFilePath();
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(file.absolutePath()) : folder) + QLatin1Char('/') + file.fileName();
}

} // namespace

bool isLibraryStoreFile(const QString& path, const QString& libraryFile)
{
#ifdef Q_OS_WIN
    // Paths on Windows compare without case, so "LIBRARY.JSON" and "library.json" name one file.
    constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif
    const QString target = resolvedPath(path);
    for (const char* suffix : {"", ".bak", ".before-restore"}) {
        if (target.compare(resolvedPath(libraryFile + QLatin1String(suffix)), kPathCase) == 0)
            return true;
    }
    // A library moved aside (damaged, or written by another program) is the user's only copy of it.
    for (const char* suffix : {vorna::core::kDamagedSuffix, vorna::core::kChangedSuffix}) {
        // A prefix match, so any name that continues after the suffix matches as well.
        if (target.startsWith(resolvedPath(libraryFile + QLatin1String(suffix)), kPathCase))
            return true;
    }
    return false;
}

} // namespace library
