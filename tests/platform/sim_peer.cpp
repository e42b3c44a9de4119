// A second process for the tests: it does one thing named by its first argument, so that tests
// can check what crosses process boundaries.
#include "engine/mapping/injection_marker.h"
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::wstring wide(const char* text)
{
    return std::wstring(text, text + std::strlen(text));
}

// Writes its arguments, one per line, to the file named first.
int echoArgs(int argc, char** argv)
{
    std::ofstream out(argv[2]);
    for (int i = 3; i < argc; ++i)
        out << argv[i] << '\n';
    return out ? 0 : 1;
}

// Opens a named mapping and adds the number to its first 32-bit value.
int addToMapping(const char* name, const char* amount)
{
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wide(name).c_str());
    if (mapping == nullptr)
        return 10 + static_cast<int>(GetLastError() % 10);
    auto* value = static_cast<volatile std::uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    if (value == nullptr)
        return 3;
    *value = *value + static_cast<std::uint32_t>(std::atoi(amount));
    UnmapViewOfFile(const_cast<std::uint32_t*>(value));
    CloseHandle(mapping);
    return 0;
}

// Creates a named mapping, says so through a file, and waits to be killed.
int holdMapping(const char* name, const char* readyFile)
{
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, wide(name).c_str());
    if (mapping == nullptr)
        return 2;
    std::ofstream(readyFile) << "ready\n";
    for (;;)
        pause();
}

constexpr ULONG_PTR marker = ULONG_PTR(vorna::windows::kInjectionMarker);

FILE* hookLog = nullptr;

// One line per key event: virtual key, flags and extra info (hexadecimal).
void logKey(const KBDLLHOOKSTRUCT& key)
{
    std::fprintf(hookLog, "%lu %lu %llx\n", static_cast<unsigned long>(key.vkCode), static_cast<unsigned long>(key.flags),
                 static_cast<unsigned long long>(key.dwExtraInfo));
    std::fflush(hookLog);
}

LRESULT CALLBACK recordingHook(int code, WPARAM message, LPARAM data)
{
    logKey(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(data));
    return CallNextHookEx(nullptr, code, message, data);
}

