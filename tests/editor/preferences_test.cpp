// Preferences and the start at sign-in: every write persists into a new window, the stand-in
// of the Run key round-trips, and a store that cannot be written keeps the old value and says
// so.

#include "tests/support/settings_fixture.h"

#include "editor/autostart_store.h"
#include "editor/settings_write.h"
#include "tests/support/file_faults.h"
#include "tests/support/unwritable_path.h"

#include <QSignalSpy>

#include <sys/stat.h>

namespace {

// Fixture whose controller can be rebuilt mid-test. A value that survives restart() was read back
// from the settings store, not kept in the old controller's memory.
class Preferences : public vorna::test::SettingsSandbox {
protected:
    void SetUp() override { restart(); }
    // Assigning the new controller destroys the previous one. Tests call this after writes to
    // prove the values were persisted.
    void restart() { m_controller = makeController(); }

    void blockStore(QSettings::Format format)
    {
        // QSettings::setPath only affects settings objects constructed after the call. Stores of
        // this format opened later resolve under an unwritable folder inside the sandbox root, so
        // their saves fail.
        QSettings::setPath(format, QSettings::UserScope, vorna::test::unwritablePath(m_root.path()));
    }

    QString runValue() const
    {
        // Opens a fresh autostart store on every call, so the value comes from disk rather than
        // from an object the controller holds. A missing entry reads as an empty string.
        return editor::openAutostartStore()->value(QString::fromLatin1(editor::kAutostartValue)).toString();
    }

    std::unique_ptr<AppController> m_controller;
};

// With nothing stored, the controller reports Russian, the dark theme, a collapsed live mouse
// panel and no start at sign-in.
TEST_F(Preferences, FreshStoreReadsTheDefaults)
{
    EXPECT_EQ(m_controller->language(), "ru");
    EXPECT_EQ(m_controller->theme(), "dark");
    EXPECT_FALSE(m_controller->mouseLiveExpanded());
    EXPECT_FALSE(m_controller->startup());
}

TEST_F(Preferences, EveryWritePersistsIntoANewWindow)
{
    // Writes go through the Qt property system, so the property writers the view would use are the
    // ones exercised.
    m_controller->setProperty("language", "en");
    m_controller->setProperty("theme", "contrast");
    m_controller->setProperty("mouseLiveExpanded", true);
    m_controller->setProperty("startup", true);
    restart();
    EXPECT_EQ(m_controller->language(), "en");
    EXPECT_EQ(m_controller->theme(), "contrast");
    EXPECT_TRUE(m_controller->mouseLiveExpanded());
    EXPECT_TRUE(m_controller->startup());
    // An empty notice means none of the four writes reported a failure.
    EXPECT_TRUE(m_controller->notice().isEmpty());
}

TEST_F(Preferences, ValuesOutsideTheListsAreIgnoredWithoutASignal)
{
    QSignalSpy preferences(m_controller.get(), &AppController::preferencesChanged);
    // Matching is case-sensitive: "EN" and "Dark" are refused just like unknown or empty values.
    // No key is written and no signal is sent.
    for (const char* language : {"EN", "de", ""})
        m_controller->setLanguage(QString::fromLatin1(language));
    for (const char* theme : {"Dark", "blue"})
        m_controller->setTheme(QString::fromLatin1(theme));
    EXPECT_EQ(preferences.count(), 0);
    EXPECT_FALSE(QSettings().contains("ui/language"));
    EXPECT_FALSE(QSettings().contains("ui/theme"));

    // Stored by other means: read back unchanged.
    QSettings().setValue("ui/theme", "blue");
    // The getters return whatever is stored, even values the setters would refuse.
    QSettings().setValue("ui/language", "de");
    EXPECT_EQ(m_controller->theme(), "blue");
    EXPECT_EQ(m_controller->language(), "de");
}

TEST_F(Preferences, LanguageWriteRebuildsEveryTextAndTheDisconnectedStatus)
{
    m_controller->setProperty("notice", "old notice");
    QSignalSpy state(m_controller.get(), &AppController::stateChanged);
    QSignalSpy preferences(m_controller.get(), &AppController::preferencesChanged);
    QSignalSpy library(m_controller.get(), &AppController::libraryChanged);
    QSignalSpy macro(m_controller.get(), &AppController::macroChanged);
    QSignalSpy options(m_controller.get(), &AppController::optionsChanged);
    // The second call passes the same value and still emits all five signals again. Each spy
    // therefore counts 2, one per call.
    m_controller->setLanguage("en");
    m_controller->setLanguage("en");
    for (QSignalSpy* spy : {&state, &preferences, &library, &macro, &options})
        EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(m_controller->status(), "Engine not connected.");
    // Changing the language also clears the notice set before it.
    EXPECT_TRUE(m_controller->notice().isEmpty());
    EXPECT_EQ(m_controller->describeInput("cursor_move"), "Cursor movement");
    m_controller->setLanguage("ru");
    EXPECT_EQ(m_controller->status(), "Движок не подключён.");
}

TEST_F(Preferences, PanelStateWrittenOnlyWhenItChanges)
{
    QSignalSpy preferences(m_controller.get(), &AppController::preferencesChanged);
    // false equals the default, so nothing is written and no signal is sent. Only a real change,
    // as on the next write, emits one signal.
    m_controller->setMouseLiveExpanded(false);
    EXPECT_EQ(preferences.count(), 0);
    EXPECT_FALSE(QSettings().contains("ui/mouseLiveExpanded"));
    m_controller->setMouseLiveExpanded(true);
    EXPECT_EQ(preferences.count(), 1);
}

TEST_F(Preferences, AutostartRoundTripInTheRunKeyStandIn)
{
    QSignalSpy preferences(m_controller.get(), &AppController::preferencesChanged);
    // Switching off an entry that does not exist still counts as one preferences signal.
    m_controller->setStartup(false); // nothing there: still a signal, still no value
    EXPECT_EQ(preferences.count(), 1);
    EXPECT_FALSE(m_controller->startup());

    m_controller->setStartup(true);
    EXPECT_TRUE(m_controller->startup());
    // The stored command is built from the path of the running test binary.
    EXPECT_EQ(runValue(), editor::autostartCommand(QCoreApplication::applicationFilePath()));
    // The stand-in is an INI file in the user's configuration folder, not in the current one.
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("home/config/Microsoft/Windows/CurrentVersion/Run.ini")));
    // No registry-like folder is created in the working directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("HKEY_CURRENT_USER")));

    restart();
    EXPECT_TRUE(m_controller->startup());
    m_controller->setStartup(false);
    EXPECT_FALSE(m_controller->startup());
    restart();
    EXPECT_FALSE(m_controller->startup());
    // Switching off removes the entry rather than storing an empty value.
    EXPECT_FALSE(editor::openAutostartStore()->contains(QString::fromLatin1(editor::kAutostartValue)));
}

