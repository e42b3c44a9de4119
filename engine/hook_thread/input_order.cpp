#include "engine/hook_thread/input_order.h"

#include "core/input_id.h"
#include "engine/mapping/injection_marker.h"
#include "engine/mapping/supported_input.h"
#include "platform/real_time.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace vorna::windows {

using platform::kRealTimeGrainUs;
using order_time::ageMs;
using order_time::elapsedUs;

namespace {

// The extra info an event is sent again with. The user's input carries the marker, as everything
// this program sends does. Another program's keeps its mark (a touch screen's, a text expander's),
// so that it still says what it says to that program; unmarked, it takes the marker too: returned
// unmarked, it could not be told from that program's next such event.
ULONG_PTR extraInfoSentAgain(ULONG_PTR extraInfo, bool user)
{
    return user || extraInfo == 0 ? ULONG_PTR(kInjectionMarker) : extraInfo;
}

constexpr std::uint32_t kKeyTag = kSignatureKeyTag;
constexpr std::uint32_t kMouseTag = 0x2000000;
constexpr std::uint32_t kUpBit = kSignatureUpBit;

constexpr std::uint32_t keyWhat(std::uint32_t vk, bool up, bool extended)
{
    return signatureKeyWhat(vk, up, extended);
}

// Mouse messages and the flags that send them again; X buttons carry their number in mouseData.
struct MouseAction {
    WPARAM message;
    DWORD flag;
};

constexpr MouseAction kMouseActions[] = {
    {WM_LBUTTONDOWN, MOUSEEVENTF_LEFTDOWN},     {WM_LBUTTONUP, MOUSEEVENTF_LEFTUP},
    {WM_RBUTTONDOWN, MOUSEEVENTF_RIGHTDOWN},    {WM_RBUTTONUP, MOUSEEVENTF_RIGHTUP},
    {WM_MBUTTONDOWN, MOUSEEVENTF_MIDDLEDOWN},   {WM_MBUTTONUP, MOUSEEVENTF_MIDDLEUP},
    {WM_XBUTTONDOWN, MOUSEEVENTF_XDOWN},        {WM_XBUTTONUP, MOUSEEVENTF_XUP},
    {WM_MOUSEWHEEL, MOUSEEVENTF_WHEEL},         {WM_MOUSEHWHEEL, MOUSEEVENTF_HWHEEL},
};

core::InputId buttonId(std::uint16_t number)
{
    return core::makeInputId(core::kClassMouseButton, core::kKindMouseButton, number);
}

core::InputId systemMouseInput(WPARAM message, std::int16_t high)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return buttonId(1);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return buttonId(2);
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return buttonId(3);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        return buttonId(std::uint16_t(3 + high));
    case WM_MOUSEWHEEL:
        return core::makeInputId(core::kClassWheel, core::kKindWheel, high > 0 ? 1 : 2);
    default: // WM_MOUSEHWHEEL
        return core::makeInputId(core::kClassWheel, core::kKindWheel, high > 0 ? 4 : 3);
    }
}

bool heldBackKey(const KBDLLHOOKSTRUCT& key, WPARAM message, bool user, HeldBackInput& held)
{
    if (key.vkCode > 255)
        return false;
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    const bool extended = (key.flags & LLKHF_EXTENDED) != 0;
    KEYBDINPUT& ki = held.input.ki;
    held.input.type = INPUT_KEYBOARD;
    ki.wScan = WORD(key.scanCode);
    if (key.vkCode == VK_PACKET) {
        ki.dwFlags = KEYEVENTF_UNICODE; // a character another program typed: its unit is the scan code
    } else {
        ki.wVk = WORD(key.vkCode);
        ki.dwFlags = extended ? KEYEVENTF_EXTENDEDKEY : 0;
    }
    if (up)
        ki.dwFlags |= KEYEVENTF_KEYUP;
    held.physical = user;
    ki.time = key.time;
    ki.dwExtraInfo = extraInfoSentAgain(key.dwExtraInfo, user);
    held.systemInput = systemInputOf(key);
    return true;
}

bool heldBackMouse(const MSLLHOOKSTRUCT& mouse, WPARAM message, bool user, HeldBackInput& held)
{
    const std::int16_t high = std::int16_t(std::uint16_t(mouse.mouseData >> 16));
    const bool xButton = message == WM_XBUTTONDOWN || message == WM_XBUTTONUP;
    if (xButton && high != XBUTTON1 && high != XBUTTON2)
        return false;
    MOUSEINPUT& mi = held.input.mi;
    for (const MouseAction& action : kMouseActions) {
        if (action.message == message)
            mi.dwFlags = action.flag;
    }
    if (mi.dwFlags == 0)
        return false; // moves pass: a position has no order to lose
    held.input.type = INPUT_MOUSE;
    // A wheel's data is its signed delta, an X button's its number.
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL || xButton)
        mi.mouseData = DWORD(std::int32_t(high));
    mi.time = mouse.time;
    held.physical = user;
    mi.dwExtraInfo = extraInfoSentAgain(mouse.dwExtraInfo, user);
    held.systemInput = systemMouseInput(message, high);
    return true;
}

// Whether the mouse hook, rather than the keyboard's, sees events of this key state code: left,
// right, middle, X1, X2.
bool isButtonCode(std::size_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 5 || code == 6;
}

} // namespace

core::InputId systemInputOf(const KBDLLHOOKSTRUCT& key)
{
    return (key.flags & LLKHF_EXTENDED) != 0 && key.vkCode == VK_RETURN
               ? core::makeInputId(core::kClassKeyboard, core::kKindExtendedScanCode, core::kNumpadEnterCode)
               : core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, std::uint16_t(key.vkCode));
}

ReturnSignature signatureOf(const KBDLLHOOKSTRUCT& key)
{
    ReturnSignature s;
    s.extraInfo = std::uint64_t(key.dwExtraInfo);
    s.what = keyWhat(key.vkCode, (key.flags & LLKHF_UP) != 0, (key.flags & LLKHF_EXTENDED) != 0);
    s.detail = key.scanCode;
    s.time = key.time;
    return s;
}

ReturnSignature signatureOf(const MSLLHOOKSTRUCT& mouse, WPARAM message)
{
    ReturnSignature s;
    s.extraInfo = std::uint64_t(mouse.dwExtraInfo);
    s.what = kMouseTag | std::uint32_t(message);
    s.detail = mouse.mouseData >> 16;
    s.time = mouse.time;
    return s;
}

ReturnSignature signatureOfSentInput(const INPUT& input)
{
    ReturnSignature s;
    if (input.type == INPUT_KEYBOARD) {
        const KEYBDINPUT& ki = input.ki;
        const bool up = (ki.dwFlags & KEYEVENTF_KEYUP) != 0;
        // Keys go by virtual key, or as characters another program typed; the one key this
        // program sends by its scan code is numpad Enter, which the hooks see as Enter.
        const bool character = (ki.dwFlags & KEYEVENTF_UNICODE) != 0;
        const bool byScan = (ki.dwFlags & KEYEVENTF_SCANCODE) != 0;
        s.detail = ki.wScan;
        s.what = keyWhat(character ? VK_PACKET : byScan ? VK_RETURN : ki.wVk, up,
                         !character && (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
        s.time = ki.time;
        s.extraInfo = std::uint64_t(ki.dwExtraInfo);
        return s;
    }
    const MOUSEINPUT& mi = input.mi;
    for (const MouseAction& action : kMouseActions) {
        if (mi.dwFlags & action.flag) {
            s.what = kMouseTag | std::uint32_t(action.message);
            break;
        }
    }
    if (mi.dwFlags & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL | MOUSEEVENTF_XDOWN | MOUSEEVENTF_XUP))
        s.detail = mi.mouseData & 0xFFFF;
    s.time = mi.time;
    s.extraInfo = std::uint64_t(mi.dwExtraInfo);
    return s;
}

std::uint16_t keyStateCodeOf(WPARAM mouseMessage, DWORD mouseData)
{
    switch (mouseMessage) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return VK_MBUTTON;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP: {
        const std::uint16_t button = std::uint16_t(mouseData >> 16);
        return button == XBUTTON1 ? VK_XBUTTON1 : button == XBUTTON2 ? VK_XBUTTON2 : 0;
    }
    default:
        return 0;
    }
}

