// Raw keyboard input: what the session posts as WM_INPUT, to which windows, and what
// GetRawInputData reads from it.
#include "platform/sim/driver/driver.h"
#include "platform/sim/session/keyboard_hardware.h"
#include "platform/win32.h"
#include "tests/support/hook_thread.h"
#include "tests/support/test_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vorna::sim::Driver;
using vorna::sim::PhysicalEvent;
using vorna::sim::SinkEvent;
using vorna::test::HookThread;

// A WM_INPUT as a window procedure got it, with the record read through its handle.
struct Got {
    HWND hwnd;
    WPARAM code;
    LONG time; // GetMessageTime while the message was dispatched
    HRAWINPUT handle;
    RAWINPUT raw;
};
using RawInputLog = vorna::test::DispatchLog<Got>;

LRESULT CALLBACK rawInputProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INPUT) {
        Got g{hwnd, wParam, GetMessageTime(), reinterpret_cast<HRAWINPUT>(lParam), {}};
        UINT size = sizeof g.raw;
        if (GetRawInputData(g.handle, RID_INPUT, &g.raw, &size, sizeof(RAWINPUTHEADER)) == UINT(-1))
            ADD_FAILURE() << "GetRawInputData failed with " << GetLastError();
        RawInputLog::add(g);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

RAWINPUTDEVICE keyboards(DWORD flags, HWND target)
{
    return {1, 6, flags, target};
}

bool registerFor(RAWINPUTDEVICE device)
{
    return RegisterRawInputDevices(&device, 1, sizeof device) != FALSE;
}

HANDLE listedKeyboard()
{
    RAWINPUTDEVICELIST list[8];
    UINT count = 8;
    const UINT n = GetRawInputDeviceList(list, &count, sizeof(RAWINPUTDEVICELIST));
    for (UINT i = 0; i < n && n != UINT(-1); ++i) {
        if (list[i].dwType == RIM_TYPEKEYBOARD)
            return list[i].hDevice;
    }
    return nullptr;
}

INPUT keyInput(WORD vk, WORD scan, DWORD flags, ULONG_PTR extra)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = scan;
    in.ki.dwFlags = flags;
    in.ki.dwExtraInfo = extra;
    return in;
}

class RawInput : public testing::Test {
protected:
    void SetUp() override
    {
        driver.session().reset();
        window = windowClass.create(L"raw");
        ASSERT_TRUE(window);
        vorna::sim::WindowRecord other;
        other.processId = 4242;
        other.threadId = 4243;
        other.title = L"Another program";
        elsewhere = driver.session().addWindow(other);
        driver.session().setForeground(elsewhere);
    }
    void TearDown() override
    {
        RAWINPUTDEVICE remove = keyboards(RIDEV_REMOVE, nullptr);
        RegisterRawInputDevices(&remove, 1, sizeof remove);
        DestroyWindow(window);
    }
    // Dispatches what is queued and returns the WM_INPUT it held.
    std::vector<Got> pump() { return log.take(); }

    vorna::test::TestWindowClass windowClass{L"Vorna.Test.RawInput", rawInputProc};
    RawInputLog log;
    Driver driver;
    HWND window = nullptr;
    HWND elsewhere = nullptr; // another program's window, in the foreground
};