// Hooks the keyboard with `procedure` and retrieves messages, so that the hook is called, until
// killed; 2 when the hook cannot be installed.
int runKeyboardHook(HOOKPROC procedure)
{
    if (SetWindowsHookExW(WH_KEYBOARD_LL, procedure, GetModuleHandleW(nullptr), 0) == nullptr)
        return 2;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

// Hooks the keyboard of the session it belongs to and logs every key it sees, until killed.
int recordKeys(const char* file)
{
    hookLog = std::fopen(file, "w");
    return hookLog == nullptr ? 2 : runKeyboardHook(recordingHook);
}

DWORD swallowedKey = 0;

LRESULT CALLBACK swallowingHook(int code, WPARAM message, LPARAM data)
{
    if (reinterpret_cast<const KBDLLHOOKSTRUCT*>(data)->vkCode == swallowedKey)
        return 1;
    return CallNextHookEx(nullptr, code, message, data);
}

// Hooks the keyboard and keeps one key from the system, as a remapping would, until killed.
int swallowKey(const char* key)
{
    swallowedKey = static_cast<DWORD>(std::atoi(key));
    return runKeyboardHook(swallowingHook);
}

// Hooks the keyboard and then never retrieves a message, as a hung program would.
int hookAndHang()
{
    if (SetWindowsHookExW(WH_KEYBOARD_LL, recordingHook, GetModuleHandleW(nullptr), 0) == nullptr)
        return 2;
    for (;;)
        pause();
}

// What the text expander below marks its own input with.
constexpr ULONG_PTR peerMarker = 0x5045455250454552;
DWORD expanderTrigger = 0;
std::string expanderKeys;

LRESULT CALLBACK expandingHook(int code, WPARAM message, LPARAM data)
{
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    logKey(key);
    if (key.vkCode == expanderTrigger && (key.flags & (LLKHF_INJECTED | LLKHF_UP)) == 0) {
        std::vector<INPUT> burst;
        for (const char c : expanderKeys) {
            for (const DWORD flags : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
                INPUT in{};
                in.type = INPUT_KEYBOARD;
                in.ki.wVk = static_cast<WORD>(c);
                in.ki.dwFlags = flags;
                in.ki.dwExtraInfo = peerMarker;
                burst.push_back(in);
            }
        }
        SendInput(static_cast<UINT>(burst.size()), burst.data(), sizeof(INPUT));
    }
    return CallNextHookEx(nullptr, code, message, data);
}

// Hooks the keyboard as a text expander does: when the user presses the trigger key, it types
// the keys (upper-case letters, each pressed and released) in one burst from inside its hook,
// marked as its own. It logs every key event it sees, as record-keys does, until killed.
int expandOnKey(const char* file, const char* trigger, const char* keys)
{
    hookLog = std::fopen(file, "w");
    expanderTrigger = static_cast<DWORD>(std::atoi(trigger));
    expanderKeys = keys;
    return hookLog == nullptr ? 2 : runKeyboardHook(expandingHook);
}

// Sends presses and releases of one key, marked as the engine marks its output.
int sendKeys(const char* key, const char* count)
{
    const int n = std::atoi(count);
    for (int i = 0; i < n; ++i) {
        INPUT inputs[2] = {};
        for (INPUT& in : inputs) {
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = static_cast<WORD>(std::atoi(key));
            in.ki.dwExtraInfo = marker;
        }
        inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
        if (SendInput(2, inputs, sizeof(INPUT)) != 2)
            return 3;
    }
    return 0;
}

unsigned slowHookMs = 0;

LRESULT CALLBACK slowHook(int code, WPARAM message, LPARAM data)
{
    usleep(slowHookMs * 1000);
    return CallNextHookEx(nullptr, code, message, data);
}

// Hooks the keyboard and takes its time over every key, as a busy program's hook does, until
// killed.
int slowKeyboardHook(const char* milliseconds)
{
    slowHookMs = static_cast<unsigned>(std::atoi(milliseconds));
    return runKeyboardHook(slowHook);
}

// The keys of `head` once and then those of `body` `repeat` times, each pressed and released,
// with the given extra info (hexadecimal).
std::vector<INPUT> burstOf(const char* head, const char* body, const char* repeat, const char* extra)
{
    const ULONG_PTR extraInfo = static_cast<ULONG_PTR>(std::strtoull(extra, nullptr, 16));
    std::vector<INPUT> burst;
    const auto add = [&](const char* keys) {
        for (const char* c = keys; *c != 0; ++c) {
            for (const DWORD flags : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
                INPUT in{};
                in.type = INPUT_KEYBOARD;
                in.ki.wVk = static_cast<WORD>(*c);
                in.ki.dwFlags = flags;
                in.ki.dwExtraInfo = extraInfo;
                burst.push_back(in);
            }
        }
    };
    add(head);
    for (int i = std::atoi(repeat); i > 0; --i)
        add(body);
    return burst;
}

DWORD burstTrigger = 0;
std::vector<INPUT> triggeredBurst;

LRESULT CALLBACK burstingHook(int code, WPARAM message, LPARAM data)
{
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    if (key.vkCode == burstTrigger && (key.flags & (LLKHF_INJECTED | LLKHF_UP)) == 0)
        SendInput(static_cast<UINT>(triggeredBurst.size()), triggeredBurst.data(), sizeof(INPUT));
    return CallNextHookEx(nullptr, code, message, data);
}

// Hooks the keyboard and, each time the user presses the trigger key, sends such a burst in one
// SendInput from inside its hook, until killed.
int burstOnKey(const char* trigger, const char* head, const char* body, const char* repeat, const char* extra)
{
    burstTrigger = static_cast<DWORD>(std::atoi(trigger));
    triggeredBurst = burstOf(head, body, repeat, extra);
    return runKeyboardHook(burstingHook);
}

FILE* rawInputLog = nullptr;
HANDLE listedKeyboard = nullptr;

// One line per WM_INPUT, read through GetRawInputData: wParam, the device (the listed keyboard,
// none, or another), VKey, MakeCode, Flags, Message, the message's time and the extra info
// (hexadecimal).
LRESULT CALLBACK rawInputWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_INPUT)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const auto handle = reinterpret_cast<HRAWINPUT>(lParam);
    RAWINPUT raw{};
    UINT size = 0;
    if (GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0 || size > sizeof raw ||
        GetRawInputData(handle, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)) != size) {
        std::fprintf(rawInputLog, "unreadable %lu\n", static_cast<unsigned long>(GetLastError()));
    } else {
        const RAWKEYBOARD& k = raw.data.keyboard;
        const char* device = raw.header.hDevice == nullptr ? "none" : raw.header.hDevice == listedKeyboard ? "keyboard" : "other";
        std::fprintf(rawInputLog, "%llu %s %u %u %u %u %lu %lx\n", static_cast<unsigned long long>(wParam), device, k.VKey,
                     k.MakeCode, k.Flags, k.Message, static_cast<unsigned long>(DWORD(GetMessageTime())),
                     static_cast<unsigned long>(k.ExtraInformation));
    }
    std::fflush(rawInputLog);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Makes a window that takes raw keyboard input in the background and logs each record it reads,
