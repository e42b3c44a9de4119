// The order keeping as a whole: hook calls judged from their bounds and the key state, what is out
// given up once it is known to be missing, and held-back input past the bounds of the queue.
#include "engine/hook_thread/order/order_view.h"
#include "engine/mapping/hook_keys.h"
#include "engine/mapping/injection_marker.h"

#include "engine_test_support.h"
#include "order_inspection.h"
#include "order_keeping_steps.h"
#include "platform/sim/session/session_api.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <bit>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A trigger of `slot` that input arrived behind while it was undecided: a place kept for its outcome.
void undecided(vorna::windows::InputOrder& order, std::uint8_t slot)
{
    const vorna::windows::PendingTrigger trigger{slot, 0};
    order.triggers(vorna::windows::TriggerMoment::inputArrived(&trigger, 1));
}

using namespace vorna::windows;
using vorna::enginetest::button;
using vorna::enginetest::key;
using vorna::enginetest::kNumpadEnter;
using vorna::enginetest::wheel;

// A hook call as the hook thread begins it: its facts and, where given, the key record it brings.
CallDecision begin(InputOrder& order, const HookCallFacts& facts, const KBDLLHOOKSTRUCT* record = nullptr)
{
    HookCall call;
    call.facts = facts;
    if (record != nullptr) {
        const bool up = (record->flags & LLKHF_UP) != 0;
        call.record = HookRecord{record, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN), facts.origin == CallOrigin::User};
    }
    return order.beginCall(call);
}
const ULONG_PTR kMarker = ULONG_PTR(kInjectionMarker); // what everything this program sends carries

// ---- The judgement of hook calls, fed as the hook thread feeds it: readings of the real clock
// in microseconds, the system's hook time-out 300 ms. Each row also says what the system really
// did with the call that holds X back (its true offer and answer: taken when the answer came
// within the time-out), and the system's key state follows that: a row can be wrong against the
// system, not only against the rule.

constexpr std::uint64_t kMs = 1000;
constexpr std::uint64_t kStart = 1'000'000'000;
constexpr std::uint64_t kTick = 5'000'000; // the system's tick at kStart
constexpr std::uint64_t kTimeOut = 300 * kMs;

struct Step {
    enum Kind { Look, Call, Ran, Reinstalled } kind = Call;
    HookKind hook = HookKind::Keyboard;
    std::uint64_t atUs = 0;     // Look: the thread begins to look for calls; Call: the call begins;
                                // Ran: the thread runs its own code; Reinstalled: the hook went back
    std::uint64_t answerUs = 0; // Call: when it returns
    char holds = 0;             // Call: '+' or '-' X held back, 0 none
    CallOrigin origin = CallOrigin::User;
    std::uint64_t ageMs = 0;    // Call: how long before it began its event's time stamp is
};

Step look(std::uint64_t atUs) { return Step{Step::Look, HookKind::Keyboard, atUs}; }
Step call(HookKind hook, std::uint64_t atUs, std::uint64_t answerUs, char holds = 0,
          CallOrigin origin = CallOrigin::User, std::uint64_t ageMs = 0)
{
    return Step{Step::Call, hook, atUs, answerUs, holds, origin, ageMs};
}
Step ran(std::uint64_t atUs) { return Step{Step::Ran, HookKind::Keyboard, atUs}; }
Step reinstalled(HookKind hook, std::uint64_t atUs) { return Step{Step::Reinstalled, hook, atUs}; }

// What the system did with the call that holds X back: it offered it at `offerUs` and had its
// answer at `answerUs` (true times, where the readings fed above are rounded down).
struct SystemModel {
    std::uint64_t offerUs;
    std::uint64_t answerUs;
    bool taken() const { return answerUs - offerUs < kTimeOut; }
};

using ModelKeyState = vorna::enginetest::HeldKeys;

// An order keeping that asks the model's key state (read as it starts), with a time-out of 300 ms.
struct JudgedOrder {
    explicit JudgedOrder(bool xDown = false)
    {
        keys.held.set(88, xDown);
        order->started(&keys, 0, 300);
    }
    std::atomic<std::uint64_t> counted{0};
    std::unique_ptr<InputOrder> order = std::make_unique<InputOrder>(counted);
    ModelKeyState keys;
};

struct JudgementCase {
    const char* what;
    std::vector<Step> steps;
    SystemModel system;
    CallAnswer answer;      // of X
    std::uint8_t doubted;   // hooks in doubt (hookBit): only where the system may have given up on one
    std::uint64_t counted;  // sent again in doubt, the key state unable to tell
    // The key state read X's call as taken, or X's hook came in doubt before X went: X waits for a
    // probe of its kind, which finds the hook there (had the system dropped it, X's release could
    // have passed the lost hook unseen, ahead of X).
    bool probed = false;
};