struct KeyCase {
    const char* name;
    UINT pressed;
    USHORT vKey;
    USHORT makeCode;
    USHORT e0;
    UINT down, up;
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class RawKeys : public RawInput, public testing::WithParamInterface<KeyCase> {};

// A sink window in the background gets the press and the release as the device read them,
// stamped with their arrival: here the release arrives while the press's hook makes time pass,
// so a time taken when the release was read would be later than the hook record's.
TEST_P(RawKeys, ASinkReceivesThePhysicalPressAndReleaseWithTheirDeviceAndArrivalTime)
{
    const KeyCase& c = GetParam();
    ASSERT_TRUE(registerFor(keyboards(RIDEV_INPUTSINK, window)));
    HookThread slow(WH_KEYBOARD_LL, [&](int code, WPARAM message, LPARAM data) -> LRESULT {
        driver.session().stepClock(40);
        return HookThread::passOn(code, message, data);
    });
    driver.send({{PhysicalEvent::Type::KeyDown, c.pressed}, {PhysicalEvent::Type::KeyUp, c.pressed}});
    const std::vector<SinkEvent> hooked = driver.takeSink();
    const std::vector<Got> raw = pump();
    ASSERT_EQ(raw.size(), 2u);
    ASSERT_EQ(hooked.size(), 2u);
    const HANDLE keyboard = listedKeyboard();
    ASSERT_NE(keyboard, nullptr);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "press" : "release");
        const Got& g = raw[i];
        EXPECT_EQ(g.hwnd, window);
        EXPECT_EQ(g.code, WPARAM(RIM_INPUTSINK));
        EXPECT_EQ(GET_RAWINPUT_CODE_WPARAM(g.raw.header.wParam), WPARAM(RIM_INPUTSINK));
        EXPECT_EQ(g.raw.header.dwType, DWORD(RIM_TYPEKEYBOARD));
        EXPECT_EQ(g.raw.header.dwSize, DWORD(sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD)));
        EXPECT_EQ(g.raw.header.hDevice, keyboard);
        EXPECT_EQ(g.raw.data.keyboard.VKey, c.vKey);
        EXPECT_EQ(g.raw.data.keyboard.MakeCode, c.makeCode);
        EXPECT_EQ(g.raw.data.keyboard.Flags, USHORT(c.e0 | (i == 0 ? RI_KEY_MAKE : RI_KEY_BREAK)));
        EXPECT_EQ(g.raw.data.keyboard.Message, i == 0 ? c.down : c.up);
        EXPECT_EQ(g.raw.data.keyboard.ExtraInformation, 0u);
        EXPECT_EQ(DWORD(g.time), hooked[i].key.time);
    }
    EXPECT_LT(raw[1].time, raw[0].time + 40);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RawKeys,
    testing::Values(KeyCase{"Letter", 'A', 'A', 0x1E, 0, WM_KEYDOWN, WM_KEYUP},
                    KeyCase{"RightShiftIsShift", VK_RSHIFT, VK_SHIFT, 0x36, 0, WM_KEYDOWN, WM_KEYUP},
                    KeyCase{"RightCtrlIsCtrlWithE0", VK_RCONTROL, VK_CONTROL, 0x1D, RI_KEY_E0, WM_KEYDOWN, WM_KEYUP},
                    KeyCase{"LeftAltIsASystemKey", VK_LMENU, VK_MENU, 0x38, 0, WM_SYSKEYDOWN, WM_SYSKEYUP},
                    KeyCase{"NavigationHomeHasE0", VK_HOME, VK_HOME, 0x47, RI_KEY_E0, WM_KEYDOWN, WM_KEYUP},
                    KeyCase{"NumpadEnterIsReturnWithE0", vorna::sim::kNumpadEnter, VK_RETURN, 0x1C, RI_KEY_E0, WM_KEYDOWN,
                            WM_KEYUP}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Raw input is read before the hooks: a key a hook keeps from the system still reaches the sink.
TEST_F(RawInput, AKeyAHookSwallowsStillGivesRawInput)
{
    ASSERT_TRUE(registerFor(keyboards(RIDEV_INPUTSINK, window)));
    HookThread swallowing(WH_KEYBOARD_LL, [](int, WPARAM, LPARAM) -> LRESULT { return 1; });
    EXPECT_FALSE(driver.tap('S'));
    EXPECT_TRUE(driver.takeSink().empty());
    const std::vector<Got> raw = pump();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].raw.data.keyboard.VKey, USHORT('S'));
    EXPECT_EQ(raw[1].raw.data.keyboard.Flags, USHORT(RI_KEY_BREAK));
}

