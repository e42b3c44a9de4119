// Everything this program sends, from any of its processes, carries this value in the extra-info
// field: its own hooks recognise their output by it together with the system's injected flag, and
// other programs may tell this program's input from the user's by it. It is a contract with them,
// so it is one value, never varied per process or per kind of input.
#pragma once

#include <cstdint>

namespace vorna::windows {

// The bytes "RTIanroV" read as one little-endian 64-bit value.
inline constexpr std::uint64_t kInjectionMarker = 0x566F726E61495452ull;

} // namespace vorna::windows
