// Export, import and backup restore. An import is two steps: the preview reads and checks the
// file and keeps the library it would produce as the pending import, changing nothing; only
// acceptance commits it, whole, after pausing the mappings. Neither import nor restore applies
// the library: it reaches the agent when the user applies or enables mappings.

#include "app/app_controller.h"

#include "core/library_files.h"
#include "editor/import_preview.h"
#include "editor/import_refusal.h"
#include "editor/library_state.h"
#include "editor/packages.h"
#include "editor/refusal_texts.h"

#include <QDir>
#include <QJsonDocument>

namespace {

// The rule editor after the library under it was replaced: nothing loaded from the old one.
void clearRuleEditor(QString& targetId, QJsonObject& trigger, bool& keepOriginal)
{
    targetId = QStringLiteral("unchanged");
    trigger = QJsonObject();
    keepOriginal = false;
}

} // namespace

void AppController::exportProfiles(const QUrl& path, const QString& scope)
{
    const QString file = localPath(path);
    QString error;
    if (file.isEmpty()) {
        m_notice = text("Экспорт не выполнен: не выбран файл на этом компьютере. Выберите папку и введите имя файла.",
                        "Nothing was exported: no file on this computer was chosen. Choose a folder and type a file name.");
    } else if (library::isLibraryStoreFile(file, vorna::core::libraryPath())) {
        // Writing an export there would replace the library in use, or the copy a restore needs.
        m_notice = text("Экспорт не может заменить файл текущего набора или его резервную копию. Выберите другой файл.",
                        "An export cannot replace the library file in use or its backup. Choose another file.");
    } else if (scope == QLatin1String("collection")) {
        // The picker asked before the user chose a file that exists: it is replaced, whatever
        // it holds, and kept beside the export as its ".bak".
        m_notice = vorna::core::saveLibraryCopy(file, library::collectionExport(m_library), error)
            ? text("Экспорт сохранён. Условия используют имена программ; пути запуска и шаблоны сохранены.",
                   "Exported. Profile matching uses application names; launch paths and templates remain.")
            : editor::refusalInLanguage(error, englishText());
    } else {
        m_notice = library::exportPackage(file, m_library, scope, error)
            ? text("Экспорт сохранён вместе с нужными действиями и макросами.",
                   "Scoped export saved with its referenced actions and macros.")
            : editor::refusalInLanguage(error, englishText());
    }
    emit libraryChanged();
}

void AppController::previewImport(const QUrl& path)
{
    discardPendingImport();
    QJsonObject result;
    QString scope;
    QString error;
    const QString file = localPath(path);
    if (!library::importPackage(file, m_library, result, scope, error)) {
        // Read again to say which of its macros and steps the refusal is about, if it is.
        QByteArray bytes;
        QString unread;
        const QJsonObject read =
            library::readPackageFile(file, bytes, unread) ? QJsonDocument::fromJson(bytes).object() : QJsonObject();
        refuse(Refusal::Import, editor::importRefusalInLanguage(error, read, englishText()));
        return;
    }
    solve(Refusal::Import);
    result.insert(QStringLiteral("automatic"), false);
    m_pendingImport = result;
    m_pendingImportScope = scope;
    wordImportPreview();
    emit libraryChanged();
}

// The preview of the pending import in the interface's language; none without one.
void AppController::wordImportPreview()
{
    m_importPreview = m_pendingImport.isEmpty()
        ? QString()
        : editor::importPreviewText(m_pendingImport, m_pendingImportScope, englishText());
}

void AppController::acceptImport()
{
    if (m_pendingImport.isEmpty())
        return;
    pause();
    // The commit writes the file before it touches memory: a failed save leaves the library,
    // the history and the pending import as they were, so the user can try again. The library
    // from just before the import becomes ".bak" even when the import changed nothing, so that
    // «Восстановить предыдущую копию» never goes back past the import to undo an earlier edit.
    if (!commitLibrary(QJsonObject(m_pendingImport), false, editor::SameDocument::BackUpCurrent)) {
        emit libraryChanged();
        return;
    }
    discardPendingImport();
    // The agent was paused: whatever it ran is no longer in force, even when the imported
    // library equalled this one.
    m_dirty = true;
    clearRuleEditor(m_targetId, m_trigger, m_keepOriginal);
    refreshRuleSelection();
    editMacro(-1);
    // The commit cleared the notice: the user is told the import took place, and that the
    // mappings wait for them.
    m_notice = text("Импортировано. Назначения на паузе.", "Imported. Mappings remain paused.");
    emit mappingChanged();
    emit libraryChanged();
}

void AppController::restoreBackup()
{
    pause();
    QJsonObject restored;
    QString setAside;
    QString error;
    if (!vorna::core::restoreLibraryBackup(vorna::core::libraryPath(), restored, setAside, error)) {
        m_notice = editor::refusalInLanguage(error, englishText());
        emit libraryChanged();
        return;
    }
    m_libraryFingerprint = editor::libraryFileFingerprint(vorna::core::libraryPath());
    // A backup equal to the library in force restores nothing: the history and the editors
    // stay as they are.
    if (restored != m_library || !m_loadProblem.isEmpty()) {
        m_library = restored;
        m_undoStack.clear();
        m_redoStack.clear();
        discardPendingImport();
        m_dirty = true;
        clearRuleEditor(m_targetId, m_trigger, m_keepOriginal);
        buildOptionTables();
        refreshRuleSelection();
        syncSelectedModel();
        editMacro(-1);
        solveLoadProblem();
        emit mappingChanged();
    }
    // A save refused for the damaged file is answered too: the file is whole again.
    solve(Refusal::Store);
    m_notice = setAside.isEmpty()
        ? text("Восстановлено. Назначения на паузе.", "Restored. Mappings remain paused.")
        : text("Восстановлено. Повреждённый файл перенесён в «%1». Назначения на паузе.",
              "Restored. The damaged file was moved to \"%1\". Mappings remain paused.")
              .arg(QDir::toNativeSeparators(setAside));
    emit libraryChanged();
}
