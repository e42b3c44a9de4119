// The settings window's end of the pipe to the agent: connecting (and starting the agent once),
// the command writer, the line reader, the state handler with its status line and the check
// that the agent runs the edited library, and when the window asks the agent to observe. The
// decisions are the plain functions of app/agent_link.h; this file applies them.

#include "app/app_controller.h"

#include "app/agent_link.h"
#include "core/agent_pipe_name.h"
#include "core/agent_protocol.h"
#include "core/bounded_read.h"

#include <QCoreApplication>
#include <QFile>

namespace {

QJsonObject command(const char* name)
{
    return QJsonObject{{QStringLiteral("command"), QLatin1String(name)}};
}

QJsonObject observeCommand(bool enabled)
{
    QJsonObject observe = command("observe");
    observe.insert(QStringLiteral("enabled"), enabled);
    return observe;
}

// The window ends itself this long after asking the agent to shut down.
constexpr int kQuitAfterShutdownMs = 150;

} // namespace

void AppController::connectAgent()
{
    if (m_agentSocket.state() != QLocalSocket::UnconnectedState)
        return;
    m_agentSocket.connectToServer(vorna::core::agentPipeName(), QIODevice::ReadWrite);
    if (m_agentSocket.waitForConnected(app::kAgentConnectTimeoutMs))
        return; // onAgentConnected does the rest
    m_agentSocket.abort();
    if (!m_agentRefusal.isEmpty()) {
        m_agentRefusal.clear(); // no agent now: its earlier reason no longer explains anything
        m_status = app::linkStatusText(app::LinkStatus::Disconnected, englishText());
        emit stateChanged();
    }
    if (startPending()) {
        judgePendingStart();
        return;
    }
    // Nothing serves the name any more: the agent this window was linked to has ended.
    if (m_linked && m_absence == app::AgentAbsence::Unknown) {
        m_absence = m_shutDownAnnounced ? app::AgentAbsence::ShutDown : app::AgentAbsence::Ended;
        emit stateChanged();
    }
    // One automatic start per run, and none once a connection has worked: an agent that went
    // away was ended on purpose or died, and the window says so and offers to start it
    // (startAgent), rather than starting one behind the user's back.
    if (m_startTried)
        return;
    m_startTried = true;
    launchAgent();
}

bool AppController::canStartAgent() const
{
    return !connected()
        && (m_absence == app::AgentAbsence::Ended || m_absence == app::AgentAbsence::ShutDown
            || m_absence == app::AgentAbsence::StartFailed);
}

void AppController::startAgent()
{
    if (!canStartAgent())
        return;
    // `armed` keeps what the agent last reported: its mappings were in force when it ended.
    m_reapplyAfterStart = m_linked && m_armed;
    m_status = app::linkStatusText(app::LinkStatus::Connecting, englishText());
    launchAgent();
    emit stateChanged();
}

