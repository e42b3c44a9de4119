// Clocks. They follow CLOCK_MONOTONIC plus the session's test offset, so tests step time
// without sleeping; the tick also counts the time a driver has let the machine sleep, the
// unbiased time does not.
#pragma once

#include "platform/sim/win32/win32_types.h"

ULONGLONG WINAPI GetTickCount64();
DWORD WINAPI GetTickCount();
// 100-ns units since start, without the time the machine slept.
BOOL WINAPI QueryUnbiasedInterruptTime(PULONGLONG UnbiasedTime);
// A 10 MHz counter.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
void WINAPI Sleep(DWORD dwMilliseconds);
