/*
 * Checks the editor's macro helpers on plain JSON. It covers which step types are accepted, how a
 * step is built, the duration text, how a recording is balanced, which macro to reopen after undo
 * or redo, when a working copy counts as unsaved, and how a custom action is written. Small
 * builders (`step`, `downs`, `macro`) make the fixtures, and the table-driven tests name each case
 * with SCOPED_TRACE.
 */
#include "editor/macro_steps.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

// `ms` defaults to 0, so steps such as layer or command can be written without a delay.
QJsonObject step(const char* type, const char* input, int ms = 0)
{
    return QJsonObject{{"type", type}, {"input", input}, {"ms", ms}};
}

TEST(MacroStepType, OnlyTheTenTypesExactly)
{
    // The match is exact and case-sensitive: "Wait" and "tap " with its trailing space are refused
    // below.
    for (const char* type : {"tap", "down", "up", "wait", "wheel", "chord", "move", "command", "layer", "profile"})
        EXPECT_TRUE(editor::isMacroStepType(type)) << type;
    for (const char* type : {"Wait", "macro", "", "tap "})
        EXPECT_FALSE(editor::isMacroStepType(type)) << type;
}

TEST(MacroStep, AWaitNeverCarriesAnInput)
{
    // Only the input of a wait is emptied; its type and delay are kept as given.
    EXPECT_EQ(editor::macroStep("wait", "key_65", 500), step("wait", "", 500));
    EXPECT_EQ(editor::macroStep("tap", "key_65", 100), step("tap", "key_65", 100));
}

struct DurationCase {
    const char* name;
    QJsonArray steps;
    const char* mode;
    int repeat;
    bool english;
    const char* expected;
};

TEST(MacroDuration, SumsDelaysAndCommandBudgets)
{
    // In the "mixed" case only tap 100 and wait 250 count, giving 0.35 s. The 900 ms down and the
    // 700 ms command are not summed, and the one command adds a flat 10 s budget.
    const QJsonArray mixed{step("tap", "key_65", 100), step("down", "key_66", 900), step("wait", "", 250),
        step("command", "action:1", 700)};
    // In "repeat count" mode both parts are multiplied: tap 100 ms × 3 gives 0.30 s, and one
    // command × 3 gives 30 s. A move's delay counts (1500 ms gives 1.50 s), while delays on layer
    // and profile steps add nothing.
    const DurationCase cases[] = {
        {"mixed", mixed, "once", 1, true, "Delays: 0.35 s; external action timeout budget: 10 s"},
        {"without command", {step("tap", "key_65", 100), step("wait", "", 250)}, "once", 1, true, "Delays: 0.35 s"},
        {"empty", {}, "once", 1, true, "Delays: 0.00 s"},
        {"repeat count", {step("tap", "key_65", 100), step("command", "action:1")}, "count", 3, true,
            "Delays: 0.30 s; external action timeout budget: 30 s"},
        {"repeat ignored outside count", {step("tap", "key_65", 100)}, "hold", 3, true, "Delays: 0.10 s"},
        {"russian", {step("move", "1,2", 1500), step("command", "action:1")}, "once", 1, false,
            "Задержки: 1.50 с; предел ожидания внешних действий: 10 с"},
        {"kept values are not counted", {step("layer", "layer:2", 5000), step("profile", "next", 5000)}, "once", 1,
            true, "Delays: 0.00 s"},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editor::macroDuration(c.steps, c.mode, c.repeat, c.english), QString::fromUtf8(c.expected));
    }
}

// Even indices are waits and odd ones are taps, so a count of 62 yields 31 of each, none of them
// holding an input.
QJsonArray downs(int count)
{
    QJsonArray steps;
    for (int i = 0; i < count; ++i)
        steps.append(i % 2 == 0 ? step("wait", "", 10) : step("tap", "key_70", 10));
    return steps;
}

struct BalanceCase {
    const char* name;
    QJsonArray steps;
    QJsonArray expected;
};

TEST(BalanceRecordedSteps, DropsStrayStepsAndReleasesHeldInputsLastPressedFirst)
{
    // Putting key_16's press in front and dropping the last step keeps `full` at 62 steps, with
    // one key held.
    QJsonArray full = downs(62);
    full.insert(0, step("down", "key_16"));
    full.removeLast();
    // `overflow` has 64 steps. Keeping key_65's press would need its release and key_16's as well:
    // 62 + 1 + 1 + 1 = 65, past 64. So that press and the wait after it go, and only key_16's
    // release is added, giving 63.
    QJsonArray overflow = full;
    overflow.append(step("down", "key_65"));
    overflow.append(step("wait", "", 5));
    QJsonArray overflowExpected = full;
    overflowExpected.append(step("up", "key_16"));
    const BalanceCase cases[] = {
        {"press wait release", {step("down", "key_65"), step("wait", "", 100), step("up", "key_65")},
            {step("down", "key_65"), step("wait", "", 100), step("up", "key_65")}},
        {"held at the end", {step("down", "key_16"), step("down", "key_65")},
            {step("down", "key_16"), step("down", "key_65"), step("up", "key_65"), step("up", "key_16")}},
        {"release without press", {step("up", "key_65"), step("tap", "wheel_up", 10)}, {step("tap", "wheel_up", 10)}},
        {"second press of a held key",
            {step("down", "key_65"), step("down", "key_65"), step("up", "key_65")},
            {step("down", "key_65"), step("up", "key_65")}},
        {"62 kept and one held: a second press and all after it go", overflow, overflowExpected},
    };
    for (const BalanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonArray balanced = editor::balanceRecordedSteps(c.steps);
        EXPECT_EQ(balanced, c.expected);
        EXPECT_LE(balanced.size(), 64);
    }
    EXPECT_EQ(editor::balanceRecordedSteps(overflow).size(), 63);
}

