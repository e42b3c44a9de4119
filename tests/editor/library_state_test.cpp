/*
 * Tests the editor's library state logic. The startup load chooses among the current, older and
 * legacy files, converts the older formats and reports damaged files. storeLibrary protects the
 * file on disk with a fingerprint of the bytes the window last knew, a ".bak" copy and a set-aside
 * copy of versions written by others. Further tables cover how commits are classified, the cap on
 * undo steps, what follows an undo or redo, and when auto-apply runs. Fixture bytes are written
 * into temporary directories and read back, so each case checks both the returned state and every
 * file left on disk.
 */
#include "editor/library_state.h"

#include "core/library_files.h"
#include "tests/core/library_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace {

using editor::HistoryFollowUp;
using vorna::core::defaultLibrary;
using vorna::test::compact;
using vorna::test::edited;
using vorna::test::rule;
using vorna::test::withRules;

// Returns the placeholder "<missing>" when the file cannot be opened, so a comparison tells an
// absent file apart from an empty one; expected values use the same placeholder.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Parent folders are created first, so a fixture path such as data/ or appdata/ under a temporary
// root needs no setup; a failed ASSERT here ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives the library one mapping that carries the given name, so two libraries built this way
// differ only by that name; the store tests use it to make distinct versions of one document.
QJsonObject named(const QJsonObject& library, const char* name)
{
    return withRules(library, 0, 0, {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}, {"name", name}}});
}

// Which of the three files exist, whether the run is a test instance, and the index of the path
// expected back.
struct SourceCase {
    bool current, older, testData;
    int chosen; // 0 current, 1 older, 2 legacy
};

class SourceChoice : public testing::TestWithParam<SourceCase> {};

// By the table, the current file wins whenever it exists, then the older one; legacy is chosen
// only when neither exists and testData is false, while a test instance with nothing present gets
// the current path and never reaches the legacy file.
TEST_P(SourceChoice, CurrentThenOlderThenLegacyOutsideTests)
{
    // The paths are plain strings that need not exist; the choice is made from the flags alone.
    const editor::LibraryPaths paths{"/d/profiles-v3.json", "/d/profiles-v2.json", "/a/profile-p0.json"};
    const QString expected[] = {paths.current, paths.older, paths.legacy};
    const SourceCase& c = GetParam();
    EXPECT_EQ(editor::chooseLibrarySource(paths, c.current, c.older, c.testData), expected[c.chosen]);
}

INSTANTIATE_TEST_SUITE_P(Table, SourceChoice, testing::Values(
    SourceCase{true, true, false, 0}, SourceCase{true, false, true, 0}, SourceCase{false, true, false, 1},
    SourceCase{false, true, true, 1}, SourceCase{false, false, false, 2}, SourceCase{false, false, true, 0}));

TEST(LibraryPaths, OlderFileLivesBesideTheCurrentOne)
{
    QTemporaryDir root;
    // The instance id and VORNA_TEST_DATA send the data folder into the temporary root; only the
    // legacy path's file name is checked, since its folder comes from XDG_DATA_HOME.
    vorna::test::ScopedEnv instance("VORNA_TEST_INSTANCE", QByteArray("test-0123456789abcdef0123456789abcdef"));
    vorna::test::ScopedEnv data("VORNA_TEST_DATA", root.filePath("data").toUtf8());
    vorna::test::ScopedEnv dataHome("XDG_DATA_HOME", root.filePath("share").toUtf8());
    const editor::LibraryPaths paths = editor::libraryPaths();
    EXPECT_EQ(paths.current, root.filePath("data/profiles-v3.json"));
    EXPECT_EQ(paths.older, root.filePath("data/profiles-v2.json"));
    EXPECT_TRUE(paths.legacy.endsWith("/profile-p0.json"));
}

// Each kind of file the load may meet, with what the window then edits and tells the user.
struct LoadCase {
    const char* name;
    QByteArray current, older, legacy; // empty: no such file
    bool testData;
    QByteArray expected; // the library loaded; empty: the default library
    const char* problem;
    int damaged;         // the file the notice names: 0 current, 1 older, 2 legacy; -1 no notice
    bool currentWritten; // a converted copy was written to the current file
};

