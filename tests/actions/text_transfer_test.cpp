// Text actions typed into the foreground window: what reaches the system through the session,
// the step sizes, the modifier wait, partial sends and the journal's Unicode slots.
#include "agent/actions/action_texts.h"
#include "agent/actions/text_transfer.h"
#include "engine/mapping/injection_marker.h"
#include "engine/safety/safety_journal.h"
#include "platform/sim/driver/driver.h"
#include "tests/actions/executor_fixture.h"

#include <QJsonArray>

#include <functional>
#include <map>
#include <optional>

namespace vorna::test {
namespace {

using core::ActionType;

// A typed unit as the system saw it: "+a" down, "-a" up; units below 32 as "+#13".
std::vector<std::string> typedUnits(const std::vector<sim::SinkEvent>& sink)
{
    std::vector<std::string> units;
    for (const sim::SinkEvent& e : sink) {
        if (e.kind != sim::HookKind::Keyboard)
            continue;
        EXPECT_EQ(e.key.vkCode, static_cast<DWORD>(VK_PACKET));
        EXPECT_EQ(e.key.dwExtraInfo, static_cast<ULONG_PTR>(windows::kInjectionMarker));
        EXPECT_TRUE(e.key.flags & LLKHF_INJECTED);
        const bool up = (e.key.flags & LLKHF_UP) != 0;
        const DWORD unit = e.key.scanCode;
        std::string text(up ? "-" : "+");
        if (unit >= 32 && unit < 127) {
            text += static_cast<char>(unit);
        } else {
            text += '#';
            text += std::to_string(unit);
        }
        units.push_back(text);
    }
    return units;
}

std::vector<std::string> downsAndUps(const std::string& units)
{
    std::vector<std::string> out;
    for (char c : units) {
        std::string name;
        if (c >= 32) {
            name += c;
        } else {
            name += '#';
            name += std::to_string(int(c));
        }
        out.push_back("+" + name);
        out.push_back("-" + name);
    }
    return out;
}

class TypingTest : public ExecutorTest {
protected:
    std::vector<std::string> sink()
    {
        session.waitIdle();
        return typedUnits(session.readSink(true));
    }
    // The event of a text cut short by the user's modifier, after `progress` units.
    static void expectModifierCut(const QJsonObject& event, int progress)
    {
        EXPECT_EQ(event.value("result").toInt(), 6);
        EXPECT_EQ(event.value("reason").toString(), "modifier");
        EXPECT_EQ(event.value("progress").toInt(), progress);
    }
    std::vector<QJsonObject> steps() const
    {
        std::vector<QJsonObject> found;
        for (const QJsonObject& e : events) {
            if (e.value("result").toInt() == 11)
                found.push_back(e);
        }
        return found;
    }
};

TEST(TextTransfer, TypesEachLineBreakAsOneCarriageReturn)
{
    EXPECT_EQ(actions::toWindowsText(QStringLiteral("a\r\nb\nc")), QStringLiteral("a\rb\rc"));
    EXPECT_EQ(actions::toWindowsText(QStringLiteral("\n\n\r\r\n")), QStringLiteral("\r\r\r\r"));
    EXPECT_EQ(actions::toWindowsText(QStringLiteral("tab\there")), QStringLiteral("tab\there"));
}

TEST(TextTransfer, StepsAreSixteenUnitsAndNeverSplitASurrogatePair)
{
    const QString pairAt16 = QString(15, QLatin1Char('x')) + QString::fromUtf8("😀") + QStringLiteral("y");
    EXPECT_EQ(actions::typingStepLength(pairAt16, 0), 15);
    EXPECT_EQ(actions::typingStepLength(pairAt16, 15), 3);
    EXPECT_EQ(actions::typingStepLength(QString(40, QLatin1Char('a')), 32), 8);
    EXPECT_EQ(actions::typingStepLength(QString(16, QLatin1Char('a')), 0), 16);
    EXPECT_EQ(actions::typingStepLength(QString(16, QLatin1Char('a')), 16), 0);
}

// Each step, before it sends: the first fact that holds decides.
TEST(TextTransfer, AStepGoesWaitsOrIsCutByTheFirstFactThatHolds)
{
    using actions::StepVerdict;
    struct Case {
        bool inFront, aborted, started, held;
        unsigned long long elapsedMs;
        StepVerdict verdict;
    };
    const Case cases[] = {
        {true, false, false, false, 0, StepVerdict::Go},
        {true, false, false, true, 1999, StepVerdict::Wait},
        {true, false, false, true, 2000, StepVerdict::CutNotReleased},
        {true, false, false, false, 2000, StepVerdict::CutNotReleased}, // the first look came too late
        {true, false, true, false, 60000, StepVerdict::Go},              // the wait's limit is for the start only
        {true, false, true, true, 0, StepVerdict::CutModifier},
        {true, true, true, false, 0, StepVerdict::CutAlready},
        {false, false, true, true, 0, StepVerdict::CutWindow},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(actions::judgeTextStep(c.inFront, c.aborted, c.started, c.held, c.elapsedMs), c.verdict)
            << c.inFront << c.aborted << c.started << c.held << ' ' << c.elapsedMs;
    }
}

// Shift, Ctrl, Alt and Win count by either side, as the user's keys come; V only for a paste.
TEST(TextTransfer, EitherSideOfAModifierCountsAndVOnlyForAPaste)
{
    const auto counts = [](int key) { return [key](int virtualKey) { return std::uint64_t(virtualKey == key ? 3 : 0); }; };
    for (int key : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN}) {
        const actions::UserKeys keys{[key](int virtualKey) { return virtualKey == key; }, counts(key)};
        EXPECT_TRUE(actions::userHoldsModifier(keys, false)) << key;
        EXPECT_EQ(actions::userModifierPresses(keys), 3u) << key;
    }
    const actions::UserKeys v{[](int virtualKey) { return virtualKey == 0x56; }, counts(0x56)};
    EXPECT_FALSE(actions::userHoldsModifier(v, false));
    EXPECT_TRUE(actions::userHoldsModifier(v, true));
    EXPECT_EQ(actions::userModifierPresses(v), 0u) << "V is no modifier";
    EXPECT_FALSE(actions::userHoldsModifier({[](int) { return false; }, counts(0)}, true));
}

// The user's keys as a test plays them: what is held now and how often each was pressed; and,
// where the test plays the engine's hook too, how many of the text's keys have passed it.
struct PlayedKeys {
    int held = 0;
    std::map<int, std::uint64_t> presses;
    std::optional<std::uint64_t> textKeysPassed;
    int looks = 0; // every step looks at each modifier's presses once
    actions::UserKeys keys()
    {
        return {[this](int virtualKey) { return virtualKey == held; },
            [this](int virtualKey) {
                looks += virtualKey == VK_LSHIFT ? 1 : 0;
                return presses.count(virtualKey) != 0 ? presses.at(virtualKey) : 0;
            },
            [this] { return textKeysPassed; }};
    }
    void tap(int virtualKey) { ++presses[virtualKey]; } // down and up again between two steps
    // Runs the event loop until the text's steps have looked at the keys three more times.
    bool lookAFewTimes()
    {
        const int before = looks;
        return processEventsUntil([&] { return looks >= before + 3; });
    }
    void press(int virtualKey)
    {
        ++presses[virtualKey];
        held = virtualKey;
    }
};

// Only the keys the user holds count: a Shift in the system's key state that the user does not
// hold (as a mapping's chord puts there) never cuts the text; the user's own Ctrl does, and the
// cut says why and how far the text came.
TEST_F(TypingTest, OnlyAModifierTheUserHoldsCutsTheText)
{
    PlayedKeys user;
    executor->setUserKeys(user.keys());
    sim::Driver driver;
    ASSERT_TRUE(driver.keyDown(VK_LSHIFT));
    session.readSink(true);
    executor->execute(action(ActionType::Text, QString(40, QLatin1Char('k'))), trigger());
    ASSERT_TRUE(processEventsUntil([&] { return steps().size() == 3; }));
    EXPECT_EQ(sink().size(), 80u);
    ASSERT_TRUE(driver.keyUp(VK_LSHIFT));
    session.readSink(true);

    events.clear();
    executor->execute(action(ActionType::Text, QString(40, QLatin1Char('k'))), trigger());
    user.tap(VK_RCONTROL);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1].value("result").toInt(), 6);
    EXPECT_EQ(events[1].value("reason").toString(), "modifier");
    EXPECT_EQ(events[1].value("progress").toInt(), 16);
    EXPECT_EQ(events[1].value("total").toInt(), 40);
    EXPECT_EQ(sink().size(), 32u);
}