std::uint16_t keyStateCodeOf(const ReturnSignature& event)
{
    if ((event.what & kKeyTag) != 0)
        return (event.what & 0xFFFF) != VK_PACKET ? std::uint16_t(event.what & 0xFF) : 0;
    return keyStateCodeOf(WPARAM(event.what & ~kMouseTag), DWORD(event.detail) << 16);
}

namespace {

// A key's up, or a button's (a wheel step is neither up nor a press with a key state).
bool isRelease(const ReturnSignature& sent)
{
    const WPARAM message = WPARAM(sent.what & ~kMouseTag);
    return (sent.what & kKeyTag) != 0 ? (sent.what & kUpBit) != 0
                                      : message == WM_LBUTTONUP || message == WM_RBUTTONUP ||
                                            message == WM_MBUTTONUP || message == WM_XBUTTONUP;
}

// The release of a key or button held back pressed, stamped by the system as it goes out.
HeldBackInput upOf(const HeldBackInput& press)
{
    HeldBackInput up = press;
    if (up.input.type == INPUT_KEYBOARD) {
        up.input.ki.dwFlags |= KEYEVENTF_KEYUP;
        up.input.ki.time = 0;
    } else {
        up.input.mi.dwFlags <<= 1; // each button's up flag follows its down flag
        up.input.mi.time = 0;
    }
    return up;
}

} // namespace

bool InputOrder::releaseOnItsWay(std::uint16_t code, std::uint64_t nowUs) const
{
    const auto release = [code](const ReturnSignature& sent) {
        return isRelease(sent) && !sent.unseen && keyStateCodeOf(sent) == code;
    };
    const bool backNotPassed = m_call.cameBack && m_call.up && !m_call.swallowed && m_call.keyState == code &&
                               elapsedUs(m_call.answeredUs, nowUs) <= m_timeoutUs + 2 * kRealTimeGrainUs;
    return backNotPassed || m_ownOut.holdsAny(release) || m_heldOut.holdsAny(release);
}

bool heldBackInputOf(const HookRecord& record, HeldBackInput& held)
{
    held = HeldBackInput{};
    if (record.key)
        return heldBackKey(*record.key, record.message, record.user, held);
    return record.mouse && heldBackMouse(*record.mouse, record.message, record.user, held);
}

// ---- ReturnRing

void ReturnRing::popFront()
{
    if (m_sent[m_head].unseen)
        --m_unseen;
    --m_inBucket[bucketOf(m_sent[m_head])];
    countPress(m_sent[m_head], -1);
    m_head = (m_head + 1) % kCapacity;
    --m_count;
    m_unstamped = std::min(m_unstamped, m_count);
}

std::size_t ReturnRing::find(const ReturnSignature& back) const
{
    if (m_count == 0 || m_inBucket[bucketOf(back)] == 0)
        return kNone;
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_sent[(m_head + i) % kCapacity].matches(back))
            return i;
    }
    return kNone;
}

void ReturnRing::takeAt(std::size_t place, ReturnSignature& taken, std::size_t& lost)
{
    taken = at(place);
    lost = place;
    for (std::size_t n = 0; n <= place; ++n)
        popFront();
}

std::size_t ReturnRing::dropSentBefore(std::uint64_t sequence)
{
    std::size_t dropped = 0;
    for (; m_count != 0 && m_sent[m_head].sequence < sequence; ++dropped)
        popFront();
    return dropped;
}

std::size_t ReturnRing::dropSentBeforeTick(std::uint64_t tick)
{
    std::size_t dropped = 0;
    // Only what is stamped: the rest may not be in the stream yet.
    for (; m_count > m_unstamped && m_sent[m_head].sentTick < tick; ++dropped)
        popFront();
    return dropped;
}

void ReturnRing::stamp(std::uint64_t tick)
{
    for (std::size_t i = m_count - m_unstamped; i < m_count; ++i)
        m_sent[(m_head + i) % kCapacity].sentTick = tick;
    m_unstamped = 0;
}

std::size_t ReturnRing::clear()
{
    const std::size_t dropped = m_count;
    m_head = m_count = m_unstamped = m_unseen = 0;
    m_inBucket.fill(0);
    m_pressesOut.fill(0);
    return dropped;
}

// ---- HeldBackStore

int HeldBackStore::put(const HeldBackInput& held, bool tracked, core::InputId press, core::InputId input,
                       std::uint8_t phase)
{
    const std::size_t slot = (m_head + m_count) % kCapacity;
    if (m_count == kCapacity || m_entries[slot].used)
        return -1;
    // Every field written once: an entry is taken for each event held back.
    Entry& entry = m_entries[slot];
    entry.held = held;
    entry.signature = signatureOfSent(held.input);
    entry.input = input;
    entry.phase = phase;
    entry.tracked = tracked;
    entry.unseen = entry.again = false;
    entry.used = true;
    entry.answer = CallAnswer::Open;
    entry.signature.press = press;
    entry.signature.system = press != 0 ? held.systemInput : 0;
    entry.signature.released = phase == core::kPhaseUp && tracked ? held.systemInput : 0;
    ++m_count;
    return int(slot);
}

