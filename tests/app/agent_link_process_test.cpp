// The settings controller linked to a real agent process on a shared simulated session: the
// agent's greeting makes it compatible, an explicit apply arms it, and an edit after that is
// saved, applied by itself and reported "Saved and applied"; clients that hold the other slots
// and a flood of connections never cost it its link. The window whose agent is killed says so,
// and its header starts a new agent that maps with the window's library again. «Включить» after
// the emergency chord brings no refusal.

#include "platform/win32.h"
#include "tests/support/agent_harness.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/settings_shell.h"

#include "tests/core/library_fixture.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

using vorna::test::spinUntil;
using namespace std::chrono_literals;

class AgentLinkProcess : public testing::Test {
protected:
    AgentLinkProcess()
    {
        vorna::test::guiApplication();
        vorna::test::adoptOrphans();
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, m_folder.path());
    }

    QTemporaryDir m_folder;
    vorna::test::ScopedEnv m_testData{"VORNA_TEST_DATA", m_folder.filePath(QStringLiteral("data")).toUtf8()};
    vorna::test::AgentHarness m_harness; // also gives this process the agent's environment
};

TEST_F(AgentLinkProcess, AnEditIsSavedAppliedAndReported)
{
    ASSERT_TRUE(m_harness.startAgent()) << m_harness.agentErrors();
    int starts = 0;
    ControllerSeams seams = ControllerSeams::system();
    seams.startDetached = [&starts](const QString&, const QStringList&, const QString&) { return ++starts, true; };
    AppController controller(nullptr, false, seams);

    controller.connectAgent();
    ASSERT_TRUE(controller.connected());
    ASSERT_TRUE(spinUntil([&] { return controller.engineCompatible(); }));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(controller.status(), QStringLiteral("На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить»."));

    // One mapping, saved and then applied by hand: the agent runs it.
    ASSERT_TRUE(controller.commitLibrary(
        vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("mouse_back", "key_27")}), false));
    controller.applyProfile();
    ASSERT_TRUE(spinUntil([&] { return controller.armed() && controller.active() && !controller.applying(); }))
        << controller.status().toStdString();

    // The notice lasts five seconds on the wall clock: it is caught as it is set, not polled.
    QStringList notices;
    QObject::connect(&controller, &AppController::libraryChanged, &controller, [&] {
        if (notices.isEmpty() || notices.last() != controller.notice())
            notices.append(controller.notice());
    });
    controller.setLayerIndex(1); // saved, and applied by itself while mappings are active
    EXPECT_TRUE(controller.dirty());
    ASSERT_TRUE(spinUntil([&] { return !controller.dirty(); })) << controller.status().toStdString();
    EXPECT_TRUE(notices.contains(QStringLiteral("Сохранено и применено"))) << notices.join(" | ").toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(vorna::test::fileBytes(vorna::core::libraryPath())).object(),
              controller.library());
}

