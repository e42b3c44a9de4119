// The chain of our installations alone: what a doubt puts in, what a probe through the spare
// settles, what goes out and what is recovered.
#include "engine/hook_thread/order/hook_chain.h"

#include <gtest/gtest.h>

#include <bitset>

namespace {

using namespace vorna::windows;

constexpr HookKind K = HookKind::Keyboard;
constexpr HookKind M = HookKind::Mouse;

struct Keys final : SystemKeyState {
    std::bitset<256> held;
    bool down(std::uint16_t code) const override { return held.test(code); }
};

// A spare of `kind` put in for a doubt raised at 1000 us, and its probe sent at tick 100.
struct Spare {
    std::uint8_t procedure;
    std::uint32_t tag;
};
Spare spareWithProbe(HookChain& chain, HookKind kind)
{
    chain.doubt(kind, 1000);
    EXPECT_EQ(chain.takePutBacks(), hookBit(kind));
    int makeRoom = -1;
    const std::uint8_t procedure = chain.procedureForPutBack(kind, makeRoom);
    EXPECT_EQ(makeRoom, -1);
    chain.hookPutIn(kind, procedure, 2000);
    EXPECT_EQ(chain.probesDue(), hookBit(kind));
    const std::uint32_t tag = chain.probeTag(kind, 100);
    chain.probeSent(kind, 100, 3000);
    return Spare{procedure, tag};
}

// What each installation does with the probe's two events, and what follows: the one that serves
// swallows its own probe and stays, the spare going; where it never had the first, the system's
// key state tells whether the probe arrived (it went by a lost installation: the spare serves, and
// the kind is recovered once the old one comes out gone) or a hook between kept it (asked again).
TEST(HookChain, AProbeThroughTheSpareSettlesTheDoubt)
{
    const struct {
        const char* what;
        HookKind kind;
        bool serverMeetsIt;
        bool arrived; // the system shows the first event reached it
        bool spareServes;
        bool askedAgain;
    } cases[] = {
        {"the keyboard's installation had it", K, true, false, false, false},
        {"the mouse's installation had it", M, true, false, false, false},
        {"the keyboard's probe reached the system past it", K, false, true, true, false},
        {"the mouse's second move met the spare alone", M, false, true, true, false},
        {"a hook between kept the keyboard's probe", K, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HookChain chain;
        Keys keys;
        const auto [spare, tag] = spareWithProbe(chain, c.kind);
        ASSERT_EQ(int(chain.probeOf(c.kind, tag)), int(ProbeEvent::Current));
        EXPECT_EQ(int(chain.route(c.kind, spare, ProbeEvent::Current, false, &keys)), int(CallRoute::PassUntouched));
        if (c.serverMeetsIt) {
            EXPECT_EQ(int(chain.route(c.kind, 0, ProbeEvent::Current, false, &keys)), int(CallRoute::SwallowProbe))
                << "our own probe reaches no window";
            EXPECT_EQ(chain.toTakeOut(c.kind), 1u << spare) << "the spare goes at once";
            EXPECT_EQ(int(chain.probeOf(c.kind, tag)), int(ProbeEvent::Stale));
            EXPECT_EQ(int(chain.route(c.kind, 0, ProbeEvent::Stale, true, &keys)), int(CallRoute::SwallowProbe));
            EXPECT_FALSE(chain.hookTakenOut(c.kind, spare, false));
            EXPECT_EQ(chain.servingProcedure(c.kind), 0);
            EXPECT_FALSE(chain.routing()) << "one installation of each kind, nothing pending";
            continue;
        }
        keys.held.set(kProbeKey, c.arrived);
        const CallRoute second = chain.route(c.kind, spare, ProbeEvent::Current, true, &keys);
        if (c.askedAgain) {
            EXPECT_EQ(int(second), int(CallRoute::PassUntouched));
            EXPECT_EQ(chain.toTakeOut(c.kind), 0u) << "nothing moves";
            EXPECT_EQ(chain.probesDue(), 0);
            chain.timePassed(100 + kProbeAgainMs);
            EXPECT_EQ(chain.probesDue(), hookBit(c.kind)) << "asked again through the same spare";
            EXPECT_EQ(chain.takePutBacks(), 0);
            continue;
        }
        EXPECT_EQ(int(second), int(CallRoute::PassProbe)) << "the second event goes on: its first reached the system";
        EXPECT_EQ(chain.servingProcedure(c.kind), spare) << "the spare serves";
        EXPECT_EQ(chain.toTakeOut(c.kind), 1u) << "the lost one goes";
        EXPECT_TRUE(chain.recoveryAhead()) << "the user's next event waits for the recovery";
        EXPECT_EQ(int(chain.route(c.kind, spare, ProbeEvent::None, false, &keys)), int(CallRoute::Defer));
        EXPECT_TRUE(chain.hookTakenOut(c.kind, 0, true)) << "the system had dropped it";
        EXPECT_EQ(chain.takeRecoveries(), hookBit(c.kind));
        EXPECT_FALSE(chain.recoveryAhead());
        EXPECT_EQ(int(chain.route(c.kind, spare, ProbeEvent::None, false, &keys)), int(CallRoute::Serve));
    }
}

// A mouse probe's second move met the spare alone, but the old installation comes out still in
// place (a hook between kept the first move): nothing went by unseen, and nothing is recovered.
TEST(HookChain, ARecoveryNeedsTheSystemToSayTheOldOneWasGone)
{
    HookChain chain;
    Keys keys;
    const auto [spare, tag] = spareWithProbe(chain, M);
    ASSERT_EQ(int(chain.probeOf(M, tag)), int(ProbeEvent::Current));
    chain.route(M, spare, ProbeEvent::Current, false, &keys);
    chain.route(M, spare, ProbeEvent::Current, false, &keys);
    EXPECT_FALSE(chain.hookTakenOut(M, 0, false));
    EXPECT_EQ(chain.takeRecoveries(), 0);
    EXPECT_FALSE(chain.recoveryAhead());
}

// A doubt is asked by a probe that goes out after what raised it; one already out before does not
// answer it, and a second spare goes in. A probe never settled is asked again: once an event of the
// user's that came after it reached us, or after a long while with nothing.
TEST(HookChain, ADoubtIsAnsweredOnlyByAProbeSentAfterIt)
{
    HookChain chain;
    spareWithProbe(chain, K); // sent at 3000 us, tick 100
    chain.doubt(K, 2500);
    chain.doubtSince(K, 99);
    EXPECT_EQ(chain.takePutBacks(), 0) << "the probe out asks what happened before it";
    chain.doubt(K, 3500);
    EXPECT_EQ(chain.takePutBacks(), hookBit(K)) << "what happened after it is asked again";

    HookChain lost;
    spareWithProbe(lost, M);
    lost.userEventMet(100);
    EXPECT_EQ(lost.takePutBacks(), 0) << "an event of the probe's own tick may have come before it";
    lost.userEventMet(101);
    EXPECT_EQ(lost.takePutBacks(), hookBit(M)) << "the stream is past the probe";

    HookChain quiet;
    spareWithProbe(quiet, K);
    EXPECT_EQ(quiet.nextDeadline(), 100 + kProbeLostMs);
    quiet.timePassed(100 + kProbeLostMs);
    EXPECT_EQ(quiet.takePutBacks(), hookBit(K));
}

// Probes of an earlier doubt are still ours: what serves swallows them; a release whose press
// reached the system past a lost installation goes on, so that the key never stays down. Another
// copy of the program's probe (a tag this one never sent) is none of ours.
TEST(HookChain, EveryProbeOfOursIsKeptFromTheWindowsAndNoneOfAnothersIs)
{
    HookChain chain;
    chain.setProbeSeed(41);
    Keys keys;
    const std::uint32_t first = spareWithProbe(chain, K).tag;
    EXPECT_EQ(first, 42u);
    chain.route(K, 0, ProbeEvent::Current, false, &keys); // settles: the spare goes
    EXPECT_EQ(int(chain.probeOf(K, first)), int(ProbeEvent::Stale));
    EXPECT_EQ(int(chain.probeOf(K, 7)), int(ProbeEvent::None));
    EXPECT_EQ(int(chain.route(K, 0, ProbeEvent::Stale, false, &keys)), int(CallRoute::SwallowProbe));
    keys.held.set(kProbeKey);
    EXPECT_EQ(int(chain.route(K, 0, ProbeEvent::Stale, true, &keys)), int(CallRoute::PassProbe));
    const std::uint32_t moveTag = chain.probeTag(M, 100);
    EXPECT_EQ(moveTag, 100u ^ 0x80000000u) << "a time stamp no event of ours carries";
    EXPECT_NE(chain.probeTag(M, 100), moveTag) << "two probes of one tick are told apart";
}

// With every procedure in use the oldest installation but the one serving makes room.
TEST(HookChain, PastItsProceduresTheOldestButTheServingOneMakesRoom)
{
    HookChain chain;
    for (std::size_t n = 1; n < kHookProcedures; ++n) {
        int makeRoom = -1;
        EXPECT_EQ(chain.procedureForPutBack(K, makeRoom), n);
        chain.hookPutIn(K, std::uint8_t(n), 0);
    }
    int makeRoom = -1;
    EXPECT_EQ(chain.procedureForPutBack(K, makeRoom), 1);
    EXPECT_EQ(makeRoom, 1) << "the oldest spare, not the first installation, which serves";
}

} // namespace