// X's event of the current call is held back behind a trigger undecided: its slot in the store.
int holdBackX(InputOrder& order, const KBDLLHOOKSTRUCT& record)
{
    undecided(order, 1);
    vorna::core::InputId release = 0;
    const bool up = (record.flags & LLKHF_UP) != 0;
    EXPECT_EQ(order.wouldPass(HookRecord{&record, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN), true}, key(88), key(88),
                              up ? 1 : 0, true, release),
              Passage::Hold);
    int held = -1;
    OrderInspection(order).forEachHeldBack([&](const vorna::core::OutputEvent&, std::size_t slot) { held = int(slot); });
    return held;
}

constexpr HookKind K = HookKind::Keyboard;
constexpr HookKind M = HookKind::Mouse;

constexpr CallOrigin Injected = CallOrigin::Injected;
constexpr std::uint64_t kLater = 1000 * kMs; // the stream surely past a call in doubt

TEST(HookCallJudgement, EachCallIsJudgedFromTrueBoundsAndADoubtIsSettledByTheKeyState)
{
    const JudgementCase cases[] = {
        {"answered at once, the thread runs right after",
         {look(0), call(K, 100, 200, '+'), ran(300)}, {100, 200}, CallAnswer::Taken, 0, 0},
        {"a later call of the same hook, however late",
         {look(0), call(K, 100, 200, '+'), call(K, 5000 * kMs, 5000 * kMs + 50)}, {100, 200}, CallAnswer::Taken, 0, 0},
        {"X sent again comes back with the time it first arrived, 700 ms before: the thread looked just before",
         {look(699 * kMs), look(700 * kMs), call(K, 700 * kMs + 100, 700 * kMs + 200, '+', Injected, 700), ran(701 * kMs)},
         {700 * kMs + 50, 700 * kMs + 200}, CallAnswer::Taken, 0, 0},
        {"another program's X stamped 1.5 s before now",
         {look(10 * kMs), look(20 * kMs), call(K, 21 * kMs, 21 * kMs + 100, '+', Injected, 1500), ran(22 * kMs)},
         {21 * kMs, 21 * kMs + 100}, CallAnswer::Taken, 0, 0},
        {"a hook ahead of ours took the whole time-out over X while the thread looked in",
         {look(280 * kMs), look(300 * kMs), call(K, 301 * kMs, 301 * kMs + 100, '+', CallOrigin::User, 301), ran(302 * kMs)},
         {301 * kMs, 301 * kMs + 100}, CallAnswer::Taken, 0, 0},
        {"X queued behind a call of the other hook that stood still past the time-out: offered late and taken, "
         "the key state says so, and its hook stays; the other hook surely went, which a probe shows",
         {look(0), call(M, 50 * kMs, 400 * kMs), call(K, 401 * kMs, 401 * kMs + 100, '+', CallOrigin::User, 301),
          ran(402 * kMs), ran(kLater)},
         {350 * kMs, 401 * kMs + 100}, CallAnswer::Taken, kBothHooks, 0, true},
        {"X itself offered in the stand-still and given up: the key state shows it passed, and the hook went",
         {look(0), call(K, 400 * kMs, 400 * kMs + 100, '+', CallOrigin::User, 350), ran(401 * kMs), ran(kLater)},
         {50 * kMs, 400 * kMs + 100}, CallAnswer::Passed, hookBit(K), 0},
        {"an answer 300.5 ms after its offer reads 296 ms on the clock's grain: in doubt, and it passed",
         {look(0), call(K, 295 * kMs, 296 * kMs, '+', Injected), ran(296 * kMs), ran(kLater)}, {0, 300 * kMs + 500},
         CallAnswer::Passed, hookBit(K), 0},
        {"the same call answered 299.5 ms after: in doubt, and taken, which a probe confirms",
         {look(0), call(K, 295 * kMs, 296 * kMs, '+', Injected), ran(296 * kMs), ran(kLater)},
         {0, 299 * kMs + 500}, CallAnswer::Taken, hookBit(K), 0, true},
        {"a call that outlasted the time-out inside itself passed its event on and cost its hook, surely; the "
         "other hook stood still as long, and its own probe settles it",
         {look(0), call(K, 0, 350 * kMs, '+'), ran(351 * kMs)}, {0, 350 * kMs}, CallAnswer::Passed, kBothHooks, 0},
        {"a release in doubt, its key still down: taken", {look(0), call(K, 0, 100, '-'), ran(400 * kMs), ran(kLater)},
         {0, 100}, CallAnswer::Taken, hookBit(K), 0, true},
        {"a release in doubt, its key up: passed on", {look(0), call(K, 0, 100, '-'), ran(400 * kMs), ran(kLater)},
         {0, 301 * kMs}, CallAnswer::Passed, hookBit(K), 0},
        {"the first call of a spare that serves after a loss was offered after it went in",
         {look(0), call(K, 0, 350 * kMs), ran(351 * kMs), reinstalled(K, 390 * kMs),
          call(K, 401 * kMs, 401 * kMs + 100, '+', CallOrigin::User, 500), ran(401 * kMs + 200)},
         {401 * kMs, 401 * kMs + 100}, CallAnswer::Taken, 0, 0},
    };
    for (const JudgementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const char holds = [&] {
            for (const Step& step : c.steps)
                if (step.holds != 0)
                    return step.holds;
            return char(0);
        }();
        JudgedOrder judged(holds == '-'); // a release follows a press the system has
        auto& [counted, order, keys] = judged;
        vorna::enginetest::HookSteps steps(*order);
        int held = -1;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Look:
                order->retrievalBegan(kStart + step.atUs);
                break;
            case Step::Call: {
                const std::uint64_t tick = kTick + step.atUs / kMs;
                KBDLLHOOKSTRUCT record{88, 88, DWORD(step.holds == '-' ? LLKHF_UP : 0), DWORD(tick - step.ageMs), 0};
                // Through the hook that serves its kind.
                const std::uint8_t procedure = steps.serving(step.hook);
                const CallDecision decision =
                    begin(*order, HookCallFacts{step.hook, step.origin, record.time, std::uint16_t(step.holds != 0 ? 88 : 0),
                                                step.holds == '-', tick, kStart + step.atUs, procedure},
                          &record);
                // A loss of the other kind known before it: X waits for its recovery, deferred.
                const bool deferred = decision.action == CallAction::Defer;
                if (!deferred) {
                    ASSERT_EQ(int(decision.action),
                              int(step.origin == CallOrigin::User ? CallAction::HandleAsUser : CallAction::HandleAsAnother));
                }
                if (step.holds != 0) {
                    if (deferred)
                        OrderInspection(*order).forEachHeldBack([&](const vorna::core::OutputEvent&, std::size_t slot) { held = int(slot); });
                    else
                        held = holdBackX(*order, record);
                    // What the system does with X's event: taken, it changes nothing; passed on,
                    // the key goes down or up.
                    if (!c.system.taken())
                        keys.held.set(88, step.holds == '+');
                }
                order->callAnswered(step.holds != 0, kStart + step.answerUs);
                break;
            }
            case Step::Ran:
                order->threadRan(kStart + step.atUs);
                break;
            case Step::Reinstalled: {
                // The spare the loss asked for, its probe finding the lost one gone, and the recovery.
                std::uint64_t us = kStart + step.atUs;
                steps.probeFindsItGone(keys, step.hook, us, kTick + step.atUs / kMs);
                steps.round(us, kTick + step.atUs / kMs);
                break;
            }
            }
        }
        ASSERT_GE(held, 0);
        std::uint64_t us = kStart + kLater;
        EXPECT_EQ(int(steps.round(us, kTick + kLater / kMs).spares), int(c.doubted));
        if (c.probed) {
            EXPECT_EQ(int(OrderInspection(*order).heldBackAt(std::size_t(held)).answer), int(CallAnswer::Open)) << "X waits for the probe";
            steps.probeFindsItThere(K, us, kTick + kLater / kMs);
            order->threadRan(us);
        }
        const CallAnswer answer = OrderInspection(*order).heldBackAt(std::size_t(held)).answer;
        EXPECT_EQ(int(answer), int(c.answer));
        EXPECT_EQ(counted.load(), c.counted);
        // Against the system: a press or release it passed on is never sent again unless counted,
        // one it took is never left out, and a hook is doubted only where it may have given up on one.
        if (answer == CallAnswer::Passed) {
            EXPECT_FALSE(c.system.taken()) << "X would be lost";
        }
        if (answer == CallAnswer::Taken && !c.system.taken()) {
            EXPECT_EQ(counted.load(), 1u) << "X sent again after the system passed it on, uncounted";
        }

    }
}

