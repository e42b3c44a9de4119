/*
 * Holds the settings window's side of the agent link as pure functions: framing and parsing lines,
 * reading a state message into a StateUpdate and its status line, judging whether an apply was
 * answered and whether the agent runs the edited library, the texts shown when the agent is absent
 * or cut a text short, and when to send observe on or off. Nothing here touches a socket; the
 * caller feeds in messages and facts and acts on the returned values. Every user text comes in
 * Russian or English, chosen by an english flag.
 */
#include "app/agent_link.h"

#include "agent/tray/tray_texts.h"
#include "core/agent_protocol.h"
#include "core/agent_texts.h"
#include "editor/count_words.h"
#include "editor/refusal_texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

namespace app {

QString agentTextInLanguage(const QString& text, bool english)
{
    // Texts are tried in order: the agent's own table, then the refusal texts, then the general
    // protocol translation; a refusal lookup that returns its input unchanged counts as no match.
    if (const std::optional<QString> agents = vorna::protocol::agentTextInLanguage(text, english))
        return *agents;
    const QString refusal = editor::refusalInLanguage(text, english);
    return refusal != text ? refusal : vorna::protocol::textInLanguage(text, english);
}

QByteArray agentRequestLine(QJsonObject command)
{
    // The version key is set last, so it overwrites any version the caller put into the command.
    command.insert(QStringLiteral("version"), vorna::protocol::kRequestVersion);
    return QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
}

ReaderStep readerStep(bool lineAvailable, qint64 bytesAvailable)
{
    if (lineAvailable)
        return ReaderStep::ReadLine;
    // With no complete line buffered, reaching kReadBufferBytes aborts the link; fewer bytes wait
    // for more.
    return bytesAvailable >= vorna::protocol::kReadBufferBytes ? ReaderStep::Abort : ReaderStep::Wait;
}

bool agentLineTooLong(const QByteArray& line)
{
    return line.size() > vorna::protocol::kMaxLineBytes;
}

QJsonObject parseAgentLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Bad JSON and valid JSON that is not an object both give an empty object, so a caller cannot
    // tell them from an empty message.
    return error.error == QJsonParseError::NoError && document.isObject() ? document.object() : QJsonObject();
}

QString linkStatusText(LinkStatus status, bool english)
{
    struct Text {
        LinkStatus status;
        const char* russian;
        const char* english;
    };
    static const Text texts[] = {
        {LinkStatus::Connecting, "Подключение к движку…", "Connecting to the engine…"},
        {LinkStatus::Connected, "На паузе · назначение включается вручную", "Paused · mappings are enabled by hand"},
        {LinkStatus::Disconnected, "Нет связи с движком", "Engine disconnected"},
        {LinkStatus::Unavailable, "Движок недоступен. Перезапустите настройки.",
            "Engine unavailable. Restart the settings window."},
        {LinkStatus::StartFailed, "Не удалось запустить движок", "Could not start the engine"},
        {LinkStatus::OtherUser, "Имя движка занято программой другого пользователя", vorna::core::kNameHeldByOtherUser},
    };
    // A status missing from the table gives an empty text.
    for (const Text& text : texts) {
        if (text.status == status)
            return QString::fromUtf8(english ? text.english : text.russian);
    }
    return {};
}

namespace {

// The agent's own counters, plus what the diagnostics page shows about the agent's state.
QVariantMap diagnosticsOf(const QJsonObject& message)
{
    // The agent's diagnostics object is copied key for key, and the top-level fields below are
    // added, overwriting any key of the same name.
    QVariantMap diagnostics = message.value(QStringLiteral("diagnostics")).toObject().toVariantMap();
    diagnostics.insert(QStringLiteral("watchdogPid"), message.value(QStringLiteral("watchdogPid")).toDouble());
    diagnostics.insert(QStringLiteral("contextAvailable"), message.value(QStringLiteral("contextAvailable")).toBool());
    // Only whether an error is present goes to diagnostics, not its text.
    diagnostics.insert(QStringLiteral("engineErrorPresent"), !message.value(QStringLiteral("error")).toString().isEmpty());
    diagnostics.insert(QStringLiteral("foregroundElevated"), message.value(QStringLiteral("foregroundElevated")).toBool());
    diagnostics.insert(QStringLiteral("foregroundExecutable"),
                       message.value(QStringLiteral("foregroundExecutable")).toString());
    diagnostics.insert(QStringLiteral("foregroundElevationProbable"),
                       message.value(QStringLiteral("foregroundElevationProbable")).toBool());
    diagnostics.insert(QStringLiteral("foregroundIntegrityError"),
                       message.value(QStringLiteral("foregroundIntegrityError")).toInt());
    return diagnostics;
}

} // namespace

