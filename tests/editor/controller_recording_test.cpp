// Macro recording through the controller against a fake agent on a stepped clock: what is sent
// when it starts and ends, the steps it leaves, the 30-second limit and the agent going away.

#include "tests/support/settings_fixture.h"

#include "tests/editor/editor_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace {

using vorna::test::FakeAgent;
using vorna::test::spinUntil;
using vorna::test::step;

// Wraps input events in the message type the controller reads as a trace.
QJsonObject trace(const QJsonArray& events)
{
    return {{"type", "trace"}, {"events", events}};
}

// Builds a kind 0 input event. Phase 0 is recorded as a down step and phase 1 as an up step. The
// timestamp decides the waits between steps.
QJsonObject physical(const char* id, int phase, double timestampMs, int delta = 0)
{
    return {{"kind", 0}, {"id", id}, {"phase", phase}, {"origin", 0}, {"timestampMs", timestampMs}, {"delta", delta},
        {"x", 0}, {"y", 0}};
}

// A kind 3 event carries horizontal movement in delta and vertical movement in dy.
QJsonObject movement(int dx, int dy, double timestampMs)
{
    return {{"kind", 3}, {"origin", 0}, {"delta", dx}, {"dy", dy}, {"timestampMs", timestampMs}};
}

class ControllerRecording : public vorna::test::SettingsSandbox {
protected:
    // The seams make launching a process always report success without running anything, and make
    // the monotonic clock read m_now. Tests move time forward by adding to m_now instead of
    // sleeping.
    ControllerRecording()
    {
        ControllerSeams seams = ControllerSeams::system();
        seams.startDetached = [](const QString&, const QStringList&, const QString&) { return true; };
        seams.monotonicMs = [this] { return m_now; };
        seams.probe = std::make_shared<PlatformProbe>();
        m_controller = std::make_unique<AppController>(nullptr, false, seams);
        m_controller->setLanguage("en");
    }

    // Listens on the agent pipe, lets the controller connect, then answers with a state carrying
    // the given agent version. Version 10 is the default here; RefusalsLeaveEverythingAsItWas uses
    // 9 to get the older-engine refusal.
    void connectAgent(int version = 10)
    {
        ASSERT_TRUE(m_agent.listen(vorna::core::agentPipeName()));
        m_controller->connectAgent();
        ASSERT_TRUE(m_agent.waitForRequests(1));
        m_agent.sendState({{"agentVersion", version}, {"active", true}});
        ASSERT_TRUE(spinUntil([&] { return m_controller->connected() && m_controller->active(); }));
    }

    // Collects the enabled flag of each observe request in the order sent, so a start and a stop
    // read as {true, false}.
    QList<bool> observeRequests() const
    {
        QList<bool> flags;
        for (const QJsonObject& request : m_agent.requests("observe"))
            flags.append(request["enabled"].toBool());
        return flags;
    }

    QJsonArray steps() const { return vorna::test::workingSteps(*m_controller); }

    // Starts a recording and lets it settle past the moment in which nothing is recorded.
    void startSettled()
    {
        m_controller->startRecording();
        ASSERT_TRUE(m_controller->recording());
        m_now += 400;
    }

    // The clock starts well above zero, and every test moves it forward from there.
    qint64 m_now = 100000;
    FakeAgent m_agent;
    std::unique_ptr<AppController> m_controller;
};

TEST_F(ControllerRecording, StartPausesAndObservesAndStopWithdrawsObservation)
{
    connectAgent();
    // A step and a name exist before recording. Starting clears the steps but keeps the name.
    m_controller->addMacroStep("tap", "key_70", 10);
    m_controller->setProperty("macroName", "kept");
    startSettled();
    EXPECT_TRUE(steps().isEmpty());
    EXPECT_EQ(m_controller->macroName(), "kept");
    m_agent.syncWith(*m_controller);
    // Starting sends exactly one panic and one request to begin observing.
    EXPECT_EQ(m_agent.requests("panic").size(), 1);
    EXPECT_EQ(observeRequests(), QList<bool>{true});

    // key_16 goes down at 1000 ms, key_65 down at 1050 and up at 1100. Each 50 ms gap becomes a
    // wait step. key_16, still held, gets its up step when recording stops.
    m_controller->handleTrace(trace({physical("key_16", 0, 1000), physical("key_65", 0, 1050), physical("key_65", 1, 1100)}));
    m_now += 1000;
    // The clock stands 1400 ms after the start (400 + 1000), which reads as 1 whole second.
    EXPECT_EQ(m_controller->recordingSeconds(), 1);
    m_controller->stopRecording();
    EXPECT_FALSE(m_controller->recording());
    EXPECT_EQ(m_controller->recordingSeconds(), 0);
    EXPECT_EQ(steps(), (QJsonArray{step("down", "key_16"), step("wait", "", 50), step("down", "key_65"), step("wait", "", 50),
                           step("up", "key_65"), step("up", "key_16")}));
    m_agent.syncWith(*m_controller);
    EXPECT_EQ(observeRequests(), (QList<bool>{true, false}));
    // Stopping twice does nothing more.
    m_controller->stopRecording();
    EXPECT_EQ(steps().size(), 6);
}

TEST_F(ControllerRecording, MovementBecomesOneStepBeforeTheNextPress)
{
    m_controller->setProperty("recordMovement", true);
    startSettled();
    // Both movements add into one move step: 5 + 7 = 12 and 0 − 2 = −2. The wait of 30 is 1080 −
    // 1050, measured from the last movement to the press.
    m_controller->handleTrace(trace({movement(5, 0, 1000), movement(7, -2, 1050), physical("key_65", 0, 1080)}));
    m_controller->stopRecording();
    EXPECT_EQ(steps(), (QJsonArray{step("move", "12,-2"), step("wait", "", 30), step("down", "key_65"), step("up", "key_65")}));
}

