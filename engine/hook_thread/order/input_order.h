// Keeping input in the order it happened. The engine's output for an event leaves after the hook
// call that produced it has returned, and SendInput puts it at the end of the system's input
// stream, behind whatever input was already waiting there. So while output of the engine is
// queued, or sent and not yet back through its own hooks, or a trigger it waits for is still
// undecided, an event that would pass is held back: swallowed, and sent again behind that output.
// Everything sent again carries the program's marker like its own output (another program's
// input keeps a mark of its own); which of the two a returning event is, the order keeping knows
// from its own records of what it sent, in which order.
//
// A coordinator over parts that do not touch each other, each deciding one thing from its own
// facts:
// - CallJudge (call_judge.h): whether the system took a hook call's answer;
// - HookChain (hook_chain.h): our installations in the chain, their spares and probes;
// - HookDoubts (hook_doubts.h): what raises a doubt about a hook, and the key state as a witness;
// - HookStepRound (hook_step_round.h): the order of the thread's steps on our installations;
// - OutputQueue (output_queue.h): what waits to go, and the places kept for undecided triggers;
// - HeldBackStore (held_back_store.h): input held back or deferred, until its call is judged;
// - HeldBackPlacement (held_back_placement.h): where that input goes in the queue, within bounds;
// - Returns (returns.h): what was sent and is still out, until it comes back or is given up;
// - loss_ups.h: what a loss of our hooks leaves down, and the up that goes behind each.
// This class takes the moments of the hook thread (a hook call and its answer, a pass of the loop,
// a send and its result, a timer, a reset or a stop; what is said at each is in moments.h), asks
// the parts, and says what to do. What passes out of order past any bound is counted in
// `orderOverflows`, and the mappings stay in force. Hook thread only, no allocation, no system
// calls.
#pragma once

#include "core/input_id.h"
#include "engine/hook_thread/order/call_judge.h"
#include "engine/hook_thread/order/held_back_placement.h"
#include "engine/hook_thread/order/held_back_store.h"
#include "engine/hook_thread/order/hook_chain.h"
#include "engine/hook_thread/order/hook_doubts.h"
#include "engine/hook_thread/order/hook_step_round.h"
#include "engine/hook_thread/order/loss_ups.h"
#include "engine/hook_thread/order/moments.h"
#include "engine/hook_thread/order/output_queue.h"
#include "engine/hook_thread/order/returns.h"
#include "engine/hook_thread/order/sent_input.h"
#include "engine/mapping/output_batch.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

class OrderView;

class InputOrder {
public:
    using Leave = windows::Leave;

    // `overflows` counts what passed out of order (the backend's `orderOverflows`).
    explicit InputOrder(std::atomic<std::uint64_t>& overflows);

    // ---- The thread starts: where the key state is read (what the system holds down now is the
    // starting point), the probes' first tag (two copies of the program tell theirs apart), and the
    // system's hook time-out as it applies it.
    void started(const SystemKeyState* keyState, std::uint32_t probeSeed, std::uint32_t hookTimeoutMs)
    {
        m_doubts.setKeyState(keyState);
        m_chain.setProbeSeed(probeSeed);
        m_judge.setTimeout(hookTimeoutMs);
    }

    // ---- Hook calls and their judgement
    // The hook thread begins to look for hook calls (CallJudge::retrievalBegan).
    void retrievalBegan(std::uint64_t nowUs) { m_judge.retrievalBegan(nowUs); }
    // A hook call begins, and enters here once: the call before it is judged (the stream has
    // moved past it), and what this call's event is, and what to do with it, is decided from its
    // facts: a copy of an event one of our installations had already, or a spare's call (passed
    // untouched); this program's own output or input it sent again, back (passed as its own);
    // the user's input or another program's, new or deferred and back, to be handled now or
    // deferred behind a recovery or behind input deferred before it. Who is to let go of the key
    // of a deferred event is part of the decision.
    [[gnu::always_inline]] inline CallDecision beginCall(const HookCall& call);
    // The call answers: whether it swallowed its event, and the real time as it returns.
    inline void callAnswered(bool swallowed, std::uint64_t nowUs);
    // The hook thread runs its own code again: every call that returned before is judged, a call
    // in doubt once the stream is surely past it. Returns whether hook steps wait.
    bool threadRan(std::uint64_t nowUs)
    {
        if (m_judge.call().open)
            apply(m_judge.judge(nowUs, false));
        m_judge.threadRan(nowUs);
        if (m_heldBack.awaitingProbe())
            settleAwaitedProbes(nowUs >= m_awaitingSinceUs + kAwaitProbeUs);
        return hookWorkDue();
    }
    // The thread was kept from its hooks for `shownUs` as its clock shows, in a wait of `spanUs`
    // since it last looked for hook calls, ending at `endedUs`: near the system's time-out, both
    // kinds are in doubt, and their spares and probes go at once (returns whether steps wait).
    bool stoodStill(std::uint64_t shownUs, std::uint64_t spanUs, std::uint64_t endedUs);
    // A pass of the thread's loop: the time-out setting, what the time gives up, and what reached
    // the system past our hooks raises its doubts (evidence only raises a doubt; a spare and a probe
    // through it settle it, outside any hook call).
    PassAnswer passed(const LoopPass& pass);
    // The next step on our installations, in the order they must go: installations out, presses
    // passed on let go, a recovery, spares in, waiting calls served, probes out; None ends the
    // round. While a recovery's step is out, what it sends goes ahead of the input deferred for it.
    // A recovery is planned as of `nowUs` (RecoveryPlan).
    HookStep nextHookStep(HookWork work, std::uint64_t tickMs, std::uint64_t nowUs);
    void hookStepDone(const HookStep& step, const HookStepDone& done);
    // A user's release came whose press no hook call brought: where something waited, the system
    // passed that press on by itself (a call it gave up on), ahead of it (counted).
    void pressWentByUnseen()
    {
        if (awaiting())
            countUnordered();
    }

