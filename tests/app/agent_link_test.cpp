/*
 * Unit tests for the pure helpers behind the window's link to the agent, with no window and no
 * socket involved. The helpers covered frame a request line, decide when a read buffer waits,
 * reads or aborts, and parse reply lines into objects. Others turn an agent state message into an
 * update, choose the status text in both languages, and judge document hashes and apply answers.
 * The rest decide when to send or withdraw an observe request and word the notices for cut-off
 * text actions and the agent's own texts. Most tests are tables: each row feeds plain values or a
 * JSON state object built by `state` and compares the helper's result.
 */
#include "app/agent_link.h"

#include "core/library_files.h"
#include "core/agent_protocol.h"
#include "tests/core/library_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using app::HashVerdict;
using app::ObserveAction;
using app::ReaderStep;
using vorna::test::edited;

// The request is compact JSON with a trailing newline. Because QJsonObject keeps its keys sorted,
// "version" comes after "command" and "enabled" in the expected bytes.
TEST(AgentRequestLine, CarriesVersionOneAndEndsTheLine)
{
    // The helper adds "version": 1 to an object that had none.
    EXPECT_EQ(app::agentRequestLine(QJsonObject{{"command", "state"}}), QByteArray("{\"command\":\"state\",\"version\":1}\n"));
    // A caller's own "version" never reaches the agent.
    EXPECT_EQ(app::agentRequestLine(QJsonObject{{"command", "observe"}, {"enabled", true}, {"version", 7}}),
              QByteArray("{\"command\":\"observe\",\"enabled\":true,\"version\":1}\n"));
}

// One row for readerStep: whether a whole line is buffered, how many bytes are buffered, and the
// step expected.
struct ReaderCase {
    bool lineAvailable;
    qint64 bytes;
    ReaderStep step;
};

// Parameterised fixture that runs readerStep once for each ReaderCase row.
class ReaderSteps : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderSteps, FullBufferWithoutLineEndAborts)
{
    // The helper decides only from the two inputs, so each row needs no reader or device.
    EXPECT_EQ(app::readerStep(GetParam().lineAvailable, GetParam().bytes), GetParam().step);
}

// Without a line end, up to 262144 buffered bytes still wait and one byte more aborts. With a
// complete line available the step is ReadLine, even past that size, so a ready line is always
// read before the size is checked.
INSTANTIATE_TEST_SUITE_P(Buffer, ReaderSteps, testing::Values(
    ReaderCase{false, 0, ReaderStep::Wait},
    ReaderCase{false, 262144, ReaderStep::Wait},
    ReaderCase{false, 262145, ReaderStep::Abort},
    ReaderCase{false, 300000, ReaderStep::Abort},
    ReaderCase{true, 12, ReaderStep::ReadLine},
    ReaderCase{true, 262145, ReaderStep::ReadLine}));

// The line limit includes the newline. 262143 characters plus '\n' make 262144 bytes and pass,
// while 262144 characters plus '\n' make 262145 and fail.
TEST(AgentLine, LimitCountsTheTerminator)
{
    // Exactly at the limit, terminator included: not too long.
    EXPECT_FALSE(app::agentLineTooLong(QByteArray(262143, 'a') + '\n'));
    // One byte over once the terminator is counted.
    EXPECT_TRUE(app::agentLineTooLong(QByteArray(262144, 'a') + '\n'));
    EXPECT_TRUE(app::agentLineTooLong(QByteArray(262145, 'a'))); // cut off by the read limit
}

// Only a complete JSON object counts as a message. Everything else comes back as an empty object,
// so callers test isEmpty() instead of handling parse errors.
TEST(AgentLine, AnythingButAnObjectIsEmpty)
{
    // A well-formed object line parses to the same object, and the trailing newline is ignored.
    EXPECT_EQ(app::parseAgentLine("{\"type\":\"state\"}\n"), (QJsonObject{{"type", "state"}}));
    // Each of these inputs must give an empty object: an array, a truncated object, a blank line
    // and a bare string.
    for (const char* line : {"[1,2]\n", "{\"type\":\n", "\n", "\"state\"\n"})
        EXPECT_TRUE(app::parseAgentLine(line).isEmpty()) << line;
}

