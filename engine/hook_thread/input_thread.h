// The hook thread of the input backend: its low-level hooks, its message loop and hidden window,
// event processing through the mapping engine, layers, pointer holds, wheel and cursor
// transforms, shortcut capture and the full reset. Everything here runs on that one thread
// except the few atomics and the handover buffer that the backend's public side touches.
// Nothing on this thread allocates, locks (but for the handover) or blocks inside a hook.
// One class in parts: input_thread.cpp (start-up, clock, teardown), input_thread_loop.cpp (the
// wait and posted messages), input_thread_events.cpp (an event through the engine, the full
// reset), input_thread_hooks.cpp (hook procedures, capture, hook recovery) and
// input_thread_pointer.cpp (wheel, cursor and pointer holds).
#pragma once

#include "core/macro.h"
#include "core/rules_snapshot.h"
#include "engine/hook_thread/backend_state.h"
#include "engine/hook_thread/hook_health.h"
#include "engine/hook_thread/order/input_order.h"
#include "engine/mapping/cursor_math.h"
#include "engine/mapping/key_capture.h"
#include "engine/mapping/latency_histogram.h"
#include "engine/mapping/layer_program.h"
#include "engine/mapping/layer_stacks.h"
#include "engine/mapping/rule_evaluation.h"
#include "engine/mapping/timed_slots.h"
#include "engine/mapping/wheel_math.h"
#include "engine/published/owned_counter.h"
#include "engine/mapping/engine_types.h"
#include "platform/real_time.h"
#include "platform/win32.h"

#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vorna::windows {

// Messages posted to the hook thread.
inline constexpr UINT kApplyMessage = 0x8047;
inline constexpr UINT kObservationMessage = 0x8048;
inline constexpr UINT kSoftResetMessage = 0x8049;
inline constexpr UINT kActionResultMessage = 0x804A;
inline constexpr UINT kCaptureMessage = 0x804B;
// The agent's look at the hooks found input no hook of ours served; lParam: the 32-bit tick it
// arrived at.
inline constexpr UINT kHookHealthMessage = 0x804C;

inline constexpr uint64_t kKeyboardHookDevice = 2;
inline constexpr uint64_t kMouseHookDevice = 1;

inline constexpr int kPointerHoldCapacity = 8;
// Physical state of an input found held by a key-state scan and not seen by the hooks since.
inline constexpr uint8_t kPhysicalSeeded = 2;
inline constexpr int kWheelRuleBank = 256;
inline constexpr int kModifierStates = 16;

// The latest GetTickCount64 time up to now with the low 32 bits `tick` (GetLastInputInfo's and a
// message's time come round every 49.7 days).
inline uint64_t tickOf(DWORD tick)
{
    const uint64_t now = GetTickCount64();
    const uint32_t age = uint32_t(now) - uint32_t(tick);
    return now >= age ? now - age : 0;
}

// A configuration handed from the main thread to the hook thread.
struct PendingConfiguration {
    core::RulesSnapshot snapshot;
    uint64_t generation = 0;
    std::array<core::Macro, core::kMaxMacros> macros{};
    LayerProgram layers;
};

// What a key-state scan found held by the user: keys by keyboard hook slot (virtual key, 256
// numpad Enter), mouse buttons by number 1-5.
struct HeldInputs {
    bool keys[257] = {};
    bool buttons[6] = {};
};

struct PointerHold {
    uint64_t device = 0;
    core::InputId input = 0;
    uint8_t mode = 0; // core::PointerMode
};

// Wheel and cursor bookkeeping of the pointer path.
struct PointerState {
    // Wheel units not yet making a notch, per wheel rule id, modifier state and axis; and the
    // (rule, modifier state) rows that took units since the last clear, so that a layer change
    // clears those rows instead of all 32 KB.
    int32_t notches[kWheelRuleBank][kModifierStates][2] = {};
    uint16_t notchRows[kWheelRuleBank * kModifierStates];
    uint16_t notchRowCount = 0;
    std::bitset<kWheelRuleBank * kModifierStates> notchRowListed;
    WheelRemainders wheel[kModifierStates];
    int64_t cursorRemainderX;
    int64_t cursorRemainderY;
    int64_t scrollRemainderX;
    int64_t scrollRemainderY;
    POINT last;
    bool lastValid;
    int64_t physicalDx, physicalDy;      // since the last pointer record
    int64_t programDx, programDy;        // of our own cursor moves
    uint64_t programMoves;
    uint64_t wheelOutput[5];             // per wheel direction 1-4, units sent for motion
    ObservationRecord context;           // of the current pointer activity
    uint64_t lastRecordNs;
};

