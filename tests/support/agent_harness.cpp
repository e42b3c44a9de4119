#include "tests/support/agent_harness.h"

#include "core/agent_pipe_name.h"
#include "tests/support/journal_peek.h"
#include "tests/support/output_notation.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <linux/sockios.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vorna::test {

using namespace std::chrono_literals;

RawClient::RawClient(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return;
    socketPath.copy(address.sun_path, socketPath.size());
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawClient::~RawClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawClient::send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return m_fd >= 0;
}

bool RawClient::request(const QJsonObject& request)
{
    return send(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString() + "\n");
}

std::optional<std::string> RawClient::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        if (m_closed || m_fd < 0)
            return std::nullopt;
        // Rounded up: time left below a millisecond still waits. With none left, what has
        // arrived is still read: a thread that ran late must not leave it unread.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) {
            if (left.count() <= 0)
                return std::nullopt;
            continue;
        }
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_closed = true;
            continue;
        }
        m_buffer.append(chunk, std::size_t(n));
    }
}

std::optional<QJsonObject> RawClient::readMessage(std::chrono::milliseconds timeout)
{
    const std::optional<std::string> line = readLine(timeout);
    if (!line)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*line));
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> RawClient::readMessageOfType(const QString& type, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const std::optional<QJsonObject> message = readMessage(left);
        if (!message)
            return std::nullopt;
        if (message->value(QStringLiteral("type")).toString() == type)
            return message;
    }
    return std::nullopt;
}

void RawClient::drain()
{
    while (readLine(std::chrono::milliseconds(1))) {
    }
}

bool RawClient::fence(std::optional<QJsonObject>& lastState)
{
    // A key capture for window 0 is refused before anything changes, with a line that carries
    // the request number back.
    const QString number = QString::number(++m_fences + 1'000'000'000'000ULL);
    if (!request({{"command", "captureKeys"}, {"version", 1}, {"window", "0"}, {"request", number}}))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kConditionLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<QJsonObject> message = readMessage(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (!message)
            return false;
        const QString type = message->value(QStringLiteral("type")).toString();
        if (type == QLatin1String("state"))
            lastState = *message;
        else if (type == QLatin1String("keyCapture") && message->value(QStringLiteral("request")).toString() == number)
            return true;
    }
    return false;
}

std::optional<QJsonObject> RawClient::ask(const QJsonObject& request)
{
    if (!this->request(request))
        return std::nullopt;
    std::optional<QJsonObject> state;
    if (!fence(state))
        return std::nullopt;
    return state;
}

QJsonObject RawClient::askUntil(const QJsonObject& request, const std::function<bool(const QJsonObject&)>& answered,
                                std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<QJsonObject> state = ask(request);
    if (!state)
        return {};
    QJsonObject last = *state;
    while (!answered(last) && std::chrono::steady_clock::now() < deadline) {
        state = readMessageOfType(QStringLiteral("state"), std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (!state)
            break;
        last = *state;
    }
    return last;
}

std::optional<QJsonObject> RawClient::stateAfterNextTick()
{
    std::optional<QJsonObject> ignored;
    if (!fence(ignored))
        return std::nullopt;
    // Ticks and requests run on the agent's one main thread: a state after the marker's answer
    // was pushed at the end of a tick that began after the marker was handled.
    return readMessageOfType(QStringLiteral("state"), kConditionLimit);
}

bool RawClient::readUntilClosed(std::vector<std::string>& lines, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (std::optional<std::string> line = readLine(left))
            lines.push_back(std::move(*line));
        else if (m_closed)
            return true;
    }
    return false;
}

