/*
 * Builds the live-input view from agent messages, which enter only through applyTrace. A trace
 * event goes to ingestEvent, or to ingestPhysical for physical input, while a held message
 * replaces the held lists wholesale. Execution records pass through recordExecution, which files
 * one record per execution id in a bounded table, remembers it as last and mirrors it into the
 * history. Presses and movement set expiry times that onTick, driven by tickTimer on the injected
 * clock, clears.
 */
#include "app/live_input_model.h"

#include "core/agent_protocol.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QHash>
#include <QVarLengthArray>
#include <memory>
#include <utility>

namespace {

const QString kInput = QStringLiteral("input");
const QString kExecution = QStringLiteral("execution");
const QString kOutputs = QStringLiteral("outputs");
const QString kFailed = QStringLiteral("failed");
const QString kForwarded = QStringLiteral("forwarded");
const QString kResult = QStringLiteral("result");
const QString kMacro = QStringLiteral("macro");
const QString kError = QStringLiteral("error");
const QString kDelta = QStringLiteral("delta");
const QString kDy = QStringLiteral("dy");
const QString kCursorMove = QStringLiteral("cursor_move");
const QString kWheelPrefix = QStringLiteral("wheel_");

using enum vorna::protocol::RecordKind;
// Only Up counts as a release in this file; any other phase value is treated as a press.
enum Phase : quint8 { Down = 0, Up = 1 };
using enum vorna::protocol::ResultCode;

// The agent sends ids as decimal texts; a number is read the same way.
QString idText(const QJsonValue& value)
{
    // A number is cut to a whole qint64 first, so 7 and 7.0 both give "7"; a value that is neither
    // number nor string gives an empty text.
    if (value.isDouble())
        return QString::number(static_cast<qint64>(value.toDouble()));
    return value.toString();
}

// What the model reads of one trace event. Finding a key in a JSON object walks its keys, so
// the fields are taken in one walk instead of a walk each; missing ones read as 0 or empty.
struct TraceFields {
    quint8 kind = 0;
    quint8 origin = 0;
    quint8 phase = 0;
    QString id;
    QString execution;
    QString input;
    QString ruleTarget;
    bool suppressed = false;
    int result = 0;
    int step = 0;
    int macro = 0;
    int error = 0;
    int delta = 0;
    int dy = 0;
    // The keys a later step of an execution carries over unchanged, converted only when used.
    QVarLengthArray<std::pair<QString, QJsonValue>, 4> copied;
};

enum Field { Kind_, Origin, PhaseField, Id, Execution, Input, Suppressed, ResultField, Step, Macro, Error, Delta, Dy,
    MatchedRule, CopiedOnly };

TraceFields readEvent(const QJsonObject& event)
{
    // Built on first use and shared by every call; keys marked CopiedOnly are not read into
    // fields, only kept in `copied` for the record.
    static const QHash<QString, Field> fields{{QStringLiteral("kind"), Kind_}, {QStringLiteral("origin"), Origin},
        {QStringLiteral("phase"), PhaseField}, {QStringLiteral("id"), Id}, {QStringLiteral("execution"), Execution},
        {QStringLiteral("input"), Input}, {QStringLiteral("suppressed"), Suppressed},
        {QStringLiteral("result"), ResultField}, {QStringLiteral("step"), Step}, {QStringLiteral("macro"), Macro},
        {QStringLiteral("error"), Error}, {QStringLiteral("delta"), Delta}, {QStringLiteral("dy"), Dy},
        {QStringLiteral("matchedRule"), MatchedRule}, {QStringLiteral("detail"), CopiedOnly},
        {QStringLiteral("actionName"), CopiedOnly}, {QStringLiteral("progress"), CopiedOnly},
        {QStringLiteral("total"), CopiedOnly}, {QStringLiteral("destinationLayer"), CopiedOnly},
        {QStringLiteral("gestureOutcome"), CopiedOnly}, {QStringLiteral("ruleContext"), CopiedOnly},
        {QStringLiteral("pointerMode"), CopiedOnly}, {QStringLiteral("motionSettings"), CopiedOnly},
        {QStringLiteral("motionModes"), CopiedOnly}};
    TraceFields f;
    for (auto it = event.constBegin(); it != event.constEnd(); ++it) {
        const QString key = it.key();
        const auto field = fields.constFind(key);
        if (field == fields.constEnd())
            continue;
        const QJsonValue value = it.value();
        switch (*field) {
        case Kind_: f.kind = static_cast<quint8>(value.toInt()); break;
        case Origin: f.origin = static_cast<quint8>(value.toInt()); break;
        case PhaseField: f.phase = static_cast<quint8>(value.toInt()); break;
        case Id: f.id = value.toString(); break;
        case Execution: f.execution = idText(value); break;
        case Input: f.input = value.toString(); break;
        case Suppressed: f.suppressed = value.toBool(); break;
        case ResultField: f.result = value.toInt(); break;
        case Step: f.step = value.toInt(); break;
        case Macro: f.macro = value.toInt(); break;
        // The error code is both read and copied, so the record carries it whatever the result.
        case Error: f.error = value.toInt(); f.copied.append({key, value}); break;
        case Delta: f.delta = value.toInt(); break;
        case Dy: f.dy = value.toInt(); break;
        case MatchedRule:
            // Only the rule's target is read; the whole rule object is copied for the record.
            f.ruleTarget = value.toObject().value(QLatin1String("target")).toString();
            f.copied.append({key, value});
            break;
        case CopiedOnly: f.copied.append({key, value}); break;
        }
    }
    return f;
}

QStringList texts(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& element : value.toArray())
        out.append(element.toString());
    return out;
}

