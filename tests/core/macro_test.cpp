/*
 * Checks how `parseMacro` compiles a JSON macro and when it refuses one, and how `validateMacro`
 * judges compiled records built by hand. Small builders make macro and step objects, and
 * `expectCases` runs a table of them through `parseMacro`. For each row it checks three things:
 * whether the macro was accepted, the refusal text, and which step the refusal names. The tests go
 * through, in turn, each refusal text, the balance of held keys, the time budget, each compiled
 * field, the equal forms of a wheel step, the profile direction, the step-count limit, and an
 * unchanged result after failure.
 */
#include "core/macro.h"
#include "core/macro_check.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

using vorna::core::CompiledMacroStep;
using vorna::core::Macro;
using vorna::core::MacroMode;
using vorna::core::MacroStepKind;
using vorna::core::parseInputId;
using vorna::core::parseMacro;

// Builds a step with exactly the keys type, input and ms. The ms value is a double so that rows
// can pass fractional and negative times.
QJsonObject step(const char* type, const QString& input, double ms)
{
    return QJsonObject{{"type", type}, {"input", input}, {"ms", ms}};
}

// The name is always "M". The repeat value is a double so that a fractional repeat such as 1.5 can
// be offered.
QJsonObject macro(const char* mode, double repeat, const QJsonArray& steps)
{
    return QJsonObject{{"name", "M"}, {"mode", mode}, {"repeat", repeat}, {"steps", steps}};
}

QJsonObject once(const QJsonArray& steps)
{
    return macro("once", 1, steps);
}

// A count of zero gives an empty array, as used by the "no steps" row.
QJsonArray repeated(const QJsonObject& item, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(item);
    return array;
}

// The first array is taken by value and extended, so the caller's array stays as it was.
QJsonArray joined(QJsonArray first, const QJsonArray& second)
{
    for (const QJsonValue& value : second)
        first.append(value);
    return first;
}

// A text that `parseInputId` refuses records a non-fatal failure naming the text, and the function
// then returns 0.
vorna::core::InputId id(const char* text)
{
    vorna::core::InputId value = 0;
    EXPECT_TRUE(parseInputId(text, value)) << text;
    return value;
}

// Balance and timing refusals share this one text, so rows can tell them apart only by their
// inputs.
const char* const kUnbalanced = "Unbalanced macro or timing limit exceeded";

// One table row: a label, the macro object, and the expected refusal text.
struct ErrorCase {
    const char* what;
    QJsonObject object;
    const char* error; // nullptr: accepted
};

// Texts that refuse the macro as a whole; every other text is the last step's own, and the
// check names that step.
bool wholeMacroError(const std::string& error)
{
    return error == "Invalid macro object" || error == "Invalid macro mode, repeat or step count" || error == kUnbalanced;
}

void expectCases(const std::vector<ErrorCase>& cases)
{
    for (const ErrorCase& c : cases) {
        Macro compiled;
        QString error;
        // Starts at -2, which is neither -1 nor a step index, so a check that never writes the
        // failed step fails the expectation below.
        int failedStep = -2;
        const bool ok = parseMacro(c.object, compiled, error, &failedStep);
        EXPECT_EQ(ok, c.error == nullptr) << c.what << ": " << error.toStdString();
        if (c.error) {
            EXPECT_EQ(error.toStdString(), c.error) << c.what;
            // Every failing per-step row puts the offending step last. A non-array "steps" reads
            // as empty here, which gives -1, the same as a whole-macro refusal.
            const int lastStep = int(c.object.value("steps").toArray().size()) - 1;
            EXPECT_EQ(failedStep, wholeMacroError(c.error) ? -1 : lastStep) << c.what;
        }
    }
}

