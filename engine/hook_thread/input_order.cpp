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

// How long `to` came after `from`; 0 for a reading not after it.
std::uint64_t elapsedUs(std::uint64_t from, std::uint64_t to)
{
    return to > from ? to - from : 0;
}

// How long before `tickMs` an event of this 32-bit time arrived (the time comes round every
// 49.7 days: the two are compared by their difference, as the system compares message times); 0
// for a time not before the tick.
std::uint64_t ageMs(std::uint64_t tickMs, std::uint32_t eventTime)
{
    const std::int32_t age = std::int32_t(std::uint32_t(tickMs) - eventTime);
    return age > 0 && std::uint64_t(age) <= tickMs ? std::uint64_t(age) : 0;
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

std::uint16_t keyStateCodeOf(const KBDLLHOOKSTRUCT& key)
{
    return key.vkCode > 0 && key.vkCode < 256 && key.vkCode != VK_PACKET ? std::uint16_t(key.vkCode) : 0;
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
    Entry& entry = m_entries[slot];
    entry = Entry{};
    entry.held = held;
    entry.signature = signatureOfSent(held.input);
    entry.input = input;
    entry.phase = phase;
    entry.tracked = tracked;
    entry.used = true;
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
    // The hooks put in at start, through procedure 0: each the only one of its kind, and so the one
    // whose loss would let input by.
    for (std::size_t kind = 0; kind < 2; ++kind) {
        m_installed[kind][0].number = ++m_installations;
        m_server[kind] = m_installed[kind][0].number;
    }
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
    m_systemDown.reset();
    for (std::uint16_t code = 1; keyState && code < m_systemDown.size(); ++code)
        m_systemDown.set(code, keyState->down(code));
    m_downAsRead = m_systemDown;
}

inline void InputOrder::callBegan(const HookCallFacts& facts)
{
    const std::size_t hook = std::size_t(facts.kind);
    const std::uint8_t procedure = std::uint8_t(facts.procedure % kHookProcedures);
    const Installation& through = m_installed[hook][procedure];
    const std::uint32_t installation = through.number;
    m_call.left = true; // events pass the chain one at a time
    if (m_probe.open) {
        // Events pass the chain one at a time: a call through an older installation of the
        // probe's kind is for the event a spare passed on; any other call shows that event gone.
        if (facts.kind == m_probe.kind && installation != 0 && installation < m_probe.through) {
            if (through.spare) {
                m_probe.through = installation;
            } else {
                // What serves its kind is in the chain after the spares went in.
                m_probe.open = false;
                Installation& head = m_installed[hook][procedure];
                if (head.givenUpUs <= m_probe.sinceUs)
                    head.givenUp = false;
                sparesNeedless(hook, installation);
            }
        } else {
            probeLeftTheChain();
        }
    }
    m_callTick[hook] = facts.tickMs;
    if (m_call.open && m_call.kind == facts.kind && m_call.installation == installation) {
        // A later call of the same hook: the system kept that hook, so it took the earlier answer.
        settle(CallAnswer::Taken, m_call.answeredUs, true);
    }
    judge(facts.nowUs, true);
    // The tick this call read came after everything sent so far: that was in the stream by it.
    if (sentSinceStamped())
        sentBy(facts.tickMs);
    m_lastCallTick = facts.tickMs;
    m_nowTick = std::max(m_nowTick, facts.tickMs);
    std::uint64_t offeredAfter = std::max({m_offerFloorUs, m_nextOfferAfterUs, through.installedUs});
    const std::uint64_t age = ageMs(facts.tickMs, facts.eventTime);
    if (facts.origin == CallOrigin::User && age * 1000 + kRealTimeGrainUs <= facts.nowUs) {
        // The user's input came at its own time, to within a step of the tick.
        offeredAfter = std::max(offeredAfter, facts.nowUs - age * 1000 - kRealTimeGrainUs);
    }
    m_call.kind = facts.kind;
    m_call.procedure = procedure;
    m_call.installation = installation;
    m_call.offeredAfterUs = std::min(offeredAfter, facts.nowUs);
    m_call.enteredUs = m_call.answeredUs = facts.nowUs;
    m_call.heldBackSlot = -1;
    m_call.keyState = facts.keyState;
    m_call.up = facts.up;
    m_call.heldBefore = facts.keyState != 0 && m_systemDown.test(facts.keyState);
    m_call.arrivedTick = facts.tickMs - age;
    m_call.open = m_call.swallowed = m_call.keyStateLost = m_call.cameBack = m_call.untouched = m_call.left =
        m_call.answered = false;
    // What was sent before this input first arrived came ahead of it in the stream: had it come
    // through the hooks, it would have been seen by now. What was sent may carry any time.
    if (facts.origin != CallOrigin::Injected && expectingReturns())
        giveUp(m_ownOut.dropSentBeforeTick(m_call.arrivedTick) + m_heldOut.dropSentBeforeTick(m_call.arrivedTick));
}

inline void InputOrder::servedPassedOn()
{
    if (m_call.untouched)
        return;
    const std::size_t kind = std::size_t(m_call.kind);
    Served& served = m_served[kind][(m_servedNext[kind] - 1) % m_served[0].size()];
    served.passed = true;
    if (m_unseenInput.pending)
        m_unseenInput.passedAt[kind] = m_unseenInput.passedAt[kind] || served.arrived == m_unseenInput.lastInputTick;
}

void InputOrder::callAnswered(bool swallowed, std::uint64_t nowUs)
{
    m_call.answeredUs = nowUs;
    m_call.answered = true;
    m_call.open = true; // every call is judged: a call the system gave up on cost its hook
    m_call.swallowed = swallowed;
    // A copy or a spare's call passes what another installation decides on.
    if (!swallowed && m_call.keyState != 0 && !m_call.untouched) {
        m_systemDown.set(m_call.keyState, !m_call.up);
        m_downAsRead.reset(m_call.keyState);
    }
    if (!swallowed)
        servedPassedOn();
    if (m_probe.open)
        m_probe.answeredUs = nowUs;
}

void InputOrder::threadRan(std::uint64_t nowUs)
{
    judge(nowUs, false);
    if (nowUs >= m_call.answeredUs + m_timeoutUs + 2 * kRealTimeGrainUs)
        m_call.left = true; // any hook behind ours has had its time-out: the event is through
    // Any hook behind the spare has had its time-out since: the event left the chain.
    if (m_probe.open && nowUs >= m_probe.answeredUs + m_timeoutUs + 2 * kRealTimeGrainUs)
        probeLeftTheChain();
}

void InputOrder::judge(std::uint64_t nowUs, bool streamMovedOn)
{
    if (!m_call.open)
        return;
    const Call& call = m_call;
    const std::uint64_t grain = 2 * kRealTimeGrainUs; // the readings' and the system's own
    // The next call was offered once this one was answered, or once the system gave up on it.
    const std::uint64_t answeredOrGivenUp =
        std::min(call.answeredUs, call.offeredAfterUs + std::max(m_timeoutUs, kRealTimeGrainUs) - kRealTimeGrainUs);
    // Readings compared in their order only: a time before another counts as no time after it.
    const std::uint64_t inside = elapsedUs(call.enteredUs, call.answeredUs);
    if (inside >= m_timeoutUs + grain) {
        // The call itself outlasted the time-out: the system passed the event on and removed the hook.
        servedPassedOn();
        knownGone(call.kind, call.installation);
        settle(CallAnswer::Passed, answeredOrGivenUp);
        return;
    }
    if (inside + grain >= m_timeoutUs)
        doubt(call); // other calls it kept waiting are the thread's to tell (stoodStill)
    // Judged as of now at the earliest: a reading older than the answer says nothing of the system.
    const std::uint64_t now = std::max(nowUs, call.answeredUs);
    if (elapsedUs(call.offeredAfterUs, now) + grain <= m_timeoutUs) {
        settle(CallAnswer::Taken, call.answeredUs, true);
        return;
    }
    // In doubt. An event that passed goes on either way: nothing to settle, but its installation
    // may be gone.
    if (!call.swallowed) {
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
        settle(CallAnswer::Taken, call.answeredUs, true);
        return;
    case Evidence::Passed:
        servedPassedOn();
        knownGone(call.kind, call.installation); // the system gave up on it, and so removed the hook
        settle(CallAnswer::Passed, answeredOrGivenUp);
        return;
    case Evidence::None:
        // Sent again: a press twice is a repeat, a release twice harmless; never one lost.
        servedPassedOn(); // as it may have been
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
        if (m_keyState != nullptr && m_keyState->down(code) && !m_systemDown.test(code)) {
            m_passedPresses.set(code);
            m_recover |= kPassedPressesDue;
        }
    }
}

InputOrder::Evidence InputOrder::keyStateEvidence(const Call& call) const
{
    // Only a press of a key the system did not hold, or a release of one it did, with nothing of
    // that key still on its way to the system, shows in the key state; and only while nothing of
    // its kind went by the hooks unseen since.
    // Nor while input that went by our hooks unseen is still to be judged: it may be of this key.
    if (call.keyState == 0 || m_keyState == nullptr || call.heldBefore == !call.up || call.keyStateLost ||
        m_unseenInput.pending)
        return Evidence::None;
    if (sentOfKeyOut(call.keyState))
        return Evidence::None;
    // A press passed on left its key down; a release passed on let it go.
    return m_keyState->down(call.keyState) == !call.up ? Evidence::Passed : Evidence::Taken;
}

void InputOrder::settle(CallAnswer answer, std::uint64_t nextOfferAfterUs, bool kept)
{
    if (!m_call.open)
        return;
    // The system took the answer, so it kept the installation: no give-up before removed it. One
    // that may have come after (a stand-still since) still stands.
    const std::size_t kind = std::size_t(m_call.kind);
    Installation& through = m_installed[kind][m_call.procedure];
    if (kept && through.number == m_call.installation && through.givenUpUs <= m_call.answeredUs) {
        through.givenUp = false;
        // What serves its kind is still in the chain: spares put in for that doubt go.
        if ((m_replacing & hookBit(m_call.kind)) != 0 && m_call.procedure == m_newest[kind])
            sparesNeedless(kind, through.number);
    }
    m_call.open = false;
    m_nextOfferAfterUs = nextOfferAfterUs;
    if (m_call.heldBackSlot < 0) {
        // A mapped event the system passed on anyway: its mapping's output goes out beside it, and
        // a press goes up again, or whatever the engine does with its release (a hold-tap's is
        // swallowed too) would leave it down.
        if (answer == CallAnswer::Passed && m_call.swallowed) {
            countUnordered();
            if (!m_call.up && m_call.keyState != 0) {
                m_passedPresses.set(m_call.keyState);
                m_recover |= kPassedPressesDue;
            }
        }
        return;
    }
    HeldBackStore::Entry& entry = m_heldBack.at(std::size_t(m_call.heldBackSlot));
    if (entry.used && entry.answer == CallAnswer::Open)
        entry.answer = answer;
}

// ---- Putting a hook back

void InputOrder::mayHaveGivenUp(std::uint8_t hooks, std::uint64_t asOfUs)
{
    m_reinstall |= hooks;
    for (std::size_t kind = 0; kind < 2; ++kind) {
        if ((hooks & hookBit(HookKind(kind))) == 0)
            continue;
        // One chosen to go catches input only where a newer one is gone too, whose own loss is
        // found when it goes: its risk stays as judged.
        for (Installation& installation : m_installed[kind]) {
            if (installation.number != 0) {
                installation.givenUp = true;
                installation.givenUpUs = std::max(installation.givenUpUs, asOfUs);
            }
        }
    }
}

void InputOrder::doubt(const Call& call)
{
    const std::size_t kind = std::size_t(call.kind);
    Installation& in = m_installed[kind][call.procedure];
    if (in.number != call.installation)
        return; // out already
    in.givenUp = true;
    in.givenUpUs = std::max(in.givenUpUs, call.answeredUs);
    // A spare backs only what serves its kind, and one spare not in doubt is enough.
    if (call.procedure != m_newest[kind])
        return;
    for (const Installation& other : m_installed[kind]) {
        if (other.number != 0 && other.spare && !other.givenUp && !other.gone)
            return;
    }
    m_reinstall |= hookBit(call.kind);
}

void InputOrder::knownGone(HookKind kind, std::uint32_t number, std::uint32_t successor)
{
    const std::size_t k = std::size_t(kind);
    const std::size_t head = m_newest[k];
    std::size_t p = number == 0 ? head : kHookProcedures;
    for (std::size_t q = 0; q < kHookProcedures && p == kHookProcedures; ++q) {
        if (m_installed[k][q].number == number)
            p = q;
    }
    if (p == kHookProcedures || m_installed[k][p].number == 0)
        return; // out already
    Installation& in = m_installed[k][p];
    in.gone = in.givenUp = true;
    if (p != head) {
        choose(k, p); // a spare, or an older one: nothing more serves through it
        return;
    }
    // A spare in doubt itself serves nothing: a new installation does.
    bool spares = false;
    for (const Installation& spare : m_installed[k])
        spares = spares || (spare.number != 0 && spare.spare && !spare.gone && !spare.givenUp);
    if (!spares) {
        // Put back first: it goes once the new one is in (hookPutIn), and what it missed is
        // recovered then; the spares in doubt go too.
        for (std::size_t q = 0; q < kHookProcedures; ++q) {
            if (m_installed[k][q].number != 0 && m_installed[k][q].spare)
                choose(k, q);
        }
        m_reinstall |= hookBit(kind);
        return;
    }
    // What served its kind is gone: the oldest spare still there serves from now on, or the one
    // that is known to have met input past it.
    std::size_t next = kHookProcedures;
    for (std::size_t q = 0; q < kHookProcedures; ++q) {
        const Installation& spare = m_installed[k][q];
        if (spare.number == 0 || !spare.spare || spare.gone || spare.givenUp)
            continue;
        if (spare.number == successor) {
            next = q;
            break;
        }
        if (next == kHookProcedures || spare.number < m_installed[k][next].number)
            next = q;
    }
    choose(k, p);
    m_installed[k][next].spare = false;
    m_newest[k] = std::uint8_t(next);
    sparesNeedless(k, m_installed[k][next].number);
}

void InputOrder::sparesNeedless(std::size_t kind, std::uint32_t than)
{
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        // One put in before it, passed over while in doubt itself, is behind it in the chain: it
        // meets only what that one passed on, and can tell nothing of it.
        const Installation& in = m_installed[kind][p];
        if (in.number != than && in.spare)
            choose(kind, p);
    }
    if (m_probe.open && std::size_t(m_probe.kind) == kind)
        m_probe.open = false;
}

