// The --agent process for real: started on a simulated session of its own, reached through its
// socket, stopped, refused, flooded and stalled by clients.
#include "tests/support/agent_harness.h"
#include "agent/line_framing.h"
#include "core/library_document.h"
#include "core/pipe_server_user.h"
#include "platform/win32.h"
#include "tests/core/library_fixture.h"
#include "tests/support/foreign_server.h"
#include "tests/support/journal_peek.h"
#include "tests/support/qt_printers.h"
#include "tests/support/session_clock_span.h"
#include "tests/support/vorna_sim_tool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using vorna::sim::FailPoint;
using vorna::sim::Failure;
using vorna::test::AgentHarness;
using vorna::test::ChildProcess;
using vorna::test::ProcessEnd;
using vorna::test::RawClient;

namespace {

const QJsonObject kState{{"command", "state"}, {"version", 1}};
const std::string kStateLine = R"({"command":"state","version":1})" "\n";
const std::string kShutdownLine = R"({"command":"shutdown","version":1})" "\n";
// The line a client over the limit reads before the agent closes its connection.
const std::string kTooManyClientsLine = vorna::ipc::encodeLine(vorna::ipc::tooManyClientsMessage()).chopped(1).toStdString();
const std::string kSilentClientLine = vorna::ipc::encodeLine(vorna::ipc::silentClientMessage()).chopped(1).toStdString();

// What a served client read, less the state the agent pushes to every served client five times a
// second: one may come between any two lines, and more of them the slower the machine.
std::vector<std::string> withoutStatePushes(std::vector<std::string> lines)
{
    std::erase_if(lines, [](const std::string& line) { return line.find(R"("type":"state")") != std::string::npos; });
    return lines;
}

QSet<QString> keysOf(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The arguments a process was started with.
std::vector<std::string> commandLine(pid_t pid)
{
    const std::string raw = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    std::string word;
    for (char c : raw) {
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

pid_t parentOf(pid_t pid)
{
    std::istringstream stat(readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string skip;
    pid_t parent = 0;
    // pid (name) state ppid: the name has no spaces here.
    stat >> skip >> skip >> skip >> parent;
    return parent;
}

bool processGone(pid_t pid, std::chrono::milliseconds limit = vorna::test::kConditionLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        vorna::test::waitForProcess(pid, 0ms); // reaps it when it became ours
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        if (stat.empty() || stat.find(") Z") != std::string::npos)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Watchdog processes of this session (their environment names our broker).
std::set<pid_t> watchdogsOfSession(const std::string& brokerSocket)
{
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        const std::vector<std::string> args = commandLine(pid);
        if (std::find(args.begin(), args.end(), "--watchdog") == args.end())
            continue;
        if (readFile("/proc/" + name + "/environ").find("VORNA_SIM_SESSION=" + brokerSocket) != std::string::npos)
            found.insert(pid);
    }
    return found;
}

// How an agent started beside the harness's own ended: its exit code and standard error.
struct AgentEnd {
    int exitCode = -1;
    std::string errors;
};

AgentEnd runAnotherAgent(const AgentHarness& harness)
{
    const std::string program = vorna::test::builtProgram("app", "vorna-input-trellan");
    const std::string errors = harness.environment().at("TMPDIR") + "/second-errors.txt";
    ChildProcess agent({"/bin/sh", "-c", "exec \"" + program + "\" --agent 2>\"" + errors + "\""});
    const auto end = agent.wait(vorna::test::kConditionLimit);
    return AgentEnd{end ? end->exitCode : -1, readFile(errors)};
}

// The agent's name: its socket file's name.
std::string nameOf(const AgentHarness& harness)
{
    return std::filesystem::path(harness.socketPath()).filename();
}

// The heartbeat a watchdog last wrote into the journal its command line names.
std::optional<std::uint64_t> watchdogHeartbeat(pid_t watchdog)
{
    const std::vector<std::string> args = commandLine(watchdog);
    const auto flag = std::find(args.begin(), args.end(), "--watchdog");
    if (flag == args.end() || flag + 1 == args.end())
        return std::nullopt;
    return vorna::test::peekJournal(flag[1], [](const vorna::windows::SafetyJournalView& journal) { return journal.watchdogHeartbeat(); });
}

// Runs vorna-sim on the harness's session; its exit code.
int driveSession(const AgentHarness& harness, const std::string& command)
{
    const vorna::test::ToolRun run =
        vorna::test::runVornaSim("--socket " + harness.environment().at("VORNA_SIM_SESSION") + " " + command);
    EXPECT_EQ(run.status, 0) << command << ": " << run.output;
    return run.status;
}

// Sends a library whose one rule types B for A, and waits until the agent maps with it.
bool mapAToB(vorna::test::RawClient& client)
{
    const QJsonObject library =
        vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66")});
    return client
        .askUntil({{"command", "configure"}, {"version", 1}, {"library", library}},
                  [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); })["active"]
        .toBool();
}

// The agent answers without an error, its mapping in force, and A still types B.
void expectStillMappingAToB(AgentHarness& harness, vorna::test::RawClient& client)
{
    const std::optional<QJsonObject> state = client.stateAfterNextTick();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["error"].toString(), "");
    EXPECT_TRUE((*state)["active"].toBool());
    harness.driver().takeSink();
    harness.driver().tap('A');
    EXPECT_EQ(vorna::test::keysReached(harness.driver(), 2), (std::vector<std::string>{"+key_66/i", "-key_66/i"}));
}

class AgentProcess : public testing::Test {
protected:
    void SetUp() override { vorna::test::adoptOrphans(); }

    // Clients that each asked for the state, read the answer and stay connected and silent;
    // fewer when the agent did not serve them all.
    std::vector<std::unique_ptr<RawClient>> quietClients(int count)
    {
        std::vector<std::unique_ptr<RawClient>> quiet;
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<RawClient> client = harness.connectGreeted();
            if (!client || !client->ask(kState))
                break;
            quiet.push_back(std::move(client));
        }
        return quiet;
    }

    AgentHarness harness;
};

} // namespace

TEST_F(AgentProcess, GreetingCarriesExactlyTheStateKeysAndALiveWatchdogChild)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    QJsonObject greeting;
    auto client = harness.connectGreeted(&greeting);
    ASSERT_TRUE(client);

