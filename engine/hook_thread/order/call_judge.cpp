#include "engine/hook_thread/order/call_judge.h"

namespace vorna::windows {

using order_time::elapsedUs;
using platform::kRealTimeGrainUs;

Judgement CallJudge::judgeInDoubt(std::uint64_t nowUs, bool streamMovedOn)
{
    const JudgedCall& call = m_call;
    const std::uint64_t grain = 2 * kRealTimeGrainUs; // the readings' and the system's own
    const std::uint64_t inside = elapsedUs(call.enteredUs, call.answeredUs);
    const std::uint64_t now = std::max(nowUs, call.answeredUs);
    // Readings compared in their order only: a time before another counts as no time after it.
    if (inside >= m_timeoutUs + grain) {
        // The call itself outlasted the time-out: the system passed the event on, and removed the
        // hook, which a probe shows.
        Judgement judgement = settle(CallAnswer::Passed, answeredOrGivenUp());
        judgement.doubt = true;
        return judgement;
    }
    // Other calls it kept waiting are the thread's to tell (a stand-still).
    const bool aboutTheTimeOut = inside + grain >= m_timeoutUs;
    // Judged as of now at the earliest: a reading older than the answer says nothing of the system.
    if (elapsedUs(call.offeredAfterUs, now) + grain <= m_timeoutUs) {
        Judgement judgement = settle(CallAnswer::Taken, call.answeredUs);
        judgement.doubt = aboutTheTimeOut;
        return judgement;
    }
    // In doubt. An event that passed goes on either way, and so does a probe: nothing to settle,
    // but its installation may be gone.
    if (!call.swallowed || call.probe) {
        Judgement judgement = settle(CallAnswer::Taken, answeredOrGivenUp());
        judgement.doubt = true;
        return judgement;
    }
    // The key state shows the system's decision once the event has left the stream: when a later
    // call began, or surely once any hook behind this one has had its own time-out.
    Judgement judgement;
    judgement.doubt = aboutTheTimeOut;
    judgement.askKeyState = streamMovedOn || now >= call.answeredUs + m_timeoutUs + grain;
    return judgement;
}

Judgement CallJudge::byKeyState(Evidence evidence)
{
    switch (evidence) {
    case Evidence::Taken:
        return settle(CallAnswer::Taken, m_call.answeredUs);
    case Evidence::Passed: {
        Judgement judgement = settle(CallAnswer::Passed, answeredOrGivenUp());
        judgement.doubt = true; // the system gave up on it, and so removed the hook
        return judgement;
    }
    case Evidence::None:
        break;
    }
    // Sent again: a press twice is a repeat, a release twice harmless; never one lost.
    const bool pressInDoubt = m_call.heldBackSlot < 0 && !m_call.up && m_call.keyState != 0 && !m_call.heldBefore;
    Judgement judgement = settle(CallAnswer::Taken, answeredOrGivenUp());
    judgement.sentAgain = true;
    judgement.doubt = true;
    judgement.pressInDoubt = pressInDoubt;
    return judgement;
}

} // namespace vorna::windows
