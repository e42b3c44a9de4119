// The controller's library: the load at start-up, commits with the file and its ".bak" checked
// after every step, undo and redo, and automatic apply towards a fake agent.

#include "tests/support/settings_fixture.h"

#include "editor/library_state.h"
#include "tests/core/library_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

using vorna::core::defaultLibrary;
using vorna::test::compact;
using vorna::test::edited;
using vorna::test::spinUntil;
using vorna::test::withRules;

// Gives profile 0, layer 0 a single rule whose only difference between calls is its name, so
// documents built this way differ by one field.
QJsonObject named(const QJsonObject& library, const char* name)
{
    return withRules(library, 0, 0, {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}, {"name", name}}});
}

class LibraryState : public vorna::test::SettingsSandbox {
protected:
    // Every test begins with a controller built from the sandboxed settings and library location.
    void SetUp() override { start(); }

    // Building a new controller re-reads the file as a real start would, so a test can write a
    // file and then call start. The handler counts libraryChanged emissions for the tests that
    // compare counts.
    void start()
    {
        m_controller = makeController();
        QObject::connect(m_controller.get(), &AppController::libraryChanged, [this] { ++m_libraryChanges; });
    }

    // The folder may not exist yet in a fresh sandbox, so it is created first.
    void writeLibraryFile(const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(libraryFile()).absolutePath());
        QFile file(libraryFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray file() const { return readFile(libraryFile()); }
    // readFile gives "<missing>" for an absent file, as the step table shows when it expects no
    // ".bak".
    QByteArray backup() const { return readFile(libraryFile() + ".bak"); }

    std::unique_ptr<AppController> m_controller;
    int m_libraryChanges = 0;
};

TEST_F(LibraryState, FreshTestInstanceEditsTheDefaultLibraryAndWritesNothing)
{
    EXPECT_EQ(m_controller->library(), defaultLibrary());
    EXPECT_FALSE(QFileInfo::exists(libraryFile()));
    EXPECT_TRUE(m_controller->notice().isEmpty());
    EXPECT_FALSE(m_controller->dirty());
}

TEST_F(LibraryState, BrokenFileIsKeptAndEveryEditFailsWithTheStartNotice)
{
    writeLibraryFile("{\"schemaVersion\":");
    // With the ".bak" broken too, no backup can be offered, so the notice is built with the false
    // third argument.
    QFile::copy(libraryFile(), libraryFile() + ".bak"); // the backup is as broken
    start();
    EXPECT_EQ(m_controller->library(), defaultLibrary());
    // No usable ".bak" to offer: the notice names the file and says to move it away, in the
    // interface's language (Russian here), and every refused edit says the same.
    const QString startNotice =
        editor::damagedLibraryNotice(libraryFile(), QStringLiteral("Invalid library JSON"), false, false);
    EXPECT_EQ(m_controller->notice(), startNotice);
    EXPECT_TRUE(startNotice.startsWith(QStringLiteral("Настройки не загружены: файл «")));

    // The refused commit writes nothing, leaves the broken bytes in place and adds no undo step.
    EXPECT_FALSE(m_controller->commitLibrary(named(defaultLibrary(), "A"), true));
    EXPECT_EQ(m_controller->notice(), startNotice);
    EXPECT_EQ(file(), QByteArray("{\"schemaVersion\":"));
    EXPECT_EQ(m_controller->library(), defaultLibrary());
    EXPECT_FALSE(m_controller->canUndo());
    // Not even a commit of the document the window shows may overwrite it.
    m_controller->setProperty("notice", QString());
    EXPECT_FALSE(m_controller->commitLibrary(defaultLibrary(), true));
    EXPECT_EQ(m_controller->notice(), startNotice);
    EXPECT_EQ(file(), QByteArray("{\"schemaVersion\":"));
}

// One step of an editing session and what must hold after it.
struct Step {
    // Commit writes documents[document]. Undo and Redo ignore that field.
    enum Kind { Commit, Undo, Redo } kind;
    int document;     // the document committed (Commit only)
    int inMemory;     // the document the window edits afterwards
    int onDisk;       // the file's document
    int backedUp;     // the ".bak" document; -1: no ".bak"
    bool canUndo, canRedo;
};

TEST_F(LibraryState, CommitUndoRedoKeepFileBackupAndMemoryInStep)
{
    const QJsonObject documents[] = {defaultLibrary(), named(defaultLibrary(), "A"), named(defaultLibrary(), "B"),
                                     edited(defaultLibrary(), {"selectedLayer"}, QJsonValue(4))};
    // Every step, undo and redo included, writes the file, and the file it replaces becomes the
    // ".bak". After undoing from document 2 to 1, the file holds 1 and the ".bak" holds 2. Undo or
    // redo past the end writes nothing, so the ".bak" stays as it was.
    const Step steps[] = {
        {Step::Commit, 0, 0, 0, -1, false, false}, // unchanged: only written because no file exists yet
        {Step::Commit, 1, 1, 1, 0, true, false},
        {Step::Commit, 2, 2, 2, 1, true, false},
        {Step::Undo, 0, 1, 1, 2, true, true},
        {Step::Undo, 0, 0, 0, 1, false, true},
        {Step::Undo, 0, 0, 0, 1, false, true},  // nothing left: nothing happens
        {Step::Redo, 0, 1, 1, 0, true, true},
        {Step::Redo, 0, 2, 2, 1, true, false},
        {Step::Redo, 0, 2, 2, 1, true, false},
        {Step::Undo, 0, 1, 1, 2, true, true},
        {Step::Commit, 3, 3, 3, 1, true, false}, // a new commit forgets what was undone
        {Step::Undo, 0, 1, 1, 3, true, true},
    };
    // Counted only for the trace message, so a failure names the step that broke.
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        switch (step.kind) {
        case Step::Commit:
            ASSERT_TRUE(m_controller->commitLibrary(documents[step.document], false));
            break;
        case Step::Undo:
            m_controller->undo();
            break;
        case Step::Redo:
            m_controller->redo();
            break;
        }
        EXPECT_EQ(m_controller->library(), documents[step.inMemory]);
        EXPECT_EQ(file(), compact(documents[step.onDisk]));
        EXPECT_EQ(backup(), step.backedUp < 0 ? QByteArray("<missing>") : compact(documents[step.backedUp]));
        EXPECT_EQ(m_controller->canUndo(), step.canUndo);
        EXPECT_EQ(m_controller->canRedo(), step.canRedo);
    }
}

