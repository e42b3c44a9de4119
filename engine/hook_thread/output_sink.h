// The output side: everything the engine wants the system to see leaves through here. A batch
// is sent at once when that is safe (not inside a hook, nothing queued) or queued in the order
// keeping's queue (input_order.h) and sent when the hook thread flushes. Each event becomes one
// marked INPUT and one SendInput call, so that the side knows exactly which keys it holds down;
// it mirrors that into the held-key block and the safety journal and builds the
// release-everything batch of a reset. Wheel output, absolute cursor moves and a macro's
// operations go out here too. What may go, and when, is the order keeping's to say; this side
// sends what it is given, reports each result, and never resets the backend itself: its
// operations answer what the thread must reset (OutputResult).
#pragma once

#include "core/input_id.h"
#include "engine/hook_thread/order/order_view.h"
#include "engine/mapping/output_batch.h"
#include "engine/published/held_state.h"
#include "engine/published/observation_context.h"
#include "engine/published/observation_record.h"
#include "platform/win32.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

struct BackendState;

inline constexpr UINT kFlushMessage = 0x804D;
// The Win32 error a cursor move reports when there is no usable screen, clip rectangle or
// monitor to move on.
inline constexpr DWORD kBadScreenError = ERROR_INVALID_PARAMETER;

using OutputFunction = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);

inline constexpr std::uint64_t kPageOwnerToken = 1002; // presses of Page Up/Down for the wheel

// The most a flush sends before the thread looks for hook calls again: a flood held back must not
// keep a call waiting for the system's time-out, which costs the hook. The rest goes at once after.
inline constexpr std::uint32_t kEventsPerFlush = 256;

// What an output operation leaves to the hook thread. The output side never resets the backend
// itself (the full reset owns far more than the output): it stops where it is and says why, and
// the thread runs the reset in one place. When both are set, the repeated reset comes first.
struct OutputResult {
    bool failed = false;   // something was refused or not sent: reset (reason 6)
    bool resetRan = false; // a reset ran while sending: reset again with the last reason, so
                           // that what went out after its releases goes up too
    bool ok() const { return !failed && !resetRan; }
    explicit operator bool() const { return ok(); }
    OutputResult& operator|=(const OutputResult& other)
    {
        failed = failed || other.failed;
        resetRan = resetRan || other.resetRan;
        return *this;
    }
};

// The one call the output side still makes into the hook thread. A macro's layer step swaps the
// rules in force and clears the thread's pointer and wheel state, and it must be in force before
// the run goes on, since the run's next batch may be sent within the same call.
class LayerStepper {
public:
    // Base layer := layer and temporary layers dropped, then the current layer recomputed;
    // false (nothing but the recomputation) without a layer program or with a layer above 9.
    virtual bool stepLayer(std::uint8_t layer) = 0;

protected:
    ~LayerStepper() = default;
};

struct HeldOutput {
    core::InputId input = 0;
    std::uint8_t held = 0; // a down was sent and no up since
};

class OutputSink {
public:
    explicit OutputSink(BackendState& state);

    // Accepts a batch: sends it now or queues it. Past the queue's places it goes out where it is,
    // ahead of what waits (counted). Fails only when something it sends is refused.
    OutputResult enqueue(const core::OutputBatch& batch);
    // Sends one batch event by event, then carries out its operation. A held-back event whose hook
    // call is not judged yet stops it there (what is left waits; see waited()). A failed event
    // never stops the rest. Fails unless all was sent.
    OutputResult flush(const core::OutputBatch& batch);
    // The hook thread's flush: sends queued batches (at most 64 per call) as far as the order
    // keeping lets them go. A batch that does not go out ends it with the batch's observation
    // contexts still current, so that the reset reports in them; the caller keeps its own contexts
    // around the call.
    OutputResult onFlushMessage();
    // A macro stop held back until the reset that its releases asked for has sent its own
    // releases; the thread calls this once that reset ran.
    void reportHeldBackStop()
    {
        if (m_stopHeldBack)
            reportStop();
    }
    // Asks the hook thread to flush (its loop flushes on every turn anyway; this makes it turn).
    void wake();

