// The order of the thread's steps on our installations, outside any hook call. One round goes:
// installations out (the chain's), presses the system passed on let go, a recovery, spares in
// (where every procedure is in use, the oldest but the serving one goes first to make room), the
// calls waiting at older installations served, probes out. A recovery reads the key state after
// the presses passed on are on their way up; no spare goes in and no probe out while the thread
// stops; a spare the system refuses ends the round for good. What each step is for comes from the
// chain; the two steps that belong to other parts (what to let go, what to recover) the round
// only places, and the coordinator fills them or skips them.
#pragma once

#include "engine/hook_thread/order/hook_chain.h"
#include "engine/hook_thread/order/moments.h"

#include <cstdint>

namespace vorna::windows {

class HookStepRound {
public:
    explicit HookStepRound(HookChain& chain) : m_chain(chain) {}

    // The next step at `tickMs`: LetGo and Recover come without their contents, to be filled
    // where there is something, else skipped by asking again. None ends the round.
    HookStep next(HookWork work, std::uint64_t tickMs);
    // How a step went (the chain learns of spares in and probes out).
    void done(const HookStep& step, const HookStepDone& done);

private:
    HookStep takeOut(HookKind kind, std::uint16_t procedures, std::uint64_t tickMs) const;

    enum class Phase : std::uint8_t { TakeOut, LetGo, Recover, PutIn, ServeCalls, SendProbes, Over };
    HookChain& m_chain;
    Phase m_phase = Phase::TakeOut;
    std::uint8_t m_putBacksLeft = 0; // kinds whose spare is still to go in this round
    std::uint8_t m_probesLeft = 0;   // kinds whose probe is still to go this round
    bool m_putInDone = false;        // a spare went in this round
    int m_putInProcedure = -1;       // the procedure chosen for the next spare, once room was made
};

} // namespace vorna::windows
