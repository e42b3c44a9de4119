// A profile's window condition as the conditions card saves it, the application taken from a
// chosen file, the running programs of the simulated session, and the condition at work in the
// core's profile choice.

#include "tests/support/settings_fixture.h"

#include "agent/context/running_applications.h"
#include "core/profile_choice.h"
#include "editor/window_condition.h"
#include "platform/sim/session/session_api.h"
#include "tests/core/library_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace {

using vorna::test::compact;
using vorna::test::edited;

// One row of the table-driven test: the inputs handed to updateWindowCondition for the selected
// profile, and either what its "condition" key must hold afterwards or the notice the controller
// must show instead. A row with a refusal also expects the library to stay unchanged, so its
// stored value is left undefined.
struct ConditionCase {
    const char* name;
    const char* application; // the profile's stored application
    QString mode;
    QString title;
    QString windowClass;
    QJsonValue stored;       // the profile's "condition" afterwards; undefined: no key
    const char* refusal;     // the core's refusal as the (Russian) window words it, or nullptr
};

// Texts the core refuses: 257 units, and a NUL.
const QString kLongText(257, QLatin1Char('t'));
// The NUL sits between two ordinary units, so the refusal comes from the NUL itself and not from
// an empty class.
const QString kWithNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");

// Builds the object the table expects to be stored. Mode, title and class are always present, even
// when empty, as the UnderCursorAloneIsStored row shows.
QJsonObject condition(const char* mode, const QString& title, const QString& windowClass)
{
    return {{"mode", mode}, {"title", title}, {"class", windowClass}};
}

// The rows mark the boundaries: 256 units are stored but 257 are refused, and "Foreground" is
// refused because the mode is compared case-sensitively. Foreground with an empty title and class
// leaves no key at all, while underCursor alone, or foreground with a title of spaces, still
// stores one.
const ConditionCase kConditionCases[] = {
    {"ForegroundWithNothingIsNoCondition", "notepad.exe", "foreground", "", "", QJsonValue::Undefined, nullptr},
    {"UnderCursorAloneIsStored", "notepad.exe", "underCursor", "", "", condition("underCursor", "", ""), nullptr},
    {"SpacesAreKeptAsTyped", "notepad.exe", "foreground", "   ", "", condition("foreground", "   ", ""), nullptr},
    {"TitleAndClass", "C:\\Windows\\notepad.exe", "foreground", "Untitled", "Notepad",
        condition("foreground", "Untitled", "Notepad"), nullptr},
    {"ForwardSlashPath", "C:/Tools/app.exe", "underCursor", "", "Chrome_WidgetWin_1",
        condition("underCursor", "", "Chrome_WidgetWin_1"), nullptr},
    {"NoApplicationStillStoresTheCondition", "", "foreground", "Report", "", condition("foreground", "Report", ""), nullptr},
    {"LongestTitle", "notepad.exe", "foreground", QString(256, QLatin1Char('t')), "",
        condition("foreground", QString(256, QLatin1Char('t')), ""), nullptr},
    {"ModeIsCaseSensitive", "notepad.exe", "Foreground", "", "", QJsonValue::Undefined, "Неверное условие окна"},
    {"UnknownMode", "notepad.exe", "background", "x", "", QJsonValue::Undefined, "Неверное условие окна"},
    {"TitleTooLong", "notepad.exe", "foreground", kLongText, "", QJsonValue::Undefined, "Неверный текст условия окна"},
    {"ClassWithNul", "notepad.exe", "foreground", "", kWithNul, QJsonValue::Undefined, "Неверный текст условия окна"},
};

class WindowConditions : public vorna::test::SettingsSandbox, public testing::WithParamInterface<ConditionCase> {
protected:
    // Three profiles, the third selected; it is chosen by `application`.
    void startWith(const char* application)
    {
        // Each call replaces m_controller, so any controller made earlier in the test is dropped
        // here.
        m_controller = makeController();
        QJsonObject library = vorna::test::libraryWithProfiles(3);
        // edited returns a changed copy, so each result must be assigned back before the next edit
        // builds on it.
        library = edited(library, {"profiles", 2, "application"}, QString::fromUtf8(application));
        library = edited(library, {"selectedProfile"}, 2);
        ASSERT_TRUE(m_controller->commitLibrary(library, false)) << m_controller->notice().toStdString();
    }

    // Reads the controller's current library on every call, so it sees later updates and also the
    // controller that is rebuilt after a save.
    QJsonObject selectedProfile() const { return m_controller->library()["profiles"][2].toObject(); }

    std::unique_ptr<AppController> m_controller;
};