    const QSet<QString> stateKeys{
        "type", "active", "pending", "observing", "trialSeconds", "source", "target", "error",
        "devices", "diagnostics", "agentVersion", "watchdogPid", "configured", "documentHash",
        "profileName", "layerName", "ruleCount", "contextReason", "foregroundElevated", "agentElevated",
        "foregroundExecutable", "foregroundElevationProbable", "foregroundIntegrityError", "contextAvailable",
        "pausedBy", "textCut"};
    const QSet<QString> diagnosticKeys{
        "inputEvents", "suppressed", "outputEvents", "outputFailures", "stopReason", "win32Error",
        "hookRecoveries", "lastHookRecoveryMs", "hookRecoveryError", "hookThreadPriority", "hookPriorityError",
        "preciseTimer", "preciseTimerError", "agentPowerPolicyError", "watchdogPowerPolicyError", "macroActive",
        "observationDrops", "orderOverflows", "timedEvents", "p50us", "p95us", "p99us", "maxus", "deviceRefreshCount",
        "deviceEnumerationError"};
    EXPECT_EQ(keysOf(greeting), stateKeys);
    EXPECT_EQ(keysOf(greeting["diagnostics"].toObject()), diagnosticKeys);
    EXPECT_EQ(greeting["type"].toString(), "state");
    EXPECT_EQ(greeting["agentVersion"].toInt(), 10);
    EXPECT_FALSE(greeting["active"].toBool());
    EXPECT_FALSE(greeting["configured"].toBool());
    EXPECT_EQ(greeting["diagnostics"].toObject()["agentPowerPolicyError"].toInt(-1), 0);