// Every press the user makes while the text is typed stops it, however short: a Shift down and
// up again between two steps stops it as surely as one held across a step.
TEST_F(TypingTest, APressTooShortForAnyStepToSeeHeldStopsTheText)
{
    PlayedKeys user;
    executor->setUserKeys(user.keys());
    user.tap(VK_LSHIFT); // before the text: not its business
    executor->execute(action(ActionType::Text, QString(64, QLatin1Char('k'))), trigger());
    ASSERT_EQ(steps().size(), 1u);
    user.tap(VK_RSHIFT);
    ASSERT_TRUE(waitForEvents(2));
    expectModifierCut(events[1], 16);
    EXPECT_EQ(sink().size(), 32u);
}

// A long text under way whose first step's keys have not passed the engine's hook yet.
class KeysOnTheirWay : public TypingTest {
protected:
    void SetUp() override
    {
        TypingTest::SetUp();
        user.textKeysPassed = 0;
        executor->setUserKeys(user.keys());
        executor->execute(action(ActionType::Text, QString(160, QLatin1Char('k'))), trigger());
        ASSERT_EQ(steps().size(), 1u);
    }

    PlayedKeys user;
};

// A step goes out only once the keys of the step before have passed the engine's hook, where
// the user's presses are counted: a press that waits in the input stream behind them is counted
// before another step can go.
TEST_F(KeysOnTheirWay, TheNextStepWaitsUntilTheyHavePassed)
{
    ASSERT_TRUE(user.lookAFewTimes());
    ASSERT_EQ(steps().size(), 1u) << "typed on before its keys passed";
    *user.textKeysPassed += 32;
    ASSERT_TRUE(processEventsUntil([&] { return steps().size() == 2; }));
    EXPECT_EQ(steps()[1].value("progress").toInt(), 32);
    user.tap(VK_LSHIFT); // behind the second step's keys: counted once they have passed
    *user.textKeysPassed += 32;
    ASSERT_TRUE(waitForEvents(3));
    expectModifierCut(events[2], 32);
    EXPECT_EQ(sink().size(), 64u);
}