TEST_P(WindowConditions, StoredOrRefusedByTheCore)
{
    const ConditionCase& c = GetParam();
    startWith(c.application);
    // The snapshot is taken before the update, so a refusal can be checked against the whole
    // library and not just the selected profile.
    const QJsonObject before = m_controller->library();
    m_controller->updateWindowCondition(c.mode, c.title, c.windowClass);
    if (c.refusal != nullptr) {
        EXPECT_EQ(m_controller->notice(), QString::fromUtf8(c.refusal));
        EXPECT_EQ(m_controller->library(), before);
        return;
    }
    EXPECT_TRUE(m_controller->notice().isEmpty()) << m_controller->notice().toStdString();
    // QJsonValue::value gives Undefined for a missing key, so rows expecting no condition pass
    // only when the key is absent, not when it holds null.
    EXPECT_EQ(selectedProfile().value("condition"), c.stored);
    // Saved to the file as well: a new window reads it back.
    m_controller = makeController();
    // The controller made just above reads the library file again, so an equal value here shows
    // that the change was written to disk.
    EXPECT_EQ(selectedProfile().value("condition"), c.stored);
}

// The fourth argument names each instance after its row, so row names must be unique and valid
// test-name identifiers.
INSTANTIATE_TEST_SUITE_P(Table, WindowConditions, testing::ValuesIn(kConditionCases),
    [](const testing::TestParamInfo<ConditionCase>& info) { return std::string(info.param.name); });

TEST_F(WindowConditions, ForegroundWithNothingRemovesAStoredCondition)
{
    startWith("notepad.exe");
    m_controller->updateWindowCondition("underCursor", "Report", "");
    // The first update must really store a condition; otherwise the removal below would prove
    // nothing.
    ASSERT_TRUE(selectedProfile().contains("condition"));
    m_controller->updateWindowCondition("foreground", "", "");
    EXPECT_FALSE(selectedProfile().contains("condition"));
    // Removing the key counts as an edit of its own and can be undone.
    EXPECT_TRUE(m_controller->canUndo());
}

// Without startWith, the controller runs on the default library, whose selected profile this test
// treats as the global one. Neither an update that would store a condition nor one that would
// remove it may emit libraryChanged, change the library, or rewrite the file.
TEST_F(WindowConditions, GlobalProfileIsNeverTouched)
{
    m_controller = makeController();
    // Read before either update, so the file can be compared byte for byte afterwards.
    const QByteArray file = readFile(libraryFile());
    QSignalSpy changes(m_controller.get(), &AppController::libraryChanged);
    m_controller->updateWindowCondition("underCursor", "Report", "Notepad");
    m_controller->updateWindowCondition("foreground", "", "");
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(m_controller->library(), vorna::core::defaultLibrary());
    EXPECT_EQ(readFile(libraryFile()), file);
}

// A class typed in one case matches the window's class in another: Windows treats class names
// without regard to case.
TEST_F(WindowConditions, StoredClassChoosesTheProfileWhateverItsCase)
{
    startWith("notepad.exe");
    m_controller->updateWindowCondition("foreground", "", "notepad");
    // Automatic choice is switched on in a copy. resolveAutomaticProfile takes that copy directly
    // and does not go through the controller.
    const QJsonObject library = edited(m_controller->library(), {"automatic"}, true);
    const QJsonObject window{{"executable", "C:\\Windows\\NOTEPAD.EXE"}, {"title", "Untitled"}, {"class", "Notepad"}};
    // The executable's case differs from the stored "notepad.exe", and the class "Notepad" differs
    // in case from the stored "notepad", yet profile 2 is still chosen.
    EXPECT_EQ(vorna::core::resolveAutomaticProfile(library, window, {}), 2);
    const QJsonObject other{{"executable", "C:\\Windows\\notepad.exe"}, {"title", "Untitled"}, {"class", "Edit"}};
    // The same program with class "Edit" fails the condition, so resolution falls back to index 0.
    EXPECT_EQ(vorna::core::resolveAutomaticProfile(library, other, {}), 0);
}

struct FileCase {
    const char* url;
    const char* application;
};

class ApplicationFiles : public testing::TestWithParam<FileCase> {};

TEST_P(ApplicationFiles, LocalPathWithForwardSlashesAndTheDriveFirst)
{
    EXPECT_EQ(editor::applicationPathOf(QUrl(QString::fromLatin1(GetParam().url))), QString::fromLatin1(GetParam().application));
}

// The leading slash before a drive letter is dropped while the letter keeps its case. A path with
// no drive keeps its slash, and a URL that is not a local file gives an empty string.
INSTANTIATE_TEST_SUITE_P(Table, ApplicationFiles, testing::Values(
    FileCase{"file:///C:/Program Files/App/app.exe", "C:/Program Files/App/app.exe"},
    FileCase{"file:///d:/tools/x.exe", "d:/tools/x.exe"},
    FileCase{"file:///opt/tools/x.exe", "/opt/tools/x.exe"},
    FileCase{"https://example.com/x.exe", ""}));

// Programs with windows in the simulated session, each window owned by another process. Their
// ids lie above any Linux process id, so none is this test process or another real one.
constexpr DWORD kProcess = 0x40000000;
class RunningApplications : public vorna::test::SettingsSandbox {
protected:
    // m_session refers to the single session that processSession returns. It is reset on entry and
    // on exit, so programs and windows added in one test never reach another.
    RunningApplications() : m_session(vorna::sim::processSession()) { m_session.reset(); }
    ~RunningApplications() override { m_session.reset(); }