void InputOrder::probeLeftTheChain()
{
    const Probe probe = std::exchange(m_probe, Probe{});
    // A move of ours that met no installation older than the spares on its way through the chain
    // found none there.
    if (probe.ours) {
        knownGone(probe.kind, probe.head, probe.through);
        return;
    }
    // Only a press of a key the system did not hold, or a release of one it did, with nothing of
    // that key on its way to the system, shows in the key state; and only while no input that
    // went by our hooks unseen is still to be judged.
    if (probe.keyState == 0 || m_keyState == nullptr || probe.heldBefore == !probe.up || m_unseenInput.pending)
        return;
    if (sentOfKeyOut(probe.keyState))
        return;
    if (m_keyState->down(probe.keyState) != !probe.up)
        return; // a hook between the spare and what serves kept it: no sign either way
    // It reached the system past what serves its kind: that is gone, the spare that met it serves
    // now, and what went by unseen is recovered.
    m_systemDown.set(probe.keyState, !probe.up);
    m_downAsRead.reset(probe.keyState);
    knownGone(probe.kind, probe.head, probe.through);
}

bool InputOrder::keyStateMovedUnseen(HookKind kind, std::uint8_t ways) const
{
    for (std::uint16_t code = 1; m_keyState != nullptr && code < m_systemDown.size(); ++code) {
        // A key read as down at a recovery may have been let go by an event that entered the
        // chain before it, which the thread has let go of itself since: only a key a call of ours
        // passed on down tells by coming up.
        if (code == 16 || code == 17 || code == 18 || code == VK_PACKET || isButtonCode(code) != (kind == HookKind::Mouse) ||
            m_systemDown.test(code) == m_keyState->down(code) || lastEventOnItsWay(code) || m_downAsRead.test(code) ||
            (ways & (m_systemDown.test(code) ? kCameUp : kWentDown)) == 0)
            continue;
        if (!sentOfKeyOut(code))
            return true;
    }
    return false;
}