// What a program sent comes from no device and keeps its extra info, as far as the field holds.
TEST_F(RawInput, SentInputGivesRawInputWithoutADevice)
{
    ASSERT_TRUE(registerFor(keyboards(RIDEV_INPUTSINK, window)));
    INPUT inputs[] = {keyInput(0, 0xE01D, KEYEVENTF_SCANCODE, 0x1234567890ABCDEF),
                      keyInput('B', 0x30, KEYEVENTF_KEYUP, 7)};
    ASSERT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u);
    driver.session().waitIdle();
    const std::vector<Got> raw = pump();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].raw.header.hDevice, nullptr);
    EXPECT_EQ(raw[0].raw.data.keyboard.VKey, USHORT(VK_CONTROL));
    EXPECT_EQ(raw[0].raw.data.keyboard.MakeCode, 0x1D);
    EXPECT_EQ(raw[0].raw.data.keyboard.Flags, USHORT(RI_KEY_E0));
    EXPECT_EQ(raw[0].raw.data.keyboard.ExtraInformation, 0x90ABCDEFu);
    EXPECT_EQ(raw[1].raw.header.hDevice, nullptr);
    EXPECT_EQ(raw[1].raw.data.keyboard.VKey, USHORT('B'));
    EXPECT_EQ(raw[1].raw.data.keyboard.Flags, USHORT(RI_KEY_BREAK));
    EXPECT_EQ(raw[1].raw.data.keyboard.Message, UINT(WM_KEYUP));
    EXPECT_EQ(raw[1].raw.data.keyboard.ExtraInformation, 7u);
}