    // A program added with accessDenied is left out of the list, as the 5005 entry below shows.
    void addProgram(DWORD processId, const std::wstring& path, bool accessDenied = false)
    {
        vorna::sim::ProcessRecord process;
        process.processId = processId;
        process.imagePath = path;
        process.accessDenied = accessDenied;
        m_session.addProcess(process);
    }

    void addWindow(DWORD processId, const std::wstring& title, const std::wstring& windowClass, bool visible = true)
    {
        vorna::sim::WindowRecord window;
        window.processId = processId;
        // The thread id is derived from the process id. The 128-program test spaces its process
        // ids two apart, so no thread id equals another program's process id.
        window.threadId = processId + 1;
        window.visible = visible;
        window.simulated = true;
        window.title = title;
        window.className = windowClass;
        m_session.addWindow(window);
    }

    // The entries as "id|label|title|class".
    QStringList entries()
    {
        QStringList lines;
        // A fresh controller each time, so the list shows the session as it stands at this call.
        for (const QVariant& entry : makeController()->runningApplications()) {
            const QVariantMap map = entry.toMap();
            lines.append(QStringList{map["id"].toString(), map["label"].toString(), map["title"].toString(),
                map["class"].toString()}.join('|'));
        }
        return lines;
    }

    vorna::sim::SessionApi& m_session;
};

TEST_F(RunningApplications, OneEntryPerProgramWithAVisibleTitledWindow)
{
    addProgram(kProcess + 5001, L"C:\\Windows\\notepad.exe");
    addProgram(kProcess + 5002, L"C:\\WINDOWS\\NOTEPAD.EXE");
    addProgram(kProcess + 5003, L"C:\\Tools\\hidden.exe");
    addProgram(kProcess + 5004, L"C:\\Tools\\untitled.exe");
    addProgram(kProcess + 5005, L"C:\\Admin\\elevated.exe", true);
    addProgram(kProcess + 5006, L"D:\\Games\\game.exe");
    const std::wstring longTitle(100, L'a');
    // Added last is on top of the Z order, so listed first.
    addWindow(kProcess + 5006, longTitle, L"GameWindow");
    addWindow(kProcess + 5005, L"Administrator", L"AdminClass");
    addWindow(kProcess + 5004, L"", L"Untitled");
    addWindow(kProcess + 5003, L"Hidden", L"Hidden", false);
    addWindow(kProcess + 5002, L"Second notepad", L"Notepad");
    addWindow(kProcess + 5001, L"First notepad", L"Notepad");

    const QString title = QString(100, QLatin1Char('a'));
    // The two notepads differ only in the case of their path and give a single entry: the one
    // whose window is higher in the Z order (5001). Windows that are hidden, untitled or belong to
    // an access-denied program are skipped. The label is the file name, a middle dot and the title
    // cut to 80 units, while the title field keeps all 100.
    EXPECT_EQ(entries(), (QStringList{
        QStringLiteral("C:\\Windows\\notepad.exe|notepad.exe \u00B7 First notepad|First notepad|Notepad"),
        QStringLiteral("D:\\Games\\game.exe|game.exe \u00B7 ") + title.left(80) + '|' + title + QStringLiteral("|GameWindow"),
    }));
}

TEST_F(RunningApplications, ListStopsAt128Programs)
{
    for (DWORD i = 0; i < 130; ++i) {
        addProgram(kProcess + 6000 + 2 * i, L"C:\\Apps\\app" + std::to_wstring(i) + L".exe");
        addWindow(kProcess + 6000 + 2 * i, L"Window " + std::to_wstring(i), L"AppClass");
    }
    const QStringList listed = entries();
    // Of 130 programs, those at the bottom of the Z order (app0 and app1) are the ones dropped.
    // The newest, app129, comes first.
    ASSERT_EQ(listed.size(), vorna::context::maxRunningApplications);
    EXPECT_TRUE(listed.first().startsWith(QStringLiteral("C:\\Apps\\app129.exe|")));
    EXPECT_TRUE(listed.last().startsWith(QStringLiteral("C:\\Apps\\app2.exe|")));
}

TEST_F(RunningApplications, NothingRunningIsAnEmptyList)
{
    EXPECT_TRUE(entries().isEmpty());
}

// Fixes what clientAreaAnimation reports, so the test chooses the system setting that the
// controller reads through its seams.
class AnimationProbe : public PlatformProbe {
public:
    explicit AnimationProbe(bool enabled) : m_enabled(enabled) {}
    bool clientAreaAnimation() const override { return m_enabled; }

private:
    bool m_enabled;
};

TEST_F(WindowConditions, AnimationsFollowTheSystemSetting)
{
    // Each pass builds a controller on the stack with the system seams except the probe. Both the
    // accessor and the Qt property must report the probe's value.
    for (const bool enabled : {true, false}) {
        ControllerSeams seams = ControllerSeams::system();
        seams.probe = std::make_shared<AnimationProbe>(enabled);
        AppController controller(nullptr, false, seams);
        EXPECT_EQ(controller.animationsEnabled(), enabled);
        EXPECT_EQ(controller.property("animationsEnabled").toBool(), enabled);
    }
}

} // namespace
