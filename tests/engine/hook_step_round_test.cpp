// The order of the thread's steps on our installations: what goes first, what a stop leaves out,
// and how a spare the system refuses ends the round.
#include "engine/hook_thread/order/hook_step_round.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vorna::windows;

constexpr HookKind K = HookKind::Keyboard;
constexpr HookKind M = HookKind::Mouse;

// Takes the round's steps until it ends, as the thread would (every spare goes in unless
// `refuseSpares`), and writes them down.
std::string takeRound(HookChain& chain, HookStepRound& round, HookWork work, bool refuseSpares = false)
{
    // The names are indexed by the step kind's value, so their order has to follow the kinds' own
    // order; SendProbe prints as "Probe".
    static const char* const kNames[] = {"None", "TakeOut", "LetGo", "Recover", "PutIn", "Serve", "Probe"};
    std::string steps;
    // A round that never returns None stops after 40 steps and ends in " (no end)", so the test
    // fails instead of hanging.
    for (int guard = 0; guard < 40; ++guard) {
        const HookStep step = round.next(work, 100);
        if (step.kind == HookStep::Kind::None)
            return steps;
        if (!steps.empty())
            steps += ' ';
        steps += kNames[int(step.kind)];
        HookStepDone done;
        done.nowUs = 5000;
        switch (step.kind) {
        case HookStep::Kind::TakeOut:
            steps += std::string(step.hook == K ? ":K" : ":M") + std::to_string(step.procedure);
            // The chain learns of the removal before the step is reported done, as it would from
            // the thread.
            chain.hookTakenOut(step.hook, step.procedure, false);
            break;
        case HookStep::Kind::PutIn:
            steps += std::string(step.hook == K ? ":K" : ":M") + std::to_string(step.procedure);
            // A refused spare is reported as a failed PutIn through `done.ok`.
            done.ok = !refuseSpares;
            break;
        case HookStep::Kind::SendProbe:
            steps += step.hook == K ? ":K" : ":M";
            break;
        default:
            break;
        }
        // Every step is reported done before the round is asked for the next one.
        round.done(step, done);
    }
    return steps + " (no end)";
}

TEST(HookStepRound, StepsGoInTheirOrderAndAStopPutsNothingIn)
{
    const struct {
        const char* what;
        HookWork work;
        bool refuse;
        const char* steps;
    } cases[] = {
        {"both kinds doubted", HookWork::Due, false, "LetGo Recover PutIn:M1 PutIn:K1 Serve Probe:M Probe:K"},
        {"the thread stops", HookWork::Stopping, false, "LetGo Recover"},
        {"the system refuses the first spare", HookWork::Due, true, "LetGo Recover PutIn:M1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HookChain chain;
        HookStepRound round(chain);
        // Both kinds are doubted before the round starts, so each case begins from the same chain
        // state.
        chain.doubt(K, 1000);
        chain.doubt(M, 1000);
        EXPECT_EQ(takeRound(chain, round, c.work, c.refuse), c.steps);
        if (c.refuse) {
            // This second round accepts every spare.
            EXPECT_EQ(takeRound(chain, round, c.work), "LetGo Recover") << "a new round begins from the start";
        }
    }
}

TEST(HookStepRound, TeardownTakesOutEveryInstallationButTheServingOne)
{
    HookChain chain;
    HookStepRound round(chain);
    for (std::size_t n = 1; n < 4; ++n) {
        int makeRoom = -1;
        // Each pass puts in the procedure the chain offers for a put-back, three in all;
        // `makeRoom` is only the call's out parameter.
        chain.hookPutIn(K, std::uint8_t(chain.procedureForPutBack(K, makeRoom)), 0);
    }
    EXPECT_EQ(takeRound(chain, round, HookWork::Teardown), "TakeOut:K1 TakeOut:K2 TakeOut:K3");
    // `installed` is a bit mask per procedure, so only the serving procedure's bit may remain.
    EXPECT_EQ(chain.installed(K), 1u << chain.servingProcedure(K));
}

} // namespace
