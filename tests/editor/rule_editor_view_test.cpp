// The rule editor's card and rule table, the trigger editor and the motion editor in the real
// settings window: named items, edits made through the controls, and screenshots in both
// languages.

#include "tests/editor/editor_view.h"

#include "tests/core/library_fixture.h"

#include <QQuickWindow>

namespace {

using vorna::test::findIn;
using vorna::test::placePanel;
using vorna::test::SettingsShell;
using vorna::test::typeInto;

// Each test gets its own settings window. It holds a library with two rules in the first profile's
// first layer, the action card on the left and the rules table on the right. Rule ids are the
// source, a #, and a number. Here that number equals each rule's modifiers value (0 and 2), not
// its position: mouse_forward#2 is rules[1].
class RuleEditorView : public testing::Test {
protected:
    // The library is committed before the panels are placed, so both panels show the two rules the
    // tests refer to by id.
    void SetUp() override
    {
        ASSERT_NE(m_shell.window(), nullptr);
        // The first rule is written out in full with a name and keepOriginal true. The second
        // comes from the rule helper with a third argument of 2, which a later test reads back as
        // sourceModifiers.
        ASSERT_TRUE(controller().commitLibrary(vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0,
            {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}, {"name", "Escape"}, {"keepOriginal", true}},
             vorna::test::rule("mouse_forward", "key_32", 2)}), false));
        // The two rectangles do not overlap (x 120 to 580, and x 600 to 1360), so a click meant
        // for one panel cannot land on the other.
        m_panel = placePanel(m_shell, "panels/MouseActionPanel.qml", QRectF(120, 70, 460, 672));
        m_table = placePanel(m_shell, "panels/MouseRulesTable.qml", QRectF(600, 70, 760, 300));
        // A failed assertion in SetUp stops the test before its body runs, so the bodies can use
        // m_panel and m_table without null checks.
        ASSERT_NE(m_panel, nullptr);
        ASSERT_NE(m_table, nullptr);
    }

    // Rows still being created when the engine goes would be reported as a warning.
    void TearDown() override { vorna::test::finishCreating(m_shell); }

    AppController& controller() { return m_shell.controller(); }
    // The name is taken as Latin-1, so the names passed here must be plain ASCII literals.
    QQuickItem* inPanel(const char* name) { return findIn(m_panel, QLatin1String(name)); }
    QQuickItem* inTable(const QString& name) { return findIn(m_table, name); }

    // Built with each fixture instance, so every TEST_F starts from a fresh window and controller.
    SettingsShell m_shell;
    QQuickItem* m_panel = nullptr;
    QQuickItem* m_table = nullptr;
};

TEST_F(RuleEditorView, PanelsCarryTheirNamedItems)
{
    // Only the presence of each named item is checked here; later tests use them.
    for (const char* name : {"sourcePicker", "captureAction", "favoriteAction", "search", "categoryPick", "targetPicker",
                             "ruleNameEditor", "advancedMapping", "saveRuleAction", "mouseActionViewport"})
        EXPECT_NE(inPanel(name), nullptr) << name;
    // Row items carry the rule id after an underscore, so each row's items can be found by name.
    for (const char* name : {"ruleSearch", "rulesList", "ruleRow_mouse_back#0", "ruleName_mouse_back#0",
                             "ruleActions_mouse_back#0", "ruleOriginalPolicy_mouse_back#0", "ruleRow_mouse_forward#2"})
        EXPECT_NE(inTable(QLatin1String(name)), nullptr) << name;
    // The policy label shows only for the rule that keeps its original action. On failure, its
    // text, height and the visibility of its parent, row and table tell which level hid it.
    auto* policy = inTable("ruleOriginalPolicy_mouse_back#0");
    EXPECT_TRUE(policy->isVisible()) << policy->property("text").toString().toStdString() << " " << policy->height()
        << " " << policy->parentItem()->isVisible() << " " << inTable("ruleRow_mouse_back#0")->isVisible() << m_table->isVisible();
    EXPECT_FALSE(inTable("ruleOriginalPolicy_mouse_forward#2")->isVisible());
    // searchObject must be the same item as the panel's search field, not a copy.
    EXPECT_EQ(m_panel->property("searchObject").value<QObject*>(), inPanel("search"));
    // A rule that keeps its original action opens the advanced block by itself.
    controller().selectRule("mouse_back#0");
    m_shell.settle();
    // The picker must exist and also be visible, because the block opening is the point of the
    // check.
    EXPECT_NE(inPanel("modifierPicker"), nullptr);
    EXPECT_TRUE(inPanel("modifierPicker")->isVisible());
}