const QByteArray kMapped = compact(withRules(defaultLibrary(), 0, 0, {rule("mouse_back", "key_27")}));
// Schema 2 lacks "actions" and carries version 2; migrating it must give exactly kMapped, so the
// conversion restores both and the compact bytes match.
const QByteArray kSchema2 = [] {
    QJsonObject library = withRules(defaultLibrary(), 0, 0, {rule("mouse_back", "key_27")});
    library["schemaVersion"] = 2;
    library.remove("actions");
    return compact(library);
}();
// The single mapping of the legacy file says explicitly that the input is not kept.
const QByteArray kLegacyMapped = compact(
    withRules(defaultLibrary(), 0, 0, {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}, {"keepOriginal", false}}}));
// The flat single-mapping format; converting it yields kLegacyMapped, where the mapping gains
// keepOriginal false.
const QByteArray kLegacy = R"({"schemaVersion":1,"modelId":"vorna-b1","source":"mouse_back","target":"key_27"})";

// Each case gets a fresh temporary root; the current and older files share data/ while the legacy
// file sits in appdata/.
class StartupLoad : public testing::TestWithParam<LoadCase> {
protected:
    QTemporaryDir root_;
    editor::LibraryPaths paths_{root_.filePath("data/profiles-v3.json"), root_.filePath("data/profiles-v2.json"),
                                root_.filePath("appdata/profile-p0.json")};
};

TEST_P(StartupLoad, ChoosesConvertsAndReports)
{
    const LoadCase& c = GetParam();
    // Pairs each fixture's bytes with its path, so one table drives both the writing and the later
    // check that nothing read was changed; the index order is the one `damaged` uses.
    const std::pair<const QByteArray*, QString> files[] = {{&c.current, paths_.current}, {&c.older, paths_.older},
                                                           {&c.legacy, paths_.legacy}};
    for (const auto& [bytes, path] : files) {
        if (!bytes->isEmpty())
            writeFile(path, *bytes);
    }

    // The last argument selects English wording; the notice is compared with damagedLibraryNotice
    // built from the same reason, so its wording is checked in the notice test below.
    const editor::StartupLibrary loaded = editor::loadStartupLibrary(paths_, c.testData, false);

    // An empty expectation stands for the default library, which is what loads when no usable file
    // is chosen or the chosen one fails.
    EXPECT_EQ(compact(loaded.library), c.expected.isEmpty() ? compact(defaultLibrary()) : c.expected);
    EXPECT_EQ(loaded.problem.reason, QString::fromUtf8(c.problem));
    if (c.damaged >= 0)
        EXPECT_EQ(loaded.notice, editor::damagedLibraryNotice(files[c.damaged].second, loaded.problem.reason, false, false));
    else
        EXPECT_TRUE(loaded.notice.isEmpty());
    // The files read are never changed; the current one only receives a converted copy.
    for (const auto& [bytes, path] : files) {
        // Only migrated or converted cases expect the current file to exist afterwards, holding
        // exactly the loaded library in compact form.
        if (path == paths_.current && c.currentWritten)
            EXPECT_EQ(readFile(path), c.expected);
        else
            EXPECT_EQ(readFile(path), bytes->isEmpty() ? QByteArray("<missing>") : *bytes) << qPrintable(path);
    }
}

