// External actions against a fake worker (this test program started with --action-worker):
// how each kind of worker ending is reported, the refusals, the rate window and the limits
// that keep a misbehaving worker from holding the agent.
#include "agent/actions/action_texts.h"
#include "tests/actions/executor_fixture.h"
#include "tests/support/scoped_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <sys/types.h>

namespace vorna::test {
namespace {

using core::ActionType;

// The site opened by every Website action in these tests.
const QString kSite = QStringLiteral("https://example.com/");

// mode is the fake worker's behaviour, passed through VORNA_FAKE_WORKER; result, detail and error
// are what the event must carry. For example, "ok-exit-2" keeps the detail "done" but reports
// result 3, not 10.
struct WorkerCase {
    const char* mode;
    int result;
    const char* detail;
    qint64 error;
};

class ExecutorWorkerTest : public ExecutorTest, public testing::WithParamInterface<WorkerCase> {};

TEST_P(ExecutorWorkerTest, ReportsHowTheWorkerEnded)
{
    const WorkerCase& c = GetParam();
    // ScopedEnv sets the variable for this scope, and the worker the executor starts sees it.
    ScopedEnv mode("VORNA_FAKE_WORKER", QByteArray(c.mode));
    executor->execute(action(ActionType::Website, kSite), trigger());
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(events.size(), 1u);
    const QJsonObject& event = events[0];
    EXPECT_EQ(event.value("result").toInt(), c.result);
    EXPECT_EQ(event.value("detail").toString(), QString::fromUtf8(c.detail));
    EXPECT_EQ(event.value("error").toInteger(), c.error);
    // Every case, whether the worker succeeded or failed, reports kind 4.
    EXPECT_EQ(event.value("kind").toInt(), 4);
    EXPECT_EQ(event.value("actionName").toString(), QStringLiteral("My action"));
    // Every key of the trigger travels with the event.
    const QJsonObject sent = trigger();
    for (auto it = sent.begin(); it != sent.end(); ++it)
        EXPECT_EQ(event.value(it.key()), it.value()) << it.key().toStdString();
}

// The result is 10 only for "ok" and "padded-reply". Garbage, an overlong reply and a crash all
// give result 3 with an empty detail and error 0.
INSTANTIATE_TEST_SUITE_P(Workers, ExecutorWorkerTest,
                         testing::Values(WorkerCase{"ok", 10, "done", 0}, WorkerCase{"refuse", 3, "nope", 5},
                                         WorkerCase{"ok-exit-2", 3, "done", 0}, WorkerCase{"garbage", 3, "", 0},
                                         WorkerCase{"long-reply", 3, "", 0}, WorkerCase{"padded-reply", 10, "padded", 7},
                                         WorkerCase{"crash", 3, "", 0}));

TEST_F(ExecutorTest, WritesTheRequestWithTheActionAndTheTriggerWindow)
{
    // In echo mode the worker's detail is the request it read, so parsing the detail shows what
    // the executor wrote.
    ScopedEnv mode("VORNA_FAKE_WORKER", QByteArray("echo"));
    core::ParsedAction app = action(ActionType::Application, QStringLiteral("C:\\Tools\\app.exe"));
    app.arguments = {QStringLiteral("-x"), QStringLiteral("two words")};
    executor->execute(app, trigger());
    // The two workers run at the same time and may end in either order, so the requests are sorted
    // by action type: "application" comes before "window".
    executor->execute(action(ActionType::Window, QStringLiteral("minimize")), trigger());
    ASSERT_TRUE(waitForEvents(2));
    std::vector<QJsonObject> requests;
    for (const QJsonObject& event : events)
        requests.push_back(QJsonDocument::fromJson(event.value("detail").toString().toUtf8()).object());
    std::sort(requests.begin(), requests.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("action").toObject().value("type").toString() < b.value("action").toObject().value("type").toString();
    });
    const QString windowText = QString::number(reinterpret_cast<quintptr>(window));
    EXPECT_EQ(requests[0], QJsonObject({{"action", QJsonObject({{"type", "application"},
                                                                {"name", "My action"},
                                                                {"value", "C:\\Tools\\app.exe"},
                                                                {"arguments", QJsonArray({"-x", "two words"})}})},
                                        {"window", windowText}}));
    // A window action's request has no "arguments" key, while the application's request carries
    // its two arguments as an array.
    EXPECT_EQ(requests[1], QJsonObject({{"action", QJsonObject({{"type", "window"}, {"name", "My action"}, {"value", "minimize"}})},
                                        {"window", windowText}}));
}

TEST_F(ExecutorTest, IgnoresTriggersOfOtherPhasesAndRefusesAChangedWindow)
{
    ScopedEnv mode("VORNA_FAKE_WORKER", QByteArray("ok"));
    QJsonObject released = trigger();
    released.insert("phase", 1);
    // A trigger of phase 1 yields no event at all; events is checked at once, without running the
    // event loop.
    executor->execute(action(ActionType::Website, kSite), released);
    EXPECT_TRUE(events.empty());

    sim::WindowRecord other;
    other.title = L"Other";
    // The other window is added but never set in front, so naming it in a trigger differs from the
    // foreground.
    const HWND otherWindow = session.addWindow(other);
    // No window in front when the input came (or none the trigger can name) is said as such: the
    // window did not change.
    const struct {
        QString window;
        const char* detail;
    } refusals[] = {
        {QStringLiteral("0"), actions::texts::kNoWindowInFront},
        {QString(), actions::texts::kNoWindowInFront},
        {QStringLiteral("12x"), actions::texts::kNoWindowInFront},
        {QStringLiteral("-1"), actions::texts::kNoWindowInFront},
        {QString::number(reinterpret_cast<quintptr>(otherWindow)), actions::texts::kWindowChanged},
    };
    // Each refusal is reported for both Website and Text at once, with result 6 and no waiting. A
    // zero, empty, non-numeric or negative window counts as no window in front.
    for (const auto& refusal : refusals) {
        QJsonObject changed = trigger();
        changed.insert("window", refusal.window);
        for (const ActionType type : {ActionType::Website, ActionType::Text}) {
            events.clear();
            executor->execute(action(type, QStringLiteral("https://a.example/")), changed);
            ASSERT_EQ(events.size(), 1u) << refusal.window.toStdString();
            EXPECT_EQ(events[0].value("result").toInt(), 6);
            EXPECT_EQ(events[0].value("detail").toString(), QString::fromUtf8(refusal.detail)) << refusal.window.toStdString();
        }
    }
}

// The process ids the fake workers wrote down.
std::vector<pid_t> workerPids(const QString& file)
{
    // One pid per line; a missing file gives an empty list, and a line that is not a number gives
    // 0.
    std::vector<pid_t> pids;
    QFile list(file);
    if (list.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : list.readAll().split('\n')) {
            if (!line.isEmpty())
                pids.push_back(static_cast<pid_t>(line.toInt()));
        }
    }
    return pids;
}

