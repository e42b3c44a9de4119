/*
 * Serves the settings window's local socket and decides at start whether this process listens or
 * hands over. takeUiName probes the name under its lock: a window of this user gets "show" and
 * this start ends, and when nobody answers the name's file is checked and listening begins. Each
 * accepted client is read for one line, "show" bringing up the window and "quit" ending the
 * application, and a timer ends the client once its lifetime is over.
 */
#include "app/ui_socket.h"

#include "core/agent_pipe_name.h"
#include "core/local_name.h"
#include "core/pipe_server_user.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace app {

QString uiSocketName()
{
    return vorna::core::agentPipeName() + QStringLiteral("-ui");
}

UiAnswer handOverToRunningWindow(const QString& name)
{
    QLocalSocket client;
    client.connectToServer(name, QIODevice::ReadWrite);
    // No answer within 100 ms covers both no socket and a leftover file of a dead window.
    if (!client.waitForConnected(kUiConnectMs))
        return UiAnswer::Nobody;
    // The peer is checked before anything is written, so another user's program on the name
    // receives nothing.
    if (!vorna::core::servedByOwnUser(client.socketDescriptor())) {
        client.abort();
        return UiAnswer::OtherUser;
    }
    client.write("show\n");
    // The socket is destroyed on return and the caller then exits, so the line is flushed here
    // first.
    client.waitForBytesWritten(kUiConnectMs);
    return UiAnswer::OwnWindow;
}

bool listenUiServer(QLocalServer& server, const QString& name)
{
    QLocalServer::removeServer(name);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    return server.listen(name);
}

UiStart takeUiName(QLocalServer& server, const QString& name, QString& error)
{
    const char* const otherUser = vorna::core::kWindowNameHeldByOtherUser;
    vorna::core::NameLock lock(name);
    if (!lock.take(otherUser, error))
        return UiStart::Refused;
    switch (handOverToRunningWindow(name)) {
    case UiAnswer::OwnWindow:
        return UiStart::HandedOver;
    case UiAnswer::OtherUser:
        error = name + QStringLiteral(": ") + QLatin1String(otherUser);
        return UiStart::Refused;
    case UiAnswer::Nobody:
        break;
    }
    // Only reached when nobody answered; the name's file must belong to this user before listening
    // removes it.
    if (!vorna::core::nameFileIsOurs(name, otherUser, error))
        return UiStart::Refused;
    if (!listenUiServer(server, name)) {
        error = name + QStringLiteral(": ") + server.errorString();
        return UiStart::Refused;
    }
    return UiStart::Listening;
}

void endUiClient(QLocalSocket* socket, QWindow* window)
{
    // The window may have been busy past the lifetime (its first frame on a loaded machine), and
    // a line that arrived meanwhile may not have been read yet: it is served, not dropped unread.
    if (socket->state() == QLocalSocket::ConnectedState) {
        // A zero timeout lets data that has arrived reach the buffer without blocking.
        if (socket->bytesAvailable() == 0)
            socket->waitForReadyRead(0);
        onShowRequest(socket, window);
    }
    socket->abort();
    socket->deleteLater();
}

void onShowRequest(QLocalSocket* socket, QWindow* window)
{
    // The read buffer holds 65 bytes, so with more than 64 available the client has filled it; it
    // is aborted unread, line end or not.
    if (socket->bytesAvailable() > kUiReadBuffer - 1) {
        socket->abort();
        return;
    }
    // A partial line waits for the next readyRead or for endUiClient.
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine(kUiReadBuffer).trimmed();
    // One line per client: whatever follows the first line is never read.
    socket->disconnectFromServer();
    if (line == "show") {
        if (window != nullptr) {
            window->showNormal();
            window->raise();
            window->requestActivate();
        }
    } else if (line == "quit") {
        QCoreApplication::quit();
    }
}

void onUiServerConnection(QLocalServer* server, QWindow* window)
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        socket->setReadBufferSize(kUiReadBuffer);
        const QPointer<QWindow> target(window);
        // The window, when there is one, is the context, so the slot dies with it; the QPointer
        // gives null once the window is gone.
        QObject::connect(socket, &QLocalSocket::readyRead, window != nullptr ? static_cast<QObject*>(window) : socket,
            [socket, target] { onShowRequest(socket, target.data()); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kUiClientLifetimeMs, Qt::CoarseTimer, socket,
            [socket, target] { endUiClient(socket, target.data()); });
        // Data that arrived before the connection was made is served at once.
        onShowRequest(socket, window);
    }
}

} // namespace app
