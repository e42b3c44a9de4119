/*
 * Tests how the simulated session hands session, power and device-change notices to windows, how
 * raw-input devices are listed and described (forced failures included), how session windows
 * appear through Win32, and how its clocks move. Each fixture test resets the session and creates
 * three windows of one class: one to register, one left plain, and one message-only. noticeProc
 * logs what they are dispatched, and pump returns that log. The driver's session calls change the
 * session, and every check reads the result back through the Win32 functions a program would use.
 */
#include "platform/sim/driver/driver.h"
#include "platform/sim/session/monotonic_clock.h"
#include "platform/win32.h"
#include "tests/support/test_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using vorna::sim::Driver;
using vorna::sim::FailPoint;
using vorna::sim::Notice;

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
using NoticeLog = vorna::test::DispatchLog<Received>;

LRESULT CALLBACK noticeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages numbered below WM_QUERYENDSESSION are dropped, and so are the creation and
    // destruction messages, so making or destroying a window during a test adds nothing to the
    // log.
    if (message >= WM_QUERYENDSESSION && message != WM_NCCREATE && message != WM_CREATE && message != WM_DESTROY &&
        message != WM_NCDESTROY)
        NoticeLog::add({hwnd, message, wParam, lParam});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Notices : public testing::Test {
protected:
    void SetUp() override
    {
        driver.session().reset();
        registered = windowClass.create(L"registered");
        plain = windowClass.create(L"plain");
        // HWND_MESSAGE as the parent makes this a message-only window, the one power broadcasts
        // must skip.
        messageOnly = windowClass.create(L"", 0, HWND_MESSAGE);
        ASSERT_TRUE(registered && plain && messageOnly);
    }
    void TearDown() override
    {
        for (HWND w : {registered, plain, messageOnly})
            DestroyWindow(w);
    }
    std::vector<Received> pump() { return log.take(); }

    vorna::test::TestWindowClass windowClass{L"Vorna.Test.Notices", noticeProc};
    NoticeLog log;
    Driver driver;
    HWND registered = nullptr, plain = nullptr, messageOnly = nullptr;
};

TEST_F(Notices, SessionNoticesGoToRegisteredWindowsPowerToTopLevelOnes)
{
    // Only `registered` asks for session notices, so notify, which returns how many windows it
    // reached, reports one.
    ASSERT_TRUE(WTSRegisterSessionNotification(registered, NOTIFY_FOR_THIS_SESSION));
    EXPECT_EQ(driver.session().notify(Notice::Session, WTS_SESSION_LOCK), 1);
    std::vector<Received> got = pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, registered);
    EXPECT_EQ(got[0].message, UINT(WM_WTSSESSION_CHANGE));
    EXPECT_EQ(got[0].wParam, WPARAM(WTS_SESSION_LOCK));

    // Power broadcasts go to top-level windows whether or not they registered: `registered` and
    // `plain` give two, and the message-only window is left out.
    EXPECT_EQ(driver.session().notify(Notice::Power, PBT_APMSUSPEND), 2); // not the message-only window
    got = pump();
    ASSERT_EQ(got.size(), 2u);
    for (const Received& r : got) {
        EXPECT_EQ(r.message, UINT(WM_POWERBROADCAST));
        EXPECT_EQ(r.wParam, WPARAM(PBT_APMSUSPEND));
        EXPECT_NE(r.hwnd, messageOnly);
    }

    WTSUnRegisterSessionNotification(registered);
    // Once unregistered, the lock's counterpart reaches no window at all.
    EXPECT_EQ(driver.session().notify(Notice::Session, WTS_SESSION_UNLOCK), 0);
}

