// The clocks: the session page's tick (GetTickCount64, the performance counter) and unbiased
// time (QueryUnbiasedInterruptTime), so that a driver steps every member's clocks at once and
// can sleep the machine under them.
#include "platform/sim/session/session_api.h"
#include "platform/sim/win32/win32_api.h"

#include <chrono>
#include <thread>

using namespace vorna::sim;

namespace {
// The page stays mapped for the life of the process; asking the session for it on every
// reading cost the hook path more than the reading's own arithmetic.
const SessionPage& sessionPage()
{
    static const SessionPage& page = processSession().page();
    return page;
}
} // namespace

ULONGLONG WINAPI GetTickCount64()
{
    return static_cast<ULONGLONG>(sessionPage().tickNs() / 1'000'000);
}

DWORD WINAPI GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

BOOL WINAPI QueryUnbiasedInterruptTime(PULONGLONG UnbiasedTime)
{
    if (UnbiasedTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *UnbiasedTime = static_cast<ULONGLONG>(sessionPage().unbiasedNs() / 100);
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    lpPerformanceCount->QuadPart = sessionPage().tickNs() / 100;
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    lpFrequency->QuadPart = 10'000'000;
    return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
