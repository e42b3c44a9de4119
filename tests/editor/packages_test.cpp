// Package files: what an export of one profile or one layer holds, round trips into another
// library compared by the compiled rules in force, the envelope and size rules of reading, and
// the refusals that keep a package from growing a library past its limits.

#include "editor/packages.h"

#include "core/library_document.h"
#include "tests/editor/package_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using namespace vorna::test;
using vorna::core::defaultLibrary;

// Returns the file's bytes, or the text "<missing>" when the file cannot be opened, so a failed
// read shows up as a mismatch rather than as an empty document.
QByteArray readBytes(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

class Packages : public testing::Test {
protected:
    // Paths resolve inside the fixture's temporary folder, which is removed with the fixture.
    QString path(const char* name) const { return m_folder.filePath(QLatin1String(name)); }

    // Truncates first so a shorter write leaves no tail of an earlier file, and asserts that the
    // whole buffer was written.
    void write(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    // Exports with the given scope into package.json, then parses the written file back, so tests
    // check the bytes on disk. A failed export is reported with its error text and then yields
    // whatever the file holds.
    QJsonObject exported(const QJsonObject& source, const char* scope)
    {
        QString error;
        EXPECT_TRUE(library::exportPackage(path("package.json"), source, QLatin1String(scope), error)) << error.toStdString();
        return QJsonDocument::fromJson(readBytes(path("package.json"))).object();
    }

    // Imports `file` into `current`; the scope and error land in the members.
    QJsonObject imported(const QString& file, const QJsonObject& current)
    {
        QJsonObject result;
        EXPECT_TRUE(library::importPackage(file, current, result, m_scope, m_error)) << m_error.toStdString();
        return result;
    }

    QTemporaryDir m_folder;
    QString m_scope;
    QString m_error;
};

// Profile export writes an envelope with exactly three keys, version 1 and the scope. The library
// inside keeps only the actions and macros reachable from the exported profile, in the order
// checked below. Profile 0 equals the default library's first profile, and the exported profile
// sits at index 1 with id "exported", so selectedProfile is 1.
TEST_F(Packages, ProfileExportHoldsOnlyWhatItsRulesReachRenumberedFromOne)
{
    const QJsonObject envelope = exported(richLibrary(), "profile");
    EXPECT_EQ(envelope.keys(), (QStringList{"library", "packageVersion", "scope"}));
    EXPECT_EQ(envelope["packageVersion"], 1);
    EXPECT_EQ(envelope["scope"], "profile");
    // Compact, keys in ascending order.
    EXPECT_TRUE(readBytes(path("package.json")).startsWith("{\"library\":{\"actions\":["));

    const QJsonObject package = envelope["library"].toObject();
    QString error;
    // migrateLibrary must accept the embedded library, so the package is a valid library document
    // on its own.
    EXPECT_TRUE(vorna::core::migrateLibrary(package, error)) << error.toStdString();
    const QJsonArray actions = package["actions"].toArray();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]["name"], "Terminal");
    EXPECT_EQ(actions[1]["name"], "Signature");
    EXPECT_EQ(actions[2]["name"], "Downloads");
    EXPECT_EQ(actions[3]["name"], "Greeting");
    const QJsonArray macros = package["macros"].toArray();
    ASSERT_EQ(macros.size(), 2);
    EXPECT_EQ(macros[0]["name"], "Sign");
    EXPECT_EQ(macros[1]["name"], "Fallback");

    const QJsonArray profiles = package["profiles"].toArray();
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[0].toObject(), defaultLibrary()["profiles"][0].toObject());
    const QJsonObject profile = profiles[1].toObject();
    EXPECT_EQ(profile["id"], "exported");
    EXPECT_EQ(profile["name"], "Editor");
    EXPECT_EQ(profile["application"], "editor.exe");
    EXPECT_EQ(package["selectedProfile"], 1);
    EXPECT_EQ(package["selectedLayer"], 0);
    EXPECT_EQ(package["automatic"], false);
    // The global rules it inherited are folded into its base layer, references renumbered.
    EXPECT_EQ(references(package), (QStringList{"action:3", "macro:1", "action:1", "macro:2", "action:4", "action:2"}));
    // A macro step's input names an action by its new one-based number.
    EXPECT_EQ(macros[0]["steps"][2]["input"], "action:2");
}

