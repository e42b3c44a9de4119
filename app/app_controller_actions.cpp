// Custom actions of the library: the list, saving and deleting. Deleting keeps every reference
// consistent: refused while anything (stored or open in an editor) names the slot, otherwise
// every reference above it moves down by one.

#include "app/app_controller.h"

#include "core/custom_action.h"
#include "editor/macro_steps.h"
#include "editor/refusal_texts.h"
#include "editor/slot_references.h"

// Reads the "actions" array straight from the in-memory library; a library without that key yields
// an empty list.
QVariantList AppController::customActions() const
{
    return m_library.value(QLatin1String("actions")).toArray().toVariantList();
}

// An index of -1 appends a new action, and any other index replaces that entry in place.
bool AppController::saveAction(int index, const QString& type, const QString& name, const QString& value,
    const QString& arguments, bool clipboard)
{
    // A recording fills the open macro; the library waits until it ends.
    QJsonArray actions = m_library.value(QLatin1String("actions")).toArray();
    // The accepted range is -1 to size-1; for example, with 3 actions, 3 is refused while -1
    // appends.
    if (m_recording || index < -1 || index >= actions.size())
        return false;
    const QJsonObject action = editor::customAction(type, name, value, arguments, clipboard);
    vorna::core::ParsedAction parsed;
    QString error;
    // The built action is parsed before anything is stored, so an action the core cannot read
    // never enters the library. The refusal text names the failing parameter in the window's
    // language.
    if (!vorna::core::parseAction(action, parsed, error)) {
        refuse(Refusal::Action, text("Проверьте параметры действия: ", "Check action parameters: ")
                + editor::actionRefusalInLanguage(error, type, value, englishText()));
        return false;
    }
    if (index == -1) {
        // After an append the index is the old size: with 3 actions the new one gets index 3 and
        // so slot 4.
        index = int(actions.size());
        actions.append(action);
    } else {
        actions.replace(index, action);
    }
    // Edits go to a copy, and only this copy is handed to commitLibrary.
    QJsonObject next = m_library;
    next.insert(QStringLiteral("actions"), actions);
    if (!commitLibrary(next, true))
        return false;
    solve(Refusal::Action);
    // Slots are numbered from 1, so the action at index 2 becomes the target named by the prefix
    // followed by 3.
    setTargetId(library::kActionPrefix.toString() + QString::number(index + 1));
    m_notice = text("Действие сохранено. Сохраните правило кнопки; если назначения на паузе, включите их.",
        "Action saved. Save the button mapping; enable mappings if paused.");
    emit libraryChanged();
    return true;
}

bool AppController::deleteAction(int index)
{
    QJsonArray actions = m_library.value(QLatin1String("actions")).toArray();
    if (m_recording || index < 0 || index >= actions.size())
        return false;
    // References count from 1: index 0 is slot 1.
    const qint32 slot = index + 1;
    // This local lambda shadows the Refusal-based refuse member. It only sets a notice and returns
    // false.
    auto refuse = [this](const char* russian, const char* english) {
        m_notice = text(russian, english);
        emit libraryChanged();
        return false;
    };

    // The open trigger is wrapped as a rule so that the same shifting used for stored rules can
    // check and renumber it.
    QJsonObject openRule{{QStringLiteral("trigger"), m_trigger}};
    // All four checks run on copies first, so a refusal at any step leaves the library, the open
    // macro and the open trigger as they were.
    if (!library::shiftRuleReferences(openRule, library::kActionPrefix, slot))
        return refuse("Сначала уберите действие из открытой настройки нажатия.",
            "Remove this action from the open trigger first.");
    QJsonArray openSteps = m_macroSteps;
    if (!library::shiftCommandSteps(openSteps, slot))
        return refuse("Сначала уберите действие из открытого макроса.",
            "Remove this action from the open macro before deleting it.");
    QJsonObject next = m_library;
    if (!library::shiftLibraryCommandSteps(next, slot))
        return refuse("Сначала уберите это действие из макросов.", "Remove this action from macros before deleting it.");
    if (!library::shiftLibraryRuleReferences(next, library::kActionPrefix, slot))
        return refuse("Перед удалением уберите назначения на это действие.",
            "Remove this action's assignments before deleting it.");

    actions.removeAt(index);
    next.insert(QStringLiteral("actions"), actions);
    // The open macro and trigger take their renumbered copies only once the library commit
    // succeeded, which keeps them in step with the stored numbering.
    if (!commitLibrary(next, true))
        return false;
    m_macroSteps = openSteps;
    emit macroChanged();
    m_trigger = openRule.value(QLatin1String("trigger")).toObject();
    emit mappingChanged();
    // The open rule editor may name any slot; a renumbered list makes every such target stale.
    if (m_targetId.startsWith(library::kActionPrefix))
        setTargetId(QStringLiteral("unchanged"));
    return true;
}