TEST_F(RuleEditorView, ARuleIsChosenNamedAndSavedThroughTheCard)
{
    // Picks mouse_right by its position in the picker's own model, as a user choosing a row would.
    auto* source = inPanel("sourcePicker");
    const QVariantList sources = source->property("model").toList();
    int right = -1;
    for (int i = 0; i < sources.size(); ++i) {
        // The loop does not stop at a match, so the last row with that id wins.
        if (sources.at(i).toMap().value("id") == QLatin1String("mouse_right"))
            right = i;
    }
    ASSERT_GE(right, 0);
    // activated is invoked with the row index, which goes through the same path as a user's choice
    // rather than setting currentIndex.
    QMetaObject::invokeMethod(source, "activated", Q_ARG(int, right));
    m_shell.settle();
    EXPECT_EQ(controller().sourceId(), QStringLiteral("mouse_right"));

    // Typing the id into the search field narrows the target picker, so the test takes row 0
    // without reading its id first.
    typeInto(m_shell, inPanel("search"), QStringLiteral("key_66"));
    auto* targets = inPanel("targetPicker");
    ASSERT_GE(targets->property("count").toInt(), 1);
    QMetaObject::invokeMethod(targets, "activated", Q_ARG(int, 0));
    m_shell.settle();
    EXPECT_EQ(controller().targetId(), QStringLiteral("key_66"));
    // After the choice, the picker's currentIndex follows the controller's target.
    EXPECT_EQ(targets->property("currentIndex").toInt(), 0);

    typeInto(m_shell, inPanel("ruleNameEditor"), QStringLiteral("A to B"));
    EXPECT_EQ(controller().ruleName(), QStringLiteral("A to B"));
    m_shell.click(inPanel("saveRuleAction"));
    // The new rule is appended to the same rules array the fixture filled.
    const QJsonArray rules = controller().library()["profiles"][0]["layers"][0]["rules"].toArray();
    // The whole object is compared, so the stored rule must hold exactly these keys, with
    // keepOriginal false and modifiers 0 written out.
    EXPECT_EQ(rules.last().toObject(), QJsonObject({{"source", "mouse_right"}, {"target", "key_66"}, {"keepOriginal", false},
                                                   {"modifiers", 0}, {"name", "A to B"}}));
    ASSERT_FALSE(m_shell.shownNotices().isEmpty());
    // No language was set in this test, so the notice comes in the window's starting language,
    // here Russian.
    EXPECT_EQ(m_shell.shownNotices().last().message, QStringLiteral("Правило сохранено"));
    EXPECT_FALSE(m_shell.shownNotices().last().error);
    // The new rule shows in the table at once.
    m_shell.grab(); // lets the list create its rows
    // Three rows means the two committed rules plus the new one. The sizes of shownRules and of
    // the model tell a filtering fault from rows not yet created.
    EXPECT_EQ(inTable(QStringLiteral("rulesList"))->property("count").toInt(), 3)
        << m_table->property("shownRules").toList().size() << " "
        << inTable(QStringLiteral("rulesList"))->property("model").toList().size();
}

