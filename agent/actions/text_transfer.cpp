/*
 * Pure helpers for typing a text: line breaks become carriage returns, the text is cut into steps
 * that keep surrogate pairs whole, the user's modifiers are read through the UserKeys callbacks,
 * and each step is judged to go, wait or be cut, with the reason a cut reports. Nothing is stored
 * between calls; each result depends only on the arguments and what the callbacks report.
 */
#include "agent/actions/text_transfer.h"

#include "core/agent_protocol.h"
#include "platform/win32.h"

namespace vorna::actions {

QString toWindowsText(const QString& text)
{
    QString converted;
    converted.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Example: "a\r\nb" and "a\nb" both become "a\rb"; a lone CR goes through the else branch
        // unchanged.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            converted.append(QLatin1Char('\r'));
            ++i;
        } else {
            converted.append(c == QLatin1Char('\n') ? QChar(QLatin1Char('\r')) : c);
        }
    }
    return converted;
}

int typingStepLength(const QString& text, int position)
{
    const int remaining = static_cast<int>(text.size()) - position;
    if (remaining <= 0)
        return 0;
    if (remaining < kUnitsPerStep)
        return remaining;
    const bool moreFollows = remaining > kUnitsPerStep;
    const ushort last = text.at(position + kUnitsPerStep - 1).unicode();
    // The mask keeps the top six bits, so any high surrogate from 0xD800 to 0xDBFF matches. With
    // 20 units left and a high surrogate as the sixteenth, the step is 15; with exactly 16 left it
    // stays 16.
    return moreFollows && (last & 0xFC00) == 0xD800 ? kUnitsPerStep - 1 : kUnitsPerStep;
}

namespace {

constexpr int kModifiers[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN};

} // namespace

bool userHoldsModifier(const UserKeys& keys, bool paste)
{
    constexpr int kPasteKey = 0x56; // V
    for (int key : kModifiers) {
        if (keys.holds(key))
            return true;
    }
    return paste && keys.holds(kPasteKey);
}

std::uint64_t userModifierPresses(const UserKeys& keys)
{
    std::uint64_t presses = 0;
    for (int key : kModifiers)
        presses += keys.presses(key);
    return presses;
}

TextKeys judgeTextKeys(std::uint64_t passed, std::uint64_t awaited, unsigned long long stillMs)
{
    if (passed >= awaited)
        return TextKeys::Passed;
    // Example: 10 of 12 keys passed with the count still for 2000 ms gives Lost; at 1999 ms it
    // gives OnTheirWay.
    return stillMs >= kTextKeysLostMs ? TextKeys::Lost : TextKeys::OnTheirWay;
}

StepVerdict judgeTextStep(bool targetInFront, bool aborted, bool started, bool modifierHeld,
    unsigned long long elapsedMs)
{
    if (!targetInFront)
        return StepVerdict::CutWindow;
    if (aborted)
        return StepVerdict::CutAlready;
    if (started && modifierHeld)
        return StepVerdict::CutModifier;
    if (!started && elapsedMs > kModifierWaitMs)
        return StepVerdict::CutNotReleased;
    return !started && modifierHeld ? StepVerdict::Wait : StepVerdict::Go;
}

QLatin1String cutReason(StepVerdict verdict)
{
    switch (verdict) {
    case StepVerdict::CutWindow:
        return protocol::kTextCutWindow;
    case StepVerdict::CutModifier:
        return protocol::kTextCutModifier;
    case StepVerdict::CutNotReleased:
        return protocol::kTextCutNotReleased;
    case StepVerdict::Go:
    case StepVerdict::Wait:
    case StepVerdict::CutAlready:
        break;
    }
    // Go, Wait and CutAlready have no reason of their own and report the stopped reason.
    return protocol::kTextCutStopped;
}

} // namespace vorna::actions
