// Input keeps its order through a real agent on a shared simulated session: text typed with the
// session's own tool, and a burst that another program types with its own marker, reach the
// system in the order they happened; so do bursts past the bounds of what is held back, behind a
// slow hook of another program, around another program's events with this program's marker, and
// cut by a reset, lost hooks or a stopped agent; and keys typed where two copies of the program
// each hold input back, whose hooks keep their places in the chain. What reached the system is
// read back from the sink.
#include "core/library_files.h"
#include "engine/mapping/injection_marker.h"
#include "tests/core/library_fixture.h"
#include "tests/safety/child_process.h"
#include "tests/support/agent_harness.h"
#include "tests/support/built_programs.h"
#include "tests/support/order_verdict.h"
#include "tests/support/output_notation.h"
#include "tests/support/vorna_sim_tool.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vorna::test::AgentHarness;
using vorna::test::keysReached;
using vorna::test::RawClient;
using Strings = std::vector<std::string>;
using Physical = vorna::sim::PhysicalEvent;

constexpr std::uint64_t kPeerMarker = 0x5045455250454552; // what the test peer marks its input with

class AgentInputOrder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
        client = harness.connectGreeted();
        ASSERT_TRUE(client);
        const QJsonObject library =
            vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66")});
        const QJsonObject state =
            client->askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                             [](const QJsonObject& s) { return s["active"].toBool(); });
        ASSERT_TRUE(state["active"].toBool());
        harness.driver().takeSink();
    }

    std::uint64_t inputEvents() { return counter("inputEvents"); }

    // One of the agent's diagnostic counters, as a state it answers with now reports it.
    std::uint64_t counter(const char* name)
    {
        const std::optional<QJsonObject> state = client->ask(QJsonObject{{"command", "state"}, {"version", 1}});
        return state ? std::uint64_t((*state)["diagnostics"][name].toDouble()) : 0;
    }

    // The keyboard hooks of these agents in the session's chain, first called first, by process
    // (their watchdogs' hooks aside).
    std::vector<DWORD> keyboardHooksOf(std::initializer_list<AgentHarness*> agents)
    {
        std::vector<DWORD> owners;
        for (const vorna::sim::HookInfo& hook : harness.session().hooks()) {
            const bool ofAgent = std::any_of(agents.begin(), agents.end(),
                                             [&](AgentHarness* agent) { return DWORD(agent->agent().pid()) == hook.processId; });
            if (hook.kind == vorna::sim::HookKind::Keyboard && ofAgent)
                owners.push_back(hook.processId);
        }
        return owners;
    }

    bool hasKeyboardHook(AgentHarness& agent) { return !keyboardHooksOf({&agent}).empty(); }

    int hookRecoveries() { return hookRecoveriesOf(*client); }

    static int hookRecoveriesOf(RawClient& copy)
    {
        const std::optional<QJsonObject> state = copy.ask(QJsonObject{{"command", "state"}, {"version", 1}});
        return state ? (*state)["diagnostics"]["hookRecoveries"].toInt() : -1;
    }

    AgentHarness harness;
    std::unique_ptr<RawClient> client;
};

// The issue's own steps: with A remapped to B, `vorna-sim type acd` gave c, d, B every time.
TEST_F(AgentInputOrder, TextTypedWithTheSessionsToolReachesTheSystemInOrder)
{
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const vorna::test::ToolRun typed = vorna::test::runVornaSim("type acd", false);
        ASSERT_EQ(typed.status, 0) << typed.output;
        std::vector<std::string> reached;
        ASSERT_TRUE(vorna::test::waitFor([&] {
            const vorna::test::ToolRun sink = vorna::test::runVornaSim("sink", false);
            std::istringstream lines(sink.output);
            for (std::string line; std::getline(lines, line);)
                reached.push_back(line);
            return reached.size() >= 6;
        }));
        // B, then C and D as typed, sent again behind B: all of it carries the program's marker.
        std::ostringstream marker;
        marker << "extra=0x" << std::hex << vorna::windows::kInjectionMarker;
        const std::vector<std::string> expected = {
            "WM_KEYDOWN vk=66 scan=0x0 flags=0x10 " + marker.str(),
            "WM_KEYUP vk=66 scan=0x0 flags=0x90 " + marker.str(),
            "WM_KEYDOWN vk=67 scan=0x2e flags=0x10 " + marker.str(),
            "WM_KEYUP vk=67 scan=0x2e flags=0x90 " + marker.str(),
            "WM_KEYDOWN vk=68 scan=0x20 flags=0x10 " + marker.str(),
            "WM_KEYUP vk=68 scan=0x20 flags=0x90 " + marker.str(),
        };
        EXPECT_EQ(reached, expected);
    }
}

