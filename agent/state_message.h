// The agent's "state" message: everything a client learns about the agent in one object. Built
// from plain facts the server gathers, so every key and rule is tested without a running agent.
#pragma once

#include "core/agent_texts.h"
#include "engine/windows_input_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vorna::ipc {

inline constexpr int kTrialSeconds = 15;

// Whole seconds a trial has left after `elapsedMs`: 15 during the first second, 0 from
// 15,000 ms on.
int trialSecondsLeft(std::int64_t elapsedMs);

// What the tick puts into "error" when the engine stopped the mappings in force, the panic
// chord's stop included.
inline const QString kEngineStoppedText = QString::fromUtf8(protocol::kEngineStoppedText);

// Who paused the mappings last; the server forgets it once mappings are in force again or stop
// for another reason.
enum class PausedBy { Nobody, Chord, Tray, Window, Console };

// "pausedBy": who paused, while that still explains why nothing runs: nothing is in force or on
// its way, and no error of another stop or refusal is to be read instead (the chord's own stop
// text is the pause's). Empty otherwise.
QString reportedPause(PausedBy by, bool inForceOrPending, const QString& error);

// The layer reported as in force: its name and rule count.
struct LayerInForce {
    QString name;
    std::uint32_t ruleCount = 0;
};

// The text actions cut short since the agent started ("textCut"): how many, and which the last
// one was, why it was cut and how far it came, in UTF-16 units.
struct TextCut {
    std::uint64_t count = 0;
    QString action;
    QString reason;
    qint64 typed = 0;
    qint64 total = 0;
};

struct StateFacts {
    bool active = false;     // the server's `active`: a single mapping applied
    bool configured = false; // a library configured and not stopped since
    bool observing = false;  // some client observes
    std::uint64_t pendingGeneration = 0;
    std::optional<std::int64_t> trialElapsedMs; // while a trial runs
    QString source;
    QString target;
    QString error;
    QJsonArray devices;
    windows::BackendStatus status;
    std::uint32_t watchdogPid = 0;
    std::uint32_t agentPowerPolicyError = 0;
    std::uint32_t watchdogPowerPolicyError = 0;
    std::uint64_t deviceRefreshCount = 0;
    std::uint32_t deviceEnumerationError = 0;
    QString documentHash;
    QString profileName;
    LayerInForce layer;                   // the members `layerName` and `ruleCount`
    std::optional<LayerInForce> liveLayer; // the engine's own current layer, when it can be named
    QString contextReason;
    QJsonObject foreground; // the foreground window's description
    bool contextAvailable = false;
    PausedBy pausedBy = PausedBy::Nobody;
    TextCut textCut;
};

QJsonObject buildDiagnostics(const StateFacts& facts);
QJsonObject buildStateMessage(const StateFacts& facts);

// The state as the answer to `request`: with the request's "requestId" when it names one (a
// text of at most protocol::kMaxRequestIdLength characters), so that the client can tell it from
// the states pushed before the agent read the request.
QJsonObject stateAnswering(QJsonObject state, const QJsonObject& request);

} // namespace vorna::ipc
