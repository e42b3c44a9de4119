#include "engine/hook_thread/order/input_order.h"

#include "core/input_id.h"
#include "engine/mapping/supported_input.h"

namespace vorna::windows {

InputOrder::InputOrder(std::atomic<std::uint64_t>& overflows)
    : m_overflows(overflows), m_round(m_chain), m_placement(m_queue, m_heldBack, m_returns, overflows)
{
}

// ---- Hook calls and their judgement

void InputOrder::applyInDoubt(Judgement judgement)
{
    const JudgedCall& call = m_judge.call();
    Evidence evidence = Evidence::None;
    if (judgement.askKeyState) {
        evidence = keyStateEvidence(call);
        const Judgement byKeyState = m_judge.byKeyState(evidence);
        judgement.answer = byKeyState.answer;
        judgement.doubt = judgement.doubt || byKeyState.doubt;
        judgement.sentAgain = byKeyState.sentAgain;
        judgement.pressInDoubt = byKeyState.pressInDoubt;
        // The key state reads as though the system took the call. Had it given up instead, it
        // would have dropped the hook too, and the key's next event could have passed that unseen
        // and left the key state just so (a press passed on, its release after it: the key up). A
        // held-back event waits for a probe of its kind to tell the two apart.
        if (evidence == Evidence::Taken && call.heldBackSlot >= 0 &&
            m_chain.mattersIfGivenUp(call.kind, call.installation)) {
            m_chain.doubt(call.kind, call.answeredUs);
            pressesAwaitProbe(call.kind, call.answeredUs);
            m_heldBack.awaitProbe(std::size_t(call.heldBackSlot));
            return;
        }
    }
    // A doubt costs a probe only where the call's installation serves its kind or a probe is out
    // through it.
    if (judgement.doubt && m_chain.mattersIfGivenUp(call.kind, call.installation)) {
        m_chain.doubt(call.kind, call.answeredUs);
        pressesAwaitProbe(call.kind, call.answeredUs);
    }
    if (judgement.sentAgain)
        countUnordered();
    if (judgement.pressInDoubt)
        m_doubts.pressInDoubt(call.keyState); // nothing to send again: looked at later
    if (judgement.answer == CallAnswer::Open)
        return;
    // Read as taken, a swallowed event may as well have been passed on by a system that gave up on
    // its call and dropped the hook, its key's next event then passing unseen. Its mapping's output
    // is out either way: should the installation be found gone, it is counted as passed beside it.
    if (evidence == Evidence::Taken && call.swallowed && !call.probe && call.heldBackSlot < 0 &&
        m_chain.mattersIfGivenUp(call.kind, call.installation))
        m_takenByKeyState[std::size_t(call.kind)] = call.installation;
    if (call.heldBackSlot >= 0) {
        answerHeldBack(judgement.answer);
        return;
    }
    // A mapped event the system passed on anyway: its mapping's output goes out beside it, and a
    // press goes up again, or whatever the engine does with its release (a hold-tap's is
    // swallowed too) would leave it down.
    if (judgement.answer == CallAnswer::Passed && call.swallowed && !call.probe) {
        countUnordered();
        if (!call.up && call.keyState != 0)
            m_doubts.passedPress(call.keyState);
    }
}

void InputOrder::takenInDoubt()
{
    const JudgedCall& call = m_judge.call();
    if (!hookInDoubt(call.kind))
        return;
    awaitingFrom(call.answeredUs);
    m_heldBack.awaitProbeOfPress(std::size_t(call.heldBackSlot));
}

Evidence InputOrder::keyStateEvidence(const JudgedCall& call) const
{
    // Only a press of a key the system did not hold, or a release of one it did, with nothing of
    // that key still on its way to the system, shows in the key state; and only while nothing of
    // its kind went by the hooks unseen since.
    const SystemKeyState* keyState = m_doubts.keyState();
    if (call.keyState == 0 || keyState == nullptr || call.heldBefore == !call.up || call.keyStateLost ||
        m_returns.keyOut(call.keyState))
        return Evidence::None;
    // A press passed on left its key down; a release passed on let it go.
    return keyState->down(call.keyState) == !call.up ? Evidence::Passed : Evidence::Taken;
}

// ---- Doubts about our hooks

bool InputOrder::stoodStill(std::uint64_t shownUs, std::uint64_t spanUs, std::uint64_t endedUs)
{
    // Either kind may have had an event offered meanwhile: both are asked at once, without
    // waiting for what reached the system to tell.
    if (HookDoubts::nearTheTimeOut(shownUs, spanUs, m_judge.timeoutUs())) {
        for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
            m_chain.doubt(kind, endedUs);
            pressesAwaitProbe(kind, endedUs);
        }
    }
    return hookWorkDue();
}

