// What the agent and its clients (the settings window, vornactl) say to each other, declared
// once: the engine that records the codes, the agent that sends them, the window and its QML
// that read them all include this header, so a code, a limit or the version cannot drift
// between two ends. The numbers are on the wire and in stored traces: never renumber them.
#pragma once

#include <QJsonObject>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace vorna::protocol {
Q_NAMESPACE

// ---- Versions ----

// Every request line carries "version": 1; the agent refuses any other.
inline constexpr int kRequestVersion = 1;
// The "agentVersion" this agent reports in "state".
inline constexpr int kAgentVersion = 10;
// Agents up to this "agentVersion" are an older engine: no observation, no configure.
inline constexpr int kOlderEngineVersion = 9;

// ---- Line framing ----

// Longest line in either direction, its "\n" included.
inline constexpr qint64 kMaxLineBytes = 262144;
// A reader's buffer, and the limit it reads a line with: one byte more than the longest line,
// so a line that is too long is seen as too long instead of as one that has not ended yet.
inline constexpr qint64 kReadBufferBytes = kMaxLineBytes + 1;

// ---- Message types: the "type" of every line the agent sends ----

inline constexpr QLatin1String kTypeKey("type");
inline constexpr QLatin1String kStateMessage("state");
inline constexpr QLatin1String kTraceMessage("trace");
inline constexpr QLatin1String kHeldMessage("held");
inline constexpr QLatin1String kKeyCaptureMessage("keyCapture");
// Input events, which agents before observation sent to the window.
inline constexpr QLatin1String kInputMessage("input");

// ---- The last line before the agent closes a connection ----

// {"error": text} without a "type": the answer to a request line that fails the check, and the
// one line a connection gets when the agent will not serve it (all client slots taken, or no
// request in time). Every other line the agent sends has a "type" ("state" carries an "error"
// of its own). The text of such a line; empty for any other.
QString closingErrorText(const QJsonObject& message);

// ---- Records of a trace: "kind" ----

enum RecordKind : std::uint8_t {
    kRecordInput = 0,   // an input as the engine saw it
    kRecordOutput = 1,  // an output the engine sent
    kRecordEngine = 2,  // a trigger, layer or macro event
    kRecordPointer = 3, // pointer movement
    kRecordAction = 4,  // a custom action: its request and its executor's events
    kRecordCursor = 5,  // pointer output
};

// ---- Records of a trace: "result". One name per number, whichever kind carries it ----

enum ResultCode : std::uint8_t {
    kResultPassed = 0,
    kResultSwallowed = 1,    // input; engine: trigger resolved to a block
    kResultSent = 2,
    kResultFailed = 3,       // an output or an action failed or was refused
    kResultLayer = 4,
    kResultMacroRunning = 5,
    kResultCancelled = 6,    // a macro stopped or reset; an action's transfer aborted because the
                             // window changed, or cancelled
    kResultCompleted = 7,    // a trigger resolved to its other target, a macro ended, a paste
                             // finished (clipboard put back, or dropped because it had changed)
    kResultPending = 8,      // trigger pending (slot opened): processed, no new output yet
    kResultQueued = 9,       // an action request queued for the executor, or held until the user
                             // releases modifier keys
    kResultAccepted = 10,    // an action's worker reports success
    kResultStepSent = 11,    // typing progress, paste shortcut submitted
    kResultCommandApplied = 12, // a command took effect: a pointer mode engaged, or a profile
                                // step the engine has applied
};

// ---- Shortcut capture: "status" of a "keyCapture" line (the backend's capture state) ----

enum CaptureStatus : std::uint8_t {
    CaptureIdle = 0,
    CaptureWaiting = 1, // keys held when the capture began must be released first
    CaptureCapturing = 2,
    CaptureComplete = 3,
    CaptureCancelled = 4, // also: the agent ended the capture, or it never started
    CaptureTimedOut = 5,
    CaptureFocusLost = 6,
    CaptureTooMany = 7,
    CaptureInvalid = 8,
};

// The result codes for QML, whose enumerators must begin with a capital letter: the settings
// window registers this as "AgentProtocol.Result", so QML names the codes it tests.
enum class Result {
    Passed = kResultPassed,
    Swallowed = kResultSwallowed,
    Sent = kResultSent,
    Failed = kResultFailed,
    Layer = kResultLayer,
    MacroRunning = kResultMacroRunning,
    Cancelled = kResultCancelled,
    Completed = kResultCompleted,
    Pending = kResultPending,
    Queued = kResultQueued,
    Accepted = kResultAccepted,
    StepSent = kResultStepSent,
    CommandApplied = kResultCommandApplied,
};
Q_ENUM_NS(Result)

// ---- The library the agent runs ----

// SHA-256 of the library's compact JSON (keys in ascending order, the bytes the file holds), as
// 64 lower-case hexadecimal digits: what the agent reports as "documentHash" for the library it
// runs, and what the window compares it with to say "Saved and applied".
QString documentHash(const QJsonObject& library);

