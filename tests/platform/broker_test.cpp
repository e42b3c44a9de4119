// Two real processes in one brokered session.
#include "engine/mapping/injection_marker.h"
#include "peer.h"
#include "platform/sim/broker/broker.h"
#include "platform/sim/driver/driver.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vorna::sim::Broker;
using vorna::sim::Driver;
using vorna::test::startPeer;
using vorna::test::waitForExit;
using Clock = std::chrono::steady_clock;

// A hook time-out no load reaches: an event that waited for it would show in its time.
constexpr unsigned kNoLoadReachesMs = 60000;

class BrokeredSession : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string stem = "/tmp/vorna-sim-test-" + std::to_string(::getpid()) + "-" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name();
        socket = stem + ".sock";
        hookLog = stem + ".log";
        broker = std::make_unique<Broker>(socket);
        broker->start();
        driver = std::make_unique<Driver>(socket);
    }
    void TearDown() override
    {
        // Hooked peers end before the broker does, also when a test stopped half-way: one that
        // lives on holds its connection, so the broker's end waits for it and it outlives the test.
        for (const HANDLE peer : peers) {
            TerminateProcess(peer, 1);
            waitForExit(peer);
            CloseHandle(peer);
        }
        driver.reset();
        broker.reset();
        std::remove(hookLog.c_str());
    }

    // Starts a peer that hooks the keyboard and waits until its hook is in the chain.
    HANDLE startRecorder(const std::wstring& mode = L"record-keys")
    {
        DWORD pid = 0;
        const HANDLE recorder = startPeer(mode + L" " + std::wstring(hookLog.begin(), hookLog.end()), &pid, socket);
        peers.push_back(recorder);
        EXPECT_TRUE(vorna::test::waitForHookOf(*driver, pid)) << "the recorder's hook never appeared";
        return recorder;
    }

    std::vector<std::string> loggedKeys()
    {
        std::ifstream in(hookLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string socket;
    std::string hookLog;
    std::unique_ptr<Broker> broker;
    std::unique_ptr<Driver> driver;
    std::vector<HANDLE> peers; // ended and closed when the test is over
};

TEST_F(BrokeredSession, AHookInOneProcessSeesInputInjectedByAnother)
{
    startRecorder();
    const HANDLE sender = startPeer(L"send-keys 66 2", nullptr, socket);
    ASSERT_EQ(waitForExit(sender), 0u);
    driver->session().waitIdle();
    // Injected, with the sender's extra info, seen by the other process's hook.
    EXPECT_EQ(loggedKeys(), (std::vector<std::string>{"66 16 566f726e61495452", "66 144 566f726e61495452",
                                                      "66 16 566f726e61495452", "66 144 566f726e61495452"}));
    const auto sink = driver->takeSink();
    ASSERT_EQ(sink.size(), 4u);
    EXPECT_EQ(sink[0].key.dwExtraInfo, ULONG_PTR(vorna::windows::kInjectionMarker));

    // Physical input from the driver reaches it too, with the key state kept in the broker.
    EXPECT_TRUE(driver->keyDown(VK_RCONTROL));
    EXPECT_TRUE(driver->isDown(VK_CONTROL));
    EXPECT_EQ(loggedKeys().back(), "163 1 0");

    CloseHandle(sender);
}

TEST_F(BrokeredSession, AKilledHookOwnerIsDroppedWithoutStallingInput)
{
    driver->session().setHookTimeout(kNoLoadReachesMs);
    const HANDLE recorder = startRecorder();
    EXPECT_TRUE(driver->tap('A'));
    ASSERT_EQ(loggedKeys().size(), 2u);
    TerminateProcess(recorder, 1);
    waitForExit(recorder);

    const auto start = Clock::now();
    EXPECT_TRUE(driver->tap('B'));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kNoLoadReachesMs / 2)); // not the time-out
    EXPECT_TRUE(driver->session().hooks().empty());
    EXPECT_EQ(loggedKeys().size(), 2u);
}

TEST_F(BrokeredSession, AHungHookOwnerIsSkippedAfterTheTimeOutAndRemoved)
{
    driver->session().setHookTimeout(100);
    startRecorder(L"hook-and-hang");
    const auto start = Clock::now();
    EXPECT_TRUE(driver->keyDown('H'));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(driver->session().hooks().empty());
    // Waiting for the removed hook again would take a time-out no load reaches.
    driver->session().setHookTimeout(kNoLoadReachesMs);
    const auto again = Clock::now();
    EXPECT_TRUE(driver->keyUp('H'));
    EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(kNoLoadReachesMs / 2));
}

