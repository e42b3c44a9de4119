// The settings window's "-ui" socket: what each line does, the 65-byte limit, the hand-over of
// a second start, and the real program's second start and check-mode refusals.

#include "app/branding.h"
#include "app/ui_socket.h"
#include "tests/support/built_programs.h"
#include "tests/support/condition_wait.h"
#include "tests/support/foreign_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/settings_shell.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWindow>

#include <functional>
#include <latch>
#include <ostream>
#include <memory>

namespace {

using vorna::test::ScopedEnv;

QString uniqueName()
{
    return QStringLiteral("vorna-ui-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// A listening "-ui" server and one accepted client, both in this process.
struct UiPair {
    QLocalServer server;
    QLocalSocket client;
    QLocalSocket* accepted = nullptr;

    explicit UiPair(const QString& name)
    {
        EXPECT_TRUE(app::listenUiServer(server, name));
        client.connectToServer(name);
        EXPECT_TRUE(client.waitForConnected(5000));
        EXPECT_TRUE(server.waitForNewConnection(5000));
        accepted = server.nextPendingConnection();
        accepted->setReadBufferSize(app::kUiReadBuffer);
    }

    void send(const QByteArray& bytes)
    {
        client.write(bytes);
        client.flush();
        while (accepted->bytesAvailable() < qMin<qint64>(bytes.size(), app::kUiReadBuffer))
            ASSERT_TRUE(accepted->waitForReadyRead(5000));
    }
};

// What serving a client did to the window and the program.
struct Served {
    bool shown;
    bool quit;
    bool operator==(const Served&) const = default;
};

void PrintTo(const Served& served, std::ostream* out)
{
    *out << "{shown " << served.shown << ", quit " << served.quit << "}";
}

// Serves inside the event loop, where quit() is heard; the timer ends a run that nothing quits,
// and goes with this run, so that it cannot end the next one.
Served serveInLoop(const QWindow& window, const std::function<void()>& serve)
{
    const QObject run;
    QTimer::singleShot(0, &run, serve);
    QTimer::singleShot(200, &run, [] { QCoreApplication::exit(7); });
    const int result = QCoreApplication::exec();
    return {window.isVisible(), result == 0};
}

struct LineCase {
    const char* name;
    QByteArray bytes;
    bool shows;
    bool quits;
    bool aborted;
};

class UiSocketLines : public testing::TestWithParam<LineCase> {};

TEST_P(UiSocketLines, EachLineDoesWhatItSays)
{
    const LineCase& c = GetParam();
    vorna::test::guiApplication();
    QWindow window;
    UiPair pair(uniqueName());
    pair.send(c.bytes);

    EXPECT_EQ(serveInLoop(window, [&] { app::onShowRequest(pair.accepted, &window); }), (Served{c.shows, c.quits}));
    if (c.aborted) {
        EXPECT_EQ(pair.accepted->state(), QLocalSocket::UnconnectedState);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, UiSocketLines,
    testing::Values(LineCase{"show", "show\n", true, false, false}, LineCase{"showWithBlanks", "  show \r\n", true, false, false},
        LineCase{"quit", " quit \n", false, true, false}, LineCase{"capitals", "SHOW\n", false, false, false},
        LineCase{"moreWords", "show now\n", false, false, false},
        LineCase{"noLineEnd", "show", false, false, false},
        LineCase{"sixtyFiveBytesWithoutLineEnd", QByteArray(65, 'a'), false, false, true},
        LineCase{"sixtyFiveBytesThenShow", QByteArray(65, ' ') + "show\n", false, false, true}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A client whose lifetime ends before the window got round to reading it (its first frame took
// the main thread past the 2 s on a loaded machine): the line it sent by then is carried out,
// only silence is dropped.
class UiSocketLifetimeEnd : public testing::TestWithParam<LineCase> {};

TEST_P(UiSocketLifetimeEnd, ServesWhatArrivedBeforeEndingTheClient)
{
    const LineCase& c = GetParam();
    vorna::test::guiApplication();
    QWindow window;
    UiPair pair(uniqueName());
    pair.client.write(c.bytes);
    ASSERT_TRUE(c.bytes.isEmpty() || pair.client.waitForBytesWritten(5000));
    EXPECT_EQ(pair.accepted->bytesAvailable(), 0); // arrived, not yet read

    const QPointer<QLocalSocket> accepted(pair.accepted);
    EXPECT_EQ(serveInLoop(window, [&] { app::endUiClient(pair.accepted, &window); }), (Served{c.shows, c.quits}));
    EXPECT_TRUE(accepted.isNull() || accepted->state() == QLocalSocket::UnconnectedState); // ended in any case
}

INSTANTIATE_TEST_SUITE_P(Lines, UiSocketLifetimeEnd,
    testing::Values(LineCase{"quit", "quit\n", false, true, true}, LineCase{"show", "show\n", true, false, true},
        LineCase{"silence", "", false, false, true}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(UiSocket, SecondStartHandsOverWithShowAndNothingAnsweringMeansNoHandOver)
{
    vorna::test::guiApplication();
    const QString name = uniqueName();
    EXPECT_EQ(app::handOverToRunningWindow(name), app::UiAnswer::Nobody);

    QLocalServer server;
    ASSERT_TRUE(app::listenUiServer(server, name));
    QWindow window;
    QObject::connect(&server, &QLocalServer::newConnection, &window,
        [&server, &window] { app::onUiServerConnection(&server, &window); });
    EXPECT_EQ(app::handOverToRunningWindow(name), app::UiAnswer::OwnWindow);
    for (int i = 0; i < 100 && !window.isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(window.isVisible());
}

TEST(UiSocket, AProbeThatAnswersLeavesTheLiveWindowServing)
{
    vorna::test::guiApplication();
    const QString name = uniqueName();
    QLocalServer first;
    ASSERT_TRUE(app::listenUiServer(first, name));
    // The start-up order: a second start probes first and hands over; it never listens.
    ASSERT_EQ(app::handOverToRunningWindow(name), app::UiAnswer::OwnWindow);
    QLocalSocket client;
    client.connectToServer(name);
    ASSERT_TRUE(client.waitForConnected(5000));
    EXPECT_TRUE(first.waitForNewConnection(5000));
}

// Two starts at the same moment, as two threads let go together: the probe and the listen
// happen under the name's lock, so one listens and the other finds it and hands over. Without
// the lock both find the name free and both listen.
TEST(UiSocket, OfTwoStartsAtOnceOneListensAndTheOtherHandsOver)
{
    vorna::test::guiApplication();
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        const QString name = uniqueName();
        std::latch ready(2);
        std::latch done(2);
        app::UiStart results[2] = {};
        QString errors[2];
        const auto start = [&](int i) {
            QLocalServer server;
            ready.arrive_and_wait();
            results[i] = app::takeUiName(server, name, errors[i]);
            done.arrive_and_wait(); // the listening server stays up until both have probed
        };
        // Qt threads: a local server's socket notifier wants one.
        std::unique_ptr<QThread> first(QThread::create(start, 0));
        std::unique_ptr<QThread> second(QThread::create(start, 1));
        first->start();
        second->start();
        first->wait();
        second->wait();
        EXPECT_EQ(errors[0] + errors[1], QString());
        const QSet<app::UiStart> outcomes{results[0], results[1]};
        EXPECT_EQ(outcomes, QSet<app::UiStart>({app::UiStart::Listening, app::UiStart::HandedOver}));
    }
}

TEST(UiSocket, AnotherUsersProgramOnTheNameIsNoWindowToHandOverTo)
{
    QTemporaryDir sockets;
    ASSERT_TRUE(vorna::test::openToEveryone(sockets.path()));
    const ScopedEnv folder("TMPDIR", sockets.path().toUtf8());
    const QString name = uniqueName();
    vorna::test::ForeignServer impostor(QDir(sockets.path()).filePath(name).toStdString());
    ASSERT_TRUE(impostor.listening());
    EXPECT_EQ(app::handOverToRunningWindow(name), app::UiAnswer::OtherUser);
    const vorna::test::ForeignServer::Received received = impostor.finish();
    EXPECT_EQ(received.connections, 1);
    EXPECT_EQ(received.bytes, 0);
}

class SettingsProgram : public testing::Test {
protected:
    QString program() const
    {
        return QString::fromStdString(vorna::test::mainProgram());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VORNA_TEST_INSTANCE"), m_instance);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
        return env;
    }

    QTemporaryDir m_folder;
    QString m_instance = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128);
};

TEST_F(SettingsProgram, SecondStartSendsShowAndEndsWithZero)
{
    vorna::test::guiApplication();
    // The running window's socket, under the name the program computes for this instance.
    const ScopedEnv instance("VORNA_TEST_INSTANCE", m_instance.toUtf8());
    const ScopedEnv data("XDG_DATA_HOME", m_folder.filePath(QStringLiteral("data")).toUtf8());
    app::loadBranding();
    QLocalServer running;
    ASSERT_TRUE(running.listen(app::uiSocketName()));

    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(program(), {});
    // A sanitized window program on a busy machine took over ten seconds to start.
    const int limit = int(vorna::test::kConditionLimit.count());
    ASSERT_TRUE(running.waitForNewConnection(limit));
    QLocalSocket* client = running.nextPendingConnection();
    while (!client->canReadLine() && client->waitForReadyRead(limit)) {}
    EXPECT_EQ(client->readLine(), QByteArray("show\n"));
    ASSERT_TRUE(second.waitForFinished(limit));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
}

} // namespace