TEST_F(RuleEditorView, TheTableRenamesSelectsAndFilters)
{
    // dirty is cleared by hand, so the later check shows that the rename alone did not set it.
    controller().setProperty("dirty", false);
    m_shell.settle();
    auto* name = inTable(QStringLiteral("ruleName_mouse_forward#2"));
    ASSERT_NE(name, nullptr);
    // The typed name is committed by Return, which the window receives.
    typeInto(m_shell, name, QStringLiteral("Jump"));
    QTest::keyClick(m_shell.window(), Qt::Key_Return);
    m_shell.settle();
    // rules[1] is the mouse_forward rule, in the order the fixture committed.
    EXPECT_EQ(controller().library()["profiles"][0]["layers"][0]["rules"][1]["name"].toString(), QStringLiteral("Jump"));
    EXPECT_FALSE(controller().dirty()); // a name alone needs no apply

    // A refused name (one the field cannot type, from a paste) returns the field to the stored one.
    auto* other = inTable(QStringLiteral("ruleName_mouse_back#0"));
    // The text is set directly because a tab cannot be typed into the field. editingFinished is
    // then raised by hand, as after a paste.
    other->setProperty("text", QStringLiteral("tab\there"));
    QMetaObject::invokeMethod(other, "editingFinished");
    m_shell.settle();
    // The refused name is dropped, and the field shows the stored name from SetUp again.
    EXPECT_EQ(inTable(QStringLiteral("ruleName_mouse_back#0"))->property("text").toString(), QStringLiteral("Escape"));
    // The field follows the stored name again: a newer name shows in it, and clicking into it
    // and out again writes nothing over that name.
    ASSERT_TRUE(controller().renameRule(QStringLiteral("mouse_back#0"), QStringLiteral("Newer")));
    m_shell.settle();
    EXPECT_EQ(inTable(QStringLiteral("ruleName_mouse_back#0"))->property("text").toString(), QStringLiteral("Newer"));
    // Clicking into the field and then into the search box moves focus away without editing. The
    // stored name must stay as it was.
    m_shell.click(inTable(QStringLiteral("ruleName_mouse_back#0")));
    m_shell.click(inTable(QStringLiteral("ruleSearch")));
    EXPECT_EQ(controller().library()["profiles"][0]["layers"][0]["rules"][0]["name"].toString(), QStringLiteral("Newer"));

    // Clicking a row loads its rule into the editor, including its modifiers.
    m_shell.click(inTable(QStringLiteral("ruleRow_mouse_forward#2")));
    EXPECT_EQ(controller().sourceId(), QStringLiteral("mouse_forward"));
    EXPECT_EQ(controller().sourceModifiers(), 2);

    // A query that matches nothing empties the list rather than leaving the last rows shown.
    typeInto(m_shell, inTable(QStringLiteral("ruleSearch")), QStringLiteral("no such mapping"));
    EXPECT_EQ(inTable(QStringLiteral("rulesList"))->property("count").toInt(), 0);
}

// One letter is in most rows (every key's id holds a "y"): the caption that is the query comes
// first, then the captions that begin with it, then the other matches in catalogue order.
TEST_F(RuleEditorView, SearchListsTheCaptionThatIsTheQueryFirstThenThoseBeginningWithIt)
{
    // outputOptions is read after the language is set, so the captions searched are the English
    // ones.
    controller().setLanguage(QStringLiteral("en"));
    const QVariantList options = controller().outputOptions();
    // Returns the option's position in the catalogue, or -1 when the id is missing, which then
    // fails the ordering check below.
    auto catalogueAt = [&options](const QString& id) {
        for (qsizetype i = 0; i < options.size(); ++i) {
            if (options.at(i).toMap().value("id").toString() == id)
                return i;
        }
        return qsizetype(-1);
    };
    struct Case {
        const char* query;
        QStringList first; // the exact caption, then those that begin with the query
    };
    // For y only key_89 comes before the catalogue-ordered rest. For f1 four ids lead, in the
    // order listed here.
    for (const Case& c : {Case{"y", {"key_89"}}, Case{"f1", {"key_112", "key_121", "key_122", "key_123"}}}) {
        SCOPED_TRACE(c.query);
        inPanel("search")->setProperty("text", QString::fromLatin1(c.query));
        m_shell.settle();
        const QVariantList shown = inPanel("targetPicker")->property("model").toList();
        // There must be more rows than the expected head, or the ordering check on the rest would
        // test nothing.
        ASSERT_GT(shown.size(), c.first.size());
        QStringList ids;
        for (const QVariant& row : shown) {
            if (!row.toMap().contains("opens")) // the custom chord's dialog, no entry of the catalogue
                ids.append(row.toMap().value("id").toString());
        }
        // The head must match in full and in order.
        EXPECT_EQ(ids.mid(0, c.first.size()), c.first);
        // previous starts at -1, so a rest row at catalogue position 0 still passes. Each
        // following row must sit strictly later in the catalogue.
        qsizetype previous = -1;
        for (const QString& id : ids.mid(c.first.size())) {
            EXPECT_GT(catalogueAt(id), previous) << id.toStdString();
            previous = catalogueAt(id);
        }
    }
}

