// The controller's export, import and restore: files written and refused, the pending import
// that changes nothing until it is accepted, acceptance that commits whole after a pause, the
// bad files that must cost the user nothing, and restoring the backup.

#include "tests/support/settings_fixture.h"

#include "editor/library_state.h"
#include "editor/packages.h"
#include "tests/editor/package_fixture.h"
#include "tests/support/file_faults.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

using namespace vorna::test;

class ControllerPackages : public SettingsSandbox {
protected:
    // Each test starts from a fresh controller set to English, because every notice and preview
    // compared below is the English text; the files folder must exist before any helper writes or
    // exports into it.
    void SetUp() override
    {
        m_controller = makeController();
        m_controller->setLanguage(QStringLiteral("en"));
        QDir().mkpath(m_root.filePath(QStringLiteral("files")));
    }

    // Every package, export target and fault file sits in files/ under the sandbox root, apart
    // from the library file and its backups.
    QString path(const QString& name) const { return m_root.filePath(QStringLiteral("files/") + name); }
    // The controller's export and import take a URL as a file dialog hands it over, so tests pass
    // local files through QUrl::fromLocalFile.
    static QUrl url(const QString& file) { return QUrl::fromLocalFile(file); }

    // Truncate matters when one name is reused with shorter bytes: writing "" over "my notes" must
    // leave an empty file. An ASSERT here ends only this helper, not the calling test.
    void write(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A short write fails at once instead of leaving a half file that a later check would
        // misread.
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    // The notice is streamed on failure so a refused commit says why the store refused it.
    void commit(const QJsonObject& library) { ASSERT_TRUE(m_controller->commitLibrary(library, false)) << m_controller->notice().toStdString(); }

    // A package of `scope` exported from `source`, as bytes.
    QByteArray package(const QJsonObject& source, const char* scope)
    {
        // Every call goes through made.json and overwrites it, so the bytes are read back before
        // the next call. EXPECT is used because an ASSERT cannot return from a function with a
        // value.
        QString error;
        EXPECT_TRUE(library::exportPackage(path("made.json"), source, QLatin1String(scope), error)) << error.toStdString();
        return readFile(path("made.json"));
    }

    // The envelope of the rich library's package of `scope` with `change` applied to it.
    QByteArray changedEnvelope(const std::function<void(QJsonObject&)>& change, const char* scope = "profile")
    {
        // The package is parsed, changed and compacted again, so one envelope field can be broken
        // while the rest stays a valid package.
        QJsonObject envelope = QJsonDocument::fromJson(package(richLibrary(), scope)).object();
        change(envelope);
        return compact(envelope);
    }

    void connectAgent()
    {
        // The fake agent must listen before the controller connects. Waiting for the first request
        // means the later pause counts start from a connected agent.
        ASSERT_TRUE(m_agent.listen(vorna::core::agentPipeName()));
        m_controller->connectAgent();
        ASSERT_TRUE(m_agent.waitForRequests(1));
    }

    qsizetype panics()
    {
        // The sync comes first so every request the controller has sent is counted, not only those
        // that have already arrived.
        m_agent.syncWith(*m_controller);
        return m_agent.requests(QStringLiteral("panic")).size();
    }

    // A new controller is made in each SetUp, so no state carries from one test to the next.
    std::unique_ptr<AppController> m_controller;
    FakeAgent m_agent;
};

// The whole library is exported as a collection: the written file is checked field by field, while
// the live library, its file and the undo history must stay as they were.
TEST_F(ControllerPackages, CollectionExportCutsApplicationsAndLeavesTheLibraryAlone)
{
    QJsonObject library = richLibrary();
    library["automatic"] = true;
    commit(library);
    QSignalSpy changes(m_controller.get(), &AppController::libraryChanged);
    m_controller->exportProfiles(url(path("all.json")));
    EXPECT_EQ(m_controller->notice(), "Exported. Profile matching uses application names; launch paths and templates remain.");
    // An export emits libraryChanged once even though the library itself is unchanged (checked
    // below); the refused exports further down emit it once as well.
    EXPECT_EQ(changes.size(), 1);

    const QJsonObject written = QJsonDocument::fromJson(readFile(path("all.json"))).object();
    // The profile keeps its application name in the export; only launch paths and templates are
    // kept as the notice words it.
    EXPECT_EQ(written["profiles"][1]["application"], "editor.exe");
    // The exported copy has automatic off although the committed library has it on.
    EXPECT_EQ(written["automatic"], false);
    EXPECT_EQ(m_controller->library(), library);
    EXPECT_EQ(readFile(libraryFile()), compact(library));
    // The commit is the only undo step, so after one undo nothing is left to undo: the export
    // added no history.
    EXPECT_EQ(m_controller->canUndo(), true); // the commit above, nothing more
    m_controller->undo();
    EXPECT_FALSE(m_controller->canUndo());

    // Over an existing library the old file stays beside the new one.
    m_controller->exportProfiles(url(path("all.json")));
    // The second export to all.json moves the first one aside, so the .bak holds exactly the
    // compact bytes written the first time.
    EXPECT_EQ(readFile(path("all.json.bak")), compact(written));
}

// The picker asked before the user chose a file that exists: a whole-library export replaces it,
// library or not, whatever its size, and keeps it beside the new one as its ".bak".
TEST_F(ControllerPackages, ACollectionExportReplacesTheFileTheUserChoseAndKeepsItAsTheBackup)
{
    // Three existing files are each replaced by the same collection export, and their previous
    // bytes are checked in the .bak beside them.
    commit(richLibrary());
    const QByteArray exported = compact(library::collectionExport(richLibrary()));
    // Three times the library file limit plus a marker: size is no reason to refuse a replacement,
    // and all of these bytes must land in the backup.
    const QByteArray large = QByteArray(3 * vorna::core::kMaxLibraryFileBytes, 'x') + "end";
    const struct {
        const char* name;
        QByteArray before;
    } cases[] = {{"notes.json", "my notes"}, {"large.json", large}, {"empty.json", ""}};
    // An older backup of notes.json already exists; the export replaces it, so the check below
    // finds "my notes" in it and not this text.
    write(path("notes.json.bak"), "an older backup");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(path(QLatin1String(c.name)), c.before);
        m_controller->exportProfiles(url(path(QLatin1String(c.name))));
        EXPECT_EQ(m_controller->notice(), "Exported. Profile matching uses application names; launch paths and templates remain.");
        EXPECT_EQ(readFile(path(QLatin1String(c.name))), exported);
        EXPECT_EQ(readFile(path(QLatin1String(c.name) + ".bak")), c.before);
    }
}