    const pid_t watchdog = greeting["watchdogPid"].toInt();
    ASSERT_GT(watchdog, 0);
    const std::vector<std::string> args = commandLine(watchdog);
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[1], "--watchdog");
    EXPECT_EQ(args[3], std::to_string(harness.agent().pid()));
    EXPECT_EQ(parentOf(watchdog), harness.agent().pid());
    const std::string journal = args[2];

    // "shutdown" answers first, then the agent ends and takes everything with it. Its answer is
    // read as it comes: a request sent after it to mark the reply's end may find the agent gone.
    ASSERT_TRUE(client->request(QJsonObject{{"command", "shutdown"}, {"version", 1}}));
    const std::optional<QJsonObject> reply = client->readMessageOfType(QStringLiteral("state"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["type"].toString(), "state");
    const auto end = harness.agent().wait(vorna::test::kConditionLimit);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 0);
    EXPECT_TRUE(processGone(watchdog));
    EXPECT_FALSE(std::filesystem::exists(harness.socketPath()));
    const std::wstring journalName(journal.begin(), journal.end());
    const HANDLE left = OpenFileMappingW(FILE_MAP_READ, FALSE, journalName.c_str());
    EXPECT_EQ(left, nullptr) << "the safety journal outlived the agent";
    if (left != nullptr)
        CloseHandle(left);
}

// Asked to shut down, the agent tells its other clients why it ends before it does, so that a
// settings window says so; the client that asked reads only its answer.
TEST_F(AgentProcess, AShutdownIsAnnouncedToTheOtherClients)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    auto window = harness.connectGreeted();
    auto console = harness.connectGreeted();
    ASSERT_TRUE(window && console);
    ASSERT_TRUE(window->ask(kState));
    ASSERT_TRUE(console->request(QJsonObject{{"command", "shutdown"}, {"version", 1}}));
    const auto announced = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            return message["shutDown"].toBool() && !message["error"].toString().isEmpty() && !message.contains("type");
        });
    };
    std::vector<std::string> windowLines;
    std::vector<std::string> consoleLines;
    ASSERT_TRUE(window->readUntilClosed(windowLines));
    ASSERT_TRUE(console->readUntilClosed(consoleLines));
    EXPECT_EQ(announced(windowLines), 1);
    EXPECT_EQ(announced(consoleLines), 0);
    const auto end = harness.agent().wait(vorna::test::kConditionLimit);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 0);
}

// The GUI libraries stay in the settings window's module: neither the agent nor its watchdog
// maps them.
TEST_F(AgentProcess, NeitherTheAgentNorItsWatchdogMapsAGuiLibrary)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    QJsonObject greeting;
    ASSERT_TRUE(harness.connectGreeted(&greeting));
    const pid_t watchdog = greeting["watchdogPid"].toInt();
    ASSERT_GT(watchdog, 0);
    for (const pid_t pid : {pid_t(harness.agent().pid()), watchdog}) {
        const std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
        ASSERT_NE(maps.find("libQt6Core"), std::string::npos) << pid;
        for (const char* library : {"libQt6Gui", "libQt6Qml", "libQt6Quick", "vorna-settings-window"})
            EXPECT_EQ(maps.find(library), std::string::npos) << library << " in process " << pid;
    }
}

TEST_F(AgentProcess, ANameHeldByALiveAgentIsNeverTakenOver)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    const std::set<pid_t> before = watchdogsOfSession(harness.environment().at("VORNA_SIM_SESSION"));
    ASSERT_EQ(before.size(), 1u);

    const AgentEnd second = runAnotherAgent(harness);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.errors, "Agent: " + nameOf(harness) + ": another agent is already listening\n");
    EXPECT_EQ(watchdogsOfSession(harness.environment().at("VORNA_SIM_SESSION")), before);

    // The first agent still serves its name.
    auto client = harness.connectGreeted();
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->ask(kState));
}

