/*
 * Encodes the agent's outgoing lines and the fixed messages a connection gets before it is closed.
 * The limit messages build their numbers from kMaxClients and kFirstLineWithinMs, so changing a
 * limit changes the text a client reads.
 */
#include "agent/line_framing.h"

#include <QJsonDocument>

#include <algorithm>
#include <iterator>

namespace vorna::ipc {

QByteArray encodeLine(const QJsonObject& message)
{
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // Compact JSON contains no raw newline, so this one is the line's only one and ends the frame.
    line.append('\n');
    return line;
}

bool runsOverTheLimit(const QString& command)
{
    static const QLatin1String kCommands[] = {QLatin1String("state"), QLatin1String("panic"), QLatin1String("shutdown")};
    // An exact, case-sensitive match; any other command, an empty one included, is refused.
    return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}

QJsonObject errorMessage(const QString& text)
{
    return QJsonObject{{QStringLiteral("error"), text}};
}

namespace {

// Whoever connects may read either language: both, Russian first, as the action texts give them.
QJsonObject bilingualError(const QString& russian, const QString& english)
{
    return errorMessage(russian + protocol::kLanguageSeparator + english);
}

} // namespace

QJsonObject tooManyClientsMessage()
{
    return bilingualError(QStringLiteral("Движок уже обслуживает %1 подключения; повторите позже").arg(kMaxClients),
                          QStringLiteral("The agent already serves %1 connections; try again later").arg(kMaxClients));
}

QJsonObject silentClientMessage()
{
    // Integer division: 5000 ms reads as 5 s.
    const auto seconds = kFirstLineWithinMs / 1000;
    return bilingualError(QStringLiteral("Нет запроса за %1 с после подключения; соединение закрыто").arg(seconds),
                          QStringLiteral("No request within %1 s of connecting; connection closed").arg(seconds));
}

} // namespace vorna::ipc
