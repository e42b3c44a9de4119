// This program's own installations of the two low-level hooks in the system's chain, and how a
// doubt about one is settled. The system drops a hook silently once it gave up on a call to it,
// and hooks of other programs installed later sit ahead of ours; a hook put back goes in ahead of
// them all. So a doubt never puts a hook back by itself: a spare goes in ahead of the installation
// that serves its kind, passes everything on, and this program sends a probe of that kind through
// it, marked as all its output: a press and release of a key no keyboard or layout has, or two
// pointer moves of no distance. The system carries one event at a time through the whole chain,
// so when the spare meets the probe's second event the first has been everywhere:
// - the installation that serves its kind had it: that one is there, it swallowed its own probe
//   (no window sees one), and the spare goes, nothing moved;
// - it did not, and the system shows the probe arrived (the key down in its key state; for the
//   mouse, the spare meeting the second move): that one is gone, the spare serves from then on,
//   and once the system confirms the loss as the old one comes out, the kind is recovered before
//   its next event is handled;
// - neither (a hook between swallowed the probe): the doubt stays, and a later probe asks again.
// A wrong doubt costs one probe, a right one costs no user event, and this program stays behind
// every hook installed after it unless the system really dropped its own.
//
// Facts in: a call through an installation (with what its event is to a probe), a doubt, an
// installation put in or taken out, the time; decisions out: what the call is to do, the kinds to
// put a spare in for, the probes to send, the installations to take out, the kinds to recover.
// Plain fixed tables, hook thread only.
#pragma once

#include "engine/hook_thread/order/order_terms.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vorna::windows {

// Installations of one kind that may be in the chain at once, each with a hook procedure of its
// own, so that a call tells which one it came through. Past it the oldest but the one serving
// goes at the next put-back.
inline constexpr std::size_t kHookProcedures = 8;

// A probe is taken for lost (a hook ahead swallowed it, or the spare went too), and a new spare and
// probe ask again, once an event of the user's that came after it reached us without it having
// settled; or, where nothing comes, after this long (input ahead of it in the stream, behind slow
// hooks, may take seconds to pass).
inline constexpr std::uint64_t kProbeLostMs = 10000;
// A probe a hook between swallowed is asked again after this long.
inline constexpr std::uint64_t kProbeAgainMs = 250;

// What a call's event is to the probes of its kind.
enum class ProbeEvent : std::uint8_t {
    None,    // not a probe of ours
    Current, // an event of the probe now out
    Stale,   // an event of an earlier probe of ours
};

// What a call through one of our installations is to do, for the chain.
enum class CallRoute : std::uint8_t {
    Serve, // an event this program has not seen: handled as any
    // A spare's call, or an older installation's copy of an event a newer one served: passed on.
    PassUntouched,
    // A recovery of its kind comes first: the event is sent again unhandled and handled when it
    // comes back, after the recovery.
    Defer,
    SwallowProbe, // our own probe, met by the installation that serves its kind
    PassProbe,    // our own probe whose key is down at the system: its release goes on
};

class HookChain {
public:
    HookChain();

    // ---- Calls
    // Whether calls must ask route(): more than one installation of a kind is in, a spare is to
    // go in, a probe is due or out, or a recovery is due. Otherwise every call serves.
    bool routing() const { return m_routing != 0; }
    // What the probes of `kind` make of an event of ours with `tag` (its scan code, or a move's
    // time stamp).
    ProbeEvent probeOf(HookKind kind, std::uint32_t tag) const;
    // A call through `procedure` of `kind`; for a probe's event, which one (`second`: its release,
    // or the second move), with the system's key state for the keyboard probe's key.
    CallRoute route(HookKind kind, std::uint8_t procedure, ProbeEvent probe, bool second, const SystemKeyState* keys);
    // A call of ours met an event of the user's that arrived at `arrivedTick`: a probe sent before
    // then has passed every hook of ours it was to meet.
    void userEventMet(std::uint64_t arrivedTick)
    {
        if (m_probesOut != 0 && arrivedTick > m_oldestOutTick)
            streamPastProbes(arrivedTick);
    }
    // The installation under `procedure` (below kHookProcedures): its number, from 1 in the order
    // they went in (0: none), and when it went in (no call through it was offered before).
    struct Placed {
        std::uint32_t number;
        std::uint64_t installedUs;
    };
    Placed placed(HookKind kind, std::uint8_t procedure) const
    {
        const Installation& in = m_installed[std::size_t(kind)][procedure];
        return Placed{in.number, in.installedUs};
    }
    std::uint32_t numberOf(HookKind kind, std::uint8_t procedure) const
    {
        return m_installed[std::size_t(kind)][procedure % kHookProcedures].number;
    }
    // Whether the installation numbered `number` may have been given up on to this program's cost:
    // it serves its kind, or is the spare a probe is out through.
    bool mattersIfGivenUp(HookKind kind, std::uint32_t number) const;