// Keys that never pass the hook (a hook ahead kept them, or the engine's was gone) hold the text
// up for 2 s of the session's clock, not for ever.
TEST_F(KeysOnTheirWay, ThoseThatNeverPassHoldTheTextUpTwoSeconds)
{
    session.stepClock(1000); // the session's clock runs on with real time too
    ASSERT_TRUE(user.lookAFewTimes());
    ASSERT_EQ(steps().size(), 1u);
    session.stepClock(1000);
    ASSERT_TRUE(processEventsUntil([&] { return steps().size() == 2; }));
    // The next step waits for its own keys again.
    ASSERT_TRUE(user.lookAFewTimes());
    ASSERT_EQ(steps().size(), 2u);
    *user.textKeysPassed += 32;
    ASSERT_TRUE(processEventsUntil([&] { return steps().size() == 3; }));
    EXPECT_EQ(sink().size(), 96u);
}

// A modifier held stops the typing at once, and the cut is said once it is let go, so that a
// chord it begins can still be the reason: the emergency chord is; any other stop meanwhile is
// not, as the modifier stopped the text first. A new text ends the wait.
TEST_F(TypingTest, AHeldModifiersCutIsSaidWhenItIsLetGoUnlessTheChordEndsIt)
{
    PlayedKeys user;
    executor->setUserKeys(user.keys());
    const struct {
        const char* name;
        std::function<void(actions::ActionExecutor&)> end;
        const char* reason;
    } ends[] = {
        {"let go", [&](actions::ActionExecutor&) { user.held = 0; }, "modifier"},
        {"the emergency chord", [](actions::ActionExecutor& e) { e.finishText(true, protocol::kTextCutChord); }, "chord"},
        {"mappings stopped", [](actions::ActionExecutor& e) { e.finishText(true); }, "modifier"},
        {"the window changed", [](actions::ActionExecutor& e) { e.finishText(false, protocol::kTextCutWindow); }, "modifier"},
        {"a new text", [&](actions::ActionExecutor& e) { e.execute(action(ActionType::Text, QStringLiteral("x")), trigger()); },
            "modifier"},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        user.held = 0;
        events.clear();
        executor->execute(action(ActionType::Text, QString(64, QLatin1Char('k'))), trigger());
        ASSERT_EQ(steps().size(), 1u);
        user.press(VK_LCONTROL);
        sink(); // what the first step sent
        EXPECT_FALSE(processEventsUntil([&] { return events.size() > 1; }, std::chrono::milliseconds(120)))
            << "said before the modifier is let go";
        EXPECT_TRUE(sink().empty()) << "typed on while the modifier is held";
        end.end(*executor);
        ASSERT_TRUE(waitForEvents(2));
        EXPECT_EQ(events[1].value("result").toInt(), 6);
        EXPECT_EQ(events[1].value("reason").toString(), end.reason);
        EXPECT_EQ(events[1].value("progress").toInt(), 16);
        user.held = 0;
        executor->finishText(false);
        session.readSink(true);
    }
}

