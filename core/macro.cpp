/*
 * Turns one macro object of the library into the fixed Macro record. parseMacro checks the
 * object's four fields, then compiles each step in turn through stepKindIndex and parseStepInput,
 * and passes the finished record to validateMacro before copying it out. Errors come back as fixed
 * texts through fail, and a failure inside a step also reports that step's index.
 * stepWithMissingAction is a separate check on a compiled macro, made against the number of
 * actions available.
 */
#include "core/macro.h"

#include "core/json_checks.h"
#include "core/macro_check.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

namespace vorna::core {

namespace {

// Longest macro name accepted, as measured by isBoundedString.
constexpr int kMaxNameUnits = 80;
// Highest repeat count. The lowest is 1, so "repeat": 0 is refused even for a "once" macro.
constexpr int kMaxRepeat = 100;

// Sets the error from a Latin-1 literal and returns false, so a check can end with return
// fail(...).
bool fail(QString& error, const char* text)
{
    error = QString::fromLatin1(text);
    return false;
}

// Index of the step kind, or -1; "wheel" is a tap that only takes a wheel direction.
int stepKindIndex(const QString& type)
{
    // The order matches MacroStepKind's values 0 to 8, so an index found here casts straight to
    // the kind. "wheel" is not listed and is handled apart.
    static const QStringList kinds = {
        QStringLiteral("down"), QStringLiteral("up"),   QStringLiteral("tap"),
        QStringLiteral("wait"), QStringLiteral("chord"), QStringLiteral("move"),
        QStringLiteral("command"), QStringLiteral("layer"), QStringLiteral("profile"),
    };
    if (type == QStringLiteral("wheel"))
        return static_cast<int>(MacroStepKind::Tap);
    // indexOf gives -1 for an unknown or empty type, and parseMacro refuses it.
    return static_cast<int>(kinds.indexOf(type));
}

// Fills the kind-specific fields of `step` from its input text; nullptr or the failure text.
const char* parseStepInput(const QString& input, CompiledMacroStep& step)
{
    // The pattern is anchored, so the whole input must match. At most five digits on each side
    // bounds a move to ±99999; "-12,300" gives moveX -12 and moveY 300.
    static const QRegularExpression movePattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(-?[0-9]{1,5}),(-?[0-9]{1,5})")));
    // Accepts slots 1 to 32 only, with no leading zero, so "action:07" fails.
    static const QRegularExpression commandPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("action:([1-9]|[12][0-9]|3[0-2])")));
    // Accepts "layer:1" to "layer:10"; the stored target is zero-based.
    static const QRegularExpression layerPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("layer:([1-9]|10)")));

    switch (step.kind) {
    case MacroStepKind::Wait:
        // A wait uses only its ms and never reads its input, though parseMacro still requires the
        // input to be a string.
        return nullptr;
    case MacroStepKind::Chord: {
        const QString prefix = QStringLiteral("chord:");
        if (!input.startsWith(prefix))
            return "Expected chord action";
        // The text after the prefix is split on '+', so "chord:X+Y" gives two parts. The upper
        // bound is the four slots of chordKeys, which keeps the slot index below inside the array.
        const QStringList parts = input.mid(prefix.size()).split(u'+');
        if (parts.size() < 2 || parts.size() > static_cast<qsizetype>(step.chordKeys.size()))
            return "Chord requires 2..4 keys";
        for (const QString& part : parts) {
            // chordKeyCount starts at 0 in a fresh step and rises with each accepted key, so the
            // keys keep their written order.
            if (!parseInputId(part, step.chordKeys[step.chordKeyCount]))
                return "Unknown chord key";
            ++step.chordKeyCount;
        }
        return nullptr;
    }
    case MacroStepKind::Move: {
        const QRegularExpressionMatch match = movePattern.match(input);
        if (!match.hasMatch())
            return "Movement requires X,Y pixel deltas";
        // toInt cannot fail here, because the pattern already limits each side to a signed number
        // of at most five digits.
        step.moveX = match.captured(1).toInt();
        step.moveY = match.captured(2).toInt();
        return nullptr;
    }
    case MacroStepKind::Command: {
        const QRegularExpressionMatch match = commandPattern.match(input);
        if (!match.hasMatch())
            return "Unknown macro action";
        // The pattern bounds the value to 1..32, so the narrowing cast keeps it whole.
        step.actionSlot = static_cast<std::uint16_t>(match.captured(1).toUInt());
        return nullptr;
    }
    case MacroStepKind::Layer: {
        const QRegularExpressionMatch match = layerPattern.match(input);
        if (!match.hasMatch())
            return "Unknown macro layer";
        // "layer:3" gives target 2.
        step.target = match.captured(1).toInt() - 1;
        return nullptr;
    }
    case MacroStepKind::Profile:
        // Here target holds a direction (+1 or -1), not an index.
        if (input == QStringLiteral("next"))
            step.target = 1;
        else if (input == QStringLiteral("previous"))
            step.target = -1;
        else
            return "Profile block selects next or previous profile";
        return nullptr;
    default: // down, up, tap and wheel
        // down, up and tap keep their key in input. A wheel step also comes here, and parseMacro
        // checks its direction afterwards.
        return parseInputId(input, step.input) ? nullptr : "Unknown macro key";
    }
}

} // namespace

