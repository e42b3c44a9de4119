/*
 * Turns each desktop operation into one request frame: an operation byte, then its arguments, led
 * in the member-process calls by the caller's process id. The frame goes through the session's
 * desktopCall, and the reply is decoded in the same field order it was written. An empty reply
 * means no session answered. Calls that return a Win32 error then report kNoSession, while most
 * query calls decode whatever reply arrived without checking. It also converts wide strings to and
 * from the UTF-16 bytes that clipboard text is stored as.
 */
#include "platform/sim/session/desktop_client.h"

#include "platform/sim/session/desktop_state.h"
#include "platform/sim/win32/win32_api.h"

#include <unistd.h>

namespace vorna::sim {
namespace {

// The broker has gone: a call fails as a busy system would.
constexpr DWORD kNoSession = ERROR_NOT_ENOUGH_MEMORY;

// Every member-process request carries this id. It is the process id, so all threads of one
// process send the same value.
DWORD self()
{
    return static_cast<DWORD>(::getpid());
}

// Each frame starts with the operation as a single byte. Callers then append their arguments after
// it, in the order the broker reads them.
wire::Writer request(DesktopOp op)
{
    wire::Writer w;
    w.put(static_cast<std::uint8_t>(op));
    return w;
}

} // namespace

// Writes each code unit little-endian, low byte first. A wchar_t at or above 0x10000 becomes a
// surrogate pair. For 0x1F600, the offset is 0xF600; the high unit is 0xD800 + 0x3D = 0xD83D and
// the low unit is 0xDC00 + 0x200 = 0xDE00. A zero unit is always appended, so an empty string
// yields two zero bytes.
std::vector<std::uint8_t> utf16Bytes(const std::wstring& text)
{
    std::vector<std::uint8_t> bytes;
    const auto unit = [&](std::uint32_t u) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    unit(0);
    return bytes;
}

// Reads little-endian pairs until the first zero unit or the end. A trailing odd byte is dropped
// by the i + 1 bound. A high surrogate followed by a low one recombines into one wchar_t: 0xD83D
// 0xDE00 gives 0x1F600, and both units are consumed. A lone surrogate, or a high one in the last
// pair, is kept as its own unit.
std::wstring fromUtf16Bytes(const std::vector<std::uint8_t>& bytes)
{
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t u = bytes[i] | (bytes[i + 1] << 8);
        if (u == 0)
            break;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        text.push_back(static_cast<wchar_t>(u));
    }
    return text;
}

// Success here means only that some reply bytes came back. The operation's own error code travels
// inside the reply, and each caller decodes it.
bool DesktopClient::call(wire::Writer& w, std::vector<std::uint8_t>& reply)
{
    m_session.desktopCall(w.bytes(), reply);
    return !reply.empty();
}

// The shared tail of calls whose whole reply is one DWORD error code. A missing reply becomes
// kNoSession; otherwise the decoded code is returned. It declares reply in the calling function,
// so it must be that function's last statement and appear once per function.
#define VORNA_DESKTOP_ERROR_CALL(w)                               \
    std::vector<std::uint8_t> reply;                              \
    if (!call(w, reply))                                          \
        return kNoSession;                                        \
    return wire::Reader(reply.data(), reply.size()).get<DWORD>()

DWORD DesktopClient::openClipboard(HWND window)
{
    auto w = request(DesktopOp::ClipboardOpen);
    w.put(self()).put(window);
    VORNA_DESKTOP_ERROR_CALL(w);
}

DWORD DesktopClient::closeClipboard()
{
    auto w = request(DesktopOp::ClipboardClose);
    w.put(self());
    VORNA_DESKTOP_ERROR_CALL(w);
}

DWORD DesktopClient::emptyClipboard()
{
    auto w = request(DesktopOp::ClipboardEmpty);
    w.put(self());
    VORNA_DESKTOP_ERROR_CALL(w);
}

// putClipboardEntry packs the format and bytes in the same layout that writeClipboard uses for
// each entry.
DWORD DesktopClient::setClipboardData(UINT format, const std::vector<std::uint8_t>& data)
{
    auto w = request(DesktopOp::ClipboardSet);
    w.put(self());
    wire::putClipboardEntry(w, {format, data});
    VORNA_DESKTOP_ERROR_CALL(w);
}