std::uint8_t InputOrder::keyStateGone(std::uint8_t kinds)
{
    // A kind just recovered: an event of it that entered the chain before what serves it now went
    // in could only reach the lost one. That is recovered again; what serves now is no less there.
    const std::uint8_t before = kinds & m_lookAgain;
    recoverAgain(before);
    m_lookAgain &= std::uint8_t(~before);
    return std::uint8_t(kinds & ~before);
}

void InputOrder::recoverAgain(std::uint8_t kinds)
{
    // The same loss, seen further: its input is recovered again, with no new put-back.
    m_recoverAgain |= std::uint8_t(kinds & ~m_recover);
    m_recover |= kinds;
}

std::uint8_t InputOrder::kindsDownUnseen() const
{
    std::uint8_t kinds = 0;
    // Only what passed the whole chain changes the key state. The generic Shift, Ctrl and Alt
    // follow their sided keys; a character typed has no key of its own.
    for (std::uint16_t code = 1; m_keyState != nullptr && code < m_systemDown.size(); ++code) {
        if (code != 16 && code != 17 && code != 18 && code != VK_PACKET && !m_systemDown.test(code) &&
            m_keyState->down(code) && !lastEventOnItsWay(code))
            kinds |= hookBit(isButtonCode(code) ? HookKind::Mouse : HookKind::Keyboard);
    }
    return kinds;
}