// An input that is not recorded still closes the movement gathered before it: the step is
// shown at once and counts towards the limit like any other.
TEST_F(ControllerRecording, MovementBeforeAnUnrecordedInputIsShownAndCountsTowardsTheLimit)
{
    m_controller->setProperty("recordMovement", true);
    m_controller->setProperty("recordMouse", false);
    startSettled();
    QSignalSpy changed(m_controller.get(), &AppController::macroChanged);
    // With mouse recording off, the right-button press is not recorded, but it still closes the
    // move gathered before it.
    m_controller->handleTrace(trace({movement(5, 0, 1000), physical("mouse_right", 0, 1020)}));
    EXPECT_EQ(steps(), (QJsonArray{step("move", "5,0")}));
    EXPECT_EQ(changed.count(), 1);

    QJsonArray events;
    // Each of the 29 taps adds a down and an up step, 58 in total, all at one timestamp, so no
    // wait steps come between them. Together with the first move and the final one, that makes 60
    // steps, where the recording ends.
    for (int i = 0; i < 29; ++i) {
        events.append(physical("key_65", 0, 1000));
        events.append(physical("key_65", 1, 1000));
    }
    events.append(movement(2, 0, 1000));
    events.append(physical("mouse_right", 1, 1000));
    m_controller->handleTrace(trace(events));
    EXPECT_FALSE(m_controller->recording());
    ASSERT_EQ(steps().size(), 60);
    EXPECT_EQ(steps().last(), step("move", "2,0"));
}

TEST_F(ControllerRecording, TheThirtySecondLimitEndsOnlyARecordingThatOld)
{
    startSettled();
    m_controller->handleTrace(trace({physical("key_65", 0, 1000)}));
    m_now += 29000; // 29.4 s after the start
    // Calls the timeout slot directly instead of waiting for a timer. At 29.4 s the recording must
    // go on; after 600 ms more, at 30.0 s, it must end.
    QMetaObject::invokeMethod(m_controller.get(), "onRecordingTimeout");
    EXPECT_TRUE(m_controller->recording());
    m_now += 600;
    QMetaObject::invokeMethod(m_controller.get(), "onRecordingTimeout");
    EXPECT_FALSE(m_controller->recording());
    // The key still held when the limit ends the recording gets a balancing up step.
    EXPECT_EQ(steps(), (QJsonArray{step("down", "key_65"), step("up", "key_65")}));
}

TEST_F(ControllerRecording, StartingAgainEndsTheRunningRecordingAndAnOldTimerLeavesTheNewOne)
{
    startSettled();
    m_controller->handleTrace(trace({physical("key_65", 0, 1000)}));
    m_now += 20000;
    startSettled();
    EXPECT_TRUE(steps().isEmpty());
    // The clock is now 30.8 s after the first start but only 10.4 s after the second. The timeout
    // must measure from the running recording's start, so it keeps recording.
    m_now += 10000; // the first recording's limit
    QMetaObject::invokeMethod(m_controller.get(), "onRecordingTimeout");
    EXPECT_TRUE(m_controller->recording());
}

TEST_F(ControllerRecording, TheAgentGoingAwayEndsTheRecording)
{
    connectAgent();
    startSettled();
    m_controller->handleTrace(trace({physical("key_65", 0, 1000)}));
    // When the client connection drops, the recording must end and observation must stop, with the
    // held key released in the steps.
    m_agent.dropClient();
    ASSERT_TRUE(spinUntil([&] { return !m_controller->connected(); }));
    EXPECT_FALSE(m_controller->recording());
    EXPECT_FALSE(m_controller->observing());
    EXPECT_EQ(steps(), (QJsonArray{step("down", "key_65"), step("up", "key_65")}));
}

TEST_F(ControllerRecording, RefusalsLeaveEverythingAsItWas)
{
    m_controller->addMacroStep("tap", "key_70", 10);
    // Turning all four input types off makes startRecording refuse before it touches anything, so
    // the earlier step stays.
    for (const char* flag : {"recordKeyboard", "recordMouse", "recordWheel", "recordMovement"})
        m_controller->setProperty(flag, false);
    m_controller->startRecording();
    EXPECT_FALSE(m_controller->recording());
    EXPECT_EQ(m_controller->notice(), "Choose at least one input type.");
    EXPECT_EQ(steps().size(), 1);

    m_controller->setProperty("recordKeyboard", true);
    connectAgent(9);
    m_controller->startRecording();
    EXPECT_FALSE(m_controller->recording());
    EXPECT_EQ(m_controller->notice(), "An older engine is running. Click Disable and quit, then open this new version again.");
    m_agent.syncWith(*m_controller);
    // The older-engine refusal happens before any panic is sent to the agent.
    EXPECT_TRUE(m_agent.requests("panic").isEmpty());
}

TEST_F(ControllerRecording, OpeningOrSavingAMacroEndsTheRecordingFirst)
{
    startSettled();
    m_controller->handleTrace(trace({physical("key_65", 0, 1000)}));
    m_controller->saveMacro();
    EXPECT_FALSE(m_controller->recording());
    ASSERT_EQ(m_controller->library()["macros"].toArray().size(), 1);
    // Saving stops the recording first, so the saved macro holds the press plus the up step added
    // for balance.
    EXPECT_EQ(m_controller->library()["macros"][0]["steps"].toArray().size(), 2); // balanced before saving
    startSettled();
    // Opening a macro for editing ends a running recording, just as saving does.
    m_controller->editMacro(-1);
    EXPECT_FALSE(m_controller->recording());
}

} // namespace
