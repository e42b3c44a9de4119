// One settings window per user, with the real program on a shared simulated session: two windows
// started at the same moment leave one running (the other hands over with "show" and exits 0),
// and another user's file or program at the window's name or its lock ends a start with exit
// code 2 and a line on standard error that says whose it is.

#include "core/pipe_server_user.h"
#include "tests/support/agent_harness.h"
#include "tests/support/foreign_server.h"
#include "tests/support/gui_application.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using vorna::test::ChildProcess;
using vorna::test::kConditionLimit;
using vorna::test::ProcessEnd;

// A few starts of two real windows at once; the race itself is pinned down by the two-thread
// test of the "-ui" socket, which meets it every time without the lock.
constexpr int kTrials = 3;

std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class SettingsInstance : public testing::Test {
protected:
    SettingsInstance()
    {
        vorna::test::guiApplication();
        vorna::test::adoptOrphans();
    }

    std::string folder() const { return harness.environment().at("TMPDIR"); }
    // The window's "-ui" name as a file, as the program computes it in this environment.
    std::string uiFile() const { return harness.socketPath() + "-ui"; }

    // A normal start of the settings window with the session's environment, offscreen. It waits
    // for a line on its standard input first, so that two can be let go at the same moment. What
    // Qt Quick leaves allocated at exit is not what these tests judge, so the leak check, which
    // would turn a clean exit into 1, is off for the window.
    std::unique_ptr<ChildProcess> gatedWindow(const std::string& errors) const
    {
        const std::string program = vorna::test::mainProgram();
        return std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c",
            "read gate; ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec \"" + program + "\" 2>\""
                + errors + "\""});
    }

    // Asks the window on the "-ui" name to quit.
    bool quitWindow() const
    {
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(uiFile()));
        if (!client.waitForConnected(int(kConditionLimit.count())))
            return false;
        client.write("quit\n");
        return client.waitForBytesWritten(int(kConditionLimit.count()));
    }

    vorna::test::AgentHarness harness;
};

TEST_F(SettingsInstance, TwoWindowsStartedAtOnceLeaveOneRunningAndTheOtherHandsOver)
{
    // The agent runs, so neither window starts one of its own.
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::string errors[2] = {folder() + "/first-errors.txt", folder() + "/second-errors.txt"};
        std::unique_ptr<ChildProcess> windows[2] = {gatedWindow(errors[0]), gatedWindow(errors[1])};
        for (const auto& window : windows)
            window->writeLine("go");

        // One of them hands over and ends; until then neither has.
        int ended = -1;
        ASSERT_TRUE(vorna::test::waitFor([&] {
            for (int i = 0; i < 2 && ended < 0; ++i) {
                if (windows[i]->wait(std::chrono::milliseconds(0)))
                    ended = i;
            }
            return ended >= 0;
        })) << "both windows run";
        const ProcessEnd handedOver = *windows[ended]->wait(std::chrono::milliseconds(0));
        EXPECT_EQ(handedOver.signal, 0);
        EXPECT_EQ(handedOver.exitCode, 0);
        EXPECT_EQ(readText(errors[ended]), "");

        // The other is the one window: it serves the name and quits when asked.
        ChildProcess& running = *windows[1 - ended];
        EXPECT_FALSE(running.wait(std::chrono::milliseconds(0))) << "the second window ended too";
        ASSERT_TRUE(quitWindow());
        const std::optional<ProcessEnd> end = running.wait();
        ASSERT_TRUE(end) << "the window did not quit";
        EXPECT_EQ(end->signal, 0);
        EXPECT_EQ(end->exitCode, 0) << readText(errors[1 - ended]);
    }
}

// What of another user's stands where the window takes its name.
enum class Squatter { FileAtTheName, FileAtTheLock, ProgramOnTheName };

struct SquatterCase {
    const char* name;
    Squatter squatter;
};

class SettingsNameOfAnotherUser : public SettingsInstance, public testing::WithParamInterface<SquatterCase> {};

TEST_P(SettingsNameOfAnotherUser, EndsTheStartWithTwoAndSaysWhoseItIs)
{
    // The temporary folder is shared by every user, as /tmp is.
    ASSERT_TRUE(vorna::test::openToEveryone(QString::fromStdString(folder())));
    const Squatter squatter = GetParam().squatter;
    std::string named;
    std::unique_ptr<vorna::test::ForeignServer> program;
    switch (squatter) {
    case Squatter::FileAtTheName:
        named = uiFile();
        ASSERT_TRUE(vorna::test::placeOtherUsersFile(named));
        break;
    case Squatter::FileAtTheLock:
        named = uiFile() + ".lock";
        ASSERT_TRUE(vorna::test::placeOtherUsersFile(named));
        break;
    case Squatter::ProgramOnTheName:
        named = std::filesystem::path(uiFile()).filename();
        program = std::make_unique<vorna::test::ForeignServer>(uiFile());
        ASSERT_TRUE(program->listening());
        break;
    }

    const std::string errors = folder() + "/window-errors.txt";
    const std::unique_ptr<ChildProcess> window = gatedWindow(errors);
    window->writeLine("go");
    const std::optional<ProcessEnd> end = window->wait();
    ASSERT_TRUE(end) << "the window started";
    EXPECT_EQ(end->exitCode, 2);
    EXPECT_EQ(readText(errors),
        "Settings window: " + named + ": " + vorna::core::kWindowNameHeldByOtherUser + "\n");
    if (program) {
        EXPECT_EQ(program->finish().bytes, 0); // it was asked nothing
    } else {
        struct stat status {};
        ASSERT_EQ(::lstat(named.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, vorna::test::ForeignServer::kOtherUser);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsNameOfAnotherUser,
    testing::Values(SquatterCase{"FileAtTheName", Squatter::FileAtTheName},
        SquatterCase{"FileAtTheLock", Squatter::FileAtTheLock},
        SquatterCase{"ProgramOnTheName", Squatter::ProgramOnTheName}),
    [](const testing::TestParamInfo<SquatterCase>& info) { return std::string(info.param.name); });

} // namespace
