// vornactl against a real agent on a shared simulated session: panic lets go of what a mapping
// holds, shutdown-all ends the agent and its watchdog with nothing left down, and clients that
// hold every slot, silent or quiet after they spoke, lock none of its commands out.
#include "agent/line_framing.h"
#include "core/library_document.h"
#include "tests/core/library_fixture.h"
#include "tests/support/agent_harness.h"
#include "tests/support/built_programs.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

using vorna::test::AgentHarness;
using vorna::test::keysReached;

using ToolRun = vorna::test::ControlToolRun;
using vorna::test::runControlTool;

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

// Four connections that never send a line hold every slot: vornactl's panic gets through all the
// same. Silent for five seconds, they are closed (not before).
TEST_F(ControlToolWithAgent, SilentConnectionsHoldNoPanicBackAndAreClosedAfterFiveSeconds)
{
    // The client that spoke leaves; the agent closes it for a bad line, and has let go of its
    // slot by the time the close is seen. The slots go to clients that never speak.
    ASSERT_TRUE(client->send("[]\n"));
    std::vector<std::string> last;
    ASSERT_TRUE(client->readUntilClosed(last));
    client.reset();
    std::vector<std::unique_ptr<vorna::test::RawClient>> silent;
    const std::uint64_t before = harness.sessionNowMs();
    while (silent.size() < 4) {
        silent.push_back(harness.connectGreeted());
        ASSERT_TRUE(silent.back());
    }
    const std::uint64_t greeted = harness.sessionNowMs();

    const ToolRun panic = runControlTool(harness, QStringLiteral("panic"));
    EXPECT_EQ(panic.exitCode, 0);
    EXPECT_EQ(QJsonDocument::fromJson(panic.out).object()["type"].toString(), "state") << panic.out.toStdString();
    EXPECT_EQ(keysReached(harness.driver(), 1), std::vector<std::string>{"-key_66/i"});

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
}

// Four clients that each spoke, read their answer and stay connected and silent (a stopped
// script, a hung program, leftover consoles) hold every slot for as long as they like: every
// command vornactl sends still gets through, seconds later, and they keep their slots.
struct QuietCase {
    const char* command;
    std::uint64_t afterMs;
    bool releases; // the held mapping's output goes up
    bool ends;     // the agent ends
};

class FourQuietClients : public ControlToolWithAgent, public testing::WithParamInterface<QuietCase> {};

TEST_P(FourQuietClients, LockNoCommandOfVornactlOut)
{
    const QuietCase& c = GetParam();
    // The client that configured the mapping is one of the four.
    std::vector<std::unique_ptr<vorna::test::RawClient>> quiet;
    quiet.push_back(std::move(client));
    while (quiet.size() < 4) {
        // Served, it answers the marker behind its request; a connection over the limit (while
        // the agent has not yet seen an earlier client go) is closed after its answer instead.
        std::unique_ptr<vorna::test::RawClient> next;
        ASSERT_TRUE(vorna::test::waitFor([&] {
            next = harness.connectGreeted();
            return next && next->ask({{"command", "state"}, {"version", 1}});
        }));
        quiet.push_back(std::move(next));
    }
    harness.advanceClockTo(harness.sessionNowMs() + c.afterMs);

    const ToolRun run = runControlTool(harness, QString::fromLatin1(c.command));
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(run.out).object()["type"].toString(), "state") << run.out.toStdString();
    if (c.releases) {
        EXPECT_EQ(keysReached(harness.driver(), 1), std::vector<std::string>{"-key_66/i"});
    } else {
        EXPECT_TRUE(harness.driver().isDown('B'));
    }
    if (c.ends) {
        const std::optional<vorna::test::ProcessEnd> end = harness.agent().wait(vorna::test::kConditionLimit);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->exitCode, 0);
        return;
    }
    for (auto& connection : quiet)
        EXPECT_TRUE(connection->ask({{"command", "state"}, {"version", 1}})) << "a quiet client lost its slot";
}

INSTANTIATE_TEST_SUITE_P(Commands, FourQuietClients,
    testing::Values(QuietCase{"panic", 6000, true, false}, QuietCase{"state", 7000, false, false},
                    QuietCase{"shutdown", 17000, true, true}, QuietCase{"shutdown-all", 27000, true, true}),
    [](const testing::TestParamInfo<QuietCase>& info) {
        std::string name = info.param.command;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
