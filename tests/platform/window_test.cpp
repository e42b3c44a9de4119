/*
 * Tests the Win32 window layer by registering a class per test whose procedure logs each message
 * and wParam into the running test's vector. The tests then create, dispatch to, rename, move and
 * destroy windows through the Win32 calls and check the log and the return values. SetUp points
 * the thread-local log at the fixture's vector, and TearDown unregisters the class and clears the
 * pointer, so each test starts with a fresh class and an empty log.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
};
// Thread-local, so a window procedure running on any thread the tests start sees null here and
// logs nothing into the fixture's vector.
thread_local std::vector<Seen>* seen = nullptr;

LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (seen)
        seen->push_back({message, wParam});
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // Stores the last argument of CreateWindowExW as the window's user data during
        // WM_NCCREATE, which the first test reads back.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        seen = &messages;
        WNDCLASSW wc{};
        wc.lpfnWndProc = recordingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Vorna.Test.Window";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override
    {
        UnregisterClassW(L"Vorna.Test.Window", GetModuleHandleW(nullptr));
        seen = nullptr;
    }
    std::vector<Seen> messages;
};

TEST_F(WindowTest, CreationPassesTheParameterAndUserDataKeepsIt)
{
    int state = 5;
    // The class name differs in case from the registered one, and creation is still expected to
    // succeed, so class lookup ignores case, as the duplicate registration test also shows.
    const HWND hwnd = CreateWindowExW(0, L"vorna.test.WINDOW", L"Hidden", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), &state);
    ASSERT_NE(hwnd, nullptr);
    // WM_NCCREATE must be the first message and WM_CREATE the second, so at least two must be
    // logged before indexing them.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, UINT(WM_NCCREATE));
    EXPECT_EQ(messages[1].message, UINT(WM_CREATE));
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&state));
    EXPECT_TRUE(IsWindow(hwnd));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, DWORD(::getpid()));
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(messages.back().message, UINT(WM_NCDESTROY));
}

TEST_F(WindowTest, DuplicateClassesAndUnknownClassesFail)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = L"VORNA.TEST.WINDOW";
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(CreateWindowExW(0, L"No.Such.Class", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowTest, DispatchedMessagesReachTheProcedure)
{
    const HWND hwnd = CreateWindowExW(0, L"Vorna.Test.Window", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Drops the creation messages so the log holds only the dispatched one.
    messages.clear();
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = WM_APP + 3;
    msg.wParam = 9;
    DispatchMessageW(&msg);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, UINT(WM_APP + 3));
    EXPECT_EQ(messages[0].wParam, 9u);
    // Only the creating thread may destroy it.
    BOOL destroyedElsewhere = TRUE;
    std::thread([&] { destroyedElsewhere = DestroyWindow(hwnd); }).join();
    EXPECT_FALSE(destroyedElsewhere);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(WindowTest, WindowsOfAnEndedThreadAreGone)
{
    HWND hwnd = nullptr;
    // The window belongs to the thread that created it; once that thread has been joined, the
    // handle no longer names a window.
    std::thread([&] {
        hwnd = CreateWindowExW(0, L"Vorna.Test.Window", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }).join();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
}

// What a program sets of its window is what every program reads of it: the title, the place
// the window at a point is found by, and client coordinates on the screen.
TEST_F(WindowTest, ATitleAndAPlaceSetAreWhatEveryProgramReads)
{
    const HWND hwnd = CreateWindowExW(0, L"Vorna.Test.Window", L"Before", WS_VISIBLE, 10, 20, 100, 50, nullptr, nullptr,
                                      nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(SetWindowTextW(hwnd, L"After"));
    EXPECT_TRUE(MoveWindow(hwnd, 3000, 4000, 200, 100, FALSE));
    WCHAR title[16]{};
    EXPECT_EQ(GetWindowTextW(hwnd, title, 16), 5);
    EXPECT_EQ(std::wstring(title), L"After");
    // The window now spans x 3000 to 3199 and y 4000 to 4099, so (3199, 4099) is its last pixel,
    // and its old corner (10, 20) no longer finds it.
    EXPECT_EQ(WindowFromPhysicalPoint(POINT{3199, 4099}), hwnd);
    EXPECT_NE(WindowFromPhysicalPoint(POINT{10, 20}), hwnd);
    POINT point{5, -7};
    // The client area is expected to start at the window's corner: (5, -7) becomes (3000 + 5, 4000
    // - 7) = (3005, 3993).
    EXPECT_TRUE(ClientToScreen(hwnd, &point));
    EXPECT_EQ(point.x, 3005);
    EXPECT_EQ(point.y, 3993);
    EXPECT_EQ(GetDpiForWindow(hwnd), 96u);
    EXPECT_TRUE(DestroyWindow(hwnd));

    // A window that is gone has no title, place or DPI to change or read.
    EXPECT_FALSE(SetWindowTextW(hwnd, L"Gone"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(MoveWindow(hwnd, 0, 0, 1, 1, FALSE));
    EXPECT_FALSE(ClientToScreen(hwnd, &point));
    // GetDpiForWindow signals a gone window by returning 0 instead of 96.
    EXPECT_EQ(GetDpiForWindow(hwnd), 0u);
}

} // namespace
