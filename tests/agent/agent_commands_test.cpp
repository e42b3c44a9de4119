// A client drives a real agent: configure and apply with their trials, input typed through the
// session and what reached the system, observation, key capture, automatic and macro profile
// switching.
#include "core/library_document.h"
#include "platform/win32.h"
#include "tests/core/library_fixture.h"
#include "tests/support/agent_harness.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using vorna::sim::FailPoint;
using vorna::sim::Failure;
using vorna::sim::SinkEvent;
using vorna::sim::WindowRecord;
using vorna::test::AgentHarness;
using vorna::test::edited;
using vorna::test::keysReached;
using vorna::test::libraryWithProfiles;
using vorna::test::RawClient;
using vorna::test::rule;

namespace {

// Asked again and again by stateWhen; every request in this file carries version 1 the same way.
const QJsonObject kState{{"command", "state"}, {"version", 1}};
// The error a state must carry once an unconfirmed trial has been stopped by the clock; it is
// compared exactly, so a change to the agent's wording must be made here too.
const QString kTrialText = "Пробное назначение отменено по таймеру.";

// The agent answers a configure with a state whose error, configured, documentHash and
// trialSeconds fields ConfigureTable checks row by row.
QJsonObject configure(const QJsonObject& library)
{
    return {{"command", "configure"}, {"version", 1}, {"library", library}};
}

// Maps one source to one target. In ApplyTrialTable a "blocked" target starts a 15 s trial, while
// mouse_left to itself and key_65 to key_66 start none.
QJsonObject apply(const char* source, const char* target)
{
    return {{"command", "apply"}, {"version", 1}, {"source", source}, {"target", target}};
}

// Takes a QJsonValue rather than a bool, so that ObserveRefusals can send the string "true" and
// see it refused as an invalid flag.
QJsonObject observe(const QJsonValue& enabled)
{
    return {{"command", "observe"}, {"version", 1}, {"enabled", enabled}};
}

// Replaces the whole rules array of one layer of one profile; the path is passed as keys and
// indexes, in that order.
QJsonObject withRules(const QJsonObject& library, int profile, int layer, const QJsonArray& rules)
{
    return edited(library, {"profiles", profile, "layers", layer, "rules"}, rules);
}

// The hash the agent must report as documentHash: SHA-256 of the compact form, as lowercase hex.
// Equal libraries give equal strings, which the end of ConfigureTable relies on.
QString sha256(const QJsonObject& library)
{
    return QString::fromLatin1(QCryptographicHash::hash(vorna::test::compact(library), QCryptographicHash::Sha256).toHex());
}

// Asks for the state until `condition` holds; the last state read.
QJsonObject stateWhen(RawClient& client, const std::function<bool(const QJsonObject&)>& condition,
                      std::chrono::milliseconds limit = vorna::test::kConditionLimit)
{
    // Past the deadline the loop ends even if the condition never held; callers check the returned
    // state themselves, so a timeout shows up as a failed expectation naming the last values read.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QJsonObject state;
    while (std::chrono::steady_clock::now() < deadline) {
        // A failed ask keeps the previous state, so the condition sees the last good reply; before
        // any reply it sees an empty object.
        if (const std::optional<QJsonObject> reply = client.ask(kState))
            state = *reply;
        if (condition(state))
            break;
        // The 20 ms pause keeps the loop from flooding the agent with requests.
        std::this_thread::sleep_for(20ms);
    }
    return state;
}

bool notPending(const QJsonObject& state)
{
    // The default of true means a state without "pending" counts as still pending; only an
    // explicit false passes.
    return !state["pending"].toBool(true);
}

// Each test starts its own agent and connects one greeted client; an ASSERT failing in SetUp stops
// the test before its body runs.
class AgentCommands : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
        client = harness.connectGreeted();
        ASSERT_TRUE(client);
    }

    // The pid decides who owns the window: automatic profile matching and the capture refusal
    // below both depend on it.
    HWND foregroundWindowOf(DWORD pid, const wchar_t* title = L"Window") { return harness.showForegroundWindow(pid, title); }

    AgentHarness harness;
    std::unique_ptr<RawClient> client;
};

} // namespace

