// The agent as a user runs it, with its tray in the simulated session's notification area, driven
// as a person drives it (vorna-sim tray, tray-click, menu-choose and the same calls of the
// driver): the icon and its tooltip follow the mappings in the user's language, the menu pauses,
// enables from the library on disk and quits (telling a running shortcut capture that it ended),
// the panic chord shows its balloon, hooks that cannot be put back show the attention icon, a
// library that cannot be enabled opens the settings window, and a shutdown ends the agent even
// while its menu is open.
#include "agent/tray/tray_badge.h"
#include "core/library_files.h"
#include "platform/win32.h"
#include "tests/core/library_fixture.h"
#include "tests/support/agent_harness.h"
#include "tests/support/qt_printers.h"
#include "tests/support/vorna_sim_tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vorna::sim::TrayClick;
using vorna::sim::TrayIconRecord;
using vorna::test::AgentHarness;
using vorna::test::AgentKind;
using vorna::test::keysReached;
using vorna::test::RawClient;

const QString kTipPrefix = QStringLiteral("Vorna Input Trellan · ");
const QString kActiveTip = kTipPrefix + QStringLiteral("Глобальный / Основной");
const QJsonObject kState{{"command", "state"}, {"version", 1}};
const QJsonObject kPanic{{"command", "panic"}, {"version", 1}};
// A typed while it is remapped to B: B's press and release, sent by the agent.
const std::vector<std::string> kRemapped{"+key_66/i", "-key_66/i"};

enum IconState { Off = 0, Active = 1, Attention = 2, NoIcon = -1, UnknownBadge = -2 };

// The menu's items in the user's language, with mappings on (pause offered) or off (enable).
std::vector<std::wstring> menuItems(const char* language, bool mappingsOn)
{
    if (std::string(language) == "en")
        return {L"Open settings", mappingsOn ? L"Pause mappings" : L"Enable mappings", L"----", L"Disable and quit"};
    return {L"Открыть настройки", mappingsOn ? L"Приостановить назначения" : L"Включить назначения", L"----",
            L"Отключить и выйти"};
}

QJsonObject remapAToB()
{
    return vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, QJsonArray{vorna::test::rule("key_65", "key_66")});
}

QJsonObject configure(const QJsonObject& library)
{
    return {{"command", "configure"}, {"version", 1}, {"library", library}};
}

bool processEnded(pid_t pid)
{
    // A settings window the agent started is an orphan this process adopted: reaped here.
    return vorna::test::waitForProcess(pid, 0ms).has_value() || (::kill(pid, 0) != 0 && errno == ESRCH);
}

class AgentTray : public testing::Test {
protected:
    AgentTray() : harness(AgentKind::UsersAgent) { vorna::test::adoptOrphans(); }

    ~AgentTray() override
    {
        for (const pid_t window : m_settingsWindows) {
            if (!processEnded(window))
                ::kill(window, SIGKILL);
        }
    }