void appendOnce(QVariantMap& record, const QString& key, const QString& id)
{
    // Works on a copy of the list and writes it back only when `id` is new, so a repeated step
    // leaves the record untouched.
    QStringList list = record.value(key).toStringList();
    if (!list.contains(id)) {
        list.append(id);
        record.insert(key, list);
    }
}

void holdOrRelease(QStringList& list, const QString& id, bool release)
{
    // A release removes every occurrence; a hold adds `id` once, so repeated presses leave one
    // entry.
    if (release)
        list.removeAll(id);
    else if (!list.contains(id))
        list.append(id);
}

QVariantList variants(const QStringList& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QString& text : list)
        out.append(text);
    return out;
}

} // namespace

LiveInputModel::LiveInputModel(QObject* parent, Clock injected) : QObject(parent), clock(std::move(injected))
{
    if (!clock) {
        // The timer sits behind a shared pointer so every copy of the std::function reads the same
        // start.
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        clock = [started] { return started->elapsed(); };
    }
    // The tick runs only while a flash or a movement waits to expire; onTick stops it when both
    // are gone.
    tickTimer.setInterval(tickMs);
    connect(&tickTimer, &QTimer::timeout, this, &LiveInputModel::onTick);
}

qint64 LiveInputModel::now() const
{
    return clock();
}

QVariantMap LiveInputModel::state() const
{
    QVariantList historyList;
    historyList.reserve(history.size());
    for (const QVariantMap& record : history)
        historyList.append(record);
    return {
        {QStringLiteral("physical"), variants(physical)},
        {QStringLiteral("outputHeld"), variants(outputHeld)},
        {QStringLiteral("inferred"), variants(inferred)},
        {QStringLiteral("flash"), variants(flashUntil.keys())},
        {QStringLiteral("last"), last},
        {QStringLiteral("movement"), movement},
        {QStringLiteral("history"), historyList},
        {QStringLiteral("historyEnabled"), historyEnabled},
        {QStringLiteral("consistent"), consistent},
        {QStringLiteral("dropped"), dropped},
    };
}

void LiveInputModel::applyTrace(const QJsonObject& message)
{
    // A snapshot of the whole state, so changed is emitted only when the message altered something
    // the view reads; a repeated held message with the same lists stays silent.
    const QVariantMap before = state();
    const QString type = message.value(vorna::protocol::kTypeKey).toString();
    if (type == vorna::protocol::kTraceMessage) {
        for (const QJsonValue& event : message.value(QStringLiteral("events")).toArray())
            ingestEvent(event.toObject());
    } else if (type == vorna::protocol::kHeldMessage) {
        consistent = message.value(QStringLiteral("consistent")).toBool();
        const QJsonValue droppedValue = message.value(QStringLiteral("dropped"));
        // A dropped count that is not a string reads as "0", the same text clear() sets.
        dropped = droppedValue.isString() ? droppedValue.toString() : QStringLiteral("0");
        // An inconsistent read vouches for nothing: better an empty list than a stale key.
        physical = consistent ? texts(message.value(QStringLiteral("physical"))) : QStringList{};
        outputHeld = consistent ? texts(message.value(QStringLiteral("output"))) : QStringList{};
        inferred = consistent ? texts(message.value(QStringLiteral("inferred"))) : QStringList{};
    }
    if (state() != before)
        emit changed();
}