TEST_F(TypingTest, TypesTheTextIntoTheForegroundWindow)
{
    executor->execute(action(ActionType::Text, QStringLiteral("a\r\nb\nc")), trigger());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("result").toInt(), 11);
    EXPECT_EQ(events[0].value("detail").toString(), QString::fromUtf8(actions::texts::kUnicodeSent));
    EXPECT_EQ(events[0].value("progress").toInt(), 5);
    EXPECT_EQ(events[0].value("total").toInteger(), 5);
    EXPECT_EQ(sink(), downsAndUps("a\rb\rc"));
}

TEST_F(TypingTest, SendsAFortyUnitTextInThreeStepsAndASurrogatePairWhole)
{
    executor->execute(action(ActionType::Text, QString(40, QLatin1Char('k'))), trigger());
    ASSERT_TRUE(processEventsUntil([&] { return steps().size() == 3; }));
    std::vector<int> progress;
    for (const QJsonObject& e : steps())
        progress.push_back(e.value("progress").toInt());
    EXPECT_EQ(progress, (std::vector<int>{16, 32, 40}));
    EXPECT_EQ(sink().size(), 80u);

    events.clear();
    const QString text = QString(15, QLatin1Char('x')) + QString::fromUtf8("😀") + QStringLiteral("y");
    executor->execute(action(ActionType::Text, text), trigger());
    ASSERT_TRUE(processEventsUntil([&] { return steps().size() == 2; }));
    EXPECT_EQ(steps()[0].value("progress").toInt(), 15);
    EXPECT_EQ(steps()[1].value("progress").toInt(), 18);
    const auto units = sink();
    ASSERT_EQ(units.size(), 36u);
    EXPECT_EQ(units[30], "+#55357"); // the pair, together in the second step
    EXPECT_EQ(units[32], "+#56832");
}

TEST_F(TypingTest, WaitsForModifiersToBeReleasedAtMostTwoSeconds)
{
    sim::Driver driver;
    ASSERT_TRUE(driver.keyDown(VK_LSHIFT));
    executor->execute(action(ActionType::Text, QStringLiteral("hi")), trigger());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("result").toInt(), 9);
    EXPECT_EQ(events[0].value("detail").toString(), QString::fromUtf8(actions::texts::kReleaseModifiers));
    ASSERT_TRUE(driver.keyUp(VK_LSHIFT));
    session.readSink(true);
    ASSERT_TRUE(processEventsUntil([&] { return steps().size() == 1; }));
    EXPECT_EQ(sink(), downsAndUps("hi"));

    // Held past 2 s (on the session clock): the action gives up with result 6.
    events.clear();
    ASSERT_TRUE(driver.keyDown(VK_RCONTROL));
    executor->execute(action(ActionType::Text, QStringLiteral("hi")), trigger());
    session.stepClock(2000);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1].value("result").toInt(), 6);
    EXPECT_EQ(events[1].value("detail").toString(), QString::fromUtf8(actions::texts::kTargetChanged));
    EXPECT_EQ(events[1].value("reason").toString(), "notReleased");
    ASSERT_TRUE(driver.keyUp(VK_RCONTROL));
    session.readSink(true);
}

