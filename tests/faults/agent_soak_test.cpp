// A soak of a real agent on a shared simulated session: physical input typed through the driver
// at a steady rate into a remap, a chord output, a hold-tap and a double-press rule, while the
// library is configured again every 5 s as the settings window's auto-apply does. Every output
// the input must give is counted at the session's sink; at the end nothing may be missing or
// left over, no key down, no hook reinstalled, and on a long run the agent's resident memory no
// larger than after its first minute.
//
// In ctest it runs a few seconds. For a real soak, a Release build with tests and:
//   VORNA_SOAK_SECONDS=600 VORNA_SOAK_RATE=3000 tests/faults/agent_soak_tests
// (physical events a second; a sanitizer build reaches a fraction of it). The figures are
// printed at the end.
#include "core/library_document.h"
#include "platform/win32.h"
#include "tests/core/library_fixture.h"
#include "tests/support/agent_harness.h"
#include "tests/support/scoped_env.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vorna::sim::PhysicalEvent;
using vorna::test::AgentHarness;
using vorna::test::rule;

// The physical keys and the keys their rules send.
constexpr UINT kRemapped = 'A', kRemapTarget = 'B';      // A is B
constexpr UINT kChord = 'G', kCtrl = VK_LCONTROL, kV = 'V'; // G is Ctrl+V
constexpr UINT kHoldTap = 'H', kHeld = 'I', kTapped = 'J'; // H: held I, tapped J
constexpr UINT kDouble = 'D', kTwice = 'E', kOnce = 'F';   // D: twice E, once F
constexpr UINT kPlain = 'Z';                               // no rule
constexpr int kIntervalMs = 200;
// A batch that took this long may have let a trigger's interval pass between its keys.
constexpr std::uint64_t kCertainBatchMs = 150;
constexpr std::uint64_t kReapplyEveryMs = 5'000;

QJsonObject soakLibrary()
{
    const auto timed = [](const char* source, const char* target, const char* kind, const char* fallback) {
        QJsonObject made = rule(source, target);
        made["trigger"] = QJsonObject{{"kind", kind}, {"intervalMs", kIntervalMs}, {"fallback", fallback}};
        return made;
    };
    return vorna::test::edited(vorna::core::defaultLibrary(), {"profiles", 0, "layers", 0, "rules"},
                               QJsonArray{rule("key_65", "key_66"), rule("key_71", "chord:key_162+key_86"),
                                          timed("key_72", "key_73", "holdTap", "key_74"),
                                          timed("key_68", "key_69", "double", "key_70")});
}

std::uint64_t residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Downs and ups per virtual key, of the program's output and of physical keys that passed.
struct Tally {
    std::array<std::uint64_t, 256> outputDown{}, outputUp{}, passedDown{}, passedUp{};

    void add(const std::vector<vorna::sim::SinkEvent>& events)
    {
        for (const vorna::sim::SinkEvent& e : events) {
            if (e.kind != vorna::sim::HookKind::Keyboard || e.key.vkCode > 255)
                continue;
            const bool up = (e.key.flags & LLKHF_UP) != 0;
            auto& counts = (e.key.flags & LLKHF_INJECTED) != 0 ? (up ? outputUp : outputDown) : (up ? passedUp : passedDown);
            ++counts[e.key.vkCode];
        }
    }
};

// What was typed, by kind of gesture. A quick hold-tap or double press in a batch that took long
// enough for the interval to pass between its keys is uncertain: a hold-tap then gives its held
// key instead of its tap, a double press its single-press key twice instead of its double.
struct Typed {
    std::uint64_t events = 0, remaps = 0, chords = 0, plains = 0;
    std::uint64_t quickHoldTaps = 0, longHoldTaps = 0, uncertainHoldTaps = 0;
    std::uint64_t doubles = 0, singles = 0, uncertainDoubles = 0;
    std::uint64_t reapplies = 0;
};

class Soak {
public:
    Soak(AgentHarness& harness, std::uint64_t rate) : m_harness(harness), m_rate(rate) {}

    // Types for `seconds` of the session's clock, in phases of half a second: quick gestures of
    // every kind, then a long hold of the hold-tap key with a single tap of the double-press key,
    // while other keys are typed.
    void run(std::uint64_t seconds, vorna::test::RawClient& client, const QJsonObject& library)
    {
        const std::uint64_t begin = m_harness.sessionNowMs();
        m_started = std::chrono::steady_clock::now();
        std::uint64_t nextReapply = begin + kReapplyEveryMs;
        std::uint64_t nextSink = begin;
        for (bool quick = true; m_harness.sessionNowMs() - begin < seconds * 1000; quick = !quick) {
            const std::uint64_t phaseEnd = m_harness.sessionNowMs() + 500;
            bool holding = false;
            std::uint64_t holdFrom = 0;
            if (!quick) {
                holdFrom = send({down(kHoldTap), down(kDouble), up(kDouble)}, nullptr);
                holding = true;
                ++m_typed.singles;
            }
            while (holding || m_harness.sessionNowMs() < phaseEnd) {
                std::vector<PhysicalEvent> batch;
                int timed = 0;
                while (batch.size() < 24)
                    timed += addGesture(batch, quick);
                bool uncertain = false;
                const std::uint64_t after = send(batch, &uncertain);
                if (timed > 0)
                    countTimed(batch, uncertain);
                if (holding && after >= holdFrom + 2 * kIntervalMs) {
                    send({up(kHoldTap)}, nullptr);
                    ++m_typed.longHoldTaps;
                    holding = false;
                }
                const std::uint64_t now = m_harness.sessionNowMs();
                if (now >= nextReapply) {
                    client.request({{"command", "configure"}, {"version", 1}, {"library", library}});
                    ++m_typed.reapplies;
                    nextReapply = now + kReapplyEveryMs;
                }
                if (now >= nextSink) {
                    collect();
                    client.drain(); // the agent's pushed states, unread
                    nextSink = now + 100;
                }
            }
        }
    }

