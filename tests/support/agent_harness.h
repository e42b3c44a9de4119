// A real agent process on a simulated session of its own: a broker started by the test, an
// isolated data, settings and socket folder and test instance, the agent started with --agent,
// and raw clients on its pipe that write exact bytes and read exact lines.
#pragma once

#include "platform/sim/broker/broker.h"
#include "platform/sim/driver/driver.h"
#include "tests/safety/child_process.h"
#include "tests/support/condition_wait.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorna::test {

// One connection to the agent's socket, by plain POSIX calls.
class RawClient {
public:
    explicit RawClient(const std::string& socketPath);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // Everything in one write call.
    bool send(const std::string& bytes);
    bool request(const QJsonObject& request); // compact JSON and "\n"
    // The next line without its "\n"; nothing on end of stream or time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = kConditionLimit);
    std::optional<QJsonObject> readMessage(std::chrono::milliseconds timeout = kConditionLimit);
    // The next message of this "type" ("state", "trace", ...), skipping others.
    std::optional<QJsonObject> readMessageOfType(const QString& type,
                                                 std::chrono::milliseconds timeout = kConditionLimit);
    // Drops every line already received.
    void drain();
    // Sends the request and returns the state that answers it: the last state line the agent
    // wrote before it answered a marker request sent right behind it. The agent answers one
    // connection's requests in order, so that state is the reply or a state it pushed after the
    // reply, never one that predates the request. Nothing if the agent did not answer.
    std::optional<QJsonObject> ask(const QJsonObject& request);
    // Sends the request and reads its answer (as ask), then the states the agent pushes after
    // it, until one shows `answered`; that state, or the last one read.
    QJsonObject askUntil(const QJsonObject& request, const std::function<bool(const QJsonObject&)>& answered,
                         std::chrono::milliseconds limit = kConditionLimit);
    // A state the agent pushed from a tick that began after this call: the tick has run every
    // periodic check (trial, watchdog, hooks) on what the agent knew when the call was made.
    std::optional<QJsonObject> stateAfterNextTick();
    // Reads until the agent closes the connection; true when it did within the time. The lines
    // read meanwhile are returned in `lines`.
    bool readUntilClosed(std::vector<std::string>& lines, std::chrono::milliseconds timeout = kConditionLimit);
    // Bytes this client wrote that the agent has not read yet.
    int unreadByAgent() const;

private:
    // Sends a request that the agent refuses at once with a line naming it, and reads up to that
    // line; the last state line read before it is returned in `lastState`.
    bool fence(std::optional<QJsonObject>& lastState);

    int m_fd = -1;
    std::string m_buffer;
    bool m_closed = false;
    std::uint64_t m_fences = 0;
};

inline constexpr DWORD kPatientHookMs = 60000;
inline constexpr DWORD kDesktopWindowProcess = 3999999;

// The agent a harness runs. A test instance (VORNA_TEST_INSTANCE) has no tray: on a user's
// desktop a check run's agent must not put a second icon beside the user's own. A user's agent
// is the program exactly as a user starts it, tray included; what keeps it apart from the
// user's own is the harness's session and its data, settings and socket folders, which give it
// a library, settings and a pipe name of its own.
enum class AgentKind { TestInstance, UsersAgent };

// While a harness lives, this process has the agent's environment (its folders, session and
// instance), so that the test computes names and paths as the agent does and its helpers
// inherit them; the harness gives the process its own environment back when it goes, so the
// next harness of the process starts from there. Its agent goes with it, watchdog and workers
// included, whatever the test's outcome.
class AgentHarness {
public:
    // Starts a broker with a hook time-out no load reaches (kPatientHookMs): a hook removed for
    // a slow answer makes the engine release every output, which only the tests of that
    // time-out want; they set a short one themselves. A window of another program
    // (kDesktopWindowProcess) is in front, as on a user's desktop.
    explicit AgentHarness(AgentKind kind = AgentKind::TestInstance);
    // A second agent on the session of `first`, with data, settings and socket folders of its
    // own (and a test instance of its own): a second copy of the program beside the first. The
    // process then has this agent's environment, so it is made once the first agent started.
    AgentHarness(AgentHarness& first, AgentKind kind);
    ~AgentHarness();
    AgentHarness(const AgentHarness&) = delete;
    AgentHarness& operator=(const AgentHarness&) = delete;

    sim::Driver& driver() { return *m_driver; }
    sim::SessionApi& session() { return m_driver->session(); }