    // ---- Doubts
    // The installation that serves `kind`, or the spare its probe is out through, may be gone, by
    // what happened until `asOfUs` (real time): a spare goes in and a probe through it asks,
    // unless a probe sent after that, or still to be sent, asks already.
    void doubt(HookKind kind, std::uint64_t asOfUs);
    // The key state shows what no call of ours passed: a doubt as above, unless one is being asked
    // already, which answers this too; where the probe finds nothing gone, the key state is taken as
    // it is (takeKeyStateCleared).
    void doubtByKeyState(HookKind kind, std::uint64_t nowUs);
    // The same by a tick (`asOfTick`: input that arrived then tells), for what raw input and the
    // system's last input witness.
    void doubtSince(HookKind kind, std::uint64_t asOfTick);
    // Whether a spare is to go in for `kind`, or its probe is due or out.
    bool probing(HookKind kind) const
    {
        const Probe& probe = m_probe[std::size_t(kind)];
        return probe.due || probe.out || (m_putBack & hookBit(kind)) != 0;
    }
    // Whether a doubt about `kind` is still being asked: as probing, or a probe a hook between
    // swallowed is to ask again.
    bool asking(HookKind kind) const { return probing(kind) || m_probe[std::size_t(kind)].againTick != 0; }
    // Kinds doubted by the key state whose probe found nothing gone (once each).
    std::uint8_t takeKeyStateCleared() { return std::exchange(m_keyStateCleared, std::uint8_t(0)); }

    // ---- Putting a spare in and taking installations out (outside any hook call)
    // Kinds a spare is to go in for now.
    std::uint8_t takePutBacks() { return std::exchange(m_putBack, std::uint8_t(0)); }
    // The procedure the next installation of `kind` goes in with; where every one is in use, the
    // oldest but the serving one goes first: `makeRoom` receives it, which the thread takes out
    // (hookTakenOut) before it puts the new one in; else -1.
    std::uint8_t procedureForPutBack(HookKind kind, int& makeRoom);
    // A spare of `kind` went in under `procedure` at `installedUs` (read before it did): a probe
    // is to be sent through it (probeTag, probeSent).
    void hookPutIn(HookKind kind, std::uint8_t procedure, std::uint64_t installedUs);
    // Kinds whose probe is to be sent now.
    std::uint8_t probesDue() const
    {
        return std::uint8_t((m_probe[0].due ? hookBit(HookKind::Keyboard) : 0) | (m_probe[1].due ? hookBit(HookKind::Mouse) : 0));
    }
    // The tag the probe of `kind` goes out with, given the tick (a move's time stamp must be one no
    // other event of ours carries).
    std::uint32_t probeTag(HookKind kind, std::uint64_t tickMs);
    // It went out at `tickMs` and `nowUs`.
    void probeSent(HookKind kind, std::uint64_t tickMs, std::uint64_t nowUs);
    // Keyboard probes' tags start here, so that two copies of the program tell their probes apart.
    void setProbeSeed(std::uint32_t seed) { m_serial = seed; }
    // Procedures of `kind` (bits) whose installations the thread takes out now.
    std::uint16_t toTakeOut(HookKind kind) const { return m_takeOut[std::size_t(kind)]; }
    // The installation under `procedure` is out; `wasGone`: the system had removed it already.
    // True where it served its kind when a probe showed it gone: input went by unseen, and the
    // kind is recovered (takeRecoveries).
    bool hookTakenOut(HookKind kind, std::uint8_t procedure, bool wasGone);
    // Kinds to recover now (each once).
    std::uint8_t takeRecoveries() { return std::exchange(m_recover, std::uint8_t(0)); }
    // Whether a recovery is due, or will be once what served before goes: an event handled now
    // would come before it.
    bool recoveryAhead() const;
    // Whether the installation that served `kind` was shown gone and its input is still to be
    // recovered (its keys' releases may have gone by unseen).
    bool mayHaveMissed(HookKind kind) const;
    // Whether the installation numbered `number` of `kind` is in.
    bool inChain(HookKind kind, std::uint32_t number) const;
    // Procedures of `kind` with an installation in, and the one that serves it.
    std::uint16_t installed(HookKind kind) const;
    std::uint8_t servingProcedure(HookKind kind) const { return m_server[std::size_t(kind)]; }
    // Whether work waits for the thread once the call it is in is over (never without routing()).
    bool workDue() const { return (m_takeOut[0] | m_takeOut[1] | m_recover | m_putBack | probesDue()) != 0; }