void AppController::launchAgent()
{
    const ProgramStart start = m_seams.startDetached(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--agent")}, QCoreApplication::applicationDirPath());
    if (!start.started) {
        failStart(start.error);
        return;
    }
    m_startClock = m_seams.monotonicMs();
    m_startErrorLog = start.errorLog;
    m_startFailure.clear();
    m_absence = app::AgentAbsence::Starting;
    emit stateChanged();
}

void AppController::judgePendingStart()
{
    // Only the first lines matter: the agent's reason comes before anything else it might write.
    constexpr qint64 kErrorOutputLimit = 64 * 1024;
    QByteArray output;
    if (!m_startErrorLog.isEmpty())
        vorna::core::readBoundedFile(m_startErrorLog, kErrorOutputLimit, output);
    const app::StartJudgement judgement = app::judgeAgentStart(m_seams.monotonicMs() - m_startClock, output);
    if (judgement.failed)
        failStart(judgement.reason);
}

void AppController::endPendingStart()
{
    if (!m_startErrorLog.isEmpty())
        QFile::remove(m_startErrorLog);
    m_startErrorLog.clear();
    m_startClock = -1;
}

void AppController::failStart(const QString& reason)
{
    endPendingStart();
    m_reapplyAfterStart = false;
    m_absence = app::AgentAbsence::StartFailed;
    m_startFailure = reason;
    wordDisconnectedStatus();
    emit stateChanged();
}

void AppController::onReconnectTick()
{
    if (!connected())
        connectAgent();
}

void AppController::onAgentConnected()
{
    m_startTried = true; // something holds the name: an agent started now could not take it
    if (!vorna::core::servedByOwnUser(m_agentSocket.socketDescriptor())) {
        // Not a byte to another user's program. The abort runs the disconnected slot first, so
        // this status is the one shown; the reconnect tick tries again.
        m_agentSocket.abort();
        const QString otherUser = app::linkStatusText(app::LinkStatus::OtherUser, englishText());
        if (startPending())
            failStart(otherUser); // an agent started now cannot take the name
        m_status = otherUser;
        emit stateChanged();
        return;
    }
    m_linked = true;
    m_absence = app::AgentAbsence::Unknown;
    m_shutDownAnnounced = false;
    m_sentOnThisLink = false;
    m_startFailure.clear();
    endPendingStart();
    // An agent that turned the window away before may do so again: its reason stays, and the
    // link is on trial, until the agent shows that it serves this connection.
    m_lastState = QJsonObject();
    m_textCutsSeen = -1;
    m_textCutTally = {};
    m_linkOnTrial = !m_agentRefusal.isEmpty();
    m_trialStates = 0;
    if (m_agentRefusal.isEmpty())
        m_status = app::linkStatusText(app::LinkStatus::Connected, englishText());
    emit stateChanged();
    // The agent closes a connection whose first line is not in within seconds: this one leaves
    // now, not whenever the event loop next gets round to it.
    const QByteArray request = app::agentRequestLine(command("state"));
    for (int i = 0; i < (m_linkOnTrial ? app::kTrialStateRequests : 1); ++i)
        m_agentSocket.write(request);
    m_agentSocket.flush();
}

void AppController::onAgentDisconnected()
{
    m_linkOnTrial = false;
    m_applyWait = {};
    cancelOutputCapture();
    m_active = false;
    m_foregroundElevated = false;
    m_applying = false;
    m_pendingDocumentHash.clear();
    m_observing = false;
    m_captureMode = false;
    calibrationHotspot.clear();
    m_calibrationCandidate.clear();
    m_observeSent = false;
    m_agentVersion = 0;
    m_live.clear();
    m_trialSeconds = 0;
    m_lastState = QJsonObject();
    wordDisconnectedStatus();
    emit stateChanged();
}

void AppController::sendCommand(QJsonObject command)
{
    if (!connected()) {
        // No queue: a command meant for an agent that is gone must not fire later.
        m_status = app::linkStatusText(app::LinkStatus::Unavailable, englishText());
        emit stateChanged();
        return;
    }
    m_agentSocket.write(app::agentRequestLine(std::move(command)));
}

void AppController::sendObserve()
{
    const app::ObserveNeeds needs{
        m_livePage, m_liveEnabled, m_observationWanted, m_captureMode, m_recording,
        m_outputCapture.value(QStringLiteral("active")).toBool(), m_outputCapture.value(QStringLiteral("held")).toBool(),
    };
    switch (app::observeAction(app::observationWanted(needs), connected(), m_agentVersion, m_observeHeldBack, m_observeSent)) {
    case app::ObserveAction::None:
        return;
    case app::ObserveAction::SendOn:
        m_observeSent = true;
        sendCommand(observeCommand(true));
        return;
    case app::ObserveAction::SendOff:
        m_observeSent = false;
        m_lastInput.clear();
        m_live.clear();
        m_observing = false;
        sendCommand(observeCommand(false));
        return;
    }
}

QString AppController::activeDescription() const
{
    return app::activeDescription(m_activeProfile, m_activeLayer, m_contextReason, englishText());
}

void AppController::confirmTrial()
{
    sendCommand(command("confirm"));
}

void AppController::shutdownAgent()
{
    sendCommand(command("shutdown"));
    QTimer::singleShot(kQuitAfterShutdownMs, this, [] { QCoreApplication::quit(); });
}

void AppController::pause()
{
    m_applying = false;
    m_applyWait = {};
    m_autoApplySuspended = true;
    m_pendingDocumentHash.clear();
    cancelOutputCapture();
    setCaptureMode(false);
    if (m_recording)
        stopRecording();
    // Named as the window's, so that the agent can tell this pause from vornactl's.
    QJsonObject panic = command("panic");
    panic.insert(vorna::protocol::kPausedByKey, QString(vorna::protocol::kPausedByWindow));
    sendCommand(panic);
    m_observeSent = false;
    m_live.clear();
    sendObserve();
    emit stateChanged();
}

void AppController::onAgentReadyRead()
{
    // Whether observation is asked again is decided once per delivery, after its last state: every
    // state read here was sent before a request written now could reach the agent, so answering each
    // stale "observing false" with a request of its own let a window that fell behind write a burst
    // that the agent takes for a flood and ends the link.
    bool stateRead = false;
    for (;;) {
        switch (app::readerStep(m_agentSocket.canReadLine(), m_agentSocket.bytesAvailable())) {
        case app::ReaderStep::Wait:
            if (stateRead)
                sendObserve();
            return;
        case app::ReaderStep::Abort:
            m_agentSocket.abort(); // the disconnected slot resets the link; the timer reconnects
            return;
        case app::ReaderStep::ReadLine:
            break;
        }
        // QIODevice::readLine(n) keeps one byte for a terminating NUL: n + 1 reads n bytes. It
        // also allocates all n up front, so n is what is buffered (the line is complete in it),
        // not the largest line: a quarter-megabyte block per short line slowed the whole window.
        const qint64 buffered = qMin(m_agentSocket.bytesAvailable(), vorna::protocol::kReadBufferBytes);
        const QByteArray line = m_agentSocket.readLine(buffered + 1);
        if (app::agentLineTooLong(line)) {
            m_agentSocket.abort();
            return;
        }
        const QJsonObject message = app::parseAgentLine(line);
        const QString type = message.value(vorna::protocol::kTypeKey).toString();
        if (type == vorna::protocol::kKeyCaptureMessage) {
            handleKeyCapture(message);
        } else if (type == vorna::protocol::kTraceMessage || type == vorna::protocol::kHeldMessage) {
            if (m_observeSent)
                handleTrace(message);
        } else if (type == vorna::protocol::kInputMessage) {
            handleInputEvent(message);
            if (!liveCoalesceTimer.isActive())
                liveCoalesceTimer.start();
        } else if (type == vorna::protocol::kStateMessage) {
            // An agent that announced its end stops its mappings on the way out (and may push
            // a state saying so before it goes): that is its end, not a pause of the user's, and
            // the agent started next is to take the library that was in force before it.
            if (m_shutDownAnnounced)
                continue;
            if (m_linkOnTrial && !app::trialLinkServed(++m_trialStates))
                continue; // possibly one more connection over the agent's limit
            m_linkOnTrial = false;
            handleAgentState(message);
            stateRead = true;
            emit stateChanged();
        } else if (message.value(vorna::protocol::kShutDownKey).toBool()) {
            m_shutDownAnnounced = true; // it ends now, as someone asked: not a refusal of this window
        } else {
            // The agent's last line before it closes this connection says why.
            const QString closing = vorna::protocol::closingErrorText(message);
            if (!closing.isEmpty()) {
                m_agentRefusal = closing;
                m_status = agentText(closing);
            }
            emit stateChanged();
        }
        // A handler may have ended the link (a command written to a broken pipe).
        if (m_agentSocket.state() != QLocalSocket::ConnectedState)
            return;
    }
}

void AppController::handleAgentState(const QJsonObject& message)
{
    m_agentRefusal.clear();
    // Kept with what the window had asked, so that a language switch words the status again.
    m_lastState = message;
    m_lastStateObserveSent = m_observeSent;
    const app::StateUpdate update = app::interpretState(message, {connected(), m_observeSent, englishText(), !m_sentOnThisLink});
    m_active = update.active;
    m_applying = update.applying;
    m_observing = update.observing;
    m_trialSeconds = update.trialSeconds;
    m_observeSent = update.observeSent;
    m_armed = update.armed;
    if (update.dropPendingHash)
        m_pendingDocumentHash.clear();
    m_deviceList = update.deviceList;
    m_agentVersion = update.agentVersion;
    m_diagnostics = update.diagnostics;
    m_foregroundElevated = update.foregroundElevated;
    if (update.olderEngine) {
        m_captureMode = false;
        calibrationHotspot.clear();
        m_calibrationCandidate.clear();
        m_live.clear();
    }
    m_activeProfile = update.activeProfile;
    m_activeLayer = update.activeLayer;
    m_contextReason = update.contextReason;
    m_observeHeldBack = update.observeHeldBack;
    // A text cut short since the last state: said in a notice, on whatever page is shown. Cuts
    // from before this link are not news.
    if (m_textCutsSeen >= 0 && update.textCuts > m_textCutsSeen) {
        const app::TextCutSaying saying =
            app::sayTextCut(m_textCutTally, update.textCut, update.textCuts - m_textCutsSeen, englishText());
        if (!saying.replaces.isEmpty())
            emit noticeSolved(saying.replaces); // said anew below, with the count
        showNotice(saying.notice);
    }
    m_textCutsSeen = update.textCuts;
    // A refused apply says so where the user looks after clicking, not only in the status: once,
    // from the agent's answer to it or the states that follow that answer.
    switch (app::judgeApplyAnswer(message, m_applyWait)) {
    case app::ApplyAnswer::Unknown:
        break;
    case app::ApplyAnswer::OnItsWay:
        m_applyWait.answered = true;
        break;
    case app::ApplyAnswer::Taken:
        m_applyWait = {};
        solve(Refusal::Apply);
        break;
    case app::ApplyAnswer::Refused:
        m_applyWait = {};
        refuse(Refusal::Apply, text("Движок не принял набор. %1", "The engine did not take the collection. %1")
                .arg(agentText(message.value(QStringLiteral("error")).toString())));
        break;
    }

    const app::AppliedFacts applied{m_dirty, m_pendingDocumentHash, m_lastSentHash, m_lastSentStrippedLibrary};
    const app::HashVerdict verdict = app::judgeDocumentHash(message, m_library, applied);
    if (verdict == app::HashVerdict::Applied || verdict == app::HashVerdict::Confirmed) {
        m_dirty = false;
        if (verdict == app::HashVerdict::Confirmed) {
            m_pendingDocumentHash.clear();
            if (!m_refusedSinceApply) {
                m_notice = englishText() ? app::kSavedAndAppliedEn : app::kSavedAndAppliedRu;
                m_noticeTimer.start();
            }
        }
        emit libraryChanged();
    }

    wordConnectedStatus();

    // The agent the user started takes the library that was in force when the last one ended.
    if (m_reapplyAfterStart) {
        m_reapplyAfterStart = false;
        if (engineCompatible() && !m_armed)
            applyProfile();
    }
}

void AppController::wordDisconnectedStatus()
{
    if (!m_agentRefusal.isEmpty()) {
        m_status = agentText(m_agentRefusal); // why the agent turned the window away
    } else if (m_absence == app::AgentAbsence::StartFailed) {
        const QString failed = app::linkStatusText(app::LinkStatus::StartFailed, englishText());
        m_status = m_startFailure.isEmpty() ? failed : failed + QStringLiteral(": ") + agentText(m_startFailure);
    } else if (m_linked) {
        m_status = app::linkStatusText(app::LinkStatus::Disconnected, englishText());
    } else {
        // Never linked: a window that connects is still trying; one that does not (a check
        // run) says what its engine issue says, and the header shows that once.
        m_status = m_interactive ? app::linkStatusText(app::LinkStatus::Connecting, englishText()) : engineIssue();
    }
}

void AppController::wordConnectedStatus()
{
    if (!m_agentRefusal.isEmpty()) {
        m_status = agentText(m_agentRefusal);
    } else if (m_lastState.isEmpty()) {
        m_status = app::linkStatusText(app::LinkStatus::Connected, englishText());
    } else {
        const app::StateUpdate update =
            app::interpretState(m_lastState, {connected(), m_lastStateObserveSent, englishText(), !m_sentOnThisLink});
        m_status = app::composeStatus(update.statusLine, update.olderEngine, engineIssue(),
            editor::loadProblemStatus(m_loadProblem, englishText()));
    }
}
