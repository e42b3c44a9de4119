// AgentServer: the 20 ms tick. The only place the agent looks at the backend on its own
// initiative: devices, heartbeat, clients that never spoke, hook health, the stops for failed
// hooks, a gone watchdog, an expired trial or an unacknowledged generation, key-capture
// progress, the idle stop, trace and held messages for observers, the engine's events, and the
// state pushed every 200 ms.
#include "agent/agent_server.h"

#include "agent/state_message.h"
#include "agent/tick_rules.h"
#include "agent/trace_message.h"
#include "core/agent_protocol.h"
#include "core/agent_texts.h"
#include "core/custom_action.h"
#include "engine/mapping/output_batch.h"
#include "platform/win32.h"

namespace vorna::ipc {

namespace {

// Used with hasExpired; an invalid timer on the first tick also triggers a refresh.
constexpr std::int64_t kDevicePeriodMs = 1999;
constexpr std::uint32_t kStatePushTicks = 10;

// The texts a client words in its own language (core/agent_texts.h).
const QString kHooksLostText = QString::fromUtf8(protocol::kHooksLostText);
const QString kWatchdogGoneText = QString::fromUtf8(protocol::kWatchdogGoneText);
const QString kTrialEndedText = QString::fromUtf8(protocol::kTrialEndedText);
const QString kNoAckText = QString::fromUtf8(protocol::kNoAckText);

QJsonObject traceMessage(const QJsonArray& events)
{
    return QJsonObject{{QString(protocol::kTypeKey), QString(protocol::kTraceMessage)}, {QStringLiteral("events"), events}};
}

// These stop reasons mark the apply as failed, which trayIconIndex shows.
bool failureStop(std::uint8_t stopReason)
{
    return stopReason == windows::ResetOutputFailed || stopReason == windows::ResetWin32Failure ||
           stopReason == windows::ResetCapacity;
}

} // namespace

void AgentServer::tick()
{
    if (!m_deviceTimer.isValid() || m_deviceTimer.hasExpired(kDevicePeriodMs))
        refreshDevices();
    m_journal.heartbeat();
    closeSilentClients();
    LASTINPUTINFO lastInput{};
    // GetLastInputInfo requires cbSize to be set. The last-input time and whether the foreground
    // window is elevated go to the hook health check.
    lastInput.cbSize = sizeof lastInput;
    if (GetLastInputInfo(&lastInput))
        m_backend.checkHookHealth(lastInput.dwTime, m_context.foregroundWindow().value(QStringLiteral("elevated")).toBool(false));

    if (m_backend.status().hookRecoveryError != 0) {
        stopMappings();
        m_error = kHooksLostText;
        m_applyFailed = true;
        m_pausedBy = PausedBy::Nobody;
    }
    // Checked after the hook check, so when both fail in one tick, the watchdog text is the one
    // left.
    if (!m_journal.isWatchdogAlive()) {
        stopMappings();
        m_error = kWatchdogGoneText;
        m_applyFailed = true;
        m_pausedBy = PausedBy::Nobody;
    }
    // An expired trial stops mappings but does not mark the apply as failed.
    if (m_trialTimer.isValid() && trialExpired(m_trialTimer.elapsed())) {
        stopMappings();
        m_error = kTrialEndedText;
        m_pausedBy = PausedBy::Nobody;
    }
    publishKeyCapture();
    // Stops the backend only when nothing needs it: no observing, no active mapping, no
    // configuration, no capture owner or running capture, and no generation waiting for its ack.
    if (!m_observing && !m_active && !m_configured && !m_captureOwner && m_pendingGeneration == 0 &&
        m_backend.status().running && !captureRunning())
        m_backend.stop();

    // Read after the stops above, so the generation verdict sees them.
    const windows::BackendStatus afterChecks = m_backend.status();
    const bool panicStop = afterChecks.stopReason == windows::ResetPanic;
    trayStoppedNotice(panicStop);
    if (failureStop(afterChecks.stopReason))
        m_applyFailed = true;
    GenerationFacts facts;
    facts.configured = m_configured;
    facts.active = m_active;
    facts.pendingGeneration = m_pendingGeneration;
    facts.ackTimerRunning = m_engineAckTimer.isValid();
    facts.ackElapsedMs = m_engineAckTimer.elapsed();
    facts.status = afterChecks;
    const GenerationVerdict verdict = judgeGeneration(facts);
    // An acknowledged generation clears the pending number and the ack timer, which lets the idle
    // stop and handleEngineEvents go ahead.
    if (verdict.acknowledged) {
        m_pendingGeneration = 0;
        m_engineAckTimer.invalidate();
    }
    if (!m_pendingEvent.isEmpty()) {
        bool parsed = false;
        // The revision is a decimal string: "7" releases the event once the applied generation
        // reaches 7. An unparsable revision is compared as 0.
        const std::uint64_t revision = m_pendingEvent.value(QStringLiteral("revision")).toString().toULongLong(&parsed, 10);
        if ((parsed ? revision : 0) == afterChecks.appliedGeneration) {
            m_pendingEvent.insert(QStringLiteral("result"), protocol::kResultCommandApplied);
            if (m_observing)
                writeToObservers(traceMessage(QJsonArray{m_pendingEvent}));
            m_pendingEvent = QJsonObject();
        }
    }
    // The chord stops whatever is in force as a pause of the user's own; any other stop reason
    // is the engine's.
    if (verdict.dropConfiguration || verdict.engineStopped)
        m_pausedBy = panicStop ? PausedBy::Chord : PausedBy::Nobody;
    // Dropping the configuration also ends any text being typed, with the chord or the stop as the
    // reason.
    if (verdict.dropConfiguration) {
        m_configured = false;
        executorFinishText(true, panicStop ? protocol::kTextCutChord : protocol::kTextCutStopped);
    }
    if (verdict.engineStopped) {
        m_active = false;
        m_trialTimer.invalidate();
        m_error = kEngineStoppedText;
    }
    // A generation left unacknowledged too long stops everything and marks the apply as failed.
    if (verdict.overdue) {
        stopMappings();
        m_error = kNoAckText;
        m_applyFailed = true;
        m_pausedBy = PausedBy::Nobody;
    }

    // Both drains run on every tick, whether or not anyone observes.
    observe();
    handleEngineEvents();

    ++m_tickCount;
    // With kStatePushTicks at 10, the state goes out on ticks 10, 20, 30 and so on.
    if (m_tickCount % kStatePushTicks != 0)
        return;
    const QJsonObject state = stateObject();
    const bool english = m_language.english();
    const bool active = state.value(QStringLiteral("active")).toBool();
    trayUpdate(trayTooltip(active, state.value(QStringLiteral("foregroundElevated")).toBool(),
                           state.value(QStringLiteral("agentElevated")).toBool(), english, m_profileName, m_layerName),
               trayIconIndex(active, m_applyFailed));
    // Copies the list first and checks it again before each write, since a write may drop a
    // client.
    const QList<QLocalSocket*> clients = m_clients;
    for (QLocalSocket* client : clients) {
        if (m_clients.contains(client))
            writeLine(client, state);
    }
}

void AgentServer::observe()
{
    // Drained before the observing check, so records are thrown away when nobody watches.
    const std::vector<windows::ObservationRecord> records = m_backend.drainObservations();
    if (!m_observing)
        return;
    // Each batch is written to JSON once, straight from the records, and those bytes go to
    // every observer.
    TraceRuleCache unknownGeneration;
    // A record whose generation has been pruned from the map is traced with an empty cache.
    const auto appendEvent = [&](QByteArray& line, std::size_t i) {
        const windows::ObservationRecord& record = records[i];
        const auto found = m_libraryByGeneration.find(record.revision);
        (found != m_libraryByGeneration.end() ? found->second : unknownGeneration).appendTraceEvent(line, record);
    };
    for (const QByteArray& line : traceLines(records.size(), appendEvent))
        writeEncodedToObservers(line);
    writeToObservers(buildHeldMessage(m_backend.safeStateSnapshot()));
}

void AgentServer::handleEngineEvents()
{
    // Cancel records are handled whatever the configuration. Every other record counts only when
    // configured, when the engine has not stopped since its rules were applied, and when the
    // record belongs to the applied generation with no other generation pending.
    for (const windows::ObservationRecord& record : m_backend.drainEngineEvents()) {
        if (record.operation.mode == core::kBatchModeCancel) {
            executorCancelOperation(QString::number(record.operation.owner));
            continue;
        }
        // A stop reason other than ResetNewRules (0) means the engine stopped since the rules it
        // runs were applied: nothing it asked for runs then.
        const windows::BackendStatus now = m_backend.status();
        if (!m_configured || now.stopReason != windows::ResetNewRules || record.revision != now.appliedGeneration ||
            (m_pendingGeneration != 0 && m_pendingGeneration != now.appliedGeneration))
            continue;
        if (record.operation.mode == core::kBatchModeProfileStep) {
            const int count = int(m_layerPrograms.size());
            // With no profiles compiled, the step is reported back to the backend as failed.
            if (count == 0) {
                m_backend.notifyActionResult(record.operation.owner, false);
                continue;
            }
            executorFinishText(false);
            m_manualSwitch = true;
            m_profileIndex = steppedProfile(m_profileIndex, record.operation.layer, count);
            m_layerIndex = 0;
            windows::LayerProgram& program = m_layerPrograms[std::size_t(m_profileIndex)];
            // A stepped profile always starts on its layer 0.
            program.initialLayer = 0;
            if (!switchProfile(program.layers[0]))
                continue;
            const QJsonObject profile = m_library.value(QStringLiteral("profiles")).toArray().at(m_profileIndex).toObject();
            m_profileName = profile.value(QStringLiteral("name")).toString();
            m_layerName = profile.value(QStringLiteral("layers")).toArray().at(0).toObject().value(QStringLiteral("name")).toString();
            m_contextReason = QString::fromUtf8(protocol::kReasonMacro);
            rememberLibrary(m_generation);
            // Held until tick sees the applied generation equal this new one; tick then reports it
            // to observers as applied.
            m_pendingEvent = buildProfileStepEvent(record, m_generation, m_profileName);
            continue;
        }
        const auto found = m_libraryByGeneration.find(record.revision);
        const QJsonArray actions = found != m_libraryByGeneration.end()
                                       ? found->second.library().value(QStringLiteral("actions")).toArray()
                                       : QJsonArray();
        // record.command is a 1-based index into the remembered library's actions: command 3 runs
        // actions.at(2), and 0 or anything past the end is skipped.
        if (record.command == 0 || record.command > actions.size())
            continue;
        core::ParsedAction action;
        QString error;
        if (!core::parseAction(actions.at(record.command - 1).toObject(), action, error)) {
            // A parse failure sets the error but moves on to the next record.
            m_error = error;
            continue;
        }
        executorExecute(action, buildActionTrigger(record));
    }
}

} // namespace vorna::ipc
