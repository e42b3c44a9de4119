/*
 * Checks a library JSON document of schema 2 or 3 without changing it: validateLibrary builds one
 * LibraryCheck and runs it, which checks the root keys, then the actions, the macros, the settings
 * and the profile list, then each profile with its ten layers. Each layer's rules are compiled
 * into one shared buffer, their slot references are checked against the action and macro counts
 * recorded earlier, and their (source, modifiers) identities are recorded as one bitset per layer.
 * After all profiles, these bitsets decide which combined lists of rules in force need a full
 * recheck, and the compact JSON size is bounded last. The first failure sets the error text and
 * stops the run, and the order matters because later checks read the version, counts and macro
 * modes stored by earlier ones.
 */
#include "core/library_document.h"

#include "core/custom_action.h"
#include "core/json_checks.h"
#include "core/macro.h"
#include "core/model_id.h"
#include "core/motion_settings.h"
#include "core/output_mapping.h"
#include "core/rule_inheritance.h"
#include "core/rule_list.h"
#include "core/rules_snapshot.h"
#include "core/text_checks.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <array>
#include <bitset>
#include <memory>
#include <vector>

namespace vorna::core {

namespace {

// Lengths are in UTF-16 code units, as QString::size counts them; the priority bound gives
// readWholeNumber the range -1000 to 1000.
constexpr int kMaxNameUnits = 80;
constexpr qsizetype kMaxApplicationUnits = 1024;
constexpr qsizetype kMaxConditionTextUnits = 256;
constexpr int kMaxPriority = 1000;

// The root keys of schema 3; schema 2 has the same ones but "actions".
const QStringList& rootKeys()
{
    static const QStringList keys = {
        QStringLiteral("schemaVersion"), QStringLiteral("modelId"),  QStringLiteral("selectedProfile"),
        QStringLiteral("selectedLayer"), QStringLiteral("automatic"), QStringLiteral("profiles"),
        QStringLiteral("macros"),        QStringLiteral("actions"),
    };
    return keys;
}

bool isConditionText(const QJsonValue& value)
{
    // An empty string passes, so a condition may leave its title or class blank.
    return value.isString() && value.toString().size() <= kMaxConditionTextUnits && !containsNul(value.toString());
}

// State of one validation run, constructed and run once per validateLibrary call. It holds
// references to the document and the error string, so both must outlive it; the error is written
// by fail or by the parse functions it calls.
class LibraryCheck {
public:
    LibraryCheck(const QJsonObject& library, QString& error) : library_(library), error_(error) {}

    bool run();

private:
    // Returns false so that every check can end with `return fail(...)`.
    bool fail(const char* text)
    {
        error_ = QString::fromLatin1(text);
        return false;
    }
    bool checkRoot();
    bool checkActions();
    bool checkMacros();
    bool checkSettings();
    bool checkProfile(qsizetype index, const QJsonValue& value);
    bool checkCondition(qsizetype index, const QJsonObject& profile);
    bool checkLayer(const QJsonValue& value);
    bool checkReferences(const CompiledRule* begin, const CompiledRule* end);
    bool checkRulesInForce();
    void noteIdentities(const CompiledRule* begin, const CompiledRule* end);

    // Which (source, modifiers) identities a layer defines, as bits of a dense numbering over
    // the document (at most one identity per rule of the document).
    using LayerIdentities = std::bitset<kMaxLibraryRules>;