void HeldBackStore::release(std::size_t slot)
{
    m_entries[slot].used = false;
    while (m_count != 0 && !m_entries[m_head].used) {
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
}

// ---- InputOrder: hook calls and their judgement

InputOrder::InputOrder(std::atomic<std::uint64_t>& overflows) : m_overflows(overflows)
{
    // Every queued batch starts as an empty one: each event one notch of 120.
    for (QueuedBatch& entry : m_queue) {
        for (core::OutputEvent& event : entry.batch.events)
            event = core::OutputEvent{0, core::kPhaseDown, core::kEngineOutput, core::kDefaultOutputAmount};
    }
}

void InputOrder::countUnordered(std::uint64_t n)
{
    if (n != 0) // only the hook thread writes it
        m_overflows.store(m_overflows.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

void InputOrder::giveUp(std::size_t n)
{
    countUnordered(n);
}

void InputOrder::setKeyState(const SystemKeyState* keyState)
{
    m_keyState = keyState;
    m_systemDown.fill(false);
    readKeyStateOf(kBothHooks);
}

void InputOrder::readKeyStateOf(std::uint8_t kinds)
{
    for (std::uint16_t code = 1; m_keyState != nullptr && code < 256; ++code) {
        if ((kinds & hookBit(isButtonCode(code) ? HookKind::Mouse : HookKind::Keyboard)) == 0)
            continue;
        m_systemDown[code] = m_keyState->down(code);
        m_downAsRead[code] = m_systemDown[code];
    }
}

void InputOrder::threadRan(std::uint64_t nowUs)
{
    judge(nowUs, false);
    if (nowUs >= m_call.answeredUs + m_timeoutUs + 2 * kRealTimeGrainUs)
        m_call.left = true; // any hook behind ours has had its time-out: the event is through
}

void InputOrder::judge(std::uint64_t nowUs, bool streamMovedOn)
{
    if (!m_call.open)
        return;
    const Call& call = m_call;
    const std::uint64_t grain = 2 * kRealTimeGrainUs; // the readings' and the system's own
    // Nearly every call: answered at once, well within the time-out of its offer.
    const std::uint64_t inside = elapsedUs(call.enteredUs, call.answeredUs);
    const std::uint64_t now = std::max(nowUs, call.answeredUs);
    if (inside + grain < m_timeoutUs && elapsedUs(call.offeredAfterUs, now) + grain <= m_timeoutUs) {
        settle(CallAnswer::Taken, call.answeredUs);
        return;
    }
    // The next call was offered once this one was answered, or once the system gave up on it.
    const std::uint64_t answeredOrGivenUp =
        std::min(call.answeredUs, call.offeredAfterUs + std::max(m_timeoutUs, kRealTimeGrainUs) - kRealTimeGrainUs);
    // Readings compared in their order only: a time before another counts as no time after it.
    if (inside >= m_timeoutUs + grain) {
        // The call itself outlasted the time-out: the system passed the event on, and removed the
        // hook, which a probe shows.
        doubt(call);
        settle(CallAnswer::Passed, answeredOrGivenUp);
        return;
    }
    if (inside + grain >= m_timeoutUs)
        doubt(call); // other calls it kept waiting are the thread's to tell (stoodStill)
    // Judged as of now at the earliest: a reading older than the answer says nothing of the system.
    if (elapsedUs(call.offeredAfterUs, now) + grain <= m_timeoutUs) {
        settle(CallAnswer::Taken, call.answeredUs);
        return;
    }
    // In doubt. An event that passed goes on either way, and so does a probe: nothing to settle,
    // but its installation may be gone.
    if (!call.swallowed || call.probe) {
        doubt(call);
        settle(CallAnswer::Taken, answeredOrGivenUp);
        return;
    }
    // The key state shows the system's decision once the event has left the stream: when a later
    // call began, or surely once any hook behind this one has had its own time-out.
    if (!streamMovedOn && now < call.answeredUs + m_timeoutUs + grain)
        return;
    switch (keyStateEvidence(call)) {
    case Evidence::Taken:
        settle(CallAnswer::Taken, call.answeredUs);
        return;
    case Evidence::Passed:
        doubt(call); // the system gave up on it, and so removed the hook
        settle(CallAnswer::Passed, answeredOrGivenUp);
        return;
    case Evidence::None:
        // Sent again: a press twice is a repeat, a release twice harmless; never one lost.
        countUnordered();
        doubt(call);
        if (call.heldBackSlot < 0 && !call.up && call.keyState != 0 && !call.heldBefore)
            m_pressesInDoubt.set(call.keyState); // nothing to send again: looked at later
        settle(CallAnswer::Taken, answeredOrGivenUp);
        return;
    }
}

bool InputOrder::sentOfKeyOut(std::uint16_t code) const
{
    const auto ofThisKey = [&](const ReturnSignature& sent) { return keyStateCodeOf(sent) == code; };
    return m_ownOut.holdsAny(ofThisKey) || m_heldOut.holdsAny(ofThisKey);
}

void InputOrder::settlePressesInDoubt(std::uint8_t kinds)
{
    for (std::uint16_t code = 1; code < m_pressesInDoubt.size(); ++code) {
        if (!m_pressesInDoubt.test(code) || (kinds & hookBit(isButtonCode(code) ? HookKind::Mouse : HookKind::Keyboard)) == 0)
            continue;
        if (m_keyState != nullptr && (lastEventOnItsWay(code) || sentOfKeyOut(code)))
            continue; // the key state cannot tell yet
        m_pressesInDoubt.reset(code);
        // Down at the system though no call of ours passed it down: the system passed it on.
        if (m_keyState != nullptr && m_keyState->down(code) && !m_systemDown[code]) {
            m_passedPresses.set(code);
            m_passedPressesDue = true;
        }
    }
}

InputOrder::Evidence InputOrder::keyStateEvidence(const Call& call) const
{
    // Only a press of a key the system did not hold, or a release of one it did, with nothing of
    // that key still on its way to the system, shows in the key state; and only while nothing of
    // its kind went by the hooks unseen since.
    if (call.keyState == 0 || m_keyState == nullptr || call.heldBefore == !call.up || call.keyStateLost)
        return Evidence::None;
    if (sentOfKeyOut(call.keyState))
        return Evidence::None;
    // A press passed on left its key down; a release passed on let it go.
    return m_keyState->down(call.keyState) == !call.up ? Evidence::Passed : Evidence::Taken;
}

void InputOrder::settle(CallAnswer answer, std::uint64_t nextOfferAfterUs)
{
    if (!m_call.open)
        return;
    m_call.open = false;
    m_nextOfferAfterUs = nextOfferAfterUs;
    if (m_call.heldBackSlot < 0) {
        // A mapped event the system passed on anyway: its mapping's output goes out beside it, and
        // a press goes up again, or whatever the engine does with its release (a hold-tap's is
        // swallowed too) would leave it down.
        if (answer == CallAnswer::Passed && m_call.swallowed && !m_call.probe) {
            countUnordered();
            if (!m_call.up && m_call.keyState != 0) {
                m_passedPresses.set(m_call.keyState);
                m_passedPressesDue = true;
            }
        }
        return;
    }
    HeldBackStore::Entry& entry = m_heldBack.at(std::size_t(m_call.heldBackSlot));
    if (entry.used && entry.answer == CallAnswer::Open)
        entry.answer = answer;
}

// ---- Doubts about our hooks

void InputOrder::doubt(const Call& call)
{
    if (m_chain.mattersIfGivenUp(call.kind, call.installation))
        m_chain.doubt(call.kind, call.answeredUs);
}

void InputOrder::stoodStill(std::uint64_t shownUs, std::uint64_t spanUs, std::uint64_t endedUs)
{
    // Either kind may have had an event offered meanwhile: both are asked at once, without
    // waiting for what reached the system to tell.
    if (!HookDoubts::nearTheTimeOut(shownUs, spanUs, m_timeoutUs))
        return;
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse})
        m_chain.doubt(kind, endedUs);
}

void InputOrder::inputWentByUnseen(std::uint64_t lastInputTick)
{
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse})
        m_chain.doubtSince(kind, lastInputTick);
}