TEST_F(LibraryState, UnchangedCommitWritesNothingAndAddsNoStep)
{
    const QJsonObject a = named(defaultLibrary(), "A");
    const QJsonObject b = named(defaultLibrary(), "B");
    ASSERT_TRUE(m_controller->commitLibrary(a, false));
    ASSERT_TRUE(m_controller->commitLibrary(b, false));
    // Notice and dirty are set by hand so the test can show that an unchanged commit with apply
    // clears both.
    m_controller->setProperty("notice", "Something earlier");
    m_controller->setProperty("dirty", false);
    const int changes = m_libraryChanges;

    // b is already committed. Neither the file nor the ".bak" is rewritten, no undo step is added,
    // and libraryChanged fires exactly once.
    ASSERT_TRUE(m_controller->commitLibrary(b, true));
    EXPECT_EQ(file(), compact(b));
    EXPECT_EQ(backup(), compact(a)); // the version before stays restorable
    EXPECT_TRUE(m_controller->notice().isEmpty());
    EXPECT_EQ(m_libraryChanges, changes + 1);
    EXPECT_FALSE(m_controller->dirty());
    m_controller->undo();
    EXPECT_EQ(m_controller->library(), a); // one undo reaches the previous document
}

TEST_F(LibraryState, RefusedDocumentChangesNothing)
{
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "A"), false));
    m_controller->setProperty("dirty", false);
    // A library with no profiles fails validation. The notice gives the allowed profile count and
    // nothing else changes, undo history included.
    const QJsonObject refused = edited(defaultLibrary(), {"profiles"}, QJsonArray());
    EXPECT_FALSE(m_controller->commitLibrary(refused, true));
    EXPECT_EQ(m_controller->notice(), QStringLiteral("Профилей должно быть от 1 до 16"));
    EXPECT_EQ(m_controller->library(), named(defaultLibrary(), "A"));
    EXPECT_FALSE(m_controller->dirty());
    EXPECT_TRUE(m_controller->canUndo());
}