class InputThread final : public LayerStepper, public SystemKeyState {
public:
    InputThread();
    ~InputThread();
    InputThread(const InputThread&) = delete;
    InputThread& operator=(const InputThread&) = delete;

    // ---- the engine's own state (mapping engine, macro player, slots, rings, output side)
    BackendState m_state;

    // ---- shared with the public side (atomics, or guarded by m_handoverMutex)
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_observationRequested{false};
    std::atomic<uint8_t> m_stopReason{0};
    std::atomic<uint64_t> m_appliedGeneration{0};
    std::atomic<uint64_t> m_inputEvents{0};
    std::atomic<uint64_t> m_suppressed{0};
    std::atomic<uint64_t> m_latencyBuckets[kLatencyBucketCount] = {};
    std::atomic<uint64_t> m_latencySamples{0};
    std::atomic<uint64_t> m_latencyMaxNs{0};
    std::atomic<uint64_t> m_mouseHookTick{0};
    std::atomic<uint64_t> m_keyboardHookTick{0};
    std::atomic<uint64_t> m_hookRecoveries{0};
    std::atomic<uint64_t> m_probesSent{0}; // probes of our hooks sent so far (see HookChain)
    // The Unicode keys this program typed (its text actions), downs and ups, counted as they pass
    // the keyboard hook: a text sends its next step only once the one before has passed, so that
    // a press the user makes never waits in the input stream behind more than one step.
    std::atomic<uint64_t> m_textKeysPassed{0};
    // The system's hook time-out as it applies it, read off the hook path (at start, and by the
    // agent's health check) and given to the order keeping in the thread's loop.
    std::atomic<uint32_t> m_hookTimeoutMs{kDefaultHookTimeoutMs};
    std::atomic<uint64_t> m_lastHookRecoveryMs{0};
    std::atomic<uint32_t> m_hookRecoveryError{0};
    std::atomic<int32_t> m_hookThreadPriority{0};
    std::atomic<uint32_t> m_hookPriorityError{0};
    std::atomic<bool> m_preciseTimer{false};
    std::atomic<uint32_t> m_preciseTimerError{0};
    std::atomic<uint8_t> m_currentLayer{0};
    uint64_t m_hookTimeoutReadMs = 0;   // main thread only: when the time-out setting was last read
    uint64_t m_lastRecoveryRequest = 0; // main thread only: when the look last found input unseen
    std::atomic<bool> m_elevatedInFront{false}; // as the agent's look last saw it
    InputWatch m_hookWatch;             // main thread only
    std::thread m_thread;               // owned and joined by the public side

    std::mutex m_handoverMutex;
    std::condition_variable m_startCondition;
    PendingConfiguration m_pending; // guarded by m_handoverMutex
    bool m_pendingValid = false;    // guarded
    bool m_startSignalled = false;  // guarded
    bool m_startSucceeded = false;  // guarded

    // ---- hook thread only
    PendingConfiguration m_taken; // where a configuration is moved out of the handover buffer
    // By kind and procedure: the installations of our hooks in the chain (see HookChain). Written
    // by the hook thread only; others may read what it holds.
    std::array<std::array<std::atomic<HHOOK>, kHookProcedures>, 2> m_hooks{};
    HANDLE m_timer = nullptr;
    HWND m_window = nullptr;
    bool m_rawInputRegistered = false;
    bool m_sessionNotifyRegistered = false;
    bool m_sessionAvailable = true;
    bool m_hooksFailed = false;
    bool m_physicalDown[257] = {}; // what the keyboard hook last saw (256: numpad Enter); set by setPhysicalDown
    uint8_t m_modifiers = 0;       // the modifier bits of m_physicalDown
    bool m_seededDown[257] = {};   // found held by a key-state scan, not released since
    bool m_anySeeded = false;      // an input a key-state scan found held may still be taken as held
    // The inputs the key-state scans found held, until each is let go (m_seededCount of them).
    struct SeededInput {
        core::InputId input = 0;
        uint64_t device = 0;
        int16_t slot = -1;     // the keyboard slot, -1 for a button
        uint16_t keyState = 0; // the code the system's key state keeps it under
    };
    std::array<SeededInput, 257 + 5> m_seeded{};
    uint16_t m_seededCount = 0;
    bool m_panicSwallowed[256] = {};
    POINT m_lastInjectedCursor{};
    bool m_lastInjectedValid = false;
    KeyCapture m_capture;
    LayerStacks m_layerStacks;
    PointerHold m_pointerHolds[kPointerHoldCapacity];
    uint8_t m_pointerHoldCount = 0;
    PointerState m_pointer;
    uint64_t m_hookTickMs = 0; // GetTickCount64 as the running hook procedure read it; 0 outside one
    uint64_t m_hookCalls = 0;  // hook calls so far
    uint64_t m_heartbeatTickMs = 0; // the tick the hook heartbeat was last stamped at
    uint64_t m_busySinceUs = 0;       // real time the thread last looked for hook calls or waited for them
    uint64_t m_goneFound = 0;         // installations the system had removed, found as they came out
    HookRecord m_hookRecord;   // the record whose event may be held back; empty outside a hook

