// AgentServer: recording a shortcut for the settings window through the backend's hooks.
#include "agent/agent_server.h"

#include "agent/capture_message.h"
#include "agent/configuration.h"
#include "platform/win32.h"

namespace vorna::ipc {

namespace {

// A decimal unsigned 64-bit number in a JSON string; nothing else.
bool decimal(const QJsonValue& value, std::uint64_t& number)
{
    bool ok = false;
    number = value.toString().toULongLong(&ok, 10);
    // Only a JSON string holding a base-10 number passes; "0" parses as 0, which the caller still
    // rejects for the request number.
    return ok && value.isString();
}

} // namespace

void AgentServer::sendKeyCaptureError(QLocalSocket* socket, const QJsonObject& request, const QString& text)
{
    writeLine(socket, captureRefusalMessage(request.value(QStringLiteral("request")), text));
}

void AgentServer::commandCaptureKeys(QLocalSocket* socket, const QJsonObject& request)
{
    std::uint64_t window = 0;
    std::uint64_t requestNumber = 0;
    const bool windowOk = decimal(request.value(QStringLiteral("window")), window);
    const bool requestOk = decimal(request.value(QStringLiteral("request")), requestNumber);
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
    DWORD windowProcess = 0;
    if (window != 0)
        GetWindowThreadProcessId(hwnd, &windowProcess);
    // Only a client that shows its own window in the foreground may see the keys.
    ULONG clientProcess = 0;
    // The window must exist, be in the foreground and belong to the pipe client's own process, and
    // the request number must be nonzero; a zero window leaves windowProcess at 0 and fails
    // IsWindow.
    const bool ownWindow = windowOk && requestOk && requestNumber != 0 && IsWindow(hwnd) &&
                           GetForegroundWindow() == hwnd && socket != nullptr &&
                           GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(socket->socketDescriptor()), &clientProcess) &&
                           windowProcess == clientProcess;
    if (!ownWindow) {
        sendKeyCaptureError(socket, request, kCaptureWindowText);
        return;
    }
    // A capture the backend still reports (state 1 or 2, or keys down) counts as busy even after
    // its owner has gone.
    if (m_captureOwner || captureRunning()) {
        sendKeyCaptureError(socket, request, kCaptureBusyText);
        return;
    }
    // Mappings and observation stop before the backend restarts with the empty snapshot and
    // defaults; if the watchdog is dead or a start step fails, they stay stopped and the client
    // gets the start-failed refusal.
    stopMappings();
    std::string error;
    if (!m_journal.isWatchdogAlive() || !m_backend.start(emptySnapshot(), error, defaultMacros(), defaultProgram(), 0) ||
        !m_backend.beginCapture(hwnd)) {
        sendKeyCaptureError(socket, request, kCaptureStartFailedText);
        return;
    }
    m_captureOwner = socket;
    m_captureRequest = requestNumber;
    m_capturePublished = 0;
    m_captureTimer.start();
    // The owner is marked observing so that broadcasts to observers reach it, and the backend's
    // observation is switched on to match.
    socket->setProperty("observing", true);
    m_observing = true;
    m_backend.setObservation(true);
    m_error.clear();
    replyState(socket, request);
}

void AgentServer::commandCancelCaptureKeys(QLocalSocket* socket)
{
    if (m_captureOwner && m_captureOwner == socket)
        m_backend.cancelCapture();
}

void AgentServer::publishKeyCapture()
{
    if (!m_captureOwner)
        return;
    const windows::CaptureState capture = m_backend.captureState();
    // A capture still in state 0 once kCaptureStartLimitMs has passed is reported as not started
    // and cancelled.
    if (capture.state == 0 && m_captureTimer.hasExpired(kCaptureStartLimitMs)) {
        writeLine(m_captureOwner, captureNotStartedMessage(m_captureRequest));
        m_backend.cancelCapture();
        m_captureOwner.clear();
        return;
    }
    const std::uint64_t word = captureWord(capture);
    // Progress goes out only when the packed capture word changes, so an unchanged capture writes
    // nothing on a tick.
    if (word == m_capturePublished)
        return;
    m_capturePublished = word;
    writeLine(m_captureOwner, captureProgressMessage(m_captureRequest, capture));
    // A write may have dropped the owner; the capture then ends as for a disconnect.
    if (!m_captureOwner)
        return;
    const bool running = capture.state == 1 || capture.state == 2 || capture.keysDown;
    // Once the capture is in neither state 1 nor 2 and holds no keys, the owner is let go and
    // later ticks publish nothing.
    if (!running)
        m_captureOwner.clear();
}

} // namespace vorna::ipc