// One status-table row: the facts, and the line expected in Russian and in English.
struct StatusCase {
    app::StatusFacts facts;
    const char* ru;
    const char* en;
};

// Builds StatusFacts in the order elevated, error, pending, trial, active, observing, configured,
// rules, then an empty string. Rows that do not care about the rule count leave it at 0.
app::StatusFacts facts(bool elevated, const char* error, bool pending, int trial, bool active, bool observing,
                       bool configured, int rules = 0)
{
    // The error text is read as UTF-8 because many rows pass Russian literals.
    return app::StatusFacts{elevated, QString::fromUtf8(error), pending, trial, active, observing, configured, rules, QString()};
}

// Mappings paused by `by`, an administrator window in front and the chord's stop text in the
// error: the pause is said first.
app::StatusFacts pausedBy(const char* by)
{
    // The administrator window (elevated true) and the chord's stop error are both set here. The
    // table therefore checks that the pause row is chosen over the elevated row and over the error
    // row.
    app::StatusFacts paused = facts(true, "Назначение остановлено движком. Проверьте сессию и разрешения; повторное включение — вручную.",
        false, 0, false, false, false);
    // The source of the pause: chord, tray, window or console. Each value gets its own wording in
    // the table.
    paused.pausedBy = QLatin1String(by);
    return paused;
}

// The same facts before this window sent the library to the agent at all.
app::StatusFacts neverEnabled(app::StatusFacts facts)
{
    // Only this flag changes, so each row can pair its wording with the same facts without it.
    facts.neverEnabled = true;
    return facts;
}

// Parameterised fixture over StatusCase rows.
class StatusRows : public testing::TestWithParam<StatusCase> {};

// statusLine is called with english false for the Russian text and true for the English text.
TEST_P(StatusRows, FirstRowThatHoldsGivesTheText)
{
    EXPECT_EQ(app::statusLine(GetParam().facts, false), QString::fromUtf8(GetParam().ru));
    EXPECT_EQ(app::statusLine(GetParam().facts, true), QString::fromUtf8(GetParam().en));
}

// Row order follows the precedence statusLine applies, in this order: a pause source, then the
// administrator window, then an error, then pending, then a trial, then the active count. After
// these come observation, plain pause and an empty configured layer. With neverEnabled, an active
// collection still shows its count, while observation alone still reads as paused since start.
INSTANTIATE_TEST_SUITE_P(Table, StatusRows, testing::Values(
    StatusCase{pausedBy("chord"),
               "На паузе: нажато аварийное сочетание Ctrl+Alt+F12 (или Ctrl+Alt+Pause). Чтобы продолжить, нажмите «Включить».",
               "Paused: the emergency chord Ctrl+Alt+F12 (or Ctrl+Alt+Pause) was pressed. To go on, click Enable."},
    StatusCase{pausedBy("tray"),
               "На паузе из меню значка в области уведомлений. Чтобы продолжить, нажмите «Включить» или выберите «Включить назначения» в меню значка.",
               "Paused from the tray icon's menu. To go on, click Enable, or choose Enable mappings in the icon's menu."},
    StatusCase{pausedBy("window"), "На паузе: назначения приостановлены в этом окне. Чтобы продолжить, нажмите «Включить».",
               "Paused: mappings were paused in this window. To go on, click Enable."},
    StatusCase{pausedBy("console"), "На паузе по команде vornactl panic. Чтобы продолжить, нажмите «Включить».",
               "Paused by the command vornactl panic. To go on, click Enable."},
    StatusCase{facts(true, "Hook lost", true, 5, true, true, true), "Окно администратора — назначения в нём не действуют",
               "Administrator window — mappings do not work there"},
    StatusCase{facts(false, "Hook lost", true, 5, true, true, true), "Hook lost", "Hook lost"},
    // Every error in the interface's language: an action's text carries both languages, the
    // agent's own stop texts are sent in Russian, the engine's and the core's in English.
    StatusCase{facts(false, "Не удалось открыть / Open failed", false, 0, false, false, true), "Не удалось открыть",
               "Open failed"},
    StatusCase{facts(false, "Пробное назначение отменено по таймеру.", false, 0, false, false, false),
               "Пробное назначение отменено по таймеру.", "The trial mapping was cancelled when its time ran out."},
    StatusCase{facts(false, "Windows input backend could not start. Win32 error 5", false, 0, false, false, false),
               "Не удалось запустить ввод Windows: ошибка Win32 5.", "Windows input backend could not start. Win32 error 5"},
    StatusCase{facts(false, "Unsupported macro output key", false, 0, false, false, false),
               "Неподдерживаемая клавиша в макросе", "Unsupported macro output key"},
    StatusCase{facts(false, "Invalid macro step parameters", false, 0, false, false, false),
               "Неверные параметры блока макроса", "Invalid macro step parameters"},
    StatusCase{facts(false, "", true, 5, true, true, true), "Применение набора…", "Applying collection…"},
    StatusCase{facts(false, "", false, 5, true, true, true), "Пробное назначение · подтвердите или дождитесь отмены",
               "Trial mapping · confirm or wait for cancellation"},
    StatusCase{facts(false, "", false, 0, true, true, true, 12), "Назначения включены: 12", "Active mappings: 12"},
    StatusCase{facts(false, "", false, 0, false, true, false), "Наблюдение включено · события видны только сейчас",
               "Observation enabled · live events only"},
    StatusCase{facts(false, "", false, 0, false, false, false), "На паузе · исходные назначения действуют",
               "Paused · original input passes through"},
    StatusCase{neverEnabled(facts(false, "", false, 0, false, false, false)),
               "На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить».",
               "Paused since start: mappings are not enabled on their own. To put them in force, click Enable."},
    StatusCase{neverEnabled(facts(false, "", false, 0, true, false, true, 3)), "Назначения включены: 3", "Active mappings: 3"},
    // The live view shown meanwhile is no cause of the pause since start.
    StatusCase{neverEnabled(facts(false, "", false, 0, false, true, false)),
               "На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить».",
               "Paused since start: mappings are not enabled on their own. To put them in force, click Enable."},
    StatusCase{facts(false, "", false, 0, false, false, true), "Набор включён · в текущем слое нет назначений",
               "Collection enabled · no mappings in the current layer"}));

