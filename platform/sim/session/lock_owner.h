// Whether the calling thread holds one of the session's locks. A test stops a thread from
// outside with a signal, standing in for a thread the system pages out or suspends; on Windows
// such a thread never stops inside the kernel, so the test stops it only where it holds none of
// the locks the session's other threads need to deliver input. Safe in a signal handler.
#pragma once

#include <mutex>
#include <unistd.h>

namespace vorna::sim {

// glibc records the owner of a default mutex; reading it takes no lock.
inline bool heldByCallingThread(std::mutex& lock)
{
    return __atomic_load_n(&lock.native_handle()->__data.__owner, __ATOMIC_RELAXED) == ::gettid();
}

// How many calls to a broker's session the calling thread is in: it waits for the reply on a
// condition the connection's receiver signals, and a thread stopped inside that wait keeps the
// receiver, and with it every other caller, from going on.
inline thread_local int t_brokerCalls = 0;

// The calling thread's own queue, the queue registry, the hook table, the raw input records and
// this process's own session, if it has one; or a call to a broker's session under way.
bool callingThreadHoldsASessionLock();

} // namespace vorna::sim