void InputOrder::lookAtTheSystem(std::uint64_t tickMs, std::uint64_t lastInputTick, bool elevated, std::uint64_t nowUs)
{
    std::uint64_t since = 0;
    const std::uint8_t witnessed = m_doubts.look(tickMs, lastInputTick, elevated, since);
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if ((witnessed & hookBit(kind)) != 0)
            m_chain.doubtSince(kind, since);
    }
    // A probe found nothing gone where the key state raised the doubt: it is taken as it is.
    if (const std::uint8_t cleared = m_chain.takeKeyStateCleared(); cleared != 0)
        readKeyStateOf(cleared);
    // A mapped press the key state could not tell at its call: it can now (what an elevated window
    // in front holds is taken as it is).
    if (m_pressesInDoubt.any()) {
        if (elevated)
            m_pressesInDoubt.reset();
        else
            settlePressesInDoubt(kBothHooks);
    }
    if (tickMs < m_nextKeyStateLookTick || m_keyState == nullptr)
        return;
    m_nextKeyStateLookTick = tickMs + kKeyStateLookMs;
    if (elevated) {
        readKeyStateOf(kBothHooks);
        return;
    }
    const std::uint8_t moved = kindsMovedUnseen();
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if ((moved & hookBit(kind)) != 0)
            m_chain.doubtByKeyState(kind, nowUs);
    }
}

std::uint8_t InputOrder::kindsMovedUnseen() const
{
    std::uint8_t kinds = 0;
    // Only what passed the whole chain changes the key state. The generic Shift, Ctrl and Alt
    // follow their sided keys; a character typed has no key of its own; the probe's key is ours.
    for (std::uint16_t code = 1; m_keyState != nullptr && code < 256; ++code) {
        if (code == 16 || code == 17 || code == 18 || code == VK_PACKET || code == kProbeKey)
            continue;
        const bool down = m_keyState->down(code);
        // A key read as down at a recovery may have been let go by an event that entered the
        // chain before it: only a key a call of ours passed down tells by coming up.
        if (down == m_systemDown[code] || (!down && m_downAsRead[code]) || lastEventOnItsWay(code) ||
            sentOfKeyOut(code))
            continue;
        kinds |= hookBit(isButtonCode(code) ? HookKind::Mouse : HookKind::Keyboard);
    }
    return kinds;
}

// ---- Taking installations out and recovering

void InputOrder::hookTakenOut(HookKind kind, std::uint8_t procedure, bool wasGone)
{
    if (!m_chain.hookTakenOut(kind, procedure, wasGone)) {
        // Nothing went by unseen: nothing is read again, nothing reset. Once no installation of
        // this kind may miss input and nothing deferred is left, every release is seen.
        if (!m_chain.mayHaveMissed(kind) && !deferring()) {
            for (std::uint16_t code = 1; code < m_deferredDown.size(); ++code) {
                if (isButtonCode(code) == (kind == HookKind::Mouse))
                    m_deferredDown.reset(code);
            }
        }
        return;
    }
    // A call of this kind still in doubt is settled as the time-out path settles it, once the
    // hooks behind ours had theirs; the key state cannot tell it any more, as input passed the
    // lost installation unseen meanwhile.
    if (m_call.open && m_call.kind == kind)
        m_call.keyStateLost = true;
    // A mapped press in doubt that the system holds was passed on as it gave up on the call: it goes
    // up, rather than be read again as the user's and never let go.
    settlePressesInDoubt(hookBit(kind));
    upBehindPressesWithoutRelease(kind);
    // What was out may have been overtaken by input that passed the lost hook directly; it is
    // counted (it still comes back to the new hook).
    countUnordered(m_ownOut.size() + m_heldOut.size());
}

void InputOrder::upBehindPressesWithoutRelease(HookKind kind)
{
    // A press held back, still to go out, whose release came through no hook of ours: the loss may
    // have let that release by, ahead of it, and its key would stay down (one sent already the
    // reset lets go, as the output side holds it). It goes up behind its press, sent as it is (the
    // key is up at the system until the press arrives), unless the system holds the key already:
    // then the press is a repeat, its release still to come. Where the user still holds a key the
    // system did not, the user's own release comes later, a second up. Deferred presses are the
    // recovery's (takeHooksToRecover).
    std::bitset<256> pressed;
    forEachHeldBack([&](const core::OutputEvent&, std::size_t slot) {
        const ReturnSignature& sent = m_heldBack.at(slot).signature;
        const std::uint16_t code = keyStateCodeOf(sent);
        if (code != 0 && isButtonCode(code) == (kind == HookKind::Mouse) && (isRelease(sent) || !sent.unseen))
            pressed.set(code, !isRelease(sent) && (m_keyState == nullptr || !m_keyState->down(code)));
    });
    if (pressed.none())
        return;
    // Each key's first such press, to build its up from; taken before anything is queued. One
    // per key-state code at most.
    std::array<HeldBackInput, 256> ups;
    std::size_t count = 0;
    forEachHeldBack([&](const core::OutputEvent&, std::size_t slot) {
        const HeldBackStore::Entry& entry = m_heldBack.at(slot);
        const std::uint16_t code = keyStateCodeOf(entry.signature);
        if (code == 0 || !pressed.test(code) || entry.phase == core::kPhaseUp || entry.unseen)
            return;
        pressed.reset(code);
        ups[count++] = upOf(entry.held);
    });
    const int slotOfCall = m_call.heldBackSlot;
    for (std::size_t i = 0; i < count; ++i) {
        const HeldBackInput& up = ups[i];
        const bool tracked = inputIndex(up.systemInput) >= 0 && core::isSupportedInputId(up.systemInput);
        const int slot = enqueueHeldBack(up, up.systemInput, core::kPhaseUp, tracked, false, false);
        if (slot >= 0)
            m_heldBack.at(std::size_t(slot)).answer = CallAnswer::Taken; // no hook call to judge
    }
    m_call.heldBackSlot = slotOfCall;
}

bool InputOrder::defer(const HookRecord& record, bool back)
{
    HeldBackInput held;
    if (!heldBackInputOf(record, held))
        return false;
    const bool up = record.key ? (record.key->flags & LLKHF_UP) != 0
                               : record.message == WM_LBUTTONUP || record.message == WM_RBUTTONUP ||
                                     record.message == WM_MBUTTONUP || record.message == WM_XBUTTONUP;
    if (enqueueHeldBack(held, held.systemInput, up ? core::kPhaseUp : core::kPhaseDown, false, false, true) < 0)
        return false;
    const std::uint16_t code = record.key ? keyStateCodeOf(*record.key)
                                          : keyStateCodeOf(WPARAM(record.message), record.mouse->mouseData);
    if (code != 0) {
        // A press deferred again keeps the installation it first came through: its loss is what
        // may let the release by.
        const std::uint32_t through =
            back && !up && m_deferredDown.test(code) ? m_deferredPress[code].through : m_call.installation;
        m_deferredDown.set(code, !up);
        m_deferredPress[code] = DeferredPress{held, through};
    }
    return true;
}

