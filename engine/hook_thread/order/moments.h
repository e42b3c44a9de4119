// What the hook thread and the output side say to the order keeping at each of its moments, and
// what it answers (InputOrder): a hook call's facts and the decision for its event, the steps on
// our installations and how each went, a pass of the loop, a send and its report, the triggers'
// moments, a reset and what it did, the stop.
#pragma once

#include "core/input_id.h"
#include "engine/hook_thread/order/call_judge.h"
#include "engine/hook_thread/order/held_back_store.h"
#include "engine/hook_thread/order/order_terms.h"
#include "engine/hook_thread/order/output_queue.h"
#include "engine/hook_thread/order/sent_input.h"
#include "engine/mapping/output_batch.h"

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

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

// What becomes of an event a hook call would let pass (InputOrder::wouldPass).
enum class Passage : std::uint8_t { Pass, Hold, Drop };

// What a recovery does, as the order keeping plans it: the kinds that missed input, whose held
// inputs are read again and whose engine state is reset (both kinds: all of it); and the keys
// whose release of ours is on its way, queued or sent and not through the whole chain: the key
// state still shows them down, and they are never the user's. What the output side holds is its
// own to tell.
struct RecoveryPlan {
    std::uint8_t lost = 0;                // bits of hookBit
    std::bitset<256> releasesOnTheirWay; // by key-state code
};

// What the thread does next to our installations, outside any hook call, as the order keeping
// hands it out (InputOrder::nextHookStep); the thread reports each one done (hookStepDone).
struct HookStep {
    enum class Kind : std::uint8_t {
        None,       // nothing more this time
        TakeOut,    // the installation of `hook` under `procedure` goes (say whether it was gone)
        LetGo,      // an up, as this program's own, for each key and button of `codes`: presses the
                    // engine swallowed and the system passed on anyway
        Recover,    // carry out `recovery`: what the lost kinds' input held is let go and read again
        PutIn,      // a spare of `hook` goes in under `procedure` (say when, and whether it went in)
        ServeCalls, // the calls waiting at older installations are served before any probe goes
        SendProbe,  // the probe of `hook` goes out with `tag` (say whether it went)
    };
    Kind kind = Kind::None;
    HookKind hook = HookKind::Keyboard;
    std::uint8_t procedure = 0;
    RecoveryPlan recovery;
    std::uint32_t tag = 0;
    std::uint64_t tickMs = 0;    // the tick it was handed out at
    std::bitset<256> codes;      // by key-state code
};

// How a step went.
struct HookStepDone {
    bool ok = true;             // PutIn, SendProbe: it went in, or out
    bool wasGone = false;       // TakeOut: the system had removed it already
    std::uint64_t tickMs = 0;   // TakeOut: the tick after it went
    std::uint64_t nowUs = 0;    // PutIn: read before it went in (no call of it was offered before);
                                // SendProbe: as it went out
};

// Which steps the thread takes.
enum class HookWork : std::uint8_t {
    Due,      // everything due
    Stopping, // no spare goes in and no probe out any more
    Teardown, // the hooks go: every installation but the one serving each kind
};

// The facts of one pass of the thread's loop, once the messages waiting were read.
struct LoopPass {
    std::uint64_t tickMs = 0;
    std::uint64_t nowUs = 0;
    std::uint32_t hookTimeoutMs = 0;       // the system's setting as read (0: as it was)
    const std::uint64_t* rawKeys = nullptr; // ticks of raw input of physical keys since the last pass
    std::size_t rawKeyCount = 0;
    // The agent's look at the hooks: input that arrived then went by every installation of ours
    // unseen (0: none).
    std::uint64_t unseenSinceTick = 0;
    // Every message waiting was read: the system is looked at (its last input, 0 unread; whether an
    // elevated window is in front, whose input no hook of ours sees).
    bool look = false;
    std::uint64_t lastInputTick = 0;
    bool elevated = false;
};

struct PassAnswer {
    bool hookWorkDue = false; // steps wait (nextHookStep)
    bool deferring = false;   // the user's input deferred is still to come back
};

// What the thread's next wait is to mind.
struct NextWait {
    bool awaiting = false;       // output queued or out, or a trigger undecided: look in often
    std::uint64_t deadlineTick = 0; // wake by then (0: no deadline)
};

// The batch a flush sends next (InputOrder::nextBatch).
struct NextBatch {
    QueuedBatch* entry = nullptr; // taken off the queue; null when it is empty or its head waits
    bool waits = false;           // the head waits for an undecided trigger's outcome
};