TEST_F(LibraryState, FailedUndoKeepsEverythingForARetry)
{
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "A"), false));
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "B"), false));
    // Another program damages the file between commits. The undo finds it unreadable, so it keeps
    // both the document and the undo step for another try.
    writeLibraryFile("broken by someone else");
    m_controller->undo();
    EXPECT_EQ(m_controller->notice(),
        editor::damagedLibraryNotice(libraryFile(), QStringLiteral("Invalid library JSON"), true, false));
    EXPECT_EQ(m_controller->library(), named(defaultLibrary(), "B"));
    EXPECT_TRUE(m_controller->canUndo());
    EXPECT_FALSE(m_controller->canRedo());
}

// The files moved aside beside the library because another program had written it.
QStringList setAsideFiles(const QString& library)
{
    const QFileInfo file(library);
    return file.absoluteDir().entryList({file.fileName() + QStringLiteral(".changed-*")}, QDir::Files, QDir::Name);
}

TEST_F(LibraryState, AVersionAnotherWindowSavedIsMovedAsideAndNamedNeverOverwritten)
{
    const QJsonObject both = named(defaultLibrary(), "Both");
    ASSERT_TRUE(m_controller->commitLibrary(both, false));
    // A second window of the same user opens the same file and saves first.
    std::unique_ptr<AppController> other = makeController();
    ASSERT_EQ(other->library(), both);
    const QJsonObject fromOther = named(defaultLibrary(), "Other");
    ASSERT_TRUE(other->commitLibrary(fromOther, false));

    const QJsonObject mine = named(defaultLibrary(), "Mine");
    // This window's commit finds a file it did not write. It moves the other window's version
    // aside, writes its own document, and keeps in ".bak" the version it had known.
    ASSERT_TRUE(m_controller->commitLibrary(mine, false)) << m_controller->notice().toStdString();
    EXPECT_EQ(file(), compact(mine));
    EXPECT_EQ(backup(), compact(both)); // the version this window replaced stays restorable
    const QStringList aside = setAsideFiles(libraryFile());
    ASSERT_EQ(aside.size(), 1);
    const QString moved = QFileInfo(libraryFile()).absoluteDir().filePath(aside.first());
    EXPECT_EQ(readFile(moved), compact(fromOther));
    EXPECT_EQ(m_controller->notice(),
        QStringLiteral("Сохранено. Файл набора изменила другая программа; её версия перенесена в «%1».").arg(moved));
    EXPECT_EQ(m_controller->library(), mine);
    EXPECT_TRUE(m_controller->canUndo());

    // The window now knows the file again: its next save is an ordinary one.
    const QJsonObject later = named(defaultLibrary(), "Later");
    ASSERT_TRUE(m_controller->commitLibrary(later, false));
    EXPECT_TRUE(m_controller->notice().isEmpty());
    EXPECT_EQ(backup(), compact(mine));
    EXPECT_EQ(setAsideFiles(libraryFile()).size(), 1);

    // An undo in the other window finds this window's version in turn, and names it in English.
    other->setLanguage(QStringLiteral("en"));
    // The other window now meets the same check in turn. Its undo moves "Later" aside as a second
    // file and writes "Both".
    other->undo();
    EXPECT_EQ(other->library(), both);
    EXPECT_EQ(file(), compact(both));
    const QStringList bothAside = setAsideFiles(libraryFile());
    ASSERT_EQ(bothAside.size(), 2) << bothAside.join(' ').toStdString();
    const QString movedLater = QFileInfo(libraryFile()).absoluteDir().filePath(bothAside.last());
    EXPECT_EQ(readFile(movedLater), compact(later));
    EXPECT_EQ(other->notice(),
        QStringLiteral("Saved. Another program had changed the library file; its version was moved to \"%1\".").arg(movedLater));
}

