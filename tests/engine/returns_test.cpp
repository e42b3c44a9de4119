// What was sent and is still out: how a return is known again, and what is given up.
#include "engine/hook_thread/order/returns.h"
#include "engine/hook_thread/order/sent_input.h"
#include "engine/mapping/injection_marker.h"

#include <gtest/gtest.h>

namespace {

using namespace vorna::windows;

constexpr ULONG_PTR kPeerMarker = 0x5045455250454552; // another program marks its own input
const ULONG_PTR kMarker = ULONG_PTR(kInjectionMarker); // what everything this program sends carries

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

} // namespace
