// Held-back input and the output on its way back: what an event is sent again as, checked by
// what the simulated session makes of it, and how the hooks tell returning output from new input.
#include "engine/hook_thread/input_order.h"
#include "engine/mapping/hook_keys.h"
#include "engine/mapping/injection_marker.h"

#include "engine_test_support.h"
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
    order.inputWhileUndecided(&trigger, 1);
}

using namespace vorna::windows;
using vorna::enginetest::button;
using vorna::enginetest::key;
using vorna::enginetest::kNumpadEnter;
using vorna::enginetest::wheel;

constexpr ULONG_PTR kPeerMarker = 0x5045455250454552; // another program marks its own input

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
constexpr DWORD kTime = 424242;
const ULONG_PTR kMarker = ULONG_PTR(kInjectionMarker); // what everything this program sends carries

struct KeyCase {
    const char* what;
    WPARAM message;
    KBDLLHOOKSTRUCT record;
    vorna::core::InputId systemInput;
    ULONG_PTR extraInfo; // as it is sent again
};

// Records as a low-level keyboard hook receives them, each sent again through the session.
const KeyCase kKeyCases[] = {
    // The user's own keys carry the marker, as everything this program sends does.
    {"a letter", WM_KEYDOWN, {65, 0x1E, 0, kTime, 0}, key(65), kMarker},
    {"Alt-Gr's left Ctrl, with its own scan code", WM_KEYDOWN, {VK_LCONTROL, 0x21D, 0, kTime, 0}, key(VK_LCONTROL), kMarker},
    {"the keypad's made-up Shift release", WM_KEYUP, {VK_LSHIFT, 0x2A, LLKHF_EXTENDED | LLKHF_UP, kTime, 0}, key(VK_LSHIFT),
     kMarker},
    {"numpad Enter", WM_KEYDOWN, {VK_RETURN, 0x1C, LLKHF_EXTENDED, kTime, 0}, kNumpadEnter, kMarker},
    {"keypad 7 with NumLock off", WM_KEYDOWN, {VK_HOME, 0x47, 0, kTime, 0}, key(VK_HOME), kMarker},
    {"Right Ctrl released", WM_KEYUP, {VK_RCONTROL, 0x1D, LLKHF_EXTENDED | LLKHF_UP, kTime, 0}, key(VK_RCONTROL), kMarker},
    {"the user's key a touch screen marked", WM_KEYUP, {66, 0x30, LLKHF_UP, kTime, 0xFF515700}, key(66), kMarker},
    // Another program's input keeps its mark, so that it still knows it as its own.
    {"a character another program typed", WM_KEYDOWN, {VK_PACKET, 0x44F, LLKHF_INJECTED, kTime, kPeerMarker}, key(VK_PACKET),
     kPeerMarker},
    {"another program's key with the tag this program once marked input sent again with", WM_KEYDOWN,
     {68, 0x20, LLKHF_INJECTED, kTime, ULONG_PTR(0x566F725500000063ull)}, key(68), ULONG_PTR(0x566F725500000063ull)},
    // Sent again as it came, it would come back as that program's next C typed in the same
    // millisecond does.
    {"another program's key without a mark of its own", WM_KEYDOWN, {67, 0, LLKHF_INJECTED, kTime, 0}, key(67),
     ULONG_PTR(kInjectionMarker)},
};

TEST(HeldBackInput, KeysReachTheSystemAsTheyCameButForTheInjectedFlag)
{
    vorna::sim::SessionApi& session = vorna::sim::processSession();
    session.reset();
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.what);
        HeldBackInput held;
        const bool user = (c.record.flags & LLKHF_INJECTED) == 0;
        ASSERT_TRUE(heldBackInputOf(HookRecord{&c.record, nullptr, c.message, user}, held));
        EXPECT_EQ(held.physical, user);
        EXPECT_EQ(held.systemInput, c.systemInput);
        ASSERT_EQ(SendInput(1, &held.input, sizeof(INPUT)), 1u);
        session.waitIdle();
        const std::vector<vorna::sim::SinkEvent> sink = session.readSink(true);
        ASSERT_EQ(sink.size(), 1u);
        const KBDLLHOOKSTRUCT& seen = sink[0].key;
        EXPECT_EQ(seen.vkCode, c.record.vkCode);
        EXPECT_EQ(seen.scanCode, c.record.scanCode);
        EXPECT_EQ(seen.flags & (LLKHF_EXTENDED | LLKHF_UP), c.record.flags & (LLKHF_EXTENDED | LLKHF_UP));
        EXPECT_NE(seen.flags & LLKHF_INJECTED, 0u);
        EXPECT_EQ(seen.time, c.record.time);
        EXPECT_EQ(seen.dwExtraInfo, c.extraInfo);
        EXPECT_TRUE(signatureOfSent(held.input).matches(signatureOf(seen))) << "its return is recognised";
    }
}

struct MouseCase {
    const char* what;
    WPARAM message;
    DWORD mouseData;
    vorna::core::InputId systemInput;
};

const MouseCase kMouseCases[] = {
    {"left button down", WM_LBUTTONDOWN, 0, button(1)},
    {"middle button up", WM_MBUTTONUP, 0, button(3)},
    {"forward button up", WM_XBUTTONUP, DWORD(XBUTTON2) << 16, button(5)},
    {"wheel down", WM_MOUSEWHEEL, DWORD(WORD(-120)) << 16, wheel(2)},
    {"horizontal wheel right", WM_MOUSEHWHEEL, DWORD(240) << 16, wheel(4)},
};

TEST(HeldBackInput, ButtonsAndWheelStepsReachTheSystemAsTheyCameWhereThePointerIs)
{
    vorna::sim::SessionApi& session = vorna::sim::processSession();
    session.reset();
    session.setCursor(POINT{300, 200});
    for (const MouseCase& c : kMouseCases) {
        SCOPED_TRACE(c.what);
        const MSLLHOOKSTRUCT record{POINT{10, 10}, c.mouseData, 0, kTime, kPeerMarker};
        HeldBackInput held;
        ASSERT_TRUE(heldBackInputOf(HookRecord{nullptr, &record, c.message, false}, held));
        EXPECT_EQ(held.systemInput, c.systemInput);
        ASSERT_EQ(SendInput(1, &held.input, sizeof(INPUT)), 1u);
        session.waitIdle();
        const std::vector<vorna::sim::SinkEvent> sink = session.readSink(true);
        ASSERT_EQ(sink.size(), 1u);
        EXPECT_EQ(sink[0].message, c.message);
        EXPECT_EQ(sink[0].mouse.mouseData, c.mouseData);
        EXPECT_EQ(sink[0].mouse.time, kTime);
        EXPECT_EQ(sink[0].mouse.dwExtraInfo, kPeerMarker);
        EXPECT_EQ(sink[0].mouse.pt.x, 300) << "no move of its own: the pointer stays where it is";
        EXPECT_TRUE(signatureOfSent(held.input).matches(signatureOf(sink[0].mouse, sink[0].message)));
    }
    const MSLLHOOKSTRUCT move{POINT{10, 10}, 0, 0, kTime, 0};
    HeldBackInput held;
    EXPECT_FALSE(heldBackInputOf(HookRecord{nullptr, &move, WM_MOUSEMOVE, true}, held)) << "moves are never held back";
}

// What a hook reports of a key event sent again (injected, extra info as given).
ReturnSignature reported(unsigned vk, bool up, DWORD time, ULONG_PTR extra, DWORD scan)
{
    const KBDLLHOOKSTRUCT record{vk, scan, DWORD(LLKHF_INJECTED | (up ? LLKHF_UP : 0)), time, extra};
    return signatureOf(record);
}

// A user's key event held back, as it is remembered once sent again.
ReturnSignature sentAgain(unsigned vk, bool up, DWORD time)
{
    const KBDLLHOOKSTRUCT original{vk, vk, DWORD(up ? LLKHF_UP : 0), time, 0};
    HeldBackInput held;
    EXPECT_TRUE(heldBackInputOf(HookRecord{&original, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN), true}, held));
    return signatureOfSent(held.input);
}

