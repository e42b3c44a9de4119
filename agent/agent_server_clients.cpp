// AgentServer: accepting clients, reading their request lines, writing lines to them, and
// cleaning up after one goes; the one line a connection over the limit of clients may send.
#include "agent/agent_server.h"

#include "agent/line_framing.h"
#include "core/agent_protocol.h"
#include "platform/win32.h"

#include <algorithm>
#include <vector>

namespace vorna::ipc {

namespace {

// QLocalSocket's read side as the framing loop sees it.
struct SocketLines {
    QLocalSocket& socket;
    qint64 bytesAvailable() const { return socket.bytesAvailable(); }
    bool canReadLine() const { return socket.canReadLine(); }
    QByteArray readLine(qint64 max) { return socket.readLine(max); }
};

bool isObserving(const QLocalSocket* client)
{
    return client->property("observing").toBool();
}

} // namespace

void AgentServer::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        socket->setReadBufferSize(protocol::kReadBufferBytes);
        // Another session's program learns nothing, not even that the agent is busy.
        if (!sameSessionAsAgent(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_clients.size() >= kMaxClients) {
            if (int(m_overLimit.size()) >= kMaxOverLimitConnections)
                giveWayToNewer();
            waitOverLimit(socket);
            continue;
        }
        TickTimer sinceConnected;
        sinceConnected.start();
        serve(socket, sinceConnected);
        writeLine(socket, stateObject());
    }
}

void AgentServer::serve(QLocalSocket* socket, const TickTimer& sinceConnected)
{
    socket->setProperty("observing", false);
    m_clients.append(socket);
    m_unheard[socket] = sinceConnected;
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { onClientDisconnected(socket); });
}

void AgentServer::waitOverLimit(QLocalSocket* socket)
{
    TickTimer sinceConnected;
    sinceConnected.start();
    m_overLimit.push_back({socket, sinceConnected});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onOverLimitReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { onOverLimitDisconnected(socket); });
    // The greeting every client gets: vornactl sends its request once it has read one.
    writeLine(socket, stateObject());
}

void AgentServer::giveWayToNewer()
{
    // Whoever waits has not spoken yet (one that spoke is gone at once). The oldest had the
    // longest to speak; a newer one may be vornactl, which speaks as soon as it is greeted.
    const OverLimit oldest = m_overLimit.front();
    m_overLimit.erase(m_overLimit.begin());
    closeConnection(oldest.socket, tooManyClientsMessage());
}

void AgentServer::onOverLimitReadyRead(QLocalSocket* socket)
{
    SocketLines lines{*socket};
    const ReadOutcome outcome = readRequestLines(lines, [this, socket](const QJsonObject& request) {
        forgetOverLimit(socket);
        if (runsOverTheLimit(request.value(QStringLiteral("command")).toString()))
            handleCommand(socket, request);
        // Whatever it asked, the connection then says why it ends: a window that came while the
        // slots were taken learns why its link dropped, and vornactl has read its one answer.
        closeConnection(socket, tooManyClientsMessage());
        return false;
    });
    switch (outcome.kind) {
    case ReadOutcome::Keep:
        break;
    case ReadOutcome::Abort:
        socket->abort(); // the disconnected slot lets it go
        break;
    case ReadOutcome::Reject:
        forgetOverLimit(socket);
        closeConnection(socket, errorMessage(outcome.error));
        break;
    }
}

void AgentServer::onOverLimitDisconnected(QLocalSocket* socket)
{
    if (forgetOverLimit(socket))
        socket->deleteLater();
}

bool AgentServer::forgetOverLimit(QLocalSocket* socket)
{
    const auto found = std::find_if(m_overLimit.begin(), m_overLimit.end(),
                                    [socket](const OverLimit& waiting) { return waiting.socket == socket; });
    if (found == m_overLimit.end())
        return false;
    m_overLimit.erase(found);
    return true;
}

void AgentServer::serveWaitingConnections()
{
    while (m_clients.size() < kMaxClients && !m_overLimit.empty()) {
        const OverLimit next = m_overLimit.front();
        m_overLimit.erase(m_overLimit.begin());
        disconnect(next.socket, nullptr, this, nullptr);
        // Greeted already; it has the rest of its time for a first line, as any client.
        serve(next.socket, next.sinceConnected);
    }
}