StateUpdate interpretState(const QJsonObject& message, const LinkFacts& facts)
{
    auto flag = [&message](const char* key) { return message.value(QLatin1String(key)).toBool(); };
    auto number = [&message](const char* key) { return message.value(QLatin1String(key)).toInt(); };
    auto text = [&message](const char* key) { return message.value(QLatin1String(key)).toString(); };

    StateUpdate update;
    update.active = flag("active");
    update.applying = flag("pending");
    // Observation counts only when this window asked for it: an agent observing for another client
    // reports observing, but observeSent false keeps it off here.
    update.observing = facts.observeSent && flag("observing");
    // trialSeconds reads 0 when the key is missing or not a number.
    update.trialSeconds = number("trialSeconds");
    update.observeSent = facts.observeSent && flag("observing");
    update.armed = flag("configured");
    const QString error = text("error");
    // The hash awaited from an apply is dropped once the agent reports nothing configured or any
    // error.
    update.dropPendingHash = !update.armed || !error.isEmpty();
    update.deviceList = message.value(QStringLiteral("devices")).toArray().toVariantList();
    update.agentVersion = number("agentVersion");
    update.diagnostics = diagnosticsOf(message);
    // An elevated foreground window is flagged only when the agent itself is not elevated.
    update.foregroundElevated = flag("foregroundElevated") && !flag("agentElevated");
    // An unconnected link counts as an older engine too, which turns observation off in the
    // update.
    update.olderEngine = !facts.connected || update.agentVersion <= vorna::protocol::kOlderEngineVersion;
    if (update.olderEngine) {
        update.observeSent = false;
        update.observing = false;
    }
    update.activeProfile = text("profileName");
    update.activeLayer = text("layerName");
    update.contextReason = text("contextReason");
    update.activeDescription = activeDescription(update.activeProfile, update.activeLayer, update.contextReason, facts.english);
    // Observation counts as held back when the agent is not observing and reports an error.
    update.observeHeldBack = !flag("observing") && !error.isEmpty();

    StatusFacts status;
    status.pausedBy = message.value(vorna::protocol::kPausedByKey).toString();
    status.foregroundElevated = update.foregroundElevated;
    status.error = error;
    status.pending = update.applying;
    status.trialSeconds = update.trialSeconds;
    status.active = update.active;
    // The status row judges observation as the message set it, before an older engine ends it.
    status.observing = facts.observeSent && flag("observing");
    status.configured = update.armed;
    status.ruleCount = number("ruleCount");
    status.neverEnabled = facts.neverEnabled;
    update.statusLine = statusLine(status, facts.english);
    const QJsonValue textCut = message.value(vorna::protocol::kTextCutKey);
    if (textCut.isObject()) {
        update.textCut = textCut.toObject();
        // textCuts is the agent's running count since it started; without a textCut object both
        // fields keep StateUpdate's defaults.
        update.textCuts = update.textCut.value(QStringLiteral("count")).toInteger();
    }
    return update;
}