TEST(ReturnRing, HeldBackEventsComeBackInOrderAndWhatAHookAheadSwallowedIsPassedOver)
{
    ReturnRing ring;
    ring.push(sentAgain(88, false, 10));
    ring.push(sentAgain(88, true, 11));
    ReturnSignature z = sentAgain(90, false, 12);
    z.sequence = 7;
    ring.push(z);
    ReturnSignature taken;
    std::size_t lost = 0;
    EXPECT_TRUE(ring.take(reported(88, true, 11, kMarker, 88), taken, lost)) << "X's press never came back";
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(ring.size(), 1u);
    EXPECT_FALSE(ring.take(reported(88, false, 10, kMarker, 88), taken, lost)) << "nothing of that is still out";
    EXPECT_FALSE(ring.take(reported(90, false, 12, kPeerMarker, 90), taken, lost)) << "another program's Z";
    EXPECT_TRUE(ring.take(reported(90, false, 12, kMarker, 90), taken, lost));
    EXPECT_EQ(taken.sequence, 7u);
    EXPECT_TRUE(ring.empty());

    // An entry given up would make its event look like new input when it comes back: a full ring
    // takes no more, and a return is found however many before it were lost.
    for (std::size_t i = 0; i < ReturnRing::kCapacity; ++i) {
        ReturnSignature sent = sentAgain(65, false, DWORD(i + 1));
        sent.sequence = i;
        ASSERT_TRUE(ring.push(sent));
    }
    EXPECT_FALSE(ring.push(sentAgain(66, false, 1)));
    EXPECT_TRUE(ring.take(reported(65, false, 1, kMarker, 65), taken, lost)) << "the oldest is still known";
    EXPECT_TRUE(ring.take(reported(65, false, 20'001, kMarker, 65), taken, lost)) << "past 19,999 lost ones";
    EXPECT_EQ(lost, 19'999u);
    EXPECT_EQ(ring.dropSentBefore(ReturnRing::kCapacity - 1), ReturnRing::kCapacity - 20'002);
    EXPECT_EQ(ring.size(), 1u) << "what was sent before a number is given up";
}

TEST(ReturnRing, AHeldBackEventIsKnownByItsScanCodeTimeAndExtraInfo)
{
    ReturnRing ring;
    ring.push(sentAgain(88, false, 500));
    ReturnSignature taken;
    std::size_t lost = 0;
    EXPECT_FALSE(ring.take(reported(88, false, 501, kMarker, 88), taken, lost)) << "typed by another program a moment later";
    EXPECT_FALSE(ring.take(reported(88, false, 500, kPeerMarker, 88), taken, lost)) << "another program's own";
    EXPECT_FALSE(ring.take(reported(88, false, 500, kMarker, 89), taken, lost)) << "another key with that code";
    EXPECT_TRUE(ring.take(reported(88, false, 500, kMarker, 88), taken, lost));
}

// Only what is in the stream is given up for input that arrived after it: the entries are stamped
// with the tick they were in the stream by once they are sent.
TEST(ReturnRing, WhatWasInTheStreamBeforeAnArrivalIsGivenUp)
{
    ReturnRing ring;
    for (DWORD t = 1; t <= 3; ++t)
        ring.push(sentAgain(65, false, t));
    ring.stamp(1000);
    ring.push(sentAgain(65, false, 4)); // sent, not stamped yet
    EXPECT_EQ(ring.dropSentBeforeTick(1000), 0u) << "input of the same millisecond may have come first";
    EXPECT_EQ(ring.dropSentBeforeTick(1001), 3u);
    EXPECT_EQ(ring.size(), 1u) << "not known to be in the stream yet";
}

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

// The key state the system has: the keys (by key-state code) held, as a test leaves them.
struct ModelKeyState final : SystemKeyState {
    std::bitset<256> held;
    bool down(std::uint16_t code) const override { return held.test(code); }
};

// An order keeping that asks the model's key state (read as it starts), with a time-out of 300 ms.
struct JudgedOrder {
    explicit JudgedOrder(bool xDown = false)
    {
        keys.held.set(88, xDown);
        order->setHookTimeout(300);
        order->setKeyState(&keys);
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
    std::uint8_t reinstall; // hooks put back (hookBit): only replaced where the system still has them
    std::uint64_t counted;  // sent again in doubt, the key state unable to tell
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
    order.forEachHeldBack([&](const vorna::core::OutputEvent&, std::size_t slot) { held = int(slot); });
    return held;
}

constexpr HookKind K = HookKind::Keyboard;
constexpr HookKind M = HookKind::Mouse;

// Y reached the system at `tick`, with no call of ours, seen as the thread ran again at `us`: the
// keyboard hook is put back a millisecond later (the mouse, which served nothing since, is in doubt
// too; its spare is left out here). The new installation's procedure.
std::uint8_t keyboardPutBackForY(JudgedOrder& judged, std::uint64_t tick, std::uint64_t us)
{
    InputOrder& order = *judged.order;
    judged.keys.held.set(89);
    order.stoodStill(tick, us);
    order.keyArrived(tick);
    order.lookForInputGoneByUnseen();
    EXPECT_EQ(order.takeHooksToPutBack(), hookBit(K) | hookBit(M));
    int makeRoom = -1;
    const std::uint8_t procedure = order.procedureForPutBack(K, makeRoom);
    order.hookPutIn(K, procedure, us + kMs);
    return procedure;
}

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
         "the key state says so, and its hook stays; the other hook surely went",
         {look(0), call(M, 50 * kMs, 400 * kMs), call(K, 401 * kMs, 401 * kMs + 100, '+', CallOrigin::User, 301),
          ran(402 * kMs), ran(kLater)},
         {350 * kMs, 401 * kMs + 100}, CallAnswer::Taken, hookBit(M), 0},
        {"X itself offered in the stand-still and given up: the key state shows it passed, and the hook went",
         {look(0), call(K, 400 * kMs, 400 * kMs + 100, '+', CallOrigin::User, 350), ran(401 * kMs), ran(kLater)},
         {50 * kMs, 400 * kMs + 100}, CallAnswer::Passed, hookBit(K), 0},
        {"an answer 300.5 ms after its offer reads 296 ms on the clock's grain: in doubt, and it passed",
         {look(0), call(K, 295 * kMs, 296 * kMs, '+', Injected), ran(296 * kMs), ran(kLater)}, {0, 300 * kMs + 500},
         CallAnswer::Passed, hookBit(K), 0},
        {"the same call answered 299.5 ms after: in doubt, and taken",
         {look(0), call(K, 295 * kMs, 296 * kMs, '+', Injected), ran(296 * kMs), ran(kLater)},
         {0, 299 * kMs + 500}, CallAnswer::Taken, 0, 0},
        {"a call that outlasted the time-out inside itself passed its event on and cost its hook, surely (what "
         "the other hook met meanwhile, the thread tells by what reached the system)",
         {look(0), call(K, 0, 350 * kMs, '+'), ran(351 * kMs)}, {0, 350 * kMs}, CallAnswer::Passed, hookBit(K), 0},
        {"a release in doubt, its key still down: taken", {look(0), call(K, 0, 100, '-'), ran(400 * kMs), ran(kLater)},
         {0, 100}, CallAnswer::Taken, 0, 0},
        {"a release in doubt, its key up: passed on", {look(0), call(K, 0, 100, '-'), ran(400 * kMs), ran(kLater)},
         {0, 301 * kMs}, CallAnswer::Passed, hookBit(K), 0},
        {"the first call of a hook put back after a loss was offered after it went back in",
         {look(0), call(K, 0, 350 * kMs), ran(351 * kMs), reinstalled(K, 400 * kMs),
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
                const std::uint8_t procedure = order->newestProcedure(step.hook);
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
                        order->forEachHeldBack([&](const vorna::core::OutputEvent&, std::size_t slot) { held = int(slot); });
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
                // The put-back the loss asked for, and the lost one taken out, with its recovery.
                int makeRoom = -1;
                order->hookPutIn(step.hook, order->procedureForPutBack(step.hook, makeRoom), kStart + step.atUs);
                for (std::uint16_t out = order->toTakeOut(step.hook); out != 0; out &= std::uint16_t(out - 1))
                    order->hookTakenOut(step.hook, std::uint8_t(std::countr_zero(unsigned(out))), true, kStart + step.atUs);
                order->takeHooksToRecover();
                break;
            }
            }
        }
        ASSERT_GE(held, 0);
        const CallAnswer answer = order->heldBackAt(std::size_t(held)).answer;
        EXPECT_EQ(int(answer), int(c.answer));
        EXPECT_EQ(int(order->takeHooksToPutBack()), int(c.reinstall));
        EXPECT_EQ(counted.load(), c.counted);
        // Against the system: a press or release it passed on is never sent again unless counted,
        // one it took is never left out, and a hook goes back only where it gave up on one.
        if (answer == CallAnswer::Passed) {
            EXPECT_FALSE(c.system.taken()) << "X would be lost";
        }
        if (answer == CallAnswer::Taken && !c.system.taken()) {
            EXPECT_EQ(counted.load(), 1u) << "X sent again after the system passed it on, uncounted";
        }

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
        std::bitset<256> passed;
        EXPECT_EQ(order->takePassedPresses(passed), c.goesUp);
        EXPECT_EQ(passed.test(88), c.goesUp);
        EXPECT_EQ(order->hookWorkDue(), false) << "nothing left to do";
        EXPECT_EQ(counted.load(), c.answerUs > 300 * kMs ? 1u : 0u);
    }
}

// A mapped press answered about the time-out while input that went by our hooks unseen still
// waits to be judged: the key state cannot tell it yet (that input may be of this key). Once that
// is judged, a key the system holds though no call of ours passed it down goes up as well; one
// the system does not hold needs nothing.
TEST(HookCallJudgement, AMappedPressInDoubtIsLookedAtOnceUnseenInputIsJudged)
{
    for (const bool passedOn : {true, false}) {
        SCOPED_TRACE(passedOn ? "the system passed it on" : "the system took it");
        JudgedOrder judged;
        auto& [counted, order, keys] = judged;
        order->retrievalBegan(kStart);
        order->stoodStill(kTick - 5, kStart); // input reached the system past our hooks before it
        begin(*order, HookCallFacts{K, CallOrigin::User, DWORD(kTick), 88, false, kTick, kStart + kMs});
        order->callAnswered(true, kStart + 300 * kMs);
        keys.held.set(88, passedOn);
        order->threadRan(kStart + 700 * kMs);
        std::bitset<256> passed;
        EXPECT_FALSE(order->takePassedPresses(passed)) << "not while the unseen input waits";
        order->lookForInputGoneByUnseen();
        EXPECT_EQ(order->takePassedPresses(passed), passedOn);
        EXPECT_EQ(passed.test(88), passedOn);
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
    EXPECT_EQ(order->heldBackAt(std::size_t(held)).answer, CallAnswer::Open) << "a hook behind ours may still have it";
    keys.held.set(88); // the system passed it on after all
    order->threadRan(kStart + 700 * kMs);
    EXPECT_EQ(order->heldBackAt(std::size_t(held)).answer, CallAnswer::Passed);
    EXPECT_EQ(order->takeHooksToPutBack(), hookBit(K));
}

// A mapped key (swallowed for its mapping, not held back) whose call outlasted the time-out: the
// system passed it on anyway, its mapping's output goes out beside it, and that is counted. The
// system surely removed that hook, which sees nothing more: the new one serves at once, and the
// old one goes as it goes in, without waiting for a call through the new one. The mouse hook had
// no call given up: it stays.
TEST(HookCallJudgement, AMappedKeyTheSystemPassedOnAnywayIsCountedAndItsHookGoesAtOnce)
{
    std::atomic<std::uint64_t> counted{0};
    auto order = std::make_unique<InputOrder>(counted);
    order->setHookTimeout(300);
    order->retrievalBegan(kStart);
    begin(*order, HookCallFacts{K, CallOrigin::User, DWORD(kTick), 65, false, kTick, kStart + 10});
    order->callAnswered(true, kStart + 350 * kMs);
    order->threadRan(kStart + 351 * kMs);
    EXPECT_EQ(counted.load(), 1u);
    EXPECT_EQ(order->takeHooksToPutBack(), hookBit(K));
    int makeRoom = -1;
    const std::uint8_t fresh = order->procedureForPutBack(K, makeRoom);
    order->hookPutIn(K, fresh, kStart + 352 * kMs);
    EXPECT_EQ(order->newestProcedure(K), fresh) << "it serves at once";
    EXPECT_EQ(order->toTakeOut(K), 1u) << "the keyboard's first installation goes at once";
    EXPECT_EQ(order->toTakeOut(M), 0u);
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
        order->ownSent(b);
        order->sentBy(tick);
    };
    const auto userCall = [&](DWORD time, bool stampedBySystem, std::uint64_t tick) {
        order->retrievalBegan(kStart + tick * kMs);
        begin(*order, HookCallFacts{K, stampedBySystem ? CallOrigin::User : CallOrigin::Injected, time, 0, false, tick,
                                    kStart + tick * kMs});
        order->callAnswered(false, kStart + tick * kMs + 10);
    };

    sendB(1000);
    userCall(1000, true, 1005); // typed before B was in the stream: B comes after it
    userCall(999, true, 1500);  // a slow stream brings old input slowly
    EXPECT_TRUE(order->awaiting());
    userCall(1100, false, 1510); // another program's injected input says nothing of its own time
    EXPECT_TRUE(order->awaiting());
    userCall(1001, true, 1520); // the user's input that came after B: B would have been seen
    EXPECT_FALSE(order->awaiting());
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
    EXPECT_FALSE(order->awaiting());
    EXPECT_EQ(counted.load(), 2u);

    // Nothing moves: given up once the stream stood still since the last call and the last send.
    sendB(3000);
    userCall(3000, true, 3100);
    EXPECT_EQ(order->nextDeadline(), 3100 + kLostReturnMs);
    order->timePassed(3100 + kLostReturnMs - 1);
    EXPECT_TRUE(order->awaiting());
    order->timePassed(3100 + kLostReturnMs);
    EXPECT_FALSE(order->awaiting());
    EXPECT_EQ(counted.load(), 3u);
    EXPECT_EQ(order->nextDeadline(), 0u) << "nothing out, nothing to wake for";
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
        int slot = -1;
        order->forEachHeldBack([&](const vorna::core::OutputEvent&, std::size_t s) { slot = int(s); });
        Departure departure;
        ASSERT_EQ(order->leave(std::size_t(slot), departure), InputOrder::Leave::Send);
        order->heldBackSent(departure, true);
    };
    for (const auto& [vk, phase] : {std::pair{67u, '+'}, {67u, '-'}, {68u, '+'}, {69u, '+'}, {69u, '-'}, {69u, '+'}})
        holdAndSend(vk, phase);
    std::vector<vorna::core::InputId> letGo;
    order->forEachPressOut([&](vorna::core::InputId system) { letGo.push_back(system); });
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
    while (order->queued() < kOutputQueueSize)
        ASSERT_EQ(order->place(macro, false, QueuedRecord{}, false).kind, Placement::Kind::Queued);
    EXPECT_FALSE(hold(89, false)) << "Y passes where it is";
    EXPECT_EQ(counted.load(), 1u);
    EXPECT_TRUE(hold(88, true)) << "X's release is held back behind X";
    std::vector<std::pair<vorna::core::InputId, std::uint8_t>> heldBack;
    order->forEachHeldBack([&](const vorna::core::OutputEvent& event, std::size_t) { heldBack.emplace_back(event.input, event.phase); });
    EXPECT_EQ(heldBack, (std::vector<std::pair<vorna::core::InputId, std::uint8_t>>{{key(88), 0}, {key(88), 1}}));
    EXPECT_EQ(counted.load(), 2u) << "it went ahead of the macro's steps";
}

// ---- Putting a hook back, tried against a model of the system's chain: our installations of
// each kind, newest first, each in the chain until the thread takes it out or the system removes
// it for a call it gave up on; the system's key state and last input, which only what passes the
// whole chain changes; the user's keys and buttons, each pressed and let go in turn. An event
// meets the installations that were in the chain when it entered and still are, newest first, one
// event at a time; one may wait at slow hooks ahead of ours while the thread puts hooks back.
// What the order keeping defers goes out again as the thread sends it, enters the chain behind
// what is in it already, and comes back to be handled. After every event the thread does what the
// order keeping says: it takes out installations (the system answering whether each was still
// there), recovers a kind that missed input, puts hooks back and sends what waits. What must
// hold, whatever happens: no event that can still come is left without the installation it will
// reach; the engine handles each of the user's events once and in the order they came, or the
// event went by unseen and its kind is recovered before the engine handles another; a kind is
// recovered only where input of it went by unseen; and where the system dropped nothing, nothing
// is put back and every kind keeps its first installation.

class ChainModel {
public:
    struct Event {
        HookKind kind = HookKind::Keyboard;
        std::vector<std::uint32_t> meets; // model ids, newest first
        std::uint16_t code = 0;           // a key's, or a button's key-state code
        bool up = false;
        int number = 0;    // the user's event it is (a copy sent again shares it); 0: another program's
        bool copy = false; // this program sent it again
        bool move = false; // a pointer move of ours (no key-state code)
        DWORD time = 0;    // its time stamp
        std::uint64_t arrived = 0; // the tick it entered the stream at (a copy's time stamp is the first one's)
        int recoveriesAtEntry = 0; // recoveries of its kind before it entered the chain
        INPUT sent{};      // a copy: as it was sent
    };
    struct Met {
        int handled = 0;     // handled or deferred by an installation of ours
        bool deferred = false;
        bool unseen = false; // the user's event reached the system with nothing of ours handling it
    };

    ChainModel()
    {
        order->setHookTimeout(300);
        order->setKeyState(&m_keys);
        order->retrievalBegan(m_at); // the thread looks for calls from its start
        order->retrievalBegan(m_at);
        for (const HookKind kind : {K, M})
            m_chain[std::size_t(kind)].push_back(Installation{m_next++, 0, true});
    }

    // The user's next key or button of `kind` as it enters the chain now: pressed, or let go.
    Event user(HookKind kind, std::uint16_t code)
    {
        m_at += kMs; // the user's events come a millisecond apart at least
        Event event = enter(kind);
        event.code = code;
        event.up = m_userDown.test(code);
        m_userDown.flip(code);
        event.number = ++m_users;
        event.time = DWORD(tick());
        event.arrived = tick();
        return event;
    }
    // Another program's key, injected unmarked.
    Event another(std::uint16_t code)
    {
        m_at += kMs;
        Event event = enter(K);
        event.code = code;
        event.up = m_otherDown.test(code);
        m_otherDown.flip(code);
        event.time = DWORD(tick());
        event.arrived = tick();
        return event;
    }
    // What waits to enter the chain: copies this program sent, oldest first.
    bool streamWaits() const { return !m_stream.empty(); }
    Event nextInStream()
    {
        Event event = m_stream.front();
        m_stream.erase(m_stream.begin());
        return event;
    }

    // How late the thread answers the first call an event meets: 298 ms after the system offered
    // it, which the system takes, or 302 ms, after it gave up, removed that installation and
    // passed the event on; the clock cannot tell the two apart.
    enum class Late { No, Taken, GivenUp };
    // The event reaches our installations. `dropAt` (a model id): the thread stands still as the
    // event meets it, the system gives up on that call, removes it, and passes the event on.
    Met offer(const Event& event, std::uint32_t dropAt = 0, Late late = Late::No)
    {
        log += std::string("\n") + describe(event) + " meets";
        // Appended piece by piece: GCC 12 at -O3 takes `"literal" + std::to_string()` for an
        // overlapping copy (-Wrestrict).
        for (const std::uint32_t id : event.meets)
            log.append(" ").append(std::to_string(id));
        if (dropAt != 0)
            log.append(", given up at ").append(std::to_string(dropAt));
        if (late != Late::No)
            log += late == Late::Taken ? ", answered late" : ", answered after the system gave up";
        arrives(event);
        Met met;
        bool swallowed = false;
        bool takenOutEarly = false;
        bool standing = dropAt != 0;
        for (const std::uint32_t id : event.meets) {
            Installation* in = findIn(event.kind, id);
            if (in == nullptr) {
                // Taken out by the thread, still in the chain, before this event came, which it
                // could still reach (a spare that never served would have passed it on anyway).
                takenOutEarly = takenOutEarly || (m_tookOutPresent.count(id) != 0 && m_served.count(id) != 0 &&
                                                  !m_madeRoom.count(id));
                continue;
            }
            if (!in->present)
                continue; // removed by the system
            if (id == dropAt) {
                in->present = false; // given up on: the event goes on without it
                continue;
            }
            if (standing) {
                // The thread runs again as the event waits at this one: it looks at what reached
                // the system before it serves.
                order->stoodStill(m_lastInput, m_at);
                standing = false;
            }
            const Late answered = std::exchange(late, Late::No);
            const CallDecision decision = call(*in, event, answered == Late::Taken ? 298 : answered == Late::GivenUp ? 302 : 0);
            log += ", " + std::to_string(id) + " " + actionName(decision.action);
            if (decision.action == CallAction::PassUntouched || decision.action == CallAction::PassAsOwn) {
                if (answered == Late::GivenUp)
                    in->present = false;
                continue;
            }
            ++met.handled;
            m_served.insert(id);
            if (decision.action == CallAction::HandleAsUser)
                handledByTheEngine(event);
            if (answered == Late::GivenUp) {
                // The system went on without the answer, whatever it was: what the engine meant to
                // handle when it came back reaches the system unhandled.
                in->present = false;
                if (decision.action == CallAction::Defer && event.number != 0) {
                    m_unseen |= hookBit(event.kind);
                    m_lost.insert(event.number);
                }
                continue;
            }
            if (decision.action == CallAction::Defer) {
                met.deferred = swallowed = true;
                if (event.number != 0)
                    m_out.emplace_back(event.code | (event.up ? 0x100 : 0), event.number);
                break; // swallowed, to come back once what goes before it has gone
            }
        }
        if (!swallowed)
            reachesTheSystem(event);
        if (standing)
            order->stoodStill(m_lastInput, m_at); // the thread runs again after the event passed
        met.unseen = !swallowed && met.handled == 0 && event.number != 0;
        EXPECT_FALSE(met.unseen && takenOutEarly) << "an installation went while an event could still reach it" << log;
        if (met.unseen) {
            // An event that entered the chain before a recovery of its kind could only reach the
            // installation that was lost: that recovery let go of what its kind held (and of a
            // key sent again behind it), and the thread looks at the key state once more at the
            // next call; where the key state shows nothing of it, nothing is left to recover.
            if (m_recoveries[std::size_t(event.kind)] == event.recoveriesAtEntry)
                m_unseen |= hookBit(event.kind);
            m_lost.insert(event.number);
            log += ", unseen";
        }
        carryOut();
        return met;
    }
    // The thread hangs as the event comes: the system gives up on every installation of ours it
    // meets and removes each; the event goes by unseen. The thread notices once it runs again.
    void hang(const Event& event)
    {
        log += "\nhang: " + describe(event) + " goes by unseen";
        arrives(event);
        for (const std::uint32_t id : event.meets) {
            if (Installation* in = findIn(event.kind, id))
                in->present = false;
        }
        reachesTheSystem(event);
        if (event.number != 0) {
            m_unseen |= hookBit(event.kind);
            m_lost.insert(event.number);
        }
    }
    // The thread runs again after standing still: what it learns, and what it does then.
    void runsAgain()
    {
        log += "\nruns again";
        m_at += 400 * kMs;
        order->stoodStill(m_lastInput, m_at);
        carryOut();
        // It goes on looking for calls.
        order->retrievalBegan(m_at);
        m_at += kMs;
        order->retrievalBegan(m_at);
    }
    // The thread runs on with nothing offered, long enough to judge every call in doubt.
    void timePasses()
    {
        log += "\ntime passes";
        for (int n = 0; n < 5; ++n) {
            m_at += 150 * kMs;
            order->retrievalBegan(m_at);
            carryOut();
        }
    }
    // The agent's look at the hooks, off the hook path: input that reached the system after every
    // call an installation of ours served is told to the thread, which judges it in its loop.
    void agentLooks()
    {
        log += "\nthe agent looks";
        m_at += 500 * kMs;
        order->retrievalBegan(m_at); // the thread went on looking for calls meanwhile
        order->inputWentByUnseen(m_lastInput, m_at);
        carryOut();
        order->retrievalBegan(m_at);
    }
    // Whether the system removed an installation of `kind` that is still in the model's chain.
    bool dropped(HookKind kind) const
    {
        const auto& chain = m_chain[std::size_t(kind)];
        return std::any_of(chain.begin(), chain.end(), [](const Installation& in) { return !in.present; });
    }
    // After the call: the judgement, what the order keeping takes out, the system's answer, what
    // is recovered, the put-backs a give-up asked for; then what waits is sent.
    void carryOut()
    {
        m_at += kMs;
        order->threadRan(m_at);
        order->lookForInputGoneByUnseen();
        takeOutAndRecover();
        const std::uint8_t due = order->takeHooksToPutBack();
        bool mouseSpare = false;
        for (const HookKind kind : {M, K}) {
            if ((due & hookBit(kind)) != 0 && putBack(kind) && kind == M)
                mouseSpare = true;
        }
        takeOutAndRecover();
        flush();
        if (mouseSpare) {
            // As the thread does where the mouse's input holds something: a move of ours through
            // the spare tells at once.
            m_at += kMs;
            Event move = enter(M);
            move.move = true;
            move.time = DWORD(tick());
            move.arrived = tick();
            offer(move);
            timePasses();
        }
    }
    // Kinds whose input went by unseen and are not recovered yet.
    std::uint8_t unseenNotRecovered() const { return m_unseen; }
    std::size_t installations(HookKind kind) const { return m_chain[std::size_t(kind)].size(); }
    std::uint32_t newest(HookKind kind) const { return m_chain[std::size_t(kind)].front().id; }
    std::uint32_t oldest(HookKind kind) const { return m_chain[std::size_t(kind)].back().id; }
    bool inChain(HookKind kind, std::uint32_t id) const
    {
        const auto& chain = m_chain[std::size_t(kind)];
        return std::any_of(chain.begin(), chain.end(), [&](const Installation& in) { return in.id == id; });
    }
    // The user's events the engine never handled, and not as lost either.
    std::vector<int> neverHandled() const
    {
        std::vector<int> missing;
        for (int n = 1; n <= m_users; ++n) {
            if (!m_handled.count(n) && !m_lost.count(n))
                missing.push_back(n);
        }
        return missing;
    }

    std::atomic<std::uint64_t> counted{0};
    std::unique_ptr<InputOrder> order = std::make_unique<InputOrder>(counted);
    std::uint8_t recovered = 0;
    std::uint8_t lastRecovered = 0;
    int putBacks = 0;
    // Kinds of which an installation came out removed that the thread doubted was given up on
    // while it caught input: it cannot tell that from a loss, and recovers.
    std::uint8_t lastExcused = 0;
    std::string log; // what happened, for a script that fails

    static const char* name(HookKind kind) { return kind == K ? "key" : "mouse"; }

private:
    struct Installation {
        std::uint32_t id;
        std::uint8_t procedure;
        bool present; // the system still has it
    };

    std::uint64_t tick() const { return kTick + (m_at - kStart) / kMs; }
    Installation* findIn(HookKind kind, std::uint32_t id)
    {
        for (Installation& in : m_chain[std::size_t(kind)])
            if (in.id == id)
                return &in;
        return nullptr;
    }
    Event enter(HookKind kind) const
    {
        Event event;
        event.kind = kind;
        event.recoveriesAtEntry = m_recoveries[std::size_t(kind)];
        for (const Installation& in : m_chain[std::size_t(kind)])
            event.meets.push_back(in.id);
        return event;
    }
    std::string describe(const Event& event) const
    {
        if (event.move)
            return "a move of ours";
        return std::string(event.copy ? "copy of " : "") + (event.number == 0 ? "another's " : "") + name(event.kind) +
               " " + std::to_string(event.code) + (event.up ? " up" : " down") +
               (event.number != 0 ? " #" + std::to_string(event.number) : std::string());
    }
    static const char* actionName(CallAction action)
    {
        static constexpr const char* kNames[] = {"passes", "passes as own", "defers", "handles", "handles as another's"};
        return kNames[std::size_t(action)];
    }
    // `lateMs`: the call is answered that long after the system offered it, the thread looking
    // for no call meanwhile; 0 at once.
    CallDecision call(const Installation& in, const Event& event, int lateMs)
    {
        if (lateMs != 0) {
            m_at += std::uint64_t(lateMs) * kMs;
        } else {
            m_at += kMs;
            order->retrievalBegan(m_at - kMs / 2);
        }
        const bool injected = event.copy || event.move || event.number == 0;
        const ULONG_PTR extra = event.move   ? ULONG_PTR(kInjectionMarker)
                                : event.copy ? event.sent.type == INPUT_KEYBOARD ? event.sent.ki.dwExtraInfo : event.sent.mi.dwExtraInfo
                                : event.number == 0 ? kPeerMarker
                                                    : 0;
        m_key = KBDLLHOOKSTRUCT{event.code, event.code,
                                DWORD((event.up ? LLKHF_UP : 0) | (injected ? LLKHF_INJECTED : 0)), event.time, extra};
        m_mouse = MSLLHOOKSTRUCT{};
        m_mouse.flags = injected ? LLMHF_INJECTED : 0;
        m_mouse.time = event.time;
        m_mouse.dwExtraInfo = extra;
        const WPARAM message = event.move                    ? WPARAM(WM_MOUSEMOVE)
                               : event.kind == K               ? WPARAM(event.up ? WM_KEYUP : WM_KEYDOWN)
                               : event.code == VK_LBUTTON ? WPARAM(event.up ? WM_LBUTTONUP : WM_LBUTTONDOWN)
                               : event.code == VK_RBUTTON ? WPARAM(event.up ? WM_RBUTTONUP : WM_RBUTTONDOWN)
                                                          : WPARAM(event.up ? WM_MBUTTONUP : WM_MBUTTONDOWN);
        HookCall call;
        call.facts = HookCallFacts{event.kind, injected ? CallOrigin::Injected : CallOrigin::User, event.time, event.code,
                                   event.up, tick(), m_at, in.procedure};
        call.record = event.kind == K ? HookRecord{&m_key, nullptr, message, !injected}
                                      : HookRecord{nullptr, &m_mouse, message, !injected};
        if (injected) {
            call.returns = !event.move;
            call.marked = isOwnInjection(extra, true);
        }
        const CallDecision decision = order->beginCall(call);
        order->callAnswered(decision.action == CallAction::Defer, m_at + 100);
        return decision;
    }
    // A key read from the stream gives raw input, whatever the hooks do with it.
    void arrives(const Event& event)
    {
        if (event.kind == K)
            order->keyArrived(event.arrived);
    }
    void handledByTheEngine(const Event& event)
    {
        if (event.number == 0)
            return;
        EXPECT_EQ(m_handled.count(event.number), 0u) << "#" << event.number << " handled twice" << log;
        EXPECT_GT(event.number, m_lastHandled) << "#" << event.number << " handled out of its order" << log;
        // A loss of its own kind is known before then. One of the other kind may leave no trace
        // where input of this kind came after it (a click up and down, then a key): that waits
        // for the agent's look at the hooks.
        EXPECT_EQ(m_unseen & hookBit(event.kind), 0) << "#" << event.number << " handled before a loss of its kind was recovered" << log;
        m_handled.insert(event.number);
        m_lastHandled = std::max(m_lastHandled, event.number);
    }
    void reachesTheSystem(const Event& event)
    {
        if (!event.move)
            m_keys.held.set(event.code, !event.up);
        m_lastInput = std::max(m_lastInput, event.arrived);
    }
    bool putBack(HookKind kind)
    {
        int makeRoom = -1;
        const std::uint8_t procedure = order->procedureForPutBack(kind, makeRoom);
        if (makeRoom >= 0) {
            auto& chain = m_chain[std::size_t(kind)];
            const auto it = std::find_if(chain.begin(), chain.end(), [&](const Installation& in) { return in.procedure == makeRoom; });
            if (it != chain.end())
                m_madeRoom.insert(it->id);
            takeOut(kind, std::uint8_t(makeRoom));
        }
        m_at += kMs;
        const bool spare = order->hookPutIn(kind, procedure, m_at);
        log += std::string("\nput back ") + name(kind) + " " + std::to_string(m_next);
        auto& chain = m_chain[std::size_t(kind)];
        chain.insert(chain.begin(), Installation{m_next++, procedure, true});
        ++putBacks;
        return spare;
    }
    void takeOutAndRecover()
    {
        for (const HookKind kind : {M, K}) {
            for (std::uint16_t out = order->toTakeOut(kind); out != 0; out &= std::uint16_t(out - 1))
                takeOut(kind, std::uint8_t(std::countr_zero(unsigned(out))));
        }
        std::bitset<256> passed;
        order->takePassedPresses(passed);
        const std::uint8_t now = order->takeHooksToRecover();
        if (now != 0)
            log += "\nrecover " + std::to_string(now);
        for (const HookKind kind : {K, M})
            m_recoveries[std::size_t(kind)] += (now & hookBit(kind)) != 0 ? 1 : 0;
        recovered |= now;
        lastRecovered = now;
        m_unseen &= std::uint8_t(~now);
        lastExcused = std::exchange(m_excused, std::uint8_t(0));
    }
    void takeOut(HookKind kind, std::uint8_t procedure)
    {
        auto& chain = m_chain[std::size_t(kind)];
        const auto it = std::find_if(chain.begin(), chain.end(), [&](const Installation& in) { return in.procedure == procedure; });
        ASSERT_NE(it, chain.end()) << "the order keeping took out what is not in";
        const bool gone = !it->present;
        log += std::string("\ntake out ") + name(kind) + " " + std::to_string(it->id) + (gone ? " (gone)" : "");
        if (gone)
            m_excused |= hookBit(kind);
        else
            m_tookOutPresent.insert(it->id);
        chain.erase(it);
        m_at += kMs;
        order->timePassed(tick());
        order->hookTakenOut(kind, procedure, gone, m_at);
    }
    // What the order keeping lets go now goes out again, as the output side sends it.
    void flush()
    {
        for (int batches = 0; batches < 64; ++batches) {
            bool waits = false;
            QueuedBatch* head = order->takeHead(waits);
            if (head == nullptr)
                break;
            const vorna::core::OutputBatch batch = head->batch;
            for (std::uint64_t i = 0; i < batch.count; ++i) {
                const vorna::core::OutputEvent& queued = batch.events[i];
                if (queued.resend == vorna::core::kEngineOutput)
                    continue;
                Departure departure;
                const InputOrder::Leave leave = order->leave(std::size_t(queued.resend) - 1, departure);
                if (leave == InputOrder::Leave::Wait) {
                    order->putBackRest(batch, i);
                    return;
                }
                if (leave != InputOrder::Leave::Send)
                    continue;
                order->heldBackSent(departure, true);
                m_stream.push_back(copyOf(departure));
            }
        }
        order->sentBy(tick());
    }
    Event copyOf(const Departure& departure)
    {
        const HeldBackStore::Entry& entry = departure.entry;
        const INPUT& input = entry.held.input;
        const bool keyboard = input.type == INPUT_KEYBOARD;
        Event event = enter(keyboard ? K : M);
        event.copy = true;
        event.sent = input;
        event.up = entry.phase == vorna::core::kPhaseUp;
        const DWORD flags = input.mi.dwFlags;
        event.code = keyboard                                                       ? std::uint16_t(input.ki.wVk)
                     : (flags & (MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP)) != 0   ? VK_LBUTTON
                     : (flags & (MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP)) != 0 ? VK_RBUTTON
                                                                                    : VK_MBUTTON;
        event.time = keyboard ? input.ki.time : input.mi.time;
        event.arrived = tick();
        if (event.time == 0)
            event.time = DWORD(event.arrived); // stamped by the system as it goes in
        // The user's event it is: the one sent of this key and direction, oldest first.
        for (auto it = m_out.begin(); it != m_out.end(); ++it) {
            if (it->first == (event.code | (event.up ? 0x100 : 0))) {
                event.number = it->second;
                m_out.erase(it);
                break;
            }
        }
        return event;
    }

    ModelKeyState m_keys;
    std::array<std::vector<Installation>, 2> m_chain;
    std::uint32_t m_next = 1;
    std::uint64_t m_at = kStart;
    std::uint64_t m_lastInput = 0;
    std::uint8_t m_unseen = 0;
    std::uint8_t m_excused = 0;
    std::set<std::uint32_t> m_madeRoom;       // taken out to make room past the bound
    std::set<std::uint32_t> m_tookOutPresent; // taken out while the system still had them
    std::set<std::uint32_t> m_served;         // handled an event once (a spare passes everything on)
    std::bitset<256> m_userDown;
    std::bitset<256> m_otherDown;
    int m_users = 0;
    int m_lastHandled = 0;
    std::set<int> m_handled;
    std::set<int> m_lost;
    std::vector<Event> m_stream;
    std::array<int, 2> m_recoveries{};
    std::vector<std::pair<int, int>> m_out; // deferred and not back: key and direction, the user's event
    KBDLLHOOKSTRUCT m_key{};
    MSLLHOOKSTRUCT m_mouse{};
};

// Keys and buttons of the model: a few of each.
constexpr std::uint16_t kModelKeys[] = {65, 66, 67, 68};
constexpr std::uint16_t kModelButtons[] = {VK_LBUTTON, VK_RBUTTON};

// Events of both kinds, some of whose first calls are answered about the time-out (taken by the
// system, in doubt for the clock): spares go in and out, but where the system dropped nothing,
// every kind ends with its first installation and nothing is recovered.
TEST(HookReplacement, WhereNothingWasDroppedEveryKindKeepsItsFirstInstallation)
{
    ChainModel chain;
    for (int n = 0; n < 24; ++n) {
        const HookKind kind = n % 3 == 2 ? M : K;
        const std::uint16_t code = kind == K ? kModelKeys[n % 4] : kModelButtons[n % 2];
        chain.offer(chain.user(kind, code), 0, n % 5 == 1 ? ChainModel::Late::Taken : ChainModel::Late::No);
        while (chain.streamWaits())
            chain.offer(chain.nextInStream());
    }
    EXPECT_GT(chain.putBacks, 0) << "calls in doubt put spares in";
    EXPECT_EQ(chain.installations(K), 1u) << chain.log;
    EXPECT_EQ(chain.installations(M), 1u);
    EXPECT_TRUE(chain.inChain(K, 1)) << "the keyboard's first installation kept its place";
    EXPECT_TRUE(chain.inChain(M, 2));
    EXPECT_EQ(chain.recovered, 0);
    EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << chain.log;
}

// The thread hangs as a key is let go: the system drops the keyboard hook and the release passes
// unseen, which the key state cannot show. The system's last input is newer than every call of
// ours, and a key arrived then: the keyboard hook is gone, known as the thread runs again. The new
// one serves at once, what went by unseen is recovered before the next key, and the mouse, which
// had nothing offered, keeps its first installation.
TEST(HookReplacement, AHookLostInAHangIsKnownByTheInputThatReachedTheSystem)
{
    ChainModel chain;
    chain.offer(chain.user(K, 65)); // A down
    chain.hang(chain.user(K, 65)); // A up
    chain.runsAgain();
    EXPECT_EQ(chain.recovered, hookBit(K)) << chain.log;
    EXPECT_EQ(chain.installations(K), 1u) << "the new one serves, the lost one is out";
    EXPECT_FALSE(chain.inChain(K, 1));
    EXPECT_EQ(chain.offer(chain.user(K, 66)).handled, 1);
    EXPECT_TRUE(chain.inChain(M, 2)) << "the mouse had nothing offered";
    EXPECT_EQ(chain.installations(M), 1u);
}

// The thread hangs while the mouse is used with nothing the key state keeps (a release of a button
// whose press a mapping took) and then a key is typed: the last input is the key, and mouse input
// leaves no raw input to tell by. The mouse is put in doubt with a spare, and a move of ours
// through it tells: where the system dropped the mouse hook too, that loss is recovered as well;
// where it did not, the spare goes and the first installation serves on.
TEST(HookReplacement, AMouseHookDroppedBesideTheKeyboardsIsToldByAMoveOfOurs)
{
    for (const bool mouseDropped : {true, false}) {
        SCOPED_TRACE(mouseDropped ? "both dropped" : "only the keyboard dropped");
        ChainModel chain;
        const std::uint32_t mouse = chain.newest(M);
        if (mouseDropped)
            chain.hang(chain.user(M, 0));
        chain.hang(chain.user(K, 65));
        chain.runsAgain();
        EXPECT_EQ(chain.recovered, mouseDropped ? kBothHooks : hookBit(K)) << chain.log;
        EXPECT_EQ(chain.unseenNotRecovered(), 0) << chain.log;
        EXPECT_EQ(chain.installations(M), 1u) << "no spare left" << chain.log;
        EXPECT_EQ(chain.newest(M) == mouse, !mouseDropped) << "the first mouse installation serves where it was kept";
    }
}

// A call answered about the time-out, which the system gave up on after all: the clock cannot tell,
// so a spare goes in and passes everything on. The next key passes the spare and reaches the
// system with nothing of ours serving it: that shows the old one gone. The spare serves from then
// on, and the key that went by unseen is recovered before the engine handles another.
TEST(HookReplacement, ASpareServesOnceTheOneBeforeItIsShownGone)
{
    ChainModel chain;
    chain.offer(chain.user(K, 65), 0, ChainModel::Late::GivenUp); // A down, the hook dropped for it
    ASSERT_EQ(chain.installations(K), 2u) << "a spare went in" << chain.log;
    const std::uint32_t spare = chain.newest(K);
    const ChainModel::Met b = chain.offer(chain.user(K, 66)); // B down
    EXPECT_TRUE(b.unseen) << "B passed the spare, and nothing served it" << chain.log;
    // Once B has left the chain, the key state shows it reached the system: at the next call.
    const ChainModel::Met up = chain.offer(chain.user(K, 66)); // B up
    EXPECT_TRUE(up.deferred) << "handled after the recovery" << chain.log;
    EXPECT_EQ(chain.recovered, hookBit(K)) << chain.log;
    while (chain.streamWaits())
        chain.offer(chain.nextInStream());
    EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << chain.log;
    EXPECT_EQ(chain.installations(K), 1u);
    EXPECT_EQ(chain.newest(K), spare) << "the spare serves";
}

TEST(HookReplacement, EveryLossOfAHangIsRecoveredBeforeTheUsersNextEvent)
{
    for (const HookKind first : {K, M}) {
        SCOPED_TRACE(first == K ? "a key first" : "a click first");
        ChainModel chain;
        // The agent hangs while the user presses a key and a button: the system gives up on both,
        // and the key state shows them down with no call of ours having passed them.
        chain.hang(chain.user(K, 65));
        chain.hang(chain.user(M, VK_LBUTTON));
        chain.runsAgain();
        EXPECT_EQ(chain.recovered, kBothHooks) << "found together, before anything else came" << chain.log;
        EXPECT_EQ(chain.unseenNotRecovered(), 0);
        const ChainModel::Met next = chain.offer(chain.user(first, first == K ? 65 : VK_LBUTTON));
        EXPECT_EQ(next.handled, 1) << chain.log;
        EXPECT_EQ(chain.lastRecovered, 0) << "one recovery per kind";
        EXPECT_EQ(chain.installations(first), 1u) << "the new one serves, the lost one is out";
    }
}

// Deferred input comes back in the order it went. One event of it meets a recovery due first (the
// mouse hook was dropped, as a click that went past it shows) and is deferred once more, behind
// the rest still out: what comes back after it follows it round again, so that the engine still
// has every event in the order the user made them.
TEST(HookReplacement, DeferredInputDeferredOnceMoreOnItsWayBackKeepsItsPlace)
{
    ChainModel chain;
    chain.offer(chain.user(K, 65), 0, ChainModel::Late::GivenUp); // A down: the keyboard in doubt
    chain.offer(chain.user(K, 66)); // B down passes the spare unseen: the old one is gone
    // All of this arrived before anything deferred was sent again.
    const ChainModel::Event bUp = chain.user(K, 66);
    const ChainModel::Event cDown = chain.user(K, 67);
    const ChainModel::Event cUp = chain.user(K, 67);
    const ChainModel::Event left = chain.user(M, VK_LBUTTON);
    const ChainModel::Event right = chain.user(M, VK_RBUTTON);
    EXPECT_TRUE(chain.offer(bUp).deferred) << "handled after the keyboard's recovery" << chain.log;
    EXPECT_TRUE(chain.offer(cDown).deferred) << chain.log;
    EXPECT_TRUE(chain.offer(cUp).deferred) << chain.log;
    chain.offer(left, 0, ChainModel::Late::GivenUp); // the system gives up on it and drops the mouse hook
    chain.offer(right); // passes the spare and reaches the system past the dropped one
    const ChainModel::Met back = chain.offer(chain.nextInStream()); // B up, back
    EXPECT_TRUE(back.deferred) << "the mouse is recovered before the engine has B up" << chain.log;
    while (chain.streamWaits())
        chain.offer(chain.nextInStream());
    EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << chain.log;
    EXPECT_EQ(chain.unseenNotRecovered(), 0) << chain.log;
}

// X entered the chain before the thread hung while a click came, and waits at slow hooks ahead:
// the mouse hook is put back, and X reaches the keyboard's installation it entered with, which
// serves it; the keyboard is never put back.
TEST(HookReplacement, AnEventOnItsWayReachesTheInstallationItEnteredWith)
{
    ChainModel chain;
    const ChainModel::Event x = chain.user(K, 65);
    chain.hang(chain.user(M, VK_LBUTTON));
    chain.runsAgain();
    EXPECT_EQ(chain.installations(K), 1u) << "no keyboard input was offered: nothing of it goes back" << chain.log;
    const ChainModel::Met met = chain.offer(x);
    EXPECT_EQ(met.handled, 1);
    EXPECT_FALSE(met.unseen);
    EXPECT_TRUE(chain.inChain(K, 1));
}

// X's call is still in doubt when the installation it came through comes out gone: input of its
// kind went by unseen meanwhile, so the key state cannot tell what became of X. It waits until the
// hooks behind ours have surely had their time-out, as any doubt does, and is then sent again,
// counted.
TEST(HookReplacement, ADoubtOpenWhenALostInstallationComesOutIsSettledAsTheTimeOutPathSettlesIt)
{
    JudgedOrder judged;
    auto& [counted, order, keys] = judged;
    order->retrievalBegan(kStart);
    KBDLLHOOKSTRUCT record{88, 88, 0, DWORD(kTick), 0};
    ASSERT_EQ(int(begin(*order, HookCallFacts{K, CallOrigin::User, record.time, 88, false, kTick + 285, kStart + 285 * kMs},
                        &record)
                      .action),
              int(CallAction::HandleAsUser));
    const int held = holdBackX(*order, record);
    order->callAnswered(true, kStart + 286 * kMs);
    // Y, pressed after X, reached the system with no call of ours: the keyboard hook is gone.
    keyboardPutBackForY(judged, kTick + 286, kStart + 287 * kMs);
    ASSERT_EQ(order->toTakeOut(K), 1u);
    order->hookTakenOut(K, 0, true, kStart + 289 * kMs);
    EXPECT_EQ(order->takeHooksToRecover(), hookBit(K));
    order->threadRan(kStart + 290 * kMs);
    EXPECT_EQ(order->heldBackAt(std::size_t(held)).answer, CallAnswer::Open) << "X may still be at a hook behind ours";
    order->threadRan(kStart + 700 * kMs);
    EXPECT_EQ(order->heldBackAt(std::size_t(held)).answer, CallAnswer::Taken);
    EXPECT_EQ(counted.load(), 1u) << "sent again where it cannot be told";
}

// Input reached the system after every call of ours, at the tick of the system's last input:
// what it was is told by the keys raw input had then and the events of ours that came then. A key
// a hook ahead of ours kept arrives as raw input all the same, so where an event we passed on came
// with it, that may be the last input: a doubt, and a spare goes in. An event we swallowed never
// is the last input, however late the thread served it.
TEST(HookReplacement, InputThatWentByUnseenIsToldByTheKeysAndOurEventsOfItsTime)
{
    struct Case {
        const char* what;
        bool mousePassed;  // a mouse event of that time our mouse hook passed on
        int keyTakenLate;  // a key of that time our keyboard hook swallowed, this many ms late; -1 none
        int keyEarlier;    // that key came this many ms before the input instead
        int keysWithKey;   // keys of the swallowed key's time raw input had, where it came before
        int keys;          // keys of that time raw input had
        int swallowedAfter; // keys our keyboard hook swallowed after it, each with its raw input
        std::uint8_t putBack;
        std::uint8_t gone;
    };
    const std::uint8_t both = hookBit(K) | hookBit(M);
    const Case cases[] = {
        // Mouse input leaves no raw input: where keys went by unseen, the mouse gets a spare too.
        {"a key nothing of ours had", false, -1, 0, 0, 1, 0, both, hookBit(K)},
        {"a key kept ahead of us, with a mouse event we passed on", true, -1, 0, 0, 1, 0, hookBit(K), 0},
        {"a key we swallowed, with a mouse event none of ours had", false, 0, 0, 0, 1, 0, hookBit(M), hookBit(M)},
        {"a key after one we swallowed as the thread ran again", false, 200, 0, 0, 2, 0, both, hookBit(K)},
        // A queue left unread too long drops raw input: then no key tells no mouse event either.
        {"no raw input even of the key we swallowed", false, 0, 0, 0, 0, 0, both, 0},
        {"more keys than ours a moment before, and no raw input then", false, 0, 1, 3, 0, 0, both, 0},
        // Only the newest keys and calls are kept: so many swallowed since that none reaches back.
        {"as the mouse event none of ours had, with more keys swallowed since than are kept", false, 0, 0, 0, 1, 16,
         hookBit(M), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<std::uint64_t> counted{0};
        InputOrder order(counted);
        order.setHookTimeout(300);
        order.retrievalBegan(kStart);
        const DWORD at = DWORD(kTick + 10);
        if (c.mousePassed) {
            begin(order, HookCallFacts{M, CallOrigin::User, at, VK_LBUTTON, false, kTick + 10, kStart + 10 * kMs});
            order.callAnswered(false, kStart + 10 * kMs + 50);
            order.threadRan(kStart + 10 * kMs + 60);
        }
        const DWORD keyAt = at - DWORD(c.keyEarlier);
        KBDLLHOOKSTRUCT record{72, 35, 0, keyAt, 0};
        if (c.keyTakenLate >= 0) {
            const std::uint64_t late = std::uint64_t(c.keyTakenLate);
            begin(order, HookCallFacts{K, CallOrigin::User, keyAt, 72, false, kTick + 10 + late, kStart + (10 + late) * kMs},
                  &record);
            order.callAnswered(true, kStart + (10 + late) * kMs + 50);
            order.threadRan(kStart + (10 + late) * kMs + 60);
        }
        for (int key = 0; key < c.keysWithKey; ++key)
            order.keyArrived(keyAt);
        for (int key = 0; key < c.keys; ++key)
            order.keyArrived(kTick + 10);
        for (int n = 1; n <= c.swallowedAfter; ++n) {
            const std::uint64_t tick = kTick + 10 + std::uint64_t(n);
            KBDLLHOOKSTRUCT later{72, 35, LLKHF_UP * DWORD(n % 2), DWORD(tick), 0};
            begin(order, HookCallFacts{K, CallOrigin::User, later.time, 72, n % 2 != 0, tick, kStart + (10 + n) * kMs},
                  &later);
            order.callAnswered(true, kStart + (10 + n) * kMs + 50);
            order.threadRan(kStart + (10 + n) * kMs + 60);
            order.keyArrived(tick);
        }
        order.stoodStill(kTick + 10, kStart + 400 * kMs);
        order.lookForInputGoneByUnseen();
        ASSERT_EQ(order.takeHooksToPutBack(), c.putBack);
        for (const HookKind kind : {K, M}) {
            if ((c.putBack & hookBit(kind)) == 0)
                continue;
            int makeRoom = -1;
            order.hookPutIn(kind, order.procedureForPutBack(kind, makeRoom), kStart + 401 * kMs);
            EXPECT_EQ(order.toTakeOut(kind) != 0, (c.gone & hookBit(kind)) != 0) << "the first installation is known gone";
            EXPECT_EQ(order.newestProcedure(kind) != 0, (c.gone & hookBit(kind)) != 0) << "the new one serves";
        }
    }
}

// Input reached the system after every call of ours. A key down at the system that no call of ours
// passed down went by unseen: the keyboard hook is gone. A key we passed down that is up there may
// have been taken by a hook behind ours, and its release by one ahead (a program that holds keys
// back and puts its hook back in does both): a doubt, and a spare goes in, the first installation
// left where it is, for what is still on its way to it.
TEST(HookReplacement, AKeyWePassedDownThatIsUpAtTheSystemIsOnlyADoubt)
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
            order->keyArrived(kTick + 5);
        } else {
            keys.held.set(VK_F10);
        }
        order->threadRan(kStart + 400 * kMs);
        order->stoodStill(kTick + 10, kStart + 400 * kMs);
        order->lookForInputGoneByUnseen();
        ASSERT_NE(order->takeHooksToPutBack() & hookBit(K), 0);
        int makeRoom = -1;
        order->hookPutIn(K, order->procedureForPutBack(K, makeRoom), kStart + 401 * kMs);
        EXPECT_EQ(order->toTakeOut(K) != 0, !passedDown) << "the first installation is known gone";
        EXPECT_EQ(order->newestProcedure(K) != 0, !passedDown) << "the new one serves";
    }
}

