// The real chain: the agent on a simulated session, the settings window offscreen and observing,
// with its own window in the session standing for it. A key typed in the session shows in the
// live panel with its output and its rule; an output the session refuses shows as failed, also
// after the key is let go; a shortcut typed into the session is recorded through the agent,
// shown and taken as the rule's output, refused while another window of the session is in
// front and recorded again once the settings window is active; a side button clicked in the
// session binds a marker of the mouse page; with the agent gone, capture says why. A language
// switch does not end observation: the history the user keeps and the last press stay, worded
// in the new language; leaving the live page ends observation and empties the view. A macro's
// result names only what that run sent.

#include "tests/support/agent_harness.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/settings_shell.h"
#include "tests/support/vorna_sim_tool.h"

#include "agent/context/windows_context.h"
#include "app/native_settings_window.h"
#include "tests/core/library_fixture.h"
#include "platform/win32.h"

#include <QColor>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QWindow>

#include <unistd.h>

namespace {

using vorna::test::spinUntil;

class LiveInputProcess : public testing::Test {
protected:
    LiveInputProcess()
    {
        vorna::test::guiApplication();
        vorna::test::adoptOrphans();
        started = m_harness.startAgent();
        // The window takes the agent's test instance, so that it finds the agent's pipe.
        const std::string instance = m_harness.environment().at("VORNA_TEST_INSTANCE");
        ControllerSeams seams;
        seams.startDetached = [](const QString&, const QStringList&, const QString&) { return false; };
        // The window's clock moves only where a test moves it, so that its captures and recordings
        // wait for the agent and the session as long as a loaded machine takes, and no longer
        // judge by how much real time that was.
        seams.monotonicMs = [this] { return m_clockMs; };
        shell = std::make_unique<vorna::test::SettingsShell>(seams, false,
            [&] { qputenv("VORNA_TEST_INSTANCE", QByteArray::fromStdString(instance)); });
    }

    ~LiveInputProcess() override { shell.reset(); }

    AppController& controller() { return shell->controller(); }
    QString text(const char* name) const
    {
        QObject* item = shell->find(QLatin1String(name));
        return item != nullptr ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    QString describe(const char* id) { return controller().describeInput(QLatin1String(id)); }
    // The capture's message and the link's status, which names the agent's reason when it
    // closed the connection.
    std::string captureSeen() const
    {
        return text("outputCaptureMessage").toStdString() + " · status: " + shell->controller().status().toStdString();
    }

    void connectToAgent()
    {
        ASSERT_TRUE(started) << m_harness.agentErrors();
        controller().connectAgent();
        ASSERT_TRUE(spinUntil([&] { return controller().engineCompatible(); }));
    }

    // Connected, a remap of A to Escape applied, and the diagnostics page observing.
    void connectAndApply()
    {
        connectToAgent();
        QJsonObject remap = vorna::test::rule("key_65", "key_27");
        remap.insert("name", "A to Escape");
        ASSERT_TRUE(controller().commitLibrary(
            vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {remap}), false));
        controller().applyProfile();
        ASSERT_TRUE(spinUntil([&] { return controller().armed() && controller().active() && !controller().applying(); }))
            << controller().status().toStdString();
        controller().setLanguage(QStringLiteral("en"));
        shell->window()->setProperty("page", 4);
        ASSERT_TRUE(spinUntil([&] { return controller().observing(); })) << controller().status().toStdString();
    }

    // The window of the session that stands for the settings window, as the session lists it.
    std::optional<vorna::sim::WindowRecord> standIn()
    {
        for (const vorna::sim::WindowRecord& window : m_harness.session().windows()) {
            if (window.processId == DWORD(::getpid()) && window.className == app::SessionStandIn::windowClass())
                return window;
        }
        return std::nullopt;
    }
    HWND foreground() { return reinterpret_cast<HWND>(m_harness.session().page().foreground.load()); }
    bool settingsWindowInFront()
    {
        const std::optional<vorna::sim::WindowRecord> window = standIn();
        return window && foreground() == window->hwnd;
    }