    const QJsonObject& library_;
    QString& error_;
    // Set by checkRoot. The condition, motion and schema 2 rule checks read it, so checkRoot must
    // run first.
    int version_ = 0;
    // Set by checkActions and used as the highest valid 1-based action slot by checkMacros and
    // checkReferences.
    qsizetype actionCount_ = 0;
    // Indexed by macro slot minus one and filled in document order by checkMacros; only the wheel
    // check reads it.
    std::array<MacroMode, kMaxMacros> macroModes_{};
    qsizetype macroCount_ = 0;
    QJsonArray profiles_;
    QSet<QString> profileIds_;
    // Running total over every layer of every profile, not just one layer.
    qsizetype ruleTotal_ = 0;
    // Maps each identity to a dense index in first-seen order. Distinct identities never outnumber
    // ruleTotal_, which is bounded before they are noted, so every index fits the bitset.
    QHash<quint64, qsizetype> identityIndex_;
    // Layers are checked profile by profile, ten each, so push_back order yields this indexing;
    // entry 0 is the global base layer.
    std::vector<LayerIdentities> layerIdentities_; // profile * 10 + layer, in check order
    // Where each layer's rules are compiled, one after the other.
    std::unique_ptr<std::array<CompiledRule, kMaxRules>> compiled_ = std::make_unique<std::array<CompiledRule, kMaxRules>>();
};

bool LibraryCheck::checkRoot()
{
    // A missing or non-number value reads as 0, and a fraction such as 2.5 matches neither 2 nor
    // 3, so both fail.
    const double version = library_.value(QStringLiteral("schemaVersion")).toDouble(0);
    if (!hasOnlyKeys(library_, rootKeys()) || (version != 2 && version != 3))
        return fail("Unsupported library schema");
    version_ = static_cast<int>(version);
    if (version_ == 2) {
        // Schema 2 has the eight keys without "actions", so seven, or six when "macros" is also
        // absent. Schema 3 needs exactly eight keys from the allowed list, so all of them are
        // present.
        if (library_.contains(QStringLiteral("actions")) || library_.size() < 6 || library_.size() > 7)
            return fail("Invalid legacy library fields");
    } else if (!library_.value(QStringLiteral("actions")).isArray() || library_.size() != rootKeys().size()) {
        return fail("Invalid action collection");
    }
    return true;
}

bool LibraryCheck::checkActions()
{
    // Under schema 2 "actions" is absent and toArray yields an empty array, so actionCount_ stays
    // 0.
    const QJsonArray actions = library_.value(QStringLiteral("actions")).toArray();
    if (actions.size() > kMaxActions)
        return fail("Action count limit exceeded");
    for (const QJsonValue& value : actions) {
        if (!value.isObject())
            return fail("Expected action object");
        // Parsed into a temporary and discarded: only validity and the count matter, and
        // parseAction writes error_ itself.
        ParsedAction action;
        if (!parseAction(value.toObject(), action, error_))
            return false;
    }
    actionCount_ = actions.size();
    return true;
}

bool LibraryCheck::checkMacros()
{
    // An absent "macros" is allowed and reads as an empty array.
    if (library_.contains(QStringLiteral("macros")) && !library_.value(QStringLiteral("macros")).isArray())
        return fail("Invalid macro collection");
    const QJsonArray macros = library_.value(QStringLiteral("macros")).toArray();
    if (macros.size() > static_cast<qsizetype>(kMaxMacros))
        return fail("Macro count limit exceeded");
    // One compiled macro at a time: the record is large and only its kinds, slots and mode matter here.
    auto macro = std::make_unique<Macro>();
    for (const QJsonValue& value : macros) {
        if (!value.isObject())
            return fail("Expected macro object");
        if (!parseMacro(value.toObject(), *macro, error_))
            return false;
        // Steps are checked against the actions counted before, which is why checkActions runs
        // first.
        if (stepWithMissingAction(*macro, std::size_t(actionCount_)) >= 0)
            return fail(kMissingActionError);
        // The count limit above keeps macroCount_ within the array.
        macroModes_[macroCount_++] = macro->mode;
    }
    return true;
}

bool LibraryCheck::checkSettings()
{
    const QJsonValue modelId = library_.value(QStringLiteral("modelId"));
    if (!modelId.isString() || !isKnownModelId(modelId.toString()) || !library_.value(QStringLiteral("automatic")).isBool()
        || !library_.value(QStringLiteral("profiles")).isArray())
        return fail("Invalid library settings");
    profiles_ = library_.value(QStringLiteral("profiles")).toArray();
    if (profiles_.isEmpty() || profiles_.size() > kMaxProfiles)
        return fail("Profile count must be 1..16");
    int selected = 0;
    // The one variable is reused because only the range checks matter; with three profiles,
    // selectedProfile must be 0 to 2.
    if (!readWholeNumber(library_.value(QStringLiteral("selectedProfile")), 0, static_cast<int>(profiles_.size()) - 1, selected)
        || !readWholeNumber(library_.value(QStringLiteral("selectedLayer")), 0, kLayersPerProfile - 1, selected))
        return fail("Invalid selection");
    return true;
}

bool LibraryCheck::checkCondition(qsizetype index, const QJsonObject& profile)
{
    static const QStringList conditionKeys = {QStringLiteral("mode"), QStringLiteral("title"), QStringLiteral("class")};
    if (!profile.contains(QStringLiteral("condition")))
        return true;
    if (version_ == 2)
        return fail("Window conditions require schema v3");
    const QJsonValue value = profile.value(QStringLiteral("condition"));
    const QJsonObject condition = value.toObject();
    const QString mode = condition.value(QStringLiteral("mode")).toString();
    // The first, global profile may never carry a condition, and all three condition keys are
    // required.
    if (index == 0 || !value.isObject() || !hasOnlyKeys(condition, conditionKeys) || condition.size() != conditionKeys.size()
        || (mode != QStringLiteral("foreground") && mode != QStringLiteral("underCursor")))
        return fail("Invalid window condition");
    if (!isConditionText(condition.value(QStringLiteral("title"))) || !isConditionText(condition.value(QStringLiteral("class"))))
        return fail("Invalid window condition text");
    return true;
}

bool LibraryCheck::checkProfile(qsizetype index, const QJsonValue& value)
{
    static const QStringList profileKeys = {
        QStringLiteral("id"),       QStringLiteral("name"),   QStringLiteral("application"),
        QStringLiteral("priority"), QStringLiteral("layers"), QStringLiteral("condition"),
    };
    static const QRegularExpression idPattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_-]{1,64}")));

