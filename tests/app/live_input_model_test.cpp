// The live view's model: held lists, flashes and movement on a stepped clock, execution records
// (a release keeps what its press sent and what failed), eviction that keeps a running macro,
// the history.

#include "app/live_input_model.h"
#include "tests/support/settings_shell.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>

namespace {

// Every member has an initializer, so that a designated initializer may leave any of them out.
struct Ev {
    // Zero, together with phase 0 and origin 0, makes a plain press of a physical input, which the
    // first sequence case expects to be held, flashed and forwarded.
    int kind = 0;
    QString id{};
    int phase = 0;
    // Kept as a string, as the trace carries it; the eviction and history tests tell records apart
    // only by giving each event a different value here.
    QString execution = QStringLiteral("0");
    int result = 0;
    int origin = 0;
    bool suppressed = false;
    int macro = 0;
    // Carries the wheel amount for wheel ids and the x movement for cursor events, where dy
    // carries y; the movement test reads them back as dx and dy.
    int delta = 0;
    int dy = 0;
    // Left empty, the event gets no matchedRule key at all; the suppressed-remap cases set it so
    // the record can carry the rule's target.
    QString target{};
};

// Builds one trace event with every field present, so the model always sees the same shape; rule
// is fixed at 3, which RecordCarriesTheEventAndLaterSteps reads back from the record.
QJsonObject event(const Ev& e)
{
    QJsonObject out{{"kind", e.kind}, {"id", e.id}, {"phase", e.phase}, {"execution", e.execution},
        {"result", e.result}, {"origin", e.origin}, {"suppressed", e.suppressed}, {"macro", e.macro},
        {"delta", e.delta}, {"dy", e.dy}, {"rule", 3}};
    if (!e.target.isEmpty())
        out.insert("matchedRule", QJsonObject{{"target", e.target}});
    return out;
}

// Wraps the events in the message applyTrace takes, keeping their order, which the held lists and
// chord order depend on.
QJsonObject trace(std::initializer_list<Ev> events)
{
    QJsonArray array;
    for (const Ev& e : events)
        array.append(event(e));
    return {{"type", "trace"}, {"events", array}};
}

// A missing key gives an empty list, so an absent field compares equal to an expected empty
// QStringList.
QStringList list(const QVariantMap& state, const char* key)
{
    return state.value(QLatin1String(key)).toStringList();
}

// Each test gets a fresh model driven by the fixture's clock, so a test moves time by adding to
// now and calling onTick rather than waiting.
class LiveModel : public testing::Test {
protected:
    LiveModel() { vorna::test::guiApplication(); }

    // The current execution record, or an empty map when there is none, as after clear or after a
    // movement without an execution.
    QVariantMap last() const { return model.state().value("last").toMap(); }