CallDecision InputOrder::decideCall(const HookCall& call, ProbeEvent probe)
{
    const HookKind kind = call.facts.kind;
    if (call.facts.origin == CallOrigin::User)
        m_chain.userEventMet(m_call.arrivedTick);
    CallDecision decision;
    const CallRoute route = m_chain.routing() || probe != ProbeEvent::None
                                ? m_chain.route(kind, call.facts.procedure, probe, call.facts.up, m_keyState)
                                : CallRoute::Serve;
    if (route != CallRoute::Serve && route != CallRoute::Defer) {
        m_call.untouched = true;
        if (call.facts.origin == CallOrigin::User)
            m_doubts.userEvent(kind, m_call.arrivedTick, false);
        else
            m_doubts.injectedEvent(call.facts.tickMs);
        decision.action = route == CallRoute::SwallowProbe ? CallAction::SwallowProbe : CallAction::PassUntouched;
        return decision;
    }
    HookRecord record = call.record;
    bool back = false;
    bool behind = false; // deferred input back that must follow one deferred once more
    bool own = false;
    if (call.facts.origin == CallOrigin::User)
        m_doubts.userEvent(kind, m_call.arrivedTick, true);
    else
        m_doubts.injectedEvent(call.facts.tickMs);
    if (call.returns) {
        ReturnSignature sent;
        if (expectingReturns() && takeReturn(call.record.key != nullptr ? signatureOf(*call.record.key)
                                                                        : signatureOf(*call.record.mouse, call.record.message),
                                             sent)) {
            // Where the hook may have let the user's release by, the key stays this program's to let
            // go: the recovery that follows cannot tell it from one the user holds.
            const HookKind sentKind =
                core::inputClass(sent.system) == core::kClassMouseButton ? HookKind::Mouse : HookKind::Keyboard;
            if (sent.press != 0 && !m_chain.mayHaveMissed(sentKind)) {
                decision.pressReached = sent.press;
                decision.pressReachedSystem = sent.system;
            }
            // Input deferred before is back: decided like any event, as the user's or another's.
            own = !sent.unseen;
            record.user = sent.unseenFromUser;
            back = sent.unseen;
            behind = back && sent.sequence < m_followBelow;
        } else {
            own = call.marked; // given up on before it came back: passed on
        }
    } else {
        own = call.marked; // this program's own pointer move
    }
    if (own) {
        decision.action = CallAction::PassAsOwn;
        return decision;
    }
    // Input deferred before a new event is handled before it; deferred input comes back in the
    // order it went, so what comes back waits only for a recovery.
    const bool waits = route == CallRoute::Defer || (back ? behind : deferring());
    if (waits && record.present() && defer(record, back)) {
        if (back && !behind) {
            // Everything deferred and out now came after it: it all follows it round again.
            m_followBelow = m_sent;
            m_heldBack.at(std::size_t(m_call.heldBackSlot)).again = true;
        }
        decision.action = CallAction::Defer;
        // Until it is handled, or sent, the key is the agent's to let go.
        if (record.user)
            decision.deferred = call.facts.up ? DeferredKey::ReleaseOut : DeferredKey::PressOut;
        return decision;
    }
    decision.action = record.user ? CallAction::HandleAsUser : CallAction::HandleAsAnother;
    if (back && record.user && !call.facts.up)
        decision.deferred = DeferredKey::PressBack;
    return decision;
}

bool InputOrder::takePassedPresses(std::bitset<256>& codes)
{
    codes = std::exchange(m_passedPresses, {});
    m_passedPressesDue = false;
    return codes.any();
}

std::uint8_t InputOrder::takeHooksToRecover()
{
    const std::uint8_t lost = m_chain.takeRecoveries();
    if (lost == 0)
        return lost;
    // The recovery reads the system as it is now: what it holds is the starting point again.
    setKeyState(m_keyState);
    if (m_deferredDown.none())
        return lost;
    std::bitset<256> onItsWay;
    const auto deferredPress = [&](const ReturnSignature& sent) {
        if (sent.unseen && !isRelease(sent))
            onItsWay.set(keyStateCodeOf(sent));
        return false;
    };
    // A press that came back in the call that found the loss may be on its way behind our hook.
    if (m_call.cameBack && !m_call.up && m_call.keyState != 0)
        onItsWay.set(m_call.keyState);
    m_heldOut.holdsAny(deferredPress);
    forEachHeldBack([&](const core::OutputEvent&, std::size_t slot) { deferredPress(m_heldBack.at(slot).signature); });
    const int slotOfCall = m_call.heldBackSlot;
    for (std::uint16_t code = 1; code < m_deferredDown.size(); ++code) {
        const HookKind kind = isButtonCode(code) ? HookKind::Mouse : HookKind::Keyboard;
        // One that came through an installation still in the chain has its release still to come.
        if (!m_deferredDown.test(code) || (lost & hookBit(kind)) == 0 || m_chain.inChain(kind, m_deferredPress[code].through))
            continue;
        m_deferredDown.reset(code);
        if (!onItsWay.test(code) && (m_keyState == nullptr || !m_keyState->down(code)))
            continue; // its release was seen after all, or its press never reached the system
        const HeldBackInput up = upOf(m_deferredPress[code].held);
        const int slot = enqueueHeldBack(up, up.systemInput, core::kPhaseUp, false, false, true);
        if (slot >= 0)
            m_heldBack.at(std::size_t(slot)).answer = CallAnswer::Taken; // no hook call to judge
    }
    m_call.heldBackSlot = slotOfCall;
    return lost;
}

// ---- Holding back and returns

Passage InputOrder::passageOf(const HookRecord& record, core::InputId input, core::InputId system, std::uint8_t phase,
                              bool mayHold, core::InputId& trackedRelease)
{
    trackedRelease = 0;
    // A repeat reaches the system as a press: it uses up the drop, and the release goes out.
    if (m_droppedCount != 0 && phase != core::kPhaseDown && dropsReleaseOf(system) && phase == core::kPhaseUp)
        return Passage::Drop;
    if (!mayHold || !record.present() || !awaiting())
        return Passage::Pass;
    return holdBack(record, input, phase, trackedRelease) ? Passage::Hold : Passage::Pass;
}

bool InputOrder::holdBack(const HookRecord& record, core::InputId input, std::uint8_t phase,
                          core::InputId& trackedRelease)
{
    trackedRelease = 0;
    HeldBackInput held;
    if (!heldBackInputOf(record, held))
        return false;
    // Only what the output side can release is kept as held: not a character typed by another
    // program.
    const bool tracked = inputIndex(held.systemInput) >= 0 && core::isSupportedInputId(held.systemInput);
    const bool userPress = held.physical && phase != core::kPhaseUp && inputIndex(input) >= 0;
    if (enqueueHeldBack(held, input, phase, tracked, userPress, false) < 0)
        return false;
    if (phase == core::kPhaseUp && tracked)
        trackedRelease = held.systemInput;
    return true;
}

