// Every page, dialog, file dialog and popup of the real window, at the check runs' two window
// sizes, in both languages and both themes, judged by the scene checks: nothing cut, nothing too
// faint, no control lying on another, no control off the window.

#include "qa/capture_modes.h"
#include "qa/layout_checks.h"
#include "qa/live_fixtures.h"
#include "qa/scene_checks.h"
#include "core/agent_pipe_name.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/settings_shell.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using vorna::test::SettingsShell;
using vorna::test::stillSeams;

void showPage(SettingsShell& shell, const char* constant)
{
    QQuickWindow& window = *shell.window();
    window.setProperty("page", window.property(constant));
}

void callWindow(SettingsShell& shell, const char* function)
{
    qa::invokeQml(shell.window(), function);
}

void callOn(SettingsShell& shell, const char* objectName, const char* function)
{
    qa::invokeQml(shell.find(QLatin1String(objectName)), function);
}

// The list of the drop-down named `picker`, opened.
void openPickerList(SettingsShell& shell, const char* picker)
{
    QObject* found = qa::findInWindow(*shell.window(), QLatin1String(picker));
    ASSERT_NE(found, nullptr) << picker;
    qa::invokeQml(found->property("popup").value<QObject*>(), "open");
}

// A macro with a few steps, so the macros page shows its lists filled.
void addMacro(SettingsShell& shell)
{
    AppController& controller = shell.controller();
    controller.editMacro(-1);
    controller.setProperty("macroName", QStringLiteral("Layout macro"));
    controller.addMacroStep(QStringLiteral("tap"), QStringLiteral("key_65"), 40);
    controller.addMacroStep(QStringLiteral("wait"), QString(), 80);
    controller.addMacroStep(QStringLiteral("move"), QStringLiteral("20,-10"), 100);
    controller.saveMacro();
}

// A rule for the back button, so the mapping pages list one.
void addRule(SettingsShell& shell)
{
    AppController& controller = shell.controller();
    controller.selectRule(QStringLiteral("mouse_back"));
    controller.setTargetId(QStringLiteral("chord:key_162+key_67"));
    controller.saveRule();
}

// Clicked as the pointer would click it, wherever it lies.
void clickItem(SettingsShell& shell, const char* objectName)
{
    QObject* item = shell.find(QLatin1String(objectName));
    ASSERT_NE(item, nullptr) << objectName;
    QMetaObject::invokeMethod(item, "clicked");
}

struct View {
    const char* name;
    void (*open)(SettingsShell& shell);
};