    // The state of the hook thread that runs now (the hook procedures find it through this).
    static thread_local InputThread* current;
    // The one state whose thread runs in this process.
    static std::atomic<InputThread*> activeBackend;

    // ---- the thread
    // Start-up, loop and teardown; `snapshot` is the thread's own copy.
    void run(const core::RulesSnapshot& snapshot);
    uint64_t nowNs() { return m_state.clock.nowNs(); }
    // GetTickCount64, read once per hook call: inside a hook procedure the reading it took.
    uint64_t tickMs() const { return m_hookTickMs != 0 ? m_hookTickMs : GetTickCount64(); }
    // Events stamp the hook heartbeat once per millisecond of the tick: a burst reads the
    // heartbeat clock once, not for every event.
    void stampHookHeartbeat()
    {
        if (m_state.journal)
            stampHeartbeat();
    }
    void stampHeartbeat();

    // ---- event processing
    bool processEvent(InputEvent event, bool useSlots, const core::CompiledRule* rule);
    // The hook's event would pass: while output of earlier input is still ahead of it in the
    // system's input stream, it is swallowed and sent again behind that output (true). Takes the
    // hook's record, so that the event is held back at most once and never behind its own output.
    bool holdBack(const InputEvent& event);
    // What a full reset does with hold-tap and double-press triggers still waiting for their
    // release or deadline: a fault or a stop cancels them; new rules keep them (see
    // engine::endResolvedSlots).
    enum class PendingTriggers : uint8_t { Cancel, Keep };
    void resetAll(uint8_t reason, PendingTriggers pending = PendingTriggers::Cancel);
    // After the hook of one kind lost input: only what the input of `device` holds is let go (its
    // undecided triggers, mappings, pointer holds and the run it started, and the keys or buttons
    // the output side holds for it); the other kind's goes on.
    void resetInputsOf(uint64_t device);
    // The one place where what the output side asks for becomes a full reset; false when it
    // reset.
    bool actOnOutput(OutputResult result);
    // Hands a batch to the output side; a refused batch resets everything (false).
    bool queue(const core::OutputBatch& batch);
    // The flush message: sends what the hooks queued.
    void flushOutput();
    void replayEngineResults(const engine::SlotUpdate& update);
    // Resolves the trigger slots that are due, or releases them all where the foreground moved;
    // inline where no slot is busy or was opened in a window, as for most events.
    void pumpScheduler(uint64_t now)
    {
        if (m_state.timedSlots.busy != 0 || m_state.slotWindow != 0)
            pumpSlots(now);
    }
    void pumpSlots(uint64_t now);
    void flushTimedSlots();
    // Carries out the steps the order keeping hands out on our installations, outside any hook
    // call (`work`: all that is due, or the teardown's), and counts the installations found gone.
    void carryOutHookWork(HookWork work = HookWork::Due);
    HookStepDone carryOut(const HookStep& step);
    // Each kind has an installation in (once the hooks are going: the one serving it).
    bool hooksInPlace() const;
    // After the hooks of `plan.lost` were shown gone: resynchronises as the order keeping planned.
    void recoverLostHooks(const RecoveryPlan& plan);
    // After a hook came back (`plan.lost`): what happened meanwhile was never seen, so
    // every output the engine holds is released and the held-input state of the lost hooks' kind
    // is read again as at start-up.
    void resynchronise(const RecoveryPlan& plan);
    void updateActive();
    void applyLayer();
    // The modifiers the user holds, by the keys the keyboard hook last saw (kept as they change).
    uint8_t modifierMask() const { return m_modifiers; }
    void setPhysicalDown(int slot, bool down);
    uint8_t computeModifierMask() const;
    void beginContext(const InputEvent& event, uint32_t ruleId);
    void recordInput(const InputEvent& event, bool swallowed);
    void observe(const ObservationRecord& record);
    void observeResult(uint8_t result);
    // Timed layers end on time: drops expired entries and moves to the layer now in force.
    void expireLayers(uint64_t now)
    {
        if (m_layerStacks.temporaryCount != 0)
            dropExpiredLayers(now);
    }
    void dropExpiredLayers(uint64_t now);

