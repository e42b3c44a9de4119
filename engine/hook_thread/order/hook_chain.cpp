/*
 * Keeps, for the keyboard and the mouse hook, a table of up to kHookProcedures installations,
 * which one serves, and the state of one probe, and turns facts from the hook thread into
 * decisions. A doubt sets a put-back bit, and the thread then calls procedureForPutBack and
 * hookPutIn, which make a probe due. Next come probeTag and probeSent, after which route() meets
 * the probe's events and settles the chain as present or gone. Settling marks installations for
 * take-out through choose(), and hookTakenOut clears them and may flag a recovery. Each change
 * ends in updateRouting(), which caches whether calls must consult route() at all.
 */
#include "engine/hook_thread/order/hook_chain.h"

#include <algorithm>
#include <bit>

namespace vorna::windows {

// m_server starts at 0 for both kinds, so procedure 0 serves: the keyboard gets number 1, the
// mouse number 2, and m_installations ends at 2.
HookChain::HookChain()
{
    // The hooks put in at start, through procedure 0: each the only one of its kind, serving it.
    for (std::size_t kind = 0; kind < 2; ++kind)
        m_installed[kind][0].number = ++m_installations;
}

bool HookChain::mattersIfGivenUp(HookKind kind, std::uint32_t number) const
{
    const std::size_t k = std::size_t(kind);
    // Number 0 marks a free procedure, so it never matters.
    if (number == 0)
        return false;
    if (m_installed[k][m_server[k]].number == number)
        return true;
    const Probe& probe = m_probe[k];
    // A spare counts only while its probe is due or out; once settled, it is just a copy-passer.
    return (probe.due || probe.out) && probe.spare == number;
}

ProbeEvent HookChain::probeOf(HookKind kind, std::uint32_t tag) const
{
    const std::size_t k = std::size_t(kind);
    // Current holds only while the probe is out; its tag stays in m_tags after settling, so later
    // copies of the same event read Stale.
    if (m_probe[k].out && m_probe[k].tag == tag)
        return ProbeEvent::Current;
    const auto& tags = m_tags[k];
    // Zero-filled ring slots would otherwise make tag 0 match, hence the explicit check.
    return std::find(tags.begin(), tags.end(), tag) != tags.end() && tag != 0 ? ProbeEvent::Stale : ProbeEvent::None;
}

CallRoute HookChain::route(HookKind kind, std::uint8_t procedure, ProbeEvent probe, bool second,
                           const SystemKeyState* keys)
{
    const std::size_t k = std::size_t(kind);
    // The procedure is reduced modulo the table size, so 9 is read as 1.
    const std::size_t p = procedure % kHookProcedures;
    const Installation& through = m_installed[k][p];
    if (through.number == 0)
        return CallRoute::PassUntouched; // out already: what still comes through it goes on
    if (probe == ProbeEvent::None) {
        // The serving installation handles user events; a spare or an installation passed on only
        // forwards what reaches it.
        if (through.spare || through.passedOn)
            return CallRoute::PassUntouched;
        // A recovery pending for either kind defers every unhandled event, so none is handled
        // ahead of the recovery.
        return recoveryAhead() ? CallRoute::Defer : CallRoute::Serve;
    }
    Probe& out = m_probe[k];
    if (p == m_server[k]) {
        // What serves its kind met the probe: it is there, and keeps it from every window. A
        // release whose press reached the system (an earlier probe's, past a lost hook) goes on.
        if (probe == ProbeEvent::Current)
            settlePresent(k);
        if (kind == HookKind::Keyboard && second && keys != nullptr && keys->down(kProbeKey))
            return CallRoute::PassProbe;
        return CallRoute::SwallowProbe;
    }
    // Only the spare the current probe went through judges it; every other installation forwards
    // probe events.
    if (probe != ProbeEvent::Current || through.number != out.spare)
        return CallRoute::PassUntouched;
    // For the mouse the caller's `second` is replaced by a count at the spare: the first move
    // gives 1 and passes, the second gives 2 and decides.
    if (kind == HookKind::Mouse)
        second = ++out.movesAtSpare >= 2;
    if (!second)
        return CallRoute::PassUntouched;
    // The first event has passed every hook: what serves the kind never had it. Where it reached
    // the system, that one is gone; where it did not, a hook between kept it, and a later probe
    // asks again. A move leaves nothing to read: the second one met here is all there is.
    if (kind == HookKind::Mouse || (keys != nullptr && keys->down(kProbeKey))) {
        settleGone(k, p);
        return CallRoute::PassProbe;
    }
    // The probe is no longer out but the spare stays in; timePassed makes the probe due again 250
    // ms after it was sent if that spare is still in.
    out.out = false;
    out.againTick = out.sentTick + kProbeAgainMs;
    updateRouting();
    return CallRoute::PassUntouched;
}

void HookChain::doubtByKeyState(HookKind kind, std::uint64_t nowUs)
{
    Probe& probe = m_probe[std::size_t(kind)];
    // A probe already due or out answers the key-state doubt too, and it reports this through
    // m_keyStateCleared if it finds the chain present; otherwise the mark waits for the next
    // hookPutIn.
    if (probe.due || probe.out)
        probe.keyState = true;
    else
        m_keyStateDoubt |= hookBit(kind);
    if (!probing(kind))
        doubt(kind, nowUs);
}

void HookChain::doubt(HookKind kind, std::uint64_t asOfUs)
{
    const std::size_t k = std::size_t(kind);
    const Probe& probe = m_probe[k];
    // A probe that goes out after what raised the doubt shows the chain as it is since.
    if (probe.due || (probe.out && probe.sentUs >= asOfUs) || (m_putBack & hookBit(kind)) != 0)
        return;
    m_putBack |= hookBit(kind);
    updateRouting();
}

void HookChain::doubtSince(HookKind kind, std::uint64_t asOfTick)
{
    const Probe& probe = m_probe[std::size_t(kind)];
    // With millisecond ticks the test is strict: a probe sent in the same tick as the witnessed
    // input is not taken as later than it.
    if (probe.due || (probe.out && probe.sentTick > asOfTick) || (m_putBack & hookBit(kind)) != 0)
        return;
    m_putBack |= hookBit(kind);
    updateRouting();
}

bool HookChain::inChain(HookKind kind, std::uint32_t number) const
{
    const auto& installed = m_installed[std::size_t(kind)];
    return number != 0 &&
           std::any_of(installed.begin(), installed.end(), [&](const Installation& in) { return in.number == number; });
}

std::uint8_t HookChain::procedureForPutBack(HookKind kind, int& makeRoom)
{
    const std::size_t k = std::size_t(kind);
    makeRoom = -1;
    // kHookProcedures stands for "none found yet"; a free procedure, lowest index first, is
    // returned before any eviction.
    std::size_t oldest = kHookProcedures;
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        if (m_installed[k][p].number == 0)
            return std::uint8_t(p);
        // The serving procedure is never evicted; of the rest, the smallest number is the oldest.
        if (p != m_server[k] && (oldest == kHookProcedures || m_installed[k][p].number < m_installed[k][oldest].number))
            oldest = p;
    }
    // The evicted procedure is marked for take-out here, and the thread must call hookTakenOut
    // before it reuses the procedure.
    choose(k, oldest);
    makeRoom = int(oldest);
    return std::uint8_t(oldest);
}

