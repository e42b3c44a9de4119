// The low-level keyboard and mouse hook procedures, the panic chord and shortcut capture. Each
// procedure recognises the program's own output before touching anything, and decides within
// the call whether the event passes on or is swallowed. Hooks that Windows dropped are
// put back here, outside any hook call, and what happened while they were gone is resynchronised.
#include "engine/hook_thread/input_thread.h"

#include "engine/mapping/hook_keys.h"
#include "engine/mapping/injection_marker.h"
#include "engine/mapping/supported_input.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace vorna::windows {

namespace {

// A hook procedure runs inside a step of the loop: it queues instead of sending, and puts back
// the observation contexts that the interrupted step was building.
// The tick the procedure read on entry serves everything the call does.
class HookScope {
public:
    HookScope(InputThread& thread, uint64_t tickMs)
        : m_output(thread.m_state.output), m_inHook(thread.m_state.output.inHook), m_contexts(thread.m_state.contexts),
          m_tick(thread.m_hookTickMs), m_outerTick(thread.m_hookTickMs), m_record(thread.m_hookRecord),
          m_outerRecord(thread.m_hookRecord)
    {
        m_output.inHook = 1;
        m_tick = tickMs;
        m_record = HookRecord{};
    }
    ~HookScope()
    {
        m_output.inHook = m_inHook;
        m_tick = m_outerTick;
        m_record = m_outerRecord;
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    OutputSink& m_output;
    uint8_t m_inHook;
    ObservationContextScope m_contexts;
    uint64_t& m_tick;
    uint64_t m_outerTick;
    HookRecord& m_record;
    HookRecord m_outerRecord;
};

// Button messages of the mouse hook; button 0: an X button, told apart by the high word.
struct ButtonMessage {
    WPARAM message;
    uint16_t button;
    uint8_t phase;
};

constexpr ButtonMessage kButtonMessages[] = {
    {WM_LBUTTONDOWN, 1, core::kPhaseDown}, {WM_LBUTTONUP, 1, core::kPhaseUp},
    {WM_RBUTTONDOWN, 2, core::kPhaseDown}, {WM_RBUTTONUP, 2, core::kPhaseUp},
    {WM_MBUTTONDOWN, 3, core::kPhaseDown}, {WM_MBUTTONUP, 3, core::kPhaseUp},
    {WM_XBUTTONDOWN, 0, core::kPhaseDown}, {WM_XBUTTONUP, 0, core::kPhaseUp},
};

// The input of a keyboard hook slot: a virtual key, or numpad Enter.
core::InputId slotInput(int slot)
{
    return slot == kNumpadEnterSlot
               ? core::makeInputId(core::kClassKeyboard, core::kKindExtendedScanCode, core::kNumpadEnterCode)
               : core::makeInputId(core::kClassKeyboard, core::kKindVirtualKey, uint16_t(slot));
}

// The physical-down slot of a key's hook record: numpad Enter's own, a keypad key with NumLock
// off by its keypad name, else its virtual key.
int keySlotOf(const KBDLLHOOKSTRUCT& key)
{
    const bool extended = (key.flags & LLKHF_EXTENDED) != 0;
    const uint32_t keypad = keypadKeyFor(key.scanCode, key.vkCode, extended);
    const uint32_t vk = keypad != 0 ? keypad : key.vkCode & 0xFF;
    return extended && vk == 13 ? kNumpadEnterSlot : int(vk);
}

// The button of a mouse hook's button message (0 for anything else).
core::InputId buttonInputOf(WPARAM message, DWORD mouseData)
{
    const uint16_t high = uint16_t(mouseData >> 16);
    for (const ButtonMessage& entry : kButtonMessages) {
        if (entry.message == message) {
            const uint16_t button = entry.button != 0 ? entry.button : high == XBUTTON1 ? 4 : high == XBUTTON2 ? 5 : 0;
            return button != 0 ? core::makeInputId(core::kClassMouseButton, core::kKindMouseButton, button) : 0;
        }
    }
    return 0;
}

bool isButtonRelease(WPARAM message)
{
    return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP || message == WM_XBUTTONUP;
}

InputEvent hookEvent(uint64_t device, core::InputId input, uint8_t phase, uint8_t origin, uint64_t time)
{
    InputEvent event;
    event.device = device;
    event.input = input;
    event.phase = phase;
    event.origin = origin;
    event.time = time;
    event.provider = 1;
    event.channel = 1;
    return event;
}

} // namespace

namespace {

template <std::size_t... Procedure>
constexpr std::array<std::array<HOOKPROC, kHookProcedures>, 2> hookProcedures(std::index_sequence<Procedure...>)
{
    return {{{&InputThread::keyboardHookAt<int(Procedure)>...}, {&InputThread::mouseHookAt<int(Procedure)>...}}};
}

} // namespace

HOOKPROC InputThread::hookProcedure(HookKind kind, int procedure)
{
    static constexpr auto kProcedures = hookProcedures(std::make_index_sequence<kHookProcedures>());
    return kProcedures[std::size_t(kind)][std::size_t(procedure) % kHookProcedures];
}

LRESULT InputThread::keyboardHookProc(int procedure, int code, WPARAM wParam, LPARAM lParam)
{
    InputThread* self = current;
    if (code != HC_ACTION || !self)
        return CallNextHookEx(nullptr, code, wParam, lParam);
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const uint64_t tick = GetTickCount64();
    const bool injected = (key.flags & LLKHF_INJECTED) != 0;
    const bool up = (key.flags & LLKHF_UP) != 0;
    HookCall call;
    call.facts = HookCallFacts{HookKind::Keyboard, injected ? CallOrigin::Injected : CallOrigin::User, key.time,
                               keyStateCodeOf(key), up, tick, 0, uint8_t(procedure)};
    call.record = HookRecord{&key, nullptr, wParam, !injected};
    if (injected) {
        call.returns = true;
        call.marked = isOwnInjection(uint64_t(key.dwExtraInfo), true);
        if (call.marked && key.vkCode == kProbeKey)
            call.probeTag = key.scanCode;
    }
    const CallDecision decision = self->beginCall(call);
    bool swallow = false;
    switch (decision.action) {
    case CallAction::PassUntouched:
        break;
    case CallAction::SwallowProbe:
        swallow = true;
        break;
    case CallAction::PassAsOwn:
        // A text this program types: a key of the user's that came before it has been seen.
        if (key.vkCode == VK_PACKET)
            addOwned(self->m_textKeysPassed);
        if (up && self->m_anySeeded) {
            // This program's own release of a key found held after a loss lets it go at the system.
            HookScope scope(*self, tick);
            self->seededInputLetGo(kKeyboardHookDevice, slotInput(keySlotOf(key)), keySlotOf(key));
        }
        break;
    case CallAction::Defer:
        swallow = true;
        self->m_state.output.deferredKey(decision.deferred, [&] { return slotInput(keySlotOf(key)); });
        break;
    case CallAction::HandleAsUser:
    case CallAction::HandleAsAnother: {
        HookScope scope(*self, tick);
        swallow = self->keyboardEvent(key, wParam, decision.action == CallAction::HandleAsUser);
        self->m_state.output.deferredKey(decision.deferred, [&] { return slotInput(keySlotOf(key)); });
        break;
    }
    }
    self->callAnswered(swallow);
    return swallow ? 1 : CallNextHookEx(nullptr, code, wParam, lParam);
}

bool InputThread::keyboardEvent(const KBDLLHOOKSTRUCT& key, WPARAM message, bool user)
{
    if (key.vkCode > 255)
        return false;
    const bool extended = (key.flags & LLKHF_EXTENDED) != 0;
    uint32_t vk = key.vkCode;
    const uint32_t keypad = keypadKeyFor(key.scanCode, vk, extended);
    if (keypad != 0)
        vk = keypad;
    const bool release = message == WM_KEYUP || message == WM_SYSKEYUP;
    int slot = extended && vk == 13 ? kNumpadEnterSlot : int(vk);

    if (!user) {
        // Another program's input is never mapped, whatever it is marked with and whoever sent
        // it. Its release of a key found held after a loss: whoever held it, it is up at the
        // system now, and no longer the user's.
        if (release && m_anySeeded)
            seededInputLetGo(kKeyboardHookDevice, slotInput(slot), slot);
        InputEvent event = hookEvent(kKeyboardHookDevice, slotInput(slot), release ? core::kPhaseUp : core::kPhaseDown,
                                     kOriginInjected, nowNs());
        event.scanCode = uint16_t(key.scanCode);
        event.extended = extended ? 1 : 0;
        m_hookRecord = HookRecord{&key, nullptr, message, false};
        return processEvent(event, true, nullptr);
    }

    if (!m_physicalDown[slot]) {
        // A key found held by a key-state scan was recorded under the code the key state gives
        // it; its repeats and release may carry the other name (numpad Enter, a keypad key with
        // NumLock off).
        const uint32_t scanned = keyStateCodeFor(uint32_t(slot));
        if (scanned != 0 && m_physicalDown[scanned] && m_seededDown[scanned]) {
            slot = int(scanned);
            vk = scanned;
        }
    }
    if (release)
        m_seededDown[slot] = false;
    const uint8_t phase = release ? core::kPhaseUp : m_physicalDown[slot] ? core::kPhaseRepeat : core::kPhaseDown;
    setPhysicalDown(slot, !release);

    // Tested before anything can swallow or map the key, so it works whatever the engine does.
    if (keypad == 0 && isPanicChord(vk, release, m_physicalDown)) {
        if (phase == core::kPhaseDown)
            m_panicSwallowed[vk] = true;
        resetAll(ResetPanic);
        HeldStateWrite write(m_state.heldState); // the key is down for the held-key block and journal too
        recordPhysical(hookEvent(kKeyboardHookDevice, slotInput(slot), phase, kOriginPhysical, nowNs()));
        return true;
    }
    // The chord's key stays the chord's until released: a repeat after Alt is let go must not
    // reach the system as a down whose up is then swallowed.
    if (!release && m_panicSwallowed[vk])
        return true;
    InputEvent event = hookEvent(kKeyboardHookDevice, slotInput(slot), phase, kOriginPhysical, nowNs());
    event.scanCode = uint16_t(key.scanCode);
    event.extended = extended ? 1 : 0;
    if (release && m_panicSwallowed[vk]) {
        m_panicSwallowed[vk] = false;
        processEvent(event, true, nullptr);
        return true;
    }

    updateCapture();
    if (takenByCapture(event))
        return true;
    m_hookRecord = HookRecord{&key, nullptr, message, true};
    return processEvent(event, true, nullptr);
}

void InputThread::seededInputLetGo(uint64_t device, core::InputId input, int slot)
{
    const int index = inputIndex(input);
    if (index < 0 || m_state.heldState.physical(index) != kPhysicalSeeded)
        return;
    if (slot >= 0) {
        m_seededDown[slot] = false;
        setPhysicalDown(slot, false);
    }
    // As the user's own release would: the engine's hold of it ends, and so does a layer it holds.
    HeldStateWrite write(m_state.heldState);
    const InputEvent release = hookEvent(device, input, core::kPhaseUp, kOriginPhysical, nowNs());
    recordPhysical(release);
    queue(engine::evaluateTracked(m_state.engine, release, nullptr, false).batch);
    if (m_state.layers.enabled) {
        m_layerStacks.releaseHold(device, input);
        applyLayer();
    }
}

void InputThread::letGoOfSeededInputsShownUp(uint64_t tickMs)
{
    // A key or button a scan found held is the user's only while the system holds it. A call
    // began, so the stream is past every event before it: one the system shows up was let go
    // where no hook of ours saw it, or was never the user's (a release still on its way when the
    // scan read the key state). Its entry would keep every mapping to it silent.
    HookScope scope(*this, tickMs);
    uint16_t kept = 0;
    for (uint16_t i = 0; i < m_seededCount; ++i) {
        const SeededInput seeded = m_seeded[i];
        if (m_state.heldState.physical(inputIndex(seeded.input)) != kPhysicalSeeded)
            continue; // a hook call brought it since
        if (down(seeded.keyState))
            m_seeded[kept++] = seeded;
        else
            seededInputLetGo(seeded.device, seeded.input, seeded.slot);
    }
    m_seededCount = kept;
    m_anySeeded = kept != 0;
}

void InputThread::callAnswered(bool swallowed)
{
    m_busySinceUs = steadyMicros(); // this call is the order keeping's to judge
    m_state.order.callAnswered(swallowed, m_busySinceUs);
}

bool InputThread::threadRan()
{
    const uint64_t now = steadyMicros();
    noteBusySince(now);
    m_busySinceUs = now;
    return m_state.order.threadRan(now);
}

bool InputThread::down(std::uint16_t code) const
{
    return (GetAsyncKeyState(int(code)) & 0x8000) != 0;
}

bool InputThread::takenByCapture(const InputEvent& event)
{
    // Nearly always: no capture runs and none of its keys is still down, so it takes nothing.
    if (!m_capture.running() && m_capture.downCount == 0)
        return false;
    const bool numpadEnter = core::inputKind(event.input) == core::kKindExtendedScanCode;
    const uint16_t code = numpadEnter ? kCaptureNumpadEnter : core::inputCode(event.input);
    if (code < 1 || code > kCaptureNumpadEnter)
        return false;
    if (!m_capture.onKey(code, event.phase, core::isSupportedInputId(event.input)))
        return false;

    HeldStateWrite write(m_state.heldState);
    m_state.heldState.setPhysical(inputIndex(event.input), event.phase == core::kPhaseUp ? 0 : 1);
    addOwned(m_inputEvents);
    addOwned(m_suppressed);
    if (m_state.observing) {
        beginContext(event, 0);
        recordInput(event, true);
        observeResult(kResultPending);
    }
    return true;
}

void InputThread::updateCapture()
{
    if (!m_capture.running())
        return;
    m_capture.checkTimeAndFocus(GetForegroundWindow() == static_cast<HWND>(m_capture.window), tickMs());
}

void InputThread::onCaptureMessage(HWND forWindow)
{
    if (forWindow)
        beginCapture(forWindow);
    else
        m_capture.cancel();
}

void InputThread::beginCapture(HWND forWindow)
{
    if (m_active.load(std::memory_order_acquire) || GetForegroundWindow() != forWindow)
        return;
    // Held keys are recorded under the names their releases will carry.
    bool held[kCaptureNumpadEnter + 1] = {};
    for (int vk = 8; vk < 256; ++vk) {
        if ((GetAsyncKeyState(vk) & 0x8000) != 0)
            held[slotInEvents(uint32_t(vk))] = true;
    }
    m_capture.begin(held, forWindow, GetTickCount64());
}

LRESULT InputThread::mouseHookProc(int procedure, int code, WPARAM wParam, LPARAM lParam)
{
    InputThread* self = current;
    if (code != HC_ACTION || !self)
        return CallNextHookEx(nullptr, code, wParam, lParam);
    const auto& mouse = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    const uint64_t tick = GetTickCount64();
    const bool injected = (mouse.flags & LLMHF_INJECTED) != 0;
    const bool release = isButtonRelease(wParam);
    HookCall call;
    call.facts = HookCallFacts{HookKind::Mouse, injected ? CallOrigin::Injected : CallOrigin::User, mouse.time,
                               keyStateCodeOf(wParam, mouse.mouseData), release, tick, 0, uint8_t(procedure)};
    call.record = HookRecord{nullptr, &mouse, wParam, !injected};
    if (injected) {
        // Moves are neither counted nor held back: a position has no order to lose.
        call.returns = wParam != WM_MOUSEMOVE;
        call.marked = isOwnInjection(uint64_t(mouse.dwExtraInfo), true);
        if (call.marked && wParam == WM_MOUSEMOVE)
            call.probeTag = mouse.time;
    }
    const CallDecision decision = self->beginCall(call);
    bool swallow = false;
    switch (decision.action) {
    case CallAction::PassUntouched:
        break;
    case CallAction::SwallowProbe:
        swallow = true;
        break;
    case CallAction::PassAsOwn:
        if (wParam == WM_MOUSEMOVE) {
            self->m_lastInjectedCursor = mouse.pt;
            self->m_lastInjectedValid = true;
        } else if (release && self->m_anySeeded) {
            HookScope scope(*self, tick);
            self->seededInputLetGo(kMouseHookDevice, buttonInputOf(wParam, mouse.mouseData), -1);
        }
        break;
    case CallAction::Defer: // never a move: that is handled now
        swallow = true;
        self->m_state.output.deferredKey(decision.deferred, [&] { return buttonInputOf(wParam, mouse.mouseData); });
        break;
    case CallAction::HandleAsUser:
    case CallAction::HandleAsAnother: {
        HookScope scope(*self, tick);
        swallow = self->mouseEvent(mouse, wParam, decision.action == CallAction::HandleAsUser);
        self->m_state.output.deferredKey(decision.deferred, [&] { return buttonInputOf(wParam, mouse.mouseData); });
        break;
    }
    }
    self->callAnswered(swallow);
    return swallow ? 1 : CallNextHookEx(nullptr, code, wParam, lParam);
}

bool InputThread::mouseEvent(const MSLLHOOKSTRUCT& mouse, WPARAM message, bool user)
{
    const uint8_t origin = user ? kOriginPhysical : kOriginInjected;
    const uint16_t high = uint16_t(mouse.mouseData >> 16);
    if (message == WM_MOUSEMOVE)
        return processMouseMove(mouse.pt, mouse.flags);

    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
        const int32_t delta = int16_t(high);
        if (delta == 0)
            return false;
        const bool vertical = message == WM_MOUSEWHEEL;
        const uint8_t direction = vertical ? (delta > 0 ? WheelUp : WheelDown) : (delta > 0 ? WheelRight : WheelLeft);
        InputEvent event = hookEvent(kMouseHookDevice, core::makeInputId(core::kClassWheel, core::kKindWheel, direction),
                                     core::kPhaseDown, origin, nowNs());
        event.x = mouse.pt.x;
        event.y = mouse.pt.y;
        m_hookRecord = HookRecord{nullptr, &mouse, message, user};
        return processWheel(event, delta);
    }

