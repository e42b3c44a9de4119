// Nothing typed is lost and nothing stays down, with a real agent on a shared simulated session:
// a trigger still pending when the library is configured again, keys typed while a trigger is
// undecided, and hooks the session drops for a missed time-out while the user goes on typing. Input goes in through the driver and
// what reached the system is read back from the session's sink.
#include "core/library_document.h"
#include "platform/win32.h"
#include "tests/core/library_fixture.h"
#include "tests/support/agent_harness.h"
#include "tests/support/output_notation.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using vorna::test::AgentHarness;
using vorna::test::edited;
using vorna::test::keysReached;
using vorna::test::RawClient;
using vorna::test::rule;

namespace {

using Strings = std::vector<std::string>;

QJsonObject configure(const QJsonObject& library)
{
    return {{"command", "configure"}, {"version", 1}, {"library", library}};
}

QJsonObject timedRule(const char* source, const char* target, const char* kind, const char* fallback, int intervalMs = 2000)
{
    QJsonObject made = rule(source, target);
    made["trigger"] = QJsonObject{{"kind", kind}, {"intervalMs", intervalMs}, {"fallback", fallback}};
    return made;
}

std::vector<vorna::sim::PhysicalEvent> keys(std::initializer_list<std::pair<UINT, char>> events)
{
    std::vector<vorna::sim::PhysicalEvent> made;
    for (const auto& [vk, action] : events)
        made.push_back({action == '+' ? vorna::sim::PhysicalEvent::Type::KeyDown : vorna::sim::PhysicalEvent::Type::KeyUp, vk});
    return made;
}

QJsonObject withRules(const QJsonObject& library, int layer, const QJsonArray& rules)
{
    return edited(library, {"profiles", 0, "layers", layer, "rules"}, rules);
}

bool appliedAndActive(const QJsonObject& state)
{
    return state["active"].toBool() && !state["pending"].toBool(true);
}

class AgentKeystrokes : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
        client = harness.connectGreeted();
        ASSERT_TRUE(client);
    }

    // Configures the library and waits until the engine has it in force.
    void configureAndWait(const QJsonObject& library)
    {
        const QJsonObject state = client->askUntil(configure(library), appliedAndActive);
        ASSERT_TRUE(appliedAndActive(state)) << QJsonDocument(state).toJson().constData();
    }

    bool agentHasKeyboardHook()
    {
        const auto hooks = harness.session().hooks();
        return std::any_of(hooks.begin(), hooks.end(), [&](const vorna::sim::HookInfo& h) {
            return h.processId == DWORD(harness.agent().pid()) && h.kind == vorna::sim::HookKind::Keyboard;
        });
    }

    AgentHarness harness;
    std::unique_ptr<RawClient> client;
};