    // ---- Holding back and returns
    // The event of the current hook call would pass (its record, its engine input and phase, the
    // key the system sees): it passes; or, where `mayHold` (the engine let it pass and a hook
    // brought it) and output is queued or out or a trigger undecided ahead of it, it is held
    // back, queued to be sent again behind that; or it is dropped, a release whose held-back
    // press never reached the system (a repeat reaches it as a press: its release goes again).
    // Past a bound it passes, counted. `trackedRelease` receives the key the system sees of a
    // held-back release the output side keeps, else 0.
    Passage wouldPass(const HookRecord& record, core::InputId input, core::InputId system, std::uint8_t phase,
                      bool mayHold, core::InputId& trackedRelease)
    {
        // Most events pass: nothing dropped waits for its release, and nothing is ahead of them.
        if (!m_heldBack.dropsAny() && (!mayHold || !record.present() || !awaiting()))
            return Passage::Pass;
        return passageOf(record, input, system, phase, mayHold, trackedRelease);
    }
    // ---- What was sent
    // A held-back event's turn to go out: it waits while its call is not judged; it leaves the
    // store when its call was judged, to be sent, or not where the system passed it on itself or
    // its press never reached the system.
    HeldBackTurn depart(const core::OutputEvent& event)
    {
        HeldBackTurn turn;
        turn.leave = m_heldBack.leave(std::size_t(event.resend) - 1, turn.departure);
        if (turn.leave == Leave::PassedOn)
            turn.pressOut = m_returns.pressOut(event.input);
        return turn;
    }
    // What was sent, or failed, or where a batch taken stopped. The engine's own event goes
    // unremembered past its ring's bound: input after it may then pass ahead of it, counted.
    [[gnu::always_inline]] void sent(const SendReport& report)
    {
        switch (report.kind) {
        case SendReport::Kind::Own:
            if (!m_returns.ownSent(*report.input))
                countUnordered();
            return;
        case SendReport::Kind::HeldBack:
            m_returns.heldBackSent(report.departure.entry->signature, report.departure.entry->again);
            return;
        case SendReport::Kind::HeldBackFailed:
            m_heldBack.sendFailed(*report.departure.entry);
            return;
        case SendReport::Kind::Stopped:
            m_queue.putBackRest(*report.batch, report.from);
            return;
        case SendReport::Kind::FlushEnded:
            // What a hook call sent is stamped by the next reading, the loop's or the next call's,
            // as a reading of its own would cost every call a clock. A late reading only makes the
            // input after it wait for a return that may be lost.
            if (m_returns.sentSinceStamped())
                m_returns.sentBy(report.tickMs);
            return;
        }
    }

