// Custom actions in the real agent: a rule whose target is an action, its source pressed on the
// session's keyboard, and what the action did: a text typed into the foreground window, a site
// handed to the shell by a worker process the agent started.
#include "core/library_document.h"
#include "platform/sim/session/desktop_client.h"
#include "platform/win32.h"
#include "tests/core/library_fixture.h"
#include "tests/support/agent_harness.h"
#include "tests/support/built_programs.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace vorna::test {
namespace {

QJsonObject configure(const QJsonObject& library)
{
    return {{"command", "configure"}, {"version", 1}, {"library", library}};
}

class AgentActions : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
        client = harness.connectGreeted();
        ASSERT_TRUE(client);
        sim::WindowRecord window;
        window.processId = 5150;
        window.visible = true;
        window.simulated = true;
        window.title = L"Notes";
        harness.session().setForeground(harness.session().addWindow(window));
    }

    // Configures "A pressed" to run the action and waits until the agent applies it.
    void configureAction(const QJsonObject& action)
    {
        QJsonObject library = edited(core::defaultLibrary(), {"profiles", 0, "layers", 0, "rules"},
                                     QJsonArray{rule("key_65", "action:1")});
        library["actions"] = QJsonArray{action};
        const QJsonObject state = client->askUntil(configure(library), [](const QJsonObject& s) {
            return s["active"].toBool() || !s["error"].toString().isEmpty();
        });
        ASSERT_EQ(state["error"].toString(), QString());
        ASSERT_TRUE(state["active"].toBool());
        harness.driver().takeSink();
    }

    AgentHarness harness;
    std::unique_ptr<RawClient> client;
};

