// Held-back input and the output on its way back: what an event is sent again as, checked by
// what the simulated session makes of it, and how the hooks tell returning output from new input.
#include "engine/hook_thread/input_order.h"
#include "engine/mapping/injection_marker.h"

#include "engine_test_support.h"
#include "platform/sim/session/session_api.h"

#include <gtest/gtest.h>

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

struct KeyCase {
    const char* what;
    WPARAM message;
    KBDLLHOOKSTRUCT record;
    vorna::core::InputId systemInput;
    ULONG_PTR extraInfo; // as it is sent again
};

// Records as a low-level keyboard hook receives them, each sent again through the session.
const KeyCase kKeyCases[] = {
    {"a letter", WM_KEYDOWN, {65, 0x1E, 0, kTime, 0}, key(65), 0},
    {"Alt-Gr's left Ctrl, with its own scan code", WM_KEYDOWN, {VK_LCONTROL, 0x21D, 0, kTime, 0}, key(VK_LCONTROL), 0},
    {"the keypad's made-up Shift release", WM_KEYUP, {VK_LSHIFT, 0x2A, LLKHF_EXTENDED | LLKHF_UP, kTime, 0}, key(VK_LSHIFT), 0},
    {"numpad Enter", WM_KEYDOWN, {VK_RETURN, 0x1C, LLKHF_EXTENDED, kTime, 0}, kNumpadEnter, 0},
    {"keypad 7 with NumLock off", WM_KEYDOWN, {VK_HOME, 0x47, 0, kTime, 0}, key(VK_HOME), 0},
    {"Right Ctrl released", WM_KEYUP, {VK_RCONTROL, 0x1D, LLKHF_EXTENDED | LLKHF_UP, kTime, 0}, key(VK_RCONTROL), 0},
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
        ASSERT_TRUE(heldBackInputOf(HookRecord{&c.record, nullptr, c.message}, held));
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
        ASSERT_TRUE(heldBackInputOf(HookRecord{nullptr, &record, c.message}, held));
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
    EXPECT_FALSE(heldBackInputOf(HookRecord{nullptr, &move, WM_MOUSEMOVE}, held)) << "moves are never held back";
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
    EXPECT_TRUE(heldBackInputOf(HookRecord{&original, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN)}, held));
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
    EXPECT_TRUE(ring.take(reported(88, true, 11, 0, 88), taken)) << "X's press never came back";
    EXPECT_EQ(ring.size(), 1u);
    EXPECT_FALSE(ring.take(reported(88, false, 10, 0, 88), taken)) << "nothing of that is still out";
    EXPECT_FALSE(ring.take(reported(90, false, 12, kPeerMarker, 90), taken)) << "another program's Z";
    EXPECT_TRUE(ring.take(reported(90, false, 12, 0, 90), taken));
    EXPECT_EQ(taken.sequence, 7u);
    EXPECT_TRUE(ring.empty());

    // An entry given up would make its event look like new input when it comes back: a full ring
    // takes no more.
    for (std::size_t i = 0; i < ReturnRing::kCapacity; ++i) {
        ReturnSignature sent = sentAgain(65, false, DWORD(i + 1));
        sent.sequence = i;
        ASSERT_TRUE(ring.push(sent));
    }
    EXPECT_FALSE(ring.push(sentAgain(66, false, 1)));
    EXPECT_TRUE(ring.take(reported(65, false, 1, 0, 65), taken)) << "the oldest is still known";
    ring.dropSentBefore(ReturnRing::kCapacity - 1);
    EXPECT_EQ(ring.size(), 1u) << "what was sent before a number is given up";
}

TEST(ReturnRing, AHeldBackEventIsKnownByItsScanCodeTimeAndExtraInfo)
{
    ReturnRing ring;
    ring.push(sentAgain(88, false, 500));
    ReturnSignature taken;
    EXPECT_FALSE(ring.take(reported(88, false, 501, 0, 88), taken)) << "typed by another program a moment later";
    EXPECT_FALSE(ring.take(reported(88, false, 500, kPeerMarker, 88), taken)) << "another program's own";
    EXPECT_FALSE(ring.take(reported(88, false, 500, 0, 89), taken)) << "another key with that code";
    EXPECT_TRUE(ring.take(reported(88, false, 500, 0, 88), taken));
}

} // namespace
