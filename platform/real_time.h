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

} // namespace vorna::platform
