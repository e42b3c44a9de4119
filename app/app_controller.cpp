// The controller's core: construction and destruction, device selection, the rule editor's
// source, modifiers and name, the live-view switches, the high-contrast poll, the notice
// timeout and the small helpers that QML calls.

#include "app/app_controller.h"

#include "app/agent_link.h"
#include "app/file_choice.h"
#include "app/popup_layouts.h"

#include "core/agent_protocol.h"
#include "core/input_id.h"
#include "core/rule_inheritance.h"
#include "editor/count_words.h"
#include "platform/shell_open.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

// The device catalog and the branding file are a few kilobytes; larger is not ours.
constexpr qint64 kMaxResourceBytes = 1 << 20;
// One timer at this interval drives both the keyboard layout update and the high-contrast poll,
// and it runs only for an interactive controller.
constexpr int kLayoutPollMs = 750;
// The notice timer is single-shot; when it fires, onStatusTimeout clears only the "saved and
// applied" notice, and every other notice stays.
constexpr int kNoticeMs = 5000;

// `opened` tells a missing resource apart from a bad one. A file that opens but does not parse as
// a JSON object still sets `opened` and yields an empty object. At most kMaxResourceBytes are
// read.
QJsonObject readJsonResource(const QString& path, bool& opened)
{
    QFile file(path);
    opened = file.open(QIODevice::ReadOnly);
    if (!opened)
        return {};
    return QJsonDocument::fromJson(file.read(kMaxResourceBytes)).object();
}

// Compares against both languages' texts, so the notice is recognised whichever language it was
// shown in.
bool isSavedAndApplied(const QString& notice)
{
    return notice == app::kSavedAndAppliedRu || notice == app::kSavedAndAppliedEn;
}

} // namespace

// Only an interactive controller polls the system or starts linking to the agent, so a
// non-interactive one never touches the probe or the socket. Everything else, including the
// catalog, library and timer wiring, is set up either way.
AppController::AppController(QObject* parent, bool interactive, ControllerSeams seams)
    : QObject(parent), m_seams(ControllerSeams::filled(std::move(seams))), m_interactive(interactive)
{
    // The status holds the Connecting text until the link says more.
    m_status = app::linkStatusText(app::LinkStatus::Connecting, englishText());

    bool catalogOpened = false;
    const QJsonObject catalog = readJsonResource(QStringLiteral(":/devices/catalog.json"), catalogOpened);
    // An unreadable catalog leaves the model list empty, and setSelectedIndex then rejects every
    // index.
    if (catalogOpened)
        m_models = catalog.value(QLatin1String("models")).toArray().toVariantList();

    buildOptionTables();
    loadLibrary();

    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kNoticeMs);
    connect(&m_noticeTimer, &QTimer::timeout, this, &AppController::onStatusTimeout);

    liveCoalesceTimer.setSingleShot(true);
    // Single-shot with a zero interval: once started, it fires on the next pass of the event loop.
    liveCoalesceTimer.setInterval(0);
    connect(&liveCoalesceTimer, &QTimer::timeout, this, &AppController::onLiveCoalesced);
    connect(&m_live, &LiveInputModel::changed, this, &AppController::onLiveModelChanged);

    m_layoutTimer.setInterval(kLayoutPollMs);
    connect(&m_layoutTimer, &QTimer::timeout, this, &AppController::updateKeyboardLayout);
    connect(&m_layoutTimer, &QTimer::timeout, this, &AppController::pollHighContrast);

    if (m_interactive) {
        pollHighContrast();
        updateKeyboardLayout();
        m_layoutTimer.start();
    }

    // Caps what the socket buffers, so that a line longer than this fills the buffer without a
    // line end. The reader then aborts instead of waiting forever.
    m_agentSocket.setReadBufferSize(vorna::protocol::kReadBufferBytes);
    connect(&m_agentSocket, &QLocalSocket::connected, this, &AppController::onAgentConnected);
    connect(&m_agentSocket, &QLocalSocket::readyRead, this, &AppController::onAgentReadyRead);
    connect(&m_agentSocket, &QLocalSocket::disconnected, this, &AppController::onAgentDisconnected);

    m_reconnectTimer.setInterval(app::kAgentReconnectIntervalMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &AppController::onReconnectTick);

    if (m_interactive) {
        m_reconnectTimer.start();
        // The first attempt is deferred to the event loop so construction returns first. After
        // that, the reconnect timer retries every kAgentReconnectIntervalMs.
        QTimer::singleShot(0, this, &AppController::connectAgent);
    }
}

// The reconnect timer stops first so no tick relinks during teardown. The observe-off is flushed
// before the abort drops the socket, and the socket's signals are detached so the abort does not
// call back into this half-destroyed controller.
AppController::~AppController()
{
    m_reconnectTimer.stop();
    // A link on trial is not connected(), so it gets no observe-off.
    if (connected()) {
        sendCommand(QJsonObject{{QStringLiteral("command"), QStringLiteral("observe")},
            {QStringLiteral("enabled"), false}});
        m_agentSocket.flush();
    }
    m_agentSocket.disconnect(this);
    m_agentSocket.abort();
    endPendingStart();
}

// Keeps one notice per kind of refusal; a second refusal of the same kind replaces the first.
void AppController::refuse(Refusal about, const QString& notice)
{
    m_refusedSinceApply = true;
    m_notice = notice;
    m_refusals.insert(about, notice);
    emit libraryChanged();
}

// Emits noticeSolved only when a notice of that kind was stored, so solving twice emits once.
void AppController::solve(Refusal about)
{
    const QString notice = m_refusals.take(about);
    if (!notice.isEmpty())
        emit noticeSolved(notice);
}

void AppController::showNotice(const QString& notice)
{
    // The window shows a notice text once until the notice is cleared: cleared first, the same
    // text is shown again.
    m_notice.clear();
    emit libraryChanged();
    m_notice = notice;
    emit libraryChanged();
}

QString AppController::text(const char* russian, const char* english) const
{
    return englishText() ? QString::fromUtf8(english) : QString::fromUtf8(russian);
}

QString AppController::agentText(const QString& text) const
{
    return app::agentTextInLanguage(text, englishText());
}

// Always passes five forms; forms missing from the list become empty strings through
// QStringList::value.
QString AppController::countText(int count, const QStringList& forms) const
{
    const auto form = [&forms](qsizetype index) { return forms.value(index); };
    return editor::countText(count, {form(0), form(1), form(2), form(3), form(4)}, englishText());
}

// An index outside the catalog gives an empty map, so callers read empty values rather than
// failing.
QVariantMap AppController::selectedModel() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_models.size())
        return {};
    return m_models.at(m_selectedIndex).toMap();
}

// A link on trial has a connected socket but counts as connected only once it is proven served.
bool AppController::connected() const
{
    return m_agentSocket.state() == QLocalSocket::ConnectedState && !m_linkOnTrial;
}

bool AppController::engineCompatible() const
{
    return connected() && m_agentVersion > vorna::protocol::kOlderEngineVersion;
}

// There are three cases. A compatible engine gives no issue, a connected older engine gives the
// upgrade instruction, and no link gives the absence explanation with the last start failure's
// reason.
QString AppController::engineIssue() const
{
    if (engineCompatible())
        return {};
    if (connected())
        return text("В фоне запущен старый движок. Нажмите «Отключить и выйти», затем снова откройте новую версию.",
            "An older engine is running. Click Disable and quit, then open this new version again.");
    return app::absenceText(m_absence, m_startFailure, englishText());
}

// Clearing the pending hash means no automatic apply sent for the previous device can be confirmed
// after the switch. Auto-apply also stays suspended until something resumes it.
void AppController::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_models.size() || index == m_selectedIndex)
        return;
    setCaptureMode(false);
    m_selectedIndex = index;
    m_autoApplySuspended = true;
    m_pendingDocumentHash.clear();
    emit selectionChanged();
}

// An id parseInputId rejects changes nothing. Re-setting the same source keeps its trigger and
// rule name, while a different one clears both.
void AppController::setSourceId(const QString& id)
{
    vorna::core::InputId parsed = 0;
    if (!vorna::core::parseInputId(id, parsed))
        return;
    if (m_captureMode || !calibrationHotspot.isEmpty())
        setCaptureMode(false);
    if (id != m_sourceId) {
        m_trigger = QJsonObject();
        m_ruleName.clear();
    }
    m_sourceId = id;
    outputOption(id);
    emit mappingChanged();
}

void AppController::setRuleName(const QString& name)
{
    if (name == m_ruleName)
        return;
    m_ruleName = name;
    emit mappingChanged();
}

// The unsigned cast rejects negatives together with values above 15; for example, -1 becomes
// 4294967295. The rule is looked up among the effective rules of the current profile and layer. A
// source "s" with modifiers 3 selects the key "s#3", and when no rule matches, the rule name is
// cleared.
void AppController::setSourceModifiers(int modifiers)
{
    if (static_cast<unsigned>(modifiers) > 15u || modifiers == m_sourceModifiers)
        return;
    m_sourceModifiers = modifiers;
    const QJsonArray rules = vorna::core::effectiveRules(m_library, profileIndex(), layerIndex());
    // A rule without "modifiers" counts as having 0.
    for (const QJsonValue& value : rules) {
        const QJsonObject rule = value.toObject();
        if (rule.value(QLatin1String("source")).toString() == m_sourceId
            && rule.value(QLatin1String("modifiers")).toInt(0) == modifiers) {
            selectRule(m_sourceId + QLatin1Char('#') + QString::number(modifiers));
            return;
        }
    }
    m_ruleName.clear();
    emit mappingChanged();
}

QString AppController::localPath(const QUrl& url) const
{
    return app::localFilePath(url);
}

QUrl AppController::documentsFolder() const
{
    // A fresh account may have no documents folder yet; its home always exists.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

// Layouts are rearranged from the content item's parent; a null content item passes null on.
void AppController::rearrangePopup(QQuickItem* contentItem) const
{
    app::rearrangePopupLayouts(contentItem != nullptr ? contentItem->parentItem() : nullptr);
}

// An empty picked path marks the choice unusable: every flag is false and both URLs are empty.
// Paths are returned with native separators, while URLs stay in URL form.
QVariantMap AppController::pickFile(const QUrl& folder, const QString& name, const QString& suffix) const
{
    const QString path = app::pickedFilePath(app::localFilePath(folder), name, suffix);
    const QFileInfo file(path);
    const QString parent = path.isEmpty() ? QString() : file.absolutePath();
    return {{QStringLiteral("url"), path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path)},
        {QStringLiteral("path"), QDir::toNativeSeparators(path)}, {QStringLiteral("usable"), !path.isEmpty()},
        {QStringLiteral("exists"), !path.isEmpty() && file.exists()}, {QStringLiteral("folder"), !path.isEmpty() && file.isDir()},
        {QStringLiteral("folderExists"), !path.isEmpty() && file.absoluteDir().exists()},
        {QStringLiteral("parent"), QDir::toNativeSeparators(parent)},
        {QStringLiteral("missingFolder"), QDir::toNativeSeparators(app::firstMissingFolder(path))},
        {QStringLiteral("parentUrl"), parent.isEmpty() ? QUrl() : QUrl::fromLocalFile(parent)}};
}

// A relative path is resolved against the application's own folder, not the working directory.
QString AppController::imageUrl(const QString& relative) const
{
    const QString path = QDir::isAbsolutePath(relative)
        ? relative
        : QDir(QCoreApplication::applicationDirPath()).filePath(relative);
    return QUrl::fromLocalFile(path).toString();
}

// Uses the seams' monotonic clock, and integer division truncates; for example, 2999 ms elapsed
// gives 2.
int AppController::recordingSeconds() const
{
    if (!m_recording || m_recorder.startedAt() < 0)
        return 0;
    return static_cast<int>((m_seams.monotonicMs() - m_recorder.startedAt()) / 1000);
}

// Asking for observation clears an earlier refusal, so sendObserve may ask the agent again.
void AppController::setObservation(bool value)
{
    m_observationWanted = value;
    if (value)
        m_observeHeldBack = false;
    sendObserve();
}

// Hiding the live page cancels output capture, drops the wish to observe and leaves capture mode
// before the observe state is re-sent.
void AppController::setLivePage(bool visible)
{
    m_livePage = visible;
    if (!visible) {
        cancelOutputCapture();
        m_observationWanted = false;
        if (m_captureMode || !m_calibrationCandidate.isEmpty())
            setCaptureMode(false);
    }
    sendObserve();
}

// Enabling clears an earlier refusal, as setObservation does.
void AppController::setLiveEnabled(bool enabled)
{
    m_liveEnabled = enabled;
    if (enabled)
        m_observeHeldBack = false;
    sendObserve();
    emit stateChanged();
}

void AppController::setLiveHistory(bool enabled)
{
    m_live.setHistoryEnabled(enabled);
}

void AppController::clearLive()
{
    m_live.clear();
}

// Emits only when high contrast or the dark scheme actually changed since the last poll.
void AppController::pollHighContrast()
{
    const bool highContrast = m_seams.probe->highContrast();
    const bool systemDark = m_seams.probe->darkColourScheme();
    if (highContrast == m_windowsHighContrast && systemDark == m_systemDark)
        return;
    m_windowsHighContrast = highContrast;
    m_systemDark = systemDark;
    emit preferencesChanged();
}

void AppController::onStatusTimeout()
{
    if (!isSavedAndApplied(m_notice))
        return;
    m_notice.clear();
    emit libraryChanged();
}

// Nothing happens when the branding resource is missing or its URL is invalid or empty.
void AppController::openWebsite()
{
    bool opened = false;
    const QJsonObject branding = readJsonResource(QStringLiteral(":/config/branding.json"), opened);
    if (!opened)
        return;
    const QUrl website(branding.value(QLatin1String("website")).toString(), QUrl::TolerantMode);
    if (website.isValid() && !website.isEmpty())
        vorna::platform::openWithShell(website.toString(QUrl::FullyEncoded).toStdWString());
}

// With no model selected, the id written is empty. An unchanged library is not committed.
void AppController::saveSelection()
{
    QJsonObject next = m_library;
    next.insert(QStringLiteral("modelId"), selectedModel().value(QStringLiteral("id")).toString());
    if (next == m_library)
        return;
    commitLibrary(next, false);
}

// When active with auto-apply on, the rule is still saved, but the apply waits while an automatic
// apply's hash is awaited. Otherwise, an apply follows only a successful save.
void AppController::applyMapping()
{
    if (m_active && !m_autoApplySuspended) {
        if (!saveRule() || !m_pendingDocumentHash.isEmpty())
            return;
        applyProfile();
        return;
    }
    if (saveRule())
        applyProfile();
}
