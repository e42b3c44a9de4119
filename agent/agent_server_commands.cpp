// AgentServer: the commands a client sends. Every command but the capture ones answers the
// requesting socket with one state line, which carries the request's "requestId"; a refusal only
// sets the error text.
#include "agent/agent_server.h"

#include "agent/configuration.h"
#include "agent/tick_rules.h"
#include "core/agent_protocol.h"
#include "core/agent_texts.h"
#include "core/library_document.h"
#include "core/output_mapping.h"
#include "core/profile_choice.h"

#include <QTimer>

#include <memory>

namespace vorna::ipc {

namespace {

// Gives the shutdown reply and the notices to other clients 100 ms to go out before
// quitAfterDelivering runs from the timer.
constexpr int kShutdownDelayMs = 100;

// The texts a client words in its own language (core/agent_texts.h).
const QString kCaptureInProgressText = QString::fromUtf8(protocol::kCaptureInProgressText);
const QString kNoContextText = QString::fromUtf8(protocol::kNoContextText);
const QString kBadObservationFlagText = QString::fromUtf8(protocol::kBadObservationFlagText);
const QString kWatchdogGoneText = QString::fromUtf8(protocol::kWatchdogGoneText);

// Turns the backend's UTF-8 error strings into the QString that refuse() takes.
QString text(const std::string& utf8)
{
    return QString::fromUtf8(utf8.c_str());
}

} // namespace

// Builds the state fresh on each reply, so it already shows whatever the command just changed.
void AgentServer::replyState(QLocalSocket* socket, const QJsonObject& request)
{
    writeLine(socket, stateAnswering(stateObject(), request));
}

// Sends every client except the asker an error line with the shutdown key set to true; the asker
// is skipped because it already got its own state reply before this runs.
void AgentServer::tellClientsOfShutdown(QLocalSocket* asker)
{
    const QJsonObject line{{QStringLiteral("error"), QString::fromUtf8(protocol::kShutDownText)},
        {QString(protocol::kShutDownKey), true}};
    const QList<QLocalSocket*> clients = m_clients; // a write may drop a client from the list
    for (QLocalSocket* client : clients) {
        if (client != asker && m_clients.contains(client))
            writeLine(client, line);
    }
}

// The socket may be nullptr, because reapplyConfiguration calls this with no client. A missing or
// unknown "command" changes nothing and gets only a state reply.
void AgentServer::handleCommand(QLocalSocket* socket, const QJsonObject& request)
{
    const QString command = request.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("state")) {
        replyState(socket, request);
    } else if (command == QLatin1String("panic") || command == QLatin1String("shutdown")) {
        // Panic and shutdown both stop mappings and clear any error. The pause is put down to the
        // window only when the request's paused-by value equals kPausedByWindow; a missing or
        // other value counts as the console.
        stopMappings();
        m_error.clear();
        m_applyFailed = false;
        m_pausedBy = request.value(protocol::kPausedByKey).toString() == protocol::kPausedByWindow ? PausedBy::Window
                                                                                                 : PausedBy::Console;
        replyState(socket, request);
        if (command == QLatin1String("shutdown")) {
            tellClientsOfShutdown(socket);
            // The quit is queued on this object's timer instead of happening here, so the state
            // reply written just above is sent first.
            QTimer::singleShot(kShutdownDelayMs, this, [this] { quitAfterDelivering(); });
        }
    } else if (command == QLatin1String("confirm")) {
        // When confirmKeepsMapping agrees, invalidating the trial timer means tick's trialExpired
        // check can no longer stop the mapping.
        if (confirmKeepsMapping(m_pendingGeneration, m_trialTimer.isValid(), m_trialTimer.elapsed()))
            m_trialTimer.invalidate();
        replyState(socket, request);
    } else if (command == QLatin1String("cancelCaptureKeys")) {
        commandCancelCaptureKeys(socket);
    } else if (command == QLatin1String("captureKeys")) {
        commandCaptureKeys(socket, request);
    } else if (command == QLatin1String("configure") || command == QLatin1String("apply")) {
        // While a capture is owned or running, configure and apply leave everything in place: only
        // the error text is set before the state reply.
        if (m_captureOwner || captureRunning()) {
            refuse(kCaptureInProgressText);
            replyState(socket, request);
        } else if (command == QLatin1String("configure")) {
            commandConfigure(socket, request);
        } else {
            commandApply(socket, request);
        }
    } else if (command == QLatin1String("observe")) {
        commandObserve(socket, request);
    } else {
        replyState(socket, request);
    }
}

