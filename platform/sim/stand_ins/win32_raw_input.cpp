// Raw-input registration, the device list, and reading the records WM_INPUT carries.
#include "platform/sim/process/raw_input_store.h"
#include "platform/sim/session/session_api.h"
#include "platform/sim/win32/win32_api.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace vorna::sim;

namespace {
// The (UINT)-1 these calls return on failure.
constexpr UINT failed = static_cast<UINT>(-1);
}

BOOL WINAPI RegisterRawInputDevices(PCRAWINPUTDEVICE pRawInputDevices, UINT uiNumDevices, UINT cbSize)
{
    // cbSize must equal the structure size exactly, and at least one device is required.
    if (pRawInputDevices == nullptr || uiNumDevices == 0 || cbSize != sizeof(RAWINPUTDEVICE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's array is copied and registered for this process id; the session answers with an
    // error code, 0 on success.
    const std::vector<RAWINPUTDEVICE> devices(pRawInputDevices, pRawInputDevices + uiNumDevices);
    const DWORD error = processSession().registerRawInput(devices, DWORD(::getpid()));
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

UINT WINAPI GetRawInputDeviceList(PRAWINPUTDEVICELIST pRawInputDeviceList, PUINT puiNumDevices, UINT cbSize)
{
    if (puiNumDevices == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return failed;
    }
    if (cbSize != sizeof(RAWINPUTDEVICELIST)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed;
    }
    std::vector<RawDevice> devices;
    // The fail point lets a driver force this call to fail with an error it chooses.
    if (const DWORD error = processSession().rawInputDevices(FailPoint::RawInputDeviceList, devices)) {
        SetLastError(error);
        return failed;
    }
    const UINT count = static_cast<UINT>(devices.size());
    // A null list only asks for the count, which is written back while the call returns 0.
    if (pRawInputDeviceList == nullptr) {
        *puiNumDevices = count;
        return 0;
    }
    // Too small: the needed count is written back so the caller can retry, e.g. three devices and
    // room for two set the count to 3 and fail with ERROR_INSUFFICIENT_BUFFER.
    if (*puiNumDevices < count) {
        *puiNumDevices = count;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return failed;
    }
    for (UINT i = 0; i < count; ++i) {
        // The session's 64-bit device handle becomes the HANDLE value; GetRawInputDeviceInfoW
        // compares the same number back to find the device.
        pRawInputDeviceList[i].hDevice = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(devices[i].handle));
        pRawInputDeviceList[i].dwType = devices[i].type;
    }
    return count;
}

UINT WINAPI GetRawInputDeviceInfoW(HANDLE hDevice, UINT uiCommand, LPVOID pData, PUINT pcbSize)
{
    if (pcbSize == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return failed;
    }
    if (uiCommand != RIDI_DEVICENAME && uiCommand != RIDI_DEVICEINFO) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed;
    }
    std::vector<RawDevice> devices;
    // Name and information requests have separate fail points, so a driver can fail one and not
    // the other.
    const FailPoint call = uiCommand == RIDI_DEVICENAME ? FailPoint::RawInputDeviceName : FailPoint::RawInputDeviceInfo;
    if (const DWORD error = processSession().rawInputDevices(call, devices)) {
        SetLastError(error);
        return failed;
    }
    // The list is fetched anew on each call and the device is found by comparing handle values.
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const RawDevice& d) {
        return d.handle == reinterpret_cast<std::uintptr_t>(hDevice);
    });
    if (device == devices.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failed;
    }
    // Names are measured in characters, the information record in bytes.
    const UINT needed = uiCommand == RIDI_DEVICENAME ? static_cast<UINT>(device->name.size() + 1) : UINT(sizeof(RID_DEVICE_INFO));
    // A null buffer is a size query returning 0: a 20-character name reports 21, the terminator
    // included.
    if (pData == nullptr) {
        *pcbSize = needed;
        return 0;
    }
    if (*pcbSize < needed) {
        *pcbSize = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return failed;
    }
    if (uiCommand == RIDI_DEVICENAME) {
        // Copies the name with its terminating null and returns the number of characters copied.
        std::copy(device->name.c_str(), device->name.c_str() + needed, static_cast<WCHAR*>(pData));
        return needed;
    }
    auto* info = static_cast<RID_DEVICE_INFO*>(pData);
    // The caller must set cbSize before the call; the record is then cleared and filled in.
    if (info->cbSize != sizeof(RID_DEVICE_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed;
    }
    *info = RID_DEVICE_INFO{};
    info->cbSize = sizeof(RID_DEVICE_INFO);
    info->dwType = device->type;
    if (device->type == RIM_TYPEMOUSE) {
        // Mouse and keyboard report fixed values, apart from the mouse's button count taken from
        // the device record.
        info->mouse.dwId = 256;
        info->mouse.dwNumberOfButtons = device->buttons;
        info->mouse.dwSampleRate = 100;
        info->mouse.fHasHorizontalWheel = TRUE;
    } else if (device->type == RIM_TYPEKEYBOARD) {
        info->keyboard.dwType = 4; // enhanced 101/102-key
        info->keyboard.dwNumberOfFunctionKeys = 12;
        info->keyboard.dwNumberOfIndicators = 3;
        info->keyboard.dwNumberOfKeysTotal = 101;
    } else {
        // Any type other than mouse or keyboard is filled in as HID, with vendor and product ids.
        info->hid.dwVendorId = device->vendorId;
        info->hid.dwProductId = device->productId;
    }
    return needed;
}

UINT WINAPI GetRawInputData(HRAWINPUT hRawInput, UINT uiCommand, LPVOID pData, PUINT pcbSize, UINT cbSizeHeader)
{
    if (pcbSize == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return failed;
    }
    if (cbSizeHeader != sizeof(RAWINPUTHEADER) || (uiCommand != RID_INPUT && uiCommand != RID_HEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed;
    }
    RAWINPUT record;
    // The handle is looked up in the store of records that WM_INPUT delivered; unknown handles
    // fail.
    if (!findRawInput(hRawInput, record)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failed;
    }
    // RID_HEADER copies just the header; RID_INPUT copies as many bytes as the record's own header
    // states.
    const UINT needed = uiCommand == RID_HEADER ? UINT(sizeof(RAWINPUTHEADER)) : record.header.dwSize;
    if (pData == nullptr) {
        *pcbSize = needed;
        return 0;
    }
    if (*pcbSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return failed;
    }
    // Copies from the start of the record, so the header always leads the data.
    std::memcpy(pData, &record, needed);
    return needed;
}
