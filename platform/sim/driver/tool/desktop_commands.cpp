/*
 * Serves the desktop half of the vorna-sim command line. driveDesktop matches a command name and
 * calls the DesktopClient the Driver hands out: clipboard, notification area, popup menus, shell
 * log, drive letters, display settings and failure injection. It prints each answer on standard
 * output. Malformed arguments throw DesktopUsageError and refusals from the session throw
 * std::runtime_error. A name it does not know returns false, so the caller can try its own
 * commands or report it.
 */
#include "platform/sim/driver/tool/desktop_commands.h"

#include "platform/sim/process/text.h"
#include "platform/sim/win32/win32_api.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

namespace vorna::sim::tool {

// vorna-sim's help prints this after its own text, so it starts with a blank line.
const char* const desktopHelpText = R"(
The desktop (clipboard, notification area, shell):
  clipboard                         sequence number, owner, who has it open, and its formats
  clipboard-set TEXT                another program puts TEXT on the clipboard
  clipboard-hold on|off             another program keeps the clipboard open (or closes it)
  tray                              notification-area icons with their tooltip, size and balloon
  tray-click [left|right|double] [HWND ID]
                                    click an icon (default: the first one, left button)
  menu                              the popup menu shown now (or last), with its item ids, and
                                    when closed the id returned and who closed it
  menu-choose ID|TEXT|dismiss       pick an item of the open menu, or of the next one shown
  taskbar-restart                   the shell restarts: icons go, windows hear "TaskbarCreated"
  shell-log [--keep]                files and sites opened, workstation locks, window commands
  drive LETTER FOLDER|none          map a drive letter to a host folder (or remove it)
  drives                            the mapped drive letters
  display [high-contrast on|off] [animation on|off]
                                    print the display settings, or change them first
  desktop-fail POINT ERROR [COUNT]  make the next COUNT calls fail with ERROR (COUNT -1: until
                                    "desktop-fail POINT 0"). POINT: clipboard-open,
                                    clipboard-read, clipboard-write, clipboard-empty,
                                    shell-execute, notify-icon, lock, system-parameters
)";

namespace {

// strtol with base 0 takes decimal, 0x hex and, with a leading 0, octal: "0x10" and "16" both give
// 16, "010" gives 8. Empty text, trailing characters and out-of-range values (errno set) are usage
// errors.
long number(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || errno != 0)
        throw DesktopUsageError("not a number: " + text);
    return value;
}

// 24 bytes hold "0x", up to 16 hex digits and the terminator.
std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Prints a pointer-sized handle in the same hex form, so printed values can be typed back as
// arguments.
std::string handle(const void* value)
{
    return hex(reinterpret_cast<std::uintptr_t>(value));
}

// Who closed a menu, as the "menu" command says it.
const char* closerText(MenuCloser closer)
{
    static const std::map<MenuCloser, const char*> texts{
        {MenuCloser::User, "by the user"},
        {MenuCloser::Program, "by its program"},
        {MenuCloser::Unanswered, "unanswered"},
    };
    // A closer missing from the table prints as an empty string.
    const auto it = texts.find(closer);
    return it != texts.end() ? it->second : "";
}

HWND windowArgument(const std::string& text)
{
    // Goes through number, so a window can be given in decimal or hex, as printed.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number(text)));
}

void need(const std::string& command, const std::vector<std::string>& args, std::size_t count)
{
    // Checks only the lower bound; extra arguments are ignored.
    if (args.size() < count)
        throw DesktopUsageError(command + " needs " + std::to_string(count) + " argument(s)");
}

const char* shellKind(ShellRecord::Kind kind)
{
    switch (kind) {
    case ShellRecord::Kind::Execute: return "execute";
    case ShellRecord::Kind::Lock: return "lock";
    case ShellRecord::Kind::ShowWindow: return "show-window";
    case ShellRecord::Kind::PostMessage: return "post-message";
    }
    // Reached only for a kind outside the four cases.
    return "?";
}

} // namespace

