/*
 * Exercises the library file store against a real file system in a throwaway folder. It covers
 * loading and validating, saving with a ".bak" of the previous bytes, and restoring that backup.
 * It also covers moving damaged or differing versions aside under timestamped names, and the
 * atomic writer beneath all of these. The LibraryFiles fixture points HOME, the XDG folders and
 * the test-instance variables into its QTemporaryDir, so libraryPath() resolves to
 * data/profiles-v3.json inside it. Failures are forced by the shape of the file system, a tiny
 * mounted disk, a file size limit and a dropped file-access override. Most tests compare folder
 * listings before and after, so any temporary file left behind shows.
 */
#include "core/atomic_write.h"
#include "core/library_document.h"
#include "core/library_files.h"
#include "tests/core/large_library.h"
#include "tests/core/library_fixture.h"
#include "tests/support/file_faults.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>

namespace {

using namespace vorna::core;
using vorna::test::compact;
using vorna::test::edited;
using vorna::test::FileSizeLimit;
using vorna::test::libraryWithNumberedRules;
using vorna::test::rule;
using vorna::test::ScopedEnv;
using vorna::test::SmallDisk;
using vorna::test::withRules;
using vorna::test::WithoutFileAccessOverride;

// The accepted instance form that the path test probes: "test-" followed by 32 lower-case hex
// digits. Upper case, one digit more or fewer, or a trailing newline each make the path fall back
// to the app data location.
const QByteArray kInstance = "test-0123456789abcdef0123456789abcdef";

// Bytes this thread has read through system calls so far; -1 where the system does not say.
qint64 bytesReadByThisThread()
{
    // On Linux this file holds per-thread I/O counters. rchar counts every byte handed back by
    // read calls, so any read from a pipe or device shows up in it.
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        // The number follows the seven-character prefix "rchar: ".
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

// Every test runs in its own temporary folder with an isolated home, so nothing can reach the
// real user's files.
class LibraryFiles : public testing::Test {
protected:
    // Paths are relative to the temporary root. file() is where libraryPath() lands for this
    // fixture.
    QString path(const QString& name) const { return root_.filePath(name); }
    QString file() const { return path(QStringLiteral("data/profiles-v3.json")); }

    // Returns the marker "<missing>" when the file cannot be opened, so a missing file never
    // compares equal to expected bytes, not even to empty ones.
    static QByteArray read(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Creates the parent folders first. A failing ASSERT here returns only from this helper, since
    // a gtest fatal assertion leaves the current function, not the test.
    static void write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(name).absolutePath());
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Everything in a folder, so that a temporary file left behind shows.
    static QStringList entries(const QString& folder)
    {
        // Hidden and System entries are included so that dot-named leftovers and special files
        // count too. Sorting by name makes two listings comparable as lists.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }

    // root_ must be declared before the ScopedEnv members below. Members are initialised in
    // declaration order, and each of them reads root_'s path.
    QTemporaryDir root_;
    // Each ScopedEnv holds its variable for as long as the fixture lives, so every test resolves
    // its paths inside root_.
    ScopedEnv home_{"HOME", root_.filePath(QStringLiteral("home")).toUtf8()};
    ScopedEnv dataHome_{"XDG_DATA_HOME", root_.filePath(QStringLiteral("home/share")).toUtf8()};
    ScopedEnv configHome_{"XDG_CONFIG_HOME", root_.filePath(QStringLiteral("home/config")).toUtf8()};
    ScopedEnv instance_{"VORNA_TEST_INSTANCE", kInstance};
    ScopedEnv testData_{"VORNA_TEST_DATA", root_.filePath(QStringLiteral("data")).toUtf8()};

    // Three distinct libraries: the defaults, and two that each add one rule at different indexes.
    // Each save in a sequence therefore writes different bytes.
    const QJsonObject first_ = defaultLibrary();
    const QJsonObject second_ = withRules(defaultLibrary(), 0, 0, {rule("mouse_back", "key_27")});
    const QJsonObject third_ = withRules(defaultLibrary(), 0, 1, {rule("key_65", "blocked")});
};

TEST_F(LibraryFiles, PathUsesTheTestFolderOnlyForAValidInstanceAndAnAbsoluteFolder)
{
    // Proves that Qt's app data location already lies inside the temporary root, so even the
    // fallback path cannot reach the real home.
    ASSERT_TRUE(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).startsWith(root_.path()));
    const QString appData =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/profiles-v3.json");
    const QByteArray absolute = root_.filePath(QStringLiteral("data")).toUtf8();
    // Each row changes one variable. Only the exact lower-case instance together with an absolute
    // data folder selects file(), and a trailing slash is allowed. A wrong instance, a relative
    // folder, an empty folder or an unset one (std::nullopt, shown as "<unset>") all give the app
    // data path.
    struct Case {
        QByteArray instance;
        std::optional<QByteArray> data;
        QString expected;
    } const cases[] = {
        {kInstance, absolute, file()},
        {kInstance, absolute + "/", file()},
        {"test-0123456789ABCDEF0123456789ABCDEF", absolute, appData},
        {"test-0123456789abcdef0123456789abcde", absolute, appData},
        {"test-0123456789abcdef0123456789abcdef0", absolute, appData},
        {kInstance + "\n", absolute, appData},
        {kInstance, QByteArray("relative/data"), appData},
        {kInstance, QByteArray(""), appData},
        {kInstance, std::nullopt, appData},
    };
    for (const Case& c : cases) {
        // These ScopedEnv objects override the fixture's values for one iteration only. cleanPath
        // on both sides makes "data/" and "data" compare equal.
        ScopedEnv instance("VORNA_TEST_INSTANCE", c.instance);
        ScopedEnv data("VORNA_TEST_DATA", c.data);
        EXPECT_EQ(QDir::cleanPath(libraryPath()).toStdString(), QDir::cleanPath(c.expected).toStdString())
            << c.instance.toStdString() << " " << c.data.value_or("<unset>").toStdString();
    }
}

TEST_F(LibraryFiles, DefaultsAreAValidLibrary)
{
    // error starts as "stale" to prove that validateLibrary clears it on success.
    QString error = "stale";
    EXPECT_TRUE(validateLibrary(defaultLibrary(), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // The compact string pins the default profile's exact shape: ten layers with empty rule lists,
    // and keys in the sorted order QJsonObject keeps.
    EXPECT_EQ(compact(defaultProfile("Name", "id_1")).toStdString(),
              R"({"application":"","id":"id_1","layers":[{"name":"Основной","rules":[]},{"name":"Слой 2","rules":[]},)"
              R"({"name":"Слой 3","rules":[]},{"name":"Слой 4","rules":[]},{"name":"Слой 5","rules":[]},)"
              R"({"name":"Слой 6","rules":[]},{"name":"Слой 7","rules":[]},{"name":"Слой 8","rules":[]},)"
              R"({"name":"Слой 9","rules":[]},{"name":"Слой 10","rules":[]}],"name":"Name","priority":0})");
    // QJsonObject::keys() is sorted, so this checks the complete set of top-level keys, with no
    // extras.
    EXPECT_EQ(defaultLibrary().keys(), QStringList({"actions", "automatic", "macros", "modelId", "profiles",
                                                     "schemaVersion", "selectedLayer", "selectedProfile"}));
    EXPECT_EQ(defaultLibrary()["profiles"][0]["name"], "Глобальный");
    EXPECT_EQ(defaultLibrary()["modelId"], "vorna-b1");
}

TEST_F(LibraryFiles, SavesKeepThePreviousFileAsBackup)
{
    QString error;
    // The first save finds no file, so no ".bak" is made. The second copies the first file's bytes
    // into ".bak" before replacing the file, and a load then returns what was saved last.
    ASSERT_TRUE(saveLibrary(file(), first_, error)) << error.toStdString();
    EXPECT_EQ(read(file()), compact(first_));
    EXPECT_FALSE(QFileInfo::exists(file() + ".bak"));

    ASSERT_TRUE(saveLibrary(file(), second_, error)) << error.toStdString();
    EXPECT_EQ(read(file()), compact(second_));
    EXPECT_EQ(read(file() + ".bak"), compact(first_));

    QJsonObject loaded;
    ASSERT_TRUE(loadLibrary(file(), loaded, error));
    EXPECT_EQ(loaded, second_);
}

TEST_F(LibraryFiles, BackupKeepsTheExactBytesOfThePreviousFile)
{
    // Written by hand, with whitespace and in schema 2: the copy is byte for byte.
    QJsonObject schema2 = defaultLibrary();
    schema2["schemaVersion"] = 2;
    schema2.remove("actions");
    const QByteArray previous = QJsonDocument(schema2).toJson(QJsonDocument::Indented);
    write(file(), previous);
    QString error;
    ASSERT_TRUE(saveLibrary(file(), second_, error)) << error.toStdString();
    EXPECT_EQ(read(file() + ".bak"), previous);
}

TEST_F(LibraryFiles, RestorePutsTheBackupBackAndPreservesTheCurrentFile)
{
    // After two saves, ".bak" holds the first library. The restore writes it in place and keeps
    // the replaced file as ".before-restore". setAside ends empty because nothing was damaged.
    QString error;
    ASSERT_TRUE(saveLibrary(file(), first_, error));
    ASSERT_TRUE(saveLibrary(file(), second_, error));
    const QByteArray before = read(file());

    QJsonObject restored;
    QString setAside = "stale";
    ASSERT_TRUE(restoreLibraryBackup(file(), restored, setAside, error)) << error.toStdString();
    EXPECT_EQ(restored, first_);
    EXPECT_TRUE(setAside.isEmpty());
    EXPECT_EQ(read(file()), compact(first_));
    EXPECT_EQ(read(file() + ".before-restore"), before);
    EXPECT_EQ(read(file() + ".bak"), compact(first_));

    // The ".bak" now holds what is in force: a second restore changes nothing, so the version
    // kept in ".before-restore" survives.
    QJsonObject again;
    ASSERT_TRUE(restoreLibraryBackup(file(), again, setAside, error)) << error.toStdString();
    EXPECT_EQ(again, first_);
    EXPECT_EQ(read(file()), compact(first_));
    EXPECT_EQ(read(file() + ".before-restore"), before);
}

TEST_F(LibraryFiles, RestoreWithoutBackupChangesNothing)
{
    // With no ".bak", the restore fails with the read error of the missing backup. The output
    // object stays as passed in, and no ".before-restore" is written.
    QString error;
    ASSERT_TRUE(saveLibrary(file(), first_, error));
    QJsonObject restored{{"untouched", true}};
    QString setAside;
    EXPECT_FALSE(restoreLibraryBackup(file(), restored, setAside, error));
    EXPECT_EQ(error.toStdString(), "Cannot read library or file too large");
    EXPECT_EQ(restored, QJsonObject({{"untouched", true}}));
    EXPECT_EQ(read(file()), compact(first_));
    EXPECT_FALSE(QFileInfo::exists(file() + ".before-restore"));
}

TEST_F(LibraryFiles, RestoreWithoutCurrentFileWritesNoPreservedCopy)
{
    // Without a current file there is nothing to keep, so only the library itself is written.
    write(file() + ".bak", compact(second_));
    QJsonObject restored;
    QString setAside;
    QString error;
    ASSERT_TRUE(restoreLibraryBackup(file(), restored, setAside, error)) << error.toStdString();
    EXPECT_EQ(restored, second_);
    EXPECT_EQ(read(file()), compact(second_));
    EXPECT_FALSE(QFileInfo::exists(file() + ".before-restore"));
    EXPECT_TRUE(setAside.isEmpty());
}

// A current file that does not load may not even be readable: it is moved aside whole, under a
// name no other file has, and the backup takes its place.
TEST_F(LibraryFiles, RestoreMovesADamagedLibraryAsideAndBringsTheBackupBack)
{
    // A fixed moment, so the set-aside name can be predicted exactly.
    const QDateTime now(QDate(2024, 1, 5), QTime(9, 30, 0));
    QByteArray oversized = compact(first_);
    // Pads with spaces to one byte past kMaxLibraryFileBytes. The file is still valid JSON but
    // exceeds the read limit.
    oversized.append(QByteArray(kMaxLibraryFileBytes + 1 - oversized.size(), ' '));
    enum class Damage { Bytes, Folder, Unreadable };
    struct Case {
        const char* what;
        Damage damage;
        QByteArray bytes;
    } const cases[] = {
        {"invalid JSON", Damage::Bytes, "{broken"},
        {"one byte over the limit", Damage::Bytes, oversized},
        {"a library that fails the check", Damage::Bytes, compact(edited(first_, {"modelId"}, "other"))},
        {"a folder", Damage::Folder, ""},
        {"a file this user may not read", Damage::Unreadable, compact(first_)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own folder, named after its description, so rows never see each
        // other's files.
        const QString folder = path(QString::fromLatin1(c.what));
        const QString library = folder + "/profiles-v3.json";
        write(library + ".bak", compact(second_));
        if (c.damage == Damage::Folder)
            write(library + "/inside.txt", "kept");
        else
            write(library, c.bytes);
        if (c.damage == Damage::Unreadable) {
            // Empty permissions make the file unreadable to any process without the file-access
            // override.
            ASSERT_TRUE(QFile::setPermissions(library, QFileDevice::Permissions()));
        }

        QJsonObject restored;
        QString setAside;
        QString error;
        {
            // Inside this scope the override is dropped, so permission bits apply even to a
            // privileged test process. The next check proves the file really cannot be opened.
            WithoutFileAccessOverride asAnyUser;
            ASSERT_TRUE(asAnyUser.dropped());
            if (c.damage == Damage::Unreadable) {
                ASSERT_FALSE(QFile(library).open(QIODevice::ReadOnly));
            }
            ASSERT_TRUE(restoreLibraryBackup(library, restored, setAside, error, now)) << error.toStdString();
        }
        EXPECT_EQ(restored, second_);
        // The suffix is ".damaged-" followed by the digits of now's date and time of day.
        EXPECT_EQ(setAside, library + ".damaged-20240105-093000");
        EXPECT_EQ(read(library), compact(second_));
        EXPECT_EQ(read(library + ".bak"), compact(second_));
        EXPECT_FALSE(QFileInfo::exists(library + ".before-restore"));
        if (c.damage == Damage::Folder)
            EXPECT_EQ(read(setAside + "/inside.txt"), "kept");
        else
            EXPECT_EQ(read(setAside), c.bytes);
        // Three entries remain: the restored library, its ".bak" and the item set aside. No
        // temporary file is left.
        EXPECT_EQ(entries(folder).size(), 3);
    }
}

TEST_F(LibraryFiles, ADamagedLibraryIsNeverMovedOntoAnEarlierOne)
{
    const QDateTime now(QDate(2024, 1, 5), QTime(9, 30, 0));
    // The third argument is a sequence number: 1 gives the bare timestamp name, and any larger n
    // appends "-n". With names 1 and 2 taken, the restore picks 3, and both earlier files keep
    // their bytes.
    EXPECT_EQ(setAsideName(file(), now, 1), file() + ".damaged-20240105-093000");
    EXPECT_EQ(setAsideName(file(), now, 2), file() + ".damaged-20240105-093000-2");
    write(setAsideName(file(), now, 1), "first");
    write(setAsideName(file(), now, 2), "second");
    write(file(), "third");
    write(file() + ".bak", compact(second_));
    QJsonObject restored;
    QString setAside;
    QString error;
    ASSERT_TRUE(restoreLibraryBackup(file(), restored, setAside, error, now)) << error.toStdString();
    EXPECT_EQ(setAside, file() + ".damaged-20240105-093000-3");
    EXPECT_EQ(read(setAsideName(file(), now, 1)), "first");
    EXPECT_EQ(read(setAsideName(file(), now, 2)), "second");
    EXPECT_EQ(read(setAside), "third");
}

// A current file that does not load may be the user's data in a form we cannot read: a save
// never overwrites it, and no ".bak" is made of it.
TEST_F(LibraryFiles, SaveLeavesAnUnreadableCurrentFileAlone)
{
    QByteArray oversized = compact(first_);
    oversized.append(QByteArray(kMaxLibraryFileBytes + 1 - oversized.size(), ' '));
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* error;
    } const cases[] = {
        {"broken JSON", "{\"schemaVersion\":3,", "Invalid library JSON"},
        {"an array", "[]", "Invalid library JSON"},
        {"one byte over the limit", oversized, "Cannot read library or file too large"},
        {"a library that fails the check", compact(edited(first_, {"modelId"}, "other")), "Invalid library settings"},
    };
    for (const Case& c : cases) {
        // Each row rewrites both files, so the rows are independent. The error text shows which
        // check refused: parsing, reading and size, or validation. "[]" parses but is still
        // "Invalid library JSON", because a library must be an object.
        write(file(), c.bytes);
        write(file() + ".bak", "previous backup");
        QString error;
        EXPECT_FALSE(saveLibrary(file(), second_, error)) << c.what;
        EXPECT_EQ(error.toStdString(), c.error) << c.what;
        EXPECT_EQ(read(file()), c.bytes) << c.what;
        EXPECT_EQ(read(file() + ".bak"), "previous backup") << c.what;
    }
}

// The file's permission bits.
mode_t modeOf(const QString& name)
{
    struct stat status {};
    // Keeps the permission and special bits (07777) and drops the file type. Returns 0 when stat
    // fails, which no expected mode equals.
    return ::stat(QFile::encodeName(name).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Everything the store writes is the user's alone, whatever the umask: files 0600, the folders
// it makes 0700, and a file that others could read before is no longer readable to them once
// it is replaced.
TEST_F(LibraryFiles, WhatTheStoreWritesIsReadableByTheUserOnly)
{
    // Under umask 022 new files would normally be 0644 and new folders 0755, so seeing 0600 and
    // 0700 proves that the store sets the modes itself.
    const mode_t umaskBefore = ::umask(022);
    const QString nested = path("data/deeper/profiles-v3.json");
    QString error;
    ASSERT_TRUE(saveLibrary(nested, first_, error)) << error.toStdString();
    EXPECT_EQ(modeOf(path("data")), 0700u);
    EXPECT_EQ(modeOf(path("data/deeper")), 0700u);
    EXPECT_EQ(modeOf(nested), 0600u);

    // Makes the file readable by group and others (0644) before the second save. The replaced file
    // and its ".bak" copy must both come out 0600.
    ASSERT_TRUE(QFile::setPermissions(nested, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther));
    ASSERT_TRUE(saveLibrary(nested, second_, error)) << error.toStdString();
    EXPECT_EQ(modeOf(nested), 0600u);
    EXPECT_EQ(modeOf(nested + ".bak"), 0600u);

    QJsonObject restored;
    QString setAside;
    ASSERT_TRUE(restoreLibraryBackup(nested, restored, setAside, error)) << error.toStdString();
    EXPECT_EQ(modeOf(nested), 0600u);
    EXPECT_EQ(modeOf(nested + ".before-restore"), 0600u);

    // The atomic writer, used on its own, applies the same mode.
    ASSERT_TRUE(writeFileAtomically(path("export.json"), "{}", error)) << error.toStdString();
    EXPECT_EQ(modeOf(path("export.json")), 0600u);
    ::umask(umaskBefore);
}

// A ".bak" or ".before-restore" that is a link is replaced by a file of that name; the file the
// link points to is never written.
TEST_F(LibraryFiles, ACopyThatIsALinkIsReplacedNotWrittenThrough)
{
    write(file(), compact(first_));
    write(path("someone-elses.txt"), "not the library's");
    // Both copy names are links to an unrelated file before any save.
    for (const char* suffix : {".bak", ".before-restore"})
        ASSERT_TRUE(QFile::link(path("someone-elses.txt"), file() + QLatin1String(suffix)));

    QString error;
    // The save turns ".bak" into a regular file holding the old library's bytes, and the link's
    // target keeps its text.
    ASSERT_TRUE(saveLibrary(file(), second_, error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo(file() + ".bak").isSymLink());
    EXPECT_EQ(read(file() + ".bak"), compact(first_));
    EXPECT_EQ(read(path("someone-elses.txt")), "not the library's");

    QJsonObject restored;
    QString setAside;
    // The restore does the same for ".before-restore", which then holds second_, the file in force
    // before the restore.
    ASSERT_TRUE(restoreLibraryBackup(file(), restored, setAside, error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo(file() + ".before-restore").isSymLink());
    EXPECT_EQ(read(file() + ".before-restore"), compact(second_));
    EXPECT_EQ(read(path("someone-elses.txt")), "not the library's");
}

TEST_F(LibraryFiles, InvalidLibraryIsNeverWritten)
{
    QString error;
    // selectedLayer 10 is one past the last of the ten default layers (0 to 9), so validation
    // refuses it. Validation runs before any folder is made: the data folder does not exist
    // afterwards.
    EXPECT_FALSE(saveLibrary(file(), edited(first_, {"selectedLayer"}, 10), error));
    EXPECT_EQ(error.toStdString(), "Invalid selection");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file()).absolutePath()));
}

TEST_F(LibraryFiles, FailedSavesLeaveFileAndBackupAsTheyWere)
{
    // Tests run as root, so failures are forced by the file system's shape, not by permissions.
    write(path("plain"), "a regular file");
    QString error;
    // A regular file stands where a folder must go, so creating the settings folder fails.
    EXPECT_FALSE(saveLibrary(path("plain/sub/profiles-v3.json"), first_, error));
    EXPECT_EQ(error.toStdString(), "Cannot create settings folder");

    // The ".bak" cannot be written (a folder stands in its place): the library file stays.
    ASSERT_TRUE(saveLibrary(file(), first_, error));
    // A folder named ".bak" cannot be replaced by the backup copy, so the save fails and the
    // library file keeps its first bytes.
    QDir().mkpath(file() + ".bak");
    error.clear();
    EXPECT_FALSE(saveLibrary(file(), second_, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(file()), compact(first_));
    EXPECT_TRUE(QFileInfo(file() + ".bak").isDir());
}

TEST_F(LibraryFiles, AtomicWriteFailureKeepsTheOldFile)
{
    write(path("plain"), "a regular file");
    QString error;
    // Writing beneath a regular file fails, and the file standing in the way is untouched.
    EXPECT_FALSE(writeFileAtomically(path("plain/x.json"), "new", error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(path("plain")), "a regular file");

    ASSERT_TRUE(writeFileAtomically(path("target"), "old", error));
    ASSERT_TRUE(writeFileAtomically(path("target"), "new", error));
    EXPECT_EQ(read(path("target")), "new");
    // QDir::Files lists regular files only, and just the two named ones remain in the root.
    EXPECT_EQ(QDir(root_.path()).entryList(QDir::Files), QStringList({"plain", "target"})); // no temporary left
}

// A write refused part way, whatever the cause: the old file stays, nothing is left beside it,
// and the error names the file and the system's reason.
void expectWriteRefused(const QString& target, const QByteArray& bytes, const QString& reason)
{
    // The target's folder is listed, hidden entries included, before the attempt, so a leftover
    // temporary file would show afterwards.
    const QStringList before = QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();
    QString error;
    EXPECT_FALSE(writeFileAtomically(target, bytes, error));
    // The error has the form "Cannot write <path>: <reason>", where the reason is the system's
    // text for the failure.
    EXPECT_EQ(error, QStringLiteral("Cannot write %1: %2").arg(target, reason));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

TEST_F(LibraryFiles, AtomicWriteOnAFullDiskKeepsTheOldFile)
{
    // SmallDisk mounts a tiny file system at "disk". Where that cannot be done, the test is
    // skipped rather than failed.
    SmallDisk disk(path("disk"));
    if (!disk.mounted())
        GTEST_SKIP() << disk.problem().toStdString();
    const QString target = path("disk/target.json");
    write(target, "old");
    // Just under three pages, so the write needs all three.
    const QByteArray next(3 * SmallDisk::kPage - 100, 'n');
    // Nothing free, and room that runs out after the first and after the second page.
    for (const qint64 free : {qint64(0), SmallDisk::kPage, 2 * SmallDisk::kPage}) {
        SCOPED_TRACE(free);
        ASSERT_TRUE(disk.leaveFree(free));
        expectWriteRefused(target, next, "No space left on device");
    }
    ASSERT_TRUE(disk.leaveFree(3 * SmallDisk::kPage));
    QString error;
    ASSERT_TRUE(writeFileAtomically(target, next, error)) << error.toStdString();
    EXPECT_EQ(read(target), next);
}

TEST_F(LibraryFiles, AtomicWriteCutShortKeepsTheOldFile)
{
    const QString target = path("target.json");
    write(target, "old");
    const QByteArray next(10000, 'n');
    // A limit of 0 refuses the first byte, 4096 cuts the write at one page, and 9999 stops it one
    // byte short of the 10000-byte content.
    for (const qint64 limit : {0, 4096, 9999}) {
        SCOPED_TRACE(limit);
        // The limit is scoped to one iteration.
        FileSizeLimit fileSize(limit);
        ASSERT_TRUE(fileSize.set());
        expectWriteRefused(target, next, "File too large");
    }
}

// A save writes two files, the new library and the ".bak" of the old one; whichever is refused,
// neither file changes.
TEST_F(LibraryFiles, ASaveCutShortLeavesTheLibraryAndItsBackupAsTheyWere)
{
    const QJsonObject forty = libraryWithNumberedRules(40);
    const QJsonObject two = libraryWithNumberedRules(2);
    // The two sizes straddle the 4096-byte limit used below: forty rules are over it, two are
    // under.
    ASSERT_GT(compact(forty).size(), 4096);
    ASSERT_LT(compact(two).size(), 4096);
    // Row one: the new fifty-rule library does not fit, and the error names the library itself
    // (empty suffix). Row two: the new one-rule library fits, but copying the forty-rule file into
    // ".bak" does not. The error then names ".bak", and the library is still not replaced.
    struct Case {
        const char* what;
        QJsonObject next;
        const char* refused; // the file named in the error
    } const cases[] = {
        {"the new library does not fit", libraryWithNumberedRules(50), ""},
        {"the copy of the old one for the backup does not fit", libraryWithNumberedRules(1), ".bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(file(), compact(forty));
        write(file() + ".bak", compact(two));
        const QStringList before = entries(path("data"));
        QString error;
        {
            FileSizeLimit fileSize(4096);
            ASSERT_TRUE(fileSize.set());
            EXPECT_FALSE(saveLibrary(file(), c.next, error));
        }
        // The suffix tells which of the two writes was refused.
        EXPECT_EQ(error, QStringLiteral("Cannot write %1%2: File too large").arg(file(), QLatin1String(c.refused)));
        EXPECT_EQ(read(file()), compact(forty));
        EXPECT_EQ(read(file() + ".bak"), compact(two));
        EXPECT_EQ(entries(path("data")), before);
    }
}

// A copy saved where the user chose keeps what stood there, library or not, as its ".bak"; a
// disk that cannot take the whole copy of that file leaves both files as they were, and a
// ".bak" that is a link is replaced, not written through.
TEST_F(LibraryFiles, ACopySavedOverAnyFileKeepsItAsTheBackupOrChangesNothing)
{
    const QString target = path(QStringLiteral("out/export.json"));
    // Twelve pages of text plus a newline, not a library, at a path the user chose. Copying it
    // into ".bak" exceeds the 4096-byte limit.
    const QByteArray other = QByteArray(3 * 4096, 'o') + "\n";
    write(target, other);
    write(target + ".bak", "an older copy");
    const QStringList before = entries(path("out"));
    QString error;
    {
        FileSizeLimit fileSize(4096);
        ASSERT_TRUE(fileSize.set());
        // The refused write is the ".bak" copy, so the export itself is never written.
        EXPECT_FALSE(saveLibraryCopy(target, first_, error));
    }
    EXPECT_EQ(error, QStringLiteral("Cannot write %1.bak: File too large").arg(target));
    EXPECT_EQ(read(target), other);
    EXPECT_EQ(read(target + ".bak"), "an older copy");
    EXPECT_EQ(entries(path("out")), before);

    write(path("someone-elses.txt"), "not ours");
    ASSERT_TRUE(QFile::remove(target + ".bak"));
    // The ".bak" is replaced by a link, and the copy runs again without a limit. ".bak" becomes a
    // regular file holding what stood at the target, and the link's target is untouched.
    ASSERT_TRUE(QFile::link(path("someone-elses.txt"), target + ".bak"));
    ASSERT_TRUE(saveLibraryCopy(target, first_, error)) << error.toStdString();
    EXPECT_EQ(read(target), compact(first_));
    EXPECT_FALSE(QFileInfo(target + ".bak").isSymLink());
    EXPECT_EQ(read(target + ".bak"), other);
    EXPECT_EQ(read(path("someone-elses.txt")), "not ours");
}

// A restore writes the backup in place and keeps the current file; on a disk that refuses
// either, every file is as it was, a damaged library moved aside included.
// Another program's version is kept aside only once the new library is written out in full; a
// save cut short changes nothing.
TEST_F(LibraryFiles, ASaveOverAnotherVersionKeepsItAsideOrChangesNothing)
{
    const QDateTime now(QDate(2024, 1, 5), QTime(9, 30));
    write(file(), compact(second_));
    write(file() + ".bak", "the backup before");
    const QJsonObject large = libraryWithNumberedRules(40);
    QString setAside;
    QString error;
    {
        // 1024 bytes is less than the forty-rule library needs, so writing it fails, and the
        // current file is not moved aside.
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(saveLibraryMovingAside(file(), large, setAside, error, now));
    }
    EXPECT_TRUE(error.endsWith(QStringLiteral("File too large"))) << error.toStdString();
    EXPECT_TRUE(setAside.isEmpty());
    EXPECT_EQ(read(file()), compact(second_));
    // Only the two original files remain; no ".changed-" file appears.
    EXPECT_EQ(entries(path("data")), QStringList({"profiles-v3.json", "profiles-v3.json.bak"}));

    // Without the limit, the version on disk goes to ".changed-" plus the timestamp, with sequence
    // 1. ".bak" is not touched by this kind of save.
    ASSERT_TRUE(saveLibraryMovingAside(file(), large, setAside, error, now)) << error.toStdString();
    EXPECT_EQ(setAside, setAsideName(file(), now, 1, kChangedSuffix));
    EXPECT_EQ(setAside, file() + ".changed-20240105-093000");
    EXPECT_EQ(read(setAside), compact(second_));
    EXPECT_EQ(read(file()), compact(large));
    EXPECT_EQ(read(file() + ".bak"), "the backup before");
}

// A library file that is a link (into a synced folder, say) stays a link: the save goes through
// it, and the other version it pointed to is kept aside.
TEST_F(LibraryFiles, ASaveOverAnotherVersionBehindALinkKeepsTheLink)
{
    // The real file lives elsewhere, and file() is a link to it.
    const QString synced = path("synced/profiles-v3.json");
    write(synced, compact(second_));
    QDir().mkpath(path("data"));
    ASSERT_TRUE(QFile::link(synced, file()));
    QString setAside;
    QString error;
    ASSERT_TRUE(saveLibraryMovingAside(file(), third_, setAside, error)) << error.toStdString();
    // The link stays and the new bytes land in its target. The copy set aside is a regular file
    // holding the target's old bytes, not a second link.
    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    EXPECT_EQ(read(synced), compact(third_));
    EXPECT_FALSE(QFileInfo(setAside).isSymLink());
    EXPECT_EQ(read(setAside), compact(second_));
}

TEST_F(LibraryFiles, ARestoreCutShortLeavesEveryFileAsItWas)
{
    // Forty and fifty rules each exceed 4096 bytes, two rules do not.
    const QByteArray forty = compact(libraryWithNumberedRules(40));
    const QByteArray fifty = compact(libraryWithNumberedRules(50));
    const QByteArray two = compact(libraryWithNumberedRules(2));
    // Row one: the fifty-rule backup does not fit in place. Row two: the backup fits, but keeping
    // the forty-rule file as ".before-restore" does not. Row three: a folder stands at the
    // library's path. It is moved aside, and when the backup cannot be written it must go back.
    struct Case {
        const char* what;
        QByteArray current; // empty: a folder
        QByteArray backup;
        const char* refused;
    } const cases[] = {
        {"the backup does not fit in place", forty, fifty, ""},
        {"the current library does not fit in its keeping copy", forty, two, ".before-restore"},
        {"a damaged library goes back when the backup does not fit", "", fifty, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the data folder so each row starts from its own files only.
        QDir(path("data")).removeRecursively();
        if (c.current.isEmpty())
            write(file() + "/inside.txt", "kept");
        else
            write(file(), c.current);
        write(file() + ".bak", c.backup);
        // A ".before-restore" from earlier, which a failed restore must leave as it is.
        write(file() + ".before-restore", "kept before");
        const QStringList before = entries(path("data"));
        // On failure the output object must stay exactly as passed in.
        QJsonObject restored{{"untouched", true}};
        QString setAside;
        QString error;
        {
            FileSizeLimit fileSize(4096);
            ASSERT_TRUE(fileSize.set());
            EXPECT_FALSE(restoreLibraryBackup(file(), restored, setAside, error));
        }
        EXPECT_EQ(error, QStringLiteral("Cannot write %1%2: File too large").arg(file(), QLatin1String(c.refused)));
        EXPECT_EQ(restored, QJsonObject({{"untouched", true}}));
        EXPECT_TRUE(setAside.isEmpty());
        EXPECT_EQ(entries(path("data")), before);
        // In the folder case the check reads inside.txt, which proves the folder came back whole.
        EXPECT_EQ(c.current.isEmpty() ? read(file() + "/inside.txt") : read(file()), c.current.isEmpty() ? "kept" : c.current);
        EXPECT_EQ(read(file() + ".bak"), c.backup);
        EXPECT_EQ(read(file() + ".before-restore"), "kept before");
    }
}

TEST_F(LibraryFiles, ReadLimitIsExactlyTheFileLimit)
{
    QByteArray atLimit = compact(first_);
    // Padded exactly to kMaxLibraryFileBytes, the file loads. One more space makes it refused.
    atLimit.append(QByteArray(kMaxLibraryFileBytes - atLimit.size(), ' '));
    write(file(), atLimit);
    QJsonObject loaded;
    QString error;
    EXPECT_TRUE(loadLibrary(file(), loaded, error)) << error.toStdString();
    EXPECT_EQ(loaded, first_);

    write(file(), atLimit + " ");
    QJsonObject untouched{{"untouched", true}};
    EXPECT_FALSE(loadLibrary(file(), untouched, error));
    EXPECT_EQ(error.toStdString(), "Cannot read library or file too large");
    EXPECT_EQ(untouched, QJsonObject({{"untouched", true}}));

    // A missing file gets the same text as an oversized one.
    EXPECT_FALSE(loadLibrary(path("missing.json"), untouched, error));
    EXPECT_EQ(error.toStdString(), "Cannot read library or file too large");
}

// What stands at a library's path and is no regular file is refused before it is opened, with
// the text a folder gets: a named pipe without a writer would block the open for ever, a device
// would be read without end. Nothing is read, and a save or restore leaves it where it is.
TEST_F(LibraryFiles, WhatIsNoRegularFileIsRefusedBeforeItIsOpened)
{
    enum class Kind { Folder, Pipe, Device };
    struct Case {
        const char* what;
        Kind kind;
    } const cases[] = {{"a folder", Kind::Folder}, {"a named pipe", Kind::Pipe}, {"an endless device", Kind::Device}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString at = folder.filePath(QStringLiteral("profiles-v3.json"));
        // Only the pipe row creates a pipe. The optional keeps it alive to the end of the
        // iteration.
        std::optional<vorna::test::NamedPipe> pipe;
        switch (c.kind) {
        case Kind::Folder:
            ASSERT_TRUE(QDir().mkpath(at));
            break;
        case Kind::Pipe:
            pipe.emplace(at);
            ASSERT_TRUE(pipe->made());
            break;
        case Kind::Device:
            // A link to /dev/zero, so following it at the path leads to a device that never ends.
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at));
            break;
        }
        write(at + ".bak", compact(second_));

        QJsonObject untouched{{"untouched", true}};
        QString error;
        // The counters read -1 where the system does not report them, and the bound below is then
        // skipped.
        const qint64 readBefore = bytesReadByThisThread();
        EXPECT_FALSE(loadLibrary(at, untouched, error));
        const qint64 readAfter = bytesReadByThisThread();
        EXPECT_EQ(error.toStdString(), "Cannot read library or file too large");
        EXPECT_EQ(untouched, QJsonObject({{"untouched", true}}));
        if (readBefore >= 0 && readAfter >= 0) {
            // The allowance of under 1024 bytes covers the counter's own read of its file.
            EXPECT_LT(readAfter - readBefore, 1024); // reading the counter itself
        }

        // A save gives the same refusal and leaves ".bak" alone, so nothing at the path is treated
        // as a library to back up.
        EXPECT_FALSE(saveLibrary(at, first_, error));
        EXPECT_EQ(error.toStdString(), "Cannot read library or file too large");
        EXPECT_EQ(read(at + ".bak"), compact(second_));

        // A restore moves it aside whole, as any library that does not load, and the backup
        // takes its place.
        QJsonObject restored;
        QString setAside;
        ASSERT_TRUE(restoreLibraryBackup(at, restored, setAside, error)) << error.toStdString();
        EXPECT_EQ(restored, second_);
        EXPECT_EQ(read(at), compact(second_));
        EXPECT_TRUE(setAside.startsWith(at + ".damaged-")) << setAside.toStdString();
        // What was moved aside is still no regular file: it was moved as it stood, not copied into
        // a file.
        EXPECT_FALSE(QFileInfo(setAside).isFile());
        if (pipe) {
            // For the pipe row, the helper confirms that no reader was left for it to release.
            EXPECT_FALSE(pipe->releasedAReader());
        }

        // A ".bak" that is no regular file is no backup.
        QFile::remove(at + ".bak");
        // A ".bak" that links to /dev/zero is refused with the read error.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at + ".bak"));
        EXPECT_FALSE(restoreLibraryBackup(at, restored, setAside, error));
        EXPECT_EQ(error.toStdString(), "Cannot read library or file too large");
    }
}

TEST_F(LibraryFiles, LoadConvertsSchema2AndLegacyProfiles)
{
    // This schema 2 file lacks actions and macros. Loading fills them in so the result equals the
    // current default shape with the same rule.
    QJsonObject schema2 = withRules(defaultLibrary(), 0, 0, {rule("key_65", "key_66")});
    schema2["schemaVersion"] = 2;
    schema2.remove("actions");
    schema2.remove("macros");
    QJsonObject expected2 = withRules(defaultLibrary(), 0, 0, {rule("key_65", "key_66")});

    // Schema 1 held a single mapping at the top level. It becomes a rule at indexes 0, 0 with
    // keepOriginal false, and its model id is carried over.
    const QJsonObject legacy{{"schemaVersion", 1}, {"modelId", "vorna-c2"}, {"source", "mouse_back"}, {"target", "key_27"}};
    QJsonObject expectedLegacy = withRules(defaultLibrary(), 0, 0, {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}, {"keepOriginal", false}}});
    expectedLegacy["modelId"] = "vorna-c2";

    struct Case {
        const char* what;
        QJsonObject stored;
        QJsonObject expected;
    } const cases[] = {
        {"schema 2 without macros", schema2, expected2},
        {"schema 2 with macros", edited(schema2, {"macros"}, QJsonArray()), expected2},
        {"legacy single mapping", legacy, expectedLegacy},
    };
    for (const Case& c : cases) {
        write(file(), compact(c.stored));
        QJsonObject loaded;
        QString error;
        ASSERT_TRUE(loadLibrary(file(), loaded, error)) << c.what << ": " << error.toStdString();
        // Comparing compact strings checks exact values, and a failure prints as readable JSON.
        EXPECT_EQ(compact(loaded).toStdString(), compact(c.expected).toStdString()) << c.what;
        // Loading converts in memory only: the stored bytes stay as written.
        EXPECT_EQ(read(file()), compact(c.stored)) << c.what << ": loading never writes";
    }
}

TEST_F(LibraryFiles, LoadReportsTheCheckersTexts)
{
    // The expected texts are the checkers' own messages, legacy rows included. loaded starts
    // empty, and it must still be empty after each refused load.
    struct Case {
        const char* what;
        QJsonObject stored;
        const char* error;
    } const cases[] = {
        {"legacy with a bad target",
         {{"schemaVersion", 1}, {"modelId", "vorna-b1"}, {"source", "mouse_back"}, {"target", "nothing"}},
         "Unknown output"},
        {"legacy with a fifth key",
         {{"schemaVersion", 1}, {"modelId", "vorna-b1"}, {"source", "mouse_back"}, {"target", "key_27"}, {"x", 1}},
         "Unexpected profile fields"},
        {"schema 4", edited(defaultLibrary(), {"schemaVersion"}, 4), "Unsupported library schema"},
    };
    for (const Case& c : cases) {
        write(file(), compact(c.stored));
        QJsonObject loaded;
        QString error;
        EXPECT_FALSE(loadLibrary(file(), loaded, error)) << c.what;
        EXPECT_EQ(error.toStdString(), c.error) << c.what;
        EXPECT_TRUE(loaded.isEmpty()) << c.what;
    }
}

} // namespace