TEST_F(RuleEditorView, ScreenshotsInBothLanguages)
{
    // A rule is selected first, so the screenshots show a filled card rather than an empty one.
    controller().selectRule("mouse_back#0");
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("rule-editor"));
}

TEST_F(RuleEditorView, TriggerEditorSetsATriggerAndStaysOpenOnARefusal)
{
    controller().selectRule("mouse_forward#2");
    // The dialog is looked up before it is shown, so it exists in the window from the start.
    auto* dialog = m_shell.find<QObject>(QStringLiteral("triggerEditor"));
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(m_shell.window(), "showTriggerEditor");
    m_shell.settle();
    // Either property is accepted as proof that the dialog is shown.
    ASSERT_TRUE(dialog->property("opened").toBool() || dialog->property("visible").toBool());
    auto* kind = m_shell.find<QQuickItem>(QStringLiteral("kindPick"));
    auto* interval = m_shell.find<QQuickItem>(QStringLiteral("interval"));
    auto* select = m_shell.find<QQuickItem>(QStringLiteral("selectTrigger"));
    ASSERT_TRUE(kind && interval && select);

    // Index 3 is the chord kind. With no preceding key chosen, selecting it must be refused.
    kind->setProperty("currentIndex", 3); // chord, with no preceding button chosen
    m_shell.settle();
    EXPECT_TRUE(m_shell.find<QQuickItem>(QStringLiteral("prefix1"))->isVisible());
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("trigger-editor-chord"));
    m_shell.click(select);
    // On a refusal, the dialog stays open and the rule's trigger stays empty. The reason goes to
    // the controller's notice.
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(controller().notice(), QStringLiteral("Check trigger settings: Source chord needs 1..3 preceding keys"));
    EXPECT_TRUE(controller().trigger().isEmpty());

    // Index 1 gives the holdTap kind, as the stored map below shows. Its fallback picker appears.
    kind->setProperty("currentIndex", 1);
    interval->setProperty("value", 2000);
    m_shell.settle();
    EXPECT_TRUE(m_shell.find<QQuickItem>(QStringLiteral("fallback"))->isVisible());
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("trigger-editor-hold"));
    m_shell.click(select);
    EXPECT_FALSE(dialog->property("visible").toBool());
    // No fallback was picked, so the default unchanged is stored with the kind and interval.
    EXPECT_EQ(controller().trigger(),
              QVariantMap({{"kind", "holdTap"}, {"intervalMs", 2000}, {"fallback", "unchanged"}}));

    // Opening again shows the trigger of the rule being edited.
    QMetaObject::invokeMethod(m_shell.window(), "showTriggerEditor");
    m_shell.settle();
    // Reopening reads the stored trigger back into the controls instead of keeping the dialog's
    // last state.
    EXPECT_EQ(kind->property("currentIndex").toInt(), 1);
    EXPECT_EQ(interval->property("value").toInt(), 2000);
}

