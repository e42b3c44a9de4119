// The settings page, the profile conditions card and the running-applications dialog in the
// real settings window, offscreen, in both languages, with no QML warning.

#include "tests/support/settings_shell.h"

#include "core/library_files.h"
#include "platform/sim/session/desktop_client.h"
#include "platform/sim/session/session_api.h"
#include "platform/win32.h"
#include "tests/core/library_fixture.h"
#include "tests/support/screenshot_folder.h"
#include "tests/support/unwritable_path.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>

namespace {

using vorna::test::SettingsShell;

// Values for the window's "page" property: the profiles page is 2 and the settings page is 5.
constexpr int kProfilesPage = 2;
constexpr int kSettingsPage = 5;

class SettingsPages : public testing::Test {
protected:
    // processSession() returns a reference that the fixture keeps but does not own. Resetting it
    // when each test starts and ends keeps simulated processes, windows and clipboard contents
    // from carrying over between tests.
    SettingsPages() : m_session(vorna::sim::processSession()) { m_session.reset(); }
    ~SettingsPages() override { m_session.reset(); }

    // Switches page and settles, so the settings page's items exist before any find().
    void openSettings()
    {
        m_shell.window()->setProperty("page", kSettingsPage);
        m_shell.settle();
    }

    // Chooses the picker's entry as a click in its list would.
    void choose(const char* pickerName, int index)
    {
        QObject* picker = m_shell.find(QString::fromLatin1(pickerName));
        ASSERT_NE(picker, nullptr) << pickerName;
        picker->setProperty("currentIndex", index);
        ASSERT_TRUE(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, index)));
        m_shell.settle();
    }

    vorna::sim::SessionApi& m_session;
    SettingsShell m_shell;
};

TEST_F(SettingsPages, SettingsPageShowsAndWritesThePreferences)
{
    ASSERT_NE(m_shell.window(), nullptr);
    openSettings();
    // Each named item must exist, be visible and have a positive width. A zero-width item would
    // pass the visibility check alone.
    for (const char* name : {"themePicker", "languagePicker", "startupToggle", "settingsCopyReport", "settingsReportProblem",
             "thirdPartyNoticesAction", "aboutQuitAction"}) {
        auto* item = m_shell.find<QQuickItem>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->isVisible()) << name;
        EXPECT_GT(item->width(), 0) << name;
    }
    AppController& app = m_shell.controller();
    auto* themePicker = m_shell.find(QStringLiteral("themePicker"));
    // Index 2 is expected when no theme is stored.
    EXPECT_EQ(themePicker->property("currentIndex").toInt(), 2); // "dark" when nothing is stored

    // Picker index 1 must set "light", and setTheme("contrast") must move the picker to index 3.
    // The mapping is thus checked in both directions, picker to controller and controller to
    // picker.
    choose("themePicker", 1);
    EXPECT_EQ(app.theme(), "light");
    app.setTheme("contrast");
    m_shell.settle();
    EXPECT_EQ(themePicker->property("currentIndex").toInt(), 3);
    app.setTheme("dark"); // early, so its colour animations have ended by the screenshots

    // Index 1 of the language picker switches to English, so the toggle's caption is then compared
    // in English.
    choose("languagePicker", 1);
    EXPECT_EQ(app.language(), "en");
    EXPECT_EQ(m_shell.find<QQuickItem>(QStringLiteral("startupToggle"))->property("text").toString(),
        "Start engine on Windows sign-in");

    // Two clicks turn startup on and back off, and each click's result is read from the
    // controller.
    auto* startup = m_shell.find<QQuickItem>(QStringLiteral("startupToggle"));
    m_shell.click(startup);
    EXPECT_TRUE(app.startup());
    EXPECT_TRUE(startup->property("checked").toBool());
    m_shell.click(startup);
    EXPECT_FALSE(app.startup());

    // The copy is checked twice: by the notice, and by the simulated session's clipboard holding
    // at least one entry.
    m_shell.click(m_shell.find<QQuickItem>(QStringLiteral("settingsCopyReport")));
    EXPECT_EQ(app.notice(), "Support report copied");
    EXPECT_FALSE(vorna::sim::DesktopClient(m_session).clipboard().entries.empty());
    // The report names the look the window has, not the stored preference.
    EXPECT_TRUE(app.supportReport("contrast", 1.0).contains("\"theme\": \"contrast\""));

    // No notices file beside the test program: the user is told, nothing is opened.
    m_shell.click(m_shell.find<QQuickItem>(QStringLiteral("thirdPartyNoticesAction")));
    EXPECT_EQ(app.notice(), "Could not open the third-party notices");

    // Taken after the theme was set back to "dark", so both languages are captured in the same
    // look.
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("settings-page"));
}