// Builds a state message that already carries type "state" and agentVersion 10. Listed fields
// overwrite these, so a row can lower agentVersion, and state({}) is a plain version-10 state.
QJsonObject state(std::initializer_list<std::pair<const char*, QJsonValue>> fields)
{
    QJsonObject message{{"type", "state"}, {"agentVersion", 10}};
    for (const auto& [key, value] : fields)
        message[QLatin1String(key)] = value;
    return message;
}

// The third argument is three flags. The second records that the window asked to observe, and only
// then does an observing state count as observing.
TEST(StateMessage, ObservingCountsOnlyWhileTheWindowAskedForIt)
{
    // The agent reports observing, but the window never asked, so neither observing nor
    // observeSent may be set.
    const QJsonObject message = state({{"observing", true}});
    EXPECT_FALSE(app::interpretState(message, {true, false, false}).observing);
    EXPECT_FALSE(app::interpretState(message, {true, false, false}).observeSent);
    const app::StateUpdate asked = app::interpretState(message, {true, true, false});
    EXPECT_TRUE(asked.observing);
    EXPECT_TRUE(asked.observeSent);
    EXPECT_EQ(asked.statusLine, QStringLiteral("Наблюдение включено · события видны только сейчас"));

    // A plain stop clears observeSent without holding the request back, so it may be sent again
    // later.
    const app::StateUpdate stopped = app::interpretState(state({{"observing", false}}), {true, true, false});
    EXPECT_FALSE(stopped.observeSent);
    EXPECT_FALSE(stopped.observeHeldBack);
    // A stop that carries an error holds the request back and also drops any pending hash.
    const app::StateUpdate refused =
        app::interpretState(state({{"observing", false}, {"error", "Observation refused"}}), {true, true, false});
    EXPECT_TRUE(refused.observeHeldBack);
    EXPECT_TRUE(refused.dropPendingHash);
}

