// Keeping input in the order it happened. The engine's output for an event leaves after the hook
// call that produced it has returned, and SendInput puts it at the end of the system's input
// stream, behind whatever input was already waiting there. So while output of the engine is
// queued, or sent and not yet back through its own hooks, or a trigger it waits for is still
// undecided, an event that would pass is held back: swallowed, and sent again behind that output.
// Everything sent again carries the program's marker like its own output (another program's
// input keeps a mark of its own); which of the two a returning event is, the order keeping knows
// from its own records of what it sent, in which order.
//
// One machine beside its data, fed facts with their times and answering what to do:
// - facts in: a hook call began (which hook, the event's own time), its answer, the hook thread
//   ran its own code again, an event came back, what was sent, a failed send, a reinstalled hook,
//   a reset or a stop;
// - decisions out: hold this event back or let it pass; which queued output and held-back input
//   may go now, in order; which hooks to put back; the next deadline; the counters.
//
// Whether the system took a hook's answer is judged for each call by time, from bounds that hold
// for every event. The system offers an event to a hook and waits for its time-out, then passes
// the event on without it and removes the hook. The offer came after this thread last began to look
// for hook calls without being handed this one, after the hook went in, after the previous call was
// answered (or given up on: a time-out after its own offer), and for the user's own input after it
// arrived; never by a time stamp an injected event carries (its sender's, or the user's first
// arrival for input sent again). The answer reached the system before the next call began or the
// thread ran its own code again. An answer within the time-out by those bounds was surely taken;
// one that took the time-out inside the call itself surely was not, and cost its hook. Readings of
// the clock are in doubt by its grain (platform::kRealTimeGrainUs), and so is the system's own
// time-out. A call in doubt costs at most its own event, never a hook reinstall: the system's own
// key state settles a swallowed press or release once the stream has moved past it (a press the
// system passed on left its key down, one taken from this program did not; a release the other
// way), and a hook is put back only where that shows the system gave up on it. What the key state
// cannot tell is sent again (twice down is a repeat, twice up harmless), counted. A later call of
// the same hook shows that the system kept it, and so took every earlier answer. No call of one
// hook vouches for the other.
//
// What was sent and is out waits until it comes back, and is given up, counted, as soon as it is
// known to be missing: something sent after it came back first (events come back in the order
// they were sent), or the user's own input arrived that came after it (the system stamps input
// with the time it arrives, and takes it in that order), or the stream stood still for
// kLostReturnMs. Held-back input waits only for what is queued ahead of it and for the judgement of
// its own call, which the hook thread makes when it runs again; never for more input.
//
// Past any bound (the held-back store, the return rings, the output queue) input and output pass
// where they are, counted in `orderOverflows`, and the mappings stay in force. Plain fixed tables:
// hook thread only, no allocation, no system calls.
#pragma once

#include "core/input_id.h"
#include "engine/hook_thread/hook_chain.h"
#include "engine/hook_thread/hook_doubts.h"
#include "engine/mapping/injection_marker.h"
#include "engine/mapping/input_index.h"
#include "engine/mapping/output_batch.h"
#include "engine/published/observation_context.h"
#include "platform/real_time.h"
#include "platform/win32.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vorna::windows {

namespace order_time {

// How long `to` came after `from`; 0 for a reading not after it.
inline std::uint64_t elapsedUs(std::uint64_t from, std::uint64_t to)
{
    return to > from ? to - from : 0;
}

// How long before `tickMs` an event of this 32-bit time arrived (the time comes round every
// 49.7 days: the two are compared by their difference, as the system compares message times); 0
// for a time not before the tick.
inline std::uint64_t ageMs(std::uint64_t tickMs, std::uint32_t eventTime)
{
    const std::int32_t age = std::int32_t(std::uint32_t(tickMs) - eventTime);
    return age > 0 && std::uint64_t(age) <= tickMs ? std::uint64_t(age) : 0;
}

} // namespace order_time

inline constexpr std::size_t kOutputQueueSize = 64;

// What is out is given up when no hook call at all came for this long: nothing moves the stream.
inline constexpr std::uint64_t kLostReturnMs = 2000;
// The system's hook time-out when its setting is absent.
inline constexpr std::uint32_t kDefaultHookTimeoutMs = 300;
// How often the thread looks at the key state for a key that reached the system past our hooks.
inline constexpr std::uint64_t kKeyStateLookMs = 500;
// A setting below this is taken as this: a time-out the clock cannot tell apart from an answer
// at once would put every call in doubt.
inline constexpr std::uint32_t kHookTimeoutFloorMs = 100;

// Where a hook call's event comes from, as far as its time stamp goes.
enum class CallOrigin : std::uint8_t {
    User,     // the user's own input: the system stamped it as it arrived
    Injected, // anything sent (another program's, or this program's): stamped as its sender chose
};

// One hook call as it begins.
struct HookCallFacts {
    HookKind kind = HookKind::Keyboard;
    CallOrigin origin = CallOrigin::User;
    std::uint32_t eventTime = 0; // the event's own time stamp
    std::uint16_t keyState = 0;  // the code the system's key state keeps it under (a key, a button), 0 none
    bool up = false;             // a release
    std::uint64_t tickMs = 0;    // the system tick as the call began
    std::uint64_t nowUs = 0;     // real time as the call began
    std::uint8_t procedure = 0;  // the procedure it came through (see InputOrder::route)
};

// What a hook reports of one key, button or wheel event, reduced to what tells one such event
// from another.
struct ReturnSignature {
    std::uint64_t extraInfo = 0;
    std::uint32_t what = 0;   // key: virtual key with up and extended bits; mouse: the message
    std::uint32_t detail = 0; // key: scan code; mouse: the high word of mouseData
    std::uint32_t time = 0;   // 0: stamped by the system, so not compared
    // Not compared. A user's press or repeat sent again, by the engine's name for it, and the key
    // the system holds for it: only once it is back has the press reached the system, so that
    // the user's own release lets it go; the key is the user's again, no longer this program's.
    core::InputId press = 0;
    core::InputId system = 0;
    // Not compared. The key the system holds, for a user's release sent again.
    core::InputId released = 0;
    // Not compared. Everything the output side sends is numbered in sending order, and stamped
    // with the system's tick once it is in the stream (0 until then).
    std::uint64_t sequence = 0;
    std::uint64_t sentTick = 0;
    // Not compared. An event deferred: handled when it comes back, as the user's or as another
    // program's.
    bool unseen = false;
    bool unseenFromUser = false;

    // Whether `back`, reported by a hook, is the event this signature was taken of.
    bool matches(const ReturnSignature& back) const
    {
        return what == back.what && extraInfo == back.extraInfo && detail == back.detail &&
               (time == 0 || time == back.time);
    }
};