// A damaged file blocks the fallback: in CurrentNotJson the valid older file is not used, and in
// OlderBroken the legacy file is not used; the default library loads with a notice instead.
// CurrentTooLarge uses 262145 bytes, one more than 256 × 1024, and reports the size rather than
// invalid JSON.
INSTANTIATE_TEST_SUITE_P(Files, StartupLoad, testing::Values(
    LoadCase{"NothingInATestInstance", "", "", kLegacy, true, "", "", -1, false},
    LoadCase{"Current", kMapped, kSchema2, kLegacy, false, kMapped, "", -1, false},
    LoadCase{"OlderMigrated", "", kSchema2, kLegacy, false, kMapped, "", -1, true},
    LoadCase{"LegacyConverted", "", "", kLegacy, false, kLegacyMapped, "", -1, true},
    LoadCase{"CurrentNotJson", "{\"schemaVersion\":", kSchema2, "", false, "", "Invalid library JSON", 0, false},
    LoadCase{"CurrentNotAnObject", "[]", "", "", false, "", "Invalid library JSON", 0, false},
    LoadCase{"CurrentTooLarge", QByteArray(262145, ' '), "", "", false, "", "Cannot read library or file too large", 0,
             false},
    LoadCase{"CurrentFailsTheCheck", compact(edited(defaultLibrary(), {"profiles"}, QJsonArray())), "", "", false, "",
             "Profile count must be 1..16", 0, false},
    LoadCase{"OlderBroken", "", "{}", kLegacy, false, "", "Unsupported library schema", 1, false},
    LoadCase{"LegacyBroken", "", "", R"({"schemaVersion":1})", false, "", "Unexpected profile fields", 2, false}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// The notice for a library that does not load names the file and the problem, and offers the
// way out there is: the backup when it loads, otherwise moving the file away.
TEST(StartupLoadNotice, NamesTheFileAndTheWayOut)
{
    QTemporaryDir root;
    const editor::LibraryPaths paths{root.filePath("profiles-v3.json"), root.filePath("profiles-v2.json"), ""};
    writeFile(paths.current, "{broken");
    // The notice shows the path with native separators, so the expectation converts it the same
    // way.
    const QString file = QDir::toNativeSeparators(paths.current);
    // The Russian notice carries a translated reason while problem.reason stays English; a backup
    // counts as a way out only if it loads, as the "{}" case shows.
    struct Case {
        const char* what;
        QByteArray backup; // empty: none
        bool english;
        QString notice;
    } const cases[] = {
        {"a backup that loads", kMapped, false,
         "Настройки не загружены: файл «" + file + "» не удаётся использовать как набор (Файл набора — не JSON-объект). "
         "Восстановите резервную копию в разделе профилей или перенесите этот файл в другую папку."},
        {"a backup that loads", kMapped, true,
         "Settings not loaded: the file \"" + file + "\" cannot be used as a library (Invalid library JSON). "
         "Restore the backup on the Profiles page, or move this file to another folder."},
        {"a backup that does not load", "{}", false,
         "Настройки не загружены: файл «" + file + "» не удаётся использовать как набор (Файл набора — не JSON-объект). "
         "Резервной копии нет: перенесите этот файл в другую папку, чтобы начать с пустого набора."},
        {"no backup", "", true,
         "Settings not loaded: the file \"" + file + "\" cannot be used as a library (Invalid library JSON). "
         "There is no backup to restore: move this file to another folder to start from an empty library."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.english ? " (English)" : " (Russian)"));
        // Clears the previous case's backup, so each case sees only its own ".bak".
        QFile::remove(paths.current + ".bak");
        if (!c.backup.isEmpty())
            writeFile(paths.current + ".bak", c.backup);
        // testData is true, yet the current file is still read: a test instance only skips the
        // legacy file.
        const editor::StartupLibrary loaded = editor::loadStartupLibrary(paths, true, c.english);
        EXPECT_EQ(loaded.notice.toStdString(), c.notice.toStdString());
        EXPECT_EQ(loaded.problem.reason, QStringLiteral("Invalid library JSON"));
    }
}

TEST(StartupLoadWriteFailure, OlderFileStaysAndTheUserIsTold)
{
    QTemporaryDir root;
    // The current file's folder cannot be created: a plain file stands in its way.
    writeFile(root.filePath("blocked"), "x");
    // "blocked" is a plain file, so creating the folder for the current file fails.
    const editor::LibraryPaths paths{root.filePath("blocked/profiles-v3.json"), root.filePath("profiles-v2.json"), ""};
    writeFile(paths.older, kSchema2);
    // The older file still migrates in memory; the failed write is reported but does not keep the
    // library from loading.
    const editor::StartupLibrary loaded = editor::loadStartupLibrary(paths, true, false);
    EXPECT_EQ(loaded.library, QJsonDocument::fromJson(kMapped).object());
    EXPECT_EQ(loaded.problem.reason, QStringLiteral("Cannot create settings folder"));
    EXPECT_EQ(loaded.notice,
              QStringLiteral("Старый файл сохранён, но новая копия настроек не записана: Не удалось создать папку настроек"));
    // A second load meets the same state, since nothing was written, and only the wording changes.
    EXPECT_EQ(editor::loadStartupLibrary(paths, true, true).notice,
              QStringLiteral("The old file is kept, but the new copy of the settings was not written: "
                             "Cannot create settings folder"));
    EXPECT_EQ(readFile(paths.older), kSchema2);
}

// Stores `next` as a window that knows the file by `known` would; the outcome lands in `outcome`.
bool store(const QString& path, const QJsonObject& next, QByteArray known, editor::StoreOutcome& outcome,
    QString& error)
{
    // Resets the outcome so its fields reflect only this call; the tests reuse one outcome across
    // several stores.
    outcome = editor::StoreOutcome();
    return editor::storeLibrary(path, next, known, outcome, error);
}

// Storing the document the file already holds writes nothing: ".bak" keeps the version before it,
// unless the caller replaces the library as a whole (an import of the library in use), which
// makes the file's version the ".bak" as a replacement that changed it would: a restore then goes
// back to just before it.
TEST(StoreLibrary, SameDocumentKeepsTheBackupUnlessAskedToBackItUp)
{
    const struct {
        const char* name;
        editor::SameDocument same;
        bool backupIsTheFile;
    } cases[] = {
        {"an edit that changed nothing", editor::SameDocument::KeepBackup, false},
        {"an import of the same library", editor::SameDocument::BackUpCurrent, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString path = root.filePath("profiles-v3.json");
        const QJsonObject first = defaultLibrary();
        const QJsonObject second = named(first, "Back");
        editor::StoreOutcome outcome;
        QString error;
        // An empty fingerprint stands for a window that has seen no file, which matches a path
        // where none exists yet.
        ASSERT_TRUE(store(path, first, QByteArray(), outcome, error));
        // The fingerprint is taken over the compact bytes that were written.
        EXPECT_EQ(outcome.fingerprint, editor::libraryFingerprint(compact(first)));
        // Passing the fingerprint just returned proves the file is as the window left it, so the
        // first version moves into ".bak".
        ASSERT_TRUE(store(path, second, outcome.fingerprint, outcome, error));
        EXPECT_EQ(readFile(path), compact(second));
        EXPECT_EQ(readFile(path + ".bak"), compact(first));
        EXPECT_TRUE(outcome.setAside.isEmpty());

        // Called directly to pass the SameDocument choice; storing the bytes already on disk
        // leaves them as they are in both cases.
        ASSERT_TRUE(editor::storeLibrary(path, second, outcome.fingerprint, outcome, error, c.same)) << qPrintable(error);
        EXPECT_EQ(readFile(path), compact(second));
        EXPECT_EQ(readFile(path + ".bak"), compact(c.backupIsTheFile ? second : first));
        EXPECT_EQ(outcome.fingerprint, editor::libraryFingerprint(compact(second)));
    }
}

TEST(StoreLibrary, UnreadableFileIsNeverOverwritten)
{
    QTemporaryDir root;
    const QString path = root.filePath("profiles-v3.json");
    writeFile(path, "{broken");
    editor::StoreOutcome outcome;
    QString error;
    // Neither an empty fingerprint nor the fingerprint of these exact broken bytes permits the
    // overwrite: a file that does not parse is refused either way.
    for (const QByteArray& known : {QByteArray(), editor::libraryFingerprint("{broken")}) {
        EXPECT_FALSE(store(path, defaultLibrary(), known, outcome, error));
        EXPECT_EQ(error, QStringLiteral("Invalid library JSON"));
        EXPECT_TRUE(outcome.damaged);
        EXPECT_EQ(readFile(path), QByteArray("{broken"));
        EXPECT_FALSE(QFileInfo::exists(path + ".bak"));
        // Exactly one file remains, so no temporary, backup or set-aside copy was left.
        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files).size(), 1);
    }
}

