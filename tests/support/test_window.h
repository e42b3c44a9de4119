// A window class of a test's own, registered for the test's life, the windows made of it, the
// message loop that dispatches what the calling thread was sent, and a log of what the class's
// procedure saw meanwhile.
#pragma once

#include "platform/win32.h"

#include <utility>
#include <vector>

namespace vorna::test {

class TestWindowClass {
public:
    TestWindowClass(const wchar_t* name, WNDPROC procedure) : m_name(name)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = procedure;
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }
    // Its windows are destroyed first.
    ~TestWindowClass() { UnregisterClassW(m_name, nullptr); }
    TestWindowClass(const TestWindowClass&) = delete;
    TestWindowClass& operator=(const TestWindowClass&) = delete;

    // A message-only window with parent HWND_MESSAGE; a child with WS_CHILD and its parent.
    HWND create(const wchar_t* title, DWORD style = WS_POPUP, HWND parent = nullptr) const
    {
        return CreateWindowExW(0, m_name, title, style, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
    }

private:
    const wchar_t* m_name;
};

// Dispatches what the calling thread's queue holds, as a message loop would.
inline void dispatchQueued()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// What a test's window procedure records, kept while the log lives (one at a time per kind of
// entry): the procedure, a plain function, adds to it through add().
template <typename Entry>
class DispatchLog {
public:
    DispatchLog() { s_current = &m_entries; }
    ~DispatchLog() { s_current = nullptr; }
    DispatchLog(const DispatchLog&) = delete;
    DispatchLog& operator=(const DispatchLog&) = delete;

    static void add(const Entry& entry)
    {
        if (s_current != nullptr)
            s_current->push_back(entry);
    }
    // Dispatches what is queued and returns what the procedure added since the last call.
    std::vector<Entry> take()
    {
        dispatchQueued();
        return std::exchange(m_entries, {});
    }

private:
    static inline std::vector<Entry>* s_current = nullptr;
    std::vector<Entry> m_entries;
};

} // namespace vorna::test