    void collect() { m_tally.add(m_harness.driver().takeSink()); }
    const Tally& tally() const { return m_tally; }
    const Typed& typed() const { return m_typed; }

private:
    static PhysicalEvent down(UINT vk) { return PhysicalEvent{PhysicalEvent::Type::KeyDown, vk}; }
    static PhysicalEvent up(UINT vk) { return PhysicalEvent{PhysicalEvent::Type::KeyUp, vk}; }

    // Appends one gesture; 1 when it is a quick hold-tap or double press.
    int addGesture(std::vector<PhysicalEvent>& batch, bool quick)
    {
        const unsigned roll = m_random() % (quick ? 5 : 3);
        const auto tap = [&](UINT vk) { batch.insert(batch.end(), {down(vk), up(vk)}); };
        switch (roll) {
        case 0: tap(kRemapped); ++m_typed.remaps; return 0;
        case 1: tap(kChord); ++m_typed.chords; return 0;
        case 2: tap(kPlain); ++m_typed.plains; return 0;
        case 3: tap(kHoldTap); return 1;
        default: tap(kDouble); tap(kDouble); return 1;
        }
    }

    // Quick gestures only: a hold-tap is one press, a double press two.
    void countTimed(const std::vector<PhysicalEvent>& batch, bool uncertain)
    {
        std::uint64_t holdTaps = 0, doublePresses = 0;
        for (const PhysicalEvent& e : batch) {
            if (e.type != PhysicalEvent::Type::KeyDown)
                continue;
            holdTaps += e.key == kHoldTap ? 1 : 0;
            doublePresses += e.key == kDouble ? 1 : 0;
        }
        (uncertain ? m_typed.uncertainHoldTaps : m_typed.quickHoldTaps) += holdTaps;
        (uncertain ? m_typed.uncertainDoubles : m_typed.doubles) += doublePresses / 2;
    }

    // Sends a batch and waits until the hooks have decided each event; paced to the rate. The
    // session's time after it; `uncertain` tells whether it took long enough for a trigger's
    // interval to pass inside it.
    std::uint64_t send(const std::vector<PhysicalEvent>& batch, bool* uncertain)
    {
        const std::uint64_t before = m_harness.sessionNowMs();
        m_harness.driver().send(batch, true);
        const std::uint64_t after = m_harness.sessionNowMs();
        if (uncertain)
            *uncertain = after - before >= kCertainBatchMs;
        m_typed.events += batch.size();
        std::this_thread::sleep_until(m_started + std::chrono::microseconds(m_typed.events * 1'000'000 / m_rate));
        return after;
    }

    AgentHarness& m_harness;
    std::uint64_t m_rate;
    std::chrono::steady_clock::time_point m_started;
    std::mt19937 m_random{20'240'612};
    Typed m_typed;
    Tally m_tally;
};