// X held back, its call answered about the time-out: the system may have given up on it (passing
// X down and dropping the hook) and X's release then passed the lost hook unseen, which leaves the
// key state just as a call the system took does: X up. X waits for a probe of its kind: the hook
// there, X goes out as it is; gone, X goes out with an up behind it (counted), so that nothing is
// left down whichever the system did. Where no probe tells (a hook between keeps swallowing them),
// X goes out as the key state read it a second after its call, rather than hold all behind it.
TEST(HookCallJudgement, AHeldBackEventTheKeyStateReadsAsTakenWaitsForAProbe)
{
    enum class Probe { FindsItThere, FindsItGone, NeverTells };
    for (const Probe probe : {Probe::FindsItThere, Probe::FindsItGone, Probe::NeverTells}) {
        const bool gone = probe == Probe::FindsItGone;
        SCOPED_TRACE(gone ? "the hook was lost" : probe == Probe::FindsItThere ? "the hook was kept" : "no probe tells");
        JudgedOrder judged;
        auto& [counted, order, keys] = judged;
        vorna::enginetest::HookSteps steps(*order);
        order->retrievalBegan(kStart);
        const KBDLLHOOKSTRUCT record{88, 88, 0, DWORD(kTick + 295), 0};
        begin(*order, HookCallFacts{K, Injected, record.time, 88, false, kTick + 295, kStart + 295 * kMs}, &record);
        const int held = holdBackX(*order, record);
        order->callAnswered(true, kStart + 296 * kMs);
        order->threadRan(kStart + kLater);
        EXPECT_EQ(int(OrderInspection(*order).heldBackAt(std::size_t(held)).answer), int(CallAnswer::Open)) << "X waits for the probe";
        std::uint64_t us = kStart + kLater;
        const std::uint64_t tick = kTick + kLater / kMs;
        EXPECT_EQ(steps.round(us, tick).spares, hookBit(K));
        if (gone) {
            steps.probeFindsItGone(keys, K, us, tick);
            EXPECT_EQ(steps.round(us, tick).lost, hookBit(K));
        } else if (probe == Probe::FindsItThere) {
            steps.probeFindsItThere(K, us, tick);
        } else {
            order->threadRan(kStart + 1295 * kMs);
            EXPECT_EQ(int(OrderInspection(*order).heldBackAt(std::size_t(held)).answer), int(CallAnswer::Open));
            us = kStart + 1296 * kMs;
        }
        order->threadRan(us);
        EXPECT_EQ(int(OrderInspection(*order).heldBackAt(std::size_t(held)).answer), int(CallAnswer::Taken));
        std::string queued;
        OrderInspection(*order).forEachHeldBack([&](const vorna::core::OutputEvent& event, std::size_t) {
            queued += event.phase == vorna::core::kPhaseUp ? '-' : '+';
            queued += event.input == key(88) ? '1' : '0';
        });
        EXPECT_EQ(queued, gone ? "+1-1" : "+1");
        EXPECT_EQ(counted.load(), gone ? 1u : 0u);
    }
}