// What the window knew of the file against what stands there when it saves.
struct Underneath {
    const char* name;
    const char* known;     // "none", "old" or "other": the bytes the window last loaded or saved
    const char* standing;  // "none", "old", "other" or "next": what the file holds when it saves
    bool movedAside;       // "other" is moved aside instead of being overwritten or kept as ".bak"
    const char* backup;    // ".bak" afterwards: "none", "old" or "other"
};

class StoreOverAnotherVersion : public testing::TestWithParam<Underneath> {};

TEST_P(StoreOverAnotherVersion, IsMovedAsideNeverOverwritten)
{
    const Underneath& c = GetParam();
    const std::map<std::string, QByteArray> bytes{{"old", compact(named(defaultLibrary(), "Old"))},
        {"other", QJsonDocument(named(defaultLibrary(), "Other")).toJson()}, // written by hand, not compact
        {"next", compact(named(defaultLibrary(), "Next"))}};
    QTemporaryDir root;
    const QString path = root.filePath("profiles-v3.json");
    // Recognisable text, so the check can tell whether the store replaced ".bak".
    writeFile(path + ".bak", "the backup before");
    if (std::string(c.standing) != "none")
        writeFile(path, bytes.at(c.standing));
    // A fingerprint is computed over the bytes of the named version; "none" gives an empty one.
    const QByteArray known = std::string(c.known) == "none" ? QByteArray() : editor::libraryFingerprint(bytes.at(c.known));

    editor::StoreOutcome outcome;
    QString error;
    ASSERT_TRUE(store(path, named(defaultLibrary(), "Next"), known, outcome, error)) << error.toStdString();
    EXPECT_EQ(readFile(path), bytes.at("next"));
    EXPECT_EQ(outcome.fingerprint, editor::libraryFingerprint(bytes.at("next")));
    // When "other" stood there it is not kept as ".bak"; the earlier backup stays and "other"
    // survives only as the set-aside copy.
    EXPECT_EQ(readFile(path + ".bak"), std::string(c.backup) == "none" ? QByteArray("the backup before") : bytes.at(c.backup));
    if (c.movedAside) {
        // The set-aside copy is named after the path with ".changed-" and a suffix, and must hold
        // the foreign bytes unchanged.
        EXPECT_TRUE(outcome.setAside.startsWith(path + ".changed-")) << outcome.setAside.toStdString();
        EXPECT_EQ(readFile(outcome.setAside), bytes.at("other"));
    } else {
        EXPECT_TRUE(outcome.setAside.isEmpty()) << outcome.setAside.toStdString();
    }
    // The current file plus ".bak", and the set-aside copy when one was made; Hidden is included
    // so dotted temporaries would be counted.
    const int expectedFiles = 2 + (c.movedAside ? 1 : 0);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size(), expectedFiles); // nothing left behind
}

