#pragma once

// The settings window's own local socket ("-ui"): a second start hands over to the running
// window with "show", and the control tool's shutdown-all sends "quit". One short line per
// client; anything longer, or a client that has said nothing within 2 s, is dropped.

#include <QString>

class QLocalServer;
class QLocalSocket;
class QWindow;

namespace app {

// Room for "show" or "quit" with any white space around them; 65 bytes that hold no line end
// are more than any client of ours sends.
inline constexpr qint64 kUiReadBuffer = 65;
inline constexpr int kUiClientLifetimeMs = 2000;
inline constexpr int kUiConnectMs = 100;

// The agent's pipe name followed by "-ui".
QString uiSocketName();

// Who answered a second start's probe of the name.
enum class UiAnswer { Nobody, OwnWindow, OtherUser };

// Second start: connects to a running window within 100 ms and sends "show\n" when it is a
// window of this user (the caller then ends with 0); another user's program on the name is
// sent nothing.
UiAnswer handOverToRunningWindow(const QString& name);

// Listens on `name`, private to this user. Only called after nothing answered on the name: a
// leftover socket file of a dead window is removed first (Qt 6.4 would otherwise replace even a
// live socket on Linux when the access option is set).
bool listenUiServer(QLocalServer& server, const QString& name);

enum class UiStart { Listening, HandedOver, Refused };

// A normal start takes the name, or hands over to the window that has it: under the name's
// lock, so that of two windows started at once one listens and the other hands over, it probes
// and then listens. Refused, with the reason in `error` (naming the file or the name), when
// the lock cannot be had, another user holds the name, or listening fails.
UiStart takeUiName(QLocalServer& server, const QString& name, QString& error);

// Slots of the server and of one client.
void onUiServerConnection(QLocalServer* server, QWindow* window);
void onShowRequest(QLocalSocket* socket, QWindow* window);
// A client's lifetime is over: what it sent by then is served, and the connection ends.
void endUiClient(QLocalSocket* socket, QWindow* window);

} // namespace app