QJsonObject macro(const char* name)
{
    // The fixtures differ only in name, so each reopen case turns on names and positions alone.
    return QJsonObject{{"name", name}, {"mode", "once"}, {"repeat", 1}, {"steps", QJsonArray{}}};
}

TEST(MacroToReopen, FollowsTheOpenMacroThroughUndoAndRedo)
{
    // The arguments are the list before the change, the list after it and the open index. Here
    // index 1 ("b") is found at 0 in `ba`.
    const QJsonArray ab{macro("a"), macro("b")};
    const QJsonArray renamed{macro("a"), macro("B")};
    const QJsonArray ba{macro("b"), macro("a")};
    const QJsonArray a{macro("a")};
    EXPECT_EQ(editor::macroToReopen(ab, ab, 1), std::nullopt);            // nothing changed
    EXPECT_EQ(editor::macroToReopen(ab, renamed, -1), std::nullopt);      // a new working copy stays
    EXPECT_EQ(editor::macroToReopen(a, ab, 1), std::optional<int>(-1));   // open index past the old list
    EXPECT_EQ(editor::macroToReopen(ab, ba, 1), std::optional<int>(0));   // found elsewhere
    EXPECT_EQ(editor::macroToReopen(renamed, ab, 1), std::optional<int>(1)); // same length, old name back
    EXPECT_EQ(editor::macroToReopen(ab, a, 1), std::optional<int>(-1));   // the open macro is gone
}

TEST(WorkingCopyUnsaved, OnlyEditsThatSavingWouldWriteCount)
{
    const QJsonArray steps{step("tap", "key_65", 100)};
    // The stored name has spaces around it. A working name that differs only by them still counts
    // as saved, because names are compared trimmed.
    const QJsonArray macros{QJsonObject{{"name", " Sign-off "}, {"mode", "count"}, {"repeat", 3}, {"steps", steps}}};
    struct Case {
        const char* name;
        int index;
        QJsonObject working;
        bool unsaved;
    };
    const Case cases[] = {
        {"as opened", 0, editor::workingMacro(" Sign-off ", "count", 3, steps), false},
        {"name spaces only", 0, editor::workingMacro("Sign-off", "count", 3, steps), false},
        {"renamed", 0, editor::workingMacro("Sign-off 2", "count", 3, steps), true},
        {"other mode", 0, editor::workingMacro("Sign-off", "once", 3, steps), true},
        {"other repeat", 0, editor::workingMacro("Sign-off", "count", 4, steps), true},
        {"a step more", 0, editor::workingMacro("Sign-off", "count", 3, QJsonArray{steps[0], steps[0]}), true},
        {"new and empty", -1, editor::workingMacro("Renamed", "count", 7, {}), false},
        {"new with a step", -1, editor::workingMacro("New macro", "once", 1, steps), true},
        {"index past the list", 1, editor::workingMacro("New macro", "once", 1, steps), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor::workingCopyUnsaved(macros, c.index, c.working), c.unsaved) << c.name;
}

TEST(CustomAction, WritesOnlyTheMembersOfItsType)
{
    // The name is trimmed and the arguments are split on line breaks, keeping empty lines. A
    // trailing break gives a trailing empty argument, and an empty text gives no arguments.
    EXPECT_EQ(editor::customAction("application", " App ", "C:/a.exe", "a\n\nb", true),
        (QJsonObject{{"type", "application"}, {"name", "App"}, {"value", "C:/a.exe"}, {"arguments", QJsonArray{"a", "", "b"}}}));
    EXPECT_EQ(editor::customAction("application", "App", "C:/a.exe", "a\n", false)["arguments"].toArray(),
        (QJsonArray{"a", ""}));
    EXPECT_EQ(editor::customAction("application", "App", "C:/a.exe", "", false)["arguments"].toArray(), QJsonArray());
    // A website keeps only type, name and value. A text keeps its value untrimmed and adds
    // `clipboard`.
    EXPECT_EQ(editor::customAction("website", "W", "https://example.org", "x", true),
        (QJsonObject{{"type", "website"}, {"name", "W"}, {"value", "https://example.org"}}));
    EXPECT_EQ(editor::customAction("text", "T", " v ", "x", true),
        (QJsonObject{{"type", "text"}, {"name", "T"}, {"value", " v "}, {"clipboard", true}}));
}

} // namespace
