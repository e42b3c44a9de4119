// The macro page and the action dialog in the real settings window, rendered offscreen: their
// controls drive the controller, the preview plays into its own field only, and both render in
// both languages without a QML warning.

#include "tests/support/settings_fixture.h"
#include "tests/support/settings_shell.h"

#include "tests/editor/editor_fixture.h"

#include <QClipboard>
#include <QJsonArray>
#include <QQuickItem>
#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

namespace {

using vorna::test::SettingsShell;
using vorna::test::spinUntil;

QJsonObject sampleLibrary()
{
    QJsonObject library = vorna::core::defaultLibrary();
    library["actions"] = QJsonArray{QJsonObject{{"type", "text"}, {"name", "Greeting"}, {"value", "Hello"}, {"clipboard", false}},
        QJsonObject{{"type", "application"}, {"name", "Editor"}, {"value", "C:/Tools/editor.exe"}, {"arguments", QJsonArray{}}}};
    library["macros"] = QJsonArray{
        vorna::test::macro("Sign-off", {vorna::test::step("down", "key_160"), vorna::test::step("tap", "key_72", 100),
            vorna::test::step("up", "key_160"), vorna::test::step("tap", "key_73", 100), vorna::test::step("wait", "", 250),
            vorna::test::step("command", "action:1"), vorna::test::step("move", "20,-5", 50),
            vorna::test::step("wheel", "wheel_up", 10), vorna::test::step("layer", "layer:2")}),
        vorna::test::macro("Second", {vorna::test::step("tap", "key_65", 10)})};
    return library;
}

class MacrosPage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_shell.window(), nullptr);
        ASSERT_TRUE(controller().commitLibrary(sampleLibrary(), false));
        m_shell.window()->setProperty("page", 3);
        m_shell.settle();
    }

    AppController& controller() { return m_shell.controller(); }
    QQuickItem* item(const char* name)
    {
        auto* found = m_shell.find<QQuickItem>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name)
    {
        if (QQuickItem* target = item(name))
            m_shell.click(target);
    }
    // Scrolls the macro editor until `target` is in view, then clicks it as a user would.
    void revealAndClick(QQuickItem* target)
    {
        auto* view = qobject_cast<QQuickItem*>(item("macroViewport")->property("contentItem").value<QObject*>());
        ASSERT_NE(view, nullptr);
        const double top = target->mapToItem(view->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
        const double most = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
        view->setProperty("contentY", std::clamp(top - 120, 0.0, most));
        m_shell.settle();
        m_shell.click(target);
    }
    // Opens the drop-down `name` and clicks its entry `id`, as a user picks one.
    void choose(const char* name, const QString& id)
    {
        QQuickItem* pick = item(name);
        ASSERT_NE(pick, nullptr);
        revealAndClick(pick);
        auto* popup = pick->property("popup").value<QObject*>();
        ASSERT_TRUE(popup->property("visible").toBool()) << name;
        int index = -1;
        QMetaObject::invokeMethod(pick, "indexOfValue", Q_RETURN_ARG(int, index), Q_ARG(QVariant, id));
        ASSERT_GE(index, 0) << name << " offers no " << id.toStdString();
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4 /* ListView.Contain */));
        m_shell.settle();
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
        ASSERT_NE(entry, nullptr);
        m_shell.click(entry);
        ASSERT_FALSE(popup->property("visible").toBool()) << name;
    }
    // For a button scrolled out of the window.
    void press(const char* name)
    {
        if (QQuickItem* target = item(name))
            QMetaObject::invokeMethod(target, "clicked");
        m_shell.settle();
    }
    // Opens macro `index` and plays it in the preview until the preview says it is done.
    bool playPreview(int index)
    {
        controller().editMacro(index);
        m_shell.settle();
        press("macroPreviewAction");
        return spinUntil([&] {
            return item("macroPreviewResult")->property("text").toString() == QStringLiteral("Локальная проверка завершена");
        });
    }

    SettingsShell m_shell{vorna::test::stillSeams()};
};

