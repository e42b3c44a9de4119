/*
 * Tests the check that says whether the hooks missed user input, and the rebuilding of the
 * system's 32-bit last-input tick into full time. In the first test, one InputWatch carries state
 * from each check to the next within a case, so a verdict depends on the checks before it as well
 * as on its own numbers. The second test feeds lastInputTime only the low 32 bits of a true time
 * and expects either that time back or 0.
 */
#include "engine/hook_thread/hook_health.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vorna::windows::InputWatch;
using vorna::windows::hooksMissedInput;
using vorna::windows::lastInputTime;

// One health check: the system's last input and the newest hook call as the check reads them,
// the time, whether an elevated window is in front, and the verdict.
struct Check {
    std::uint64_t lastInput;
    std::uint64_t newestHook;
    std::uint64_t now;
    bool elevated;
    bool missed;
};

// The checks of one case run in order against a single watch.
struct WatchCase {
    const char* name;
    std::vector<Check> checks;
};

TEST(HookHealth, InputIsMissedOnlyWhenNoHookRanForIt)
{
    // Worked boundary from the grace case: input at 5000 with the newest hook at 4000 is not
    // missed at 5399 and is missed at 5400, so the grace is 400 ms from the input; in the margin
    // case the boundary falls between 5100 and 5101, 2000 ms after the input at 3100.
    const WatchCase cases[] = {
        {"input a hook ran for, however old",
         {{1000, 1000, 1010, false, false}, {1000, 1000, 9000, false, false}}},
        {"a second input in the millisecond of the last hook call",
         {{2000, 2000, 2020, false, false}, {2000, 2000, 5000, false, false}}},
        {"input within the margin after the last hook call: judged only once input has paused",
         {{3100, 3000, 3120, false, false}, {3100, 3000, 5100, false, false}, {3100, 3000, 5101, false, true}}},
        {"input a hook is still on its way to: its call comes within the grace",
         {{5000, 4000, 5010, false, false}, {5000, 5001, 5030, false, false}, {5000, 5001, 9000, false, false}}},
        {"input no hook ran for: missed once the grace has passed, not before",
         {{5000, 4000, 5010, false, false}, {5000, 4000, 5399, false, false}, {5000, 4000, 5400, false, true}}},
        {"continuous input after the hooks went: judged by the first unseen input's age",
         {{5000, 4000, 5000, false, false}, {5200, 4000, 5200, false, false}, {5399, 4000, 5399, false, false},
          {5400, 4000, 5400, false, true}}},
        {"the first unseen input's age counts even when no check saw it young",
         {{5000, 4000, 6000, false, true}}},
        {"input that went to an elevated window, then the window goes",
         {{5000, 4000, 5010, true, false}, {5000, 4000, 9000, false, false}}},
        {"an elevated window coming to the front clears what was being watched",
         {{5000, 4000, 5010, false, false}, {5300, 4000, 5300, true, false}, {5300, 4000, 9000, false, false}}},
        {"input typed up to the first check after the elevated window went may have gone to it",
         {{5000, 4000, 5010, true, false}, {5020, 4000, 5030, false, false}, {5020, 4000, 9000, false, false}}},
        {"later input no hook ran for is missed",
         {{5000, 4000, 5010, true, false}, {5020, 4000, 5030, false, false}, {6000, 4000, 6010, false, false},
          {6000, 4000, 6400, false, true}}},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh watch for each case, so that no case's state leaks into the next.
        InputWatch watch;
        for (const Check& check : c.checks) {
            SCOPED_TRACE("now " + std::to_string(check.now));
            EXPECT_EQ(hooksMissedInput(watch, check.lastInput, check.newestHook, check.now, check.elevated), check.missed);
        }
    }
}

// The 32-bit tick of the last input comes round every 49.7 days: where the same tick may as well
// be the input the newest hook call saw, the input counts as old (0), never as input the hooks
// missed.
TEST(HookHealth, ALastInputTickThatMayBeTheInputTheHooksSawCountsAsOld)
{
    // One turn of the 32-bit millisecond tick, about 49.7 days.
    constexpr std::uint64_t wrap = std::uint64_t(1) << 32;
    constexpr std::uint64_t boot = 3'000'000;
    struct Case {
        const char* name;
        std::uint64_t lastInput; // the true time
        std::uint64_t newestHook;
        std::uint64_t now;
        // The expected result: the rebuilt time, or 0 where the tick may be the input the newest
        // hook call saw.
        std::uint64_t judged;
    };
    const Case cases[] = {
        {"a fresh input", boot + 500, boot, boot + 600, boot + 500},
        {"a tick no time up to now has", boot + 700, boot, boot + 600, 0},
        {"1,300 hours asleep while a key was held", boot, boot + 1, boot + 4'680'000'000, 0},
        {"49.7 days to the millisecond", boot, boot, boot + wrap, 0},
        {"a key held across a sleep of exactly two turns", boot, boot + 2, boot + 2 * wrap + 10, 0},
        {"hooks lost long ago, input typed now", boot + wrap + 10 * 86'400'000ull, boot,
         boot + wrap + 10 * 86'400'000ull + 50, boot + wrap + 10 * 86'400'000ull},
        {"hooks lost just over a turn ago, input typed now", boot + wrap + 120'000, boot, boot + wrap + 120'050,
         boot + wrap + 120'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the low 32 bits go in, as the system's tick would give them. For example, boot +
        // wrap + 120,000 goes in as boot + 120,000, and with now at boot + wrap + 120,050 it must
        // come back as boot + wrap + 120,000, newer than the hook at boot.
        const std::uint64_t judged = lastInputTime(std::uint32_t(c.lastInput), c.now, c.newestHook);
        EXPECT_EQ(judged, c.judged);
    }
}

} // namespace