TEST_F(AgentCommands, ConfigureTable)
{
    // Profile 0, layer 0 of the default library, with one rule turning key_65 into key_66.
    const QJsonObject ordinary = withRules(vorna::core::defaultLibrary(), 0, 0, {rule("key_65", "key_66")});
    QJsonObject invalid = ordinary;
    // Schema version 99 makes the library invalid; validateLibrary also fills invalidText, the
    // exact error the agent is expected to report for it.
    invalid["schemaVersion"] = 99;
    QString invalidText;
    // Proves the row really is invalid before the agent is asked, so the row cannot pass by
    // accident.
    ASSERT_FALSE(vorna::core::validateLibrary(invalid, invalidText));
    // Four profiles, with motion settings that invert X in layer 6 of profile 3; the row expects
    // this change to start a 15 s trial.
    const QJsonObject cursorInverted =
        edited(libraryWithProfiles(4), {"profiles", 3, "layers", 6, "motion"}, vorna::test::motionSettings({{"invertX", true}}));

    const struct {
        const char* name;
        QJsonObject library;
        QString error;
        QString hash; // empty: the previous one stays
        int trialSeconds;
    } rows[] = {
        {"an ordinary key", ordinary, "", sha256(ordinary), 0},
        {"an invalid library", invalid, invalidText, "", 0},
        {"the cursor inverted in layer 7 of profile 3", cursorInverted, "", sha256(cursorInverted), 15},
    };
    // Carries the hash a row left behind: the invalid row expects the agent to keep the previous
    // document, so its expected hash is sha256(ordinary).
    QString lastHash;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString expectedHash = row.hash.isEmpty() ? lastHash : row.hash;
        // The condition requires both the error and the hash, so a state left over from the
        // previous row is not taken as this row's answer.
        const QJsonObject state = client->askUntil(configure(row.library), [&](const QJsonObject& s) {
            return s["error"].toString() == row.error && s["documentHash"].toString() == expectedHash;
        });
        EXPECT_EQ(state["error"].toString(), row.error);
        EXPECT_TRUE(state["configured"].toBool());
        EXPECT_EQ(state["documentHash"].toString(), expectedHash);
        // The default of -1 makes a missing trialSeconds fail instead of reading as 0.
        EXPECT_EQ(state["trialSeconds"].toInt(-1), row.trialSeconds);
        lastHash = expectedHash;
    }
    // The same library twice gives the same hash.
    const QJsonObject again = client->askUntil(configure(ordinary), [&](const QJsonObject& st) {
        return st["documentHash"].toString() == sha256(ordinary);
    });
    // Configuring a library already in force must report the same hash again.
    EXPECT_EQ(again["documentHash"].toString(), sha256(ordinary));
}

// The answer to a request carries its "requestId"; the states the agent pushes on its own, read
// before or after it, carry none.
TEST_F(AgentCommands, TheAnswerToARequestCarriesItsRequestIdAndPushedStatesNone)
{
    QJsonObject request = configure(withRules(vorna::core::defaultLibrary(), 0, 0, {rule("key_65", "key_66")}));
    // Any string works as the id; the test only checks that it comes back unchanged.
    request["requestId"] = "41";
    ASSERT_TRUE(client->request(request));
    std::optional<QJsonObject> answer;
    // Skips the states the agent pushes on its own, which carry no requestId, until the answer to
    // this request arrives.
    for (answer = client->readMessageOfType("state"); answer && !answer->contains("requestId");)
        answer = client->readMessageOfType("state");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["requestId"].toString(), "41");
    EXPECT_TRUE((*answer)["configured"].toBool());
    EXPECT_TRUE((*answer)["error"].toString().isEmpty());
    // A state pushed after the answer must not repeat the request's id.
    const std::optional<QJsonObject> pushed = client->stateAfterNextTick();
    ASSERT_TRUE(pushed);
    EXPECT_FALSE(pushed->contains("requestId"));
}

