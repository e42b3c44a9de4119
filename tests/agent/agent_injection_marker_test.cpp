// What a real agent and its watchdog send reaches the system with exactly this program's marker
// in its extra info and the injected flag, whatever sent it: a mapped key, a chord, a wheel step
// and a mouse button mapped to keys, a macro, a text and a paste action, the user's key held back
// behind output and sent again, the watchdog's release of a key a killed agent held. The user's own
// keys carry nothing. Another program's injected key is never mapped, whatever its extra info
// says. What reached the system is read back from the session's sink.
#include "engine/mapping/injection_marker.h"
#include "platform/win32.h"
#include "tests/core/library_fixture.h"
#include "tests/support/agent_harness.h"
#include "tests/support/output_notation.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <functional>
#include <sstream>

namespace {

using vorna::sim::SinkEvent;
using vorna::test::AgentHarness;
using vorna::test::RawClient;
using vorna::test::rule;
using Strings = std::vector<std::string>;
using Physical = vorna::sim::PhysicalEvent;

constexpr std::uint64_t kMarker = vorna::windows::kInjectionMarker;

bool injected(const SinkEvent& e)
{
    return e.kind == vorna::sim::HookKind::Keyboard ? (e.key.flags & LLKHF_INJECTED) != 0
                                                    : (e.mouse.flags & LLMHF_INJECTED) != 0;
}

std::uint64_t extraInfo(const SinkEvent& e)
{
    return e.kind == vorna::sim::HookKind::Keyboard ? e.key.dwExtraInfo : e.mouse.dwExtraInfo;
}

// One event in the tests' notation ("+key_66/i"); a typed character as "+unicode_104/i".
std::string textOf(const SinkEvent& e)
{
    std::string text;
    if (e.kind == vorna::sim::HookKind::Keyboard) {
        const char sign = (e.key.flags & LLKHF_UP) ? '-' : '+';
        text = e.key.vkCode == VK_PACKET ? sign + ("unicode_" + std::to_string(e.key.scanCode))
                                         : vorna::test::keyText(sign, e.key.vkCode);
    } else if (e.message == WM_MOUSEWHEEL) {
        text = vorna::test::wheelTurnText(false, short(HIWORD(e.mouse.mouseData)));
    } else if (e.message == WM_MOUSEMOVE) {
        text = vorna::test::moveText(e.mouse.pt.x, e.mouse.pt.y);
    } else {
        text = "mouse message " + std::to_string(e.message);
    }
    return vorna::test::withMarks(text, false, injected(e));
}

Strings textsOf(const std::vector<SinkEvent>& events)
{
    Strings texts;
    for (const SinkEvent& e : events)
        texts.push_back(textOf(e));
    return texts;
}

// Each event whose extra info is not what it must be: exactly the marker where injected (this
// program sent it), 0 where not (the user typed it).
std::string wrongMarks(const std::vector<SinkEvent>& events)
{
    std::ostringstream wrong;
    for (const SinkEvent& e : events) {
        const std::uint64_t expected = injected(e) ? kMarker : 0;
        if (extraInfo(e) != expected)
            wrong << textOf(e) << " carries 0x" << std::hex << extraInfo(e) << std::dec << "; ";
    }
    return wrong.str();
}

class AgentInjectionMarker : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
        client = harness.connectGreeted();
        ASSERT_TRUE(client);
    }

    void configure(const QJsonObject& library)
    {
        const QJsonObject state =
            client->askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                             [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); });
        ASSERT_TRUE(state["active"].toBool()) << QJsonDocument(state).toJson().constData();
    }

    // What reached the system once `atLeast` events have, and whatever else came by the time the
    // stream was idle and the agent's hook thread had gone round its loop (what it held back sent).
    std::vector<SinkEvent> reached(std::size_t atLeast)
    {
        std::vector<SinkEvent> events;
        const auto take = [&] {
            for (const SinkEvent& e : harness.driver().takeSink())
                events.push_back(e);
        };
        vorna::test::waitFor([&] {
            take();
            return events.size() >= atLeast;
        });
        harness.session().waitIdle();
        EXPECT_TRUE(harness.hookThreadWentRound());
        harness.session().waitIdle();
        take();
        return events;
    }

    void expectNothingDown()
    {
        harness.session().waitIdle();
        for (UINT vk = 1; vk < 255; ++vk)
            EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
    }

    AgentHarness harness;
    std::unique_ptr<RawClient> client;
};

