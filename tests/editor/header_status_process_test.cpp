// What the header says about the agent, against the real agent on a simulated session: edits
// that wait for an apply are said to wait (a mouse model chosen while mappings run stops
// automatic applying, and a saved back-button rule then passes unchanged until "Apply edits"),
// under "By application" the header names the profile in force when it is another than the one
// being edited, a pause says who paused and how to go on, and a failed application action says
// why in the status.

#include "tests/editor/editor_view.h"
#include "tests/support/agent_harness.h"
#include "tests/support/settings_fixture.h"

#include "tests/core/library_fixture.h"

#include "platform/win32.h"

#include <functional>
#include <string_view>

namespace {

using vorna::test::spinUntil;

class HeaderStatusEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        vorna::test::guiApplication();
        vorna::test::adoptOrphans();
        ASSERT_TRUE(m_harness.startAgent()) << m_harness.agentErrors();
        ControllerSeams seams = ControllerSeams::system();
        seams.probe = vorna::test::stillSeams().probe;
        seams.startDetached = [](const QString&, const QStringList&, const QString&) { return true; };
        // The window's own isolation picks a new test instance; the agent's is put back so that
        // the window finds the agent's pipe.
        m_shell = std::make_unique<vorna::test::SettingsShell>(seams, true, [this] {
            for (const auto& [name, value] : m_harness.environment())
                qputenv(name.c_str(), QByteArray::fromStdString(value));
        });
        ASSERT_NE(m_shell->window(), nullptr);
        controller().setLanguage("en");
        ASSERT_TRUE(spinUntil([&] { return controller().engineCompatible(); })) << controller().status().toStdString();
    }

    void TearDown() override
    {
        if (m_shell)
            vorna::test::finishCreating(*m_shell);
    }

    AppController& controller() { return m_shell->controller(); }
    QQuickItem* item(const char* name) { return m_shell->find<QQuickItem>(QLatin1String(name)); }
    QString caption() { return item("headerStatus")->property("text").toString(); }
    QString explanation() { return item("statusInformation")->property("text").toString(); }

    // Mappings on from the header, and every state the agent sent for it read.
    void enable()
    {
        QQuickItem* apply = item("applyAction");
        ASSERT_TRUE(spinUntil([&] { return apply->isEnabled(); })) << controller().status().toStdString();
        m_shell->settle();
        m_shell->click(apply);
        ASSERT_TRUE(spinUntil([&] { return controller().active() && !controller().applying() && !controller().dirty(); }))
            << controller().status().toStdString() << " · dirty " << controller().dirty();
        m_shell->settle();
    }

    vorna::test::AgentHarness m_harness; // gives this process the agent's environment
    std::unique_ptr<vorna::test::SettingsShell> m_shell;
};