bool gone(pid_t pid)
{
    // Signal 0 only checks that the pid exists; ESRCH means there is no such process.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_F(ExecutorTest, KillsAWorkerThatHangsAndReportsAFailure)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath("pids");
    ScopedEnv mode("VORNA_FAKE_WORKER", QByteArray("hang"));
    ScopedEnv pidFile("VORNA_FAKE_WORKER_PIDS", pids.toUtf8());
    executor->execute(action(ActionType::Website, kSite), trigger());
    ASSERT_TRUE(waitForEvents(1));
    // A worker that is killed for hanging is reported as result 3, with no detail and no error
    // code.
    EXPECT_EQ(events[0].value("result").toInt(), 3);
    EXPECT_EQ(events[0].value("detail").toString(), QString());
    EXPECT_EQ(events[0].value("error").toInteger(), 0);
    const auto started = workerPids(pids);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(gone(started[0]));
}

TEST_F(ExecutorTest, RateWindowAllowsFourStartsAndFourRunningWorkers)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath("pids");
    const QString limit = QString::fromUtf8(actions::texts::kRateLimit);
    {
        ScopedEnv mode("VORNA_FAKE_WORKER", QByteArray("hang"));
        ScopedEnv pidFile("VORNA_FAKE_WORKER_PIDS", pids.toUtf8());
        // Five hanging starts: the first four run, and the fifth is refused at once with the rate
        // limit text.
        for (int i = 0; i < 5; ++i)
            executor->execute(action(ActionType::Website, kSite), trigger());
        // Only the fifth is refused, at once; the four others run.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].value("result").toInt(), 3);
        EXPECT_EQ(events[0].value("detail").toString(), limit);

        // A new window, but four workers still run.
        session.stepClock(1000);
        executor->execute(action(ActionType::Website, kSite), trigger());
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].value("detail").toString(), limit);

        // Stopping kills them without a word.
        ASSERT_TRUE(processEventsUntil([&] { return workerPids(pids).size() == 4; }));
        executor->finishText(true);
        // The loop runs for 100 ms so that any late event would have time to arrive; the count
        // must stay at 2.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(events.size(), 2u);
        for (pid_t pid : workerPids(pids))
            EXPECT_TRUE(gone(pid)) << pid;
    }

    // The window that began with the refused request has room for four starts.
    events.clear();
    ScopedEnv mode("VORNA_FAKE_WORKER", QByteArray("ok"));
    // ScopedEnv restored the earlier mode on leaving the block. Of five quick "ok" starts, exactly
    // one is refused: the window opened by the refused sixth request has room for four.
    for (int i = 0; i < 5; ++i)
        executor->execute(action(ActionType::Website, kSite), trigger());
    ASSERT_TRUE(waitForEvents(5));
    int refused = 0;
    for (const QJsonObject& event : events)
        refused += event.value("detail").toString() == limit ? 1 : 0;
    EXPECT_EQ(refused, 1);
    // The next window has room again (the exact boundary is the start window's own test).
    session.stepClock(1000);
    events.clear();
    executor->execute(action(ActionType::Website, kSite), trigger());
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0].value("result").toInt(), 10);
}