// A text expander (the test peer) types X and Z from its hook when the user presses A: its burst
// enters the stream behind A, and so reaches the system behind A's B. Its events keep its mark,
// so that it still knows them as its own, and the agent takes each event once.
TEST_F(AgentInputOrder, AnotherProgramsMarkedBurstKeepsItsPlaceItsMarkAndIsTakenOnce)
{
    const std::string log = harness.environment().at("TMPDIR") + "/peer-keys.txt";
    vorna::test::ChildProcess peer({vorna::test::builtProgram("tests/platform", "sim_peer"), "expand-on-key", log, "65", "XZ"});
    ASSERT_TRUE(vorna::test::waitFor([&] {
        const auto hooks = harness.session().hooks();
        return std::any_of(hooks.begin(), hooks.end(), [&](const auto& hook) { return hook.processId == DWORD(peer.pid()); }) ||
               peer.wait(std::chrono::milliseconds(0));
    }));
    ASSERT_FALSE(peer.wait(std::chrono::milliseconds(0))) << "the peer ended";
    const std::uint64_t before = inputEvents();

    harness.driver().tap('A');
    std::vector<vorna::sim::SinkEvent> reached;
    ASSERT_TRUE(vorna::test::waitFor([&] {
        for (const vorna::sim::SinkEvent& e : harness.driver().takeSink())
            reached.push_back(e);
        return reached.size() >= 6;
    }));
    std::vector<std::string> keys;
    for (const vorna::sim::SinkEvent& e : reached)
        keys.push_back(vorna::test::keyText((e.key.flags & LLKHF_UP) ? '-' : '+', e.key.vkCode));
    EXPECT_EQ(keys, (std::vector<std::string>{"+key_66", "-key_66", "+key_88", "-key_88", "+key_90", "-key_90"}));
    for (std::size_t i = 2; i < reached.size(); ++i)
        EXPECT_EQ(std::uint64_t(reached[i].key.dwExtraInfo), kPeerMarker) << keys[i] << " still carries the peer's mark";

    // The agent took A's press and release and the peer's four events, none of them twice.
    EXPECT_TRUE(vorna::test::waitFor([&] { return inputEvents() - before == 6; })) << inputEvents() - before;
    // Every X or Z the peer saw come through the hooks was marked as its own.
    std::ifstream seen(log);
    int ownSeen = 0;
    for (unsigned long vk = 0, flags = 0; seen >> vk >> flags;) {
        std::string extra;
        seen >> extra;
        if (vk == 'X' || vk == 'Z') {
            EXPECT_EQ(std::stoull(extra, nullptr, 16), kPeerMarker) << vk;
            ++ownSeen;
        }
    }
    EXPECT_GE(ownSeen, 4);
}

// ---- Held-back input past its limits

// A tap of A, remapped to B, and then `repeat` taps of C and D, as one burst of physical input.
std::vector<Physical> burstBehindA(int repeat)
{
    std::vector<Physical> burst;
    const auto tap = [&](UINT vk) {
        burst.push_back({Physical::Type::KeyDown, vk});
        burst.push_back({Physical::Type::KeyUp, vk});
    };
    tap('A');
    for (int i = 0; i < repeat; ++i) {
        tap('C');
        tap('D');
    }
    return burst;
}

// What the system should get of such a burst, the remapped A first: "+key_66", "-key_66", ...
Strings expectedBehindA(int repeat)
{
    Strings keys{"+key_66", "-key_66"};
    for (int i = 0; i < repeat; ++i)
        keys.insert(keys.end(), {"+key_67", "-key_67", "+key_68", "-key_68"});
    return keys;
}

// Every key reached the system as often as it was typed, each press before its release: where
// the hooks were gone for a while, input passed them directly and its order is the system's.
std::string eachOnceKeyByKey(const Strings& reached, const Strings& expected)
{
    std::map<std::string, int> typed;
    std::map<std::string, int> got;
    for (const std::string& key : expected)
        ++typed[key];
    std::map<std::string, bool> down;
    for (const std::string& key : reached) {
        ++got[key];
        bool& isDown = down[key.substr(1)];
        if (isDown == (key[0] == '+'))
            return key + (isDown ? " pressed twice" : " released while up");
        isDown = !isDown;
    }
    for (const auto& [key, count] : typed) {
        if (got[key] != count)
            return key + " reached the system " + std::to_string(got[key]) + " times, typed " + std::to_string(count);
    }
    return got.size() == typed.size() ? std::string() : std::string("a key nobody typed reached the system");
}

std::vector<Physical> tapOf(UINT vk)
{
    return {{Physical::Type::KeyDown, vk}, {Physical::Type::KeyUp, vk}};
}

// The session's hook time-out where the agent is stopped inside a hook call. It runs with real
// time for every call, the running agent's too: long enough that no call on a loaded machine
// comes near it (with 100 ms, an agent starved of time answered a call so late that it had to
// take the answer as in doubt, and a key reached the system twice), and short enough that the
// stopped agent's watchdog, whose limit is five seconds, sees it run again in time.
constexpr DWORD kStoppedHookTimeOutMs = 1000;