TEST_F(MacrosPage, OpensAMacroAndRendersInBothLanguages)
{
    click("macroLibraryRow_0");
    EXPECT_EQ(controller().macroIndex(), 0);
    EXPECT_EQ(item("macroNameEdit")->property("text").toString(), "Sign-off");
    EXPECT_NE(m_shell.find(QStringLiteral("macroStepRow_8")), nullptr);
    EXPECT_NE(m_shell.find(QStringLiteral("macroTimelineStep_8")), nullptr);
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("macros-page"));
}

TEST_F(MacrosPage, TheNewStepFormAddsAndARowsInlineFormUpdates)
{
    controller().editMacro(-1);
    m_shell.settle();
    item("stepType")->setProperty("currentIndex", 3);
    item("stepTime")->setProperty("text", "400");
    m_shell.settle();
    QQuickItem* add = nullptr;
    for (QQuickItem* candidate : item("stepTime")->parentItem()->parentItem()->findChildren<QQuickItem*>()) {
        if (candidate->property("text").toString() == QStringLiteral("Добавить блок"))
            add = candidate;
    }
    ASSERT_NE(add, nullptr);
    m_shell.click(add);
    ASSERT_EQ(controller().macroSteps().size(), 1);
    EXPECT_EQ(controller().macroSteps().at(0).toMap().value("type").toString(), "wait");
    EXPECT_EQ(controller().macroSteps().at(0).toMap().value("ms").toInt(), 400);

    // A click on the row opens its own form, which now carries the names the window reads.
    click("macroStepRow_0");
    EXPECT_EQ(m_shell.window()->property("editingStep").toInt(), 0);
    EXPECT_NE(m_shell.find(QStringLiteral("macroInactiveStepType")), nullptr);
    QQuickItem* time = item("stepTime");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->property("text").toString(), "400");
    EXPECT_EQ(item("stepType")->property("currentValue").toString(), "wait");
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("macros-page-inline-form"));
}

// Each step as "type input ms", for messages a person can read.
QStringList stepTexts(const QVariantList& steps)
{
    QStringList texts;
    for (const QVariant& step : steps) {
        const QVariantMap map = step.toMap();
        texts.append(QStringLiteral("%1 %2 %3").arg(map.value("type").toString(), map.value("input").toString(),
            map.value("ms").toString()));
    }
    return texts;
}