// after a first line "ready" once it is registered, until killed.
int readRawInput(const char* file)
{
    rawInputLog = std::fopen(file, "w");
    if (rawInputLog == nullptr)
        return 2;
    RAWINPUTDEVICELIST devices[8];
    UINT count = 8;
    const UINT listed = GetRawInputDeviceList(devices, &count, sizeof(RAWINPUTDEVICELIST));
    for (UINT i = 0; listed != UINT(-1) && i < listed; ++i) {
        if (devices[i].dwType == RIM_TYPEKEYBOARD && listedKeyboard == nullptr)
            listedKeyboard = devices[i].hDevice;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = rawInputWindow;
    wc.lpszClassName = L"Vorna.Peer.RawInput";
    RegisterClassW(&wc);
    const HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const RAWINPUTDEVICE keyboards = {1, 6, RIDEV_INPUTSINK, window};
    if (window == nullptr || !RegisterRawInputDevices(&keyboards, 1, sizeof keyboards))
        return 3;
    std::fprintf(rawInputLog, "ready\n");
    std::fflush(rawInputLog);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 100;
    const std::string mode = argv[1];
    if (mode == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (mode == "echo-args" && argc >= 3)
        return echoArgs(argc, argv);
    if (mode == "add-to-mapping" && argc == 4)
        return addToMapping(argv[2], argv[3]);
    if (mode == "hold-mapping" && argc == 4)
        return holdMapping(argv[2], argv[3]);
    if (mode == "record-keys" && argc == 3)
        return recordKeys(argv[2]);
    if (mode == "hook-and-hang")
        return hookAndHang();
    if (mode == "swallow-key" && argc == 3)
        return swallowKey(argv[2]);
    if (mode == "send-keys" && argc == 4)
        return sendKeys(argv[2], argv[3]);
    if (mode == "expand-on-key" && argc == 5)
        return expandOnKey(argv[2], argv[3], argv[4]);
    if (mode == "slow-hook" && argc == 3)
        return slowKeyboardHook(argv[2]);
    if (mode == "burst-on-key" && argc == 7)
        return burstOnKey(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (mode == "read-raw-input" && argc == 3)
        return readRawInput(argv[2]);
    if (mode == "sleep") {
        for (;;)
            pause();
    }
    return 101;
}