// X held back, and its call taken in time; the system gives up on X's next call (a repeat held back
// too), passing it on and dropping the hook, and X's release then passes the lost hook unseen. Sent
// now, X's press would reach the system after its own release and leave X down: while its hook is
// in doubt it waits for the probe. Gone: X goes with an up behind it (the repeat is not sent, the
// system passed it); there: X goes as it is.
TEST(HookCallJudgement, AHeldBackPressTakenInTimeWaitsWhileItsHookIsInDoubt)
{
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "the hook was lost" : "the hook was kept");
        JudgedOrder judged;
        auto& [counted, order, keys] = judged;
        vorna::enginetest::HookSteps steps(*order);
        order->retrievalBegan(kStart);
        const KBDLLHOOKSTRUCT press{88, 88, 0, DWORD(kTick), 0};
        begin(*order, HookCallFacts{K, CallOrigin::User, press.time, 88, false, kTick, kStart}, &press);
        holdBackX(*order, press);
        order->callAnswered(true, kStart + 100);
        const KBDLLHOOKSTRUCT repeat{88, 88, 0, DWORD(kTick + 1), 0};
        begin(*order, HookCallFacts{K, CallOrigin::User, repeat.time, 88, false, kTick + 1, kStart + kMs}, &repeat);
        holdBackX(*order, repeat);
        if (gone) {
            keys.held.set(88);   // the repeat passed on as the system gave up on its call
            keys.held.reset(88); // and X's release went by the lost hook unseen
        }
        order->callAnswered(true, kStart + (gone ? 351 : 299) * kMs);
        order->threadRan(kStart + 352 * kMs);
        // The queue goes out as far as it may, as the output side sends it: what reaches the system.
        const auto flush = [&] {
            std::string sent;
            bool waits = false;
            OrderInspection(*order).forEachHeldBack([&](const vorna::core::OutputEvent& event, std::size_t) {
                const Leave leave = waits ? Leave::Wait : order->depart(event).leave;
                waits = leave == Leave::Wait;
                if (leave == Leave::Send)
                    sent += event.phase == vorna::core::kPhaseUp ? "-X " : "+X ";
            });
            return sent;
        };
        EXPECT_EQ(flush(), "") << "X waits for the probe";
        std::uint64_t us = kStart + kLater;
        const std::uint64_t tick = kTick + kLater / kMs;
        if (gone) {
            steps.probeFindsItGone(keys, K, us, tick);
            EXPECT_EQ(steps.round(us, tick).lost, hookBit(K));
        } else {
            steps.probeFindsItThere(K, us, tick);
        }
        order->threadRan(us);
        EXPECT_EQ(flush(), gone ? "+X -X " : "+X +X ") << "the repeat the system passed on is not sent again";
    }
}

