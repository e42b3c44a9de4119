/*
 * Keeps the library bookkeeping: it picks and loads the start-up file, words the load problems,
 * stores commits against what is on disk, and decides undo and auto-apply follow-ups. The start-up
 * load reads the source with loadLibrary, fingerprints the bytes it read or wrote, and keeps any
 * failure as a LoadProblem, so that the notice can be worded again later in either language.
 * storeLibrary reads the file at the path before it writes. It compares that file's SHA-256
 * fingerprint with the one the caller knew, and returns the new fingerprint for the caller to pass
 * in next time. The remaining functions are decisions on the documents and facts they are given.
 */
#include "editor/library_state.h"

#include "core/agent_protocol.h"
#include "core/legacy_profile.h"
#include "core/library_files.h"
#include "editor/refusal_texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace editor {

// The backup counts only if it loads fully as a library, so a ".bak" that exists but fails to load
// is not usable. Its error is dropped.
bool hasUsableBackup(const QString& libraryFile)
{
    QJsonObject backup;
    QString ignored;
    return vorna::core::loadLibrary(libraryFile + QStringLiteral(".bak"), backup, ignored);
}

QString damagedLibraryNotice(const QString& file, const QString& problem, bool backupUsable, bool english)
{
    // The path is shown with the platform's separators.
    const QString shown = QDir::toNativeSeparators(file);
    const QString reason = refusalInLanguage(problem, english);
    if (english) {
        const QString what = QStringLiteral("Settings not loaded: the file \"%1\" cannot be used as a library (%2). ")
                                 .arg(shown, reason);
        return what
            + (backupUsable ? QStringLiteral("Restore the backup on the Profiles page, or move this file to another folder.")
                            : QStringLiteral("There is no backup to restore: move this file to another folder to start "
                                             "from an empty library."));
    }
    const QString what =
        QStringLiteral("Настройки не загружены: файл «%1» не удаётся использовать как набор (%2). ").arg(shown, reason);
    return what
        + (backupUsable ? QStringLiteral("Восстановите резервную копию в разделе профилей или перенесите этот файл в "
                                         "другую папку.")
                        : QStringLiteral("Резервной копии нет: перенесите этот файл в другую папку, чтобы начать с "
                                         "пустого набора."));
}

LibraryPaths libraryPaths()
{
    // The older file is looked for in the same folder as the current one.
    const QString current = vorna::core::libraryPath();
    return LibraryPaths{
        current,
        QFileInfo(current).absoluteDir().filePath(QStringLiteral("profiles-v2.json")),
        vorna::core::legacyProfilePath(),
    };
}

QString chooseLibrarySource(const LibraryPaths& paths, bool currentExists, bool olderExists, bool testData)
{
    if (currentExists)
        return paths.current;
    if (olderExists)
        return paths.older;
    // When neither file exists, a test instance gets the current path. loadStartupLibrary then
    // finds it missing and keeps the default library.
    return testData ? paths.current : paths.legacy;
}

QString loadProblemNotice(const LoadProblem& problem, bool english)
{
    if (problem.isEmpty())
        return {};
    // A file that does not load is named together with the way out. The "else" case means an older
    // file loaded but its converted copy could not be written.
    if (!problem.copyNotWritten) {
        // The backup is looked at each time: one written or removed since the start changes the way out.
        return damagedLibraryNotice(problem.file, problem.reason, hasUsableBackup(problem.current), english);
    }
    return (english ? QStringLiteral("The old file is kept, but the new copy of the settings was not written: ")
                    : QStringLiteral("Старый файл сохранён, но новая копия настроек не записана: "))
        + refusalInLanguage(problem.reason, english);
}

QString loadProblemStatus(const LoadProblem& problem, bool english)
{
    if (problem.isEmpty())
        return {};
    if (problem.copyNotWritten)
        return (english ? QStringLiteral("new copy of the settings not written (%1)")
                        : QStringLiteral("новая копия настроек не записана (%1)"))
            .arg(refusalInLanguage(problem.reason, english));
    return (english ? QStringLiteral("settings not loaded (%1)") : QStringLiteral("настройки не загружены (%1)"))
        .arg(refusalInLanguage(problem.reason, english));
}

StartupLibrary loadStartupLibrary(const LibraryPaths& paths, bool testData, bool english)
{
    // The default library is kept unless a source loads, and the fingerprint stays empty until a
    // current file is read or written.
    StartupLibrary result{vorna::core::defaultLibrary(), {}, {}, {}};
    const QString source =
        chooseLibrarySource(paths, QFileInfo::exists(paths.current), QFileInfo::exists(paths.older), testData);
    // No source gives no problem, no notice and an empty fingerprint, and nothing is written.
    if (!QFileInfo::exists(source))
        return result;

    QString error;
    QJsonObject loaded;
    QByteArray bytes;
    // On a load failure the default library stays in result.library, and the problem is recorded
    // against the source file. Because copyNotWritten is false, the notice offers the backup or
    // moving the file.
    if (!vorna::core::loadLibrary(source, loaded, bytes, error)) {
        result.problem = LoadProblem{error, source, paths.current, false};
        result.notice = loadProblemNotice(result.problem, english);
        return result;
    }
    result.library = loaded;
    if (source == paths.current) {
        // The fingerprint of the very bytes that were read from the current file.
        result.fingerprint = libraryFingerprint(bytes);
        return result;
    }
    // The older file is only read: the converted library goes to the current file beside it.
    if (!vorna::core::saveLibrary(paths.current, loaded, error)) {
        // The converted library is still returned for editing, but the fingerprint stays empty
        // because no current file was written.
        result.problem = LoadProblem{error, paths.current, paths.current, true};
        result.notice = loadProblemNotice(result.problem, english);
        return result;
    }
    // Computed from the compact JSON, the form the store writes, rather than from a new read of
    // the file.
    result.fingerprint = libraryFingerprint(QJsonDocument(loaded).toJson(QJsonDocument::Compact));
    return result;
}