bool driveDesktop(Driver& driver, const std::string& command, const std::vector<std::string>& args)
{
    // One client serves the whole command; every branch uses it.
    DesktopClient desktop = driver.desktop();
    if (command == "clipboard") {
        const ClipboardState c = desktop.clipboard();
        std::cout << "sequence " << c.sequence << "\nowner " << handle(c.owner) << '\n';
        // The opener is printed only while the clipboard is open.
        if (c.open)
            std::cout << "open by pid " << c.openerProcess << " window " << handle(c.openerWindow) << '\n';
        for (const ClipboardEntry& e : c.entries) {
            const std::wstring name = desktop.nameOf(e.format);
            std::cout << "format " << e.format << (name.empty() ? "" : " \"" + toUtf8(name) + "\"") << ' ' << e.data.size()
                      << " bytes";
            // Only Unicode text is shown as text, decoded from its UTF-16 bytes; any other format
            // gives just its size.
            if (e.format == CF_UNICODETEXT)
                std::cout << " \"" << toUtf8(fromUtf16Bytes(e.data)) << '"';
            std::cout << '\n';
        }
    } else if (command == "clipboard-set") {
        need(command, args, 1);
        // A nonzero result means the write was refused. It becomes a runtime error, which
        // vorna-sim reports with exit 1 rather than as a usage error.
        if (desktop.writeClipboardText(fromUtf8(args[0])) != 0)
            throw std::runtime_error("the clipboard is open in another program");
    } else if (command == "clipboard-hold") {
        need(command, args, 1);
        if (args[0] != "on" && args[0] != "off")
            throw DesktopUsageError("clipboard-hold on|off");
        if (desktop.holdClipboard(args[0] == "on") != 0)
            throw std::runtime_error("the clipboard is open in another program");
    } else if (command == "tray") {
        for (const TrayIconRecord& t : desktop.trayIcons()) {
            std::cout << "window " << handle(t.window) << " id " << t.id << " pid " << t.processId << " message "
                      << hex(t.callbackMessage) << " icon " << t.width << "x" << t.height << " tip \"" << toUtf8(t.tip) << '"';
            if (!t.balloonText.empty())
                std::cout << " balloon \"" << toUtf8(t.balloonTitle) << ": " << toUtf8(t.balloonText) << '"';
            std::cout << '\n';
        }
    } else if (command == "tray-click") {
        static const std::map<std::string, TrayClick> kinds = {
            {"left", TrayClick::Left}, {"right", TrayClick::Right}, {"double", TrayClick::Double}};
        // With no arguments the kind defaults to left.
        const auto kind = kinds.find(args.empty() ? "left" : args[0]);
        if (kind == kinds.end())
            throw DesktopUsageError("tray-click [left|right|double] [HWND ID]");
        // Window and id are read only when both are given. Otherwise a null window and id 0 go
        // through, which the help text describes as the first icon.
        const HWND window = args.size() > 2 ? windowArgument(args[1]) : nullptr;
        const UINT id = args.size() > 2 ? static_cast<UINT>(number(args[2])) : 0;
        if (!desktop.clickIcon(window, id, kind->second))
            throw std::runtime_error("no such icon in the notification area");
    } else if (command == "menu") {
        const MenuRecord m = desktop.lastMenu();
        // A token of 0 means the session has recorded no menu yet.
        if (m.token == 0) {
            std::cout << "no menu was shown\n";
            return true;
        }
        std::cout << (m.open ? "open" : "closed") << " menu of window " << handle(m.owner) << " (pid " << m.processId << ")";
        // The chosen id and the closer are printed only once the menu is closed.
        if (!m.open)
            std::cout << ", chosen " << m.chosen << ' ' << closerText(m.closedBy);
        std::cout << '\n';
        for (const MenuItemRecord& item : m.items) {
            if (item.flags & MF_SEPARATOR)
                std::cout << "  ----\n";
            else
                std::cout << "  " << item.id << " \"" << toUtf8(item.text) << "\"\n";
        }
    } else if (command == "menu-choose") {
        need(command, args, 1);
        bool done = false;
        // "dismiss" sends id 0. An argument starting with a digit is an id, read with number so
        // "0x20" works. Anything else, including "-1", is matched as item text.
        if (args[0] == "dismiss")
            done = desktop.chooseMenuItem(std::int64_t{0});
        else if (!args[0].empty() && std::isdigit(static_cast<unsigned char>(args[0][0])))
            done = desktop.chooseMenuItem(static_cast<std::int64_t>(number(args[0])));
        else
            done = desktop.chooseMenuItem(fromUtf8(args[0]));
        // A false result, whether for an id or a text, becomes a runtime error (exit 1), not a
        // usage error.
        if (!done)
            throw std::runtime_error("the open menu has no item " + args[0]);
    } else if (command == "taskbar-restart") {
        std::cout << desktop.restartTaskbar() << " window(s)\n";
    } else if (command == "shell-log") {
        // Without --keep the log is cleared as it is read.
        const bool keep = !args.empty() && args[0] == "--keep";
        for (const ShellRecord& r : desktop.shellLog(!keep)) {
            std::cout << shellKind(r.kind) << " pid " << r.processId;
            if (r.kind == ShellRecord::Kind::Execute)
                std::cout << " verb \"" << toUtf8(r.verb) << "\" file \"" << toUtf8(r.file) << "\" parameters \""
                          << toUtf8(r.parameters) << "\" show " << r.show;
            if (r.kind == ShellRecord::Kind::ShowWindow)
                std::cout << " window " << handle(r.window) << " command " << r.show;
            if (r.kind == ShellRecord::Kind::PostMessage)
                std::cout << " window " << handle(r.window) << " message " << hex(r.message) << " wParam " << hex(r.wParam)
                          << " lParam " << hex(static_cast<std::uint64_t>(r.lParam));
            // Every record ends with ok or its error code.
            std::cout << (r.error == 0 ? " ok" : " error " + std::to_string(r.error)) << '\n';
        }
    } else if (command == "drive") {
        need(command, args, 2);
        // The letter must be one alphabetic character; it is passed upper-cased, and "none" passes
        // an empty folder.
        if (args[0].size() != 1 || !std::isalpha(static_cast<unsigned char>(args[0][0])))
            throw DesktopUsageError("drive LETTER FOLDER|none");
        desktop.setDrive(static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(args[0][0]))),
                         args[1] == "none" ? std::string() : args[1]);
    } else if (command == "drives") {
        for (const DriveMapping& d : desktop.drives())
            std::cout << static_cast<char>(d.letter) << ": " << d.hostFolder << '\n';
    } else if (command == "display") {
        DisplaySettings settings;
        // The current settings are read first, so a setting not named on the line keeps its value.
        if (desktop.readDisplaySettings(settings) != 0)
            throw std::runtime_error("the display settings cannot be read");
        // Arguments come in name/value pairs; an odd count is refused before anything changes.
        if (args.size() % 2 != 0)
            throw DesktopUsageError("display [high-contrast on|off] [animation on|off]");
        for (std::size_t i = 0; i < args.size(); i += 2) {
            bool* setting = args[i] == "high-contrast" ? &settings.highContrast
                : args[i] == "animation"                ? &settings.clientAreaAnimation
                                                        : nullptr;
            // A bad name or value anywhere throws before setDisplaySettings, so a partly valid
            // line writes nothing.
            if (setting == nullptr || (args[i + 1] != "on" && args[i + 1] != "off"))
                throw DesktopUsageError("display [high-contrast on|off] [animation on|off]");
            *setting = args[i + 1] == "on";
        }
        // With no arguments the command only prints.
        if (!args.empty())
            desktop.setDisplaySettings(settings);
        std::cout << "high-contrast " << (settings.highContrast ? "on" : "off") << "\nanimation "
                  << (settings.clientAreaAnimation ? "on" : "off") << '\n';
    } else if (command == "desktop-fail") {
        need(command, args, 2);
        static const std::map<std::string, DesktopFail> points = {
            {"clipboard-open", DesktopFail::ClipboardOpen},   {"clipboard-read", DesktopFail::ClipboardRead},
            {"clipboard-write", DesktopFail::ClipboardWrite}, {"clipboard-empty", DesktopFail::ClipboardEmpty},
            {"shell-execute", DesktopFail::ShellExecute},     {"notify-icon", DesktopFail::NotifyIcon},
            {"lock", DesktopFail::LockWorkStation},           {"system-parameters", DesktopFail::SystemParameters}};
        const auto point = points.find(args[0]);
        if (point == points.end())
            throw DesktopUsageError("unknown failure point: " + args[0]);
        // COUNT defaults to 1. ERROR and COUNT go through number, so hex is accepted, and are cast
        // to DWORD and int32.
        desktop.setFailure(point->second, static_cast<DWORD>(number(args[1])),
                           args.size() > 2 ? static_cast<std::int32_t>(number(args[2])) : 1);
    } else {
        // Unknown here; the caller decides whether that is an error.
        return false;
    }
    return true;
}

} // namespace vorna::sim::tool