TEST_F(AgentCommands, ApplyTrialTable)
{
    const struct {
        const char* source;
        const char* target;
        int trialSeconds;
    } rows[] = {{"mouse_left", "mouse_left", 0}, {"mouse_left", "blocked", 15}, {"key_65", "key_66", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " to " + row.target);
        // Matching on both source and target keeps the previous row's state from being taken as
        // this row's answer.
        const QJsonObject state = client->askUntil(apply(row.source, row.target), [&](const QJsonObject& s) {
            return s["source"].toString() == row.source && s["target"].toString() == row.target;
        });
        EXPECT_EQ(state["error"].toString(), "");
        EXPECT_EQ(state["trialSeconds"].toInt(-1), row.trialSeconds);
        EXPECT_EQ(state["source"].toString(), row.source);
    }
}

TEST_F(AgentCommands, AConfirmedTrialStaysAndAnUnconfirmedOneIsStoppedWithTheTrialText)
{
    // Confirmed before the limit: the mapping outlives the trial period.
    std::uint64_t start = harness.sessionNowMs();
    // A mapping counts as in force once the state names its source and is no longer pending.
    const auto inForce = [](const char* source) {
        return [source](const QJsonObject& s) { return s["source"].toString() == source && notPending(s); };
    };
    // Checks the returned state again, because askUntil hands back its last state even when the
    // condition never held.
    ASSERT_TRUE(inForce("mouse_left")(client->askUntil(apply("mouse_left", "blocked"), inForce("mouse_left"))));
    // The session clock also runs on in real time: the confirm lands seconds before the limit,
    // so that a loaded machine's delay before the agent reads it cannot carry it past.
    harness.advanceClockTo(start + 10000);
    ASSERT_TRUE(client->ask(QJsonObject{{"command", "confirm"}, {"version", 1}}));
    // After the confirm, trialSeconds falls to 0: no trial is counting down any more.
    QJsonObject state = stateWhen(*client, [](const QJsonObject& s) { return s["trialSeconds"].toInt(-1) == 0; });
    EXPECT_EQ(state["trialSeconds"].toInt(-1), 0);
    // 20 s after the apply is past the 15 s limit, so a mapping still active here was kept by the
    // confirm.
    harness.advanceClockTo(start + 20000);
    // A tick after the step has judged the trial on the new time.
    state = client->stateAfterNextTick().value_or(QJsonObject());
    // Still active after the clock passed the limit: the confirm kept the mapping.
    EXPECT_TRUE(state["active"].toBool());
    EXPECT_EQ(state["error"].toString(), "");

    // Not confirmed: the first tick past the limit stops it.
    start = harness.sessionNowMs();
    ASSERT_TRUE(inForce("mouse_right")(client->askUntil(apply("mouse_right", "blocked"), inForce("mouse_right"))));
    // Exactly the 15 s limit, so the next tick stops the unconfirmed mapping.
    harness.advanceClockTo(start + 15000);
    state = stateWhen(*client, [](const QJsonObject& s) { return s["error"].toString() == kTrialText; });
    EXPECT_EQ(state["error"].toString(), kTrialText);
    // The default of true makes a missing "active" fail rather than pass.
    EXPECT_FALSE(state["active"].toBool(true));
    EXPECT_EQ(state["trialSeconds"].toInt(-1), 0);
}