void HookChain::hookPutIn(HookKind kind, std::uint8_t procedure, std::uint64_t installedUs)
{
    const std::size_t k = std::size_t(kind);
    Installation& fresh = m_installed[k][procedure % kHookProcedures];
    fresh = Installation{};
    fresh.number = ++m_installations;
    fresh.installedUs = installedUs;
    fresh.spare = true;
    Probe& probe = m_probe[k];
    // Resetting the whole probe drops any pending againTick or earlier spare, so only the newest
    // spare is asked.
    probe = Probe{};
    probe.due = true;
    probe.spare = fresh.number;
    probe.keyState = (m_keyStateDoubt & hookBit(kind)) != 0;
    m_keyStateDoubt &= std::uint8_t(~hookBit(kind));
    updateRouting();
}

std::uint32_t HookChain::probeTag(HookKind kind, std::uint64_t tickMs)
{
    const std::size_t k = std::size_t(kind);
    std::uint32_t tag = 0;
    if (kind == HookKind::Keyboard) {
        // A scan code of its own, never 0.
        m_serial = (m_serial % 0xFFFF) + 1;
        tag = m_serial;
    } else {
        // A time stamp half the tick's round away from now: the system stamps nothing of ours so.
        tag = std::uint32_t(tickMs) ^ 0x80000000u;
        // This is the newest tag in the ring, at index (next + 15) % 16; bumping past it keeps two
        // probes sent in one tick apart.
        const std::uint32_t last = m_tags[k][(m_tagsNext[k] + kTagsKept - 1) % kTagsKept];
        if (tag == last || tag == 0)
            tag = last + 1;
    }
    m_probe[k].tag = tag;
    // The ring keeps the last 16 tags, overwriting the oldest.
    m_tags[k][m_tagsNext[k]++ % kTagsKept] = tag;
    return tag;
}