TEST_F(LibraryState, ALibraryCopiedInWhileTheWindowRunsIsMovedAsideNotOverwritten)
{
    // The window started without a file; the user then copies one in, written by hand.
    const QByteArray copied = QJsonDocument(named(defaultLibrary(), "Copied")).toJson();
    writeLibraryFile(copied);
    // The layer setter commits at once. Because the window never knew a file, the copied-in one is
    // moved aside and no ".bak" is made.
    m_controller->setLayerIndex(3);
    EXPECT_EQ(file(), compact(edited(defaultLibrary(), {"selectedLayer"}, QJsonValue(3))));
    const QStringList aside = setAsideFiles(libraryFile());
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(libraryFile()).absoluteDir().filePath(aside.first())), copied);
    EXPECT_TRUE(m_controller->notice().contains(aside.first())) << m_controller->notice().toStdString();
    EXPECT_EQ(backup(), QByteArray("<missing>"));
}

TEST_F(LibraryState, ThirtyStepsAreKept)
{
    // 31 commits produce 31 undo steps, but only 30 are kept, so the oldest undo, back to the
    // default library, is dropped.
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), QByteArray::number(i).constData()), false));
    for (int i = 0; i < 30; ++i)
        m_controller->undo();
    EXPECT_FALSE(m_controller->canUndo());
    // The state before the second commit; the default library before the first is gone.
    EXPECT_EQ(m_controller->library(), named(defaultLibrary(), "0"));
    for (int i = 0; i < 30; ++i)
        m_controller->redo();
    EXPECT_EQ(m_controller->library(), named(defaultLibrary(), "30"));
    EXPECT_FALSE(m_controller->canRedo());
}

TEST_F(LibraryState, UndoAndRedoDiscardAPendingImport)
{
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "A"), false));
    for (const bool undo : {true, false}) {
        // The preview is set by hand. The test expects both undo and redo to clear it.
        m_controller->setProperty("importPreview", "2 profiles from a package");
        undo ? m_controller->undo() : m_controller->redo();
        EXPECT_TRUE(m_controller->importPreview().isEmpty());
    }
}

TEST_F(LibraryState, UndoOfARenameKeepsDirtyAsItWas)
{
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "A"), false));
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "B"), false));
    // Undoing or redoing a change of a name leaves dirty false. Undoing a change of selectedLayer
    // sets dirty again, because the live mappings no longer match.
    m_controller->setProperty("dirty", false);
    m_controller->undo();
    EXPECT_FALSE(m_controller->dirty());
    m_controller->redo();
    EXPECT_FALSE(m_controller->dirty());
    // A real change is unapplied after the step.
    ASSERT_TRUE(m_controller->commitLibrary(edited(named(defaultLibrary(), "B"), {"selectedLayer"}, QJsonValue(1)), false));
    m_controller->setProperty("dirty", false);
    m_controller->undo();
    EXPECT_TRUE(m_controller->dirty());
}

TEST_F(LibraryState, SelectionSettersIgnoreIndicesOutOfRange)
{
    // Two profiles make index 2 out of range. Layer 10 and -1 are ignored while layer 9 is
    // accepted.
    ASSERT_TRUE(m_controller->commitLibrary(vorna::test::libraryWithProfiles(2), false));
    const QJsonObject before = m_controller->library();
    m_controller->setLayerIndex(10);
    m_controller->setLayerIndex(-1);
    m_controller->setProfileIndex(2);
    m_controller->setProfileIndex(-1);
    EXPECT_EQ(m_controller->library(), before);
    m_controller->setProfileIndex(1);
    m_controller->setLayerIndex(9);
    m_controller->setAutomatic(true);
    EXPECT_EQ(m_controller->profileIndex(), 1);
    EXPECT_EQ(m_controller->layerIndex(), 9);
    EXPECT_TRUE(m_controller->automatic());
    // Each accepted setter commits, so the file ends up equal to the document.
    EXPECT_EQ(file(), compact(m_controller->library()));
}