    // Milliseconds. Per FlashAndMovementExpireAtTheirExactTimes, a flash ends 140 after its event
    // and a movement 180 after.
    qint64 now = 5000;
    // The lambda reads now at each call, so a later change to now moves the model's clock with it.
    LiveInputModel model{nullptr, [this] { return now; }};
};

// One scenario: its events are applied in order after a clear. It then gives the held lists and
// flash it must end with, and the result, outputs, failed and forwarded fields of state["last"].
struct SequenceCase {
    const char* name;
    std::vector<Ev> events;
    QStringList physical;
    QStringList outputHeld;
    QStringList flash;
    int result;
    QStringList outputs;
    QStringList failed;
    bool forwarded;
};

TEST_F(LiveModel, SequencesGiveTheirState)
{
    // Worked case "failed output survives the release": mouse_back with execution 7 is held;
    // key_27 with result 3 lands in failed, not outputHeld; the release empties physical and turns
    // result to 8, yet failed still lists key_27.
    const std::vector<SequenceCase> cases = {
        {"key down holds and flashes", {{.id = "key_65"}}, {"key_65"}, {}, {"key_65"}, 0, {}, {}, true},
        {"up releases without flashing", {{.id = "key_65"}, {.id = "key_65", .phase = 1}}, {}, {}, {"key_65"}, 0, {},
            {}, true},
        {"repeat flashes without a second hold", {{.id = "key_65"}, {.id = "key_65", .phase = 2}}, {"key_65"}, {},
            {"key_65"}, 0, {}, {}, true},
        {"held in press order", {{.id = "key_66"}, {.id = "key_65"}}, {"key_66", "key_65"}, {}, {"key_65", "key_66"},
            0, {}, {}, true},
        {"wheel flashes but is never held", {{.id = "wheel_up", .delta = 120}}, {}, {}, {"wheel_up"}, 0, {}, {},
            true},
        {"program's own input is ignored", {{.id = "key_65", .origin = 1}}, {}, {}, {}, 0, {}, {}, false},
        {"suppressed remap shows no new output",
            {{.id = "mouse_back", .execution = "7", .suppressed = true, .target = "key_27"}}, {"mouse_back"}, {},
            {"mouse_back"}, 8, {}, {}, false},
        {"suppressed block keeps its own result",
            {{.id = "mouse_back", .execution = "7", .result = 1, .suppressed = true, .target = "blocked"}},
            {"mouse_back"}, {}, {"mouse_back"}, 1, {}, {}, false},
        {"sent output is held by the program",
            {{.id = "mouse_back", .execution = "7", .suppressed = true},
                {.kind = 1, .id = "key_27", .execution = "7", .result = 2}},
            {"mouse_back"}, {"key_27"}, {"mouse_back"}, 2, {"key_27"}, {}, false},
        {"released output leaves the program's holds",
            {{.kind = 1, .id = "key_27", .execution = "7", .result = 2},
                {.kind = 1, .id = "key_27", .phase = 1, .execution = "7", .result = 2}},
            {}, {}, {}, 2, {"key_27"}, {}, false},
        {"failed output is listed as failed and not held",
            {{.id = "mouse_back", .execution = "7", .suppressed = true},
                {.kind = 1, .id = "key_27", .execution = "7", .result = 3}},
            {"mouse_back"}, {}, {"mouse_back"}, 3, {}, {"key_27"}, false},
        // A failure is never shown as a success once the key is up.
        {"failed output survives the release",
            {{.id = "mouse_back", .execution = "7", .suppressed = true},
                {.kind = 1, .id = "key_27", .execution = "7", .result = 3},
                {.id = "mouse_back", .phase = 1, .execution = "7", .suppressed = true}},
            {}, {}, {"mouse_back"}, 8, {}, {"key_27"}, false},
        // The releases come in the reverse order; the chord still reads as it was pressed.
        {"a chord reads in press order after its release",
            {{.id = "mouse_back", .execution = "7", .suppressed = true},
                {.kind = 1, .id = "key_162", .execution = "7", .result = 2},
                {.kind = 1, .id = "key_67", .execution = "7", .result = 2},
                {.id = "mouse_back", .phase = 1, .execution = "7", .suppressed = true},
                {.kind = 1, .id = "key_67", .phase = 1, .execution = "7", .result = 2},
                {.kind = 1, .id = "key_162", .phase = 1, .execution = "7", .result = 2}},
            {}, {}, {"mouse_back"}, 2, {"key_162", "key_67"}, {}, false},
        {"wheel output is never held", {{.kind = 1, .id = "wheel_down", .execution = "9", .result = 2, .delta = -120}},
            {}, {}, {}, 2, {"wheel_down"}, {}, false},
        {"pointer output adds the cursor",
            {{.kind = 5, .id = "cursor_move", .execution = "4", .result = 2, .delta = 5, .dy = -3}}, {}, {}, {}, 2,
            {"cursor_move"}, {}, false},
        {"pointer output without new output adds nothing",
            {{.kind = 5, .id = "cursor_move", .execution = "4", .result = 8}}, {}, {}, {}, 8, {}, {}, false},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears between cases so held keys, flashes and records from one case cannot carry into
        // the next.
        model.clear();
        QJsonArray array;
        for (const Ev& e : c.events)
            array.append(event(e));
        // The same message shape trace() builds, made here from a vector of events rather than an
        // initializer list.
        model.applyTrace({{"type", "trace"}, {"events", array}});
        const QVariantMap state = model.state();
        EXPECT_EQ(list(state, "physical"), c.physical);
        EXPECT_EQ(list(state, "outputHeld"), c.outputHeld);
        EXPECT_EQ(list(state, "flash"), c.flash);
        const QVariantMap record = state.value("last").toMap();
        EXPECT_EQ(record.value("result").toInt(), c.result);
        EXPECT_EQ(record.value("outputs").toStringList(), c.outputs);
        EXPECT_EQ(record.value("failed").toStringList(), c.failed);
        EXPECT_EQ(record.value("forwarded").toBool(), c.forwarded);
    }
}

// An event with origin 1 must leave the state map equal to before and emit no changed signal.
TEST_F(LiveModel, ProgramInputChangesNothingAndSaysNothing)
{
    QSignalSpy changed(&model, &LiveInputModel::changed);
    const QVariantMap before = model.state();
    model.applyTrace(trace({{.id = "key_65", .origin = 1}}));
    EXPECT_EQ(model.state(), before);
    EXPECT_EQ(changed.count(), 0);
    // A message of a type the model does not know is also dropped without a signal.
    model.applyTrace({{"type", "unknown"}});
    EXPECT_EQ(changed.count(), 0);
}

// A press and release of key_65 plus a press of key_66 in one message emit changed once, not once
// per event.
TEST_F(LiveModel, OneMessageOfManyEventsIsOneChange)
{
    QSignalSpy changed(&model, &LiveInputModel::changed);
    model.applyTrace(trace({{.id = "key_65"}, {.id = "key_66"}, {.id = "key_65", .phase = 1}}));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(LiveModel, RecordCarriesTheEventAndLaterSteps)
{
    model.applyTrace(trace({{.id = "mouse_back", .execution = "7", .suppressed = true, .target = "key_27"}}));
    // Empty id, same execution: the step updates the existing record. Result goes from 8 to 4 and
    // destinationLayer is added, while input, rule and matchedRule from the first event stay.
    QJsonObject step = event({.kind = 4, .id = "", .execution = "7", .result = 4});
    step.insert("destinationLayer", "Games");
    step.insert("detail", "x");
    model.applyTrace({{"type", "trace"}, {"events", QJsonArray{step}}});
    const QVariantMap record = last();
    EXPECT_EQ(record.value("input").toString(), "mouse_back");
    EXPECT_EQ(record.value("execution").toString(), "7");
    EXPECT_EQ(record.value("rule").toInt(), 3);
    EXPECT_EQ(record.value("result").toInt(), 4);
    EXPECT_EQ(record.value("destinationLayer").toString(), "Games");
    EXPECT_EQ(record.value("matchedRule").toMap().value("target").toString(), "key_27");
}

// Two wheel_down outputs of execution 9, -120 and -240, sum in the record's wheelUnits to -360.
TEST_F(LiveModel, WheelUnitsAddUpPerOutput)
{
    model.applyTrace(trace({{.kind = 1, .id = "wheel_down", .execution = "9", .result = 2, .delta = -120},
        {.kind = 1, .id = "wheel_down", .execution = "9", .result = 2, .delta = -240}}));
    EXPECT_EQ(last().value("wheelUnits").toMap().value("wheel_down").toInt(), -360);
}

TEST_F(LiveModel, MovementReadsDeltaAndDyAndRecordsOnlyWithAnExecution)
{
    // With no execution, movement takes dx 4 and dy -2 and lasts until now + 180, but no record is
    // made.
    model.applyTrace(trace({{.kind = 3, .id = "cursor_move", .delta = 4, .dy = -2}}));
    QVariantMap movement = model.state().value("movement").toMap();
    EXPECT_EQ(movement.value("dx").toInt(), 4);
    EXPECT_EQ(movement.value("dy").toInt(), -2);
    EXPECT_EQ(movement.value("until").toLongLong(), now + 180);
    EXPECT_TRUE(last().isEmpty());

    // Once an execution is given, the same kind of event also makes a record, with the movement
    // copied as inputDx and inputDy.
    model.applyTrace(trace({{.kind = 3, .id = "cursor_move", .execution = "12", .delta = 7, .dy = 1}}));
    EXPECT_EQ(last().value("input").toString(), "cursor_move");
    EXPECT_EQ(last().value("inputDx").toInt(), 7);
    EXPECT_EQ(last().value("inputDy").toInt(), 1);
}

// At 5000 the flash runs until 5140 and the movement until 5180. Each expires at the tick whose
// time equals its end, one changed signal per expiry. The tick keeps running until the last one is
// gone.
TEST_F(LiveModel, FlashAndMovementExpireAtTheirExactTimes)
{
    model.applyTrace(trace({{.id = "key_65"}, {.kind = 3, .delta = 1}}));
    EXPECT_TRUE(model.tickRunning());
    QSignalSpy changed(&model, &LiveInputModel::changed);

    now += 139;
    model.onTick();
    EXPECT_EQ(list(model.state(), "flash"), QStringList{"key_65"});
    EXPECT_EQ(changed.count(), 0);

    now += 1; // 140
    model.onTick();
    EXPECT_TRUE(list(model.state(), "flash").isEmpty());
    EXPECT_FALSE(model.state().value("movement").toMap().isEmpty());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model.tickRunning());

    now += 39; // 179
    model.onTick();
    EXPECT_FALSE(model.state().value("movement").toMap().isEmpty());
    now += 1; // 180
    model.onTick();
    EXPECT_TRUE(model.state().value("movement").toMap().isEmpty());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(model.tickRunning());
}

TEST_F(LiveModel, HeldMessageVouchesOrEmpties)
{
    // The non-string entry 3 comes through as an empty string, so the physical list keeps its
    // length of two.
    model.applyTrace({{"type", "held"}, {"consistent", true}, {"physical", QJsonArray{"key_65", 3}},
        {"output", QJsonArray{"key_27"}}, {"inferred", QJsonArray{"key_160"}}, {"dropped", "2"}});
    QVariantMap state = model.state();
    EXPECT_EQ(list(state, "physical"), (QStringList{"key_65", ""}));
    EXPECT_EQ(list(state, "outputHeld"), QStringList{"key_27"});
    EXPECT_EQ(list(state, "inferred"), QStringList{"key_160"});
    EXPECT_TRUE(state.value("consistent").toBool());

    // A press of an inferred key confirms it as physical.
    model.applyTrace(trace({{.id = "key_160"}}));
    EXPECT_TRUE(list(model.state(), "inferred").isEmpty());

    // When the message is not consistent, physical and outputHeld are emptied even though it lists
    // key_65; its dropped count is still taken.
    model.applyTrace({{"type", "held"}, {"consistent", false}, {"physical", QJsonArray{"key_65"}}, {"dropped", "5"}});
    state = model.state();
    EXPECT_TRUE(list(state, "physical").isEmpty());
    EXPECT_TRUE(list(state, "outputHeld").isEmpty());
    EXPECT_EQ(state.value("dropped").toString(), "5");

    // A numeric dropped is not taken: it reads back as "0".
    model.applyTrace({{"type", "held"}, {"dropped", 5}});
    EXPECT_EQ(model.state().value("dropped").toString(), "0");
}

// Evicted records are recreated bare by a later step, which is how eviction shows: the record's
// "input" is lost.
bool kept(LiveInputModel& model, const QString& execution)
{
    // If the record was evicted, this step recreates it without input. The recreated record then
    // counts like any other for later evictions.
    model.applyTrace(trace({{.kind = 9, .execution = execution, .result = 9}}));
    return model.state().value("last").toMap().value("input").toString() == QStringLiteral("key_65");
}

// Thirty-three executions, one more than ThirtyTwoExecutionsAllStay keeps. Execution 2 is the
// oldest record not holding a macro, so it goes. Execution 1 stays because its kind 6 event with
// result 5 is the one the comment below calls starting a macro.
TEST_F(LiveModel, ThirtyThirdExecutionEvictsTheOldestButNotARunningMacro)
{
    // Execution 1 starts a macro, 2 is a plain press; then 31 more.
    model.applyTrace(trace({{.id = "key_65", .execution = "1"}, {.kind = 6, .execution = "1", .result = 5, .macro = 2},
        {.id = "key_65", .execution = "2"}}));
    for (int i = 3; i <= 33; ++i)
        model.applyTrace(trace({{.id = "key_65", .execution = QString::number(i)}}));
    EXPECT_TRUE(kept(model, "1")) << "the running macro's record is kept";
    EXPECT_FALSE(kept(model, "2")) << "the oldest other record is evicted";
    EXPECT_TRUE(kept(model, "4"));
}

// A second kind 6 event with result 7 follows the start; after 32 more executions, execution 1 is
// the oldest and is evicted like a plain press.
TEST_F(LiveModel, FinishedMacroIsEvictedLikeAnyOther)
{
    model.applyTrace(trace({{.id = "key_65", .execution = "1"}, {.kind = 6, .execution = "1", .result = 5, .macro = 2},
        {.kind = 6, .execution = "1", .result = 7, .macro = 2}}));
    for (int i = 2; i <= 33; ++i)
        model.applyTrace(trace({{.id = "key_65", .execution = QString::number(i)}}));
    EXPECT_FALSE(kept(model, "1"));
}

TEST_F(LiveModel, ThirtyTwoExecutionsAllStay)
{
    for (int i = 1; i <= 32; ++i)
        model.applyTrace(trace({{.id = "key_65", .execution = QString::number(i)}}));
    EXPECT_TRUE(kept(model, "1"));
}

// Twenty-one executions with history on: the list holds at most 20, newest first, so execution 1
// drops off and 2 is last.
TEST_F(LiveModel, HistoryKeepsTwentyNewestFirst)
{
    model.setHistoryEnabled(true);
    for (int i = 1; i <= 21; ++i)
        model.applyTrace(trace({{.id = "key_65", .execution = QString::number(i)}}));
    const QVariantList history = model.state().value("history").toList();
    ASSERT_EQ(history.size(), 20);
    EXPECT_EQ(history.first().toMap().value("execution").toString(), "21");
    EXPECT_EQ(history.last().toMap().value("execution").toString(), "2");
}

TEST_F(LiveModel, HistoryReplacesItsHeadForStepsOfOneExecution)
{
    model.setHistoryEnabled(true);
    // Executions arrive as 1, 1, 2, 1. The first output of 1 replaces the head, so 1 stays one
    // entry. Its later output comes after 2 and opens a third entry, which carries the record's
    // full outputs, key_27 and key_28.
    model.applyTrace(trace({{.id = "key_65", .execution = "1"}, {.kind = 1, .id = "key_27", .execution = "1", .result = 2},
        {.id = "key_66", .execution = "2"}, {.kind = 1, .id = "key_28", .execution = "1", .result = 2}}));
    const QVariantList history = model.state().value("history").toList();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].toMap().value("outputs").toStringList(), (QStringList{"key_27", "key_28"}));
    EXPECT_EQ(history[1].toMap().value("execution").toString(), "2");
}

