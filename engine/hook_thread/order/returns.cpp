/*
 * Implements the fixed ring of sent-event signatures and the pair of rings that matches events
 * returning through the hooks against them. Entries leave a ring only from its front through
 * popFront, which keeps the bucket counts, the unseen count, the press counts and the unstamped
 * tail in step. Returns stamps both rings with send ticks, takes the earlier-sent of the two
 * candidate matches and gives up everything sent before it in the other ring. timePassed clears
 * both rings once nothing has moved for kLostReturnMs.
 */
#include "engine/hook_thread/order/returns.h"

namespace vorna::windows {

void ReturnRing::popFront()
{
    if (m_sent[m_head].unseen)
        --m_unseen;
    --m_inBucket[bucketOf(m_sent[m_head])];
    countPress(m_sent[m_head], -1);
    m_head = (m_head + 1) % kCapacity;
    --m_count;
    // Unstamped entries are the newest, at the tail, so popping the oldest lowers their count only
    // when the ring shrinks below it.
    m_unstamped = std::min(m_unstamped, m_count);
}

std::size_t ReturnRing::find(const ReturnSignature& back) const
{
    // A zero bucket count proves no entry can match, so the linear scan runs only on a possible
    // hit.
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
    // Pops place+1 entries, the match and every older one; for example, place 2 takes the third
    // entry and loses two.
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
    // Starts at the first unstamped entry: with 5 entries and 2 unstamped, it stamps places 3 and
    // 4.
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

// ---- Returns

void Returns::sentBy(std::uint64_t tickMs)
{
    m_own.stamp(tickMs);
    m_held.stamp(tickMs);
    m_lastSendTick = tickMs;
}

bool Returns::take(const ReturnSignature& back, ReturnSignature& sent, std::size_t& lost)
{
    // Of what it may be in either ring, the one sent first comes back first, and everything sent
    // before it in the other ring is back or lost.
    lost = 0;
    const std::size_t own = m_own.find(back);
    const std::size_t held = m_held.find(back);
    if (own == ReturnRing::kNone && held == ReturnRing::kNone)
        return false;
    // Both rings draw sequences from the one counter m_sent, so the smaller sequence is the
    // earlier send.
    const bool takeOwn =
        held == ReturnRing::kNone || (own != ReturnRing::kNone && m_own.at(own).sequence < m_held.at(held).sequence);
    if (takeOwn) {
        m_own.takeAt(own, sent, lost);
        lost += m_held.dropSentBefore(sent.sequence);
    } else {
        m_held.takeAt(held, sent, lost);
        lost += m_own.dropSentBefore(sent.sequence);
    }
    return true;
}

std::size_t Returns::timePassed(std::uint64_t tickMs)
{
    // Stamping sets m_lastSendTick to now, so sends not yet stamped restart the wait here rather
    // than being cleared.
    if (sentSinceStamped())
        sentBy(tickMs);
    if (expecting() && tickMs >= std::max(m_lastCallTick, m_lastSendTick) + kLostReturnMs)
        return clear();
    return 0;
}

bool Returns::releaseOut(std::uint16_t code) const
{
    const auto release = [code](const ReturnSignature& sent) {
        // Unseen entries are deferred input still to be handled, not releases of ours, so they
        // never count.
        return isRelease(sent) && !sent.unseen && keyStateCodeOf(sent) == code;
    };
    return m_own.holdsAny(release) || m_held.holdsAny(release);
}

bool Returns::keyOut(std::uint16_t code) const
{
    const auto ofThisKey = [code](const ReturnSignature& sent) { return keyStateCodeOf(sent) == code; };
    return m_own.holdsAny(ofThisKey) || m_held.holdsAny(ofThisKey);
}

void Returns::deferredPressesOut(std::bitset<256>& codes) const
{
    // The predicate always returns false, so holdsAny visits every entry and serves as a for-each.
    m_held.holdsAny([&](const ReturnSignature& sent) {
        if (sent.unseen && !isRelease(sent))
            codes.set(keyStateCodeOf(sent));
        return false;
    });
}

} // namespace vorna::windows
