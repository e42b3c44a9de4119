// The executor's state, in one record behind its pointer.
#pragma once

#include "agent/actions/action_executor.h"
#include "agent/actions/action_results.h"
#include "agent/actions/text_transfer.h"
#include "platform/win32.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <vector>

namespace vorna::actions {

// One saved clipboard format: a private copy that the clipboard takes back on restore.
struct ClipboardSnapshotEntry {
    UINT format = 0;
    HGLOBAL data = nullptr; // null once the clipboard owns it again
};

inline constexpr int kMaxSnapshotFormats = 32;
inline constexpr SIZE_T kMaxSnapshotBytes = 4u * 1024 * 1024;
inline constexpr int kWorkerKillMs = 5000;
inline constexpr int kStopWaitMs = 500;
inline constexpr int kPasteRestoreMs = 400;
inline constexpr int kRestoreRetryMs = 50;
inline constexpr int kStepMs = 20;

struct ActionExecutorPrivate {
    explicit ActionExecutorPrivate(ActionExecutor* owner) : m_owner(owner) {}

    ActionExecutor* m_owner;
    QTimer m_stepTimer;
    // Rate window and modifier wait run on the system tick (GetTickCount64), which tests step.
    StartWindow m_rateWindow;
    QList<QProcess*> m_workers;
    QString m_text;
    QJsonObject m_textEvent;
    QJsonObject m_pendingPaste;
    int m_position = 0;
    ULONGLONG m_modifierWaitStart = 0;
    bool m_started = false;
    bool m_aborted = false;
    // The user's modifier presses counted when typing began: any later one stops the text.
    std::uint64_t m_modifierPressesAtStart = 0;
    // Typing stopped for a modifier the user pressed; the cut is said once every modifier is up.
    bool m_cutPending = false;
    // The text's own keys on their way (UserKeys::textKeysPassed): the count once every key sent
    // has passed, the count last seen, and since when it has not moved.
    std::uint64_t m_textKeysAwaited = 0;
    std::uint64_t m_textKeysSeen = 0;
    ULONGLONG m_textKeysStillSince = 0;
    bool m_paste = false;
    HWND m_target = nullptr;
    HWND m_clipboardOwner = nullptr;
    std::vector<ClipboardSnapshotEntry> m_snapshot;
    DWORD m_snapshotSequence = 0;
    bool m_snapshotHeld = false;
    bool m_clipboardEmptied = false;
    QTimer m_restoreTimer;
    quint32 m_pasteGeneration = 0;
    vorna::windows::SafetyJournalView* m_journal = nullptr;
    // Until the agent hands in the engine's view, the system's key state, which counts no presses.
    UserKeys m_userKeys{[](int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; },
        [](int) { return std::uint64_t{0}; }};
    bool m_oleInitialized = false;
};

} // namespace vorna::actions