    // The event a hook is handling would pass (InputOrder::wouldPass): held back, it is queued to
    // be sent again behind what is queued now, and until a held-back release goes out the journal
    // marks its key as the agent's.
    Passage wouldPass(const HookRecord& record, core::InputId input, core::InputId system, std::uint8_t phase,
                      bool mayHold)
    {
        const bool queueWasEmpty = m_order.view().queued() == 0;
        core::InputId trackedRelease = 0;
        const Passage passage = m_order.wouldPass(record, input, system, phase, mayHold, trackedRelease);
        if (passage == Passage::Hold)
            heldBack(queueWasEmpty, trackedRelease);
        return passage;
    }
    // A user's press held back has reached the system (it came back, or the system passed it on
    // itself): the key it holds there is the user's own again.
    void pressReachedSystem(core::InputId input, core::InputId system);
    // The journal's physical mark of an input (for the watchdog: down means the user's press has
    // reached the system, so that the user's own release lets it go).
    void journalPhysical(core::InputId input, bool down);
    // Who is to let go of `input`, whose event the order keeping deferred or had back (a dead
    // agent's watchdog releases what the journal marks as the agent's): a press out unhandled may
    // reach the system meanwhile, so its key is the agent's until it is back and handled; a
    // release out means the user let go while the key is down at the system until the release is
    // sent.
    // `input` gives the key's input, worked out only where there is a change.
    template <typename Input>
    void deferredKey(DeferredKey change, const Input& input)
    {
        if (change != DeferredKey::None)
            changeDeferredKey(change, input());
    }
    // Whether the user's release of `input` is out unhandled: its key is down at the system until it
    // is sent, and the agent's to let go, never the user's.
    bool releaseDeferred(core::InputId input) const
    {
        const int index = inputIndex(input);
        return index >= 0 && m_releasesDeferred.test(std::size_t(index));
    }
    // Nothing deferred is left to come back: a press the system passed on itself never comes back
    // to be handled, and its key is no longer the agent's.
    void deferralsOver()
    {
        if (m_deferralsMarked)
            unmarkDeferrals();
    }

    // Wheel output of the pointer path: `amount` wheel units (signed, up or right positive) as
    // wheel events, or as Page Up/Down taps; fails when it needs more than 32 events.
    OutputResult emitWheel(bool horizontal, std::int64_t amount, bool pages);
    // Moves the cursor to `target` clamped into the clip rectangle and its monitor; `actual` is
    // the point really set, `error` the Win32 error of a failure.
    bool moveCursorAbsolute(POINT target, POINT& actual, DWORD& error);
    // A probe of our hook of `kind` (see HookChain), marked as ours, in one SendInput so that no
    // other input comes between its two events: the probe's key pressed and let go with `tag` as its
    // scan code, or two moves by nothing with `tag` as their time stamp. False where it could not be
    // sent.
    bool sendProbe(HookKind kind, std::uint32_t tag);

    // The INPUT record of one event, with the marker; false for what cannot be sent.
    static bool buildKeyInput(const core::OutputEvent& event, INPUT& input);
    // An up for every key and button this side holds once what is queued has gone out, except
    // those the user holds physically.
    core::OutputBatch buildReleaseAll();
    // The same for the keys (`inputClass` keyboard) or the buttons only, and only those that no
    // mapping or source of the engine still holds: what the input of one kind held, after a loss
    // of its hook, goes up; what the other kind's input holds stays.
    core::OutputBatch buildReleasesOfClass(std::uint8_t inputClass);
    // Before the hooks go: an up for every key whose press this side sent again for the user and
    // that has not come back; its release may reach the system ahead of it once the hooks are gone.
    core::OutputBatch buildReleasesOfPressesOut();
    // An up for each key or button (by key-state code) sent as this side's own, whoever holds it.
    core::OutputBatch buildReleasesOfKeyStates(const std::bitset<256>& codes);
    // Whether a down for `input` is still to be sent (the rest of the batch being sent, or queued)
    // and not followed by its up.
    bool isPendingDown(core::InputId input) const
    {
        return (m_inFlight.batch != nullptr || m_order.view().queued() != 0) && downStillToGo(input);
    }
    // Whether an up for `input` is in the batch being sent; what is queued or out the order keeping
    // tells (RecoveryPlan). Until it is sent the key state shows the key down as this side left it.
    bool releaseInFlight(core::InputId input) const;
    // Forgets that this side holds `input`; returns the journal mark it had.
    std::uint32_t clearHeld(core::InputId input);
    // A key the user released while a mapping still holds it: the system still sees it down,
    // so this side takes it over and the mapping's later up is sent.
    void markHeld(core::InputId input);
    // Drops what the macro player queued (every batch with an owner token: it runs one macro at
    // a time) but the ups of keys this side holds and an awaited operation's cancel.
    void purgeQueue();
    // The queue for a soft reset: macro work goes but the ups of keys this side holds; a mapping's
    // output and held-back input stay where they are.
    void keepQueueForSoftReset();
    // The queue for a reset of the engine (see ResetKeeps): what stays goes out ahead of the
    // reset's releases, which let go of what it presses.
    void clearQueue(ResetKeeps keeps);
    void recordOutput(const core::OutputEvent& event, bool sent);
    void recordFailure(const core::OutputEvent& event, std::uint32_t error);