// A: hold-tap (B, fallback C); D: double press (E, fallback F). The re-apply sends the same
// document, as the window's auto-apply does, or one where A and D are plain keys; the library
// holds an unrelated chord rule or none. The gesture ends as it would have without the re-apply.
TEST_F(AgentKeystrokes, ATriggerPendingWhenTheLibraryIsConfiguredAgainIsTyped)
{
    const QJsonObject chordRule{{"source", "key_75"}, {"target", "key_76"},
                                {"trigger", QJsonObject{{"kind", "chord"}, {"intervalMs", 500}, {"keys", QJsonArray{"key_162"}}}}};
    const struct {
        const char* name;
        std::function<void()> begin; // before the re-apply
        std::function<void()> end;   // after it
        Strings reached;
    } gestures[] = {
        {"a hold-tap key held, then let go", [&] { harness.driver().keyDown('A'); },
         [&] { harness.driver().keyUp('A'); }, {"+key_67/i", "-key_67/i"}},
        {"a double-press key tapped once, then its interval passes", [&] { harness.driver().tap('D'); },
         [&] { harness.advanceClockTo(harness.sessionNowMs() + 2'000); }, {"+key_70/i", "-key_70/i"}},
    };
    for (const bool withChord : {false, true}) {
        for (const bool changed : {false, true}) {
            for (const auto& gesture : gestures) {
                SCOPED_TRACE(std::string(gesture.name) + (changed ? ", rules changed" : ", same document") +
                             (withChord ? ", with a chord rule" : ""));
                QJsonArray rules{timedRule("key_65", "key_66", "holdTap", "key_67"),
                                 timedRule("key_68", "key_69", "double", "key_70")};
                QJsonArray changedRules{rule("key_65", "key_88")};
                if (withChord) {
                    rules.append(chordRule);
                    changedRules.append(chordRule);
                }
                const QJsonObject library = withRules(vorna::core::defaultLibrary(), 0, rules);
                configureAndWait(library);
                harness.driver().takeSink();
                gesture.begin();
                configureAndWait(changed ? withRules(library, 0, changedRules) : library);
                gesture.end();
                EXPECT_EQ(keysReached(harness.driver(), gesture.reached.size()), gesture.reached);
                harness.session().waitIdle();
                for (UINT vk = 1; vk < 255; ++vk)
                    EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
            }
        }
    }
}

// Words typed at speed through keys whose meaning waits on what follows: K is a double press
// (once K, twice Escape), J a hold-tap (tapped J, held right Ctrl), A is B, and F1 holds layer 2
// while Q (a double press) or H (a hold-tap) is undecided. What is typed meanwhile follows the
// trigger's outcome in the order typed; another key's press is a double press's single press; a
// layer change leaves the trigger to the rule it began under. Every trigger waits the longest a
// rule may, which no delay of a loaded machine between two typed keys reaches: a trigger's time
// passes only where a case steps the session's clock past it.
TEST_F(AgentKeystrokes, KeysTypedWhileATriggerIsUndecidedFollowItsOutcomeInTheOrderTyped)
{
    constexpr int kTriggerMs = 2000;
    vorna::sim::Driver& driver = harness.driver();
    const auto type = [&](const wchar_t* text) { return [&driver, text] { driver.type(text); }; };
    const auto send = [&](std::vector<vorna::sim::PhysicalEvent> events) { return [&driver, events] { driver.send(events); }; };
    const auto triggerTimePasses = [&] { harness.advanceClockTo(harness.sessionNowMs() + kTriggerMs + 50); };
    const struct {
        const char* name;
        std::vector<std::function<void()>> steps;
        Strings reached; // injected marks aside
    } cases[] = {
        {"kite", {type(L"kite")}, {"+key_75", "-key_75", "+key_73", "-key_73", "+key_84", "-key_84", "+key_69", "-key_69"}},
        {"make, with A remapped", {type(L"make")},
         {"+key_77", "-key_77", "+key_66", "-key_66", "+key_75", "-key_75", "+key_69", "-key_69"}},
        {"kd", {type(L"kd")}, {"+key_75", "-key_75", "+key_68", "-key_68"}},
        {"a double press of K is still Escape", {type(L"kk")}, {"+key_27", "-key_27"}},
        {"K held while D is pressed", {send(keys({{'K', '+'}, {'D', '+'}, {'K', '-'}, {'D', '-'}}))},
         {"+key_75", "+key_68", "-key_75", "-key_68"}},
        {"J tapped around A", {send(keys({{'J', '+'}, {'A', '+'}, {'J', '-'}, {'A', '-'}}))},
         {"+key_74", "-key_74", "+key_66", "-key_66"}},
        {"J held past its time, then A",
         {[&] { driver.keyDown('J'); }, triggerTimePasses,
          [&] { EXPECT_EQ(keysReached(driver, 1), Strings{"+key_163/i"}) << "held: right Ctrl"; },
          send(keys({{'A', '+'}, {'A', '-'}, {'J', '-'}}))},
         {"+key_66", "-key_66", "-key_163"}},
        {"Q tapped, then the layer key", {send(keys({{'Q', '+'}, {'Q', '-'}, {VK_F1, '+'}, {VK_F1, '-'}}))},
         {"+key_81", "-key_81"}},
        {"H pressed, the layer key, H released", {send(keys({{'H', '+'}, {VK_F1, '+'}, {'H', '-'}, {VK_F1, '-'}}))},
         {"+key_72", "-key_72"}},
    };
    QJsonObject library = withRules(vorna::core::defaultLibrary(), 0,
                                    QJsonArray{timedRule("key_75", "key_27", "double", "unchanged", kTriggerMs),
                                               timedRule("key_74", "key_163", "holdTap", "unchanged", kTriggerMs),
                                               rule("key_65", "key_66"), rule("key_112", "layer:hold:2"),
                                               timedRule("key_81", "key_27", "double", "unchanged", kTriggerMs),
                                               timedRule("key_72", "key_73", "holdTap", "unchanged", kTriggerMs)});
    configureAndWait(withRules(library, 1, QJsonArray{rule("key_72", "key_90"), rule("key_81", "key_90")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.takeSink();
        for (const auto& step : c.steps)
            step();
        EXPECT_EQ(vorna::test::withoutInjectedMarks(vorna::test::keysSettled({&harness}, c.reached.size())), c.reached);
        harness.session().waitIdle();
        for (UINT vk = 1; vk < 255; ++vk)
            EXPECT_FALSE(driver.isDown(vk)) << "key " << vk << " stayed down";
        triggerTimePasses(); // nothing left to decide
        EXPECT_EQ(vorna::test::keysSettled({&harness}, 0), Strings{}) << "nothing more came of it";
    }
}

// The agent's process stops while an output is held, and the user lets the key go: the session
// gives up on the stopped agent's keyboard hook and drops it, and the release goes by. The agent
// runs again and puts its hooks back; the user types on at once, Q and then W: the loss is found
// at Q and recovered before it is handled, so what was held goes up before Q, and W is mapped.
TEST_F(AgentKeystrokes, HooksLostWhileTheUserTypesOnReleaseWhatWasHeldBeforeTheNextKey)
{
    // A is B; G holds Shift and X; F1 holds layer 2, where W is R instead of E.
    QJsonObject library = withRules(vorna::core::defaultLibrary(), 0,
                                    QJsonArray{rule("key_65", "key_66"), rule("key_71", "chord:key_160+key_88"),
                                               rule("key_112", "layer:hold:2"), rule("key_87", "key_69")});
    library = withRules(library, 1, QJsonArray{rule("key_87", "key_82")});
    configureAndWait(library);

    const struct {
        const char* name;
        UINT key;
        Strings held;     // what its press holds down
        Strings released; // what the reinstall releases
    } cases[] = {
        {"a remapped key holding B", 'A', {"+key_66/i"}, {"-key_66/i"}},
        {"a chord output holding Shift and X", 'G', {"+key_160/i", "+key_88/i"}, {"-key_88/i", "-key_160/i"}},
        {"a held layer", VK_F1, {}, {}},
    };
    // Long enough that no call of the running agent comes near it on a loaded machine, short
    // enough for the stopped agent's watchdog.
    vorna::test::changeHookTimeout(harness, 1000);
    int recoveries = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.driver().takeSink();
        harness.driver().keyDown(c.key);
        EXPECT_EQ(keysReached(harness.driver(), c.held.size()), c.held);

        harness.driver().takeSink();
        ASSERT_TRUE(harness.agent().stop());
        harness.driver().send({{vorna::sim::PhysicalEvent::Type::KeyUp, c.key}}, false); // no hook sees it
        EXPECT_TRUE(vorna::test::waitFor([&] { return !agentHasKeyboardHook(); })) << "the stopped hook dropped";
        harness.session().waitIdle();
        harness.agent().signal(SIGCONT);
        ASSERT_TRUE(vorna::test::waitFor([&] { return agentHasKeyboardHook(); })) << "the hook put back";
        // Q once the spare's probe has gone past the lost hook to the system: a key typed between the
        // spare going in and its probe going out (a loaded machine may keep the agent that long)
        // would come ahead of the probe, and the spare passes on what comes before its probe.
        Strings early;
        ASSERT_TRUE(vorna::test::waitFor([&] {
            bool probe = false;
            for (const vorna::sim::SinkEvent& e : harness.driver().takeSink()) {
                if (e.kind != vorna::sim::HookKind::Keyboard)
                    continue;
                probe = probe || e.key.vkCode == vorna::windows::kProbeKey;
                if (e.key.vkCode != vorna::windows::kProbeKey)
                    early.push_back(vorna::test::withMarks(vorna::test::keyText((e.key.flags & LLKHF_UP) ? '-' : '+', e.key.vkCode),
                                                           false, (e.key.flags & LLKHF_INJECTED) != 0));
            }
            return probe;
        })) << "the probe reached the system";
        harness.driver().tap('Q');
        const auto diagnostics = [](const QJsonObject& s) { return s["diagnostics"].toObject(); };
        const QJsonObject state = client->askUntil({{"command", "state"}, {"version", 1}}, [&](const QJsonObject& s) {
            return diagnostics(s)["hookRecoveries"].toInt() > recoveries;
        });
        ASSERT_EQ(diagnostics(state)["hookRecoveries"].toInt(), recoveries + 1);
        ++recoveries;
        EXPECT_EQ(state["error"].toString(), "");
        EXPECT_TRUE(state["active"].toBool());
        harness.driver().tap('W');
        const Strings typed{"-key_" + std::to_string(c.key), "+key_81", "-key_81", "+key_69/i", "-key_69/i"};
        Strings reached = early;
        const std::size_t expected = typed.size() + c.released.size();
        for (const std::string& key : keysReached(harness.driver(), expected > early.size() ? expected - early.size() : 0))
            reached.push_back(key);
        Strings releasedSeen;
        Strings typedSeen;
        for (const std::string& key : reached) {
            const bool released = std::find(c.released.begin(), c.released.end(), key) != c.released.end();
            (released ? releasedSeen : typedSeen).push_back(key);
        }
        // Q is the user's own key, sent again unhandled and handled as it came back, so marked
        // injected.
        for (std::string& key : typedSeen) {
            if (key == "+key_81/i" || key == "-key_81/i")
                key.resize(key.size() - 2);
        }
        EXPECT_EQ(typedSeen, typed);
        EXPECT_EQ(releasedSeen, c.released);
        const Strings plain = vorna::test::withoutInjectedMarks(reached);
        const auto at = [&](const std::string& key) { return std::find(plain.begin(), plain.end(), key) - plain.begin(); };
        for (const std::string& key : vorna::test::withoutInjectedMarks(c.released))
            EXPECT_LT(at(key), at("+key_81")) << key << " not up before Q";
        harness.session().waitIdle();
        for (UINT vk = 1; vk < 255; ++vk)
            EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
    }
}

} // namespace
