/*
 * Thin reads of Windows state for the hook thread: the performance-counter clock, the hook
 * time-out from the registry, the foreground window, the virtual screen and the physical cursor.
 * Only HookClock keeps state: its frequency and the whole nanoseconds per count derived from it.
 */
#include "engine/hook_thread/system_reads.h"

#include "engine/hook_thread/order/input_order.h"

#include <algorithm>


namespace vorna::windows {

void HookClock::setFrequency(std::int64_t frequency)
{
    m_frequency = frequency;
    // For a 10 MHz counter this gives 100 ns per count, so nowNs multiplies. A frequency that does
    // not divide 10^9 leaves 0, which sends nowNs to its split division.
    m_nsPerCount = frequency > 0 && 1'000'000'000 % frequency == 0 ? std::uint64_t(1'000'000'000 / frequency) : 0;
}

void HookClock::readFrequency()
{
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    // Never stores 0, so nowNs neither divides by zero nor reads the frequency again.
    setFrequency(frequency.QuadPart > 0 ? frequency.QuadPart : 1);
}

std::uint32_t hookTimeoutMs()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LowLevelHooksTimeout", RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS)
        return kDefaultHookTimeoutMs;
    // Under two steps of the clock every answer would be about the time-out: the floor instead.
    return std::max(kHookTimeoutFloorMs, platform::honouredHookTimeoutMs(std::uint32_t(value)));
}

std::uint64_t foregroundWindow()
{
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(GetForegroundWindow()));
}

bool virtualScreen(RECT& screen)
{
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    screen = RECT{left, top, left + width, top + height};
    return width > 0 && height > 0;
}

bool physicalCursor(POINT& position)
{
    return GetPhysicalCursorPos(&position) != FALSE;
}

} // namespace vorna::windows