class HeldBackLimits : public AgentInputOrder {
protected:
    void configureAgain()
    {
        const QJsonObject library =
            vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66")});
        const QJsonObject state =
            client->askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                             [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); });
        ASSERT_TRUE(state["active"].toBool());
    }

    // A second program on the session, until the case ends.
    void startPeer(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{vorna::test::builtProgram("tests/platform", "sim_peer")};
        command.insert(command.end(), arguments.begin(), arguments.end());
        peers.push_back(std::make_unique<vorna::test::ChildProcess>(command));
        const pid_t peer = peers.back()->pid();
        ASSERT_TRUE(vorna::test::waitFor([&] { return hooksOf(peer) > 0; })) << "its hook";
    }

    // Counted by process: the session drops a killed peer's hook only once it sees the peer
    // gone, so a count of all hooks can still hold the previous case's.
    std::size_t hooksOf(pid_t process)
    {
        const auto hooks = harness.session().hooks();
        return std::size_t(std::count_if(hooks.begin(), hooks.end(),
                                         [&](const auto& hook) { return hook.processId == DWORD(process); }));
    }

    // The case's peers end, and their hooks with them, before the next case types.
    void endPeers()
    {
        for (auto& peer : peers) {
            const pid_t process = peer->pid();
            peer->signal(SIGKILL);
            EXPECT_TRUE(vorna::test::waitFor([&] { return hooksOf(process) == 0; })) << "a killed peer's hook";
        }
        peers.clear();
    }

    // Keys that reached the system, once this many have (the burst is under way).
    void waitForKeys(Strings& reached, std::size_t count)
    {
        ASSERT_TRUE(vorna::test::waitFor([&] {
            for (std::string& key : keysReached(harness.driver(), 0))
                reached.push_back(std::move(key));
            return reached.size() >= count;
        }));
    }

    // A burst of `repeat` C and D taps behind A, the session giving up on a hook after
    // kStoppedHookTimeOutMs. The agent's process stops once 200 keys of it have reached the
    // system, and runs again once the session has given up on its keyboard hook for a call it did
    // not answer and dropped the hook; with `untilPassed`, once all input sent has passed the
    // stream as well. `meanwhile` is typed while it is stopped: a key there is offered to the
    // stopped hook whether or not the burst is over.
    void stopInABurst(Strings& reached, int repeat, const std::vector<Physical>& meanwhile, bool untilPassed)
    {
        vorna::test::changeHookTimeout(harness, kStoppedHookTimeOutMs);
        harness.driver().send(burstBehindA(repeat), false);
        waitForKeys(reached, 200);
        ASSERT_TRUE(harness.agent().stop());
        harness.driver().send(meanwhile, false);
        EXPECT_TRUE(vorna::test::waitFor([&] { return !hasKeyboardHook(harness); })) << "the stopped hook dropped";
        if (untilPassed)
            harness.session().waitIdle();
        harness.agent().signal(SIGCONT);
    }

    // The user types on: a tap of Y a moment after the agent runs again. Stopped inside a hook
    // call, the agent finishes that call when it runs again, later than everything that passed
    // meanwhile; only input after that shows the hooks gone (when the burst left nothing more
    // for it to send). A key typed before its hook is back passes by unseen, and with nothing
    // held the loss is then found at the next key: Y waits for the hook.
    void typeOn()
    {
        EXPECT_TRUE(vorna::test::waitFor([&] { return hasKeyboardHook(harness); })) << "the hook put back";
        harness.advanceClockTo(harness.sessionNowMs() + 200);
        harness.driver().send(tapOf('Y'), false);
    }

    std::vector<std::unique_ptr<vorna::test::ChildProcess>> peers;
};

// What the system should get of a burst and then taps of X and Y.
Strings typedAfter(Strings keys)
{
    keys.insert(keys.end(), {"+key_88", "-key_88", "+key_89", "-key_89"});
    return keys;
}

