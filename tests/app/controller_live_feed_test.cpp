// The controller's side of live input: trace messages into the live view with one change
// signal per event-loop pass, the last-input text, the macro recording feed, press capture and
// the agent's shortcut capture round trip, all on a stepped clock.

#include "tests/support/settings_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <deque>
#include <functional>

namespace {

using vorna::test::FakeAgent;
using vorna::test::spinUntil;

// A window 1.5 times the base DPI whose client area starts at (100, 200) on the screen.
class OffsetProbe : public PlatformProbe {
public:
    // 144 is 1.5 times the base 96, so a control rectangle given in window units is scaled before
    // the client offset is added: x 10 becomes 15 and then 115 on the screen, and width 20 becomes
    // 30, so the right edge is 145.
    double windowDpi(quintptr) const override { return 144.0; }
    bool clientToScreen(quintptr window, QPoint& point) const override
    {
        // Only window handle 1 can be mapped. Any other handle reports failure, which is how a
        // test stands for a window that has gone.
        if (window != 1)
            return false;
        point += QPoint(100, 200);
        return true;
    }
};

// Builds one event of a trace message. The tests use phase 0 then phase 1 for a press and its
// release. A nonzero origin marks input that the controller does not count as a press.
QJsonObject physical(const QString& id, int phase, double timestampMs = 0, int delta = 0, int origin = 0)
{
    return {{"kind", 0}, {"id", id}, {"phase", phase}, {"origin", origin}, {"execution", "0"},
        {"timestampMs", timestampMs}, {"delta", delta}, {"x", 0}, {"y", 0}};
}

// Wraps events in the message shape that handleTrace reads.
QJsonObject trace(const QJsonArray& events)
{
    return {{"type", "trace"}, {"events", events}};
}

// Builds one raw input event for handleInputEvent. `delta` carries the wheel amount. x and y are
// screen coordinates, compared against the record button's screen rectangle. `repeat` marks
// keyboard auto-repeat.
QJsonObject input(const QString& id, bool down, double timestampMs, int delta = 0, double x = 0, double y = 0,
    bool repeat = false)
{
    return {{"id", id}, {"down", down}, {"repeat", repeat}, {"delta", delta}, {"timestampMs", timestampMs},
        {"x", x}, {"y", y}};
}

class LiveFeed : public vorna::test::SettingsSandbox {
protected:
    // Each test starts with one stepped controller. Tests that need a clean slate per case build
    // more with makeSteppedController.
    LiveFeed() { m_controller = makeSteppedController(); }

    // Every controller built here shares the fixture's clock and timer queue. Its clock reads
    // m_now, and its single-shot timers go into m_timers instead of the event loop. Time therefore
    // moves only when a test adds to m_now or calls fireNextTimer.
    std::unique_ptr<AppController> makeSteppedController()
    {
        ControllerSeams seams;
        // Reports a successful launch without starting any process.
        seams.startDetached = [](const QString&, const QStringList&, const QString&) { return true; };
        seams.monotonicMs = [this] { return m_now; };
        seams.probe = std::make_shared<OffsetProbe>();
        // The receiver object is ignored. Only the delay and the callback are kept, in the order
        // they were armed.
        seams.singleShot = [this](int ms, QObject*, std::function<void()> fire) {
            m_timers.push_back({ms, std::move(fire)});
        };
        return std::make_unique<AppController>(nullptr, false, seams);
    }

    // The oldest timer the controller armed fires `early` milliseconds before its time.
    void fireNextTimer(qint64 early = 0)
    {
        // A test that expects a timer fails here if the controller armed none.
        ASSERT_FALSE(m_timers.empty());
        // Copied before pop_front destroys the queued element. The callback may arm new timers,
        // and those go to the back of the queue.
        const ArmedTimer timer = m_timers.front();
        m_timers.pop_front();
        // The clock moves by the armed delay less `early`. A 12000 ms timer fired 1000 early lets
        // the callback see 11000 ms more than when it was taken from the queue.
        m_now += timer.ms - early;
        timer.fire();
    }