// The header's theme menu offers the settings page's themes, in its order and under its names.
TEST_F(SettingsPages, TheHeaderMenuAndTheSettingsPageNameTheThemesAlike)
{
    // The picker's model is the reference list. The menu must hold as many entries, each entry's
    // text must equal the label at the same index, and setting that theme must check that entry.
    ASSERT_NE(m_shell.window(), nullptr);
    openSettings();
    auto* menu = m_shell.find(QStringLiteral("quickThemeMenu"));
    auto* picker = m_shell.find(QStringLiteral("themePicker"));
    ASSERT_TRUE(menu && picker);
    for (const char* language : {"ru", "en"}) {
        SCOPED_TRACE(language);
        m_shell.controller().setLanguage(QLatin1String(language));
        m_shell.settle();
        const QVariantList themes = picker->property("model").toList();
        ASSERT_EQ(menu->property("count").toInt(), themes.size());
        for (int i = 0; i < themes.size(); ++i) {
            QQuickItem* entry = nullptr;
            // itemAt is called by name and returns through Q_RETURN_ARG. If the call fails, entry
            // stays null and the next assertion stops the test.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->property("text").toString(), themes.at(i).toMap().value("label").toString());
            // The theme is changed through the controller, not the menu, so the check shows that
            // the menu follows the controller.
            m_shell.controller().setTheme(themes.at(i).toMap().value("id").toString());
            m_shell.settle();
            EXPECT_TRUE(entry->property("checked").toBool()) << i;
        }
    }
}

// No language is chosen here, so the failure notice is expected in Russian.
TEST_F(SettingsPages, StartupCheckBoxShowsAFailedChangeAsNotDone)
{
    openSettings();
    QTemporaryDir folder;
    // Points user-scope INI settings at an unwritable path under the temporary folder, so the
    // write behind the toggle fails.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, vorna::test::unwritablePath(folder.path()));
    auto* startup = m_shell.find<QQuickItem>(QStringLiteral("startupToggle"));
    m_shell.click(startup);
    EXPECT_EQ(m_shell.controller().notice(), "Не удалось изменить автозапуск");
    // After the failure the box must show unchecked, not the state the click asked for.
    EXPECT_FALSE(startup->property("checked").toBool());
}

TEST(SettingsPage, ThemeStoredByOtherMeansLeavesThePickerEmpty)
{
    // The shell's third argument writes "blue", a theme the picker does not list, through
    // QSettings. The controller must report it as stored, and the picker must show no selection
    // (-1).
    SettingsShell shell({}, false, [] { QSettings().setValue(QStringLiteral("ui/theme"), QStringLiteral("blue")); });
    ASSERT_NE(shell.window(), nullptr);
    shell.window()->setProperty("page", kSettingsPage);
    shell.settle();
    EXPECT_EQ(shell.controller().theme(), "blue");
    EXPECT_EQ(shell.find(QStringLiteral("themePicker"))->property("currentIndex").toInt(), -1);
}