TEST_F(AgentProcess, ANameHeldByAnotherUsersProgramIsNamedAsSuchAndLeftAlone)
{
    // The socket folder is open to every user, as /tmp is, and another user took the name.
    ASSERT_TRUE(vorna::test::openToEveryone(QString::fromStdString(harness.environment().at("TMPDIR"))));
    vorna::test::ForeignServer impostor(harness.socketPath());
    ASSERT_TRUE(impostor.listening());

    const AgentEnd agent = runAnotherAgent(harness);
    EXPECT_EQ(agent.exitCode, 2);
    EXPECT_EQ(agent.errors, "Agent: " + nameOf(harness) + ": " + vorna::core::kNameHeldByOtherUser + "\n");
    EXPECT_TRUE(std::filesystem::exists(harness.socketPath()));
    const vorna::test::ForeignServer::Received received = impostor.finish();
    EXPECT_EQ(received.connections, 1); // the probe, which asked nothing
    EXPECT_EQ(received.bytes, 0);
}

// Another user's file at the agent's name or at its lock: a program of this user may not remove
// it (the folder is shared and sticky), and it is not this user's agent. The agent names the
// file and whose it is, and leaves it where it is.
TEST_F(AgentProcess, AnotherUsersFileAtTheNameOrItsLockIsNamedAndLeftAlone)
{
    ASSERT_TRUE(vorna::test::openToEveryone(QString::fromStdString(harness.environment().at("TMPDIR"))));
    for (const char* suffix : {"", ".lock"}) {
        SCOPED_TRACE(std::string("the file at the name") + suffix);
        const std::string file = harness.socketPath() + suffix;
        ASSERT_TRUE(vorna::test::placeOtherUsersFile(file));

        const AgentEnd agent = runAnotherAgent(harness);
        EXPECT_EQ(agent.exitCode, 2);
        EXPECT_EQ(agent.errors, "Agent: " + file + ": " + vorna::core::kNameHeldByOtherUser + "\n");
        struct stat status {};
        ASSERT_EQ(::lstat(file.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, vorna::test::ForeignServer::kOtherUser);
        ::unlink(file.c_str());
    }
}

TEST_F(AgentProcess, AStaleSocketFileDoesNotBlockStart)
{
    // A socket file whose owner is gone: bound, never listened on, left behind.
    const std::string path = harness.socketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));

    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    EXPECT_TRUE(harness.connectGreeted());
}

TEST_F(AgentProcess, AWatchdogWhoseHookIsRefusedFailsTheStartNamingTheHookAndTheError)
{
    // Its hooks cannot be installed, so the watchdog gives up before it reports ready; the
    // agent says which hook the system refused, and why.
    harness.session().setFailure(FailPoint::SetWindowsHook, Failure{ERROR_ACCESS_DENIED, -1, 0});
    EXPECT_FALSE(harness.startAgent());
    const auto end = harness.agent().wait(vorna::test::kConditionLimit);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 2);
    EXPECT_EQ(harness.agentErrors(), "Agent: Safety monitor could not install its keyboard hook. Win32 error 5\n");
}

TEST_F(AgentProcess, AFailedPowerThrottlingSwitchIsReportedAndTheAgentRuns)
{
    harness.session().setFailure(FailPoint::PowerThrottling, Failure{ERROR_ACCESS_DENIED, -1, 0});
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    QJsonObject greeting;
    ASSERT_TRUE(harness.connectGreeted(&greeting));
    EXPECT_EQ(greeting["diagnostics"].toObject()["agentPowerPolicyError"].toInt(), int(ERROR_ACCESS_DENIED));
}