// When the file already holds the document being stored, nothing is moved aside and ".bak" keeps
// the backup before; when it is gone, the file is simply written.
INSTANTIATE_TEST_SUITE_P(Cases, StoreOverAnotherVersion,
    testing::Values(Underneath{"TheFileAsTheWindowLeftIt", "old", "old", false, "old"},
        Underneath{"AnotherVersionWrittenSince", "old", "other", true, "none"},
        Underneath{"AFileCopiedInWhereThereWasNone", "none", "other", true, "none"},
        Underneath{"AFileNowGoneIsSimplyWritten", "old", "none", false, "none"},
        Underneath{"AnotherProgramWroteThisVeryDocument", "old", "next", false, "none"}),
    [](const testing::TestParamInfo<Underneath>& info) { return std::string(info.param.name); });

// A commit is unchanged only when both libraries are equal; selectedProfile and selectedLayer
// count as a moved selection, and a content change is neither.
TEST(CommitShape, SelectionAndEquality)
{
    const QJsonObject library = vorna::test::libraryWithProfiles(2);
    EXPECT_TRUE(editor::commitShape(library, library).unchanged);
    EXPECT_FALSE(editor::commitShape(library, library).selectionMoved);
    EXPECT_TRUE(editor::commitShape(library, edited(library, {"selectedProfile"}, QJsonValue(1))).selectionMoved);
    EXPECT_TRUE(editor::commitShape(library, edited(library, {"selectedLayer"}, QJsonValue(3))).selectionMoved);
    const editor::CommitShape renamed = editor::commitShape(library, named(library, "x"));
    EXPECT_FALSE(renamed.unchanged);
    EXPECT_FALSE(renamed.selectionMoved);
}

