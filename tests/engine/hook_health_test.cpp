#include "engine/hook_thread/hook_health.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vorna::windows::HookWatch;
using vorna::windows::hooksMissedInput;

// One health check: the system's last input and the newest hook call as the check reads them,
// the time, whether an elevated window is in front, and the verdict.
struct Check {
    std::uint64_t lastInput;
    std::uint64_t newestHook;
    std::uint64_t now;
    bool elevated;
    bool missed;
};

struct WatchCase {
    const char* name;
    std::vector<Check> checks;
};

TEST(HookHealth, InputIsMissedOnlyWhenNoHookRanForIt)
{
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
        HookWatch watch;
        for (const Check& check : c.checks) {
            SCOPED_TRACE("now " + std::to_string(check.now));
            EXPECT_EQ(hooksMissedInput(watch, check.lastInput, check.newestHook, check.now, check.elevated), check.missed);
        }
    }
}

} // namespace