int InputOrder::enqueueHeldBack(const HeldBackInput& held, core::InputId input, std::uint8_t phase, bool tracked,
                                bool userPress, bool unseen)
{
    const int system = inputIndex(held.systemInput);
    // The bounds keep room for releases whose presses wait here or were sent again and are not
    // back: such a release may not pass them, or its key would stay down.
    const bool mustFollow = phase == core::kPhaseUp && system >= 0 &&
                            (m_downsHeldBack[std::size_t(system)] != 0 || m_heldOut.holdsPressOf(held.systemInput));
    const std::size_t reserve = mustFollow ? 0 : m_downsHeldBack.size();
    const auto hasRoom = [&](std::uint32_t n) {
        return isMappingBatch(queuedBatch(n)) && at(n).barrier == 0 && queuedBatch(n).count < core::kMaxBatchEvents;
    };
    // Deferred input opens a place of its own, so that a recovery's releases can go ahead of it.
    const bool tailHasRoom = m_count != 0 && hasRoom(m_count - 1) && (!unseen || m_count == kOutputQueueSize);
    // With every place of the queue taken, a release that must follow its press goes into the
    // last batch behind that press with room, ahead of what is queued after it (counted).
    std::int64_t place = tailHasRoom ? std::int64_t(m_count) - 1 : -1;
    if (place < 0 && m_count == kOutputQueueSize && mustFollow) {
        for (std::uint32_t n = m_count; n-- > 0 && place < 0;) {
            if (hasRoom(n))
                place = n;
            else if (holdsHeldBackDownOf(queuedBatch(n), held.systemInput))
                break; // none behind the press
        }
        if (place >= 0)
            countUnordered();
    }
    if (m_heldBack.size() + reserve >= HeldBackStore::kCapacity ||
        m_heldOut.size() + m_heldBack.size() + reserve >= ReturnRing::kCapacity ||
        (place < 0 && m_count == kOutputQueueSize)) {
        countUnordered();
        return -1;
    }
    const int slot = m_heldBack.put(held, tracked, userPress ? input : 0, input, phase);
    if (slot < 0) {
        countUnordered();
        return -1;
    }
    if (unseen) {
        HeldBackStore::Entry& entry = m_heldBack.at(std::size_t(slot));
        entry.unseen = entry.signature.unseen = true;
        entry.signature.unseenFromUser = held.physical;
        ++m_deferredHeld;
    }
    const std::uint32_t amount = core::isWheelInput(held.systemInput)
                                     ? std::uint32_t(std::abs(std::int32_t(held.input.mi.mouseData)))
                                     : core::kDefaultOutputAmount;
    const core::OutputEvent event{held.systemInput, phase, core::HeldBackSlot(slot + 1), amount};
    // Deferred input goes ahead of the places kept for undecided triggers: it is input the engine
    // has yet to see, which may be what decides them.
    std::uint32_t fresh = m_count;
    if (unseen && place < 0) {
        fresh = 0;
        while (fresh < m_count && at(fresh).barrier == 0)
            ++fresh;
        for (std::uint32_t n = m_count; n > fresh; --n)
            at(n) = at(n - 1);
        if (m_barrierAt >= int(fresh))
            ++m_barrierAt;
    }
    if (place >= 0) {
        at(std::uint32_t(place)).batch.append(event);
    } else {
        ++m_count;
        QueuedBatch& entry = at(fresh);
        entry.batch.count = 0;
        entry.batch.clearOperation();
        entry.batch.append(event);
        entry.hasContexts = false;
        entry.step = 0;
        entry.captureFlags = 0;
        entry.barrier = 0;
    }
    m_call.heldBackSlot = slot;
    if (userPress && phase == core::kPhaseDown)
        ++m_pressesHeldBack[std::size_t(inputIndex(input))];
    if (phase != core::kPhaseUp && system >= 0)
        ++m_downsHeldBack[std::size_t(system)];
    return slot;
}

bool InputOrder::holdsHeldBackDownOf(const core::OutputBatch& batch, core::InputId system) const
{
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        const core::OutputEvent& event = batch.events[i];
        if (event.resend != core::kEngineOutput && event.phase != core::kPhaseUp && event.input == system &&
            m_heldBack.at(std::size_t(event.resend) - 1).used)
            return true;
    }
    return false;
}

bool InputOrder::takeReturn(const ReturnSignature& back, ReturnSignature& sent)
{
    // Own output and input sent again carry the same marker, and events come back in the order
    // they were sent: of what it may be in either ring, the one sent first comes back first, and
    // everything sent before it in the other ring is back or lost.
    const std::size_t own = m_ownOut.find(back);
    const std::size_t held = m_heldOut.find(back);
    if (own == ReturnRing::kNone && held == ReturnRing::kNone)
        return false;
    const bool takeOwn =
        held == ReturnRing::kNone || (own != ReturnRing::kNone && m_ownOut.at(own).sequence < m_heldOut.at(held).sequence);
    std::size_t lost = 0;
    if (takeOwn) {
        m_ownOut.takeAt(own, sent, lost);
        lost += m_heldOut.dropSentBefore(sent.sequence);
    } else {
        m_heldOut.takeAt(held, sent, lost);
        lost += m_ownOut.dropSentBefore(sent.sequence);
    }
    giveUp(lost);
    m_call.cameBack = true;
    return true;
}

std::uint64_t InputOrder::nextDeadline() const
{
    const std::uint64_t probes = m_chain.nextDeadline();
    if (!expectingReturns())
        return probes;
    const std::uint64_t returns = std::max(m_lastCallTick, m_lastSendTick) + kLostReturnMs;
    return probes != 0 && probes < returns ? probes : returns;
}

void InputOrder::timePassed(std::uint64_t tickMs)
{
    if (sentSinceStamped())
        sentBy(tickMs);
    if (expectingReturns() && tickMs >= std::max(m_lastCallTick, m_lastSendTick) + kLostReturnMs)
        giveUp(m_ownOut.clear() + m_heldOut.clear());
    m_chain.timePassed(tickMs);
}

void InputOrder::markDropped(std::size_t index, bool dropped)
{
    if (m_droppedPresses.test(index) == dropped)
        return;
    m_droppedPresses.set(index, dropped);
    m_droppedCount = dropped ? m_droppedCount + 1 : m_droppedCount - 1;
}

bool InputOrder::dropsReleaseOf(core::InputId systemInput)
{
    const int index = inputIndex(systemInput);
    if (index < 0 || !m_droppedPresses.test(std::size_t(index)))
        return false;
    markDropped(std::size_t(index), false);
    return true;
}

void InputOrder::forgetHeldBackEntry(const HeldBackStore::Entry& entry)
{
    if (entry.unseen)
        --m_deferredHeld;
    if (entry.signature.press != 0 && entry.phase == core::kPhaseDown)
        --m_pressesHeldBack[std::size_t(inputIndex(entry.signature.press))];
    const int system = inputIndex(entry.held.systemInput);
    if (entry.phase != core::kPhaseUp && system >= 0)
        --m_downsHeldBack[std::size_t(system)];
}

// ---- What was sent

void InputOrder::sentBy(std::uint64_t tickMs)
{
    m_ownOut.stamp(tickMs);
    m_heldOut.stamp(tickMs);
    m_lastSendTick = tickMs;
}

InputOrder::Leave InputOrder::leave(std::size_t slot, Departure& departure)
{
    HeldBackStore::Entry& entry = m_heldBack.at(slot);
    if (!entry.used)
        return Leave::Skip;
    if (entry.answer == CallAnswer::Open)
        return Leave::Wait;
    departure = Departure{&entry};
    m_heldBack.release(slot);
    forgetHeldBackEntry(entry);
    if (entry.answer == CallAnswer::Passed)
        return Leave::PassedOn;
    const int index = entry.tracked ? inputIndex(entry.held.systemInput) : -1;
    if (index >= 0 && entry.phase == core::kPhaseUp && m_droppedPresses.test(std::size_t(index))) {
        // Its press never reached the system: neither does the release.
        markDropped(std::size_t(index), false);
        return Leave::DroppedRelease;
    }
    return Leave::Send;
}

void InputOrder::heldBackSent(const Departure& departure, bool sent)
{
    const HeldBackStore::Entry& entry = *departure.entry;
    if (sent) {
        // Room was kept for it when it was taken.
        ReturnSignature signature = entry.signature;
        signature.sequence = m_sent++;
        if (entry.again) // and what was deferred after it ahead of it in the queue
            m_followBelow = std::max(m_followBelow, signature.sequence);
        if (m_heldOut.push(signature) && signature.unseen)
            m_heldOut.countUnseen();
        return;
    }
    const int index = entry.tracked ? inputIndex(entry.held.systemInput) : -1;
    if (index >= 0 && entry.phase != core::kPhaseUp)
        markDropped(std::size_t(index), true); // its release goes nowhere either
}