    void connectCompatibleAgent()
    {
        // The fake agent must be listening on the pipe before the controller tries to connect.
        ASSERT_TRUE(m_agent.listen(vorna::core::agentPipeName()));
        m_controller->connectAgent();
        // One request from the controller shows that the connection is up before any state is
        // sent.
        ASSERT_TRUE(m_agent.waitForRequests(1));
        QSignalSpy state(m_controller.get(), &AppController::stateChanged);
        // agentVersion 10 is what makes engineCompatible true. The wait spins the event loop until
        // the controller has read the message.
        m_agent.sendState({{"agentVersion", 10}});
        ASSERT_TRUE(spinUntil([&] { return m_controller->engineCompatible(); }));
        // Connected only after the handshake, so m_stateSignals counts state messages from later
        // sends alone. sendLine compares against it.
        QObject::connect(m_controller.get(), &AppController::stateChanged, [this] { ++m_stateSignals; });
    }

    // Sends one line as the agent and waits until the window has read it: the agent answers a
    // later "confirm" only after this line, so a reply seen means this line was handled.
    void sendLine(const QJsonObject& message)
    {
        // Compact JSON followed by a newline is one message per line on the pipe.
        m_agent.send(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        // Taken before the state message is sent, so the wait below needs a stateChanged that
        // comes after the line.
        const qsizetype before = m_stateSignals;
        m_agent.sendState({{"agentVersion", 10}});
        ASSERT_TRUE(spinUntil([&] { return m_stateSignals > before; }));
    }

    // One timer as the controller asked for it: the delay in milliseconds and the callback to run.
    struct ArmedTimer {
        int ms;
        std::function<void()> fire;
    };
    // What the controller armed and the test has not fired yet, oldest first.
    std::deque<ArmedTimer> m_timers;
    // The stepped clock that the controller reads through monotonicMs. Only the tests and
    // fireNextTimer move it.
    qint64 m_now = 100000;
    // stateChanged emissions seen since connectCompatibleAgent finished.
    qsizetype m_stateSignals = 0;
    FakeAgent m_agent;
    std::unique_ptr<AppController> m_controller;
};

TEST_F(LiveFeed, BurstOfTraceMessagesIsOneLiveChange)
{
    QSignalSpy live(m_controller.get(), &AppController::liveChanged);
    QSignalSpy seen(m_controller.get(), &AppController::inputSeen);
    // Five messages, each holding a press and a release of the same key, with timestamps 0 to 4.
    for (int i = 0; i < 5; ++i)
        m_controller->handleTrace(trace({physical("key_65", 0, i), physical("key_65", 1, i)}));
    // handleTrace emits no live change by itself. The change waits for the event loop.
    EXPECT_EQ(live.count(), 0);
    QCoreApplication::processEvents();
    // One event-loop pass collapses all five messages into a single liveChanged.
    EXPECT_EQ(live.count(), 1);
    // inputSeen fires once per event, not once per message: 5 × 2 = 10.
    EXPECT_EQ(seen.count(), 10);
    // The last event is the phase 1 release, so the text is the key's description followed by the
    // release suffix.
    EXPECT_EQ(m_controller->lastInput(), m_controller->describeInput("key_65") + QStringLiteral(" · отпущено"));
    // The live map keeps the raw id of the last input next to the text.
    EXPECT_EQ(m_controller->property("live").toMap().value("last").toMap().value("input").toString(), "key_65");
}

TEST_F(LiveFeed, ProgramInputAndHeldMessagesAreNoPresses)
{
    QSignalSpy seen(m_controller.get(), &AppController::inputSeen);
    // Arguments are phase 0, timestamp 1, delta 0 and origin 1. The nonzero origin keeps this
    // press out of inputSeen and lastInput.
    m_controller->handleTrace(trace({physical("key_65", 0, 1, 0, 1)}));
    // A held message lists the keys currently down. It updates the live view's physical list
    // without counting as a press.
    m_controller->handleTrace({{"type", "held"}, {"consistent", true}, {"physical", QJsonArray{"key_65"}}});
    EXPECT_EQ(seen.count(), 0);
    EXPECT_TRUE(m_controller->lastInput().isEmpty());
    EXPECT_EQ(m_controller->property("live").toMap().value("physical").toStringList(), QStringList{"key_65"});
}

// One recording scenario: the raw inputs fed to the controller in order and the steps expected in
// macroSteps once labels are stripped.
struct RecordingCase {
    const char* name;
    std::vector<QJsonObject> inputs;
    QList<QVariantMap> steps;
};

// Builds an expected step. Waits use an empty input id, and presses and releases use ms 0.
QVariantMap step(const char* type, const char* id, int ms)
{
    return {{"type", type}, {"input", id}, {"ms", ms}};
}

TEST_F(LiveFeed, RecordingTurnsPressesIntoSteps)
{
    m_controller->setSettingsWindow(1);
    m_controller->setRecordingControl(10, 10, 20, 20); // (115, 215) to (145, 245) on the screen
    // Worked cases. Down at 1000 and up at 1100 record a 100 ms wait between them. Two wheel
    // deltas of 60 add up to one 10 ms tap, and -360 gives three taps, so each 120 of delta is one
    // notch. A 120000 ms gap records a 60000 ms wait. A click at (120, 220) lies inside (115, 215)
    // to (145, 245), so neither its press nor its release is recorded. (50, 50) lies outside, so
    // that click is recorded.
    const std::vector<RecordingCase> cases = {
        {"press and release", {input("key_65", true, 1000), input("key_65", false, 1100)},
            {step("down", "key_65", 0), step("wait", "", 100), step("up", "key_65", 0)}},
        {"two half notches are one tap", {input("wheel_up", true, 1000, 60), input("wheel_up", true, 1000, 60)},
            {step("tap", "wheel_up", 10)}},
        {"three notches at once", {input("wheel_down", true, 1000, -360)},
            {step("tap", "wheel_down", 10), step("tap", "wheel_down", 10), step("tap", "wheel_down", 10)}},
        {"a long pause waits a minute", {input("key_65", true, 1000), input("key_66", true, 1000 + 120000)},
            {step("down", "key_65", 0), step("wait", "", 60000), step("down", "key_66", 0)}},
        {"auto-repeat is not recorded", {input("key_65", true, 1000, 0, 0, 0, true)}, {}},
        {"F12 is never recorded", {input("key_123", true, 1000)}, {}},
        {"a click on the record button is not recorded",
            {input("mouse_left", true, 1000, 0, 120, 220), input("mouse_left", false, 1050, 0, 120, 220)}, {}},
        {"a click elsewhere is", {input("mouse_left", true, 1000, 0, 50, 50)}, {step("down", "mouse_left", 0)}},
    };
    for (const RecordingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh controller per case, so steps and any partial wheel delta from one case cannot
        // reach the next.
        const std::unique_ptr<AppController> window = makeSteppedController();
        window->setSettingsWindow(1);
        window->setRecordingControl(10, 10, 20, 20); // (115, 215) to (145, 245) on the screen
        // Set before any input, so every event of the case is seen while recording.
        window->setProperty("recording", true);
        for (const QJsonObject& event : c.inputs)
            window->handleInputEvent(event);
        QList<QVariantMap> recorded;
        for (const QVariant& entry : window->property("macroSteps").toList()) {
            QVariantMap recordedStep = entry.toMap();
            // Removing the label lets the comparison use only type, input and ms.
            recordedStep.remove("label"); // the editor's display text, not part of the step
            recorded.append(recordedStep);
        }
        EXPECT_EQ(recorded, c.steps);
    }
}

TEST_F(LiveFeed, RecordButtonKeepsItsRectangleWhenTheWindowIsGone)
{
    m_controller->setProperty("recording", true);
    // Window 1 maps, so this rectangle becomes (115, 215) to (145, 245) on the screen.
    m_controller->setSettingsWindow(1);
    m_controller->setRecordingControl(10, 10, 20, 20);
    // The probe cannot map window 2, so the rectangle set next has no screen position.
    m_controller->setSettingsWindow(2); // not a live window
    m_controller->setRecordingControl(500, 500, 20, 20);
    // (144, 244) lies inside the rectangle taken from window 1, so the click is still treated as a
    // press on the record button and is not recorded.
    m_controller->handleInputEvent(input("mouse_left", true, 1000, 0, 144, 244));
    EXPECT_TRUE(m_controller->property("macroSteps").toList().isEmpty());
}

TEST_F(LiveFeed, PressCaptureTakesTheFirstPressAfterItSettles)
{
    connectCompatibleAgent();
    // Capture mode needs a compatible agent: CaptureWithoutAnAgentExplainsWhy shows it refused
    // without one.
    m_controller->setCaptureMode(true);
    ASSERT_TRUE(m_controller->captureMode());
    // Exactly 250 ms after the start still counts as too early.
    m_now += 250;
    m_controller->handleInputEvent(input("mouse_back", true, 1000));
    EXPECT_TRUE(m_controller->captureMode()) << "a press within 250 ms is ignored";
    // 251 ms after the start, presses are accepted from here on. Repeats and releases are still
    // skipped.
    m_now += 1;
    m_controller->handleInputEvent(input("mouse_back", true, 1000, 0, 0, 0, true));
    EXPECT_TRUE(m_controller->captureMode()) << "auto-repeat is ignored";
    m_controller->handleInputEvent(input("mouse_back", false, 1000));
    EXPECT_TRUE(m_controller->captureMode()) << "a release is ignored";
    // The first fresh press after the settle time ends capture mode.
    m_controller->handleInputEvent(input("mouse_back", true, 1000));
    EXPECT_FALSE(m_controller->captureMode());
}

TEST_F(LiveFeed, PressCaptureEndsTenSecondsAfterItsOwnStart)
{
    connectCompatibleAgent();
    m_controller->setCaptureMode(true);
    // The restart 3000 ms later makes the timeout count from the new start.
    m_now += 3000;
    m_controller->setCaptureMode(true); // restarted
    m_now += 7000;                      // the first capture's time-out
    // The slot is invoked directly. Whether capture ends depends only on the time on the stepped
    // clock since the latest start.
    QMetaObject::invokeMethod(m_controller.get(), "onCaptureTimeout");
    EXPECT_TRUE(m_controller->captureMode());
    // 3000 + 7000 + 2999 is 12999 ms after the first start and 9999 ms after the restart: still
    // open.
    m_now += 2999; // 9999 ms after the restart
    QMetaObject::invokeMethod(m_controller.get(), "onCaptureTimeout");
    EXPECT_TRUE(m_controller->captureMode());
    // Exactly 10000 ms after the restart ends the capture and sets the timeout notice.
    m_now += 1;
    QMetaObject::invokeMethod(m_controller.get(), "onCaptureTimeout");
    EXPECT_FALSE(m_controller->captureMode());
    EXPECT_EQ(m_controller->notice(), QStringLiteral("За 10 секунд нажатие не определено. Попробуйте ещё раз."));
}

TEST_F(LiveFeed, CaptureWithoutAnAgentExplainsWhy)
{
    // There is a settings window but no agent, so the refusal is down to the engine alone.
    m_controller->setSettingsWindow(1);
    m_controller->setCaptureMode(true);
    EXPECT_FALSE(m_controller->captureMode());
    // The refusal reuses the engine issue text as the notice.
    EXPECT_EQ(m_controller->notice(), m_controller->engineIssue());
    EXPECT_FALSE(m_controller->notice().isEmpty());

    m_controller->beginOutputCapture();
    const QVariantMap capture = m_controller->property("outputCapture").toMap();
    // The shortcut capture refuses the same way: inactive, with the engine issue as its message.
    EXPECT_EQ(capture, (QVariantMap{{"active", false}, {"message", m_controller->engineIssue()}}));
}

TEST_F(LiveFeed, ShortcutCaptureRoundTrip)
{
    connectCompatibleAgent();
    // Refused because no settings window has been set yet.
    m_controller->beginOutputCapture();
    EXPECT_EQ(m_controller->property("outputCapture").toMap().value("message").toString(),
        QStringLiteral("Для записи откройте окно настройки")) << "no window to capture for";

    m_controller->setSettingsWindow(77);
    m_controller->beginOutputCapture();
    // The second request replaces the first, so replies carrying the first request's id stop
    // counting.
    m_controller->beginOutputCapture(); // the first request's replies no longer count
    // Lets the fake agent read every message the controller has written so far.
    m_agent.syncWith(*m_controller);
    const QList<QJsonObject> requests = m_agent.requests("captureKeys");
    // Two requests, one per begin made with a window. The refusal sent no captureKeys.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.last().value("window").toString(), "77");
    const QString request = requests.last().value("request").toString();
    // Request ids travel as decimal strings, so they are compared as numbers.
    EXPECT_EQ(request.toULongLong(), requests.first().value("request").toString().toULongLong() + 2);
    // The refusal without a window and the first request each left a capture to cancel.
    EXPECT_EQ(m_agent.requests("cancelCaptureKeys").size(), 2);

    auto capture = [&] { return m_controller->property("outputCapture").toMap(); };
    // Each reply goes through sendLine, so the controller has handled it before the next check.
    auto keyCapture = [&](const QString& id, int status, const QJsonArray& keys, bool held) {
        sendLine({{"type", "keyCapture"}, {"request", id}, {"status", status}, {"keys", keys}, {"held", held}});
    };
    // Status 3 with the keys released would complete a capture. It is dropped because the id is
    // the replaced request's.
    keyCapture(requests.first().value("request").toString(), 3, {"key_65"}, false);
    EXPECT_FALSE(capture().value("ready").toBool()) << "a stale reply is ignored";

    // Status 2 with a key still held keeps the capture active and shows the prompt.
    keyCapture(request, 2, {"key_162"}, true);
    EXPECT_TRUE(capture().value("active").toBool());
    EXPECT_EQ(capture().value("message").toString(), QStringLiteral("Нажмите и отпустите сочетание · Esc отменяет запись"));

    // Status 3 while keys are still held does not complete the capture. It asks for them to be
    // released.
    keyCapture(request, 3, {"key_162", "key_160", "key_65"}, true);
    EXPECT_FALSE(capture().value("ready").toBool());
    EXPECT_TRUE(capture().value("message").toString().endsWith(QStringLiteral(" · Отпустите все клавиши")));

    // Five keys, a mouse button, and the same key twice: each list is rejected as a whole, so
    // nothing becomes ready.
    keyCapture(request, 3, {"key_162", "key_160", "key_65", "key_66", "key_67"}, false);
    keyCapture(request, 3, {"key_162", "mouse_left"}, false);
    keyCapture(request, 3, {"key_162", "key_162"}, false);
    EXPECT_FALSE(capture().value("ready").toBool()) << "malformed key lists are ignored whole";

    // Status 3 with a valid list and nothing held completes the capture. The keys keep the agent's
    // order, and the target becomes "chord:" followed by the ids joined with '+'.
    keyCapture(request, 3, {"key_162", "key_160", "key_65"}, false);
    EXPECT_TRUE(capture().value("ready").toBool());
    EXPECT_EQ(capture().value("keys").toStringList(), (QStringList{"key_162", "key_160", "key_65"}));
    EXPECT_TRUE(m_controller->useOutputCapture());
    EXPECT_EQ(m_controller->targetId(), QStringLiteral("chord:key_162+key_160+key_65"));
}

TEST_F(LiveFeed, SilentAgentEndsTheShortcutCaptureAfterTwelveSeconds)
{
    connectCompatibleAgent();
    m_controller->setSettingsWindow(77);
    m_controller->beginOutputCapture();
    // The second request comes 1000 ms after the first, so the two time-outs fall 1000 ms apart.
    m_now += 1'000;
    m_controller->beginOutputCapture(); // asked again: the first request's timer is stale
    m_agent.syncWith(*m_controller);
    // One timer per request, the first request's at the front.
    ASSERT_EQ(m_timers.size(), 2u);
    // 1000 + 12000 - 1000 brings the clock to 12000 ms after the first request. That time-out
    // belongs to the replaced request, so the capture stays active.
    fireNextTimer(1'000); // twelve seconds after the first request
    EXPECT_TRUE(m_controller->property("outputCapture").toMap().value("active").toBool()) << "an older request's time-out";
    // The clock moves 12000 - 11000 = 1000 ms more, to 13000 ms after the first request, which is
    // 12000 ms after the second. That time-out ends the capture.
    fireNextTimer(11'000); // a second later: twelve seconds after the second request
    // After the time-out the capture map holds only the message: no active flag and no keys.
    EXPECT_EQ(m_controller->property("outputCapture").toMap(),
        (QVariantMap{{"message", QStringLiteral("Нет ответа движка. Попробуйте ещё раз")}}));
    m_agent.syncWith(*m_controller);
    // One cancel came from the restart and one from the time-out.
    EXPECT_EQ(m_agent.requests("cancelCaptureKeys").size(), 2) << "the restart's and the time-out's";
}

// A coarse Qt timer may fire up to 5 % early. Each capture, and the recording, still ends at its
// time on the window's clock, never before and never left open.
TEST_F(LiveFeed, EachCaptureEndsAtItsTimeOnATimerThatFiresEarly)
{
    connectCompatibleAgent();
    m_controller->setSettingsWindow(77);
    using Controller = AppController;
    // Each case says how to start one timed state, how to tell whether it is still open, its time
    // limit, and the text it must leave when it ends.
    const struct {
        const char* name;
        qint64 limitMs;
        std::function<void(Controller&)> start;
        std::function<bool(const Controller&)> open;
        std::function<QString(const Controller&)> endText;
        QString expectedEnd;
    } cases[] = {
        {"the shortcut capture waiting for the agent", 12'000, [](Controller& c) { c.beginOutputCapture(); },
            [](const Controller& c) { return c.outputCapture().value("active").toBool(); },
            [](const Controller& c) { return c.outputCapture().value("message").toString(); },
            QStringLiteral("Нет ответа движка. Попробуйте ещё раз")},
        {"the press capture", 10'000, [](Controller& c) { c.setCaptureMode(true); },
            [](const Controller& c) { return c.captureMode(); }, [](const Controller& c) { return c.notice(); },
            QStringLiteral("За 10 секунд нажатие не определено. Попробуйте ещё раз.")},
        {"the macro recording", 30'000, [](Controller& c) { c.startRecording(); },
            [](const Controller& c) { return c.recording(); }, [](const Controller&) { return QString(); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Timers left by the previous case would otherwise fire inside this one.
        m_timers.clear();
        c.start(*m_controller);
        // Taken after the start, so elapsed time is measured from when the controller began.
        const qint64 started = m_now;
        ASSERT_TRUE(c.open(*m_controller));
        // Each timer fires 5 % early, ms / 20. The loop stops once the controller arms no further
        // timer, or after ten firings. With integer division a timer under 20 ms loses nothing, so
        // a run of shorter timers can still land exactly on the limit.
        for (int fired = 0; fired < 10 && !m_timers.empty(); ++fired) {
            fireNextTimer(m_timers.front().ms / 20);
            // After every firing the state must be open exactly while elapsed time is below the
            // limit.
            EXPECT_EQ(c.open(*m_controller), m_now - started < c.limitMs) << m_now - started << " ms in";
        }
        EXPECT_FALSE(c.open(*m_controller)) << "left open";
        // The state must close at the limit itself, neither before nor after.
        EXPECT_EQ(m_now - started, c.limitMs);
        EXPECT_EQ(c.endText(*m_controller), c.expectedEnd);
    }
}

} // namespace