// A version below 10, or no version at all, marks an older engine. Such an agent is never treated
// as observing, even when the window asked.
TEST(StateMessage, OlderOrMissingAgentVersionIsAnOlderEngine)
{
    for (const QJsonObject& message : {state({{"agentVersion", 9}, {"observing", true}}),
                                       QJsonObject{{"type", "state"}, {"observing", true}}}) {
        const app::StateUpdate update = app::interpretState(message, {true, true, false});
        EXPECT_TRUE(update.olderEngine);
        EXPECT_FALSE(update.observeSent);
        EXPECT_FALSE(update.observing);
    }
    // With the first flag off, even a version-10 state reports olderEngine; with it on, it does
    // not.
    EXPECT_TRUE(app::interpretState(state({}), {false, false, false}).olderEngine);
    EXPECT_FALSE(app::interpretState(state({}), {true, false, false}).olderEngine);
}

// Checks that each field reaches its property. pending becomes applying, configured becomes armed,
// and the profile, layer and context reason are joined with " · ". Agent-side facts such as
// watchdogPid land in diagnostics.
TEST(StateMessage, FieldsReachTheirProperties)
{
    const QJsonObject message = state({
        {"active", true}, {"pending", true}, {"configured", true}, {"trialSeconds", 12}, {"ruleCount", 3},
        {"foregroundElevated", true}, {"agentElevated", true}, {"watchdogPid", 4242}, {"contextAvailable", true},
        {"foregroundExecutable", "C:\\app.exe"}, {"foregroundIntegrityError", 5}, {"foregroundElevationProbable", true},
        {"profileName", "Global"}, {"layerName", "Main"}, {"contextReason", "manual"},
        {"devices", QJsonArray{QJsonObject{{"kind", "mouse"}, {"label", "M"}, {"buttons", 5}}}},
        {"diagnostics", QJsonObject{{"inputEvents", 17}}},
    });
    const app::StateUpdate update = app::interpretState(message, {true, false, false});
    EXPECT_TRUE(update.active);
    // Because pending is set, the status line below is the applying text.
    EXPECT_TRUE(update.applying);
    EXPECT_TRUE(update.armed);
    EXPECT_FALSE(update.dropPendingHash);
    EXPECT_EQ(update.trialSeconds, 12);
    EXPECT_FALSE(update.foregroundElevated); // the agent runs elevated too
    // Example: "Global", "Main" and "manual" join into "Global · Main · manual".
    EXPECT_EQ(update.activeDescription, QStringLiteral("Global · Main · manual"));
    ASSERT_EQ(update.deviceList.size(), 1);
    EXPECT_EQ(update.deviceList.at(0).toMap().value("label").toString(), QStringLiteral("M"));
    EXPECT_EQ(update.agentVersion, 10);
    EXPECT_EQ(update.diagnostics.value("inputEvents").toInt(), 17);
    // JSON numbers come through as doubles, so the pid is compared as 4242.0.
    EXPECT_EQ(update.diagnostics.value("watchdogPid").toDouble(), 4242.0);
    EXPECT_EQ(update.diagnostics.value("contextAvailable").toBool(), true);
    // The message has no "error" field, so no engine error is reported.
    EXPECT_EQ(update.diagnostics.value("engineErrorPresent").toBool(), false);
    EXPECT_EQ(update.diagnostics.value("foregroundElevated").toBool(), true); // the raw flag
    EXPECT_EQ(update.diagnostics.value("foregroundExecutable").toString(), QStringLiteral("C:\\app.exe"));
    EXPECT_EQ(update.diagnostics.value("foregroundElevationProbable").toBool(), true);
    EXPECT_EQ(update.diagnostics.value("foregroundIntegrityError").toInt(), 5);
    EXPECT_EQ(update.statusLine, QStringLiteral("Применение набора…"));
}

// The second argument swaps in the issue text, and a non-empty fourth argument is appended after "
// · ".
TEST(StatusComposition, OlderEngineReplacesAndLoadProblemIsAppended)
{
    EXPECT_EQ(app::composeStatus("Line", false, "Issue", ""), QStringLiteral("Line"));
    EXPECT_EQ(app::composeStatus("Line", true, "Issue", ""), QStringLiteral("Issue"));
    EXPECT_EQ(app::composeStatus("Line", true, "Issue", "Invalid library JSON"), QStringLiteral("Issue · Invalid library JSON"));
}

// One row of hash-judging facts. The name becomes the test's name through the lambda at the end of
// the table.
struct HashCase {
    const char* name;
    bool dirty;
    bool pending;
    const char* error;
    bool configured;
    int agentLibrary;   // 0: the edited library, 1: the library sent before a rename, 2: another
    bool awaitApply;    // the pending hash is the agent's
    HashVerdict verdict;
};