// A copy in which no rule of any layer of any profile carries a "name"; everything else as it
// was. Two libraries that differ only by rule names run identically.
QJsonObject stripRuleNames(const QJsonObject& library);

// ---- Which request a state answers: "requestId" ----

// A request may carry "requestId", a text of the client's choosing; the state the agent writes
// in answer to that request carries the same "requestId", and no state it pushes on its own
// carries one. Any state read before the answer was written before the agent read the request,
// so only the answer, and what follows it, tells what became of the request: an error of the
// time before (the chord's stop) is not the request's refusal. Texts longer than this are not
// echoed.
inline constexpr QLatin1String kRequestIdKey("requestId");
inline constexpr qsizetype kMaxRequestIdLength = 64;

// ---- Who paused the mappings: "pausedBy" of "state" ----

// Beside "error" and "configured", which keep their meaning: while the mappings are off because
// someone paused them, and nothing has turned them on, stopped them otherwise or been refused
// since, the state names who paused; otherwise the value is empty. A client says so and how to go
// on, rather than reading the chord's stop as a fault or a pause as nothing at all.
inline constexpr QLatin1String kPausedByKey("pausedBy");
// The user's emergency chord (Ctrl+Alt+Pause or Ctrl+Alt+F12).
inline constexpr QLatin1String kPausedByChord("chord");
// "Pause mappings" in the tray icon's menu.
inline constexpr QLatin1String kPausedByTray("tray");
// A "panic" request that carries "pausedBy": "window": the settings window paused (its pause
// command, or an import, a restore or a macro recording that pauses first).
inline constexpr QLatin1String kPausedByWindow("window");
// A "panic" request that names no sender: vornactl panic, or another program.
inline constexpr QLatin1String kPausedByConsole("console");

// ---- A text action cut short: "textCut" of "state" ----

// A text action's typing stopped before its end tells why in its cancel event ("reason", with
// "progress" and "total" in UTF-16 units), and the state counts such cuts under "textCut":
// {"count": cuts since the agent started, and of the last one "actionName", "reason", "typed" and
// "total"}. A client
// that sees the count grow says so, whichever page it shows: the live view shows only what
// happens while it observes.
inline constexpr QLatin1String kTextCutKey("textCut");
inline constexpr QLatin1String kTextCutReasonKey("reason");
// The foreground window is no longer the one the text was meant for.
inline constexpr QLatin1String kTextCutWindow("window");
// The user pressed Shift, Ctrl, Alt or Win while the text was typed.
inline constexpr QLatin1String kTextCutModifier("modifier");
// The user held a modifier from the start for longer than the wait allows: nothing was typed.
inline constexpr QLatin1String kTextCutNotReleased("notReleased");
// The mappings stopped, were paused or were applied anew while the text was typed.
inline constexpr QLatin1String kTextCutStopped("stopped");
// The user pressed the emergency chord (Ctrl+Alt+F12 or Ctrl+Alt+Pause) while the text was
// typed: its Ctrl and Alt are the chord's, not a modifier typed into the text.
inline constexpr QLatin1String kTextCutChord("chord");

// ---- The agent's last line when it ends on request ----

// Before the agent ends because someone asked it to (a "shutdown" request, Quit in the tray
// icon's menu), every other client gets one line {"error": kShutDownText, "shutDown": true}, so
// that a window says the engine was shut down rather than that it stopped (as after a crash). The
// "error" keeps it a closing line to a client that does not know the key.
inline constexpr QLatin1String kShutDownKey("shutDown");
inline constexpr char kShutDownText[] = "Движок завершён по запросу / The engine was shut down on request";

// ---- Texts the agent sends for a person to read ----

// The texts of custom actions hold both languages in one string: the Russian text, " / ", then
// the English one. The agent's stop and capture texts are Russian only, the core's check texts
// English only.
inline constexpr QLatin1String kLanguageSeparator(" / ");

// What a client shows of an agent text: of a text in both languages the half of the interface's
// language, any other text as it came. The English half is whatever follows the first separator
// after the last Cyrillic letter, so a slash inside either half stays where it is.
QString textInLanguage(const QString& text, bool english);

// Why the profile in force is in force ("contextReason" of "state"). The agent sends the Russian
// text; a switch by window names the window's program after the colon and adds what else of the
// condition matched. A client shows it in its interface's language.
inline constexpr char kReasonAutomatic[] = "Автоматический выбор по приложению";
inline constexpr char kReasonManual[] = "Профиль закреплен вручную";
inline constexpr char kReasonGlobal[] = "Глобальный профиль: условия приложения/окна не совпали";
inline constexpr char kReasonUnderCursor[] = "Окно под курсором: %1";
inline constexpr char kReasonForeground[] = "Активное окно: %1";
inline constexpr char kReasonTitleMatched[] = " · заголовок совпал";
inline constexpr char kReasonClassMatched[] = " · класс совпал";
inline constexpr char kReasonMacro[] = "Макрос закрепил профиль. Применение набора вернёт выбранный режим.";

// The reason in the interface's language; a text that is none of the agent's reasons as it came.
QString contextReasonInLanguage(const QString& reason, bool english);

} // namespace vorna::protocol