    // ---- The output queue
    // Where the engine's `batch` goes: at once where `mayGoNow` (not inside a hook call) and
    // nothing waits ahead of it, else queued behind what is queued (recorded as `record` says),
    // or where an undecided trigger's outcome belongs; while a recovery runs, ahead of the input
    // deferred for it. `flushing`: the output side is sending the queue now. Placed Ahead, what
    // goes is `ahead`: the queued presses of the keys it releases, taken out of the queue (sent
    // after it, a press would leave its key down), then its own events.
    Placement place(const core::OutputBatch& batch, bool mayGoNow, const QueuedRecord& record, bool flushing,
                    core::OutputBatch& ahead)
    {
        if (m_recovering && m_placement.aheadOfDeferred(batch, record))
            return Placement{Placement::Kind::Queued, false};
        const Placement placement = m_queue.place(batch, mayGoNow, record, flushing);
        if (placement.kind == Placement::Kind::Ahead) {
            countUnordered();
            m_queue.goesAhead(batch, ahead);
        }
        return placement;
    }
    // The batch that goes out next, taken off the queue.
    NextBatch nextBatch()
    {
        NextBatch next;
        next.entry = m_queue.takeHead(next.waits);
        return next;
    }
    // Triggers not yet decided: what arrives meanwhile waits for their outcomes, each in a place
    // of its own, in the order they began, ahead of that input; without room the input goes ahead
    // of them, as it always could (counted). A decided trigger's outcome takes its place while it
    // is replayed; a loss of one kind lets go of that kind's triggers only.
    TriggerAnswer triggers(const TriggerMoment& moment)
    {
        TriggerAnswer answer;
        switch (moment.kind) {
        case TriggerMoment::Kind::InputArrived:
            if (!m_queue.inputWhileUndecided(moment.triggers, moment.count))
                countUnordered();
            return answer;
        case TriggerMoment::Kind::OutcomeBegins:
            answer.placed = m_queue.outcomeBegins(moment.slot);
            return answer;
        case TriggerMoment::Kind::OutcomeEnds:
            m_queue.outcomeEnds();
            break;
        case TriggerMoment::Kind::LetGo:
            m_queue.triggersLetGo(moment.which);
            break;
        }
        answer.wakes = m_queue.size() > 0;
        return answer;
    }

    // ---- Resets and the stop
    // What a reset keeps of the queue; `holds(input)`: the output side holds that key, and its
    // release stays.
    template <typename Holds>
    ResetDone reset(const QueueReset& reset, Holds&& holds);
    // The hooks are about to go, and nothing will judge what waits any more: open calls were
    // taken, and held-back input still queued goes out only as whole presses and releases (a press
    // whose release has not been held back yet would come back up ahead of it once the hooks are
    // gone: it is dropped with that release, counted). A mapping's own output stays. Once they are
    // gone, what is still out may be overtaken by input that now passes them directly; it is
    // counted and forgotten.
    void stop(HooksStop stage);

