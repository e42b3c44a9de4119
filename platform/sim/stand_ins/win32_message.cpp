// Posting and retrieving thread messages, and waiting for messages together with objects.
#include "platform/sim/process/thread_queue.h"
#include "platform/sim/process/wait.h"
#include "platform/sim/stand_ins/window_dispatch.h"
#include "platform/sim/win32/win32_api.h"

#include <vector>

using namespace vorna::sim;

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // An id with no registered queue cannot receive messages and gives ERROR_INVALID_THREAD_ID.
    const std::shared_ptr<ThreadQueue> queue = findThreadQueue(idThread);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    // A thread message: hwnd stays null, while time and pt are stamped at posting from the tick
    // count and the cursor.
    MSG message{};
    message.message = Msg;
    message.wParam = wParam;
    message.lParam = lParam;
    message.time = GetTickCount();
    GetCursorPos(&message.pt);
    return queue->post(message) ? TRUE : FALSE;
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (lpMsg == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    return currentThreadQueue(true)->peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (lpMsg == nullptr) {
        SetLastError(ERROR_NOACCESS);
        // -1 is the error value of GetMessage's three-way result.
        return -1;
    }
    return currentThreadQueue(true)->get(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

LONG WINAPI GetMessageTime(void)
{
    return static_cast<LONG>(currentThreadQueue(true)->lastMessageTime());
}

// Returns TRUE for key-down messages as if they were translated, but posts nothing.
BOOL WINAPI TranslateMessage(const MSG* lpMsg)
{
    // Character messages are not produced: nothing in the product reads WM_CHAR.
    return lpMsg != nullptr && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg)
{
    // Thread messages have no window, so they are not dispatched and give 0.
    if (lpMsg == nullptr || lpMsg->hwnd == nullptr)
        return 0;
    return dispatchWindowMessage(*lpMsg);
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                         DWORD dwFlags)
{
    // One wait slot is kept for the message queue, so at most MAXIMUM_WAIT_OBJECTS - 1 handles;
    // waiting for all of them is not supported.
    if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (nCount > 0 && pHandles == nullptr) || (dwFlags & MWMO_WAITALL) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Up to eight objects stay on the stack, more go in the vector; holding shared pointers keeps
    // each object alive for the whole wait.
    std::shared_ptr<KernelObject> small[8];
    std::vector<std::shared_ptr<KernelObject>> large;
    std::shared_ptr<KernelObject>* objects = small;
    if (nCount > std::size(small)) {
        large.resize(nCount);
        objects = large.data();
    }
    for (DWORD i = 0; i < nCount; ++i) {
        objects[i] = lookupHandle(pHandles[i]);
        // Every handle must resolve to an object with a descriptor to wait on, or the whole call
        // fails.
        if (!objects[i] || objects[i]->waitDescriptor() < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    struct QueueWake {
        ThreadQueue* queue;
        DWORD mask;
        DWORD flags;
        // Called when the queue's wake descriptor turns readable: it drains the descriptor, then
        // decides from the wake mask and flags whether this input ends the wait.
        static bool ready(void* context)
        {
            const QueueWake& wake = *static_cast<const QueueWake*>(context);
            wake.queue->drainWake();
            return wake.queue->wakeReady(wake.mask, wake.flags);
        }
    } wake{currentThreadQueue(true), dwWakeMask, dwFlags};
    const WaitResult result = waitForObjects(objects, nCount, wake.queue->wakeDescriptor(),
                                             ExtraCondition{&QueueWake::ready, &wake}, Deadline::afterMs(dwMilliseconds));
    switch (result.outcome) {
    case WaitOutcome::Object:
        return WAIT_OBJECT_0 + result.index;
    case WaitOutcome::Extra:
        // The queue's result comes right after the handles: with two handles, queue input gives
        // WAIT_OBJECT_0 + 2.
        return WAIT_OBJECT_0 + nCount;
    case WaitOutcome::Timeout:
        return WAIT_TIMEOUT;
    default:
        return WAIT_FAILED;
    }
}
