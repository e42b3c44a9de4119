// AgentServer: handing one profile to the backend, the automatic profile choice, the device
// list, the tray's enable and open actions, and the action executor's results.
#include "agent/agent_server.h"

#include "agent/configuration.h"
#include "agent/profile_texts.h"
#include "core/agent_protocol.h"
#include "core/library_files.h"
#include "core/profile_choice.h"
#include "core/windows_path.h"
#include "engine/raw_input_devices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace vorna::ipc {

namespace {

// At most 32 generations keep their library for traces; beyond that, entries are erased from the
// map's beginning.
constexpr std::size_t kRememberedGenerations = 32;

} // namespace

// Each switch raises the generation and restarts the ack timer. A known profile index uses its own
// layer program; any other index falls back to the default program.
bool AgentServer::switchProfile(const core::RulesSnapshot& snapshot)
{
    const bool known = m_profileIndex >= 0 && m_profileIndex < std::int32_t(m_layerPrograms.size());
    const windows::LayerProgram& program = known ? m_layerPrograms[std::size_t(m_profileIndex)] : defaultProgram();
    ++m_generation;
    m_pendingGeneration = m_generation;
    m_engineAckTimer.start();
    std::string error;
    bool ok = false;
    if (m_backend.status().running) {
        ok = m_backend.applyRules(snapshot, m_pendingGeneration, error, m_macros, program);
    } else {
        m_backend.stop();
        // A fresh start receives the pending generation, unlike commandApply's start with 0, so
        // the ack check in tick can match it.
        ok = m_backend.start(snapshot, error, m_macros, program, m_pendingGeneration);
    }
    if (ok) {
        m_active = programIsActive(snapshot, program);
        m_ruleCount = static_cast<std::uint32_t>(snapshot.count);
        m_error.clear();
        m_pausedBy = PausedBy::Nobody;
        m_backend.setObservation(m_observing);
    } else {
        stopMappings();
        refuse(QString::fromUtf8(error.c_str()));
    }
    // Tracks only this attempt, so a successful switch clears an earlier failure mark.
    m_applyFailed = !ok;
    return ok;
}

// Stores a trace cache of the current m_library, so callers set m_library before calling.
void AgentServer::rememberLibrary(std::uint64_t generation)
{
    m_libraryByGeneration[generation] = TraceRuleCache(m_library);
    while (m_libraryByGeneration.size() > kRememberedGenerations)
        m_libraryByGeneration.erase(m_libraryByGeneration.begin());
}

void AgentServer::selectAutomaticProfile(const QString& executable)
{
    // Does nothing without a library configuration, after a manual profile step, or when the
    // library is not automatic.
    if (!m_configured || m_manualSwitch || !m_library.value(QStringLiteral("automatic")).toBool(false))
        return;
    // The settings window runs from the agent's own program file: bringing it forward must not
    // switch away from the profile the user is editing for.
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Only the file names are compared, case-insensitively, so a differently cased path to the
    // agent's own program still counts.
    if (core::pathFileName(executable).compare(own, Qt::CaseInsensitive) == 0)
        return;
    const QJsonObject foreground = m_context.foregroundWindow();
    const QJsonObject underCursor = m_context.windowUnderCursor();
    const int index = core::resolveAutomaticProfile(m_library, foreground, underCursor);
    // No switch happens when the choice is out of range or is already the current profile.
    if (index < 0 || index >= int(m_profileSnapshots.size()) || index == m_profileIndex)
        return;
    m_profileIndex = index;
    executorFinishText(false);
    const QJsonObject profile = m_library.value(QStringLiteral("profiles")).toArray().at(index).toObject();
    m_profileName = profile.value(QStringLiteral("name")).toString();
    m_layerName = profile.value(QStringLiteral("layers")).toArray().at(m_layerIndex).toObject().value(QStringLiteral("name")).toString();
    m_contextReason = automaticSwitchReason(index, profile, foreground, underCursor);
    if (switchProfile(m_profileSnapshots[std::size_t(index)]))
        rememberLibrary(m_generation);
}

// The timer restarts and the counter rises even when enumeration fails, so a failure is retried
// after the device period rather than on every tick. The previous device list is kept.
void AgentServer::refreshDevices()
{
    const windows::RawInputDeviceList list = windows::RawInputDevices::list();
    m_deviceTimer.start();
    ++m_deviceRefreshCount;
    m_deviceEnumerationError = list.error;
    if (list.error != 0)
        return;
    const QJsonArray devices = deviceEntries(list.devices);
    if (devices != m_devices)
        m_devices = devices;
}

void AgentServer::reapplyConfiguration()
{
    QJsonObject library;
    QString error;
    if (!core::loadLibrary(core::libraryPath(), library, error)) {
        refuse(error);
        openSettings();
        return;
    }
    // Goes through handleCommand with no socket, so a file reload meets the same capture refusal
    // and checks as a client's "configure".
    handleCommand(nullptr, QJsonObject{{QStringLiteral("command"), QStringLiteral("configure")},
                                       {QStringLiteral("library"), library}});
    // Opens the settings window when the reload was refused or started a trial, so the user can
    // see the error or confirm.
    if (!m_error.isEmpty() || m_trialTimer.isValid())
        openSettings();
}

void AgentServer::openSettings()
{
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

void AgentServer::onActionResult(const QJsonObject& result)
{
    // The engine's status only for a text a modifier stopped: results come every 20 ms of typing.
    const bool modifierCut = result.value(protocol::kTextCutReasonKey).toString() == protocol::kTextCutModifier;
    // Reads the backend status only when a modifier cut the text, and passes true only if the
    // engine also stopped for a panic.
    const ActionResultDecision decision =
        decideActionResult(result, modifierCut && m_backend.status().stopReason == windows::ResetPanic);
    QJsonObject event = result;
    if (!decision.textCut.isEmpty())
        event.insert(protocol::kTextCutReasonKey, decision.textCut); // the trace says the reason the state says
    if (decision.setError)
        m_error = decision.error;
    if (decision.notify)
        m_backend.notifyActionResult(decision.operation, decision.ok);
    // Counts each cut and keeps the action name, the reason and the progress out of the total.
    if (!decision.textCut.isEmpty())
        m_textCut = {m_textCut.count + 1, event.value(QStringLiteral("actionName")).toString(), decision.textCut,
            event.value(QStringLiteral("progress")).toInteger(),
            event.value(QStringLiteral("total")).toInteger()};
    if (m_observing)
        writeToObservers(QJsonObject{{QString(protocol::kTypeKey), QString(protocol::kTraceMessage)},
                                     {QStringLiteral("events"), QJsonArray{event}}});
}

} // namespace vorna::ipc