// The note under a short/long or single/double trigger names the action that keeps the original
// input as the picker above it does.
TEST_F(RuleEditorView, TriggerFooterNamesKeepOriginalAsItsPickerDoes)
{
    controller().selectRule("mouse_forward#2");
    QMetaObject::invokeMethod(m_shell.window(), "showTriggerEditor");
    m_shell.settle();
    auto* kind = m_shell.find<QQuickItem>(QStringLiteral("kindPick"));
    ASSERT_NE(kind, nullptr);
    // The kind is set once before the loop; the language switch must keep it.
    kind->setProperty("currentIndex", 1);
    for (const char* language : {"ru", "en"}) {
        controller().setLanguage(QLatin1String(language));
        m_shell.settle();
        // The items are looked up again after each language switch rather than reused from the
        // previous pass.
        auto* fallback = m_shell.find<QQuickItem>(QStringLiteral("fallback"));
        auto* footer = m_shell.find<QQuickItem>(QStringLiteral("triggerFooter"));
        ASSERT_TRUE(fallback && footer);
        // Index 0 of the fallback picker is the keep-original choice, which describeInput of
        // unchanged must name the same way.
        fallback->setProperty("currentIndex", 0);
        m_shell.settle();
        const QString keep = fallback->property("currentText").toString();
        EXPECT_EQ(keep, controller().describeInput(QStringLiteral("unchanged"))) << language;
        // The footer only has to contain the picker's wording, not equal it.
        EXPECT_TRUE(footer->property("text").toString().contains(keep)) << language << ": "
            << footer->property("text").toString().toStdString();
    }
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("trigger-editor-footer"));
}

TEST_F(RuleEditorView, TriggerPickersOfferTheCatalogueAndNeverTheWheelOrTheSource)
{
    controller().selectRule("mouse_back#0");
    QMetaObject::invokeMethod(m_shell.window(), "showTriggerEditor");
    m_shell.settle();
    auto* fallback = m_shell.find<QQuickItem>(QStringLiteral("fallback"));
    auto* prefix = m_shell.find<QQuickItem>(QStringLiteral("prefix1"));
    ASSERT_TRUE(fallback && prefix);
    // The fallback picker offers exactly as many rows as the catalogue.
    EXPECT_EQ(fallback->property("model").toList().size(), controller().outputOptions().size());
    const QVariantList choices = prefix->property("model").toList();
    // The prefix list opens with an empty id, meaning no preceding key. It holds no wheel input
    // and not the rule's own source, mouse_back.
    EXPECT_EQ(choices.first().toMap().value("id").toString(), QString());
    for (const QVariant& choice : choices) {
        const QString id = choice.toMap().value("id").toString();
        EXPECT_FALSE(id.startsWith("wheel_")) << id.toStdString();
        EXPECT_NE(id, QStringLiteral("mouse_back"));
    }
    // The card beside the diagram has a field of the same name.
    auto* dialog = m_shell.find<QObject>(QStringLiteral("triggerEditor"));
    // The search field is looked up inside the dialog's contentItem, so the card's field of the
    // same name is not the one typed into.
    typeInto(m_shell, findIn(dialog->property("contentItem").value<QQuickItem*>(), QStringLiteral("search")),
             QStringLiteral("key_27"));
    const QVariantList found = fallback->property("model").toList();
    ASSERT_FALSE(found.isEmpty());
    // The search must narrow the list. Every remaining row must contain the query in its label or
    // id, ignoring case.
    EXPECT_LT(found.size(), controller().outputOptions().size());
    for (const QVariant& option : found) {
        const QVariantMap row = option.toMap();
        EXPECT_TRUE((row.value("label").toString() + " " + row.value("id").toString()).contains("key_27", Qt::CaseInsensitive));
    }
}