bool parseMacro(const QJsonObject& object, Macro& macro, QString& error, int* failedStep)
{
    // Starts at -1 so that the loop's first increment names step 0. The lambda reads it by
    // reference, so it reports the step being read when the failure happens.
    int stepIndex = -1;
    // A failure while reading the steps is the step's own.
    auto failStep = [&](const char* text) {
        if (failedStep != nullptr)
            *failedStep = stepIndex;
        return fail(error, text);
    };
    // Reset first, so the caller's old value never survives a refusal of the whole macro.
    if (failedStep != nullptr)
        *failedStep = -1;
    static const QStringList macroKeys = {
        QStringLiteral("name"), QStringLiteral("mode"), QStringLiteral("repeat"), QStringLiteral("steps"),
    };
    static const QStringList stepKeys = {QStringLiteral("type"), QStringLiteral("input"), QStringLiteral("ms")};
    // The index order matches MacroMode, so the found index casts straight to the mode.
    static const QStringList modes = {
        QStringLiteral("once"), QStringLiteral("count"), QStringLiteral("hold"), QStringLiteral("toggle"),
    };

    // Exactly these four keys are required: allowing only known keys and also requiring an equal
    // count means none can be missing.
    if (!hasOnlyKeys(object, macroKeys) || object.size() != macroKeys.size()
        || !isBoundedString(object.value(QStringLiteral("name")), kMaxNameUnits)
        || !object.value(QStringLiteral("steps")).isArray())
        return fail(error, "Invalid macro object");

    const qsizetype mode = modes.indexOf(object.value(QStringLiteral("mode")).toString());
    const QJsonArray steps = object.value(QStringLiteral("steps")).toArray();
    int repeat = 0;
    // A macro needs 1 to 64 steps and a repeat of 1 to 100. The step cap also keeps stepCount
    // inside the steps array below.
    if (mode < 0 || !readWholeNumber(object.value(QStringLiteral("repeat")), 1, kMaxRepeat, repeat)
        || steps.isEmpty() || steps.size() > static_cast<qsizetype>(kMaxMacroSteps))
        return fail(error, "Invalid macro mode, repeat or step count");

    // The macro is built in a local record and copied out only at the end, so a refusal at any
    // point leaves the caller's macro untouched.
    Macro compiled;
    compiled.mode = static_cast<MacroMode>(mode);
    compiled.repeat = static_cast<std::uint16_t>(repeat);
    for (const QJsonValue& value : steps) {
        ++stepIndex;
        if (!value.isObject())
            return failStep("Invalid macro step");
        const QJsonObject stepObject = value.toObject();
        // Each field looked up once; when all three are there, no other key is.
        const QJsonValue typeValue = stepObject.value(stepKeys[0]);
        const QJsonValue input = stepObject.value(stepKeys[1]);
        const QJsonValue msValue = stepObject.value(stepKeys[2]);
        // With exactly three keys and all three names found, no other key can exist, so
        // hasOnlyKeys is consulted only when one name is missing.
        const bool allThere = !typeValue.isUndefined() && !input.isUndefined() && !msValue.isUndefined();
        if (stepObject.size() != stepKeys.size() || (!allThere && !hasOnlyKeys(stepObject, stepKeys)))
            return failStep("Unknown macro step field");

        // A type that is not a string reads as empty and then fails as an unknown kind.
        const QString type = typeValue.toString();
        const int kind = stepKindIndex(type);
        int ms = 0;
        // ms must be a whole number from 0 to 60000, and input must be a string even for a wait.
        if (kind < 0 || !readWholeNumber(msValue, 0, kMaxMacroStepMs, ms) || !input.isString())
            return failStep("Invalid macro step parameters");

        CompiledMacroStep step;
        // The step starts as the default tap, and parseStepInput fills only the fields its kind
        // uses.
        step.kind = static_cast<MacroStepKind>(kind);
        step.time = static_cast<std::uint32_t>(ms);
        if (const char* problem = parseStepInput(input.toString(), step))
            return failStep(problem);
        // "wheel" compiles as a Tap, so only the type text tells the two apart here.
        if (type == QStringLiteral("wheel") && !isWheelInput(step.input))
            return failStep("Wheel block requires a wheel direction");
        // steps.size() was capped at kMaxMacroSteps above, so stepCount stays in range.
        compiled.steps[compiled.stepCount++] = step;
    }

    // Balance and timing are checked over the whole macro, so this failure leaves failedStep at
    // -1.
    if (!validateMacro(compiled))
        return fail(error, "Unbalanced macro or timing limit exceeded");
    macro = compiled;
    return true;
}

// Slots are 1-based. With 3 actions, a step with actionSlot 4 is the first missing one, and its
// index is returned.
int stepWithMissingAction(const Macro& macro, std::size_t actionCount)
{
    for (std::size_t step = 0; step < macro.stepCount; ++step) {
        const CompiledMacroStep& compiled = macro.steps[step];
        if (compiled.kind == MacroStepKind::Command && compiled.actionSlot > actionCount)
            return int(step);
    }
    return -1;
}

} // namespace vorna::core
