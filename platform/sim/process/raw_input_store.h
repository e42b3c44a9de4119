// The raw input records this process was sent, kept for GetRawInputData under the handle each
// WM_INPUT carries. The record travels with its message from the session (in a broker's session,
// over the member's connection), so reading it asks the session nothing.
#pragma once

#include "platform/sim/win32/win32_message.h"
#include "platform/sim/win32/win32_raw_input.h"

#include <cstddef>

namespace vorna::sim {

// Records a process keeps: as many as a thread queue holds messages, so a thread whose whole
// queue is raw input can still read every one; an older handle fails as one never given.
inline constexpr std::size_t rawInputRecordsKept = 10000;

// Keeps the record and posts `message` with its handle as lParam to the thread's queue; false
// when the thread has no queue or its queue is full (the input is then lost to it, as on Windows).
bool postRawInput(DWORD threadId, MSG message, const RAWINPUT& record);
// The record a handle names; false when this process gave no such handle or no longer keeps it.
bool findRawInput(HRAWINPUT handle, RAWINPUT& record);
// Whether the calling thread holds the store's lock.
bool rawInputStoreHeldByCallingThread();

} // namespace vorna::sim