// The error comes first and the data after it. data is overwritten from the reply even when the
// error is nonzero; with no session it is left untouched.
DWORD DesktopClient::getClipboardData(UINT format, std::vector<std::uint8_t>& data)
{
    auto w = request(DesktopOp::ClipboardGet);
    w.put(self()).put(format);
    std::vector<std::uint8_t> reply;
    if (!call(w, reply))
        return kNoSession;
    wire::Reader in(reply.data(), reply.size());
    const auto error = in.get<DWORD>();
    data = in.getVector<std::uint8_t>();
    return error;
}

// next is zeroed before the call, so a missing session leaves 0, the value that ends a clipboard
// format enumeration.
DWORD DesktopClient::nextClipboardFormat(UINT after, UINT& next)
{
    auto w = request(DesktopOp::ClipboardNext);
    w.put(self()).put(after);
    std::vector<std::uint8_t> reply;
    next = 0;
    if (!call(w, reply))
        return kNoSession;
    wire::Reader in(reply.data(), reply.size());
    const auto error = in.get<DWORD>();
    next = in.get<UINT>();
    return error;
}

// Unlike the error-returning calls, the result of call is not checked here; the value is read
// straight from whatever reply arrived.
DWORD DesktopClient::clipboardSequence()
{
    auto w = request(DesktopOp::ClipboardSequence);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    return wire::Reader(reply.data(), reply.size()).get<DWORD>();
}

HWND DesktopClient::clipboardOwner()
{
    auto w = request(DesktopOp::ClipboardOwner);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    return wire::Reader(reply.data(), reply.size()).get<HWND>();
}

UINT DesktopClient::registerName(const std::wstring& name)
{
    auto w = request(DesktopOp::RegisterName);
    w.put(name);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    return wire::Reader(reply.data(), reply.size()).get<UINT>();
}

std::wstring DesktopClient::nameOf(UINT atom)
{
    auto w = request(DesktopOp::NameOf);
    w.put(atom);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    wire::Reader in(reply.data(), reply.size());
    return in.getString();
}

// Returns false both when no session answered and when the reply's flag is false, so the caller
// cannot tell the two apart.
bool DesktopClient::notifyIcon(DWORD message, UINT flags, const TrayIconRecord& data)
{
    auto w = request(DesktopOp::NotifyIcon);
    w.put(message).put(flags);
    wire::putTrayIcon(w, data);
    std::vector<std::uint8_t> reply;
    return call(w, reply) && wire::Reader(reply.data(), reply.size()).get<bool>();
}

// Items go as a count followed by each item's flags, id and text, in order. The returned token is
// what pollMenu later names this menu by.
std::uint64_t DesktopClient::openMenu(HWND owner, const std::vector<MenuItemRecord>& items)
{
    auto w = request(DesktopOp::MenuOpen);
    w.put(self()).put(owner).put(static_cast<std::uint32_t>(items.size()));
    for (const MenuItemRecord& item : items)
        w.put(item.flags).put(item.id).put(item.text);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    return wire::Reader(reply.data(), reply.size()).get<std::uint64_t>();
}

// chosen is zeroed first so that a missing session reads as a closed menu with id 0. A caller
// looping until done then stops instead of polling on.
bool DesktopClient::pollMenu(std::uint64_t token, MenuCloser closeAs, std::int64_t& chosen)
{
    auto w = request(DesktopOp::MenuPoll);
    w.put(token).put(closeAs);
    std::vector<std::uint8_t> reply;
    chosen = 0;
    if (!call(w, reply))
        return true; // no session: the menu is as good as dismissed
    wire::Reader in(reply.data(), reply.size());
    const bool done = in.get<bool>();
    chosen = in.get<std::int64_t>();
    return done;
}