class HashComparison : public testing::TestWithParam<HashCase> {};

TEST_P(HashComparison, AgentHashDecidesWhetherEditsAreApplied)
{
    // Every row shares the same three libraries, built from the default library with one rule.
    const HashCase& c = GetParam();
    const QJsonObject sent = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0,
                                                   {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}, {"name", "Old"}}});
    // "renamed" differs from "sent" only by the rule's name; it is the library the window now
    // holds.
    const QJsonObject renamed = edited(sent, {"profiles", 0, "layers", 0, "rules", 0, "name"}, QJsonValue("New"));
    // "other" changes the rule's target, so it is a different library.
    const QJsonObject other = edited(sent, {"profiles", 0, "layers", 0, "rules", 0, "target"}, QJsonValue("key_65"));
    // The window edits `renamed` after having sent `sent`.
    const QJsonObject agentRuns[] = {renamed, sent, other};
    // The agent reports the hash of whichever library the row says it runs.
    const QString agentHash = vorna::protocol::documentHash(agentRuns[c.agentLibrary]);
    const QJsonObject message = state({{"documentHash", agentHash}, {"pending", c.pending}, {"error", c.error},
                                       {"configured", c.configured}});
    // The pending hash is the agent's own when the row awaits an apply, and "ffff" otherwise,
    // which matches none of the three hashes. The last two fields are the hash of "sent" and
    // "sent" with its rule names stripped.
    app::AppliedFacts facts{c.dirty, c.awaitApply ? agentHash : QStringLiteral("ffff"), vorna::protocol::documentHash(sent),
                            vorna::protocol::stripRuleNames(sent)};
    // judgeDocumentHash always compares against the edited library, "renamed".
    EXPECT_EQ(app::judgeDocumentHash(message, renamed, facts), c.verdict);
}

