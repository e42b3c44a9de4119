/*
 * Works out, from held-back and deferred input, which keys a loss of our hooks may leave down, and
 * appends one up per such key to `out`, built from a press held for it. Before the hooks go,
 * `keepWholePresses` drops each held-back press with no later held-back release and keeps in the
 * queue only the engine's output and events still in the store.
 */
#include "engine/hook_thread/order/loss_ups.h"

#include "core/input_id.h"
#include "engine/hook_thread/order/hook_doubts.h"
#include "engine/mapping/supported_input.h"

namespace vorna::windows {

void upsBehindHeldBackPresses(HookKind kind, const OutputQueue& queue, const HeldBackStore& store,
                              const SystemKeyState* keyState, UpsBehind& out)
{
    // One sent already the reset lets go, as the output side holds it.
    std::bitset<256> pressed;
    forEachHeldBack(queue, store, [&](const core::OutputEvent&, std::size_t slot) {
        const ReturnSignature& sent = store.at(slot).signature;
        const std::uint16_t code = keyStateCodeOf(sent);
        // Events are met in queue order, so a key's last counted event decides: a later release
        // clears its bit, and a press sets it only where no key state is read or the state does
        // not show the key down.
        if (code != 0 && hookKindOfCode(code) == kind && (isRelease(sent) || !sent.unseen))
            pressed.set(code, !isRelease(sent) && (keyState == nullptr || !keyState->down(code)));
    });
    if (pressed.none())
        return;
    // Each key's first such press, to build its up from.
    forEachHeldBack(queue, store, [&](const core::OutputEvent&, std::size_t slot) {
        const HeldBackStore::Entry& entry = store.at(slot);
        const std::uint16_t code = keyStateCodeOf(entry.signature);
        // Only the first press of each key still marked yields an up, since the bit is reset after
        // it.
        if (code == 0 || !pressed.test(code) || entry.phase == core::kPhaseUp || entry.unseen)
            return;
        pressed.reset(code);
        const HeldBackInput up = upOf(entry.held);
        out.ups[out.count++] = {up, inputIndex(up.systemInput) >= 0 && core::isSupportedInputId(up.systemInput)};
    });
}

void upsBehindDeferredPresses(std::uint8_t lost, std::bitset<256> onItsWay, const OutputQueue& queue,
                              HeldBackStore& store, const HookChain& chain, const SystemKeyState* keyState,
                              UpsBehind& out)
{
    forEachHeldBack(queue, store, [&](const core::OutputEvent&, std::size_t slot) {
        const ReturnSignature& sent = store.at(slot).signature;
        // An unseen held-back press counts as on its way, like a key the key state shows down.
        if (sent.unseen && !isRelease(sent))
            onItsWay.set(keyStateCodeOf(sent));
    });
    store.takeDeferredPresses([&](std::uint16_t code, const HeldBackStore::DeferredPress& press) {
        const HookKind kind = hookKindOfCode(code);
        // False leaves the press deferred: its kind was not lost, or the installation it came
        // through is still in the chain.
        if ((lost & hookBit(kind)) == 0 || chain.inChain(kind, press.through))
            return false;
        if (onItsWay.test(code) || (keyState != nullptr && keyState->down(code)))
            out.ups[out.count++] = {upOf(press.held), false};
        // It is taken either way; an up goes behind it only where its key may be down.
        return true;
    });
}

std::size_t keepWholePresses(OutputQueue& queue, HeldBackStore& store)
{
    // Which keys have a release held back after their press: only those presses go out.
    std::bitset<kInputIndexCount> releaseFollows;
    std::array<std::uint32_t, HeldBackStore::kCapacity> order{};
    std::size_t seen = 0;
    forEachHeldBack(queue, store, [&](const core::OutputEvent&, std::size_t slot) {
        if (seen < order.size())
            order[seen++] = std::uint32_t(slot);
    });
    std::size_t dropped = 0;
    // Walking back, a key's release is met before its earlier presses: for a press, a release and
    // a press of one key, the last press is dropped and the first kept.
    for (std::size_t i = seen; i-- > 0;) {
        const HeldBackStore::Entry& entry = store.at(order[i]);
        const int system = inputIndex(entry.held.systemInput);
        // Wheel input and inputs with no index are never dropped here.
        if (system < 0 || core::isWheelInput(entry.held.systemInput))
            continue;
        if (entry.phase == core::kPhaseUp) {
            releaseFollows.set(std::size_t(system));
        } else if (!releaseFollows.test(std::size_t(system)) && entry.answer != CallAnswer::Passed) {
            store.drop(order[i]);
            ++dropped;
        }
    }
    // A mapping's own output stays: the releases that let go of its presses were queued behind it.
    queue.filter([&](QueuedBatch& entry) {
        std::uint64_t left = 0;
        for (std::uint64_t i = 0; i < entry.batch.count; ++i) {
            const core::OutputEvent& event = entry.batch.events[i];
            if (event.resend == core::kEngineOutput || stillHeld(store, event))
                entry.batch.events[left++] = event;
        }
        entry.batch.count = left;
        // An emptied batch stays only while it carries a mode.
        return !entry.batch.empty() || entry.batch.mode != core::kBatchModeNone;
    });
    return dropped;
}

} // namespace vorna::windows
