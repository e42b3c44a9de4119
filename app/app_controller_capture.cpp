// Press capture of the rule editor's source (or a marker's input) and shortcut capture through
// the agent's "captureKeys"; the rule's output.

#include "app/app_controller.h"
#include "core/agent_protocol.h"
#include "core/input_id.h"
#include "core/output_mapping.h"
#include "core/rules_snapshot.h"
#include "editor/refusal_texts.h"

#include <QJsonArray>

namespace {

// A press capture gives up after 10 s; the agent must answer a shortcut capture within 12 s.
constexpr qint64 kPressCaptureMs = 10000;
constexpr qint64 kCaptureReplyMs = 12000;
// Matches the CaptureTooMany text; a keyCapture message listing more keys is dropped whole.
constexpr int kMaxCapturedKeys = 4;

// Pairs a capture status with its text in both languages; text() picks one by the window's
// language.
struct StatusText {
    int status;
    const char* russian;
    const char* english;
};

// Statuses of the agent's shortcut capture; any other value reads as cancelled.
const StatusText kStatusTexts[] = {
    {vorna::protocol::CaptureWaiting, "Отпустите удерживаемые клавиши, затем нажмите сочетание", "Release keys already held, then press your shortcut"},
    {vorna::protocol::CaptureCapturing, "Нажмите и отпустите сочетание · Esc отменяет запись", "Press and release the shortcut · Esc cancels"},
    {vorna::protocol::CaptureComplete, "Записано. Нажмите «Выбрать», чтобы использовать в правиле", "Recorded. Choose it to use in the rule"},
    {vorna::protocol::CaptureTimedOut, "Прошло 10 секунд. Попробуйте ещё раз", "Ten seconds elapsed. Try again"},
    {vorna::protocol::CaptureFocusLost, "Запись отменена: окно настройки потеряло фокус", "Capture cancelled: settings lost focus"},
    {vorna::protocol::CaptureTooMany, "Допустимо до четырёх одновременных клавиш. Попробуйте ещё раз", "Up to four simultaneous keys. Try again"},
    {vorna::protocol::CaptureInvalid, "Нажимайте клавиши одновременно; для последовательности используйте макрос",
        "Use simultaneous keys; use a macro for a sequence"},
};
const StatusText kCancelledText{vorna::protocol::CaptureCancelled, "Запись отменена", "Capture cancelled"};

// A linear search; any status not in the table, CaptureCancelled included, gets the cancelled
// text.
const StatusText& statusText(int status)
{
    for (const StatusText& entry : kStatusTexts) {
        if (entry.status == status)
            return entry;
    }
    return kCancelledText;
}

// The keys of a "keyCapture" message when all are distinct keyboard keys, at most four;
// false when the message must be ignored whole.
bool capturedKeys(const QJsonArray& keys, QStringList& out)
{
    // Checked before any key is parsed, so a five-key message appends nothing.
    if (keys.size() > kMaxCapturedKeys)
        return false;
    for (const QJsonValue& key : keys) {
        const QString id = key.toString();
        vorna::core::InputId parsed = 0;
        // A key that does not parse, is not a keyboard key, or repeats an earlier one rejects the
        // message. The partly filled list is then discarded by the caller. An empty array passes
        // with no keys.
        if (!vorna::core::parseInputId(id, parsed) || vorna::core::inputClass(parsed) != vorna::core::kClassKeyboard
            || out.contains(id))
            return false;
        out.append(id);
    }
    return true;
}

const QString kActive = QStringLiteral("active");
const QString kMessage = QStringLiteral("message");

} // namespace

// The source and the new target are parsed together into a throwaway snapshot. On failure a
// refusal is recorded and m_targetId keeps its old value.
void AppController::setTargetId(const QString& id)
{
    vorna::core::RulesSnapshot scratch;
    QString error;
    if (!vorna::core::parseMapping(m_sourceId, id, scratch, error)) {
        refuse(Refusal::Target, editor::refusalInLanguage(error, englishText()));
        return;
    }
    solve(Refusal::Target);
    m_targetId = id;
    outputOption(id);
    emit mappingChanged();
}

void AppController::setCaptureMode(bool enabled)
{
    // Turning capture on while the engine is not compatible falls to the else branch. It shows the
    // engine issue as a notice and leaves capture mode off.
    if (enabled && engineCompatible()) {
        // A press capture and a shortcut capture never run together; beginOutputCapture likewise
        // turns press capture off.
        cancelOutputCapture();
        m_observeHeldBack = false;
        m_captureMode = true;
        m_calibrationCandidate.clear();
        m_captureClock = m_seams.monotonicMs();
        m_pressCaptureDeadline.start(kPressCaptureMs);
    } else {
        if (enabled) {
            m_notice = engineIssue();
            emit libraryChanged();
        }
        m_captureMode = false;
        m_pressCaptureDeadline.stop();
        m_calibrationCandidate.clear();
        calibrationHotspot.clear();
    }
    // Capture mode is one of the observation needs, so whether the agent should observe is decided
    // again here.
    sendObserve();
    emit stateChanged();
}