TEST_F(AgentProcess, ABadRequestLineGetsOneErrorAndTheConnectionEndsBeforeTheNextLineRuns)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    const struct Row {
        const char* name;
        std::string line;
        const char* error;
    } rows[] = {
        {"an array", "[]\n", "Invalid JSON object"},
        {"an empty object", "{}\n", "Unsupported protocol"},
        {"protocol 2", R"({"command":"state","version":2})" "\n", "Unsupported protocol"},
        {"a string version", R"({"command":"state","version":"1"})" "\n", "Unsupported protocol"},
        {"an unknown command", R"({"command":"dance","version":1})" "\n", "Unknown command"},
        {"a bare line end", "\n", "Invalid JSON object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = harness.connectGreeted();
        ASSERT_TRUE(client);
        // Had the valid line after it run, the agent would shut down.
        ASSERT_TRUE(client->send(row.line + kShutdownLine));
        std::vector<std::string> lines;
        ASSERT_TRUE(client->readUntilClosed(lines));
        EXPECT_EQ(withoutStatePushes(lines), std::vector<std::string>{std::string(R"({"error":")") + row.error + "\"}"});
    }
    auto client = harness.connectGreeted();
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->ask(kState));
}

// The ninth line would shut the agent down: it still runs, so the ninth was never carried out.
// The replies to the eight are states, as the agent's pushes are, so they are counted at least.
TEST_F(AgentProcess, NineRequestsInOneWriteGetEightRepliesThenTheEnd)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    auto client = harness.connectGreeted();
    ASSERT_TRUE(client);
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += kStateLine;
    ASSERT_TRUE(client->send(eight + kShutdownLine));
    std::vector<std::string> lines;
    ASSERT_TRUE(client->readUntilClosed(lines));
    EXPECT_GE(lines.size(), 8u);
    EXPECT_EQ(withoutStatePushes(lines), std::vector<std::string>{});
    auto next = harness.connectGreeted();
    ASSERT_TRUE(next) << "the ninth line ran";
    EXPECT_TRUE(next->ask(kState));
}

TEST_F(AgentProcess, ALineBeyondTheReadLimitAbortsTheClientSilently)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    auto client = harness.connectGreeted();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(std::string(262145, 'a')));
    std::vector<std::string> lines;
    ASSERT_TRUE(client->readUntilClosed(lines));
    EXPECT_EQ(withoutStatePushes(lines), std::vector<std::string>{});

    // A request line of the largest size still passes: 262,143 bytes of object and "\n".
    auto other = harness.connectGreeted();
    ASSERT_TRUE(other);
    std::string padded = R"({"command":"state","version":1,"pad":")";
    padded += std::string(262144 - padded.size() - 3, 'x') + "\"}\n";
    ASSERT_EQ(padded.size(), 262144u);
    ASSERT_TRUE(other->send(padded));
    const std::optional<QJsonObject> reply = other->readMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["type"].toString(), "state");
}

// Four served clients that spoke once and went quiet. A connection over the limit is greeted as
// any and may send one line: a command that vornactl sends is carried out and answered on it,
// anything else is not, and either way it is then told why it ends and closed; one that sends
// nothing is told so once its moment has passed.
TEST_F(AgentProcess, AConnectionOverTheLimitMayOnlyReadOrStopTheAgentAndIsThenClosed)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    const std::vector<std::unique_ptr<RawClient>> four = quietClients(4);
    ASSERT_EQ(four.size(), 4u);
    const QJsonObject library = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0,
                                                       QJsonArray{vorna::test::rule("key_65", "key_66")});
    const auto configured = [&] {
        return four[0]->askUntil({{"command", "configure"}, {"version", 1}, {"library", library}},
                                 [](const QJsonObject& s) { return s["active"].toBool(); })["active"].toBool();
    };
    ASSERT_TRUE(configured());

    const struct Row {
        const char* name;
        std::string line;
        bool answered;
        bool stopsMappings;
        std::int64_t sentAfterMs; // of session time since the connection was greeted
    } rows[] = {
        {"state", kStateLine, true, false, 0},
        {"panic", R"({"command":"panic","version":1})" "\n", true, true, 0},
        {"state near the end of its moment", kStateLine, true, false, 1900},
        {"observe", R"({"command":"observe","enabled":true,"version":1})" "\n", false, false, 0},
        {"configure", R"({"command":"configure","library":{},"version":1})" "\n", false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.stopsMappings) {
            ASSERT_TRUE(configured());
        }
        auto over = harness.connect();
        const std::optional<QJsonObject> greeting = over->readMessage();
        ASSERT_TRUE(greeting);
        EXPECT_EQ((*greeting)["type"].toString(), "state");
        harness.advanceClockTo(harness.sessionNowMs() + std::uint64_t(row.sentAfterMs));
        ASSERT_TRUE(over->send(row.line));
        std::vector<std::string> lines;
        ASSERT_TRUE(over->readUntilClosed(lines));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), kTooManyClientsLine);
        ASSERT_EQ(lines.size(), row.answered ? 2u : 1u);
        if (row.answered) {
            const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(lines[0])).object();
            EXPECT_EQ(reply["type"].toString(), "state");
            EXPECT_EQ(reply["active"].toBool(), !row.stopsMappings);
        }
        // The four keep their slots, and only what was carried out changed anything.
        const std::optional<QJsonObject> state = four[1]->ask(kState);
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)["active"].toBool(), !row.stopsMappings);
        EXPECT_FALSE((*state)["observing"].toBool());
    }

    // Silent past its moment: told why, and closed.
    auto silent = harness.connect();
    ASSERT_TRUE(silent->readMessage());
    harness.advanceClockTo(harness.sessionNowMs() + 2100);
    std::vector<std::string> lines;
    ASSERT_TRUE(silent->readUntilClosed(lines));
    EXPECT_EQ(lines, std::vector<std::string>{kTooManyClientsLine});
    for (auto& client : four)
        EXPECT_TRUE(client->ask(kState)) << "a served client lost its slot";
}