TEST_F(AgentCommands, ARemappedKeyTypedInTheSessionReachesTheSystemAsItsTargetAndIsTraced)
{
    // A second greeted client observes, so the trace and held messages are read from it while the
    // first client configures.
    auto observer = harness.connectGreeted();
    ASSERT_TRUE(observer);
    ASSERT_TRUE(observer->askUntil(observe(true), [](const QJsonObject& s) { return s["observing"].toBool(); })["observing"].toBool());
    const QJsonObject library = withRules(vorna::core::defaultLibrary(), 0, 0, {rule("key_65", "key_66")});
    ASSERT_TRUE(client->ask(configure(library)));
    const QJsonObject state = stateWhen(*client, [](const QJsonObject& s) { return s["active"].toBool(); });
    ASSERT_TRUE(state["active"].toBool());
    // Clears what reached the system earlier, so keysReached sees only the tap below.
    harness.driver().takeSink();

    harness.driver().tap('A');
    // Both the down and the up of 'A' reach the system as key_66, and nothing arrives as key_65.
    EXPECT_EQ(keysReached(harness.driver(), 2), (std::vector<std::string>{"+key_66/i", "-key_66/i"}));

    bool traced = false;
    // Reads up to 200 trace messages; each must arrive within the limit, so a silent agent fails
    // here rather than hanging.
    for (int i = 0; i < 200 && !traced; ++i) {
        const std::optional<QJsonObject> trace = observer->readMessageOfType("trace", vorna::test::kConditionLimit);
        ASSERT_TRUE(trace);
        for (const QJsonValue& event : (*trace)["events"].toArray()) {
            const QJsonObject e = event.toObject();
            // The source key's own event must be marked suppressed, since only its target reached
            // the system.
            if (e["id"].toString() == "key_65" && e["suppressed"].toBool()) {
                traced = true;
                // The name of the default library's only profile.
                EXPECT_EQ(e["profile"].toString(), "Глобальный");
                EXPECT_EQ(e["matchedRule"].toObject()["target"].toString(), "key_66");
            }
        }
    }
    EXPECT_TRUE(traced);
    // A "held" message must also reach the observer.
    EXPECT_TRUE(observer->readMessageOfType("held", vorna::test::kConditionLimit));
}

// The trace names the rules of the generation a record came from: after a configure that
// changes the rule, the event carries the new target, never one cached for the old library.
TEST_F(AgentCommands, TheTraceAfterAReconfigureNamesTheNewRule)
{
    auto observer = harness.connectGreeted();
    ASSERT_TRUE(observer);
    ASSERT_TRUE(observer->askUntil(observe(true), [](const QJsonObject& s) { return s["observing"].toBool(); })["observing"].toBool());
    // The target of the first traced rule match on key_65 of a generation other than `earlier`.
    const auto traced = [&](const QString& earlier) -> std::pair<QString, QString> {
        // Gives up after 200 trace messages without a match.
        for (int i = 0; i < 200; ++i) {
            const std::optional<QJsonObject> trace = observer->readMessageOfType("trace", vorna::test::kConditionLimit);
            // A timeout returns an empty pair, so the caller's check of the target fails visibly.
            if (!trace)
                return {};
            for (const QJsonValue& event : (*trace)["events"].toArray()) {
                const QJsonObject e = event.toObject();
                // Only events that carry a rule context and come from a generation other than the
                // earlier one count; events left over from the previous round are passed by.
                if (e["id"].toString() == "key_65" && e.contains("ruleContext") && e["revision"].toString() != earlier)
                    return {e["matchedRule"].toObject()["target"].toString(), e["revision"].toString()};
            }
        }
        return {};
    };
    // Starts empty, so the first round accepts any generation.
    QString revision;
    for (const char* target : {"key_66", "key_67"}) {
        const QJsonObject library = withRules(vorna::core::defaultLibrary(), 0, 0, {rule("key_65", target)});
        ASSERT_TRUE(client->ask(configure(library)));
        // Waits until the engine is active and nothing is pending, so the tap meets the newly
        // configured rule.
        const QJsonObject state = stateWhen(*client, [](const QJsonObject& s) { return s["active"].toBool() && notPending(s); });
        ASSERT_TRUE(state["active"].toBool());
        harness.driver().tap('A');
        const auto [tracedTarget, tracedRevision] = traced(revision);
        EXPECT_EQ(tracedTarget, QString::fromLatin1(target));
        // Remembered so that the second round ignores any events of the first round's generation.
        revision = tracedRevision;
    }
}