QString textCutNotice(const QJsonObject& textCut, bool english, qint64 times)
{
    struct Reason {
        QLatin1String reason;
        const char* russian;
        const char* english;
    };
    static const Reason kReasons[] = {
        {vorna::protocol::kTextCutModifier, "Во время ввода была нажата клавиша Shift, Ctrl, Alt или Win.",
            "Shift, Ctrl, Alt or Win was pressed while it was being typed."},
        {vorna::protocol::kTextCutWindow, "Активное окно сменилось.", "The active window changed."},
        {vorna::protocol::kTextCutNotReleased, "Shift, Ctrl, Alt или Win не отпущены за 2 с после сочетания.",
            "Shift, Ctrl, Alt or Win was not released within 2 s of the shortcut."},
        {vorna::protocol::kTextCutStopped, "Назначения остановлены или применены заново.",
            "Mappings were stopped or applied again."},
        {vorna::protocol::kTextCutChord, "Нажато аварийное сочетание Ctrl+Alt+F12 (или Ctrl+Alt+Pause).",
            "The emergency chord Ctrl+Alt+F12 (or Ctrl+Alt+Pause) was pressed."},
    };
    auto tr = [english](const char* ru, const char* en) { return QString::fromUtf8(english ? en : ru); };
    const QLocale locale(english ? QLocale::English : QLocale::Russian);
    const QString name = textCut.value(QStringLiteral("actionName")).toString();
    const qint64 typed = textCut.value(QStringLiteral("typed")).toInteger();
    const qint64 total = textCut.value(QStringLiteral("total")).toInteger();
    // With nothing typed the notice gives only the name, without counts: typed 3 of total 10 reads
    // "3 of 10 characters" in the locale's number format, typed 0 reads "was not typed".
    QString notice = typed > 0
        ? tr("Текст «%1» введён не полностью: %2 из %3 знаков.", "Text “%1” was typed only in part: %2 of %3 characters.")
              .arg(name, locale.toString(typed), locale.toString(total))
        : tr("Текст «%1» не введён.", "Text “%1” was not typed.").arg(name);
    // An unknown or missing reason adds nothing, and the notice ends at its first sentence.
    const QString reason = textCut.value(vorna::protocol::kTextCutReasonKey).toString();
    for (const Reason& known : kReasons) {
        if (reason == known.reason) {
            notice += QLatin1Char(' ') + tr(known.russian, known.english);
            break;
        }
    }
    // The repeat sentence appears only from the second cut on; countText picks the word form from
    // the count.
    if (times > 1) {
        static const editor::CountForms kTimes{QStringLiteral("раз"), QStringLiteral("раза"), QStringLiteral("раз"),
            QStringLiteral("time"), QStringLiteral("times")};
        notice += QLatin1Char(' ')
            + tr("Ввод этого текста прерван уже %1.", "This text has been cut short %1.")
                  .arg(editor::countText(times, kTimes, english));
    }
    return notice;
}

TextCutSaying sayTextCut(TextCutTally& tally, const QJsonObject& textCut, qint64 newCuts, bool english)
{
    const QString name = textCut.value(QStringLiteral("actionName")).toString();
    qint64& times = tally.times[name];
    // The tally counts per action name; a state carrying no new cuts still counts one, and a jump
    // of 3 adds 3.
    times += qMax<qint64>(1, newCuts);
    QString& said = tally.said[name];
    // The saying pairs the new notice with the previous one for the same name, empty the first
    // time; the tally then keeps the new one.
    TextCutSaying saying{textCutNotice(textCut, english, times), said};
    said = saying.notice;
    return saying;
}

QString activeDescription(const QString& profile, const QString& layer, const QString& reason, bool english)
{
    // The reason is translated; profile and layer names are shown as the agent sent them, empty
    // ones included.
    return profile + QStringLiteral(" · ") + layer + QStringLiteral(" · ")
        + vorna::protocol::contextReasonInLanguage(reason, english);
}

namespace {

struct PauseText {
    QLatin1String pausedBy;
    const char* russian;
    const char* english;
};

// Who paused and how to go on: «Включить» / Enable is what the header's main command reads
// while nothing runs.
const PauseText kPauseTexts[] = {
    {vorna::protocol::kPausedByChord,
        "На паузе: нажато аварийное сочетание Ctrl+Alt+F12 (или Ctrl+Alt+Pause). Чтобы продолжить, нажмите «Включить».",
        "Paused: the emergency chord Ctrl+Alt+F12 (or Ctrl+Alt+Pause) was pressed. To go on, click Enable."},
    {vorna::protocol::kPausedByTray,
        "На паузе из меню значка в области уведомлений. Чтобы продолжить, нажмите «Включить» или выберите «Включить назначения» в меню значка.",
        "Paused from the tray icon's menu. To go on, click Enable, or choose Enable mappings in the icon's menu."},
    {vorna::protocol::kPausedByWindow,
        "На паузе: назначения приостановлены в этом окне. Чтобы продолжить, нажмите «Включить».",
        "Paused: mappings were paused in this window. To go on, click Enable."},
    {vorna::protocol::kPausedByConsole,
        "На паузе по команде vornactl panic. Чтобы продолжить, нажмите «Включить».",
        "Paused by the command vornactl panic. To go on, click Enable."},
};

} // namespace