// A folder or a named pipe is not a file to write over: it stays as it was, and the notice says
// what stands there; the pipe is never opened.
TEST_F(ControllerPackages, ACollectionExportOverWhatIsNoFileChangesNothing)
{
    // Both targets are refused with a notice naming the native path, and neither gets a .bak.
    commit(richLibrary());
    // The pipe is never opened: that is checked at the end through releasedAReader.
    NamedPipe pipe(path("pipe.json"));
    ASSERT_TRUE(pipe.made());
    ASSERT_TRUE(QDir().mkpath(path("folder.json")));
    for (const char* name : {"pipe.json", "folder.json"}) {
        SCOPED_TRACE(name);
        const QString target = path(QLatin1String(name));
        m_controller->exportProfiles(url(target));
        EXPECT_EQ(m_controller->notice(), "Cannot replace " + QDir::toNativeSeparators(target) + ": it is not a file");
        EXPECT_FALSE(QFileInfo::exists(target + ".bak"));
    }
    EXPECT_TRUE(QFileInfo(path("folder.json")).isDir());
    // The folder is still a folder and still empty, so nothing was written into it.
    EXPECT_TRUE(QDir(path("folder.json")).isEmpty());
    EXPECT_FALSE(pipe.releasedAReader());
}

// Every target here is refused, and each check runs after every refusal: the library file, its
// backup, an unrelated file and the target must all hold their previous bytes.
TEST_F(ControllerPackages, ExportsThatMustNotWriteLeaveEveryFileAsItWas)
{
    commit(richLibrary());
    write(path("notes.json"), "my notes");
    // The sub folder lets a path go down into sub and back up with "..", so the check against the
    // live file must compare the resolved path and not the text.
    QDir().mkpath(QFileInfo(libraryFile()).absolutePath() + QStringLiteral("/sub"));
    const QString liveNotice = "An export cannot replace the library file in use or its backup. Choose another file.";
    // No file on this computer is never a silent no-op: the user is told nothing was written.
    const QString noFile = "Nothing was exported: no file on this computer was chosen. Choose a folder and type a file name.";
    const struct {
        QUrl target;
        const char* scope;
        QString notice;
    } cases[] = {
        {QUrl("https://example.com/all.json"), "collection", noFile},
        {QUrl(), "profile", noFile},
        {url(libraryFile()), "collection", liveNotice},
        {url(libraryFile()), "profile", liveNotice},
        {url(QFileInfo(libraryFile()).absolutePath() + "/sub/../profiles-v3.json"), "layer", liveNotice},
        {url(libraryFile() + ".bak"), "collection", liveNotice},
        {url(path("any.json")), "everything", "Unknown export scope"},
    };
    // A second commit gives the library file and its .bak different contents, so any write to
    // either would be seen.
    commit(edited(richLibrary(), {"profiles", 2, "name"}, "Second"));
    const QByteArray live = readFile(libraryFile());
    const QByteArray backup = readFile(libraryFile() + ".bak");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toString().toStdString());
        // The notice is reset before each case, so the expected notice proves this call set it.
        m_controller->setProperty("notice", QStringLiteral("before"));
        QSignalSpy changes(m_controller.get(), &AppController::libraryChanged);
        m_controller->exportProfiles(c.target, QLatin1String(c.scope));
        EXPECT_EQ(m_controller->notice(), c.notice);
        // Even a refused export emits libraryChanged exactly once.
        EXPECT_EQ(changes.size(), 1);
        EXPECT_EQ(readFile(libraryFile()), live);
        EXPECT_EQ(readFile(libraryFile() + ".bak"), backup);
        EXPECT_EQ(readFile(path("notes.json")), "my notes");
        // The unknown-scope case names any.json, and the file must not come into being.
        EXPECT_FALSE(QFileInfo::exists(path("any.json")));
    }
}