TEST_F(AgentCommands, ObserveRefusals)
{
    // The string "true" is not a boolean, so the agent refuses it.
    QJsonObject state = client->askUntil(observe("true"), [](const QJsonObject& s) { return !s["error"].toString().isEmpty(); });
    EXPECT_EQ(state["error"].toString(), "Invalid observation flag");
    // The default of true makes a missing "observing" fail.
    EXPECT_FALSE(state["observing"].toBool(true));

    // The error the agent must report once its watchdog process is gone.
    const QString gone = "Сторожевой процесс недоступен. Перезапустите программу.";
    ::kill(pid_t(state["watchdogPid"].toInt()), SIGKILL);
    // Waits until the agent has noticed that the killed watchdog is gone.
    state = stateWhen(*client, [&](const QJsonObject& s) { return s["error"].toString() == gone; });
    ASSERT_EQ(state["error"].toString(), gone);
    // Refused: it never observes, in its answer or the tick after it.
    state = client->ask(observe(true)).value_or(QJsonObject());
    EXPECT_EQ(state["error"].toString(), gone);
    EXPECT_FALSE(state["observing"].toBool(true));
    state = client->stateAfterNextTick().value_or(QJsonObject());
    EXPECT_EQ(state["error"].toString(), gone);
    EXPECT_FALSE(state["observing"].toBool(true));
}