// One row per text, in the order the check reaches them.
TEST(Macro, EachFailureTextInCheckOrder)
{
    const QJsonObject tap = step("tap", "key_65", 50);
    QJsonObject extraKey = once({tap});
    extraKey["extra"] = 1;
    QJsonObject blankName = once({tap});
    blankName["name"] = "  ";
    QJsonObject longName = once({tap});
    // 81 characters, so the name is one over the length limit this row tests.
    longName["name"] = QString(81, 'n');
    QJsonObject stepsNotArray = once({tap});
    stepsNotArray["steps"] = tap;
    QJsonObject stepExtra = tap;
    stepExtra["x"] = 1;
    QJsonObject stepWithoutMs = tap;
    // A missing ms is refused with the same text as an extra key, "Unknown macro step field".
    stepWithoutMs.remove("ms");
    QJsonObject inputNotString = tap;
    // A numeric input instead of a string, refused as a bad step parameter.
    inputNotString["input"] = 65;

    // The refusal texts are ordered from the macro's own keys, through mode, repeat and count, to
    // each step's shape and then each kind's input. A wheel input under down and up passes the
    // per-step check but is refused by the whole-macro balance check, so that row names step -1.
    expectCases({
        {"extra macro key", extraKey, "Invalid macro object"},
        {"blank name", blankName, "Invalid macro object"},
        {"name of 81", longName, "Invalid macro object"},
        {"steps not an array", stepsNotArray, "Invalid macro object"},
        {"unknown mode", macro("Once", 1, {tap}), "Invalid macro mode, repeat or step count"},
        {"repeat 0", macro("once", 0, {tap}), "Invalid macro mode, repeat or step count"},
        {"repeat 101", macro("count", 101, {tap}), "Invalid macro mode, repeat or step count"},
        {"repeat 1.5", macro("count", 1.5, {tap}), "Invalid macro mode, repeat or step count"},
        {"no steps", once({}), "Invalid macro mode, repeat or step count"},
        {"65 steps", once(repeated(tap, 65)), "Invalid macro mode, repeat or step count"},
        {"step not an object", once({1}), "Invalid macro step"},
        {"extra step key", once({stepExtra}), "Unknown macro step field"},
        {"step without ms", once({stepWithoutMs}), "Unknown macro step field"},
        {"type in capitals", once({step("Tap", "key_65", 50)}), "Invalid macro step parameters"},
        {"ms 60001", once({step("wait", "", 60001)}), "Invalid macro step parameters"},
        {"ms 2.5", once({step("wait", "", 2.5)}), "Invalid macro step parameters"},
        {"ms negative", once({step("down", "key_65", -1)}), "Invalid macro step parameters"},
        {"input not a string", once({inputNotString}), "Invalid macro step parameters"},
        {"chord prefix in capitals", once({step("chord", "Chord:key_162+key_65", 50)}), "Expected chord action"},
        {"chord of one key", once({step("chord", "chord:key_162", 50)}), "Chord requires 2..4 keys"},
        {"chord of five keys", once({step("chord", "chord:key_65+key_66+key_67+key_68+key_69", 50)}), "Chord requires 2..4 keys"},
        {"chord with an empty part", once({step("chord", "chord:key_162++key_65", 50)}), "Unknown chord key"},
        {"move with six digits", once({step("move", "100000,0", 0)}), "Movement requires X,Y pixel deltas"},
        {"move with a plus sign", once({step("move", "+5,0", 0)}), "Movement requires X,Y pixel deltas"},
        {"move with a blank", once({step("move", "5, 0", 0)}), "Movement requires X,Y pixel deltas"},
        {"move followed by a line break", once({step("move", "5,0\n", 0)}), "Movement requires X,Y pixel deltas"},
        {"command slot 33", once({step("command", "action:33", 0)}), "Unknown macro action"},
        {"command slot with a leading zero", once({step("command", "action:05", 0)}), "Unknown macro action"},
        {"layer 0", once({step("layer", "layer:0", 0)}), "Unknown macro layer"},
        {"layer 11", once({step("layer", "layer:11", 0)}), "Unknown macro layer"},
        {"profile sideways", once({step("profile", "Next", 0)}), "Profile block selects next or previous profile"},
        {"unknown key", once({step("tap", "key_7", 50)}), "Unknown macro key"},
        {"wheel step with a key", once({step("wheel", "key_65", 50)}), "Wheel block requires a wheel direction"},
        {"down of a wheel", once({step("down", "wheel_up", 0), step("up", "wheel_up", 0)}), kUnbalanced},
    });
}