// The engine swallows X (mapped, or a trigger's key) and the system passes it on anyway, having
// given up on the call: a press is down at the system, where whatever the engine does with its
// release (a hold-tap swallows that too) would leave it; it goes up at once, counted. A release
// passed on, or a press the system took, needs nothing.
TEST(HookCallJudgement, APressTheEngineSwallowedButTheSystemPassedOnGoesUpAgain)
{
    const struct {
        const char* what;
        bool up;
        std::uint64_t answerUs;
        bool goesUp;
    } cases[] = {
        {"a press whose call outlasted the time-out", false, 350 * kMs, true},
        {"a release whose call outlasted the time-out", true, 350 * kMs, false},
        {"a press answered in time", false, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JudgedOrder judged;
        auto& [counted, order, keys] = judged;
        order->retrievalBegan(kStart);
        begin(*order, HookCallFacts{K, CallOrigin::User, DWORD(kTick), 88, c.up, kTick, kStart});
        order->callAnswered(true, kStart + c.answerUs);
        order->threadRan(kStart + c.answerUs + kMs);
        vorna::enginetest::HookSteps steps(*order);
        std::uint64_t us = kStart + c.answerUs + 2 * kMs;
        const auto round = steps.round(us, kTick + 400, kBothHooks);
        EXPECT_EQ(round.letGo.any(), c.goesUp);
        EXPECT_EQ(round.letGo.test(88), c.goesUp);
        EXPECT_EQ(round.spares != 0, c.answerUs > 300 * kMs) << "a give-up costs its hook: a doubt";
        EXPECT_FALSE(order->threadRan(us)) << "nothing left to do";
        EXPECT_EQ(counted.load(), c.answerUs > 300 * kMs ? 1u : 0u);
    }
}

// A mapped press (swallowed, its output sent) whose call the key state reads as taken may as well
// have been passed on by a system that gave up on the call, its release then passing the lost hook
// unseen: the key reads up either way. Its output is out, so nothing is sent; where the probe finds
// the installation gone, the press is counted as passed beside it. A call answered surely in time,
// or an installation found there, counts nothing.
TEST(HookCallJudgement, AMappedPressTheKeyStateReadsAsTakenIsCountedWhereItsHookIsFoundGone)
{
    const struct {
        const char* what;
        bool inDoubt;
        bool gone;
        std::uint64_t counted;
    } cases[] = {
        {"in doubt, the hook found gone", true, true, 1},
        {"in doubt, the hook found there", true, false, 0},
        {"answered surely in time, the hook found gone later", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JudgedOrder judged;
        auto& [counted, order, keys] = judged;
        vorna::enginetest::HookSteps steps(*order);
        order->retrievalBegan(kStart);
        const std::uint64_t at = c.inDoubt ? 295 * kMs : 100;
        const std::uint64_t callTick = kTick + at / kMs;
        begin(*order, HookCallFacts{K, CallOrigin::User, DWORD(callTick), 88, false, callTick, kStart + at});
        order->callAnswered(true, kStart + at + kMs);
        order->threadRan(c.inDoubt ? kStart + kLater : kStart + at + 2 * kMs);
        std::uint64_t us = kStart + kLater;
        const std::uint64_t tick = kTick + kLater / kMs;
        if (c.gone) {
            steps.probeFindsItGone(keys, K, us, tick);
            EXPECT_EQ(steps.round(us, tick).lost, hookBit(K));
        } else {
            steps.probeFindsItThere(K, us, tick);
        }
        EXPECT_EQ(counted.load(), c.counted);
    }
}

// A mapped press answered about the time-out while output of ours of its key is still out: the key
// state cannot tell what became of it yet. Once that is back, the thread's look tells: a key the
// system holds though no call of ours passed it down goes up; one the system does not hold needs
// nothing.
TEST(HookCallJudgement, AMappedPressInDoubtIsLookedAtOnceTheKeyStateCanTell)
{
    for (const bool passedOn : {true, false}) {
        SCOPED_TRACE(passedOn ? "the system passed it on" : "the system took it");
        JudgedOrder judged;
        auto& [counted, order, keys] = judged;
        order->retrievalBegan(kStart);
        INPUT x{};
        x.type = INPUT_KEYBOARD;
        x.ki.wVk = 88;
        x.ki.dwExtraInfo = kMarker;
        order->sent(SendReport::own(x)); // ours, down, out behind the user's press
        order->sent(SendReport::flushEnded(kTick + 1));
        begin(*order, HookCallFacts{K, CallOrigin::User, DWORD(kTick), 88, false, kTick, kStart + kMs});
        order->callAnswered(true, kStart + 300 * kMs);
        keys.held.set(88, passedOn);
        order->threadRan(kStart + 700 * kMs);
        vorna::enginetest::HookSteps steps(*order);
        std::uint64_t us = kStart + 700 * kMs;
        EXPECT_FALSE(steps.round(us, kTick + 700).letGo.any()) << "not while ours of that key is out";
        // Given up: nothing of it is out any more.
        vorna::enginetest::loopPass(*order, kStart + 800 * kMs, kTick + kLostReturnMs + 10);
        const std::bitset<256> letGo = steps.round(us, kTick + kLostReturnMs + 10).letGo;
        EXPECT_EQ(letGo.any(), passedOn);
        EXPECT_EQ(letGo.test(88), passedOn);
    }
}

// A call in doubt waits for the key state until the stream is surely past its event; X waits
// with it, and nothing is put back meanwhile.
TEST(HookCallJudgement, ACallInDoubtWaitsUntilTheStreamIsPastIt)
{
    JudgedOrder judged;
    auto& [counted, order, keys] = judged;
    order->retrievalBegan(kStart);
    KBDLLHOOKSTRUCT record{88, 88, 0, DWORD(kTick), 0};
    begin(*order, HookCallFacts{K, CallOrigin::User, record.time, 88, false, kTick, kStart});
    const int held = holdBackX(*order, record);
    order->callAnswered(true, kStart + 100);
    order->threadRan(kStart + 310 * kMs);
    EXPECT_EQ(OrderInspection(*order).heldBackAt(std::size_t(held)).answer, CallAnswer::Open) << "a hook behind ours may still have it";
    keys.held.set(88); // the system passed it on after all
    order->threadRan(kStart + 700 * kMs);
    EXPECT_EQ(OrderInspection(*order).heldBackAt(std::size_t(held)).answer, CallAnswer::Passed);
    vorna::enginetest::HookSteps steps(*order);
    std::uint64_t us = kStart + 700 * kMs;
    EXPECT_EQ(steps.round(us, kTick + 700).spares, hookBit(K)) << "the system gave up on it: a doubt";
}

// A mapped key (swallowed for its mapping, not held back) whose call outlasted the time-out: the
// system passed it on anyway, its mapping's output goes out beside it, and that is counted. The
// system removed that hook, which sees nothing more: a doubt, and once its probe shows it gone the
// spare serves and the old one goes. The mouse hook stood still as long: in doubt until its own probe
// comes back, which leaves it where it was.
TEST(HookCallJudgement, AMappedKeyTheSystemPassedOnAnywayIsCountedAndItsHookDoubted)
{
    JudgedOrder judged;
    auto& [counted, order, keys] = judged;
    order->retrievalBegan(kStart);
    begin(*order, HookCallFacts{K, CallOrigin::User, DWORD(kTick), 65, false, kTick, kStart + 10});
    order->callAnswered(true, kStart + 350 * kMs);
    order->threadRan(kStart + 351 * kMs);
    EXPECT_EQ(counted.load(), 1u);
    vorna::enginetest::HookSteps steps(*order);
    std::uint64_t us = kStart + 352 * kMs;
    EXPECT_EQ(steps.round(us, kTick + 352).spares, kBothHooks);
    steps.probeFindsItGone(keys, K, us, kTick + 352);
    EXPECT_EQ(steps.round(us, kTick + 352).lost, hookBit(K));
    EXPECT_NE(steps.serving(K), 0) << "the spare serves";
    EXPECT_EQ(steps.installed(K), 1u << steps.serving(K)) << "the keyboard's first installation is out";
    steps.probeFindsItThere(M, us, kTick + 353);
    EXPECT_EQ(steps.installed(M), 1u);
}

// What was sent and is out is given up as soon as it is known to be missing, counted; until then
// input waits behind it, however slowly the stream brings it back.
TEST(GivingUp, WhatIsOutIsGivenUpOnceItIsKnownToBeMissing)
{
    std::atomic<std::uint64_t> counted{0};
    auto order = std::make_unique<InputOrder>(counted);
    INPUT b{};
    b.type = INPUT_KEYBOARD;
    b.ki.wVk = 66;
    b.ki.dwExtraInfo = ULONG_PTR(kInjectionMarker);
    const auto sendB = [&](std::uint64_t tick) {
        order->sent(SendReport::own(b));
        order->sent(SendReport::flushEnded(tick));
    };
    const auto awaiting = [&] { return order->view().nextWait().awaiting; };
    const auto timePassed = [&](std::uint64_t tick) { vorna::enginetest::loopPass(*order, kStart + tick * kMs, tick); };
    const auto userCall = [&](DWORD time, bool stampedBySystem, std::uint64_t tick) {
        order->retrievalBegan(kStart + tick * kMs);
        begin(*order, HookCallFacts{K, stampedBySystem ? CallOrigin::User : CallOrigin::Injected, time, 0, false, tick,
                                    kStart + tick * kMs});
        order->callAnswered(false, kStart + tick * kMs + 10);
    };

    sendB(1000);
    userCall(1000, true, 1005); // typed before B was in the stream: B comes after it
    userCall(999, true, 1500);  // a slow stream brings old input slowly
    EXPECT_TRUE(awaiting());
    userCall(1100, false, 1510); // another program's injected input says nothing of its own time
    EXPECT_TRUE(awaiting());
    userCall(1001, true, 1520); // the user's input that came after B: B would have been seen
    EXPECT_FALSE(awaiting());
    EXPECT_EQ(counted.load(), 1u);

    // Something sent later came back first: what was sent before it is lost.
    sendB(2000);
    b.ki.wVk = 67;
    sendB(2000);
    const KBDLLHOOKSTRUCT c{67, 0, LLKHF_INJECTED, 2001, ULONG_PTR(kInjectionMarker)};
    HookCall back;
    back.facts = HookCallFacts{K, CallOrigin::Injected, c.time, 67, false, 2001, kStart + 2001 * kMs};
    back.record = HookRecord{&c, nullptr, WM_KEYDOWN, false};
    back.returns = back.marked = true;
    EXPECT_EQ(int(order->beginCall(back).action), int(CallAction::PassAsOwn));
    EXPECT_FALSE(awaiting());
    EXPECT_EQ(counted.load(), 2u);

    // Nothing moves: given up once the stream stood still since the last call and the last send.
    sendB(3000);
    userCall(3000, true, 3100);
    EXPECT_EQ(order->view().nextWait().deadlineTick, 3100 + kLostReturnMs);
    timePassed(3100 + kLostReturnMs - 1);
    EXPECT_TRUE(awaiting());
    timePassed(3100 + kLostReturnMs);
    EXPECT_FALSE(awaiting());
    EXPECT_EQ(counted.load(), 3u);
    EXPECT_EQ(order->view().nextWait().deadlineTick, 0u) << "nothing out, nothing to wake for";
}

// A stop lets go of a user's press sent again and still out, which its own release could
// overtake once the hooks are gone; not of one whose release was sent after it, which would
// then come up twice.
TEST(ReturnRing, AStopLetsGoOnlyOfPressesOutWhoseReleaseWasNotSentAfterThem)
{
    std::atomic<std::uint64_t> counted{0};
    auto order = std::make_unique<InputOrder>(counted);
    undecided(*order, 1); // something for them to wait behind
    std::uint64_t at = kStart;
    const auto holdAndSend = [&](unsigned vk, char phase) {
        const bool up = phase == '-';
        KBDLLHOOKSTRUCT record{vk, vk, DWORD(up ? LLKHF_UP : 0), DWORD(kTick), 0};
        order->retrievalBegan(at);
        begin(*order, HookCallFacts{K, CallOrigin::User, record.time, 0, up, kTick, at});
        vorna::core::InputId release = 0;
        ASSERT_EQ(order->wouldPass(HookRecord{&record, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN), true}, key(vk), key(vk),
                                   up ? 1 : 0, true, release),
                  Passage::Hold);
        order->callAnswered(true, at + 10);
        order->threadRan(at + 20);
        at += kMs;
        vorna::core::OutputEvent last{};
        OrderInspection(*order).forEachHeldBack([&](const vorna::core::OutputEvent& event, std::size_t) { last = event; });
        const HeldBackTurn turn = order->depart(last);
        ASSERT_EQ(turn.leave, Leave::Send);
        order->sent(SendReport::heldBack(turn.departure, true));
    };
    for (const auto& [vk, phase] : {std::pair{67u, '+'}, {67u, '-'}, {68u, '+'}, {69u, '+'}, {69u, '-'}, {69u, '+'}})
        holdAndSend(vk, phase);
    std::vector<vorna::core::InputId> letGo;
    order->view().forEachPressOut([&](vorna::core::InputId system) { letGo.push_back(system); });
    std::sort(letGo.begin(), letGo.end());
    EXPECT_EQ(letGo, (std::vector<vorna::core::InputId>{key(68), key(69)}));
}

// With every place of the output queue taken (macro steps behind a held-back press), the
// press's release still goes behind it, never ahead where it would leave the key down; another
// event that finds no place passes where it is, counted.
TEST(HeldBackBounds, PastTheQueuesPlacesAReleaseStillFollowsItsPress)
{
    std::atomic<std::uint64_t> counted{0};
    auto order = std::make_unique<InputOrder>(counted);
    undecided(*order, 1); // something for them to wait behind
    const auto hold = [&](unsigned vk, bool up) {
        KBDLLHOOKSTRUCT record{vk, vk, DWORD(up ? LLKHF_UP : 0), DWORD(kTick), 0};
        vorna::core::InputId release = 0;
        const vorna::core::InputId input = key(std::uint16_t(vk));
        return order->wouldPass(HookRecord{&record, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN), true}, input, input,
                                up ? 1 : 0, true, release) == Passage::Hold;
    };
    ASSERT_TRUE(hold(88, false));
    vorna::core::OutputBatch macro;
    macro.owner = 7; // a macro run's step
    macro.append(key(90), vorna::core::kPhaseDown);
    vorna::core::OutputBatch ahead;
    while (order->view().queued() < kOutputQueueSize)
        ASSERT_EQ(order->place(macro, false, QueuedRecord{}, false, ahead).kind, Placement::Kind::Queued);
    EXPECT_FALSE(hold(89, false)) << "Y passes where it is";
    EXPECT_EQ(counted.load(), 1u);
    EXPECT_TRUE(hold(88, true)) << "X's release is held back behind X";
    std::vector<std::pair<vorna::core::InputId, std::uint8_t>> heldBack;
    OrderInspection(*order).forEachHeldBack([&](const vorna::core::OutputEvent& event, std::size_t) { heldBack.emplace_back(event.input, event.phase); });
    EXPECT_EQ(heldBack, (std::vector<std::pair<vorna::core::InputId, std::uint8_t>>{{key(88), 0}, {key(88), 1}}));
    EXPECT_EQ(counted.load(), 2u) << "it went ahead of the macro's steps";
}