PassAnswer InputOrder::passed(const LoopPass& pass)
{
    if (pass.hookTimeoutMs != 0)
        m_judge.setTimeout(pass.hookTimeoutMs);
    for (std::size_t i = 0; i < pass.rawKeyCount; ++i)
        m_doubts.keyArrived(pass.rawKeys[i]); // raw input comes whatever the hooks do
    timePassed(pass.tickMs);
    if (pass.unseenSinceTick != 0)
        inputWentByUnseen(pass.unseenSinceTick, pass.nowUs);
    if (pass.look)
        lookAtTheSystem(pass.tickMs, pass.lastInputTick, pass.elevated, pass.nowUs);
    return PassAnswer{hookWorkDue(), deferring()};
}

void InputOrder::inputWentByUnseen(std::uint64_t lastInputTick, std::uint64_t nowUs)
{
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        m_chain.doubtSince(kind, lastInputTick);
        pressesAwaitProbe(kind, nowUs);
    }
}

void InputOrder::lookAtTheSystem(std::uint64_t tickMs, std::uint64_t lastInputTick, bool elevated, std::uint64_t nowUs)
{
    const auto notYet = [this](std::uint16_t code) { return unsettled(code); };
    std::uint64_t since = 0;
    const std::uint8_t witnessed = m_doubts.look(tickMs, lastInputTick, elevated, since);
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if ((witnessed & hookBit(kind)) != 0) {
            m_chain.doubtSince(kind, since);
            pressesAwaitProbe(kind, nowUs);
        }
    }
    // A probe found nothing gone where the key state raised the doubt: it is taken as it is.
    if (const std::uint8_t cleared = m_chain.takeKeyStateCleared(); cleared != 0)
        m_doubts.readKeyStateOf(cleared);
    // A mapped press the key state could not tell at its call: it can now (what an elevated window
    // in front holds is taken as it is).
    if (m_doubts.anyPressInDoubt()) {
        if (elevated)
            m_doubts.forgetPressesInDoubt();
        else
            m_doubts.settlePressesInDoubt(kBothHooks, notYet);
    }
    if (!m_doubts.keyStateLookDue(tickMs))
        return;
    if (elevated) {
        m_doubts.readKeyStateOf(kBothHooks);
        return;
    }
    const std::uint8_t moved = m_doubts.kindsMovedUnseen(notYet);
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if ((moved & hookBit(kind)) != 0) {
            m_chain.doubtByKeyState(kind, nowUs);
            pressesAwaitProbe(kind, nowUs);
        }
    }
}

// ---- Taking installations out and recovering

void InputOrder::settleAwaitedProbes(bool expired)
{
    // Where the doubt ended with nothing gone, the hook was kept: the system took every answer.
    // Where a hook between keeps swallowing the probes, the key state's reading goes after a while,
    // rather than hold everything behind it for good.
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if (expired || (!m_chain.asking(kind) && !m_chain.mayHaveMissed(kind)))
            m_heldBack.settleAwaiting(kind == HookKind::Mouse, CallAnswer::Taken);
    }
}