    if (!value.isObject())
        return fail("Expected profile object");
    const QJsonObject profile = value.toObject();
    if (!hasOnlyKeys(profile, profileKeys) || profile.size() < 5 || profile.size() > 6)
        return fail("Unknown profile field");
    if (!checkCondition(index, profile))
        return false;

    const QString id = profile.value(QStringLiteral("id")).toString();
    // Ids are inserted only after they pass, so each id is compared with earlier profiles only;
    // the first profile's id must be "global".
    if (!idPattern.match(id).hasMatch() || profileIds_.contains(id) || (index == 0 && id != QStringLiteral("global")))
        return fail("Invalid profile identity");
    profileIds_.insert(id);

    const QJsonValue application = profile.value(QStringLiteral("application"));
    if (!isBoundedString(profile.value(QStringLiteral("name")), kMaxNameUnits) || !application.isString()
        || application.toString().size() > kMaxApplicationUnits || containsNul(application.toString()))
        return fail("Invalid profile name or application");
    int priority = 0;
    if (!readWholeNumber(profile.value(QStringLiteral("priority")), -kMaxPriority, kMaxPriority, priority))
        return fail("Invalid priority");
    // The global profile applies everywhere, so its application must be empty.
    if (index == 0 && !application.toString().isEmpty())
        return fail("Global profile cannot target an application");