    // A person brings a window of another program to the front of the session with vorna-sim.
    void anotherWindowInFront()
    {
        EXPECT_EQ(vorna::test::runVornaSim("add-process 4000000 'C:\\Windows\\notepad.exe'", false).status, 0);
        const vorna::test::ToolRun added = vorna::test::runVornaSim("add-window 4000000 1 Notes Notepad", false);
        ASSERT_EQ(added.status, 0) << added.output;
        const std::string handle = added.output.substr(0, added.output.find('\n'));
        const vorna::test::ToolRun brought = vorna::test::runVornaSim("foreground " + handle, false);
        ASSERT_EQ(brought.status, 0) << brought.output;
        EXPECT_EQ(foreground(), HWND(std::stoull(handle, nullptr, 16)));
    }

    // Another window of the desktop takes the focus and the settings window gets it back, as
    // when a person clicks elsewhere and then on the settings window.
    void activateSettingsWindowAgain()
    {
        QWindow elsewhere;
        elsewhere.resize(200, 100);
        elsewhere.show();
        elsewhere.requestActivate();
        ASSERT_TRUE(spinUntil([&] { return !shell->window()->isActive(); }));
        elsewhere.hide();
        shell->window()->requestActivate();
        ASSERT_TRUE(spinUntil([&] { return shell->window()->isActive(); }));
    }

    void openRecorder()
    {
        QMetaObject::invokeMethod(shell->window()->property("shortcutRecorderObject").value<QObject*>(), "open");
        shell->settle();
    }
    void clickStart() { shell->click(shell->find<QQuickItem>(QStringLiteral("startOutputCapture"))); }
    bool showsMessage(const QString& message)
    {
        return spinUntil([&] { return text("outputCaptureMessage") == message; });
    }

    vorna::test::AgentHarness m_harness; // also gives this process the agent's environment
    bool started = false;
    qint64 m_clockMs = 1'000'000;
    std::unique_ptr<vorna::test::SettingsShell> shell;
};

TEST_F(LiveInputProcess, APressShowsItsOutputAndRuleAndAFailureStaysFailed)
{
    connectAndApply();
    const QString pressed = describe("key_65") + QStringLiteral(" · pressed");
    const QString sent = describe("key_27") + QStringLiteral(" · Sent to Windows");
    m_harness.driver().keyDown('A'); // swallowed: the rule sends Escape instead
    ASSERT_TRUE(spinUntil([&] { return text("livePhysicalText") == pressed && text("liveResultText") == sent; }))
        << text("livePhysicalText").toStdString() << " → " << text("liveResultText").toStdString();
    shell->click(shell->find<QQuickItem>(QStringLiteral("liveWhyAction")));
    EXPECT_EQ(text("whySourceResult"), pressed + QStringLiteral("\n→ ") + sent);
    EXPECT_EQ(text("whyRuleName"), QStringLiteral("A to Escape"));
    EXPECT_EQ(text("whyApplied"), QStringLiteral("Applied: ") + describe("key_65") + " → " + describe("key_27"));
    QMetaObject::invokeMethod(shell->find(QStringLiteral("whyPopup")), "close");
    // The release's own record comes first, its output's release may follow in a later message.
    m_harness.driver().keyUp('A');
    EXPECT_TRUE(spinUntil([&] {
        return text("livePhysicalText") == describe("key_65") + QStringLiteral(" · released") && text("liveResultText") == sent;
    })) << text("livePhysicalText").toStdString() << " → " << text("liveResultText").toStdString();

    // The session refuses every send from now on: the remapped press fails, and its release
    // does not turn the failure into a success.
    m_harness.session().setFailure(vorna::sim::FailPoint::SendInput, {ERROR_ACCESS_DENIED, -1, 0});
    const QString failed = QStringLiteral("Failed / partially sent: ") + describe("key_27");
    m_harness.driver().keyDown('A'); // swallowed: the rule sends Escape instead
    ASSERT_TRUE(spinUntil([&] { return text("liveResultText") == failed; })) << text("liveResultText").toStdString();
    m_harness.driver().keyUp('A');
    ASSERT_TRUE(spinUntil([&] { return text("livePhysicalText") == describe("key_65") + QStringLiteral(" · released"); }));
    shell->settle();
    EXPECT_EQ(text("liveResultText"), failed);
    EXPECT_EQ(shell->find(QStringLiteral("liveResultText"))->property("color").value<QColor>(),
        shell->window()->property("danger").value<QColor>());
    m_harness.session().setFailure(vorna::sim::FailPoint::SendInput, {});
    shell->saveScreenshotsInBothLanguages(QStringLiteral("live-panel-real-agent-failed"));
}

// Chords reach the system pressed in order and released in reverse; the live view names them in
// the order they were pressed, on the keyboard page's panel and in the mouse page's summary.
TEST_F(LiveInputProcess, AChordReadsInTheOrderItWasPressedAfterItsRelease)
{
    connectToAgent();
    const QJsonArray rules{vorna::test::rule("key_67", "chord:key_160+key_88"),
        vorna::test::rule("mouse_back", "chord:key_162+key_67")};
    ASSERT_TRUE(controller().commitLibrary(vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, rules), false));
    controller().applyProfile();
    ASSERT_TRUE(spinUntil([&] { return controller().active() && !controller().applying(); }))
        << controller().status().toStdString();
    controller().setLanguage(QStringLiteral("ru"));
    shell->window()->setProperty("page", 1);
    ASSERT_TRUE(spinUntil([&] { return controller().observing(); })) << controller().status().toStdString();
    m_harness.driver().takeSink();

