// Held-back input and the output on its way back: what an event is sent again as, checked by
// what the simulated session makes of it, and how the hooks tell returning output from new input.
#include "engine/hook_thread/input_order.h"
#include "engine/mapping/injection_marker.h"

#include "engine_test_support.h"
#include "platform/sim/session/session_api.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace vorna::windows;
using vorna::enginetest::button;
using vorna::enginetest::key;
using vorna::enginetest::kNumpadEnter;
using vorna::enginetest::wheel;

constexpr ULONG_PTR kPeerMarker = 0x5045455250454552; // another program marks its own input
constexpr DWORD kTime = 424242;
const ULONG_PTR kResent = ULONG_PTR(resentMarkerOf(4321)); // this copy's mark of the user's input

struct KeyCase {
    const char* what;
    WPARAM message;
    KBDLLHOOKSTRUCT record;
    vorna::core::InputId systemInput;
    ULONG_PTR extraInfo; // as it is sent again
};

// Records as a low-level keyboard hook receives them, each sent again through the session.
const KeyCase kKeyCases[] = {
    // The user's own keys take this copy's mark, so that every copy still takes them for the user's.
    {"a letter", WM_KEYDOWN, {65, 0x1E, 0, kTime, 0}, key(65), kResent},
    {"Alt-Gr's left Ctrl, with its own scan code", WM_KEYDOWN, {VK_LCONTROL, 0x21D, 0, kTime, 0}, key(VK_LCONTROL), kResent},
    {"the keypad's made-up Shift release", WM_KEYUP, {VK_LSHIFT, 0x2A, LLKHF_EXTENDED | LLKHF_UP, kTime, 0}, key(VK_LSHIFT),
     kResent},
    {"numpad Enter", WM_KEYDOWN, {VK_RETURN, 0x1C, LLKHF_EXTENDED, kTime, 0}, kNumpadEnter, kResent},
    {"keypad 7 with NumLock off", WM_KEYDOWN, {VK_HOME, 0x47, 0, kTime, 0}, key(VK_HOME), kResent},
    {"Right Ctrl released", WM_KEYUP, {VK_RCONTROL, 0x1D, LLKHF_EXTENDED | LLKHF_UP, kTime, 0}, key(VK_RCONTROL), kResent},
    {"the user's key another copy sent again keeps that copy's mark", WM_KEYDOWN,
     {68, 0x20, LLKHF_INJECTED, kTime, ULONG_PTR(resentMarkerOf(99))}, key(68), ULONG_PTR(resentMarkerOf(99))},
    {"a character another program typed", WM_KEYDOWN, {VK_PACKET, 0x44F, LLKHF_INJECTED, kTime, kPeerMarker}, key(VK_PACKET),
     kPeerMarker},
    {"a touch screen's mark", WM_KEYUP, {66, 0x30, LLKHF_UP, kTime, 0xFF515700}, key(66), 0xFF515700},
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
        ASSERT_TRUE(heldBackInputOf(HookRecord{&c.record, nullptr, c.message}, kResent, held));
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
        ASSERT_TRUE(heldBackInputOf(HookRecord{nullptr, &record, c.message}, kResent, held));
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
    EXPECT_FALSE(heldBackInputOf(HookRecord{nullptr, &move, WM_MOUSEMOVE}, kResent, held)) << "moves are never held back";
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
    EXPECT_TRUE(heldBackInputOf(HookRecord{&original, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN)}, kResent, held));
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
    EXPECT_TRUE(ring.take(reported(88, true, 11, kResent, 88), taken, lost)) << "X's press never came back";
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(ring.size(), 1u);
    EXPECT_FALSE(ring.take(reported(88, false, 10, kResent, 88), taken, lost)) << "nothing of that is still out";
    EXPECT_FALSE(ring.take(reported(90, false, 12, kPeerMarker, 90), taken, lost)) << "another program's Z";
    EXPECT_TRUE(ring.take(reported(90, false, 12, kResent, 90), taken, lost));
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
    EXPECT_TRUE(ring.take(reported(65, false, 1, kResent, 65), taken, lost)) << "the oldest is still known";
    EXPECT_TRUE(ring.take(reported(65, false, 20'001, kResent, 65), taken, lost)) << "past 19,999 lost ones";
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
    EXPECT_FALSE(ring.take(reported(88, false, 501, kResent, 88), taken, lost)) << "typed by another program a moment later";
    EXPECT_FALSE(ring.take(reported(88, false, 500, kPeerMarker, 88), taken, lost)) << "another program's own";
    EXPECT_FALSE(ring.take(reported(88, false, 500, kResent, 89), taken, lost)) << "another key with that code";
    EXPECT_TRUE(ring.take(reported(88, false, 500, kResent, 88), taken, lost));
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

// ---- The judgement of hook calls, fed as the hook thread feeds it: times on the steady clock
// in microseconds, the system's hook time-out 300 ms.

constexpr std::uint64_t kMs = 1000;
constexpr std::uint64_t kStart = 1'000'000'000;
constexpr std::uint64_t kTick = 5'000'000; // the system's tick at kStart

struct Step {
    enum Kind { Call, Ran, Away, Waited, Reinstalled } kind = Call;
    HookKind hook = HookKind::Keyboard;
    std::uint64_t enterUs = 0;  // Call: when the call begins; Ran: when the thread runs again;
                                // Reinstalled: when the hook was put back
    std::uint64_t answerUs = 0; // Call: when it returns; Away: how long the thread was away
    std::uint64_t ageMs = 0;    // Call: how long before it began its event arrived
    char holds = 0;             // Call: '+' or '-' a key it holds back, 0 none
};

Step call(HookKind hook, std::uint64_t enterUs, std::uint64_t answerUs, char holds = 0, std::uint64_t ageMs = 0)
{
    return Step{Step::Call, hook, enterUs, answerUs, ageMs, holds};
}
Step ran(std::uint64_t atUs) { return Step{Step::Ran, HookKind::Keyboard, atUs}; }
Step away(std::uint64_t forUs) { return Step{Step::Away, HookKind::Keyboard, 0, forUs}; }
Step waited(std::uint64_t fromUs, std::uint64_t untilUs) { return Step{Step::Waited, HookKind::Keyboard, fromUs, untilUs}; }
Step reinstalled(HookKind hook, std::uint64_t atUs) { return Step{Step::Reinstalled, hook, atUs}; }

struct JudgementCase {
    const char* what;
    std::vector<Step> steps;
    CallAnswer answer;      // of the event held back
    std::uint8_t reinstall; // hooks put back (hookBit)
    std::uint64_t counted;  // settled in doubt
};

constexpr HookKind K = HookKind::Keyboard;
constexpr HookKind M = HookKind::Mouse;

TEST(HookCallJudgement, EachCallIsJudgedByTheTimeItsAnswerTook)
{
    const JudgementCase cases[] = {
        {"answered at once, the thread runs right after", {call(K, 0, 100, '+'), ran(200)}, CallAnswer::Taken, 0, 0},
        {"a later call of the same hook, however late", {call(K, 0, 100, '+'), call(K, 5000 * kMs, 5000 * kMs + 50)},
         CallAnswer::Taken, 0, 0},
        {"the other hook's call after the thread stood still proves nothing: a press answered in time goes again",
         {call(K, 0, 100, '+'), call(M, 400 * kMs, 400 * kMs + 50)}, CallAnswer::Taken, kBothHooks, 1},
        {"a release in doubt goes again", {call(K, 0, 100, '-'), ran(400 * kMs)}, CallAnswer::Taken, kBothHooks, 1},
        {"a press that waited the time-out before its call and is in doubt is not sent again",
         {call(K, 0, 100, '+', 400), ran(200)}, CallAnswer::Passed, kBothHooks, 1},
        {"a call that outlasted the time-out passed its event on and cost its hook",
         {call(K, 0, 350 * kMs, '+'), ran(351 * kMs)}, CallAnswer::Passed, hookBit(K), 0},
        {"one twice as long held up the other hook's next call too", {call(M, 0, 650 * kMs, '+'), ran(651 * kMs)},
         CallAnswer::Passed, kBothHooks, 0},
        {"an old event time does not matter after an answer taken: the next offer came after it",
         {call(M, 0, 100), ran(100 * kMs), call(K, 200 * kMs, 200 * kMs + 100, '+', 500), ran(200 * kMs + 200)},
         CallAnswer::Taken, 0, 0},
        {"nor does an old time in a stream of calls of both hooks",
         {call(M, 0, 100), call(K, 250 * kMs, 250 * kMs + 100), call(M, 500 * kMs, 500 * kMs + 100, '+', 10'000),
          ran(500 * kMs + 200)},
         CallAnswer::Taken, 0, 0},
        {"an event a hook ahead kept for most of the time-out while the thread waited for it was taken",
         {call(M, 0, 100), ran(200), waited(1650 * kMs, 1900 * kMs), call(K, 1900 * kMs, 1900 * kMs + 100, '+', 1800),
          ran(1900 * kMs + 200)},
         CallAnswer::Taken, 0, 0},
        {"a thread away for about the time-out puts both hooks back", {call(K, 0, 100, '+'), ran(200), away(290 * kMs)},
         CallAnswer::Taken, kBothHooks, 0},
        {"a shorter absence does not", {call(K, 0, 100, '+'), ran(200), away(200 * kMs)}, CallAnswer::Taken, 0, 0},
        {"the first call of a hook put back after a stand-still was offered after it went back in: taken",
         {call(K, 0, 100), away(400 * kMs), ran(400 * kMs), reinstalled(K, 400 * kMs), reinstalled(M, 400 * kMs),
          call(K, 401 * kMs, 401 * kMs + 100, '+', 500), ran(401 * kMs + 200)},
         CallAnswer::Taken, 0, 0},
        {"the same call with its hook never put back is in doubt, its old event time no help",
         {call(K, 0, 100), call(M, 401 * kMs, 401 * kMs + 100, '+', 500), ran(401 * kMs + 200)}, CallAnswer::Passed,
         kBothHooks, 1},
    };
    for (const JudgementCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<std::uint64_t> counted{0};
        auto order = std::make_unique<InputOrder>(counted);
        order->setHookTimeout(300);
        int held = -1;
        KBDLLHOOKSTRUCT record{88, 88, 0, 0, 0};
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Call: {
                const std::uint64_t tick = kTick + step.enterUs / kMs;
                record.time = DWORD(tick - step.ageMs);
                order->callBegan(step.hook, record.time, true, tick, kStart + step.enterUs);
                if (step.holds != 0) {
                    record.flags = step.holds == '-' ? LLKHF_UP : 0;
                    ASSERT_TRUE(order->openBarrier(1)); // something for it to wait behind
                    vorna::core::InputId release = 0;
                    ASSERT_TRUE(order->holdBack(HookRecord{&record, nullptr, WPARAM(step.holds == '-' ? WM_KEYUP : WM_KEYDOWN)},
                                                key(88), step.holds == '-' ? 1 : 0, kResent, release));
                    order->forEachHeldBack([&](const vorna::core::OutputEvent&, std::size_t slot) { held = int(slot); });
                }
                order->callAnswered(step.holds != 0, kStart + step.answerUs);
                break;
            }
            case Step::Ran:
                order->threadRan(kStart + step.enterUs);
                break;
            case Step::Away:
                order->threadWasAway(step.answerUs);
                break;
            case Step::Waited:
                order->threadWaitedFrom(kStart + step.enterUs, kStart + step.answerUs);
                break;
            case Step::Reinstalled:
                order->hookReinstalled(step.hook, kStart + step.enterUs);
                break;
            }
        }
        ASSERT_GE(held, 0);
        EXPECT_EQ(int(order->heldBackAt(std::size_t(held)).answer), int(c.answer));
        EXPECT_EQ(int(order->takeHooksToReinstall()), int(c.reinstall));
        EXPECT_EQ(counted.load(), c.counted);
    }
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
        order->callBegan(K, time, stampedBySystem, tick, kStart + tick * kMs);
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
    ReturnSignature sent;
    EXPECT_TRUE(order->takeReturn(signatureOf(KBDLLHOOKSTRUCT{67, 0, LLKHF_INJECTED, 2001, ULONG_PTR(kInjectionMarker)}), sent));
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
    ASSERT_TRUE(order->openBarrier(1)); // something for them to wait behind
    std::uint64_t at = kStart;
    const auto holdAndSend = [&](unsigned vk, char phase) {
        const bool up = phase == '-';
        KBDLLHOOKSTRUCT record{vk, vk, DWORD(up ? LLKHF_UP : 0), DWORD(kTick), 0};
        order->callBegan(K, record.time, true, kTick, at);
        vorna::core::InputId release = 0;
        ASSERT_TRUE(order->holdBack(HookRecord{&record, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN)}, key(vk), up ? 1 : 0,
                                    kResent, release));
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

} // namespace
