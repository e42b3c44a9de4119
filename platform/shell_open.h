// Hands a file or a web address to the desktop's shell, the one way the program opens what the
// user asked for: a custom action's worker and the settings window's links. Through Win32 on
// every platform, so that in the simulated session the session's shell takes it (and records
// it), never the desktop of the machine the session runs on.
#pragma once

#include "platform/win32.h"

#include <string>

namespace vorna::platform {

// Asks the shell to open `target` (a file path in the system's own form, or an address) with
// its "open" verb, shown normally and without the shell's own error dialogs. 0 when the shell
// took it, else the system's error number.
DWORD openWithShell(const std::wstring& target);

} // namespace vorna::platform
