/*
 * Sets up a safety journal: a named shared block readable only by the current user and
 * LocalSystem, plus a watchdog process started from the same executable that watches it. create
 * builds the block, fills in version, agent process id and agent heartbeat, then launches the
 * watchdog with the block name and the agent's id and waits until the watchdog marks itself ready.
 * After that, heartbeat refreshes the agent's beat and isWatchdogAlive checks both the watchdog
 * process and its beat. close sets the clean-stop flag before waiting on the watchdog and
 * releasing the block, and the destructor calls it.
 */
#include "engine/safety/safety_journal.h"

#include "core/agent_texts.h"

#include <memory>
#include <vector>

namespace vorna::windows {

namespace {

// 100 attempts of 20 ms bound the wait for the watchdog at about two seconds.
constexpr int kReadyAttempts = 100;
constexpr DWORD kReadyAttemptMs = 20;
constexpr DWORD kCleanStopWaitMs = 1500;
// A watchdog heartbeat older than this many milliseconds counts as silence.
constexpr std::uint64_t kWatchdogSilenceLimitMs = 3999;

// Deleter for the buffers the SID and security-descriptor conversions allocate, which must be
// released with LocalFree.
struct LocalMemory {
    void operator()(void* memory) const { LocalFree(static_cast<HLOCAL>(memory)); }
};

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// The current user's SID as text ("S-1-5-21-..."), or an empty string with `error` set.
std::wstring currentUserSid(std::string& error)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        error = protocol::kJournalNoTokenText;
        return {};
    }
    const std::unique_ptr<void, HandleCloser> token(rawToken);
    DWORD size = 0;
    // The first call only asks for the size; a size of 0 means even that failed.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        error = protocol::kJournalNoUserText;
        return {};
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        error = protocol::kJournalNoSidText;
        return {};
    }
    // The wstring is built from `text` before `owned` frees it at return.
    const std::unique_ptr<void, LocalMemory> owned(text);
    return std::wstring(text);
}

} // namespace

SafetyJournal::~SafetyJournal()
{
    close();
}

bool SafetyJournal::create(const std::wstring& executablePath, std::string& error, const GuidGenerator& generator)
{
    // A repeated create first releases any block and watchdog already held.
    close();

    const std::wstring sid = currentUserSid(error);
    // currentUserSid has already set `error`.
    if (sid.empty())
        return false;

    // A protected DACL: the current user and LocalSystem, nobody else.
    const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
    PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &rawDescriptor, nullptr)) {
        error = protocol::kJournalNoAclText;
        return false;
    }
    const std::unique_ptr<void, LocalMemory> descriptor(rawDescriptor);

    GUID guid{};
    WCHAR guidText[39] = {};
    // 39 characters hold a braced GUID and its terminator; StringFromGUID2 returns 0 when they do
    // not fit.
    if (!generator || FAILED(generator(&guid)) || StringFromGUID2(guid, guidText, 39) == 0) {
        error = protocol::kJournalNoNameText;
        return false;
    }
    std::wstring name = std::wstring(kSafetyJournalNamePrefix) + guidText;

    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;
    // INVALID_HANDLE_VALUE makes the block paging-file backed, with no file on disk.
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(kSafetyJournalSize), name.c_str());
    // A block that already carries this name was not made by us and has not got our DACL:
    // never hand our held keys to it.
    if (m_mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m_mapping);
        m_mapping = nullptr;
    }
    if (m_mapping == nullptr) {
        error = protocol::kJournalNotCreatedText;
        return false;
    }
    m_name = std::move(name);

    m_view = static_cast<SafetyJournalView*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, kSafetyJournalSize));
    if (m_view == nullptr) {
        error = protocol::kJournalNotMappedText;
        return false;
    }
    // The block is cleared before the watchdog starts, so it reads only fields written here.
    m_view->clear();
    m_view->setVersion(kSafetyJournalVersion);
    m_view->setAgentProcessId(GetCurrentProcessId());
    m_view->setAgentHeartbeat(heartbeatClockMs());

    // Quoted path, the --watchdog switch, the quoted block name and the agent's process id;
    // CreateProcessW may write to this buffer, hence data().
    std::wstring commandLine = L"\"" + executablePath + L"\" --watchdog \"" + m_name + L"\" " +
                               std::to_wstring(static_cast<unsigned long>(GetCurrentProcessId()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(executablePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        error = protocol::kWatchdogNotStartedText;
        return false;
    }
    CloseHandle(process.hThread);
    m_watchdog = process.hProcess;

    // Waiting on the process doubles as the 20 ms pause and ends the loop early if the watchdog
    // exits. On any failure here, what was made stays open until close or the destructor.
    for (int attempt = 1; attempt <= kReadyAttempts; ++attempt) {
        if (m_view->watchdogReady())
            return true;
        if (WaitForSingleObject(m_watchdog, kReadyAttemptMs) == WAIT_OBJECT_0 || attempt == kReadyAttempts)
            break;
    }
    error = notReadyReason(*m_view);
    return false;
}

std::string SafetyJournal::notReadyReason(const SafetyJournalView& view)
{
    // A hook the system refused is what a user can look into (another security program, a
    // session without input); "not ready" alone sends them nowhere.
    const char* hook = view.watchdogFailedHook() == WH_KEYBOARD_LL ? protocol::kWatchdogKeyboardHookText
                     : view.watchdogFailedHook() == WH_MOUSE_LL    ? protocol::kWatchdogMouseHookText
                                                                   : nullptr;
    if (hook == nullptr)
        return protocol::kWatchdogNotReadyText;
    // The system's error code is appended in decimal.
    return hook + std::to_string(view.watchdogHookError());
}

void SafetyJournal::close()
{
    // The flag is set before waiting, so the watchdog can tell a clean stop from a lost agent; the
    // wait gives up after 1.5 s either way.
    if (m_view != nullptr)
        m_view->setCleanStop(true);
    if (m_watchdog != nullptr) {
        WaitForSingleObject(m_watchdog, kCleanStopWaitMs);
        CloseHandle(m_watchdog);
        m_watchdog = nullptr;
    }
    if (m_view != nullptr) {
        UnmapViewOfFile(m_view);
        m_view = nullptr;
    }
    if (m_mapping != nullptr) {
        CloseHandle(m_mapping);
        m_mapping = nullptr;
    }
    m_name.clear();
}

void SafetyJournal::heartbeat()
{
    if (m_view != nullptr)
        m_view->setAgentHeartbeat(heartbeatClockMs());
}

bool SafetyJournal::isWatchdogAlive() const
{
    return isWatchdogAlive(heartbeatClockMs());
}

// Alive needs both: WAIT_TIMEOUT on a zero wait means the process still runs, and its heartbeat
// must be within the limit.
bool SafetyJournal::isWatchdogAlive(std::uint64_t nowMs) const
{
    if (m_view == nullptr || m_watchdog == nullptr)
        return false;
    if (WaitForSingleObject(m_watchdog, 0) != WAIT_TIMEOUT)
        return false;
    return !heartbeatOlderThan(nowMs, m_view->watchdogHeartbeat(), kWatchdogSilenceLimitMs);
}

std::uint32_t SafetyJournal::watchdogProcessId() const
{
    // 0 when no watchdog is running under this journal.
    return m_watchdog != nullptr ? GetProcessId(m_watchdog) : 0;
}

} // namespace vorna::windows
