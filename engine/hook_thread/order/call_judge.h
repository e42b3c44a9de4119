// Whether the system took a hook call's answer, judged for each call by time, from bounds that hold
// for every event. The system offers an event to a hook and waits for its time-out, then passes the
// event on without it and removes the hook. The offer came after this thread last began to look for
// hook calls without being handed this one, after the hook went in, after the previous call was
// answered (or given up on: a time-out after its own offer), and for the user's own input after it
// arrived; never by a time stamp an injected event carries (its sender's, or the user's first
// arrival for input sent again). The answer reached the system before the next call began or the
// thread ran its own code again. An answer within the time-out by those bounds was surely taken;
// one that took the time-out inside the call itself surely was not, and cost its hook. Readings of
// the clock are in doubt by its grain (platform::kRealTimeGrainUs), and so is the system's own
// time-out. A call in doubt costs at most its own event: the system's key state settles a
// swallowed press or release once the stream has moved past it (a press the system passed on left
// its key down, one taken from this program did not; a release the other way); what it cannot tell
// is sent again (twice down is a repeat, twice up harmless), counted. A later call of the same hook
// shows that the system kept it, and so took every earlier answer. No call of one hook vouches for
// the other.
//
// Facts in: a retrieval began, a call began and was answered, the thread ran, what the key state
// says when asked; out: a judgement of the newest call. Hook thread only.
#pragma once

#include "engine/hook_thread/order/order_terms.h"
#include "platform/real_time.h"

#include <algorithm>
#include <cstdint>

namespace vorna::windows {

namespace order_time {

// How long `to` came after `from`; 0 for a reading not after it.
inline std::uint64_t elapsedUs(std::uint64_t from, std::uint64_t to)
{
    return to > from ? to - from : 0;
}

// How long before `tickMs` an event of this 32-bit time arrived (the time comes round every
// 49.7 days: the two are compared by their difference, as the system compares message times); 0
// for a time not before the tick.
inline std::uint64_t ageMs(std::uint64_t tickMs, std::uint32_t eventTime)
{
    const std::int32_t age = std::int32_t(std::uint32_t(tickMs) - eventTime);
    return age > 0 && std::uint64_t(age) <= tickMs ? std::uint64_t(age) : 0;
}

} // namespace order_time

// The system's hook time-out when its setting is absent.
inline constexpr std::uint32_t kDefaultHookTimeoutMs = 300;
// A setting below this is taken as this: a time-out the clock cannot tell apart from an answer
// at once would put every call in doubt.
inline constexpr std::uint32_t kHookTimeoutFloorMs = 100;

// Where a hook call's event comes from, as far as its time stamp goes.
enum class CallOrigin : std::uint8_t {
    User,     // the user's own input: the system stamped it as it arrived
    Injected, // anything sent (another program's, or this program's): stamped as its sender chose
};

// One hook call as it begins.
struct HookCallFacts {
    HookKind kind = HookKind::Keyboard;
    CallOrigin origin = CallOrigin::User;
    std::uint32_t eventTime = 0; // the event's own time stamp
    std::uint16_t keyState = 0;  // the code the system's key state keeps it under (a key, a button), 0 none
    bool up = false;             // a release
    std::uint64_t tickMs = 0;    // the system tick as the call began
    std::uint64_t nowUs = 0;     // real time as the call began
    std::uint8_t procedure = 0;  // the procedure it came through (see HookChain::route)
};

// The newest hook call, as far as its judgement goes.
struct JudgedCall {
    HookKind kind = HookKind::Keyboard;
    std::uint8_t procedure = 0;
    std::uint32_t installation = 0;
    std::uint64_t offeredAfterUs = 0; // the system offered it no earlier than this
    std::uint64_t enteredUs = 0;
    std::uint64_t answeredUs = 0;
    int heldBackSlot = -1;      // the event it held back, if any
    std::uint16_t keyState = 0; // its key's code in the system's key state, 0 none
    bool up = false;
    bool heldBefore = false;    // the system held that key by what passed the hooks before the call
    bool open = false;          // answered and not judged yet
    bool swallowed = false;
    // Input of its kind went by unseen since: the key state cannot tell what became of it.
    bool keyStateLost = false;
    bool cameBack = false;  // its event is one this program sent, back
    bool probe = false;     // a probe of ours
    bool untouched = false; // passed on untouched: a copy, or a spare's call
    std::uint64_t arrivedTick = 0; // when its event arrived, by the event's time stamp
    bool answered = false;
    bool left = false; // its event has surely left the chain
};

// What the system's key state says of a call in doubt.
enum class Evidence : std::uint8_t { None, Taken, Passed };

// What a judgement found.
struct Judgement {
    CallAnswer answer = CallAnswer::Open; // Open: not settled (yet)
    bool doubt = false;        // the system may have given up on the call, and so removed its hook
    bool askKeyState = false;  // only the key state can settle it now (CallJudge::byKeyState)
    bool sentAgain = false;    // the key state cannot tell: what it held back is sent again (counted)
    bool pressInDoubt = false; // a mapped press nothing can send again: looked at once the key state can tell
};

class CallJudge {
public:
    // The system's hook time-out as the system applies it.
    void setTimeout(std::uint32_t milliseconds) { m_timeoutUs = std::uint64_t(milliseconds) * 1000; }
    std::uint64_t timeoutUs() const { return m_timeoutUs; }
    const JudgedCall& call() const { return m_call; }