// When one of four served clients leaves, the connection waiting over the limit is served at
// once: it keeps its link and may ask anything.
TEST_F(AgentProcess, WhenOneOfFourLeavesTheConnectionWaitingOverTheLimitIsServed)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    std::vector<std::unique_ptr<RawClient>> four = quietClients(4);
    ASSERT_EQ(four.size(), 4u);
    auto waiting = harness.connectGreeted();
    ASSERT_TRUE(waiting);
    // One leaves: the agent closes it for a bad line, and it has let go of its slot by the time
    // the close is seen.
    ASSERT_TRUE(four.back()->send("[]\n"));
    std::vector<std::string> lines;
    ASSERT_TRUE(four.back()->readUntilClosed(lines));
    four.pop_back();
    const std::optional<QJsonObject> served =
        waiting->ask({{"command", "observe"}, {"enabled", true}, {"version", 1}});
    ASSERT_TRUE(served) << "the waiting connection was not served";
    EXPECT_TRUE((*served)["observing"].toBool());
    harness.advanceClockTo(harness.sessionNowMs() + 2100);
    EXPECT_TRUE(waiting->ask(kState)) << "served, it keeps its link";
}

// Of many clients connecting at once, four are served and every other one is greeted and then
// told why before it is closed. Only the newest few wait for their one line: each newer
// connection beyond them takes the place of the oldest waiting one, so a client that speaks as
// soon as it is greeted is heard however many silent ones come after it.
TEST_F(AgentProcess, OfFiftyClientsAtOnceTheNewestWaitAndTheOlderGiveWay)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    const std::uint64_t start = harness.sessionNowMs();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 50; ++i)
        clients.push_back(harness.connect());
    // Once the last is greeted, the agent has taken every connection and made room for each.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        const std::optional<std::string> first = clients[i]->readLine();
        ASSERT_TRUE(first) << "closed without a line";
        EXPECT_NE(first->find(R"("type":"state")"), std::string::npos) << *first;
    }
    // Each asks what may be asked over the limit; a connection that gave way has been closed
    // before it asked, and only says why.
    const auto kindOf = [](const std::string& line) -> std::string {
        if (line == kTooManyClientsLine)
            return "too many";
        if (line == kSilentClientLine)
            return "silent";
        return line.find(R"("type":"state")") != std::string::npos ? "state" : line;
    };
    std::vector<std::vector<std::string>> seen(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i]->send(kStateLine);
        if (i < 4) {
            const std::optional<std::string> reply = clients[i]->readLine();
            ASSERT_TRUE(reply) << "served client " << i << " closed";
            seen[i].push_back(kindOf(*reply));
            continue;
        }
        std::vector<std::string> lines;
        EXPECT_TRUE(clients[i]->readUntilClosed(lines)) << "client " << i << " left open";
        for (const std::string& line : lines)
            seen[i].push_back(kindOf(line));
    }
    const struct Group {
        const char* name;
        std::size_t from, to;
        std::vector<std::string> lines;
    } groups[] = {
        {"served", 0, 4, {"state"}},
        {"gave way to newer ones", 4, 50 - vorna::ipc::kMaxOverLimitConnections, {"too many"}},
        {"waited for their one line", 50 - vorna::ipc::kMaxOverLimitConnections, 50, {"state", "too many"}},
    };
    // Exact unless the test ran so slowly that the agent closed silent ones for that meanwhile.
    const bool prompt = harness.sessionNowMs() - start <= 2000;
    for (const Group& group : groups) {
        for (std::size_t i = group.from; i < group.to; ++i) {
            SCOPED_TRACE(std::string(group.name) + ": client " + std::to_string(i));
            const std::vector<std::string> late = {i < 4 ? "silent" : "too many"};
            if (prompt || seen[i] != late) {
                EXPECT_EQ(seen[i], group.lines);
            }
        }
    }
}

