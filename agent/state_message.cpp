/*
 * Assembles the agent's state object from a StateFacts snapshot: buildStateMessage settles the
 * reported active flag and layer, takes the trial and pause fields from trialSecondsLeft and
 * reportedPause, and nests buildDiagnostics' counters; stateAnswering stamps a copy with the
 * request's id. Every 64-bit counter passes through number() and reaches JSON as a double.
 */
#include "agent/state_message.h"

#include "core/agent_protocol.h"

#include <algorithm>

namespace vorna::ipc {

namespace {

// Unsigned 64-bit statistics travel as JSON numbers (doubles); beyond 2^53 they round.
double number(std::uint64_t value)
{
    return static_cast<double>(value);
}

} // namespace

int trialSecondsLeft(std::int64_t elapsedMs)
{
    // Whole seconds are subtracted: 500 ms leaves 15, 14,999 ms leaves 1, and later times clamp at
    // 0.
    return static_cast<int>(std::max<std::int64_t>(0, kTrialSeconds - elapsedMs / 1000));
}

QString reportedPause(PausedBy by, bool inForceOrPending, const QString& error)
{
    // The chord's stop leaves its own text in the error; the other pauses clear it.
    const bool explains = error.isEmpty() || (by == PausedBy::Chord && error == kEngineStoppedText);
    // Mappings in force or on their way hide the pause, whoever paused last.
    if (inForceOrPending || !explains)
        return {};
    switch (by) {
    case PausedBy::Nobody:
        break;
    case PausedBy::Chord:
        return QString(protocol::kPausedByChord);
    case PausedBy::Tray:
        return QString(protocol::kPausedByTray);
    case PausedBy::Window:
        return QString(protocol::kPausedByWindow);
    case PausedBy::Console:
        return QString(protocol::kPausedByConsole);
    }
    // Nobody, and any value outside the enum, gives an empty text.
    return {};
}

QJsonObject buildDiagnostics(const StateFacts& facts)
{
    const windows::BackendStatus& s = facts.status;
    // Counters go out as the backend holds them; the four latency fields turn nanoseconds into
    // microseconds with fractions, so 1,500 ns becomes 1.5.
    return QJsonObject{
        {QStringLiteral("inputEvents"), number(s.inputEvents)},
        {QStringLiteral("suppressed"), number(s.suppressed)},
        {QStringLiteral("outputEvents"), number(s.outputEvents)},
        {QStringLiteral("outputFailures"), number(s.outputFailures)},
        {QStringLiteral("stopReason"), int(s.stopReason)},
        {QStringLiteral("win32Error"), number(s.win32Error)},
        {QStringLiteral("hookRecoveries"), number(s.hookRecoveries)},
        {QStringLiteral("lastHookRecoveryMs"), number(s.lastHookRecoveryMs)},
        {QStringLiteral("hookRecoveryError"), number(s.hookRecoveryError)},
        {QStringLiteral("hookThreadPriority"), int(s.hookThreadPriority)},
        {QStringLiteral("hookPriorityError"), number(s.hookPriorityError)},
        {QStringLiteral("preciseTimer"), s.preciseTimer},
        {QStringLiteral("preciseTimerError"), number(s.preciseTimerError)},
        {QStringLiteral("agentPowerPolicyError"), number(facts.agentPowerPolicyError)},
        {QStringLiteral("watchdogPowerPolicyError"), number(facts.watchdogPowerPolicyError)},
        {QStringLiteral("macroActive"), s.macroActive},
        {QStringLiteral("observationDrops"), number(s.observationDrops)},
        {QStringLiteral("orderOverflows"), number(s.orderOverflows)},
        {QStringLiteral("timedEvents"), number(s.timedEvents)},
        {QStringLiteral("p50us"), number(s.p50Ns) / 1000.0},
        {QStringLiteral("p95us"), number(s.p95Ns) / 1000.0},
        {QStringLiteral("p99us"), number(s.p99Ns) / 1000.0},
        {QStringLiteral("maxus"), number(s.maxNs) / 1000.0},
        {QStringLiteral("deviceRefreshCount"), number(facts.deviceRefreshCount)},
        {QStringLiteral("deviceEnumerationError"), number(facts.deviceEnumerationError)},
    };
}

QJsonObject buildStateMessage(const StateFacts& facts)
{
    const windows::BackendStatus& s = facts.status;
    LayerInForce layer = facts.layer;
    bool active = false;
    // Observation is reported only while the backend runs, whatever clients asked.
    const bool observing = facts.observing && s.running;
    // With neither a single mapping nor a configured library, active stays false and the layer is
    // the facts' own.
    if (facts.active || facts.configured) {
        // While an apply is pending, active reads false even if the backend still runs the
        // previous mappings.
        active = facts.pendingGeneration == 0 && s.running && s.active;
        // The engine's live layer replaces the reported one only for a configured library, and
        // only when it could be named.
        if (facts.configured && facts.liveLayer)
            layer = *facts.liveLayer;
    }
    // No trial running reads 0, the same as a trial that ran out.
    const int trialSeconds = facts.trialElapsedMs ? trialSecondsLeft(*facts.trialElapsedMs) : 0;
    const QJsonObject& fg = facts.foreground;
    // For pausedBy, active, configured and pending each count as in force, so any one of them
    // empties the field.
    return QJsonObject{
        {QString(protocol::kTypeKey), QString(protocol::kStateMessage)},
        {QStringLiteral("active"), active},
        {QStringLiteral("pending"), facts.pendingGeneration != 0},
        {QStringLiteral("observing"), observing},
        {QStringLiteral("trialSeconds"), trialSeconds},
        {QStringLiteral("source"), facts.source},
        {QStringLiteral("target"), facts.target},
        {QStringLiteral("error"), facts.error},
        {QStringLiteral("devices"), facts.devices},
        {QStringLiteral("diagnostics"), buildDiagnostics(facts)},
        {QStringLiteral("agentVersion"), protocol::kAgentVersion},
        {QStringLiteral("watchdogPid"), number(facts.watchdogPid)},
        {QStringLiteral("configured"), facts.configured},
        {QStringLiteral("documentHash"), facts.documentHash},
        {QStringLiteral("profileName"), facts.profileName},
        {QStringLiteral("layerName"), layer.name},
        {QStringLiteral("ruleCount"), number(layer.ruleCount)},
        {QStringLiteral("contextReason"), facts.contextReason},
        {QStringLiteral("foregroundElevated"), fg.value(QStringLiteral("elevated")).toBool(false)},
        {QStringLiteral("agentElevated"), fg.value(QStringLiteral("agentElevated")).toBool(false)},
        {QStringLiteral("foregroundExecutable"), fg.value(QStringLiteral("executable")).toString()},
        {QStringLiteral("foregroundElevationProbable"), fg.value(QStringLiteral("elevationProbable")).toBool(false)},
        {QStringLiteral("foregroundIntegrityError"), fg.value(QStringLiteral("integrityError")).toInteger(0)},
        {QStringLiteral("contextAvailable"), facts.contextAvailable},
        {QString(protocol::kPausedByKey),
            reportedPause(facts.pausedBy, facts.active || facts.configured || facts.pendingGeneration != 0, facts.error)},
        {QString(protocol::kTextCutKey),
            QJsonObject{{QStringLiteral("count"), number(facts.textCut.count)},
                {QStringLiteral("actionName"), facts.textCut.action},
                {QString(protocol::kTextCutReasonKey), facts.textCut.reason},
                {QStringLiteral("typed"), facts.textCut.typed}, {QStringLiteral("total"), facts.textCut.total}}},
    };
}

QJsonObject stateAnswering(QJsonObject state, const QJsonObject& request)
{
    const QJsonValue id = request.value(protocol::kRequestIdKey);
    // A non-string id, or one over kMaxRequestIdLength characters, is left out and the state goes
    // as a plain push; the state arrives by value, so only the returned copy carries the id.
    if (id.isString() && id.toString().size() <= protocol::kMaxRequestIdLength)
        state.insert(protocol::kRequestIdKey, id);
    return state;
}

} // namespace vorna::ipc