    // ---- wheel, cursor and pointer
    bool processWheel(InputEvent event, int32_t delta);
    bool processMouseMove(POINT position, DWORD flags);
    const core::MotionSettings& currentMotion() const;
    void resetPointer();
    void reportPointer();
    void reportWheelOutput();

    // ---- hooks and capture
    // Each installation of a hook has a procedure of its own (two, used in turn), so that a call
    // tells whether it came through a hook or the one replacing it.
    template <int Procedure>
    static LRESULT CALLBACK keyboardHookAt(int code, WPARAM wParam, LPARAM lParam)
    {
        return keyboardHookProc(Procedure, code, wParam, lParam);
    }
    template <int Procedure>
    static LRESULT CALLBACK mouseHookAt(int code, WPARAM wParam, LPARAM lParam)
    {
        return mouseHookProc(Procedure, code, wParam, lParam);
    }
    static HOOKPROC hookProcedure(HookKind kind, int procedure);
    static LRESULT keyboardHookProc(int procedure, int code, WPARAM wParam, LPARAM lParam);
    static LRESULT mouseHookProc(int procedure, int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void onCaptureMessage(HWND forWindow);
    // The keyboard hook slot under which a key the key state reports as `code` was last seen:
    // the key state has one code for both Enter keys and, with NumLock off, for a keypad key
    // and its navigation key.
    uint32_t slotInEvents(uint32_t code) const;
    void beginCapture(HWND forWindow);
    void updateCapture();
    // A release of an input found held by a key-state scan reached the system, sent by whoever:
    // the input is no longer the user's, and the engine's hold of it ends (`slot`: its keyboard
    // slot, -1 for a button).
    void seededInputLetGo(uint64_t device, core::InputId input, int slot);
    // At the start of a hook call, while inputs found held by a scan are taken as held: each the
    // system shows up is let go (tickMs: the tick the call read).
    void letGoOfSeededInputsShownUp(uint64_t tickMs);
    // Facts for the order keeping: a hook call began (and what to do with its event); it answered;
    // the thread runs its own code again.
    CallDecision beginCall(HookCall& call);
    void callAnswered(bool swallowed);
    // Returns whether hook steps wait.
    bool threadRan();
    // The thread's own time away from its hooks, measured by what it can show: a stand-still near
    // the time-out puts both kinds in doubt (InputOrder::stoodStill).
    // Away from its hooks in its own code (a long flush, or stopped), or inside a retrieval but
    // not in a hook call: a call offered meanwhile waited all that time.
    void noteBusySince(uint64_t nowUs)
    {
        if (m_busySinceUs != 0 && nowUs >= m_busySinceUs + 2 * platform::kRealTimeGrainUs)
            m_state.order.stoodStill(nowUs - m_busySinceUs, nowUs - m_busySinceUs, nowUs);
    }
    // A pass of the loop, once the messages waiting were read: the facts gathered since the last
    // one, and a look at what reached the system where `look`.
    PassAnswer passed(bool look);
    // Facts for the next pass: raw input of a physical key that arrived at `tick` (at most one per
    // message read), and the oldest input the agent's look found gone by every hook of ours.
    void noteRawKey(uint64_t tick)
    {
        if (m_rawKeyCount < m_rawKeyTicks.size())
            m_rawKeyTicks[m_rawKeyCount++] = tick;
    }
    std::array<uint64_t, 64> m_rawKeyTicks{};
    std::size_t m_rawKeyCount = 0;
    uint64_t m_unseenSinceTick = 0;
    // PeekMessageW with the facts around it.
    bool nextMessage(MSG& message);
    // The same, only to serve a hook call that waits, leaving posted messages where they are.
    void serveWaitingCalls();
    // The system's key state, for the order keeping's calls in doubt.
    bool down(std::uint16_t code) const override;
    // Takes the latest observation request. Done by every hook call before it looks at the
    // event, not only when the posted message arrives: the session runs a pending hook call
    // before posted messages, and an event injected right after the agent said it observes
    // must be recorded.
    void takeObservationRequest() { m_state.observing = m_observationRequested.load(std::memory_order_acquire); }

    // ---- a macro's layer step, from the output side
    bool stepLayer(uint8_t layer) override;

private:
    bool startUp(const core::RulesSnapshot& snapshot);
    void loop();
    bool waitForWork();
    void handleMessage(const MSG& message);
    void takePendingSnapshot();
    void cancelPendingTriggers();
    void softReset();
    void stepMacro(uint64_t now);
    void teardown();
    void readHeldInputs(HeldInputs& held, const std::bitset<256>& releasesOnTheirWay) const;
    // Takes what the key state shows held as the user's own: keys and, or, buttons.
    void seedHeldInputs(const HeldInputs& held, uint64_t now, bool keys = true, bool buttons = true);
    bool heldByAgent(core::InputId input) const;
    void loadConfiguration(const core::RulesSnapshot& snapshot);
    void setFailure(uint8_t reason, uint32_t error);
    void signalStart(bool succeeded);
    void countLatency(uint64_t eventTime);
    void recordPhysical(const InputEvent& event);
    // The journal's physical mark of an input (for the watchdog: down means the user's press has
    // reached the system, so that the user's own release lets it go).
    void journalPhysical(core::InputId input, bool down);
    // Before the hooks go: what they held back goes out, in order.
    void drainHeldBack();
    // A press of another input: double presses still waiting for their second press are single
    // presses, typed before it.
    void settleDoubles(const InputEvent& press);
    // An event of another input while triggers are undecided waits for their outcomes.
    void holdBehindPendingTriggers(const InputEvent& event);
    void applyLayerOperation(const InputEvent& event, const engine::EvaluationResult& result,
                             const core::CompiledRule* rule);
    void applyPointerHold(const InputEvent& event, uint8_t mode);
    // `user`: the user's own input; anything else is another program's, never mapped.
    bool keyboardEvent(const KBDLLHOOKSTRUCT& key, WPARAM message, bool user);
    bool mouseEvent(const MSLLHOOKSTRUCT& mouse, WPARAM message, bool user);
    bool takenByCapture(const InputEvent& event);
    bool wheelRule(InputEvent& event, const core::CompiledRule& rule, int32_t delta);
    bool wheelMotion(InputEvent& event, int32_t delta);
    bool scrollByMotion(int32_t dx, int32_t dy);
    uint8_t pointerModeBits() const;
    void clearNotches();
    bool movePointer(int32_t dx, int32_t dy, uint8_t modes);
};

// Inline: the hook path runs them for every event the user makes. Each hook procedure has the
// beginning of its call in itself, so that what it knows of its own kind shapes the code.
[[gnu::always_inline]] inline CallDecision InputThread::beginCall(HookCall& call)
{
    call.facts.nowUs = steadyMicros();
    noteBusySince(call.facts.nowUs);
    ++m_hookCalls;
    const CallDecision decision = m_state.order.beginCall(call);
    if (decision.action != CallAction::PassUntouched) {
        takeObservationRequest();
        // The last call an installation of ours served, for the agent's look at the hooks.
        (call.facts.kind == HookKind::Keyboard ? m_keyboardHookTick : m_mouseHookTick)
            .store(call.facts.tickMs, std::memory_order_release);
    }
    if (decision.pressReached != 0)
        m_state.output.pressReachedSystem(decision.pressReached, decision.pressReachedSystem);
    if (m_anySeeded)
        letGoOfSeededInputsShownUp(call.facts.tickMs);
    return decision;
}

inline void InputThread::recordPhysical(const InputEvent& event)
{
    const bool down = event.phase != core::kPhaseUp;
    const int index = inputIndex(event.input);
    if (!down && index >= 0 && m_state.heldState.physical(index) == 0 && !core::isWheelInput(event.input))
        m_state.order.pressWentByUnseen();
    m_state.heldState.setPhysical(index, down ? 1 : 0);
    engine::trackHeld(m_state.engine, event);
    journalPhysical(event.input, down);
}

inline void InputThread::journalPhysical(core::InputId input, bool down)
{
    if (m_state.journal)
        m_state.output.journalPhysical(input, down);
}

} // namespace vorna::windows
