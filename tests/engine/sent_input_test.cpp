// What an event held back is sent again as, checked by what the simulated session makes of it,
// and how its return is known again.
#include "engine/hook_thread/order/sent_input.h"
#include "engine/mapping/injection_marker.h"

#include "engine_test_support.h"
#include "platform/sim/session/session_api.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vorna::windows;
using vorna::enginetest::button;
using vorna::enginetest::key;
using vorna::enginetest::kNumpadEnter;
using vorna::enginetest::wheel;

constexpr ULONG_PTR kPeerMarker = 0x5045455250454552; // another program marks its own input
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

} // namespace