void InputOrder::stoodStill(std::uint64_t lastInputTick, std::uint64_t asOfUs)
{
    // Each kind served an event that came after it: a hook the system drops serves nothing after,
    // so none was dropped before. Events of one tick may have come in any order.
    if (lastInputTick < std::min(m_servedArrival[0], m_servedArrival[1]) || lastInputTick <= m_unseenJudgedTick)
        return;
    beginJudging(lastInputTick);
}

void InputOrder::beginJudging(std::uint64_t lastInputTick)
{
    Unseen unseen;
    unseen.pending = true;
    unseen.lastInputTick = lastInputTick;
    unseen.sinceTick = m_nowTick;
    // Keys before what was judged last were judged with it.
    unseen.keysFrom = std::max(m_servedArrival[0], m_unseenJudgedTick);
    unseen.countFrom = m_servedArrival[0] > m_unseenJudgedTick && m_servedArrival[0] < lastInputTick;
    for (const std::uint64_t arrived : m_keysArrived)
        noteKeyFor(unseen, arrived);
    for (std::size_t kind = 0; kind < 2; ++kind) {
        for (const Served& served : m_served[kind])
            noteServedFor(unseen, kind, served);
    }
    // The rings keep only the newest keys and calls: where none is older than that input (a burst
    // of one time, or many events swallowed since, which never became the system's last input),
    // what came with it may be missing from them, and nothing is concluded from what seems missing.
    const auto reachesBack = [&](std::uint32_t next, std::size_t size, std::uint64_t oldest) {
        return next < size || oldest < lastInputTick;
    };
    const std::size_t keys = m_keysArrived.size();
    unseen.countsShort = !reachesBack(m_keysArrivedNext, keys, m_keysArrived[m_keysArrivedNext % keys]);
    for (std::size_t kind = 0; kind < 2; ++kind) {
        const std::uint32_t next = m_servedNext[kind];
        const std::size_t calls = m_served[kind].size();
        unseen.countsShort = unseen.countsShort || !reachesBack(next, calls, m_served[kind][next % calls].arrived);
    }
    m_unseenInput = unseen;
}

