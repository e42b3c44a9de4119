// The state message built from plain facts.
#include "agent/state_message.h"

#include <gtest/gtest.h>

using namespace vorna::ipc;

TEST(StateMessage, TrialSecondsCountDownWholeSecondsAndStopAtZero)
{
    const struct {
        std::int64_t elapsedMs;
        int seconds;
    } cases[] = {{0, 15}, {999, 15}, {1000, 14}, {14000, 1}, {14999, 1}, {15000, 0}, {60000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(trialSecondsLeft(c.elapsedMs), c.seconds) << c.elapsedMs;

    StateFacts facts;
    // Default facts still write "trialSeconds", as 0; toInt(-1) would give -1 if the key were
    // missing.
    EXPECT_EQ(buildStateMessage(facts)["trialSeconds"].toInt(-1), 0); // no trial
    facts.trialElapsedMs = 500;
    EXPECT_EQ(buildStateMessage(facts)["trialSeconds"].toInt(), 15);
}

TEST(StateMessage, ActiveOnlyWhenTheBackendRunsTheAcknowledgedRules)
{
    const struct {
        const char* name;
        bool active, configured;
        std::uint64_t pending;
        bool running, backendActive;
        bool expected;
    } cases[] = {
        {"applied and in force", true, false, 0, true, true, true},
        {"configured and in force", false, true, 0, true, true, true},
        {"generation pending", true, false, 7, true, true, false},
        {"backend stopped", false, true, 0, false, true, false},
        {"backend idle", true, false, 0, true, false, false},
        {"nothing applied", false, false, 0, true, true, false},
    };
    for (const auto& c : cases) {
        StateFacts facts;
        facts.active = c.active;
        facts.configured = c.configured;
        facts.pendingGeneration = c.pending;
        facts.status.running = c.running;
        facts.status.active = c.backendActive;
        const QJsonObject state = buildStateMessage(facts);
        EXPECT_EQ(state["active"].toBool(), c.expected) << c.name;
        EXPECT_EQ(state["pending"].toBool(), c.pending != 0) << c.name;
    }
}

TEST(StateMessage, ObservingNeedsARunningBackend)
{
    StateFacts facts;
    facts.observing = true;
    // The observing flag alone is not enough; status.running must also be set.
    EXPECT_FALSE(buildStateMessage(facts)["observing"].toBool());
    facts.status.running = true;
    EXPECT_TRUE(buildStateMessage(facts)["observing"].toBool());
}

TEST(StateMessage, TheEnginesOwnLayerIsReportedWhileConfigured)
{
    StateFacts facts;
    facts.layer = {"Base", 4};
    facts.liveLayer = LayerInForce{"Layer 3", 9};
    EXPECT_EQ(buildStateMessage(facts)["layerName"].toString(), "Base");
    facts.configured = true;
    // Once configured, the live layer replaces facts.layer for both name and rule count: 9, not 4.
    const QJsonObject state = buildStateMessage(facts);
    EXPECT_EQ(state["layerName"].toString(), "Layer 3");
    EXPECT_EQ(state["ruleCount"].toInt(), 9);
}

TEST(StateMessage, CountersAreNumbersAndForegroundFieldsDefault)
{
    StateFacts facts;
    // 2^40+3 is below 2^53, so the JSON double holds the counter exactly.
    facts.status.inputEvents = (std::uint64_t(1) << 40) + 3;
    facts.status.p50Ns = 1500;
    facts.status.stopReason = 2;
    facts.status.orderOverflows = 7;
    facts.watchdogPid = 4242;
    facts.watchdogPowerPolicyError = 87;
    facts.foreground = QJsonObject{{"executable", "C:\\a.exe"}, {"elevated", true}};
    const QJsonObject state = buildStateMessage(facts);
    const QJsonObject d = state["diagnostics"].toObject();
    EXPECT_TRUE(d["inputEvents"].isDouble());
    EXPECT_EQ(d["inputEvents"].toDouble(), double((std::uint64_t(1) << 40) + 3));
    // p50Ns is turned to microseconds by dividing by 1000: 1500 ns gives 1.5.
    EXPECT_DOUBLE_EQ(d["p50us"].toDouble(), 1.5);
    EXPECT_EQ(d["stopReason"].toInt(), 2);
    EXPECT_EQ(d["watchdogPowerPolicyError"].toInt(), 87);
    EXPECT_EQ(d["orderOverflows"].toInt(), 7) << "input that passed out of order past a bound";
    EXPECT_EQ(state["watchdogPid"].toInt(), 4242);
    EXPECT_EQ(state["agentVersion"].toInt(), 10);
    EXPECT_EQ(state["foregroundExecutable"].toString(), "C:\\a.exe");
    EXPECT_TRUE(state["foregroundElevated"].toBool());
    EXPECT_FALSE(state["agentElevated"].toBool());
    EXPECT_EQ(state["foregroundIntegrityError"].toInt(-1), 0);
    // "pausedBy" is present as an empty string with nobody pausing; a missing key would yield
    // "<missing>".
    EXPECT_EQ(state["pausedBy"].toString(QStringLiteral("<missing>")), QString());
    EXPECT_EQ(state["textCut"].toObject()["count"].toInt(-1), 0) << "no text cut short yet";
    // These exact key counts fail as soon as a key is added or dropped at either level, so any new
    // field must update them.
    EXPECT_EQ(state.size(), 26); // the 24 keys every client reads, who paused and the texts cut short
    EXPECT_EQ(d.size(), 25);
}

// Who paused is named only while it still explains why nothing runs: not once something is in
// force or on its way, and not over the error of a later stop or refusal.
TEST(StateMessage, WhoPausedIsNamedOnlyWhileThePauseExplainsWhyNothingRuns)
{
    const QString refused = QStringLiteral("Invalid layer");
    const struct {
        const char* name;
        PausedBy by;
        bool active, configured;
        std::uint64_t pending;
        QString error;
        const char* expected;
    } cases[] = {
        {"the chord, its stop text in the error", PausedBy::Chord, false, false, 0, kEngineStoppedText, "chord"},
        {"the chord over a layer without rules", PausedBy::Chord, false, false, 0, QString(), "chord"},
        {"the tray", PausedBy::Tray, false, false, 0, QString(), "tray"},
        {"the settings window", PausedBy::Window, false, false, 0, QString(), "window"},
        {"vornactl panic", PausedBy::Console, false, false, 0, QString(), "console"},
        {"nobody paused", PausedBy::Nobody, false, false, 0, QString(), ""},
        {"a library refused after the chord", PausedBy::Chord, false, false, 0, refused, ""},
        {"a stop text after the tray's pause", PausedBy::Tray, false, false, 0, kEngineStoppedText, ""},
        {"configured again", PausedBy::Tray, false, true, 0, QString(), ""},
        {"a mapping applied", PausedBy::Console, true, false, 0, QString(), ""},
        {"a generation on its way", PausedBy::Chord, false, false, 3, QString(), ""},
    };
    for (const auto& c : cases) {
        StateFacts facts;
        facts.pausedBy = c.by;
        facts.active = c.active;
        facts.configured = c.configured;
        facts.pendingGeneration = c.pending;
        facts.error = c.error;
        const QJsonObject state = buildStateMessage(facts);
        EXPECT_EQ(state["pausedBy"].toString(), QLatin1String(c.expected)) << c.name;
        // The error field is passed through unchanged whatever pausedBy ends up as.
        EXPECT_EQ(state["error"].toString(), c.error) << c.name << ": the error keeps its meaning";
    }
}

// The state written in answer to a request carries the request's "requestId", so that the client
// can tell it from the states pushed before the agent read the request; nothing else is echoed.
TEST(StateMessage, TheAnswerToARequestCarriesItsRequestId)
{
    const QJsonObject state = buildStateMessage(StateFacts{});
    const struct {
        const char* name;
        QJsonValue id;
        QJsonValue echoed;
    } cases[] = {
        {"a text", QStringLiteral("17"), QStringLiteral("17")},
        {"none", QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Undefined)},
        {"a number", 17, QJsonValue(QJsonValue::Undefined)},
        {"64 characters", QString(64, QLatin1Char('x')), QString(64, QLatin1Char('x'))},
        {"65 characters", QString(65, QLatin1Char('x')), QJsonValue(QJsonValue::Undefined)},
    };
    for (const auto& c : cases) {
        QJsonObject request{{"command", "configure"}};
        // The "none" case sends no "requestId" key at all, rather than an undefined value.
        if (!c.id.isUndefined())
            request.insert(QStringLiteral("requestId"), c.id);
        QJsonObject answer = stateAnswering(state, request);
        EXPECT_EQ(answer.value(QStringLiteral("requestId")), c.echoed) << c.name;
        // Once "requestId" is removed, the answer must equal the pushed state, so nothing else may
        // differ.
        answer.remove(QStringLiteral("requestId"));
        EXPECT_EQ(answer, state) << c.name << ": the rest as pushed";
    }
}