// Automatic apply against a fake agent: what each edit sends.
class AutoApplyLink : public LibraryState {
protected:
    void SetUp() override
    {
        LibraryState::SetUp();
        // The fake agent listens on the agent pipe before the controller connects. The first
        // request shows that the link is up.
        ASSERT_TRUE(m_agent.listen(vorna::core::agentPipeName()));
        m_controller->connectAgent();
        ASSERT_TRUE(m_agent.waitForRequests(1));
    }

    void state(const QJsonObject& message) { m_agent.sendStateTo(*m_controller, message); }
    qsizetype configures() { return m_agent.configuresFrom(*m_controller); }

    vorna::test::FakeAgent m_agent;
};

TEST_F(AutoApplyLink, ActiveMappingsApplyEachChangeAtOnce)
{
    // Active and configured mappings make every changing commit send a configure request that
    // carries the library.
    state({{"active", true}, {"configured", true}});
    m_controller->setLayerIndex(2);
    ASSERT_TRUE(spinUntil([&] { return m_agent.requests("configure").size() == 1; }));
    EXPECT_EQ(m_agent.requests("configure").first().value("library").toObject().value("selectedLayer").toInt(), 2);
    // An unchanged commit applies nothing.
    m_controller->setLayerIndex(2);
    EXPECT_EQ(configures(), 1);
}

TEST_F(AutoApplyLink, InactiveAgentOnlyMarksTheLibraryDirty)
{
    // With mappings inactive, an edit only sets dirty and sends nothing.
    state({{"active", false}, {"configured", true}});
    m_controller->setLayerIndex(2);
    EXPECT_TRUE(m_controller->dirty());
    EXPECT_EQ(configures(), 0);
}

TEST_F(AutoApplyLink, EditsWithoutApplyAreOnlySaved)
{
    state({{"active", true}, {"configured", true}});
    // The false apply argument saves without sending, even while active, and leaves dirty set.
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "A"), false));
    EXPECT_TRUE(m_controller->dirty());
    EXPECT_EQ(configures(), 0);
}

TEST_F(AutoApplyLink, UndoOfTheDeviceModelWaitsForAnExplicitApply)
{
    state({{"active", true}, {"configured", true}});
    // Undoing a change of modelId stops automatic apply. Later edits are saved and marked dirty
    // until an apply is asked for.
    ASSERT_TRUE(m_controller->commitLibrary(edited(defaultLibrary(), {"modelId"}, QJsonValue("generic-pc")), false));
    m_controller->undo();
    m_controller->setLayerIndex(3); // suspended: saved, not applied
    EXPECT_EQ(configures(), 0);
    EXPECT_TRUE(m_controller->dirty());
}

TEST_F(AutoApplyLink, UndoOfARenameSendsNothing)
{
    state({{"active", true}, {"configured", true}});
    // Only the first commit asks to apply. Undo and redo of the later rename leave the count at
    // that one request.
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "A"), true));
    ASSERT_TRUE(spinUntil([&] { return m_agent.requests("configure").size() == 1; }));
    ASSERT_TRUE(m_controller->commitLibrary(named(defaultLibrary(), "B"), false));
    m_controller->undo();
    EXPECT_EQ(configures(), 1);
    m_controller->redo();
    EXPECT_EQ(configures(), 1);
}

TEST_F(AutoApplyLink, AwaitedApplyOfAnArmedAgentIsFollowedUp)
{
    state({{"active", true}, {"configured", true}});
    m_controller->setLayerIndex(1);
    ASSERT_TRUE(spinUntil([&] { return m_agent.requests("configure").size() == 1; }));
    // Mappings went inactive while the apply is unconfirmed: the next edit follows it up.
    state({{"active", false}, {"configured", true}, {"pending", true}});
    m_controller->setLayerIndex(2);
    ASSERT_TRUE(spinUntil([&] { return m_agent.requests("configure").size() == 2; }));
    // Confirmed: the next edit while inactive is only saved.
    state({{"active", false}, {"configured", true}, {"documentHash", m_controller->documentHash()}});
    EXPECT_FALSE(m_controller->dirty());
    EXPECT_EQ(m_controller->notice(), QStringLiteral("Сохранено и применено"));
    m_controller->setLayerIndex(3);
    EXPECT_EQ(configures(), 2);
}

} // namespace
