// Steps of the hook thread for the order keeping's unit tests, played as the thread plays them:
// the system's key state as a test leaves it, and a doubt about a hook settled by a probe that
// finds the installation serving its kind gone.
#pragma once

#include "engine/hook_thread/order/input_order.h"
#include "engine/mapping/injection_marker.h"

#include <gtest/gtest.h>

#include <bit>
#include <array>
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

// A pass of the thread's loop at `tick` (the time-out as it was), with what reached the system
// past our hooks where a test says so: raw input of a key no call had, or a last input newer than
// anything our hooks had.
inline windows::PassAnswer loopPass(windows::InputOrder& order, std::uint64_t us, std::uint64_t tick,
                                    const std::uint64_t* rawKey = nullptr, std::uint64_t lastInputTick = 0)
{
    windows::LoopPass pass;
    pass.tickMs = tick;
    pass.nowUs = us;
    pass.rawKeys = rawKey;
    pass.rawKeyCount = rawKey != nullptr ? 1 : 0;
    pass.look = true;
    pass.lastInputTick = lastInputTick;
    return order.passed(pass);
}

// The thread's steps on our installations as a test carries them out (InputOrder::nextHookStep),
// with the installations each kind has in: spares go in, probes go out where a test sends them,
// and an installation a probe found gone comes out gone.
class HookSteps {
public:
    explicit HookSteps(windows::InputOrder& order) : m_order(order) {}

    struct Round {
        std::uint8_t spares = 0; // kinds a spare went in for
        std::uint8_t lost = 0;   // kinds recovered
        std::bitset<256> releasesOnTheirWay; // what the recoveries took for releases of ours
        std::bitset<256> letGo;  // presses the system passed on, let go
    };
    // One round of steps at `tick`: the probes of `send` (bits of hookBit) go out, the rest stay due.
    Round round(std::uint64_t& us, std::uint64_t tick, std::uint8_t send = 0)
    {
        using namespace windows;
        Round done;
        for (HookStep step; (step = m_order.nextHookStep(HookWork::Due, tick, us)).kind != HookStep::Kind::None;) {
            const std::size_t k = std::size_t(step.hook);
            HookStepDone result;
            switch (step.kind) {
            case HookStep::Kind::TakeOut:
                result.wasGone = m_gone[k] == step.procedure;
                result.tickMs = tick;
                EXPECT_TRUE((m_installed[k] >> step.procedure) & 1u) << "taken out what is not in";
                m_installed[k] = std::uint16_t(m_installed[k] & ~(1u << step.procedure));
                if (result.wasGone)
                    m_gone[k] = -1;
                break;
            case HookStep::Kind::LetGo:
                done.letGo |= step.codes;
                break;
            case HookStep::Kind::Recover:
                done.lost |= step.recovery.lost;
                done.releasesOnTheirWay |= step.recovery.releasesOnTheirWay;
                break;
            case HookStep::Kind::PutIn:
                us += 1000;
                result.nowUs = us;
                done.spares |= hookBit(step.hook);
                m_spare[k] = step.procedure;
                m_installed[k] = std::uint16_t(m_installed[k] | 1u << step.procedure);
                break;
            case HookStep::Kind::SendProbe:
                result.ok = (send & hookBit(step.hook)) != 0;
                result.nowUs = us;
                if (result.ok)
                    m_tag[k] = step.tag;
                break;
            case HookStep::Kind::ServeCalls:
            case HookStep::Kind::None:
                break;
            }
            m_order.hookStepDone(step, result);
        }
        return done;
    }
    // A doubt about `kind` raised by what reached the system past it (a key no call of ours had,
    // or, for the mouse, input newer than anything our hooks had), its spare put in and its probe
    // sent; returns the probe's tag.
    std::uint32_t doubtAndProbe(windows::HookKind kind, std::uint64_t& us, std::uint64_t tick)
    {
        using namespace windows;
        if (kind == HookKind::Keyboard)
            loopPass(m_order, us, tick, &tick, tick);
        else
            loopPass(m_order, us, tick, nullptr, tick);
        round(us, tick, hookBit(kind));
        return m_tag[std::size_t(kind)];
    }
    // Such a doubt whose probe finds the installation serving `kind` gone: the probe's two events
    // meet the spare alone (the system holding the probe's key after the first). The spare serves
    // from then on; the next round takes the old one out, gone, and recovers the kind.
    void probeFindsItGone(HeldKeys& keys, windows::HookKind kind, std::uint64_t& us, std::uint64_t tick)
    {
        using namespace windows;
        const std::size_t k = std::size_t(kind);
        const std::uint32_t tag = doubtAndProbe(kind, us, tick);
        ASSERT_GE(m_spare[k], 0) << "a spare went in";
        for (const bool second : {false, true}) {
            us += 1000;
            m_order.retrievalBegan(us);
            if (kind == HookKind::Keyboard && second)
                keys.held.set(kProbeKey); // the first went by the lost installation to the system
            EXPECT_EQ(int(probeCall(m_order, kind, tag, second, std::uint8_t(m_spare[k]), us, tick)),
                      int(CallAction::PassUntouched))
                << "the spare passes its own probe on";
        }
        keys.held.reset(kProbeKey); // the second let it go
        m_gone[k] = m_serving[k];
        m_serving[k] = std::uint8_t(m_spare[k]);
        m_spare[k] = -1;
    }
    // Such a doubt whose probe finds the installation serving `kind` there: it swallows its own
    // probe, and the spare comes out.
    void probeFindsItThere(windows::HookKind kind, std::uint64_t& us, std::uint64_t tick)
    {
        using namespace windows;
        const std::size_t k = std::size_t(kind);
        const std::uint32_t tag = doubtAndProbe(kind, us, tick);
        ASSERT_GE(m_spare[k], 0) << "a spare went in";
        for (const bool second : {false, true}) {
            us += 1000;
            m_order.retrievalBegan(us);
            EXPECT_EQ(int(probeCall(m_order, kind, tag, second, std::uint8_t(m_spare[k]), us, tick)),
                      int(CallAction::PassUntouched));
            EXPECT_EQ(int(probeCall(m_order, kind, tag, second, m_serving[k], us, tick)), int(CallAction::SwallowProbe));
        }
        m_spare[k] = -1;
        EXPECT_EQ(round(us, tick).lost, 0) << "nothing was lost";
        EXPECT_EQ(m_installed[k], 1u << m_serving[k]) << "the spare came out";
    }
    // The installation that serves `kind`, and the procedures in (bits).
    std::uint8_t serving(windows::HookKind kind) const { return m_serving[std::size_t(kind)]; }
    std::uint16_t installed(windows::HookKind kind) const { return m_installed[std::size_t(kind)]; }

private:
    windows::InputOrder& m_order;
    std::array<std::uint8_t, 2> m_serving{};             // the first installation of each kind: procedure 0
    std::array<std::uint16_t, 2> m_installed{{1u, 1u}};
    std::array<int, 2> m_spare{{-1, -1}};
    std::array<int, 2> m_gone{{-1, -1}};                 // shown gone by a probe, still to come out
    std::array<std::uint32_t, 2> m_tag{};
};

} // namespace vorna::enginetest