// Every way this program sends input, each pressed once, then the agent killed while A holds B
// down: its watchdog lets B go with the same marker.
TEST_F(AgentInjectionMarker, EverythingThisProgramSendsCarriesExactlyTheMarker)
{
    QJsonObject library = vorna::test::withRules(
        vorna::core::defaultLibrary(), 0, 0,
        {rule("key_65", "key_66"), rule("key_67", "chord:key_162+key_86"), rule("wheel_down", "key_75"),
         rule("mouse_middle", "key_77"), rule("key_68", "macro:1"), rule("key_84", "action:1"), rule("key_85", "action:2")});
    library["macros"] = QJsonArray{QJsonObject{
        {"name", "Keys"}, {"mode", "once"}, {"repeat", 1},
        {"steps", QJsonArray{QJsonObject{{"type", "down"}, {"input", "key_80"}, {"ms", 20}},
                             QJsonObject{{"type", "up"}, {"input", "key_80"}, {"ms", 20}},
                             QJsonObject{{"type", "tap"}, {"input", "key_81"}, {"ms", 20}}}}}};
    library["actions"] = QJsonArray{QJsonObject{{"type", "text"}, {"name", "Typed"}, {"value", "hi"}},
                                    QJsonObject{{"type", "text"}, {"name", "Pasted"}, {"value", "hi"}, {"clipboard", true}}};
    configure(library);
    vorna::sim::Driver& driver = harness.driver();

    const struct {
        const char* name;
        std::function<void()> act;
        Strings expected;
    } cases[] = {
        {"a key mapped to a key", [&] { driver.tap('A'); }, {"+key_66/i", "-key_66/i"}},
        {"a key mapped to a chord", [&] { driver.tap('C'); }, {"+key_162/i", "+key_86/i", "-key_86/i", "-key_162/i"}},
        {"a wheel step mapped to a key", [&] { driver.wheel(-WHEEL_DELTA); }, {"+key_75/i", "-key_75/i"}},
        {"a mouse button mapped to a key", [&] { driver.click(3); }, {"+key_77/i", "-key_77/i"}},
        {"a macro", [&] { driver.tap('D'); }, {"+key_80/i", "-key_80/i", "+key_81/i", "-key_81/i"}},
        {"a text action", [&] { driver.tap('T'); }, {"+unicode_104/i", "-unicode_104/i", "+unicode_105/i", "-unicode_105/i"}},
        {"a paste action", [&] { driver.tap('U'); }, {"+key_162/i", "+key_86/i", "-key_86/i", "-key_162/i"}},
        // X comes while B is on its way: it is held back behind B and sent again.
        {"the user's key held back behind output and sent again",
         [&] {
             driver.send({{Physical::Type::KeyDown, 'A'}, {Physical::Type::KeyUp, 'A'}, {Physical::Type::KeyDown, 'X'},
                          {Physical::Type::KeyUp, 'X'}});
         },
         {"+key_66/i", "-key_66/i", "+key_88/i", "-key_88/i"}},
        {"the user's key that nothing maps", [&] { driver.tap('Z'); }, {"+key_90", "-key_90"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.takeSink();
        c.act();
        const std::vector<SinkEvent> events = reached(c.expected.size());
        EXPECT_EQ(textsOf(events), c.expected);
        EXPECT_EQ(wrongMarks(events), "");
        expectNothingDown();
    }

    SCOPED_TRACE("the watchdog's release of B, held for A when the agent was killed");
    driver.takeSink();
    driver.keyDown('A');
    std::vector<SinkEvent> events = reached(1);
    ASSERT_EQ(textsOf(events), Strings{"+key_66/i"});
    harness.agent().signal(SIGKILL);
    ASSERT_TRUE(harness.agent().wait(vorna::test::kConditionLimit));
    ASSERT_TRUE(vorna::test::waitFor([&] { return !driver.isDown('B'); })) << "the watchdog let B go";
    driver.keyUp('A'); // the user's, with no agent to map it
    harness.session().waitIdle();
    for (const SinkEvent& e : driver.takeSink())
        events.push_back(e);
    EXPECT_EQ(textsOf(events), (Strings{"+key_66/i", "-key_66/i", "-key_65"}));
    EXPECT_EQ(wrongMarks(events), "");
    expectNothingDown();
}

// Another program sends A, carrying nothing, a mark this program once used, or a mark of its own;
// the user's A right behind it is mapped to B, so the mapping was in force. Only the marker with
// the injected flag makes input this program's own; the rest is the other program's, and passes
// as it was sent.
TEST_F(AgentInjectionMarker, AnotherProgramsKeyIsNeverMappedWhateverItsExtraInfo)
{
    configure(vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {rule("key_65", "key_66")}));
    const std::uint64_t agentProcess = std::uint64_t(harness.agent().pid());
    const std::uint64_t markerHighHalf = kMarker & 0xFFFFFFFF00000000ull;
    const struct {
        const char* what;
        std::uint64_t extraInfo;
    } cases[] = {
        {"unmarked", 0},
        {"the old tag of the user's input sent again, with the agent's process id", (0x566F7255ull << 32) | agentProcess},
        {"the old tag of the user's input sent again, with a made-up process id", (0x566F7255ull << 32) | 4242},
        {"the marker's high half with the agent's process id", markerHighHalf | agentProcess},
        {"the marker's high half with a made-up process id", markerHighHalf | 4242},
        {"another program's own mark", 0x5045455250454552ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness.driver().takeSink();
        INPUT keys[2]{};
        for (INPUT& key : keys) {
            key.type = INPUT_KEYBOARD;
            key.ki.wVk = 'A';
            key.ki.dwExtraInfo = ULONG_PTR(c.extraInfo);
        }
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        DWORD error = 0;
        ASSERT_EQ(harness.session().sendInput(keys, 2, error), 2u) << error;
        harness.driver().tap('A');
        const std::vector<SinkEvent> events = reached(4);
        EXPECT_EQ(textsOf(events), (Strings{"+key_65/i", "-key_65/i", "+key_66/i", "-key_66/i"}));
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(extraInfo(events[0]), c.extraInfo);
        EXPECT_EQ(extraInfo(events[1]), c.extraInfo);
        expectNothingDown();
    }
}

} // namespace
