// The settings window's links on a shared simulated session, as in the trial session: the
// support page, the licence notices beside the program and the maker's site go to the session's
// shell, as a custom action's worker sends them, not to the desktop of the machine the session
// runs on; the window shows no failure for them.

#include "tests/support/settings_shell.h"
#include "tests/support/agent_harness.h"
#include "tests/support/settings_fixture.h"

#include <QCoreApplication>
#include <QDir>

namespace {

constexpr int kSettingsPage = 5;
constexpr int kDiagnosticsPage = 4;

TEST(SupportLinksEndToEnd, TheSupportPageTheNoticesAndTheSiteGoToTheSessionsShell)
{
    vorna::test::guiApplication();
    vorna::test::AgentHarness harness; // the session this process and the window join
    VORNA_SKIP_UNLESS_JOINED(harness); // the window's shell calls must reach this session
    vorna::test::SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    AppController& controller = shell.controller();
    controller.setLanguage("en");
    vorna::sim::DesktopClient desktop = harness.driver().desktop();
    desktop.shellLog(true);

    shell.window()->setProperty("page", kDiagnosticsPage);
    shell.settle();
    QMetaObject::invokeMethod(shell.find(QStringLiteral("diagnosticsReportProblem")), "clicked");
    shell.window()->setProperty("page", kSettingsPage);
    shell.settle();
    for (const char* action : {"thirdPartyNoticesAction", "websiteAction"})
        QMetaObject::invokeMethod(shell.find(QLatin1String(action)), "clicked");
    shell.settle();

    const std::vector<vorna::sim::ShellRecord> log = desktop.shellLog(true);
    ASSERT_EQ(log.size(), 3u);
    const QString notices =
        QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("THIRD_PARTY.md")));
    ASSERT_TRUE(QFileInfo::exists(notices));
    EXPECT_TRUE(QString::fromStdWString(log[0].file).startsWith(QStringLiteral("https://"))) << QString::fromStdWString(log[0].file).toStdString();
    EXPECT_EQ(QString::fromStdWString(log[1].file), notices);
    EXPECT_EQ(QString::fromStdWString(log[2].file), shell.window()->property("brand").toMap().value("website").toString());
    for (const vorna::sim::ShellRecord& call : log) {
        EXPECT_EQ(call.verb, L"open");
        EXPECT_EQ(call.error, 0u);
    }
    EXPECT_EQ(controller.notice(), QString()) << controller.notice().toStdString();
    EXPECT_EQ(shell.find(QStringLiteral("toast_1")), nullptr);
    shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("settings-links-opened"));
}

} // namespace