void LiveInputModel::ingestEvent(const QJsonObject& event)
{
    // Kind is read on its own first, so physical events skip the full field walk of readEvent.
    const quint8 kind = static_cast<quint8>(event.value(QLatin1String("kind")).toInt());
    if (kind == kRecordInput) {
        ingestPhysical(event);
        return;
    }
    const TraceFields f = readEvent(event);
    const QString& id = f.id;
    const QString& execution = f.execution;

    if (f.kind == kRecordPointer) {
        // Each pointer event replaces the movement shown and sets its expiry movementMs after now:
        // an event at 5000 shows until 5180.
        movement = {{QStringLiteral("dx"), f.delta}, {kDy, f.dy}, {QStringLiteral("until"), now() + movementMs}};
        tickTimer.start();
        // Movement outside an execution, with no id or id "0", only updates the movement.
        if (execution.isEmpty() || execution == QLatin1String("0"))
            return;
        // Each pointer step of an execution replaces its whole record with this fresh one.
        QVariantMap record = event.toVariantMap();
        record.insert(kInput, kCursorMove);
        record.insert(QStringLiteral("inputDx"), f.delta);
        record.insert(QStringLiteral("inputDy"), f.dy);
        record.insert(kOutputs, QStringList{});
        record.insert(kFailed, QStringList{});
        record.insert(kForwarded, false);
        recordExecution(execution, record);
        return;
    }

    // The execution's record is taken out of the table (its entry stays, emptied) and `last`
    // lets go of it, so that this step changes it in place instead of copying it whole.
    QVariantMap record;
    if (const auto found = executions.find(execution); found != executions.end()) {
        record = std::exchange(*found, QVariantMap());
        last.clear();
    }
    // An unknown execution, or one trimmed from the table, starts from the whole event; later
    // steps keep the first step's fields and overwrite only those set below.
    if (record.isEmpty()) {
        record = event.toVariantMap();
        record.insert(kInput, f.input);
        record.insert(kExecution, execution);
        record.insert(kForwarded, false);
    }
    record.insert(kResult, f.result);
    record.insert(QStringLiteral("step"), f.step);
    record.insert(kMacro, f.macro);
    record.insert(QStringLiteral("outputPhase"), static_cast<int>(f.phase));
    // Copied keys overwrite earlier values, so a key such as detail reflects the newest step.
    for (const auto& [key, value] : f.copied)
        record.insert(key, value.toVariant());
    // Sent results go to outputs; every other result code goes to failed.
    const QString outcomeList = f.result == kResultSent ? kOutputs : kFailed;
    if (f.kind == kRecordCursor) {
        record.insert(QStringLiteral("pointer"), true);
        record.insert(kDelta, f.delta);
        record.insert(kDy, f.dy);
        // A pending cursor step names no outcome yet; once resolved, cursor_move joins one list,
        // once.
        if (f.result != kResultPending)
            appendOnce(record, outcomeList, kCursorMove);
    } else if (f.kind == kRecordOutput) {
        appendOnce(record, outcomeList, id);
        record.insert(QStringLiteral("newOutput"), f.result == kResultSent);
        if (f.result == kResultSent) {
            // Wheel outputs add up per id: two sent wheel_up steps of delta 120 leave wheelUnits
            // with wheel_up at 240.
            if (id.startsWith(kWheelPrefix)) {
                QVariantMap units = record.value(QStringLiteral("wheelUnits")).toMap();
                units.insert(id, units.value(id).toInt() + f.delta);
                record.insert(QStringLiteral("wheelUnits"), units);
            } else {
                // Other sent outputs change what the program holds: a release drops the id, any
                // other phase holds it.
                holdOrRelease(outputHeld, id, f.phase == Up);
            }
        } else {
            record.insert(kError, f.error);
        }
    }
    recordExecution(execution, record);
}