    const QJsonValue layers = profile.value(QStringLiteral("layers"));
    // Exactly kLayersPerProfile layers, checked in order, which keeps layerIdentities_ indexed as
    // profile * 10 + layer.
    if (!layers.isArray() || layers.toArray().size() != kLayersPerProfile)
        return fail("Exactly ten layers required");
    for (const QJsonValue& layer : layers.toArray()) {
        if (!checkLayer(layer))
            return false;
    }
    return true;
}

bool LibraryCheck::checkLayer(const QJsonValue& value)
{
    static const QStringList layerKeys = {QStringLiteral("name"), QStringLiteral("rules"), QStringLiteral("motion")};
    if (!value.isObject())
        return fail("Expected layer object");
    const QJsonObject layer = value.toObject();
    if (!hasOnlyKeys(layer, layerKeys) || layer.size() < 2 || layer.size() > 3
        || !isBoundedString(layer.value(QStringLiteral("name")), kMaxNameUnits) || !layer.value(QStringLiteral("rules")).isArray())
        return fail("Invalid layer");
    if (layer.contains(QStringLiteral("motion"))) {
        const QJsonValue motion = layer.value(QStringLiteral("motion"));
        MotionSettings settings;
        QString motionError;
        // Motion settings are parsed into a throwaway and their own error text is replaced by a
        // generic one; they are allowed only in schema 3.
        if (version_ != 3 || !motion.isObject() || !parseMotionSettings(motion.toObject(), settings, motionError))
            return fail("Invalid motion settings");
    }

    const QJsonArray rules = layer.value(QStringLiteral("rules")).toArray();
    // Added before parsing, so the total bounds the identities that noteIdentities may add.
    ruleTotal_ += rules.size();
    if (ruleTotal_ > kMaxLibraryRules)
        return fail("Library rule limit exceeded");
    if (version_ == 2) {
        for (const QJsonValue& rule : rules) {
            // A rule that is not an object reads as an empty object here and is left to
            // parseRuleList.
            if (rule.toObject().contains(QStringLiteral("trigger")))
                return fail("Advanced triggers require schema v3");
            if (rule.toObject().contains(QStringLiteral("name")))
                return fail("Rule names require schema v3");
        }
    }
    std::size_t count = 0;
    if (!parseRuleList(rules, *compiled_, count, error_))
        return false;
    const CompiledRule* begin = compiled_->data();
    // Identities are noted before the references are checked; a failure stops the whole run either
    // way.
    noteIdentities(begin, begin + count);
    return checkReferences(begin, begin + count);
}

// Slot references of one compiled layer, in four passes so that each kind of fault has its
// own precedence whatever the rule order.
bool LibraryCheck::checkReferences(const CompiledRule* begin, const CompiledRule* end)
{
    // Slots are 1-based, so a slot equal to the count is the last valid one: with two macros, slot
    // 2 passes and slot 3 fails.
    for (const CompiledRule* rule = begin; rule != end; ++rule) {
        if (rule->trigger != TriggerKind::HoldTap && rule->trigger != TriggerKind::Double)
            continue;
        CompiledRule alternative;
        makeAlternativeRule(alternative, *rule);
        if (alternative.targetKind == TargetKind::Macro && alternative.macroSlot > macroCount_)
            return fail("Fallback references a missing macro");
        if (alternative.targetKind == TargetKind::Action && alternative.actionSlot > actionCount_)
            return fail("Fallback references a missing action");
    }
    for (const CompiledRule* rule = begin; rule != end; ++rule) {
        if (rule->targetKind == TargetKind::Macro && rule->macroSlot > macroCount_)
            return fail("Rule references a missing macro");
    }
    for (const CompiledRule* rule = begin; rule != end; ++rule) {
        if (rule->targetKind == TargetKind::Action && rule->actionSlot > actionCount_)
            return fail("Rule references a missing action");
    }
    for (const CompiledRule* rule = begin; rule != end; ++rule) {
        // Indexes by slot minus one and relies on the pass above having bounded macroSlot by
        // macroCount_.
        if (isWheelInput(rule->source) && rule->targetKind == TargetKind::Macro
            && macroModes_[rule->macroSlot - 1] == MacroMode::Hold)
            return fail("Wheel cannot hold a macro trigger");
    }
    return true;
}

// The rules in force for a profile and layer must pass the rule-list check as one list. Every
// rule of such a list already passed that check in its own layer, and nothing in a rule's check
// depends on its position or its neighbours except the count and the (source, modifiers)
// uniqueness, which inheritance keeps by construction. So only the count can fail here, and it
// is the union of the three layers' identities; only a list that is too long is built and run
// through the check, for its exact text. This keeps the check of the largest library fast
// instead of compiling 160 lists of 256 rules again.
bool LibraryCheck::checkRulesInForce()
{
    for (int profile = 0; profile < profiles_.size(); ++profile) {
        for (int layer = 0; layer < kLayersPerProfile; ++layer) {
            // The global base layer, this profile's base layer and this layer, which may coincide:
            // profile 2, layer 3 unites entries 0, 20 and 23, and profile 0, layer 0 is entry 0
            // alone.
            const LayerIdentities inForce = layerIdentities_[0] | layerIdentities_[profile * kLayersPerProfile]
                                            | layerIdentities_[profile * kLayersPerProfile + layer];
            // The count of distinct identities is the length of the inherited list, so a list
            // within kMaxRules needs no recompiling.
            if (inForce.count() <= kMaxRules)
                continue;
            std::size_t count = 0;
            // Builds the combined list and runs it through the check only so that parseRuleList
            // writes the exact error text.
            if (!parseRuleList(effectiveRules(library_, profile, layer), *compiled_, count, error_))
                return false;
        }
    }
    return true;
}

void LibraryCheck::noteIdentities(const CompiledRule* begin, const CompiledRule* end)
{
    LayerIdentities identities;
    for (const CompiledRule* at = begin; at != end; ++at) {
        const CompiledRule& rule = *at;
        // The source is shifted left by 8 bits with the modifiers ORed into the low bits, giving
        // one key per (source, modifiers) pair.
        const quint64 identity = quint64(rule.source) << 8 | rule.modifiers;
        const auto known = identityIndex_.constFind(identity);
        // A new identity takes the next dense index: the first gets 0, the second 1.
        const qsizetype index = known != identityIndex_.constEnd() ? *known : identityIndex_.size();
        if (known == identityIndex_.constEnd())
            identityIndex_.insert(identity, index);
        identities.set(static_cast<std::size_t>(index));
    }
    layerIdentities_.push_back(identities);
}

bool LibraryCheck::run()
{
    // Cleared first so that a successful run leaves the error empty.
    error_.clear();
    if (!checkRoot() || !checkActions() || !checkMacros() || !checkSettings())
        return false;
    for (qsizetype index = 0; index < profiles_.size(); ++index) {
        if (!checkProfile(index, profiles_.at(index)))
            return false;
    }
    if (!checkRulesInForce())
        return false;
    // Checked last, so any structural error takes precedence over size.
    if (compactJsonSize(library_) > kMaxLibraryJsonBytes)
        return fail("Library too large");
    return true;
}

} // namespace

bool validateLibrary(const QJsonObject& library, QString& error)
{
    // True with an empty error when the document passes; otherwise false with the text of the
    // first failure.
    return LibraryCheck(library, error).run();
}

} // namespace vorna::core