TEST_F(LiveModel, HistoryOnlyWhileSwitchedOnAndEmptiedBySwitching)
{
    // With history off the record still reaches last, but nothing is listed.
    model.applyTrace(trace({{.id = "key_65", .execution = "1"}}));
    EXPECT_TRUE(model.state().value("history").toList().isEmpty());
    EXPECT_EQ(last().value("execution").toString(), "1");

    model.setHistoryEnabled(true);
    model.applyTrace(trace({{.id = "key_65", .execution = "2"}}));
    // Switching on while already on still empties the history.
    model.setHistoryEnabled(true);
    EXPECT_TRUE(model.state().value("history").toList().isEmpty());

    // Clear keeps the switch on but empties the record and stops the tick.
    model.clear();
    EXPECT_TRUE(model.state().value("historyEnabled").toBool());
    EXPECT_TRUE(last().isEmpty());
    EXPECT_FALSE(model.tickRunning());
}

// Observation ended, a pause, the agent gone or the user's Clear: nothing seen stays, neither
// what is held nor the last record nor the history; only the history switch does.
TEST_F(LiveModel, ClearingForgetsEverythingSeenButKeepsTheHistorySwitch)
{
    model.setHistoryEnabled(true);
    // These events give flashes, three history entries and a running tick. The entries come from
    // executions 1, 2 and 3; execution 2's output merges into its own entry, and the movement
    // without an execution adds none.
    model.applyTrace(trace({{.id = "key_65", .execution = "1"}, {.id = "key_66", .execution = "2"},
        {.kind = 1, .id = "key_27", .execution = "2", .result = 2},
        {.kind = 6, .execution = "3", .result = 5, .macro = 2}, {.kind = 3, .delta = 4, .dy = 1}}));
    model.applyTrace({{"type", "held"}, {"consistent", true}, {"physical", QJsonArray{"key_65"}},
        {"inferred", QJsonArray{"key_67"}}, {"dropped", "3"}});
    const QVariantMap before = model.state();
    ASSERT_FALSE(list(before, "flash").isEmpty());
    ASSERT_EQ(before.value("history").toList().size(), 3);
    ASSERT_TRUE(model.tickRunning());
    QSignalSpy changed(&model, &LiveInputModel::changed);

    // One clear gives one changed signal however much it empties.
    model.clear();
    const QVariantMap after = model.state();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(after.value("history").toList().isEmpty());
    EXPECT_TRUE(after.value("last").toMap().isEmpty());
    EXPECT_TRUE(after.value("historyEnabled").toBool());
    for (const char* gone : {"physical", "outputHeld", "inferred", "flash"})
        EXPECT_TRUE(list(after, gone).isEmpty()) << gone;
    EXPECT_TRUE(after.value("movement").toMap().isEmpty());
    // After clear, consistent reads false and dropped "0", as from a model that has seen nothing.
    EXPECT_FALSE(after.value("consistent").toBool());
    EXPECT_EQ(after.value("dropped").toString(), "0");
    EXPECT_FALSE(model.tickRunning());
    // The record of execution 1 is gone too, so the probe recreates it without its input.
    EXPECT_FALSE(kept(model, "1"));
}

} // namespace