// A key that entered the chain just before the new installation went in could reach only the lost
// one: it shows in the key state at the first call after the recovery, and is recovered with the
// same loss, which is no second put-back.
TEST(HookReplacement, InputALossLetByThatShowsOnlyAfterItsRecoveryIsTheSameLoss)
{
    JudgedOrder judged;
    auto& [counted, order, keys] = judged;
    order->retrievalBegan(kStart);
    // Y reached the system with no call of ours: the keyboard hook is gone.
    const std::uint8_t procedure = keyboardPutBackForY(judged, kTick + 10, kStart + 11 * kMs);
    order->hookTakenOut(K, 0, true, kStart + 13 * kMs);
    bool again = true;
    ASSERT_EQ(order->takeHooksToRecover(&again), hookBit(K));
    EXPECT_FALSE(again) << "a loss of its own";
    // Z went by the lost installation as the new one went in; A is the new one's first call.
    keys.held.set(90);
    KBDLLHOOKSTRUCT record{65, 30, 0, DWORD(kTick + 20), 0};
    begin(*order, HookCallFacts{K, CallOrigin::User, record.time, 65, false, kTick + 20, kStart + 20 * kMs, procedure},
          &record);
    EXPECT_EQ(order->takeHooksToRecover(&again), hookBit(K)) << "Z is recovered";
    EXPECT_TRUE(again) << "with the loss it went by";
}