// The button of the form in `row` (or the new-step form under the list) that reads `caption`.
QQuickItem* formButton(QQuickItem* within, const QString& caption)
{
    for (QQuickItem* candidate : within->findChildren<QQuickItem*>()) {
        if (candidate->property("text").toString() == caption && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// Each kind of step opens in its row's form with its own kind, value and time, and an update
// left untouched writes the step back as it was; the new-step form keeps what it held.
TEST_F(MacrosPage, ARowsFormShowsItsStepAndAnUntouchedUpdateChangesNothing)
{
    controller().editMacro(0);
    controller().addMacroStep("chord", "chord:key_162+key_67", 30);
    controller().addMacroStep("profile", "previous", 0);
    // An action slot the list does not have: shown as itself, not as another option.
    controller().addMacroStep("command", "action:9", 0);
    m_shell.settle();
    const QVariantList steps = controller().macroSteps();
    ASSERT_EQ(steps.size(), 12);
    for (int index = 0; index < steps.size(); ++index) {
        const QVariantMap step = steps.at(index).toMap();
        const QString type = step.value("type").toString();
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(index).arg(type, step.value("input").toString()).toStdString());
        const QByteArray rowName = "macroStepRow_" + QByteArray::number(index);
        revealAndClick(item(rowName.constData()));
        ASSERT_EQ(m_shell.window()->property("editingStep").toInt(), index);
        EXPECT_EQ(item("stepType")->property("currentValue").toString(), type);
        EXPECT_EQ(item("stepTime")->property("text").toString(), step.value("ms").toString());
        if (type == "move") {
            EXPECT_EQ(item("moveX")->property("text").toString() + "," + item("moveY")->property("text").toString(),
                step.value("input").toString());
        } else if (type != "wait") {
            QQuickItem* input = item("stepInput");
            EXPECT_EQ(input->property("currentValue").toString(), step.value("input").toString());
            EXPECT_FALSE(input->property("displayText").toString().isEmpty());
        }
        QQuickItem* update = formButton(item(rowName.constData()), QStringLiteral("Обновить блок"));
        ASSERT_NE(update, nullptr);
        revealAndClick(update);
        EXPECT_EQ(stepTexts(controller().macroSteps()), stepTexts(steps));
    }
    // A language switch closes an open row form, so each language opens it anew.
    for (const char* language : {"ru", "en"}) {
        controller().setLanguage(QLatin1String(language));
        m_shell.settle();
        revealAndClick(item("macroStepRow_1"));
        m_shell.saveScreenshot(QStringLiteral("macros-page-row-form-tap-") + QLatin1String(language));
    }
    controller().setLanguage("ru");

    m_shell.window()->setProperty("editingStep", -1);
    m_shell.settle();
    EXPECT_EQ(item("stepType")->property("currentValue").toString(), "tap");
    EXPECT_EQ(item("stepInput")->property("currentValue").toString(), "key_65");
    EXPECT_EQ(item("stepTime")->property("text").toString(), "100");

    // A chord made in the chord dialog becomes the form's value, whether the list offers it or not.
    item("stepType")->setProperty("currentIndex", 5);
    m_shell.settle();
    QObject* chords = m_shell.find(QStringLiteral("chordDialog"));
    ASSERT_NE(chords, nullptr);
    QMetaObject::invokeMethod(m_shell.window(), "showCustomChord");
    m_shell.settle();
    QMetaObject::invokeMethod(chords, "accept");
    m_shell.settle();
    ASSERT_TRUE(controller().targetId().startsWith("chord:"));
    EXPECT_EQ(item("stepInput")->property("currentValue").toString(), controller().targetId());
}

// Another kind of step offers other values: a value the new kind does not offer gives way to
// its first option, so the list offers that kind's values only and a scroll of "I" is never
// added. The new-step form starts from a tap of A for 100 ms.
TEST_F(MacrosPage, AValueTheNewKindDoesNotOfferGivesWayToItsFirstOption)
{
    click("newMacroAction");
    EXPECT_EQ(item("stepType")->property("currentValue").toString(), "tap");
    EXPECT_EQ(item("stepInput")->property("currentValue").toString(), "key_65");
    EXPECT_EQ(item("stepInput")->property("displayText").toString(), controller().describeInput("key_65"));
    EXPECT_EQ(item("stepTime")->property("text").toString(), "100");

    const struct {
        const char* type;
        const char* first;
        int count;
    } kinds[] = {
        {"wheel", "wheel_up", 4}, {"profile", "next", 2}, {"layer", "layer:1", 10}, {"command", "action:1", 2},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.type);
        choose("stepType", "tap");
        choose("stepInput", "key_73");
        choose("stepType", kind.type);
        QQuickItem* input = item("stepInput");
        EXPECT_EQ(input->property("currentValue").toString(), kind.first);
        EXPECT_FALSE(input->property("displayText").toString().isEmpty());
        EXPECT_EQ(input->property("count").toInt(), kind.count);
        if (QLatin1String(kind.type) == QLatin1String("wheel")) {
            m_shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("macros-page-new-step-scroll"));
            controller().setLanguage("ru");
            m_shell.settle();
        }
    }
    // Back to a kind that offers every input: the value it was given stays.
    choose("stepType", "tap");
    choose("stepInput", "key_73");
    choose("stepType", "down");
    EXPECT_EQ(item("stepInput")->property("currentValue").toString(), "key_73");

    choose("stepType", "wheel");
    QQuickItem* add = formButton(item("stepType")->parentItem()->parentItem(), QStringLiteral("Добавить блок"));
    ASSERT_NE(add, nullptr);
    revealAndClick(add);
    EXPECT_EQ(stepTexts(controller().macroSteps()), (QStringList{"wheel wheel_up 100"}));

    // A scroll of a key, as another program may have written it, is refused by its row.
    controller().addMacroStep("wheel", "key_73", 100);
    const struct {
        const char* language;
        QString notice;
    } refusals[] = {{"ru", QStringLiteral("Проверьте блок 2: Для прокрутки нужно направление колеса")},
        {"en", QStringLiteral("Check step 2: Wheel block requires a wheel direction")}};
    for (const auto& [language, notice] : refusals) {
        controller().setLanguage(QLatin1String(language));
        m_shell.settle();
        click("saveMacroAction");
        EXPECT_EQ(controller().notice(), notice);
        m_shell.saveScreenshot(QStringLiteral("macros-page-refused-step-") + QLatin1String(language));
    }
}

