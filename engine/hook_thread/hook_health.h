// Whether the low-level hooks are still in place, judged on the agent's main thread. Windows
// removes a hook that missed its time-out without telling its owner; the only sign is input that
// reached the system while neither hook ran. It must be found while the user keeps typing (a
// remapped key's output would stay down meanwhile), and healthy hooks must never look lost: an
// event a hook is still handling, input in the same millisecond as the last hook call, or input
// that went to an elevated window, whose input low-level hooks of a normal process never see.
// Plain values and times in GetTickCount64 milliseconds, so the judgement is tested alone.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace vorna::windows {

// While input goes on, input this close after the newest hook call may be the one that call
// handled (a system may stamp its last-input time when the event has passed the hooks rather
// than when it arrived); it is judged once input pauses.
inline constexpr std::uint64_t kHookCallMarginMs = 100;
// How long input may wait for a hook before it counts as missed: longer than the system's hook
// time-out (300 ms by default) and the agent's 20 ms tick, so that a hook still on its way to
// an event is never taken for a lost one; short enough to release everything within a second.
inline constexpr std::uint64_t kUnseenInputGraceMs = 400;
// Input after the newest hook call, however close, counts as missed once input has paused this
// long.
inline constexpr std::uint64_t kPausedInputAgeMs = 2'001;

// The key state codes the system keeps keys and buttons under, 1 to 255.
inline constexpr std::size_t kKeyStateCodes = 256;

// What the system's key state and each hook's count of the events it saw per key state code were
// at the previous check.
struct KeyStateWatch {
    std::bitset<kKeyStateCodes> down;
    std::array<std::uint8_t, kKeyStateCodes> seen{};
    bool primed = false;
};

// What the check of input against hook calls remembers between checks.
struct InputWatch {
    std::uint64_t unseenSince = 0;    // arrival of input no hook is known to have run for; 0 none
    std::uint64_t ignoredThrough = 0; // input up to this time is not judged (an elevated window's, or judged already)
    bool elevatedInFront = false;     // at the previous check
};

struct HookWatch : InputWatch {
    KeyStateWatch keys;
    // The keyboard's own input, as raw input from keyboards tells of it (see keyboardMissedRawInput).
    InputWatch rawKeys;
};

// What one check reads of keys and buttons: the system's key state, and how many events of each
// code the hooks saw (counted by the hook thread as calls begin, wrapping).
struct KeyStateReading {
    std::bitset<kKeyStateCodes> down;
    std::array<std::uint8_t, kKeyStateCodes> seen{};
};

// Which hook missed input of its own kind.
struct MissedByKind {
    bool keyboard = false;
    bool mouse = false;
};

// Whether the mouse hook, rather than the keyboard's, sees events of this key state code.
bool isButtonCode(std::size_t code);

// A key or button the system now holds that went down since the previous check without its hook
// seeing any event of it reached the system past that hook: it is lost. Only judged while that
// hook has had no call for `graceMs` (longer than the system's hook time-out): a hook counts an
// event before the system applies it, and hooks behind ours may hold it that long. The generic
// Shift, Ctrl and Alt codes follow their sided keys and are not judged. Input to an elevated
// window, which passes no hook of this program, is never judged (see hooksMissedInput).
MissedByKind hooksMissedKeys(KeyStateWatch& watch, const KeyStateReading& now, std::uint64_t newestKeyboardCall,
                             std::uint64_t newestMouseCall, std::uint64_t nowMs, std::uint64_t graceMs, bool elevated);

// The system's last input as a GetTickCount64 time, from the 32-bit tick GetLastInputInfo gives:
// the latest time at or before `now` with those low 32 bits. The 32-bit tick comes round every
// 49.7 days, so the same tick also stands for times 2^32 ms earlier; where one of those lies
// around the newest hook call, the input may as well be the one that call saw (a machine that
// slept that long while a key was held), and the two cannot be told apart: the input counts as
// old, and the answer is 0. 0 as well for a tick that no time up to `now` has.
std::uint64_t lastInputTime(std::uint32_t lastInputTick, std::uint64_t now, std::uint64_t newestHookCall);

// One health check: `lastInput` is the system's last input (read before the hook times),
// `newestHookCall` the later of the two hooks' last calls, `elevatedInFront` whether an elevated
// window is the foreground window. True when both hooks are gone: input more than the margin
// after the newest hook call has waited for a hook for the grace period, or input after it has
// paused long enough. Input that went to an elevated window is never judged, and so is input
// up to the first check after that window has gone: it may have been typed there too. Input in
// the millisecond of the newest hook call is never taken for missed input.
bool hooksMissedInput(InputWatch& watch, std::uint64_t lastInput, std::uint64_t newestHookCall, std::uint64_t now,
                      bool elevatedInFront);

// The same for the keyboard hook alone, by raw input from keyboards: the newest key event of a
// keyboard device the hook thread read (`rawKeyInput`, its arrival as a GetTickCount64 time)
// against the keyboard hook's newest call. Raw input comes as the system reads the device,
// whatever the hooks do, so a tap between two checks tells of a lost keyboard hook while only the
// pointer moves, which the key state cannot: a key swallowed for a mapping never goes down for
// the system, and a tap can fall between two readings. It can also be an event still on its way
// through slow hooks ahead, or one a hook ahead swallowed: a doubt, for which the hook is put back
// and the old one kept until no event from before can reach it. Each raw event is judged once.
bool keyboardMissedRawInput(HookWatch& watch, std::uint64_t rawKeyInput, std::uint64_t newestKeyboardCall,
                            std::uint64_t now, bool elevatedInFront);

} // namespace vorna::windows
