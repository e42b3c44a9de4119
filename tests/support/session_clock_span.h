// How far a simulated session's clocks moved while something ran, beside the real time it took:
// the session's clocks run with the monotonic clock, so moving further than that means a step
// on top, and a loaded machine only adds real time, never session time of its own.
#pragma once

#include "platform/sim/session/monotonic_clock.h"
#include "platform/sim/session/session_page.h"

#include <cstdint>

namespace vorna::test {

struct SessionClockSpan {
    std::int64_t unbiasedMs; // QueryUnbiasedInterruptTime
    std::int64_t tickMs;     // GetTickCount64
    std::int64_t realMs;     // read before and after both, so it spans them
};

template <typename Action>
SessionClockSpan sessionClockSpan(const sim::SessionPage& page, Action&& action)
{
    const std::int64_t realBefore = sim::monotonicNs();
    const std::int64_t unbiasedBefore = page.unbiasedNs();
    const std::int64_t tickBefore = page.tickNs();
    action();
    const std::int64_t tick = page.tickNs() - tickBefore;
    const std::int64_t unbiased = page.unbiasedNs() - unbiasedBefore;
    const std::int64_t real = sim::monotonicNs() - realBefore;
    return {unbiased / 1'000'000, tick / 1'000'000, real / 1'000'000};
}

} // namespace vorna::test
