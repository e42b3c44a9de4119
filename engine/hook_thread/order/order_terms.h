// What the parts of the order keeping all speak of: the two hooks, the probe's key, the system's
// key state as a witness, and how the system took a hook call's answer. The parts include this and
// the functions of what is sent (sent_input.h), never each other.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorna::windows {

// The two low-level hooks, doubted, probed and recovered apart.
enum class HookKind : std::uint8_t { Keyboard = 0, Mouse = 1 };
inline constexpr std::uint8_t hookBit(HookKind kind) { return std::uint8_t(1u << unsigned(kind)); }
inline constexpr std::uint8_t kBothHooks = 3;

// The keyboard probe's key: unassigned, so that a window it reaches past a lost hook ignores it.
// Its scan code carries the probe's tag.
inline constexpr std::uint16_t kProbeKey = 0x97;

// The system's own key state, read only where it can tell (a call's event has left the chain).
class SystemKeyState {
public:
    virtual bool down(std::uint16_t code) const = 0;

protected:
    ~SystemKeyState() = default;
};

// How the system took the answer of the hook call that held an event back.
enum class CallAnswer : std::uint8_t {
    Open,   // the call has not been judged yet: the event waits
    Taken,  // the system took the answer: the event was swallowed and goes out again
    Passed, // the system gave up on the call and passed the event on: it is not sent again
};

// Counts `n` events that passed out of order in the backend's `orderOverflows` (only the hook
// thread writes it).
inline void countUnordered(std::atomic<std::uint64_t>& overflows, std::uint64_t n = 1)
{
    if (n != 0)
        overflows.store(overflows.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

} // namespace vorna::windows