// ---- The output queue

bool InputOrder::joinTailWhenFull(const core::OutputBatch& batch)
{
    if (m_count != kOutputQueueSize || batch.mode != core::kBatchModeNone)
        return false;
    QueuedBatch& tail = at(m_count - 1);
    if (tail.barrier != 0 || tail.batch.mode != core::kBatchModeNone || tail.batch.count + batch.count > core::kMaxBatchEvents)
        return false;
    for (std::uint64_t i = 0; i < batch.count; ++i)
        tail.batch.append(batch.events[i]);
    return true;
}

Placement InputOrder::placeBehind(const core::OutputBatch& batch, bool mayGoNow, const QueuedRecord& record,
                                  bool flushing)
{
    Placement placement;
    const bool recordsNothing = record.contexts == nullptr;
    if (m_recovering && placeAheadOfDeferred(batch, record)) {
        placement.kind = Placement::Kind::Queued;
        return placement;
    }
    if (m_barrierAt >= 0 || m_barrierGone) {
        // An undecided trigger's outcome takes the place kept for it.
        bool joined = false;
        QueuedBatch* place = barrierPlace(batch, recordsNothing, joined);
        if (joined) {
            for (std::uint64_t i = 0; i < batch.count; ++i)
                place->batch.append(batch.events[i]);
            placement.kind = Placement::Kind::Queued;
        } else if (place) {
            fill(*place, batch, record);
            placement.kind = Placement::Kind::Queued;
        } else if (m_barrierAt == 0 && !flushing) {
            placement.kind = Placement::Kind::HeadFirst; // what the place holds goes, then the batch
        } else if (m_barrierGone) {
            placement.kind = Placement::Kind::Outcome;
        } else {
            placement.kind = goAhead();
        }
        return placement;
    }
    if (mayGoNow && m_count == 0)
        return placement;
    if (appendToTail(batch, recordsNothing)) {
        placement.kind = Placement::Kind::Queued;
    } else if (m_count < kOutputQueueSize) {
        placement.wakes = m_count == 0;
        QueuedBatch& entry = at(m_count++);
        fill(entry, batch, record);
        placement.kind = Placement::Kind::Queued;
    } else {
        // Every place is taken (a trigger undecided long, or a macro behind it): the batch joins
        // the last one, or goes out where it is, ahead of what waits, rather than being lost.
        placement.kind = joinTailWhenFull(batch) ? Placement::Kind::Queued : goAhead();
    }
    return placement;
}

bool InputOrder::placeAheadOfDeferred(const core::OutputBatch& batch, const QueuedRecord& record)
{
    if (m_count == kOutputQueueSize)
        return false;
    std::uint32_t first = 0;
    const auto holdsDeferred = [&](const core::OutputBatch& queued) {
        for (std::uint64_t i = 0; i < queued.count; ++i) {
            const core::OutputEvent& event = queued.events[i];
            if (event.resend != core::kEngineOutput && m_heldBack.at(std::size_t(event.resend) - 1).used &&
                m_heldBack.at(std::size_t(event.resend) - 1).unseen)
                return true;
        }
        return false;
    };
    while (first < m_count && !holdsDeferred(queuedBatch(first)))
        ++first;
    if (first == m_count)
        return false;
    for (std::uint32_t n = m_count; n > first; --n)
        at(n) = at(n - 1);
    ++m_count;
    if (m_barrierAt >= int(first))
        ++m_barrierAt;
    fill(at(first), batch, record);
    return true;
}

Placement::Kind InputOrder::goAhead()
{
    countUnordered();
    return Placement::Kind::Ahead;
}

void InputOrder::goesAhead(const core::OutputBatch& batch, core::OutputBatch& ahead)
{
    ahead.count = 0;
    ahead.clearOperation();
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        core::OutputEvent press;
        if (batch.events[i].phase == core::kPhaseUp && batch.events[i].resend == core::kEngineOutput &&
            takeQueuedPress(batch.events[i].input, press))
            ahead.append(press);
    }
    for (std::uint64_t i = 0; i < batch.count; ++i)
        ahead.append(batch.events[i]);
    ahead.copyOperation(batch);
}

bool InputOrder::takeQueuedPress(core::InputId input, core::OutputEvent& press)
{
    for (std::uint32_t n = m_count; n-- > 0;) {
        core::OutputBatch& batch = at(n).batch;
        for (std::uint64_t i = batch.count; i-- > 0;) {
            const core::OutputEvent& event = batch.events[i];
            if (event.input != input || event.resend != core::kEngineOutput)
                continue;
            if (event.phase == core::kPhaseUp)
                return false;
            press = event;
            for (std::uint64_t j = i; j + 1 < batch.count; ++j)
                batch.events[j] = batch.events[j + 1];
            --batch.count;
            return true;
        }
    }
    return false;
}

bool InputOrder::appendToTail(const core::OutputBatch& batch, bool recordsNothing)
{
    if (m_count == 0 || !isMappingBatch(batch))
        return false;
    QueuedBatch& tail = at(m_count - 1);
    if (tail.barrier != 0 || !isMappingBatch(tail.batch) || tail.batch.count + batch.count > core::kMaxBatchEvents)
        return false;
    // Held-back events write no record, so they join any mapping's batch; the engine's own output
    // joins only one that records nothing either, as it would be recorded under the other's cause.
    bool heldBackOnly = true;
    for (std::uint64_t i = 0; i < batch.count && heldBackOnly; ++i)
        heldBackOnly = batch.events[i].resend != core::kEngineOutput;
    if (!heldBackOnly && (tail.hasContexts || !recordsNothing))
        return false;
    for (std::uint64_t i = 0; i < batch.count; ++i)
        tail.batch.append(batch.events[i]);
    return true;
}

void InputOrder::pushFrontRest(const core::OutputBatch& batch, std::uint64_t from)
{
    m_head = (m_head + kOutputQueueSize - 1) % kOutputQueueSize;
    ++m_count;
    if (m_barrierAt >= 0)
        ++m_barrierAt;
    QueuedBatch& entry = at(0);
    if (&entry.batch != &batch) {
        entry.batch.count = 0;
        entry.batch.copyOperation(batch);
        for (std::uint64_t i = from; i < batch.count; ++i)
            entry.batch.append(batch.events[i]);
        return;
    }
    std::uint64_t kept = 0;
    for (std::uint64_t i = from; i < batch.count; ++i)
        entry.batch.events[kept++] = batch.events[i];
    entry.batch.count = kept;
}

bool InputOrder::openBarrier(std::uint8_t slot)
{
    if (m_count == kOutputQueueSize)
        return false;
    QueuedBatch& entry = at(m_count);
    entry.batch.count = 0;
    entry.batch.clearOperation();
    entry.hasContexts = false;
    entry.step = 0;
    entry.captureFlags = 0;
    entry.barrier = std::uint8_t(slot + 1);
    ++m_count;
    m_barriers |= 1u << slot;
    return true;
}

void InputOrder::inputWhileUndecided(const PendingTrigger* triggers, std::size_t count)
{
    for (;;) {
        const PendingTrigger* first = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            if (!hasBarrier(triggers[i].slot) && (first == nullptr || triggers[i].began < first->began))
                first = &triggers[i];
        }
        if (first == nullptr)
            return;
        if (!openBarrier(first->slot)) {
            countUnordered();
            return;
        }
    }
}

