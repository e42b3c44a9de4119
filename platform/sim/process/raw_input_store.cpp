#include "platform/sim/process/raw_input_store.h"

#include "platform/sim/process/thread_queue.h"
#include "platform/sim/session/lock_owner.h"

#include <deque>
#include <mutex>

namespace vorna::sim {
namespace {

// Handles are serial numbers laid apart from the session's window, hook and device handles.
constexpr std::uintptr_t handleBase = 0x40000000;
constexpr std::uintptr_t handleStep = 4;

// Kept apart from what it guards, and constant-initialised: whether a thread holds it is asked
// from a signal handler, where nothing may be allocated.
constinit std::mutex storeMutex;

struct Store {
    std::deque<RAWINPUT> records; // oldest first
    std::uint64_t firstSerial = 1; // the serial of records.front()
};

Store& store() // storeMutex held
{
    static auto* instance = new Store; // never destroyed: the broker's reader may post while the process exits
    return *instance;
}

} // namespace

bool postRawInput(DWORD threadId, MSG message, const RAWINPUT& record)
{
    const std::shared_ptr<ThreadQueue> queue = findThreadQueue(threadId);
    if (!queue)
        return false;
    std::uint64_t serial;
    {
        std::lock_guard lock(storeMutex);
        Store& s = store();
        if (s.records.size() == rawInputRecordsKept) {
            s.records.pop_front();
            ++s.firstSerial;
        }
        s.records.push_back(record);
        serial = s.firstSerial + s.records.size() - 1;
    }
    message.lParam = static_cast<LPARAM>(handleBase + serial * handleStep);
    return queue->post(message);
}

bool findRawInput(HRAWINPUT handle, RAWINPUT& record)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < handleBase || (value - handleBase) % handleStep != 0)
        return false;
    const std::uint64_t serial = (value - handleBase) / handleStep;
    std::lock_guard lock(storeMutex);
    const Store& s = store();
    if (serial < s.firstSerial || serial - s.firstSerial >= s.records.size())
        return false;
    record = s.records[serial - s.firstSerial];
    return true;
}

bool rawInputStoreHeldByCallingThread()
{
    return heldByCallingThread(storeMutex);
}

} // namespace vorna::sim