void InputOrder::hookTakenOut(HookKind kind, std::uint8_t procedure, bool wasGone)
{
    std::uint32_t& takenByKeyState = m_takenByKeyState[std::size_t(kind)];
    const bool readHere = takenByKeyState != 0 && takenByKeyState == m_chain.numberOf(kind, procedure);
    if (!m_chain.hookTakenOut(kind, procedure, wasGone)) {
        if (readHere || !m_chain.mayHaveMissed(kind))
            takenByKeyState = 0; // kept to the end, or nothing of this kind at risk: it was taken
        if (m_heldBack.awaitingProbe())
            settleAwaitedProbes(false);
        // Nothing went by unseen: nothing is read again, nothing reset. Once no installation of
        // this kind may miss input and nothing deferred is left, every release is seen.
        if (!m_chain.mayHaveMissed(kind) && !deferring())
            m_heldBack.forgetDeferredPresses(kind == HookKind::Mouse);
        return;
    }
    // A call of this kind still in doubt is settled as the time-out path settles it, once the
    // hooks behind ours had theirs; the key state cannot tell it any more, as input passed the
    // lost installation unseen meanwhile. So too what waited for the probe: it is sent again, an
    // up behind each press (below) where the system does not hold its key.
    m_judge.keyStateLost(kind);
    if (readHere) {
        takenByKeyState = 0;
        countUnordered();
    }
    countUnordered(m_heldBack.settleAwaiting(kind == HookKind::Mouse, CallAnswer::Taken));
    // A mapped press in doubt that the system holds was passed on as it gave up on the call: it goes
    // up, rather than be read again as the user's and never let go.
    m_doubts.settlePressesInDoubt(hookBit(kind), [this](std::uint16_t code) { return unsettled(code); });
    UpsBehind ups;
    upsBehindHeldBackPresses(kind, m_queue, m_heldBack, m_doubts.keyState(), ups);
    m_placement.enqueueUps(ups, false);
    // What was out may have been overtaken by input that passed the lost hook directly; it is
    // counted (it still comes back to the new hook).
    countUnordered(m_returns.size());
}

std::uint8_t InputOrder::takeHooksToRecover()
{
    const std::uint8_t lost = m_chain.takeRecoveries();
    if (lost == 0)
        return lost;
    // The recovery reads the system as it is now: what it holds is the starting point again.
    const SystemKeyState* keyState = m_doubts.keyState();
    m_doubts.setKeyState(keyState);
    if (!m_heldBack.anyDeferredPress())
        return lost;
    std::bitset<256> onItsWay;
    // A press that came back in the call that found the loss may be on its way behind our hook.
    const JudgedCall& call = m_judge.call();
    if (call.cameBack && !call.up && call.keyState != 0)
        onItsWay.set(call.keyState);
    m_returns.deferredPressesOut(onItsWay);
    UpsBehind ups;
    upsBehindDeferredPresses(lost, onItsWay, m_queue, m_heldBack, m_chain, keyState, ups);
    m_placement.enqueueUps(ups, true);
    return lost;
}

std::bitset<256> InputOrder::releasesOnTheirWay(std::uint64_t nowUs) const
{
    // Queued: the engine's own ups and input held back, but not a deferred release, which is input
    // yet to be handled when it comes back (the output side tells whether it is the user's).
    std::bitset<256> codes;
    m_queue.forEachEvent([&](const core::OutputEvent& event) {
        if (event.phase == core::kPhaseUp &&
            (event.resend == core::kEngineOutput || !m_heldBack.at(std::size_t(event.resend) - 1).unseen))
            codes.set(keyStateCodeOfInput(event.input));
    });
    // Sent, and not through the whole chain: back through a hook of ours, the latest call's event
    // may still be on its way to the system until a later call begins or the time-out has passed
    // since it was answered.
    for (std::uint16_t code = 1; code < codes.size(); ++code) {
        if (m_judge.releaseBackOnItsWay(code, nowUs) || m_returns.releaseOut(code))
            codes.set(code);
    }
    codes.reset(0);
    return codes;
}