QString statusLine(const StatusFacts& facts, bool english)
{
    auto tr = [english](const char* ru, const char* en) { return QString::fromUtf8(english ? en : ru); };
    // The order of checks is the priority: a named pause wins over an elevated window, which wins
    // over an error, then applying, trial, active and the idle texts; an unknown pausedBy falls
    // through.
    for (const PauseText& pause : kPauseTexts) {
        if (facts.pausedBy == pause.pausedBy)
            return tr(pause.russian, pause.english);
    }
    if (facts.foregroundElevated)
        return tr("Окно администратора — назначения в нём не действуют", "Administrator window — mappings do not work there");
    if (!facts.error.isEmpty())
        return agentTextInLanguage(facts.error, english);
    if (facts.pending)
        return tr("Применение набора…", "Applying collection…");
    if (facts.trialSeconds > 0)
        return tr("Пробное назначение · подтвердите или дождитесь отмены", "Trial mapping · confirm or wait for cancellation");
    if (facts.active)
        return tr("Назначения включены: %1", "Active mappings: %1").arg(facts.ruleCount);
    // Nothing turns the mappings on by itself when the window starts: it says so, and how, as
    // every other pause names its cause; the live view shown meanwhile is no cause of it.
    if (!facts.configured && facts.neverEnabled)
        return tr("На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить».",
            "Paused since start: mappings are not enabled on their own. To put them in force, click Enable.");
    if (facts.observing)
        return tr("Наблюдение включено · события видны только сейчас", "Observation enabled · live events only");
    if (!facts.configured)
        return tr("На паузе · исходные назначения действуют", "Paused · original input passes through");
    return tr("Набор включён · в текущем слое нет назначений", "Collection enabled · no mappings in the current layer");
}

QString composeStatus(const QString& line, bool olderEngine, const QString& engineIssue, const QString& loadProblem)
{
    // An older engine replaces the status line with the engine issue; a load problem is appended
    // to either after a dot separator.
    QString status = olderEngine ? engineIssue : line;
    if (!loadProblem.isEmpty())
        status += QStringLiteral(" · ") + loadProblem;
    return status;
}

ApplyAnswer judgeApplyAnswer(const QJsonObject& message, const ApplyWait& wait)
{
    // With no apply awaited every message is Unknown.
    if (wait.requestId.isEmpty())
        return ApplyAnswer::Unknown;
    // Before the answer arrives, only the message carrying the awaited requestId is judged; states
    // pushed meanwhile are Unknown.
    if (!wait.answered && message.value(vorna::protocol::kRequestIdKey).toString() != wait.requestId)
        return ApplyAnswer::Unknown;
    const bool refused = !message.value(QStringLiteral("error")).toString().isEmpty();
    const bool pending = message.value(QStringLiteral("pending")).toBool();
    if (!wait.answered) {
        // The answer itself: a refusal leaves whatever was pending before it pending.
        if (refused)
            return ApplyAnswer::Refused;
        return pending ? ApplyAnswer::OnItsWay : ApplyAnswer::Taken;
    }
    // After the answer, states are followed until nothing is pending: then an error means Refused
    // and none means Taken.
    if (pending)
        return ApplyAnswer::Unknown;
    return refused ? ApplyAnswer::Refused : ApplyAnswer::Taken;
}