    m_harness.driver().tap('C');
    EXPECT_EQ(vorna::test::keysReached(m_harness.driver(), 4),
        (std::vector<std::string>{"+key_160/i", "+key_88/i", "-key_88/i", "-key_160/i"}));
    const QString shiftX = describe("key_160") + QStringLiteral(" + ") + describe("key_88")
        + QStringLiteral(" · Отправлено в Windows");
    EXPECT_TRUE(spinUntil([&] {
        return text("livePhysicalText") == describe("key_67") + QStringLiteral(" · отпущено")
            && text("liveResultText") == shiftX;
    })) << text("livePhysicalText").toStdString() << " → " << text("liveResultText").toStdString();
    shell->saveScreenshotsInBothLanguages(QStringLiteral("live-panel-chord-after-release"));

    controller().setLanguage(QStringLiteral("en"));
    shell->window()->setProperty("page", 0);
    ASSERT_TRUE(spinUntil([&] { return controller().observing(); }));
    m_harness.driver().click(4);
    EXPECT_EQ(vorna::test::keysReached(m_harness.driver(), 4),
        (std::vector<std::string>{"+key_162/i", "+key_67/i", "-key_67/i", "-key_162/i"}));
    EXPECT_TRUE(spinUntil([&] {
        return text("mouseLiveSummary") == QStringLiteral("Last press: M4 → Ctrl+C · sent");
    })) << text("mouseLiveSummary").toStdString();
    shell->saveScreenshotsInBothLanguages(QStringLiteral("mouse-summary-chord-after-release"));
}

// A macro's result names what that run sent and nothing an earlier run sent: two different
// macros in a row, then the first again, each read on the keyboard page's panel with its own
// outputs alone, in both languages and both themes.
TEST_F(LiveInputProcess, AMacrosResultNamesOnlyWhatThatRunSent)
{
    connectToAgent();
    const auto taps = [](const char* name, std::initializer_list<const char*> inputs) {
        QJsonArray steps;
        for (const char* input : inputs)
            steps.append(QJsonObject{{"type", "tap"}, {"input", input}, {"ms", 20}});
        return QJsonObject{{"name", name}, {"mode", "once"}, {"repeat", 1}, {"steps", steps}};
    };
    QJsonObject library = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0,
        {vorna::test::rule("key_112", "macro:1"), vorna::test::rule("key_113", "macro:2")});
    library["macros"] = QJsonArray{taps("HI", {"key_72", "key_73"}), taps("OK", {"key_79", "key_75", "mouse_right"})};
    ASSERT_TRUE(controller().commitLibrary(library, false));
    controller().applyProfile();
    ASSERT_TRUE(spinUntil([&] { return controller().active() && !controller().applying(); }))
        << controller().status().toStdString();
    shell->window()->setProperty("page", 1);

    const struct {
        UINT key;
        std::vector<std::string> keys; // what reaches the system of the keyboard
        QStringList outputs;
    } runs[] = {
        {VK_F1, {"+key_72/i", "-key_72/i", "+key_73/i", "-key_73/i"}, {"key_72", "key_73"}},
        {VK_F2, {"+key_79/i", "-key_79/i", "+key_75/i", "-key_75/i"}, {"key_79", "key_75", "mouse_right"}},
        {VK_F1, {"+key_72/i", "-key_72/i", "+key_73/i", "-key_73/i"}, {"key_72", "key_73"}},
    };
    const struct {
        const char* language;
        const char* theme;
        const char* completed;
    } views[] = {{"ru", "dark", "Завершено"}, {"en", "light", "Completed"}};
    for (const auto& [language, theme, completed] : views) {
        SCOPED_TRACE(language);
        controller().setLanguage(QLatin1String(language));
        controller().setTheme(QLatin1String(theme));
        ASSERT_TRUE(spinUntil([&] { return controller().observing(); })) << controller().status().toStdString();
        for (size_t i = 0; i < std::size(runs); ++i) {
            m_harness.driver().takeSink();
            m_harness.driver().tap(runs[i].key);
            EXPECT_EQ(vorna::test::keysReached(m_harness.driver(), runs[i].keys.size()), runs[i].keys) << i;
            QStringList names;
            for (const QString& output : runs[i].outputs)
                names << controller().describeInput(output);
            const QString result = names.join(QStringLiteral(" + ")) + QStringLiteral(" · ") + QString::fromUtf8(completed);
            EXPECT_TRUE(spinUntil([&] { return text("liveResultText") == result; }))
                << i << ": " << text("liveResultText").toStdString() << ", not " << result.toStdString();
            shell->saveScreenshot(QStringLiteral("live-panel-macro-run-%1-%2-%3").arg(i + 1).arg(
                QLatin1String(language), QLatin1String(theme)));
        }
    }
}