void LiveInputModel::ingestPhysical(const QJsonObject& event)
{
    if (static_cast<quint8>(event.value(QLatin1String("origin")).toInt()) != 0)
        return; // the program's own injected input is not the user's press
    // The record copies every field of the event; the few read here come from that copy, read
    // back as JSON values so that they convert exactly as the event's own fields would.
    QVariantMap record = event.toVariantMap();
    const auto field = [&record](const QString& key) { return QJsonValue::fromVariant(record.value(key)); };
    const QString id = field(QStringLiteral("id")).toString();
    const QString execution = idText(field(kExecution));
    const quint8 phase = static_cast<quint8>(field(QStringLiteral("phase")).toInt());
    const bool suppressed = field(QStringLiteral("suppressed")).toBool();
    const QString target =
        event.value(QLatin1String("matchedRule")).toObject().value(QLatin1String("target")).toString();

    // A press or any other non-release flashes for flashMs: one at 2000 flashes until 2140.
    if (phase != Up) {
        flashUntil.insert(id, now() + flashMs);
        tickTimer.start();
    }
    // Wheel ids flash but never enter the held list.
    if (!id.startsWith(kWheelPrefix))
        holdOrRelease(physical, id, phase == Up);
    // Any physical event for an id ends its inference, press or release.
    inferred.removeAll(id);

    record.insert(kInput, id);
    record.insert(kExecution, execution);
    record.insert(kOutputs, QStringList{});
    record.insert(kFailed, QStringList{});
    record.insert(kForwarded, !suppressed);
    record.insert(QStringLiteral("newOutput"), false);
    // A suppressed input not aimed at "blocked" starts as pending; others keep whatever result the
    // event carried.
    if (suppressed && target != QLatin1String("blocked"))
        record.insert(kResult, kResultPending);
    // A release replaces its press's record but keeps what the press sent, so a chord reads in
    // the order it was pressed (Ctrl+C, not the C+Ctrl of its releases), and an output that
    // failed on the press stays failed: otherwise the view would show a failure as a success
    // once the key is up.
    const QVariantMap earlier = executions.value(execution);
    if (!earlier.value(kOutputs).toStringList().isEmpty())
        record.insert(kOutputs, earlier.value(kOutputs));
    if (!earlier.value(kFailed).toStringList().isEmpty()) {
        record.insert(kFailed, earlier.value(kFailed));
        record.insert(kError, earlier.value(kError));
    }
    recordExecution(execution, record);
}

void LiveInputModel::recordExecution(const QString& execution, const QVariantMap& record)
{
    // Order is first appearance, not latest activity: an execution that keeps receiving steps
    // still counts as old once newer ones arrive.
    if (!executions.contains(execution))
        executionOrder.append(execution);
    const int macro = record.value(kMacro).toInt();
    const int result = record.value(kResult).toInt();
    // Cancelled or completed ends a macro; any other result, pending included, keeps one with a
    // nonzero macro marked running.
    const bool ended = result == kResultCancelled || result == kResultCompleted;
    if (macro != 0 && !ended)
        activeMacroExecution = execution;
    if (activeMacroExecution == execution && ended)
        activeMacroExecution.clear();
    executions.insert(execution, record);
    // Trims oldest first, but the running macro's execution is moved to the back instead: with 33
    // entries and the macro first, it goes to the back and the next oldest is removed, leaving 32.
    while (executionOrder.size() > maxExecutions) {
        const QString oldest = executionOrder.takeFirst();
        if (oldest == activeMacroExecution)
            executionOrder.append(oldest);
        else
            executions.remove(oldest);
    }
    // last holds the newest record, which is why ingestEvent clears it before changing a record in
    // place.
    last = record;
    if (!historyEnabled)
        return;
    // Only the newest history entry is updated in place; a step for an execution no longer on top
    // is prepended again, so one execution can appear twice.
    if (!history.isEmpty() && history.first().value(kExecution).toString() == execution)
        history.first() = record;
    else
        history.prepend(record);
    while (history.size() > maxHistory)
        history.removeLast();
}

void LiveInputModel::onTick()
{
    // An expiry equal to now counts as expired: a flash until 1140 goes on a tick at 1140.
    const qint64 at = now();
    bool removed = false;
    for (auto it = flashUntil.begin(); it != flashUntil.end();) {
        if (it.value() <= at) {
            it = flashUntil.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!movement.isEmpty() && movement.value(QStringLiteral("until")).toLongLong() <= at) {
        movement.clear();
        removed = true;
    }
    // The timer stops once nothing waits to expire; the next press or movement starts it again.
    if (flashUntil.isEmpty() && movement.isEmpty())
        tickTimer.stop();
    // Emits only when a flash or the movement went away, so ticks that expire nothing stay silent.
    if (removed)
        emit changed();
}

void LiveInputModel::clear()
{
    physical.clear();
    outputHeld.clear();
    inferred.clear();
    flashUntil.clear();
    executions.clear();
    executionOrder.clear();
    activeMacroExecution.clear();
    last.clear();
    movement.clear();
    history.clear();
    // Dropped and consistent return to their starting values; changed is emitted even if nothing
    // was held.
    dropped = QStringLiteral("0");
    consistent = false;
    tickTimer.stop();
    emit changed();
}

void LiveInputModel::setHistoryEnabled(bool enabled)
{
    historyEnabled = enabled;
    // History is emptied and changed emitted even when `enabled` is unchanged.
    history.clear();
    emit changed();
}