// Layer export keeps a single profile. The chosen layer lands at index 0 with its name, its motion
// settings and six rules in force, while layers 1 to 9 equal the default library's. Four actions
// and two macros are still reached.
TEST_F(Packages, LayerExportCarriesTheRulesAndMotionInForceThere)
{
    const QJsonObject package = exported(richLibrary(), "layer")["library"].toObject();
    const QJsonArray profiles = package["profiles"].toArray();
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(package["selectedProfile"], 0);
    const QJsonArray layers = profiles[0]["layers"].toArray();
    EXPECT_EQ(layers[0]["name"], "Слой 3");
    EXPECT_EQ(layers[0]["motion"].toObject(), motionSettings({{"wheelVertical", 150}}));
    EXPECT_EQ(layers[0]["rules"].toArray().size(), 6);
    for (int index = 1; index < 10; ++index)
        EXPECT_EQ(layers[index].toObject(), defaultLibrary()["profiles"][0]["layers"][index].toObject()) << index;
    EXPECT_EQ(package["actions"].toArray().size(), 4);
    EXPECT_EQ(package["macros"].toArray().size(), 2);
}

// Import is checked through behaviour() for matching profile and layer on both sides, since
// numbering and ids differ between the two libraries.
TEST_F(Packages, RoundTripsBehaveAsInTheSourceWithSharedEntriesReused)
{
    const QJsonObject source = richLibrary();
    const QJsonObject destination = destinationLibrary();

    exported(source, "profile");
    const QJsonObject withProfile = imported(path("package.json"), destination);
    EXPECT_EQ(m_scope, "profile");
    // added is both the count of new profiles and the index of the imported one: the destination
    // holds two profiles, so the new one is at index 2 and becomes selected.
    const int added = withProfile["profiles"].toArray().size() - 1;
    ASSERT_EQ(added, 2);
    EXPECT_EQ(withProfile["selectedProfile"], added);
    EXPECT_EQ(withProfile["selectedLayer"], 0);
    for (const int layer : {0, 2, 5})
        EXPECT_EQ(behaviour(withProfile, added, layer), behaviour(source, 1, layer)) << layer;
    // "Greeting" was already there: reused, not added; the destination's own rules still work.
    EXPECT_EQ(withProfile["actions"].toArray().size(), 2 + 3);
    EXPECT_EQ(withProfile["actions"][1]["name"], "Greeting");
    EXPECT_EQ(behaviour(withProfile, 1, 1), behaviour(destination, 1, 1));
    const QString id = withProfile["profiles"][added]["id"].toString();
    // An imported profile gets a fresh id of 32 lowercase hex characters instead of the package's
    // "exported".
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern("[0-9a-f]{32}")).match(id).hasMatch()) << id.toStdString();

    // The same package again: a second profile with its own id, and no new actions or macros.
    const QJsonObject twice = imported(path("package.json"), withProfile);
    EXPECT_EQ(twice["profiles"].toArray().size(), 4);
    EXPECT_NE(twice["profiles"][3]["id"], twice["profiles"][2]["id"]);
    EXPECT_EQ(twice["actions"].toArray(), withProfile["actions"].toArray());
    EXPECT_EQ(twice["macros"].toArray(), withProfile["macros"].toArray());

    // Layer import replaces the destination's selected layer (profile 1, layer 4) with the
    // source's layer 2, and leaves the other checked layers unchanged.
    exported(source, "layer");
    const QJsonObject withLayer = imported(path("package.json"), destination);
    EXPECT_EQ(m_scope, "layer");
    EXPECT_EQ(withLayer["selectedProfile"], 1);
    EXPECT_EQ(withLayer["selectedLayer"], 4);
    EXPECT_EQ(behaviour(withLayer, 1, 4), behaviour(source, 1, 2));
    EXPECT_EQ(withLayer["profiles"][1]["layers"][4]["name"], "Слой 3");
    for (const int layer : {0, 1, 3, 5})
        EXPECT_EQ(withLayer["profiles"][1]["layers"][layer], destination["profiles"][1]["layers"][layer]) << layer;
}