void AppController::onCaptureTimeout()
{
    // The deadline may fire after the capture already ended, or after it was restarted with a
    // fresh deadline; then nothing happens.
    if (!m_captureMode || !m_pressCaptureDeadline.reached())
        return;
    // The notice is set after this call, because turning capture off never touches the notice.
    setCaptureMode(false);
    m_notice = text("За 10 секунд нажатие не определено. Попробуйте ещё раз.", "No press detected within 10 seconds. Try again.");
    emit libraryChanged();
}

void AppController::beginOutputCapture()
{
    cancelOutputCapture();
    // Without a settings window handle there is nothing to name in the request. Only a message is
    // shown, with active false, and no command is sent.
    if (!engineCompatible() || m_settingsWindow == 0) {
        m_outputCapture = {{kActive, false},
            {kMessage, engineCompatible() ? text("Для записи откройте окно настройки", "Open settings to record a shortcut")
                                          : engineIssue()}};
        emit outputCaptureChanged();
        return;
    }
    setCaptureMode(false);
    if (m_recording)
        stopRecording();
    // Each request gets a fresh number, and handleKeyCapture drops any reply whose number differs.
    // The cancel above already moved the counter once.
    const quint64 request = ++m_captureRequestCounter;
    m_outputCapture = {{kActive, true}, {kMessage, text("Подготовка записи…", "Preparing capture…")}};
    sendCommand({{QStringLiteral("command"), QStringLiteral("captureKeys")},
        {QStringLiteral("request"), QString::number(request)},
        {QStringLiteral("window"), QString::number(static_cast<quint64>(m_settingsWindow))}});
    emit outputCaptureChanged();
    m_captureReplyDeadline.start(kCaptureReplyMs);
}

void AppController::cancelOutputCapture()
{
    // The agent is told to cancel only when a capture was under way. The connected check keeps
    // sendCommand from replacing the status with "unavailable".
    if (!m_outputCapture.isEmpty() && connected())
        sendCommand({{QStringLiteral("command"), QStringLiteral("cancelCaptureKeys")}});
    ++m_captureRequestCounter; // replies to the old request are ignored from now on
    m_captureReplyDeadline.stop();
    m_outputCapture.clear();
    emit outputCaptureChanged();
}

void AppController::onCaptureReplyTimeout()
{
    if (!m_outputCapture.value(kActive).toBool() || !m_captureReplyDeadline.reached())
        return;
    // Cancelling clears the capture state; the message inserted afterwards shows the no-reply text
    // while active reads as false.
    cancelOutputCapture();
    m_outputCapture.insert(kMessage, text("Нет ответа движка. Попробуйте ещё раз", "No reply from the engine. Try again."));
    emit outputCaptureChanged();
}

void AppController::handleKeyCapture(const QJsonObject& message)
{
    bool parsed = false;
    // The request number travels as a decimal string; a reply whose number does not parse is
    // ignored.
    const quint64 request = message.value(QStringLiteral("request")).toString().toULongLong(&parsed);
    // An empty capture state means it was cancelled, so late replies are dropped.
    if (!parsed || request != m_captureRequestCounter || m_outputCapture.isEmpty())
        return;
    const int status = message.value(QStringLiteral("status")).toInt();
    QStringList keys;
    if (!capturedKeys(message.value(QStringLiteral("keys")).toArray(), keys))
        return;
    QStringList labels;
    for (const QString& key : keys)
        labels.append(describeInput(key));
    const StatusText& entry = statusText(status);
    const QString error = message.value(QStringLiteral("error")).toString();
    // An error from the agent replaces the status text.
    QString line = error.isEmpty() ? text(entry.russian, entry.english) : agentText(error);
    const bool held = message.value(QStringLiteral("held")).toBool();
    // Waiting and capturing keep the capture active; for any other status, still-held keys add a
    // request to release them.
    const bool waiting = status == vorna::protocol::CaptureWaiting || status == vorna::protocol::CaptureCapturing;
    if (held && !waiting)
        line += text(" · Отпустите все клавиши", " · Release all keys");
    // Ready only when complete, nothing held and at least one key recorded; a complete capture
    // with a key still down is not ready.
    m_outputCapture = {{kActive, waiting}, {QStringLiteral("held"), held}, {kMessage, line},
        {QStringLiteral("keys"), keys}, {QStringLiteral("label"), labels.join(QStringLiteral(" + "))},
        {QStringLiteral("ready"), status == vorna::protocol::CaptureComplete && !held && !keys.isEmpty()}};
    emit outputCaptureChanged();
}

bool AppController::useOutputCapture()
{
    if (!m_outputCapture.value(QStringLiteral("ready")).toBool())
        return false;
    const QStringList keys = m_outputCapture.value(QStringLiteral("keys")).toStringList();
    // One key is used as its bare id; two keys A and B become "chord:A+B".
    const QString target = keys.size() == 1 ? keys.first() : QStringLiteral("chord:") + keys.join(QLatin1Char('+'));
    vorna::core::RulesSnapshot scratch;
    QString error;
    // Checked here first, so an unusable capture returns false without setTargetId recording a
    // refusal.
    if (!vorna::core::parseMapping(m_sourceId, target, scratch, error))
        return false;
    setTargetId(target);
    // Reports whether the target was actually taken.
    return m_targetId == target;
}