// The refusals come first: validation, the context check for an automatic library, then
// compilation. Any of them returns before the running state changes.
void AgentServer::commandConfigure(QLocalSocket* socket, const QJsonObject& request)
{
    const QJsonObject library = request.value(QStringLiteral("library")).toObject();
    QString error;
    if (!core::validateLibrary(library, error)) {
        refuse(error);
        replyState(socket, request);
        return;
    }
    const bool automatic = library.value(QStringLiteral("automatic")).toBool(false);
    if (automatic && !m_context.isAvailable()) {
        refuse(kNoContextText);
        replyState(socket, request);
        return;
    }
    // Built whole before anything running is replaced: a refusal leaves the old configuration.
    auto compiled = std::make_unique<CompiledLibrary>();
    if (!compileLibrary(library, *compiled, error)) {
        refuse(error);
        replyState(socket, request);
        return;
    }
    const int index = core::resolveAutomaticProfile(library, m_context.foregroundWindow(), m_context.windowUnderCursor());
    // Macros and layer programs are replaced before switchProfile because switchProfile reads
    // m_layerPrograms at m_profileIndex and hands m_macros to the backend.
    executorFinishText(true);
    m_manualSwitch = false;
    m_pendingEvent = QJsonObject();
    m_macros = compiled->macros;
    m_layerPrograms = std::move(compiled->programs);
    m_profileIndex = index;
    // A resolved index outside the compiled snapshots, for example -1, makes the backend run an
    // empty snapshot.
    const bool inRange = index >= 0 && index < int(compiled->snapshots.size());
    // On failure switchProfile has already stopped mappings and set the error. The library,
    // snapshots and configured flag then keep their old values.
    if (!switchProfile(inRange ? compiled->snapshots[std::size_t(index)] : emptySnapshot())) {
        replyState(socket, request);
        return;
    }
    m_documentHash = protocol::documentHash(library);
    m_library = library;
    m_profileSnapshots = std::move(compiled->snapshots);
    m_configured = true;
    m_profileIndex = index;
    m_layerIndex = compiled->selectedLayer;
    // m_generation is the value switchProfile just raised, so trace records carrying that
    // generation find this library.
    rememberLibrary(m_generation);
    const QJsonObject profile = library.value(QStringLiteral("profiles")).toArray().at(index).toObject();
    m_profileName = profile.value(QStringLiteral("name")).toString();
    m_layerName = profile.value(QStringLiteral("layers")).toArray().at(m_layerIndex).toObject().value(QStringLiteral("name")).toString();
    m_contextReason = QString::fromUtf8(automatic ? protocol::kReasonAutomatic : protocol::kReasonManual);
    m_trialTimer.invalidate();
    // The trial runs only when the compiled library touches something critical; the client must
    // then send "confirm" before trialExpired stops it.
    if (compiled->touchesCritical)
        m_trialTimer.start();
    replyState(socket, request);
}

// A single mapping: a running backend gets a new generation with the ack timer started, while a
// stopped backend is started with generation 0.
void AgentServer::commandApply(QLocalSocket* socket, const QJsonObject& request)
{
    core::RulesSnapshot snapshot{};
    const QString source = request.value(QStringLiteral("source")).toString();
    const QString target = request.value(QStringLiteral("target")).toString();
    QString error;
    if (!core::parseMapping(source, target, snapshot, error)) {
        refuse(error);
        replyState(socket, request);
        return;
    }
    const windows::LayerProgram& program = defaultProgram();
    const windows::MacroBank& macros = defaultMacros();
    std::string backendError;
    bool ok = false;
    if (m_backend.status().running) {
        ++m_generation;
        m_pendingGeneration = m_generation;
        m_engineAckTimer.start();
        ok = m_backend.applyRules(snapshot, m_pendingGeneration, backendError, macros, program);
    } else {
        m_backend.stop();
        ok = m_backend.start(snapshot, backendError, macros, program, 0);
    }
    if (!ok) {
        stopMappings();
        refuse(text(backendError));
        m_applyFailed = true;
        replyState(socket, request);
        return;
    }
    executorFinishText(true);
    // Clearing the configured flag makes handleEngineEvents and selectAutomaticProfile ignore the
    // library for as long as this single mapping is in force.
    m_configured = false;
    m_source = source;
    m_target = target;
    // Counts as active only when the parsed snapshot holds at least one rule.
    m_active = snapshot.count > 0;
    m_error.clear();
    m_applyFailed = false;
    m_pausedBy = PausedBy::Nobody;
    m_trialTimer.invalidate();
    if (applyNeedsTrial(m_active, source, target))
        m_trialTimer.start();
    // Passes the current observation flag to the backend, which the else branch above may just
    // have started.
    m_backend.setObservation(m_observing);
    replyState(socket, request);
}

void AgentServer::commandObserve(QLocalSocket* socket, const QJsonObject& request)
{
    const QJsonValue enabled = request.value(QStringLiteral("enabled"));
    // Only a JSON bool is accepted; a missing value or a string such as "true" is refused.
    if (!enabled.isBool()) {
        refuse(kBadObservationFlagText);
        replyState(socket, request);
        return;
    }
    const bool on = enabled.toBool();
    // Turning observation on with no backend running requires a live watchdog. The backend is then
    // started with an empty snapshot and generation 0.
    if (on && !m_backend.status().running) {
        stopMappings();
        if (!m_journal.isWatchdogAlive()) {
            refuse(kWatchdogGoneText);
            replyState(socket, request);
            return;
        }
        std::string backendError;
        if (!m_backend.start(emptySnapshot(), backendError, defaultMacros(), defaultProgram(), 0)) {
            stopMappings();
            refuse(text(backendError));
            replyState(socket, request);
            return;
        }
        m_error.clear();
    }
    // The choice is kept per socket. A null socket, from an internal call, sets nothing.
    if (socket != nullptr)
        socket->setProperty("observing", on);
    recomputeObserving();
    stopIdleBackend();
    replyState(socket, request);
}

} // namespace vorna::ipc