// The card as the profiles page places it, with the second profile selected.
class ConditionsCard : public SettingsPages {
protected:
    // Builds a two-profile library, gives profile 1 an application, a priority and an under-cursor
    // window condition, selects it and commits it. It then creates the conditions card from QML on
    // its own and places it in the window.
    void SetUp() override
    {
        ASSERT_NE(m_shell.window(), nullptr);
        QJsonObject library = vorna::test::libraryWithProfiles(2);
        library = vorna::test::edited(library, {"profiles", 1, "application"}, "notepad.exe");
        library = vorna::test::edited(library, {"profiles", 1, "priority"}, 7);
        library = vorna::test::edited(library, {"profiles", 1, "condition"},
            QJsonObject{{"mode", "underCursor"}, {"title", "Report"}, {"class", "Notepad"}});
        library = vorna::test::edited(library, {"selectedProfile"}, 1);
        // On failure, the controller's notice explains why. A fatal failure in SetUp skips the
        // test body.
        ASSERT_TRUE(m_shell.controller().commitLibrary(library, false)) << m_shell.controller().notice().toStdString();
        m_shell.window()->setProperty("page", kProfilesPage);

        // Created with the window's engine and context, so the card resolves the same context
        // objects as the window's own pages. windowRoot is an initial property, so it is set
        // before the card's bindings first run.
        QQmlComponent component(qmlEngine(m_shell.window()), QUrl(QStringLiteral("qrc:/ui/qml/pages/profiles/ProfileConditionsCard.qml")));
        m_card.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"windowRoot", QVariant::fromValue<QObject*>(m_shell.window())}}, qmlContext(m_shell.window()))));
        ASSERT_NE(m_card, nullptr) << component.errorString().toStdString();
        // setParentItem only places the card in the window's scene; m_card still owns and deletes
        // it.
        m_card->setParentItem(m_shell.window()->contentItem());
        // A fixed position and width make the card's layout independent of the profiles page's own
        // placement.
        m_card->setPosition(QPointF(Theme_left, 72));
        m_card->setWidth(720);
        m_shell.settle();
    }

    // Deletes the card before the fixture's members are destroyed, so the card never outlives the
    // window it is drawn in.
    void TearDown() override { m_card.reset(); }

    // Returns the first descendant of the card with that objectName, searching the whole subtree,
    // or nullptr when none matches.
    QQuickItem* item(const char* name) const
    {
        for (QQuickItem* found : m_card->findChildren<QQuickItem*>(QString::fromLatin1(name)))
            return found;
        return nullptr;
    }

    static constexpr double Theme_left = 120;
    std::unique_ptr<QQuickItem> m_card;
};

TEST_F(ConditionsCard, ShowsTheStoredProfileAndSavesItsCondition)
{
    // These values come from SetUp. The window condition block stays hidden until advancedContext
    // is clicked, and the stored mode "underCursor" shows as index 1.
    EXPECT_EQ(item("appPath")->property("text").toString(), "notepad.exe");
    EXPECT_EQ(item("priority")->property("value").toInt(), 7);
    EXPECT_FALSE(item("windowConditionBlock")->isVisible());
    m_shell.click(item("advancedContext"));
    ASSERT_TRUE(item("windowConditionBlock")->isVisible());
    EXPECT_EQ(item("windowMode")->property("currentIndex").toInt(), 1);
    EXPECT_EQ(item("windowTitle")->property("text").toString(), "Report");
    EXPECT_EQ(item("windowClass")->property("text").toString(), "Notepad");

    // Only the title changes, so the saved condition must keep its mode and class and carry the
    // new title.
    item("windowTitle")->setProperty("text", "Invoice");
    m_shell.click(item("saveWindowCondition"));
    // Read back from the controller's library, so the check covers what the save committed, not
    // just the field's text.
    const QJsonObject stored = m_shell.controller().library()["profiles"][1]["condition"].toObject();
    EXPECT_EQ(stored, (QJsonObject{{"mode", "underCursor"}, {"title", "Invoice"}, {"class", "Notepad"}}));

    for (const char* language : {"ru", "en"}) {
        m_shell.controller().setLanguage(QString::fromLatin1(language));
        const QString folder = vorna::test::screenshotFolder();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_TRUE(m_shell.grab().save(folder + QStringLiteral("/profile-conditions-%1.png").arg(language)));
    }
}