CommitShape commitShape(const QJsonObject& library, const QJsonObject& next)
{
    const QString profile = QStringLiteral("selectedProfile");
    const QString layer = QStringLiteral("selectedLayer");
    // QJsonValue comparison treats a key missing on both sides as equal, so a document without a
    // selection only counts as moved when the other one has one.
    return CommitShape{
        next.value(profile) != library.value(profile) || next.value(layer) != library.value(layer),
        next == library,
    };
}

QByteArray libraryFingerprint(const QByteArray& bytes)
{
    // The raw 32-byte SHA-256 digest, not hex text.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray libraryFileFingerprint(const QString& path)
{
    QJsonObject library;
    QByteArray bytes;
    QString ignored;
    // Any load failure gives the empty array.
    return vorna::core::loadLibrary(path, library, bytes, ignored) ? libraryFingerprint(bytes) : QByteArray();
}

bool storeLibrary(const QString& path, const QJsonObject& next, const QByteArray& known, StoreOutcome& outcome,
    QString& error, SameDocument same)
{
    // Encoded once, both for the equality test and for the fingerprint returned.
    const QByteArray bytes = QJsonDocument(next).toJson(QJsonDocument::Compact);
    bool stored = false;
    if (!QFileInfo::exists(path)) {
        // With no file at the path there is nothing to protect, so it is a plain save.
        stored = vorna::core::saveLibrary(path, next, error);
    } else {
        // Only the file itself says what it holds (after a failed start-up load the window's
        // copy is not what is on disk, and another program may have written it since).
        QByteArray current;
        QJsonObject currentLibrary;
        // A file that exists but does not load is left in place and reported as damaged, and error
        // carries the load's reason.
        if (!vorna::core::loadLibrary(path, currentLibrary, current, error)) {
            outcome.damaged = true;
            return false;
        }
        // The store writes compact JSON, so equal bytes are the same document.
        if (current == bytes) {
            // With KeepBackup nothing at all is written here. With BackUpCurrent the current file
            // is copied to ".bak", and a failure there fails the whole store.
            if (same == SameDocument::BackUpCurrent && !vorna::core::keepAsBackup(path, current, error))
                return false;
            outcome.fingerprint = libraryFingerprint(bytes);
            return true;
        }
        // When the fingerprint matches, the file is the version this window last knew and it is
        // replaced. Otherwise, including when `known` is empty, the other version is moved aside
        // and its new place is put in setAside.
        stored = libraryFingerprint(current) == known
            ? vorna::core::saveLibrary(path, next, error)
            : vorna::core::saveLibraryMovingAside(path, next, outcome.setAside, error);
    }
    if (stored)
        outcome.fingerprint = libraryFingerprint(bytes);
    return stored;
}

void pushUndoStep(QList<QJsonObject>& undo, QList<QJsonObject>& redo, const QJsonObject& replaced)
{
    undo.append(replaced);
    // With kMaxUndoSteps at 30, a 31st push drops the document at index 0, the oldest.
    while (undo.size() > kMaxUndoSteps)
        undo.removeFirst();
    // A new change makes the undone documents unreachable, so the redo stack is emptied.
    redo.clear();
}

HistoryFollowUp historyFollowUp(const QJsonObject& before, const QJsonObject& after)
{
    const QString model = QStringLiteral("modelId");
    // A change of device model is checked first, so it wins over any other difference.
    if (after.value(model) != before.value(model))
        return HistoryFollowUp::SuspendAutoApply;
    // Documents that are equal once the rule names are stripped leave nothing for the agent to
    // apply.
    if (vorna::protocol::stripRuleNames(after) == vorna::protocol::stripRuleNames(before))
        return HistoryFollowUp::RestoreDirty;
    return HistoryFollowUp::AutoApply;
}

bool autoApplyWanted(const AutoApplyFacts& facts)
{
    // While mappings are active, only suspension blocks the apply. While they are not, all three
    // facts must hold: an apply is pending, it is not suspended, and the agent is armed.
    const bool wanted = facts.active ? !facts.suspended : facts.pendingApply && !facts.suspended && facts.armed;
    // The agent version must be strictly above kOlderEngineVersion, so an agent at that version
    // gets nothing.
    return wanted && facts.connected && facts.agentVersion > vorna::protocol::kOlderEngineVersion;
}

} // namespace editor