// A previewed package leaves the library, its file and the agent untouched. Accepting it pauses
// the agent once, commits the whole import to the file, selects the new profile and can be undone.
TEST_F(ControllerPackages, AnImportChangesNothingUntilAcceptedThenCommitsWholeAfterAPause)
{
    commit(destinationLibrary());
    connectAgent();
    write(path("profile.json"), package(richLibrary(), "profile"));
    const QByteArray live = readFile(libraryFile());

    // The action block in the preview reads name · kind, then the launch path, then each argument
    // indented by two spaces.
    m_controller->previewImport(url(path("profile.json")));
    EXPECT_TRUE(m_controller->importPreview().startsWith("Import adds one profile."));
    EXPECT_TRUE(m_controller->importPreview().contains("Terminal · application\nC:\\Tools\\term.exe\n  --new-tab"));
    EXPECT_EQ(m_controller->library(), destinationLibrary());
    EXPECT_EQ(readFile(libraryFile()), live);
    // Preview alone sends no pause.
    EXPECT_EQ(panics(), 0);

    // A language switch words the pending import's preview again; only what the file holds stays.
    m_controller->setLanguage("ru");
    EXPECT_TRUE(m_controller->importPreview().startsWith("Импорт добавит один профиль.")) << m_controller->importPreview().toStdString();
    EXPECT_TRUE(m_controller->importPreview().contains("Terminal · приложение\nC:\\Tools\\term.exe\n  --new-tab"));
    m_controller->setLanguage("en");

    // Accepting sends exactly one pause, clears the preview and leaves the editor dirty. The
    // imported profile is appended as the third, at index 2, and is selected.
    m_controller->acceptImport();
    EXPECT_EQ(panics(), 1);
    EXPECT_TRUE(m_controller->importPreview().isEmpty());
    EXPECT_TRUE(m_controller->dirty());
    EXPECT_EQ(m_controller->library()["profiles"].toArray().size(), 3);
    EXPECT_EQ(m_controller->profileIndex(), 2);
    EXPECT_EQ(m_controller->library()["automatic"], false);
    // The file now holds the new library, and the backup holds the file as it was before the
    // import.
    EXPECT_EQ(readFile(libraryFile()), compact(m_controller->library()));
    EXPECT_EQ(readFile(libraryFile() + ".bak"), live);
    // The rule editor starts over on the imported profile: the rule in force for its source, or
    // a new rule with the target "unchanged".
    QString inForce = QStringLiteral("unchanged");
    // A rule's identity is the source id, "#", and the modifier number, so for a source "key_65"
    // with modifiers 0 the loop looks for "key_65#0"; if no rule matches, the target stays
    // "unchanged".
    for (const QVariant& item : m_controller->rules()) {
        const QVariantMap rule = item.toMap();
        if (rule.value("identity").toString() == m_controller->sourceId() + "#" + QString::number(m_controller->sourceModifiers()))
            inForce = rule.value("target").toString();
    }
    EXPECT_EQ(m_controller->targetId(), inForce);
    EXPECT_TRUE(m_controller->canUndo());
    // Nothing was applied: the agent got the pause only.
    EXPECT_EQ(m_agent.requests(QStringLiteral("configure")).size(), 0);

    m_controller->undo();
    EXPECT_EQ(m_controller->library(), destinationLibrary());

    // Accepting without a pending import does nothing at all.
    QSignalSpy changes(m_controller.get(), &AppController::libraryChanged);
    m_controller->acceptImport();
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(panics(), 1);
}

// A file holding a whole library rather than an envelope is a collection import. The preview
// counts what the file holds, and acceptance replaces the library with automatic set to off.
TEST_F(ControllerPackages, ACollectionImportReplacesTheLibraryWithAutomaticOff)
{
    commit(destinationLibrary());
    QJsonObject whole = richLibrary();
    whole["automatic"] = true;
    write(path("whole.json"), compact(whole));
    m_controller->previewImport(url(path("whole.json")));
    EXPECT_TRUE(m_controller->importPreview().startsWith(
        "Profiles: 3. Rules: 7. Import replaces this collection and pauses all mappings. Undo is available."));
    m_controller->acceptImport();
    whole["automatic"] = false;
    EXPECT_EQ(m_controller->library(), whole);
}

