// Text actions in the agent: typed as Unicode key events in steps of at most 16 UTF-16 units
// every 20 ms, or pasted through the clipboard with left Ctrl + V. Every step first checks that
// the target still has the focus and that no modifier is down, and a typing step waits until the
// one before has passed the engine's hook; every key that may be left down is recorded in the
// safety journal first, so the watchdog can release it if the agent dies.
#include "agent/actions/action_executor.h"

#include "agent/actions/action_executor_private.h"
#include "agent/actions/action_texts.h"
#include "agent/actions/text_transfer.h"
#include "engine/mapping/injection_marker.h"
#include "engine/safety/safety_journal.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vorna::actions {
namespace {

constexpr WORD kPasteKey = 0x56; // V

INPUT keyRecord(WORD virtualKey, WORD scan, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    input.ki.time = 0;
    input.ki.dwExtraInfo = static_cast<ULONG_PTR>(vorna::windows::kInjectionMarker);
    return input;
}

INPUT unicodeRecord(ushort unit, bool up)
{
    return keyRecord(0, unit, KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0));
}

UINT send(INPUT* inputs, UINT count)
{
    return SendInput(count, inputs, static_cast<int>(sizeof(INPUT)));
}

std::optional<std::uint64_t> textKeysPassed(const ActionExecutorPrivate& d)
{
    return d.m_userKeys.textKeysPassed ? d.m_userKeys.textKeysPassed() : std::nullopt;
}

// Sends Unicode key records and counts those accepted as on their way to the engine's hook.
UINT sendTextKeys(ActionExecutorPrivate& d, INPUT* records, UINT count)
{
    // Read before the send: a key may pass the hook before SendInput returns.
    const std::optional<std::uint64_t> passed = textKeysPassed(d);
    const ULONGLONG now = GetTickCount64();
    const UINT sent = send(records, count);
    if (passed) {
        d.m_textKeysAwaited = std::max(d.m_textKeysAwaited, *passed) + sent;
        d.m_textKeysSeen = *passed;
        d.m_textKeysStillSince = now;
    }
    return sent;
}

// Whether the keys the text sent so far have passed the engine's hook, or are given up as lost.
bool textKeysThrough(ActionExecutorPrivate& d)
{
    const std::optional<std::uint64_t> passed = textKeysPassed(d);
    if (!passed)
        return true;
    const ULONGLONG now = GetTickCount64();
    if (*passed != d.m_textKeysSeen) {
        d.m_textKeysSeen = *passed;
        d.m_textKeysStillSince = now;
    }
    switch (judgeTextKeys(*passed, d.m_textKeysAwaited, now - d.m_textKeysStillSince)) {
    case TextKeys::OnTheirWay:
        return false;
    case TextKeys::Lost:
        d.m_textKeysAwaited = *passed; // what is lost is no longer waited for
        return true;
    case TextKeys::Passed:
        break;
    }
    return true;
}

} // namespace

void ActionExecutor::startTextTransfer(const vorna::core::ParsedAction& action, const QJsonObject& base)
{
    d->m_target = GetForegroundWindow();
    d->m_paste = action.clipboard;
    d->m_text = d->m_paste ? action.value : toWindowsText(action.value);
    d->m_textEvent = base;
    d->m_position = 0;
    d->m_started = false;
    d->m_aborted = false;
    d->m_cutPending = false;
    d->m_modifierWaitStart = GetTickCount64();
    d->m_stepTimer.start();
    if (userHoldsModifier(d->m_userKeys, d->m_paste))
        emitEvent(d->m_textEvent, kResultQueued, QString::fromUtf8(texts::kReleaseModifiers));
    stepTextTransfer();
}