void AgentServer::closeConnection(QLocalSocket* socket, const QJsonObject& why)
{
    disconnect(socket, nullptr, this, nullptr);
    // The close waits until the line has gone out; the socket goes once it is closed.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(encodeLine(why));
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

void AgentServer::closeSilentClients()
{
    std::vector<QLocalSocket*> silent;
    for (const auto& [socket, sinceConnected] : m_unheard) {
        if (sinceConnected.hasExpired(kFirstLineWithinMs) && socket->state() == QLocalSocket::ConnectedState)
            silent.push_back(socket);
    }
    for (QLocalSocket* socket : silent) {
        forgetClient(socket);
        closeConnection(socket, silentClientMessage());
    }
    std::vector<QLocalSocket*> late;
    for (const OverLimit& waiting : m_overLimit) {
        if (waiting.sinceConnected.hasExpired(kOverLimitLineWithinMs))
            late.push_back(waiting.socket);
    }
    for (QLocalSocket* socket : late) {
        forgetOverLimit(socket);
        closeConnection(socket, tooManyClientsMessage());
    }
}

bool AgentServer::sameSessionAsAgent(QLocalSocket* socket) const
{
    ULONG clientSession = 0;
    DWORD agentSession = 0;
    const HANDLE pipe = reinterpret_cast<HANDLE>(socket->socketDescriptor());
    return GetNamedPipeClientSessionId(pipe, &clientSession) &&
           ProcessIdToSessionId(GetCurrentProcessId(), &agentSession) && clientSession == agentSession;
}

void AgentServer::onReadyRead(QLocalSocket* socket)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return; // closing after its error line: nothing more is read
    SocketLines lines{*socket};
    const ReadOutcome outcome = readRequestLines(lines, [this, socket](const QJsonObject& request) {
        m_unheard.erase(socket);
        handleCommand(socket, request);
        return socket->state() == QLocalSocket::ConnectedState;
    });
    switch (outcome.kind) {
    case ReadOutcome::Keep:
        break;
    case ReadOutcome::Abort:
        socket->flush(); // the replies to the lines handled still go out, as far as they fit
        socket->abort();
        break;
    case ReadOutcome::Reject:
        writeLine(socket, errorMessage(outcome.error));
        socket->disconnectFromServer();
        break;
    }
}

void AgentServer::writeLine(QLocalSocket* socket, const QJsonObject& message)
{
    writeEncoded(socket, encodeLine(message));
}

void AgentServer::writeEncoded(QLocalSocket* socket, const QByteArray& line)
{
    if (socket == nullptr || socket->state() != QLocalSocket::ConnectedState)
        return;
    if (socket->bytesToWrite() > kMaxQueuedOutputBytes) {
        socket->abort();
        return;
    }
    socket->write(line);
}

void AgentServer::writeToObservers(const QJsonObject& message)
{
    if (std::any_of(m_clients.cbegin(), m_clients.cend(), isObserving))
        writeEncodedToObservers(encodeLine(message));
}

void AgentServer::writeEncodedToObservers(const QByteArray& line)
{
    // A write may abort a client, which leaves the list at once: walk a copy and skip the gone.
    const QList<QLocalSocket*> clients = m_clients;
    for (QLocalSocket* client : clients) {
        if (m_clients.contains(client) && isObserving(client))
            writeEncoded(client, line);
    }
}

void AgentServer::recomputeObserving()
{
    m_observing = std::any_of(m_clients.cbegin(), m_clients.cend(), isObserving);
    m_backend.setObservation(m_observing);
}

bool AgentServer::captureRunning() const
{
    const windows::CaptureState capture = m_backend.captureState();
    return capture.state == 1 || capture.state == 2 || capture.keysDown;
}

void AgentServer::stopIdleBackend()
{
    if (!m_observing && !m_active && !m_configured && !captureRunning())
        m_backend.stop();
}

void AgentServer::onClientDisconnected(QLocalSocket* socket)
{
    if (!m_clients.contains(socket))
        return;
    forgetClient(socket);
    socket->deleteLater();
}

void AgentServer::forgetClient(QLocalSocket* socket)
{
    if (m_captureOwner == socket) {
        m_backend.cancelCapture();
        m_captureOwner.clear();
    }
    m_clients.removeAll(socket);
    m_unheard.erase(socket);
    recomputeObserving();
    stopIdleBackend();
    serveWaitingConnections();
}

} // namespace vorna::ipc