// Each down must come before an up of the same input, with no second down or any tap or chord of
// that input in between. Chord keys must be distinct and must not be mouse buttons. A profile step
// is allowed only as the last step of a once macro with nothing held. A move must be non-zero and
// within ±32767, so 40000 fails here while six digits already fail parsing.
TEST(Macro, BalanceOfHeldKeys)
{
    expectCases({
        {"down and up", once({step("down", "key_65", 0), step("up", "key_65", 0)}), nullptr},
        {"down without up", once({step("down", "key_65", 0), step("wait", "", 5)}), kUnbalanced},
        {"up before down", once({step("up", "key_65", 0), step("down", "key_65", 0)}), kUnbalanced},
        {"down twice", once({step("down", "key_65", 0), step("down", "key_65", 0), step("up", "key_65", 0)}), kUnbalanced},
        {"tap of a held key",
         once({step("down", "key_65", 0), step("tap", "key_65", 50), step("up", "key_65", 0)}),
         kUnbalanced},
        {"chord of a held key",
         once({step("down", "key_162", 0), step("chord", "chord:key_162+key_65", 50), step("up", "key_162", 0)}),
         kUnbalanced},
        {"chord with a key twice", once({step("chord", "chord:key_162+key_162", 50)}), kUnbalanced},
        {"chord with a mouse button", once({step("chord", "chord:mouse_left+key_65", 50)}), kUnbalanced},
        {"chord of four keys", once({step("chord", "chord:key_162+key_160+key_164+key_65", 50)}), nullptr},
        {"held keys released in another order",
         once({step("down", "key_162", 0), step("down", "key_65", 0), step("up", "key_162", 0), step("up", "key_65", 0)}),
         nullptr},
        {"profile not last", once({step("profile", "next", 0), step("tap", "key_65", 50)}), kUnbalanced},
        {"profile in count mode", macro("count", 2, {step("profile", "next", 0)}), kUnbalanced},
        {"profile with a key held",
         once({step("down", "key_65", 0), step("profile", "next", 0)}),
         kUnbalanced},
        {"profile last in once", once({step("tap", "key_65", 50), step("profile", "previous", 0)}), nullptr},
        {"move of nothing", once({step("move", "0,0", 0)}), kUnbalanced},
        {"move too far", once({step("move", "40000,0", 0)}), kUnbalanced},
        {"move to both limits", once({step("move", "-32767,32767", 0)}), nullptr},
    });
}

// Tap and chord times 10..10000, waits 1..60000, a command counts 10 s; the run is 300 s at
// most, and a counted macro's passes together too.
TEST(Macro, TimeBudgetBoundaries)
{
    // Worked totals: 30 commands × 10 s is exactly 300 s, while 31 come to 310 s. Five 60000 ms
    // waits fill the budget, so one more 10 ms tap exceeds it. In count mode the passes multiply:
    // 100 × 3000 ms fits and 100 × 3001 ms does not. Hold mode is not multiplied. A move's ms
    // counts toward the total, but down and up times do not.
    expectCases({
        {"tap of 9 ms", once({step("tap", "key_65", 9)}), kUnbalanced},
        {"tap of 10 ms", once({step("tap", "key_65", 10)}), nullptr},
        {"tap of 10000 ms", once({step("tap", "key_65", 10000)}), nullptr},
        {"tap of 10001 ms", once({step("tap", "key_65", 10001)}), kUnbalanced},
        {"chord of 9 ms", once({step("chord", "chord:key_162+key_65", 9)}), kUnbalanced},
        {"chord of 10001 ms", once({step("chord", "chord:key_162+key_65", 10001)}), kUnbalanced},
        {"wait of 0 ms", once({step("wait", "", 0)}), kUnbalanced},
        {"wait of 1 ms", once({step("wait", "anything", 1)}), nullptr},
        {"wait of 60000 ms", once({step("wait", "", 60000)}), nullptr},
        {"30 commands fill 300 s", once(repeated(step("command", "action:1", 0), 30)), nullptr},
        {"31 commands exceed it", once(repeated(step("command", "action:1", 0), 31)), kUnbalanced},
        {"5 waits of 60 s", once(repeated(step("wait", "", 60000), 5)), nullptr},
        {"5 waits of 60 s and a tap", once(joined(repeated(step("wait", "", 60000), 5), {step("tap", "key_65", 10)})), kUnbalanced},
        {"count 100 of 3000 ms", macro("count", 100, {step("wait", "", 3000)}), nullptr},
        {"count 100 of 3001 ms", macro("count", 100, {step("wait", "", 3001)}), kUnbalanced},
        {"hold 100 of 3001 ms", macro("hold", 100, {step("wait", "", 3001)}), nullptr},
        {"move delay counts", once(joined(repeated(step("move", "1,1", 60000), 5), {step("tap", "key_65", 10)})), kUnbalanced},
        {"down and up times do not count",
         once(joined(repeated(step("wait", "", 60000), 5), {step("down", "key_65", 60000), step("up", "key_65", 60000)})),
         nullptr},
    });
}