// The devices the agent lists for the session are named in the interface's language.
TEST_F(LiveInputProcess, TheDiagnosticsPageNamesTheSessionsDevicesInTheInterfacesLanguage)
{
    connectAndApply(); // English, on the diagnostics page
    shell->click(shell->find<QQuickItem>(QStringLiteral("diagnosticsTechnicalToggle")));
    ASSERT_TRUE(spinUntil([&] { return shell->find(QStringLiteral("diagnosticDevice_0")) != nullptr; }));
    const QRegularExpression english(QStringLiteral("^(Mouse|Keyboard|HID) · device 1 · buttons: \\d+$"));
    EXPECT_TRUE(english.match(text("diagnosticDevice_0")).hasMatch()) << text("diagnosticDevice_0").toStdString();
    controller().setLanguage(QStringLiteral("ru"));
    shell->settle();
    const QRegularExpression russian(QStringLiteral("^(Мышь|Клавиатура|HID) · устройство 1 · кнопок: \\d+$"));
    EXPECT_TRUE(russian.match(text("diagnosticDevice_0")).hasMatch()) << text("diagnosticDevice_0").toStdString();
    QMetaObject::invokeMethod(shell->window(), "scrollBodyEnd");
    shell->saveScreenshotsInBothLanguages(QStringLiteral("diagnostics-session-devices"));
}