// The editor's notice line shows what its own actions answered while it is open: reopened after
// a save, it does not repeat the save's notice; a refusal shows, and is gone at the next opening.
TEST_F(RuleEditorView, MotionEditorShowsOnlyTheNoticesOfItsOwnOpening)
{
    controller().setLanguage(QStringLiteral("en"));
    auto* dialog = m_shell.find<QObject>(QStringLiteral("motionEditor"));
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(m_shell.window(), "showMotionEditor");
    m_shell.settle();
    auto* notice = m_shell.find<QQuickItem>(QStringLiteral("motionNotice"));
    ASSERT_NE(notice, nullptr);
    m_shell.click(m_shell.find<QQuickItem>(QStringLiteral("saveMotion")));
    ASSERT_FALSE(dialog->property("visible").toBool());
    // Saving closes the dialog and puts the save's text in the controller's notice.
    ASSERT_TRUE(controller().notice().startsWith("Wheel / cursor settings saved."));

    QMetaObject::invokeMethod(m_shell.window(), "showMotionEditor");
    m_shell.settle();
    // On reopening, the notice line stays hidden even though the controller's notice still holds
    // the save's text.
    EXPECT_FALSE(notice->isVisible()) << notice->property("text").toString().toStdString();

    // Both conversions at once are refused: the dialog stays open and says why.
    m_shell.find<QObject>(QStringLiteral("pages"))->setProperty("checked", true);
    m_shell.find<QObject>(QStringLiteral("horizontal"))->setProperty("checked", true);
    m_shell.click(m_shell.find<QQuickItem>(QStringLiteral("saveMotion")));
    ASSERT_TRUE(dialog->property("visible").toBool());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->property("text").toString().startsWith("Check wheel / cursor settings: "));
    // Closing and reopening drops the refusal from the notice line.
    QMetaObject::invokeMethod(m_shell.window(), "closeMotionEditor");
    QMetaObject::invokeMethod(m_shell.window(), "showMotionEditor");
    m_shell.settle();
    EXPECT_FALSE(notice->isVisible());
    QMetaObject::invokeMethod(m_shell.window(), "closeMotionEditor");
    m_shell.settle();
}

TEST_F(RuleEditorView, MotionEditorSavesAndAssignsAMode)
{
    auto* dialog = m_shell.find<QObject>(QStringLiteral("motionEditor"));
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(m_shell.window(), "showMotionEditor");
    m_shell.settle();
    ASSERT_TRUE(dialog->property("visible").toBool());
    EXPECT_TRUE(m_shell.find<QQuickItem>(QStringLiteral("wheelV"))->isVisible());
    // The hint is only checked to exist, not to be visible.
    EXPECT_NE(m_shell.find(QStringLiteral("rawInputHint")), nullptr);
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("motion-editor-wheel"));

    // Checking one conversion unchecks the other.
    auto* pages = m_shell.find<QQuickItem>(QStringLiteral("pages"));
    auto* horizontal = m_shell.find<QQuickItem>(QStringLiteral("horizontal"));
    // Clicking pages and then horizontal must leave only horizontal checked.
    m_shell.click(pages);
    m_shell.click(horizontal);
    EXPECT_TRUE(horizontal->property("checked").toBool());
    EXPECT_FALSE(pages->property("checked").toBool());

    QMetaObject::invokeMethod(m_shell.window(), "closeMotionEditor");
    QMetaObject::invokeMethod(m_shell.window(), "showCursorEditor");
    m_shell.settle();
    EXPECT_TRUE(m_shell.find<QQuickItem>(QStringLiteral("scaleX"))->isVisible());
    // The cursor scale set here is what the assignment below hands to the controller as cursorX.
    m_shell.find<QQuickItem>(QStringLiteral("scaleX"))->setProperty("value", 150);
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("motion-editor-cursor"));

    // A rule is selected before the assignment, so the mode goes into that rule's editor state.
    controller().selectRule("mouse_back#0");
    // Below the fold of the cursor page: pressed as a keyboard user would, without scrolling.
    QMetaObject::invokeMethod(m_shell.find<QQuickItem>(QStringLiteral("assign_pointer:speed")), "clicked");
    m_shell.settle();
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_EQ(controller().targetId(), QStringLiteral("pointer:speed"));
    // Assigning from the editor sets the rule's own motion, not the inherited one.
    EXPECT_FALSE(controller().motionInherited());
    EXPECT_EQ(controller().motion().value("cursorX").toInt(), 150);
    // The rule itself is stored only by its own Save.
    EXPECT_EQ(controller().library()["profiles"][0]["layers"][0]["rules"][0]["target"].toString(), QStringLiteral("key_27"));

    QMetaObject::invokeMethod(m_shell.window(), "showMotionEditor");
    m_shell.settle();
    // inheritMotion switches the editor state back to inheriting.
    m_shell.click(m_shell.find<QQuickItem>(QStringLiteral("inheritMotion")));
    EXPECT_TRUE(controller().motionInherited());
}