// A held-back event whose turn to go out came (InputOrder::depart).
struct HeldBackTurn {
    Leave leave = Leave::Skip;
    Departure departure;   // its entry, where it left the store
    bool pressOut = false; // PassedOn: a user's press of its key, sent again, is still out
};

// What the output side reports of its sending (InputOrder::sent).
struct SendReport {
    enum class Kind : std::uint8_t {
        Own,            // the engine's own event went out as `input`
        HeldBack,       // the held-back event of `departure` went out
        HeldBackFailed, // it could not be sent
        Stopped,        // the batch taken stopped at `from`: what is left of it goes back to the head
        FlushEnded,     // a flush ended: everything sent so far is in the system's stream by `tickMs`
    };
    Kind kind = Kind::Own;
    const INPUT* input = nullptr;
    Departure departure;
    const core::OutputBatch* batch = nullptr;
    std::uint64_t from = 0;
    std::uint64_t tickMs = 0; // a reading of the tick taken after the flush

    static SendReport own(const INPUT& input)
    {
        SendReport report;
        report.input = &input;
        return report;
    }
    static SendReport heldBack(const Departure& departure, bool sent)
    {
        SendReport report;
        report.kind = sent ? Kind::HeldBack : Kind::HeldBackFailed;
        report.departure = departure;
        return report;
    }
    static SendReport stopped(const core::OutputBatch& batch, std::uint64_t from)
    {
        SendReport report;
        report.kind = Kind::Stopped;
        report.batch = &batch;
        report.from = from;
        return report;
    }
    static SendReport flushEnded(std::uint64_t tickMs)
    {
        SendReport report;
        report.kind = Kind::FlushEnded;
        report.tickMs = tickMs;
        return report;
    }
};

// Where the hooks stand as the thread stops (InputOrder::stop).
enum class HooksStop : std::uint8_t {
    Going, // about to go: nothing will judge what waits any more
    Gone,  // gone: what is still out may be overtaken by input that now passes them directly
};

// A moment of the triggers not yet decided (hold-tap, double press), whose outcomes keep places in
// the queue for what arrives meanwhile (InputOrder::triggers).
struct TriggerMoment {
    enum class Kind : std::uint8_t {
        InputArrived,  // input other than these triggers' own keys arrived while they are undecided
        OutcomeBegins, // the trigger of `slot` is decided: its outcome is replayed
        OutcomeEnds,   // the outcome was replayed
        LetGo,         // the triggers of `which` (bits by slot) were let go without an outcome
    };
    Kind kind = Kind::LetGo;
    const PendingTrigger* triggers = nullptr;
    std::size_t count = 0;
    std::uint8_t slot = 0;
    std::uint32_t which = ~0u;

    static TriggerMoment inputArrived(const PendingTrigger* triggers, std::size_t count)
    {
        TriggerMoment moment;
        moment.kind = Kind::InputArrived;
        moment.triggers = triggers;
        moment.count = count;
        return moment;
    }
    static TriggerMoment outcomeBegins(std::uint8_t slot)
    {
        TriggerMoment moment;
        moment.kind = Kind::OutcomeBegins;
        moment.slot = slot;
        return moment;
    }
    static TriggerMoment outcomeEnds()
    {
        TriggerMoment moment;
        moment.kind = Kind::OutcomeEnds;
        return moment;
    }
    // All of them, and any outcome being replayed, where `which` is ~0.
    static TriggerMoment letGo(std::uint32_t which = ~0u)
    {
        TriggerMoment moment;
        moment.which = which;
        return moment;
    }
};

struct TriggerAnswer {
    bool placed = false; // OutcomeBegins: the outcome takes its place (false: it goes as any output)
    bool wakes = false;  // the queue holds work the thread must be woken for
};

// A reset of what waits to go out (InputOrder::reset).
struct QueueReset {
    enum class Kind : std::uint8_t {
        Engine, // a reset of the engine: the queue keeps what `keeps` says; the rest of the batch
                // being sent (`inFlight` from `from` on) counts as queued ahead, recorded as `rest`
        Soft,   // macro work goes but the releases of keys the output side holds; a mapping's
                // output and held-back events stay where they are, however many
        Purge,  // a macro run's batches keep only the releases of keys the output side holds and
                // an awaited operation's cancel
    };
    Kind kind = Kind::Engine;
    ResetKeeps keeps = ResetKeeps::HeldBack;
    const core::OutputBatch* inFlight = nullptr;
    std::uint64_t from = 0;
    QueuedRecord rest{};
};

struct ResetDone {
    bool wakes = false;
    // How many resets ran so far (a purge is none): work that a reset must cut short keeps the
    // count from before it and compares.
    std::uint64_t resets = 0;
};

} // namespace vorna::windows