TEST_F(Notices, DeviceChangesReachWindowsRegisteredWithDevNotify)
{
    // Usage page 1 with usage 2 is the mouse and with usage 6 the keyboard; RIDEV_DEVNOTIFY asks
    // for WM_INPUT_DEVICE_CHANGE on the target window.
    RAWINPUTDEVICE devices[2] = {{1, 2, RIDEV_DEVNOTIFY, registered}, {1, 6, RIDEV_DEVNOTIFY, registered}};
    ASSERT_TRUE(RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)));
    vorna::sim::RawDevice mouse;
    mouse.type = RIM_TYPEMOUSE;
    mouse.name = L"\\\\?\\HID#VID_1234&PID_0001";
    mouse.buttons = 3;
    // The handle addRawDevice returns is the one the removal notice carries in lParam.
    const std::uint64_t handle = driver.session().addRawDevice(mouse);
    EXPECT_TRUE(driver.session().removeRawDevice(handle));
    std::vector<Received> got = pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, UINT(WM_INPUT_DEVICE_CHANGE));
    EXPECT_EQ(got[0].wParam, WPARAM(GIDC_ARRIVAL));
    EXPECT_EQ(got[1].wParam, WPARAM(GIDC_REMOVAL));
    EXPECT_EQ(got[1].lParam, LPARAM(handle));

    RAWINPUTDEVICE remove[2] = {{1, 2, RIDEV_REMOVE, nullptr}, {1, 6, RIDEV_REMOVE, nullptr}};
    ASSERT_TRUE(RegisterRawInputDevices(remove, 2, sizeof(RAWINPUTDEVICE)));
    // With both registrations removed, a device that comes and goes posts nothing.
    driver.session().removeRawDevice(driver.session().addRawDevice(mouse));
    EXPECT_TRUE(pump().empty());
    // A removal that names a target window is refused with ERROR_INVALID_PARAMETER.
    RAWINPUTDEVICE bad = {1, 2, RIDEV_REMOVE, registered};
    EXPECT_FALSE(RegisterRawInputDevices(&bad, 1, sizeof(RAWINPUTDEVICE)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The forced failure makes the registration that succeeded earlier now fail with
    // ERROR_ACCESS_DENIED.
    driver.session().setFailure(FailPoint::RegisterRawInput, {ERROR_ACCESS_DENIED, 1, 0});
    EXPECT_FALSE(RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(RawInputDevices, ListNamesAndInformationWithForcedFailures)
{
    Driver driver;
    driver.session().reset();
    vorna::sim::RawDevice hid;
    hid.type = RIM_TYPEHID;
    hid.name = L"\\\\?\\HID#VID_046D&PID_C52B";
    hid.vendorId = 0x046D;
    hid.productId = 0xC52B;
    driver.session().addRawDevice(hid);

    UINT count = 0;
    // The query with no buffer returns 0 and writes the count. The count is three because the
    // session already lists a mouse and a keyboard ahead of the HID device added here.
    ASSERT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
    ASSERT_EQ(count, 3u);
    std::vector<RAWINPUTDEVICELIST> list(count);
    UINT small = 1;
    // A buffer too small for the list fails and writes the needed count back, 3 here.
    EXPECT_EQ(GetRawInputDeviceList(list.data(), &small, sizeof(RAWINPUTDEVICELIST)), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small, 3u);
    // The forced failure hits the next call even though its buffer is large enough; the call after
    // it succeeds, so it is spent after one use.
    driver.session().setFailure(FailPoint::RawInputDeviceList, {ERROR_INSUFFICIENT_BUFFER, 1, 0});
    EXPECT_EQ(GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)), 3u);
    EXPECT_EQ(list[0].dwType, DWORD(RIM_TYPEMOUSE));
    EXPECT_EQ(list[1].dwType, DWORD(RIM_TYPEKEYBOARD));
    EXPECT_EQ(list[2].dwType, DWORD(RIM_TYPEHID));

    UINT length = 0;
    // The name length is given in WCHARs and counts the terminating null.
    ASSERT_EQ(GetRawInputDeviceInfoW(list[2].hDevice, RIDI_DEVICENAME, nullptr, &length), 0u);
    EXPECT_EQ(length, hid.name.size() + 1);
    std::vector<WCHAR> name(length);
    EXPECT_EQ(GetRawInputDeviceInfoW(list[2].hDevice, RIDI_DEVICENAME, name.data(), &length), length);
    EXPECT_EQ(std::wstring(name.data()), hid.name);

    RID_DEVICE_INFO info{};
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    ASSERT_EQ(GetRawInputDeviceInfoW(list[2].hDevice, RIDI_DEVICEINFO, &info, &size), UINT(sizeof info));
    EXPECT_EQ(info.hid.dwVendorId, 0x046Du);
    EXPECT_EQ(info.hid.dwProductId, 0xC52Bu);
    ASSERT_EQ(GetRawInputDeviceInfoW(list[0].hDevice, RIDI_DEVICEINFO, &info, &size), UINT(sizeof info));
    // The session's own mouse reports five buttons.
    EXPECT_EQ(info.mouse.dwNumberOfButtons, 5u);

    // A forced failure of the name query leaves the information query working.
    driver.session().setFailure(FailPoint::RawInputDeviceName, {ERROR_GEN_FAILURE, 1, 0});
    // The forced failure covers the name query on any device, here the keyboard, while the
    // information query on the same device still works.
    EXPECT_EQ(GetRawInputDeviceInfoW(list[1].hDevice, RIDI_DEVICENAME, nullptr, &length), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
    EXPECT_EQ(GetRawInputDeviceInfoW(list[1].hDevice, RIDI_DEVICEINFO, &info, &size), UINT(sizeof info));
    // A handle the session never listed fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetRawInputDeviceInfoW(reinterpret_cast<HANDLE>(0x9999), RIDI_DEVICEINFO, &info, &size), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(SessionWindows, ForegroundAndSimulatedWindowsAreSeenThroughWin32)
{
    Driver driver;
    driver.session().reset();
    vorna::sim::WindowRecord editor;
    editor.processId = 4242;
    editor.threadId = 4243;
    editor.title = L"Document - Editor";
    editor.className = L"EditorWindow";
    editor.visible = true;
    // A window added to the session gets an HWND that IsWindow and GetWindowThreadProcessId
    // recognise: the latter returns the thread id and writes the process id.
    const HWND hwnd = driver.session().addWindow(editor);
    EXPECT_TRUE(driver.session().setForeground(hwnd));
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    EXPECT_TRUE(IsWindow(hwnd));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), 4243u);
    EXPECT_EQ(pid, 4242u);
    // Removing the foreground window leaves no foreground window, and the handle can no longer be
    // brought to the foreground.
    driver.session().removeWindow(hwnd);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(driver.session().setForeground(hwnd));
}

// The session's clocks as a member reads them, in their own units: GetTickCount64 in ms, the
// performance counter at 10 MHz, the unbiased time in 100-ns units.
struct Clocks {
    ULONGLONG tickMs = 0;
    LONGLONG counter = 0;
    ULONGLONG unbiased = 0;
};

// The three clocks are read one after another, so each pair of readings also includes the moment
// between them. The tests allow for that moment in their bounds.
Clocks readClocks()
{
    Clocks c;
    c.tickMs = GetTickCount64();
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    c.counter = counter.QuadPart;
    EXPECT_TRUE(QueryUnbiasedInterruptTime(&c.unbiased));
    return c;
}

// Time passing (the test clock) moves every clock; a sleep of the machine moves the tick and the
// performance counter, never the unbiased time.
TEST(SessionClock, SteppingMovesEveryClockAndASleepAllButTheUnbiasedTime)
{
    Driver driver;
    driver.session().reset();
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    // At 10 MHz one millisecond is 10,000 counts, the same size as the unbiased time's 100-ns
    // unit.
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    struct Case {
        const char* name;
        // Both session calls take a span in milliseconds, so one loop drives each of them.
        void (vorna::sim::SessionApi::*move)(std::int64_t);
        bool unbiasedMoves;
    } cases[] = {
        {"a minute passes", &vorna::sim::SessionApi::stepClock, true},
        {"the machine sleeps a minute", &vorna::sim::SessionApi::sleepMachine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clocks before = readClocks();
        (driver.session().*c.move)(60000);
        const Clocks after = readClocks();
        EXPECT_GE(after.tickMs - before.tickMs, 60000u);
        // The upper bounds leave a second's room for the time taken by the readings themselves.
        EXPECT_LT(after.tickMs - before.tickMs, 61000u);
        EXPECT_GE(after.counter - before.counter, 60000LL * 10'000);
        if (c.unbiasedMoves) {
            EXPECT_GE(after.unbiased - before.unbiased, 60000ull * 10'000);
        }
        // For a machine sleep the unbiased time may move only by the moment of reading, under 1000
        // ms of units.
        EXPECT_LT(after.unbiased - before.unbiased, (c.unbiasedMoves ? 61000ull : 1000ull) * 10'000);
    }
    // The unbiased time runs on the tick's base: the two differ by the sleep alone (less the
    // moment between the two readings).
    const Clocks now = readClocks();
    // The gap is the tick in milliseconds minus the unbiased time cut to milliseconds. Only the
    // 60000 ms sleep should open it, and cutting the unbiased time down can add one millisecond,
    // hence the bound of 60001.
    const std::int64_t apartMs = std::int64_t(now.tickMs) - std::int64_t(now.unbiased / 10'000);
    EXPECT_GT(apartMs, 59000);
    EXPECT_LE(apartMs, 60001);
}

// A held clock stands still, every one of its readings, while real time passes; a step still
// moves it by exactly that much; let go, it goes on from where it stood rather than jumping by
// the time it was held; a reset lets go of it too.
TEST(SessionClock, AHeldClockStandsStillTakesStepsAndGoesOnFromWhereItStood)
{
    Driver driver;
    driver.session().reset();
    // While the clock is held, real time passing moves none of the three readings.
    driver.session().holdClock(true);
    const Clocks held = readClocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const Clocks still = readClocks();
    EXPECT_EQ(still.tickMs, held.tickMs);
    EXPECT_EQ(still.counter, held.counter);
    EXPECT_EQ(still.unbiased, held.unbiased);

    // A step on a held clock moves it by exactly the step: 1500 ms is 15,000,000 counter units.
    driver.session().stepClock(1500);
    const Clocks stepped = readClocks();
    EXPECT_EQ(stepped.tickMs - held.tickMs, 1500u);
    EXPECT_EQ(stepped.counter - held.counter, 1500LL * 10'000);
    EXPECT_EQ(stepped.unbiased - held.unbiased, 1500ull * 10'000);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Real time is measured from just before letting go until after the readings, so whatever the
    // clocks moved must fit inside that span and not include the 30 ms the clock was held.
    const std::int64_t lettingGo = vorna::sim::monotonicNs();
    driver.session().holdClock(false);
    const Clocks going = readClocks();
    const std::int64_t realNs = vorna::sim::monotonicNs() - lettingGo;
    // (In 100 ns units, each reading rounded down: one unit more at most.)
    EXPECT_GE(going.counter, stepped.counter);
    // For example, a real span of 250,000 ns allows at most 2,501 counter units.
    EXPECT_LE(going.counter - stepped.counter, realNs / 100 + 1);
    EXPECT_GE(going.unbiased, stepped.unbiased);
    EXPECT_LE(going.unbiased - stepped.unbiased, std::uint64_t(realNs / 100 + 1));

    driver.session().holdClock(true);
    // A reset lets go of a held clock, so the counter runs again afterwards.
    driver.session().reset();
    const Clocks afterReset = readClocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GT(readClocks().counter, afterReset.counter);
}

TEST(SessionClock, UnbiasedTimeWithoutAPlaceToWriteFails)
{
    // Clearing the error first keeps a stale ERROR_INVALID_PARAMETER from an earlier call from
    // passing the check.
    SetLastError(0);
    EXPECT_FALSE(QueryUnbiasedInterruptTime(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace
