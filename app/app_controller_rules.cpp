// The rule editor: the rule list, selecting, saving, renaming and removing rules, and applying
// the library to the agent. The documents come from editor/rule_edits.h; this file keeps the
// editor state in step and reports.

#include "app/app_controller.h"

#include "core/agent_protocol.h"
#include "core/input_id.h"
#include "core/library_document.h"
#include "core/rule_inheritance.h"
#include "editor/layer_tree.h"
#include "editor/refusal_texts.h"
#include "editor/rule_edits.h"

namespace {

// Shared by saveRule and renameRule, which both refuse a bad name under Refusal::RuleName with
// this text.
const char* const kNameRefusedRu = "Название правила: до 80 символов, без переносов строк и управляющих символов.";
const char* const kNameRefusedEn = "Rule name: up to 80 characters, without line breaks or control characters.";

} // namespace

QVariantList AppController::rules() const
{
    // Items for the open profile and layer; each input id is worded through describeInput, and the
    // texts follow the interface language.
    return editor::ruleItems(m_library, profileIndex(), layerIndex(),
        [this](const QString& id) { return describeInput(id); }, englishText());
}

void AppController::selectRule(const QString& source)
{
    const editor::RuleIdentity identity =
        *editor::parseRuleIdentity(source, editor::IdentityUse::Select, m_sourceModifiers);
    // The search runs over what effectiveRules gives for the open profile and layer, and rule
    // lookups match on source and modifiers together.
    const QJsonArray inForce = vorna::core::effectiveRules(m_library, profileIndex(), layerIndex());
    const int at = editor::findRule(inForce, identity.source, identity.modifiers);
    // With no rule for this source and modifiers, the editor starts a new rule: the trigger,
    // keepOriginal and name are cleared, while the target is left as it was.
    if (at < 0) {
        m_sourceModifiers = identity.modifiers;
        m_trigger = QJsonObject();
        m_keepOriginal = false;
        m_ruleName.clear();
        // The setter keeps the source when the text is no input, and then says nothing.
        vorna::core::InputId parsed = 0;
        if (!vorna::core::parseInputId(identity.source, parsed))
            emit mappingChanged();
        setSourceId(identity.source);
        return;
    }
    const QJsonObject rule = inForce.at(at).toObject();
    // A found rule loads every editor field: source, target, trigger, keepOriginal, modifiers and
    // name.
    setSourceId(identity.source);
    setTargetId(rule.value(QLatin1String("target")).toString());
    m_trigger = rule.value(QLatin1String("trigger")).toObject();
    m_keepOriginal = rule.value(QLatin1String("keepOriginal")).toBool(false);
    m_sourceModifiers = identity.modifiers;
    m_ruleName = rule.value(QLatin1String("name")).toString();
    emit mappingChanged();
}

// After the library changes, this reloads the open rule from the version now in force. If no rule
// matches, only the name is cleared, so source, target and trigger stay as unsaved edits.
void AppController::refreshRuleSelection()
{
    const QJsonArray inForce = vorna::core::effectiveRules(m_library, profileIndex(), layerIndex());
    if (editor::findRule(inForce, m_sourceId, m_sourceModifiers) >= 0) {
        selectRule(editor::ruleIdentityText(m_sourceId, m_sourceModifiers));
        return;
    }
    m_ruleName.clear();
    emit mappingChanged();
}

bool AppController::saveRule()
{
    if (m_recording || !editor::hasLayer(m_library, profileIndex(), layerIndex()))
        return false;
    QString name;
    // ruleNameAcceptable writes the accepted form into name, and that form is what gets saved and
    // shown at the end.
    if (!editor::ruleNameAcceptable(m_ruleName, name)) {
        refuse(Refusal::RuleName, text(kNameRefusedRu, kNameRefusedEn));
        return false;
    }
    const editor::EditorRule rule{m_sourceId, m_targetId, m_keepOriginal, m_sourceModifiers, m_trigger, name};
    const editor::RuleSave save = editor::savedRule(m_library, profileIndex(), layerIndex(), rule);
    // The dirty flag is read before the commit. A save that only renames commits with false as the
    // second argument and then puts the flag back.
    const bool dirty = m_dirty;
    if (!commitLibrary(save.next, !save.renameOnly))
        return false;
    if (save.renameOnly) {
        m_dirty = dirty;
        emit libraryChanged();
    }
    solve(Refusal::RuleName);
    m_ruleName = name;
    emit mappingChanged();
    return true;
}

bool AppController::renameRule(const QString& identityText, const QString& name)
{
    if (m_recording || !editor::hasLayer(m_library, profileIndex(), layerIndex()))
        return false;
    QString trimmed;
    if (!editor::ruleNameAcceptable(name, trimmed)) {
        refuse(Refusal::RuleName, text(kNameRefusedRu, kNameRefusedEn));
        return false;
    }
    const std::optional<editor::RuleIdentity> identity =
        editor::parseRuleIdentity(identityText, editor::IdentityUse::Rename, m_sourceModifiers);
    // An identity text that does not parse gives a default RuleRename, whose outcome is then
    // checked like any other.
    const editor::RuleRename rename = identity
        ? editor::renamedRule(m_library, profileIndex(), layerIndex(), *identity, trimmed)
        : editor::RuleRename{};
    if (rename.outcome == editor::RuleRename::NotFound) {
        m_notice = text("Правило не найдено.", "Rule not found.");
        emit libraryChanged();
        return false;
    }
    // An unchanged name counts as success, with no commit and no signals.
    if (rename.outcome == editor::RuleRename::Unchanged)
        return true;
    const bool dirty = m_dirty;
    if (!commitLibrary(rename.next, false))
        return false;
    m_dirty = dirty;
    solve(Refusal::RuleName);
    emit libraryChanged();
    // The editor's name follows only when the renamed rule is the one open in the editor.
    if (m_sourceId == identity->source && m_sourceModifiers == identity->modifiers) {
        m_ruleName = trimmed;
        emit mappingChanged();
    }
    return true;
}

void AppController::removeRule(const QString& source)
{
    if (m_recording || !editor::hasLayer(m_library, profileIndex(), layerIndex()))
        return;
    const editor::RuleIdentity identity =
        *editor::parseRuleIdentity(source, editor::IdentityUse::Remove, m_sourceModifiers);
    if (!commitLibrary(editor::withoutRule(m_library, profileIndex(), layerIndex(), identity), true))
        return;
    // When the removed rule was the open one, the editor reloads whatever rule still matches that
    // source and modifiers, or clears the name.
    if (m_sourceId == identity.source && m_sourceModifiers == identity.modifiers)
        refreshRuleSelection();
}

// Sends the whole library to the agent; the outcome arrives with the agent's next "state"
// message, which the agent link compares with the hash recorded here.
void AppController::applyProfile()
{
    // Compatibility is checked first and validation second, both refused under Refusal::Apply; the
    // refusal is lifted only when both pass.
    if (!engineCompatible()) {
        // What stands in the way, in the interface's language: no engine at all, or an older one.
        refuse(Refusal::Apply, engineIssue());
        return;
    }
    QString error;
    if (!vorna::core::validateLibrary(m_library, error)) {
        refuse(Refusal::Apply, editor::refusalInLanguage(error, englishText()));
        return;
    }
    solve(Refusal::Apply);
    m_autoApplySuspended = false;
    // This records what is sent, the document hash and the library with its rule names stripped,
    // after clearing any hash still pending.
    m_pendingDocumentHash.clear();
    m_lastSentHash = documentHash();
    m_lastSentStrippedLibrary = stripRuleNames(m_library);
    // Recording, capture and observation are all ended before the configure command goes out.
    if (m_recording)
        stopRecording();
    setCaptureMode(false);
    setObservation(false);
    m_applying = true;
    emit stateChanged();
    // Numbered, so that the agent's answer to this apply is told from states it sent before it
    // read it.
    const QString requestId = QString::number(++m_applyRequests);
    sendCommand(QJsonObject{{QStringLiteral("command"), QStringLiteral("configure")}, {QStringLiteral("library"), m_library},
        {vorna::protocol::kRequestIdKey, requestId}});
    // An answer is awaited only while connected. For example, the third apply sends request id "3"
    // and waits for it; with no link, the wait is reset.
    m_applyWait = connected() ? app::ApplyWait{requestId, false} : app::ApplyWait{};
    // Once set, this stays true for the current link.
    m_sentOnThisLink = m_sentOnThisLink || connected();
    m_refusedSinceApply = false;
    emit libraryChanged();
}