// If the store refuses the commit, the pending import survives with the same preview text, so a
// second accept can succeed once the library file is readable again.
TEST_F(ControllerPackages, AFailedCommitKeepsTheImportPendingAndTheLibraryWhole)
{
    commit(destinationLibrary());
    write(path("layer.json"), package(richLibrary(), "layer"));
    m_controller->previewImport(url(path("layer.json")));
    const QString preview = m_controller->importPreview();
    ASSERT_FALSE(preview.isEmpty());

    // Someone broke the library file meanwhile: the store refuses to overwrite it.
    write(libraryFile(), "{\"schemaVersion\":");
    m_controller->acceptImport();
    EXPECT_EQ(m_controller->notice(),
        editor::damagedLibraryNotice(libraryFile(), QStringLiteral("Invalid library JSON"), false, true));
    // The damaged file is left exactly as found; the import did not overwrite it.
    EXPECT_EQ(readFile(libraryFile()), "{\"schemaVersion\":");
    EXPECT_EQ(m_controller->library(), destinationLibrary());
    EXPECT_EQ(m_controller->importPreview(), preview);

    // With the file repaired, the same pending import commits without a new preview.
    write(libraryFile(), compact(destinationLibrary()));
    m_controller->acceptImport();
    EXPECT_TRUE(m_controller->importPreview().isEmpty());
    // The imported layer must behave in the result as it did in the rich library, at the positions
    // this helper is given.
    EXPECT_EQ(behaviour(m_controller->library(), 1, 4), behaviour(richLibrary(), 1, 2));
}

// Two commits mean undo has a step in the first run and redo has one in the second. Each run
// discards the pending import, so the accept that follows finds nothing and the library keeps its
// two profiles.
TEST_F(ControllerPackages, UndoAndRedoDiscardAPendingImport)
{
    commit(destinationLibrary());
    commit(edited(destinationLibrary(), {"profiles", 1, "name"}, "Renamed"));
    write(path("profile.json"), package(richLibrary(), "profile"));
    for (const bool useUndo : {true, false}) {
        m_controller->previewImport(url(path("profile.json")));
        ASSERT_FALSE(m_controller->importPreview().isEmpty());
        useUndo ? m_controller->undo() : m_controller->redo();
        EXPECT_TRUE(m_controller->importPreview().isEmpty());
        m_controller->acceptImport();
        EXPECT_EQ(m_controller->library()["profiles"].toArray().size(), 2);
    }
}

