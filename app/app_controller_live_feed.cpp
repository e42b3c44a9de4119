// Agent input events, trace messages and the macro recording feed; the coalesced live signal.

#include "app/app_controller.h"
#include "core/agent_protocol.h"
#include "core/input_id.h"

#include <QJsonArray>
#include <QMetaEnum>
#include <optional>

namespace {

// The click that started a capture is still settling for its first moments.
constexpr qint64 kCaptureSettleMs = 250;

using enum vorna::protocol::RecordKind;

// The same suffixes in both languages: they read as part of the input's name.
QString describedInput(const QString& name, bool down)
{
    return name + (down ? QStringLiteral(" · нажато") : QStringLiteral(" · отпущено"));
}

} // namespace

// Builds, on the first call only, a map from each key name of vorna::protocol::Result to its
// value, read from Qt's meta-object enum data; every later call returns that same map.
QVariantMap AppController::resultCodes()
{
    static const QVariantMap codes = [] {
        QVariantMap byName;
        const QMetaEnum names = QMetaEnum::fromType<vorna::protocol::Result>();
        for (int i = 0; i < names.keyCount(); ++i)
            byName.insert(QString::fromLatin1(names.key(i)), names.value(i));
        return byName;
    }();
    return codes;
}

void AppController::handleTrace(const QJsonObject& message)
{
    m_live.applyTrace(message);
    // Only the last physical event's description can be seen: nothing reads `lastInput` before
    // the coalesced change, and describing an input reads the language setting from disk.
    std::optional<LiveInputEvent> lastPhysical;
    const bool recordMovement = m_recording && m_recordMovement;
    for (const QJsonValue& value : message.value(QStringLiteral("events")).toArray()) {
        const QJsonObject event = value.toObject();
        // Kind and phase are cut to their low byte before they are compared, so a kind of 257
        // reads as 1.
        const int kind = static_cast<quint8>(event.value(QStringLiteral("kind")).toInt());
        const int phase = static_cast<quint8>(event.value(QStringLiteral("phase")).toInt());
        // While movement is recorded, pointer events go only to the recorder and never reach
        // feedInput or capture.
        if (recordMovement && kind == kRecordPointer) {
            applyRecorded(m_recorder.feedMovement(event.value(QStringLiteral("delta")).toInt(),
                event.value(QStringLiteral("dy")).toInt(), event.value(QStringLiteral("timestampMs")).toDouble(),
                m_seams.monotonicMs(), recordedKinds()));
            continue;
        }
        // Only input-kind events whose origin is 0 go on; every other kind, and any input with
        // another origin, is skipped.
        if (kind != kRecordInput || event.value(QStringLiteral("origin")).toInt() != 0)
            continue;
        // Movement gathered before a press is recorded before it.
        if (m_recording && m_recordMovement)
            applyRecorded(m_recorder.flushMovement());
        // Phase 1 counts as a release and any other phase as a press; phase 2 is also a repeat. So
        // phase 0 gives down and no repeat, and phase 2 gives down and repeat.
        const LiveInputEvent input{event.value(QStringLiteral("id")).toString(), phase != 1, phase == 2,
            event.value(QStringLiteral("delta")).toInt(), event.value(QStringLiteral("timestampMs")).toDouble(),
            event.value(QStringLiteral("x")).toDouble(), event.value(QStringLiteral("y")).toDouble()};
        feedInput(input, false);
        lastPhysical = input;
    }
    if (lastPhysical)
        m_lastInput = describedInput(describeInput(lastPhysical->id), lastPhysical->down);
}

void AppController::handleInputEvent(const QJsonObject& message)
{
    // A standalone input message carries its fields directly and is described at once, unlike
    // trace events.
    feedInput({message.value(QStringLiteral("id")).toString(), message.value(QStringLiteral("down")).toBool(),
                  message.value(QStringLiteral("repeat")).toBool(), message.value(QStringLiteral("delta")).toInt(),
                  message.value(QStringLiteral("timestampMs")).toDouble(), message.value(QStringLiteral("x")).toDouble(),
                  message.value(QStringLiteral("y")).toDouble()},
        true);
}

// Sets lastInput when asked to describe, announces the input, and lets the recorder see it. In
// capture mode, a fresh press then selects a rule or becomes the calibration candidate.
void AppController::feedInput(const LiveInputEvent& input, bool describe)
{
    const QString& id = input.id;
    const bool down = input.down;
    const bool repeat = input.repeat;
    if (describe)
        m_lastInput = describedInput(describeInput(id), down);
    emit inputSeen(id, down);

    if (m_recording) {
        const MacroRecorder::Fed recorded = m_recorder.feed(input, m_seams.monotonicMs(), recordedKinds());
        applyRecorded(recorded);
        // An input the recorder consumed stops here, so it never ends capture.
        if (recorded.consumed)
            return;
    }

    // Only a first press counts, and only when more than kCaptureSettleMs has passed since
    // m_captureClock: a press 250 ms after it is ignored, one at 251 ms is taken.
    if (!m_captureMode || !down || repeat || m_seams.monotonicMs() - m_captureClock <= kCaptureSettleMs)
        return;
    vorna::core::InputId parsed;
    // An id that does not parse is ignored and leaves capture mode on.
    if (!vorna::core::parseInputId(id, parsed))
        return;
    // A binding refused for the open marker keeps capture on, so another button can be pressed.
    if (!calibrationHotspot.isEmpty() && !hotspotBinding(calibrationHotspot, id)) {
        m_notice = text("Этот ввод уже соответствует другой метке. Нажмите физическую кнопку, которую хотите связать.",
            "That input already belongs to another marker. Press the physical button for this marker.");
        emit libraryChanged();
        return;
    }
    if (calibrationHotspot.isEmpty())
        selectRule(id);
    else
        m_calibrationCandidate = id;
    // Capture ends only after a rule was selected or a candidate was set.
    m_captureMode = false;
    sendObserve();
    emit stateChanged();
}

void AppController::setRecordingControl(double x, double y, double width, double height)
{
    // The DPI over 96 converts logical units to pixels: at 144 DPI the scale is 1.5, so an x of
    // 100 becomes 150. The int cast drops any fraction.
    const double scale = m_seams.probe->windowDpi(m_settingsWindow) / 96.0;
    QPoint point(static_cast<int>(x * scale), static_cast<int>(y * scale));
    if (!m_seams.probe->clientToScreen(m_settingsWindow, point))
        return; // the window is gone: the previous rectangle stays
    // Only the corner goes through clientToScreen; the width and height are just scaled.
    m_recorder.setControl(QRectF(point.x(), point.y(), width * scale, height * scale));
}

void AppController::onLiveCoalesced()
{
    emit liveChanged();
}

void AppController::onLiveModelChanged()
{
    // The timer is started only when it is idle, so a burst of changes yields one liveChanged when
    // it first fires, rather than pushing that signal back with each change.
    if (!liveCoalesceTimer.isActive())
        liveCoalesceTimer.start();
}
