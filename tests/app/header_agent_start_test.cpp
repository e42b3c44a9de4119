// The header once the agent it was linked to has ended: its explanation says so and how to bring
// the agent back, and its one action, in place of the apply command, starts the agent again.
// Photographed in both languages and themes with the explanation open.

#include "core/agent_pipe_name.h"
#include "tests/support/screenshot_folder.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/settings_shell.h"

namespace {

using vorna::test::FakeAgent;
using vorna::test::SettingsShell;

TEST(HeaderAgentStart, AnEndedAgentIsExplainedAndStartedFromTheHeader)
{
    vorna::test::guiApplication();
    FakeAgent agent;
    bool listening = false;
    int starts = 0;
    ControllerSeams seams = vorna::test::stillSeams();
    seams.startDetached = [&starts](const QString&, const QStringList&, const QString&) { return ++starts, true; };
    SettingsShell shell(seams, false, [&] { listening = agent.listen(vorna::core::agentPipeName()); });
    ASSERT_TRUE(listening);
    AppController& controller = shell.controller();
    controller.connectAgent();
    ASSERT_TRUE(vorna::test::spinUntil([&] { return agent.connected() && controller.connected(); }));
    agent.sendStateTo(controller, QJsonObject{{"active", true}, {"configured", true}, {"ruleCount", 1}});
    auto* apply = shell.find<QQuickItem>(QStringLiteral("applyAction"));
    auto* start = shell.find<QQuickItem>(QStringLiteral("startAgentAction"));
    auto* information = shell.find<QQuickItem>(QStringLiteral("statusInformation"));
    ASSERT_TRUE(apply && start && information);
    EXPECT_TRUE(apply->isVisible());
    EXPECT_FALSE(start->isVisible());

    agent.close();
    agent.dropClient();
    ASSERT_TRUE(vorna::test::spinUntil([&] { return !controller.connected(); }));
    controller.connectAgent(); // the reconnect tick: nobody answers any more
    shell.settle();
    EXPECT_FALSE(apply->isVisible());
    ASSERT_TRUE(start->isVisible());
    EXPECT_TRUE(start->isEnabled());
    const struct {
        const char* language;
        const char* action;
        const char* explanation;
    } languages[] = {
        {"ru", "Запустить движок",
         "Движок завершил работу, назначения не действуют. Нажмите «Запустить движок», чтобы запустить его снова.\n"
         "Ctrl+Alt+F12 — аварийная остановка"},
        {"en", "Start engine",
         "The engine has stopped and mappings are off. Click Start engine to start it again.\n"
         "Ctrl+Alt+F12 — emergency stop"},
    };
    for (const char* theme : {"light", "dark"}) {
        controller.setTheme(QString::fromLatin1(theme));
        for (const auto& language : languages) {
            SCOPED_TRACE(std::string(theme) + " " + language.language);
            controller.setLanguage(QString::fromLatin1(language.language));
            shell.settle();
            EXPECT_EQ(start->property("text").toString(), QString::fromUtf8(language.action));
            // The status would only repeat that the engine is not connected.
            EXPECT_EQ(information->property("text").toString(), QString::fromUtf8(language.explanation));
            shell.click(information);
            shell.saveScreenshot(QStringLiteral("header-agent-ended-%1-%2").arg(QLatin1String(theme), QLatin1String(language.language)));
            QTest::keyClick(shell.window(), Qt::Key_Escape);
            shell.settle();
        }
    }

    // The narrowest window keeps the action whole, in the longer language.
    shell.window()->resize(1000, 680);
    controller.setLanguage(QStringLiteral("ru"));
    shell.settle();
    const QRectF inWindow = start->mapRectToScene(QRectF(0, 0, start->width(), start->height()));
    EXPECT_LE(inWindow.right(), shell.window()->width());
    EXPECT_GE(start->width(), start->implicitWidth());
    shell.saveScreenshot(QStringLiteral("header-agent-ended-narrow-dark-ru"));

    shell.click(start);
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(start->isVisible());
    EXPECT_TRUE(apply->isVisible());
    EXPECT_FALSE(apply->isEnabled()); // nothing to apply to until the new agent answers
    EXPECT_TRUE(information->property("text").toString().startsWith(QStringLiteral("Движок запускается…\n")));
}

} // namespace