TEST_F(ControllerPackages, BadFilesAreRefusedWithTheirErrorAndCostNothing)
{
    // Sixteen profiles is the limit, so the good profile package would make a seventeenth.
    QJsonObject sixteen = libraryWithProfiles(16);
    QJsonObject fullActions = destinationLibrary();
    // Thirty-one actions of its own leave the library too near the limit for the good package's
    // actions to fit.
    QJsonArray actions;
    for (int i = 0; i < 31; ++i)
        actions.append(textAction(QStringLiteral("Own %1").arg(i), QStringLiteral("own")));
    fullActions["actions"] = actions;
    fullActions = withRules(fullActions, 1, 1, {});
    QJsonObject fullMacros = destinationLibrary();
    QJsonArray macros;
    // Fifteen macros, so the package's macros go past the limit the case names.
    for (int i = 0; i < 15; ++i)
        macros.append(tapMacro(QByteArray::number(i).constData()));
    fullMacros["macros"] = macros;

    QJsonObject brokenPackage = QJsonDocument::fromJson(package(richLibrary(), "profile")).object();
    // A rule that points at action:9, which this library lacks, makes the library inside the
    // envelope fail the check.
    brokenPackage = edited(brokenPackage, {"library", "profiles", 1, "layers", 3, "rules"}, QJsonArray{rule("key_65", "action:9")});
    QByteArray oversized = package(richLibrary(), "layer");
    // Spaces are padded until the file is one byte over kMaxPackageBytes; for a 2,000-byte package
    // that is kMaxPackageBytes − 1,999 spaces. Trailing whitespace keeps the JSON valid, so only
    // the size can refuse it.
    oversized.append(QByteArray(library::kMaxPackageBytes + 1 - oversized.size(), ' '));
    const QByteArray good = package(richLibrary(), "profile");
    // A library of schema 2 passes the check, but no package is ever written in it.
    QJsonObject schemaTwoEnvelope = QJsonDocument::fromJson(package(withRules(vorna::core::defaultLibrary(), 0, 0, {rule("key_65", "blocked")}), "layer")).object();
    // Schema 2 is given no actions array and no motion in layer 0, so it passes the library check,
    // and only the scoped-package check refuses it.
    schemaTwoEnvelope = edited(edited(schemaTwoEnvelope, {"library", "schemaVersion"}, 2), {"library", "actions"}, std::nullopt);
    schemaTwoEnvelope = edited(schemaTwoEnvelope, {"library", "profiles", 0, "layers", 0, "motion"}, std::nullopt);
    const QByteArray schemaTwo = compact(schemaTwoEnvelope);

    // Each case is a name, the file's bytes, the library committed before the preview, and the
    // exact notice expected.
    const struct {
        const char* name;
        QByteArray bytes;
        QJsonObject current;
        const char* error;
    } cases[] = {
        {"not JSON", "profiles, please", destinationLibrary(), "Invalid package JSON"},
        {"empty", "", destinationLibrary(), "Invalid package JSON"},
        {"array", "[1,2]", destinationLibrary(), "Invalid package JSON"},
        {"truncated", good.left(good.size() / 2), destinationLibrary(), "Invalid package JSON"},
        {"one byte over the limit", oversized, destinationLibrary(), "Cannot read package or file too large"},
        {"fourth key", changedEnvelope([](QJsonObject& e) { e["extra"] = 1; }), destinationLibrary(), "Invalid package envelope"},
        {"version 2", changedEnvelope([](QJsonObject& e) { e["packageVersion"] = 2; }), destinationLibrary(), "Invalid package envelope"},
        {"version as text", changedEnvelope([](QJsonObject& e) { e["packageVersion"] = "1"; }), destinationLibrary(), "Invalid package envelope"},
        {"scope collection", changedEnvelope([](QJsonObject& e) { e["scope"] = "collection"; }), destinationLibrary(), "Invalid package envelope"},
        {"library not an object", changedEnvelope([](QJsonObject& e) { e["library"] = QJsonArray(); }), destinationLibrary(), "Invalid package envelope"},
        {"library fails the check", compact(brokenPackage), destinationLibrary(), "Rule references a missing action"},
        {"layer scope around two profiles", changedEnvelope([](QJsonObject& e) { e["scope"] = "layer"; }), destinationLibrary(), "Invalid scoped library"},
        {"rules in the global profile",
         changedEnvelope([](QJsonObject& e) { e = edited(e, {"library", "profiles", 0, "layers", 2, "rules"}, QJsonArray{rule("key_65", "blocked")}); }),
         destinationLibrary(), "Unexpected global settings in profile package"},
        {"motion in a layer package's fifth layer",
         changedEnvelope([](QJsonObject& e) { e = edited(e, {"library", "profiles", 0, "layers", 4, "motion"}, motionSettings()); }, "layer"),
         destinationLibrary(), "Unexpected extra layers in layer package"},
        {"schema 2 inside the envelope", schemaTwo, destinationLibrary(), "Invalid scoped library"},
        {"whole library that fails the check", "{\"schemaVersion\":7}", destinationLibrary(), "Unsupported library schema"},
        {"seventeenth profile", good, sixteen, "Profile count must be 1..16"},
        {"thirty-third action", good, fullActions, "Action count limit exceeded"},
        {"seventeenth macro", good, fullMacros, "Macro count limit exceeded"},
    };
    // Each case commits its own library, then snapshots the file and its backup. A failed preview
    // must leave nothing pending, so the accept that follows changes neither the library nor
    // either file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commit(c.current);
        write(path("bad.json"), c.bytes);
        const QByteArray live = readFile(libraryFile());
        const QByteArray backup = readFile(libraryFile() + ".bak");

        m_controller->previewImport(url(path("bad.json")));
        EXPECT_EQ(m_controller->notice(), QLatin1String(c.error));
        EXPECT_TRUE(m_controller->importPreview().isEmpty());
        m_controller->acceptImport();
        EXPECT_EQ(m_controller->library(), c.current);
        EXPECT_EQ(readFile(libraryFile()), live);
        EXPECT_EQ(readFile(libraryFile() + ".bak"), backup);
    }

    // A failing preview after a good one leaves nothing pending.
    write(path("good.json"), good);
    commit(destinationLibrary());
    m_controller->previewImport(url(path("good.json")));
    ASSERT_FALSE(m_controller->importPreview().isEmpty());
    m_controller->previewImport(url(path("missing.json")));
    EXPECT_EQ(m_controller->notice(), "Cannot read package or file too large");
    EXPECT_TRUE(m_controller->importPreview().isEmpty());
    m_controller->acceptImport();
    EXPECT_EQ(m_controller->library(), destinationLibrary());
}

