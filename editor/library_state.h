#pragma once

// The edited library's bookkeeping as plain functions: where the start-up load reads from, the
// one store call every commit, undo and redo goes through, the undo and redo stacks and when an
// edit is applied by itself. The controller's
// part file only calls these and emits.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace editor {

// Undo and redo together never hold more documents than this.
inline constexpr int kMaxUndoSteps = 30;

// ---- Start-up load ----

struct LibraryPaths {
    QString current; // "profiles-v3.json"
    QString older;   // "profiles-v2.json" beside it
    QString legacy;  // "profile-p0.json"
};

// The three files of this user (or of this test instance).
LibraryPaths libraryPaths();

// The file the start-up load reads: the current file if it exists, else the older one if it
// exists, else the legacy file outside test instances; a test instance falls back to the
// current file, so it never reads the user's legacy settings.
QString chooseLibrarySource(const LibraryPaths& paths, bool currentExists, bool olderExists, bool testData);

// Why the start-up load did not give a usable current file. Kept as facts, not as a sentence,
// so that the window can word it again in another language for as long as it stands.
struct LoadProblem {
    QString reason;              // the library code's reason; empty when the load went well
    QString file;                // the file it is about
    QString current;             // the current library file, whose ".bak" a restore brings back
    bool copyNotWritten = false; // an older file was read, but its converted copy not written
    bool isEmpty() const { return reason.isEmpty(); }
};

struct StartupLibrary {
    QJsonObject library;     // the document to edit (the default library when nothing loads)
    LoadProblem problem;     // set when the file could not be loaded or the new copy written
    QString notice;          // what the user is told about it
    QByteArray fingerprint;  // of the current file as loaded or written; empty when there is none
};

// The ".bak" beside `libraryFile` loads as a library, so a restore would bring it back.
bool hasUsableBackup(const QString& libraryFile);

// The notice for a library file that does not load: names the file and the problem, and says
// what the user can do about it: restore the backup (when there is one that loads) or move the
// file away; edits are refused while it stands there.
QString damagedLibraryNotice(const QString& file, const QString& problem, bool backupUsable, bool english);

// What the user is told about `problem` (empty for none): a file that does not load is named
// with the way out, as damagedLibraryNotice says it; an unwritten copy says the old file stays.
QString loadProblemNotice(const LoadProblem& problem, bool english);

// The short form the window's status line carries while the problem stands; empty for none.
QString loadProblemStatus(const LoadProblem& problem, bool english);

// Loads the library for the settings window: reads the chosen source, converting older schemas,
// and writes the result to the current file when it came from an older one (which stays as it
// is). A missing source gives the default library and writes nothing. The notice is in English
// when `english` holds, in Russian otherwise.
StartupLibrary loadStartupLibrary(const LibraryPaths& paths, bool testData, bool english);

// ---- Commit ----

struct CommitShape {
    bool selectionMoved = false; // "selectedProfile" or "selectedLayer" differ
    bool unchanged = false;      // the whole document is equal
};

CommitShape commitShape(const QJsonObject& library, const QJsonObject& next);

// What a window remembers of its library file, to tell whether another program (another
// window, the user copying a file in) has written it since: a fingerprint of the bytes the
// window last loaded or saved there. Empty when it knows of none.
QByteArray libraryFingerprint(const QByteArray& bytes);

// The fingerprint of the library file at `path` as it stands; empty when it does not load.
QByteArray libraryFileFingerprint(const QString& path);

struct StoreOutcome {
    QByteArray fingerprint; // of the file now at the path (after success)
    QString setAside;       // where another program's version was moved (after success; usually empty)
    bool damaged = false;   // refused because the file at the path does not load as a library
};

// What storing the document the file already holds does with ".bak".
enum class SameDocument {
    // Nothing is written and ".bak" keeps the version before it: an edit that changed nothing
    // must not cost the user the version they could still restore.
    KeepBackup,
    // The file's version becomes ".bak", as if it had been replaced: after an import (which
    // replaces the library as a whole, whatever it holds) a restore brings back the library
    // from just before the import, not an older one from before the last edit.
    BackUpCurrent,
};

// Saves `next` to `path` (checked, previous file kept as ".bak", written atomically), unless the
// file already holds exactly this document: then the file stays as it is and `same` says what
// becomes of ".bak". A file that loads but is not the one `known` fingerprints was written by
// another program: it is moved aside, never overwritten. A file that does not load is never
// replaced (`damaged`).
bool storeLibrary(const QString& path, const QJsonObject& next, const QByteArray& known, StoreOutcome& outcome,
    QString& error, SameDocument same = SameDocument::KeepBackup);

// ---- Undo and redo ----

// A changing commit: the replaced document goes on the undo stack (the oldest dropped beyond
// kMaxUndoSteps) and whatever was undone is gone.
void pushUndoStep(QList<QJsonObject>& undo, QList<QJsonObject>& redo, const QJsonObject& replaced);

// What an undo or redo must do once the document is swapped.
enum class HistoryFollowUp {
    SuspendAutoApply, // the device model changed: the user applies by hand
    RestoreDirty,     // only rule names changed: nothing to apply
    AutoApply,
};

HistoryFollowUp historyFollowUp(const QJsonObject& before, const QJsonObject& after);

// ---- Automatic apply ----

struct AutoApplyFacts {
    bool active = false;        // the agent reports mappings active
    bool armed = false;         // the agent reports a configured library
    bool suspended = false;     // automatic apply is off until the next explicit apply
    bool pendingApply = false;  // an earlier automatic apply is not confirmed yet
    bool connected = false;
    int agentVersion = 0;
};

// Whether an edit is sent to the agent by itself: while mappings are active unless suspended;
// while they are not, only to follow up an unconfirmed automatic apply of an armed agent; and
// only to a connected agent that understands "configure".
bool autoApplyWanted(const AutoApplyFacts& facts);

} // namespace editor
