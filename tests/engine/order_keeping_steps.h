// Steps of the hook thread for the order keeping's unit tests, played as the thread plays them:
// the system's key state as a test leaves it, and a doubt about a hook settled by a probe that
// finds the installation serving its kind gone.
#pragma once

#include "engine/hook_thread/order/input_order.h"
#include "engine/mapping/injection_marker.h"

#include <gtest/gtest.h>

#include <bit>
#include <bitset>
#include <cstdint>

namespace vorna::enginetest {

// The key state the system has: the keys (by key-state code) held, as a test leaves them.
struct HeldKeys final : windows::SystemKeyState {
    std::bitset<256> held;
    bool down(std::uint16_t code) const override { return held.test(code); }
};

// One event of the probe of `kind` with `tag` (`second`: its release, or the second move),
// offered to the installation under `procedure`; returns what the call does with it.
inline windows::CallAction probeCall(windows::InputOrder& order, windows::HookKind kind, std::uint32_t tag, bool second,
                                     std::uint8_t procedure, std::uint64_t us, std::uint64_t tick)
{
    using namespace windows;
    const bool up = kind == HookKind::Keyboard && second;
    const ULONG_PTR marker = ULONG_PTR(kInjectionMarker);
    const KBDLLHOOKSTRUCT key{kProbeKey, tag, DWORD(LLKHF_INJECTED | (up ? LLKHF_UP : 0)), DWORD(tick), marker};
    MSLLHOOKSTRUCT mouse{};
    mouse.flags = LLMHF_INJECTED;
    mouse.time = tag;
    mouse.dwExtraInfo = marker;
    HookCall call;
    call.facts = HookCallFacts{kind, CallOrigin::Injected, kind == HookKind::Keyboard ? DWORD(tick) : DWORD(tag),
                               std::uint16_t(kind == HookKind::Keyboard ? kProbeKey : 0), up, tick, us, procedure};
    call.record = kind == HookKind::Keyboard ? HookRecord{&key, nullptr, WPARAM(up ? WM_KEYUP : WM_KEYDOWN), false}
                                             : HookRecord{nullptr, &mouse, WPARAM(WM_MOUSEMOVE), false};
    call.returns = kind == HookKind::Keyboard;
    call.marked = true;
    call.probeTag = tag;
    const CallAction action = order.beginCall(call).action;
    order.callAnswered(action == CallAction::SwallowProbe, us + 100);
    return action;
}

// A doubt about `kind` asked as the hook thread carries it out: a spare goes in and the probe is
// sent through it. Returns the probe's tag; `spare` receives the spare's procedure.
inline std::uint32_t spareAndProbe(windows::InputOrder& order, windows::HookKind kind, std::uint64_t& us,
                                   std::uint64_t tick, std::uint8_t& spare)
{
    using namespace windows;
    HookChain& chain = order.chain();
    chain.doubt(kind, us);
    chain.takePutBacks();
    int makeRoom = -1;
    spare = chain.procedureForPutBack(kind, makeRoom);
    us += 1000;
    chain.hookPutIn(kind, spare, us);
    const std::uint32_t tag = chain.probeTag(kind, tick);
    chain.probeSent(kind, tick, us);
    return tag;
}

// The installations the chain chose to take out go (`gone`: the system had removed them).
inline void takeOutChosen(windows::InputOrder& order, windows::HookKind kind, bool gone)
{
    for (std::uint16_t out = order.chain().toTakeOut(kind); out != 0; out &= std::uint16_t(out - 1))
        order.hookTakenOut(kind, std::uint8_t(std::countr_zero(unsigned(out))), gone);
}

// A doubt about `kind` whose probe finds the installation serving it gone, as the hook thread
// carries it out: a spare goes in, the probe's two events meet the spare alone (the system holding
// the probe's key after the first), and the old installation comes out gone; its recovery is then
// due (InputOrder::takeHooksToRecover). `us` is the thread's clock, moved on; `tick` the system's.
// Returns the spare's procedure, which serves from then on.
inline std::uint8_t probeFindsItGone(windows::InputOrder& order, HeldKeys& keys, windows::HookKind kind, std::uint64_t& us,
                                     std::uint64_t tick)
{
    using namespace windows;
    std::uint8_t procedure = 0;
    const std::uint32_t tag = spareAndProbe(order, kind, us, tick, procedure);
    for (const bool second : {false, true}) {
        us += 1000;
        order.retrievalBegan(us);
        if (kind == HookKind::Keyboard && second)
            keys.held.set(kProbeKey); // the first went by the lost installation to the system
        EXPECT_EQ(int(probeCall(order, kind, tag, second, procedure, us, tick)), int(CallAction::PassUntouched))
            << "the spare passes its own probe on";
    }
    keys.held.reset(kProbeKey); // the second let it go
    EXPECT_EQ(order.chain().servingProcedure(kind), procedure) << "the spare serves";
    takeOutChosen(order, kind, true);
    return procedure;
}

// The same doubt whose probe finds the installation serving `kind` there: it swallows its own
// probe, and the spare comes out.
inline void probeFindsItThere(windows::InputOrder& order, windows::HookKind kind, std::uint64_t& us, std::uint64_t tick)
{
    using namespace windows;
    const std::uint8_t serving = order.chain().servingProcedure(kind);
    std::uint8_t spare = 0;
    const std::uint32_t tag = spareAndProbe(order, kind, us, tick, spare);
    for (const bool second : {false, true}) {
        us += 1000;
        order.retrievalBegan(us);
        EXPECT_EQ(int(probeCall(order, kind, tag, second, spare, us, tick)), int(CallAction::PassUntouched));
        EXPECT_EQ(int(probeCall(order, kind, tag, second, serving, us, tick)), int(CallAction::SwallowProbe));
    }
    EXPECT_EQ(order.chain().servingProcedure(kind), serving) << "what served serves on";
    takeOutChosen(order, kind, false);
}

} // namespace vorna::enginetest