TEST_F(Preferences, AnyNonEmptyRunValueCountsAsOn)
{
    editor::openAutostartStore()->setValue(QString::fromLatin1(editor::kAutostartValue), "\"C:\\Other\\tool.exe\"");
    // Any non-empty value reads as on, even one pointing at another program; an empty string reads
    // as off.
    EXPECT_TRUE(m_controller->startup());
    editor::openAutostartStore()->setValue(QString::fromLatin1(editor::kAutostartValue), "");
    EXPECT_FALSE(m_controller->startup());
}

TEST(AutostartCommand, QuotedWindowsPathThenTheAgentRole)
{
    EXPECT_EQ(editor::autostartCommand("D:\\Tools\\vorna-input-trellan.exe"), "\"D:\\Tools\\vorna-input-trellan.exe\" --agent");
    // Forward slashes become backslashes and the path is quoted before " --agent" is appended. For
    // example "D:/Tools/x.exe" gives "\"D:\\Tools\\x.exe\" --agent".
    EXPECT_EQ(editor::autostartCommand("D:/Tools/vorna-input-trellan.exe"), "\"D:\\Tools\\vorna-input-trellan.exe\" --agent");
}

TEST_F(Preferences, FailedAutostartChangeIsReportedAndChangesNothing)
{
    // Only the INI format is blocked here, which is the format of the autostart store.
    blockStore(QSettings::IniFormat);
    QSignalSpy preferences(m_controller.get(), &AppController::preferencesChanged);
    QSettings().setValue("ui/language", "en");
    m_controller->setStartup(true);
    EXPECT_EQ(m_controller->notice(), "Could not change whether the engine starts at sign-in");
    EXPECT_FALSE(m_controller->startup());
    // The failure still emits one preferences signal, while startup() keeps reporting off.
    EXPECT_EQ(preferences.count(), 1);
}