TEST_F(LiveInputProcess, ALanguageSwitchKeepsTheViewAndLeavingTheLivePageEmptiesIt)
{
    connectAndApply();
    controller().setLiveHistory(true);
    m_harness.driver().keyDown('A');
    m_harness.driver().keyUp('A');
    m_harness.driver().keyDown('B');
    m_harness.driver().keyUp('B');
    const QString released = describe("key_66") + QStringLiteral(" · released");
    ASSERT_TRUE(spinUntil([&] { return text("livePhysicalText") == released; })) << text("livePhysicalText").toStdString();
    // B is shown as its hook call takes it, A's Escape as the output side sends it: on a loaded
    // machine A's release of Escape can be told after B. The view is kept once both are in.
    const auto escapeReleased = [&] {
        const QVariantList rows = controller().live().value("history").toList();
        const QVariantMap a = rows.value(1).toMap();
        return rows.size() == 2 && a.value("outputs").toStringList() == QStringList{"key_27"}
            && a.value("outputPhase").toInt() == 1;
    };
    ASSERT_TRUE(spinUntil(escapeReleased)) << QJsonDocument::fromVariant(controller().live()).toJson().toStdString();
    const QVariantList history = controller().live().value("history").toList();

    // The language changes while the live page shows: observation goes on.
    controller().setLanguage(QStringLiteral("ru"));
    shell->settle();
    EXPECT_TRUE(controller().observing());
    QVariantMap live = controller().live();
    EXPECT_TRUE(live.value("historyEnabled").toBool());
    EXPECT_EQ(live.value("history").toList(), history);
    EXPECT_EQ(text("livePhysicalText"), describe("key_66") + QStringLiteral(" · отпущено"));
    auto* panel = shell->find(QStringLiteral("diagnosticLivePanel"));
    QObject* popup = panel->property("historyPopup").value<QObject*>();
    QMetaObject::invokeMethod(popup, "open");
    shell->settle();
    auto* rows = shell->find<QQuickItem>(QStringLiteral("historyList"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->property("count").toInt(), 2);
    shell->saveScreenshotsInBothLanguages(QStringLiteral("live-history-after-language-switch"));
    QMetaObject::invokeMethod(popup, "close");

    // Leaving the live page ends observation: nothing it showed stays, only the history switch.
    QMetaObject::invokeMethod(shell->window(), "openPage", Q_ARG(QVariant, 5));
    ASSERT_TRUE(spinUntil([&] { return !controller().observing(); }));
    live = controller().live();
    EXPECT_TRUE(live.value("last").toMap().isEmpty());
    EXPECT_TRUE(live.value("history").toList().isEmpty());
    EXPECT_TRUE(live.value("historyEnabled").toBool());
    QMetaObject::invokeMethod(shell->window(), "openPage", Q_ARG(QVariant, 4));
    ASSERT_TRUE(spinUntil([&] { return controller().observing(); })) << controller().status().toStdString();
    shell->settle();
    EXPECT_EQ(text("livePhysicalText"), QStringLiteral("Press a button or key, or scroll the wheel"));
    QMetaObject::invokeMethod(popup, "open");
    shell->settle();
    EXPECT_EQ(shell->find<QQuickItem>(QStringLiteral("historyList"))->property("count").toInt(), 0);
    shell->saveScreenshotsInBothLanguages(QStringLiteral("live-history-after-leaving-the-page"));
}

TEST_F(LiveInputProcess, ShortcutCapturedThroughTheAgentAndRefusedWhenTheAgentIsGone)
{
    VORNA_SKIP_UNLESS_JOINED(m_harness); // its window must be one of the session's
    connectAndApply();
    // Nothing stands in for the window here but its own window of the session, in front.
    ASSERT_TRUE(settingsWindowInFront());
    EXPECT_EQ(controller().settingsWindow(), quintptr(standIn()->hwnd));

    // The agent gives a capture ten seconds of the session's clock. That clock stands still
    // until the chord is in, so that the time a loaded machine takes to show the capture, save
    // its picture and start vorna-sim is none of them.
    // (A test that fails meanwhile ends the agent's whole group and the session with it.)
    m_harness.session().holdClock(true);
    openRecorder();
    clickStart();
    ASSERT_TRUE(showsMessage(QStringLiteral("Press and release the shortcut · Esc cancels")))
        << captureSeen();
    EXPECT_EQ(text("startOutputCapture"), QStringLiteral("Cancel capture"));
    shell->saveScreenshot(QStringLiteral("shortcut-recorder-before-chord-en"));
    // A person types the chord into the session: the capture swallows every key.
    const vorna::test::ToolRun typed = vorna::test::runVornaSim("chord lctrl lshift a", false);
    EXPECT_EQ(typed.status, 0) << typed.output;
    EXPECT_EQ(typed.output, "swallowed\nswallowed\nswallowed\nswallowed\nswallowed\nswallowed\n");
    ASSERT_TRUE(spinUntil([&] { return controller().outputCapture().value("ready").toBool(); }))
        << captureSeen();
    EXPECT_EQ(text("outputCaptureLabel"),
        describe("key_162") + QStringLiteral(" + ") + describe("key_160") + QStringLiteral(" + ") + describe("key_65"));
    EXPECT_EQ(text("outputCaptureMessage"), QStringLiteral("Recorded. Choose it to use in the rule"));
    m_harness.session().holdClock(false);
    shell->saveScreenshot(QStringLiteral("shortcut-recorder-after-chord-en"));
    shell->click(shell->find<QQuickItem>(QStringLiteral("shortcutRecorderChoose")));
    EXPECT_EQ(controller().targetId(), QStringLiteral("chord:key_162+key_160+key_65"));
    QObject* recorder = shell->window()->property("shortcutRecorderObject").value<QObject*>();
    EXPECT_FALSE(recorder->property("visible").toBool());

    // The agent goes away: a capture now says what is missing, and so does a press capture.
    ASSERT_TRUE(m_harness.connectGreeted()->request({{"command", "shutdown"}, {"version", 1}}));
    ASSERT_TRUE(m_harness.agent().wait(std::chrono::seconds(20)));
    ASSERT_TRUE(spinUntil([&] { return !controller().connected(); }));
    QMetaObject::invokeMethod(recorder, "open");
    shell->settle();
    EXPECT_EQ(text("outputCaptureMessage"), QStringLiteral("Engine not connected."));
    EXPECT_FALSE(shell->find(QStringLiteral("startOutputCapture"))->property("enabled").toBool());
    controller().beginOutputCapture();
    shell->settle();
    EXPECT_EQ(controller().outputCapture(), (QVariantMap{{"active", false}, {"message", QStringLiteral("Engine not connected.")}}));
    EXPECT_EQ(text("outputCaptureMessage"), QStringLiteral("Engine not connected."));
    controller().setCaptureMode(true);
    EXPECT_FALSE(controller().captureMode());
    EXPECT_EQ(controller().notice(), QStringLiteral("Engine not connected."));
}

QJsonObject buttonAt(const char* id, bool down, int x, int y)
{
    return {{"id", id}, {"down", down}, {"repeat", false}, {"delta", 0}, {"timestampMs", 1000}, {"x", x}, {"y", y}};
}

TEST_F(LiveInputProcess, TheSettingsWindowIsAWindowOfTheSessionWhileItIsShown)
{
    VORNA_SKIP_UNLESS_JOINED(m_harness); // its window must be one of the session's
    QQuickWindow* window = shell->window();
    const std::optional<vorna::sim::WindowRecord> own = standIn();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title, window->title().toStdWString());
    EXPECT_EQ(own->className, L"Qt" + std::to_wstring(QT_VERSION_MAJOR) + std::to_wstring(QT_VERSION_MINOR)
                                  + std::to_wstring(QT_VERSION_PATCH) + L"QWindowIcon");
    EXPECT_EQ(own->threadId, GetCurrentThreadId());
    EXPECT_TRUE(own->visible);
    EXPECT_TRUE(own->topLevel);
    EXPECT_EQ(controller().settingsWindow(), quintptr(own->hwnd));

    // It carries the Qt window's title and stands where the Qt window stands, also once these change.
    window->setTitle(QStringLiteral("Vorna Input Trellan · renamed"));
    EXPECT_TRUE(spinUntil([&] { return standIn() && standIn()->title == L"Vorna Input Trellan · renamed"; }));
    window->setGeometry(40, 30, 1200, 900);
    const auto standsThere = [&](const RECT& place) {
        const std::optional<vorna::sim::WindowRecord> now = standIn();
        return now && now->rect.left == place.left && now->rect.top == place.top && now->rect.right == place.right
            && now->rect.bottom == place.bottom;
    };
    EXPECT_TRUE(spinUntil([&] { return standsThere(RECT{40, 30, 1240, 930}); }));
    // So the record button's rectangle is found on the session's screen through it: a click on
    // the button is no step of the recording, a click beside it is.
    controller().setRecordingControl(10, 10, 20, 20);
    controller().startRecording();
    m_clockMs += 351; // past the moment a recording starts to take input
    controller().handleInputEvent(buttonAt("mouse_left", true, 40 + 15, 30 + 15));
    controller().handleInputEvent(buttonAt("mouse_left", false, 40 + 15, 30 + 15));
    EXPECT_TRUE(controller().macroSteps().isEmpty());
    controller().handleInputEvent(buttonAt("mouse_left", true, 40 + 50, 30 + 50));
    EXPECT_EQ(controller().macroSteps().size(), 1);
    controller().stopRecording();

    // The running-applications picker lists the settings program as Windows would: its window is
    // a visible, titled window of a known executable like any other.
    const QString executable = vorna::context::WindowsContext::describeWindow(own->hwnd).value("executable").toString();
    ASSERT_FALSE(executable.isEmpty());
    QStringList labels;
    for (const QVariant& entry : controller().runningApplications())
        labels.append(entry.toMap().value("id").toString());
    EXPECT_TRUE(labels.contains(executable, Qt::CaseInsensitive)) << labels.join(", ").toStdString();

    // Closing the window (here as Windows asks a window to close) removes it from the session;
    // showing it again brings a new one.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ASSERT_TRUE(PostMessageW(own->hwnd, WM_CLOSE, 0, 0));
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(standIn());
    EXPECT_FALSE(IsWindow(own->hwnd));
    EXPECT_EQ(controller().settingsWindow(), quintptr(0));
    window->show();
    ASSERT_TRUE(spinUntil([&] { return standIn().has_value(); }));
    EXPECT_NE(standIn()->hwnd, own->hwnd);
    EXPECT_EQ(controller().settingsWindow(), quintptr(standIn()->hwnd));
}