// ---- The thread's steps on our installations

HookStep InputOrder::nextHookStep(HookWork work, std::uint64_t tickMs, std::uint64_t nowUs)
{
    // The round places the steps; the two that are other parts' are filled here, or skipped.
    for (;;) {
        HookStep step = m_round.next(work, tickMs);
        if (step.kind == HookStep::Kind::LetGo) {
            if (!m_doubts.takePassedPresses(step.codes))
                continue;
        } else if (step.kind == HookStep::Kind::Recover) {
            step.recovery.lost = takeHooksToRecover();
            if (step.recovery.lost == 0)
                continue;
            step.recovery.releasesOnTheirWay = releasesOnTheirWay(nowUs);
            m_recovering = true;
        }
        return step;
    }
}

void InputOrder::hookStepDone(const HookStep& step, const HookStepDone& done)
{
    m_round.done(step, done);
    if (step.kind == HookStep::Kind::TakeOut) {
        timePassed(done.tickMs); // a recovery for it reads the system as of now
        hookTakenOut(step.hook, step.procedure, done.wasGone);
    } else if (step.kind == HookStep::Kind::Recover) {
        m_recovering = false;
    }
}

// ---- Holding back and returns

bool InputOrder::defer(const HookRecord& record, bool back)
{
    HeldBackInput held;
    if (!heldBackInputOf(record, held))
        return false;
    const bool up = record.up();
    const int slot = m_placement.enqueue(held, held.systemInput, up ? core::kPhaseUp : core::kPhaseDown, false, false, true);
    if (slot < 0)
        return false;
    m_judge.heldBack(slot);
    if (const std::uint16_t code = record.keyStateCode(); code != 0)
        m_heldBack.deferredEvent(code, held, up, back, m_judge.call().installation);
    return true;
}

bool InputOrder::takeReturn(const ReturnSignature& back, ReturnSignature& sent)
{
    std::size_t lost = 0;
    if (!m_returns.take(back, sent, lost))
        return false;
    countUnordered(lost);
    m_judge.cameBack();
    return true;
}

CallDecision InputOrder::decideCall(const HookCall& call, ProbeEvent probe)
{
    const HookKind kind = call.facts.kind;
    const std::uint64_t arrived = m_judge.call().arrivedTick;
    if (call.facts.origin == CallOrigin::User)
        m_chain.userEventMet(arrived);
    CallDecision decision;
    const CallRoute route = m_chain.routing() || probe != ProbeEvent::None
                                ? m_chain.route(kind, call.facts.procedure, probe, call.facts.up, m_doubts.keyState())
                                : CallRoute::Serve;
    const bool serves = route == CallRoute::Serve || route == CallRoute::Defer;
    if (call.facts.origin == CallOrigin::User)
        m_doubts.userEvent(kind, arrived, serves);
    else
        m_doubts.injectedEvent(call.facts.tickMs);
    if (!serves) {
        m_judge.untouched();
        decision.action = route == CallRoute::SwallowProbe ? CallAction::SwallowProbe : CallAction::PassUntouched;
        return decision;
    }
    HookRecord record = call.record;
    bool back = false;
    bool behind = false; // deferred input back that must follow one deferred once more
    bool own = call.marked; // where it is nothing sent and still out: given up on, or a pointer move of ours
    ReturnSignature sent;
    if (call.returns && m_returns.expecting() &&
        takeReturn(call.record.key != nullptr ? signatureOf(*call.record.key)
                                              : signatureOf(*call.record.mouse, call.record.message),
                   sent)) {
        // Where the hook may have let the user's release by, the key stays this program's to let
        // go: the recovery that follows cannot tell it from one the user holds.
        const HookKind sentKind =
            core::inputClass(sent.system) == core::kClassMouseButton ? HookKind::Mouse : HookKind::Keyboard;
        if (sent.press != 0 && !m_chain.mayHaveMissed(sentKind)) {
            decision.pressReached = sent.press;
            decision.pressReachedSystem = sent.system;
        }
        // Input deferred before is back: decided like any event, as the user's or another's.
        own = !sent.unseen;
        record.user = sent.unseenFromUser;
        back = sent.unseen;
        behind = back && m_returns.behind(sent.sequence);
    }
    if (own) {
        decision.action = CallAction::PassAsOwn;
        return decision;
    }
    // Input deferred before a new event is handled before it; deferred input comes back in the
    // order it went, so what comes back waits only for a recovery.
    const bool waits = route == CallRoute::Defer || (back ? behind : deferring());
    if (waits && record.present() && defer(record, back)) {
        if (back && !behind) {
            // Everything deferred and out now came after it: it all follows it round again.
            m_returns.allFollow();
            m_heldBack.deferredOnceMore(std::size_t(m_judge.call().heldBackSlot));
        }
        decision.action = CallAction::Defer;
        // Until it is handled, or sent, the key is the agent's to let go.
        if (record.user)
            decision.deferred = call.facts.up ? DeferredKey::ReleaseOut : DeferredKey::PressOut;
        return decision;
    }
    decision.action = record.user ? CallAction::HandleAsUser : CallAction::HandleAsAnother;
    if (back && record.user && !call.facts.up)
        decision.deferred = DeferredKey::PressBack;
    return decision;
}