// The explanation of profile matching names the header's switch as the header shows it, in
// either language and at either width ("Auto" in a narrow window).
TEST_F(ConditionsCard, TheMatchingExplanationNamesTheHeadersSwitchAsShown)
{
    // The header's current caption is the reference. The explanation must quote it in either «…»
    // or “…” quotation marks.
    QObject* header = m_shell.find(QStringLiteral("automaticPick"));
    ASSERT_NE(header, nullptr);
    // Sizes form the outer loop, so both languages are checked at each width. The caption is read
    // again after each settle.
    for (const QSize size : {QSize(1380, 960), QSize(1000, 680)}) {
        m_shell.window()->resize(size);
        for (const char* language : {"ru", "en"}) {
            m_shell.controller().setLanguage(QString::fromLatin1(language));
            m_shell.settle();
            const QString caption = header->property("text").toString();
            const QString explanation = item("profileMatchingInfo")->property("explanation").toString();
            EXPECT_TRUE(explanation.contains("«" + caption + "»") || explanation.contains("“" + caption + "”"))
                << size.width() << " " << language << ": " << explanation.toStdString();
        }
    }
}

TEST_F(ConditionsCard, GlobalProfileDisablesTheApplicationControls)
{
    // Index 0 is the global profile. Its application controls must be disabled, and the window
    // block hidden, even though profile 1 has a condition.
    m_shell.controller().setProfileIndex(0);
    m_shell.settle();
    for (const char* name : {"appPath", "advancedContext", "runningApplicationsAction"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    EXPECT_FALSE(item("windowConditionBlock")->isVisible());
}

TEST_F(ConditionsCard, RunningProgramsArePickedIntoTheApplicationField)
{
    // One simulated process and one visible window of it are added before the picker opens, so the
    // picker lists exactly that pair as row 0.
    vorna::sim::ProcessRecord process;
    process.processId = 0x40000000 + 7001; // above any Linux process id
    process.imagePath = L"C:\\Program Files\\Editor\\editor.exe";
    m_session.addProcess(process);
    vorna::sim::WindowRecord window;
    window.processId = process.processId;
    window.threadId = 7002;
    window.visible = true;
    window.simulated = true;
    window.title = L"Notes — Editor";
    window.className = L"EditorFrame";
    m_session.addWindow(window);

    m_shell.click(item("runningApplicationsAction"));
    QObject* picker = m_shell.find(QStringLiteral("runningPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->property("opened").toBool() || picker->property("visible").toBool());
    auto* row = m_shell.find<QQuickItem>(QStringLiteral("runningApp_0"));
    ASSERT_NE(row, nullptr);
    // The row joins the image's file name and the window title with " · ".
    EXPECT_EQ(row->property("text").toString(), QStringLiteral("editor.exe · Notes — Editor"));

    for (const char* language : {"ru", "en"}) {
        m_shell.controller().setLanguage(QString::fromLatin1(language));
        const QString folder = vorna::test::screenshotFolder();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_TRUE(m_shell.grab().save(folder + QStringLiteral("/running-picker-%1.png").arg(language)));
    }

    // The spy is attached before the click, so it records the one picked signal. The signal must
    // carry the full image path, not the shown file name, and the picker must then close.
    QSignalSpy picked(picker, SIGNAL(picked(QString)));
    m_shell.click(row);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.first().first().toString(), "C:\\Program Files\\Editor\\editor.exe");
    EXPECT_FALSE(picker->property("visible").toBool());
}

TEST_F(SettingsPages, RunningPickerDemoOpensAndCloses)
{
    // The demo opens the picker with a fixed example row. It is closed once through the window's
    // closeRunningPicker method and once through the picker's own button.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_shell.window(), "showRunningPickerDemo"));
    m_shell.settle();
    auto* row = m_shell.find<QQuickItem>(QStringLiteral("runningApp_0"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("text").toString(), "notepad.exe · Example document");
    ASSERT_TRUE(QMetaObject::invokeMethod(m_shell.window(), "closeRunningPicker"));
    m_shell.settle();
    EXPECT_FALSE(m_shell.find(QStringLiteral("runningPicker"))->property("visible").toBool());

    // The user closes it with its own button, having picked nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_shell.window(), "showRunningPickerDemo"));
    m_shell.settle();
    auto* close = m_shell.find<QQuickItem>(QStringLiteral("closeRunningPicker"));
    ASSERT_NE(close, nullptr);
    m_shell.click(close);
    EXPECT_FALSE(m_shell.find(QStringLiteral("runningPicker"))->property("visible").toBool());
}

} // namespace
