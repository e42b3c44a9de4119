/*
 * Serves the desktop half of the simulated session: handle reads one request whose first byte
 * selects a DesktopOp, and it writes that op's reply bytes. The state it keeps is shared by every
 * request and guarded by m_mutex: the clipboard, tray icons, balloons, the current popup menu, the
 * shell log, drive letters, display settings, forced failures and registered names. Ops that ask
 * m_port about windows or post to them do so outside the lock, taking it only to read or change
 * that state. The wire helpers write each record field by field, and each get must read the fields
 * in the same order its put wrote them.
 */
#include "platform/sim/session/desktop_state.h"

#include "platform/sim/win32/win32_api.h"

#include <algorithm>
#include <cwctype>

namespace vorna::sim {
namespace {

// A program outside the session: what a driver's clipboard changes are made as.
constexpr DWORD kOutsideProcess = 0xFFFFFFF0u;
// Registered names get atoms from here up: the name at index i of m_names is kFirstRegistered + i,
// so the third name registered is 0xC002.
constexpr UINT kFirstRegistered = 0xC000;

// Lowercases each character with towlower, so registered names compare without regard to case; the
// argument is taken by value and the copy is returned.
std::wstring folded(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

} // namespace

namespace wire {

// The narrow string goes out as a byte vector with no conversion, and getText rebuilds it from
// those same bytes.
void putText(Writer& w, const std::string& text)
{
    w.put(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string getText(Reader& r)
{
    const auto bytes = r.getVector<std::uint8_t>();
    return std::string(bytes.begin(), bytes.end());
}

// The format goes before the data; getClipboardEntry reads them in that order, and that order is
// the wire format.
void putClipboardEntry(Writer& w, const ClipboardEntry& e)
{
    w.put(e.format).put(e.data);
}

ClipboardEntry getClipboardEntry(Reader& r)
{
    ClipboardEntry e;
    e.format = r.get<UINT>();
    e.data = r.getVector<std::uint8_t>();
    return e;
}

void putTrayIcon(Writer& w, const TrayIconRecord& t)
{
    // The field order here must match getTrayIcon exactly; moving one field on only one side
    // shifts every field read after it.
    w.put(t.window).put(t.id).put(t.processId).put(t.callbackMessage).put(t.tip).put(t.width).put(t.height).put(t.pixels);
    w.put(t.balloonTitle).put(t.balloonText).put(t.balloonFlags).put(t.changes);
}

TrayIconRecord getTrayIcon(Reader& r)
{
    TrayIconRecord t;
    t.window = r.get<HWND>();
    t.id = r.get<UINT>();
    t.processId = r.get<DWORD>();
    t.callbackMessage = r.get<UINT>();
    t.tip = r.getString();
    t.width = r.get<LONG>();
    t.height = r.get<LONG>();
    t.pixels = r.getVector<std::uint32_t>();
    t.balloonTitle = r.getString();
    t.balloonText = r.getString();
    t.balloonFlags = r.get<DWORD>();
    t.changes = r.get<std::uint32_t>();
    return t;
}

void putBalloon(Writer& w, const BalloonRecord& b)
{
    w.put(b.window).put(b.id).put(b.title).put(b.text).put(b.flags);
}

BalloonRecord getBalloon(Reader& r)
{
    BalloonRecord b;
    b.window = r.get<HWND>();
    b.id = r.get<UINT>();
    b.title = r.getString();
    b.text = r.getString();
    b.flags = r.get<DWORD>();
    return b;
}

void putMenu(Writer& w, const MenuRecord& m)
{
    w.put(m.token).put(m.open).put(m.processId).put(m.owner).put(m.chosen).put(m.closedBy);
    // The item count goes out as a uint32 ahead of the items, and getMenu reads the count before
    // its loop.
    w.put(static_cast<std::uint32_t>(m.items.size()));
    for (const MenuItemRecord& item : m.items)
        w.put(item.flags).put(item.id).put(item.text);
}

MenuRecord getMenu(Reader& r)
{
    MenuRecord m;
    m.token = r.get<std::uint64_t>();
    m.open = r.get<bool>();
    m.processId = r.get<DWORD>();
    m.owner = r.get<HWND>();
    m.chosen = r.get<std::int64_t>();
    m.closedBy = r.get<MenuCloser>();
    const auto count = r.get<std::uint32_t>();
    // The loop also stops once the reader is no longer ok, so a count read from a short request
    // does not drive count iterations of empty reads.
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        MenuItemRecord item;
        item.flags = r.get<UINT>();
        item.id = r.get<std::uint64_t>();
        item.text = r.getString();
        m.items.push_back(item);
    }
    return m;
}

void putShellRecord(Writer& w, const ShellRecord& s)
{
    // The field order matches getShellRecord one for one.
    w.put(s.kind).put(s.processId).put(s.verb).put(s.file).put(s.parameters).put(s.directory).put(s.show).put(s.window);
    w.put(s.message).put(s.wParam).put(s.lParam).put(s.error);
}

ShellRecord getShellRecord(Reader& r)
{
    ShellRecord s;
    s.kind = r.get<ShellRecord::Kind>();
    s.processId = r.get<DWORD>();
    s.verb = r.getString();
    s.file = r.getString();
    s.parameters = r.getString();
    s.directory = r.getString();
    s.show = r.get<std::int32_t>();
    s.window = r.get<HWND>();
    s.message = r.get<UINT>();
    s.wParam = r.get<WPARAM>();
    s.lParam = r.get<LPARAM>();
    s.error = r.get<DWORD>();
    return s;
}

} // namespace wire

// Callers hold m_mutex. A remaining of 0 means no forced failure; a positive count fails that many
// calls and then stops, so 2 fails the next two calls and the third returns false; a negative
// count never decrements and fails every call. On failure the slot's error is written to error,
// and on success error is left untouched.
bool DesktopState::failLocked(DesktopFail point, DWORD& error)
{
    Failure& slot = m_failures[static_cast<std::size_t>(point)];
    if (slot.remaining == 0)
        return false;
    if (slot.remaining > 0)
        --slot.remaining;
    error = slot.error;
    return true;
}

// The forced failure is checked first, so it applies even when the clipboard is free. A second
// open by the same process and window succeeds and changes nothing. Returns 0 or a Win32 error.
DWORD DesktopState::openLocked(DWORD processId, HWND window)
{
    DWORD error = 0;
    if (failLocked(DesktopFail::ClipboardOpen, error))
        return error;
    // The window that has it open may open it again; anyone else waits for the close.
    if (m_clipboard.open && (m_clipboard.openerProcess != processId || m_clipboard.openerWindow != window))
        return ERROR_ACCESS_DENIED;
    m_clipboard.open = true;
    m_clipboard.openerProcess = processId;
    m_clipboard.openerWindow = window;
    return 0;
}

// An empty name returns 0. A name already registered in any letter case returns its existing atom,
// and the stored spelling is the first one registered, which NameOf returns. Each call folds every
// stored name during the linear scan.
UINT DesktopState::registerLocked(const std::wstring& name)
{
    if (name.empty())
        return 0;
    const std::wstring key = folded(name);
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (folded(m_names[i]) == key)
            return static_cast<UINT>(kFirstRegistered + i);
    }
    // Capping the list at 0x4000 names keeps kFirstRegistered + index at or below 0xFFFF; once
    // full, new names get 0, while names already registered still resolve.
    if (m_names.size() >= 0x4000)
        return 0;
    m_names.push_back(name);
    return static_cast<UINT>(kFirstRegistered + m_names.size() - 1);
}

// An op not listed puts nothing in out, so its reply is empty; SetDrive, SetDisplaySettings and
// SetFailure also reply with no bytes. The reply vector is replaced by the writer's bytes only
// after the op has finished.
void DesktopState::handle(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply)
{
    wire::Reader in(request.data(), request.size());
    wire::Writer out;
    const auto op = static_cast<DesktopOp>(in.get<std::uint8_t>());
    switch (op) {
    case DesktopOp::NotifyIcon:
        notifyIcon(in, out);
        break;
    case DesktopOp::ClickIcon:
        click(in, out);
        break;
    case DesktopOp::TaskbarRestart:
        restartTaskbar(out);
        break;
    // The window is checked and the message posted without the lock; a window the port reports as
    // simulated is only logged, not posted to.
    case DesktopOp::PostMessage: {
        ShellRecord r;
        r.kind = ShellRecord::Kind::PostMessage;
        r.processId = in.get<DWORD>();
        r.window = in.get<HWND>();
        r.message = in.get<UINT>();
        r.wParam = in.get<WPARAM>();
        r.lParam = in.get<LPARAM>();
        DWORD owner = 0;
        bool simulated = false;
        // An unknown window logs ERROR_INVALID_WINDOW_HANDLE and a failed post logs
        // ERROR_NOT_ENOUGH_QUOTA; the record is logged in every case and its error is the reply.
        if (!m_port.windowOwner(r.window, owner, simulated))
            r.error = ERROR_INVALID_WINDOW_HANDLE;
        else if (!simulated && !m_port.postToWindow(r.window, r.message, r.wParam, r.lParam))
            r.error = ERROR_NOT_ENOUGH_QUOTA;
        std::lock_guard lock(m_mutex);
        m_shellLog.push_back(r);
        out.put(r.error);
        break;
    }
    // Only checks that the window exists and logs the request; the window's own state is not
    // changed here.
    case DesktopOp::ShowWindow: {
        ShellRecord r;
        r.kind = ShellRecord::Kind::ShowWindow;
        r.processId = in.get<DWORD>();
        r.window = in.get<HWND>();
        r.show = in.get<std::int32_t>();
        DWORD owner = 0;
        bool simulated = false;
        if (!m_port.windowOwner(r.window, owner, simulated))
            r.error = ERROR_INVALID_WINDOW_HANDLE;
        std::lock_guard lock(m_mutex);
        m_shellLog.push_back(r);
        out.put(r.error);
        break;
    }
    // Every remaining op runs entirely under a single hold of m_mutex.
    default: {
        std::lock_guard lock(m_mutex);
        switch (op) {
        case DesktopOp::ClipboardOpen: {
            const auto processId = in.get<DWORD>();
            // processId is read in its own statement before the call, because the order of reads
            // inside one argument list is unspecified and the wire fields must be read in order.
            out.put(openLocked(processId, in.get<HWND>()));
            break;
        }
        case DesktopOp::ClipboardClose: {
            const auto processId = in.get<DWORD>();
            // Only the process is compared, not the window, so any window of the opening process
            // may close it. Closing leaves the entries, the owner and the sequence as they are.
            if (!m_clipboard.open || m_clipboard.openerProcess != processId) {
                out.put(DWORD(ERROR_CLIPBOARD_NOT_OPEN));
                break;
            }
            m_clipboard.open = false;
            m_clipboard.openerProcess = 0;
            m_clipboard.openerWindow = nullptr;
            out.put(DWORD(0));
            break;
        }
        case DesktopOp::ClipboardEmpty: {
            const auto processId = in.get<DWORD>();
            DWORD error = 0;
            // Emptying needs the clipboard open by this process. It clears every entry, makes the
            // opening window the owner and raises the sequence by one; a forced failure leaves all
            // of that unchanged.
            if (!m_clipboard.open || m_clipboard.openerProcess != processId)
                error = ERROR_CLIPBOARD_NOT_OPEN;
            else if (!failLocked(DesktopFail::ClipboardEmpty, error)) {
                m_clipboard.entries.clear();
                m_clipboard.owner = m_clipboard.openerWindow;
                ++m_clipboard.sequence;
            }
            out.put(error);
            break;
        }
        case DesktopOp::ClipboardSet: {
            const auto processId = in.get<DWORD>();
            // The entry is read before the open check, so the request is consumed whole whatever
            // the outcome.
            ClipboardEntry entry = wire::getClipboardEntry(in);
            DWORD error = 0;
            if (!m_clipboard.open || m_clipboard.openerProcess != processId)
                error = ERROR_CLIPBOARD_NOT_OPEN;
            else if (!failLocked(DesktopFail::ClipboardWrite, error)) {
                // Setting a format already present replaces its data in place, keeping its
                // position in the enumeration order, while a new format is appended; each
                // successful set raises the sequence by one.
                const auto it = std::find_if(m_clipboard.entries.begin(), m_clipboard.entries.end(),
                                             [&](const ClipboardEntry& e) { return e.format == entry.format; });
                if (it != m_clipboard.entries.end())
                    it->data = std::move(entry.data);
                else
                    m_clipboard.entries.push_back(std::move(entry));
                ++m_clipboard.sequence;
            }
            out.put(error);
            break;
        }
        case DesktopOp::ClipboardGet: {
            const auto processId = in.get<DWORD>();
            const auto format = in.get<UINT>();
            DWORD error = 0;
            const auto it = std::find_if(m_clipboard.entries.begin(), m_clipboard.entries.end(),
                                         [&](const ClipboardEntry& e) { return e.format == format; });
            if (!m_clipboard.open || m_clipboard.openerProcess != processId)
                error = ERROR_CLIPBOARD_NOT_OPEN;
            else if (!failLocked(DesktopFail::ClipboardRead, error) && it == m_clipboard.entries.end())
                error = ERROR_NOT_FOUND;
            // error is 0 only when no failure was forced and the format was found, so it points at
            // an entry whenever it is dereferenced.
            out.put(error).put(error == 0 ? it->data : std::vector<std::uint8_t>{});
            break;
        }
        // Formats are enumerated in the order they were set: after 0 gives the first format, and
        // after a format gives the next one. After the last format, or after a format not held,
        // the reply is 0, which ends the enumeration.
        case DesktopOp::ClipboardNext: {
            const auto processId = in.get<DWORD>();
            const auto after = in.get<UINT>();
            if (!m_clipboard.open || m_clipboard.openerProcess != processId) {
                out.put(DWORD(ERROR_CLIPBOARD_NOT_OPEN)).put(UINT(0));
                break;
            }
            auto it = m_clipboard.entries.begin();
            if (after != 0) {
                it = std::find_if(m_clipboard.entries.begin(), m_clipboard.entries.end(),
                                  [&](const ClipboardEntry& e) { return e.format == after; });
                if (it != m_clipboard.entries.end())
                    ++it;
            }
            out.put(DWORD(0)).put(it == m_clipboard.entries.end() ? UINT(0) : it->format);
            break;
        }
        case DesktopOp::ClipboardSequence:
            out.put(m_clipboard.sequence);
            break;
        case DesktopOp::ClipboardOwner:
            out.put(m_clipboard.owner);
            break;
        case DesktopOp::RegisterName:
            out.put(registerLocked(in.getString()));
            break;
        case DesktopOp::NameOf: {
            const auto atom = in.get<UINT>();
            // The subtraction runs only after the >= test, so it cannot wrap. With two names,
            // 0xC001 gives the second name, while 0xC002 or 0xBFFF give an empty string.
            const bool known = atom >= kFirstRegistered && atom - kFirstRegistered < m_names.size();
            out.put(known ? m_names[atom - kFirstRegistered] : std::wstring());
            break;
        }
        case DesktopOp::ClipboardRead:
            out.put(m_clipboard.sequence).put(m_clipboard.owner).put(m_clipboard.open).put(m_clipboard.openerProcess);
            out.put(m_clipboard.openerWindow).put(static_cast<std::uint32_t>(m_clipboard.entries.size()));
            for (const ClipboardEntry& e : m_clipboard.entries)
                wire::putClipboardEntry(out, e);
            break;
        // A driver replaces the whole contents at once. This is refused only while a member
        // process holds the clipboard open; it is allowed when the clipboard is closed or held by
        // kOutsideProcess. The sequence grows by one plus the entry count, so three entries add 4,
        // as one empty followed by three sets would. The open state itself is not changed.
        case DesktopOp::ClipboardWrite: {
            const auto owner = in.get<HWND>();
            const auto count = in.get<std::uint32_t>();
            std::vector<ClipboardEntry> entries;
            for (std::uint32_t i = 0; i < count && in.ok(); ++i)
                entries.push_back(wire::getClipboardEntry(in));
            if (m_clipboard.open && m_clipboard.openerProcess != kOutsideProcess) {
                out.put(DWORD(ERROR_ACCESS_DENIED));
                break;
            }
            m_clipboard.entries = std::move(entries);
            m_clipboard.owner = owner;
            m_clipboard.sequence += 1 + static_cast<DWORD>(m_clipboard.entries.size());
            out.put(DWORD(0));
            break;
        }
        // Holding opens the clipboard as kOutsideProcess, so member processes then get
        // ERROR_ACCESS_DENIED from open. A hold while anyone has it open, the outside process
        // included, is refused, and a hold can still hit a forced ClipboardOpen failure. A release
        // acts only when the outside process holds it, and replies 0 either way.
        case DesktopOp::ClipboardHold: {
            const bool hold = in.get<bool>();
            if (!hold) {
                if (m_clipboard.open && m_clipboard.openerProcess == kOutsideProcess)
                    m_clipboard.open = false;
                out.put(DWORD(0));
            } else {
                out.put(m_clipboard.open ? DWORD(ERROR_ACCESS_DENIED) : openLocked(kOutsideProcess, nullptr));
            }
            break;
        }
        case DesktopOp::TrayIcons:
            out.put(static_cast<std::uint32_t>(m_icons.size()));
            for (const TrayIconRecord& t : m_icons)
                wire::putTrayIcon(out, t);
            break;
        // The list goes out before the clear flag is read, because the flag is the request's last
        // field; clearing drops the balloons only after they are in the reply.
        case DesktopOp::Balloons:
            out.put(static_cast<std::uint32_t>(m_balloons.size()));
            for (const BalloonRecord& b : m_balloons)
                wire::putBalloon(out, b);
            if (in.get<bool>())
                m_balloons.clear();
            break;
        // Each open takes a fresh token and replaces m_menu, so an earlier menu's record is lost.
        // A choice queued by MenuChoose while no menu was open is used once, right here: the menu
        // closes at once as chosen by the user.
        case DesktopOp::MenuOpen: {
            MenuRecord m;
            m.processId = in.get<DWORD>();
            m.owner = in.get<HWND>();
            const auto count = in.get<std::uint32_t>();
            for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
                MenuItemRecord item;
                item.flags = in.get<UINT>();
                item.id = in.get<std::uint64_t>();
                item.text = in.getString();
                m.items.push_back(item);
            }
            m.token = m_nextMenu++;
            m.open = true;
            if (m_choiceQueued) {
                m_choiceQueued = false;
                m.open = false;
                m.closedBy = MenuCloser::User;
                m.chosen = m_queuedChoice;
                for (const MenuItemRecord& item : m.items) {
                    // Matching is by text alone, separators included, and the last matching item
                    // wins. When the text matches no item, chosen keeps the queued id, and only a
                    // negative one becomes 0.
                    if (!m_queuedText.empty() && item.text == m_queuedText)
                        m.chosen = static_cast<std::int64_t>(item.id);
                }
                if (!m_queuedText.empty() && m.chosen < 0)
                    m.chosen = 0; // no such item: the menu is dismissed
            }
            m_menu = m;
            out.put(m.token);
            break;
        }
        // A closeAs other than None dismisses the open menu with chosen 0 under that closer. done
        // is true when the token names an older menu or the menu has closed. The chosen value is
        // floored at 0, so an open menu's -1 is reported as 0, and a stale token always gets 0.
        case DesktopOp::MenuPoll: {
            const auto token = in.get<std::uint64_t>();
            const auto closeAs = in.get<MenuCloser>();
            if (m_menu.token == token && m_menu.open && closeAs != MenuCloser::None) {
                m_menu.open = false;
                m_menu.chosen = 0;
                m_menu.closedBy = closeAs;
            }
            const bool done = m_menu.token != token || !m_menu.open;
            out.put(done).put(m_menu.token == token ? std::max<std::int64_t>(m_menu.chosen, 0) : std::int64_t{0});
            break;
        }
        // With text, the id given is ignored and the last non-separator item with that text is
        // chosen. Without text, the id is used as sent, so a negative id also fails on an open
        // menu. With no menu open, the raw id and text are queued, overwriting any earlier queued
        // choice, and are matched against the items of the next menu opened.
        case DesktopOp::MenuChoose: {
            const auto id = in.get<std::int64_t>();
            const std::wstring text = in.getString();
            std::int64_t chosen = id;
            if (!text.empty()) {
                chosen = -1;
                for (const MenuItemRecord& item : m_menu.items) {
                    if (item.text == text && (item.flags & MF_SEPARATOR) == 0)
                        chosen = static_cast<std::int64_t>(item.id);
                }
            }
            if (m_menu.open) {
                if (chosen < 0) {
                    out.put(false); // no item with that text
                    break;
                }
                m_menu.open = false;
                m_menu.chosen = chosen;
                m_menu.closedBy = MenuCloser::User;
            } else {
                m_choiceQueued = true;
                m_queuedChoice = id;
                m_queuedText = text;
            }
            out.put(true);
            break;
        }
        case DesktopOp::LastMenu:
            wire::putMenu(out, m_menu);
            break;
        // The caller's own error is logged unless a forced failure replaces it; the request is
        // logged either way.
        case DesktopOp::ShellExecute: {
            ShellRecord r;
            r.kind = ShellRecord::Kind::Execute;
            r.processId = in.get<DWORD>();
            r.verb = in.getString();
            r.file = in.getString();
            r.parameters = in.getString();
            r.directory = in.getString();
            r.show = in.get<std::int32_t>();
            r.error = in.get<DWORD>(); // the file check the caller made
            DWORD forced = 0;
            if (failLocked(DesktopFail::ShellExecute, forced))
                r.error = forced;
            m_shellLog.push_back(r);
            out.put(r.error);
            break;
        }
        // r.error starts at 0, and failLocked writes it only when a failure is forced, so the lock
        // succeeds otherwise.
        case DesktopOp::LockWorkStation: {
            ShellRecord r;
            r.kind = ShellRecord::Kind::Lock;
            r.processId = in.get<DWORD>();
            failLocked(DesktopFail::LockWorkStation, r.error);
            m_shellLog.push_back(r);
            out.put(r.error);
            break;
        }
        case DesktopOp::ShellLog:
            out.put(static_cast<std::uint32_t>(m_shellLog.size()));
            for (const ShellRecord& r : m_shellLog)
                wire::putShellRecord(out, r);
            if (in.get<bool>())
                m_shellLog.clear();
            break;
        // The letter is uppercased, so c and C name the same drive; an empty folder removes the
        // mapping.
        case DesktopOp::SetDrive: {
            const auto letter = static_cast<wchar_t>(std::towupper(in.get<wchar_t>()));
            const std::string folder = wire::getText(in);
            if (folder.empty())
                m_drives.erase(letter);
            else
                m_drives[letter] = folder;
            break;
        }
        case DesktopOp::Drives:
            out.put(static_cast<std::uint32_t>(m_drives.size()));
            for (const auto& [letter, folder] : m_drives) {
                out.put(letter);
                wire::putText(out, folder);
            }
            break;
        case DesktopOp::DriveFolder: {
            const auto it = m_drives.find(static_cast<wchar_t>(std::towupper(in.get<wchar_t>())));
            wire::putText(out, it == m_drives.end() ? std::string() : it->second);
            break;
        }
        // The settings are written even when a failure is forced, alongside the error the caller
        // must check.
        case DesktopOp::ReadDisplaySettings: {
            DWORD error = 0;
            failLocked(DesktopFail::SystemParameters, error);
            out.put(error).put(m_display.highContrast).put(m_display.clientAreaAnimation);
            break;
        }
        case DesktopOp::SetDisplaySettings:
            m_display.highContrast = in.get<bool>();
            m_display.clientAreaAnimation = in.get<bool>();
            break;
        // An error of 0 clears the slot, and no count is read from the request. An out-of-range
        // point is ignored only after its fields have been read. A negative remaining fails every
        // call until the slot is set again.
        case DesktopOp::SetFailure: {
            const auto point = in.get<DesktopFail>();
            Failure f;
            f.error = in.get<DWORD>();
            f.remaining = f.error == 0 ? 0 : in.get<std::int32_t>();
            if (point < DesktopFail::Count)
                m_failures[static_cast<std::size_t>(point)] = f;
            break;
        }
        default:
            break;
        }
    }
    }
    reply = out.bytes();
}

// The window is looked up before the lock is taken. The forced failure is tested first, so it is
// used up even when the window does not exist; either case replies false.
void DesktopState::notifyIcon(wire::Reader& in, wire::Writer& out)
{
    const auto message = in.get<DWORD>();
    const auto flags = in.get<UINT>();
    TrayIconRecord data = wire::getTrayIcon(in);
    DWORD owner = 0;
    bool simulated = false;
    const bool windowExists = m_port.windowOwner(data.window, owner, simulated);
    std::lock_guard lock(m_mutex);
    DWORD error = 0;
    if (failLocked(DesktopFail::NotifyIcon, error) || !windowExists) {
        out.put(false);
        return;
    }
    const auto it = std::find_if(m_icons.begin(), m_icons.end(),
                                 [&](const TrayIconRecord& t) { return t.window == data.window && t.id == data.id; });
    bool ok = true;
    switch (message) {
    case NIM_ADD:
    case NIM_MODIFY: {
        // ADD needs the icon absent and MODIFY needs it present; comparing the two booleans
        // catches both mismatches, as ADD on an existing icon gives true == true.
        if ((message == NIM_ADD) == (it != m_icons.end())) {
            ok = false; // added twice, or changed before it was added
            break;
        }
        // ADD appends a default record, and only the fields whose flags are set are copied, so an
        // icon added without NIF_MESSAGE keeps callbackMessage 0 and click refuses it.
        TrayIconRecord& icon = it != m_icons.end() ? *it : m_icons.emplace_back();
        icon.window = data.window;
        icon.id = data.id;
        icon.processId = data.processId;
        if (flags & NIF_MESSAGE)
            icon.callbackMessage = data.callbackMessage;
        if (flags & NIF_TIP)
            icon.tip = data.tip;
        if (flags & NIF_ICON) {
            icon.width = data.width;
            icon.height = data.height;
            icon.pixels = data.pixels;
        }
        if (flags & NIF_INFO) {
            icon.balloonTitle = data.balloonTitle;
            icon.balloonText = data.balloonText;
            icon.balloonFlags = data.balloonFlags;
            // The icon keeps the balloon fields even when they are empty, but only a balloon with
            // text is logged.
            if (!data.balloonText.empty())
                m_balloons.push_back({data.window, data.id, data.balloonTitle, data.balloonText, data.balloonFlags});
        }
        // Only a MODIFY that got this far counts; an ADD leaves changes at 0.
        if (message == NIM_MODIFY)
            ++icon.changes;
        break;
    }
    case NIM_DELETE:
        if (it == m_icons.end())
            ok = false;
        else
            m_icons.erase(it);
        break;
    default:
        ok = false;
    }
    out.put(ok);
}

// The icon is found and copied under the lock, and the posts happen after the lock is released. A
// null window matches the first icon whatever its id; an icon without a callback message replies
// false.
void DesktopState::click(wire::Reader& in, wire::Writer& out)
{
    const auto window = in.get<HWND>();
    const auto id = in.get<UINT>();
    const auto kind = in.get<TrayClick>();
    TrayIconRecord icon;
    {
        std::lock_guard lock(m_mutex);
        // No window named: the first icon there is.
        const auto it = std::find_if(m_icons.begin(), m_icons.end(), [&](const TrayIconRecord& t) {
            return window == nullptr || (t.window == window && t.id == id);
        });
        if (it == m_icons.end() || it->callbackMessage == 0) {
            out.put(false);
            return;
        }
        icon = *it;
    }
    // What the icon's window hears, in order, as the shell sends it without a version set.
    std::vector<UINT> mouse;
    switch (kind) {
    case TrayClick::Left:
        mouse = {WM_LBUTTONDOWN, WM_LBUTTONUP};
        break;
    case TrayClick::Right:
        mouse = {WM_RBUTTONDOWN, WM_RBUTTONUP};
        break;
    case TrayClick::Double:
        mouse = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
        break;
    }
    bool delivered = true;
    // Each message goes as the icon's callback with the icon id in wParam and the mouse message in
    // lParam. The post comes before the && so every message is sent even after one fails; the
    // reply is false if any post failed.
    for (UINT m : mouse)
        delivered = m_port.postToWindow(icon.window, icon.callbackMessage, icon.id, static_cast<LPARAM>(m)) && delivered;
    out.put(delivered);
}

// Icons are cleared and TaskbarCreated is registered under the lock, which gives the same atom
// every time. The message is then posted to each member top-level window without the lock, and the
// number of successful posts is the reply.
void DesktopState::restartTaskbar(wire::Writer& out)
{
    UINT message = 0;
    {
        std::lock_guard lock(m_mutex);
        m_icons.clear();
        message = registerLocked(L"TaskbarCreated");
    }
    int told = 0;
    for (HWND window : m_port.memberTopLevelWindows())
        told += m_port.postToWindow(window, message, 0, 0) ? 1 : 0;
    out.put(told);
}

// A process that ends loses its clipboard hold, its icons and its open menu, which is closed by
// Program with chosen 0. The clipboard contents and owner, the balloons and the shell log stay.
void DesktopState::processGone(DWORD processId)
{
    std::lock_guard lock(m_mutex);
    if (m_clipboard.open && m_clipboard.openerProcess == processId) {
        m_clipboard.open = false; // Windows closes the clipboard of a thread that ends
        m_clipboard.openerProcess = 0;
        m_clipboard.openerWindow = nullptr;
    }
    std::erase_if(m_icons, [&](const TrayIconRecord& t) { return t.processId == processId; });
    if (m_menu.open && m_menu.processId == processId) {
        m_menu.open = false;
        m_menu.chosen = 0;
        m_menu.closedBy = MenuCloser::Program;
    }
}

// m_nextMenu is not reset, so a token from before a reset never matches a menu opened after it.
// m_queuedChoice and m_queuedText keep their values but go unused once m_choiceQueued is false.
void DesktopState::reset()
{
    std::lock_guard lock(m_mutex);
    m_clipboard = ClipboardState{};
    m_icons.clear();
    m_balloons.clear();
    m_menu = MenuRecord{};
    m_choiceQueued = false;
    m_shellLog.clear();
    m_drives.clear();
    m_display = DisplaySettings{};
    m_failures = {};
    // Registered names stay, as atoms do on Windows until the session ends.
}

} // namespace vorna::sim
