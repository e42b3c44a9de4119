/*
 * Derives the texts and decisions the agent server sends from plain JSON and device lists: the
 * reason shown for an automatic profile switch, the numbered entries of the state's device list,
 * and what one action-result event asks of the agent. Each function reads only its arguments.
 */
#include "agent/profile_texts.h"

#include "core/agent_protocol.h"

namespace vorna::ipc {

QString automaticSwitchReason(int index, const QJsonObject& profile, const QJsonObject& foreground,
                              const QJsonObject& underCursor)
{
    if (index == 0)
        return QString::fromUtf8(protocol::kReasonGlobal);
    const QJsonObject condition = profile.value(QStringLiteral("condition")).toObject();
    const bool byCursor = condition.value(QStringLiteral("mode")).toString() == QLatin1String("underCursor");
    // Any mode but exactly "underCursor", a missing condition included, is matched against the
    // foreground window.
    const QJsonObject& window = byCursor ? underCursor : foreground;
    QString reason = QString::fromUtf8(byCursor ? protocol::kReasonUnderCursor : protocol::kReasonForeground)
                         .arg(window.value(QStringLiteral("executable")).toString());
    if (!condition.value(QStringLiteral("title")).toString().isEmpty())
        reason += QString::fromUtf8(protocol::kReasonTitleMatched);
    if (!condition.value(QStringLiteral("class")).toString().isEmpty())
        reason += QString::fromUtf8(protocol::kReasonClassMatched);
    return reason;
}

QJsonArray deviceEntries(const std::vector<windows::RawInputDevice>& devices)
{
    QJsonArray entries;
    for (const windows::RawInputDevice& device : devices) {
        // Kind 0 reads as a mouse, 1 as a keyboard, and any other value as HID.
        const QString kind = device.kind == 0   ? QStringLiteral("Мышь")
                             : device.kind == 1 ? QStringLiteral("Клавиатура")
                                                : QStringLiteral("HID");
        entries.append(QJsonObject{
            {QStringLiteral("kind"), kind},
            {QStringLiteral("label"), QStringLiteral("%1 · устройство %2").arg(kind).arg(entries.size() + 1)},
            {QStringLiteral("buttons"), static_cast<qint64>(device.buttons)},
        });
    }
    return entries;
}

ActionResultDecision decideActionResult(const QJsonObject& event, bool chordStopped)
{
    ActionResultDecision d;
    const int result = event.value(QStringLiteral("result")).toInt(0);
    // An empty detail never replaces the agent's error text with nothing.
    const QString detail = event.value(QStringLiteral("detail")).toString();
    if (result == protocol::kResultFailed && !detail.isEmpty()) {
        d.setError = true;
        d.error = detail;
    }
    bool parsed = false;
    // A missing, empty or non-decimal operation becomes 0, and operation 0 is never notified.
    d.operation = event.value(QStringLiteral("operation")).toString().toULongLong(&parsed, 10);
    if (!parsed)
        d.operation = 0;
    const bool failure = result == protocol::kResultFailed || result == protocol::kResultCancelled;
    bool success = result == protocol::kResultCompleted || result == protocol::kResultAccepted;
    // A sent step is success only once progress reaches total: 3 of 5 is neither success nor
    // failure and notifies nothing, while 5 of 5 does.
    if (result == protocol::kResultStepSent)
        success = event.value(QStringLiteral("progress")).toInteger() >= event.value(QStringLiteral("total")).toInteger();
    // An event without "final" counts as final.
    d.notify = d.operation != 0 && (failure || success) && event.value(QStringLiteral("final")).toBool(true);
    // ok is false only for failed and cancelled results.
    d.ok = !failure;
    if (result == protocol::kResultCancelled) {
        d.textCut = event.value(protocol::kTextCutReasonKey).toString();
        if (chordStopped && d.textCut == protocol::kTextCutModifier)
            d.textCut = protocol::kTextCutChord;
    }
    return d;
}

} // namespace vorna::ipc
