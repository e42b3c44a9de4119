#pragma once

// The settings window as Win32 knows it: the native handle that shortcut capture sends to the
// agent, and that the recording control's client-to-screen mapping and the DPI query read; the
// running-applications list finds it as it finds any window. On Windows that is the Qt window's own HWND. On the simulated
// session a Qt window is no Win32 window, so there a window of the session stands in for it.

#include <QObject>
#include <QPointer>

class AppController;
class QQuickWindow;

namespace app {

// Gives `controller` the settings window's native handle. Off Windows a normal run on a shared
// simulated session (VORNA_SIM_SESSION) gets a stand-in; a check run gets none, so that it stays
// out of every session as it stays away from every agent, and so does a run with no shared
// session, whose agent could never see its window.
void attachNativeWindow(QQuickWindow& window, AppController& controller, bool checkRun);

// A window of the simulated session that stands for the Qt settings window: the Qt window's
// title and place on the screen, the class Qt gives a top-level window on Windows, this process
// and the GUI thread. It exists while the Qt window is shown, and becomes the session's
// foreground window whenever the Qt window becomes active; a window that another program makes
// the foreground one takes nothing from the Qt window, and the agent sees what the session says.
// Its handle is the controller's settings-window handle, 0 while there is none. A request to
// close it (WM_CLOSE) closes the Qt window, as it would on Windows. A child of the Qt window.
class SessionStandIn : public QObject {
public:
    SessionStandIn(QQuickWindow& window, AppController& controller);
    ~SessionStandIn() override;
    SessionStandIn(const SessionStandIn&) = delete;
    SessionStandIn& operator=(const SessionStandIn&) = delete;

    // The class of the stand-in's window.
    static const wchar_t* windowClass();

private:
    void followVisibility();
    void followActivation();
    void followTitle();
    void followGeometry();
    void create();
    void remove();

    QQuickWindow& m_window;
    QPointer<AppController> m_controller;
    quintptr m_handle = 0;
};

} // namespace app