TEST(AgentSoak, EveryOutputArrivesNothingStaysDownAndMemoryStaysFlat)
{
    const std::uint64_t seconds = vorna::test::environmentNumber("VORNA_SOAK_SECONDS", 5);
    const std::uint64_t rate = std::max<std::uint64_t>(1, vorna::test::environmentNumber("VORNA_SOAK_RATE", 3000));
    AgentHarness harness;
    ASSERT_TRUE(harness.startAgent()) << harness.agentErrors();
    auto client = harness.connectGreeted();
    ASSERT_TRUE(client);
    const QJsonObject library = soakLibrary();
    const QJsonObject configured = client->askUntil({{"command", "configure"}, {"version", 1}, {"library", library}},
                                                    [](const QJsonObject& s) { return s["active"].toBool() && !s["pending"].toBool(true); });
    ASSERT_TRUE(configured["active"].toBool()) << QJsonDocument(configured).toJson().constData();
    harness.driver().takeSink();

    // The agent's memory once a minute (and at the start and the end) while typing goes on.
    const pid_t agent = harness.agent().pid();
    std::vector<std::uint64_t> resident{residentKb(agent)};
    std::atomic<bool> typing{true};
    std::thread sampler([&] {
        for (int s = 1; typing; ++s) {
            std::this_thread::sleep_for(1s);
            if (s % 60 == 0)
                resident.push_back(residentKb(agent));
        }
    });
    Soak soak(harness, rate);
    const auto began = std::chrono::steady_clock::now();
    soak.run(seconds, *client, library);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    typing = false;
    sampler.join();

    // Every expected output, then nothing more.
    const Typed& t = soak.typed();
    const auto settled = [&] {
        const Tally& got = soak.tally();
        return got.outputUp[kRemapTarget] == t.remaps && got.outputUp[kCtrl] == t.chords &&
               got.outputUp[kHeld] + got.outputUp[kTapped] == t.longHoldTaps + t.quickHoldTaps + t.uncertainHoldTaps &&
               got.outputUp[kTwice] + got.outputUp[kOnce] >= t.doubles + t.singles + t.uncertainDoubles &&
               got.passedUp[kPlain] + got.outputUp[kPlain] == t.plains;
    };
    vorna::test::waitFor([&] {
        soak.collect();
        return settled();
    });
    std::this_thread::sleep_for(300ms); // anything late or extra comes in now
    soak.collect();
    const Tally& got = soak.tally();
    resident.push_back(residentKb(agent));

    const std::uint64_t expected = 2 * (t.remaps + 2 * t.chords + t.plains + t.quickHoldTaps + t.longHoldTaps +
                                        t.uncertainHoldTaps + t.doubles + t.singles + t.uncertainDoubles);
    std::uint64_t arrived = 0;
    for (int vk = 0; vk < 256; ++vk)
        arrived += got.outputDown[std::size_t(vk)] + got.outputUp[std::size_t(vk)] + got.passedDown[std::size_t(vk)] +
                   got.passedUp[std::size_t(vk)];
    std::cout << "soak: " << elapsed << " s, " << t.events << " physical events (" << std::uint64_t(double(t.events) / elapsed)
              << "/s), " << t.reapplies << " re-applies; outputs expected " << expected << ", arrived " << arrived
              << "; uncertain hold-taps " << t.uncertainHoldTaps << ", doubles " << t.uncertainDoubles << "\nagent RSS (kB):";
    for (std::uint64_t kb : resident)
        std::cout << ' ' << kb;
    std::cout << std::endl;

    // Each key exactly as often as typed; a timed trigger in an uncertain batch may have gone
    // either way, but never got lost.
    for (const UINT vk : {kRemapTarget, kCtrl, kV, kHeld, kTapped, kTwice, kOnce}) {
        EXPECT_EQ(got.outputDown[vk], got.outputUp[vk]) << "key " << vk;
        EXPECT_EQ(got.passedDown[vk] + got.passedUp[vk], 0u) << "key " << vk << " passed physically";
    }
    for (const UINT vk : {kRemapped, kChord, kHoldTap, kDouble})
        EXPECT_EQ(got.passedDown[vk] + got.passedUp[vk] + got.outputDown[vk], 0u) << "key " << vk << " reached the system";
    EXPECT_EQ(got.outputDown[kRemapTarget], t.remaps);
    EXPECT_EQ(got.outputDown[kCtrl], t.chords);
    EXPECT_EQ(got.outputDown[kV], t.chords);
    // A key without a rule reaches the system as typed (or re-sent by the engine behind output
    // it had queued before it).
    EXPECT_EQ(got.passedDown[kPlain] + got.outputDown[kPlain], t.plains);
    EXPECT_EQ(got.passedUp[kPlain] + got.outputUp[kPlain], t.plains);
    EXPECT_GE(got.outputDown[kHeld], t.longHoldTaps);
    EXPECT_GE(got.outputDown[kTapped], t.quickHoldTaps);
    EXPECT_EQ(got.outputDown[kHeld] + got.outputDown[kTapped], t.longHoldTaps + t.quickHoldTaps + t.uncertainHoldTaps);
    // A double press in an uncertain batch gives E once, or F twice.
    EXPECT_GE(got.outputDown[kTwice], t.doubles);
    EXPECT_LE(got.outputDown[kTwice], t.doubles + t.uncertainDoubles);
    EXPECT_EQ(got.outputDown[kOnce], t.singles + 2 * (t.uncertainDoubles - (got.outputDown[kTwice] - t.doubles)));

    harness.session().waitIdle();
    for (UINT vk = 1; vk < 255; ++vk)
        EXPECT_FALSE(harness.driver().isDown(vk)) << "key " << vk << " stayed down";
    const std::optional<QJsonObject> state = client->ask({{"command", "state"}, {"version", 1}});
    ASSERT_TRUE(state);
    const QJsonObject diagnostics = (*state)["diagnostics"].toObject();
    EXPECT_TRUE((*state)["active"].toBool());
    EXPECT_EQ((*state)["error"].toString(), "");
    EXPECT_EQ(diagnostics["hookRecoveries"].toInt(-1), 0) << "healthy hooks were reinstalled";
    EXPECT_EQ(diagnostics["stopReason"].toInt(-1), 0);
    // Flat: no larger at the end than after the first minute, but for allocator noise.
    if (resident.size() >= 3) {
        EXPECT_LE(resident.back(), resident[1] + resident[1] / 20 + 2048) << "the agent's memory grew";
    }
}

} // namespace
