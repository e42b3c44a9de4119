// The controller's link to a fake agent on the test pipe: connecting, the one agent start,
// reconnect ticks, the status texts, the reader's limits, observation and "Saved and applied".

#include "tests/support/settings_fixture.h"

#include "tests/support/foreign_server.h"

#include "app/agent_link.h"
#include "core/agent_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

namespace {

using vorna::test::FakeAgent;
using vorna::test::spinUntil;

const QJsonObject kPaused{{"agentVersion", 10}, {"configured", false}};
const QJsonObject kActive{{"agentVersion", 10}, {"configured", true}, {"active", true}, {"ruleCount", 2}};

// The agent's last line to a connection over its limit of clients, in both languages.
const QString kBusyReason = QStringLiteral("Движок уже обслуживает 4 подключения; повторите позже");
QByteArray busyRefusal()
{
    return QJsonDocument(QJsonObject{{"error", kBusyReason + " / The agent already serves 4 connections; try again later"}})
               .toJson(QJsonDocument::Compact) + '\n';
}

class AgentLink : public vorna::test::SettingsSandbox {
protected:
    void SetUp() override { attach(makeController()); }

    // Records every new status text and counts the state notifications.
    void attach(std::unique_ptr<AppController> controller)
    {
        m_controller = std::move(controller);
        QObject::connect(m_controller.get(), &AppController::stateChanged, [this] {
            ++m_stateSignals;
            if (m_statuses.isEmpty() || m_statuses.last() != m_controller->status())
                m_statuses.append(m_controller->status());
        });
    }

    bool listen() { return m_agent.listen(vorna::core::agentPipeName()); }

    // Connects and waits until the agent got the window's first request.
    void connectToAgent()
    {
        ASSERT_TRUE(listen());
        m_controller->connectAgent();
        ASSERT_TRUE(m_controller->connected());
        ASSERT_TRUE(m_agent.waitForRequests(1));
    }

    void tick() { QMetaObject::invokeMethod(m_controller.get(), "onReconnectTick"); }

    // The agent listens again and the next tick links the window to it.
    void reconnect()
    {
        const int connections = m_agent.connections();
        ASSERT_TRUE(listen());
        tick();
        ASSERT_TRUE(m_controller->connected());
        ASSERT_TRUE(spinUntil([&] { return m_agent.connections() > connections; }));
    }

    // The agent's line to every other client before it ends on request.
    void announceShutDown()
    {
        m_agent.send(QJsonDocument(QJsonObject{{"error", QString::fromUtf8(vorna::protocol::kShutDownText)},
                                       {"shutDown", true}})
                .toJson(QJsonDocument::Compact)
            + '\n');
    }

    // Sends a state message and waits until the window has handled it.
    void state(const QJsonObject& message)
    {
        const qsizetype before = m_stateSignals;
        m_agent.sendState(message);
        ASSERT_TRUE(spinUntil([&] { return m_stateSignals > before; }));
    }