int RawClient::unreadByAgent() const
{
    int queued = 0;
    return m_fd >= 0 && ::ioctl(m_fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

namespace {

// Sets a variable of this process, or unsets it.
void putEnv(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

// QSettings keeps the folder it found first for the whole process; it is told each change.
void pointSettingsAt(const QString& folder)
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder);
}

} // namespace

AgentHarness::AgentHarness(AgentKind kind)
    // A name of its own: the default one follows the application's name, which is set below
    // to the program's, spaces included.
    : m_dir(QDir::tempPath() + QStringLiteral("/vorna-agent-XXXXXX"))
{
    const std::string root = m_dir.path().toStdString();
    m_brokerPath = root + "/session.sock";
    m_broker = std::make_unique<sim::Broker>(m_brokerPath);
    m_broker->start();
    m_driver = std::make_unique<sim::Driver>(m_brokerPath);
    m_driver->session().setHookTimeout(kPatientHookMs);
    // A user's desktop has a window in front; tests of a desktop without one take it away.
    session().addProcess({kDesktopWindowProcess, L"C:\\Windows\\explorer.exe"});
    showForegroundWindow(kDesktopWindowProcess, L"Desktop window");
    useFolders(root, kind);
}

bool AgentHarness::joinedByThisProcess()
{
    // A process only this harness's session knows: the program's own session finds it only if
    // it is that session.
    static DWORD nextProbe = 0x7F000000;
    const sim::ProcessRecord probe{++nextProbe,
        L"C:\\Probe\\" + QUuid::createUuid().toString(QUuid::Id128).toStdWString() + L".exe"};
    session().addProcess(probe);
    const std::optional<sim::ProcessRecord> found = sim::processSession().findProcess(probe.processId);
    return found && found->imagePath == probe.imagePath;
}

void AgentHarness::useFolders(const std::string& root, AgentKind kind)
{
    m_env = {
        {"VORNA_SIM_SESSION", m_brokerPath},
        {"XDG_DATA_HOME", root + "/data"},
        {"XDG_CONFIG_HOME", root + "/config"},
        {"TMPDIR", root},
    };
    if (kind == AgentKind::TestInstance)
        m_env["VORNA_TEST_INSTANCE"] = (QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128)).toStdString();
    else
        setEnv("VORNA_TEST_INSTANCE", std::nullopt); // a user's agent, even in a run that has one
    for (const auto& [name, value] : m_env)
        setEnv(name, value);
    QCoreApplication::setApplicationName(QStringLiteral("Vorna Input Trellan"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vorna Skelde"));
    pointSettingsAt(QString::fromStdString(m_env.at("XDG_CONFIG_HOME")));
    m_pipeName = core::agentPipeName().toStdString();
}

void AgentHarness::setEnv(const std::string& name, const std::optional<std::string>& value)
{
    if (!m_outerEnv.contains(name)) {
        const char* outer = std::getenv(name.c_str());
        m_outerEnv[name] = outer != nullptr ? std::optional<std::string>(outer) : std::nullopt;
    }
    putEnv(name, value);
}

AgentHarness::AgentHarness(AgentHarness& first, AgentKind kind)
    : m_dir(QDir::tempPath() + QStringLiteral("/vorna-agent-XXXXXX")), m_brokerPath(first.m_brokerPath)
{
    m_driver = std::make_unique<sim::Driver>(m_brokerPath);
    useFolders(m_dir.path().toStdString(), kind);
}

AgentHarness::~AgentHarness()
{
    // A failed test says how its agent fared: a failure that follows from the agent's end is
    // traced to it, not to a wait.
    if (m_agent && testing::Test::HasFailure()) {
        const std::optional<ProcessEnd> end = m_agent->wait(std::chrono::milliseconds(0));
        std::string fate = "still running";
        if (end)
            fate = end->signal != 0 ? "ended by signal " + std::to_string(end->signal) : "exited with " + std::to_string(end->exitCode);
        std::fprintf(stderr, "agent: %s\n%s", fate.c_str(), agentErrors().c_str());
    }
    // Its watchdog and workers run in its group.
    if (m_agent)
        m_agent->endGroup();
    m_agent.reset();
    m_driver.reset();
    m_broker.reset();
    for (const auto& [name, value] : m_outerEnv)
        putEnv(name, value);
    pointSettingsAt(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

std::uint64_t AgentHarness::sessionNowMs()
{
    return static_cast<std::uint64_t>(session().page().tickNs() / 1'000'000);
}

void AgentHarness::advanceClockTo(std::uint64_t targetMs)
{
    constexpr std::int64_t kLongestStepMs = 2000;
    for (std::uint64_t now = sessionNowMs(); now < targetMs; now = sessionNowMs()) {
        const std::int64_t step = std::min<std::int64_t>(kLongestStepMs, std::int64_t(targetMs - now));
        session().stepClock(step);
        if (step == kLongestStepMs)
            std::this_thread::sleep_for(300ms); // a beat from everyone before the next step
        else
            break;
    }
}

bool AgentHarness::tickedAfterNow()
{
    return probe() && probe()->stateAfterNextTick().has_value();
}

RawClient* AgentHarness::probe()
{
    if (m_probe)
        return m_probe.get();
    QJsonObject greeting;
    m_probe = connectGreeted(&greeting);
    // The agent names its journal to its watchdog, on the command line after "--watchdog".
    std::ifstream file("/proc/" + std::to_string(greeting["watchdogPid"].toInteger()) + "/cmdline");
    for (std::string word; m_probe && std::getline(file, word, '\0');) {
        if (word == "--watchdog")
            std::getline(file, m_journalName, '\0');
    }
    return m_probe.get();
}

bool AgentHarness::hookThreadWentRound()
{
    if (!probe())
        return m_agent->wait(0ms).has_value();
    struct Beat {
        std::uint64_t ms = 0;
        bool armed = false;
    };
    std::uint64_t since = std::uint64_t(session().page().unbiasedNs() / 1'000'000);
    for (int turn = 0; turn < 2; ++turn) {
        std::optional<Beat> beat;
        const bool came = waitFor([&] {
            beat = peekJournal(m_journalName, [](const windows::SafetyJournalView& journal) {
                return Beat{journal.hookHeartbeat(), journal.hooksArmed()};
            });
            return !beat || !beat->armed || beat->ms > since;
        });
        if (!beat)
            return m_agent->wait(0ms).has_value(); // no journal: only an agent that ended has none
        if (!came || !beat->armed)
            return came;
        since = beat->ms;
    }
    return true;
}

std::optional<std::array<std::uint64_t, 3>> AgentHarness::workCounts()
{
    std::optional<QJsonObject> state;
    // Once more on a new connection when the agent closed the first (one that stayed silent).
    for (int attempt = 0; attempt < 2 && !state; ++attempt) {
        if (RawClient* agent = probe(); agent && !(state = agent->ask(QJsonObject{{"command", "state"}, {"version", 1}})))
            m_probe.reset();
    }
    if (!state)
        return std::nullopt;
    const QJsonObject counts = (*state)["diagnostics"].toObject();
    const auto count = [&](const char* name) { return std::uint64_t(counts[name].toDouble()); };
    return std::array<std::uint64_t, 3>{count("inputEvents"), count("outputEvents"), count("timedEvents")};
}

std::string AgentHarness::dataDir() const
{
    return m_env.at("XDG_DATA_HOME");
}

HWND AgentHarness::showForegroundWindow(DWORD processId, const wchar_t* title)
{
    sim::WindowRecord window;
    window.processId = processId;
    window.visible = true;
    window.simulated = true;
    window.title = title;
    window.className = L"TestWindow";
    const HWND hwnd = session().addWindow(window);
    session().setForeground(hwnd);
    return hwnd;
}

std::string AgentHarness::socketPath() const
{
    return m_env.at("TMPDIR") + "/" + m_pipeName;
}

bool AgentHarness::startAgent(const std::map<std::string, std::string>& env)
{
    for (const auto& [name, value] : env)
        setEnv(name, value);
    const std::string program = builtProgram("app", "vorna-input-trellan");
    const std::string errors = m_env.at("TMPDIR") + "/agent-errors.txt";
    // The shell only redirects standard error and becomes the agent; in a session of its own,
    // as tests stop it with SIGSTOP.
    m_agent = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"" + program + "\" --agent 2>\"" + errors + "\""}, true);
    const auto deadline = std::chrono::steady_clock::now() + kConditionLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::access(socketPath().c_str(), F_OK) == 0) {
            RawClient probe(socketPath());
            if (probe.connected() && probe.readLine(5s))
                return true;
        }
        if (m_agent->wait(0ms))
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::unique_ptr<RawClient> AgentHarness::connect() const
{
    return std::make_unique<RawClient>(socketPath());
}

std::unique_ptr<RawClient> AgentHarness::connectGreeted(QJsonObject* greeting) const
{
    auto client = connect();
    const std::optional<QJsonObject> first = client->readMessage();
    // A client the agent will not serve reads the reason instead, and is closed.
    if (!first || first->value(QStringLiteral("type")).toString() != QLatin1String("state"))
        return nullptr;
    if (greeting != nullptr)
        *greeting = *first;
    return client;
}

std::string AgentHarness::agentErrors() const
{
    std::ifstream file(m_env.at("TMPDIR") + "/agent-errors.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

// Returns whether anything at all reached the system, probes included.
bool takeKeys(sim::Driver& driver, std::vector<std::string>& keys)
{
    const std::vector<sim::SinkEvent> reached = driver.takeSink();
    for (const sim::SinkEvent& e : reached) {
        // A probe of the agent's reaches the system only past a hook of its the system dropped.
        if (e.kind != sim::HookKind::Keyboard || e.key.vkCode == windows::kProbeKey)
            continue;
        keys.push_back(withMarks(keyText((e.key.flags & LLKHF_UP) ? '-' : '+', e.key.vkCode), false,
                                 (e.key.flags & LLKHF_INJECTED) != 0));
    }
    return !reached.empty();
}

} // namespace

void changeHookTimeout(AgentHarness& harness, DWORD milliseconds)
{
    harness.session().setHookTimeout(milliseconds);
    // The agent reads the time-out on a tick once its last reading is 200 ms old: a tick begun
    // after that has surely read it, however late a loaded machine lets the ticks run. Its hook
    // thread then waits no longer than the new time-out allows from its next turn on.
    std::this_thread::sleep_for(250ms);
    harness.tickedAfterNow();
    harness.hookThreadWentRound();
}

std::size_t typedUnits(const std::vector<sim::SinkEvent>& sink)
{
    std::size_t units = 0;
    for (const sim::SinkEvent& e : sink) {
        if (e.kind == sim::HookKind::Keyboard && e.key.vkCode == VK_PACKET && (e.key.flags & LLKHF_UP) == 0)
            ++units;
    }
    return units;
}

std::vector<std::string> keysReached(sim::Driver& driver, std::size_t atLeast)
{
    std::vector<std::string> keys;
    const auto deadline = std::chrono::steady_clock::now() + kConditionLimit;
    takeKeys(driver, keys);
    while (keys.size() < atLeast && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        takeKeys(driver, keys);
    }
    return keys;
}

ControlToolRun runControlTool(const AgentHarness& harness, const QString& command)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : harness.environment())
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(vornactlProgram()), {command});
    ControlToolRun run;
    if (process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

std::vector<std::string> keysSettled(std::initializer_list<AgentHarness*> agents, std::size_t atLeast)
{
    sim::Driver& driver = (*agents.begin())->driver();
    std::vector<std::string> keys = keysReached(driver, atLeast);
    const auto workCounts = [&] {
        std::vector<std::optional<std::array<std::uint64_t, 3>>> counts;
        for (AgentHarness* agent : agents)
            counts.push_back(agent->workCounts());
        return counts;
    };
    for (bool more = true; more;) {
        // Held-back input leaves once the hook thread has judged the call that took it, which it
        // does when it runs its own code again; it sends from there.
        driver.session().waitIdle();
        const auto before = workCounts();
        for (AgentHarness* agent : agents)
            EXPECT_TRUE(agent->hookThreadWentRound()) << "the agent's hook thread went round its loop";
        driver.session().waitIdle();
        const bool reached = takeKeys(driver, keys);
        more = reached || workCounts() != before;
    }
    return keys;
}

} // namespace vorna::test
