// Another program's low-level hook on a thread of its own, for tests of the engine beside it:
// installed after the engine's hooks, and so called before them, it may take its time over an
// event or swallow it.
#pragma once

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace vorna::enginetest {

// Another program's low-level hook on a thread of its own, installed after the engine's and so
// called before it: it may take its time over an event, or swallow it.
class ForeignHook {
public:
    struct Verdict {
        std::chrono::milliseconds delay{0};
        bool swallow = false;
    };
    // What it does with an event: its virtual key (0 for the mouse), direction and injected flag.
    using Decide = std::function<Verdict(DWORD vk, bool up, bool injected)>;
    using Swallow = std::function<bool(bool injected)>;

    // `putBackEvery`: the program puts its hook back in this often (taking the old one out), as
    // some programs do to stay first in the chain; 0 never. `ownMark`: what the program sends
    // itself carries it, and passes its hook untouched (0: none). `keepOld`: how many of its
    // older installations stay in behind the new one, so that an event already on its way
    // through slow hooks ahead still reaches it (a program that holds keys back must meet their
    // releases); its decision may then be asked twice for an event it lets pass.
    ForeignHook(int hookId, Decide decide, std::chrono::milliseconds putBackEvery = std::chrono::milliseconds(0),
                ULONG_PTR ownMark = 0, std::size_t keepOld = 0)
        : m_hookId(hookId), m_decide(std::move(decide)), m_putBackEvery(putBackEvery), m_ownMark(ownMark),
          m_keepOld(keepOld)
    {
        m_thread = std::thread([this] { run(); });
        while (!m_ready.load())
            std::this_thread::yield();
    }
    // The same time over every event, and what it swallows.
    ForeignHook(int hookId, std::chrono::milliseconds perEvent, Swallow swallow)
        : ForeignHook(hookId, [perEvent, swallow = std::move(swallow)](DWORD, bool, bool injected) {
              return Verdict{perEvent, swallow && swallow(injected)};
          })
    {
    }
    ~ForeignHook()
    {
        PostThreadMessageW(m_threadId.load(), WM_QUIT, 0, 0);
        m_thread.join();
    }

private:
    static LRESULT CALLBACK keyboard(int code, WPARAM w, LPARAM l)
    {
        const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
        if (t_self->m_ownMark != 0 && key.dwExtraInfo == t_self->m_ownMark)
            return CallNextHookEx(nullptr, code, w, l);
        t_eventTime = key.time;
        return t_self->decide(key.vkCode, (key.flags & LLKHF_UP) != 0, (key.flags & LLKHF_INJECTED) != 0)
                   ? 1
                   : CallNextHookEx(nullptr, code, w, l);
    }
    static LRESULT CALLBACK mouse(int code, WPARAM w, LPARAM l)
    {
        const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(l);
        return t_self->decide(0, false, (event.flags & LLMHF_INJECTED) != 0) ? 1 : CallNextHookEx(nullptr, code, w, l);
    }
    bool decide(DWORD vk, bool up, bool injected)
    {
        const Verdict verdict = m_decide(vk, up, injected);
        if (verdict.delay.count() != 0)
            std::this_thread::sleep_for(verdict.delay);
        return verdict.swallow;
    }
    void run()
    {
        t_self = this;
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        m_threadId = GetCurrentThreadId();
        const auto install = [this] {
            return SetWindowsHookExW(m_hookId, m_hookId == WH_KEYBOARD_LL ? &keyboard : &mouse, GetModuleHandleW(nullptr), 0);
        };
        HHOOK hook = install();
        std::deque<HHOOK> older;
        EXPECT_NE(hook, nullptr);
        m_ready = true;
        if (m_putBackEvery.count() == 0) {
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            }
        } else {
            auto due = std::chrono::steady_clock::now() + m_putBackEvery;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
                MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(std::max<long long>(left.count(), 0)), QS_ALLINPUT,
                                            MWMO_INPUTAVAILABLE);
                bool quit = false;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    quit = quit || message.message == WM_QUIT;
                if (quit)
                    break;
                if (std::chrono::steady_clock::now() >= due) {
                    // In again ahead of whatever went in since; the old one may be gone already.
                    const HHOOK fresh = install();
                    older.push_back(hook);
                    for (; older.size() > m_keepOld; older.pop_front())
                        UnhookWindowsHookEx(older.front());
                    hook = fresh;
                    due = std::chrono::steady_clock::now() + m_putBackEvery;
                }
            }
        }
        for (const HHOOK old : older)
            UnhookWindowsHookEx(old);
        UnhookWindowsHookEx(hook);
    }

public:
    // The time of the key event the calling hook thread is deciding on.
    static DWORD eventTime() { return t_eventTime; }
    DWORD threadId() const { return m_threadId.load(); }

private:
    static thread_local ForeignHook* t_self;
    static thread_local DWORD t_eventTime;
    int m_hookId;
    Decide m_decide;
    std::chrono::milliseconds m_putBackEvery;
    ULONG_PTR m_ownMark;
    std::size_t m_keepOld;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<bool> m_ready{false};
    std::thread m_thread;
};
inline thread_local ForeignHook* ForeignHook::t_self = nullptr;
inline thread_local DWORD ForeignHook::t_eventTime = 0;

} // namespace vorna::enginetest