// A reply that takes longer than the driver's time-out is waited for while the broker still
// answers: here a hung hook holds the key press for the session's hook time-out. The broker
// answers the driver's pings within the driver's time-out however loaded the machine; the hook
// time-out is three of them.
TEST_F(BrokeredSession, AReplySlowerThanTheTimeOutIsWaitedForWhileTheBrokerAnswers)
{
    driver->session().setHookTimeout(15000);
    startRecorder(L"hook-and-hang");
    Driver impatient(socket, std::chrono::milliseconds(5000));
    const auto start = Clock::now();
    EXPECT_TRUE(impatient.keyDown('H'));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(15000));
    EXPECT_TRUE(impatient.session().hooks().empty());
}

// Raw input reaches a window of another process through the broker, with the record, read there
// through the handle its message carries: the user's keys from the keyboard, a program's from
// no device with its extra info, each at the time it arrived.
TEST_F(BrokeredSession, AWindowOfAnotherProcessReceivesAndReadsRawInput)
{
    peers.push_back(startPeer(L"read-raw-input " + std::wstring(hookLog.begin(), hookLog.end()), nullptr, socket));
    ASSERT_TRUE(vorna::test::waitFor([&] { return loggedKeys() == std::vector<std::string>{"ready"}; }));
    EXPECT_TRUE(driver->tap(VK_RCONTROL));
    const HANDLE sender = startPeer(L"send-keys 66 1", nullptr, socket);
    ASSERT_EQ(waitForExit(sender), 0u);
    CloseHandle(sender);
    driver->session().waitIdle();
    const auto sink = driver->takeSink();
    ASSERT_EQ(sink.size(), 4u);
    ASSERT_TRUE(vorna::test::waitFor([&] { return loggedKeys().size() == 5; }));
    const auto line = [&](const char* rest, std::size_t event, unsigned long extra) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %lu %lx", rest, static_cast<unsigned long>(sink[event].key.time), extra);
        return std::string(text);
    };
    const unsigned long markerBits = ULONG(vorna::windows::kInjectionMarker);
    EXPECT_EQ(loggedKeys(), (std::vector<std::string>{"ready", line("1 keyboard 17 29 2 256", 0, 0), line("1 keyboard 17 29 3 257", 1, 0),
                                                      line("1 none 66 0 0 256", 2, markerBits),
                                                      line("1 none 66 0 1 257", 3, markerBits)}));
}

// A process that reads nothing (stopped here) loses the raw input its full queue has no room
// for, as a full message queue does, and never holds up the stream: every key of a long burst
// reaches the system, and once the process runs again its connection is still there and keys
// reach it again. Sent blocking, the records filled its socket and the stream stood still
// until the broker gave up on it and ended its connection.
TEST_F(BrokeredSession, AProcessThatReadsNothingLosesRawInputAndHoldsUpNoInput)
{
    DWORD pid = 0;
    peers.push_back(startPeer(L"read-raw-input " + std::wstring(hookLog.begin(), hookLog.end()), &pid, socket));
    ASSERT_TRUE(vorna::test::waitFor([&] { return loggedKeys() == std::vector<std::string>{"ready"}; }));
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    std::vector<vorna::sim::PhysicalEvent> burst;
    for (int i = 0; i < 3000; ++i) {
        burst.push_back({vorna::sim::PhysicalEvent::Type::KeyDown, 'A'});
        burst.push_back({vorna::sim::PhysicalEvent::Type::KeyUp, 'A'});
    }
    driver->send(burst, false);
    driver->session().waitIdle();
    EXPECT_EQ(driver->takeSink().size(), burst.size());
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    // F1 until one of its records gets through: the process may still be reading its backlog,
    // with no room for more meanwhile.
    EXPECT_TRUE(vorna::test::waitFor([&] {
        EXPECT_TRUE(driver->tap(VK_F1));
        const std::vector<std::string> lines = loggedKeys();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("1 keyboard 112 ", 0) == 0; });
    })) << "the process still receives raw input";
}

TEST_F(BrokeredSession, DriversShareTheSessionStateAndClock)
{
    Driver second(socket);
    vorna::sim::ScreenState screen;
    screen.monitorCount = 2;
    screen.monitors[1] = {1920, 0, 3840, 1080};
    driver->session().setScreen(screen);
    EXPECT_EQ(second.session().page().readScreen().monitorCount, 2);
    const std::int64_t before = second.session().page().clockOffsetNs.load();
    driver->session().stepClock(1500);
    EXPECT_EQ(second.session().page().clockOffsetNs.load() - before, 1'500'000'000);
    driver->session().holdClock(true);
    const std::int64_t held = second.session().page().unbiasedNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(second.session().page().unbiasedNs(), held);
    driver->session().holdClock(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(second.session().page().unbiasedNs(), held);
    EXPECT_TRUE(second.moveTo(3000, 500));
    EXPECT_EQ(driver->cursor().x, 3000);
    EXPECT_THROW(Driver("/tmp/vorna-sim-no-such-broker.sock"), std::runtime_error);
}

} // namespace