// Each case ends with nothing down, every key reaching the system exactly once in the order
// typed, the agent having taken no more input than was typed, and A still typing B. Where the
// hooks themselves were gone, each key reaches the system once, key by key; where the agent
// counted input it could not keep in order, at most that many events differ and no press is
// lost or doubled.
TEST_F(HeldBackLimits, EveryEventReachesTheSystemOnceInOrderAndNothingStaysDown)
{
    vorna::sim::Driver& driver = harness.driver();
    constexpr int kLong = 4999;  // 19,998 events
    constexpr int kSlow = 300;   // 1,202 events
    constexpr int kCut = 300;    // 1,202 events
    constexpr int kTaps = 1500;  // 3,001 taps
    enum class Verdict { InOrder, KeyByKey, WithinCounted };
    // What a stop's reply says the agent had taken: the final count of the backend it stopped.
    std::optional<std::uint64_t> stopCount;
    const auto takenBy = [](const QJsonObject& state) { return std::uint64_t(state["diagnostics"]["inputEvents"].toDouble()); };
    const struct {
        const char* name;
        std::function<void(Strings& reached)> act;
        Strings expected;
        Verdict verdict;
    } cases[] = {
        {"twenty thousand events typed at once", [&](Strings&) { driver.send(burstBehindA(kLong), false); },
         expectedBehindA(kLong), Verdict::InOrder},
        {"twenty thousand events another program sends in one SendInput behind the user's A",
         [&](Strings&) {
             startPeer({"burst-on-key", "65", "", "CD", std::to_string(kLong), "0"});
             driver.tap('A');
         },
         expectedBehindA(kLong), Verdict::InOrder},
        {"a burst behind another program's hook that takes 2 ms per event",
         [&](Strings&) {
             startPeer({"slow-hook", "2"});
             driver.send(burstBehindA(kSlow), false);
         },
         expectedBehindA(kSlow), Verdict::InOrder},
        // Input with the marker and the injected flag is this program's own, whoever sent it (a
        // second copy of the program, say): it passes at once, ahead of B still on its way.
        {"another program's keys with this program's marker between A and C pass as its own",
         [&](Strings&) {
             // The hanging hook holds A in the stream until the test ends its program, however
             // long the marked keys take to come: with the session giving up on it after a
             // time-out, A went on first when starting the other program took longer.
             startPeer({"hook-and-hang"});
             driver.send(tapOf('A'), false);
             vorna::test::ChildProcess marked({vorna::test::builtProgram("tests/platform", "sim_peer"), "send-keys", "88", "1"});
             ASSERT_TRUE(marked.wait(10s));
             driver.send(tapOf('C'), false);
             peers.back()->signal(SIGKILL);
         },
         {"+key_88", "-key_88", "+key_66", "-key_66", "+key_67", "-key_67"}, Verdict::InOrder},
        {"vornactl panic in the middle of a burst",
         [&](Strings& reached) {
             driver.send(burstBehindA(kCut), false);
             waitForKeys(reached, 200);
             const vorna::test::ControlToolRun panic = vorna::test::runControlTool(harness, QStringLiteral("panic"));
             EXPECT_EQ(panic.exitCode, 0);
             stopCount = takenBy(QJsonDocument::fromJson(panic.out).object());
         },
         expectedBehindA(kCut), Verdict::InOrder},
        {"pause from the settings window in the middle of a burst",
         [&](Strings& reached) {
             driver.send(burstBehindA(kCut), false);
             waitForKeys(reached, 200);
             const std::optional<QJsonObject> paused = client->ask(QJsonObject{{"command", "panic"}, {"version", 1}}); // what its pause sends
             ASSERT_TRUE(paused);
             stopCount = takenBy(*paused);
         },
         expectedBehindA(kCut), Verdict::InOrder},
        {"the session locked in the middle of a burst",
         [&](Strings& reached) {
             driver.send(burstBehindA(kCut), false);
             waitForKeys(reached, 200);
             EXPECT_EQ(vorna::test::runVornaSim("notice session lock", false).status, 0);
             EXPECT_EQ(vorna::test::runVornaSim("notice session unlock", false).status, 0);
         },
         expectedBehindA(kCut), Verdict::InOrder},
        {"the library configured again in the middle of a burst",
         [&](Strings& reached) {
             driver.send(burstBehindA(kCut), false);
             waitForKeys(reached, 200);
             configureAgain();
         },
         expectedBehindA(kCut), Verdict::InOrder},
        {"hooks lost in the middle of a burst",
         [&](Strings& reached) {
             stopInABurst(reached, kCut, tapOf('X'), false);
             typeOn();
         },
         typedAfter(expectedBehindA(kCut)), Verdict::KeyByKey},
        {"the agent stopped in the middle of a burst until all of it passed",
         [&](Strings& reached) {
             stopInABurst(reached, kCut, tapOf('X'), true);
             typeOn();
         },
         typedAfter(expectedBehindA(kCut)), Verdict::KeyByKey},
        {"three thousand taps behind A, the agent stopped inside them past the time-out, then one pointer move",
         [&](Strings& reached) {
             stopInABurst(reached, kTaps, {}, false);
             driver.moveBy(3, 0);
         },
         expectedBehindA(kTaps), Verdict::WithinCounted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.takeSink();
        stopCount.reset();
        const std::uint64_t before = inputEvents();
        const std::uint64_t overflows = counter("orderOverflows");
        const int recoveries = hookRecoveries();
        Strings reached;
        c.act(reached);
        if (c.verdict != Verdict::InOrder) {
            EXPECT_TRUE(vorna::test::waitFor([&] { return hookRecoveries() > recoveries; })) << "the hooks were lost and put back";
        }
        for (std::string& key : vorna::test::keysSettled({&harness}, c.expected.size() - reached.size()))
            reached.push_back(std::move(key));
        reached = vorna::test::withoutInjectedMarks(reached);
        switch (c.verdict) {
        case Verdict::InOrder:
            EXPECT_EQ(vorna::test::firstDifference(reached, c.expected), "");
            break;
        case Verdict::KeyByKey:
            EXPECT_EQ(eachOnceKeyByKey(reached, c.expected), "");
            break;
        case Verdict::WithinCounted:
            EXPECT_EQ(vorna::test::orderVerdict(reached, c.expected, counter("orderOverflows") - overflows), "");
            // Only a release may come twice, where a press sent again was let go of as well.
            EXPECT_EQ(vorna::test::pressCounts(reached), vorna::test::pressCounts(c.expected)) << "no press lost or doubled";
            break;
        }
        harness.session().waitIdle();
        for (UINT vk = 1; vk < 255; ++vk)
            EXPECT_FALSE(driver.isDown(vk)) << "key " << vk << " stayed down";
        // The engine takes each event once, never again on its return: what it sent, or sent
        // again, is its own even once it stopped waiting for it. A backend started after a stop
        // counts anew, beside what the stopped one had taken.
        const std::uint64_t after = inputEvents();
        const std::uint64_t taken = stopCount && after < *stopCount ? *stopCount - before + after : after - before;
        EXPECT_LE(taken, c.expected.size()) << "counted " << before << " before the case, " << after << " after it";
        endPeers();
        harness.session().setHookTimeout(vorna::test::kPatientHookMs);
        const std::optional<QJsonObject> state = client->ask(QJsonObject{{"command", "state"}, {"version", 1}});
        ASSERT_TRUE(state) << "the agent answers";
        if (!(*state)["active"].toBool())
            configureAgain();
        driver.takeSink();
        driver.tap('A');
        EXPECT_EQ(vorna::test::withoutInjectedMarks(vorna::test::keysSettled({&harness}, 2)), (Strings{"+key_66", "-key_66"}))
            << "A still types B";
    }
}

// A stop in the middle of a burst: `vornactl panic` or `vornactl shutdown`, while the burst is on
// its way through another program's hook that takes 3 ms per event, or at once behind a
// hold-tap held down (undecided). Whatever was still on its way, nothing is down at the system
// once all of it has passed: nothing is pressed after the stop's last release. Where the stop
// sent everything within its second, every C and D press reached the system once and never after
// its release; past it (a slow machine), a press not yet whole was given up, counted, and its
// release may reach the system alone, but no press comes twice.
struct StopInABurst {
    const char* name;
    const char* command;
    bool behindSlowHook; // else behind an undecided hold-tap
};

class StopsInABurst : public HeldBackLimits, public testing::WithParamInterface<StopInABurst> {};

// No key of `reached` pressed twice without its release between, and none pressed more often
// than in `typed`; a release of a key that is up passes.
std::string noPressTwice(const Strings& reached, const Strings& typed)
{
    std::map<std::string, int> typedPresses;
    for (const std::string& key : typed)
        typedPresses[key] += key[0] == '+';
    std::map<std::string, bool> down;
    std::map<std::string, int> presses;
    for (const std::string& key : reached) {
        bool& isDown = down[key.substr(1)];
        if (key[0] == '+' && isDown)
            return key + " pressed twice";
        if (key[0] == '+' && ++presses[key] > typedPresses[key])
            return key + " reached the system more often than it was typed";
        isDown = key[0] == '+';
    }
    return {};
}

TEST_P(StopsInABurst, LeaveNothingDownAndEveryKeyOnce)
{
    const StopInABurst& c = GetParam();
#if defined(__SANITIZE_THREAD__)
    // Two slow hooks' programs started beside each other under ThreadSanitizer: a process of the
    // run dies in the sanitizer's check of threads started after a fork before anything is
    // typed. The other builds run these.
    if (c.behindSlowHook)
        GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    vorna::sim::Driver& driver = harness.driver();
    constexpr int kRepeat = 300; // 1,202 events: about 4 s through the slow hook
    Strings reached;
    if (!c.behindSlowHook) {
        QJsonObject holdTap = vorna::test::rule("key_72", "key_163");
        holdTap["trigger"] = QJsonObject{{"kind", "holdTap"}, {"intervalMs", 2000}, {"fallback", "key_72"}};
        const QJsonObject library = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0,
                                                           {vorna::test::rule("key_65", "key_66"), holdTap});
        ASSERT_TRUE(client->askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                                     [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); })
                        ["active"].toBool());
    }
    const std::uint64_t overflows = counter("orderOverflows");
    if (c.behindSlowHook) {
        startPeer({"slow-hook", "3"});
        driver.send(burstBehindA(kRepeat), false);
        waitForKeys(reached, 150); // half a second in
    } else {
        driver.send({{Physical::Type::KeyDown, 'H'}}, false);
        driver.send(burstBehindA(kRepeat), false);
    }
    const vorna::test::ControlToolRun stop = vorna::test::runControlTool(harness, QString::fromLatin1(c.command));
    EXPECT_EQ(stop.exitCode, 0) << stop.out.toStdString();
    // The reply gives the stopped engine's final counts.
    const QJsonObject stopped = QJsonDocument::fromJson(stop.out).object();
    const bool pastTheBound = std::uint64_t(stopped["diagnostics"]["orderOverflows"].toDouble()) > overflows;
    if (std::string(c.command) == "shutdown") {
        EXPECT_TRUE(harness.agent().wait(vorna::test::kConditionLimit)) << "the agent ended";
    }
    if (!c.behindSlowHook)
        driver.send({{Physical::Type::KeyUp, 'H'}}, false);
    harness.session().waitIdle();
    endPeers();
    harness.session().waitIdle();
    for (std::string& key : keysReached(driver, 0))
        reached.push_back(std::move(key));
    reached = vorna::test::withoutInjectedMarks(reached);
    for (UINT vk = 1; vk < 255; ++vk)
        EXPECT_FALSE(driver.isDown(vk)) << "key " << vk << " stayed down";
    // A, B and H are whatever the stop made of them; C and D were typed behind them.
    const auto typedBehind = [](const std::string& key) {
        return key == "+key_67" || key == "-key_67" || key == "+key_68" || key == "-key_68";
    };
    const Strings expected = expectedBehindA(kRepeat);
    Strings typed;
    Strings cd;
    std::copy_if(expected.begin(), expected.end(), std::back_inserter(typed), typedBehind);
    std::copy_if(reached.begin(), reached.end(), std::back_inserter(cd), typedBehind);
    EXPECT_EQ(pastTheBound ? noPressTwice(cd, typed) : eachOnceKeyByKey(cd, typed), "");
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopsInABurst,
    testing::Values(StopInABurst{"panic_behind_a_slow_hook", "panic", true},
                    StopInABurst{"shutdown_behind_a_slow_hook", "shutdown", true},
                    StopInABurst{"panic_behind_an_undecided_hold_tap", "panic", false},
                    StopInABurst{"shutdown_behind_an_undecided_hold_tap", "shutdown", false}),
    [](const testing::TestParamInfo<StopInABurst>& info) { return std::string(info.param.name); });