    // ---- Time
    // The thread's tick: a probe out too long is lost, and one swallowed between is asked again.
    void timePassed(std::uint64_t tickMs);
    // The next tick the thread must look at the time for the probes, or 0.
    std::uint64_t nextDeadline() const;

private:
    struct Installation {
        std::uint64_t installedUs = 0;
        std::uint32_t number = 0; // 0: the procedure is free
        bool spare = false;    // passes everything on until its probe settles
        bool passedOn = false; // a newer one serves its kind: what reaches it is a copy
        bool risk = false;     // served its kind when a probe showed it gone
    };
    static_assert(sizeof(Installation) == 16, "two words: each call looks one up");
    struct Probe {
        bool due = false;    // its spare is in, and it is still to be sent
        bool out = false;    // sent, and not settled
        std::uint32_t spare = 0;
        std::uint32_t tag = 0;
        std::uint64_t sentTick = 0;
        std::uint64_t sentUs = 0;
        std::uint64_t againTick = 0; // swallowed between: asked again from then (0: not)
        bool keyState = false;       // raised by the key state
        std::uint8_t movesAtSpare = 0;
    };
    static constexpr std::size_t kTagsKept = 16;

    Installation& at(std::size_t kind, std::size_t procedure) { return m_installed[kind][procedure]; }
    void choose(std::size_t kind, std::size_t procedure);
    // The probe showed what serves `kind` there: the spares go.
    void settlePresent(std::size_t kind);
    // It showed that one gone: the spare under `procedure` serves from now on.
    void settleGone(std::size_t kind, std::size_t procedure);
    void updateRouting();
    void streamPastProbes(std::uint64_t arrivedTick);

    std::array<std::array<Installation, kHookProcedures>, 2> m_installed{};
    std::array<std::uint8_t, 2> m_server{};
    std::uint32_t m_installations = 0;
    std::array<std::uint16_t, 2> m_takeOut{};
    std::uint8_t m_putBack = 0;
    std::uint8_t m_recover = 0;
    std::uint8_t m_keyStateCleared = 0;
    std::uint8_t m_keyStateDoubt = 0; // kinds doubted by the key state, for the next probe
    std::uint8_t m_routing = 0;
    std::uint8_t m_probesOut = 0;       // kinds with a probe out
    std::uint64_t m_oldestOutTick = 0;  // when the older of those went out
    std::array<Probe, 2> m_probe{};
    // Tags of the probes sent last, newest at m_tagsNext - 1: an event of one is ours.
    std::array<std::array<std::uint32_t, kTagsKept>, 2> m_tags{};
    std::array<std::uint32_t, 2> m_tagsNext{};
    std::uint32_t m_serial = 0;
};

} // namespace vorna::windows