// A recovery reads the key state again for what the user holds: a key whose release of ours is still
// queued (the engine's up, by its key-state code: a key, the numpad's Enter under Enter, a button)
// or sent and not back is down there, and the plan says it is ours; a press of ours queued is not.
TEST(HookReplacement, ARecoveryTakesTheReleasesOfOursOnTheirWayForOurs)
{
    JudgedOrder judged;
    auto& [counted, order, keys] = judged;
    vorna::enginetest::HookSteps steps(*order);
    vorna::core::OutputBatch mapping;
    mapping.append(key(66), vorna::core::kPhaseUp);
    mapping.append(kNumpadEnter, vorna::core::kPhaseUp);
    mapping.append(button(3), vorna::core::kPhaseUp);
    mapping.append(key(67), vorna::core::kPhaseDown);
    vorna::core::OutputBatch ahead;
    ASSERT_EQ(order->place(mapping, false, QueuedRecord{}, false, ahead).kind, Placement::Kind::Queued);
    INPUT sent{};
    sent.type = INPUT_KEYBOARD;
    sent.ki.wVk = 68;
    sent.ki.dwFlags = KEYEVENTF_KEYUP;
    sent.ki.dwExtraInfo = kMarker;
    order->sent(SendReport::own(sent));
    std::uint64_t us = kStart;
    steps.probeFindsItGone(keys, K, us, kTick);
    const vorna::enginetest::HookSteps::Round recovery = steps.round(us, kTick + 1);
    ASSERT_EQ(recovery.lost, hookBit(K));
    std::bitset<256> ours;
    for (const int code : {66, VK_RETURN, VK_MBUTTON, 68})
        ours.set(std::size_t(code));
    EXPECT_EQ(recovery.releasesOnTheirWay, ours);
}