// One row of the failure table. name becomes the test-name suffix, write attempts the change,
// unchanged checks that the old value still holds, and notice is the expected message.
struct FailedWrite {
    const char* name;
    std::function<void(AppController&)> write;
    std::function<bool(const AppController&)> unchanged;
    const char* notice;
};

class FailedPreference : public Preferences, public testing::WithParamInterface<FailedWrite> {};

TEST_P(FailedPreference, OldValueKeptAndTheFailureReported)
{
    blockStore(QSettings::NativeFormat);
    // The controller is rebuilt after the path change, so it is created with the blocked location
    // already in effect.
    restart();
    QSignalSpy preferences(m_controller.get(), &AppController::preferencesChanged);
    GetParam().write(*m_controller);
    EXPECT_EQ(m_controller->notice(), QString::fromUtf8(GetParam().notice));
    EXPECT_TRUE(GetParam().unchanged(*m_controller));
    EXPECT_EQ(preferences.count(), 1);
    restart();
    // After a rebuild the old value is still what the store holds.
    EXPECT_TRUE(GetParam().unchanged(*m_controller));
}

// The last lambda names each case by its row, e.g.
// Table/FailedPreference.OldValueKeptAndTheFailureReported/Theme.
INSTANTIATE_TEST_SUITE_P(Table, FailedPreference, testing::Values(
    FailedWrite{"PanelState", [](AppController& c) { c.setMouseLiveExpanded(true); },
        [](const AppController& c) { return !c.mouseLiveExpanded(); }, "Не удалось сохранить состояние панели ввода."},
    FailedWrite{"Theme", [](AppController& c) { c.setTheme("light"); },
        [](const AppController& c) { return c.theme() == "dark"; }, "Не удалось сохранить оформление."},
    FailedWrite{"Language", [](AppController& c) { c.setLanguage("en"); },
        [](const AppController& c) { return c.language() == "ru"; }, "Не удалось сохранить язык интерфейса."}),
    [](const testing::TestParamInfo<FailedWrite>& info) { return std::string(info.param.name); });

// Qt keeps unsaved values in memory for every settings object of the process; a failed write
// must not linger there as if it had been saved.
TEST_F(Preferences, FailedWriteLeavesTheOldValuesInMemory)
{
    const QString path = vorna::test::unwritablePath(m_root.path(), "store.ini");
    QSettings store(path, QSettings::IniFormat);
    store.setValue("kept", "old");
    // The key "kept" appears twice, and the failed write returns false.
    EXPECT_FALSE(editor::writeSettings(store, {{"kept", "new"}, {"added", 1}, {"kept", "newer"}}));
    // The value held in memory is rolled back to "old" too, not only the file.
    EXPECT_EQ(store.value("kept").toString(), "old");
    EXPECT_FALSE(store.contains("added"));
    // A separate object on the same path does not see "added" either, so nothing lingers in the
    // process-wide cache.
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains("added"));

    QSettings good(m_root.filePath("good.ini"), QSettings::IniFormat);
    // A null QVariant among the pairs does not make a writable store fail.
    EXPECT_TRUE(editor::writeSettings(good, {{"a", 1}, {"b", QVariant()}}));
    EXPECT_EQ(QSettings(m_root.filePath("good.ini"), QSettings::IniFormat).value("a").toInt(), 1);
}

// ---- A disk that refuses the settings file ----

// A settings file as a user's grows: the preferences, 40 favourites and 200 calibrated markers,
// well above the 4096 bytes the disk still takes. The Run key holds other programs' values too.
void fillSettings(QSettings& settings, bool runKey)
{
    if (runKey) {
        // 120 entries with program-path values make the Run store larger than the limit.
        for (int i = 0; i < 120; ++i)
            settings.setValue(QStringLiteral("Tool%1").arg(i), QStringLiteral("\"C:\\Program Files\\Vendor %1\\tool.exe\" --tray").arg(i));
    } else {
        settings.setValue("ui/language", "ru");
        settings.setValue("ui/theme", "dark");
        QStringList favorites;
        for (int i = 0; i < 40; ++i)
            favorites.append(QStringLiteral("key_%1").arg(48 + i));
        settings.setValue("ui/favorites", favorites);
        for (int i = 0; i < 200; ++i)
            settings.setValue(QStringLiteral("bindings/vorna-b1/marker%1").arg(i), QStringLiteral("key_%1").arg(i % 200 + 8));
    }
    // The settings are flushed to disk before the size limit is set.
    settings.sync();
}