TEST(Macro, CompiledFieldByField)
{
    // Eight steps, one of every compiled kind, in toggle mode with repeat 7, so that each field
    // written by the parser can be compared.
    const QJsonObject object = macro("toggle", 7,
                                     {
                                         step("down", "key_162", 0),
                                         step("wheel", "wheel_down", 20),
                                         step("up", "key_162", 5),
                                         step("chord", "chord:key_162+key_67", 30),
                                         step("move", "-12,340", 15),
                                         step("command", "action:32", 0),
                                         step("layer", "layer:10", 0),
                                         step("wait", "ignored", 25),
                                     });
    Macro compiled;
    QString error;
    ASSERT_TRUE(parseMacro(object, compiled, error)) << error.toStdString();
    EXPECT_EQ(compiled.stepCount, 8);
    EXPECT_EQ(compiled.repeat, 7);
    EXPECT_EQ(compiled.mode, MacroMode::Toggle);

    // Starts from a default-constructed step, so any field a kind does not use must keep its
    // default for the equality to hold.
    auto expected = [](MacroStepKind kind, std::uint32_t time) {
        CompiledMacroStep s;
        s.kind = kind;
        s.time = time;
        return s;
    };
    CompiledMacroStep down = expected(MacroStepKind::Down, 0);
    down.input = id("key_162");
    // A wheel step compiles to a Tap whose input is the wheel direction.
    CompiledMacroStep wheel = expected(MacroStepKind::Tap, 20);
    wheel.input = id("wheel_down");
    // An up step keeps its ms as its time.
    CompiledMacroStep up = expected(MacroStepKind::Up, 5);
    up.input = id("key_162");
    CompiledMacroStep chord = expected(MacroStepKind::Chord, 30);
    // Unused chord slots stay 0, and the count records how many slots are filled.
    chord.chordKeys = {id("key_162"), id("key_67"), 0, 0};
    chord.chordKeyCount = 2;
    CompiledMacroStep move = expected(MacroStepKind::Move, 15);
    move.moveX = -12;
    move.moveY = 340;
    CompiledMacroStep command = expected(MacroStepKind::Command, 0);
    // The slot number is stored exactly as written. The tests accept 32 and refuse 33, as well as
    // a compiled slot of 0.
    command.actionSlot = 32;
    CompiledMacroStep layer = expected(MacroStepKind::Layer, 0);
    // The text "layer:10" stores target 9, so layers are counted from 1 in the text and from 0 in
    // the record. `validateMacro` refuses a target of 10 and of -1.
    layer.target = 9;
    // The wait's input text "ignored" leaves the input field at its default.
    const CompiledMacroStep wait = expected(MacroStepKind::Wait, 25);
    const CompiledMacroStep steps[] = {down, wheel, up, chord, move, command, layer, wait};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(compiled.steps[i], steps[i]) << "step " << i;
    // Unused steps keep the default: a tap of 100 ms, everything else zero.
    EXPECT_EQ(compiled.steps[8], CompiledMacroStep{});
    // The steps array has 64 entries, and the last one still holds the default tap of 100 ms.
    EXPECT_EQ(compiled.steps[63].kind, MacroStepKind::Tap);
    EXPECT_EQ(compiled.steps[63].time, 100u);
}