const View kViews[] = {
    {"MousePageWithTheLiveStripExpanded",
        [](SettingsShell& s) {
            s.controller().setMouseLiveExpanded(true);
            showPage(s, "pageMouse");
        }},
    {"MousePageWithAdvancedMapping",
        [](SettingsShell& s) {
            showPage(s, "pageMouse");
            s.window()->setProperty("advancedMapping", true);
        }},
    {"KeyboardPage", [](SettingsShell& s) { showPage(s, "pageKeyboard"); }},
    {"MousePageUnderThreeNotices",
        [](SettingsShell& s) {
            showPage(s, "pageMouse");
            QObject* stack = s.find(QStringLiteral("toastStack"));
            ASSERT_NE(stack, nullptr);
            // Three different errors: one said again takes its earlier card's place.
            for (int i = 0; i < 3; ++i) {
                QMetaObject::invokeMethod(stack, "pushNotice",
                    Q_ARG(QVariant, QStringLiteral("The library could not be written: disk %1 is full.").arg(i + 1)),
                    Q_ARG(QVariant, true));
            }
        }},
    {"ProfilesPageWithConditions", [](SettingsShell& s) { callWindow(s, "showProfileConditions"); }},
    {"MacrosPage",
        [](SettingsShell& s) {
            addMacro(s);
            showPage(s, "pageMacros");
        }},
    {"DiagnosticsPageWithDetails",
        [](SettingsShell& s) {
            showPage(s, "pageDiagnostics");
            if (QObject* toggle = s.find(QStringLiteral("diagnosticsTechnicalToggle")))
                toggle->setProperty("checked", true);
        }},
    {"SettingsPage", [](SettingsShell& s) { showPage(s, "pageSettings"); }},
    {"ShortcutRecorder", [](SettingsShell& s) { callOn(s, "shortcutRecorder", "open"); }},
    {"MouseCapabilities", [](SettingsShell& s) { callOn(s, "mouseCapabilities", "open"); }},
    {"ActionEditor", [](SettingsShell& s) { callWindow(s, "showCustomAction"); }},
    {"TriggerEditor", [](SettingsShell& s) { callWindow(s, "showTriggerEditor"); }},
    {"MotionEditorWheel", [](SettingsShell& s) { callWindow(s, "showMotionEditor"); }},
    {"MotionEditorCursor", [](SettingsShell& s) { callWindow(s, "showCursorEditor"); }},
    {"MotionEditorWithItsNotice",
        [](SettingsShell& s) {
            // Opened after a save: the layer's own settings; the save's notice is not the editor's.
            QVariantMap motion = s.controller().motion();
            motion.insert(QStringLiteral("wheelVertical"), 150);
            s.controller().saveMotion(motion, false);
            callWindow(s, "showMotionEditor");
        }},
    {"BindingConfirm",
        [](SettingsShell& s) {
            QObject* confirm = s.find(QStringLiteral("bindingConfirm"));
            ASSERT_NE(confirm, nullptr);
            confirm->setProperty("previewInput", QStringLiteral("mouse_forward"));
            qa::invokeQml(confirm, "open");
        }},
    {"RunningPicker", [](SettingsShell& s) { callWindow(s, "showRunningPickerDemo"); }},
    {"ChordDialog", [](SettingsShell& s) { callWindow(s, "showCustomChord"); }},
    {"ExportFileDialog", [](SettingsShell& s) { callOn(s, "exportFile", "open"); }},
    {"ImportFileDialog", [](SettingsShell& s) { callOn(s, "importFile", "open"); }},
    {"ApplicationFileDialog", [](SettingsShell& s) { callOn(s, "appFile", "open"); }},
    {"QuickThemeMenu",
        [](SettingsShell& s) {
            auto* action = s.find<QQuickItem>(QStringLiteral("quickThemeAction"));
            ASSERT_NE(action, nullptr);
            s.click(action);
            // As under the pointer or after an arrow key: the first entry highlighted.
            if (QObject* menu = s.find(QStringLiteral("quickThemeMenu")))
                menu->setProperty("currentIndex", 0);
        }},
    {"StatusExplanation", [](SettingsShell& s) { clickItem(s, "statusInformation"); }},
    {"RuleRowMenu",
        [](SettingsShell& s) {
            addRule(s);
            showPage(s, "pageMouse");
            s.settle();
            clickItem(s, "ruleActions_mouse_back#0");
        }},
    // A row open for editing beside rows whose values are long ("Следующий профиль").
    {"MacroStepBeingEdited",
        [](SettingsShell& s) {
            AppController& controller = s.controller();
            controller.editMacro(-1);
            controller.setProperty("macroName", QStringLiteral("Layout macro"));
            controller.addMacroStep(QStringLiteral("chord"), QStringLiteral("chord:key_162+key_67"), 30);
            controller.addMacroStep(QStringLiteral("tap"), QStringLiteral("key_65"), 40);
            controller.addMacroStep(QStringLiteral("move"), QStringLiteral("20,-10"), 100);
            controller.addMacroStep(QStringLiteral("layer"), QStringLiteral("layer:2"), 0);
            controller.addMacroStep(QStringLiteral("profile"), QStringLiteral("next"), 0);
            controller.saveMacro();
            showPage(s, "pageMacros");
            s.settle();
            callWindow(s, "showMacroMovementDemo");
        }},
    {"MacroStepMenu",
        [](SettingsShell& s) {
            addMacro(s);
            showPage(s, "pageMacros");
            s.settle();
            clickItem(s, "macroStepActions_0");
        }},
    {"LiveHistoryPopup",
        [](SettingsShell& s) {
            showPage(s, "pageKeyboard");
            s.settle();
            callOn(s, "historyPopup", "open");
        }},
    {"SourcePickerPopup",
        [](SettingsShell& s) {
            showPage(s, "pageMouse");
            s.settle();
            openPickerList(s, "sourcePicker");
        }},
    {"ThemePickerPopup",
        [](SettingsShell& s) {
            showPage(s, "pageSettings");
            s.settle();
            openPickerList(s, "themePicker");
        }},
    {"WhyPopupAfterAMotionStep",
        [](SettingsShell& s) {
            showPage(s, "pageKeyboard");
            s.settle();
            for (const QJsonObject& message : qa::motionFixture(s.controller().motion()))
                s.controller().handleTrace(message);
            s.settle();
            QObject* why = s.find(QStringLiteral("liveWhyAction"));
            ASSERT_NE(why, nullptr);
            QMetaObject::invokeMethod(why, "clicked");
        }},
};

struct Frame {
    const char* language;
    int width;
    int height;
};

// The sizes of the check runs' page matrix, in both languages.
const Frame kFrames[] = {{"ru", 1380, 960}, {"en", 1380, 960}, {"ru", 1000, 680}, {"en", 1000, 680}};
const char* const kThemes[] = {"dark", "light"};

