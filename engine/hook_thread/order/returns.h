// What this program sent and is still out: its own output, and input it held back and sent again,
// each waiting to come back through the hooks. Events come back in the order they were sent, so
// what comes back tells what will not: everything sent before it. What is out is given up as soon
// as it is known to be missing: something sent after it came back first, the user's own input
// arrived that came after it (the system stamps input as it arrives and takes it in that order),
// or nothing moved the stream for kLostReturnMs. Decides which returning event is which, and what
// is given up (returned as counts: the caller counts them as passed out of order). Plain fixed
// rings, hook thread only.
#pragma once

#include "engine/hook_thread/order/sent_input.h"
#include "engine/mapping/input_index.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

// What is out is given up when no hook call at all came for this long: nothing moves the stream.
inline constexpr std::uint64_t kLostReturnMs = 2000;

// Events sent and not yet seen come back through the hooks, oldest first. They come back in the
// order they were sent, so a returning event that matches a later entry means the earlier ones
// will not come back. A count per hash of what is out turns away at once an event that is none of
// them, so a search may cover the whole ring.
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

// Both kinds of what is out: one ring for this program's own output and one for held-back input
// sent again, so that what a hook ahead of ours swallows of the one never hides the other from the
// search; their numbers in sending order settle the one by the other.
class Returns {
public:
    // Whether anything sent is still out.
    bool expecting() const { return !m_own.empty() || !m_held.empty(); }
    std::size_t size() const { return m_own.size() + m_held.size(); }
    std::size_t heldBackOut() const { return m_held.size(); }
    // Deferred input sent and still to come back.
    std::size_t deferredOut() const { return m_held.unseen(); }

    // ---- Sending
    // The engine's own event went out as `input`; false where the ring is full (it goes
    // unremembered, and input after it may pass ahead of it).
    bool ownSent(const INPUT& input);
    // A held-back event went out; `again`: deferred input back that was deferred once more, so
    // that what was deferred after it and is still out follows it round again (see behind).
    void heldBackSent(ReturnSignature signature, bool again);

    // ---- The stream
    // A hook call began at `tickMs`: everything sent so far is in the stream by then.
    void callBegan(std::uint64_t tickMs)
    {
        if (sentSinceStamped())
            sentBy(tickMs);
        m_lastCallTick = tickMs;
    }
    // Everything sent so far is in the system's stream by `tickMs`, a reading of the tick taken
    // after it was sent.
    void sentBy(std::uint64_t tickMs);
    bool sentSinceStamped() const { return m_own.unstamped() || m_held.unstamped(); }
    // The user's input that arrived at `arrivedTick` came: what was in the stream before it would
    // have come back ahead of it. Returns how many are given up.
    std::size_t userInputArrived(std::uint64_t arrivedTick)
    {
        return m_own.dropSentBeforeTick(arrivedTick) + m_held.dropSentBeforeTick(arrivedTick);
    }
    // An injected event came back through the hooks: true when it is one that was sent (own
    // output, or held-back input sent again), and `sent` then receives what it was sent as. The
    // two carry the same marker: what was sent first of all that it may be is what comes back.
    // `lost` receives how many sent before it are given up.
    bool take(const ReturnSignature& back, ReturnSignature& sent, std::size_t& lost);
    // Deferred input comes back in the order it went, so what comes back is handled as it comes;
    // but one deferred once more on its way back goes behind what was deferred after it and is
    // still out: deferred input back that was sent before that must go round again too.
    bool behind(std::uint64_t sequence) const { return sequence < m_followBelow; }
    // Everything out now follows the event just deferred once more.
    void allFollow() { m_followBelow = m_sent; }
    // The thread woke at `tickMs`: what stood out for too long is given up (returns how many).
    std::size_t timePassed(std::uint64_t tickMs);
    // When what is out is given up if nothing moves, or 0.
    std::uint64_t deadline() const
    {
        return expecting() ? std::max(m_lastCallTick, m_lastSendTick) + kLostReturnMs : 0;
    }
    // Forgets everything out; returns how many.
    std::size_t clear() { return m_own.clear() + m_held.clear(); }

    // ---- What is out
    // Whether a release of the key or button the key state keeps under `code` is out, not
    // counting deferred input (input yet to be handled, not a release of ours).
    bool releaseOut(std::uint16_t code) const;
    // Whether anything of that key is out: until it is back, the key state does not show it.
    bool keyOut(std::uint16_t code) const;
    // Whether a user's press of `system` (the key the system sees), sent again, is still out.
    bool pressOut(core::InputId system) const { return m_held.holdsPressOf(system); }
    // Calls `each(system)` for the key of every user's press sent again and still out whose
    // release was not sent after it.
    template <typename Each>
    void forEachPressOut(Each&& each) const
    {
        m_held.forEachPressWithoutRelease(each);
    }
    // Sets the key-state codes of deferred presses out in `codes`.
    void deferredPressesOut(std::bitset<256>& codes) const;

private:
    ReturnRing m_own;  // the engine's own output sent and not back
    ReturnRing m_held; // held-back events sent and not back
    std::uint64_t m_sent = 0; // everything sent, numbered in sending order
    std::uint64_t m_followBelow = 0;
    std::uint64_t m_lastCallTick = 0;
    std::uint64_t m_lastSendTick = 0;
};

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

inline bool Returns::ownSent(const INPUT& input)
{
    ReturnSignature signature = signatureOfSent(input);
    signature.sequence = m_sent;
    if (!m_own.push(signature))
        return false;
    ++m_sent;
    return true;
}

inline void Returns::heldBackSent(ReturnSignature signature, bool again)
{
    // Room was kept for it when it was held back.
    signature.sequence = m_sent++;
    if (again) // and what was deferred after it ahead of it in the queue
        m_followBelow = std::max(m_followBelow, signature.sequence);
    if (m_held.push(signature) && signature.unseen)
        m_held.countUnseen();
}

} // namespace vorna::windows