void ActionExecutor::cutTextTransfer(QLatin1String reason, const QString& detail)
{
    d->m_aborted = true;
    d->m_cutPending = false;
    d->m_stepTimer.stop();
    QJsonObject event = actionEvent(d->m_textEvent, kResultCancelled, detail);
    event.insert(protocol::kTextCutReasonKey, reason);
    event.insert(QStringLiteral("progress"), d->m_position);
    event.insert(QStringLiteral("total"), static_cast<qint64>(d->m_text.size()));
    d->m_text.clear();
    emit result(event);
}

void ActionExecutor::stepTextTransfer()
{
    // Looked at before the user's keys: once the text's keys have passed the engine's hook, so
    // has every press that came before them in the input stream, and it is counted.
    const bool keysThrough = textKeysThrough(*d);
    const QString detail = QString::fromUtf8(texts::kTargetChanged);
    const bool held = userHoldsModifier(d->m_userKeys, d->m_paste);
    if (d->m_cutPending) {
        if (!held)
            cutTextTransfer(protocol::kTextCutModifier, detail);
        return;
    }
    // Counted presses, not only what is held at this look: a Shift for one capital letter is
    // often down and up again between two steps.
    const std::uint64_t presses = userModifierPresses(d->m_userKeys);
    const bool pressed = held || (d->m_started && presses != d->m_modifierPressesAtStart);
    const StepVerdict verdict = judgeTextStep(GetForegroundWindow() == d->m_target, d->m_aborted, d->m_started, pressed,
        GetTickCount64() - d->m_modifierWaitStart);
    if (verdict == StepVerdict::Wait)
        return; // wait for the release, at most 2 s
    if (verdict == StepVerdict::CutModifier) {
        // Nothing more is typed. Why is said once every modifier is up: the emergency chord's
        // Ctrl and Alt are pressed first, and the chord, not they, is what stopped the text.
        d->m_cutPending = true;
        if (!held)
            cutTextTransfer(protocol::kTextCutModifier, detail);
        return;
    }
    if (verdict != StepVerdict::Go) {
        cutTextTransfer(cutReason(verdict), detail);
        return;
    }
    // The next step goes once the one before has passed: a press that came after it is then
    // behind one step at most, and is seen before another goes.
    if (d->m_started && !d->m_paste && !keysThrough)
        return;
    if (!d->m_started)
        d->m_modifierPressesAtStart = presses;
    d->m_started = true;
    if (d->m_paste)
        pasteStep();
    else
        typingStep();
}

void ActionExecutor::typingStep()
{
    const int n = typingStepLength(d->m_text, d->m_position);
    if (n <= 0) {
        d->m_stepTimer.stop();
        d->m_text.clear();
        return;
    }
    vorna::windows::SafetyJournalView* journal = d->m_journal;
    std::array<INPUT, 2 * kUnitsPerStep> records{};
    for (int k = 0; k < n; ++k) {
        const ushort unit = d->m_text.at(d->m_position + k).unicode();
        records[2 * k] = unicodeRecord(unit, false);
        records[2 * k + 1] = unicodeRecord(unit, true);
        if (journal != nullptr)
            journal->exchangeUnicodeSlot(static_cast<std::uint32_t>(k), unit);
    }
    SetLastError(0);
    const UINT sent = sendTextKeys(*d, records.data(), static_cast<UINT>(2 * n));
    const DWORD error = GetLastError();

    // An odd count means the down of unit sent/2 went out without its up.
    const int openUnit = (sent % 2 == 1) ? static_cast<int>(sent / 2) : -1;
    if (journal != nullptr) {
        for (int k = 0; k < n; ++k) {
            if (k != openUnit)
                journal->exchangeUnicodeSlot(static_cast<std::uint32_t>(k), 0);
        }
    }
    if (openUnit >= 0 && sendTextKeys(*d, &records[sent], 1) == 1 && journal != nullptr)
        journal->exchangeUnicodeSlot(static_cast<std::uint32_t>(openUnit), 0);

    if (sent == static_cast<UINT>(2 * n)) {
        d->m_position += n;
        QJsonObject event = actionEvent(d->m_textEvent, kResultStepSent, QString::fromUtf8(texts::kUnicodeSent));
        event.insert(QStringLiteral("progress"), d->m_position);
        event.insert(QStringLiteral("total"), static_cast<qint64>(d->m_text.size()));
        if (d->m_position >= d->m_text.size()) {
            d->m_stepTimer.stop();
            d->m_text.clear();
        }
        emit result(event);
        return;
    }
    d->m_stepTimer.stop();
    d->m_text.clear();
    emitEvent(d->m_textEvent, kResultFailed, QString::fromUtf8(texts::kPartiallySent), error);
}

