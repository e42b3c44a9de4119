// The --agent process's one object: it listens on the per-session pipe, keeps the connected
// clients, holds the configuration last applied, owns the input backend, the safety journal
// with its watchdog, the foreground tracker, the tray icon and the action executor, and drives
// all periodic work from one 20 ms timer on the Qt main thread.
//
// The implementation is split by concern: agent_server.cpp (start, stop, ownership),
// agent_server_clients.cpp (connections and framing), agent_server_commands.cpp (dispatch),
// agent_server_capture.cpp (key capture), agent_server_profiles.cpp (profile switching,
// devices, action results), agent_server_state.cpp (the state message) and
// agent_server_tick.cpp (the 20 ms tick).
#pragma once

#include "agent/actions/action_executor.h"
#include "agent/context/windows_context.h"
#include "agent/language_setting.h"
#include "agent/state_message.h"
#include "agent/tick_timer.h"
#include "agent/trace_rule_cache.h"
#include "agent/tray/windows_tray.h"
#include "core/custom_action.h"
#include "core/rules_snapshot.h"
#include "engine/mapping/layer_program.h"
#include "engine/safety/safety_journal.h"
#include "engine/windows_input_backend.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <vector>

namespace vorna::ipc {

class AgentServer : public QObject {
public:
    explicit AgentServer(QObject* parent = nullptr);
    ~AgentServer() override;
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;

    // Power throttling off, listen, journal and watchdog, devices, tray, tick. False with
    // `error` set when the agent cannot run.
    bool start(QString& error);

    // Ends key capture, observation and mappings; keeps the error text, the last mapping and
    // the configured library.
    void stopMappings();

    // The state message (reads only).
    QJsonObject stateObject() const;

    // One checked request from `socket` (null for the tray's enable action).
    void handleCommand(QLocalSocket* socket, const QJsonObject& request);

    // Writes one line to a connected socket; aborts a client whose output backlog is too long.
    void writeLine(QLocalSocket* socket, const QJsonObject& message);
    void writeEncoded(QLocalSocket* socket, const QByteArray& line);

    // The 20 ms tick.
    void tick();

private:
    // clients
    void onNewConnection();
    // A client in a slot; `sinceConnected` times its first line.
    void serve(QLocalSocket* socket, const TickTimer& sinceConnected);
    void onReadyRead(QLocalSocket* socket);
    void onClientDisconnected(QLocalSocket* socket);
    // Lets go of a client's place: its capture, its slot, its observation; the slot goes to the
    // oldest connection waiting over the limit.
    void forgetClient(QLocalSocket* socket);
    // A connection beyond the served clients: greeted, and one line of it is carried out if it
    // asks what may be asked over the limit.
    void waitOverLimit(QLocalSocket* socket);
    void onOverLimitReadyRead(QLocalSocket* socket);
    void onOverLimitDisconnected(QLocalSocket* socket);
    bool forgetOverLimit(QLocalSocket* socket);
    // Every place to wait is taken: the oldest waiting connection is told why and closed.
    void giveWayToNewer();
    void serveWaitingConnections();
    // One line saying why, then the close; the socket holds no slot meanwhile.
    void closeConnection(QLocalSocket* socket, const QJsonObject& why);
    void closeSilentClients();
    bool sameSessionAsAgent(QLocalSocket* socket) const;
    void writeToObservers(const QJsonObject& message);
    void writeEncodedToObservers(const QByteArray& line);
    void recomputeObserving();
    bool captureRunning() const; // the backend's capture state 1 or 2, or its keys still down
    void stopIdleBackend();

    // commands
    void commandConfigure(QLocalSocket* socket, const QJsonObject& request);
    void commandApply(QLocalSocket* socket, const QJsonObject& request);
    void commandObserve(QLocalSocket* socket, const QJsonObject& request);
    // The state written to `socket` in answer to `request`.
    void replyState(QLocalSocket* socket, const QJsonObject& request);
    // Tells every client but `asker` that the agent ends because it was asked to.
    void tellClientsOfShutdown(QLocalSocket* asker);
    // Sets the error of a refusal or a failed start: from now on it, not who paused, explains why
    // nothing runs, even once a later start (observation, a capture) clears the error.
    void refuse(const QString& error);