    // What the thread and the output side read between the moments (order_view.h).
    OrderView view() const;

private:
    // Whether output is queued or out, or a trigger undecided: an event that would pass now would
    // reach the system ahead of it.
    bool awaiting() const { return (m_queue.size() | m_returns.size()) != 0; }
    bool deferring() const { return m_heldBack.deferredHeld() + m_returns.deferredOut() != 0; }
    // Nearly always nothing: the chain asks no call to route, so it has no work either.
    bool hookWorkDue() const { return (m_chain.routing() && m_chain.workDue()) || m_doubts.passedPressesDue(); }
    // The next time the thread must wake for order keeping (a tick), or 0.
    std::uint64_t nextDeadline() const;
    // The thread woke at `tickMs`: what was sent is in the stream by then, and what has stood out
    // for too long is given up.
    void timePassed(std::uint64_t tickMs);
    // The agent's look at the hooks, off the hook path: input that arrived at `lastInputTick`
    // reached the system after the last call any installation of ours served.
    void inputWentByUnseen(std::uint64_t lastInputTick, std::uint64_t nowUs);
    // The thread's look at the system (`tickMs`, `nowUs`): the system's last input (`lastInputTick`,
    // 0 unread) and raw keys against what our calls had, and now and then the key state. Not what an
    // elevated window in front has (`elevated`), which no hook of ours sees: its key state is taken
    // as it is.
    void lookAtTheSystem(std::uint64_t tickMs, std::uint64_t lastInputTick, bool elevated, std::uint64_t nowUs);
    // The installation of `kind` through `procedure` is out; `wasGone`: the system had removed it
    // already. Where it served its kind when a probe showed it gone, what it missed is recovered
    // (takeHooksToRecover).
    void hookTakenOut(HookKind kind, std::uint8_t procedure, bool wasGone);
    // The kinds that missed input, whose held inputs the thread reads again and whose engine state
    // it resets, after the call (bits of hookBit); ups go behind the deferred presses of those
    // kinds that may stay down (upsBehindDeferredPresses).
    std::uint8_t takeHooksToRecover();
    // Keys of ours whose release is on its way as of `nowUs` (RecoveryPlan::releasesOnTheirWay).
    std::bitset<256> releasesOnTheirWay(std::uint64_t nowUs) const;
    // A hook call begins: the call before it is judged, and the call is placed in time. `probe`:
    // its event is a probe of ours.
    inline void callBegan(const HookCallFacts& facts, bool probe);
    // What a call does where the chain, a probe, something of ours out or deferred input has a say.
    [[gnu::noinline]] CallDecision decideCall(const HookCall& call, ProbeEvent probe);
    // Carries out a judgement of the newest call: asks the key state where only it can tell,
    // raises the doubt, counts what is sent again, and settles what the call held back. Nearly
    // every one is a call taken with nothing in doubt, settled here.
    void apply(const Judgement& judgement)
    {
        if (judgement.doubt || judgement.askKeyState || judgement.sentAgain || judgement.pressInDoubt ||
            judgement.answer == CallAnswer::Passed)
            applyInDoubt(judgement);
        else if (judgement.answer == CallAnswer::Taken && m_judge.call().heldBackSlot >= 0)
            answerHeldBack(CallAnswer::Taken);
    }
    // The newest call's held-back event is judged `answer`.
    void answerHeldBack(CallAnswer answer)
    {
        m_heldBack.answer(std::size_t(m_judge.call().heldBackSlot), answer);
        if (answer == CallAnswer::Taken && m_chain.routing()) [[unlikely]]
            takenInDoubt();
    }
    // It was judged taken while the chain has work: a press taken while its hook is in doubt waits
    // for the probe (HeldBackStore::awaitProbeOfPress).
    [[gnu::noinline]] void takenInDoubt();
    void applyInDoubt(Judgement judgement);
    Evidence keyStateEvidence(const JudgedCall& call) const;
    // Held-back events whose call the key state read as taken, and presses taken while their hook
    // is in doubt, wait for the probe of their kind (HeldBackStore::awaitProbe), at most this long.
    static constexpr std::uint64_t kAwaitProbeUs = 1'000'000;
    void awaitingFrom(std::uint64_t nowUs)
    {
        if (!m_heldBack.awaitingProbe())
            m_awaitingSinceUs = nowUs;
    }
    // Whether a probe of `kind` is to ask, or asks, or found a loss not yet recovered.
    bool hookInDoubt(HookKind kind) const { return m_chain.asking(kind) || m_chain.mayHaveMissed(kind); }
    // `kind` came in doubt (the chain was told): its presses judged taken and still to go out wait
    // for its probe from `nowUs` (HeldBackStore::awaitProbeOfPresses).
    void pressesAwaitProbe(HookKind kind, std::uint64_t nowUs)
    {
        if (m_heldBack.size() == 0)
            return;
        awaitingFrom(nowUs);
        m_heldBack.awaitProbeOfPresses(kind == HookKind::Mouse);
    }
    // Those of a kind whose doubt ended with nothing gone are taken; all of them once `expired`.
    void settleAwaitedProbes(bool expired);
    // Whether the key state cannot tell the key `code` yet: the newest call's event of it may
    // still be on its way, or something sent of it is out.
    bool unsettled(std::uint16_t code) const { return m_judge.eventOnItsWay(code) || m_returns.keyOut(code); }
    bool stillHeld(const core::OutputEvent& event) const { return windows::stillHeld(m_heldBack, event); }

    // The event of the current call goes out unhandled, to be handled when it comes back: the
    // user's, or, while the user's input is deferred, another program's, so that the engine sees
    // all of it in the order it came. `back`: it was deferred before and came back, and its key
    // keeps the installation its press first came through. False where it cannot (a pointer
    // move, or no room): it is handled now.
    bool defer(const HookRecord& record, bool back);
    // An injected event came back through the hooks: true when it is one that was sent, and
    // `sent` then receives what it was sent as.
    bool takeReturn(const ReturnSignature& back, ReturnSignature& sent);
    Passage passageOf(const HookRecord& record, core::InputId input, core::InputId system, std::uint8_t phase,
                      bool mayHold, core::InputId& trackedRelease);
    bool holdBack(const HookRecord& record, core::InputId input, std::uint8_t phase, core::InputId& trackedRelease);
    // Events that passed in place, ahead of what they should have followed.
    void countUnordered(std::uint64_t n = 1) { windows::countUnordered(m_overflows, n); }