void HookChain::probeSent(HookKind kind, std::uint64_t tickMs, std::uint64_t nowUs)
{
    Probe& probe = m_probe[std::size_t(kind)];
    probe.due = false;
    probe.out = true;
    probe.sentTick = tickMs;
    probe.sentUs = nowUs;
    probe.againTick = 0;
    // A resend starts the mouse move count afresh and cancels any pending ask-again.
    probe.movesAtSpare = 0;
    updateRouting();
}

void HookChain::settlePresent(std::size_t kind)
{
    Probe& probe = m_probe[kind];
    if (probe.keyState)
        m_keyStateCleared |= std::uint8_t(1u << kind);
    probe.out = probe.due = false;
    probe.againTick = 0;
    // Every spare still in is marked for take-out; the serving installation stays.
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        if (at(kind, p).number != 0 && at(kind, p).spare)
            choose(kind, p);
    }
    updateRouting();
}

void HookChain::settleGone(std::size_t kind, std::size_t procedure)
{
    // The old server is left in the table with risk set, so a later hookTakenOut with wasGone
    // reports the missed input.
    Installation& old = at(kind, m_server[kind]);
    old.risk = true;
    old.passedOn = true;
    at(kind, procedure).spare = false;
    m_server[kind] = std::uint8_t(procedure);
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        // Every other installation, the old server included, is marked for take-out.
        if (p != procedure && at(kind, p).number != 0)
            choose(kind, p);
    }
    m_probe[kind].out = m_probe[kind].due = false;
    m_probe[kind].againTick = 0;
    updateRouting();
}

void HookChain::choose(std::size_t kind, std::size_t procedure)
{
    // One bit per procedure; eight procedures fit the 16 bits.
    m_takeOut[kind] = std::uint16_t(m_takeOut[kind] | 1u << procedure);
    at(kind, procedure).passedOn = true;
    updateRouting();
}

bool HookChain::hookTakenOut(HookKind kind, std::uint8_t procedure, bool wasGone)
{
    const std::size_t k = std::size_t(kind);
    const std::size_t p = procedure % kHookProcedures;
    // Only a risky installation that the system had already removed counts as missed; if this
    // program takes it out itself, there is no recovery.
    const bool missed = wasGone && m_installed[k][p].risk;
    m_installed[k][p] = Installation{};
    m_takeOut[k] = std::uint16_t(m_takeOut[k] & ~(1u << p));
    if (missed)
        m_recover |= hookBit(kind);
    updateRouting();
    return missed;
}

