// What a loss of our hooks leaves down, and the up that goes behind each. A hook the system
// dropped may have let a release by while its press waited here, held back or deferred: sent
// after its own release, the press would leave its key down at the system for good. The order
// keeping queues each up found here behind what is queued, as it is (no hook call judges it);
// and before the hooks go, it keeps of what is held back only whole presses and releases. Reads
// the held-back store in queue order, the key state and what is out; only the deferred presses it
// answers for, and the presses the stop drops, leave the store. Hook thread, off the hook path.
#pragma once

#include "engine/hook_thread/order/held_back_store.h"
#include "engine/hook_thread/order/hook_chain.h"
#include "engine/hook_thread/order/output_queue.h"
#include "engine/hook_thread/order/sent_input.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace vorna::windows {

// Held-back input still in the store (an event of the engine's own output is not).
inline bool stillHeld(const HeldBackStore& store, const core::OutputEvent& event)
{
    return event.resend != core::kEngineOutput && store.at(std::size_t(event.resend) - 1).used;
}

// Calls `each(event, slot)` for every held-back event still queued, in order.
template <typename Each>
void forEachHeldBack(const OutputQueue& queue, const HeldBackStore& store, Each&& each)
{
    queue.forEachEvent([&](const core::OutputEvent& event) {
        if (stillHeld(store, event))
            each(event, std::size_t(event.resend) - 1);
    });
}

// Ups to send behind what is queued; `tracked`: the output side keeps the key as held.
struct UpsBehind {
    struct Up {
        HeldBackInput held;
        bool tracked = false;
    };
    std::array<Up, 256> ups; // one per key-state code at most
    std::size_t count = 0;
};

// A press of `kind` held back, still to go out, whose release came through no hook of ours: the
// loss may have let that release by ahead of it. An up goes behind its press unless the system
// holds the key already (then the press is a repeat, its release still to come). Where the user
// still holds a key the system did not, the user's own release comes later, a second up.
// Deferred presses are upsBehindDeferredPresses'.
void upsBehindHeldBackPresses(HookKind kind, const OutputQueue& queue, const HeldBackStore& store,
                              const SystemKeyState* keyState, UpsBehind& out);

// Deferred presses of the `lost` kinds without their release, taken from the store: one that came
// through an installation still in the chain has its release still to come and stays. The rest
// get an up where the key may be down at the system: shown down there, or its press on its way
// (`onItsWay`, by key-state code: sent again and out, or still queued). Otherwise its release was
// seen after all, or its press never reached the system: nothing to let go.
void upsBehindDeferredPresses(std::uint8_t lost, std::bitset<256> onItsWay, const OutputQueue& queue,
                              HeldBackStore& store, const HookChain& chain, const SystemKeyState* keyState,
                              UpsBehind& out);

// Before the hooks go: held-back input still queued goes out only as whole presses and releases
// (a press whose release has not been held back yet would come back up ahead of it once the hooks
// are gone); a mapping's own output stays. Returns how many presses were dropped.
std::size_t keepWholePresses(OutputQueue& queue, HeldBackStore& store);

} // namespace vorna::windows