// A and left Shift come in one input, A remapped to B: Shift waits behind B and is sent again.
// Once it is back it is the user's key again, as if it had passed: the held message lists it as
// held by the user, not as output, so a dead agent's watchdog would leave it to the user.
TEST_F(AgentInputOrder, AKeySentAgainIsTheUsersOwnOnceItIsBack)
{
    std::unique_ptr<RawClient> observer = harness.connectGreeted();
    ASSERT_TRUE(observer);
    ASSERT_TRUE(observer->request(QJsonObject{{"command", "observe"}, {"version", 1}, {"enabled", true}}));
    harness.driver().send({{Physical::Type::KeyDown, 'A'}, {Physical::Type::KeyDown, VK_LSHIFT}});
    EXPECT_EQ(keysReached(harness.driver(), 2), (Strings{"+key_66/i", "+key_160/i"}));
    const auto names = [](const QJsonObject& held, const char* list) {
        QStringList found;
        for (const QJsonValue& name : held[list].toArray())
            found.append(name.toString());
        return found;
    };
    QJsonObject held;
    EXPECT_TRUE(vorna::test::waitFor([&] {
        const std::optional<QJsonObject> message = observer->readMessageOfType("held");
        if (message)
            held = *message;
        return message && names(held, "physical").contains("key_160") && !names(held, "output").contains("key_160");
    })) << QJsonDocument(held).toJson(QJsonDocument::Compact).constData();
    EXPECT_EQ(names(held, "output"), QStringList{"key_66"});

    harness.driver().send({{Physical::Type::KeyUp, VK_LSHIFT}, {Physical::Type::KeyUp, 'A'}});
    EXPECT_EQ(keysReached(harness.driver(), 2), (Strings{"-key_160", "-key_66/i"}));
    harness.session().waitIdle();
    for (UINT vk = 1; vk < 255; ++vk)
        EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
}