// Quiet clients in the other slots and a flood of connections beyond them cost the window its
// link at no moment, and a panic sent over the limit reaches the agent: the window shows it.
// Connecting while the four slots are taken, the window says why, and is served once one of
// them leaves.
TEST_F(AgentLinkProcess, ClientsHoldingTheSlotsAndAFloodNeitherDropTheWindowNorKeepPanicOut)
{
    ASSERT_TRUE(m_harness.startAgent()) << m_harness.agentErrors();
    ControllerSeams seams = ControllerSeams::system();
    seams.startDetached = [](const QString&, const QStringList&, const QString&) { return false; };
    auto controller = std::make_unique<AppController>(nullptr, false, seams);
    bool wasConnected = false;
    int drops = 0;
    QObject::connect(controller.get(), &AppController::stateChanged, controller.get(), [&] {
        if (wasConnected && !controller->connected())
            ++drops;
        wasConnected = controller->connected();
    });
    controller->connectAgent();
    ASSERT_TRUE(spinUntil([&] { return controller->engineCompatible(); }));
    ASSERT_TRUE(controller->commitLibrary(
        vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66")}), false));
    controller->applyProfile();
    ASSERT_TRUE(spinUntil([&] { return controller->active() && !controller->applying(); })) << controller->status().toStdString();

    // Served clients answer behind their request; one over the limit is closed after its answer.
    const auto servedClient = [&] {
        std::unique_ptr<vorna::test::RawClient> client;
        EXPECT_TRUE(spinUntil([&] {
            client = m_harness.connectGreeted();
            return client && client->ask({{"command", "state"}, {"version", 1}});
        }));
        return client;
    };
    std::vector<std::unique_ptr<vorna::test::RawClient>> quiet;
    while (quiet.size() < 3)
        quiet.push_back(servedClient());
    // A flood of connections: some ask what only a served client may and are closed for it;
    // more than there are places to wait never speak, and stay open.
    std::vector<std::unique_ptr<vorna::test::RawClient>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(m_harness.connect());
        flood.back()->readLine();
        if (i < 20) {
            flood.back()->send(R"({"command":"observe","enabled":true,"version":1})" "\n");
            std::vector<std::string> lines;
            EXPECT_TRUE(flood.back()->readUntilClosed(lines));
        }
    }
    // One try, as vornactl makes it: greeted, it speaks at once.
    const auto panic = m_harness.connect();
    const std::optional<std::string> greeting = panic->readLine();
    ASSERT_TRUE(greeting && greeting->find(R"("type":"state")") != std::string::npos) << greeting.value_or("closed");
    ASSERT_TRUE(panic->send(R"({"command":"panic","version":1})" "\n"));
    const std::optional<QJsonObject> answer = panic->readMessage();
    ASSERT_TRUE(answer);
    EXPECT_FALSE((*answer)["active"].toBool(true));
    EXPECT_TRUE(spinUntil([&] { return !controller->active(); })) << "the window does not show the panic";
    EXPECT_TRUE(controller->connected());
    EXPECT_EQ(drops, 0);
    flood.clear();

    // The window closes and opens again while four clients hold the slots: it says why it has no
    // link, in its language, and links once one of them leaves.
    controller.reset();
    quiet.push_back(servedClient());
    controller = std::make_unique<AppController>(nullptr, false, seams);
    controller->setLanguage(QStringLiteral("en"));
    const QString refusal = QStringLiteral("The agent already serves 4 connections; try again later");
    controller->connectAgent();
    EXPECT_TRUE(spinUntil([&] { return !controller->connected() && controller->status() == refusal; }))
        << controller->status().toStdString();
    // Its retries while the slots stay taken (each greeted, answered once, then turned away)
    // never show it connected, not even for a moment.
    int changes = 0;
    bool shownConnected = false;
    QObject::connect(controller.get(), &AppController::stateChanged, controller.get(), [&] {
        ++changes;
        shownConnected = shownConnected || controller->connected();
    });
    for (int retry = 0; retry < 3; ++retry) {
        const int before = changes;
        // A retry shows as its connection, the agent's reason and the close.
        EXPECT_TRUE(spinUntil([&] { return controller->connectAgent(), changes >= before + 3; }));
    }
    EXPECT_FALSE(shownConnected);
    EXPECT_EQ(controller->status(), refusal);
    quiet.pop_back();
    EXPECT_TRUE(spinUntil([&] {
        controller->connectAgent(); // what the window's reconnect timer does every second
        return controller->connected() && controller->engineCompatible() && controller->status() != refusal;
    })) << controller->status().toStdString();
}

// The settings window on the harness's session and test instance, starting agents through `seams`.
std::unique_ptr<vorna::test::SettingsShell> windowOn(const vorna::test::AgentHarness& harness, ControllerSeams seams)
{
    const std::string instance = harness.environment().at("VORNA_TEST_INSTANCE");
    return std::make_unique<vorna::test::SettingsShell>(
        std::move(seams), false, [&] { qputenv("VORNA_TEST_INSTANCE", QByteArray::fromStdString(instance)); });
}

// Links the window to the agent and applies a library that maps A to B.
void mapAToB(AppController& controller)
{
    controller.connectAgent();
    ASSERT_TRUE(spinUntil([&] { return controller.engineCompatible(); }));
    ASSERT_TRUE(controller.commitLibrary(
        vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66")}), false));
    controller.applyProfile();
    ASSERT_TRUE(spinUntil([&] { return controller.armed() && controller.active() && !controller.applying(); }))
        << controller.status().toStdString();
}

TEST(AgentRestartProcess, AKilledAgentIsStartedAgainFromTheWindowAndMapsTheLibraryAgain)
{
    vorna::test::adoptOrphans();
    vorna::test::AgentHarness harness;
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    // The window's start of the agent: a real agent on the session, as the program starts it.
    int starts = 0;
    ControllerSeams seams = vorna::test::stillSeams();
    seams.startDetached = [&](const QString&, const QStringList& arguments, const QString&) {
        ++starts;
        return arguments == QStringList{"--agent"} && harness.startAgent();
    };
    const std::unique_ptr<vorna::test::SettingsShell> window = windowOn(harness, seams);
    vorna::test::SettingsShell& shell = *window;
    AppController& controller = shell.controller();
    ASSERT_NO_FATAL_FAILURE(mapAToB(controller));
    const auto typedA = [&] {
        harness.driver().takeSink();
        harness.driver().tap('A');
        return vorna::test::keysReached(harness.driver(), 2);
    };
    ASSERT_EQ(typedA(), (std::vector<std::string>{"+key_66/i", "-key_66/i"}));

    harness.agent().signal(SIGKILL);
    ASSERT_TRUE(harness.agent().wait(vorna::test::kConditionLimit));
    ASSERT_TRUE(spinUntil([&] { return !controller.connected(); }));
    EXPECT_EQ(typedA(), (std::vector<std::string>{"+key_65", "-key_65"}));
    controller.connectAgent(); // the reconnect tick: nothing serves the name
    shell.settle();
    auto* start = shell.find<QQuickItem>(QStringLiteral("startAgentAction"));
    ASSERT_TRUE(start);
    ASSERT_TRUE(start->isVisible());
    EXPECT_TRUE(shell.find(QStringLiteral("statusInformation"))->property("text").toString().startsWith(
        QStringLiteral("Движок завершил работу, назначения не действуют.")));
    EXPECT_EQ(starts, 0);

    shell.click(start);
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(spinUntil([&] {
        controller.connectAgent(); // the reconnect ticks
        return controller.armed() && controller.active() && !controller.applying();
    })) << controller.status().toStdString();
    EXPECT_FALSE(start->isVisible());
    EXPECT_FALSE(controller.dirty());
    EXPECT_EQ(typedA(), (std::vector<std::string>{"+key_66/i", "-key_66/i"}));
}

// The engine shut down on request, then a start the system refuses a hook, then a start that
// works, twice over: the failed start names the hook and its Win32 error, in the window's
// language, and the agent that starts takes the library that was in force before the shutdown,
// however the old agent's last pushed state fell.
TEST(AgentRestartProcess, AFailedStartNamesTheRefusedHookAndTheNextStartMapsTheLibraryAgain)
{
    vorna::test::adoptOrphans();
    vorna::test::AgentHarness harness;
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    int starts = 0;
    ControllerSeams seams = vorna::test::stillSeams();
    seams.startDetached = [&](const QString&, const QStringList& arguments, const QString&) {
        ++starts;
        if (arguments != QStringList{"--agent"})
            return ProgramStart(false);
        if (harness.startAgent())
            return ProgramStart(true);
        // It ended saying why, on the standard error the window's launcher keeps in a file.
        ProgramStart start(true);
        start.errorLog = logs.filePath(QStringLiteral("start-%1.txt").arg(starts));
        QFile log(start.errorLog);
        EXPECT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(QByteArray::fromStdString(harness.agentErrors()));
        return start;
    };
    const std::unique_ptr<vorna::test::SettingsShell> window = windowOn(harness, seams);
    vorna::test::SettingsShell& shell = *window;
    AppController& controller = shell.controller();
    ASSERT_NO_FATAL_FAILURE(mapAToB(controller));
    auto* start = shell.find<QQuickItem>(QStringLiteral("startAgentAction"));
    auto* information = shell.find<QQuickItem>(QStringLiteral("statusInformation"));
    ASSERT_TRUE(start && information);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(vorna::test::runControlTool(harness, QStringLiteral("shutdown")).exitCode, 0);
        ASSERT_TRUE(harness.agent().wait(vorna::test::kConditionLimit));
        ASSERT_TRUE(spinUntil([&] { return !controller.connected(); }));
        controller.connectAgent(); // the reconnect tick: nothing serves the name
        shell.settle();
        ASSERT_TRUE(start->isVisible());

        harness.session().setFailure(vorna::sim::FailPoint::SetWindowsHook, vorna::sim::Failure{ERROR_ACCESS_DENIED, -1, 0});
        shell.click(start);
        controller.connectAgent(); // the reconnect tick reads why the start failed
        shell.settle();
        ASSERT_TRUE(start->isVisible()) << "the failed start is offered again";
        for (const char* language : {"en", "ru"}) {
            controller.setLanguage(QLatin1String(language));
            shell.settle();
            EXPECT_EQ(information->property("text").toString().section(QLatin1Char('\n'), 0, 0),
                QLatin1String(language) == QLatin1String("en")
                    ? QStringLiteral("The engine did not start: Safety monitor could not install its keyboard hook. Win32 "
                                     "error 5. Click Start engine to try again.")
                    : QStringLiteral("Движок не запустился: Сторожевой процесс не смог установить хук клавиатуры: ошибка "
                                     "Win32 5. Нажмите «Запустить движок», чтобы попробовать ещё раз."));
            shell.click(information);
            shell.saveScreenshot(QStringLiteral("agent-start-hook-refused-%1-%2").arg(round).arg(QLatin1String(language)));
            QTest::keyClick(shell.window(), Qt::Key_Escape);
            shell.settle();
        }

        harness.session().setFailure(vorna::sim::FailPoint::SetWindowsHook, {});
        shell.click(start);
        ASSERT_TRUE(spinUntil([&] {
            controller.connectAgent(); // the reconnect ticks
            return controller.armed() && controller.active() && !controller.applying();
        })) << controller.status().toStdString();
        harness.driver().takeSink();
        harness.driver().tap('A');
        EXPECT_EQ(vorna::test::keysReached(harness.driver(), 2), (std::vector<std::string>{"+key_66/i", "-key_66/i"}));
    }
    EXPECT_EQ(starts, 4);
}

} // namespace

// The emergency chord leaves the engine's stop in the agent's state, which the agent pushes until
// it has read the window's apply. «Включить» after it brings no refusal and the mappings work,
// run after run in both languages, with a push of the chord's state waiting unread in the window's
// link at every click.
TEST(ChordReenableProcess, EnableAfterTheChordBringsNoRefusalAndTheMappingsWork)
{
    vorna::test::adoptOrphans();
    vorna::test::AgentHarness harness;
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    ControllerSeams seams = vorna::test::stillSeams();
    seams.startDetached = [](const QString&, const QStringList&, const QString&) { return false; };
    const std::unique_ptr<vorna::test::SettingsShell> window = windowOn(harness, seams);
    vorna::test::SettingsShell& shell = *window;
    AppController& controller = shell.controller();
    ASSERT_NO_FATAL_FAILURE(mapAToB(controller));
    auto* enable = shell.find<QQuickItem>(QStringLiteral("applyAction"));
    ASSERT_TRUE(enable);
    const std::unique_ptr<vorna::test::RawClient> probe = harness.connectGreeted();
    ASSERT_TRUE(probe);
    // It speaks at once: the agent closes a connection that sends nothing within its first five
    // seconds, which a loaded machine's first run can take.
    ASSERT_TRUE(probe->stateAfterNextTick());

    for (int run = 1; run <= 10; ++run) {
        const bool english = run % 2 == 0;
        SCOPED_TRACE(testing::Message() << "run " << run << (english ? " in English" : " in Russian"));
        controller.setLanguage(english ? QStringLiteral("en") : QStringLiteral("ru"));
        shell.settle();
        harness.driver().keyDown(VK_LCONTROL);
        harness.driver().keyDown(VK_LMENU);
        harness.driver().tap(VK_F12);
        harness.driver().keyUp(VK_LMENU);
        harness.driver().keyUp(VK_LCONTROL);
        const QString paused = english
            ? QStringLiteral("Paused: the emergency chord Ctrl+Alt+F12 (or Ctrl+Alt+Pause) was pressed. To go on, click Enable.")
            : QStringLiteral("На паузе: нажато аварийное сочетание Ctrl+Alt+F12 (или Ctrl+Alt+Pause). Чтобы продолжить, "
                             "нажмите «Включить».");
        ASSERT_TRUE(spinUntil([&] { return !controller.active() && controller.status() == paused; }))
            << controller.status().toStdString();
        shell.settle();
        ASSERT_EQ(enable->property("text").toString(), english ? QStringLiteral("Enable") : QStringLiteral("Включить"));

        // A state pushed from a tick that began now: the window reads it only after the click.
        const std::optional<QJsonObject> pushed = probe->stateAfterNextTick();
        ASSERT_TRUE(pushed);
        ASSERT_FALSE((*pushed)["error"].toString().isEmpty()) << "the engine's stop stays in the state, as pushed";
        shell.click(enable);
        ASSERT_TRUE(spinUntil([&] { return controller.active() && !controller.applying(); }))
            << controller.status().toStdString();
        shell.settle();
        for (const vorna::test::SettingsShell::ShownNotice& notice : shell.shownNotices())
            EXPECT_FALSE(notice.error) << notice.message.toStdString();
        EXPECT_EQ(enable->property("text").toString(), english ? QStringLiteral("Pause") : QStringLiteral("Пауза"));
        harness.driver().takeSink();
        harness.driver().tap('A');
        EXPECT_EQ(vorna::test::keysReached(harness.driver(), 2), (std::vector<std::string>{"+key_66/i", "-key_66/i"}));
        if (run <= 2)
            shell.saveScreenshot(QStringLiteral("enable-after-chord-%1").arg(english ? QStringLiteral("en") : QStringLiteral("ru")));
    }
}