// How a key is told apart in a signature's `what`: a tag, its direction and extended flag, and
// its virtual key.
inline constexpr std::uint32_t kSignatureKeyTag = 0x1000000;
inline constexpr std::uint32_t kSignatureUpBit = 0x200000;
inline constexpr std::uint32_t kSignatureExtendedBit = 0x100000;
constexpr std::uint32_t signatureKeyWhat(std::uint32_t vk, bool up, bool extended)
{
    return kSignatureKeyTag | (up ? kSignatureUpBit : 0) | (extended ? kSignatureExtendedBit : 0) | (vk & 0xFFFF);
}

ReturnSignature signatureOf(const KBDLLHOOKSTRUCT& key);
ReturnSignature signatureOf(const MSLLHOOKSTRUCT& mouse, WPARAM message);
// What the hooks will report of an INPUT this program sends (its own output or an event sent
// again); the time is not compared when the system stamps it. Inline for a key by its virtual
// key, nearly all that is sent.
ReturnSignature signatureOfSentInput(const INPUT& input);
inline ReturnSignature signatureOfSent(const INPUT& input)
{
    if (input.type != INPUT_KEYBOARD || (input.ki.dwFlags & (KEYEVENTF_UNICODE | KEYEVENTF_SCANCODE)) != 0)
        return signatureOfSentInput(input);
    ReturnSignature s;
    s.what = signatureKeyWhat(input.ki.wVk, (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0,
                              (input.ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
    s.detail = input.ki.wScan;
    s.time = input.ki.time;
    s.extraInfo = std::uint64_t(input.ki.dwExtraInfo);
    return s;
}
// The code the system's key state keeps an event under (a key's virtual key, a button's), or 0
// for what has no such state (the wheel, a character another program typed).
std::uint16_t keyStateCodeOf(const ReturnSignature& event);
inline std::uint16_t keyStateCodeOf(const KBDLLHOOKSTRUCT& key)
{
    return key.vkCode > 0 && key.vkCode < 256 && key.vkCode != VK_PACKET ? std::uint16_t(key.vkCode) : 0;
}
std::uint16_t keyStateCodeOf(WPARAM mouseMessage, DWORD mouseData);

// The record a hook procedure is handling, for holding its event back; empty outside a hook and
// where the event must not be sent again.
struct HookRecord {
    const KBDLLHOOKSTRUCT* key = nullptr;
    const MSLLHOOKSTRUCT* mouse = nullptr;
    std::uint32_t message = 0; // the hook's message (every one fits 32 bits)
    bool user = false;         // the user's own input, not another program's

    HookRecord() = default;
    // Three words, copied in and out of every hook call's event.
    HookRecord(const KBDLLHOOKSTRUCT* keyRecord, const MSLLHOOKSTRUCT* mouseRecord, WPARAM hookMessage, bool fromUser)
        : key(keyRecord), mouse(mouseRecord), message(std::uint32_t(hookMessage)), user(fromUser)
    {
    }

    bool present() const { return key != nullptr || mouse != nullptr; }
};

// One hook call as it begins: its facts, its record, and what an injected event carries.
struct HookCall {
    HookCallFacts facts;
    HookRecord record;          // its event; `user` false for what was injected
    bool returns = false;       // injected and not a pointer move: it may be something this program sent
    bool marked = false;        // injected with this program's marker
    // Marked, and shaped like a probe of ours (the probe's key, or a move): its tag, the key's scan
    // code or the move's time stamp (HookChain::probeOf tells whether it is one); 0 otherwise.
    std::uint32_t probeTag = 0;
};

// What a hook call is to do with its event, decided in one place (InputOrder::beginCall).
enum class CallAction : std::uint8_t {
    PassUntouched, // a copy of an event one of our installations had already, or a spare's call
    PassAsOwn,     // this program's own: its output or input it sent again, back
    SwallowProbe,  // a probe of ours, met by what serves its kind: swallowed, handled by nothing
    Defer,         // swallowed and sent again, to be handled when it comes back
    HandleAsUser,  // the user's input, new or deferred and back
    HandleAsAnother, // another program's input, never mapped
};

// Who is to let go of a key whose event goes out deferred or comes back: the journal tells a dead
// agent's watchdog, which releases what the agent is to let go.
enum class DeferredKey : std::uint8_t {
    None,
    PressOut,   // the user's press goes out unhandled: the agent's to let go until it comes back handled
    ReleaseOut, // the user's release goes out unhandled: the user let go, and until the release is
                // sent the key is down at the system, the agent's to let go
    PressBack,  // the press is back to be handled: the user's own again, unless its release is out
};

struct CallDecision {
    CallAction action = CallAction::HandleAsUser;
    DeferredKey deferred = DeferredKey::None;
    // A user's press sent again reached the system: the key it holds there is the user's again.
    core::InputId pressReached = 0;
    core::InputId pressReachedSystem = 0;
};

// An event held back: the INPUT that sends it again, and the input it is down or up as for the
// system (the key its record names: a keypad key with NumLock off is the navigation key the
// system sees, not the keypad key the engine maps).
struct HeldBackInput {
    INPUT input{};
    core::InputId systemInput = 0;
    bool physical = false; // from the user, not injected by another program
};

// The INPUT that gives the system the same event again: the same virtual key, scan code,
// extended flag, direction and time (Alt-Gr's left Ctrl keeps its scan code, a keypad key its
// NumLock-off name, a character typed by another program its VK_PACKET form), the same button
// with its X-button data and the same wheel step. The user's input carries the marker, as
// everything this program sends does; another program's keeps its own mark, so that it still
// knows its input, and takes the marker where it had none, so that its return is told from that
// program's next identical event (where it keeps its mark, it is told by a time of its own, given
// as it goes out).
// No pointer position: a button is sent again where the pointer is. False for pointer moves and
// anything else that is not sent again.
bool heldBackInputOf(const HookRecord& record, HeldBackInput& held);
// The input a key's hook record is for the system: its own virtual key, or numpad Enter.
core::InputId systemInputOf(const KBDLLHOOKSTRUCT& key);

// Events sent and not yet seen come back through the hooks, oldest first. They come back in the
// order they were sent, so a returning event that matches a later entry means the earlier ones
// will not come back. The order keeps one ring for its own output and one for held-back input,
// so that what a hook ahead of ours swallows of the one never hides the other from the search;
// their numbers in sending order settle the one by the other. A count per hash of what is out
// turns away at once an event that is none of them, so a search may cover the whole ring.
class ReturnRing {
public:
    static constexpr std::size_t kCapacity = 32768;

    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    // False, and nothing given up, when the ring is full: an entry given up would make its event
    // look like new input when it came back.
    bool push(const ReturnSignature& sent);
    static constexpr std::size_t kNone = ~std::size_t(0);
    // The oldest entry `back` may be the return of (its place from the oldest), or kNone.
    std::size_t find(const ReturnSignature& back) const;
    const ReturnSignature& at(std::size_t place) const { return m_sent[(m_head + place) % kCapacity]; }
    // Takes the entry at `place` (found by find) into `taken`, giving up every older one (their
    // number in `lost`).
    void takeAt(std::size_t place, ReturnSignature& taken, std::size_t& lost);
    // Both in one: false when `back` is none of them.
    bool take(const ReturnSignature& back, ReturnSignature& taken, std::size_t& lost)
    {
        const std::size_t place = find(back);
        if (place == kNone)
            return false;
        takeAt(place, taken, lost);
        return true;
    }
    // Gives up the entries numbered below `sequence`; returns how many.
    std::size_t dropSentBefore(std::uint64_t sequence);
    // Gives up the entries that were in the stream before `tick`; returns how many.
    std::size_t dropSentBeforeTick(std::uint64_t tick);
    // Stamps the entries sent since the last stamp with the tick they are in the stream by.
    void stamp(std::uint64_t tick);
    bool unstamped() const { return m_unstamped != 0; }
    // Entries of input deferred, to be handled when they come back: counted as they go in
    // (countUnseen) and as they leave.
    std::size_t unseen() const { return m_unseen; }
    void countUnseen() { ++m_unseen; }
    // Whether a user's press of `system` (the key the system sees) is out.
    bool holdsPressOf(core::InputId system) const
    {
        const int index = inputIndex(system);
        return index >= 0 && m_pressesOut[std::size_t(index)] != 0;
    }
    template <typename Predicate>
    bool holdsAny(Predicate&& predicate) const
    {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (predicate(m_sent[(m_head + i) % kCapacity]))
                return true;
        }
        return false;
    }
    // Each user's press out whose release was not sent after it, by the key the system holds:
    // only such a press can be overtaken by its release once the hooks are gone.
    template <typename Each>
    void forEachPressWithoutRelease(Each&& each) const
    {
        std::bitset<kInputIndexCount> released;
        for (std::size_t i = m_count; i-- > 0;) {
            const ReturnSignature& sent = m_sent[(m_head + i) % kCapacity];
            const core::InputId key = sent.system != 0 ? sent.system : sent.released;
            const int index = inputIndex(key);
            if (key == 0 || index < 0)
                continue;
            if (sent.released != 0)
                released.set(std::size_t(index));
            else if (!released.test(std::size_t(index)))
                each(sent.system);
        }
    }
    std::size_t clear();

private:
    static constexpr std::size_t kBuckets = 4096; // 2 to the 12th: see bucketOf
    static std::size_t bucketOf(const ReturnSignature& s);
    void popFront();

    // Counts kept as entries come and go: a user's press out, by the key the system sees.
    void countPress(const ReturnSignature& s, int delta)
    {
        if (s.system == 0)
            return;
        const int index = inputIndex(s.system);
        if (index >= 0)
            m_pressesOut[std::size_t(index)] = std::uint16_t(m_pressesOut[std::size_t(index)] + delta);
    }

    std::array<ReturnSignature, kCapacity> m_sent{};
    std::array<std::uint16_t, kBuckets> m_inBucket{};
    std::array<std::uint16_t, kInputIndexCount> m_pressesOut{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_unstamped = 0; // entries at the tail not yet stamped
    std::size_t m_unseen = 0;
};

// How the system took the answer of the hook call that held an event back.
enum class CallAnswer : std::uint8_t {
    Open,   // the call has not been judged yet: the event waits
    Taken,  // the system took the answer: the event was swallowed and goes out again
    Passed, // the system gave up on the call and passed the event on: it is not sent again
};

// Held-back events waiting in the output queue, each in a slot that the queued event names. They
// leave in the order they were held back, so slots are mostly taken and given back in that order.
class HeldBackStore {
public:
    static constexpr std::size_t kCapacity = 4096;

    struct Entry {
        HeldBackInput held;
        ReturnSignature signature;
        core::InputId input = 0;  // the engine's name for it
        std::uint8_t phase = 0;
        bool tracked = false;     // the output side keeps its down and up like those of its own keys
        bool unseen = false;      // deferred: the engine handles it when it comes back
        bool again = false;       // deferred input back, deferred once more (see m_followBelow)
        bool used = false;
        CallAnswer answer = CallAnswer::Open;
    };

    // The slot taken, or -1 when all are in use. `press`: the engine's input of a user's press or
    // repeat, or 0 (kept in the signature).
    int put(const HeldBackInput& held, bool tracked, core::InputId press, core::InputId input, std::uint8_t phase);
    const Entry& at(std::size_t slot) const { return m_entries[slot]; }
    Entry& at(std::size_t slot) { return m_entries[slot]; }
    // Slots in use, from the oldest to the newest taken (some between may be free already).
    std::size_t size() const { return m_count; }
    void release(std::size_t slot);

private:
    std::array<Entry, kCapacity> m_entries{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

// A batch waiting in the output queue, with what it is recorded under when it is sent.
struct QueuedBatch {
    core::OutputBatch batch;
    SavedContexts contexts; // observation contexts when it was queued, if it kept them
    bool hasContexts = false;
    std::uint32_t step = 0;
    std::uint16_t captureFlags = 0;
    // 1 + the trigger slot whose outcome goes here while the trigger is undecided: nothing queued
    // after it is sent before that outcome. 0: an ordinary batch.
    std::uint8_t barrier = 0;
};

// A batch of a mapping: events only, no macro run or operation behind it.
inline bool isMappingBatch(const core::OutputBatch& batch)
{
    return batch.mode == core::kBatchModeNone && batch.owner == 0;
}

// An undecided trigger (a hold-tap, a double press) that input may have to wait behind: its slot
// and when it began.
struct PendingTrigger {
    std::uint8_t slot = 0;
    std::uint64_t began = 0;
};

// How a queued batch is recorded when it goes out: under the observation contexts current as it
// was queued (none: under no cause of its own, as a mapping's batch while nobody observes), at the
// macro step and with the capture flags of then.
struct QueuedRecord {
    const ObservationContexts* contexts = nullptr;
    std::uint32_t step = 0;
    std::uint16_t captureFlags = 0;
};

// Where a batch of the engine's output goes, as the order keeping decides it.
struct Placement {
    enum class Kind : std::uint8_t {
        SendNow,   // nothing is queued or undecided ahead of it: it goes at once
        Queued,    // it waits in the queue (a place of its own, or joined to a batch there)
        HeadFirst, // its place is the head of the queue: the head goes first, then it
        Outcome,   // a trigger's outcome whose place went out already: it goes now, as it is
        Ahead,     // no place is left: it goes now, ahead of what waits (counted), with the
                   // presses of the keys it releases (goesAhead)
    };
    Kind kind = Kind::SendNow;
    bool wakes = false; // the queue was empty: the thread must be woken for it
};

// What a reset of the engine keeps of the queue: new rules keep what a mapping sent and
// held-back input, and the places kept for triggers; any other reset keeps what the user typed,
// held back or sent by a mapping, in order (macro work and the triggers' places go); where sending
// failed, only held-back input (a mapping's output would fail again).
enum class ResetKeeps : std::uint8_t { MappingsAndHeldBack, Typed, HeldBack };

// What becomes of an event a hook call would let pass (InputOrder::wouldPass).
enum class Passage : std::uint8_t { Pass, Hold, Drop };

// A held-back event leaving the store to be sent: what to send, and what the output side keeps.
// The store's own entry, freed but not written again until the next event is held back: the flush
// sends it at once.
struct Departure {
    HeldBackStore::Entry* entry = nullptr;
};

class InputOrder {
public:
    // `overflows` counts what passed out of order (the backend's `orderOverflows`).
    explicit InputOrder(std::atomic<std::uint64_t>& overflows);

    // ---- Hook calls and their judgement
    // The system's hook time-out as the system applies it (read off the hook path).
    void setHookTimeout(std::uint32_t milliseconds) { m_timeoutUs = std::uint64_t(milliseconds) * 1000; }
    // Where the key state of a call in doubt is read; the order keeping takes what the system
    // holds down now as its starting point (also after a hook was lost, see oldHookTakenOut).
    void setKeyState(const SystemKeyState* keyState);
    // The hook thread begins to look for hook calls (a retrieval): every call offered before it
    // began is served in it, so a call served in a later one was offered after this one began.
    void retrievalBegan(std::uint64_t nowUs)
    {
        m_offerFloorUs = m_retrievalUs;
        m_retrievalUs = nowUs;
    }
    // A hook call begins, and enters here once: the call before it is judged (the stream has
    // moved past it), and what this call's event is, and what to do with it, is decided from its
    // facts: a copy of an event one of our installations had already, or a spare's call (passed
    // untouched); this program's own output or input it sent again, back (passed as its own);
    // the user's input or another program's, new or deferred and back, to be handled now or
    // deferred behind a recovery or behind input deferred before it. Who is to let go of the key
    // of a deferred event is part of the decision.
    inline CallDecision beginCall(const HookCall& call);
    // The call answers: whether it swallowed its event, and the real time as it returns.
    inline void callAnswered(bool swallowed, std::uint64_t nowUs);
    // The hook thread runs its own code again: every call that returned before is judged, a call
    // in doubt once the stream is surely past it.
    void threadRan(std::uint64_t nowUs);
    // ---- Doubts about our hooks, and what settles them (hook_chain.h, hook_doubts.h). Evidence
    // only raises a doubt; a spare and a probe through it settle it. All of it happens outside a
    // hook call.
    // The thread was kept from its hooks for `shownUs` as its clock shows, in a wait of `spanUs`
    // since it last looked for hook calls, ending at `endedUs`: near the system's time-out, both
    // kinds are in doubt.
    void stoodStill(std::uint64_t shownUs, std::uint64_t spanUs, std::uint64_t endedUs);
    // Raw input of a physical key that arrived at `tickMs` (it comes whatever the hooks do).
    void keyArrived(std::uint64_t tickMs) { m_doubts.keyArrived(tickMs); }
    // The agent's look at the hooks, off the hook path: input that arrived at `lastInputTick`
    // reached the system after the last call any installation of ours served.
    void inputWentByUnseen(std::uint64_t lastInputTick);
    // The thread's look at the system in its loop (`tickMs`, `nowUs`): the system's last input
    // (`lastInputTick`, 0 unread) and raw keys against what our calls had, and now and then the
    // key state (a key or button down there that no call of ours passed down, or one we passed
    // down that is up). Not what an elevated window in front has (`elevated`), which no hook of
    // ours sees: its key state is taken as it is.
    void lookAtTheSystem(std::uint64_t tickMs, std::uint64_t lastInputTick, bool elevated, std::uint64_t nowUs);
    // The chain of our installations: the kinds a spare goes in for, the probes to send, the
    // installations to take out. The thread carries out what it says.
    HookChain& chain() { return m_chain; }
    const HookChain& chain() const { return m_chain; }
    // The installation of `kind` through `procedure` is out; `wasGone`: the system had removed it
    // already. Where it served its kind when a probe showed it gone, what it missed is recovered
    // (takeHooksToRecover).
    void hookTakenOut(HookKind kind, std::uint8_t procedure, bool wasGone);
    // Whether the thread has hook work to do once the call it is in is over.
    bool hookWorkDue() const { return m_chain.workDue() || m_passedPressesDue; }
    // The kinds that missed input, whose held inputs the thread reads again and whose engine state
    // it resets, after the call (bits of hookBit): each kind only what its own input holds.
    // A press deferred and sent again can reach the system after its own release passed a lost
    // hook unseen, and stay down there: each one of a lost kind whose release this program has not
    // deferred, still on its way or shown down by the system, gets an up deferred behind it, as the
    // recovery lets go of everything else that kind's input held.
    std::uint8_t takeHooksToRecover();
    // Keys and buttons (by key-state code) whose press the engine swallowed but the system passed
    // on anyway, having given up on the call: each goes up at once, as the engine meant it never
    // to be down; false when there are none.
    bool takePassedPresses(std::bitset<256>& codes);
    // Whether the user's input deferred is still to come back.
    bool deferring() const { return m_deferredHeld + m_heldOut.unseen() != 0; }
    // While a recovery runs: what it sends goes ahead of the input deferred for it, which the
    // engine handles after the recovery.
    void setRecovering(bool recovering) { m_recovering = recovering; }
    // A user's release came whose press no hook call brought, while something waited (awaiting):
    // the system passed that press on by itself (a call it gave up on), ahead of it (counted).
    void pressWentByUnseen() { countUnordered(); }

    // ---- Holding back and returns
    // Whether output is queued or out, or a trigger undecided: an event that would pass now would
    // reach the system ahead of it.
    bool awaiting() const { return (m_count | m_ownOut.size() | m_heldOut.size()) != 0; }
    // The event of the current hook call would pass (its record, its engine input and phase, the
    // key the system sees): it passes; or, where `mayHold` (the engine let it pass and a hook
    // brought it) and output is queued or out or a trigger undecided ahead of it, it is held
    // back, queued to be sent again behind that; or it is dropped, a release whose held-back
    // press never reached the system (a repeat reaches it as a press: its release goes again).
    // Past a bound it passes, counted. `trackedRelease` receives the key the system sees of a
    // held-back release the output side keeps, else 0.
    Passage wouldPass(const HookRecord& record, core::InputId input, core::InputId system, std::uint8_t phase,
                      bool mayHold, core::InputId& trackedRelease)
    {
        // Most events pass: nothing dropped waits for its release, and nothing is ahead of them.
        if (m_droppedCount == 0 && (!mayHold || !record.present() || !awaiting()))
            return Passage::Pass;
        return passageOf(record, input, system, phase, mayHold, trackedRelease);
    }
    // Whether a release of the key or button the key state keeps under `code` is among what this
    // program sent and has not passed: until it has, the key state still shows it down. Back
    // through a hook of ours is not passed: the latest call's event may still be on its way to the
    // system (through hooks behind ours, or the system's own step after them) until a later call
    // begins or the time-out has passed since it was answered (`nowUs`). A deferred release is
    // not: it is input yet to be handled when it comes back.
    bool releaseOnItsWay(std::uint16_t code, std::uint64_t nowUs) const;
    // The next time the thread must wake for order keeping (a tick), or 0.
    std::uint64_t nextDeadline() const;
    // The thread woke at `tickMs`: what was sent is in the stream by then, and what has stood out
    // for too long is given up.
    void timePassed(std::uint64_t tickMs);

    // Whether a user's press of `input` (the engine's name) is still held back: the system does not
    // hold that key yet.
    bool pressHeldBack(int inputIndex) const { return m_pressesHeldBack[std::size_t(inputIndex)] != 0; }

    // ---- What was sent
    // The engine's own event went out as `input`.
    void ownSent(const INPUT& input);
    // Everything sent so far is in the system's stream by `tickMs`, a reading of the tick taken
    // after it was sent. The thread's loop reads the tick after each flush it makes; what a hook
    // call sent is stamped by the next reading, the loop's or the next call's (callBegan), as a
    // reading of its own would cost every call a clock. A late reading only makes the input after
    // it wait for a return that may be lost.
    void sentBy(std::uint64_t tickMs);
    bool sentSinceStamped() const { return m_ownOut.unstamped() || m_heldOut.unstamped(); }
    // A held-back event may leave: its call was judged (false while it is open). Freed from the
    // store when it leaves (`departure` then says what to send), or when its call passed it on.
    enum class Leave : std::uint8_t {
        Wait,           // its call is not judged yet: it and what follows wait
        Send,           // it goes out now
        Skip,           // nothing is left of it
        PassedOn,       // the system passed it on when it gave up on its call: it is not sent again
        DroppedRelease, // a release whose press never reached the system: not sent either
    };
    Leave leave(std::size_t slot, Departure& departure);
    // The held-back event `departure` was sent (or not: failed).
    void heldBackSent(const Departure& departure, bool sent);

    // ---- The output queue
    // Where the engine's `batch` goes: at once where `mayGoNow` (not inside a hook call) and
    // nothing waits ahead of it, else queued behind what is queued (recorded as `record` says),
    // or where an undecided trigger's outcome belongs. `flushing`: the output side is sending the
    // queue now.
    Placement place(const core::OutputBatch& batch, bool mayGoNow, const QueuedRecord& record, bool flushing)
    {
        // Nothing undecided, nothing queued: the common case, decided here.
        if (m_count == 0 && m_barrierAt < 0 && !m_barrierGone) {
            if (mayGoNow)
                return Placement{};
            fill(at(m_count++), batch, record);
            return Placement{Placement::Kind::Queued, true};
        }
        return placeBehind(batch, mayGoNow, record, flushing);
    }
    // What goes for a batch placed Ahead: the queued presses of the keys it releases, taken out of
    // the queue (sent after it, a press would leave its key down), then its own events.
    void goesAhead(const core::OutputBatch& batch, core::OutputBatch& ahead);
    // The batch that goes out next, taken off the queue (its place stays as it is until something
    // is queued again, so that a mapping's batch, which queues nothing while it is sent, goes out
    // from it); null when the queue is empty or its head waits for an undecided trigger's outcome
    // (`waits`).
    QueuedBatch* takeHead(bool& waits)
    {
        waits = m_count != 0 && at(0).barrier != 0;
        if (m_count == 0 || waits)
            return nullptr;
        QueuedBatch* head = &at(0);
        popFront();
        return head;
    }
    // A batch taken stopped at `from`, at a held-back event whose call is not judged yet (see
    // waitsForJudgement): what is left of it goes back to the head.
    void putBackRest(const core::OutputBatch& batch, std::uint64_t from) { pushFrontRest(batch, from); }
    // Whether `event`, held-back input, waits for the judgement of its hook call, and what follows it.
    bool waitsForJudgement(const core::OutputEvent& event) const
    {
        const HeldBackStore::Entry& entry = m_heldBack.at(std::size_t(event.resend) - 1);
        return entry.used && entry.answer == CallAnswer::Open;
    }
    std::uint32_t queued() const { return m_count; }
    // The batch at position `n` of the queue, counted from the next one to send.
    const core::OutputBatch& queuedBatch(std::uint32_t n) const { return at(n).batch; }

    // ---- Triggers not yet decided (hold-tap, double press): what arrives meanwhile waits for
    // their outcomes, in places kept for them in the queue.
    // Input other than these triggers' own keys arrived while they are undecided: each gets its
    // place, in the order they began, ahead of that input; without room the input goes ahead of
    // them, as it always could (counted).
    void inputWhileUndecided(const PendingTrigger* triggers, std::size_t count);
    // The trigger of `slot` is decided: its outcome takes its place while it is replayed (false:
    // it had none, and the outcome goes as any output).
    bool outcomeBegins(std::uint8_t slot);
    // The outcome was replayed: returns whether the queue holds work the thread must be woken for.
    bool outcomeEnds();
    // The triggers were let go without an outcome: what waited for them goes on (returns whether
    // to wake). Only those of `which` (bits by slot) where a loss of one kind lets go of its own.
    bool triggersLetGo();
    bool triggersLetGo(std::uint32_t which);

    // ---- Resets. Every reset that empties the queue advances a counter; code that starts work
    // which a reset must cut short takes a mark first and asks afterwards whether one ran.
    std::uint64_t resetMark() const { return m_resets; }
    bool resetSince(std::uint64_t mark) const { return m_resets != mark; }
    // A reset of the engine: what the queue keeps (returns whether to wake). The rest of a batch
    // being sent, from `from` on, counts as queued ahead of the queue, recorded as `rest` says.
    bool reset(ResetKeeps keeps, const core::OutputBatch* inFlight, std::uint64_t from, const QueuedRecord& rest);
    // A soft reset: macro work goes but for the releases `keep(event)` keeps; a mapping's output
    // and held-back events stay where they are, however many.
    template <typename Keep>
    void dropMacroWork(Keep&& keep);
    // The hooks are about to go, and nothing will judge what waits any more: open calls were
    // taken, and held-back input still queued goes out only as whole presses and releases (a press
    // whose release has not been held back yet would come back up ahead of it once the hooks are
    // gone: it is dropped with that release, counted). A mapping's own output stays.
    void hooksGoing();
    // The hooks are gone: what is still out may be overtaken by input that now passes them
    // directly; it is counted and forgotten.
    void hooksGone()
    {
        giveUp(m_ownOut.clear() + m_heldOut.clear());
        m_hooksGoing = false;
    }
    // Between hooksGoing and hooksGone: no release of the user's reaches the engine any more.
    bool hooksGoingAway() const { return m_hooksGoing; }

    // Calls `each(event, kept)` for every event still queued, in order; `kept`: the output side
    // keeps its key as held (the engine's own output, or held-back input it can release).
    template <typename Each>
    void forEachQueued(Each&& each) const;
    // Calls `each(event, slot)` for every held-back event still queued, in order.
    template <typename Each>
    void forEachHeldBack(Each&& each) const;
    const HeldBackStore::Entry& heldBackAt(std::size_t slot) const { return m_heldBack.at(slot); }
    // Whether a user's press of `system` (the key the system sees), sent again, is still out.
    bool pressOut(core::InputId system) const { return m_heldOut.holdsPressOf(system); }
    // Calls `each(system)` for the key of every user's press sent again and still out whose
    // release was not sent after it.
    template <typename Each>
    void forEachPressOut(Each&& each) const { m_heldOut.forEachPressWithoutRelease(each); }
    // Keeps the queued batches for which `keep(entry)` (which may change the batch) is true.
    template <typename Keep>
    void filterQueue(Keep&& keep);

private:
    QueuedBatch& at(std::uint32_t n) { return m_queue[(m_head + n) % kOutputQueueSize]; }
    const QueuedBatch& at(std::uint32_t n) const { return m_queue[(m_head + n) % kOutputQueueSize]; }
    // Appends events to the last queued batch when that is a mapping's batch with room and nothing
    // waits on it; `recordsNothing`: neither batch is recorded under a cause of its own.
    bool appendToTail(const core::OutputBatch& batch, bool recordsNothing);
    // With every place taken: joins the batch's events to the last queued batch when the two can
    // travel as one (no operation, no trigger waiting there, room for them); its output is then
    // recorded under the other's cause, but keeps its order.
    bool joinTailWhenFull(const core::OutputBatch& batch);
    // The engine's own press of `input` still queued with no release after it, taken out of the
    // queue (so that a release going ahead of the queue takes its press along); false when none.
    bool takeQueuedPress(core::InputId input, core::OutputEvent& press);
    // The head batch goes out now.
    void popFront();
    // What is left of a batch from `from` on goes back to the head.
    void pushFrontRest(const core::OutputBatch& batch, std::uint64_t from);
    // Events that passed in place, ahead of what they should have followed.
    void countUnordered(std::uint64_t n = 1);

    struct Call {
        HookKind kind = HookKind::Keyboard;
        std::uint8_t procedure = 0;
        std::uint32_t installation = 0;
        std::uint64_t offeredAfterUs = 0; // the system offered it no earlier than this
        std::uint64_t enteredUs = 0;
        std::uint64_t answeredUs = 0;
        int heldBackSlot = -1;      // the event it held back, if any
        std::uint16_t keyState = 0; // its key's code in the system's key state, 0 none
        bool up = false;
        bool heldBefore = false;    // the system held that key by what passed the hooks before the call
        bool open = false;          // answered and not judged yet
        bool swallowed = false;
        // Input of its kind went by unseen since: the key state cannot tell what became of it.
        bool keyStateLost = false;
        bool cameBack = false; // its event is one this program sent, back (takeReturn)
        bool probe = false;    // a probe of ours
        bool untouched = false; // passed on untouched: a copy, or a spare's call
        std::uint64_t arrivedTick = 0; // when its event arrived, by the event's time stamp
        bool answered = false;
        bool left = false;      // its event has surely left the chain
    };
    // Whether the newest call's event, of the key `code`, may still be on its way to the system:
    // its answer is in our records before the system applies it.
    bool lastEventOnItsWay(std::uint16_t code) const
    {
        return code == m_call.keyState && m_call.answered && !m_call.left;
    }
    // What the system's key state says of a call in doubt.
    enum class Evidence : std::uint8_t { None, Taken, Passed };

    bool keepOnlyHeldBack(const core::OutputBatch* inFlight, std::uint64_t from);
    bool keepTyped(const core::OutputBatch* inFlight, std::uint64_t from, const QueuedRecord& rest);
    Placement placeBehind(const core::OutputBatch& batch, bool mayGoNow, const QueuedRecord& record, bool flushing);
    // A recovery's batch goes into a place of its own ahead of the first queued batch that holds
    // deferred input (false where there is none, or no room).
    bool placeAheadOfDeferred(const core::OutputBatch& batch, const QueuedRecord& record);
    static void fill(QueuedBatch& entry, const core::OutputBatch& batch, const QueuedRecord& record);
    static void recordAs(QueuedBatch& entry, const QueuedRecord& record);
    void keepWholePresses();

    // `streamMovedOn`: a later call began, so the system is done with this one's event.
    void judge(std::uint64_t nowUs, bool streamMovedOn);
    Evidence keyStateEvidence(const Call& call) const;
    // A hook call begins: the call before it is judged, and the call is placed in time. `probe`:
    // its event is a probe of ours.
    inline void callBegan(const HookCallFacts& facts, bool probe);
    // What a call does where the chain, a probe, something of ours out or deferred input has a say.
    [[gnu::noinline]] CallDecision decideCall(const HookCall& call, ProbeEvent probe);
    // An injected event came back through the hooks: true when it is one that was sent (own
    // output, or held-back input sent again), and `sent` then receives what it was sent as. The
    // two carry the same marker: what was sent first of all that it may be is what comes back.
    bool takeReturn(const ReturnSignature& back, ReturnSignature& sent);
    bool expectingReturns() const { return !m_heldOut.empty() || !m_ownOut.empty(); }
    // The event of the current call goes out unhandled, to be handled when it comes back: the
    // user's, or, while the user's input is deferred, another program's, so that the engine sees
    // all of it in the order it came. `back`: it was deferred before and came back, and its key
    // keeps the installation its press first came through. False where it cannot (a pointer
    // move, or no room): it is handled now.
    bool defer(const HookRecord& record, bool back);
    void upBehindPressesWithoutRelease(HookKind kind);
    // The call `call` may have been given up on, at a cost where its installation serves its kind
    // or a probe is out through it: a doubt.
    void doubt(const Call& call);
    // The kinds (bits of hookBit) with a key or button down at the system that no call of ours
    // passed down, or one a call of ours passed down that is up there.
    std::uint8_t kindsMovedUnseen() const;
    // Takes what the system's key state shows of the keys and buttons of `kinds` as it is.
    void readKeyStateOf(std::uint8_t kinds);
    Placement::Kind goAhead();
    Passage passageOf(const HookRecord& record, core::InputId input, core::InputId system, std::uint8_t phase,
                      bool mayHold, core::InputId& trackedRelease);
    bool holdBack(const HookRecord& record, core::InputId input, std::uint8_t phase, core::InputId& trackedRelease);
    // Puts `held` in the store and queues it behind what is queued; its slot, or -1 where a bound
    // is reached (counted).
    int enqueueHeldBack(const HeldBackInput& held, core::InputId input, std::uint8_t phase, bool tracked, bool userPress,
                        bool unseen);
    // True (once) for the key of a held-back press that could not be sent: its release goes
    // nowhere either.
    bool dropsReleaseOf(core::InputId systemInput);
    // A place kept in the queue for the outcome of the trigger of `slot` (false when it is full).
    bool openBarrier(std::uint8_t slot);
    bool hasBarrier(std::uint8_t slot) const { return (m_barriers >> slot & 1u) != 0; }
    // Where the outcome's next batch goes: the kept place itself, or a new one right behind it;
    // null when the queue is full. `joined` is set when the batch may join the one there.
    QueuedBatch* barrierPlace(const core::OutputBatch& batch, bool recordsNothing, bool& joined);
    // Whether `batch` holds back a press or repeat of `system` (the key the system sees).
    bool holdsHeldBackDownOf(const core::OutputBatch& batch, core::InputId system) const;
    void settle(CallAnswer answer, std::uint64_t nextOfferAfterUs);
    void forgetHeldBackEntry(const HeldBackStore::Entry& entry);
    void markDropped(std::size_t index, bool dropped);
    void giveUp(std::size_t n);
    void emptyQueue();

    std::atomic<std::uint64_t>& m_overflows;

    // Judgement of hook calls.
    std::uint64_t m_timeoutUs = std::uint64_t(kDefaultHookTimeoutMs) * 1000;
    Call m_call;                          // the newest call
    std::uint64_t m_nextOfferAfterUs = 0; // the next call is offered no earlier than this
    std::uint64_t m_retrievalUs = 0;      // when the thread last began to look for hook calls
    std::uint64_t m_offerFloorUs = 0;     // when it began to look the time before: calls now were offered after
    // Our installations in the chain and their probes; what raises a doubt about them.
    HookChain m_chain;
    HookDoubts m_doubts;
    std::uint64_t m_nextKeyStateLookTick = 0;
    bool m_passedPressesDue = false;
    std::bitset<256> m_passedPresses;
    // Mapped presses (swallowed, nothing held back to send again) whose call the key state could
    // not settle yet: the system may have passed one on as it gave up on the call, and then holds
    // the key though the engine meant it never to be down. Looked at again once it can tell, and
    // as a loss of their kind is recovered (before the recovery reads the key as the user's).
    std::bitset<256> m_pressesInDoubt;
    void settlePressesInDoubt(std::uint8_t kinds);
    // Whether something sent of the key the key state keeps under `code` is still out: until it
    // is back, the key state does not show it.
    bool sentOfKeyOut(std::uint16_t code) const;
    // Deferred user's input still in the held-back store.
    std::size_t m_deferredHeld = 0;
    // By key-state code: the last press deferred whose release was not deferred after it, and the
    // installation it came through, whose loss may have let that release by.
    struct DeferredPress {
        HeldBackInput held;
        std::uint32_t through = 0;
    };
    std::bitset<256> m_deferredDown;
    std::array<DeferredPress, 256> m_deferredPress{};
    bool m_recovering = false;
    std::uint64_t m_lastCallTick = 0;
    std::uint64_t m_lastSendTick = 0;
    const SystemKeyState* m_keyState = nullptr;
    // What the system holds down by what passed the hooks (key state codes): what it held before a
    // call tells whether its key state after the call can settle it.
    std::array<bool, 256> m_systemDown{};
    std::array<bool, 256> m_downAsRead{}; // down as the key state was read, not by a call of ours since

    // The queue.
    std::array<QueuedBatch, kOutputQueueSize> m_queue{};
    std::uint32_t m_head = 0;
    std::uint32_t m_count = 0;
    std::uint64_t m_resets = 0;
    std::uint32_t m_barriers = 0; // trigger slots with a place kept in the queue
    int m_barrierAt = -1;         // while a trigger's outcome is replayed: its place in the queue
    bool m_barrierUsed = false;   // that place holds the outcome's first batch already
    bool m_barrierGone = false;   // that place went out while the outcome is still replayed
    bool m_hooksGoing = false;    // see hooksGoingAway

    // Held back, sent and out.
    HeldBackStore m_heldBack;
    ReturnRing m_ownOut;          // the engine's own output sent and not back
    ReturnRing m_heldOut;         // held-back events sent and not back
    std::uint64_t m_sent = 0;     // everything sent, numbered in sending order
    // Deferred input comes back in the order it went, so what comes back is handled as it comes;
    // but one deferred once more on its way back (a recovery due first) goes behind what was
    // deferred after it and is still out. Deferred input back that was sent below this number
    // goes out again behind it, so that the engine still sees each event in its order.
    std::uint64_t m_followBelow = 0;
    // Per input index: the user's presses held back and not yet sent. The engine took them as
    // pass-through sources when it saw them, but the system does not hold those keys yet.
    std::array<std::uint16_t, kInputIndexCount> m_pressesHeldBack{};
    // Per key the system sees: held-back downs queued and not yet sent, whose releases may not
    // pass them.
    std::array<std::uint16_t, kInputIndexCount> m_downsHeldBack{};
    std::bitset<kInputIndexCount> m_droppedPresses; // by the key the system sees
    std::uint32_t m_droppedCount = 0;
    std::array<core::OutputEvent, HeldBackStore::kCapacity> m_kept{}; // scratch of keepOnlyHeldBack
};

// ---- Inline: every hook call goes through these.

inline void InputOrder::callBegan(const HookCallFacts& facts, bool probe)
{
    const std::uint8_t procedure = std::uint8_t(facts.procedure % kHookProcedures);
    const HookChain::Placed through = m_chain.placed(facts.kind, procedure);
    const std::uint32_t installation = through.number;
    if (m_call.open && m_call.kind == facts.kind && m_call.installation == installation) {
        // A later call of the same hook: the system kept that hook, so it took the earlier answer.
        settle(CallAnswer::Taken, m_call.answeredUs);
    }
    if (m_call.open)
        judge(facts.nowUs, true);
    // The tick this call read came after everything sent so far: that was in the stream by it.
    if (sentSinceStamped())
        sentBy(facts.tickMs);
    m_lastCallTick = facts.tickMs;
    std::uint64_t offeredAfter = std::max({m_offerFloorUs, m_nextOfferAfterUs, through.installedUs});
    const std::uint64_t age = order_time::ageMs(facts.tickMs, facts.eventTime);
    if (facts.origin == CallOrigin::User && age * 1000 + platform::kRealTimeGrainUs <= facts.nowUs) {
        // The user's input came at its own time, to within a step of the tick.
        offeredAfter = std::max(offeredAfter, facts.nowUs - age * 1000 - platform::kRealTimeGrainUs);
    }
    m_call.kind = facts.kind;
    m_call.procedure = procedure;
    m_call.installation = installation;
    m_call.offeredAfterUs = std::min(offeredAfter, facts.nowUs);
    m_call.enteredUs = m_call.answeredUs = facts.nowUs;
    m_call.heldBackSlot = -1;
    // A probe keeps no key of the user's: only its timing is judged.
    m_call.keyState = probe ? 0 : facts.keyState;
    m_call.probe = probe;
    m_call.up = facts.up;
    m_call.heldBefore = m_call.keyState != 0 && m_systemDown[m_call.keyState];
    m_call.arrivedTick = facts.tickMs - age;
    m_call.open = m_call.swallowed = m_call.keyStateLost = m_call.cameBack = m_call.untouched = m_call.left =
        m_call.answered = false;
    // What was sent before this input first arrived came ahead of it in the stream: had it come
    // through the hooks, it would have been seen by now. What was sent may carry any time.
    if (facts.origin != CallOrigin::Injected && expectingReturns())
        giveUp(m_ownOut.dropSentBeforeTick(m_call.arrivedTick) + m_heldOut.dropSentBeforeTick(m_call.arrivedTick));
}

inline void InputOrder::callAnswered(bool swallowed, std::uint64_t nowUs)
{
    m_call.answeredUs = nowUs;
    m_call.answered = true;
    m_call.open = true; // every call is judged: a call the system gave up on cost its hook
    m_call.swallowed = swallowed;
    // A copy or a spare's call passes what another installation decides on.
    if (!swallowed && m_call.keyState != 0 && !m_call.untouched) {
        m_systemDown[m_call.keyState] = !m_call.up;
        m_downAsRead[m_call.keyState] = false;
    }
    // Calls of either hook offered meanwhile waited as long; the spares go in once it is over.
    if (nowUs >= m_call.enteredUs + 2 * platform::kRealTimeGrainUs)
        stoodStill(nowUs - m_call.enteredUs, nowUs - m_call.enteredUs, nowUs);
}

inline CallDecision InputOrder::beginCall(const HookCall& call)
{
    const HookKind kind = call.facts.kind;
    // Our own probe is told before anything else looks at the event.
    const ProbeEvent probe = call.probeTag != 0 ? m_chain.probeOf(kind, call.probeTag) : ProbeEvent::None;
    callBegan(call.facts, probe != ProbeEvent::None);
    // Nearly every call: the user's input or another program's, with nothing of ours out, nothing
    // deferred and the chain as it was.
    if (!call.returns && probe == ProbeEvent::None && !m_chain.routing() && !deferring()) {
        CallDecision decision;
        if (call.facts.origin == CallOrigin::User) {
            m_chain.userEventMet(m_call.arrivedTick);
            m_doubts.userEvent(kind, m_call.arrivedTick, true);
        } else {
            m_doubts.injectedEvent(call.facts.tickMs);
        }
        decision.action = call.marked ? CallAction::PassAsOwn
                          : call.record.user ? CallAction::HandleAsUser
                                             : CallAction::HandleAsAnother;
        return decision;
    }
    return decideCall(call, probe);
}

// ---- Inline: every event of every batch goes through these.

inline std::size_t ReturnRing::bucketOf(const ReturnSignature& s)
{
    const std::uint64_t key = s.extraInfo ^ (std::uint64_t(s.what) << 32) ^ s.detail;
    return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 52); // 12 bits: kBuckets
}

inline bool ReturnRing::push(const ReturnSignature& sent)
{
    if (m_count == kCapacity)
        return false;
    m_sent[(m_head + m_count) % kCapacity] = sent;
    ++m_count;
    ++m_unstamped;
    ++m_inBucket[bucketOf(sent)];
    countPress(sent, 1);
    return true;
}

inline void InputOrder::ownSent(const INPUT& input)
{
    // The engine's own output goes unremembered past its ring's bound: input after it may then
    // pass ahead of it.
    ReturnSignature signature = signatureOfSent(input);
    signature.sequence = m_sent;
    if (m_ownOut.push(signature))
        ++m_sent;
    else
        countUnordered();
}

inline void InputOrder::fill(QueuedBatch& entry, const core::OutputBatch& batch, const QueuedRecord& record)
{
    entry.batch.assign(batch);
    recordAs(entry, record);
}

inline void InputOrder::recordAs(QueuedBatch& entry, const QueuedRecord& record)
{
    // The contexts are two whole records; a mapping's batch sent while nobody observes never
    // reads them, and copying them in and out was a good part of the queue's cost.
    entry.hasContexts = record.contexts != nullptr;
    if (entry.hasContexts)
        entry.contexts = record.contexts->save();
    entry.step = record.step;
    entry.captureFlags = record.captureFlags;
    entry.barrier = 0;
}

inline void InputOrder::popFront()
{
    m_head = (m_head + 1) % kOutputQueueSize;
    --m_count;
    if (m_barrierAt == 0)
        m_barrierGone = true;
    if (m_barrierAt >= 0)
        --m_barrierAt;
}

template <typename Each>
void InputOrder::forEachQueued(Each&& each) const
{
    for (std::uint32_t n = 0; n < m_count; ++n) {
        const core::OutputBatch& batch = queuedBatch(n);
        for (std::uint64_t i = 0; i < batch.count; ++i) {
            const core::OutputEvent& event = batch.events[i];
            each(event, event.resend == core::kEngineOutput || m_heldBack.at(std::size_t(event.resend) - 1).tracked);
        }
    }
}

template <typename Keep>
void InputOrder::filterQueue(Keep&& keep)
{
    std::uint32_t kept = 0;
    for (std::uint32_t n = 0; n < m_count; ++n) {
        QueuedBatch& entry = at(n);
        if (!keep(entry))
            continue;
        if (kept != n)
            at(kept) = entry;
        ++kept;
    }
    m_count = kept;
}

template <typename Keep>
void InputOrder::dropMacroWork(Keep&& keep)
{
    ++m_resets;
    filterQueue([&](QueuedBatch& entry) {
        if (!isMappingBatch(entry.batch)) {
            std::uint64_t left = 0;
            for (std::uint64_t i = 0; i < entry.batch.count; ++i) {
                if (keep(entry.batch.events[i]))
                    entry.batch.events[left++] = entry.batch.events[i];
            }
            entry.batch.count = left;
            entry.batch.clearOperation();
        }
        entry.barrier = 0; // the triggers were released before
        return !entry.batch.empty();
    });
    m_barriers = 0;
    m_barrierAt = -1;
    m_barrierGone = false;
}

template <typename Each>
void InputOrder::forEachHeldBack(Each&& each) const
{
    for (std::uint32_t n = 0; n < m_count; ++n) {
        const core::OutputBatch& batch = queuedBatch(n);
        for (std::uint64_t i = 0; i < batch.count; ++i) {
            if (batch.events[i].resend == core::kEngineOutput)
                continue;
            const std::size_t slot = std::size_t(batch.events[i].resend) - 1;
            if (m_heldBack.at(slot).used)
                each(batch.events[i], slot);
        }
    }
}

} // namespace vorna::windows