// The machine sleeps 1,300 hours while A (remapped to B) and a hold-tap key are held: the 32-bit
// tick of the last input comes round meanwhile and reads like input of a few days ago, newer than
// the hooks' last call. It is not taken for input the hooks missed: nothing is reinstalled, B
// stays down while A is, and the hold-tap key is held (its time has passed), not dropped.
TEST_F(AgentInputOrder, ASleepPastTheLastInputTicksTurnLosesNothing)
{
    QJsonObject holdTap = vorna::test::rule("key_74", "key_163");
    holdTap["trigger"] = QJsonObject{{"kind", "holdTap"}, {"intervalMs", 200}, {"fallback", "unchanged"}};
    const QJsonObject library =
        vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_65", "key_66"), holdTap});
    ASSERT_TRUE(client->askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                                 [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); })["active"]
                    .toBool());
    harness.driver().takeSink();
    harness.driver().keyDown('A');
    harness.driver().keyDown('J');
    EXPECT_EQ(keysReached(harness.driver(), 1), Strings{"+key_66/i"});

    ASSERT_EQ(vorna::test::runVornaSim("sleep 1300h", false).status, 0);
    EXPECT_EQ(keysReached(harness.driver(), 1), Strings{"+key_163/i"}) << "J is held: its time has passed";
    for (int tick = 0; tick < 5; ++tick) {
        const std::optional<QJsonObject> state = client->stateAfterNextTick();
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)["diagnostics"]["hookRecoveries"].toInt(), 0) << "tick " << tick;
    }
    EXPECT_TRUE(harness.driver().isDown('B')) << "B stays down while A is";

    harness.driver().keyUp('J');
    harness.driver().keyUp('A');
    EXPECT_EQ(keysReached(harness.driver(), 2), (Strings{"-key_163/i", "-key_66/i"}));
    harness.session().waitIdle();
    for (UINT vk = 1; vk < 255; ++vk)
        EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
}

