#include "engine/hook_thread/hook_health.h"

namespace vorna::windows {

namespace {

constexpr std::uint64_t kTickWrapMs = std::uint64_t(1) << 32;
// How long before the newest hook call its input may have arrived: hooks ahead of ours take
// their time, each up to the system's hook time-out.
constexpr std::uint64_t kHookCallLagMs = 60'000;

} // namespace

std::uint64_t lastInputTime(std::uint32_t lastInputTick, std::uint64_t now, std::uint64_t newestHookCall)
{
    const std::uint32_t age = std::uint32_t(now) - lastInputTick;
    if (age > now)
        return 0;
    const std::uint64_t latest = now - age;
    for (std::uint64_t earlier = latest; earlier >= kTickWrapMs;) {
        earlier -= kTickWrapMs;
        if (earlier + kHookCallLagMs < newestHookCall)
            break; // before the input of the newest hook call: never the last input
        if (earlier <= newestHookCall + kHookCallMarginMs)
            return 0;
    }
    return latest;
}

bool hooksMissedInput(InputWatch& watch, std::uint64_t lastInput, std::uint64_t newestHookCall, std::uint64_t now,
                      bool elevatedInFront)
{
    const bool elevatedSinceLastLook = watch.elevatedInFront || elevatedInFront;
    watch.elevatedInFront = elevatedInFront;
    if (elevatedSinceLastLook) {
        watch.unseenSince = 0;
        if (lastInput > watch.ignoredThrough)
            watch.ignoredThrough = lastInput;
        return false;
    }
    // A hook that ran since the input arrived (or just before, see the margin) has seen it.
    if (watch.unseenSince != 0 && newestHookCall + kHookCallMarginMs >= watch.unseenSince)
        watch.unseenSince = 0;
    // Only the last input is known at each look; under continuous typing it is always fresh,
    // so the first unseen one is remembered and judged by its own age.
    if (watch.unseenSince == 0 && lastInput > watch.ignoredThrough && lastInput > newestHookCall + kHookCallMarginMs)
        watch.unseenSince = lastInput;
    if (watch.unseenSince != 0 && now >= watch.unseenSince + kUnseenInputGraceMs)
        return true;
    return lastInput > watch.ignoredThrough && lastInput > newestHookCall && now >= lastInput + kPausedInputAgeMs;
}

} // namespace vorna::windows
