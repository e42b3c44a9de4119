// The name a file is opened by. Windows takes a plain path only up to MAX_PATH characters; a
// longer one is opened in its "\\?\" form (Qt's own file class does the same), so that every file
// the user can pick can be read. That form is taken as it stands, so it is made from the full,
// normalised path. Elsewhere the path is the name.
#pragma once

#include <string>

#ifdef _WIN32
#  include "platform/win32.h"

namespace vorna::platform {

inline std::wstring openName(const std::wstring& path)
{
    if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0)
        return path;
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path; // the open reports what is wrong with it
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed)
        return path;
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\...
    return L"\\\\?\\" + full;
}

} // namespace vorna::platform
#else
namespace vorna::platform {

inline std::wstring openName(const std::wstring& path)
{
    return path;
}

} // namespace vorna::platform
#endif