    // capture
    void commandCaptureKeys(QLocalSocket* socket, const QJsonObject& request);
    void commandCancelCaptureKeys(QLocalSocket* socket);
    void sendKeyCaptureError(QLocalSocket* socket, const QJsonObject& request, const QString& text);
    void publishKeyCapture();

    // profiles, devices, action results
    bool switchProfile(const core::RulesSnapshot& snapshot);
    void selectAutomaticProfile(const QString& executable);
    void refreshDevices();
    void reapplyConfiguration();
    void openSettings();
    void onActionResult(const QJsonObject& event);
    void rememberLibrary(std::uint64_t generation);
    void onPause();
    void onQuit();
    // Ends the event loop once what the clients were sent last has gone out, and the tray's
    // menu if it is open: the loop cannot end while the menu's runs inside it.
    void quitAfterDelivering();
    void onFocusChanged();

    // tick
    void handleEngineEvents();
    void observe();

    // The server's only calls into the tray and the action executor.
    void executorFinishText(bool releaseAll, QLatin1String reason = protocol::kTextCutStopped);
    void executorSetJournal(windows::SafetyJournalView* journal);
    void executorSetUserKeys(actions::UserKeys keys);
    void executorCancelOperation(const QString& operation);
    void executorExecute(const core::ParsedAction& action, const QJsonObject& trigger);
    void trayCreate();
    void trayUpdate(const QString& tooltip, int iconIndex);
    void trayStoppedNotice(bool stopped);
    void trayCloseMenu();

    QLocalServer m_server;
    QList<QLocalSocket*> m_clients;
    // Clients that have not sent a complete line yet, each with the time since it connected.
    std::map<QLocalSocket*, TickTimer> m_unheard;
    // Connections over the limit of served clients, in the order they came, each with the time
    // since it connected.
    struct OverLimit {
        QLocalSocket* socket;
        TickTimer sinceConnected;
    };
    std::vector<OverLimit> m_overLimit;
    QTimer m_tick;
    TickTimer m_trialTimer;
    TickTimer m_engineAckTimer;
    TickTimer m_deviceTimer;
    QPointer<QLocalSocket> m_captureOwner;
    TickTimer m_captureTimer;
    std::uint64_t m_captureRequest = 0;
    std::uint64_t m_capturePublished = 0;
    QJsonArray m_devices;
    std::uint64_t m_deviceRefreshCount = 0;
    std::uint32_t m_deviceEnumerationError = 0;
    std::uint32_t m_powerPolicyError = 0;
    QString m_source;
    QString m_target;
    QString m_error;
    bool m_active = false;
    bool m_observing = false;
    std::uint64_t m_generation = 0;
    std::uint64_t m_pendingGeneration = 0;
    context::WindowsContext m_context;
    QJsonObject m_library;
    // The libraries of recent generations, with the rule context their trace events name.
    std::map<std::uint64_t, TraceRuleCache> m_libraryByGeneration;
    std::vector<core::RulesSnapshot> m_profileSnapshots;
    std::int32_t m_profileIndex = 0;
    std::int32_t m_layerIndex = 0;
    std::uint32_t m_ruleCount = 0;
    bool m_configured = false;
    bool m_manualSwitch = false;
    QJsonObject m_pendingEvent;
    QString m_profileName;
    QString m_layerName;
    QString m_contextReason;
    QString m_documentHash;
    WindowsTray m_tray;
    bool m_applyFailed = false;
    // Who paused the mappings last, until they are in force again or stop for another reason.
    PausedBy m_pausedBy = PausedBy::Nobody;
    // The text actions cut short since the agent started, and how the last one was.
    TextCut m_textCut;
    actions::ActionExecutor m_executor{this};
    windows::SafetyJournal m_journal;
    windows::WindowsInputBackend m_backend;
    windows::MacroBank m_macros;
    std::vector<windows::LayerProgram> m_layerPrograms;
    std::uint32_t m_tickCount = 0;
    LanguageSetting m_language;
};

} // namespace vorna::ipc