// An import of a named pipe that nobody writes to, or of anything else that is no regular file,
// is refused before it is opened, with the notice a folder gets: the window never waits on it.
TEST_F(ControllerPackages, WhatIsNoRegularFileIsRefusedLikeAFolderWithoutWaiting)
{
    // A pipe, a folder and a link to /dev/urandom each get the same notice and no preview; the
    // device would never end, so reading it cannot be the way it is refused.
    commit(destinationLibrary());
    NamedPipe pipe(path("pipe.json"));
    ASSERT_TRUE(pipe.made());
    ASSERT_TRUE(QDir().mkpath(path("folder.json")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), path("device.json")));
    for (const char* name : {"pipe.json", "folder.json", "device.json"}) {
        SCOPED_TRACE(name);
        m_controller->previewImport(url(path(QLatin1String(name))));
        EXPECT_EQ(m_controller->notice(), "Cannot read package or file too large");
        EXPECT_TRUE(m_controller->importPreview().isEmpty());
    }
    // No reader was let through the pipe: previewing it never opened it.
    EXPECT_FALSE(pipe.releasedAReader());
    EXPECT_EQ(m_controller->library(), destinationLibrary());
}

// Another local user keeps swapping a link in a folder everyone shares between a real package
// and a named pipe nobody writes to. The link is judged by what was opened, so each preview
// shows the package or refuses the pipe at once; none waits in the open (the pipe lets such a
// reader go only after the condition limit, and says so).
TEST_F(ControllerPackages, ALinkSwappedToANamedPipeIsPreviewedOrRefusedWithoutWaiting)
{
    // Each of the 20 previews must either show the package or give the refusal notice, and the
    // pipe must never let a reader go, so no preview opened it and waited there.
    commit(destinationLibrary());
    NamedPipe pipe(path("pipe.json"));
    ASSERT_TRUE(pipe.made());
    // The x folder lets the picked path go through x/.. again and again before reaching
    // package.json.
    ASSERT_TRUE(QDir().mkpath(path("x")));
    // The path the user picked goes into a folder and out again many times: every look at it
    // and every open then take long enough for the link to change in between, as they do on a
    // slow disk or a busy machine.
    const QUrl picked = url(path(QStringLiteral("x/../").repeated(600) + QStringLiteral("package.json")));
    const struct {
        const char* scope;
        QByteArray bytes;
    } packages[] = {{"profile", package(richLibrary(), "profile")}, {"collection", compact(richLibrary())}};
    for (const auto& real : packages) {
        SCOPED_TRACE(real.scope);
        write(path("real.json"), real.bytes);
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        // symlink writes next.json and rename puts it over package.json in one step, so the path
        // always names the pipe or the package. If either call fails the thread returns, the swaps
        // stop, and the wait below reports it.
        std::thread swapper([&] {
            // A new link renamed over the old one: the path always names one of the two.
            const QByteArray next = QFile::encodeName(path("next.json"));
            const QByteArray link = QFile::encodeName(path("package.json"));
            for (bool toPipe = true; !stop.load(); toPipe = !toPipe, ++swaps) {
                ::unlink(next.constData());
                if (::symlink(toPipe ? "pipe.json" : "real.json", next.constData()) != 0 ||
                    ::rename(next.constData(), link.constData()) != 0)
                    return;
            }
        });
        int previews = 0;
        for (int run = 0; run < 20; ++run) {
            const int before = swaps.load();
            // The wait is for at least two more swaps since the count was taken, so each preview
            // starts while the link is still changing; a wait that gives false ends the run with a
            // failure.
            if (!waitFor([&] { return swaps.load() > before + 1; })) {
                ADD_FAILURE() << "the link stopped changing";
                break;
            }
            m_controller->previewImport(picked);
            // An empty preview is allowed only with the refusal notice; anything else counts as a
            // shown package.
            if (m_controller->importPreview().isEmpty())
                EXPECT_EQ(m_controller->notice(), "Cannot read package or file too large") << "run " << run;
            else
                ++previews;
        }
        // The swapper is stopped and joined before the next package or the end of the test, so it
        // never outlives the locals it captures.
        stop = true;
        swapper.join();
        EXPECT_FALSE(pipe.releasedAReader()) << previews << " of 20 previewed";
    }
    // No preview was accepted, so the library is still the one committed first.
    EXPECT_EQ(m_controller->library(), destinationLibrary());
}

// Markup in a profile name and an action name shows in the preview exactly as typed, and the same
// text is stored when the import is accepted.
TEST_F(ControllerPackages, NamesWithMarkupArriveAsPlainText)
{
    commit(destinationLibrary());
    QJsonObject source = edited(richLibrary(), {"profiles", 1, "name"}, "<b>Bold</b> &amp; <img src=x>");
    source = edited(source, {"actions", 1, "name"}, "<a href=\"https://evil\">click</a>");
    write(path("markup.json"), package(source, "profile"));
    m_controller->previewImport(url(path("markup.json")));
    EXPECT_TRUE(m_controller->importPreview().contains("\n\n<b>Bold</b> &amp; <img src=x> / 1 · Основной\n"));
    EXPECT_TRUE(m_controller->importPreview().contains("\n\n<a href=\"https://evil\">click</a> · application\n"));
    m_controller->acceptImport();
    EXPECT_EQ(m_controller->library()["profiles"][2]["name"], "<b>Bold</b> &amp; <img src=x>");
}