// c.error is sent along with verb, file, parameters, directory and show, so the receiving side
// gets the caller's own file check with the request.
DWORD DesktopClient::shellExecute(const ShellRecord& c)
{
    auto w = request(DesktopOp::ShellExecute);
    w.put(self()).put(c.verb).put(c.file).put(c.parameters).put(c.directory).put(c.show).put(c.error);
    VORNA_DESKTOP_ERROR_CALL(w);
}

DWORD DesktopClient::lockWorkStation()
{
    auto w = request(DesktopOp::LockWorkStation);
    w.put(self());
    VORNA_DESKTOP_ERROR_CALL(w);
}

DWORD DesktopClient::showWindow(HWND window, int command)
{
    auto w = request(DesktopOp::ShowWindow);
    w.put(self()).put(window).put(static_cast<std::int32_t>(command));
    VORNA_DESKTOP_ERROR_CALL(w);
}

DWORD DesktopClient::postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = request(DesktopOp::PostMessage);
    w.put(self()).put(window).put(message).put(wParam).put(lParam);
    VORNA_DESKTOP_ERROR_CALL(w);
}

#undef VORNA_DESKTOP_ERROR_CALL

std::string DesktopClient::driveFolder(wchar_t letter)
{
    auto w = request(DesktopOp::DriveFolder);
    w.put(letter);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    wire::Reader in(reply.data(), reply.size());
    return wire::getText(in);
}

// Fields are read in the order they were written. The entry loop stops as soon as in.ok() turns
// false, so a short reply cannot drive it through the full count.
ClipboardState DesktopClient::clipboard()
{
    auto w = request(DesktopOp::ClipboardRead);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    wire::Reader in(reply.data(), reply.size());
    ClipboardState c;
    c.sequence = in.get<DWORD>();
    c.owner = in.get<HWND>();
    c.open = in.get<bool>();
    c.openerProcess = in.get<DWORD>();
    c.openerWindow = in.get<HWND>();
    const auto count = in.get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i)
        c.entries.push_back(wire::getClipboardEntry(in));
    return c;
}

// A driver-side write: unlike the member-process calls it carries no process id, only the owner
// (null by default) and the entries.
DWORD DesktopClient::writeClipboard(const std::vector<ClipboardEntry>& entries, HWND owner)
{
    auto w = request(DesktopOp::ClipboardWrite);
    w.put(owner).put(static_cast<std::uint32_t>(entries.size()));
    for (const ClipboardEntry& e : entries)
        wire::putClipboardEntry(w, e);
    std::vector<std::uint8_t> reply;
    if (!call(w, reply))
        return kNoSession;
    return wire::Reader(reply.data(), reply.size()).get<DWORD>();
}

// One entry, CF_UNICODETEXT holding the zero-terminated UTF-16 bytes, with a null owner.
DWORD DesktopClient::writeClipboardText(const std::wstring& text)
{
    return writeClipboard({{CF_UNICODETEXT, utf16Bytes(text)}});
}

// hold is sent as a single bool; an absent reply gives kNoSession as in the other error-returning
// calls.
DWORD DesktopClient::holdClipboard(bool hold)
{
    auto w = request(DesktopOp::ClipboardHold);
    w.put(hold);
    std::vector<std::uint8_t> reply;
    if (!call(w, reply))
        return kNoSession;
    return wire::Reader(reply.data(), reply.size()).get<DWORD>();
}

// A count, then one tray icon record each, read while the reader stays ok.
std::vector<TrayIconRecord> DesktopClient::trayIcons()
{
    auto w = request(DesktopOp::TrayIcons);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    wire::Reader in(reply.data(), reply.size());
    std::vector<TrayIconRecord> icons;
    const auto count = in.get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i)
        icons.push_back(wire::getTrayIcon(in));
    return icons;
}

// clear travels in the request; the reply is a count of balloon records, read with the same
// count-and-ok bound.
std::vector<BalloonRecord> DesktopClient::balloons(bool clear)
{
    auto w = request(DesktopOp::Balloons);
    w.put(clear);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    wire::Reader in(reply.data(), reply.size());
    std::vector<BalloonRecord> list;
    const auto count = in.get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i)
        list.push_back(wire::getBalloon(in));
    return list;
}