void InputOrder::judgeUnseenInput()
{
    const Unseen unseen = std::exchange(m_unseenInput, Unseen{});
    const std::uint64_t last = unseen.lastInputTick;
    m_unseenJudgedTick = std::max(m_unseenJudgedTick, last); // once is enough
    // A hook the system dropped for that input serves nothing after it: a kind that served an event
    // that came later, as the thread ran again, was not dropped for it.
    const std::size_t k = std::size_t(HookKind::Keyboard);
    const std::size_t m = std::size_t(HookKind::Mouse);
    const bool keyboardServedAfter = m_servedArrival[k] > last;
    // What was it: a key, if one arrived then that no call of ours had; else a mouse event, which
    // no mouse call of ours had either. Not where an event of that time we passed on may be the
    // system's last input, as a key a hook ahead of ours kept arrives all the same; one we
    // swallowed never is. A key or button that went down or up at the system with no call of ours
    // passing it on says so too. A key that came before it with no keyboard event of ours since
    // may have gone by too, and so may one unseen by us that came with an event we passed on.
    // Raw input a thread kept from its queue too long is lost where the queue was full: fewer keys
    // of a time than keyboard calls of ours had say so (every keyboard call comes with its raw
    // input, so calls beyond the keys read grow only by raw input lost), and then no key at all
    // tells no mouse event either; nor where more keys came with our newest than we had calls.
    // Where the keys and calls kept do not reach back past it, the counts tell nothing: each kind
    // that served nothing later is in doubt.
    const bool keyUnseen = unseen.keysAt > unseen.servedAt[k];
    const std::int32_t callsBeyondKeys = std::int32_t(m_servedNext[k] - m_keysArrivedNext);
    const bool rawLost =
        unseen.keysAt < unseen.servedAt[k] || callsBeyondKeys > m_callsBeyondKeys || unseen.countsShort;
    m_callsBeyondKeys = callsBeyondKeys;
    const bool keysBeyondCalls = unseen.keysAtFrom > unseen.servedAtFrom;
    const bool keyBefore = unseen.keyBefore || keysBeyondCalls;
    // The event of a call still in doubt may have been passed on by the system, and be that input.
    const bool passed = unseen.passedAt[k] || unseen.passedAt[m] ||
                        (m_call.open && !m_call.untouched && m_call.arrivedTick == last);
    const bool key = keyUnseen && !passed && !keyboardServedAfter && !unseen.countsShort;
    const bool notKey = !keyUnseen && !passed && m_servedArrival[m] <= last;
    const bool other = notKey && !rawLost && !keysBeyondCalls;
    if ((keyBefore || keyUnseen || rawLost) && !key && !keyboardServedAfter)
        mayHaveGivenUp(hookBit(HookKind::Keyboard), 0);
    if (notKey && !other)
        mayHaveGivenUp(hookBit(HookKind::Mouse), 0);
    // Mouse input leaves no raw input to tell by: where the system gave up on keys, a mouse event
    // it offered then may have been given up too, unless the mouse served one that came later.
    if ((key || unseen.countsShort) && m_servedArrival[m] <= last)
        mayHaveGivenUp(hookBit(HookKind::Mouse), 0);
    // What served an event that came later was not dropped for it. A key that went down at the
    // system with no call of ours passing it went by unseen; one we passed down that is up there
    // may have been taken by a hook behind ours (and its release by one ahead, as a program that
    // holds keys back and puts its hook back in does): that is a doubt, and a spare goes in.
    std::uint8_t kinds = 0;
    std::uint8_t doubted = 0;
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if (m_servedArrival[std::size_t(kind)] > last)
            continue;
        if (keyStateMovedUnseen(kind, kWentDown))
            kinds |= hookBit(kind);
        else if (keyStateMovedUnseen(kind, kCameUp))
            doubted |= hookBit(kind);
    }
    if (doubted != 0)
        mayHaveGivenUp(doubted, 0);
    kinds = keyStateGone(kinds);
    if (key)
        kinds |= hookBit(HookKind::Keyboard);
    if (other)
        kinds |= hookBit(HookKind::Mouse);
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if ((kinds & hookBit(kind)) == 0)
            continue;
        // No installation of that kind was called since: a spare met nothing either, and went
        // with the rest.
        const std::size_t k = std::size_t(kind);
        if (m_callTick[k] < last) {
            for (Installation& in : m_installed[k]) {
                if (in.number != 0 && in.spare)
                    knownGone(kind, in.number);
            }
        }
        knownGone(kind, 0);
    }
}

void InputOrder::inputWentByUnseen(std::uint64_t lastInputTick, std::uint64_t nowUs)
{
    (void)nowUs;
    bool told = false;
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        const std::size_t k = std::size_t(kind);
        // A spare met it, and nothing of ours served it.
        if (m_callTick[k] >= lastInputTick && m_servedTick[k] < lastInputTick) {
            knownGone(kind, 0);
            told = true;
        }
    }
    // Judged by kind, with the served calls as they are now: one kind may have served since.
    if (!told && lastInputTick > m_unseenJudgedTick)
        beginJudging(lastInputTick);
}

bool InputOrder::inChain(std::size_t kind, std::uint32_t number) const
{
    return number != 0 && std::any_of(m_installed[kind].begin(), m_installed[kind].end(),
                                      [&](const Installation& in) { return in.number == number; });
}