TEST_F(HeaderStatusEndToEnd, AModelCardChosenWhileMappingsRunLeavesEditsWaitingAndTheHeaderSaysSo)
{
    ASSERT_TRUE(controller().commitLibrary(
        vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66")}), false));
    enable();
    EXPECT_EQ(caption(), QStringLiteral("Working"));

    // The D1G card, then Mouse4 → Ctrl+C saved in the rule editor.
    int d1g = -1;
    for (int i = 0; i < controller().models().size() && d1g < 0; ++i)
        d1g = controller().models().at(i).toMap().value("id") == QLatin1String("vorna-d1g") ? i : -1;
    ASSERT_GE(d1g, 0);
    m_shell->click(item(("modelOption_" + std::to_string(d1g)).c_str()));
    ASSERT_EQ(controller().selectedIndex(), d1g);
    controller().selectRule(QStringLiteral("mouse_back"));
    controller().setTargetId(QStringLiteral("chord:key_162+key_67"));
    m_shell->click(item("saveRuleAction"));
    ASSERT_EQ(controller().library()["profiles"][0]["layers"][0]["rules"][1]["source"].toString(), "mouse_back");
    // Nothing was sent while automatic applying is stopped: the agent still runs A → B alone.
    EXPECT_FALSE(controller().applying());
    EXPECT_TRUE(controller().dirty());
    m_shell->settle();
    EXPECT_EQ(caption(), QStringLiteral("Working · edits not applied"));
    EXPECT_TRUE(explanation().contains(
        QStringLiteral("Choosing a mouse model stopped applying edits automatically: they wait for Apply edits.")))
        << explanation().toStdString();
    EXPECT_EQ(item("applyAction")->property("text").toString(), QStringLiteral("Apply edits"));
    m_shell->saveScreenshotsInLanguagesAndThemes(QStringLiteral("header-edits-wait"));
    m_shell->click(item("statusInformation"));
    m_shell->saveScreenshotsInLanguagesAndThemes(QStringLiteral("header-edits-wait-explained"));
    QTest::keyClick(m_shell->window(), Qt::Key_Escape);
    controller().setLanguage("en");
    m_harness.driver().takeSink();
    EXPECT_TRUE(m_harness.driver().click(4)) << "Mouse4 was mapped before its rule was applied";
    for (const vorna::sim::SinkEvent& e : m_harness.driver().takeSink())
        EXPECT_NE(e.kind, vorna::sim::HookKind::Keyboard) << "a key reached the system for Mouse4";

    m_shell->click(item("applyAction"));
    ASSERT_TRUE(spinUntil([&] { return controller().active() && !controller().applying() && !controller().dirty(); }))
        << controller().status().toStdString();
    m_shell->settle();
    EXPECT_EQ(caption(), QStringLiteral("Working"));
    // The hook thread takes the applied rules a moment after the agent reports them.
    auto client = m_harness.connectGreeted();
    ASSERT_TRUE(client);
    client->askUntil({{"command", "state"}, {"version", 1}},
        [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); }, std::chrono::seconds(10));
    m_harness.driver().takeSink();
    EXPECT_FALSE(m_harness.driver().click(4));
    EXPECT_EQ(vorna::test::keysReached(m_harness.driver(), 4),
        (std::vector<std::string>{"+key_162/i", "+key_67/i", "-key_67/i", "-key_162/i"}));
}

TEST_F(HeaderStatusEndToEnd, ByApplicationTheHeaderNamesTheProfileInForceWhenItIsAnotherThanTheEditedOne)
{
    constexpr DWORD kNotepad = 4200001;
    m_harness.session().addProcess({kNotepad, L"C:\\Windows\\notepad.exe"});
    // A rule in force wherever the choice falls: an empty set of rules does not count as working.
    QJsonObject library = vorna::test::withRules(vorna::test::libraryWithProfiles(2), 0, 0, {vorna::test::rule("key_65", "key_66")});
    library = vorna::test::edited(library, {"profiles", 1, "name"}, QStringLiteral("Notepad"));
    library = vorna::test::edited(library, {"profiles", 1, "application"}, QStringLiteral("notepad.exe"));
    library = vorna::test::edited(library, {"automatic"}, true);
    library = vorna::test::edited(library, {"selectedProfile"}, 1);
    ASSERT_TRUE(controller().commitLibrary(library, false));
    m_shell->settle();
    ASSERT_EQ(item("profilePicker")->property("displayText").toString(), QStringLiteral("Notepad"));
    enable();

    // Nothing of Notepad is in front: the global profile runs, and the header says so.
    const QString global = controller().profiles().at(0).toMap().value("name").toString();
    ASSERT_TRUE(spinUntil([&] { return controller().activeProfile() == global; })) << controller().activeProfile().toStdString();
    m_shell->settle();
    EXPECT_EQ(caption(), QStringLiteral("Working: “%1”").arg(global));
    EXPECT_TRUE(explanation().contains(
        QStringLiteral("In force: %1 · %2 · Chosen automatically by application").arg(global, controller().layers().at(0).toMap().value("name").toString())))
        << explanation().toStdString();
    m_shell->saveScreenshotsInLanguagesAndThemes(QStringLiteral("header-profile-in-force"));
    m_shell->click(item("statusInformation"));
    m_shell->saveScreenshotsInLanguagesAndThemes(QStringLiteral("header-profile-in-force-explained"));
    QTest::keyClick(m_shell->window(), Qt::Key_Escape);
    controller().setLanguage("ru");
    m_shell->settle();
    EXPECT_TRUE(explanation().contains(QStringLiteral("Действует: %1 · ").arg(global))) << explanation().toStdString();
    EXPECT_TRUE(explanation().contains(QStringLiteral("Автоматический выбор по приложению"))) << explanation().toStdString();
    controller().setLanguage("en");

    // Notepad in front: the edited profile runs, and the caption needs no name. The switch is an
    // apply of its own, which the header shows until the agent confirms it.
    m_harness.showForegroundWindow(kNotepad, L"Untitled - Notepad");
    ASSERT_TRUE(spinUntil([&] { return controller().activeProfile() == QStringLiteral("Notepad") && !controller().applying(); }))
        << controller().activeProfile().toStdString();
    m_shell->settle();
    EXPECT_EQ(caption(), QStringLiteral("Working"));
    EXPECT_TRUE(explanation().contains(QStringLiteral("In force: Notepad · ")))
        << explanation().toStdString();
    EXPECT_TRUE(explanation().contains(QStringLiteral(" · Active window: C:\\Windows\\notepad.exe")))
        << explanation().toStdString();
}

// Whoever paused the mappings, the header says who and how to go on, in the window's language:
// the user's own emergency chord reads as a pause rather than a fault of the engine, and a
// pause from the console or from this window is named. (The tray's pause is said the same way;
// a test instance has no tray, so its agent's test pins what the agent reports for it.)
TEST_F(HeaderStatusEndToEnd, APauseSaysWhoPausedAndHowToGoOn)
{
    struct Case {
        const char* name;
        std::function<void()> pause;
        const char* ru;
        const char* en;
    };
    const Case cases[] = {
        {"chord",
            [&] {
                m_harness.driver().keyDown(VK_LCONTROL);
                m_harness.driver().keyDown(VK_LMENU);
                m_harness.driver().tap(VK_F12);
                m_harness.driver().keyUp(VK_LMENU);
                m_harness.driver().keyUp(VK_LCONTROL);
            },
            "На паузе: нажато аварийное сочетание Ctrl+Alt+F12 (или Ctrl+Alt+Pause). Чтобы продолжить, нажмите «Включить».",
            "Paused: the emergency chord Ctrl+Alt+F12 (or Ctrl+Alt+Pause) was pressed. To go on, click Enable."},
        {"console", [&] { EXPECT_EQ(vorna::test::runControlTool(m_harness, QStringLiteral("panic")).exitCode, 0); },
            "На паузе по команде vornactl panic. Чтобы продолжить, нажмите «Включить».",
            "Paused by the command vornactl panic. To go on, click Enable."},
        {"window", [&] { m_shell->click(item("applyAction")); },
            "На паузе: назначения приостановлены в этом окне. Чтобы продолжить, нажмите «Включить».",
            "Paused: mappings were paused in this window. To go on, click Enable."},
    };
    ASSERT_TRUE(controller().commitLibrary(
        vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66")}), false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller().setLanguage("en");
        enable();
        ASSERT_EQ(item("applyAction")->property("text").toString(), QStringLiteral("Pause"));
        c.pause();
        ASSERT_TRUE(spinUntil([&] { return !controller().active() && controller().status() == QLatin1String(c.en); }))
            << controller().status().toStdString();
        m_shell->settle();
        EXPECT_EQ(caption(), QStringLiteral("Paused"));
        EXPECT_EQ(item("applyAction")->property("text").toString(), QStringLiteral("Enable"));
        EXPECT_TRUE(explanation().startsWith(QLatin1String(c.en))) << explanation().toStdString();
        controller().setLanguage("ru");
        m_shell->settle();
        EXPECT_TRUE(explanation().startsWith(QString::fromUtf8(c.ru))) << explanation().toStdString();
        if (std::string_view(c.name) == "chord") {
            m_shell->click(item("statusInformation"));
            m_shell->saveScreenshotsInLanguagesAndThemes(QStringLiteral("header-paused-by-chord"));
            QTest::keyClick(m_shell->window(), Qt::Key_Escape);
        }
    }
}

// An application action whose program cannot be started says why, in the window's language:
// here the session maps no drive C:.
TEST_F(HeaderStatusEndToEnd, AFailedApplicationActionSaysWhyInTheStatus)
{
    vorna::sim::WindowRecord window;
    window.processId = 4200002;
    window.visible = true;
    window.simulated = true;
    window.title = L"Notes";
    m_harness.session().setForeground(m_harness.session().addWindow(window));
    QJsonObject library = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "action:1")});
    library["actions"] = QJsonArray{QJsonObject{{"type", "application"}, {"name", "Editor"},
        {"value", "C:\\Tools\\editor.exe"}, {"arguments", QJsonArray{}}}};
    ASSERT_TRUE(controller().commitLibrary(library, false));
    enable();

    m_harness.driver().tap('A');
    const QString reason = QStringLiteral("Application launch failed: no drive C:");
    ASSERT_TRUE(spinUntil([&] { return controller().status().contains(reason); })) << controller().status().toStdString();
    m_shell->settle();
    EXPECT_TRUE(explanation().contains(reason)) << explanation().toStdString();
    m_shell->click(item("statusInformation"));
    m_shell->saveScreenshotsInLanguagesAndThemes(QStringLiteral("header-application-failed"));
}

} // namespace