    // The hook thread begins to look for hook calls (a retrieval): every call offered before it
    // began is served in it, so a call served in a later one was offered after this one began.
    void retrievalBegan(std::uint64_t nowUs)
    {
        m_offerFloorUs = m_retrievalUs;
        m_retrievalUs = nowUs;
    }
    // A call of `kind` through `installation` begins at `nowUs`: the one before it is judged, as
    // the stream has moved past it (a later call of the same hook settles it as taken).
    Judgement nextCall(HookKind kind, std::uint32_t installation, std::uint64_t nowUs)
    {
        if (m_call.kind == kind && m_call.installation == installation)
            return settle(CallAnswer::Taken, m_call.answeredUs);
        return judge(nowUs, true);
    }
    // The call is placed in time: offered after the bounds above; through an installation that
    // went in at `installedUs`; its key `keyState` (0: none, or a probe's, which only its timing
    // judges), which the system held before it where `heldBefore`.
    inline void began(const HookCallFacts& facts, std::uint8_t procedure, std::uint32_t installation,
                      std::uint64_t installedUs, std::uint16_t keyState, bool heldBefore, bool probe);
    // The call answers; returns it.
    const JudgedCall& answered(bool swallowed, std::uint64_t nowUs)
    {
        m_call.answeredUs = nowUs;
        m_call.answered = true;
        m_call.open = true; // every call is judged: a call the system gave up on cost its hook
        m_call.swallowed = swallowed;
        return m_call;
    }
    // The thread runs its own code again at `nowUs`: a call in doubt is judged once the stream is
    // surely past it (`streamMovedOn`: a later call began).
    Judgement judge(std::uint64_t nowUs, bool streamMovedOn)
    {
        if (!m_call.open)
            return {};
        // Nearly every call: answered at once, well within the time-out of its offer.
        const std::uint64_t grain = 2 * platform::kRealTimeGrainUs; // the readings' and the system's own
        const std::uint64_t inside = order_time::elapsedUs(m_call.enteredUs, m_call.answeredUs);
        const std::uint64_t now = std::max(nowUs, m_call.answeredUs);
        if (inside + grain < m_timeoutUs && order_time::elapsedUs(m_call.offeredAfterUs, now) + grain <= m_timeoutUs)
            return settle(CallAnswer::Taken, m_call.answeredUs);
        return judgeInDoubt(nowUs, streamMovedOn);
    }
    // What the key state says settles the call (askKeyState).
    Judgement byKeyState(Evidence evidence);
    // Taken, whatever it was: nothing will judge it any more (the hooks are going).
    Judgement settleTaken() { return m_call.open ? settle(CallAnswer::Taken, m_call.answeredUs) : Judgement{}; }
    // The thread ran at `nowUs`: any hook behind ours has had its time-out, the event is through.
    void threadRan(std::uint64_t nowUs)
    {
        if (nowUs >= m_call.answeredUs + m_timeoutUs + 2 * platform::kRealTimeGrainUs)
            m_call.left = true;
    }

