#include "agent/actions/action_worker.h"

#include "agent/actions/action_results.h"
#include "agent/actions/action_texts.h"
#include "core/custom_action.h"
#include "platform/host_path.h"
#include "platform/shell_open.h"

#include <QJsonDocument>
#include <QProcess>
#include <cstdio>
#include <optional>
#include <string>

namespace vorna::actions {
namespace {

using vorna::core::ActionType;

QJsonObject reply(bool ok, const QString& detail, qint64 error = 0)
{
    return {{QStringLiteral("ok"), ok}, {QStringLiteral("detail"), detail}, {QStringLiteral("error"), error}};
}

QJsonObject reply(bool ok, const char* detail, qint64 error = 0)
{
    return reply(ok, QString::fromUtf8(detail), error);
}

// The attributes of a Windows path, or INVALID_FILE_ATTRIBUTES.
DWORD attributesOf(const QString& path)
{
    const std::wstring wide = path.toStdWString();
    return GetFileAttributesW(wide.c_str());
}

bool isRegularFile(const QString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isDirectory(const QString& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The worker's standard handles are the agent's pipes to it. A program started with
// inheritance, which Windows needs to hand over the null devices below, gets every handle that
// may be inherited: the worker's own are taken out of that first.
void keepStandardHandlesFromPrograms()
{
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
}

// Why the path names no program to start, in words the user can act on: the drive, the file or
// a folder on the way is missing, or it is a folder. Nothing when it names a file.
std::optional<QJsonObject> notAProgram(const QString& path)
{
    const DWORD attributes = attributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return reply(false, texts::kApplicationIsAFolder);
        return std::nullopt;
    }
    const DWORD error = GetLastError();
    // The action check takes absolute paths only; one with a drive letter may name a drive
    // that is not there.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':')) {
        const std::wstring root = path.left(2).toStdWString() + L"\\";
        if (GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR)
            return reply(false, QString::fromUtf8(texts::kApplicationNoDrive).arg(path.left(1).toUpper()));
    }
    if (error == ERROR_FILE_NOT_FOUND)
        return reply(false, texts::kApplicationNoFile);
    if (error == ERROR_PATH_NOT_FOUND)
        return reply(false, texts::kApplicationNoFolder);
    if (error == ERROR_ACCESS_DENIED)
        return reply(false, texts::kApplicationNoAccess);
    return reply(false, texts::kApplicationUnreachable);
}

QJsonObject launchApplication(const vorna::core::ParsedAction& action)
{
    if (const std::optional<QJsonObject> refused = notAProgram(action.value))
        return *refused;
    // The program outlives the worker, and the agent closes its pipes once the worker has
    // replied: a program writing to them would die of the broken pipe, and what it wrote before
    // the reply would corrupt it. So it gets null standard handles, nothing of the worker's.
    keepStandardHandlesFromPrograms();
    QProcess program;
    program.setProgram(QString::fromStdWString(vorna::platform::hostPath(action.value.toStdWString())));
    program.setArguments(action.arguments);
    program.setStandardInputFile(QProcess::nullDevice());
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    if (!program.startDetached())
        return reply(false, texts::kApplicationNotStarted);
    return reply(true, texts::kApplicationLaunched);
}

QJsonObject openWithShell(const vorna::core::ParsedAction& action)
{
    const bool present = action.type == static_cast<quint32>(ActionType::File)     ? isRegularFile(action.value)
                         : action.type == static_cast<quint32>(ActionType::Folder) ? isDirectory(action.value)
                                                                                   : true;
    if (!present)
        return reply(false, texts::kOpenFailed);
    const DWORD error = vorna::platform::openWithShell(action.value.toStdWString());
    return error == 0 ? reply(true, texts::kOpenRequested) : reply(false, texts::kOpenFailed, error);
}

bool windowCommand(HWND window, const QString& command)
{
    if (command == QLatin1String("lock"))
        return LockWorkStation() != FALSE;
    if (command == QLatin1String("close"))
        return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
    struct Show {
        const char* name;
        int command;
    };
    static constexpr Show shows[] = {{"minimize", SW_MINIMIZE}, {"maximize", SW_MAXIMIZE}, {"restore", SW_RESTORE}};
    for (const Show& show : shows) {
        if (command == QLatin1String(show.name))
            return ShowWindowAsync(window, show.command) != FALSE;
    }
    return false;
}

QJsonObject runWindowCommand(const vorna::core::ParsedAction& action, const QJsonObject& request)
{
    const quint64 handle = parseWindowText(request.value(QStringLiteral("window")).toString());
    const auto window = reinterpret_cast<HWND>(static_cast<quintptr>(handle));
    if (handle == 0 || !IsWindow(window) || GetForegroundWindow() != window)
        return reply(false, texts::kWindowCommandUnavailable);
    return windowCommand(window, action.value) ? reply(true, texts::kWindowCommandSent)
                                               : reply(false, texts::kWindowCommandUnavailable);
}

// Reads standard input to its end or to one byte past the limit, whichever comes first; a
// request may arrive in many small pieces.
QByteArray readRequest(bool& oversized)
{
    QByteArray input(kWorkerRequestLimit + 1, '\0');
    qsizetype filled = 0;
    while (filled < input.size()) {
        const std::size_t got = std::fread(input.data() + filled, 1, static_cast<std::size_t>(input.size() - filled), stdin);
        if (got == 0)
            break;
        filled += static_cast<qsizetype>(got);
    }
    input.truncate(filled);
    oversized = filled > kWorkerRequestLimit;
    return input;
}

} // namespace

VOID CALLBACK actionWorkerTimeout(PVOID, BOOLEAN)
{
    TerminateProcess(GetCurrentProcess(), kWorkerTimeoutExitCode);
}

QJsonObject performWorkerRequest(const QByteArray& input, bool oversized)
{
    const QJsonObject invalid = reply(false, texts::kInvalidRequest);
    if (oversized)
        return invalid;
    const QJsonObject request = QJsonDocument::fromJson(input).object();
    vorna::core::ParsedAction action;
    QString error;
    if (!vorna::core::parseAction(request.value(QStringLiteral("action")).toObject(), action, error))
        return invalid;
    switch (static_cast<ActionType>(action.type)) {
    case ActionType::Application:
        return launchApplication(action);
    case ActionType::File:
    case ActionType::Folder:
    case ActionType::Website:
        return openWithShell(action);
    case ActionType::Window:
        return runWindowCommand(action, request);
    case ActionType::Text:
        break;
    }
    return invalid;
}

int runActionWorker()
{
    HANDLE timer = nullptr;
    CreateTimerQueueTimer(&timer, nullptr, actionWorkerTimeout, nullptr, kWorkerLifetimeMs, 0, WT_EXECUTEONLYONCE);
    bool oversized = false;
    const QByteArray input = readRequest(oversized);
    const QJsonObject answer = performWorkerRequest(input, oversized);
    const QByteArray bytes = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    return answer.value(QStringLiteral("ok")).toBool() ? 0 : 2;
}

} // namespace vorna::actions
