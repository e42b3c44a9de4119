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

// A doubt about `kind` whose probe finds the installation serving it gone, as the hook thread
// carries it out: a spare goes in, the probe's two events meet the spare alone (the system holding
// the probe's key after the first), and the old installation comes out gone; its recovery is then
// due (InputOrder::takeHooksToRecover). `us` is the thread's clock, moved on; `tick` the system's.
// Returns the spare's procedure, which serves from then on.
inline std::uint8_t probeFindsItGone(windows::InputOrder& order, HeldKeys& keys, windows::HookKind kind, std::uint64_t& us,
                                     std::uint64_t tick)
{
    using namespace windows;
    HookChain& chain = order.chain();
    chain.doubt(kind, us);
    chain.takePutBacks();
    int makeRoom = -1;
    const std::uint8_t procedure = chain.procedureForPutBack(kind, makeRoom);
    us += 1000;
    chain.hookPutIn(kind, procedure, us);
    const std::uint32_t tag = chain.probeTag(kind, tick);
    chain.probeSent(kind, tick, us);
    for (const bool second : {false, true}) {
        us += 1000;
        order.retrievalBegan(us);
        const bool up = kind == HookKind::Keyboard && second;
        if (up)
            keys.held.set(kProbeKey); // the first went by the lost installation to the system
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
        EXPECT_EQ(int(action), int(CallAction::PassUntouched)) << "the spare passes its own probe on";
        order.callAnswered(false, us + 100);
    }
    keys.held.reset(kProbeKey); // the second let it go
    EXPECT_EQ(chain.servingProcedure(kind), procedure) << "the spare serves";
    for (std::uint16_t out = chain.toTakeOut(kind); out != 0; out &= std::uint16_t(out - 1))
        order.hookTakenOut(kind, std::uint8_t(std::countr_zero(unsigned(out))), true);
    return procedure;
}

} // namespace vorna::enginetest