HashVerdict judgeDocumentHash(const QJsonObject& message, const QJsonObject& library, const AppliedFacts& facts)
{
    // Only a settled state with no error is compared, and only while facts.dirty is set; otherwise
    // NotJudged.
    if (message.value(QStringLiteral("pending")).toBool() || !message.value(QStringLiteral("error")).toString().isEmpty()
        || !facts.dirty)
        return HashVerdict::NotJudged;
    const QString agentHash = message.value(QStringLiteral("documentHash")).toString();
    // A rename after the apply leaves the agent's hash at the last-sent one; the rules it runs
    // are still the edited ones.
    const bool match = agentHash == vorna::protocol::documentHash(library)
        || (agentHash == facts.lastSentHash && vorna::protocol::stripRuleNames(library) == facts.lastSentStripped);
    if (!match)
        return HashVerdict::Different;
    // Confirmed needs the matching hash to be the awaited one and the agent to report configured;
    // any other match is only Applied.
    const bool awaited = !facts.pendingHash.isEmpty() && facts.pendingHash == agentHash
        && message.value(QStringLiteral("configured")).toBool();
    return awaited ? HashVerdict::Confirmed : HashVerdict::Applied;
}

QString absenceText(AgentAbsence absence, const QString& reason, bool english)
{
    auto tr = [english](const char* ru, const char* en) { return QString::fromUtf8(english ? en : ru); };
    switch (absence) {
    case AgentAbsence::Unknown:
        break;
    case AgentAbsence::Starting:
        return tr("Движок запускается…", "Starting the engine…");
    case AgentAbsence::Ended:
        return tr("Движок завершил работу, назначения не действуют. Нажмите «Запустить движок», чтобы запустить его снова.",
            "The engine has stopped and mappings are off. Click Start engine to start it again.");
    case AgentAbsence::ShutDown:
        // The tray menu's item under its own name, in the language the menu shows it in.
        return tr("Движок завершён по запросу (vornactl shutdown или «%1» в меню значка), назначения не действуют. "
                  "Нажмите «Запустить движок», чтобы запустить его снова.",
            "The engine was shut down on request (vornactl shutdown, or %1 in the tray icon's menu), and mappings "
            "are off. Click Start engine to start it again.")
            .arg(vorna::tray::trayTexts(english ? QStringLiteral("en") : QStringLiteral("ru")).quit);
    case AgentAbsence::StartFailed:
        // An empty reason reads "no reason given"; any other passes through the agent-text
        // translation.
        return tr("Движок не запустился: %1. Нажмите «Запустить движок», чтобы попробовать ещё раз.",
            "The engine did not start: %1. Click Start engine to try again.")
            .arg(reason.isEmpty() ? tr("причина неизвестна", "no reason given")
                                  : agentTextInLanguage(reason, english));
    }
    // Unknown, and any value outside the enum, falls to the plain not-connected text.
    return tr("Движок не подключён.", "Engine not connected.");
}

StartJudgement judgeAgentStart(qint64 elapsedMs, const QByteArray& errorOutput)
{
    // The agent prints "Agent: " and its reason on a line of its own, and ends.
    static const QByteArray kAgentPrefix = QByteArrayLiteral("Agent: ");
    // The agent's own reason line decides at any time, even before the time limit; the first such
    // line is taken, trimmed.
    for (const QByteArray& line : errorOutput.split('\n')) {
        if (line.startsWith(kAgentPrefix))
            return {true, QString::fromUtf8(line.mid(kAgentPrefix.size())).trimmed()};
    }
    // Without such a line the start stays undecided until kAgentStartLimitMs; from then on the
    // judgement is true with a bilingual timeout reason.
    if (elapsedMs < kAgentStartLimitMs)
        return {};
    return {true, QStringLiteral("он не ответил за %1 с / it did not answer within %1 s").arg(kAgentStartLimitMs / 1000)};
}

bool observationWanted(const ObserveNeeds& needs)
{
    // The live page wants observation only while its live view is enabled; any one of the other
    // needs is enough by itself.
    return (needs.livePage && needs.liveEnabled) || needs.observationWanted || needs.captureMode || needs.recording
        || needs.outputCaptureActive || needs.outputCaptureHeld;
}

ObserveAction observeAction(bool wanted, bool connected, int agentVersion, bool heldBack, bool sent)
{
    // An older or absent engine is never sent observe commands.
    if (!connected || agentVersion <= vorna::protocol::kOlderEngineVersion)
        return ObserveAction::None;
    if (wanted)
        return heldBack || sent ? ObserveAction::None : ObserveAction::SendOn;
    return sent ? ObserveAction::SendOff : ObserveAction::None;
}

} // namespace app
