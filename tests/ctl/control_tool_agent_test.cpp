// vornactl against a real agent on a shared simulated session: panic lets go of what a mapping
// holds, and shutdown-all ends the agent and its watchdog with nothing left down.
#include "agent/line_framing.h"
#include "core/library_document.h"
#include "tests/core/library_fixture.h"
#include "tests/support/agent_harness.h"
#include "tests/support/built_programs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

using vorna::test::AgentHarness;
using vorna::test::keysReached;

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};

ToolRun runControlTool(const AgentHarness& harness, const QString& command)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : harness.environment())
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(vorna::test::vornactlProgram()), {command});
    ToolRun run;
    if (process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

class ControlToolWithAgent : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
        client = harness.connectGreeted(&greeting);
        ASSERT_TRUE(client);
        const QJsonObject library = vorna::test::edited(vorna::core::defaultLibrary(),
                                                        {"profiles", 0, "layers", 0, "rules"},
                                                        QJsonArray{vorna::test::rule("key_65", "key_66")});
        const QJsonObject configured = client->askUntil(
            {{"command", "configure"}, {"version", 1}, {"library", library}},
            [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); });
        ASSERT_TRUE(configured["active"].toBool());
        harness.driver().takeSink();
        // A is held: its mapping holds B down in the system.
        harness.driver().keyDown('A'); // swallowed by the mapping, so it does not reach the system
        ASSERT_EQ(keysReached(harness.driver(), 1), std::vector<std::string>{"+key_66/i"});
    }

    AgentHarness harness;
    QJsonObject greeting;
    std::unique_ptr<vorna::test::RawClient> client;
};

TEST_F(ControlToolWithAgent, PanicLetsGoOfTheKeyAHeldRemappedKeyHoldsDown)
{
    const ToolRun run = runControlTool(harness, QStringLiteral("panic"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("{") && run.out.endsWith("}\n")) << run.out.toStdString();
    EXPECT_EQ(keysReached(harness.driver(), 1), std::vector<std::string>{"-key_66/i"});
    EXPECT_FALSE(harness.driver().isDown('B'));
}

TEST_F(ControlToolWithAgent, ShutdownAllEndsTheAgentAndItsWatchdogWithNothingLeftDown)
{
    const pid_t watchdog = pid_t(greeting["watchdogPid"].toInt());
    ASSERT_GT(watchdog, 0);
    const ToolRun run = runControlTool(harness, QStringLiteral("shutdown-all"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.endsWith("}\n")) << run.out.toStdString();

    const std::optional<vorna::test::ProcessEnd> end = harness.agent().wait(vorna::test::kConditionLimit);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitCode, 0);
    // The agent collects its watchdog before it ends; nothing of it may stay behind.
    EXPECT_NE(::kill(watchdog, 0), 0);
    EXPECT_FALSE(harness.driver().isDown('B'));
    EXPECT_EQ(keysReached(harness.driver(), 1), std::vector<std::string>{"-key_66/i"});
}

// Four connections that never send a line hold every slot: vornactl is told why at once and
// exits 1. Silent for five seconds, they are closed (not before), and vornactl gets through.
TEST_F(ControlToolWithAgent, SilentConnectionsAreClosedAfterFiveSecondsAndPanicThenGetsThrough)
{
    client.reset(); // it has spoken; the slots go to clients that never do
    std::vector<std::unique_ptr<vorna::test::RawClient>> silent;
    const std::uint64_t before = harness.sessionNowMs();
    while (silent.size() < 4) {
        // The agent sees the spoken client go on its own time: until then one slot stays taken.
        std::unique_ptr<vorna::test::RawClient> next;
        ASSERT_TRUE(vorna::test::waitFor([&] { return (next = harness.connectGreeted()) != nullptr; }));
        silent.push_back(std::move(next));
    }
    const std::uint64_t greeted = harness.sessionNowMs();

    const ToolRun refused = runControlTool(harness, QStringLiteral("panic"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, vorna::ipc::encodeLine(vorna::ipc::tooManyClientsMessage()));
    EXPECT_TRUE(harness.driver().isDown('B')) << "the panic ran";

    // Past 4 s they stay open: what has come, and two lines more, hold no close; unless a
    // stalled machine let the five seconds pass by itself meanwhile.
    const std::string silentLine = vorna::ipc::encodeLine(vorna::ipc::silentClientMessage()).chopped(1).toStdString();
    harness.advanceClockTo(before + 4000);
    std::vector<bool> closed;
    for (auto& connection : silent) {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = connection->readLine(1ms))
            lines.push_back(*line);
        for (int more = 0; more < 2; ++more) {
            if (std::optional<std::string> line = connection->readLine())
                lines.push_back(*line);
        }
        closed.push_back(std::find(lines.begin(), lines.end(), silentLine) != lines.end());
        if (closed.back()) {
            EXPECT_GE(harness.sessionNowMs() - before, 5000u) << "closed too early";
        }
    }

    harness.advanceClockTo(greeted + 5100);
    for (std::size_t i = 0; i < silent.size(); ++i) {
        if (closed[i])
            continue;
        std::vector<std::string> lines;
        ASSERT_TRUE(silent[i]->readUntilClosed(lines));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), silentLine);
    }
    const ToolRun served = runControlTool(harness, QStringLiteral("panic"));
    EXPECT_EQ(served.exitCode, 0);
    EXPECT_EQ(QJsonDocument::fromJson(served.out).object()["type"].toString(), "state") << served.out.toStdString();
    EXPECT_EQ(keysReached(harness.driver(), 1), std::vector<std::string>{"-key_66/i"});
}

} // namespace