    uint16_t button = 0;
    uint8_t phase = core::kPhaseDown;
    for (const ButtonMessage& entry : kButtonMessages) {
        if (entry.message != message)
            continue;
        button = entry.button != 0 ? entry.button : high == XBUTTON1 ? 4 : high == XBUTTON2 ? 5 : 0;
        phase = entry.phase;
    }
    if (button == 0)
        return false;
    if (origin == kOriginInjected && phase == core::kPhaseUp && m_anySeeded)
        seededInputLetGo(kMouseHookDevice, core::makeInputId(core::kClassMouseButton, core::kKindMouseButton, button), -1);
    InputEvent event = hookEvent(kMouseHookDevice,
                                 core::makeInputId(core::kClassMouseButton, core::kKindMouseButton, button), phase,
                                 origin, nowNs());
    event.x = mouse.pt.x;
    event.y = mouse.pt.y;
    m_hookRecord = HookRecord{nullptr, &mouse, message, user};
    return processEvent(event, true, nullptr);
}

void InputThread::carryOutHookWork(HookWork work)
{
    // What the order keeping hands out, one step at a time (see HookChain): installations out, the
    // presses the system passed on let go, a recovery, spares in, probes through them.
    const auto stopping = [&] {
        return work == HookWork::Due && (m_stopRequested.load(std::memory_order_acquire) || m_hooksFailed)
                   ? HookWork::Stopping
                   : work;
    };
    for (HookStep step; (step = m_state.order.nextHookStep(stopping(), GetTickCount64(), steadyMicros())).kind != HookStep::Kind::None;)
        m_state.order.hookStepDone(step, carryOut(step));
    // Counted once any recovery is done, one for each installation the system dropped: whoever
    // sees the count sees the engine as the recovery left it.
    if (m_goneFound != 0)
        m_hookRecoveries.fetch_add(std::exchange(m_goneFound, 0), std::memory_order_acq_rel);
}

