// Real elapsed time, cheap enough to read twice in every hook call. The system gives up on a
// low-level hook after its time-out in real time, so the hook thread judges its own answers on
// this clock: milliseconds are grain enough against a time-out of hundreds of them, and it is
// never stepped (a simulated session's clock steps are a test's; the session's time-out runs on
// real time too).
#pragma once

#include <cstdint>

#ifdef _WIN32
#  include "platform/win32.h"
#else
#  include <time.h>
#endif

namespace vorna::platform {

// The step of the clock realTimeMicros reads. A reading is the true time rounded down to a step,
// so two readings give an interval only to within one step either way, and the system's own
// hook time-out, timed on its tick, is in doubt by as much again.
#ifdef _WIN32
// The system tick: 64 steps a second.
inline constexpr std::uint64_t kRealTimeGrainUs = 15'625;
#else
// The coarse monotonic clock steps once per kernel tick: at most 10 ms, with 100 ticks a second.
inline constexpr std::uint64_t kRealTimeGrainUs = 10'000;
#endif

inline std::uint64_t realTimeMicros()
{
#ifdef _WIN32
    return std::uint64_t(GetTickCount64()) * 1000;
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
#endif
}

// The low-level hook time-out the system applies for a setting of `settingMs`. Windows takes any
// longer setting as one second; the simulated session waits as long as it is told (tests stretch
// it so that a slow sanitized run never loses a hook).
inline std::uint32_t honouredHookTimeoutMs(std::uint32_t settingMs)
{
#ifdef _WIN32
    return settingMs < 1000 ? settingMs : 1000;
#else
    return settingMs;
#endif
}

} // namespace vorna::platform
