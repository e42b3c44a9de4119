// Long use of one broker: tens of thousands of clients come and go, and its memory, descriptors
// and threads stay where they were.
#include "platform/sim/broker/broker.h"
#include "platform/sim/driver/driver.h"
#include "tests/support/condition_wait.h"
#include "wire_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory back (256 MB by default) before reusing it, which would
// look like growth here; a small quarantine lets the resident size settle early.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=8";
}
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

namespace {

using vorna::sim::Broker;
using vorna::sim::wire::Op;
using vorna::test::Bytes;
using vorna::test::WireClient;

std::size_t entries(const char* directory)
{
    std::size_t count = 0;
    if (DIR* d = ::opendir(directory)) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.')
                ++count;
        }
        ::closedir(d);
    }
    return count - (std::string(directory) == "/proc/self/fd" ? 1 : 0); // the listing's own
}

std::size_t residentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    }
    return 0;
}

std::size_t mappings()
{
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    for (std::string line; std::getline(maps, line);)
        ++count;
    return count;
}

int sessionPagesMapped()
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find("vorna-sim-session") != std::string::npos;
    return count;
}

std::size_t heapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0; // not known without the sanitizer's allocator; the resident size tells
#endif
}

struct Sample {
    int connections;
    std::size_t rssKb;
    std::size_t heapBytes;
    std::size_t descriptors;
    std::size_t threads;
    std::size_t mappings; // a thread's stack and guard are two, a session page one
};

std::string descriptorList()
{
    std::string list;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) {
            char target[256] = {};
            const std::string path = std::string("/proc/self/fd/") + e->d_name;
            if (e->d_name[0] != '.' && ::readlink(path.c_str(), target, sizeof target - 1) > 0)
                list += std::string(e->d_name) + " " + target + "\n";
        }
        ::closedir(d);
    }
    return list;
}

