/*
 * Computed once from the process id on the first call, then returned unchanged.
 */
#include "engine/mapping/injection_marker.h"

#include "platform/win32.h"

namespace vorna::windows {

std::uint64_t ownOutputMarker()
{
    static const std::uint64_t marker = ownOutputMarkerOf(GetCurrentProcessId());
    return marker;
}

} // namespace vorna::windows
