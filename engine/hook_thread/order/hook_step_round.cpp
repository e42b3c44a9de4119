/*
 * Steps the hook thread through a round of work on its installations, one step for each call to
 * next. The phases run TakeOut, LetGo, Recover, PutIn, ServeCalls and SendProbes, then start again
 * at TakeOut. A step left with no kind ends the round. The phase and the per-round fields last
 * between calls, so each PutIn step must be reported through done before next can move on to the
 * next spare. Of the reported outcomes, only spares put in and probes sent reach the chain, and a
 * refused spare parks the round at Over.
 */
#include "engine/hook_thread/order/hook_step_round.h"

#include <bit>

namespace vorna::windows {

namespace {
constexpr HookKind kKinds[] = {HookKind::Mouse, HookKind::Keyboard};
}

HookStep HookStepRound::takeOut(HookKind kind, std::uint16_t procedures, std::uint64_t tickMs) const
{
    HookStep step;
    step.tickMs = tickMs;
    step.kind = HookStep::Kind::TakeOut;
    step.hook = kind;
    // Only the lowest set bit goes out: for procedures 0b0110 this picks procedure 1. The phase
    // stays put, so later calls offer whatever is still to take out.
    step.procedure = std::uint8_t(std::countr_zero(unsigned(procedures)));
    return step;
}

HookStep HookStepRound::next(HookWork work, std::uint64_t tickMs)
{
    HookStep step;
    step.tickMs = tickMs;
    if (work == HookWork::Teardown) {
        for (const HookKind kind : kKinds) {
            // Teardown takes out every installed procedure of a kind except its serving one:
            // installed 0b1011 with serving procedure 1 leaves 0b1001 to take out.
            const auto out = std::uint16_t(m_chain.installed(kind) & ~(1u << m_chain.servingProcedure(kind)));
            if (out != 0)
                return takeOut(kind, out, tickMs);
        }
        return step;
    }
    switch (m_phase) {
    case Phase::TakeOut:
        for (const HookKind kind : kKinds) {
            if (const std::uint16_t out = m_chain.toTakeOut(kind); out != 0)
                return takeOut(kind, out, tickMs);
        }
        m_phase = Phase::LetGo;
        [[fallthrough]];
    case Phase::LetGo:
        m_phase = Phase::Recover;
        step.kind = HookStep::Kind::LetGo;
        return step;
    case Phase::Recover:
        m_phase = Phase::PutIn;
        m_putBacksLeft = 0;
        m_putInDone = false;
        m_putInProcedure = -1;
        step.kind = HookStep::Kind::Recover;
        return step;
    case Phase::PutIn:
        if (work == HookWork::Stopping)
            break;
        // The chain's put-backs are fetched once per round, only before any spare went in and
        // while no procedure is already chosen.
        if (!m_putInDone && m_putBacksLeft == 0 && m_putInProcedure < 0)
            m_putBacksLeft = m_chain.takePutBacks();
        for (const HookKind kind : kKinds) {
            if ((m_putBacksLeft & hookBit(kind)) == 0)
                continue;
            step.hook = kind;
            // The chosen procedure is kept across the take-out that makes room for it, so the next
            // call puts the spare in without choosing again.
            if (m_putInProcedure < 0) {
                int makeRoom = -1;
                m_putInProcedure = m_chain.procedureForPutBack(kind, makeRoom);
                if (makeRoom >= 0)
                    return takeOut(kind, std::uint16_t(1u << makeRoom), tickMs);
            }
            step.kind = HookStep::Kind::PutIn;
            step.procedure = std::uint8_t(m_putInProcedure);
            return step;
        }
        m_phase = Phase::ServeCalls;
        [[fallthrough]];
    case Phase::ServeCalls:
        m_phase = Phase::SendProbes;
        m_probesLeft = m_chain.probesDue();
        // Waiting calls are served only when a spare went in this round; otherwise the round goes
        // straight on to the probes.
        if (m_putInDone) {
            step.kind = HookStep::Kind::ServeCalls;
            return step;
        }
        [[fallthrough]];
    case Phase::SendProbes:
        for (const HookKind kind : kKinds) {
            if ((m_probesLeft & hookBit(kind)) == 0)
                continue;
            m_probesLeft = std::uint8_t(m_probesLeft & ~hookBit(kind));
            // The chain is asked again, because a step taken since this round began may have made
            // that probe no longer due.
            if ((m_chain.probesDue() & hookBit(kind)) == 0)
                continue;
            step.kind = HookStep::Kind::SendProbe;
            step.hook = kind;
            step.tag = m_chain.probeTag(kind, tickMs);
            return step;
        }
        break;
    case Phase::Over:
        break;
    }
    m_phase = Phase::TakeOut; // the round is over
    return step;
}

void HookStepRound::done(const HookStep& step, const HookStepDone& done)
{
    switch (step.kind) {
    case HookStep::Kind::PutIn:
        m_putInProcedure = -1;
        if (!done.ok) {
            // The system refused it: the thread stops, and nothing more goes in or out.
            m_putBacksLeft = 0;
            // Over leads next to an empty step every time until a teardown.
            m_phase = Phase::Over;
            break;
        }
        m_chain.hookPutIn(step.hook, step.procedure, done.nowUs);
        m_putBacksLeft = std::uint8_t(m_putBacksLeft & ~hookBit(step.hook));
        m_putInDone = true;
        break;
    case HookStep::Kind::SendProbe:
        if (done.ok)
            m_chain.probeSent(step.hook, step.tickMs, done.nowUs);
        break;
    default:
        break;
    }
}

} // namespace vorna::windows
