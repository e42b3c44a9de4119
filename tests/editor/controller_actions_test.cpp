// Saving and deleting custom actions through the controller: the file, undo, the notice and the
// rule editor checked after each operation, and deletion keeping every reference in step.

#include "tests/support/settings_fixture.h"

#include "tests/editor/editor_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace {

using vorna::core::defaultLibrary;
using vorna::test::edited;
using vorna::test::rule;
using vorna::test::withRules;
using vorna::test::macro;
using vorna::test::step;
using vorna::test::textAction;
using vorna::test::textActions;
using vorna::test::withFallback;

class ControllerActions : public vorna::test::SeededController {
protected:
    QJsonArray actions() const { return m_controller->library()["actions"].toArray(); }
    QString at(std::initializer_list<vorna::test::JsonStep> path) const
    {
        return vorna::test::valueAt(m_controller->library(), path).toString();
    }
};

// The fixture seeds no custom actions, so the list starts empty; after seeding, the second entry
// is the one textActions names "a2".
TEST_F(ControllerActions, CustomActionsListsTheLibrarysActions)
{
    EXPECT_TRUE(m_controller->customActions().isEmpty());
    seed(edited(defaultLibrary(), {"actions"}, textActions(2)));
    ASSERT_EQ(m_controller->customActions().size(), 2);
    EXPECT_EQ(m_controller->customActions().at(1).toMap().value("name").toString(), "a2");
}

// One call of saveAction and its expected results. existing is how many text actions are seeded
// first. An index of -1 appends; any other index replaces that slot.
struct SaveCase {
    const char* name;
    int existing;
    int index;
    const char* type;
    const char* actionName;
    const char* value;
    const char* arguments;
    bool clipboard;
    bool saved;
    int count;          // actions afterwards
    const char* notice; // prefix of the notice afterwards
    const char* target; // the rule editor's target afterwards
};

