#pragma once

// The settings window's end of the agent pipe as plain functions: request lines, the reader's
// limits, what a "state" message changes in the window, the status line, when observation is
// asked for, and whether the agent now runs the edited library. The controller's agent-link
// part file owns the socket and the timers and only applies what these decide.

#include "core/pipe_server_user.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>

namespace app {

// The GUI thread waits at most this long for one connection attempt.
inline constexpr int kAgentConnectTimeoutMs = 100;
inline constexpr int kAgentReconnectIntervalMs = 1000;

// What the status says while no state message of the agent explains more. Connecting is the
// status field's initial value. OtherUser: another user's program answers on the agent's name;
// it is sent nothing, and the usual retry goes on.
enum class LinkStatus { Connecting, Connected, Disconnected, Unavailable, StartFailed, OtherUser };

// The link status in the interface's language.
QString linkStatusText(LinkStatus status, bool english);

inline const QString kSavedAndAppliedRu = QStringLiteral("Сохранено и применено");
inline const QString kSavedAndAppliedEn = QStringLiteral("Saved and applied");

// A text the agent sent for a person (its state's "error", a capture refusal, its reason for not
// starting) in the interface's language: the agent's and the engine's own texts, the core's
// refusals and the two-language texts of custom actions each worded in it; anything else as it
// came.
QString agentTextInLanguage(const QString& text, bool english);

// One request line: the command with "version" 1, compact, and "\n".
QByteArray agentRequestLine(QJsonObject command);

// ---- A link on trial ----

// After the agent turned the window away, the next connection may be one more over its limit
// of clients: the agent greets it and answers its first line like any other, and only then
// says why and closes it. Such a link asks for the state this many times and counts as made
// once every answer is in besides the greeting; a connection over the limit never gets that far,
// so the window does not show itself connected for a moment on every retry.
inline constexpr int kTrialStateRequests = 2;

// Whether `statesRead` state messages on a link on trial prove that the agent serves it.
inline bool trialLinkServed(int statesRead)
{
    return statesRead > kTrialStateRequests;
}

// ---- Reader ----

enum class ReaderStep {
    ReadLine, // a whole line is buffered
    Wait,     // part of a line; more will come
    Abort,    // the read buffer is full without a line end: nothing more can arrive
};

// What the reader does with the bytes the socket holds. Without the abort a line longer than
// the buffer would stall the link for good: the socket stops reading once its buffer is full.
ReaderStep readerStep(bool lineAvailable, qint64 bytesAvailable);

// A line taken with a limit of protocol::kReadBufferBytes that breaks the line limit (it may also
// have been cut off by that limit).
bool agentLineTooLong(const QByteArray& line);

// The line as a JSON object; anything that is not one gives an empty object.
QJsonObject parseAgentLine(const QByteArray& line);

// ---- State messages ----

// What the window knows when a state message arrives.
struct LinkFacts {
    bool connected = false;
    bool observeSent = false;
    bool english = false;
    bool neverEnabled = false; // the library not sent on this link: paused since the agent started
};

// Everything a "state" message sets, in the window's terms.
struct StateUpdate {
    bool active = false;
    bool applying = false;
    bool observing = false;         // only while the window's observe request is in force
    int trialSeconds = 0;
    bool observeSent = false;       // cleared when the agent no longer observes
    bool armed = false;
    bool dropPendingHash = false;   // nothing configured, or an error: no apply will be confirmed
    QVariantList deviceList;
    int agentVersion = 0;
    QVariantMap diagnostics;
    bool foregroundElevated = false;
    bool olderEngine = false;       // not connected, or version 9 or lower
    QString activeProfile;          // the profile, layer and reason in force, as the agent sent them
    QString activeLayer;
    QString contextReason;
    QString activeDescription;      // the three joined, the reason in the interface's language
    bool observeHeldBack = false;   // the agent refused to observe: do not ask again
    QString statusLine;             // from the status table; the older-engine text replaces it
    qint64 textCuts = -1;           // text actions the agent cut short since it started; -1 unknown
    QJsonObject textCut;            // the agent's "textCut": the count and the last one cut
};

StateUpdate interpretState(const QJsonObject& message, const LinkFacts& facts);

// What the window says of a text action cut short (the agent's "textCut"): how far it came and
// why, so that a text that stops halfway is never left for the user to find missing; and, from
// the second on, how many times that text was cut.
QString textCutNotice(const QJsonObject& textCut, bool english, qint64 times = 1);

// The cuts of each text action the window has said on this link. Every cut leaves a notice that
// stays until closed: the cuts of one text are said in one notice that counts them, so that thirty
// cuts never stand between the user and the newest notice.
struct TextCutTally {
    QHash<QString, qint64> times; // per action name
    QHash<QString, QString> said; // the notice last said for it
};

struct TextCutSaying {
    QString notice;   // what to say now
    QString replaces; // the earlier notice of the same text, which goes; empty when none
};

// Counts `newCuts` more cuts (the growth of the agent's count since its last state) for the text
// action the agent names as the last one cut, and words their notice. Between two states the
// agent names only the last cut, so a growth of several is counted to it: cuts that fast are
// almost always of one text.
TextCutSaying sayTextCut(TextCutTally& tally, const QJsonObject& textCut, qint64 newCuts, bool english);

// "profile · layer · reason", the agent's reason in the interface's language.
QString activeDescription(const QString& profile, const QString& layer, const QString& reason, bool english);

// The first row of the status table that holds; the agent's error in the interface's language
// when it carries both. A pause comes first: who paused and how to go on, where the chord's stop
// would read like a fault and the other pauses would say nothing of it.
struct StatusFacts {
    bool foregroundElevated = false;
    QString error;
    bool pending = false;
    int trialSeconds = 0;
    bool active = false;
    bool observing = false;
    bool configured = false;
    int ruleCount = 0;
    QString pausedBy; // who paused, as the agent names it ("chord", "tray", "window", "console")
    bool neverEnabled = false; // the window has not sent the library to this agent since it linked
};

QString statusLine(const StatusFacts& facts, bool english);

// The final status: the older-engine text replaces the line, and a start-up load problem is
// appended to whatever is shown.
QString composeStatus(const QString& line, bool olderEngine, const QString& engineIssue, const QString& loadProblem);

// ---- The answer to an apply ----

// The apply whose outcome the window waits for: the "requestId" it sent with it, and whether the
// agent's answer to it has come.
struct ApplyWait {
    QString requestId; // empty: no apply awaited
    bool answered = false;
};

enum class ApplyAnswer {
    Unknown,  // says nothing of the apply: sent before the agent read it, or its library is still on its way
    OnItsWay, // the answer: the library is handed to the engine, which has not yet taken it
    Taken,    // the library is in force, or nothing is on its way any more and nothing went wrong
    Refused,  // the agent refused it, or the engine did not take it: "error" says why
};

// What a state says of the awaited apply. Every state the window reads before the agent's answer
// was written before the agent read the apply: an error there (the emergency chord's stop) is of
// the time before, and a re-enable that then works is no refusal. From the answer on, a state
// tells of the library the apply handed over.
ApplyAnswer judgeApplyAnswer(const QJsonObject& message, const ApplyWait& wait);

// ---- Has the agent taken the edits? ----

struct AppliedFacts {
    bool dirty = false;
    QString pendingHash;           // the last automatic apply's hash
    QString lastSentHash;
    QJsonObject lastSentStripped;  // the library last sent, without rule names
};

enum class HashVerdict {
    NotJudged,  // applying, an error, or nothing unapplied
    Different,  // the agent runs something else
    Applied,    // the edits are in force: no longer dirty
    Confirmed,  // and it is the automatic apply awaited: tell the user
};

// Compares the agent's "documentHash" with the library's own hash, or with the last-sent hash
// when the library differs from what was sent only by rule names.
HashVerdict judgeDocumentHash(const QJsonObject& message, const QJsonObject& library, const AppliedFacts& facts);

// ---- Bringing the agent back ----

// A started agent that neither answers nor says why it cannot start within this time is taken
// for failed. Its own start waits up to two seconds for its watchdog; an agent that answers
// later is still linked by the next reconnect tick.
inline constexpr qint64 kAgentStartLimitMs = 10000;

// Why no agent answers, as far as the window knows.
enum class AgentAbsence {
    Unknown,     // not linked yet, or the link has only just dropped
    Starting,    // a start is under way and its agent has not answered yet
    Ended,       // the agent the window was linked to is gone
    ShutDown,    // the agent the window was linked to ended because someone asked it to
    StartFailed, // the last start brought no agent
};

// What happened and how to bring the agent back, for the status explanation while no agent
// answers. `reason` says why the last start failed, in one language or in both (as the agent's
// texts do); it is shown in the interface's.
QString absenceText(AgentAbsence absence, const QString& reason, bool english);

struct StartJudgement {
    bool failed = false;
    QString reason; // as absenceText takes it
};

// A start the window waits for has failed once the started program said why on its standard
// error (the agent's "Agent: ..." line before it ends), or once it said nothing and has not
// answered within kAgentStartLimitMs.
StartJudgement judgeAgentStart(qint64 elapsedMs, const QByteArray& errorOutput);

// ---- Observation ----

struct ObserveNeeds {
    bool livePage = false;
    bool liveEnabled = false;
    bool observationWanted = false;
    bool captureMode = false;
    bool recording = false;
    bool outputCaptureActive = false;
    bool outputCaptureHeld = false;
};

bool observationWanted(const ObserveNeeds& needs);

enum class ObserveAction { None, SendOn, SendOff };

// An observe request is written once and not repeated until something withdrew it; an agent
// that refused (held back) is not asked again; an older engine is never asked.
ObserveAction observeAction(bool wanted, bool connected, int agentVersion, bool heldBack, bool sent);

} // namespace app