int DesktopClient::restartTaskbar()
{
    auto w = request(DesktopOp::TaskbarRestart);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    return wire::Reader(reply.data(), reply.size()).get<int>();
}

bool DesktopClient::clickIcon(HWND window, UINT id, TrayClick click)
{
    auto w = request(DesktopOp::ClickIcon);
    w.put(window).put(id).put(click);
    std::vector<std::uint8_t> reply;
    return call(w, reply) && wire::Reader(reply.data(), reply.size()).get<bool>();
}

// Both overloads send the same frame shape, an id and then a text. This one sends the id with an
// empty text.
bool DesktopClient::chooseMenuItem(std::int64_t id)
{
    auto w = request(DesktopOp::MenuChoose);
    w.put(id).put(std::wstring());
    std::vector<std::uint8_t> reply;
    return call(w, reply) && wire::Reader(reply.data(), reply.size()).get<bool>();
}

// Sends id 0 with the text, the same shape as the id overload.
bool DesktopClient::chooseMenuItem(const std::wstring& text)
{
    auto w = request(DesktopOp::MenuChoose);
    w.put(std::int64_t{0}).put(text);
    std::vector<std::uint8_t> reply;
    return call(w, reply) && wire::Reader(reply.data(), reply.size()).get<bool>();
}

MenuRecord DesktopClient::lastMenu()
{
    auto w = request(DesktopOp::LastMenu);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    wire::Reader in(reply.data(), reply.size());
    return wire::getMenu(in);
}

std::vector<ShellRecord> DesktopClient::shellLog(bool clear)
{
    auto w = request(DesktopOp::ShellLog);
    w.put(clear);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    wire::Reader in(reply.data(), reply.size());
    std::vector<ShellRecord> log;
    const auto count = in.get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i)
        log.push_back(wire::getShellRecord(in));
    return log;
}

// The host folder goes as narrow text through putText, unlike the wide strings sent elsewhere. The
// reply is discarded, so a missing session goes unnoticed.
void DesktopClient::setDrive(wchar_t letter, const std::string& hostFolder)
{
    auto w = request(DesktopOp::SetDrive);
    w.put(letter);
    wire::putText(w, hostFolder);
    std::vector<std::uint8_t> reply;
    call(w, reply);
}

// Each mapping is a wchar_t letter followed by its folder text; the loop is bounded by both the
// count and the reader's state.
std::vector<DriveMapping> DesktopClient::drives()
{
    auto w = request(DesktopOp::Drives);
    std::vector<std::uint8_t> reply;
    call(w, reply);
    wire::Reader in(reply.data(), reply.size());
    std::vector<DriveMapping> list;
    const auto count = in.get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        DriveMapping d;
        d.letter = in.get<wchar_t>();
        d.hostFolder = wire::getText(in);
        list.push_back(d);
    }
    return list;
}

// Both settings are read into a local and copied to settings only when the error is 0, so a failed
// read leaves the caller's values as they were.
DWORD DesktopClient::readDisplaySettings(DisplaySettings& settings)
{
    auto w = request(DesktopOp::ReadDisplaySettings);
    std::vector<std::uint8_t> reply;
    if (!call(w, reply))
        return kNoSession;
    wire::Reader in(reply.data(), reply.size());
    const auto error = in.get<DWORD>();
    DisplaySettings read;
    read.highContrast = in.get<bool>();
    read.clientAreaAnimation = in.get<bool>();
    if (error == 0)
        settings = read;
    return error;
}

// Like the other driver setters, the reply is ignored and nothing is reported back.
void DesktopClient::setDisplaySettings(const DisplaySettings& settings)
{
    auto w = request(DesktopOp::SetDisplaySettings);
    w.put(settings.highContrast).put(settings.clientAreaAnimation);
    std::vector<std::uint8_t> reply;
    call(w, reply);
}

// point, error and count are written in that order; the reply is discarded as with the other
// setters.
void DesktopClient::setFailure(DesktopFail point, DWORD error, std::int32_t count)
{
    auto w = request(DesktopOp::SetFailure);
    w.put(point).put(error).put(count);
    std::vector<std::uint8_t> reply;
    call(w, reply);
}

} // namespace vorna::sim
