// Profiles and layers: adding, duplicating, changing and deleting profiles, renaming layers and
// the starter profiles. The documents come from editor/profile_edits.h and
// editor/starter_profiles.h; the commit checks the limits and reports what it refuses.

#include "app/app_controller.h"

#include "editor/layer_tree.h"
#include "editor/profile_edits.h"
#include "editor/starter_profiles.h"

void AppController::addProfile(const QString& name, bool duplicate)
{
    if (m_recording || (duplicate && !editor::hasProfile(m_library, profileIndex())))
        return;
    commitLibrary(editor::withNewProfile(m_library, profileIndex(), name, duplicate,
                      text("Новый профиль", "New profile"), editor::newProfileId()),
        false);
}

void AppController::updateProfile(const QString& name, const QString& application, int priority)
{
    if (m_recording || !editor::hasProfile(m_library, profileIndex()))
        return;
    if (!commitLibrary(editor::withProfileDetails(m_library, profileIndex(), name, application, priority), true))
        return;
    // Automatic apply did not send it (paused, or no agent that understands it): say it is saved
    // all the same, and what puts it in force.
    if (m_pendingDocumentHash.isEmpty()) {
        m_notice = text("Профиль сохранён. Включите назначения, чтобы он действовал.",
            "Profile saved. Enable mappings to apply it.");
        emit libraryChanged();
    }
}

void AppController::deleteProfile()
{
    if (m_recording || profileIndex() == 0 || !editor::hasProfile(m_library, profileIndex()))
        return;
    commitLibrary(editor::withoutProfile(m_library, profileIndex()), true);
}

void AppController::renameLayer(const QString& name)
{
    if (m_recording || !editor::hasLayer(m_library, profileIndex(), layerIndex()))
        return;
    if (!editor::layerNameAcceptable(name)) {
        refuse(Refusal::LayerName, text("Название слоя: от 1 до 80 символов. Прежнее название сохранено.",
            "Layer name: 1 to 80 characters. The previous name is kept."));
        return;
    }
    const int namesake = editor::layerWithName(m_library, profileIndex(), layerIndex(), name);
    if (namesake >= 0) {
        refuse(Refusal::LayerName, text("Такое название уже у слоя %1. Прежнее название сохранено.",
            "Layer %1 already has this name. The previous name is kept.").arg(namesake + 1));
        return;
    }
    if (commitLibrary(editor::withLayerName(m_library, profileIndex(), layerIndex(), name), false))
        solve(Refusal::LayerName);
}

void AppController::addGamePreset(const QString& kind)
{
    const editor::StarterProfile* starter = editor::findStarterProfile(kind);
    if (m_recording || starter == nullptr)
        return;
    if (!commitLibrary(editor::withStarterProfile(m_library, *starter, englishText(), editor::newProfileId()), false))
        return;
    m_notice = text("Создан редактируемый шаблон. Сверьте клавиши с вашим приложением, затем примените набор.",
        "Editable starter profile created. Check its keys in your application, then apply explicitly.");
    emit libraryChanged();
}