HookStepDone InputThread::carryOut(const HookStep& step)
{
    HookStepDone done;
    switch (step.kind) {
    case HookStep::Kind::TakeOut: {
        const HHOOK old = m_hooks[std::size_t(step.hook)][step.procedure].exchange(nullptr, std::memory_order_acq_rel);
        // The system refuses to take out what it removed already.
        done.wasGone = !old || !UnhookWindowsHookEx(old);
        m_goneFound += done.wasGone ? 1 : 0;
        done.tickMs = GetTickCount64();
        break;
    }
    case HookStep::Kind::LetGo:
        // Before a recovery's look at the key state, which then sees these on their way up.
        queue(m_state.output.buildReleasesOfKeyStates(step.codes));
        break;
    case HookStep::Kind::Recover:
        if (!m_hooksFailed)
            recoverLostHooks(step.recovery);
        break;
    case HookStep::Kind::PutIn: {
        // A spare goes in ahead of the installations in the chain.
        static constexpr int kHookIds[] = {WH_KEYBOARD_LL, WH_MOUSE_LL};
        done.nowUs = steadyMicros(); // no call of the new hook is offered before
        const HHOOK fresh = SetWindowsHookExW(kHookIds[std::size_t(step.hook)], hookProcedure(step.hook, step.procedure),
                                              GetModuleHandleW(nullptr), 0);
        done.ok = fresh != nullptr;
        if (!done.ok) {
            const DWORD error = GetLastError();
            m_hookRecoveryError.store(error, std::memory_order_release);
            m_state.win32Error.store(error, std::memory_order_release);
            resetAll(ResetWin32Failure);
            m_hooksFailed = true;
            m_stopRequested.store(true, std::memory_order_release);
            break;
        }
        m_hooks[std::size_t(step.hook)][step.procedure].store(fresh, std::memory_order_release);
        break;
    }
    case HookStep::Kind::ServeCalls:
        // A call already waiting at an older installation is served now, so that its event is not kept.
        serveWaitingCalls();
        break;
    case HookStep::Kind::SendProbe:
        done.ok = m_state.output.sendProbe(step.hook, step.tag);
        done.nowUs = steadyMicros();
        if (done.ok)
            m_probesSent.fetch_add(1, std::memory_order_release);
        break;
    case HookStep::Kind::None:
        break;
    }
    return done;
}

