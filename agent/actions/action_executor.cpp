// The executor's life, its entry points and the checks every action passes first.
#include "agent/actions/action_executor.h"

#include "agent/actions/action_executor_private.h"
#include "agent/actions/action_texts.h"

namespace vorna::actions {

// The step timer drives stepTextTransfer every kStepMs (20 ms) and the restore timer retries
// finishPaste every kRestoreRetryMs (50 ms); the rate window starts counting from construction.
ActionExecutor::ActionExecutor(QObject* parent) : QObject(parent), d(new ActionExecutorPrivate(this))
{
    d->m_rateWindow.startMs = GetTickCount64();
    d->m_stepTimer.setInterval(kStepMs);
    connect(&d->m_stepTimer, &QTimer::timeout, this, &ActionExecutor::stepTextTransfer);
    // OleUninitialize is only called in the destructor when this call succeeded, keeping the
    // initialize and uninitialize calls paired.
    d->m_oleInitialized = SUCCEEDED(OleInitialize(nullptr));
    // A message-only window that owns the clipboard while a paste runs; never shown.
    d->m_clipboardOwner = CreateWindowExW(0, L"STATIC", L"Vorna Text Transfer", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
    d->m_restoreTimer.setInterval(kRestoreRetryMs);
    connect(&d->m_restoreTimer, &QTimer::timeout, this, &ActionExecutor::finishPaste);
}

ActionExecutor::~ActionExecutor()
{
    // Runs first, while the clipboard owner window and OLE still exist: it reports a running text
    // as cut, kills the workers and ends any paste.
    finishText(true);
    if (d->m_clipboardOwner != nullptr)
        DestroyWindow(d->m_clipboardOwner);
    if (d->m_oleInitialized)
        OleUninitialize();
    freeSnapshot();
    delete d;
}

void ActionExecutor::setSafetyJournal(vorna::windows::SafetyJournalView* journal)
{
    d->m_journal = journal;
}

void ActionExecutor::setUserKeys(UserKeys keys)
{
    d->m_userKeys = std::move(keys);
}

void ActionExecutor::emitEvent(const QJsonObject& base, int result, const QString& detail, qint64 error)
{
    emit this->result(actionEvent(base, result, detail, error));
}

void ActionExecutor::execute(const vorna::core::ParsedAction& action, const QJsonObject& trigger)
{
    // Only triggers of phase 0 (or with no phase) run an action; any other phase returns without
    // an event.
    if (trigger.value(QStringLiteral("phase")).toInt(0) != 0)
        return;
    QJsonObject base = trigger;
    base.insert(QStringLiteral("actionName"), action.name);

    const quint64 window = parseWindowText(trigger.value(QStringLiteral("window")).toString());
    // The window recorded with the trigger must still be in front; a 0 means none was in front,
    // which is reported separately from a change.
    if (window == 0 || window != reinterpret_cast<quint64>(GetForegroundWindow())) {
        emitEvent(base, kResultCancelled, QString::fromUtf8(window == 0 ? texts::kNoWindowInFront : texts::kWindowChanged));
        return;
    }

    if (action.type == static_cast<quint32>(vorna::core::ActionType::Text)) {
        // A text stopped for a modifier is over: its cut is said now, and the new one may run.
        if (d->m_cutPending)
            cutTextTransfer(protocol::kTextCutModifier, QString::fromUtf8(texts::kTargetChanged));
        // Only one text at a time: a running step timer, or a clipboard snapshot still waiting for
        // restore, refuses the new one as busy.
        if (d->m_stepTimer.isActive() || d->m_snapshotHeld) {
            emitEvent(base, kResultFailed, QString::fromUtf8(texts::kTextBusy));
            return;
        }
        if (GetForegroundWindow() == nullptr) {
            emitEvent(base, kResultFailed, QString::fromUtf8(texts::kNoTargetWindow));
            return;
        }
        startTextTransfer(action, base);
        return;
    }

    // Text actions skip this check; every other type counts against the rate window, together with
    // the number of workers still running.
    if (!admitExternalStart(d->m_rateWindow, GetTickCount64(), static_cast<int>(d->m_workers.size()))) {
        emitEvent(base, kResultFailed, QString::fromUtf8(texts::kRateLimit));
        return;
    }
    launchWorker(action, trigger, base);
}

void ActionExecutor::finishText(bool stopWorkers, QLatin1String reason)
{
    // A text a modifier already stopped keeps that reason, unless the modifiers were the
    // emergency chord's.
    if (d->m_cutPending && reason != protocol::kTextCutChord)
        cutTextTransfer(protocol::kTextCutModifier, QString::fromUtf8(texts::kTargetChanged));
    else if (d->m_stepTimer.isActive())
        cutTextTransfer(reason, QString());
    if (stopWorkers) {
        // The list is copied and cleared first, and each worker is disconnected before the kill,
        // so a dying worker reports nothing and cannot touch the list.
        const QList<QProcess*> workers = d->m_workers;
        d->m_workers.clear();
        for (QProcess* process : workers) {
            disconnect(process, nullptr, this, nullptr);
            process->kill();
            // Waits at most kStopWaitMs (500 ms) per worker, so stopping three hung workers blocks
            // for up to 1.5 s.
            process->waitForFinished(kStopWaitMs);
            process->deleteLater();
        }
    }
    // Cleared before the emit, so a slot that reacts to the event finds no pending paste and
    // cannot report it twice.
    if (!d->m_pendingPaste.isEmpty()) {
        const QJsonObject pending = d->m_pendingPaste;
        d->m_pendingPaste = QJsonObject();
        emitEvent(pending, kResultCancelled);
    }
    // Any Unicode key still recorded as down in the journal gets its up sent here.
    releaseHeldUnicode();
    finishPaste();
}

void ActionExecutor::cancelOperation(const QString& operation)
{
    if (operation.isEmpty())
        return;
    if (d->m_textEvent.value(QStringLiteral("operation")).toVariant().toString() == operation)
        finishText(false);
    const QList<QProcess*> workers = d->m_workers;
    for (QProcess* process : workers) {
        // Killed but neither disconnected nor taken off the list, unlike finishText, so the
        // worker's own handlers still see its end.
        if (process->property("operation").toString() == operation)
            process->kill();
    }
}

} // namespace vorna::actions