TEST_F(AgentActions, ATextActionTypesItsTextWhenItsSourceIsPressed)
{
    configureAction({{"type", "text"}, {"name", "Greeting"}, {"value", "hi\r\nyo"}});
    harness.driver().tap('A');

    // What reached the system: the text's units as Unicode key events, and not the A itself.
    std::string typed;
    std::vector<DWORD> otherKeys;
    const auto deadline = std::chrono::steady_clock::now() + kConditionLimit;
    const std::string expected = "+h-h+i-i+\r-\r+y-y+o-o";
    while (typed.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        for (const sim::SinkEvent& e : harness.driver().takeSink()) {
            if (e.kind != sim::HookKind::Keyboard)
                continue;
            if (e.key.vkCode != VK_PACKET) {
                otherKeys.push_back(e.key.vkCode);
                continue;
            }
            EXPECT_TRUE(e.key.flags & LLKHF_INJECTED);
            typed += (e.key.flags & LLKHF_UP) ? '-' : '+';
            typed += static_cast<char>(e.key.scanCode);
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(typed, expected);
    EXPECT_TRUE(otherKeys.empty());
}

// A text stops at a modifier the user presses while it is typed, never at one this program's
// own mapping holds: C mapped to Left Shift+X and held through the typing leaves the text whole,
// however the steps fall; the user's own Left Shift cuts it, and the state says so.
TEST_F(AgentActions, ATextIsCutByTheUsersModifierNeverByAMappingsOwn)
{
    const int length = 1600; // 100 steps of 20 ms: time to press a key while it is typed
    QJsonObject library = edited(core::defaultLibrary(), {"profiles", 0, "layers", 0, "rules"},
        QJsonArray{rule("key_65", "action:1"), rule("key_67", "chord:key_160+key_88")});
    library["actions"] = QJsonArray{QJsonObject{{"type", "text"}, {"name", "Long"}, {"value", QString(length, 'k')}}};
    const QJsonObject configured = client->askUntil(configure(library), [](const QJsonObject& s) {
        return s["active"].toBool() || !s["error"].toString().isEmpty();
    });
    ASSERT_TRUE(configured["active"].toBool()) << configured["error"].toString().toStdString();
    harness.driver().takeSink();

    std::size_t typed = 0;
    auto typedAtLeast = [&](std::size_t count) {
        return waitFor([&] { return (typed += typedUnits(harness.driver().takeSink())) >= count; });
    };
    harness.driver().tap('A');
    ASSERT_TRUE(typedAtLeast(1));
    harness.driver().keyDown('C'); // swallowed: the mapping sends its chord instead
    ASSERT_TRUE(waitFor([] { return (GetAsyncKeyState(VK_LSHIFT) & 0x8000) != 0; })) << "the mapping holds Left Shift";
    EXPECT_TRUE(typedAtLeast(std::size_t(length))) << typed << " of " << length;
    harness.driver().keyUp('C');
    const std::optional<QJsonObject> whole = client->ask({{"command", "state"}, {"version", 1}});
    ASSERT_TRUE(whole);
    EXPECT_EQ((*whole)["textCut"].toObject()["count"].toInt(-1), 0);

    typed = 0;
    harness.driver().tap('A');
    ASSERT_TRUE(typedAtLeast(1));
    // Possibly held back behind the typed text, and passed after it: it reaches the system either
    // way. The typing stops at once; the cut is said once Shift is let go.
    harness.driver().keyDown(VK_LSHIFT);
    std::size_t stoppedAt = 0;
    ASSERT_TRUE(waitFor([&] {
        typed += typedUnits(harness.driver().takeSink());
        const bool still = typed == stoppedAt;
        stoppedAt = typed;
        std::this_thread::sleep_for(60ms);
        return still;
    }));
    EXPECT_LT(typed, std::size_t(length)) << "typed on while the user held Shift";
    harness.driver().keyUp(VK_LSHIFT);
    const QJsonObject cut = client->askUntil({{"command", "state"}, {"version", 1}},
        [](const QJsonObject& s) { return s["textCut"].toObject()["count"].toInt() > 0; });
    const QJsonObject last = cut["textCut"].toObject();
    EXPECT_EQ(last["count"].toInt(), 1);
    EXPECT_EQ(last["reason"].toString(), "modifier");
    EXPECT_EQ(last["actionName"].toString(), "Long");
    EXPECT_EQ(last["total"].toInt(), length);
    EXPECT_GT(last["typed"].toInt(), 0);
    EXPECT_LT(last["typed"].toInt(), length);
}

// Units typed after the first down of `key` among what reached the system.
std::size_t unitsTypedAfter(const std::vector<sim::SinkEvent>& sink, DWORD key)
{
    const auto press = std::find_if(sink.begin(), sink.end(), [&](const sim::SinkEvent& e) {
        return e.kind == sim::HookKind::Keyboard && e.key.vkCode == key && (e.key.flags & LLKHF_UP) == 0;
    });
    return press == sink.end() ? 0 : typedUnits(std::vector<sim::SinkEvent>(press, sink.end()));
}

// Every modifier press the user makes while a text is typed stops it, however short: here each
// press is down and up again before any step of the text can look at what is held. At most one
// step of the text (16 units) reaches the system after the press, also where the input stream
// cannot keep up with the typing: another program's hook ahead takes its time over every key,
// as a loaded machine does, and a press then waits behind whatever the text has sent.
TEST_F(AgentActions, EveryShortModifierPressStopsTheText)
{
    const int length = 4096;
    configureAction({{"type", "text"}, {"name", "Long"}, {"value", QString(length, 'k')}});
    const struct {
        const char* name;
        std::vector<UINT> keys; // pressed in order, released in reverse
    } presses[] = {
        {"Left Shift", {VK_LSHIFT}}, {"Right Ctrl", {VK_RCONTROL}}, {"Left Alt", {VK_LMENU}},
        {"Right Shift", {VK_RSHIFT}}, {"Left Win", {VK_LWIN}}, {"Ctrl+S", {VK_LCONTROL, 'S'}},
    };
    int cuts = 0;
    for (const char* slowHookMs : {"", "2"}) {
        std::unique_ptr<ChildProcess> slow;
        if (*slowHookMs != 0) {
            slow = std::make_unique<ChildProcess>(
                std::vector<std::string>{builtProgram("tests/platform", "sim_peer"), "slow-hook", slowHookMs});
            ASSERT_TRUE(waitFor([&] {
                const std::vector<sim::HookInfo> hooks = harness.session().hooks();
                return std::any_of(hooks.begin(), hooks.end(),
                    [&](const sim::HookInfo& hook) { return hook.processId == DWORD(slow->pid()); });
            })) << "the slow hook";
        }
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string(press.name) + (slow ? " behind a slow hook" : ""));
            std::vector<sim::SinkEvent> reached;
            const auto take = [&] {
                const std::vector<sim::SinkEvent> sink = harness.driver().takeSink();
                reached.insert(reached.end(), sink.begin(), sink.end());
            };
            harness.driver().tap('A');
            ASSERT_TRUE(waitFor([&] { return take(), typedUnits(reached) > 0; }));
            for (const UINT key : press.keys)
                harness.driver().keyDown(key);
            for (auto key = press.keys.rbegin(); key != press.keys.rend(); ++key)
                harness.driver().keyUp(*key);
            ++cuts;
            const QJsonObject state = client->askUntil({{"command", "state"}, {"version", 1}},
                [&](const QJsonObject& s) { return s["textCut"].toObject()["count"].toInt() >= cuts; });
            const QJsonObject cut = state["textCut"].toObject();
            ASSERT_EQ(cut["count"].toInt(), cuts) << "the text was typed whole";
            EXPECT_EQ(cut["reason"].toString(), "modifier");
            EXPECT_LT(cut["typed"].toInt(), length);
            EXPECT_TRUE(state["active"].toBool()) << "a modifier stops the text, not the mappings";
            harness.session().waitIdle();
            take();
            EXPECT_LE(unitsTypedAfter(reached, press.keys.front()), 16u);
        }
    }
}