QStringList stepInputs(const AppController& controller)
{
    QStringList inputs;
    for (const QVariant& step : controller.macroSteps())
        inputs.append(step.toMap().value("input").toString());
    return inputs;
}

// A new macro's first step form starts on the first kind and its value, whatever kind the form
// held for the macro before.
TEST_F(MacrosPage, ANewMacrosStepFormStartsOnTheFirstKind)
{
    controller().editMacro(0);
    m_shell.settle();
    choose("stepType", "command");
    EXPECT_EQ(item("stepInput")->property("currentValue").toString(), "action:1");
    click("newMacroAction");
    EXPECT_EQ(item("stepType")->property("currentValue").toString(), "tap");
    EXPECT_EQ(item("stepInput")->property("currentValue").toString(), "key_65");
    EXPECT_EQ(item("stepTime")->property("text").toString(), "100");
}

TEST_F(MacrosPage, StepsMoveByCtrlArrowsAndByTheirDragHandle)
{
    controller().editMacro(1);
    controller().addMacroStep("tap", "key_66", 10);
    controller().addMacroStep("tap", "key_67", 10);
    m_shell.settle();
    click("macroStepRow_0");
    QTest::keyClick(m_shell.window(), Qt::Key_Down, Qt::ControlModifier);
    m_shell.settle();
    EXPECT_EQ(stepInputs(controller()), (QStringList{"key_66", "key_65", "key_67"}));

    // Row 2's handle dropped on row 0: the step walks up two places.
    QQuickItem* handle = item("macroDragHandle_2");
    QQuickItem* first = item("macroStepRow_0");
    ASSERT_TRUE(handle && first);
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    const QPoint to = first->mapToScene(QPointF(first->width() / 2, 10)).toPoint();
    QTest::mousePress(m_shell.window(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(m_shell.window(), (from + to) / 2);
    QTest::mouseMove(m_shell.window(), to);
    QTest::mouseRelease(m_shell.window(), Qt::LeftButton, Qt::NoModifier, to);
    m_shell.settle();
    EXPECT_EQ(stepInputs(controller()), (QStringList{"key_67", "key_66", "key_65"}));
}

// A recording fills the steps itself: the new-step form, and with it the way to the action
// dialog, waits until it ends.
TEST_F(MacrosPage, TheNewStepFormIsDisabledWhileRecording)
{
    controller().editMacro(1);
    m_shell.settle();
    item("stepType")->setProperty("currentIndex", 7);
    m_shell.settle();
    QQuickItem* create = formButton(item("stepType")->parentItem()->parentItem(), QStringLiteral("Создать текст или команду…"));
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(create->isEnabled());
    controller().startRecording();
    m_shell.settle();
    ASSERT_TRUE(controller().recording());
    for (const char* name : {"stepType", "stepInput", "stepTime"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    EXPECT_FALSE(create->isEnabled());
    controller().stopRecording();
    m_shell.settle();
    EXPECT_TRUE(item("stepType")->isEnabled());
}

TEST_F(MacrosPage, SaveAndDeleteButtons)
{
    controller().editMacro(1);
    m_shell.settle();
    click("saveMacroAction");
    EXPECT_TRUE(controller().notice().startsWith(QStringLiteral("Макрос сохранён.")));
    // The save notice's band now lies over the list's foot, where a user scrolls to reach it.
    press("deleteMacroAction");
    EXPECT_EQ(controller().library()["macros"].toArray().size(), 1);
    EXPECT_EQ(controller().macroIndex(), -1);
}

// A new macro with a step is not dropped by a click on another macro or on New: the window asks,
// and keeps it, drops it or saves it first as the user says.
TEST_F(MacrosPage, OpeningAnotherMacroAsksBeforeDroppingUnsavedEdits)
{
    controller().editMacro(-1);
    controller().addMacroStep("tap", "key_66", 10);
    m_shell.settle();
    auto* confirmation = m_shell.find<QObject>(QStringLiteral("unsavedMacroConfirmation"));
    ASSERT_NE(confirmation, nullptr);

    click("macroLibraryRow_1");
    ASSERT_TRUE(confirmation->property("visible").toBool());
    m_shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("macros-unsaved-confirmation"));
    click("keepEditingMacro");
    EXPECT_FALSE(confirmation->property("visible").toBool());
    EXPECT_EQ(controller().macroIndex(), -1);
    EXPECT_EQ(stepInputs(controller()), QStringList{"key_66"});

    click("newMacroAction");
    ASSERT_TRUE(confirmation->property("visible").toBool());
    click("saveMacroChanges");
    ASSERT_EQ(controller().library()["macros"].toArray().size(), 3);
    EXPECT_EQ(controller().library()["macros"][2]["steps"][0]["input"].toString(), "key_66");
    EXPECT_EQ(controller().macroIndex(), -1);
    EXPECT_TRUE(controller().macroSteps().isEmpty());

    // An edit of a stored macro, dropped on purpose.
    click("macroLibraryRow_1");
    EXPECT_FALSE(confirmation->property("visible").toBool()) << "a new, empty macro has nothing to lose";
    ASSERT_EQ(controller().macroIndex(), 1);
    controller().setProperty("macroRepeat", 5);
    click("macroLibraryRow_0");
    ASSERT_TRUE(confirmation->property("visible").toBool());
    click("discardMacroChanges");
    EXPECT_EQ(controller().macroIndex(), 0);
    EXPECT_EQ(controller().library()["macros"][1]["repeat"].toInt(), 1);
}

TEST_F(MacrosPage, ThePreviewTypesIntoItsOwnFieldOnly)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("system clipboard"));
    ASSERT_TRUE(playPreview(0));
    EXPECT_EQ(item("macroTestField")->property("text").toString(), "HiHello");
    EXPECT_TRUE(item("macroPreviewEvents")->property("text").toString().contains(
        QStringLiteral("Блок отмечен без воздействия на систему")));
    EXPECT_EQ(clipboard->text(), QStringLiteral("system clipboard"));
    auto* view = item("macroViewport")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(view, nullptr);
    view->setProperty("contentY", std::max(0.0, view->property("contentHeight").toDouble() - view->height()));
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("macros-page-preview"));
}