// Random scripts against the model: the user's keys and clicks, another program's keys, an
// event waiting at slow hooks ahead while the thread hangs over other input, calls answered about
// the time-out, calls the system gives up on, stand-stills with nothing offered, and input
// deferred and sent again. Each script ends with events of each kind. A seed that fails is named.
TEST(HookReplacement, RandomScriptsAgainstTheChain)
{
    // VORNA_CHAIN_SEEDS: "first-last", or one seed to look at it.
    const char* range = std::getenv("VORNA_CHAIN_SEEDS");
    char* end = nullptr;
    const std::uint32_t first = range ? std::uint32_t(std::strtoul(range, &end, 10)) : 1;
    const std::uint32_t last = range ? *end == '-' ? std::uint32_t(std::strtoul(end + 1, nullptr, 10)) : first : 300;
    for (std::uint32_t seed = first; seed <= last && !testing::Test::HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % std::uint32_t(n)); };
        ChainModel chain;
        bool dropped = false;
        const auto userEvent = [&] {
            const HookKind kind = pick(3) == 0 ? M : K;
            return chain.user(kind, kind == K ? kModelKeys[pick(4)] : kModelButtons[pick(2)]);
        };
        const auto offer = [&](const ChainModel::Event& event, std::uint32_t drop, ChainModel::Late late) {
            const std::uint8_t unseenBefore = chain.unseenNotRecovered();
            const ChainModel::Met met = chain.offer(event, drop, late);
            EXPECT_LE(met.handled, 1) << "an event handled twice" << chain.log;
            EXPECT_EQ(chain.lastRecovered & ~(unseenBefore | (met.unseen ? hookBit(event.kind) : 0) | chain.lastExcused), 0)
                << "a kind recovered where nothing of it went by unseen" << chain.log;
        };
        std::vector<ChainModel::Event> onTheirWay;
        for (int step = 0; step < 60 && !testing::Test::HasFailure(); ++step) {
            if (chain.streamWaits() && onTheirWay.empty() && pick(2) == 0) {
                offer(chain.nextInStream(), 0, ChainModel::Late::No);
                continue;
            }
            switch (pick(9)) {
            case 0: // an event enters and waits at slow hooks ahead
                if (onTheirWay.empty() && !chain.streamWaits())
                    onTheirWay.push_back(userEvent());
                break;
            case 1: // the thread hangs while the user types or clicks, then runs again
                if (!onTheirWay.empty() || chain.streamWaits())
                    break;
                for (int n = 1 + pick(3); n-- > 0;)
                    chain.hang(userEvent());
                dropped = true;
                chain.runsAgain();
                break;
            case 2: { // the thread stands still with nothing offered: nothing to put back but a kind already lost
                chain.timePasses();
                const std::uint8_t lost =
                    std::uint8_t((chain.dropped(K) ? hookBit(K) : 0) | (chain.dropped(M) ? hookBit(M) : 0));
                const std::uint32_t serving[] = {chain.newest(K), chain.newest(M)};
                chain.runsAgain();
                // A spare may come and go; what serves a kind that lost nothing stays where it was.
                for (const HookKind kind : {K, M}) {
                    if ((lost & hookBit(kind)) == 0) {
                        EXPECT_EQ(chain.newest(kind), serving[std::size_t(kind)])
                            << "a put-back after an idle stand-still" << chain.log;
                    }
                }
                break;
            }
            case 7: // the agent's look at the hooks
                chain.agentLooks();
                break;
            case 3: // another program's key
                if (onTheirWay.empty() && !chain.streamWaits())
                    offer(chain.another(std::uint16_t(70 + pick(2))), 0, ChainModel::Late::No);
                break;
            default: { // the event on its way, or a new one; answered late, or given up on
                const ChainModel::Event event = !onTheirWay.empty() ? onTheirWay.back()
                                                : chain.streamWaits() ? chain.nextInStream()
                                                                      : userEvent();
                onTheirWay.clear();
                const bool drop = pick(6) == 0 && !event.meets.empty();
                const std::uint32_t at = drop ? event.meets[std::size_t(pick(int(event.meets.size())))] : 0;
                const ChainModel::Late late =
                    drop || pick(5) != 0 ? ChainModel::Late::No : pick(3) == 0 ? ChainModel::Late::GivenUp : ChainModel::Late::Taken;
                dropped = dropped || drop || late == ChainModel::Late::GivenUp;
                offer(event, at, late);
                break;
            }
            }
        }
        for (const ChainModel::Event& event : onTheirWay)
            offer(event, 0, ChainModel::Late::No);
        // What was sent comes back ahead of what the user does next.
        const auto drain = [&] {
            while (chain.streamWaits())
                offer(chain.nextInStream(), 0, ChainModel::Late::No);
        };
        for (int n = 0; n < 3; ++n) {
            drain();
            offer(chain.user(K, 90), 0, ChainModel::Late::No);
            drain();
            offer(chain.user(M, VK_MBUTTON), 0, ChainModel::Late::No);
            chain.agentLooks();
        }
        drain();
        EXPECT_EQ(chain.unseenNotRecovered(), 0) << "a loss never recovered" << chain.log;
        EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << "the user's events the engine never had" << chain.log;
        EXPECT_EQ(chain.installations(K), 1u) << "spares left" << chain.log;
        EXPECT_EQ(chain.installations(M), 1u) << chain.log;
        if (!dropped) {
            EXPECT_EQ(chain.recovered, 0) << chain.log;
            EXPECT_TRUE(chain.inChain(K, 1) && chain.inChain(M, 2)) << "moved with nothing dropped" << chain.log;
        }
    }
}
} // namespace