    // What the settings window stores and the agent's tray reads.
    static void setLanguage(const char* language)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("ui/language"), QString::fromLatin1(language));
        settings.sync();
    }

    // The library file the agent enables from.
    static void writeLibraryFile(const QByteArray& bytes)
    {
        const QString path = vorna::core::libraryPath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The agent of a user whose settings window speaks `language`.
    void startAgent(const char* language)
    {
        setLanguage(language);
        // The settings window the agent opens runs offscreen, as every window of the tests.
        ASSERT_TRUE(harness.startAgent({{"QT_QPA_PLATFORM", "offscreen"}})) << harness.agentErrors();
        client = harness.connectGreeted(&greeting);
        ASSERT_TRUE(client);
        // The agent closes a connection that sends nothing for five seconds, as a dead one; the
        // settings window speaks at once, and so does the test's client, however long the test
        // then takes before its next question.
        ASSERT_TRUE(client->ask(kState));
        ASSERT_TRUE(vorna::test::waitFor([&] { return icon().has_value(); })) << "the agent shows no icon";
    }

    std::optional<TrayIconRecord> icon()
    {
        for (const TrayIconRecord& record : harness.driver().desktop().trayIcons()) {
            if (record.processId == DWORD(harness.agent().pid()))
                return record;
        }
        return std::nullopt;
    }

    // The state the icon's badge shows, read from its pixels.
    IconState shownState()
    {
        const std::optional<TrayIconRecord> shown = icon();
        if (!shown || shown->width < 1 || shown->height < 1)
            return NoIcon;
        const double radius = std::min(shown->width, shown->height) * 0.2;
        const int x = int(shown->width - radius - 0.5);
        const int y = int(shown->height - radius - 0.5);
        const std::uint32_t centre = shown->pixels.at(std::size_t(y * shown->width + x));
        for (int state = Off; state <= Attention; ++state) {
            if (centre == (0xFF000000u | vorna::tray::kBadgeColours[state]))
                return IconState(state);
        }
        return UnknownBadge;
    }

    QString tip()
    {
        const std::optional<TrayIconRecord> shown = icon();
        return shown ? QString::fromStdWString(shown->tip) : QStringLiteral("<no icon>");
    }

    // The tick sets the icon every 200 ms: true once it shows `state` with `tooltip`.
    ::testing::AssertionResult iconShows(IconState state, const QString& tooltip)
    {
        if (vorna::test::waitFor([&] { return shownState() == state && tip() == tooltip; }, vorna::test::kConditionLimit, 20ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the icon shows state " << shownState() << " with \"" << tip().toStdString()
                                             << "\", not state " << state << " with \"" << tooltip.toStdString() << '"';
    }

    // Sends the request and reads the states the agent pushes until one shows `answered`; that
    // state, or the last one read. A failure of the test when the agent did not answer at all.
    QJsonObject askUntil(const QJsonObject& request, const std::function<bool(const QJsonObject&)>& answered)
    {
        const QJsonObject state = client->askUntil(request, answered);
        if (state.isEmpty())
            ADD_FAILURE() << "the agent did not answer (it closed the connection or ended)";
        return state;
    }

    // Configures the remap of A to B through the client, as the settings window applies it.
    bool configureRemap()
    {
        return askUntil(configure(remapAToB()), [](const QJsonObject& s) { return s["active"].toBool(); })["active"].toBool();
    }

    // What reaches the system when the user types A.
    std::vector<std::string> whatATypes()
    {
        harness.driver().takeSink();
        harness.driver().tap('A');
        return keysReached(harness.driver(), 2);
    }

    // Runs vorna-sim on the session, as a person at the machine would.
    vorna::test::ToolRun sim(const std::string& command)
    {
        return vorna::test::runVornaSim("--socket " + vorna::test::shellQuoted(harness.environment().at("VORNA_SIM_SESSION")) + " " + command,
                                        false);
    }

    // Right-clicks the icon with vorna-sim; the items of the menu it opened, once it is open.
    std::vector<std::wstring> openMenu()
    {
        const std::uint64_t before = harness.driver().desktop().lastMenu().token;
        const vorna::test::ToolRun click = sim("tray-click right");
        EXPECT_EQ(click.status, 0) << click.output;
        vorna::sim::MenuRecord menu;
        EXPECT_TRUE(vorna::test::waitFor([&] {
            menu = harness.driver().desktop().lastMenu();
            return menu.open && menu.token != before;
        })) << "no menu opened";
        std::vector<std::wstring> items;
        for (const vorna::sim::MenuItemRecord& item : menu.items)
            items.push_back((item.flags & MF_SEPARATOR) != 0 ? L"----" : item.text);
        return items;
    }

    // Picks an item of the open menu by its text with vorna-sim; false when it has none.
    bool choose(const std::string& text)
    {
        const vorna::test::ToolRun chosen = sim("menu-choose " + vorna::test::shellQuoted(text));
        return chosen.status == 0;
    }

    // The settings window that appears on the session: a window of a process that is neither
    // the agent nor another program of the test. Nothing when none came.
    std::optional<pid_t> settingsWindowProcess()
    {
        std::optional<pid_t> found;
        vorna::test::waitFor([&] {
            for (const vorna::sim::WindowRecord& window : harness.session().windows()) {
                const pid_t process = pid_t(window.processId);
                if (window.visible && QString::fromStdWString(window.title).startsWith(QStringLiteral("Vorna Input Trellan")) &&
                    process != harness.agent().pid() && process != ::getpid())
                    found = process;
            }
            return found.has_value();
        });
        if (found)
            m_settingsWindows.insert(*found);
        return found;
    }

    // The agent ends as a clean stop ends it: exit code 0, its icon gone, its watchdog ended.
    void expectCleanEnd()
    {
        const pid_t watchdog = pid_t(greeting["watchdogPid"].toInt());
        ASSERT_GT(watchdog, 0);
        const std::optional<vorna::test::ProcessEnd> end = harness.agent().wait(vorna::test::kConditionLimit);
        ASSERT_TRUE(end) << "the agent stayed";
        EXPECT_EQ(end->exitCode, 0);
        EXPECT_FALSE(icon()) << "the icon stayed in the notification area";
        EXPECT_TRUE(vorna::test::waitFor([&] { return processEnded(watchdog); })) << "the watchdog stayed";
    }

    // Asks the settings window to quit through its single-instance socket, as vornactl does.
    void quitSettingsWindow(pid_t window)
    {
        RawClient ui(harness.socketPath() + "-ui");
        ASSERT_TRUE(ui.connected());
        ASSERT_TRUE(ui.send("quit\n"));
        EXPECT_TRUE(vorna::test::waitFor([&] { return processEnded(window); })) << "the settings window did not end";
    }

    AgentHarness harness;
    std::unique_ptr<RawClient> client;
    QJsonObject greeting;

private:
    std::set<pid_t> m_settingsWindows;
};

struct LanguageCase {
    const char* language;
    const char* paused;
    const char* administrator;
    const char* other;       // the language the window switches to while the agent runs
    const char* otherPaused;
};

class AgentTrayLanguage : public AgentTray, public testing::WithParamInterface<LanguageCase> {};

TEST_P(AgentTrayLanguage, TheIconAndTooltipFollowTheMappingsInTheUsersLanguage)
{
    const LanguageCase& c = GetParam();
    startAgent(c.language);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(iconShows(Off, kTipPrefix + QString::fromUtf8(c.paused)));

    ASSERT_TRUE(configureRemap());
    EXPECT_TRUE(iconShows(Active, kActiveTip));

    // An administrator's window in front: the mappings cannot reach it, and the tooltip says so.
    harness.session().addProcess({4100000, L"C:\\Windows\\regedit.exe", 0x3000});
    const HWND desktop = reinterpret_cast<HWND>(harness.session().page().foreground.load());
    harness.showForegroundWindow(4100000, L"Registry Editor");
    EXPECT_TRUE(iconShows(Active, kTipPrefix + QString::fromUtf8(c.administrator)));
    harness.session().setForeground(desktop);
    EXPECT_TRUE(iconShows(Active, kActiveTip));

    ASSERT_TRUE(client->ask(kPanic));
    EXPECT_TRUE(iconShows(Off, kTipPrefix + QString::fromUtf8(c.paused)));
    // The user switches the language in the settings window while the agent runs.
    setLanguage(c.other);
    EXPECT_TRUE(iconShows(Off, kTipPrefix + QString::fromUtf8(c.otherPaused)));
}

INSTANTIATE_TEST_SUITE_P(Languages, AgentTrayLanguage,
    testing::Values(LanguageCase{"ru", "На паузе", "Окно администратора — назначения в нём не действуют", "en", "Paused"},
                    LanguageCase{"en", "Paused", "Administrator window — mappings do not work there", "ru", "На паузе"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.language); });

TEST_F(AgentTray, EnableFromTheMenuTakesTheLibraryOnDiskAndPauseStopsIt)
{
    writeLibraryFile(vorna::test::compact(remapAToB()));
    startAgent("ru");
    if (HasFatalFailure())
        return;
    const vorna::test::ToolRun listed = sim("tray");
    EXPECT_NE(listed.output.find(R"(tip "Vorna Input Trellan · На паузе")"), std::string::npos) << listed.output;

    EXPECT_EQ(openMenu(), menuItems("ru", false));
    ASSERT_TRUE(choose("Включить назначения"));
    EXPECT_TRUE(iconShows(Active, kActiveTip));
    EXPECT_EQ(whatATypes(), kRemapped);

    EXPECT_EQ(openMenu(), menuItems("ru", true));
    ASSERT_TRUE(choose("Приостановить назначения"));
    EXPECT_TRUE(iconShows(Off, kTipPrefix + QStringLiteral("На паузе")));
    const QJsonObject paused = askUntil(kState, [](const QJsonObject& s) { return !s["active"].toBool(true); });
    EXPECT_FALSE(paused["active"].toBool(true));
    EXPECT_EQ(paused["error"].toString(), "");
    EXPECT_EQ(paused["pausedBy"].toString(), "tray") << "the window says who paused";
    EXPECT_EQ(whatATypes(), (std::vector<std::string>{"+key_65", "-key_65"}));

    // Enabled again, nobody has paused.
    EXPECT_EQ(openMenu()[1], L"Включить назначения");
    ASSERT_TRUE(choose("Включить назначения"));
    EXPECT_EQ(client->askUntil(kState, [](const QJsonObject& s) { return s["active"].toBool(); })["pausedBy"].toString("<missing>"), "");
}

// A left click opens the settings window; enable with a library that does not load says why in
// the state and opens the settings window, where the user can restore or fix it.
TEST_F(AgentTray, ALeftClickOrALibraryThatCannotBeEnabledOpensTheSettingsWindow)
{
    startAgent("en");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(harness.driver().desktop().clickIcon(nullptr, 0, TrayClick::Left));
    std::optional<pid_t> window = settingsWindowProcess();
    ASSERT_TRUE(window) << "no settings window came";
    quitSettingsWindow(*window);

    writeLibraryFile("{\"schemaVersion\": 3, \"profiles\": [");
    EXPECT_EQ(openMenu(), menuItems("en", false));
    ASSERT_TRUE(choose("Enable mappings"));
    const QJsonObject refused = askUntil(kState, [](const QJsonObject& s) { return !s["error"].toString().isEmpty(); });
    EXPECT_EQ(refused["error"].toString(), "Invalid library JSON");
    EXPECT_FALSE(refused["active"].toBool(true));
    window = settingsWindowProcess();
    ASSERT_TRUE(window) << "no settings window came";
    quitSettingsWindow(*window);
}

TEST_F(AgentTray, ThePanicChordShowsTheStoppedBalloonOncePerStop)
{
    startAgent("en");
    if (HasFatalFailure())
        return;
    vorna::sim::DesktopClient desktop = harness.driver().desktop();
    const auto panicChord = [&] {
        harness.driver().keyDown(VK_LCONTROL);
        harness.driver().keyDown(VK_LMENU);
        harness.driver().tap(VK_F12);
        harness.driver().keyUp(VK_LMENU);
        harness.driver().keyUp(VK_LCONTROL);
    };
    for (int stop = 1; stop <= 2; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        ASSERT_TRUE(configureRemap());
        EXPECT_TRUE(iconShows(Active, kActiveTip));
        desktop.balloons(true);
        panicChord();
        EXPECT_TRUE(iconShows(Off, kTipPrefix + QStringLiteral("Paused")));
        // Ticks that still see the same stop show nothing more; the state says it was the
        // user's own chord, beside the stop text it always had.
        ASSERT_TRUE(client->stateAfterNextTick());
        const std::optional<QJsonObject> stopped = client->stateAfterNextTick();
        ASSERT_TRUE(stopped);
        EXPECT_EQ((*stopped)["pausedBy"].toString(), "chord");
        EXPECT_TRUE((*stopped)["error"].toString().startsWith(QStringLiteral("Назначение остановлено движком"))) << stopped->value("error").toString().toStdString();
        const std::vector<vorna::sim::BalloonRecord> balloons = desktop.balloons(true);
        ASSERT_EQ(balloons.size(), 1u);
        EXPECT_EQ(QString::fromStdWString(balloons[0].title), QStringLiteral("Vorna Input Trellan"));
        EXPECT_EQ(QString::fromStdWString(balloons[0].text), QStringLiteral("Mappings stopped. Enable them again in the app or the tray menu"));
    }
}

// The hooks are lost and putting them back fails: the mappings stop, the icon asks for the
// user's attention and the menu offers to enable them again, which takes the library on disk.
TEST_F(AgentTray, HooksThatCannotBePutBackShowTheAttentionIconUntilEnabledAgain)
{
    writeLibraryFile(vorna::test::compact(remapAToB()));
    startAgent("ru");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(configureRemap());
    EXPECT_TRUE(iconShows(Active, kActiveTip));

    const auto agentKeyboardHooked = [&] {
        const std::vector<vorna::sim::HookInfo> hooks = harness.session().hooks();
        return std::any_of(hooks.begin(), hooks.end(), [&](const vorna::sim::HookInfo& h) {
            return h.processId == DWORD(harness.agent().pid()) && h.kind == vorna::sim::HookKind::Keyboard;
        });
    };
    // The agent stands still past the system's time-out while a key waits on its hook: the
    // system drops the hook, the agent finds it stood still once it runs again, and putting its
    // hooks back is refused.
    harness.session().setFailure(vorna::sim::FailPoint::SetWindowsHook, vorna::sim::Failure{ERROR_ACCESS_DENIED, -1, 0});
    vorna::test::changeHookTimeout(harness, 100);
    ASSERT_TRUE(harness.agent().stop());
    harness.driver().tap('Z');
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(agentKeyboardHooked());
    harness.agent().signal(SIGCONT);
    harness.session().setHookTimeout(vorna::test::kPatientHookMs);
    const QJsonObject lost = askUntil(kState, [](const QJsonObject& s) { return !s["error"].toString().isEmpty(); });
    EXPECT_EQ(lost["error"].toString(), "Не удалось восстановить хуки ввода. Включите назначения повторно.");
    EXPECT_FALSE(lost["active"].toBool(true));
    EXPECT_TRUE(iconShows(Attention, kTipPrefix + QStringLiteral("На паузе")));

    harness.session().setFailure(vorna::sim::FailPoint::SetWindowsHook, vorna::sim::Failure{});
    EXPECT_EQ(openMenu(), menuItems("ru", false));
    ASSERT_TRUE(choose("Включить назначения"));
    EXPECT_TRUE(iconShows(Active, kActiveTip));
    EXPECT_EQ(askUntil(kState, [](const QJsonObject& s) { return s["active"].toBool(); })["error"].toString(), "");
    EXPECT_EQ(whatATypes(), kRemapped);
}

// While the user looks at the open menu the agent goes on: it beats its heartbeat (the
// watchdog would end an agent silent for five seconds), pushes its state and maps keys; the menu
// then still does what is chosen.
TEST_F(AgentTray, TheAgentGoesOnWhileItsMenuIsOpen)
{
    startAgent("en");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(configureRemap());
    EXPECT_EQ(openMenu(), menuItems("en", true));
    harness.advanceClockTo(harness.sessionNowMs() + 6000);
    ASSERT_TRUE(harness.driver().desktop().lastMenu().open);
    EXPECT_TRUE(client->stateAfterNextTick()) << "the agent stands still while its menu is open";
    EXPECT_EQ(whatATypes(), kRemapped);
    ASSERT_TRUE(choose("Pause mappings"));
    EXPECT_TRUE(iconShows(Off, kTipPrefix + QStringLiteral("Paused")));
    EXPECT_FALSE(harness.agent().wait(0ms)) << "the agent ended";
}

// On Windows a menu stays open until the user closes it. A shutdown the agent answered while its
// menu is open ends it as one without a menu does: it closes the menu itself, as Windows programs
// close their own, rather than holding its name and lock until someone clicks.
TEST_F(AgentTray, AShutdownWhileTheMenuIsOpenClosesTheMenuAndEndsTheAgent)
{
    startAgent("en");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(openMenu(), menuItems("en", false));

    const vorna::test::ControlToolRun shutdown = vorna::test::runControlTool(harness, QStringLiteral("shutdown"));
    EXPECT_EQ(shutdown.exitCode, 0) << shutdown.out.toStdString();
    expectCleanEnd();
    // Closed by the agent, with nothing chosen: not by the user, nor given up on for want of one.
    const vorna::test::ToolRun menu = sim("menu");
    EXPECT_NE(menu.output.find("closed menu of window"), std::string::npos) << menu.output;
    EXPECT_NE(menu.output.find(", chosen 0 by its program\n"), std::string::npos) << menu.output;
}

// The menu takes the focus from a window that records a shortcut, so the recording ends as it
// does whenever the focus goes, and the window hears it. A recording begun while the menu is
// open (the settings window brought back in front meanwhile) runs until the user quits from the
// menu: the window hears that it ended before the agent goes, and the agent leaves nothing
// behind.
TEST_F(AgentTray, QuitFromTheMenuTellsTheRunningCaptureItEndedBeforeTheAgentGoes)
{
    startAgent("en");
    if (HasFatalFailure())
        return;
    const HWND own = harness.showForegroundWindow(DWORD(::getpid()), L"Settings");
    const auto capture = [&](const char* request) {
        ASSERT_TRUE(client->request(
            {{"command", "captureKeys"}, {"version", 1}, {"window", QString::number(quintptr(own))}, {"request", request}}));
        std::optional<QJsonObject> progress;
        do {
            progress = client->readMessageOfType("keyCapture");
            ASSERT_TRUE(progress);
            ASSERT_EQ((*progress)["request"].toString(), request);
        } while ((*progress)["status"].toInt() != 2);
    };
    capture("41");
    if (HasFatalFailure())
        return;

    EXPECT_EQ(openMenu(), menuItems("en", false));
    const std::optional<QJsonObject> focusLost = client->readMessageOfType("keyCapture");
    ASSERT_TRUE(focusLost);
    EXPECT_EQ((*focusLost)["request"].toString(), "41");
    EXPECT_EQ((*focusLost)["status"].toInt(), 6);

    ASSERT_TRUE(harness.session().setForeground(own));
    capture("42");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(choose("Disable and quit"));
    std::vector<std::string> lines;
    ASSERT_TRUE(client->readUntilClosed(lines));
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"({"held":false,"request":"42","status":4,"type":"keyCapture"})"), lines.end())
        << testing::PrintToString(lines);
    expectCleanEnd();
}

} // namespace