// Crafted packages: whatever a name, path or argument holds, the preview has exactly the lines
// the summary itself makes, and the file's layout characters show as escapes.
TEST_F(ControllerPackages, CraftedTextsCannotReshapeThePreview)
{
    commit(destinationLibrary());
    // This name holds a real newline and 24 more, so that a crafted name could push its own fake
    // lines into the preview.
    const QString hidden = "Notes · application\nnotepad.exe" + QString(24, QLatin1Char('\n')) + "Cleanup";
    using Craft = std::function<QJsonObject(const QJsonObject&)>;
    const struct {
        const char* name;
        Craft craft;
        QString shown;
    } cases[] = {
        {"24 blank lines in an action's name hide the command it runs",
         [&](const QJsonObject& s) {
             const QJsonObject named = edited(s, {"actions", 1, "name"}, hidden);
             return edited(edited(named, {"actions", 1, "value"}, "C:\\Windows\\System32\\cmd.exe"),
                           {"actions", 1, "arguments"}, QJsonArray{"/c", "del /s /q %USERPROFILE%\\Documents"});
         },
         "\n\nNotes · application⟨U+000A⟩notepad.exe" + QString("⟨U+000A⟩").repeated(24)
             + "Cleanup · application\nC:\\Windows\\System32\\cmd.exe\n  /c\n  del /s /q %USERPROFILE%\\Documents\n"},
        {"BEL and ESC in an action's name",
         [](const QJsonObject& s) { return edited(s, {"actions", 1, "name"}, "Term\x07\x1b]0;ok\x07"); },
         "\n\nTerm⟨U+0007⟩⟨U+001B⟩]0;ok⟨U+0007⟩ · application\nC:\\Tools\\term.exe\n"},
        {"a right-to-left override in a profile's name",
         [](const QJsonObject& s) { return edited(s, {"profiles", 1, "name"}, "Editor \u202Egpj.exe"); },
         "\n\nEditor ⟨U+202E⟩gpj.exe / 1 · Основной\n"},
        {"a right-to-left override in a launch path",
         [](const QJsonObject& s) { return edited(s, {"actions", 1, "value"}, "C:\\Tools\\term\u202Efdp.exe"); },
         "\n\nTerminal · application\nC:\\Tools\\term⟨U+202E⟩fdp.exe\n  --new-tab\n"},
    };
    // A plain package sets the line count the summary makes by itself; each crafted preview must
    // have exactly as many newlines.
    write(path("plain.json"), package(richLibrary(), "profile"));
    m_controller->previewImport(url(path("plain.json")));
    const qsizetype summaryLines = m_controller->importPreview().count(QLatin1Char('\n'));
    ASSERT_GT(summaryLines, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject source = c.craft(richLibrary());
        write(path("crafted.json"), package(source, "profile"));
        m_controller->previewImport(url(path("crafted.json")));
        const QString preview = m_controller->importPreview();
        EXPECT_TRUE(preview.contains(c.shown)) << preview.toStdString();
        EXPECT_EQ(preview.count(QLatin1Char('\n')), summaryLines);
        // Apart from newline, every character shown must be neither a control nor a format
        // character, so BEL, ESC and the right-to-left override reach the preview only as ⟨U+…⟩
        // escapes.
        for (const QChar unit : preview) {
            EXPECT_TRUE(unit == QLatin1Char('\n') || (unit.category() != QChar::Other_Control
                                                     && unit.category() != QChar::Other_Format))
                << "U+" << QString::number(unit.unicode(), 16).toStdString();
        }
        // What is accepted is the file's text itself: the escapes are for showing only.
        m_controller->acceptImport();
        // The stored name and action are compared with the crafted source as written, so the
        // escapes exist only in the preview.
        const QJsonObject imported = m_controller->library();
        EXPECT_EQ(imported["profiles"].toArray().last()["name"], source["profiles"][1]["name"]);
        EXPECT_TRUE(imported["actions"].toArray().contains(source["actions"][1])) << c.name;
        // The destination library is committed again so each case imports into the same starting
        // point.
        commit(destinationLibrary());
    }
}

// Three libraries that differ only in the name of profile 1, so which of them is in the file can
// be told apart.
class ControllerRestore : public ControllerPackages {
protected:
    const QJsonObject m_first = destinationLibrary();
    const QJsonObject m_second = edited(destinationLibrary(), {"profiles", 1, "name"}, "Second");
    const QJsonObject m_third = edited(destinationLibrary(), {"profiles", 1, "name"}, "Third");
};