QString frameName(const View& view, const char* theme, const Frame& frame)
{
    return QStringLiteral("scene-%1-%2-%3-%4x%5")
        .arg(QLatin1String(view.name), QLatin1String(frame.language), QLatin1String(theme))
        .arg(frame.width)
        .arg(frame.height);
}

// Closes whatever popup or dialog is open, file dialogs included.
void closePopups(SettingsShell& shell)
{
    for (QQuickItem* child : shell.window()->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* layer : child->childItems()) {
            if (layer->inherits("QQuickPopupItem"))
                qa::invokeQml(layer->parent(), "close");
        }
    }
    for (const char* dialog : {"exportFile", "importFile", "appFile"})
        qa::invokeQml(shell.find(QLatin1String(dialog)), "close");
    shell.settle();
}

class SceneJudge : public testing::TestWithParam<View> {};

TEST_P(SceneJudge, NothingIsCutFaintCoveredOrOffTheWindow)
{
    const View& view = GetParam();
    SettingsShell shell(stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    const bool keep = qEnvironmentVariableIsSet("VORNA_SCENE_SHOTS");
    for (const char* theme : kThemes) {
      // Opened in its theme, as a user opens it; the language and size change while it is open.
      closePopups(shell);
      shell.controller().setTheme(QLatin1String(theme));
      shell.settle();
      view.open(shell);
      for (const Frame& frame : kFrames) {
        shell.controller().setLanguage(QLatin1String(frame.language));
        shell.window()->resize(frame.width, frame.height);
        const QImage picture = shell.grab();
        ASSERT_FALSE(picture.isNull());
        const qa::SceneVerdict verdict = qa::judgeScene(*shell.window(), picture);
        const QString name = frameName(view, theme, frame);
        EXPECT_GT(verdict.texts, 3) << name.toStdString();
        EXPECT_TRUE(verdict.issues.isEmpty()) << name.toStdString() << "\n"
                                              << qa::describeIssues(verdict.issues).toStdString();
        if (keep || !verdict.issues.isEmpty())
            picture.save(vorna::test::screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Views, SceneJudge, testing::ValuesIn(kViews),
    [](const testing::TestParamInfo<View>& info) { return std::string(info.param.name); });

// The header at its fullest: the agent working, edits waiting and a trial running, so the main
// command reads "Применить правки" beside the trial's confirm button; on every page, in both
// languages and themes and at both sizes, nothing in it is cut or off the window, and its status
// explanation opens inside the window.
TEST(SceneJudgeHeader, WholeWhileTheAgentWorksEditsWaitAndATrialRuns)
{
    vorna::test::guiApplication();
    vorna::test::FakeAgent agent;
    bool listening = false;
    SettingsShell shell(stillSeams(), true, [&] { listening = agent.listen(vorna::core::agentPipeName()); });
    ASSERT_TRUE(listening);
    ASSERT_NE(shell.window(), nullptr);
    ASSERT_TRUE(vorna::test::spinUntil([&] { return agent.connected() && shell.controller().connected(); }));
    agent.sendState(QJsonObject{{"agentVersion", 10}, {"active", true}, {"configured", true}, {"trialSeconds", 15},
        {"ruleCount", 2}});
    ASSERT_TRUE(vorna::test::spinUntil([&] { return shell.controller().trialSeconds() == 15; }));
    shell.controller().setProperty("dirty", true);
    const bool keep = qEnvironmentVariableIsSet("VORNA_SCENE_SHOTS");
    for (const char* page : {"pageMouse", "pageKeyboard", "pageProfiles", "pageMacros", "pageDiagnostics", "pageSettings"}) {
        showPage(shell, page);
        for (const char* theme : kThemes) {
            shell.controller().setTheme(QLatin1String(theme));
            for (const Frame& frame : kFrames) {
                shell.controller().setLanguage(QLatin1String(frame.language));
                shell.window()->resize(frame.width, frame.height);
                const QImage picture = shell.grab();
                const qa::SceneVerdict verdict = qa::judgeScene(*shell.window(), picture);
                const QString name = QStringLiteral("header-trial-%1-%2-%3-%4x%5")
                                         .arg(QLatin1String(page), QLatin1String(frame.language), QLatin1String(theme))
                                         .arg(frame.width)
                                         .arg(frame.height);
                EXPECT_TRUE(verdict.issues.isEmpty()) << name.toStdString() << "\n"
                                                      << qa::describeIssues(verdict.issues).toStdString();
                if (keep || !verdict.issues.isEmpty())
                    picture.save(vorna::test::screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
            }
        }
    }
    clickItem(shell, "statusInformation");
    for (const Frame& frame : kFrames) {
        shell.controller().setLanguage(QLatin1String(frame.language));
        shell.window()->resize(frame.width, frame.height);
        const QImage picture = shell.grab();
        const qa::SceneVerdict verdict = qa::judgeScene(*shell.window(), picture);
        const QString name = QStringLiteral("header-trial-status-%1-%2x%3").arg(QLatin1String(frame.language))
                                 .arg(frame.width).arg(frame.height);
        EXPECT_TRUE(verdict.issues.isEmpty()) << name.toStdString() << "\n" << qa::describeIssues(verdict.issues).toStdString();
        picture.save(vorna::test::screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// The brightness of a switch's track against the popup behind it.
double trackContrast(const QQuickItem& toggle, const QColor& behind)
{
    const auto* track = toggle.property("indicator").value<QQuickItem*>();
    return track != nullptr ? qa::contrastRatio(track->property("color").value<QColor>(), behind) : 0.0;
}

// A switch that is on stands out more than one that is off, in both themes: an inverted look
// reads as the opposite state.
TEST(SwitchLook, OnStandsOutMoreThanOff)
{
    SettingsShell shell(stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    showPage(shell, "pageKeyboard");
    shell.settle();
    callOn(shell, "historyPopup", "open");
    auto* toggle = shell.find<QQuickItem>(QStringLiteral("historyKeep"));
    ASSERT_NE(toggle, nullptr);
    for (const char* theme : kThemes) {
        shell.controller().setTheme(QLatin1String(theme));
        shell.settle();
        const QColor paper = shell.window()->property("paper").value<QColor>();
        toggle->setProperty("checked", false);
        shell.settle();
        const double off = trackContrast(*toggle, paper);
        toggle->setProperty("checked", true);
        shell.settle();
        const double on = trackContrast(*toggle, paper);
        EXPECT_GT(on, off) << theme;
        EXPECT_GE(off, qa::kOutlineContrast) << theme; // and off is still seen as a switch
    }
}

// A font with much taller lines than the pinned one, made the application's font for one test.
class TallFont {
public:
    TallFont()
        : m_previous((vorna::test::guiApplication(), QGuiApplication::font()))
    {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            QFont tall(families.first());
            tall.setPixelSize(14);
            QGuiApplication::setFont(tall);
        }
    }
    ~TallFont() { QGuiApplication::setFont(m_previous); }
    bool active() const { return QGuiApplication::font().family() != m_previous.family(); }

private:
    QFont m_previous;
};

QRectF sceneBox(const QQuickItem& item)
{
    return item.mapRectToScene(item.boundingRect());
}

// In a font with tall lines and with messages of several lines, the cards that fit are shown,
// inside the window and clear of the page's controls; the others wait their turn.
TEST(NoticeStack, InATallFontEveryShownCardStaysInsideTheWindowAndOffThePageAndTheRestWait)
{
    const TallFont font;
    ASSERT_TRUE(font.active());
    SettingsShell shell(stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    shell.window()->resize(1000, 680);
    shell.controller().setLanguage(QStringLiteral("en"));
    QObject* stack = shell.find(QStringLiteral("toastStack"));
    ASSERT_NE(stack, nullptr);
    // Four different errors: one said again takes its earlier card's place.
    const QString message = QStringLiteral(
        "The library could not be written: disk %1 is full. Nothing was lost; free some space and save again.");
    for (int i = 0; i < 4; ++i)
        QMetaObject::invokeMethod(stack, "pushNotice", Q_ARG(QVariant, message.arg(i + 1)), Q_ARG(QVariant, true));
    const QImage picture = shell.grab();

    const QRectF window(0, 0, shell.window()->width(), shell.window()->height());
    int shown = 0;
    for (int id = 1; id <= 4; ++id) {
        auto* card = shell.find<QQuickItem>(QStringLiteral("toast_%1").arg(id));
        auto* close = shell.find<QQuickItem>(QStringLiteral("closeToast_%1").arg(id));
        if (card == nullptr)
            continue;
        ++shown;
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(window.contains(sceneBox(*card))) << id;
        EXPECT_TRUE(window.contains(sceneBox(*close))) << id;
    }
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, 3);
    EXPECT_EQ(shell.find(QStringLiteral("toast_4")), nullptr); // the fourth always waits here
    const qa::SceneVerdict verdict = qa::judgeScene(*shell.window(), picture);
    EXPECT_TRUE(verdict.issues.isEmpty()) << qa::describeIssues(verdict.issues).toStdString();

    // Closing the oldest lets the next waiting one in.
    auto* first = shell.find<QQuickItem>(QStringLiteral("closeToast_1"));
    ASSERT_NE(first, nullptr);
    shell.click(first);
    EXPECT_EQ(shell.find(QStringLiteral("toast_1")), nullptr);
    EXPECT_NE(shell.find(QStringLiteral("toast_%1").arg(shown + 1)), nullptr);
}

} // namespace