bool InputOrder::outcomeBegins(std::uint8_t slot)
{
    if (!hasBarrier(slot))
        return false;
    m_barrierAt = -1;
    m_barrierGone = false;
    m_barriers &= ~(1u << slot);
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = at(n);
        if (entry.barrier == slot + 1) {
            entry.barrier = 0; // decided now: it holds the outcome, or nothing
            m_barrierAt = int(n);
            m_barrierUsed = false;
            return true;
        }
    }
    return true;
}

QueuedBatch* InputOrder::barrierPlace(const core::OutputBatch& batch, bool recordsNothing, bool& joined)
{
    joined = false;
    if (m_barrierAt < 0)
        return nullptr; // its place went out already: so does the rest of the outcome
    QueuedBatch& at0 = at(std::uint32_t(m_barrierAt));
    if (!m_barrierUsed) {
        m_barrierUsed = true;
        return &at0;
    }
    // A further batch of the same outcome (a macro's first step) goes right behind the first.
    if (isMappingBatch(at0.batch) && isMappingBatch(batch) && !at0.hasContexts && recordsNothing &&
        at0.batch.count + batch.count <= core::kMaxBatchEvents) {
        joined = true;
        return &at0;
    }
    if (m_count == kOutputQueueSize)
        return nullptr;
    for (std::uint32_t n = m_count; n > std::uint32_t(m_barrierAt) + 1; --n)
        at(n) = at(n - 1);
    ++m_count;
    ++m_barrierAt;
    QueuedBatch& place = at(std::uint32_t(m_barrierAt));
    place.barrier = 0;
    return &place;
}

bool InputOrder::outcomeEnds()
{
    m_barrierGone = false;
    if (m_barrierAt < 0)
        return m_count > 0;
    m_barrierAt = -1;
    // What waited behind the trigger may go now; the thread may be in its loop, past its flush.
    return m_count > 0;
}

bool InputOrder::triggersLetGo(std::uint32_t which)
{
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = at(n);
        if (entry.barrier != 0 && ((which >> (entry.barrier - 1u)) & 1u) != 0)
            entry.barrier = 0;
    }
    m_barriers &= ~which;
    return m_count > 0;
}

bool InputOrder::triggersLetGo()
{
    for (std::uint32_t n = 0; n < m_count; ++n)
        at(n).barrier = 0;
    m_barriers = 0;
    m_barrierAt = -1;
    m_barrierGone = false;
    return m_count > 0;
}

// ---- Resets

void InputOrder::emptyQueue()
{
    ++m_resets;
    m_head = 0;
    m_count = 0;
    m_barriers = 0;
    m_barrierAt = -1;
    m_barrierGone = false;
}

bool InputOrder::keepOnlyHeldBack(const core::OutputBatch* inFlight, std::uint64_t from)
{
    std::size_t kept = 0;
    const auto keep = [&](const core::OutputEvent& event) {
        if (event.resend == core::kEngineOutput || !m_heldBack.at(std::size_t(event.resend) - 1).used)
            return;
        if (kept < m_kept.size())
            m_kept[kept++] = event;
    };
    if (inFlight) {
        for (std::uint64_t i = from; i < inFlight->count; ++i)
            keep(inFlight->events[i]);
    }
    for (std::uint32_t n = 0; n < m_count; ++n) {
        const core::OutputBatch& batch = queuedBatch(n);
        for (std::uint64_t i = 0; i < batch.count; ++i)
            keep(batch.events[i]);
    }
    emptyQueue();
    for (std::size_t next = 0; next < kept; ++m_count) {
        QueuedBatch& entry = m_queue[m_count];
        entry.batch.count = 0;
        entry.batch.clearOperation();
        entry.hasContexts = false;
        entry.step = 0;
        entry.captureFlags = 0;
        entry.barrier = 0;
        while (next < kept && entry.batch.append(m_kept[next]))
            ++next;
    }
    return m_count > 0;
}

bool InputOrder::keepTyped(const core::OutputBatch* inFlight, std::uint64_t from, const QueuedRecord& rest)
{
    // Macro work goes, and the places kept for triggers: they were let go of before. What a
    // mapping sent for the user's keys stays with the user's keys held back, in order.
    ++m_resets;
    filterQueue([](QueuedBatch& entry) {
        entry.barrier = 0;
        return isMappingBatch(entry.batch) && !entry.batch.empty();
    });
    m_barriers = 0;
    m_barrierAt = -1;
    m_barrierGone = false;
    if (inFlight == nullptr || from >= inFlight->count || !isMappingBatch(*inFlight))
        return m_count > 0;
    if (m_count == kOutputQueueSize)
        return keepOnlyHeldBack(inFlight, from); // no place for the rest ahead: the user's keys only
    pushFrontRest(*inFlight, from);
    // The rest of a batch sent straight from its caller is recorded as the batch would have been;
    // one sent from its place in the queue, back in that place, keeps what it had there.
    if (&at(0).batch != inFlight)
        recordAs(at(0), rest);
    return true;
}

bool InputOrder::reset(ResetKeeps keeps, const core::OutputBatch* inFlight, std::uint64_t from, const QueuedRecord& rest)
{
    switch (keeps) {
    case ResetKeeps::MappingsAndHeldBack:
        ++m_resets;
        // Macro work goes: the run ends with the old rules.
        filterQueue([](const QueuedBatch& entry) { return isMappingBatch(entry.batch); });
        return false;
    case ResetKeeps::Typed:
        return keepTyped(inFlight, from, rest);
    case ResetKeeps::HeldBack:
        break;
    }
    return keepOnlyHeldBack(inFlight, from);
}

void InputOrder::keepWholePresses()
{
    // Which keys have a release held back after their press: only those presses go out.
    std::bitset<1024> releaseFollows;
    std::array<std::uint32_t, HeldBackStore::kCapacity> order{};
    std::size_t seen = 0;
    forEachHeldBack([&](const core::OutputEvent&, std::size_t slot) {
        if (seen < order.size())
            order[seen++] = std::uint32_t(slot);
    });
    for (std::size_t i = seen; i-- > 0;) {
        HeldBackStore::Entry& entry = m_heldBack.at(order[i]);
        const int system = inputIndex(entry.held.systemInput);
        if (system < 0 || core::isWheelInput(entry.held.systemInput))
            continue;
        if (entry.phase == core::kPhaseUp) {
            releaseFollows.set(std::size_t(system));
        } else if (!releaseFollows.test(std::size_t(system)) && entry.answer != CallAnswer::Passed) {
            forgetHeldBackEntry(entry);
            m_heldBack.release(order[i]);
            countUnordered();
        }
    }
    // A mapping's own output stays: the releases that let go of its presses were queued behind it.
    filterQueue([&](QueuedBatch& entry) {
        std::uint64_t left = 0;
        for (std::uint64_t i = 0; i < entry.batch.count; ++i) {
            const core::OutputEvent& event = entry.batch.events[i];
            if (event.resend == core::kEngineOutput || m_heldBack.at(std::size_t(event.resend) - 1).used)
                entry.batch.events[left++] = event;
        }
        entry.batch.count = left;
        return !entry.batch.empty() || entry.batch.mode != core::kBatchModeNone;
    });
}

void InputOrder::hooksGoing()
{
    m_hooksGoing = true;
    settle(CallAnswer::Taken, m_call.answeredUs);
    keepWholePresses();
}

} // namespace vorna::windows