struct FullDiskWrite {
    const char* name;
    bool runKey; // the start-up entry's store rather than the settings file
    std::function<void(AppController&)> write;
    std::function<bool(const AppController&)> unchanged;
    const char* notice;
};

class PreferenceOnAFullDisk : public Preferences, public testing::WithParamInterface<FullDiskWrite> {};

TEST_P(PreferenceOnAFullDisk, KeepsTheWholeFileAndSaysSo)
{
    const FullDiskWrite& c = GetParam();
    // runKey selects the autostart store; otherwise the application's default settings are used.
    std::unique_ptr<QSettings> store = c.runKey ? editor::openAutostartStore() : std::make_unique<QSettings>();
    fillSettings(*store, c.runKey);
    const QString file = store->fileName();
    // The store object is destroyed before the controller is rebuilt, so no unsynced copy of it
    // remains.
    store.reset();
    restart();
    const QByteArray before = readFile(file);
    // The file must exceed the 4096-byte limit, or rewriting it would succeed.
    ASSERT_GT(before.size(), 4096);
    // Hidden files are listed too, so leftover temporary files from an aborted save are caught.
    const QStringList entries = QFileInfo(file).absoluteDir().entryList(QDir::Files | QDir::Hidden);
    {
        // The limit applies only within this block; it is lifted before the checks read files
        // back.
        vorna::test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        c.write(*m_controller);
    }
    EXPECT_EQ(m_controller->notice(), QString::fromUtf8(c.notice));
    EXPECT_TRUE(c.unchanged(*m_controller));
    // The file stays byte-for-byte identical, not just the value being written.
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(QFileInfo(file).absoluteDir().entryList(QDir::Files | QDir::Hidden), entries); // nothing left behind
    restart();
    EXPECT_TRUE(c.unchanged(*m_controller));
}

INSTANTIATE_TEST_SUITE_P(Table, PreferenceOnAFullDisk, testing::Values(
    FullDiskWrite{"Language", false, [](AppController& c) { c.setLanguage("en"); },
        [](const AppController& c) { return c.language() == "ru"; }, "Не удалось сохранить язык интерфейса."},
    FullDiskWrite{"Theme", false, [](AppController& c) { c.setTheme("light"); },
        [](const AppController& c) { return c.theme() == "dark"; }, "Не удалось сохранить оформление."},
    FullDiskWrite{"PanelState", false, [](AppController& c) { c.setMouseLiveExpanded(true); },
        [](const AppController& c) { return !c.mouseLiveExpanded(); }, "Не удалось сохранить состояние панели ввода."},
    FullDiskWrite{"Favorite", false, [](AppController& c) { c.toggleFavorite("key_90"); },
        [](const AppController& c) { return !c.favorite("key_90") && c.favorite("key_65"); }, "Не удалось сохранить избранное."},
    FullDiskWrite{"StartAtSignIn", true, [](AppController& c) { c.setStartup(true); },
        [](const AppController& c) { return !c.startup(); }, "Не удалось изменить автозапуск"}),
    [](const testing::TestParamInfo<FullDiskWrite>& info) { return std::string(info.param.name); });

// The settings file and the start-up entry are the user's alone, in folders made for the user
// only, whatever the umask.
TEST_F(Preferences, TheSettingsFilesAreReadableByTheUserOnly)
{
    // With umask 022, files would normally come out as 0644. The test expects 0600 regardless; the
    // old umask is restored right after the writes.
    const mode_t umaskBefore = ::umask(022);
    m_controller->setLanguage("en");
    m_controller->setStartup(true);
    ::umask(umaskBefore);
    const auto modeOf = [](const QString& path) {
        struct stat status {};
        // The mask keeps the permission and special bits. A failed stat yields 0, which fails the
        // comparison.
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
    };
    const QString settingsFile = QSettings().fileName();
    const QString runFile = editor::openAutostartStore()->fileName();
    for (const QString& file : {settingsFile, runFile}) {
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
        EXPECT_EQ(modeOf(QFileInfo(file).absolutePath()), 0700u) << file.toStdString();
    }
    // The folder above the autostart store's folder must be 0700 as well.
    EXPECT_EQ(modeOf(m_root.filePath("home/config/Microsoft/Windows")), 0700u);
    EXPECT_EQ(m_controller->language(), "en");
    EXPECT_TRUE(m_controller->startup());
}

} // namespace