TEST_F(AgentProcess, AClientOfAnotherSessionIsRefused)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    const std::string client = vorna::test::builtProgram("tests/agent", "agent_pipe_client");
    const auto run = [&](const char* session) {
        ::setenv("VORNA_SESSION_ID", session, 1);
        ChildProcess process({client, harness.socketPath()});
        ::unsetenv("VORNA_SESSION_ID");
        std::string received;
        while (const std::optional<std::string> line = process.readLine(vorna::test::kConditionLimit))
            received += *line;
        process.wait(vorna::test::kConditionLimit);
        return received;
    };
    EXPECT_EQ(run("2"), "");
    // The same helper in the agent's own session is greeted.
    EXPECT_NE(run("1").find(R"("type":"state")"), std::string::npos);
}

TEST_F(AgentProcess, AReaderThatNeverReadsIsAbortedWhileAnotherIsServed)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    auto stalled = harness.connect();
    auto served = harness.connectGreeted();
    ASSERT_TRUE(stalled && served);
    const std::optional<std::string> greeting = stalled->readLine();
    ASSERT_TRUE(greeting);

    // Eight requests at a time, each batch read by the agent before the next is written, so
    // only the output backlog can end this client. Its replies fill the kernel's buffer, then
    // the agent's queue; the agent drops the client once more than 1 MiB waits there.
    std::string batch;
    for (int i = 0; i < 8; ++i)
        batch += kStateLine;
    // The agent reads whatever arrives until it drops the client, and then the kernel discards
    // what is left, so each batch is read however slow a loaded machine makes the agent; the
    // send after the drop fails.
    std::size_t requests = 0;
    while (requests < 20000 && stalled->send(batch)) {
        requests += 8;
        ASSERT_TRUE(vorna::test::waitFor([&] { return stalled->unreadByAgent() <= 0; }, vorna::test::kConditionLimit, 1ms))
            << "the agent stopped reading after " << requests << " requests";
    }
    std::vector<std::string> lines;
    EXPECT_TRUE(stalled->readUntilClosed(lines, vorna::test::kConditionLimit));
    // The agent answered far more than the kernel could hold before it gave up on the client.
    EXPECT_GT(requests * greeting->size(), 1048576u);
    EXPECT_LT(lines.size(), requests);
    EXPECT_TRUE(served->ask(kState));
}