bool HookChain::mayHaveMissed(HookKind kind) const
{
    const std::size_t k = std::size_t(kind);
    if ((m_recover & hookBit(kind)) != 0)
        return true;
    // A risky installation still in means recovery is pending even before its take-out sets
    // m_recover.
    return std::any_of(m_installed[k].begin(), m_installed[k].end(),
                       [](const Installation& in) { return in.number != 0 && in.risk; });
}

bool HookChain::recoveryAhead() const
{
    return mayHaveMissed(HookKind::Keyboard) || mayHaveMissed(HookKind::Mouse);
}

std::uint16_t HookChain::installed(HookKind kind) const
{
    std::uint16_t procedures = 0;
    for (std::size_t p = 0; p < kHookProcedures; ++p) {
        if (m_installed[std::size_t(kind)][p].number != 0)
            procedures = std::uint16_t(procedures | 1u << p);
    }
    return procedures;
}

void HookChain::timePassed(std::uint64_t tickMs)
{
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        Probe& probe = m_probe[std::size_t(kind)];
        if (probe.out && tickMs >= probe.sentTick + kProbeLostMs) {
            // Lost ahead of the spare, or with it: a new spare asks.
            probe.out = false;
            // The maximal asOfUs ensures the just-cleared probe cannot count as newer, so a
            // put-back follows unless one is already pending.
            doubt(kind, ~std::uint64_t(0));
        } else if (probe.againTick != 0 && tickMs >= probe.againTick) {
            // Through the same spare, while it is in.
            probe.againTick = 0;
            // The spare must still be in and still a spare; if not, a fresh doubt starts over with
            // a new spare.
            const bool spareIn = std::any_of(m_installed[std::size_t(kind)].begin(), m_installed[std::size_t(kind)].end(),
                                             [&](const Installation& in) { return in.number == probe.spare && in.spare; });
            if (spareIn)
                probe.due = true;
            else
                doubt(kind, ~std::uint64_t(0));
        }
    }
    updateRouting();
}

std::uint64_t HookChain::nextDeadline() const
{
    std::uint64_t next = 0;
    for (const Probe& probe : m_probe) {
        // An out probe's deadline is its loss time; otherwise it is the ask-again tick, where 0
        // means none.
        const std::uint64_t due = probe.out ? probe.sentTick + kProbeLostMs : probe.againTick;
        if (due != 0 && (next == 0 || due < next))
            next = due;
    }
    return next;
}

void HookChain::streamPastProbes(std::uint64_t arrivedTick)
{
    for (const HookKind kind : {HookKind::Keyboard, HookKind::Mouse}) {
        Probe& probe = m_probe[std::size_t(kind)];
        // A user event that arrived strictly after the probe was sent passed every hook without
        // the probe having settled, so the probe is taken as lost.
        if (probe.out && arrivedTick > probe.sentTick) {
            probe.out = false;
            doubt(kind, ~std::uint64_t(0));
        }
    }
    updateRouting();
}

void HookChain::updateRouting()
{
    std::uint8_t routing = std::uint8_t(m_putBack | m_recover | probesDue());
    m_probesOut = 0;
    // With no probe out this stays at the maximum, so userEventMet never triggers.
    m_oldestOutTick = ~std::uint64_t(0);
    for (std::size_t kind = 0; kind < 2; ++kind) {
        if (m_probe[kind].out) {
            m_probesOut |= std::uint8_t(1u << kind);
            m_oldestOutTick = std::min(m_oldestOutTick, m_probe[kind].sentTick);
        }
    }
    for (std::size_t kind = 0; kind < 2; ++kind) {
        // More than one installation in means calls may be copies, an out probe means its events
        // must be recognised, and pending take-outs mean passed-on installations still get calls.
        if (std::popcount(unsigned(installed(HookKind(kind)))) > 1 || m_probe[kind].out || m_takeOut[kind] != 0)
            routing |= std::uint8_t(1u << kind);
    }
    m_routing = routing;
}

} // namespace vorna::windows