    FakeAgent m_agent;
    QStringList m_statuses;
    qsizetype m_stateSignals = 0;
    // Last, so it goes first: its end can still signal a status to the lambda above.
    std::unique_ptr<AppController> m_controller;
};

TEST_F(AgentLink, ConnectsAndAsksForTheState)
{
    EXPECT_EQ(m_controller->status(), QStringLiteral("Подключение к движку…"));
    connectToAgent();
    EXPECT_EQ(m_agent.requests().first(), (QJsonObject{{"command", "state"}, {"version", 1}}));
    EXPECT_EQ(m_controller->status(), QStringLiteral("На паузе · назначение включается вручную"));
    EXPECT_TRUE(m_starts.isEmpty());
}

TEST_F(AgentLink, StatusTextsFollowTheLinkInOrder)
{
    connectToAgent();
    state(kPaused);
    state(kActive);
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    m_controller->confirmTrial(); // a command with nobody to take it
    EXPECT_EQ(m_statuses, (QStringList{
        "На паузе · назначение включается вручную",
        "На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить».",
        "Назначения включены: 2",
        "Нет связи с движком",
        "Движок недоступен. Перезапустите настройки.",
    }));
}

// Every status reads in the interface's language, the link's own ones included, and a language
// switch words the one shown again at once instead of at the agent's next state message.
TEST_F(AgentLink, StatusTextsFollowTheLanguage)
{
    QSettings().setValue("ui/language", "en");
    attach(makeController());
    EXPECT_EQ(m_controller->status(), QStringLiteral("Connecting to the engine…"));
    connectToAgent();
    EXPECT_EQ(m_controller->status(), QStringLiteral("Paused · mappings are enabled by hand"));
    m_controller->setLanguage("ru");
    EXPECT_EQ(m_controller->status(), QStringLiteral("На паузе · назначение включается вручную"));
    state(kActive);
    EXPECT_EQ(m_controller->status(), QStringLiteral("Назначения включены: 2"));
    m_controller->setLanguage("en");
    EXPECT_EQ(m_controller->status(), QStringLiteral("Active mappings: 2"));
    state(QJsonObject{{"agentVersion", 10}, {"foregroundElevated", true}, {"agentElevated", true}, {"configured", true}});
    EXPECT_FALSE(m_controller->foregroundElevated());
    EXPECT_EQ(m_controller->status(), QStringLiteral("Collection enabled · no mappings in the current layer"));
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    EXPECT_EQ(m_controller->status(), QStringLiteral("Engine disconnected"));
    m_controller->confirmTrial(); // a command with nobody to take it
    EXPECT_EQ(m_controller->status(), QStringLiteral("Engine unavailable. Restart the settings window."));
}

TEST_F(AgentLink, DisconnectResetsTheAgentsStateButKeepsWhatItLastReported)
{
    connectToAgent();
    state(QJsonObject{{"agentVersion", 10}, {"configured", true}, {"active", true}, {"pending", true},
                      {"trialSeconds", 9}, {"devices", QJsonArray{QJsonObject{{"label", "Mouse"}}}}});
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    EXPECT_FALSE(m_controller->active());
    EXPECT_FALSE(m_controller->applying());
    EXPECT_EQ(m_controller->trialSeconds(), 0);
    EXPECT_FALSE(m_controller->engineCompatible());
    EXPECT_TRUE(m_controller->armed());
    EXPECT_EQ(m_controller->deviceList().size(), 1);
}

TEST_F(AgentLink, AgentIsStartedOnceWhenTheFirstConnectionFails)
{
    m_controller->connectAgent();
    ASSERT_EQ(m_starts.size(), 1);
    EXPECT_EQ(m_starts[0].program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(m_starts[0].arguments, QStringList{"--agent"});
    EXPECT_EQ(m_starts[0].folder, QCoreApplication::applicationDirPath());
    // The agent takes a while to listen: the ticks before it does start nothing more.
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(m_starts.size(), 1);
    ASSERT_TRUE(listen());
    tick();
    EXPECT_TRUE(m_controller->connected());
    // Gone for good after having worked: retried, never started again.
    m_agent.close();
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    tick();
    tick();
    EXPECT_FALSE(m_controller->connected());
    EXPECT_EQ(m_starts.size(), 1);
    EXPECT_EQ(m_controller->status(), QStringLiteral("Нет связи с движком"));
}

TEST_F(AgentLink, AnotherUsersProgramOnTheNameIsSentNothingAndTheStatusSaysSo)
{
    // A socket folder every user can write to, as /tmp is, where another user took the name.
    QTemporaryDir sockets;
    ASSERT_TRUE(vorna::test::openToEveryone(sockets.path()));
    const vorna::test::ScopedEnv folder("TMPDIR", sockets.path().toUtf8());
    vorna::test::ForeignServer impostor(QDir(sockets.path()).filePath(vorna::core::agentPipeName()).toStdString());
    ASSERT_TRUE(impostor.listening());

    m_controller->connectAgent();
    EXPECT_FALSE(m_controller->connected());
    EXPECT_EQ(m_controller->status(), QStringLiteral("Имя движка занято программой другого пользователя"));
    EXPECT_TRUE(m_starts.isEmpty()); // the name is taken: a started agent could not have it
    // Nothing the user does reaches it, and the usual retry keeps saying why, in the language.
    m_controller->setLanguage("en");
    m_controller->applyMapping();
    m_controller->pause();
    tick();
    EXPECT_FALSE(m_controller->connected());
    EXPECT_EQ(m_controller->status(), QStringLiteral("another user's program holds the agent's name"));
    const vorna::test::ForeignServer::Received received = impostor.finish();
    EXPECT_EQ(received.connections, 2);
    EXPECT_EQ(received.bytes, 0);
}

TEST_F(AgentLink, NoStartOnceAConnectionHasWorked)
{
    connectToAgent();
    m_agent.close();
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    m_controller->connectAgent();
    tick();
    EXPECT_TRUE(m_starts.isEmpty());
}

TEST_F(AgentLink, FailedStartIsReportedAndNotRetried)
{
    m_startSucceeds = false;
    m_controller->connectAgent();
    EXPECT_EQ(m_controller->status(), QStringLiteral("Не удалось запустить движок"));
    tick();
    EXPECT_EQ(m_starts.size(), 1);
}

// An agent that ends because someone asked it to (vornactl shutdown, the tray's Quit) says so
// first, and the window says that rather than that the engine stopped as after a crash.
TEST_F(AgentLink, AShutdownAskedForIsSaidAsSuch)
{
    connectToAgent();
    state(kActive);
    announceShutDown();
    m_agent.close();
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    tick();
    ASSERT_TRUE(m_controller->canStartAgent());
    EXPECT_EQ(m_controller->engineIssue(),
        "Движок завершён по запросу (vornactl shutdown или «Отключить и выйти» в меню значка), назначения не действуют. "
        "Нажмите «Запустить движок», чтобы запустить его снова.");
    m_controller->setLanguage("en");
    EXPECT_EQ(m_controller->engineIssue(),
        "The engine was shut down on request (vornactl shutdown, or Disable and quit in the tray icon's menu), and mappings are "
        "off. Click Start engine to start it again.");
    // The next agent that ends without a word has stopped.
    m_controller->startAgent();
    reconnect();
    state(kActive);
    m_agent.close();
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    tick();
    EXPECT_EQ(m_controller->engineIssue(), "The engine has stopped and mappings are off. Click Start engine to start it again.");
}

// The agent the window was linked to ends: the window says so and offers a start, which is not
// the one automatic start of the run (that was spent by the link) and may be asked again. The
// new agent takes the library that was in force.
TEST_F(AgentLink, AnAgentThatEndedIsStartedAgainOnRequestAndTakesTheLibraryInForce)
{
    connectToAgent();
    state(kActive);
    EXPECT_FALSE(m_controller->canStartAgent());
    for (int loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        m_agent.close();
        m_agent.dropClient();
        ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
        EXPECT_FALSE(m_controller->canStartAgent()); // not known yet: it may answer again
        tick();
        EXPECT_EQ(m_starts.size(), loss - 1); // nothing started by itself
        ASSERT_TRUE(m_controller->canStartAgent());
        m_controller->setLanguage("en");
        EXPECT_EQ(m_controller->engineIssue(),
            "The engine has stopped and mappings are off. Click Start engine to start it again.");
        m_controller->setLanguage("ru");
        EXPECT_EQ(m_controller->engineIssue(),
            "Движок завершил работу, назначения не действуют. Нажмите «Запустить движок», чтобы запустить его снова.");

        m_controller->startAgent();
        ASSERT_EQ(m_starts.size(), loss);
        EXPECT_EQ(m_starts.last().arguments, QStringList{"--agent"});
        EXPECT_FALSE(m_controller->canStartAgent());
        EXPECT_EQ(m_controller->engineIssue(), "Движок запускается…");
        EXPECT_EQ(m_controller->status(), "Подключение к движку…");
        m_controller->startAgent(); // under way: not a second one
        tick();
        EXPECT_EQ(m_starts.size(), loss);

        const qsizetype configures = m_agent.requests("configure").size();
        reconnect();
        state(kPaused);
        EXPECT_EQ(m_agent.configuresFrom(*m_controller), configures + 1);
        EXPECT_EQ(m_agent.requests("configure").last()["library"].toObject(), m_controller->library());
        state(kActive);
    }
}

// Paused when it ended: the new agent stays paused.
TEST_F(AgentLink, AnAgentThatEndedPausedIsStartedPaused)
{
    connectToAgent();
    state(kPaused);
    m_agent.close();
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    tick();
    m_controller->startAgent();
    reconnect();
    state(kPaused);
    EXPECT_EQ(m_agent.configuresFrom(*m_controller), 0);
}

// An agent that ends on request stops its mappings on its way out and may push a state saying
// so before it goes: that is its end, not a pause of the user's, and the agent started next
// takes the library that was in force.
TEST_F(AgentLink, AnAgentEndedOnRequestIsStartedWithTheLibraryThatWasInForce)
{
    connectToAgent();
    state(kActive);
    announceShutDown();
    m_agent.sendState(QJsonObject{{"agentVersion", 10}, {"configured", false}, {"pausedBy", "console"}});
    m_agent.close();
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    tick();
    ASSERT_TRUE(m_controller->canStartAgent());
    const qsizetype configures = m_agent.requests("configure").size(); // the link is gone: all of it is here
    m_controller->startAgent();
    reconnect();
    state(kPaused);
    EXPECT_EQ(m_agent.configuresFrom(*m_controller), configures + 1);
}

struct StartFailure {
    const char* name;
    bool launched;
    const char* launchError;
    const char* errorOutput; // what the started program wrote on its standard error
    qint64 skippedMs;
    const char* reasonRu;
    const char* reasonEn;
};

class FailedStart : public AgentLink, public testing::WithParamInterface<StartFailure> {};

// Whether the program cannot be started, the agent ends saying why, or it never answers, the
// window says why and offers the start again; a start that is merely slow is not given up early.
TEST_P(FailedStart, SaysWhyAndCanBeAskedAgain)
{
    const StartFailure& c = GetParam();
    QTemporaryDir logs;
    const QString log = logs.filePath("errors.txt");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ASan is starting\n");
    file.close();
    m_startSucceeds = c.launched;
    m_startError = QString::fromUtf8(c.launchError);
    m_startErrorLog = c.launched ? log : QString();
    m_controller->connectAgent(); // the automatic start
    ASSERT_EQ(m_starts.size(), 1);
    if (c.launched) {
        tick();
        EXPECT_FALSE(m_controller->canStartAgent()); // nothing said yet, and not too long
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(c.errorOutput);
        file.close();
        m_skippedMs = c.skippedMs;
        tick();
    }
    ASSERT_TRUE(m_controller->canStartAgent());
    if (c.launched) {
        EXPECT_FALSE(QFileInfo::exists(log)) << "the start's error file is left behind";
    }
    EXPECT_EQ(m_controller->status(), QStringLiteral("Не удалось запустить движок: ") + QString::fromUtf8(c.reasonRu));
    EXPECT_EQ(m_controller->engineIssue(), QStringLiteral("Движок не запустился: %1. Нажмите «Запустить движок», чтобы попробовать ещё раз.")
                                               .arg(QString::fromUtf8(c.reasonRu)));
    m_controller->setLanguage("en");
    EXPECT_EQ(m_controller->engineIssue(),
        QStringLiteral("The engine did not start: %1. Click Start engine to try again.").arg(QString::fromUtf8(c.reasonEn)));
    // The switch words the failure again; it does not put a bare "not connected" in its place.
    EXPECT_EQ(m_controller->status(), QStringLiteral("Could not start the engine: ") + QString::fromUtf8(c.reasonEn));
    tick();
    EXPECT_EQ(m_starts.size(), 1); // never again by itself
    m_controller->startAgent();
    EXPECT_EQ(m_starts.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Starts, FailedStart, testing::Values(
    StartFailure{"ProgramNotStarted", false, "execv: No such file or directory", "", 0,
        "execv: No such file or directory", "execv: No such file or directory"},
    // The agent's reason in the window's language.
    StartFailure{"AgentSaysWhy", true, "", "Agent: Safety monitor did not become ready\nleaks: none\n", 0,
        "Сторожевой процесс не сообщил о готовности", "Safety monitor did not become ready"},
    StartFailure{"AgentNamesTheRefusedHook", true, "",
        "Agent: Safety monitor could not install its keyboard hook. Win32 error 5\n", 0,
        "Сторожевой процесс не смог установить хук клавиатуры: ошибка Win32 5",
        "Safety monitor could not install its keyboard hook. Win32 error 5"},
    StartFailure{"AgentNeverAnswers", true, "", "", app::kAgentStartLimitMs,
        "он не ответил за 10 с", "it did not answer within 10 s"}),
    [](const testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

// The launcher the window really uses: a program that cannot start says why, and what a started
// one writes on its standard error is found in the file the start names.
TEST(ProgramLauncher, GivesWhyAProgramDidNotStartAndWhereItsErrorsGo)
{
    const ControllerSeams seams = ControllerSeams::system();
    const ProgramStart missing = seams.startDetached(QStringLiteral("/nonexistent/program"), {}, QDir::tempPath());
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.error.contains("No such file or directory")) << missing.error.toStdString();
    EXPECT_TRUE(missing.errorLog.isEmpty());

    const ProgramStart started = seams.startDetached(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo 'Agent: cannot listen' >&2")}, QDir::tempPath());
    ASSERT_TRUE(started.started) << started.error.toStdString();
    ASSERT_FALSE(started.errorLog.isEmpty());
    EXPECT_TRUE(spinUntil([&] { return vorna::test::fileBytes(started.errorLog) == "Agent: cannot listen\n"; }));
    QFile::remove(started.errorLog);
}

TEST_F(AgentLink, TickReconnectsOnlyWhileDisconnected)
{
    connectToAgent();
    tick();
    tick();
    m_agent.syncWith(*m_controller); // a stray second connection would have arrived by now
    EXPECT_EQ(m_agent.connections(), 1);
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    tick();
    EXPECT_TRUE(m_controller->connected());
    ASSERT_TRUE(spinUntil([&] { return m_agent.connections() == 2; }));
    EXPECT_TRUE(m_starts.isEmpty());
}

// The reader's limit: a line may be 262,144 bytes with its end; a longer one, or a read buffer
// filled without any line end, ends the connection, and the next tick connects again.
struct LineCase {
    const char* name;
    qsizetype bytes;  // total bytes sent
    bool terminated;
    bool keepsLink;
};

class ReaderLimit : public AgentLink, public testing::WithParamInterface<LineCase> {};

TEST_P(ReaderLimit, LongLinesEndTheConnection)
{
    const LineCase& c = GetParam();
    connectToAgent();
    QByteArray line = QJsonDocument(QJsonObject{{"type", "state"}, {"agentVersion", 10}, {"active", true}})
                          .toJson(QJsonDocument::Compact);
    line = line.leftJustified(c.bytes - (c.terminated ? 1 : 0), ' ');
    if (c.terminated)
        line += '\n';
    ASSERT_EQ(line.size(), c.bytes);
    m_agent.send(line);
    if (c.keepsLink) {
        ASSERT_TRUE(spinUntil([&] { return m_controller->active(); }));
        EXPECT_TRUE(m_controller->connected());
        return;
    }
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    EXPECT_FALSE(m_controller->active());
    EXPECT_EQ(m_controller->status(), QStringLiteral("Нет связи с движком"));
    tick();
    EXPECT_TRUE(m_controller->connected());
}

INSTANTIATE_TEST_SUITE_P(Lines, ReaderLimit, testing::Values(
    LineCase{"LongestLine", 262144, true, true},
    LineCase{"OneByteTooLong", 262145, true, false},
    LineCase{"BufferFullWithoutLineEnd", 262145, false, false},
    LineCase{"FarLongerThanTheBuffer", 600000, true, false}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(AgentLink, LinesThatAreNotStateOnlyNotify)
{
    connectToAgent();
    state(kPaused);
    const QString before = m_controller->status();
    const qsizetype signalsBefore = m_stateSignals;
    m_agent.send("not json\n{\"type\":\"other\",\"active\":true}\n");
    ASSERT_TRUE(spinUntil([&] { return m_stateSignals == signalsBefore + 2; }));
    EXPECT_FALSE(m_controller->active());
    EXPECT_EQ(m_controller->status(), before);
    EXPECT_TRUE(m_controller->connected());
}

TEST_F(AgentLink, ObservationIsAskedOnceAndHeldBackAfterARefusal)
{
    connectToAgent();
    m_controller->setLivePage(true); // live view is enabled by default
    EXPECT_TRUE(m_agent.requests("observe").isEmpty()); // version not known yet
    state(QJsonObject{{"agentVersion", 10}, {"observing", false}});
    ASSERT_TRUE(m_agent.waitForRequests(2));
    EXPECT_EQ(m_agent.requests("observe").last(), (QJsonObject{{"command", "observe"}, {"enabled", true}, {"version", 1}}));
    state(QJsonObject{{"agentVersion", 10}, {"observing", true}});
    EXPECT_TRUE(m_controller->observing());
    // Observing explains nothing of the pause since start, which is said instead.
    EXPECT_EQ(m_controller->status(),
        QStringLiteral("На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить»."));
    // The agent stopped observing: asked again at once.
    state(QJsonObject{{"agentVersion", 10}, {"observing", false}});
    ASSERT_TRUE(m_agent.waitForRequests(3));
    // A refusal is not answered with another request until the user asks again.
    state(QJsonObject{{"agentVersion", 10}, {"observing", false}, {"error", "Observation unavailable"}});
    state(QJsonObject{{"agentVersion", 10}, {"observing", false}, {"error", "Observation unavailable"}});
    EXPECT_EQ(m_controller->status(), QStringLiteral("Observation unavailable"));
    m_agent.syncWith(*m_controller);
    EXPECT_EQ(m_agent.requests("observe").size(), 2);
    m_controller->setLiveEnabled(true);
    m_agent.syncWith(*m_controller);
    EXPECT_EQ(m_agent.requests("observe").size(), 3);
    // Leaving the page withdraws the request once.
    m_controller->setLivePage(false);
    ASSERT_TRUE(spinUntil([&] { return m_agent.requests("observe").size() == 4; }));
    EXPECT_EQ(m_agent.requests("observe").last(), (QJsonObject{{"command", "observe"}, {"enabled", false}, {"version", 1}}));
    EXPECT_FALSE(m_controller->observing());
}

// A window that fell behind reads many states at once, all sent before its request could reach
// the agent: one request answers them, or the burst is more lines than the agent takes from a client
// in one read and the link ends.
TEST_F(AgentLink, StatesReadTogetherAskForObservationOnce)
{
    connectToAgent();
    m_controller->setLivePage(true);
    state(QJsonObject{{"agentVersion", 10}, {"observing", false}});
    ASSERT_TRUE(m_agent.waitForRequests(2));
    QByteArray stale;
    for (int i = 0; i < 12; ++i)
        stale += R"({"type":"state","agentVersion":10,"observing":false})" "\n";
    const qsizetype before = m_stateSignals;
    m_agent.send(stale);
    ASSERT_TRUE(spinUntil([&] { return m_stateSignals >= before + 12; }));
    m_agent.syncWith(*m_controller);
    EXPECT_EQ(m_agent.requests("observe").size(), 2);
    state(QJsonObject{{"agentVersion", 10}, {"observing", true}});
    EXPECT_TRUE(m_controller->observing());
}

TEST_F(AgentLink, OlderEngineIsNeverAskedToObserveAndSaysSo)
{
    connectToAgent();
    m_controller->setObservation(true);
    state(QJsonObject{{"agentVersion", 9}, {"active", true}, {"observing", false}});
    EXPECT_FALSE(m_controller->engineCompatible());
    EXPECT_EQ(m_controller->status(), m_controller->engineIssue());
    EXPECT_FALSE(m_controller->engineIssue().isEmpty());
    m_agent.syncWith(*m_controller);
    EXPECT_TRUE(m_agent.requests("observe").isEmpty());
}

TEST_F(AgentLink, PauseSendsPanicAndSuspendsAutomaticApply)
{
    connectToAgent();
    state(kActive);
    m_controller->pause();
    ASSERT_TRUE(m_agent.waitForRequests(2));
    // Named as the window's own pause, which the agent tells from vornactl's.
    EXPECT_EQ(m_agent.requests().last(), (QJsonObject{{"command", "panic"}, {"pausedBy", "window"}, {"version", 1}}));
    // With automatic apply suspended, an edit is only saved.
    m_controller->setLayerIndex(3);
    m_agent.syncWith(*m_controller);
    EXPECT_TRUE(m_agent.requests("configure").isEmpty());
    EXPECT_TRUE(m_controller->dirty());
}

TEST_F(AgentLink, AnAppliedEditIsReportedSavedAndApplied)
{
    connectToAgent();
    state(kActive);
    m_controller->setLayerIndex(2); // commits and applies by itself while mappings are active
    ASSERT_TRUE(spinUntil([&] { return !m_agent.requests("configure").isEmpty(); }));
    const QJsonObject configure = m_agent.requests("configure").first();
    EXPECT_EQ(configure.value("library").toObject(), m_controller->library());
    EXPECT_TRUE(m_controller->dirty());
    EXPECT_TRUE(m_controller->applying());

    QJsonObject applying = kActive;
    applying["pending"] = true;
    state(applying);
    EXPECT_EQ(m_controller->status(), QStringLiteral("Применение набора…"));
    EXPECT_TRUE(m_controller->dirty());

    QJsonObject applied = kActive;
    applied["documentHash"] = vorna::protocol::documentHash(configure.value("library").toObject());
    state(applied);
    EXPECT_FALSE(m_controller->dirty());
    EXPECT_EQ(m_controller->notice(), QStringLiteral("Сохранено и применено"));
    // The notice goes when its timer fires; any other notice would stay.
    QMetaObject::invokeMethod(m_controller.get(), "onStatusTimeout");
    EXPECT_TRUE(m_controller->notice().isEmpty());
}

TEST_F(AgentLink, AnotherHashLeavesTheEditsUnapplied)
{
    connectToAgent();
    state(kActive);
    m_controller->setLayerIndex(2);
    ASSERT_TRUE(spinUntil([&] { return !m_agent.requests("configure").isEmpty(); }));
    QJsonObject stale = kActive;
    stale["documentHash"] = vorna::protocol::documentHash(vorna::core::defaultLibrary());
    state(stale);
    EXPECT_TRUE(m_controller->dirty());
    EXPECT_TRUE(m_controller->notice().isEmpty());
    // An error answers the apply with its reason, and drops the awaited apply: even the right
    // hash later brings no success notice.
    m_agent.answerApplyOf(*m_controller,
        QJsonObject{{"agentVersion", 10}, {"configured", true}, {"active", true}, {"error", "Compile failed"}});
    EXPECT_EQ(m_controller->notice(), QStringLiteral("Движок не принял набор. Compile failed"));
    QJsonObject applied = kActive;
    applied["documentHash"] = m_controller->documentHash();
    state(applied);
    EXPECT_FALSE(m_controller->dirty());
    EXPECT_EQ(m_controller->notice(), QStringLiteral("Движок не принял набор. Compile failed"));
}

// An agent that closes the connection says why in its last line, in both languages. The window
// shows that reason in its own language over its retries until the agent serves it, or until no
// agent answers at all.
TEST_F(AgentLink, TheAgentsReasonForClosingStaysTheStatusUntilItServesTheWindow)
{
    const QString reason = kBusyReason;
    const QByteArray refusal = busyRefusal();
    connectToAgent();
    m_agent.send(refusal);
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    EXPECT_EQ(m_controller->status(), reason);
    // A language switch keeps the reason, in the new language.
    m_controller->setLanguage("en");
    EXPECT_EQ(m_controller->status(), QStringLiteral("The agent already serves 4 connections; try again later"));
    m_controller->setLanguage("ru");
    EXPECT_EQ(m_controller->status(), reason);

    tick();
    ASSERT_TRUE(spinUntil([&] { return m_agent.connections() == 2; }));
    EXPECT_EQ(m_controller->status(), reason);
    // Served this time: the greeting and the answers to both requests.
    ASSERT_TRUE(m_agent.waitForRequests(1 + app::kTrialStateRequests));
    for (int i = 0; i < app::kTrialStateRequests; ++i)
        m_agent.sendState(kPaused);
    state(kPaused);
    EXPECT_TRUE(m_controller->connected());
    EXPECT_EQ(m_controller->status(), QStringLiteral("На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить»."));

    m_agent.send(refusal);
    m_agent.close();
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    EXPECT_EQ(m_controller->status(), reason);
    tick();
    EXPECT_EQ(m_controller->status(), QStringLiteral("Нет связи с движком"));
}

// While four other clients hold the agent's slots, each retry is one more connection over the
// limit: greeted with the agent's state, its first request answered, then the refusal and the
// close. The window, turned away once, shows none of that as a link: no "connected" between
// the refusals, and none of the agent's state taken from a connection it was not served on.
TEST_F(AgentLink, RetriesOverTheAgentsLimitDoNotShowTheWindowConnected)
{
    const QString reason = kBusyReason;
    const QByteArray refusal = busyRefusal();
    connectToAgent();
    m_agent.sendState(kActive);
    m_agent.send(refusal);
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    ASSERT_EQ(m_controller->status(), reason);

    QList<bool> seenConnected;
    QObject::connect(m_controller.get(), &AppController::stateChanged,
        [this, &seenConnected] { seenConnected.append(m_controller->connected()); });
    m_statuses.clear();
    for (int retry = 2; retry <= 4; ++retry) {
        SCOPED_TRACE(retry);
        const qsizetype asked = m_agent.requests().size();
        // The reconnect ticks, once the window has seen the last connection end.
        ASSERT_TRUE(spinUntil([&] { return tick(), m_agent.connections() == retry; }));
        ASSERT_TRUE(m_agent.waitForRequests(asked + app::kTrialStateRequests));
        // As the agent does past its limit: the greeting, the answer to the first line, why, and the close.
        m_agent.sendState(kActive);
        m_agent.sendState(kActive);
        m_agent.send(refusal);
        m_agent.dropClient();
        QCoreApplication::processEvents();
        EXPECT_FALSE(m_controller->connected());
    }
    ASSERT_TRUE(spinUntil([&] { return tick(), m_agent.connections() == 5; })); // the last one ended too
    EXPECT_FALSE(seenConnected.contains(true));
    EXPECT_FALSE(m_controller->active());
    EXPECT_TRUE(m_statuses.isEmpty() || m_statuses == QStringList{reason}) << m_statuses.join(" | ").toStdString();
}

TEST_F(AgentLink, LoadProblemIsAppendedToTheStatus)
{
    QFile broken(libraryFile());
    QDir().mkpath(QFileInfo(libraryFile()).absolutePath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{");
    broken.close();
    attach(makeController());
    connectToAgent();
    state(kPaused);
    EXPECT_EQ(m_controller->status(),
        QStringLiteral("На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить». · настройки не загружены (Файл набора — не JSON-объект)"));
    m_controller->setLanguage("en");
    EXPECT_EQ(m_controller->status(),
        QStringLiteral("Paused since start: mappings are not enabled on their own. To put them in force, click Enable. · settings not loaded (Invalid library JSON)"));
}

} // namespace
