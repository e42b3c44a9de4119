// What raises a doubt about a hook of ours: raw keys no keyboard call of ours had, the system's last
// input newer than every event our hooks had, a stand-still near the time-out.
#include "engine/hook_thread/order/hook_doubts.h"

#include <gtest/gtest.h>

namespace {

using namespace vorna::windows;

constexpr HookKind K = HookKind::Keyboard;
constexpr HookKind M = HookKind::Mouse;

// Raw input of keys against the keyboard calls of ours that had them: a key no call had is a doubt
// once the stream is past it, never while it may still be on its way to us, and never for what an
// elevated window in front had. The system's last input newer than every event our hooks had is a
// doubt about the mouse, where no key came then.
TEST(HookDoubts, EachKindIsDoubtedOnAWitnessOfItsOwn)
{
    const struct {
        const char* what;
        int rawKeys;       // physical keys raw input had at tick 10
        int served;        // keyboard calls of ours that served a user's key of tick 10
        std::uint64_t laterUser; // a user's event of this tick reached a call of ours (0 none)
        std::uint64_t lastInput; // the system's last input
        bool elevated;
        std::uint8_t doubted;
    } cases[] = {
        {"a key our call had", 1, 1, 20, 20, false, 0},
        {"a key no call had, a move after it served", 1, 0, 20, 20, false, hookBit(K)},
        {"a key no call had, then nothing: it reached the system", 1, 0, 0, 10, false, hookBit(K)},
        {"a key no call had, still on its way at slow hooks ahead", 1, 0, 0, 5, false, 0},
        {"two keys of one report, one call had", 2, 1, 20, 20, false, hookBit(K)},
        {"a key an elevated window in front had", 1, 0, 20, 20, true, 0},
        {"input newer than every event of ours, no key then", 0, 0, 0, 30, false, hookBit(M)},
        {"the same in an elevated window", 0, 0, 0, 30, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HookDoubts doubts;
        doubts.userEvent(M, 5, true);
        for (int n = 0; n < c.rawKeys; ++n)
            doubts.keyArrived(10);
        for (int n = 0; n < c.served; ++n)
            doubts.userEvent(K, 10, true);
        if (c.laterUser != 0)
            doubts.userEvent(M, c.laterUser, true);
        std::uint64_t since = 0;
        EXPECT_EQ(doubts.look(40, c.lastInput, c.elevated, since), c.doubted);
        EXPECT_EQ(doubts.look(40, c.lastInput, false, since), 0) << "once";
    }
}

// A stand-still near the time-out puts both kinds in doubt; what the clock cannot tell from no
// stand-still at all, or a wait well short of the time-out, does not.
TEST(HookDoubts, AStandStillNearTheTimeOutIsADoubt)
{
    const struct {
        std::uint64_t shownUs, spanUs;
        bool doubt;
    } cases[] = {
        {5'000, 290'000, false}, {30'000, 200'000, false}, {30'000, 290'000, true}, {400'000, 400'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spanUs);
        EXPECT_EQ(HookDoubts::nearTheTimeOut(c.shownUs, c.spanUs, 300'000), c.doubt);
    }
}

} // namespace