// A chord of the chord dialog that no table offers is the target before any save: the list
// of the mouse page shows it chosen and in view, whatever category was picked, and the
// information button says what it does.
TEST(ActionPanelOfTheMousePage, AChordFromTheDialogShowsChosenInTheListAndDescribedBeforeSave)
{
    // This test builds its own shell with its own single-rule library, outside the fixture.
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    AppController& controller = shell.controller();
    ASSERT_TRUE(controller.commitLibrary(vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0,
        {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}}}), false));
    controller.setLanguage(QStringLiteral("en"));
    controller.selectRule("mouse_back#0");
    shell.settle();
    auto item = [&shell](const char* name) { return shell.find<QQuickItem>(QLatin1String(name)); };
    QQuickItem* panel = item("actionEditorCard");
    ASSERT_NE(panel, nullptr);
    // Index 3 is checked below to be the keys category, so the chord must later pull the picker
    // away from it.
    QMetaObject::invokeMethod(panel, "chooseCategory", Q_ARG(QVariant, 3)); // "Keys and shortcuts"
    shell.settle();
    ASSERT_EQ(item("categoryPick")->property("currentValue").toString(), QStringLiteral("keys"));

    // The dialog is reached through a window property, and its visibility is checked after the
    // choice.
    QObject* dialog = shell.window()->property("chordDialogObject").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(shell.window(), "showCustomChord");
    shell.settle();
    // A count of 3 shows three parts. Only the second and third are picked, and the expected id
    // shows key_162 already in the first.
    shell.find<QObject>(QStringLiteral("chordCount"))->setProperty("value", 3);
    shell.settle();
    // indexOfValue gives -1 for an id the box does not hold, and setting that clears the box's
    // choice.
    auto pick = [&shell](const char* picker, const char* id) {
        QObject* box = shell.find<QObject>(QLatin1String(picker));
        int index = -1;
        QMetaObject::invokeMethod(box, "indexOfValue", Q_RETURN_ARG(int, index), Q_ARG(QVariant, QString::fromLatin1(id)));
        box->setProperty("currentIndex", index);
    };
    pick("chordB", "key_160");
    pick("chordC", "key_88");
    shell.click(item("chordDialogChoose"));
    ASSERT_FALSE(dialog->property("visible").toBool());
    const QString chord = QStringLiteral("chord:key_162+key_160+key_88");
    ASSERT_EQ(controller.targetId(), chord);

    EXPECT_EQ(item("actionDescription")->property("text").toString(),
              QStringLiteral("Sends this shortcut to Windows; target app support may vary."));
    // The category moves to all, so the chord, which no category table offers, can be listed.
    EXPECT_EQ(item("categoryPick")->property("currentValue").toString(), QStringLiteral("all"));
    auto* list = item("targetPicker");
    // grab forces a render so the list creates its rows before currentItem is read.
    shell.grab(); // lets the list lay out its rows
    const int current = list->property("currentIndex").toInt();
    ASSERT_GE(current, 0) << "the list does not show the chosen chord";
    EXPECT_EQ(list->property("currentValue").toString(), chord);
    auto* row = list->property("currentItem").value<QQuickItem*>();
    ASSERT_NE(row, nullptr);
    // The chosen row's scene rectangle must lie fully inside both the list and the card's scroll
    // viewport.
    const QRectF placed = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    for (QQuickItem* view : {list, item("mouseActionViewport")}) {
        const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        EXPECT_TRUE(shown.contains(placed)) << "the chosen row lies outside the view of "
                                            << view->objectName().toStdString();
    }
    shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("rule-editor-chosen-chord"));
    // Rows still being created are finished before the shell goes, as in the fixture's TearDown.
    vorna::test::finishCreating(shell);
}

} // namespace