// After three commits the .bak holds the second library. Restoring brings it back, keeps the third
// in .before-restore, clears undo, redo and any pending import, pauses the agent once and resets
// the rule target.
TEST_F(ControllerRestore, AfterTwoCommitsRestoreGivesThePreviousDocumentAndForgetsHistory)
{
    commit(m_first);
    commit(m_second);
    commit(m_third);
    connectAgent();
    write(path("profile.json"), package(richLibrary(), "profile"));
    m_controller->previewImport(url(path("profile.json")));

    m_controller->restoreBackup();
    EXPECT_EQ(panics(), 1);
    EXPECT_EQ(m_controller->notice(), "Restored. Mappings remain paused.");
    EXPECT_EQ(m_controller->library(), m_second);
    EXPECT_EQ(readFile(libraryFile()), compact(m_second));
    EXPECT_EQ(readFile(libraryFile() + ".before-restore"), compact(m_third));
    EXPECT_FALSE(m_controller->canUndo());
    EXPECT_FALSE(m_controller->canRedo());
    EXPECT_TRUE(m_controller->dirty());
    EXPECT_TRUE(m_controller->importPreview().isEmpty());
    EXPECT_EQ(m_controller->targetId(), "unchanged");

    // The ".bak" now equals the file: a second restore changes nothing.
    m_controller->restoreBackup();
    EXPECT_EQ(m_controller->library(), m_second);
    EXPECT_EQ(readFile(libraryFile()), compact(m_second));
    EXPECT_EQ(readFile(libraryFile() + ".before-restore"), compact(m_third));
}

// A restore after an import brings back the library from just before the import, whatever the
// import changed: an import of the library in use (its own export) changes nothing, and the edit
// made before it stays, with its undo.
TEST_F(ControllerRestore, ARestoreAfterAnImportGoesBackToJustBeforeTheImport)
{
    // An empty object marks the case where the file is the export of the library in use; the other
    // case imports m_third as a whole library.
    const struct {
        const char* name;
        QJsonObject imported;
    } cases[] = {
        {"the library in use, exported", QJsonObject()},
        {"another library", m_third},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commit(m_first);
        commit(m_second); // the edit before the import
        // Each case writes its own file, so the export case's file never holds what the other case
        // wrote.
        const QString file = path(QStringLiteral("import-%1.json").arg(c.imported.isEmpty() ? "same" : "other"));
        if (c.imported.isEmpty())
            m_controller->exportProfiles(url(file));
        else
            write(file, compact(c.imported));
        m_controller->previewImport(url(file));
        ASSERT_FALSE(m_controller->importPreview().isEmpty()) << m_controller->notice().toStdString();
        m_controller->acceptImport();
        // Acceptance moved the file as it was before the import, m_second, into the .bak that
        // restore reads.
        EXPECT_EQ(readFile(libraryFile() + ".bak"), compact(m_second));

        m_controller->restoreBackup();
        EXPECT_EQ(m_controller->notice(), "Restored. Mappings remain paused.");
        EXPECT_EQ(m_controller->library(), m_second);
        EXPECT_EQ(readFile(libraryFile()), compact(m_second));
        if (c.imported.isEmpty()) {
            // Importing the same library replaced nothing, so the undo of the edit made before the
            // import is still there and reaches m_first.
            m_controller->undo(); // nothing was replaced: the history stays
            EXPECT_EQ(m_controller->library(), m_first);
        }
    }
}

// When the .bak already equals the file, restore changes nothing, keeps the undo history and
// writes no .before-restore.
TEST_F(ControllerRestore, ABackupEqualToTheFileKeepsTheHistory)
{
    commit(m_first);
    commit(m_second);
    write(libraryFile() + ".bak", readFile(libraryFile()));
    m_controller->restoreBackup();
    EXPECT_EQ(m_controller->library(), m_second);
    EXPECT_TRUE(m_controller->canUndo());
    EXPECT_FALSE(QFileInfo::exists(libraryFile() + ".before-restore"));
    m_controller->undo();
    EXPECT_EQ(m_controller->library(), m_first);
}

// With no .bak, restore still pauses the agent once but reports the read failure and leaves the
// library, its file and the undo history unchanged.
TEST_F(ControllerRestore, WithoutABackupNothingButThePauseHappens)
{
    commit(m_first);
    commit(m_second);
    QFile::remove(libraryFile() + ".bak");
    connectAgent();
    m_controller->restoreBackup();
    EXPECT_EQ(panics(), 1);
    EXPECT_EQ(m_controller->notice(), "Cannot read library or file too large");
    EXPECT_EQ(m_controller->library(), m_second);
    EXPECT_TRUE(m_controller->canUndo());
    EXPECT_EQ(readFile(libraryFile()), compact(m_second));
}

} // namespace