TEST_F(MacrosPage, AMacroChangeStopsARunningPreview)
{
    controller().editMacro(0);
    controller().updateMacroStep(4, "wait", "", 60000);
    m_shell.settle();
    press("macroPreviewAction");
    controller().addMacroStep("tap", "key_65", 10);
    m_shell.settle();
    EXPECT_EQ(item("macroPreviewResult")->property("text").toString(),
        QStringLiteral("Макрос изменён: запустите проверку снова"));
    EXPECT_EQ(item("macroTestField")->property("readOnly").toBool(), false);
}

// What the preview typed and noted belongs to the macro it played: another macro, a new one or a
// recording starts the panel empty.
TEST_F(MacrosPage, ThePreviewStartsEmptyForAnotherMacroOrARecording)
{
    const struct {
        const char* what;
        std::function<void()> replace;
    } cases[] = {
        {"another macro", [&] { click("macroLibraryRow_1"); }},
        {"a new macro", [&] { click("newMacroAction"); }},
        {"a recording", [&] {
             controller().startRecording();
             m_shell.settle();
             ASSERT_TRUE(controller().recording());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(playPreview(0));
        ASSERT_EQ(item("macroTestField")->property("text").toString(), "HiHello");
        c.replace();
        EXPECT_EQ(item("macroTestField")->property("text").toString(), "");
        EXPECT_EQ(item("macroPreviewResult")->property("text").toString(), "");
        EXPECT_EQ(item("macroPreviewEvents")->property("text").toString(), "");
        EXPECT_FALSE(item("macroPreviewEvents")->isVisible());
        if (&c == &cases[0]) {
            m_shell.saveScreenshotsInBothLanguages(QStringLiteral("macros-page-preview-of-another-macro"));
            controller().setLanguage("ru");
        }
        controller().stopRecording();
        m_shell.settle();
    }
    // A change of the open macro keeps what its last run showed.
    ASSERT_TRUE(playPreview(1));
    ASSERT_EQ(item("macroTestField")->property("text").toString(), "a");
    controller().addMacroStep("tap", "key_66", 10);
    m_shell.settle();
    EXPECT_EQ(item("macroTestField")->property("text").toString(), "a");
}

// Whether an item under `within` (itself included) is visible and reads `text`.
bool showsText(QQuickItem* within, const QString& text)
{
    if (within == nullptr || !within->isVisible())
        return false;
    if (within->property("text").toString() == text)
        return true;
    const QList<QQuickItem*> children = within->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem* child) { return showsText(child, text); });
}