    bool held(core::InputId input) const;
    // How often the queue was purged of a macro run's work.
    std::uint64_t purges() const { return m_purges; }
    // Whether the last flush stopped at a held-back event whose call was not judged yet.
    bool waited() const { return m_waits; }

    // Resets within an event (see ResetDone): a reset in the middle of an event has already sent
    // its releases, so output from before it must not follow.
    std::uint64_t resetMark() const { return m_resets; }
    bool resetSince(std::uint64_t mark) const { return m_resets != mark; }

    // Set by the hook thread around it (and by tests and benchmarks that stand in for it).
    std::uint8_t inHook = 0;           // a low-level hook callback runs: queue, never send
    OutputFunction outputFunction = nullptr;
    std::uint32_t currentStep = 0;          // macro step shown in the records of what is sent
    std::uint16_t currentCaptureFlags = 0;

private:
    // Calls `each(input)` for every input this side will hold once what is queued has gone out.
    template <typename Each>
    void forEachHeldOnceQueuedIsOut(Each&& each);
    bool downStillToGo(core::InputId input) const;
    void reportStop();
    void heldBack(bool queueWasEmpty, core::InputId trackedRelease);
    bool sendEvent(const core::OutputEvent& event);
    bool sendHeldBack(const core::OutputEvent& event);
    static void restampAnothersMark(Departure& departure, INPUT& input);
    // Sends a batch or queues it where the order keeping places it (InputOrder::place).
    OutputResult send(const core::OutputBatch& batch, bool mayGoNow);
    // Sends up to `batches` queued batches, and up to `events` of their events, from the head;
    // `waits` says the head waits (for a trigger's outcome or a hook call's judgement).
    OutputResult sendQueued(std::size_t batches, std::uint32_t events, bool& waits);
    static constexpr std::uint32_t kAllOfIt = ~std::uint32_t(0);
    // How `batch` is recorded if it waits in the queue (see QueuedRecord).
    QueuedRecord queuedRecord(const core::OutputBatch& batch) const;
    // Sends one INPUT for `event` and keeps the held table and the journal; `index` is the
    // event's held-table index, or -1 for what is not kept there.
    bool transmit(const core::OutputEvent& event, int index, INPUT& input);
    OutputResult performOperation(const core::OutputBatch& batch);
    bool moveCursorBy(const core::OutputBatch& batch);
    bool dropForeignWindowRun(const core::OutputBatch& batch, OutputResult& result);
    std::uint32_t setJournalMark(core::InputId input, std::uint32_t value);
    void changeDeferredKey(DeferredKey change, core::InputId input);
    // Runs a reset of the queue; returns whether to wake.
    bool resetQueue(const QueueReset& reset);
    void releaseDeferredSent(const HeldBackStore::Entry& entry);
    void unmarkDeferrals();
    // Whether sending `batch` may write a record: always while observing; otherwise only what is
    // not a mapping's batch writes one (to the always-open engine-event ring).
    bool mayRecord(const core::OutputBatch& batch) const;
    // Observing, and not sending a batch queued while nobody observed.
    bool recording() const;
    void observe(const ObservationRecord& record);
    OutputResult continueMacro(std::uint64_t token, bool ok);

    // The batch being sent, and its next event: what is left of it is still to go out.
    struct InFlight {
        const core::OutputBatch* batch = nullptr;
        std::uint64_t next = 0;
    };

    BackendState& m_state;
    InputOrder& m_order;
    std::uint64_t m_purges = 0;
    std::uint64_t m_resets = 0; // as the last reset counted them (ResetDone)
    std::uint8_t m_flushing = 0;
    bool m_sendingUnobserved = false;
    SavedContexts m_flushOuter{}; // the caller's contexts while a flush runs batches under theirs
    core::OutputBatch m_copy;     // a queued batch other than a mapping's, copied out to be sent
    std::array<HeldOutput, kInputIndexCount> m_heldOutputs{};
    InFlight m_inFlight;
    std::uint64_t m_stoppedAt = 0; // where the last flush stopped: the batch's count when it sent all
    bool m_waits = false;          // it stopped at a held-back event whose call is not judged yet
    bool m_spent = false;          // it stopped where the flush's budget ran out
    bool m_limited = false;        // the next flush sends a queued batch, under the budget
    std::uint32_t m_budget = 0;    // events the flush may still send
    ObservationRecord m_heldBackStop{};
    bool m_stopHeldBack = false;
    // By input index: the user's presses out unhandled, and releases out unsent, whose keys the
    // journal marks as the agent's.
    std::bitset<kInputIndexCount> m_pressesDeferred;
    std::bitset<kInputIndexCount> m_releasesDeferred;
    bool m_deferralsMarked = false;
};

} // namespace vorna::windows