// Exporting the global profile (index 0) still places it at index 1 under id "exported", with two
// rules in its base layer. Importing it adds a third profile that behaves like the source's global
// base layer.
TEST_F(Packages, ProfileExportOfTheGlobalProfileImportsAsAnOrdinaryProfile)
{
    QJsonObject source = richLibrary();
    source["selectedProfile"] = 0;
    source["selectedLayer"] = 0;
    const QJsonObject package = exported(source, "profile")["library"].toObject();
    EXPECT_EQ(package["profiles"][1]["id"], "exported");
    EXPECT_EQ(package["profiles"][1]["layers"][0]["rules"].toArray().size(), 2);

    const QJsonObject result = imported(path("package.json"), destinationLibrary());
    EXPECT_EQ(result["profiles"].toArray().size(), 3);
    EXPECT_EQ(behaviour(result, 2, 0), behaviour(source, 0, 0));
}

// With the global base layer selected in the destination, a layer import overwrites that layer
// instead of adding a profile, and the selection stays at 0, 0.
TEST_F(Packages, LayerImportIntoTheGlobalBaseLayerReplacesIt)
{
    exported(richLibrary(), "layer");
    QJsonObject destination = destinationLibrary();
    destination["selectedProfile"] = 0;
    destination["selectedLayer"] = 0;
    const QJsonObject result = imported(path("package.json"), destination);
    EXPECT_EQ(behaviour(result, 0, 0), behaviour(richLibrary(), 1, 2));
    EXPECT_EQ(result["selectedProfile"], 0);
    EXPECT_EQ(result["selectedLayer"], 0);
}

// Scope names match exactly, so "Profile" fails, and "collection" is not an export scope here. A
// library with no profiles is refused by its validation. In all three cases the existing file
// keeps its bytes.
TEST_F(Packages, ExportRefusesAnUnknownScopeAndABrokenSourceAndKeepsTheFile)
{
    write(path("package.json"), "keep");
    QString error;
    EXPECT_FALSE(library::exportPackage(path("package.json"), richLibrary(), "Profile", error));
    EXPECT_EQ(error, "Unknown export scope");
    EXPECT_FALSE(library::exportPackage(path("package.json"), richLibrary(), "collection", error));
    EXPECT_EQ(error, "Unknown export scope");
    EXPECT_FALSE(library::exportPackage(path("package.json"), edited(richLibrary(), {"profiles"}, QJsonArray()), "profile", error));
    EXPECT_EQ(error, "Profile count must be 1..16");
    EXPECT_EQ(readBytes(path("package.json")), "keep");
}

// A string of kMaxPackageBytes characters alone fills the limit, so the encoded envelope must
// exceed it. The output buffer stays empty on refusal.
TEST_F(Packages, AnEnvelopeOverTheSizeLimitIsNeverWritten)
{
    QByteArray bytes;
    QString error;
    // Library documents stop a little below the limit; the envelope check is the last guard.
    const QJsonObject huge{{"blob", QString(int(library::kMaxPackageBytes), u'x')}};
    EXPECT_FALSE(library::encodePackage(huge, "profile", bytes, error));
    EXPECT_EQ(error, "Package is too large");
    EXPECT_TRUE(bytes.isEmpty());
}

