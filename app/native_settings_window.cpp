#include "app/native_settings_window.h"

#include "app/app_controller.h"
#include "platform/qt_message_pump.h"
#include "platform/win32.h"

#include <QQuickWindow>

#include <string>

namespace app {

namespace {

HWND toHandle(quintptr handle)
{
    return reinterpret_cast<HWND>(handle);
}

// Qt closes a window when Windows asks it to; so does the stand-in, through the Qt window. The
// close is queued: it destroys the stand-in, which must not happen inside its own procedure.
LRESULT CALLBACK standInProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_CLOSE)
        return DefWindowProcW(window, message, wParam, lParam);
    if (auto* qtWindow = reinterpret_cast<QWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        QMetaObject::invokeMethod(qtWindow, [qtWindow] { qtWindow->close(); }, Qt::QueuedConnection);
    return 0;
}

// Once per process; a second stand-in of the process finds it registered.
bool registerStandInClass()
{
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = standInProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = SessionStandIn::windowClass();
        return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

} // namespace

void attachNativeWindow(QQuickWindow& window, AppController& controller, bool checkRun)
{
#ifdef _WIN32
    (void)checkRun;
    // Asking for the handle creates the native window before the event loop starts.
    controller.setSettingsWindow(static_cast<quintptr>(window.winId()));
#else
    if (!checkRun && !qEnvironmentVariableIsEmpty("VORNA_SIM_SESSION"))
        new SessionStandIn(window, controller);
#endif
}

const wchar_t* SessionStandIn::windowClass()
{
    // The class Qt registers on Windows for a top-level window with an icon, so a window
    // condition that names the settings window's class holds in both worlds.
    static const std::wstring name = L"Qt" + std::to_wstring(QT_VERSION_MAJOR) + std::to_wstring(QT_VERSION_MINOR)
                                   + std::to_wstring(QT_VERSION_PATCH) + L"QWindowIcon";
    return name.c_str();
}

SessionStandIn::SessionStandIn(QQuickWindow& window, AppController& controller)
    : QObject(&window)
    , m_window(window)
    , m_controller(&controller)
{
    vorna::platform::pumpWin32MessagesInQtLoop(this); // WM_CLOSE and the session's notices
    connect(&window, &QWindow::visibleChanged, this, &SessionStandIn::followVisibility);
    connect(&window, &QWindow::activeChanged, this, &SessionStandIn::followActivation);
    connect(&window, &QWindow::windowTitleChanged, this, &SessionStandIn::followTitle);
    for (auto changed : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(&window, changed, this, &SessionStandIn::followGeometry);
    followVisibility();
}

SessionStandIn::~SessionStandIn()
{
    remove();
}

void SessionStandIn::followVisibility()
{
    if (m_window.isVisible())
        create();
    else
        remove();
}

void SessionStandIn::followActivation()
{
    if (m_handle != 0 && m_window.isActive())
        SetForegroundWindow(toHandle(m_handle));
}

void SessionStandIn::followTitle()
{
    if (m_handle != 0)
        SetWindowTextW(toHandle(m_handle), m_window.title().toStdWString().c_str());
}

void SessionStandIn::followGeometry()
{
    const QRect place = m_window.geometry();
    if (m_handle != 0)
        MoveWindow(toHandle(m_handle), place.x(), place.y(), place.width(), place.height(), FALSE);
}

void SessionStandIn::create()
{
    if (m_handle != 0 || !registerStandInClass())
        return;
    const QRect place = m_window.geometry();
    const HWND handle = CreateWindowExW(0, windowClass(), m_window.title().toStdWString().c_str(), WS_OVERLAPPED | WS_VISIBLE,
                                        place.x(), place.y(), place.width(), place.height(), nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (handle == nullptr)
        return; // the session is gone: capture then says the window is missing
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<QWindow*>(&m_window)));
    m_handle = reinterpret_cast<quintptr>(handle);
    if (m_controller)
        m_controller->setSettingsWindow(m_handle);
    followActivation();
}

void SessionStandIn::remove()
{
    if (m_handle == 0)
        return;
    DestroyWindow(toHandle(m_handle));
    m_handle = 0;
    if (m_controller)
        m_controller->setSettingsWindow(0);
}

} // namespace app