// The browse button opens the folder dialog for a folder, else the file dialog, which names the
// files it lists.
TEST_F(MacrosPage, TheActionDialogBrowsesForAFileOrAFolder)
{
    QMetaObject::invokeMethod(m_shell.window(), "showCustomAction");
    m_shell.settle();
    const struct {
        int type;
        const char* dialog;
        const char* russian;
        const char* english;
    } cases[] = {
        {1, "file", "Windows (*.exe)", "Windows (*.exe)"},
        {2, "file", "Все файлы (*)", "All files (*)"},
        {3, "folder", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog + std::string(" ") + c.russian);
        for (const auto& [language, label] : {std::pair{"ru", c.russian}, std::pair{"en", c.english}}) {
            controller().setLanguage(QLatin1String(language));
            m_shell.settle();
            item("typePick")->setProperty("currentIndex", c.type);
            m_shell.settle();
            QQuickItem* browse = nullptr;
            for (QQuickItem* candidate : item("value")->parentItem()->findChildren<QQuickItem*>()) {
                const QString text = candidate->property("text").toString();
                if (candidate->isVisible() && (text == QStringLiteral("Выбрать…") || text == QStringLiteral("Browse…")))
                    browse = candidate;
            }
            ASSERT_NE(browse, nullptr);
            m_shell.click(browse);
            QObject* dialog = m_shell.find(QLatin1String(c.dialog));
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->property("visible").toBool());
            EXPECT_EQ(dialog->property("filterLabel").toString(), QString::fromUtf8(label));
            if (*label != '\0') {
                EXPECT_TRUE(showsText(dialog->property("contentItem").value<QQuickItem*>(), QString::fromUtf8(label)));
            }
            if (c.type == 2)
                m_shell.saveScreenshot(QStringLiteral("action-editor-browse-file-") + QLatin1String(language));
            QMetaObject::invokeMethod(dialog, "close");
            m_shell.settle();
        }
    }
    for (const char* old : {"actionFile", "actionFolder"})
        EXPECT_EQ(m_shell.find(QLatin1String(old)), nullptr) << old;
}

TEST_F(MacrosPage, TheActionDialogEditsTheTargetedActionAndSavesANewOne)
{
    controller().setTargetId("action:2");
    QMetaObject::invokeMethod(m_shell.window(), "showCustomAction");
    m_shell.settle();
    QObject* dialog = m_shell.find(QStringLiteral("actionEditor"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("editing").toInt(), 1);
    EXPECT_EQ(item("actionName")->property("text").toString(), "Editor");
    EXPECT_EQ(item("typePick")->property("currentIndex").toInt(), 1);
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("action-editor"));

    item("existing")->setProperty("currentIndex", 0);
    QMetaObject::invokeMethod(dialog, "edit", Q_ARG(QVariant, -1));
    item("actionName")->setProperty("text", "Sign");
    item("value")->setProperty("text", "Best regards");
    m_shell.settle();
    click("saveActionAction");
    ASSERT_EQ(controller().customActions().size(), 3);
    EXPECT_EQ(controller().targetId(), "action:3");
    EXPECT_FALSE(dialog->property("visible").toBool());
}