// Pads a real layer package with spaces to exactly kMaxPackageBytes, and it still imports. One
// more space makes the read fail and leaves the result empty.
TEST_F(Packages, APackageOfExactlyTheLimitIsReadAndOneByteMoreIsNot)
{
    exported(richLibrary(), "layer");
    QByteArray bytes = readBytes(path("package.json"));
    bytes.append(QByteArray(library::kMaxPackageBytes - bytes.size(), ' '));
    write(path("limit.json"), bytes);
    imported(path("limit.json"), destinationLibrary());
    EXPECT_EQ(m_scope, "layer");

    write(path("over.json"), bytes + ' ');
    QJsonObject result;
    EXPECT_FALSE(library::importPackage(path("over.json"), destinationLibrary(), result, m_scope, m_error));
    EXPECT_EQ(m_error, "Cannot read package or file too large");
    EXPECT_TRUE(result.isEmpty());
}

// A file without packageVersion is taken as a whole library and returned unchanged, including
// automatic = true, with the scope "collection".
TEST_F(Packages, AFileWithoutPackageVersionIsAWholeLibrary)
{
    QJsonObject whole = richLibrary();
    whole["automatic"] = true;
    write(path("whole.json"), compact(whole));
    EXPECT_EQ(imported(path("whole.json"), destinationLibrary()), whole);
    EXPECT_EQ(m_scope, "collection");
}

// The version is compared as a number, so 1.0 in the text reads as 1 and the profile imports.
TEST_F(Packages, APackageVersionWrittenAsOnePointZeroIsAccepted)
{
    exported(richLibrary(), "profile");
    const QByteArray bytes = readBytes(path("package.json")).replace("\"packageVersion\":1", "\"packageVersion\":1.0");
    write(path("decimal.json"), bytes);
    EXPECT_EQ(imported(path("decimal.json"), destinationLibrary())["profiles"].toArray().size(), 3);
}

// collectionExport turns automatic off and keeps only the last path component of each application,
// splitting on both slash kinds. The nested edit restores the two changed applications and
// automatic, proving nothing else differs.
TEST_F(Packages, CollectionExportCutsApplicationsToFileNamesOnEveryHost)
{
    QJsonObject source = richLibrary();
    source["automatic"] = true;
    source = edited(source, {"profiles", 2, "application"}, "D:/Games\\bin/game.exe");
    const QJsonObject copy = library::collectionExport(source);
    EXPECT_EQ(copy["automatic"], false);
    EXPECT_EQ(copy["profiles"][0]["application"], "");
    EXPECT_EQ(copy["profiles"][1]["application"], "editor.exe");
    EXPECT_EQ(copy["profiles"][2]["application"], "game.exe");
    EXPECT_EQ(edited(edited(edited(copy, {"automatic"}, true), {"profiles", 1, "application"}, source["profiles"][1]["application"]),
                     {"profiles", 2, "application"}, source["profiles"][2]["application"]),
              source);
}

// Builds a store file, a link to it and a link to its folder, then checks which spellings count as
// the live store. Relative segments, links, the .bak and .before-restore copies, and damaged or
// changed copies with a timestamp suffix all count. A bare .damaged, a .old, or a same-named file
// in another folder do not.
TEST_F(Packages, TheLibraryStoreFilesAreRecognisedHoweverTheyAreSpelled)
{
    QDir().mkpath(path("data/sub"));
    const QString live = path("data/profiles-v3.json");
    write(live, "{}");
    QFile::link(live, path("link.json"));
    QFile::link(path("data"), path("linked-data"));
    const struct {
        QString path;
        bool store;
    } cases[] = {
        {live, true},
        {path("data/sub/../profiles-v3.json"), true},
        {path("link.json"), true},
        {live + ".bak", true},
        {live + ".before-restore", true},
        {path("linked-data/profiles-v3.json.bak"), true},
        {live + ".damaged-20240105-093000", true},
        {path("linked-data/profiles-v3.json.damaged-20240105-093000-2"), true},
        {live + ".changed-20240105-093000", true},
        {path("data/profiles-v3.json.damaged"), false},
        {path("data/profiles-v3.json.old"), false},
        {path("data/sub/profiles-v3.json"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(library::isLibraryStoreFile(c.path, live), c.store) << c.path.toStdString();
}

} // namespace