// Without RIDEV_INPUTSINK a window hears the keyboard only while it (or the window it is part
// of) is in the foreground; with it, always; after RIDEV_REMOVE, never.
TEST_F(RawInput, WhoHearsTheKeyboardFollowsTheForegroundAndTheRegistration)
{
    const HWND child = windowClass.create(L"child", WS_CHILD, window);
    ASSERT_TRUE(child);
    struct Step {
        const char* what;
        RAWINPUTDEVICE registration;
        HWND foreground;
        std::vector<std::pair<HWND, WPARAM>> hear; // window and wParam, for the press
    } steps[] = {
        {"in the background", keyboards(0, window), elsewhere, {}},
        {"in the foreground", keyboards(0, window), window, {{window, RIM_INPUT}}},
        {"a child of the foreground window", keyboards(0, child), window, {{child, RIM_INPUT}}},
        {"a sink in the background", keyboards(RIDEV_INPUTSINK, window), elsewhere, {{window, RIM_INPUTSINK}}},
        {"a sink in the foreground", keyboards(RIDEV_INPUTSINK, window), window, {{window, RIM_INPUT}}},
        {"removed", keyboards(RIDEV_REMOVE, nullptr), window, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(registerFor(step.registration));
        ASSERT_TRUE(driver.session().setForeground(step.foreground));
        EXPECT_TRUE(driver.keyDown('K'));
        std::vector<std::pair<HWND, WPARAM>> heard;
        for (const Got& g : pump())
            heard.emplace_back(g.hwnd, g.code);
        EXPECT_EQ(heard, step.hear);
        driver.keyUp('K');
        pump();
    }
    DestroyWindow(child);
}

// A sink needs a window to go to; a failed registration changes nothing, all or nothing; mice
// registered as sinks get no raw input from the session.
TEST_F(RawInput, ASinkWithoutAWindowIsRefusedAndMiceGetNothing)
{
    RAWINPUTDEVICE both[] = {keyboards(RIDEV_INPUTSINK, window), {1, 2, RIDEV_INPUTSINK, nullptr}};
    EXPECT_FALSE(RegisterRawInputDevices(both, 2, sizeof(RAWINPUTDEVICE)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(registerFor(keyboards(RIDEV_INPUTSINK, nullptr)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    driver.tap('Q');
    EXPECT_TRUE(pump().empty());

    ASSERT_TRUE(registerFor({1, 2, RIDEV_INPUTSINK, window}));
    driver.click(1);
    driver.moveBy(5, 5);
    driver.tap('Q');
    EXPECT_TRUE(pump().empty());
    RAWINPUTDEVICE remove = {1, 2, RIDEV_REMOVE, nullptr};
    EXPECT_TRUE(RegisterRawInputDevices(&remove, 1, sizeof remove));
}

// GetRawInputData as Windows has it: a size query, the header alone, and its failures.
TEST_F(RawInput, GetRawInputDataSizesReadsTheHeaderAloneAndFails)
{
    ASSERT_TRUE(registerFor(keyboards(RIDEV_INPUTSINK, window)));
    driver.keyDown('H');
    std::vector<Got> raw = pump();
    ASSERT_EQ(raw.size(), 1u);
    const HRAWINPUT handle = raw[0].handle;
    const auto notGiven = reinterpret_cast<HRAWINPUT>(reinterpret_cast<std::uintptr_t>(handle) + 4);
    constexpr UINT header = sizeof(RAWINPUTHEADER);
    constexpr UINT whole = sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD);
    struct Case {
        const char* what;
        HRAWINPUT handle;
        UINT command;
        bool buffer;   // pData given
        UINT size;     // *pcbSize before the call
        UINT sizeOfHeader;
        UINT result;
        DWORD error;   // when it fails
        UINT sizeAfter;
    } cases[] = {
        {"the size of the record", handle, RID_INPUT, false, 0, header, 0, 0, whole},
        {"the size of the header", handle, RID_HEADER, false, 0, header, 0, 0, header},
        {"the record", handle, RID_INPUT, true, 48, header, whole, 0, 48},
        {"the header alone", handle, RID_HEADER, true, 48, header, header, 0, 48},
        {"a buffer a byte short", handle, RID_INPUT, true, whole - 1, header, UINT(-1), ERROR_INSUFFICIENT_BUFFER, whole - 1},
        {"a header size of another kind", handle, RID_INPUT, true, 48, 16, UINT(-1), ERROR_INVALID_PARAMETER, 48},
        {"an unknown command", handle, 0x10000004, true, 48, header, UINT(-1), ERROR_INVALID_PARAMETER, 48},
        {"no handle", nullptr, RID_INPUT, true, 48, header, UINT(-1), ERROR_INVALID_HANDLE, 48},
        {"a device's handle", static_cast<HRAWINPUT>(listedKeyboard()), RID_INPUT, true, 48, header, UINT(-1),
         ERROR_INVALID_HANDLE, 48},
        {"a handle not yet given", notGiven, RID_INPUT, false, 0, header, UINT(-1), ERROR_INVALID_HANDLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char bytes[48];
        std::memset(bytes, 0xCC, sizeof bytes);
        UINT size = c.size;
        SetLastError(0);
        EXPECT_EQ(GetRawInputData(c.handle, c.command, c.buffer ? bytes : nullptr, &size, c.sizeOfHeader), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.result == UINT(-1)) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // Exactly what it returned is written, and only on success.
        const UINT written = c.buffer && c.result != UINT(-1) ? c.result : 0;
        EXPECT_EQ(std::memcmp(bytes, &raw[0].raw, written), 0);
        for (UINT i = written; i < sizeof bytes; ++i)
            ASSERT_EQ(bytes[i], 0xCC) << "byte " << i;
    }
    UINT size = 0;
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, nullptr, header), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &size, header), 0u);
    driver.keyUp('H');
    pump();
}

// The process keeps as many records as a queue holds messages: a handle that old no longer
// reads, while the newest one does.
TEST_F(RawInput, AHandleAQueueFullOfRecordsOldFailsAsNeverGiven)
{
    ASSERT_TRUE(registerFor(keyboards(RIDEV_INPUTSINK, window)));
    driver.keyDown('O');
    const std::vector<Got> first = pump();
    ASSERT_EQ(first.size(), 1u);
    std::vector<INPUT> burst;
    for (int i = 0; i < 1000; ++i)
        burst.push_back(keyInput('O', 0, i % 2 == 0 ? KEYEVENTF_KEYUP : 0, 0));
    MSG msg{};
    std::size_t received = 0;
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(SendInput(UINT(burst.size()), burst.data(), sizeof(INPUT)), UINT(burst.size()));
        driver.session().waitIdle();
        while (PeekMessageW(&msg, window, WM_INPUT, WM_INPUT, PM_REMOVE))
            ++received;
    }
    ASSERT_EQ(received, 10000u);
    UINT size = 0;
    EXPECT_EQ(GetRawInputData(first[0].handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(msg.lParam), RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_EQ(size, UINT(sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD)));
}

// A thread that waits for raw input alone wakes for WM_INPUT, and one that waits for posted
// messages alone does not.
TEST_F(RawInput, RawInputWakesAWaitForRawInputNotOneForPostedMessages)
{
    ASSERT_TRUE(registerFor(keyboards(RIDEV_INPUTSINK, window)));
    pump();
    driver.keyDown('W');
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_RAWINPUT, MWMO_INPUTAVAILABLE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(pump().size(), 1u);
    driver.keyUp('W');
    pump();
}

} // namespace