bool InputOrder::missesIfGone(std::size_t kind, const Installation& installation) const
{
    // Input the system let by a removed installation went on to the older ones of its kind, and
    // was served there unless a newer one had served before (they pass its copies): only the
    // newest that served, or one newer than it once that one is out, had nothing to catch it.
    const std::uint32_t server = m_server[kind];
    return installation.number == server || (installation.number > server && !inChain(kind, server));
}

std::uint16_t InputOrder::installed(HookKind kind) const
{
    std::uint16_t procedures = 0;
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        if (m_installed[std::size_t(kind)][p].number != 0)
            procedures = std::uint16_t(procedures | 1u << p);
    }
    return procedures;
}

void InputOrder::updateReplacing()
{
    m_replacing = 0;
    for (std::size_t kind = 0; kind < 2; ++kind) {
        if (std::popcount(unsigned(installed(HookKind(kind)))) > 1)
            m_replacing |= hookBit(HookKind(kind));
    }
}

std::uint8_t InputOrder::procedureForPutBack(HookKind kind, int& makeRoom)
{
    const std::size_t k = std::size_t(kind);
    makeRoom = -1;
    std::size_t oldest = kHookProcedures;
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        if (m_installed[k][p].number == 0)
            return std::uint8_t(p);
        // What serves its kind stays: a spare ahead of it does nothing in its place.
        if (p != m_newest[k] && (oldest == kHookProcedures || m_installed[k][p].number < m_installed[k][oldest].number))
            oldest = p;
    }
    // Every procedure in use: the oldest other one goes now. An event still on its way to it passes
    // it unseen: counted, as it may have been.
    const Installation& out = m_installed[k][oldest];
    if (!out.passedOn && !out.gone && !out.spare)
        countUnordered();
    choose(k, oldest);
    makeRoom = int(oldest);
    return std::uint8_t(oldest);
}

bool InputOrder::hookPutIn(HookKind kind, std::uint8_t procedure, std::uint64_t installedUs)
{
    const std::size_t k = std::size_t(kind);
    // While what serves its kind is only in doubt, the new one is a spare: it passes everything on
    // until that one is shown gone or still in the chain.
    const Installation& head = m_installed[k][m_newest[k]];
    const bool spare = head.number != 0 && !head.gone;
    Installation& fresh = m_installed[k][procedure % kHookProcedures];
    fresh = Installation{};
    fresh.number = ++m_installations;
    fresh.installedUs = installedUs;
    fresh.spare = spare;
    if (!spare)
        m_newest[k] = std::uint8_t(procedure % kHookProcedures);
    m_reinstall &= std::uint8_t(~hookBit(kind));
    // One the system surely removed sees nothing more: it goes at once.
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        if (m_installed[k][p].number != 0 && m_installed[k][p].gone)
            choose(k, p);
    }
    updateReplacing();
    return spare;
}

bool InputOrder::chooseToTakeOut(std::size_t kind, int olderThan)
{
    const std::uint32_t bound = olderThan >= 0 ? m_installed[kind][std::size_t(olderThan)].number
                                               : m_installed[kind][m_newest[kind]].number;
    bool mayMiss = false;
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        Installation& in = m_installed[kind][p];
        if (in.number == 0 || in.number >= bound)
            continue;
        choose(kind, p);
        if (olderThan >= 0)
            in.passedOn = true;
        mayMiss = mayMiss || in.riskAtChoice;
    }
    return mayMiss;
}

void InputOrder::choose(std::size_t kind, std::size_t procedure)
{
    if ((m_takeOut[kind] & (1u << procedure)) != 0)
        return; // chosen before: its risk was judged then
    Installation& in = m_installed[kind][procedure];
    // Judged before the call that chose it serves: until then it was to catch what came.
    in.riskAtChoice = atRisk(kind, in);
    if (m_probe.open && std::size_t(m_probe.kind) == kind && m_probe.through == in.number)
        m_probe.open = false; // nothing more is told by what it met
    m_takeOut[kind] = std::uint16_t(m_takeOut[kind] | 1u << procedure);
}

CallRoute InputOrder::route(HookKind kind, std::uint8_t procedure)
{
    const std::size_t k = std::size_t(kind);
    const std::size_t p = procedure % kHookProcedures;
    Installation& through = m_installed[k][p];
    if (through.number != 0 && through.passedOn)
        return CallRoute::PassUntouched; // the copy of an event a newer one served
    if (through.spare) {
        // What serves its kind decides; whether the event reaches it tells whether it is there.
        if (!m_probe.open && (m_takeOut[k] & (1u << p)) == 0)
            m_probe = Probe{true, kind, through.number, m_call.keyState, m_call.up, m_call.heldBefore, 0,
                            through.installedUs, m_installed[k][m_newest[k]].number};
        return CallRoute::PassUntouched;
    }
    // This call's event is the one in the chain: nothing from before it can reach an older
    // installation of its kind, nor one of the other kind older than what serves that kind.
    bool mayMiss = false;
    if ((m_replacing & hookBit(kind)) != 0 && through.number != 0)
        mayMiss = chooseToTakeOut(k, int(p));
    const std::size_t other = k ^ 1u;
    if ((m_replacing & (1u << other)) != 0)
        mayMiss = chooseToTakeOut(other, -1) || mayMiss;
    if (through.number != 0)
        m_server[k] = std::max(m_server[k], through.number);
    // The first call after a kind was recovered: an event of that kind that entered the chain
    // before what serves it now went in could only reach the lost one, and went by unseen; every
    // such event has left the chain now, and shows in the key state.
    for (const HookKind recovered : {HookKind::Keyboard, HookKind::Mouse}) {
        if ((m_lookAgain & hookBit(recovered)) != 0 && keyStateMovedUnseen(recovered, kWentDown | kCameUp))
            recoverAgain(hookBit(recovered));
    }
    m_lookAgain = 0;
    // Where what goes may have missed input, its recovery comes before this event is handled.
    return mayMiss || recoveryAhead() ? CallRoute::Defer : CallRoute::Serve;
}

