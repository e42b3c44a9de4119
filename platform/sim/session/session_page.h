// The part of the session that every process reads often and never writes: the test clock,
// key state, cursor, last input, foreground window and screens. It lives in shared memory, so a
// broker's members read it without asking; in-process it is a private mapping of the same form.
#pragma once

#include "platform/sim/session/monotonic_clock.h"
#include "platform/sim/session/session_types.h"

#include <atomic>
#include <cstdint>

namespace vorna::sim {

struct SessionPage {
    static constexpr int screenWords = sizeof(ScreenState) / sizeof(std::int32_t);

    // The test clock: how far a driver has moved time on, as if it had passed ("clock").
    std::atomic<std::int64_t> clockOffsetNs;
    // How long the machine has slept ("sleep"): the tick counts it, the unbiased time does not.
    std::atomic<std::int64_t> sleptNs;
    std::atomic<std::uint32_t> lastInputTick;
    std::atomic<std::uint64_t> cursor; // x in the low 32 bits, y in the high
    std::atomic<std::uint64_t> foreground;
    std::atomic<std::uint32_t> hookTimeoutMs;
    std::atomic<std::uint8_t> keys[256]; // 0x80 down, 0x01 toggled
    std::atomic<std::uint32_t> screenSequence; // odd while the screen is being written
    std::atomic<std::int32_t> screen[screenWords];
    // While a driver holds the clock, the monotonic time at which it stopped (else 0): the
    // session's clocks stand still meanwhile, though steps still move them. The sequence is odd
    // while the clock is held or let go, so that no reader takes half of either.
    std::atomic<std::int64_t> heldAtNs;
    std::atomic<std::uint32_t> clockSequence;

    // The session's two clocks in nanoseconds. The unbiased time (QueryUnbiasedInterruptTime)
    // stands still while the machine sleeps; the tick (GetTickCount64, the performance counter)
    // goes on. Both move with the test clock, and neither moves while it is held.
    std::int64_t unbiasedNs() const
    {
        for (;;) {
            const std::uint32_t before = clockSequence.load(std::memory_order_acquire);
            if (before & 1u)
                continue;
            const std::int64_t heldAt = heldAtNs.load(std::memory_order_relaxed);
            const std::int64_t offset = clockOffsetNs.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (clockSequence.load(std::memory_order_relaxed) == before)
                return (heldAt != 0 ? heldAt : monotonicNs()) + offset;
        }
    }
    std::int64_t tickNs() const { return unbiasedNs() + sleptNs.load(std::memory_order_relaxed); }
    // What the driver has added to the tick in all; it stays within limits::maxClockOffsetMs.
    std::int64_t tickOffsetNs() const { return clockOffsetNs.load() + sleptNs.load(); }

    ScreenState readScreen() const;
    void writeScreen(const ScreenState& state); // one writer at a time
    POINT readCursor() const;
    void writeCursor(POINT point);
};

static_assert(sizeof(ScreenState) % sizeof(std::int32_t) == 0);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

// Maps a fresh page (zeroed, defaults set) on a new memfd; the descriptor is kept for sharing.
// Throws std::runtime_error (with nothing left open) when it cannot.
SessionPage* createSessionPage(int& descriptor);
// Maps a broker's page read-only.
const SessionPage* mapSessionPage(int descriptor);
// Unmaps a page and closes its descriptor (either may be absent: nullptr, -1).
void releaseSessionPage(const SessionPage* page, int descriptor);

} // namespace vorna::sim