TEST_F(ExecutorTest, CancellingAnOperationKillsOnlyItsWorkers)
{
    ScopedEnv mode("VORNA_FAKE_WORKER", QByteArray("hang"));
    // Operations "5" and "6" each hang. Cancelling "7" or an empty operation matches neither, and
    // 200 ms pass with no event.
    executor->execute(action(ActionType::Website, kSite), trigger(QStringLiteral("5")));
    executor->execute(action(ActionType::Website, kSite), trigger(QStringLiteral("6")));
    executor->cancelOperation(QStringLiteral("7"));
    executor->cancelOperation(QString());
    processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(events.empty());
    // Cancelling "5" reports only that worker, as result 3. Worker "6" runs on until finishText
    // kills it without an event.
    executor->cancelOperation(QStringLiteral("5"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0].value("operation").toString(), QStringLiteral("5"));
    EXPECT_EQ(events[0].value("result").toInt(), 3);
    executor->finishText(true);
}

// Runs in a copy of this program that deleted its own file: its worker cannot start.
TEST_F(ExecutorTest, MissingProgramChild)
{
    // In a normal run the variable is empty and this test is skipped.
    if (qEnvironmentVariableIsEmpty("VORNA_MISSING_PROGRAM_CHILD"))
        GTEST_SKIP() << "runs only inside ReportsAWorkerThatCannotStart";
    // The copy removes its own file, so the worker it tries to start from that file cannot start.
    // The failure still arrives as an event with result 3, a non-empty detail and error 0.
    ASSERT_EQ(::unlink(qgetenv("VORNA_MISSING_PROGRAM_CHILD").constData()), 0);
    executor->execute(action(ActionType::Website, kSite), trigger());
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events[0].value("result").toInt(), 3);
    EXPECT_FALSE(events[0].value("detail").toString().isEmpty());
    EXPECT_EQ(events[0].value("error").toInteger(), 0);
}

// The test copies this program and makes the copy executable. It runs the copy with only
// MissingProgramChild selected and the copy's path in the environment. It passes if the child ends
// within 60 s, exits with 0 and prints one passed test.
TEST(ExecutorProgram, ReportsAWorkerThatCannotStart)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("actions_tests_copy");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VORNA_MISSING_PROGRAM_CHILD", copy);
    child.setProcessEnvironment(environment);
    child.start(copy, {"--gtest_filter=ExecutorTest.MissingProgramChild"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace vorna::test