// Who paused is named only while the pause is still why nothing runs: a refusal since takes its
// place, and a start that later clears the refusal's error (observation) does not bring it back.
TEST_F(AgentCommands, WhoPausedIsNotNamedAgainAfterARefusal)
{
    // Schema version 99 makes the configure below a refused one.
    QJsonObject invalid = vorna::core::defaultLibrary();
    invalid["schemaVersion"] = 99;
    const struct {
        const char* name;
        std::vector<QJsonObject> after;
        const char* pausedBy;
    } rows[] = {
        {"the pause alone", {}, "window"},
        {"observation started after the pause", {observe(true)}, "window"},
        {"a refused configure", {configure(invalid)}, ""},
        {"a refused configure, then observation started", {configure(invalid), observe(true)}, ""},
        {"a refused apply, then observation started", {apply("key_65", "nothing"), observe(true)}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The pause stops the engine, so observing starts it again and clears the error.
        ASSERT_TRUE(client->ask({{"command", "panic"}, {"version", 1}, {"pausedBy", "window"}}));
        for (const QJsonObject& request : row.after)
            ASSERT_TRUE(client->ask(request));
        const QJsonObject state = client->stateAfterNextTick().value_or(QJsonObject());
        // "<missing>" tells a missing field from an empty one: rows expecting "" need the field
        // present but empty.
        EXPECT_EQ(state["pausedBy"].toString("<missing>"), QLatin1String(row.pausedBy));
        // Whatever followed the pause, the engine must not be running.
        EXPECT_FALSE(state["active"].toBool(true));
    }
}

TEST_F(AgentCommands, CaptureIsRefusedUnlessTheClientsOwnWindowIsInFront)
{
    // Pid 4000001 is not this process, so the client does not own this window.
    const HWND other = foregroundWindowOf(4000001, L"Other program");
    // Windows are sent as the decimal value of the handle.
    const auto number = [](HWND w) { return QString::number(quintptr(w)); };
    const struct {
        const char* name;
        QString window;
        QString request;
    } rows[] = {
        {"no window", "0", "5"},
        {"not a number", "abc", "5"},
        {"request 0", number(other), "0"},
        {"another process's window", number(other), "5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(client->request({{"command", "captureKeys"}, {"version", 1}, {"window", row.window}, {"request", row.request}}));
        // The tick's periodic state may come first.
        const std::optional<QJsonObject> reply = client->readMessageOfType("keyCapture");
        ASSERT_TRUE(reply);
        // Every refused row, whatever the cause, gets status 4 and the same error text.
        EXPECT_EQ(*reply, (QJsonObject{{"type", "keyCapture"}, {"request", row.request}, {"status", 4},
                                       {"error", "Откройте окно настройки перед записью сочетания"}}));
    }
}

TEST_F(AgentCommands, CtrlShiftACapturedThroughTheSession)
{
    // Owned by this process, so the capture is allowed.
    const HWND own = foregroundWindowOf(DWORD(::getpid()), L"Settings");
    ASSERT_TRUE(client->request(
        {{"command", "captureKeys"}, {"version", 1}, {"window", QString::number(quintptr(own))}, {"request", "42"}}));
    // The backend is capturing once it says so.
    std::optional<QJsonObject> progress = client->readMessageOfType("keyCapture");
    ASSERT_TRUE(progress);
    // Skips progress messages until status 2, which the test takes to mean capture has begun.
    while ((*progress)["status"].toInt() != 2) {
        progress = client->readMessageOfType("keyCapture");
        ASSERT_TRUE(progress);
    }
    // Ctrl, then Shift, then A go down, and are let go in the reverse order.
    harness.driver().keyDown(VK_LCONTROL);
    harness.driver().keyDown(VK_LSHIFT);
    harness.driver().keyDown('A');
    harness.driver().keyUp('A');
    harness.driver().keyUp(VK_LSHIFT);
    harness.driver().keyUp(VK_LCONTROL);
    QJsonObject last;
    // Reads at most 20 messages and stops at the first whose status is not 2 and whose keys are no
    // longer held.
    for (int i = 0; i < 20; ++i) {
        const std::optional<QJsonObject> next = client->readMessageOfType("keyCapture");
        ASSERT_TRUE(next);
        last = *next;
        if (last["status"].toInt() != 2 && !last["held"].toBool())
            break;
    }
    EXPECT_EQ(last["request"].toString(), "42");
    EXPECT_EQ(last["status"].toInt(), 3);
    // Keys in press order: VK_LCONTROL (162), VK_LSHIFT (160) and 'A' (65).
    EXPECT_EQ(last["keys"].toArray(), (QJsonArray{"key_162", "key_160", "key_65"}));
    EXPECT_FALSE(last["held"].toBool(true));
    // Nothing of it reached the system: a key typed afterwards does, and A never came before it.
    harness.driver().keyDown('Z');
    harness.driver().keyUp('Z');
    // The up of key_90, which is 'Z'.
    const auto isMarker = [](const std::string& key) { return key.rfind("-key_90", 0) == 0; };
    std::vector<std::string> reached;
    while (std::none_of(reached.begin(), reached.end(), isMarker)) {
        const std::vector<std::string> more = keysReached(harness.driver(), 1);
        // An empty read means nothing more arrived in time, and the loop ends without the marker.
        if (more.empty())
            break;
        reached.insert(reached.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(std::any_of(reached.begin(), reached.end(), isMarker)) << "the key typed after the capture never arrived";
    for (const std::string& key : reached)
        EXPECT_NE(key.substr(1, 2), "65") << key;
}

TEST_F(AgentCommands, TheForegroundApplicationChoosesTheProfile)
{
    // Profile 1 is bound to editor.exe; automatic mode lets the foreground application pick the
    // profile.
    QJsonObject library = libraryWithProfiles(2);
    library["automatic"] = true;
    library = edited(library, {"profiles", 1, "application"}, "C:\\Apps\\editor.exe");
    // The processes are registered with the session so that each window's pid resolves to an
    // executable.
    harness.session().addProcess({4100001, L"C:\\Apps\\editor.exe"});
    harness.session().addProcess({4100002, L"C:\\Apps\\other.exe"});
    const QJsonObject configured = client->askUntil(configure(library), [](const QJsonObject& s) { return s["configured"].toBool(); });
    ASSERT_EQ(configured["error"].toString(), "");
    EXPECT_EQ(configured["contextReason"].toString(), "Автоматический выбор по приложению");

    foregroundWindowOf(4100001, L"Document");
    // A window of the editor's pid brings in Profile 1.
    QJsonObject state = stateWhen(*client, [](const QJsonObject& s) { return s["profileName"].toString() == "Profile 1"; });
    EXPECT_EQ(state["profileName"].toString(), "Profile 1");
    EXPECT_EQ(state["contextReason"].toString(), "Активное окно: C:\\Apps\\editor.exe");

    foregroundWindowOf(4100002, L"Other");
    // A process that no profile names falls back to the default library's first profile.
    state = stateWhen(*client, [](const QJsonObject& s) { return s["profileName"].toString() == "Глобальный"; });
    EXPECT_EQ(state["profileName"].toString(), "Глобальный");
    EXPECT_EQ(state["contextReason"].toString(), "Глобальный профиль: условия приложения/окна не совпали");
}

TEST_F(AgentCommands, AMacrosPreviousProfileStepFromTheFirstOfThreeLandsOnTheLast)
{
    QJsonObject library = libraryWithProfiles(3);
    // A one-step macro, run once, that switches to the previous profile.
    library["macros"] = QJsonArray{QJsonObject{
        {"name", "Back"}, {"mode", "once"}, {"repeat", 1},
        {"steps", QJsonArray{QJsonObject{{"type", "profile"}, {"input", "previous"}, {"ms", 0}}}}}};
    // Pressing key_65 runs the library's only macro.
    library = withRules(library, 0, 0, {rule("key_65", "macro:1")});
    // Observation is switched on so that trace messages reach this client.
    ASSERT_TRUE(client->askUntil(observe(true), [](const QJsonObject& s) { return s["observing"].toBool(); })["observing"].toBool());
    const QJsonObject configured = client->askUntil(configure(library), [](const QJsonObject& s) { return s["configured"].toBool(); });
    ASSERT_EQ(configured["error"].toString(), "");
    ASSERT_TRUE(stateWhen(*client, [](const QJsonObject& s) { return s["active"].toBool(); })["active"].toBool());

    harness.driver().tap('A');
    bool announced = false;
    for (int i = 0; i < 500 && !announced; ++i) {
        const std::optional<QJsonObject> trace = client->readMessageOfType("trace", vorna::test::kConditionLimit);
        ASSERT_TRUE(trace);
        for (const QJsonValue& event : (*trace)["events"].toArray())
            announced = announced || (event.toObject()["kind"].toInt() == 4 && event.toObject()["result"].toInt() == 12);
    }
    EXPECT_TRUE(announced);
    // Stepping back from the first of three profiles wraps around to the last one, Profile 2.
    const QJsonObject state = stateWhen(*client, [](const QJsonObject& s) { return s["profileName"].toString() == "Profile 2"; });
    EXPECT_EQ(state["profileName"].toString(), "Profile 2");
    EXPECT_EQ(state["contextReason"].toString(), "Макрос закрепил профиль. Применение набора вернёт выбранный режим.");
}

TEST(AgentWithoutForegroundTracking, AutomaticProfilesAreRefused)
{
    AgentHarness harness;
    // SetWinEventHook fails with access denied before the agent starts, so it has no way to follow
    // the foreground window.
    harness.session().setFailure(FailPoint::SetWinEventHook, Failure{ERROR_ACCESS_DENIED, -1, 0});
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    QJsonObject greeting;
    auto client = harness.connectGreeted(&greeting);
    ASSERT_TRUE(client);
    // The greeting says at once that the foreground context is unavailable; the default of true
    // makes a missing field fail.
    EXPECT_FALSE(greeting["contextAvailable"].toBool(true));
    QJsonObject library = vorna::core::defaultLibrary();
    library["automatic"] = true;
    // Automatic profile selection needs that context, so the configure is refused and nothing is
    // configured.
    const QJsonObject state = client->askUntil(configure(library), [](const QJsonObject& s) { return !s["error"].toString().isEmpty(); });
    EXPECT_EQ(state["error"].toString(), "Недоступно определение активного приложения");
    EXPECT_FALSE(state["configured"].toBool(true));
}

// A desktop without an active window is a state like any other: the context's refreshes every
// 100 ms do not count as focus changes, which would reset the engine and let go of what it holds.
TEST_F(AgentCommands, WithNoWindowInFrontAToggledOutputAndAHoldMacroStayDown)
{
    QJsonObject library = vorna::core::defaultLibrary();
    // A hold macro: F goes down, a 60 s wait keeps it down, and F comes up only at the end.
    library["macros"] = QJsonArray{QJsonObject{{"name", "Hold F"}, {"mode", "hold"}, {"repeat", 1},
        {"steps", QJsonArray{QJsonObject{{"type", "down"}, {"input", "key_70"}, {"ms", 20}},
                             QJsonObject{{"type", "wait"}, {"input", ""}, {"ms", 60000}},
                             QJsonObject{{"type", "up"}, {"input", "key_70"}, {"ms", 20}}}}}};
    // T toggles K; holding D runs the hold macro.
    library = withRules(library, 0, 0, {rule("key_84", "toggle:key_75"), rule("key_68", "macro:1")});
    // No window in front at all.
    harness.session().setForeground(nullptr);
    // Waits until the state shows no foreground executable, so the no-window state is in place
    // before the configure.
    ASSERT_EQ(stateWhen(*client, [](const QJsonObject& s) { return s["foregroundExecutable"].toString().isEmpty(); })
                  ["foregroundExecutable"].toString(), "");
    const QJsonObject configured = client->askUntil(configure(library), [](const QJsonObject& s) { return s["active"].toBool(); });
    ASSERT_TRUE(configured["active"].toBool()) << configured["error"].toString().toStdString();

    // The tap of T toggles K down; D held keeps the macro, and with it F, down.
    harness.driver().tap('T');
    harness.driver().keyDown('D');
    ASSERT_TRUE(vorna::test::waitFor([&] { return harness.driver().isDown('K') && harness.driver().isDown('F'); }))
        << "K " << harness.driver().isDown('K') << ", F " << harness.driver().isDown('F');
    // Several context refreshes later (a state is pushed every tenth tick of 20 ms, a refresh
    // runs every fifth) both are still down.
    for (int push = 0; push < 3; ++push)
        ASSERT_TRUE(client->stateAfterNextTick());
    // Lets any release the agent might inject land before the keys are checked.
    harness.session().waitIdle();
    EXPECT_TRUE(harness.driver().isDown('K')) << "the toggled output was let go";
    EXPECT_TRUE(harness.driver().isDown('F')) << "the hold macro's output was let go";

    // Letting go of D and tapping T again must release both outputs.
    harness.driver().keyUp('D');
    harness.driver().tap('T');
    EXPECT_TRUE(vorna::test::waitFor([&] { return !harness.driver().isDown('K') && !harness.driver().isDown('F'); }));
}

// The agent says it observes only when an input event is recorded from then on: a key typed at
// once after that is in the trace, every time.
TEST_F(AgentCommands, AKeyTypedRightAfterObservingIsSaidIsRecorded)
{
    // An ordinary foreground window, so each round runs in the same context.
    foregroundWindowOf(4200001, L"Editor");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round waits until the agent says it observes, then types straight away.
        const QJsonObject on = client->askUntil(observe(true), [](const QJsonObject& s) { return s["observing"].toBool(); });
        ASSERT_TRUE(on["observing"].toBool());
        // Typed with no delay after the answer, so a record that starts late would miss it.
        harness.driver().tap('Q');
        bool traced = false;
        // Reads traces until key_81 ('Q') appears; an ASSERT on the read fails the round if it
        // never comes.
        while (!traced) {
            const std::optional<QJsonObject> trace = client->readMessageOfType("trace", vorna::test::kConditionLimit);
            ASSERT_TRUE(trace) << "the key was not recorded";
            for (const QJsonValue& event : (*trace)["events"].toArray())
                traced = traced || event.toObject()["id"].toString() == "key_81";
        }
        // Switching observation off makes the next round's switch-on a fresh start.
        const QJsonObject off = client->askUntil(observe(false), [](const QJsonObject& s) { return !s["observing"].toBool(true); });
        ASSERT_FALSE(off["observing"].toBool(true));
    }
}