TEST_F(LiveInputProcess, TheRecorderIsRefusedWhileAnotherWindowIsInFrontAndWorksOnceTheSettingsWindowIsActive)
{
    VORNA_SKIP_UNLESS_JOINED(m_harness); // its window must be one of the session's
    connectToAgent();
    ASSERT_TRUE(settingsWindowInFront());
    anotherWindowInFront();
    // The Qt window stays as it was, and the agent sees what the session says.
    shell->settle();
    EXPECT_TRUE(shell->window()->isActive());
    EXPECT_TRUE(spinUntil([&] {
        return controller().diagnostics().value("foregroundExecutable").toString() == QStringLiteral("C:\\Windows\\notepad.exe");
    }));

    // The agent gives its refusal in Russian; the window shows it in its own language.
    openRecorder();
    for (const char* language : {"ru", "en"}) {
        controller().setLanguage(QString::fromLatin1(language));
        const QString refused = QLatin1String(language) == QLatin1String("en")
            ? QStringLiteral("Open the settings window before recording a shortcut.")
            : QStringLiteral("Откройте окно настройки перед записью сочетания");
        clickStart();
        EXPECT_TRUE(showsMessage(refused)) << language << ": " << captureSeen();
        EXPECT_FALSE(controller().outputCapture().value("active").toBool()) << language;
        shell->saveScreenshot(QStringLiteral("shortcut-recorder-refused-") + QLatin1String(language));
    }

    // Once the settings window is active it is in front of the session again, and records.
    activateSettingsWindowAgain();
    EXPECT_TRUE(settingsWindowInFront());
    clickStart();
    ASSERT_TRUE(showsMessage(QStringLiteral("Press and release the shortcut · Esc cancels")))
        << captureSeen();
    // Another window taking the front ends that capture, said in the interface's language.
    anotherWindowInFront();
    EXPECT_TRUE(showsMessage(QStringLiteral("Capture cancelled: settings lost focus"))) << captureSeen();
}

