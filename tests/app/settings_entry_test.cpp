// The settings window's entry: which check mode a command line asks for, the isolation of a
// check run and its window, and the exit codes of a main file that does not give a window.

#include "app/check_run.h"
#include "app/settings_window.h"
#include "tests/support/scoped_env.h"
#include "tests/support/settings_shell.h"

#include <QFile>
#include <QSettings>

namespace {

using app::CheckMode;
using vorna::test::SettingsShell;

// One row of the check-mode table: the row's name becomes the test's name, the arguments follow a
// program name, and the last three fields are what chooseCheckMode is expected to return for them.
struct ChoiceCase {
    const char* name;
    QStringList arguments;
    CheckMode mode;
    bool isolated;
    // The value expected beside the chosen mode, or empty when there is none: "--smoke out" gives
    // "out", and in benchmarkOverAll the word after "--observation-benchmark" is "--smoke" itself.
    const char* argument;
};

class CheckModeChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CheckModeChoice, FirstMatchWins)
{
    const ChoiceCase& c = GetParam();
    // A program name is put first so that the table's arguments stand where a real command line
    // puts them.
    const app::CheckChoice choice = app::chooseCheckMode(QStringList{"vorna-input-trellan"} + c.arguments);
    EXPECT_EQ(choice.mode, c.mode);
    EXPECT_EQ(choice.isolated, c.isolated);
    EXPECT_EQ(choice.argument, QString::fromLatin1(c.argument));
}

// The rows fix the precedence: "--ui-verify" wins over "--smoke", "--observation-benchmark" over
// both, and "--screenshot" without a file falls back to an isolated QaSession. Matching is
// case-sensitive, so "--QA-SESSION" leaves a normal run, as does "--no-live".
INSTANTIATE_TEST_SUITE_P(Table, CheckModeChoice,
    testing::Values(ChoiceCase{"normal", {}, CheckMode::None, false, ""},
        ChoiceCase{"noLive", {"--no-live"}, CheckMode::None, false, ""},
        ChoiceCase{"qaSession", {"--qa-session"}, CheckMode::QaSession, true, ""},
        ChoiceCase{"smokeLast", {"--smoke"}, CheckMode::Smoke, true, ""},
        ChoiceCase{"smokeFolder", {"--smoke", "out"}, CheckMode::Smoke, true, "out"},
        ChoiceCase{"uiVerifyOverSmoke", {"--smoke", "--ui-verify"}, CheckMode::UiVerify, true, ""},
        ChoiceCase{"benchmarkOverAll", {"--ui-verify", "a", "--observation-benchmark", "--smoke"},
            CheckMode::ObservationBenchmark, true, "--smoke"},
        ChoiceCase{"screenshotWithFile", {"--screenshot", "shot.png"}, CheckMode::Screenshot, true, "shot.png"},
        ChoiceCase{"screenshotWithoutFile", {"--screenshot"}, CheckMode::QaSession, true, ""},
        ChoiceCase{"caseSensitive", {"--QA-SESSION"}, CheckMode::None, false, ""}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(CheckRun, IsolationGivesAFreshInstanceTheTestDataFolderAndIniSettingsThere)
{
    vorna::test::guiApplication();
    // Both variables start unset here, so what is read after isolateCheckRun comes from that call
    // alone.
    const vorna::test::ScopedEnv instance("VORNA_TEST_INSTANCE", std::nullopt);
    const vorna::test::ScopedEnv data("VORNA_TEST_DATA", std::nullopt);
    QTemporaryDir folder;
    app::isolateCheckRun(folder.path());
    const QString first = qEnvironmentVariable("VORNA_TEST_INSTANCE");
    EXPECT_TRUE(first.startsWith(QStringLiteral("test-")));
    // Five characters for "test-" and thirty-two after it.
    EXPECT_EQ(first.size(), 5 + 32);
    EXPECT_EQ(qEnvironmentVariable("VORNA_TEST_DATA"), folder.path());
    {
        // Made after isolation, a default QSettings must write its file inside the data folder;
        // the block ends it before the second isolation.
        QSettings settings;
        settings.setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
        settings.sync();
        EXPECT_TRUE(settings.fileName().startsWith(folder.path())) << settings.fileName().toStdString();
    }
    // A second isolation on the same folder must pick a new instance name, not reuse the first.
    app::isolateCheckRun(folder.path());
    EXPECT_NE(qEnvironmentVariable("VORNA_TEST_INSTANCE"), first);
}

// "--qa-session" marks the real window of a check run whatever mode runs beside it; no other
// option does.
TEST(CheckRun, TheQaSessionMarksTheWindowBesideAnyMode)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    const QString title = shell.window()->title();
    const QString suffix = QStringLiteral(" · QA — без системного ввода");
    const struct {
        QStringList arguments;
        bool marked;
    } cases[] = {
        {{"--qa-session"}, true},
        {{"--qa-session", "--smoke"}, true},
        {{"--smoke", "shots", "--qa-session"}, true},
        {{"--ui-verify", "--qa-session"}, true},
        {{"--screenshot", "window.png", "--qa-session"}, true},
        {{"--smoke"}, false},
        {{"--screenshot"}, false},
        {{"--ui-verify", "--QA-SESSION"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Title, demoInput and size are reset before each case, so a mark left by one case cannot
        // pass for the next case's result.
        shell.window()->setTitle(title);
        shell.window()->setProperty("demoInput", false);
        // Starting from 800×600 shows that prepareCheckWindow sets 1380×960 in every case, marked
        // or not.
        shell.window()->resize(800, 600);
        app::prepareCheckWindow(*shell.window(), QStringList{"vorna-input-trellan"} + c.arguments);
        EXPECT_EQ(shell.window()->title(), c.marked ? title + suffix : title);
        EXPECT_EQ(shell.window()->property("demoInput").toBool(), c.marked);
        EXPECT_EQ(shell.window()->size(), QSize(1380, 960));
    }
}

// A Main.qml text and the code loadMainWindow must return for it.
struct MainFileCase {
    const char* name;
    const char* qml;
    int result;
};

class MainFileExitCodes : public testing::TestWithParam<MainFileCase> {};

TEST_P(MainFileExitCodes, NoRootIsThreeAndANonWindowRootIsFour)
{
    const MainFileCase& c = GetParam();
    vorna::test::guiApplication();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Main.qml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.qml);
    file.close();
    QQmlApplicationEngine engine;
    // Keeps the broken file's load errors out of the test output.
    engine.setOutputWarningsToStandardError(false);
    QQuickWindow* window = nullptr;
    EXPECT_EQ(app::loadMainWindow(engine, QUrl::fromLocalFile(path), window), c.result);
    // The window comes back set only when the load returns 0.
    EXPECT_EQ(window != nullptr, c.result == 0);
}

// An unclosed brace gives no root object at all, hence 3; a root that is an Item and not a Window
// gives 4.
INSTANTIATE_TEST_SUITE_P(Table, MainFileExitCodes,
    testing::Values(MainFileCase{"window", "import QtQuick\nWindow {}\n", 0},
        MainFileCase{"brokenFile", "import QtQuick\nWindow {\n", 3},
        MainFileCase{"itemRoot", "import QtQuick\nItem {}\n", 4}),
    [](const testing::TestParamInfo<MainFileCase>& info) { return std::string(info.param.name); });

} // namespace