// "vorna-sim clock" lets time pass as it passes: the session's clocks move on by what it says and
// no faster than real time, the agent, its hook thread and its watchdog beat all along, so none
// of them takes the others for hung or gone, and the mapping still applies.
TEST_F(AgentProcess, TimeThatPassesKeepsTheAgentAndItsMapping)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    auto client = harness.connectGreeted();
    ASSERT_TRUE(client);
    ASSERT_TRUE(mapAToB(*client));
    const vorna::test::SessionClockSpan span =
        vorna::test::sessionClockSpan(harness.session().page(), [&] { driveSession(harness, "clock 5000"); });
    EXPECT_GE(span.unbiasedMs, 5000);
    EXPECT_LE(span.unbiasedMs, span.realMs);
    ASSERT_FALSE(harness.agent().wait(0ms).has_value()) << "the watchdog ended the agent";
    expectStillMappingAToB(harness, *client);
}

// GetTickCount64 counts the hours a machine sleeps. Whichever of the agent and its watchdog
// looks first after a night's sleep (the other one stopped meanwhile), the agent keeps running
// and mapping; a hang after it is still ended, and what the agent held goes up.
TEST_F(AgentProcess, ANightsSleepIsNotAHangButAHangAfterItStillIs)
{
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    QJsonObject greeting;
    auto client = harness.connectGreeted(&greeting);
    ASSERT_TRUE(client);
    const pid_t watchdog = pid_t(greeting["watchdogPid"].toInt());
    ASSERT_GT(watchdog, 0);
    ASSERT_TRUE(mapAToB(*client));
    const auto heartbeatNowMs = [&] { return std::uint64_t(harness.session().page().unbiasedNs() / 1'000'000); };

    const struct {
        const char* name;
        bool agentFirst; // else the watchdog looks first
    } orders[] = {{"the watchdog looks first", false}, {"the agent looks first", true}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        const pid_t waiting = order.agentFirst ? watchdog : harness.agent().pid();
        ::kill(waiting, SIGSTOP);
        const std::uint64_t stoppedAt = heartbeatNowMs();
        ASSERT_EQ(driveSession(harness, "sleep 8h"), 0);
        if (order.agentFirst) {
            // A tick that began after the sleep has asked whether the watchdog lives.
            const std::optional<QJsonObject> state = client->stateAfterNextTick();
            ASSERT_TRUE(state);
            // (Unless a stalled machine let its last beat pass 4 s while it was stopped.)
            if (heartbeatNowMs() - stoppedAt < 4000) {
                EXPECT_EQ((*state)["error"].toString(), "");
                EXPECT_TRUE((*state)["active"].toBool());
            }
        } else {
            // Two beats of the watchdog after the sleep: it has judged the agent at least once.
            std::optional<std::uint64_t> last = watchdogHeartbeat(watchdog);
            int beats = 0;
            vorna::test::waitFor([&] {
                const std::optional<std::uint64_t> beat = watchdogHeartbeat(watchdog);
                beats += beat != last ? 1 : 0;
                last = beat;
                return beats >= 2 || harness.agent().wait(0ms).has_value();
            });
            if (heartbeatNowMs() - stoppedAt < 5000) {
                EXPECT_FALSE(harness.agent().wait(0ms).has_value()) << "the watchdog ended the agent";
            }
        }
        ::kill(waiting, SIGCONT);
        ASSERT_FALSE(harness.agent().wait(0ms).has_value()) << "the agent ended";
        expectStillMappingAToB(harness, *client);
    }

    // A real hang: the stopped agent is silent for more than five seconds of awake time.
    harness.driver().keyDown('A');
    ASSERT_EQ(vorna::test::keysReached(harness.driver(), 1), std::vector<std::string>{"+key_66/i"});
    harness.agent().signal(SIGSTOP);
    ASSERT_EQ(driveSession(harness, "clock 5200"), 0);
    const std::optional<ProcessEnd> end = harness.agent().wait(vorna::test::kConditionLimit);
    ASSERT_TRUE(end.has_value());
    // Ended by TerminateProcess: on Linux that is SIGKILL, so the signal shows, not code 91.
    EXPECT_EQ(end->signal, SIGKILL);
    EXPECT_EQ(vorna::test::keysReached(harness.driver(), 1), std::vector<std::string>{"-key_66/i"});
    EXPECT_FALSE(harness.driver().isDown('B'));
}
