// The macro editor through the controller: the working copy's step operations, saving as one
// commit with undo, deleting with the renumbering of the references above, and re-opening after
// undo and redo. Ends with random edit sequences after which every reference must still hold.

#include "tests/support/settings_fixture.h"

#include "core/library_document.h"
#include "editor/slot_references.h"
#include "tests/editor/editor_fixture.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>

namespace {

using vorna::core::defaultLibrary;
using vorna::test::edited;
using vorna::test::macro;
using vorna::test::rule;
using vorna::test::step;
using vorna::test::textActions;
using vorna::test::valueAt;
using vorna::test::withFallback;
using vorna::test::withRules;

// Fixture for the macro editor tests. Each helper reads the controller's current library or
// working copy, not the stored file. So a check made right after a call sees that call's effect
// even when nothing was committed.
class ControllerMacros : public vorna::test::SeededController {
protected:
    // Unlike macroSteps(), which carries display labels, this gives the bare step objects, so they
    // compare directly with objects built by step().
    QJsonArray steps() const { return vorna::test::workingSteps(*m_controller); }
    QJsonArray macros() const { return m_controller->library()["macros"].toArray(); }
    QString ruleTarget(int profile, int layer, int index) const
    {
        // The path alternates keys and indices, so profile, layer and rule index pick one rule
        // inside the nested arrays.
        return valueAt(m_controller->library(), {"profiles", profile, "layers", layer, "rules", index, "target"}).toString();
    }
};

// Before any seed the new working copy's name is the Russian default. After seeding, a fresh copy
// is named in English. Both -1 and 1, which is past the single seeded macro, must give a new copy
// with once mode, repeat 1 and no steps.
TEST_F(ControllerMacros, ANewWorkingCopyFollowsTheLanguageButTheFirstIsRussian)
{
    EXPECT_EQ(m_controller->macroName(), QStringLiteral("Новый макрос"));
    seed(edited(defaultLibrary(), {"macros"}, QJsonArray{macro("m", {step("tap", "key_65", 10)})}));
    for (const int index : {-1, 1}) {
        // Opening the seeded macro first means the second call really has to reset the copy,
        // rather than finding it already new.
        m_controller->editMacro(0);
        m_controller->editMacro(index);
        EXPECT_EQ(m_controller->macroIndex(), -1);
        EXPECT_EQ(m_controller->macroName(), "New macro");
        EXPECT_EQ(m_controller->macroMode(), "once");
        EXPECT_EQ(m_controller->macroRepeat(), 1);
        EXPECT_TRUE(m_controller->macroSteps().isEmpty());
    }
}

// One operation on a working copy of three steps and the steps after it.
struct StepCase {
    // Shown by SCOPED_TRACE, so a failing row can be told apart from the others.
    const char* name;
    // Runs after the three starting steps are in place, against the same controller.
    std::function<void(AppController&)> operation;
    // The whole working copy after the operation, compared in order.
    QJsonArray expected;
    // An empty notice means the operation must leave no notice at all.
    const char* notice = "";
};

TEST_F(ControllerMacros, StepOperationTable)
{
    // Three distinct steps, so any move, duplicate or removal shows up in the resulting order. b
    // and c leave ms to step()'s default.
    const QJsonObject a = step("tap", "key_65", 100), b = step("down", "key_66"), c = step("up", "key_66");
    // The second argument of moveMacroStep acts as an offset, not a target index. (0, 2) swaps
    // rows 0 and 2, giving c, b, a. (1, -1) swaps rows 1 and 0. (2, 1) would reach row 3, so
    // nothing moves. Step types are matched case-sensitively, so "Wait" is refused just like
    // "macro".
    const StepCase cases[] = {
        {"add", [](AppController& w) { w.addMacroStep("tap", "key_67", 50); }, {a, b, c, step("tap", "key_67", 50)}},
        {"a wait drops its input", [](AppController& w) { w.addMacroStep("wait", "key_65", 500); },
            {a, b, c, step("wait", "", 500)}},
        {"unknown type", [](AppController& w) { w.addMacroStep("Wait", "", 5); }, {a, b, c}},
        {"another unknown type", [](AppController& w) { w.addMacroStep("macro", "", 5); }, {a, b, c}},
        {"update", [](AppController& w) { w.updateMacroStep(1, "chord", "chord:key_162+key_65", 20); },
            {a, step("chord", "chord:key_162+key_65", 20), c}},
        {"update out of range", [](AppController& w) { w.updateMacroStep(3, "tap", "key_65", 1); }, {a, b, c}},
        // A text or command with no action to run (the form has none to offer while the library
        // has no actions) is refused, saying where to make one; so is any other step without its value.
        {"a command without an action", [](AppController& w) { w.addMacroStep("command", "", 0); }, {a, b, c},
            "There is no text or command for this step yet: first click Create text or command…"},
        {"an update to a command without an action", [](AppController& w) { w.updateMacroStep(0, "command", "", 0); },
            {a, b, c}, "There is no text or command for this step yet: first click Create text or command…"},
        {"a tap without a key", [](AppController& w) { w.addMacroStep("tap", "", 0); }, {a, b, c}, "Choose the step's value."},
        {"remove", [](AppController& w) { w.removeMacroStep(0); }, {b, c}},
        {"remove out of range", [](AppController& w) { w.removeMacroStep(-1); }, {a, b, c}},
        {"move exchanges with the target", [](AppController& w) { w.moveMacroStep(0, 2); }, {c, b, a}},
        {"move past the end", [](AppController& w) { w.moveMacroStep(2, 1); }, {a, b, c}},
        {"move up", [](AppController& w) { w.moveMacroStep(1, -1); }, {b, a, c}},
        {"duplicate", [](AppController& w) { w.duplicateMacroStep(0); }, {a, a, b, c}},
        {"duplicate out of range", [](AppController& w) { w.duplicateMacroStep(3); }, {a, b, c}},
        {"nothing while recording",
            [](AppController& w) {
                // Every one of the five edits below is refused while recording is on. The flag is
                // cleared afterwards so the later cases run normally.
                w.setProperty("recording", true);
                w.addMacroStep("tap", "key_65", 1);
                w.removeMacroStep(0);
                w.moveMacroStep(0, 1);
                w.duplicateMacroStep(0);
                w.updateMacroStep(0, "wait", "", 1);
                w.setProperty("recording", false);
            },
            {a, b, c}},
    };
    // Each case starts from a new copy, filled through the same addMacroStep path, so a case never
    // sees an earlier case's leftovers.
    for (const StepCase& t : cases) {
        SCOPED_TRACE(t.name);
        m_controller->editMacro(-1);
        for (const QJsonObject& s : {a, b, c})
            m_controller->addMacroStep(s["type"].toString(), s["input"].toString(), s["ms"].toInt());
        // Snapshot taken before the operation, so the check below proves that step edits touch
        // only the working copy.
        const QJsonObject library = m_controller->library();
        t.operation(*m_controller);
        EXPECT_EQ(steps(), t.expected);
        EXPECT_EQ(m_controller->library(), library); // step edits never write the library
        EXPECT_EQ(m_controller->notice(), QString::fromUtf8(t.notice));
        // The notice is cleared so that one case's message cannot satisfy the next case's empty
        // expectation.
        m_controller->setProperty("notice", QString());
    }
}

// Adding 70 steps stops at 64, and duplicate is refused at the limit too. Update, move and remove
// still work on a full copy, and a removal frees exactly one slot.
TEST_F(ControllerMacros, SixtyFourStepsStopAddAndDuplicateOnly)
{
    for (int i = 0; i < 70; ++i)
        m_controller->addMacroStep("tap", "key_65", i);
    ASSERT_EQ(m_controller->macroSteps().size(), 64);
    m_controller->duplicateMacroStep(0);
    EXPECT_EQ(m_controller->macroSteps().size(), 64);
    m_controller->updateMacroStep(63, "wait", "", 7);
    // An offset of -1 swaps the last two rows, so the wait just written at row 63 is expected at
    // row 62.
    m_controller->moveMacroStep(63, -1);
    EXPECT_EQ(steps().at(62).toObject(), step("wait", "", 7));
    m_controller->removeMacroStep(0);
    EXPECT_EQ(m_controller->macroSteps().size(), 63);
}

// A layer step shows its number as "Base layer 3". A profile input other than next is labelled
// like previous, as "anything" shows. A move shows its raw deltas. A key uses the same text as
// describeInput.
TEST_F(ControllerMacros, LabelsAndDuration)
{
    m_controller->addMacroStep("layer", "layer:3", 0);
    m_controller->addMacroStep("profile", "previous", 0);
    m_controller->addMacroStep("profile", "next", 0);
    m_controller->addMacroStep("profile", "anything", 0);
    m_controller->addMacroStep("move", "20,-5", 100);
    m_controller->addMacroStep("tap", "key_65", 250);
    const QVariantList list = m_controller->macroSteps();
    const QStringList labels{"Base layer 3", "Previous profile", "Next profile", "Previous profile", "ΔX / ΔY: 20,-5",
        m_controller->describeInput("key_65")};
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_EQ(list.at(i).toMap().value("label").toString(), labels.at(i));
    // The delays add up as 0+0+0+0+100+250 = 350 ms, shown as 0.35 s.
    EXPECT_EQ(m_controller->macroDuration(), "Delays: 0.35 s");
}

TEST_F(ControllerMacros, SavingANewCopyAppendsItThenReplacesIt)
{
    // The surrounding spaces are trimmed on save: "  Fast  " is stored as "Fast".
    m_controller->setProperty("macroName", "  Fast  ");
    m_controller->addMacroStep("tap", "key_65", 10);
    QSignalSpy macroChanged(m_controller.get(), &AppController::macroChanged);
    m_controller->saveMacro();
    ASSERT_EQ(macros().size(), 1);
    EXPECT_EQ(macros().at(0).toObject(), macro("Fast", {step("tap", "key_65", 10)}));
    EXPECT_EQ(m_controller->macroIndex(), 0);
    EXPECT_EQ(m_controller->notice(), "Macro saved. Assign it to a button and save the mapping; enable mappings if paused.");
    EXPECT_EQ(macroChanged.count(), 1);
    // The file on disk must equal the in-memory library after the commit.
    EXPECT_EQ(stored(), m_controller->library());

    // With the copy now open at index 0, the second save replaces that macro instead of appending
    // a second one.
    m_controller->addMacroStep("wait", "", 20);
    m_controller->saveMacro();
    ASSERT_EQ(macros().size(), 1);
    EXPECT_EQ(macros().at(0).toObject()["steps"].toArray().size(), 2);

    // Two saves give two undo steps. The first undo returns to the one-step version, the second
    // removes the macro altogether.
    m_controller->undo(); // the open macro re-opens as it was stored
    EXPECT_EQ(steps(), (QJsonArray{step("tap", "key_65", 10)}));
    m_controller->undo(); // the appended macro is gone: a new working copy
    EXPECT_EQ(m_controller->macroIndex(), -1);
    EXPECT_TRUE(macros().isEmpty());
    EXPECT_EQ(stored(), m_controller->library());
}

// Sixteen saved macros fill the list. The seventeenth is refused with the check's own message, the
// library keeps 16, and the copy stays new with its step intact so it can still be edited.
TEST_F(ControllerMacros, AMacroTheCheckRefusesIsNotSavedAndTheCopyStays)
{
    for (int i = 0; i < 16; ++i) {
        m_controller->editMacro(-1);
        m_controller->addMacroStep("tap", "key_65", 10);
        m_controller->saveMacro();
    }
    ASSERT_EQ(macros().size(), 16);
    m_controller->editMacro(-1);
    m_controller->addMacroStep("tap", "key_66", 10);
    m_controller->saveMacro();
    EXPECT_EQ(m_controller->notice(), "Macro count limit exceeded");
    EXPECT_EQ(macros().size(), 16);
    EXPECT_EQ(m_controller->macroIndex(), -1);
    EXPECT_EQ(steps(), (QJsonArray{step("tap", "key_66", 10)}));
}

// A step the check refuses is named by its row, as the step list numbers it; a fault of the
// macro as a whole has no row to name and keeps the check's words.
TEST_F(ControllerMacros, ARefusedSaveNamesTheRowOfTheStepAtFault)
{
    // Seeds one text action, so that action:1 is accepted while action:3 is reported as missing,
    // as the row-3 case expects.
    seed(edited(defaultLibrary(), {"actions"}, textActions(1)));
    // Each case gives the language, the steps entered and the exact notice expected.
    const struct {
        const char* language;
        QJsonArray steps;
        const char* notice;
    } cases[] = {
        {"en", {step("tap", "key_65", 10), step("wheel", "key_73", 100)}, "Check step 2: Wheel block requires a wheel direction"},
        {"ru", {step("tap", "key_65", 10), step("wheel", "key_73", 100)},
            "Проверьте блок 2: Для прокрутки нужно направление колеса"},
        {"ru", {step("tap", "key_65", 10), step("command", "action:33")},
            "Проверьте блок 2: Неизвестное действие: выберите текст или команду из списка"},
        {"en", {step("tap", "key_7", 10), step("tap", "key_65", 10)}, "Check step 1: Unknown macro key"},
        {"en", {step("command", "action:1"), step("wait", "", 50), step("command", "action:3")},
            "Check step 3: Macro references a missing action"},
        {"en", {step("down", "key_65"), step("wait", "", 50)}, "Unbalanced macro or timing limit exceeded"},
        {"ru", {step("down", "key_65"), step("wait", "", 50)},
            "В макросе нажатие без отпускания (или наоборот), либо он длится дольше допустимого"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        // Switching language changes both the row prefix and the check's message, so each wording
        // is checked in each language.
        m_controller->setLanguage(QLatin1String(c.language));
        m_controller->editMacro(-1);
        // Steps are added one by one, the same way a user would build them, before the save is
        // attempted.
        for (const QJsonValue& value : c.steps) {
            const QJsonObject s = value.toObject();
            m_controller->addMacroStep(s["type"].toString(), s["input"].toString(), s["ms"].toInt());
        }
        QSignalSpy libraryChanged(m_controller.get(), &AppController::libraryChanged);
        m_controller->saveMacro();
        EXPECT_EQ(m_controller->notice(), QString::fromUtf8(c.notice));
        EXPECT_EQ(libraryChanged.count(), 1) << "the window shows each notice it is told of";
        // A refused save must not append anything. The working copy keeps exactly what was
        // entered.
        EXPECT_TRUE(macros().isEmpty());
        EXPECT_EQ(steps(), c.steps);
    }
}

// Undoing the rename re-opens the macro from the restored library, so the editor shows the old
// name at the same index. Redo brings the new name back.
TEST_F(ControllerMacros, UndoOfARenameReopensTheMacroWithItsOldName)
{
    seed(edited(defaultLibrary(), {"macros"}, QJsonArray{macro("old", {step("tap", "key_65", 10)})}));
    m_controller->editMacro(0);
    m_controller->setProperty("macroName", "new");
    m_controller->saveMacro();
    m_controller->undo();
    EXPECT_EQ(m_controller->macroIndex(), 0);
    EXPECT_EQ(m_controller->macroName(), "old");
    m_controller->redo();
    EXPECT_EQ(m_controller->macroName(), "new");
}

// Two profiles and three one-step macros, each tapping a different key. Rules refer to them by
// 1-based slot, as macro:1 to macro:3.
QJsonObject threeMacros()
{
    QJsonObject library = vorna::test::libraryWithProfiles(2);
    library["macros"] = QJsonArray{macro("one", {step("tap", "key_65", 10)}), macro("two", {step("tap", "key_66", 10)}),
        macro("three", {step("tap", "key_67", 10)})};
    return library;
}

TEST_F(ControllerMacros, DeletingRenumbersTheMacrosAbove)
{
    // Profile 0, layer 0 targets macros 1 and 3. Profile 1, layer 4 falls back to macro 3.
    // Deleting index 1 (macro:2, referenced nowhere) moves macro:3 down to macro:2 and leaves
    // macro:1 as it is.
    QJsonObject library = withRules(threeMacros(), 0, 0, {rule("mouse_back", "macro:1"), rule("mouse_forward", "macro:3")});
    library = withRules(library, 1, 4, {withFallback(rule("key_65", "key_27"), "macro:3")});
    seed(library);
    m_controller->editMacro(1);
    m_controller->deleteMacro();
    EXPECT_EQ(macros().size(), 2);
    EXPECT_EQ(ruleTarget(0, 0, 0), "macro:1");
    EXPECT_EQ(ruleTarget(0, 0, 1), "macro:2");
    EXPECT_EQ(valueAt(m_controller->library(), {"profiles", 1, "layers", 4, "rules", 0, "trigger", "fallback"}).toString(),
        "macro:2");
    EXPECT_EQ(m_controller->macroIndex(), -1);
    EXPECT_EQ(stored(), m_controller->library());
    // A single undo restores the library exactly, numbering included, so the deletion and the
    // renumbering form one commit.
    m_controller->undo();
    EXPECT_EQ(m_controller->library(), library);
}

TEST_F(ControllerMacros, DeletingAnAssignedMacroIsRefused)
{
    // Both a direct target and a trigger fallback count as an assignment that blocks deletion.
    for (const QJsonObject& r : {rule("key_65", "macro:2"), withFallback(rule("key_65", "key_27"), "macro:2")}) {
        const QJsonObject library = withRules(threeMacros(), 1, 9, {r});
        seed(library);
        m_controller->editMacro(1);
        QSignalSpy changed(m_controller.get(), &AppController::libraryChanged);
        m_controller->deleteMacro();
        EXPECT_EQ(m_controller->notice(), "Remove this macro's button assignments before deleting it.");
        // A refused deletion still emits libraryChanged once, for the notice, while the library
        // itself and the open index stay the same.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(m_controller->library(), library);
        EXPECT_EQ(m_controller->macroIndex(), 1);
    }
}

// Neither case may emit libraryChanged: with no macro open, or while recording, the deletion
// leaves no notice either.
TEST_F(ControllerMacros, DeletingNothingOpenOrWhileRecordingIsSilent)
{
    seed(threeMacros());
    QSignalSpy changed(m_controller.get(), &AppController::libraryChanged);
    m_controller->editMacro(-1);
    m_controller->deleteMacro();
    m_controller->editMacro(0);
    m_controller->setProperty("recording", true);
    m_controller->deleteMacro();
    m_controller->setProperty("recording", false);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(macros().size(), 3);
}

// The open rule editor's target names macros by slot too: deleting one must not leave it
// pointing at the macro that moved into the slot.
TEST_F(ControllerMacros, TheOpenTargetFollowsTheDeletion)
{
    // Each case gives the open target, the macro index deleted and the target expected afterwards.
    struct Case {
        const char* target;
        int deleted;
        const char* expected;
    };
    // Deleting index 1 moves macro:3 to macro:2 and leaves macro:1 alone. A target naming the
    // deleted macro itself is expected to read "unchanged". Key and action targets are never
    // renumbered by a macro deletion.
    for (const Case c : {Case{"macro:3", 1, "macro:2"}, Case{"macro:2", 1, "unchanged"}, Case{"macro:1", 1, "macro:1"},
             Case{"key_27", 0, "key_27"}, Case{"action:2", 0, "action:2"}}) {
        SCOPED_TRACE(c.target);
        QJsonObject library = threeMacros();
        // Two actions are added so that action:2 is a target setTargetId will accept.
        library["actions"] = textActions(2);
        seed(library);
        m_controller->setTargetId(c.target);
        // Confirms the target was accepted, so the later comparison tests the renumbering and not
        // a rejected setter.
        ASSERT_EQ(m_controller->targetId(), c.target);
        m_controller->editMacro(c.deleted);
        m_controller->deleteMacro();
        ASSERT_EQ(macros().size(), 2);
        EXPECT_EQ(m_controller->targetId(), c.expected);
    }
}

// If configureTrigger refuses, the test is skipped. Deleting macro:3, which the open trigger's
// fallback names, is refused. Deleting index 0 then renumbers that fallback from macro:3 to
// macro:2.
TEST_F(ControllerMacros, TheOpenTriggerBlocksItsMacroAndFollowsTheRenumbering)
{
    seed(threeMacros());
    if (!m_controller->configureTrigger("holdTap", 300, "macro:3", {}))
        GTEST_SKIP() << "the trigger editor is not available";
    m_controller->editMacro(2);
    m_controller->deleteMacro();
    EXPECT_EQ(m_controller->notice(), "Remove this macro from the open trigger first.");
    m_controller->editMacro(0);
    m_controller->deleteMacro();
    EXPECT_EQ(m_controller->trigger().value("fallback").toString(), "macro:2");
}

// ---- property: random edits keep every reference whole ----

// Every reference names an existing entry of the right list, and the library passes the check.
void expectReferencesHold(const QJsonObject& library)
{
    // The library check must pass first. Its message is printed if it does not.
    QString error;
    EXPECT_TRUE(vorna::core::validateLibrary(library, error)) << error.toStdString();
    const qsizetype actions = library["actions"].toArray().size();
    const qsizetype macros = library["macros"].toArray().size();
    // Slots are 1-based and must lie within the matching list. Text with neither prefix, such as a
    // key or an empty fallback, is ignored.
    auto check = [&](const QString& text) {
        if (text.startsWith(library::kActionPrefix)) {
            const int slot = library::referenceSlot(text, library::kActionPrefix);
            EXPECT_TRUE(slot >= 1 && slot <= actions) << text.toStdString();
        } else if (text.startsWith(library::kMacroPrefix)) {
            const int slot = library::referenceSlot(text, library::kMacroPrefix);
            EXPECT_TRUE(slot >= 1 && slot <= macros) << text.toStdString();
        }
    };
    // Both rule targets and trigger fallbacks are checked. On a rule without a trigger, the nested
    // lookup yields an undefined value whose text is empty, so check ignores it.
    for (const QJsonValue& profile : library["profiles"].toArray())
        for (const QJsonValue& layer : profile["layers"].toArray())
            for (const QJsonValue& r : layer["rules"].toArray()) {
                check(r["target"].toString());
                check(r["trigger"]["fallback"].toString());
            }
    // Command steps inside macros also refer to actions by slot, so a deleted action must renumber
    // them too.
    for (const QJsonValue& m : library["macros"].toArray())
        for (const QJsonValue& s : m["steps"].toArray())
            if (s["type"].toString() == "command")
                check(s["input"].toString());
}

// Names entries by content so that a renumbering that picks the wrong neighbour shows.
QString nameOf(const QJsonObject& library, const QString& reference)
{
    // Anything without the action prefix is read as a macro, so callers pass only action or macro
    // references.
    const bool action = reference.startsWith(library::kActionPrefix);
    const QString key = action ? "actions" : "macros";
    const int slot = library::referenceSlot(reference, action ? library::kActionPrefix : library::kMacroPrefix);
    // The slot is 1-based, so slot - 1 indexes the list. For example, macro:2 reads the name at
    // index 1.
    return library[key].toArray().at(slot - 1)["name"].toString();
}

TEST_F(ControllerMacros, RandomEditSequencesKeepEveryReferencePointingAtItsEntry)
{
    // Each seed gets a fresh controller and library file through SetUp, so the runs do not affect
    // one another.
    for (const quint32 seed : {1u, 7u, 42u, 2024u}) {
        SCOPED_TRACE(seed);
        SetUp();
        QRandomGenerator random(seed);
        // A shared counter makes every created name unique, so nameOf can tell which entry a
        // reference lands on.
        int named = 0;
        // Rules in two layers of two profiles; each remembers the name of what it targets.
        struct Assignment {
            int profile, layer;
            QString source;
            QString name; // of the action or macro it must keep naming
        };
        QList<Assignment> assignments;
        for (int operation = 0; operation < 60; ++operation) {
            const QJsonObject before = m_controller->library();
            const int actions = int(before["actions"].toArray().size());
            const int macroCount = int(before["macros"].toArray().size());
            // Six operations, chosen with equal odds: create or delete an action, create or delete
            // a macro, assign a rule, or undo/redo.
            switch (random.bounded(6)) {
            case 0:
                // Index -1 creates a new text action named from the counter.
                m_controller->saveAction(-1, "text", QStringLiteral("action %1").arg(++named), "x", "", false);
                break;
            case 1:
                if (actions > 0)
                    m_controller->deleteAction(random.bounded(actions));
                break;
            case 2: {
                m_controller->editMacro(-1);
                m_controller->setProperty("macroName", QStringLiteral("macro %1").arg(++named));
                m_controller->addMacroStep("tap", "key_65", 10);
                if (actions > 0)
                    m_controller->addMacroStep("command", qPrintable(QStringLiteral("action:%1").arg(random.bounded(actions) + 1)), 0);
                m_controller->saveMacro();
                break;
            }
            case 3:
                if (macroCount > 0) {
                    // The macro index is 0-based here. A macro that is still assigned is refused,
                    // which leaves its rules intact.
                    m_controller->editMacro(random.bounded(macroCount));
                    m_controller->deleteMacro();
                }
                break;
            case 4: {
                // Assign a random action or macro to a new rule somewhere.
                const bool action = random.bounded(2) == 0;
                const int count = action ? actions : macroCount;
                if (count == 0)
                    break;
                const QString reference = (action ? QStringLiteral("action:%1") : QStringLiteral("macro:%1"))
                                              .arg(random.bounded(count) + 1);
                const int profile = random.bounded(2);
                // Only layers 0 and 5 are used, so rules collect in a few places per profile.
                const int layer = random.bounded(2) * 5;
                // Each assignment gets its own source key, so the check below can find exactly the
                // rule it made.
                const QString source = QStringLiteral("key_%1").arg(65 + assignments.size());
                QJsonObject next = before;
                QJsonArray rules = valueAt(next, {"profiles", profile, "layers", layer, "rules"}).toArray();
                // Half of the references go in as a direct target, half as a fallback behind
                // key_27. The check below tells them apart by that target.
                rules.append(random.bounded(2) == 0
                        ? QJsonObject{{"source", source}, {"target", reference}}
                        : withFallback(QJsonObject{{"source", source}, {"target", "key_27"}}, qPrintable(reference)));
                AppController::setLayerRules(next, profile, layer, rules);
                // Only a commit that succeeds is remembered, together with the name the reference
                // points at right now.
                if (m_controller->commitLibrary(next, true))
                    assignments.append({profile, layer, source, nameOf(next, reference)});
                break;
            }
            case 5:
                // Undo or redo may remove or restore rules. The check below only looks at rules
                // still present, so a rule that was taken away is simply skipped.
                if (random.bounded(2) == 0)
                    m_controller->undo();
                else
                    m_controller->redo();
                break;
            }
            const QJsonObject library = m_controller->library();
            expectReferencesHold(library);
            if (QFile::exists(libraryFile())) { // nothing is written until a first edit is stored
                EXPECT_EQ(stored(), library);
            }
            if (operation == 0)
                continue;
            // Every stored rule that names an entry still names the entry it was given, unless an
            // undo or redo took the rule away.
            for (const Assignment& a : assignments) {
                // Finds the remembered rule by its source within its own layer. If none matches,
                // the rule was undone and there is nothing to check.
                for (const QJsonValue& r : valueAt(library, {"profiles", a.profile, "layers", a.layer, "rules"}).toArray()) {
                    if (r["source"].toString() != a.source)
                        continue;
                    const QString target = r["target"].toString();
                    // A rule whose target is key_27 was assigned through its fallback, so the
                    // reference is read from there instead.
                    const QString reference = target == "key_27" ? r["trigger"]["fallback"].toString() : target;
                    EXPECT_EQ(nameOf(library, reference), a.name) << reference.toStdString();
                }
            }
        }
    }
}

} // namespace