// Two copies of the program on one session, each holding input back behind its own output: one
// maps X to Y, the other A to B, and "xa" is typed at once. Everything either copy sends carries
// the one marker, so what one sends is the other's own too. Where the copy that maps X is called
// first, it holds A back behind Y while Y is out and sends it again: the other copy takes that A
// for its own and lets it pass unmapped (what the README says two copies cannot do); an A that
// came after Y was back is mapped. Where the copy that maps A is
// called first, X passes it and A does not reach the other: which of Y's release and B's press goes
// out first is a race between the two, so there every key reaches the system once, key by key.
// Nothing stays down either way.
TEST_F(AgentInputOrder, TwoCopiesThatBothHoldBackTypeWhatEachMapsInTheOrderTyped)
{
    AgentHarness second(harness, vorna::test::AgentKind::TestInstance);
    ASSERT_TRUE(second.startAgent()) << second.agentErrors();
    const std::unique_ptr<RawClient> secondClient = second.connectGreeted();
    ASSERT_TRUE(secondClient);
    // The second copy's hooks go in when its first rules do, after the first copy's.
    const std::vector<DWORD> chain{DWORD(second.agent().pid()), DWORD(harness.agent().pid())};
    const auto configure = [](RawClient& copy, const char* source, const char* target) {
        const QJsonObject library =
            vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule(source, target)});
        return copy.askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                             [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); })["active"]
            .toBool();
    };
    const struct {
        const char* name;
        std::pair<const char*, const char*> first;  // the rule of the copy called first
        std::pair<const char*, const char*> second; // and of the one called after it
        bool ordered;
    } cases[] = {
        {"the copy that maps X called first", {"key_88", "key_89"}, {"key_65", "key_66"}, true},
        {"the copy that maps A called first", {"key_65", "key_66"}, {"key_88", "key_89"}, false},
    };
    const Strings typed{"+key_89", "-key_89", "+key_66", "-key_66"};
    const Strings aSentAgainUnmapped{"+key_89", "-key_89", "+key_65", "-key_65"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(configure(*secondClient, c.first.first, c.first.second));
        ASSERT_TRUE(configure(*client, c.second.first, c.second.second));
        ASSERT_EQ(keyboardHooksOf({&harness, &second}), chain);
        harness.driver().takeSink();
        harness.driver().type(L"xa");
        const Strings reached = vorna::test::withoutInjectedMarks(vorna::test::keysSettled({&harness, &second}, 4));
        if (c.ordered)
            EXPECT_TRUE(reached == aSentAgainUnmapped || reached == typed) << testing::PrintToString(reached);
        else
            EXPECT_EQ(eachOnceKeyByKey(reached, typed), "") << testing::PrintToString(reached);
        harness.session().waitIdle();
        for (UINT vk = 1; vk < 255; ++vk)
            EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
    }
}

// The copy called first has L hold layer 2, where X types Y; the copy after it maps A to B, so that
// it holds X back behind B and sends it again once L is down. X passed the first copy before L
// was pressed: sent again by the other copy, it is not the first copy's to map a second time.
TEST_F(AgentInputOrder, TwoCopiesNeverMapTheUsersKeyTwice)
{
    AgentHarness second(harness, vorna::test::AgentKind::TestInstance);
    ASSERT_TRUE(second.startAgent()) << second.agentErrors();
    const std::unique_ptr<RawClient> secondClient = second.connectGreeted();
    ASSERT_TRUE(secondClient);
    QJsonObject layered = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {vorna::test::rule("key_76", "layer:hold:2")});
    layered = vorna::test::withRules(layered, 0, 1, {vorna::test::rule("key_88", "key_89")});
    ASSERT_TRUE(secondClient
                    ->askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", layered}},
                               [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); })["active"]
                    .toBool());
    ASSERT_EQ(keyboardHooksOf({&harness, &second}), (std::vector<DWORD>{DWORD(second.agent().pid()), DWORD(harness.agent().pid())}));
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        harness.driver().takeSink();
        harness.driver().send({{Physical::Type::KeyDown, 'A'}, {Physical::Type::KeyUp, 'A'}, {Physical::Type::KeyDown, 'X'},
                               {Physical::Type::KeyUp, 'X'}, {Physical::Type::KeyDown, 'L'}},
                              false);
        Strings reached = vorna::test::keysSettled({&harness, &second}, 4);
        harness.driver().keyUp('L');
        harness.driver().tap('X');
        for (std::string& key : vorna::test::keysSettled({&harness, &second}, 2))
            reached.push_back(std::move(key));
        EXPECT_EQ(vorna::test::withoutInjectedMarks(reached),
                  (Strings{"+key_66", "-key_66", "+key_88", "-key_88", "+key_88", "-key_88"}))
            << "X typed before L and after its release";
        harness.session().waitIdle();
        for (UINT vk = 1; vk < 255; ++vk)
            EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
    }
}