TEST_F(LiveInputProcess, PressCaptureOnTheMousePageTakesASideButtonClickedInTheSession)
{
    VORNA_SKIP_UNLESS_JOINED(m_harness); // its window must be one of the session's
    connectToAgent();
    controller().setLanguage(QStringLiteral("en"));
    controller().setSelectedIndex(3); // a model with side buttons
    shell->settle();
    // A person at the settings window, in front of the session, rebinds the rear side marker...
    ASSERT_TRUE(settingsWindowInFront());
    auto* marker = shell->find<QQuickItem>(QStringLiteral("mouseMarker_side_rear"));
    ASSERT_NE(marker, nullptr);
    QTest::mouseClick(shell->window(), Qt::RightButton, Qt::NoModifier,
        marker->mapToScene(QPointF(marker->width() / 2, marker->height() / 2)).toPoint());
    shell->settle();
    shell->click(shell->find<QQuickItem>(QStringLiteral("markerRebind_side_rear")));
    ASSERT_TRUE(spinUntil([&] { return controller().captureMode() && controller().observing(); }))
        << controller().status().toStdString();
    m_clockMs += 251; // past the moment a press capture starts to listen

    // ... and clicks the mouse's forward button: it passes to the system and is the candidate.
    const vorna::test::ToolRun clicked = vorna::test::runVornaSim("click x2", false);
    EXPECT_EQ(clicked.output, "passed\npassed\n");
    ASSERT_TRUE(spinUntil([&] { return controller().calibrationCandidate() == QStringLiteral("mouse_forward"); }))
        << controller().status().toStdString();
    QObject* confirm = shell->find(QStringLiteral("bindingConfirm"));
    ASSERT_TRUE(spinUntil([&] { return confirm->property("visible").toBool(); }));
    EXPECT_EQ(text("bindingConfirmDetected"), QStringLiteral("Detected: ") + describe("mouse_forward"));
    shell->saveScreenshot(QStringLiteral("binding-confirm-session-click-en"));
    shell->click(shell->find<QQuickItem>(QStringLiteral("bindingConfirmBind")));
    EXPECT_FALSE(controller().captureMode());
    EXPECT_EQ(controller().hotspotInput(QStringLiteral("side_rear"), QString()), QStringLiteral("mouse_forward"));
    EXPECT_EQ(controller().sourceId(), QStringLiteral("mouse_forward"));
}

} // namespace