void ActionExecutor::pasteStep()
{
    d->m_stepTimer.stop();
    const QString pasteFailed = QString::fromUtf8(texts::kPasteFailed);
    if (d->m_userKeys.holds(kPasteKey)) {
        d->m_text.clear();
        emitEvent(d->m_textEvent, kResultFailed, pasteFailed);
        return;
    }
    if (!snapshotClipboard(d->m_text)) {
        finishPaste();
        d->m_text.clear();
        emitEvent(d->m_textEvent, kResultFailed, pasteFailed);
        return;
    }
    const quint32 generation = ++d->m_pasteGeneration;
    std::array<INPUT, 4> records = {keyRecord(VK_LCONTROL, 0, 0), keyRecord(kPasteKey, 0, 0),
                                    keyRecord(kPasteKey, 0, KEYEVENTF_KEYUP), keyRecord(VK_LCONTROL, 0, KEYEVENTF_KEYUP)};
    vorna::windows::SafetyJournalView* journal = d->m_journal;
    const auto mark = [journal](WORD key, std::uint32_t held) {
        if (journal != nullptr)
            journal->exchangeTextHeldKey(key, held);
    };
    mark(VK_LCONTROL, 1);
    mark(kPasteKey, 1);
    const UINT sent = send(records.data(), static_cast<UINT>(records.size()));
    switch (sent) {
    case 4:
        mark(VK_LCONTROL, 0);
        mark(kPasteKey, 0);
        QTimer::singleShot(kPasteRestoreMs, Qt::PreciseTimer, this, [this, generation] {
            if (d->m_pasteGeneration == generation)
                finishPaste();
        });
        d->m_text.clear();
        d->m_pendingPaste = d->m_textEvent;
        {
            QJsonObject event = actionEvent(d->m_textEvent, kResultStepSent, QString::fromUtf8(texts::kPasteSubmitted));
            event.insert(QStringLiteral("final"), false);
            emit result(event);
        }
        return;
    case 2: // both keys down, neither up
        if (send(&records[2], 1) == 1)
            mark(kPasteKey, 0);
        if (send(&records[3], 1) == 1)
            mark(VK_LCONTROL, 0);
        break;
    case 1:
    case 3:
        mark(kPasteKey, 0);
        if (send(&records[3], 1) == 1)
            mark(VK_LCONTROL, 0);
        break;
    default:
        mark(VK_LCONTROL, 0);
        mark(kPasteKey, 0);
        break;
    }
    finishPaste();
    d->m_text.clear();
    emitEvent(d->m_textEvent, kResultFailed, pasteFailed);
}

void ActionExecutor::releaseHeldUnicode()
{
    vorna::windows::SafetyJournalView* journal = d->m_journal;
    if (journal == nullptr)
        return;
    for (std::uint32_t slot = 0; slot < vorna::windows::kSafetyJournalUnicodeSlots; ++slot) {
        const std::uint32_t unit = journal->unicodeSlot(slot);
        if (unit == 0)
            continue;
        INPUT up = unicodeRecord(static_cast<ushort>(unit), true);
        if (sendTextKeys(*d, &up, 1) == 1)
            journal->exchangeUnicodeSlot(slot, 0);
    }
}

} // namespace vorna::actions
