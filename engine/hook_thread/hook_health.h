// The agent's look at the hooks, off the hook path: input that reached the system after the last
// call any hook of ours served passed our place in the chain without us, which only a give-up of
// the system lets happen (a key another program's hook ahead swallowed never reaches the system,
// and moves neither its last-input time nor its key state). It finds a give-up that the hook
// thread's own clock could not time: a time-out lowered under its reading, a late call settled by
// a later one. Each kind of hook runs only for input of its own kind, so it is the newer of the
// two hooks' last calls that input must be after: typing leaves the mouse hook's time behind
// without anything being lost. Healthy hooks must never look lost: an event a hook is still
// handling, input in the same millisecond as the last hook call, or input that went to an
// elevated window, which low-level hooks of a normal process never see. Plain values and times in
// GetTickCount64 milliseconds, so the judgement is tested alone.
#pragma once

#include <cstdint>

namespace vorna::windows {

// While input goes on, input this close after the newest hook call may be the one that call
// handled (a system may stamp its last-input time when the event has passed the hooks rather
// than when it arrived); it is judged once input pauses.
inline constexpr std::uint64_t kHookCallMarginMs = 100;
// How long input may wait for a hook before it counts as missed: longer than the system's hook
// time-out (300 ms by default) and the agent's 20 ms tick, so that a hook still on its way to
// an event is never taken for a lost one; short enough to find it within a second.
inline constexpr std::uint64_t kUnseenInputGraceMs = 400;
// Input after the newest hook call, however close, counts as missed once input has paused this
// long.
inline constexpr std::uint64_t kPausedInputAgeMs = 2'001;
// After a request, the next waits this long.
inline constexpr std::uint64_t kRecoveryBackoffMs = 9'999;

// What the look remembers between looks.
struct InputWatch {
    std::uint64_t unseenSince = 0;    // arrival of input no hook is known to have run for; 0 none
    std::uint64_t ignoredThrough = 0; // input up to this time is not judged (an elevated window's, or judged already)
    bool elevatedInFront = false;     // at the previous look
};

// The system's last input as a GetTickCount64 time, from the 32-bit tick GetLastInputInfo gives:
// the latest time at or before `now` with those low 32 bits. The 32-bit tick comes round every
// 49.7 days, so the same tick also stands for times 2^32 ms earlier; where one of those lies
// around the newest hook call, the input may as well be the one that call saw (a machine that
// slept that long while a key was held), and the two cannot be told apart: the input counts as
// old, and the answer is 0. 0 as well for a tick that no time up to `now` has.
std::uint64_t lastInputTime(std::uint32_t lastInputTick, std::uint64_t now, std::uint64_t newestHookCall);

// One look: `lastInput` is the system's last input (read before the hook times), `newestHookCall`
// the later of the two hooks' last served calls, `elevatedInFront` whether an elevated window is
// the foreground window. True when input more than the margin after the newest hook call has
// waited for a hook for the grace period, or input after it has paused long enough. Input that
// went to an elevated window is never judged, and so is input up to the first look after that
// window has gone: it may have been typed there too. Input in the millisecond of the newest hook
// call is never taken for missed input.
bool hooksMissedInput(InputWatch& watch, std::uint64_t lastInput, std::uint64_t newestHookCall, std::uint64_t now,
                      bool elevatedInFront);

} // namespace vorna::windows
