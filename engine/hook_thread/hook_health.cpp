#include "engine/hook_thread/hook_health.h"

namespace vorna::windows {

bool hooksMissedInput(HookWatch& watch, std::uint64_t lastInput, std::uint64_t newestHookCall, std::uint64_t now,
                      bool elevatedInFront)
{
    const bool elevatedSinceLastCheck = watch.elevatedInFront || elevatedInFront;
    watch.elevatedInFront = elevatedInFront;
    if (elevatedSinceLastCheck) {
        watch.unseenSince = 0;
        if (lastInput > watch.ignoredThrough)
            watch.ignoredThrough = lastInput;
        return false;
    }
    // A hook that ran since the input arrived (or just before, see the margin) has seen it.
    if (watch.unseenSince != 0 && newestHookCall + kHookCallMarginMs >= watch.unseenSince)
        watch.unseenSince = 0;
    // Only the last input is known at each check; under continuous typing it is always fresh,
    // so the first unseen one is remembered and judged by its own age.
    if (watch.unseenSince == 0 && lastInput > watch.ignoredThrough && lastInput > newestHookCall + kHookCallMarginMs)
        watch.unseenSince = lastInput;
    if (watch.unseenSince != 0 && now >= watch.unseenSince + kUnseenInputGraceMs)
        return true;
    return lastInput > watch.ignoredThrough && lastInput > newestHookCall && now >= lastInput + kPausedInputAgeMs;
}

} // namespace vorna::windows