// The emergency chord pressed while a text is typed stops the text and the mappings, and the
// chord is the reason given each time: its Ctrl and Alt are not a modifier typed into the text,
// whether they are let go at once or held a while.
TEST_F(AgentActions, TheEmergencyChordIsTheReasonATextStopsEveryTime)
{
    const int length = 1600;
    const QJsonObject action{{"type", "text"}, {"name", "Long"}, {"value", QString(length, 'k')}};
    int cuts = 0;
    for (const auto hold : {0ms, 150ms, 0ms, 60ms}) {
        SCOPED_TRACE(hold.count());
        configureAction(action);
        std::size_t typed = 0;
        harness.driver().tap('A');
        ASSERT_TRUE(waitFor([&] { return (typed += typedUnits(harness.driver().takeSink())) > 0; }));
        harness.driver().keyDown(VK_LCONTROL);
        harness.driver().keyDown(VK_LMENU);
        std::this_thread::sleep_for(hold);
        harness.driver().tap(VK_F12);
        std::this_thread::sleep_for(hold);
        harness.driver().keyUp(VK_LMENU);
        harness.driver().keyUp(VK_LCONTROL);
        ++cuts;
        // The text's cut and the pause are two facts of one stop: a text step can report the cut
        // a tick before the tick that stops the mappings, so the state is read until both show.
        const QJsonObject state = client->askUntil({{"command", "state"}, {"version", 1}}, [&](const QJsonObject& s) {
            return s["textCut"].toObject()["count"].toInt() >= cuts && s["pausedBy"].toString() == "chord";
        });
        SCOPED_TRACE(testing::PrintToString(state));
        SCOPED_TRACE(std::to_string(harness.session().droppedHooks()) + " hooks dropped by the session");
        const QJsonObject cut = state["textCut"].toObject();
        ASSERT_EQ(cut["count"].toInt(), cuts);
        EXPECT_EQ(cut["reason"].toString(), "chord");
        EXPECT_LT(cut["typed"].toInt(), length);
        EXPECT_EQ(state["pausedBy"].toString(), "chord");
    }
}

TEST_F(AgentActions, AWebsiteActionIsOpenedByAWorkerProcess)
{
    configureAction({{"type", "website"}, {"name", "Docs"}, {"value", "https://example.com/docs"}});
    sim::DesktopClient desktop(harness.session());
    desktop.shellLog(true);
    harness.driver().tap('A');
    std::vector<sim::ShellRecord> log;
    waitFor([&] { return !(log = desktop.shellLog(true)).empty(); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].file, L"https://example.com/docs");
    EXPECT_EQ(log[0].verb, L"open");
    EXPECT_NE(log[0].processId, 0u);
    EXPECT_EQ(log[0].error, 0u);
}

// A program an application action starts outlives the worker that started it. It gets null
// standard handles: what it writes before the worker's reply does not reach the reply, and what
// it writes after the worker has gone and the agent has closed its pipes does not kill it.
TEST_F(AgentActions, AStartedProgramWritesFreelyBeforeTheReplyAndAfterTheWorkerIsGone)
{
    QTemporaryDir drive;
    const QString started = drive.filePath(QStringLiteral("started"));
    const QString go = drive.filePath(QStringLiteral("go"));
    const QString survived = drive.filePath(QStringLiteral("survived"));
    ASSERT_TRUE(QDir(drive.path()).mkpath(QStringLiteral("Tools")));
    QFile script(drive.filePath(QStringLiteral("Tools/noisy.exe")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // It writes at once, then waits (as long as a condition wait may) for the test to say go.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "echo early; echo early >&2\n"
                                ": > '%1'\n"
                                "i=0; while [ ! -e '%2' ] && [ $i -lt 12000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                "echo late; echo late >&2\n"
                                ": > '%3'\n")
                     .arg(started, go, survived)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    sim::DesktopClient(harness.session()).setDrive(L'C', drive.path().toStdString());

    configureAction({{"type", "application"}, {"name", "Noisy"}, {"value", "C:\\Tools\\noisy.exe"}});
    ASSERT_TRUE(client->request({{"command", "observe"}, {"version", 1}, {"enabled", true}}));
    harness.driver().tap('A');

    // The worker's reply arrives whole, after the worker has ended.
    QJsonObject result;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<QJsonObject> trace = client->readMessageOfType("trace");
        if (!trace)
            return true; // the wait below says what is missing
        for (const QJsonValue& event : trace->value("events").toArray()) {
            if (event.toObject().value("actionName").toString() == "Noisy")
                result = event.toObject();
        }
        return !result.isEmpty();
    }));
    ASSERT_FALSE(result.isEmpty()) << "no result of the action";
    EXPECT_EQ(result.value("result").toInt(), 10);
    EXPECT_EQ(result.value("detail").toString(), QString::fromUtf8("Приложение запущено / Application launched"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(started); }));

    // The program writes again once the worker is gone, and lives on.
    QFile(go).open(QIODevice::WriteOnly);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(survived); })) << "the program died writing";
    EXPECT_EQ(harness.agentErrors().find("early"), std::string::npos) << harness.agentErrors();
    EXPECT_EQ(harness.agentErrors().find("late"), std::string::npos) << harness.agentErrors();
}

} // namespace
} // namespace vorna::test