bool InputOrder::recoveryAhead() const
{
    if ((m_recover & kBothHooks) != 0)
        return true;
    for (std::size_t k = 0; k < 2; ++k) {
        for (std::size_t p = 0; p < kHookProcedures; ++p) {
            const Installation& in = m_installed[k][p];
            // Chosen to go after it may have missed input, or known gone and waiting for the
            // put-back that takes it out.
            if ((m_takeOut[k] & (1u << p)) != 0 ? in.riskAtChoice : in.gone && atRisk(k, in))
                return true;
        }
    }
    return false;
}

void InputOrder::lookForInputGoneByUnseen(bool drained, std::uint64_t tickMs, bool elevated)
{
    // Once the raw input of what arrived until then has been read: a key after it came, or every
    // message waiting was read a moment after (raw input may come after the hook call, on its way
    // from another process).
    if (m_unseenInput.pending &&
        (m_unseenInput.readPast || (drained && (tickMs == 0 || tickMs >= m_unseenInput.sinceTick + kRawInputLagMs))))
        judgeUnseenInput();
    // A mapped press the key state could not tell while that input waited to be judged: it can now
    // (what an elevated window in front holds is taken as it is).
    if (m_pressesInDoubt.any() && !m_unseenInput.pending) {
        if (elevated)
            m_pressesInDoubt.reset();
        else
            settlePressesInDoubt(kBothHooks);
    }
    // Not while input that reached the system past us waits to be judged: that judgement sees it
    // all together.
    if (tickMs >= m_nextKeyStateLookTick && tickMs != 0 && m_keyState != nullptr && !m_unseenInput.pending) {
        m_nextKeyStateLookTick = tickMs + kKeyStateLookMs;
        if (elevated) {
            setKeyState(m_keyState);
        } else {
            const std::uint8_t gone = keyStateGone(kindsDownUnseen());
            for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
                if ((gone & hookBit(kind)) != 0)
                    knownGone(kind, 0);
            }
        }
    }
    if (m_replacing == 0)
        return;
    std::uint8_t waiting = 0;
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if (mayHaveMissed(kind))
            waiting |= hookBit(kind);
    }
    waiting &= m_replacing;
    if (waiting == 0 || m_keyState == nullptr)
        return;
    // What went by unseen went by every installation of its kind that was to catch it.
    const std::uint8_t gone = kindsDownUnseen() & waiting;
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        if ((gone & hookBit(kind)) == 0)
            continue;
        const std::size_t k = std::size_t(kind);
        if (atRisk(k, m_installed[k][m_newest[k]]))
            knownGone(kind, 0);
        else
            chooseToTakeOut(k, -1);
    }
}