// Redo starts non-empty to show that a push clears it; 31 pushes of ids 0 to 30 overflow the cap
// of 30, so "0" is dropped and the list runs from "1" to "30".
TEST(UndoSteps, ThirtyAtMostAndACommitForgetsTheRedone)
{
    QList<QJsonObject> undo;
    QList<QJsonObject> redo{defaultLibrary()};
    for (int i = 0; i < 31; ++i)
        editor::pushUndoStep(undo, redo, edited(defaultLibrary(), {"modelId"}, QJsonValue(QString::number(i))));
    ASSERT_EQ(undo.size(), 30);
    EXPECT_EQ(undo.first().value("modelId").toString(), QStringLiteral("1"));
    EXPECT_EQ(undo.last().value("modelId").toString(), QStringLiteral("30"));
    EXPECT_TRUE(redo.isEmpty());
}

// The model outranks names: a model change together with a rename gives SuspendAutoApply; a rename
// alone gives RestoreDirty, and a selection change gives AutoApply.
TEST(HistoryFollowUp, ModelThenNamesThenApply)
{
    const QJsonObject base = named(defaultLibrary(), "A");
    EXPECT_EQ(editor::historyFollowUp(base, edited(named(base, "B"), {"modelId"}, QJsonValue("vorna-x"))),
              HistoryFollowUp::SuspendAutoApply);
    EXPECT_EQ(editor::historyFollowUp(base, named(base, "B")), HistoryFollowUp::RestoreDirty);
    EXPECT_EQ(editor::historyFollowUp(base, edited(base, {"selectedLayer"}, QJsonValue(1))), HistoryFollowUp::AutoApply);
}

struct AutoApplyCase {
    editor::AutoApplyFacts facts;
    bool wanted;
};

class AutoApply : public testing::TestWithParam<AutoApplyCase> {};

// Running mappings auto-apply only while connected and not suspended, and agent version 9 is
// refused where 10 passes; otherwise both armed and pendingApply are needed, and suspension blocks
// that too.
TEST_P(AutoApply, OnlyWhileMappingsRunOrAnApplyIsAwaited)
{
    EXPECT_EQ(editor::autoApplyWanted(GetParam().facts), GetParam().wanted);
}

// active, armed, suspended, pendingApply, connected, agentVersion
INSTANTIATE_TEST_SUITE_P(Table, AutoApply, testing::Values(
    AutoApplyCase{{true, false, false, false, true, 10}, true},
    AutoApplyCase{{true, false, true, false, true, 10}, false},
    AutoApplyCase{{true, false, false, false, false, 10}, false},
    AutoApplyCase{{true, false, false, false, true, 9}, false},
    AutoApplyCase{{false, true, false, true, true, 10}, true},
    AutoApplyCase{{false, false, false, true, true, 10}, false},
    AutoApplyCase{{false, true, false, false, true, 10}, false},
    AutoApplyCase{{false, true, true, true, true, 10}, false}));

} // namespace