// The step form's duration takes no more than a step may last: a longer number typed becomes
// the longest delay. A step over it that reaches the working copy all the same is refused on
// saving with the range named, as a text action's refusal names its length.
TEST_F(MacrosPage, AStepsDurationTakesNoMoreThanTheLimitAndARefusalNamesIt)
{
    const struct {
        QSize size;
        const char* language;
        const char* notice;
    } views[] = {{{1000, 700}, "ru", "Проверьте блок 2: Длительность блока — от 0 до 60 000 мс"},
        {{1000, 700}, "en", "Check step 2: A step's duration is 0 to 60,000 ms"},
        {{1380, 960}, "ru", "Проверьте блок 2: Длительность блока — от 0 до 60 000 мс"},
        {{1380, 960}, "en", "Check step 2: A step's duration is 0 to 60,000 ms"}};
    for (const auto& view : views) {
        SCOPED_TRACE(std::to_string(view.size.width()) + view.language);
        m_shell.window()->resize(view.size);
        controller().setLanguage(QLatin1String(view.language));
        controller().editMacro(-1);
        m_shell.settle();
        choose("stepType", QStringLiteral("wait"));
        QQuickItem* time = item("stepTime");
        ASSERT_NE(time, nullptr);
        revealAndClick(time);
        QTest::keyClick(m_shell.window(), Qt::Key_A, Qt::ControlModifier);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(m_shell.window(), Qt::Key_9);
        m_shell.settle();
        EXPECT_EQ(time->property("text").toString(), "60000");
        QTest::keyClick(m_shell.window(), Qt::Key_Up);
        EXPECT_EQ(time->property("text").toString(), "60000");

        controller().addMacroStep(QStringLiteral("tap"), QStringLiteral("key_65"), 100);
        controller().addMacroStep(QStringLiteral("wait"), QString(), 60001);
        controller().saveMacro();
        m_shell.settle();
        QString notice = controller().notice();
        notice.replace(QChar(0xA0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
        EXPECT_EQ(notice, QString::fromUtf8(view.notice));
        ASSERT_FALSE(m_shell.shownNotices().isEmpty());
        EXPECT_EQ(m_shell.shownNotices().last().message, controller().notice());
        m_shell.saveScreenshot(QStringLiteral("macro-step-limit-%1-%2").arg(view.size.width()).arg(view.language));
        QMetaObject::invokeMethod(m_shell.find(QStringLiteral("toastStack")), "dismissAll");
    }
}

// A refusal of a text longer than its limit is written in the dialog below its fields, in sight
// and whole, in both languages and at both sizes: not under the scrolling fields, where the
// text's length pushed it past the edge.
TEST_F(MacrosPage, AnOverlongTextsRefusalStaysInSightInTheActionDialog)
{
    for (const QSize size : {QSize(1000, 700), QSize(1380, 960)}) {
        for (const char* language : {"ru", "en"}) {
            SCOPED_TRACE(std::to_string(size.width()) + language);
            m_shell.window()->resize(size);
            controller().setLanguage(QLatin1String(language));
            controller().setTargetId(QStringLiteral("unchanged"));
            QMetaObject::invokeMethod(m_shell.window(), "showCustomAction");
            m_shell.settle();
            item("actionName")->setProperty("text", "Long");
            item("value")->setProperty("text", QString(4097, QLatin1Char('w')));
            m_shell.settle();
            click("saveActionAction");
            QQuickItem* notice = item("actionNotice");
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->isVisible());
            EXPECT_TRUE(notice->property("text").toString().contains(
                QLatin1String(language) == QLatin1String("en") ? QStringLiteral("4,096") : QStringLiteral("4")));
            EXPECT_FALSE(notice->property("truncated").toBool());
            // Inside the dialog's content, above its buttons, and no scroll view clips it.
            auto* dialog = m_shell.find(QStringLiteral("actionEditor"));
            auto* content = dialog->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(content, nullptr);
            const QRectF at = notice->mapRectToItem(content, QRectF(0, 0, notice->width(), notice->height()));
            EXPECT_GE(at.top(), 0);
            EXPECT_LE(at.bottom(), content->height() + 0.5);
            for (QQuickItem* up = notice->parentItem(); up != nullptr && up != content; up = up->parentItem())
                EXPECT_FALSE(up->clip()) << "clipped by " << up->metaObject()->className();
            m_shell.saveScreenshot(QStringLiteral("action-dialog-overlong-text-%1-%2").arg(size.width()).arg(language));
            click("closeActionEditor");
        }
    }
}

TEST_F(MacrosPage, TheActionDialogShowsARefusalAndStaysOpen)
{
    QMetaObject::invokeMethod(m_shell.window(), "showCustomAction");
    m_shell.settle();
    item("typePick")->setProperty("currentIndex", 4);
    item("actionName")->setProperty("text", "Site");
    item("value")->setProperty("text", "ftp://example.org");
    m_shell.settle();
    click("saveActionAction");
    QObject* dialog = m_shell.find(QStringLiteral("actionEditor"));
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_TRUE(item("actionNotice")->property("text").toString().startsWith(QStringLiteral("Проверьте параметры действия: ")));
    controller().setLanguage("en");
    m_shell.settle();
    EXPECT_EQ(m_shell.find(QStringLiteral("actionEditor"))->property("title").toString(), "Text, applications and commands");
}

} // namespace