// A clean library, a pending apply or an agent error leave the hash unjudged. The agent's own hash
// gives Applied, or Confirmed when that apply was awaited and configured. A library differing only
// in rule names also counts as applied. Any other library gives Different.
INSTANTIATE_TEST_SUITE_P(Table, HashComparison, testing::Values(
    HashCase{"Clean", false, false, "", true, 0, true, HashVerdict::NotJudged},
    HashCase{"StillApplying", true, true, "", true, 0, true, HashVerdict::NotJudged},
    HashCase{"AgentError", true, false, "Failed", true, 0, true, HashVerdict::NotJudged},
    HashCase{"OwnHash", true, false, "", true, 0, false, HashVerdict::Applied},
    HashCase{"OwnHashAwaited", true, false, "", true, 0, true, HashVerdict::Confirmed},
    HashCase{"AwaitedButNotConfigured", true, false, "", false, 0, true, HashVerdict::Applied},
    HashCase{"RenamedAfterSending", true, false, "", true, 1, false, HashVerdict::Applied},
    HashCase{"OtherLibrary", true, false, "", true, 2, true, HashVerdict::Different}),
    [](const testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

// Inputs of observeAction, in call order, and the expected action.
struct ObserveCase {
    bool wanted, connected;
    int version;
    bool heldBack, sent;
    ObserveAction action;
};

// Parameterised fixture over ObserveCase rows.
class ObserveRule : public testing::TestWithParam<ObserveCase> {};

TEST_P(ObserveRule, RequestIsWrittenOnceAndWithdrawnOnce)
{
    const ObserveCase& c = GetParam();
    // The helper only picks the action; the caller sends it and updates the sent and held-back
    // flags.
    EXPECT_EQ(app::observeAction(c.wanted, c.connected, c.version, c.heldBack, c.sent), c.action);
}

// SendOn only when observation is wanted, the link is up at agent version 10, the request is not
// held back and has not been sent. SendOff only when it is not wanted but was sent, even if held
// back. Every other combination does nothing, so each request is written at most once.
INSTANTIATE_TEST_SUITE_P(Table, ObserveRule, testing::Values(
    ObserveCase{true, true, 10, false, false, ObserveAction::SendOn},
    ObserveCase{true, true, 10, false, true, ObserveAction::None},
    ObserveCase{true, true, 10, true, false, ObserveAction::None},
    ObserveCase{true, true, 9, false, false, ObserveAction::None},
    ObserveCase{true, false, 10, false, false, ObserveAction::None},
    ObserveCase{false, true, 10, false, true, ObserveAction::SendOff},
    ObserveCase{false, true, 10, true, true, ObserveAction::SendOff},
    ObserveCase{false, true, 10, false, false, ObserveAction::None}));

// The argument is a struct of reasons given with designated initializers; fields left out are
// false.
TEST(ObserveRule, EveryReasonAloneWantsObservation)
{
    EXPECT_FALSE(app::observationWanted({}));
    // The live page alone does not ask for observation; it needs liveEnabled as well.
    EXPECT_FALSE(app::observationWanted({.livePage = true}));
    EXPECT_FALSE(app::observationWanted({.liveEnabled = true}));
    EXPECT_TRUE(app::observationWanted({.livePage = true, .liveEnabled = true}));
    EXPECT_TRUE(app::observationWanted({.observationWanted = true}));
    EXPECT_TRUE(app::observationWanted({.captureMode = true}));
    EXPECT_TRUE(app::observationWanted({.recording = true}));
    EXPECT_TRUE(app::observationWanted({.outputCaptureActive = true}));
    EXPECT_TRUE(app::observationWanted({.outputCaptureHeld = true}));
}

// Only the agent's answer to the apply (its "requestId") and the states after it say what became
// of it: an error the agent reported before it read the apply (the emergency chord's stop) is no
// refusal, nor is another apply's answer.
TEST(ApplyAnswer, OnlyTheAnswerToTheApplyAndWhatFollowsItJudgeIt)
{
    const QString chordStop = QStringLiteral("Назначение остановлено движком. Проверьте сессию и разрешения; повторное включение — вручную.");
    // Before the answer, only a state carrying requestId "7" can judge the apply.
    const app::ApplyWait awaited{QStringLiteral("7"), false};
    // After the answer, any later state judges it, whatever its requestId.
    const app::ApplyWait answered{QStringLiteral("7"), true};
    // Each case is named so a failure reports which situation broke.
    const struct {
        const char* name;
        app::ApplyWait wait;
        QJsonObject message;
        app::ApplyAnswer answer;
    } cases[] = {
        {"nothing awaited", {}, state({{"error", chordStop}}), app::ApplyAnswer::Unknown},
        {"the chord's stop from before the apply", awaited, state({{"error", chordStop}, {"pausedBy", "chord"}}),
            app::ApplyAnswer::Unknown},
        {"an earlier apply's answer", awaited, state({{"requestId", "6"}, {"error", "Compile failed"}}),
            app::ApplyAnswer::Unknown},
        {"a state from before, the library the same", awaited,
            state({{"configured", true}, {"documentHash", "abc"}}), app::ApplyAnswer::Unknown},
        {"handed to the engine", awaited, state({{"requestId", "7"}, {"pending", true}}), app::ApplyAnswer::OnItsWay},
        {"refused, an earlier switch still pending", awaited,
            state({{"requestId", "7"}, {"pending", true}, {"error", "Compile failed"}}), app::ApplyAnswer::Refused},
        {"taken at once", awaited, state({{"requestId", "7"}, {"configured", true}}), app::ApplyAnswer::Taken},
        {"still on its way", answered, state({{"pending", true}}), app::ApplyAnswer::Unknown},
        {"in force", answered, state({{"configured", true}, {"active", true}}), app::ApplyAnswer::Taken},
        {"never acknowledged", answered,
            state({{"error", "Движок не подтвердил назначение. Ввод возвращен в исходный режим."}}), app::ApplyAnswer::Refused},
    };
    // The name is streamed into the failure message, since the cases run in one test.
    for (const auto& c : cases)
        EXPECT_EQ(app::judgeApplyAnswer(c.message, c.wait), c.answer) << c.name;
}

// A text cut short is said with how far it came and why, in the interface's language.
TEST(TextCutNotice, SaysHowFarTheTextCameAndWhy)
{
    // One cut reason, how many characters were typed, and the expected Russian and English
    // notices.
    struct Case {
        const char* reason;
        qint64 typed;
        const char* ru;
        const char* en;
    };
    // Every case cuts the same text, 4096 characters long. When none was typed ("notReleased" with
    // 0) the wording says the text was not typed instead of giving a fraction.
    const Case cases[] = {
        {"modifier", 192,
            "Текст «Подпись» введён не полностью: 192 из 4 096 знаков. Во время ввода была нажата клавиша Shift, Ctrl, Alt или Win.",
            "Text “Подпись” was typed only in part: 192 of 4,096 characters. Shift, Ctrl, Alt or Win was pressed while it was being typed."},
        {"window", 16, "Текст «Подпись» введён не полностью: 16 из 4 096 знаков. Активное окно сменилось.",
            "Text “Подпись” was typed only in part: 16 of 4,096 characters. The active window changed."},
        {"notReleased", 0, "Текст «Подпись» не введён. Shift, Ctrl, Alt или Win не отпущены за 2 с после сочетания.",
            "Text “Подпись” was not typed. Shift, Ctrl, Alt or Win was not released within 2 s of the shortcut."},
        {"stopped", 512, "Текст «Подпись» введён не полностью: 512 из 4 096 знаков. Назначения остановлены или применены заново.",
            "Text “Подпись” was typed only in part: 512 of 4,096 characters. Mappings were stopped or applied again."},
        {"chord", 48,
            "Текст «Подпись» введён не полностью: 48 из 4 096 знаков. Нажато аварийное сочетание Ctrl+Alt+F12 (или Ctrl+Alt+Pause).",
            "Text “Подпись” was typed only in part: 48 of 4,096 characters. The emergency chord Ctrl+Alt+F12 (or "
            "Ctrl+Alt+Pause) was pressed."},
    };
    // Each case is checked in both languages from the same cut object.
    for (const Case& c : cases) {
        // The fields textCutNotice reads: actionName, reason, typed and total. The count is not
        // part of the wording.
        const QJsonObject cut{{"count", 1}, {"actionName", "Подпись"}, {"reason", c.reason}, {"typed", c.typed}, {"total", 4096}};
        // Russian groups digits with a no-break space.
        QString russian = app::textCutNotice(cut, false);
        // Both the no-break space and the narrow no-break space are folded, so either grouping the
        // locale produces passes.
        russian.replace(QChar(0xA0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
        EXPECT_EQ(russian, QString::fromUtf8(c.ru)) << c.reason;
        EXPECT_EQ(app::textCutNotice(cut, true), QString::fromUtf8(c.en)) << c.reason;
    }
    // The count is read beside it, from the state.
    const app::StateUpdate update =
        app::interpretState(state({{"textCut", QJsonObject{{"count", 3}, {"reason", "window"}}}}), {true, false, false});
    // The count comes from textCut.count in the state.
    EXPECT_EQ(update.textCuts, 3);
    EXPECT_EQ(app::interpretState(state({}), {true, false, false}).textCuts, -1) << "an agent that does not count them";
}

// The cuts of one text are one notice that counts them: each new cut says it anew, in place of the
// text's earlier notice; another text has a notice and a count of its own.
TEST(TextCutNotice, TheCutsOfOneTextAreOneNoticeThatCountsThem)
{
    // Every cut here reports 0 of 10 typed, so each notice uses the "not typed" wording.
    const auto cut = [](const char* name) {
        return QJsonObject{{"actionName", name}, {"reason", "window"}, {"typed", 0}, {"total", 10}};
    };
    // The tally lives across all steps and keeps a count and the last notice per text name.
    app::TextCutTally tally;
    const struct {
        const char* name;
        qint64 newCuts;
        bool english;
        const char* notice;
        const char* replaces;
    } steps[] = {
        {"Подпись", 1, false, "Текст «Подпись» не введён. Активное окно сменилось.", ""},
        {"Адрес", 1, false, "Текст «Адрес» не введён. Активное окно сменилось.", ""},
        {"Подпись", 1, false, "Текст «Подпись» не введён. Активное окно сменилось. Ввод этого текста прерван уже 2 раза.",
            "Текст «Подпись» не введён. Активное окно сменилось."},
        {"Подпись", 3, false, "Текст «Подпись» не введён. Активное окно сменилось. Ввод этого текста прерван уже 5 раз.",
            "Текст «Подпись» не введён. Активное окно сменилось. Ввод этого текста прерван уже 2 раза."},
        {"Адрес", 20, true, "Text “Адрес” was not typed. The active window changed. This text has been cut short 21 times.",
            "Текст «Адрес» не введён. Активное окно сменилось."},
    };
    // sayTextCut adds newCuts to the text's count and returns the new notice. It also returns the
    // earlier notice of the same text to replace, which is empty the first time. The count
    // sentence appears only from the second cut on.
    for (const auto& step : steps) {
        // Example: "Подпись" at 1 then plus 1 gives "2 раза", plus 3 gives "5 раз"; "Адрес" at 1
        // plus 20 gives 21.
        const app::TextCutSaying saying = app::sayTextCut(tally, cut(step.name), step.newCuts, step.english);
        EXPECT_EQ(saying.notice, QString::fromUtf8(step.notice));
        // The notice replaced is the earlier one as it was said. In the last step it is still
        // Russian, although the new notice is English.
        EXPECT_EQ(saying.replaces, QString::fromUtf8(step.replaces));
    }
}

// The agent's texts for a person, each in the interface's language: its own Russian ones, the
// engine's English ones with their Win32 number, why it did not start, the core's refusals, and
// the two-language ones.
TEST(AgentTexts, EachIsShownInTheInterfacesLanguage)
{
    // The text as the agent sent it, and what should be shown in each language.
    struct Case {
        const char* sent;
        const char* ru;
        const char* en;
    };
    // Known texts are translated and keep their Win32 number, and a prefix before the colon is
    // kept. Two-language texts are split at " / ". The bare "another agent is already listening"
    // has no prefix and is shown unchanged, as is a numbered text that lacks its number.
    const Case cases[] = {
        {"Сторожевой процесс недоступен. Перезапустите программу.", "Сторожевой процесс недоступен. Перезапустите программу.",
            "The watchdog process is unavailable. Restart the program."},
        {"Windows input backend could not start. Win32 error 1450", "Не удалось запустить ввод Windows: ошибка Win32 1450.",
            "Windows input backend could not start. Win32 error 1450"},
        {"Unable to queue the mapping update. Win32 error 8", "Не удалось передать обновление назначений: ошибка Win32 8.",
            "Unable to queue the mapping update. Win32 error 8"},
        {"Запись не началась: окно потеряло фокус или движок остановлен",
            "Запись не началась: окно потеряло фокус или движок остановлен",
            "The recording did not start: the window lost the focus, or the engine is stopped."},
        {"Duplicate source in layer", "В слое уже есть правило для этой кнопки или клавиши", "Duplicate source in layer"},
        {"Не удалось открыть / Open failed", "Не удалось открыть", "Open failed"},
        // Why the agent did not start, the name or file it is about kept.
        {"Cannot create safety journal", "Не удалось создать журнал безопасности", "Cannot create safety journal"},
        {"Safety monitor could not install its mouse hook. Win32 error 1450",
            "Сторожевой процесс не смог установить хук мыши: ошибка Win32 1450",
            "Safety monitor could not install its mouse hook. Win32 error 1450"},
        {"vorna-agent-x: another agent is already listening", "vorna-agent-x: уже запущен другой движок",
            "vorna-agent-x: another agent is already listening"},
        {"/tmp/vorna-agent-x: another user's program holds the agent's name",
            "/tmp/vorna-agent-x: имя движка занято программой другого пользователя",
            "/tmp/vorna-agent-x: another user's program holds the agent's name"},
        {"another agent is already listening", "another agent is already listening", "another agent is already listening"},
        // Not one of the agent's: as it came (no number after a numbered text's words either).
        {"Windows input backend could not start. Win32 error ", "Windows input backend could not start. Win32 error ",
            "Windows input backend could not start. Win32 error "},
        {"something else", "something else", "something else"},
    };
    // english false asks for the Russian text and true for the English one.
    for (const Case& c : cases) {
        EXPECT_EQ(app::agentTextInLanguage(QString::fromUtf8(c.sent), false), QString::fromUtf8(c.ru)) << c.sent;
        EXPECT_EQ(app::agentTextInLanguage(QString::fromUtf8(c.sent), true), QString::fromUtf8(c.en)) << c.sent;
    }
}

} // namespace
