// The pure parts of typing a text: the line-break conversion, how many UTF-16 units one 20 ms
// step sends, whose modifier keys count, and what a step does before it sends anything.
#pragma once

#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vorna::actions {

// Every CR LF pair becomes one CR and every other LF a CR, so each line break is typed as one
// carriage return; all other units pass unchanged.
QString toWindowsText(const QString& text);

// At most 16 units a step; 15 when the 16th is a high surrogate with more text after it, so a
// surrogate pair never straddles two steps.
inline constexpr int kUnitsPerStep = 16;
int typingStepLength(const QString& text, int position);

// The user's own keys, by virtual key, and how far the text's own keys have come. In the agent
// they are the input as the engine saw it: a chord or key this program sends is not the user
// pressing a modifier, and taking it for one cut texts short, or not, by when a step happened to
// look.
struct UserKeys {
    // Whether the user holds the key down now.
    std::function<bool(int virtualKey)> holds;
    // How many times the user has pressed it so far, however briefly: a press that began and
    // ended between two steps shows as a change. A source that cannot count gives 0 throughout,
    // and only what a step sees held counts.
    std::function<std::uint64_t(int virtualKey)> presses;
    // How many of the text's own keys (Unicode downs and ups) have passed where presses are
    // counted. The engine counts a press as the input stream reaches it, and a text's keys join
    // that stream behind whatever waits there: a text that outruns the stream queues the user's
    // press behind many of its steps, which all go out before the press is seen. Empty (or not
    // set) where nothing watches the stream: the clock alone paces the text.
    std::function<std::optional<std::uint64_t>()> textKeysPassed{};
};

// Whether the user holds Shift, Ctrl, Alt or Win (each by its left and right key, as the system
// reports a keyboard's keys) or, for a paste, the V key.
bool userHoldsModifier(const UserKeys& keys, bool paste);
// The user's presses of Shift, Ctrl, Alt and Win so far, all sides together.
std::uint64_t userModifierPresses(const UserKeys& keys);

// Whether a step may go as far as the text's own keys go: every key it sent has passed
// (`passed` reached `awaited`), some are still on their way, or the count has stood still for
// kTextKeysLostMs short of them, and those are lost: a hook ahead of the engine's kept them, or
// they passed while its hook was gone.
enum class TextKeys { Passed, OnTheirWay, Lost };
inline constexpr unsigned long long kTextKeysLostMs = 2000;
TextKeys judgeTextKeys(std::uint64_t passed, std::uint64_t awaited, unsigned long long stillMs);

// What one step does before it sends anything, first match wins: the text is cut when its window
// lost the focus, it was already cut, a modifier is pressed once typing began, or the wait at
// the start ran past its limit; it waits while a modifier held from the start is still down.
enum class StepVerdict { Go, Wait, CutWindow, CutAlready, CutModifier, CutNotReleased };
inline constexpr unsigned long long kModifierWaitMs = 1999; // cut at the first step after this
StepVerdict judgeTextStep(bool targetInFront, bool aborted, bool started, bool modifierHeld,
    unsigned long long elapsedMs);
// The reason a cut of this verdict reports (one of protocol::kTextCut...).
QLatin1String cutReason(StepVerdict verdict);

} // namespace vorna::actions