    // Starts the agent and waits until its socket answers. False when it ended or never listened.
    bool startAgent(const std::map<std::string, std::string>& env = {});
    ChildProcess& agent() { return *m_agent; }
    // The agent's socket file.
    std::string socketPath() const;
    std::unique_ptr<RawClient> connect() const;
    // A client that has read its greeting (the agent's state); nothing when the agent refused it.
    std::unique_ptr<RawClient> connectGreeted(QJsonObject* greeting = nullptr) const;
    // Standard error of an agent that ended.
    std::string agentErrors() const;
    // The session's GetTickCount64, read through the driver: the test process stays out of the
    // session itself.
    std::uint64_t sessionNowMs();
    // Moves the session clock forward until it reads `targetMs`, in steps short enough that
    // the agent, its hook thread and the watchdog keep beating in between (their silence
    // limits are 4 and 5 seconds).
    void advanceClockTo(std::uint64_t targetMs);
    std::string dataDir() const;
    // A visible top-level window of process `processId`, made the foreground window, as a
    // user's desktop has one.
    HWND showForegroundWindow(DWORD processId, const wchar_t* title = L"Window");

    // Whether this test program's own Win32 calls (its windows, its shell) reach this harness's
    // session. A program joins one session, chosen by its first such call: once an earlier test
    // of the same program chose its own, a test that needs its windows in this session can only
    // be skipped; ctest runs each test alone, where it always joins.
    bool joinedByThisProcess();
    static constexpr const char* kJoinedElsewhere =
        "this program's windows joined an earlier test's session: run this test alone, as ctest does";

    // The environment the agent runs with, for a helper process started by the test.
    const std::map<std::string, std::string>& environment() const { return m_env; }

    // Waits until the agent's hook thread has begun two turns of its loop after this call, as
    // its safety journal's heartbeat shows: every hook call answered before the call has been
    // judged, and what the thread could send then has been sent. Also true once its hooks are
    // no longer armed (its backend stopped, after sending all it would) or the agent is gone.
    // Input it takes, or a trigger's time passing, also stamps the heartbeat: workCounts() shows
    // when either happened meanwhile.
    bool hookThreadWentRound();
    // What the agent's state counts of its hook thread's work: input taken, output sent and rules
    // timed. Nothing when it does not answer.
    std::optional<std::array<std::uint64_t, 3>> workCounts();
    // Waits until the agent has ended a tick of its main thread begun after this call (false
    // when it does not answer).
    bool tickedAfterNow();

private:
    // The harness's own connection to the agent, made on first use; it finds the agent's journal.
    RawClient* probe();

    // Sets a variable of this process, remembering what it was before the harness first set it.
    void setEnv(const std::string& name, const std::optional<std::string>& value);
    // The agent's folders below `root`, its instance, and this process's environment to match.
    void useFolders(const std::string& root, AgentKind kind);

    std::map<std::string, std::optional<std::string>> m_outerEnv;
    QTemporaryDir m_dir;
    std::string m_brokerPath;
    std::unique_ptr<sim::Broker> m_broker;
    std::unique_ptr<sim::Driver> m_driver;
    std::map<std::string, std::string> m_env;
    std::unique_ptr<ChildProcess> m_agent;
    std::string m_pipeName;
    std::unique_ptr<RawClient> m_probe; // what the harness itself asks of the agent
    std::string m_journalName;          // from the watchdog's command line
};

// Skips the running test, saying why, when this program's windows live in another session than
// `harness`'s (see AgentHarness::joinedByThisProcess).
#define VORNA_SKIP_UNLESS_JOINED(harness)                                                          \
    if ((harness).joinedByThisProcess()) {                                                         \
    } else                                                                                         \
        GTEST_SKIP() << vorna::test::AgentHarness::kJoinedElsewhere

// Sets the session's hook time-out and waits until a running agent has read it and its hook
// thread has gone round with it: it reads the setting off its hook thread, every 200 ms of the
// session's clock on its 20 ms tick (a system applies a new setting only to the next session, so
// nothing else needs to see it change).
void changeHookTimeout(AgentHarness& harness, DWORD milliseconds);

// The units a text action typed (VK_PACKET presses) among what reached the system.
std::size_t typedUnits(const std::vector<sim::SinkEvent>& sink);

// Keys that reached the system as "+key_66/i" (down, injected) or "-key_65" (up, physical), read from the
// sink until at least `atLeast` have come (or the limit of a condition wait passed); with 0, what
// is there now.
std::vector<std::string> keysReached(sim::Driver& driver, std::size_t atLeast);
// The same, read from the first agent's session, and then whatever else comes until a round finds
// nothing new: the input stream idle, every agent's hook thread round its loop (all it took
// judged and sent), the stream idle again, nothing reached the system and no agent's work counts
// moved meanwhile. No key reaches the system twice unseen.
std::vector<std::string> keysSettled(std::initializer_list<AgentHarness*> agents, std::size_t atLeast);

// vornactl of this build, run with one command against the harness's agent.
struct ControlToolRun {
    int exitCode = -1; // -1: it did not end normally within the time
    QByteArray out;
};
ControlToolRun runControlTool(const AgentHarness& harness, const QString& command);

} // namespace vorna::test