// Waits until the broker has let go of every client (its descriptor closes a moment after the
// client's). A member of this process joins and leaves meanwhile, which also lets go of this
// process's hook channels (one may register just after the last leave: hence the loop).
Sample settle(const std::string& socket, const Broker& broker, int connections)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (broker.clientCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        {
            WireClient member(socket);
            EXPECT_TRUE(member.hello(1));
        }
        for (int i = 0; i < 100 && broker.clientCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(broker.clientCount(), 0u) << "after " << connections << " clients";
    return {connections, residentKb(), heapBytes(), entries("/proc/self/fd"), entries("/proc/self/task"), mappings()};
}

// One client: joins in one of the three roles, asks one thing, and leaves; every thousandth
// breaks the protocol instead and is turned away.
void oneClient(const std::string& socket, int i)
{
    WireClient client(socket);
    ASSERT_TRUE(client.connected()) << "connection " << i;
    if (i % 1000 == 999) {
        ASSERT_TRUE(client.send(Op::Hooks, 1));
        const auto refused = client.read();
        ASSERT_TRUE(refused && refused->op == static_cast<std::uint16_t>(Op::Refused)) << "connection " << i;
        return;
    }
    const int role = 1 + i % 3;
    ASSERT_TRUE(client.hello(static_cast<std::uint8_t>(role), role == 3 ? std::optional<std::uint32_t>(1000 + i % 7) : std::nullopt))
        << "connection " << i;
    if (role != 3) {
        ASSERT_TRUE(client.send(Op::Hooks, 2));
        const auto reply = client.read();
        ASSERT_TRUE(reply && reply->id == 2) << "connection " << i;
    }
}

TEST(BrokerSoak, FiftyThousandClientsLeaveMemoryDescriptorsAndThreadsFlat)
{
    const std::string socket = "/tmp/vorna-sim-soak-" + std::to_string(::getpid()) + ".sock";
    Broker broker(socket);
    broker.start();
    constexpr int total = 50'000;
    constexpr int warmUp = 5'000;
    constexpr int every = 5'000;
    const auto started = std::chrono::steady_clock::now();
    const std::size_t threads = entries("/proc/self/task"); // this one and the broker's accept thread
    std::vector<Sample> samples;
    for (int i = 0; i < total; ++i) {
        oneClient(socket, i);
        if (testing::Test::HasFatalFailure())
            return;
        if ((i + 1) % every == 0)
            samples.push_back(settle(socket, broker, i + 1));
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const Sample& s : samples)
        std::printf("after %6d clients: rss %7zu kB, heap %9zu bytes, %3zu descriptors, %2zu threads, %4zu mappings\n",
                    s.connections, s.rssKb, s.heapBytes, s.descriptors, s.threads, s.mappings);
    std::printf("%d clients in %.1f s\n", total, seconds);

    // Measured from the first sample after the warm-up, when the allocator's caches are full.
    // A thread kept per client would add two mappings and tens of kilobytes each: 45,000 of them
    // would be 90,000 mappings and hundreds of megabytes. Under AddressSanitizer the resident
    // size still creeps up by its own bookkeeping (the quarantine above, allocator metadata)
    // until it levels off, while the heap in use stays put (24 bytes a client would be 1 MB).
    const Sample& base = samples[warmUp / every - 1];
    const std::size_t allowedGrowthKb = sanitized ? 32 * 1024 : 4 * 1024;
    for (const Sample& s : samples) {
        if (s.connections < warmUp)
            continue;
        EXPECT_EQ(s.descriptors, base.descriptors) << "after " << s.connections << " clients:\n" << descriptorList();
        EXPECT_LE(s.threads, threads + 8) << "after " << s.connections << " clients: more than a few readers";
        EXPECT_LT(s.rssKb, base.rssKb + allowedGrowthKb) << "after " << s.connections << " clients";
        EXPECT_LT(s.heapBytes, base.heapBytes + 1024 * 1024) << "after " << s.connections << " clients";
        EXPECT_LE(s.mappings, base.mappings + 32) << "after " << s.connections << " clients";
    }
    // The broker still serves.
    vorna::sim::Driver driver(socket);
    EXPECT_TRUE(driver.tap('A'));
    EXPECT_EQ(driver.takeSink().size(), 2u);
}

// Each broker, with its session, gives back every descriptor and mapping it took.
TEST(BrokerSoak, BrokersComeAndGoWithoutLeavingDescriptors)
{
    const std::string socket = "/tmp/vorna-sim-soak-many-" + std::to_string(::getpid()) + ".sock";
    { Broker warm(socket); }
    const std::size_t before = entries("/proc/self/fd");
    for (int i = 0; i < 100; ++i) {
        Broker broker(socket);
        broker.start();
        vorna::sim::Driver driver(socket);
        driver.session().hooks();
    }
    EXPECT_EQ(entries("/proc/self/fd"), before) << descriptorList();
    EXPECT_EQ(sessionPagesMapped(), 0) << "a session page is still mapped";
    EXPECT_EQ(::access(socket.c_str(), F_OK), -1) << "the socket file is left behind";
}

// The lowest descriptor number open() would give now.
int lowestFree()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// Lowers this process's descriptor limit for the scope.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// Short of descriptors at any step, a broker that cannot start gives back what it took: no
// descriptor, no mapping, no socket file.
TEST(BrokerSoak, ABrokerShortOfDescriptorsGivesUpWithoutLeavingAnything)
{
    const std::string socket = "/tmp/vorna-sim-soak-limit-" + std::to_string(::getpid()) + ".sock";
    { Broker warm(socket); } // every check the sanitizers make on the way has been made once
    try {
        throw std::runtime_error("warm");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "warm");
    }
    const std::size_t before = entries("/proc/self/fd");
    int refused = 0;
    for (int spare = 0; spare < 8; ++spare) {
        std::string error;
        {
            DescriptorLimit limit(static_cast<rlim_t>(lowestFree() + spare));
            try {
                Broker broker(socket);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        if (!error.empty()) {
            ++refused;
            EXPECT_NE(error.find("Too many open files"), std::string::npos) << error;
        }
        EXPECT_EQ(entries("/proc/self/fd"), before) << "with " << spare << " descriptors to spare\n" << descriptorList();
        EXPECT_EQ(sessionPagesMapped(), 0) << "with " << spare << " descriptors to spare";
        EXPECT_EQ(::access(socket.c_str(), F_OK), -1) << "with " << spare << " descriptors to spare";
    }
    EXPECT_GE(refused, 4); // a page, a pipe, the spare, the socket and the probe each need one
    EXPECT_LT(refused, 8); // and with enough it starts
}

// A broker that runs out of descriptors while serving tells the next client so, instead of
// leaving it waiting, and serves again once descriptors are back.
TEST(BrokerSoak, ABrokerOutOfDescriptorsTurnsAClientAwayWithAReason)
{
    const std::string socket = "/tmp/vorna-sim-soak-emfile-" + std::to_string(::getpid()) + ".sock";
    Broker broker(socket);
    broker.start();
    std::optional<vorna::test::Frame> answer;
    bool connected = false;
    {
        // Room for the client's socket and no more; nothing else is checked until it is lifted.
        DescriptorLimit limit(static_cast<rlim_t>(lowestFree() + 1));
        WireClient client(socket);
        connected = client.connected();
        if (connected)
            answer = client.read(vorna::test::kConditionLimit);
    }
    ASSERT_TRUE(connected);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->op, static_cast<std::uint16_t>(Op::Refused));
    EXPECT_EQ(vorna::sim::wire::readRefusal(answer->payload), "the broker has run out of descriptors");
    vorna::sim::Driver driver(socket);
    EXPECT_TRUE(driver.tap('B'));
}

} // namespace