namespace {

// Texts made when something happened follow a later language switch: the preview's result and
// log, the step rows with their durations and a wait's value column, a new macro's given name and
// the value picker.
TEST_F(MacrosPage, TextsMadeBeforeALanguageSwitchFollowIt)
{
    controller().setLanguage("en");
    controller().editMacro(0);
    m_shell.settle();
    press("macroPreviewAction");
    ASSERT_TRUE(spinUntil([&] { return item("macroPreviewResult")->property("text").toString() == "Local preview completed"; }));
    const QString englishLog = item("macroPreviewEvents")->property("text").toString();
    EXPECT_TRUE(englishLog.contains("1.2 · Tap · H\n")) << englishLog.toStdString();
    EXPECT_TRUE(englishLog.contains("1.5 · Wait · \n")) << englishLog.toStdString();
    EXPECT_EQ(item("macroStepLabel_4")->property("text").toString(), "Wait");
    EXPECT_EQ(item("macroStepTime_4")->property("text").toString(), "250 ms");

    controller().setLanguage("ru");
    m_shell.settle();
    EXPECT_EQ(item("macroPreviewResult")->property("text").toString(), "Локальная проверка завершена");
    const QString russianLog = item("macroPreviewEvents")->property("text").toString();
    EXPECT_TRUE(russianLog.contains("1.1 · Нажать · ")) << russianLog.toStdString();
    EXPECT_TRUE(russianLog.contains("1.5 · Пауза · \n")) << russianLog.toStdString();
    EXPECT_EQ(item("macroStepLabel_4")->property("text").toString(), "Пауза");
    EXPECT_EQ(item("macroStepTime_4")->property("text").toString(), "250 мс");
    EXPECT_TRUE(russianLog.contains("1.9 · Слой · Основной слой 2\n")) << russianLog.toStdString();
    for (const char* english : {"Press", "Tap", "Wait", "Step noted", "Base layer", " ms"})
        EXPECT_FALSE(russianLog.contains(QString::fromLatin1(english))) << english;

    controller().setLanguage("en");
    controller().editMacro(-1);
    m_shell.settle();
    EXPECT_EQ(item("macroNameEdit")->property("text").toString(), "New macro");
    controller().setLanguage("ru");
    m_shell.settle();
    EXPECT_EQ(controller().macroName(), "Новый макрос");
    EXPECT_EQ(item("macroNameEdit")->property("text").toString(), "Новый макрос");
    // A name the user typed is theirs in every language.
    controller().setProperty("macroName", "Подпись");
    controller().setLanguage("en");
    EXPECT_EQ(controller().macroName(), "Подпись");
}

// A macro's step count takes the form its number needs, and follows a language switch.
TEST_F(MacrosPage, TheLibraryCountsStepsInTheirNumbersForm)
{
    for (const auto& [language, nine, one] : {std::tuple{"ru", "9 блоков", "1 блок"}, std::tuple{"en", "9 steps", "1 step"}}) {
        controller().setLanguage(QLatin1String(language));
        m_shell.settle();
        EXPECT_EQ(item("macroLibrarySteps_0")->property("text").toString(), QString::fromUtf8(nine));
        EXPECT_EQ(item("macroLibrarySteps_1")->property("text").toString(), QString::fromUtf8(one));
    }
    QJsonObject library = sampleLibrary();
    QJsonArray macros = library["macros"].toArray();
    macros.append(vorna::test::macro("Pair", {vorna::test::step("tap", "key_65", 10), vorna::test::step("tap", "key_66", 10)}));
    library["macros"] = macros;
    ASSERT_TRUE(controller().commitLibrary(library, false));
    controller().setLanguage("ru");
    m_shell.settle();
    EXPECT_EQ(item("macroLibrarySteps_2")->property("text").toString(), QStringLiteral("2 блока"));
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("macros-page-step-counts"));
}

} // namespace