// Copy 1 has H a hold-tap (tapped: H; held 2 s: right Ctrl); copy 2, called before it, maps C to
// D. With H down, X, C and Y are typed, and H is let go 0.4 s later as a tap. Copy 2's D, and Y,
// which copy 2 holds back behind D and sends again, carry the one marker: copy 1 takes them for
// its own output and lets them pass at once, ahead of H, where X waits for H's outcome (what the
// README says two copies cannot do).
TEST_F(AgentInputOrder, AnotherCopysOutputPassesAheadOfAnUndecidedTrigger)
{
    AgentHarness second(harness, vorna::test::AgentKind::TestInstance);
    ASSERT_TRUE(second.startAgent()) << second.agentErrors();
    const std::unique_ptr<RawClient> secondClient = second.connectGreeted();
    ASSERT_TRUE(secondClient);
    const auto configure = [](RawClient& copy, const QJsonObject& rule) {
        const QJsonObject library = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {rule});
        return copy.askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                             [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); })["active"]
            .toBool();
    };
    QJsonObject holdTap = vorna::test::rule("key_72", "key_163");
    holdTap["trigger"] = QJsonObject{{"kind", "holdTap"}, {"intervalMs", 2000}, {"fallback", "key_72"}};
    ASSERT_TRUE(configure(*client, holdTap));
    ASSERT_TRUE(configure(*secondClient, vorna::test::rule("key_67", "key_68")));
    ASSERT_EQ(keyboardHooksOf({&harness, &second}), (std::vector<DWORD>{DWORD(second.agent().pid()), DWORD(harness.agent().pid())}));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        harness.driver().takeSink();
        harness.driver().send({{Physical::Type::KeyDown, 'H'}, {Physical::Type::KeyDown, 'X'}, {Physical::Type::KeyUp, 'X'},
                               {Physical::Type::KeyDown, 'C'}, {Physical::Type::KeyUp, 'C'}, {Physical::Type::KeyDown, 'Y'},
                               {Physical::Type::KeyUp, 'Y'}});
        std::this_thread::sleep_for(400ms);
        harness.driver().keyUp('H');
        EXPECT_EQ(vorna::test::withoutInjectedMarks(vorna::test::keysSettled({&harness, &second}, 8)),
                  (Strings{"+key_68", "-key_68", "+key_89", "-key_89", "+key_72", "-key_72", "+key_88", "-key_88"}));
        harness.session().waitIdle();
        for (UINT vk = 1; vk < 255; ++vk)
            EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
    }
}

// Two copies of the program, each with a hold-tap: copy 1 has H (held 1 s: right Ctrl, tapped: H),
// copy 2, called first, J (held: right Shift, tapped: J). A copy holds its key back while it waits
// to see how long it is held, so for that second the other copy's hook sees nothing while the
// keyboard's raw input tells of a key: the holding copy's right, not a hook the system dropped.
// Whoever holds a key, the chain stays as it was, neither copy puts a hook back, and each key types
// what its copy makes of it.
TEST_F(AgentInputOrder, TwoCopiesWithTriggersKeepTheirPlaces)
{
    AgentHarness second(harness, vorna::test::AgentKind::TestInstance);
    ASSERT_TRUE(second.startAgent()) << second.agentErrors();
    const std::unique_ptr<RawClient> secondClient = second.connectGreeted();
    ASSERT_TRUE(secondClient);
    const auto configureHoldTap = [](RawClient& copy, const char* key, const char* held) {
        QJsonObject holdTap = vorna::test::rule(key, held);
        holdTap["trigger"] = QJsonObject{{"kind", "holdTap"}, {"intervalMs", 1000}, {"fallback", key}};
        const QJsonObject library = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0, {holdTap});
        return copy.askUntil(QJsonObject{{"command", "configure"}, {"version", 1}, {"library", library}},
                             [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); })["active"]
            .toBool();
    };
    ASSERT_TRUE(configureHoldTap(*client, "key_72", "key_163"));
    ASSERT_TRUE(configureHoldTap(*secondClient, "key_74", "key_161"));
    const std::vector<DWORD> chain{DWORD(second.agent().pid()), DWORD(harness.agent().pid())};
    ASSERT_EQ(keyboardHooksOf({&harness, &second}), chain);

    vorna::sim::Driver& driver = harness.driver();
    const auto hold = [&](UINT vk) {
        driver.keyDown(vk);
        vorna::sim::Driver::passTime(1500);
        driver.keyUp(vk);
    };
    const struct {
        const char* name;
        std::function<void()> act;
        Strings expected;
    } gestures[] = {
        {"H held", [&] { hold('H'); }, {"+key_163/i", "-key_163/i"}},
        {"J held", [&] { hold('J'); }, {"+key_161/i", "-key_161/i"}},
        {"H tapped", [&] { driver.send(tapOf('H')); }, {"+key_72/i", "-key_72/i"}},
        {"J tapped", [&] { driver.send(tapOf('J')); }, {"+key_74/i", "-key_74/i"}},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& gesture : gestures) {
            SCOPED_TRACE(std::string(gesture.name) + ", round " + std::to_string(round));
            driver.takeSink();
            gesture.act();
            EXPECT_EQ(vorna::test::keysSettled({&harness, &second}, gesture.expected.size()), gesture.expected);
            // Both copies have run their periodic checks since the key came up.
            ASSERT_TRUE(client->stateAfterNextTick());
            ASSERT_TRUE(secondClient->stateAfterNextTick());
            EXPECT_EQ(keyboardHooksOf({&harness, &second}), chain) << "the copies' keyboard hooks, first called first";
            EXPECT_EQ(hookRecoveries(), 0) << "copy 1";
            EXPECT_EQ(hookRecoveriesOf(*secondClient), 0) << "copy 2";
            harness.session().waitIdle();
            for (UINT vk = 1; vk < 255; ++vk)
                EXPECT_FALSE(driver.isDown(vk)) << "key " << vk << " stayed down";
        }
    }
}

} // namespace
