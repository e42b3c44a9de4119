// Input keeps its order through a real agent on a shared simulated session: text typed with the
// session's own tool, and a burst that another program types with its own marker, reach the
// system in the order they happened. What reached the system is read back from the sink.
#include "core/library_files.h"
#include "tests/core/library_fixture.h"
#include "tests/safety/child_process.h"
#include "tests/support/agent_harness.h"
#include "tests/support/built_programs.h"
#include "tests/support/output_notation.h"
#include "tests/support/vorna_sim_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using vorna::test::AgentHarness;
using vorna::test::keysReached;
using vorna::test::RawClient;

constexpr std::uint64_t kPeerMarker = 0x5045455250454552; // what the test peer marks its input with

class AgentInputOrder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
        client = harness.connectGreeted();
        ASSERT_TRUE(client);
        const QJsonObject library =
            vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66")});
        const QJsonObject state =
            client->askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                             [](const QJsonObject& s) { return s["active"].toBool(); });
        ASSERT_TRUE(state["active"].toBool());
        harness.driver().takeSink();
    }

    std::uint64_t inputEvents()
    {
        const std::optional<QJsonObject> state = client->ask(QJsonObject{{"command", "state"}, {"version", 1}});
        return state ? std::uint64_t((*state)["diagnostics"]["inputEvents"].toDouble()) : 0;
    }

    AgentHarness harness;
    std::unique_ptr<RawClient> client;
};

// The issue's own steps: with A remapped to B, `vorna-sim type acd` gave c, d, B every time.
TEST_F(AgentInputOrder, TextTypedWithTheSessionsToolReachesTheSystemInOrder)
{
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const vorna::test::ToolRun typed = vorna::test::runVornaSim("type acd", false);
        ASSERT_EQ(typed.status, 0) << typed.output;
        std::vector<std::string> reached;
        ASSERT_TRUE(vorna::test::waitFor([&] {
            const vorna::test::ToolRun sink = vorna::test::runVornaSim("sink", false);
            std::istringstream lines(sink.output);
            for (std::string line; std::getline(lines, line);)
                reached.push_back(line);
            return reached.size() >= 6;
        }));
        const std::vector<std::string> expected = {
            "WM_KEYDOWN vk=66 scan=0x0 flags=0x10 extra=0x566f726e61495452",
            "WM_KEYUP vk=66 scan=0x0 flags=0x90 extra=0x566f726e61495452",
            "WM_KEYDOWN vk=67 scan=0x2e flags=0x10 extra=0x0", // C as typed, sent again behind B
            "WM_KEYUP vk=67 scan=0x2e flags=0x90 extra=0x0",
            "WM_KEYDOWN vk=68 scan=0x20 flags=0x10 extra=0x0",
            "WM_KEYUP vk=68 scan=0x20 flags=0x90 extra=0x0",
        };
        EXPECT_EQ(reached, expected);
    }
}

// A text expander (the test peer) types X and Z from its hook when the user presses A: its burst
// enters the stream behind A, and so reaches the system behind A's B. Its events keep its mark,
// so that it still knows them as its own, and the agent takes each event once.
TEST_F(AgentInputOrder, AnotherProgramsMarkedBurstKeepsItsPlaceItsMarkAndIsTakenOnce)
{
    const std::string log = harness.environment().at("TMPDIR") + "/peer-keys.txt";
    vorna::test::ChildProcess peer({vorna::test::builtProgram("tests/platform", "sim_peer"), "expand-on-key", log, "65", "XZ"});
    ASSERT_TRUE(vorna::test::waitFor([&] {
        const auto hooks = harness.session().hooks();
        return std::any_of(hooks.begin(), hooks.end(), [&](const auto& hook) { return hook.processId == DWORD(peer.pid()); }) ||
               peer.wait(std::chrono::milliseconds(0));
    }));
    ASSERT_FALSE(peer.wait(std::chrono::milliseconds(0))) << "the peer ended";
    const std::uint64_t before = inputEvents();

    harness.driver().tap('A');
    std::vector<vorna::sim::SinkEvent> reached;
    ASSERT_TRUE(vorna::test::waitFor([&] {
        for (const vorna::sim::SinkEvent& e : harness.driver().takeSink())
            reached.push_back(e);
        return reached.size() >= 6;
    }));
    std::vector<std::string> keys;
    for (const vorna::sim::SinkEvent& e : reached)
        keys.push_back(vorna::test::keyText((e.key.flags & LLKHF_UP) ? '-' : '+', e.key.vkCode));
    EXPECT_EQ(keys, (std::vector<std::string>{"+key_66", "-key_66", "+key_88", "-key_88", "+key_90", "-key_90"}));
    for (std::size_t i = 2; i < reached.size(); ++i)
        EXPECT_EQ(std::uint64_t(reached[i].key.dwExtraInfo), kPeerMarker) << keys[i] << " still carries the peer's mark";

    // The agent took A's press and release and the peer's four events, none of them twice.
    EXPECT_TRUE(vorna::test::waitFor([&] { return inputEvents() - before == 6; })) << inputEvents() - before;
    // Every X or Z the peer saw come through the hooks was marked as its own.
    std::ifstream seen(log);
    int ownSeen = 0;
    for (unsigned long vk = 0, flags = 0; seen >> vk >> flags;) {
        std::string extra;
        seen >> extra;
        if (vk == 'X' || vk == 'Z') {
            EXPECT_EQ(std::stoull(extra, nullptr, 16), kPeerMarker) << vk;
            ++ownSeen;
        }
    }
    EXPECT_GE(ownSeen, 4);
}

} // namespace