// The thread's look at the key state: a key down at the system that no call of ours passed down, or
// one we passed down that is up there, puts its kind in doubt (a spare goes in, with its probe),
// never a recovery by itself; once a probe finds nothing gone, the key state is taken as it is.
TEST(HookReplacement, WhatTheKeyStateShowsRaisesADoubtOfItsKind)
{
    for (const bool passedDown : {false, true}) {
        SCOPED_TRACE(passedDown ? "F10 passed down by us, up at the system" : "F10 down at the system, passed by none of ours");
        JudgedOrder judged;
        auto& [counted, order, keys] = judged;
        order->retrievalBegan(kStart);
        if (passedDown) {
            KBDLLHOOKSTRUCT record{VK_F10, 68, 0, DWORD(kTick + 5), 0};
            begin(*order, HookCallFacts{K, CallOrigin::User, record.time, VK_F10, false, kTick + 5, kStart + 5 * kMs}, &record);
            order->callAnswered(false, kStart + 5 * kMs + 50);
        } else {
            keys.held.set(VK_F10);
        }
        order->threadRan(kStart + 400 * kMs);
        vorna::enginetest::loopPass(*order, kStart + 400 * kMs, kTick + 400);
        vorna::enginetest::HookSteps steps(*order);
        std::uint64_t us = kStart + 400 * kMs;
        const auto round = steps.round(us, kTick + 400);
        EXPECT_EQ(round.spares, hookBit(K));
        EXPECT_EQ(round.lost, 0);
        // Its probe finds the keyboard's installation there.
        steps.probeFindsItThere(K, us, kTick + 401);
        vorna::enginetest::loopPass(*order, kStart + 1000 * kMs, kTick + 1000);
        EXPECT_EQ(steps.round(us, kTick + 1000).spares, 0) << "taken as it is: asked once";
    }
}

} // namespace