    // What became of the call's event, as the order keeping finds it.
    void heldBack(int slot) { m_call.heldBackSlot = slot; }
    void cameBack() { m_call.cameBack = true; }
    void untouched() { m_call.untouched = true; }
    // Input of `kind` went by unseen: the key state cannot tell a call of that kind any more.
    void keyStateLost(HookKind kind)
    {
        if (m_call.open && m_call.kind == kind)
            m_call.keyStateLost = true;
    }
    // Whether the newest call's event, of the key `code`, may still be on its way to the system:
    // its answer is in our records before the system applies it.
    bool eventOnItsWay(std::uint16_t code) const { return code == m_call.keyState && m_call.answered && !m_call.left; }
    // Whether the newest call's event is a release of `code` that came back and passed, and may
    // still be on its way through hooks behind ours until the time-out since its answer.
    bool releaseBackOnItsWay(std::uint16_t code, std::uint64_t nowUs) const
    {
        return m_call.cameBack && m_call.up && !m_call.swallowed && m_call.keyState == code &&
               order_time::elapsedUs(m_call.answeredUs, nowUs) <= m_timeoutUs + 2 * platform::kRealTimeGrainUs;
    }

private:
    Judgement judgeInDoubt(std::uint64_t nowUs, bool streamMovedOn);
    Judgement settle(CallAnswer answer, std::uint64_t nextOfferAfterUs);
    // The next call was offered once this one was answered, or once the system gave up on it.
    std::uint64_t answeredOrGivenUp() const
    {
        return std::min(m_call.answeredUs,
                        m_call.offeredAfterUs + std::max(m_timeoutUs, platform::kRealTimeGrainUs) - platform::kRealTimeGrainUs);
    }

    std::uint64_t m_timeoutUs = std::uint64_t(kDefaultHookTimeoutMs) * 1000;
    JudgedCall m_call;                    // the newest call
    std::uint64_t m_nextOfferAfterUs = 0; // the next call is offered no earlier than this
    std::uint64_t m_retrievalUs = 0;      // when the thread last began to look for hook calls
    std::uint64_t m_offerFloorUs = 0;     // when it began to look the time before: calls now were offered after
};

inline void CallJudge::began(const HookCallFacts& facts, std::uint8_t procedure, std::uint32_t installation,
                             std::uint64_t installedUs, std::uint16_t keyState, bool heldBefore, bool probe)
{
    std::uint64_t offeredAfter = std::max({m_offerFloorUs, m_nextOfferAfterUs, installedUs});
    const std::uint64_t age = order_time::ageMs(facts.tickMs, facts.eventTime);
    if (facts.origin == CallOrigin::User && age * 1000 + platform::kRealTimeGrainUs <= facts.nowUs) {
        // The user's input came at its own time, to within a step of the tick.
        offeredAfter = std::max(offeredAfter, facts.nowUs - age * 1000 - platform::kRealTimeGrainUs);
    }
    m_call.kind = facts.kind;
    m_call.procedure = procedure;
    m_call.installation = installation;
    m_call.offeredAfterUs = std::min(offeredAfter, facts.nowUs);
    m_call.enteredUs = m_call.answeredUs = facts.nowUs;
    m_call.heldBackSlot = -1;
    m_call.keyState = keyState;
    m_call.probe = probe;
    m_call.up = facts.up;
    m_call.heldBefore = heldBefore;
    m_call.arrivedTick = facts.tickMs - age;
    m_call.open = m_call.swallowed = m_call.keyStateLost = m_call.cameBack = m_call.untouched = m_call.left =
        m_call.answered = false;
}

inline Judgement CallJudge::settle(CallAnswer answer, std::uint64_t nextOfferAfterUs)
{
    m_call.open = false;
    m_nextOfferAfterUs = nextOfferAfterUs;
    Judgement judgement;
    judgement.answer = answer;
    return judgement;
}

} // namespace vorna::windows