bool InputThread::hooksInPlace() const
{
    // Once the hooks are going, each kind keeps only the installation that serves it.
    const auto anyIn = [](const auto& procedures) {
        return std::any_of(procedures.begin(), procedures.end(), [](const std::atomic<HHOOK>& hook) { return hook != nullptr; });
    };
    return anyIn(m_hooks[std::size_t(HookKind::Keyboard)]) && anyIn(m_hooks[std::size_t(HookKind::Mouse)]);
}

void InputThread::recoverLostHooks(const RecoveryPlan& plan)
{
    const uint64_t tick = GetTickCount64();
    m_mouseHookTick.store(tick, std::memory_order_release);
    m_keyboardHookTick.store(tick, std::memory_order_release);
    m_lastHookRecoveryMs.store(tick, std::memory_order_release);
    m_hookRecoveryError.store(0, std::memory_order_release);
    resynchronise(plan);
}

void InputThread::resynchronise(const RecoveryPlan& plan)
{
    const uint8_t lost = plan.lost;
    HeldStateWrite write(m_state.heldState);
    // Read before the reset: until its releases have passed the hooks, the key state still
    // shows the keys this program held.
    HeldInputs held;
    readHeldInputs(held, plan.releasesOnTheirWay);
    // The reset keeps the reason the backend reports: a recovered loss is no stop, and the agent
    // must not read one even for a moment.
    const uint8_t reason = m_stopReason.load(std::memory_order_acquire);
    const bool wasReleased = m_state.engine.released != 0;
    const bool keys = (lost & hookBit(HookKind::Keyboard)) != 0;
    const bool buttons = (lost & hookBit(HookKind::Mouse)) != 0;
    if (keys && buttons) {
        // Forgotten before the reset: a key the engine saw pressed may have been let go unseen,
        // and what the output side sent for it (a held-back press above all, sent or still to
        // go) must go up with the rest.
        m_state.engine.forgetInputs(0);
        resetAll(reason);
    } else {
        // What the other kind's input holds is so: its triggers, mappings and run go on.
        resetInputsOf(keys ? kKeyboardHookDevice : kMouseHookDevice);
    }
    seedHeldInputs(held, nowNs(), keys, buttons);

    for (int i = int(m_layerStacks.holdCount) - 1; i >= 0; --i) {
        const LayerHoldEntry& hold = m_layerStacks.hold[i];
        if (m_state.heldState.physical(inputIndex(hold.input)) == 0)
            m_layerStacks.releaseHold(hold.device, hold.input);
    }
    if (keys)
        m_capture.forgetReleased(held.keys);

    if (!wasReleased && m_stopReason.load(std::memory_order_acquire) == reason && !m_state.engine.resume())
        m_stopReason.store(ResetCapacity, std::memory_order_release);
    applyLayer();
    resetPointer();
    updateActive();
}

} // namespace vorna::windows
