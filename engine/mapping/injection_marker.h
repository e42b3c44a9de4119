// Everything the engine sends carries one of these values in the extra-info field, so that its
// own hooks recognise (together with the system's injected flag) and pass on the program's output.
#pragma once

#include <cstdint>

namespace vorna::windows {

// The bytes "RTIanroV" read as one little-endian 64-bit value: what a process that is no copy's
// engine marks its input with (the watchdog's releases of a dead agent's keys).
inline constexpr std::uint64_t kInjectionMarker = 0x566F726E61495452ull;

// The engine's own output: the marker's high half, and the process id of the copy of this
// program that sent it in the low half. Each copy tells its own output from another copy's, which
// to it is another program's input: held back in order behind what it waits for, never mapped.
inline constexpr std::uint64_t kOwnOutputTag = kInjectionMarker & 0xFFFFFFFF00000000ull;

constexpr std::uint64_t ownOutputMarkerOf(std::uint32_t processId)
{
    return kOwnOutputTag | processId;
}

// This process's mark of its own output (every sender of the engine's process uses it).
std::uint64_t ownOutputMarker();

// The user's own input that a copy of this program held back and sent again behind its output:
// the tag in the high half, the process id of the copy that sent it in the low half. Every copy
// takes such input for the user's (injected input is otherwise never mapped); the copy that sent
// it knows its own.
inline constexpr std::uint64_t kResentTag = 0x566F7255ull << 32; // "UroV"

constexpr std::uint64_t resentMarkerOf(std::uint32_t processId)
{
    return kResentTag | processId;
}

constexpr bool isResentInput(std::uint64_t extraInfo)
{
    return (extraInfo & 0xFFFFFFFF00000000ull) == kResentTag;
}

} // namespace vorna::windows