    std::atomic<std::uint64_t>& m_overflows;
    CallJudge m_judge;
    HookChain m_chain;
    HookDoubts m_doubts;
    OutputQueue m_queue;
    HeldBackStore m_heldBack;
    Returns m_returns;
    HookStepRound m_round;
    HeldBackPlacement m_placement;
    bool m_recovering = false;
    bool m_hooksGoing = false; // see OrderView::hooksGoingAway
    std::uint64_t m_awaitingSinceUs = 0; // when the oldest event now awaiting a probe was judged
    // By kind: the installation whose newest swallowed event the key state read as taken while its
    // call was in doubt, or 0 (see applyInDoubt).
    std::uint32_t m_takenByKeyState[2] = {0, 0};

    friend class OrderView;
    friend class OrderInspection; // the tests' look inside
    static_assert(OutputQueue::kKeptCapacity >= HeldBackStore::kCapacity, "a reset keeps every held-back event");
};

// ---- Inline: every hook call goes through these.

inline void InputOrder::callBegan(const HookCallFacts& facts, bool probe)
{
    const std::uint8_t procedure = std::uint8_t(facts.procedure % kHookProcedures);
    const HookChain::Placed through = m_chain.placed(facts.kind, procedure);
    // A later call through the same installation: the system kept it, and took every answer before.
    std::uint32_t& takenByKeyState = m_takenByKeyState[std::size_t(facts.kind)];
    if (takenByKeyState == through.number)
        takenByKeyState = 0;
    if (m_judge.call().open)
        apply(m_judge.nextCall(facts.kind, through.number, facts.nowUs));
    // The tick this call read came after everything sent so far: that was in the stream by it.
    m_returns.callBegan(facts.tickMs);
    // A probe keeps no key of the user's: only its timing is judged.
    const std::uint16_t keyState = probe ? 0 : facts.keyState;
    m_judge.began(facts, procedure, through.number, through.installedUs, keyState,
                  keyState != 0 && m_doubts.systemHolds(keyState), probe);
    // What was sent before this input first arrived came ahead of it in the stream: had it come
    // through the hooks, it would have been seen by now. What was sent may carry any time.
    if (facts.origin != CallOrigin::Injected && m_returns.expecting())
        countUnordered(m_returns.userInputArrived(m_judge.call().arrivedTick));
}

inline void InputOrder::callAnswered(bool swallowed, std::uint64_t nowUs)
{
    const JudgedCall& call = m_judge.answered(swallowed, nowUs);
    // A copy or a spare's call passes what another installation decides on.
    if (!swallowed && call.keyState != 0 && !call.untouched)
        m_doubts.passedOn(call.keyState, !call.up);
    // Calls of either hook offered meanwhile waited as long; the spares go in once it is over.
    if (nowUs >= call.enteredUs + 2 * platform::kRealTimeGrainUs)
        stoodStill(nowUs - call.enteredUs, nowUs - call.enteredUs, nowUs);
}

[[gnu::always_inline]] inline CallDecision InputOrder::beginCall(const HookCall& call)
{
    const HookKind kind = call.facts.kind;
    // Our own probe is told before anything else looks at the event.
    const ProbeEvent probe = call.probeTag != 0 ? m_chain.probeOf(kind, call.probeTag) : ProbeEvent::None;
    callBegan(call.facts, probe != ProbeEvent::None);
    // Nearly every call: the user's input or another program's, with nothing of ours out, nothing
    // deferred and the chain as it was.
    if (!call.returns && probe == ProbeEvent::None && !m_chain.routing() && !deferring()) {
        CallDecision decision;
        if (call.facts.origin == CallOrigin::User) {
            m_chain.userEventMet(m_judge.call().arrivedTick);
            m_doubts.userEvent(kind, m_judge.call().arrivedTick, true);
        } else {
            m_doubts.injectedEvent(call.facts.tickMs);
        }
        decision.action = call.marked ? CallAction::PassAsOwn
                          : call.record.user ? CallAction::HandleAsUser
                                             : CallAction::HandleAsAnother;
        return decision;
    }
    return decideCall(call, probe);
}

template <typename Holds>
ResetDone InputOrder::reset(const QueueReset& reset, Holds&& holds)
{
    const auto heldRelease = [&](const core::OutputEvent& event) {
        return event.phase == core::kPhaseUp && holds(event.input);
    };
    ResetDone done;
    switch (reset.kind) {
    case QueueReset::Kind::Engine:
        done.wakes = m_queue.reset(reset.keeps, reset.inFlight, reset.from, reset.rest,
                                   [this](const core::OutputEvent& event) { return stillHeld(event); });
        break;
    case QueueReset::Kind::Soft:
        m_queue.dropMacroWork(heldRelease);
        break;
    case QueueReset::Kind::Purge:
        m_queue.purgeMacroRuns(heldRelease);
        break;
    }
    done.resets = m_queue.resets();
    return done;
}

} // namespace vorna::windows
