/*
 * Helpers the macro editor uses on the JSON form of macros: building steps and custom actions,
 * totalling a macro's time, balancing recorded presses, choosing which macro to reopen after the
 * list changes, and finding the step the core refuses. A step is an object with "type", "input"
 * and "ms". The editor's working copy is compared with the stored macro through workingMacro, so
 * both sides are read into the same shape. refusedMacroStep runs the core's parseMacro first and
 * the missing-action check second, and gives the step index and reason of the first refusal it
 * finds.
 */
#include "editor/macro_steps.h"

#include "core/macro.h"

#include <QJsonValue>
#include <QList>

#include <algorithm>
#include <array>
#include <memory>

namespace editor {

namespace {

// Each command step adds 10 s to the time budget that macroDuration reports.
constexpr qint64 kCommandBudgetMs = 10000;
constexpr qsizetype kStepLimit = qsizetype(vorna::core::kMaxMacroSteps);

const QString kType = QStringLiteral("type");
const QString kInput = QStringLiteral("input");
const QString kMs = QStringLiteral("ms");

} // namespace

bool isMacroStepType(const QString& type)
{
    // The ten step types that isMacroStepType accepts.
    static const std::array<QLatin1String, 10> types{QLatin1String("tap"), QLatin1String("down"),
        QLatin1String("up"), QLatin1String("wait"), QLatin1String("wheel"), QLatin1String("chord"),
        QLatin1String("move"), QLatin1String("command"), QLatin1String("layer"), QLatin1String("profile")};
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool stepHasDelay(const QString& type)
{
    // Only these types have their "ms" counted as a delay. Every other type, command included,
    // adds no delay.
    return type == QLatin1String("tap") || type == QLatin1String("wait") || type == QLatin1String("chord")
        || type == QLatin1String("wheel") || type == QLatin1String("move");
}

QJsonObject macroStep(const QString& type, const QString& input, qint64 milliseconds)
{
    // A wait keeps its time but no input, whatever it was given.
    return QJsonObject{{kType, type}, {kInput, type == QLatin1String("wait") ? QString() : input},
        {kMs, milliseconds}};
}

QString macroDuration(const QJsonArray& steps, const QString& mode, int repeat, bool english)
{
    qint64 delays = 0;
    qint64 budget = 0;
    for (const QJsonValue& value : steps) {
        const QJsonObject step = value.toObject();
        const QString type = step.value(kType).toString();
        if (stepHasDelay(type))
            delays += step.value(kMs).toInteger();
        else if (type == QLatin1String("command"))
            budget += kCommandBudgetMs;
    }
    // Only "count" mode multiplies by repeat. Two 150 ms taps and one command, repeated 3 times,
    // give delays of 0.90 s and a budget of 30 s.
    if (mode == QLatin1String("count")) {
        delays *= repeat;
        budget *= repeat;
    }
    const QString seconds = english ? QStringLiteral(" s") : QStringLiteral(" с");
    QString text = (english ? QStringLiteral("Delays: ") : QStringLiteral("Задержки: "))
        + QString::number(double(delays) / 1000.0, 'f', 2) + seconds;
    if (budget != 0)
        text += (english ? QStringLiteral("; external action timeout budget: ")
                         : QStringLiteral("; предел ожидания внешних действий: "))
            + QString::number(budget / 1000) + seconds;
    return text;
}

QJsonArray balanceRecordedSteps(const QJsonArray& steps)
{
    QJsonArray kept;
    QList<QString> held;
    for (const QJsonValue& value : steps) {
        const QJsonObject step = value.toObject();
        const QString type = step.value(kType).toString();
        const QString input = step.value(kInput).toString();
        // `after` is what is held if this step is kept. A step that does not fit leaves `held` as
        // it was, so the releases added at the end still match.
        QList<QString> after = held;
        if (type == QLatin1String("down")) {
            // A second press of a key that is already held is dropped, and so is a release of a
            // key that is not held.
            if (held.contains(input))
                continue;
            after.append(input);
        } else if (type == QLatin1String("up")) {
            if (!held.contains(input))
                continue;
            after.removeOne(input);
        }
        // Room for this step and the releases that must follow it.
        if (kept.size() + after.size() + 1 > kStepLimit)
            break;
        kept.append(step);
        held = after;
    }
    // Keys still held are released in reverse order of pressing, with no delay.
    for (auto input = held.crbegin(); input != held.crend(); ++input)
        kept.append(macroStep(QStringLiteral("up"), *input, 0));
    return kept;
}

std::optional<int> macroToReopen(const QJsonArray& previousMacros, const QJsonArray& currentMacros, int macroIndex)
{
    // An unchanged list or no open macro means there is nothing to reopen.
    if (currentMacros == previousMacros || macroIndex < 0)
        return std::nullopt;
    if (macroIndex >= previousMacros.size())
        return -1;
    const QJsonValue open = previousMacros.at(macroIndex);
    // The open macro is found again by its content, so a move within the list is followed to its
    // new index.
    const auto found = std::find(currentMacros.begin(), currentMacros.end(), open);
    if (found != currentMacros.end())
        return int(found - currentMacros.begin());
    // When it is not found and the count is the same, it was changed in place and is reopened at
    // the same index. Otherwise the result is -1.
    return currentMacros.size() == previousMacros.size() ? macroIndex : -1;
}

QJsonObject workingMacro(const QString& name, const QString& mode, int repeat, const QJsonArray& steps)
{
    return {{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("mode"), mode}, {QStringLiteral("repeat"), repeat},
        {QStringLiteral("steps"), steps}};
}

bool workingCopyUnsaved(const QJsonArray& macros, int macroIndex, const QJsonObject& working)
{
    // With no stored macro at this index, the working copy counts as unsaved only when it has
    // steps.
    if (macroIndex < 0 || macroIndex >= macros.size())
        return !working.value(QLatin1String("steps")).toArray().isEmpty();
    // What the editor opened from the stored macro, as saving would write it back.
    const QJsonObject stored = macros.at(macroIndex).toObject();
    // The stored macro is rebuilt with workingMacro, so a name that differs only by outer blanks,
    // or fields read with the same defaults, do not count as changes.
    return working != workingMacro(stored.value(QLatin1String("name")).toString(), stored.value(QLatin1String("mode")).toString(),
        int(stored.value(QLatin1String("repeat")).toInteger()), stored.value(QLatin1String("steps")).toArray());
}

std::optional<RefusedStep> refusedMacroStep(const QJsonObject& macro, qsizetype actionCount)
{
    // The compiled macro is large; one on the heap, as the library check keeps it.
    auto compiled = std::make_unique<vorna::core::Macro>();
    RefusedStep refused;
    if (!vorna::core::parseMacro(macro, *compiled, refused.reason, &refused.index))
        return refused.index >= 0 ? std::optional(refused) : std::nullopt;
    // A negative action count is clamped to 0 before the missing-action check.
    refused.index = vorna::core::stepWithMissingAction(*compiled, std::size_t(std::max<qsizetype>(0, actionCount)));
    if (refused.index < 0)
        return std::nullopt;
    refused.reason = QString::fromLatin1(vorna::core::kMissingActionError);
    return refused;
}

QJsonObject customAction(const QString& type, const QString& name, const QString& value,
    const QString& arguments, bool clipboard)
{
    QJsonObject action{{kType, type}, {QStringLiteral("name"), name.trimmed()}, {QStringLiteral("value"), value}};
    if (type == QLatin1String("application"))
        action.insert(QStringLiteral("arguments"),
            arguments.isEmpty() ? QJsonArray() : QJsonArray::fromStringList(arguments.split(QLatin1Char('\n'))));
    if (type == QLatin1String("text"))
        action.insert(QStringLiteral("clipboard"), clipboard);
    return action;
}

} // namespace editor