Passage InputOrder::passageOf(const HookRecord& record, core::InputId input, core::InputId system, std::uint8_t phase,
                              bool mayHold, core::InputId& trackedRelease)
{
    trackedRelease = 0;
    // A repeat reaches the system as a press: it uses up the drop, and the release goes out.
    if (m_heldBack.dropsAny() && phase != core::kPhaseDown && m_heldBack.dropsReleaseOf(system) &&
        phase == core::kPhaseUp)
        return Passage::Drop;
    if (!mayHold || !record.present() || !awaiting())
        return Passage::Pass;
    return holdBack(record, input, phase, trackedRelease) ? Passage::Hold : Passage::Pass;
}

bool InputOrder::holdBack(const HookRecord& record, core::InputId input, std::uint8_t phase,
                          core::InputId& trackedRelease)
{
    trackedRelease = 0;
    HeldBackInput held;
    if (!heldBackInputOf(record, held))
        return false;
    // Only what the output side can release is kept as held: not a character typed by another
    // program.
    const bool tracked = inputIndex(held.systemInput) >= 0 && core::isSupportedInputId(held.systemInput);
    const bool userPress = held.physical && phase != core::kPhaseUp && inputIndex(input) >= 0;
    const int slot = m_placement.enqueue(held, input, phase, tracked, userPress, false);
    if (slot < 0)
        return false;
    m_judge.heldBack(slot);
    if (phase == core::kPhaseUp && tracked)
        trackedRelease = held.systemInput;
    return true;
}

std::uint64_t InputOrder::nextDeadline() const
{
    const std::uint64_t probes = m_chain.nextDeadline();
    const std::uint64_t returns = m_returns.deadline();
    if (returns == 0)
        return probes;
    return probes != 0 && probes < returns ? probes : returns;
}

void InputOrder::timePassed(std::uint64_t tickMs)
{
    countUnordered(m_returns.timePassed(tickMs));
    m_chain.timePassed(tickMs);
}

// ---- The stop

void InputOrder::stop(HooksStop stage)
{
    if (stage == HooksStop::Gone) {
        countUnordered(m_returns.clear());
        m_hooksGoing = false;
        return;
    }
    m_hooksGoing = true;
    apply(m_judge.settleTaken());
    for (const bool mouse : {false, true})
        m_heldBack.settleAwaiting(mouse, CallAnswer::Taken);
    countUnordered(keepWholePresses(m_queue, m_heldBack));
}

} // namespace vorna::windows