TEST(Macro, WheelStepCompilesLikeATapOfTheWheel)
{
    Macro viaWheel;
    Macro viaTap;
    QString error;
    ASSERT_TRUE(parseMacro(once({step("wheel", "wheel_up", 40)}), viaWheel, error));
    ASSERT_TRUE(parseMacro(once({step("tap", "wheel_up", 40)}), viaTap, error));
    // Comparing whole Macro records shows that the wheel form and the tap form differ in no field.
    EXPECT_EQ(viaWheel, viaTap);
}

TEST(Macro, ProfileStepDirectionAndSixtyFourSteps)
{
    Macro compiled;
    QString error;
    ASSERT_TRUE(parseMacro(once({step("profile", "previous", 0)}), compiled, error));
    EXPECT_EQ(compiled.steps[0].kind, MacroStepKind::Profile);
    // "previous" compiles to target -1.
    EXPECT_EQ(compiled.steps[0].target, -1);
    // 64 steps is the highest count accepted, one below the refused row of 65.
    ASSERT_TRUE(parseMacro(once(repeated(step("tap", "key_65", 10), 64)), compiled, error));
    EXPECT_EQ(compiled.stepCount, 64);
}

TEST(Macro, FailureLeavesTheResultAlone)
{
    Macro compiled;
    QString error;
    ASSERT_TRUE(parseMacro(once({step("tap", "key_65", 50)}), compiled, error));
    const Macro before = compiled;
    EXPECT_FALSE(parseMacro(once({step("tap", "key_65", 9)}), compiled, error));
    // A refused parse leaves the earlier result untouched and still sets the refusal text.
    EXPECT_EQ(compiled, before);
    EXPECT_EQ(error.toStdString(), kUnbalanced);
}

// The engine checks compiled records it did not parse: fields a parser never writes.
TEST(ValidateMacro, RefusesRecordsNoParserWrites)
{
    // A default-constructed step is already a tap of 100 ms, so setting its input and a step count
    // of 1 is enough to pass validation.
    Macro base;
    base.stepCount = 1;
    base.steps[0].input = id("key_65");
    ASSERT_TRUE(vorna::core::validateMacro(base));

    // Captureless lambdas convert to the plain function pointer used here.
    struct Case {
        const char* what;
        void (*edit)(Macro&);
    } const cases[] = {
        {"no steps", [](Macro& m) { m.stepCount = 0; }},
        {"65 steps", [](Macro& m) { m.stepCount = 65; }},
        {"repeat 0", [](Macro& m) { m.repeat = 0; }},
        {"repeat 101", [](Macro& m) { m.repeat = 101; }},
        {"mode 4", [](Macro& m) { m.mode = static_cast<MacroMode>(4); }},
        {"kind 9", [](Macro& m) { m.steps[0].kind = static_cast<MacroStepKind>(9); }},
        {"tap of input 0", [](Macro& m) { m.steps[0].input = 0; }},
        {"command slot 0", [](Macro& m) { m.steps[0] = {}; m.steps[0].kind = MacroStepKind::Command; }},
        {"command slot 33", [](Macro& m) { m.steps[0] = {}; m.steps[0].kind = MacroStepKind::Command; m.steps[0].actionSlot = 33; }},
        {"layer 10", [](Macro& m) { m.steps[0] = {}; m.steps[0].kind = MacroStepKind::Layer; m.steps[0].target = 10; }},
        {"layer -1", [](Macro& m) { m.steps[0] = {}; m.steps[0].kind = MacroStepKind::Layer; m.steps[0].target = -1; }},
        {"profile 2", [](Macro& m) { m.steps[0] = {}; m.steps[0].kind = MacroStepKind::Profile; m.steps[0].target = 2; }},
        {"move time above 60 s", [](Macro& m) { m.steps[0] = {}; m.steps[0].kind = MacroStepKind::Move; m.steps[0].moveX = 1; m.steps[0].time = 60001; }},
        {"chord count 5", [](Macro& m) { m.steps[0].kind = MacroStepKind::Chord; m.steps[0].chordKeyCount = 5; }},
    };
    // Each case edits a fresh copy of base, so no edit carries over into the next case.
    for (const Case& c : cases) {
        Macro edited = base;
        c.edit(edited);
        EXPECT_FALSE(vorna::core::validateMacro(edited)) << c.what;
    }
}

} // namespace