TEST_F(TypingTest, StopsWhenTheFocusMovesOrAModifierIsPressedBetweenSteps)
{
    executor->execute(action(ActionType::Text, QString(40, QLatin1Char('k'))), trigger());
    sim::WindowRecord other;
    session.setForeground(session.addWindow(other));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1].value("result").toInt(), 6);
    EXPECT_EQ(events[1].value("reason").toString(), "window");
    EXPECT_EQ(sink().size(), 32u); // the first step stays typed

    session.setForeground(window);
    events.clear();
    executor->execute(action(ActionType::Text, QString(40, QLatin1Char('k'))), trigger());
    sim::Driver driver;
    ASSERT_TRUE(driver.keyDown(VK_LMENU));
    EXPECT_FALSE(processEventsUntil([&] { return events.size() > 1; }, std::chrono::milliseconds(100)))
        << "the cut is said once the modifier is let go";
    ASSERT_TRUE(driver.keyUp(VK_LMENU));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1].value("result").toInt(), 6);
    EXPECT_EQ(events[1].value("reason").toString(), "modifier");
}

TEST_F(TypingTest, RefusesASecondTextActionWhileOneIsTyping)
{
    executor->execute(action(ActionType::Text, QString(40, QLatin1Char('k'))), trigger());
    executor->execute(action(ActionType::Text, QStringLiteral("x")), trigger());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].value("result").toInt(), 3);
    EXPECT_EQ(events[1].value("detail").toString(), QString::fromUtf8(actions::texts::kTextBusy));
    // finishText ends the transfer as cancelled.
    executor->finishText(false);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].value("result").toInt(), 6);
    EXPECT_EQ(events[2].value("detail").toString(), QString());
    EXPECT_EQ(events[2].value("reason").toString(), "stopped");
}

struct PartialCase {
    std::uint32_t accepted; // records SendInput takes of the step's six
    std::int32_t failingCalls;
    const char* reached; // what the system saw
};

class PartialSendTest : public TypingTest, public testing::WithParamInterface<PartialCase> {};

TEST_P(PartialSendTest, ReleasesAKeyLeftDownOrLeavesItToTheWatchdog)
{
    const PartialCase& c = GetParam();
    auto journal = std::make_unique<windows::SafetyJournalView>();
    journal->clear();
    executor->setSafetyJournal(journal.get());
    session.setFailure(sim::FailPoint::SendInput, {ERROR_ACCESS_DENIED, c.failingCalls, c.accepted});
    executor->execute(action(ActionType::Text, QStringLiteral("abc")), trigger());
    session.setFailure(sim::FailPoint::SendInput, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("result").toInt(), 3);
    EXPECT_EQ(events[0].value("detail").toString(), QString::fromUtf8(actions::texts::kPartiallySent));
    EXPECT_EQ(events[0].value("error").toInteger(), ERROR_ACCESS_DENIED);
    std::vector<std::string> expected;
    for (const char* at = c.reached; *at != 0; at += 2)
        expected.push_back(std::string(at, 2));
    EXPECT_EQ(sink(), expected);
    // A down sent without its up got its up at once: no key is left for the watchdog.
    for (std::uint32_t slot = 0; slot < 16; ++slot)
        EXPECT_EQ(journal->unicodeSlot(slot), 0u) << slot;
    executor->setSafetyJournal(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Partial, PartialSendTest,
                         testing::Values(PartialCase{2, 1, "+a-a"}, PartialCase{3, 1, "+a-a+b-b"}, PartialCase{1, 1, "+a-a"},
                                         PartialCase{0, 1, ""}));

// A unit whose up could not be sent stays in its slot for the watchdog until an up goes out.
TEST_F(TypingTest, FinishingReleasesUnitsTheJournalStillHolds)
{
    auto journal = std::make_unique<windows::SafetyJournalView>();
    journal->clear();
    executor->setSafetyJournal(journal.get());
    journal->exchangeUnicodeSlot(5, 'q');
    session.setFailure(sim::FailPoint::SendInput, {ERROR_ACCESS_DENIED, 1, 0});
    executor->finishText(false);
    EXPECT_EQ(journal->unicodeSlot(5), static_cast<std::uint32_t>('q'));
    EXPECT_TRUE(sink().empty());
    executor->finishText(false);
    EXPECT_EQ(journal->unicodeSlot(5), 0u);
    EXPECT_EQ(sink(), (std::vector<std::string>{"-q"}));
    executor->setSafetyJournal(nullptr);
}

} // namespace
} // namespace vorna::test