void InputOrder::hookTakenOut(HookKind kind, std::uint8_t procedure, bool wasGone, std::uint64_t nowUs)
{
    const std::size_t k = std::size_t(kind);
    const std::size_t p = procedure % kHookProcedures;
    const bool missed = wasGone && m_installed[k][p].riskAtChoice;
    m_installed[k][p] = Installation{};
    m_takeOut[k] = std::uint16_t(m_takeOut[k] & ~(1u << p));
    updateReplacing();
    (void)nowUs;
    if (!missed) {
        // Nothing went by unseen: nothing is read again, nothing reset. Once no installation of
        // this kind may miss input and nothing deferred is left, every release is seen.
        if (!mayHaveMissed(kind) && !deferring()) {
            for (std::uint16_t code = 1; code < m_deferredDown.size(); ++code) {
                if (isButtonCode(code) == (kind == HookKind::Mouse))
                    m_deferredDown.reset(code);
            }
        }
        return;
    }
    // The recovery reads the system as it is now: whatever else of this kind the system removed
    // before is covered by it.
    for (Installation& in : m_installed[k])
        in.givenUp = in.riskAtChoice = false;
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
    m_recoverAgain &= std::uint8_t(~hookBit(kind));
    m_recover |= hookBit(kind);
    m_lookAgain |= hookBit(kind);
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
    // Each key's first such press, to build its up from; taken before anything is queued.
    std::array<HeldBackInput, 16> ups{};
    std::size_t count = 0;
    forEachHeldBack([&](const core::OutputEvent&, std::size_t slot) {
        const HeldBackStore::Entry& entry = m_heldBack.at(slot);
        const std::uint16_t code = keyStateCodeOf(entry.signature);
        if (code == 0 || !pressed.test(code) || entry.phase == core::kPhaseUp || entry.unseen || count == ups.size())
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

bool InputOrder::mayHaveMissed(HookKind kind) const
{
    const std::size_t k = std::size_t(kind);
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        const Installation& in = m_installed[k][p];
        if (in.number != 0 && ((m_takeOut[k] & (1u << p)) != 0 ? in.riskAtChoice : atRisk(k, in)))
            return true;
    }
    return false;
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

CallDecision InputOrder::beginCall(const HookCall& call)
{
    callBegan(call.facts);
    CallDecision decision;
    const HookKind kind = call.facts.kind;
    const CallRoute route = routing() != 0 ? this->route(kind, call.facts.procedure) : CallRoute::Serve;
    if (route == CallRoute::PassUntouched) {
        m_call.untouched = true;
        if (m_probe.open && kind == HookKind::Mouse && call.marked && call.facts.keyState == 0)
            m_probe.ours = true;
        decision.action = CallAction::PassUntouched;
        return decision;
    }
    HookRecord record = call.record;
    bool back = false;
    bool behind = false; // deferred input back that must follow one deferred once more
    bool own = false;
    // When it arrived: a user's event is stamped then; what we sent was in the stream by the tick
    // stamped on it; anything else sent carries any time, and came by the time of its call.
    std::uint64_t arrived = call.facts.origin == CallOrigin::User ? m_call.arrivedTick : call.facts.tickMs;
    if (call.returns) {
        ReturnSignature sent;
        if (expectingReturns() && takeReturn(call.record.key != nullptr ? signatureOf(*call.record.key)
                                                                        : signatureOf(*call.record.mouse, call.record.message),
                                             sent)) {
            arrived = std::min(arrived, sent.sentTick);
            // Where the hook may have let the user's release by, the key stays this program's to let
            // go: the recovery that follows cannot tell it from one the user holds.
            const HookKind sentKind =
                core::inputClass(sent.system) == core::kClassMouseButton ? HookKind::Mouse : HookKind::Keyboard;
            if (sent.press != 0 && !mayHaveMissed(sentKind)) {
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
    m_servedTick[std::size_t(kind)] = call.facts.tickMs;
    m_servedArrival[std::size_t(kind)] = std::max(m_servedArrival[std::size_t(kind)], arrived);
    Served& served = m_served[std::size_t(kind)][m_servedNext[std::size_t(kind)]++ % m_served[0].size()];
    served = Served{arrived, false};
    if (m_unseenInput.pending)
        noteServedFor(m_unseenInput, std::size_t(kind), served);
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
    m_recover &= std::uint8_t(~kPassedPressesDue);
    return codes.any();
}

std::uint8_t InputOrder::takeHooksToRecover(bool* again)
{
    const std::uint8_t lost = m_recover & kBothHooks;
    if (again != nullptr)
        *again = (lost & ~m_recoverAgain) == 0;
    m_recover &= std::uint8_t(~kBothHooks);
    m_recoverAgain = 0;
    if (lost == 0)
        return lost;
    // The recovery reads the system as it is now: what it holds is the starting point again, and
    // input of the lost kinds before now is accounted for.
    setKeyState(m_keyState);
    for (std::size_t k = 0; k < 2; ++k) {
        if ((lost & hookBit(HookKind(k))) == 0)
            continue;
        m_servedTick[k] = std::max({m_servedTick[k], m_lastCallTick, m_nowTick});
        m_servedArrival[k] = std::max(m_servedArrival[k], m_servedTick[k]);
    }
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
        if (!m_deferredDown.test(code) || (lost & hookBit(kind)) == 0 ||
            inChain(std::size_t(kind), m_deferredPress[code].through))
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
    if (!expectingReturns())
        return 0;
    return std::max(m_lastCallTick, m_lastSendTick) + kLostReturnMs;
}

void InputOrder::timePassed(std::uint64_t tickMs)
{
    m_nowTick = std::max(m_nowTick, tickMs);
    if (sentSinceStamped())
        sentBy(tickMs);
    if (expectingReturns() && tickMs >= std::max(m_lastCallTick, m_lastSendTick) + kLostReturnMs)
        giveUp(m_ownOut.clear() + m_heldOut.clear());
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
    departure = Departure{entry};
    m_heldBack.release(slot);
    forgetHeldBackEntry(departure.entry);
    if (departure.entry.answer == CallAnswer::Passed)
        return Leave::PassedOn;
    const int index = departure.entry.tracked ? inputIndex(departure.entry.held.systemInput) : -1;
    if (index >= 0 && departure.entry.phase == core::kPhaseUp && m_droppedPresses.test(std::size_t(index))) {
        // Its press never reached the system: neither does the release.
        markDropped(std::size_t(index), false);
        return Leave::DroppedRelease;
    }
    return Leave::Send;
}

void InputOrder::heldBackSent(const Departure& departure, bool sent)
{
    const HeldBackStore::Entry& entry = departure.entry;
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