TEST_F(ControllerActions, SaveActionTable)
{
    // Action references are one-based: saving slot 0 makes the target "action:1", and appending to
    // 31 actions makes it "action:32". A 33rd action is refused. A refused save leaves the
    // editor's target at its seeded "key_27". A bad index is refused with no notice at all.
    const SaveCase cases[] = {
        {"append", 0, -1, "text", "Hello", "hi", "", false, true, 1, "Action saved.", "action:1"},
        {"replace", 2, 0, "website", "Site", "https://example.org", "x", true, true, 2, "Action saved.", "action:1"},
        {"append slot 32", 31, -1, "text", "Last", "x", "", false, true, 32, "Action saved.", "action:32"},
        {"a 33rd is refused by the check", 32, -1, "text", "More", "x", "", false, false, 32,
            "Action count limit exceeded", "key_27"},
        {"blank name", 0, -1, "text", "   ", "x", "", false, false, 0, "Check action parameters: ", "key_27"},
        {"bad type", 0, -1, "macro", "n", "x", "", false, false, 0, "Check action parameters: ", "key_27"},
        {"index below -1", 1, -2, "text", "n", "x", "", false, false, 1, "", "key_27"},
        {"index equal to the count", 1, 1, "text", "n", "x", "", false, false, 1, "", "key_27"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh controller and store, so an earlier case's library, undo
        // history or notice cannot leak into the next one.
        SetUp();
        seed(edited(defaultLibrary(), {"actions"}, textActions(c.existing)));
        const QJsonObject before = m_controller->library();
        // Recorded before the call so that a refusal can be shown to add no undo step.
        const bool couldUndo = m_controller->canUndo();
        QSignalSpy changed(m_controller.get(), &AppController::libraryChanged);
        EXPECT_EQ(m_controller->saveAction(c.index, c.type, c.actionName, c.value, c.arguments, c.clipboard), c.saved);
        EXPECT_EQ(actions().size(), c.count);
        // An empty notice string in the table means the refusal must be silent. Any other text
        // only has to begin the notice, since parameter refusals go on to name the reason.
        if (*c.notice == 0)
            EXPECT_TRUE(m_controller->notice().isEmpty()) << m_controller->notice().toStdString();
        else
            EXPECT_TRUE(m_controller->notice().startsWith(QString::fromUtf8(c.notice))) << m_controller->notice().toStdString();
        EXPECT_EQ(m_controller->targetId(), QString::fromUtf8(c.target));
        // Whether or not the save succeeds, the stored file must match the document in memory.
        EXPECT_EQ(stored(), m_controller->library());
        if (!c.saved) {
            EXPECT_EQ(m_controller->library(), before);
            EXPECT_EQ(m_controller->canUndo(), couldUndo);
            continue;
        }
        EXPECT_GE(changed.count(), 1);
        // An append lands at the end. In "append slot 32", count is 32, so the new action sits at
        // index 31.
        const int slot = c.index < 0 ? c.count - 1 : c.index;
        EXPECT_EQ(actions().at(slot).toObject()["name"].toString(), QString::fromUtf8(c.actionName).trimmed());
        // One undo must bring back both the document and the file as they were before the save.
        m_controller->undo();
        EXPECT_EQ(m_controller->library(), before);
        EXPECT_EQ(stored(), before);
    }
}

TEST_F(ControllerActions, SavedActionsCarryOnlyTheirTypesMembers)
{
    // The arguments text is split at line breaks and an empty line is kept, so "a\n\nb" becomes
    // ["a", "", "b"]. The clipboard flag leaves no member in the saved object.
    ASSERT_TRUE(m_controller->saveAction(-1, "application", "App", "C:/Tools/app.exe", "a\n\nb", true));
    EXPECT_EQ(actions().at(0).toObject(),
        (QJsonObject{{"type", "application"}, {"name", "App"}, {"value", "C:/Tools/app.exe"}, {"arguments", QJsonArray{"a", "", "b"}}}));
    // A file action keeps no arguments member even though "x" was passed.
    ASSERT_TRUE(m_controller->saveAction(-1, "file", "F", "C:/Docs/a.txt", "x", true));
    EXPECT_EQ(actions().at(1).toObject(), (QJsonObject{{"type", "file"}, {"name", "F"}, {"value", "C:/Docs/a.txt"}}));
}

TEST_F(ControllerActions, RussianNoticesByDefault)
{
    m_controller->setLanguage("ru");
    ASSERT_TRUE(m_controller->saveAction(-1, "text", "T", "t", "", false));
    EXPECT_EQ(m_controller->notice(),
        QStringLiteral("Действие сохранено. Сохраните правило кнопки; если назначения на паузе, включите их."));
    // An empty name is refused when replacing slot 0 too, with the Russian form of the parameter
    // notice.
    EXPECT_FALSE(m_controller->saveAction(0, "text", "", "t", "", false));
    EXPECT_TRUE(m_controller->notice().startsWith(QStringLiteral("Проверьте параметры действия: ")));
}

// The check's refusal reaches the window in its language, and a value of the wrong length says
// whether it is missing or how long its type may be.
TEST_F(ControllerActions, ARefusedActionSaysWhyInTheWindowsLanguage)
{
    // Text values may hold 4096 characters, file and application paths 2048. "C:\\" plus 2046
    // letters is 2049 characters, one over the path limit. Russian notices group thousands with a
    // no-break space, English ones with a comma.
    const struct {
        const char* language;
        const char* type;
        QString value;
        QString notice;
    } cases[] = {
        {"ru", "text", QString(4097, u'a'), QStringLiteral("Проверьте параметры действия: Значение длиннее 4\u00a0096 знаков")},
        {"en", "text", QString(4097, u'a'), QStringLiteral("Check action parameters: The value is longer than 4,096 characters")},
        {"ru", "file", QStringLiteral("C:\\") + QString(2046, u'a'),
            QStringLiteral("Проверьте параметры действия: Значение длиннее 2\u00a0048 знаков")},
        {"en", "application", QStringLiteral("C:\\") + QString(2046, u'a') + QStringLiteral(".exe"),
            QStringLiteral("Check action parameters: The value is longer than 2,048 characters")},
        {"ru", "text", QString(), QStringLiteral("Проверьте параметры действия: Введите значение действия")},
        {"ru", "website", QStringLiteral("ftp://example.org"),
            QStringLiteral("Проверьте параметры действия: Укажите адрес сайта http или https без имени и пароля")},
        {"en", "website", QStringLiteral("ftp://example.org"),
            QStringLiteral("Check action parameters: Use an http or https website URL without credentials")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice.toStdString());
        m_controller->setLanguage(QLatin1String(c.language));
        // The language switches inside the loop, so each notice must follow the language in force
        // at the moment of the call.
        EXPECT_FALSE(m_controller->saveAction(-1, c.type, "A", c.value, "", false));
        EXPECT_EQ(m_controller->notice(), c.notice);
    }
    // Exactly at the limit is no refusal.
    EXPECT_TRUE(m_controller->saveAction(-1, "text", "A", QString(4096, u'a'), "", false));
}

// Deleting index 1 removes "action:2". Every higher reference drops by one: action:5→4,
// action:4→3, action:3→2. action:1 stays. This holds in rule targets, trigger fallbacks, stored
// macro steps and the macro open in the editor.
TEST_F(ControllerActions, DeletingRenumbersEveryReferenceAbove)
{
    QJsonObject library = edited(defaultLibrary(), {"actions"}, textActions(5));
    library["macros"] = QJsonArray{macro("m", {step("command", "action:4"), step("command", "action:1")})};
    library = withRules(library, 0, 0, {rule("mouse_back", "action:5"), withFallback(rule("mouse_forward", "key_27"), "action:3"),
        rule("key_65", "action:1")});
    seed(library);
    // Opening macro 0 copies its steps into the editor, which is why the open copy is checked
    // apart from the stored one.
    m_controller->editMacro(0);

    ASSERT_TRUE(m_controller->deleteAction(1));
    EXPECT_EQ(actions(), (QJsonArray{textAction("a1"), textAction("a3"), textAction("a4"), textAction("a5")}));
    EXPECT_EQ(at({"profiles", 0, "layers", 0, "rules", 0, "target"}), "action:4");
    EXPECT_EQ(at({"profiles", 0, "layers", 0, "rules", 1, "trigger", "fallback"}), "action:2");
    EXPECT_EQ(at({"profiles", 0, "layers", 0, "rules", 2, "target"}), "action:1");
    EXPECT_EQ(at({"macros", 0, "steps", 0, "input"}), "action:3");
    EXPECT_EQ(at({"macros", 0, "steps", 1, "input"}), "action:1");
    // The open macro follows too.
    EXPECT_EQ(m_controller->macroSteps().at(0).toMap().value("input").toString(), "action:3");
    EXPECT_EQ(stored(), m_controller->library());
    m_controller->undo();
    // Undo restores the original numbering in every place at once, by bringing back the whole
    // seeded library.
    EXPECT_EQ(m_controller->library(), library);
}

// openMacro is the macro put in the editor before the delete; -1 opens none.
struct RefusalCase {
    const char* name;
    QJsonObject library;
    int openMacro;
    int index;
    const char* notice;
};

TEST_F(ControllerActions, DeletingASlotInUseIsRefusedAndChangesNothing)
{
    QJsonObject base = edited(defaultLibrary(), {"actions"}, textActions(5));
    base["macros"] = QJsonArray{macro("m", {step("command", "action:4")}), macro("n", {step("tap", "key_65", 10)})};
    // The blocking rule sits in profile 1, layer 7, so the check must search every profile and
    // layer, not only the selected ones.
    const QJsonObject usedByRule = withRules(vorna::test::libraryWithProfiles(2), 1, 7, {rule("key_65", "action:2")});
    QJsonObject ruled = base;
    ruled["profiles"] = usedByRule["profiles"];
    const QJsonObject byFallback = withRules(base, 0, 0, {withFallback(rule("mouse_back", "key_27"), "action:2")});
    // Index 3 is "action:4", which only macro "m" uses. With "n" open, only the stored copy blocks
    // the delete; with "m" open, the open copy is named. Index 1 is "action:2", used by a rule
    // target in one case and by a trigger fallback in the other.
    const RefusalCase cases[] = {
        {"stored macro", base, 1, 3, "Remove this action from macros before deleting it."},
        {"open macro", base, 0, 3, "Remove this action from the open macro before deleting it."},
        {"rule in another profile and layer", ruled, -1, 1, "Remove this action's assignments before deleting it."},
        {"trigger fallback", byFallback, -1, 1, "Remove this action's assignments before deleting it."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        seed(c.library);
        m_controller->editMacro(c.openMacro);
        const QVariantList steps = m_controller->macroSteps();
        QSignalSpy changed(m_controller.get(), &AppController::libraryChanged);
        EXPECT_FALSE(m_controller->deleteAction(c.index));
        EXPECT_EQ(m_controller->notice(), QString::fromUtf8(c.notice));
        // A refusal still emits libraryChanged exactly once, while the document, the file and the
        // open macro's steps stay untouched.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(m_controller->library(), c.library);
        EXPECT_EQ(stored(), c.library);
        EXPECT_EQ(m_controller->macroSteps(), steps);
    }
}

TEST_F(ControllerActions, DeletingOutOfRangeIsSilent)
{
    seed(edited(defaultLibrary(), {"actions"}, textActions(1)));
    QSignalSpy changed(m_controller.get(), &AppController::libraryChanged);
    // With one action, only index 0 is valid. Both neighbours fail without a notice or a signal.
    EXPECT_FALSE(m_controller->deleteAction(-1));
    EXPECT_FALSE(m_controller->deleteAction(1));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(actions().size(), 1);
}

// A recording fills the open macro; the library stays as it is until the recording ends.
TEST_F(ControllerActions, SavingAndDeletingDuringARecordingAreRefusedSilently)
{
    seed(edited(defaultLibrary(), {"actions"}, textActions(2)));
    const QJsonObject before = m_controller->library();
    m_controller->startRecording();
    ASSERT_TRUE(m_controller->recording());
    QSignalSpy changed(m_controller.get(), &AppController::libraryChanged);
    // The notice is taken after recording starts, so the test checks that the refusals add nothing
    // on top of it.
    const QString notice = m_controller->notice();

    EXPECT_FALSE(m_controller->saveAction(-1, "text", "New", "x", "", false));
    EXPECT_FALSE(m_controller->saveAction(0, "text", "Renamed", "y", "", false));
    EXPECT_FALSE(m_controller->deleteAction(1));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(m_controller->notice(), notice);
    EXPECT_EQ(m_controller->library(), before);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(m_controller->recording());

    m_controller->stopRecording();
    // Once recording stops, the same delete succeeds.
    EXPECT_TRUE(m_controller->deleteAction(1));
    EXPECT_EQ(actions().size(), 1);
}

TEST_F(ControllerActions, AnUnsavedTargetDoesNotStopTheDeletionAndIsReset)
{
    seed(edited(defaultLibrary(), {"actions"}, textActions(7)));
    // "action:7" is index 6. A target set only in the editor and not yet saved into a rule does
    // not block deleting its slot; it falls back to "unchanged".
    m_controller->setTargetId("action:7");
    ASSERT_EQ(m_controller->targetId(), "action:7");
    ASSERT_TRUE(m_controller->deleteAction(6));
    EXPECT_EQ(m_controller->targetId(), "unchanged");
    EXPECT_EQ(actions().size(), 6);
}

TEST_F(ControllerActions, ACommandStepThatIsNoActionReferenceCountsAsSlotZero)
{
    QJsonObject library = edited(defaultLibrary(), {"actions"}, textActions(2));
    seed(library);
    // Neither "macro:1" nor "text" is an action reference. The delete of slot 0 ("action:1") goes
    // through, and neither step is rewritten by the renumbering.
    m_controller->addMacroStep("command", "macro:1", 0);
    m_controller->addMacroStep("command", "text", 0);
    ASSERT_TRUE(m_controller->deleteAction(0));
    EXPECT_EQ(m_controller->macroSteps().at(0).toMap().value("input").toString(), "macro:1");
    EXPECT_EQ(m_controller->macroSteps().at(1).toMap().value("input").toString(), "text");
}

// The open trigger is set through the trigger editor; without one built there is nothing to
// check here.
TEST_F(ControllerActions, TheOpenTriggerBlocksItsSlotAndFollowsTheRenumbering)
{
    seed(edited(defaultLibrary(), {"actions"}, textActions(3)));
    // configureTrigger reports false when the trigger editor cannot be built here, and the test is
    // then skipped rather than failed.
    if (!m_controller->configureTrigger("holdTap", 300, "action:3", {}))
        GTEST_SKIP() << "the trigger editor is not available";
    // Index 2 is "action:3", the open trigger's fallback. After deleting index 0, that fallback
    // moves down to "action:2".
    EXPECT_FALSE(m_controller->deleteAction(2));
    EXPECT_EQ(m_controller->notice(), "Remove this action from the open trigger first.");
    EXPECT_EQ(actions().size(), 3);
    ASSERT_TRUE(m_controller->deleteAction(0));
    EXPECT_EQ(m_controller->trigger().value("fallback").toString(), "action:2");
}

} // namespace
