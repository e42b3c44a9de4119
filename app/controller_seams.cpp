#include "app/controller_seams.h"

// The display settings, the keyboard and the settings window's DPI and client-area mapping are
// asked of Win32 everywhere: off Windows the simulated session answers, for the window that
// stands in there for the settings window. Only the colour scheme is Windows-only: it has no
// Win32 call.
#include "platform/win32.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#ifdef _WIN32
#  include <QSettings>
#endif

// A failed query reads as high contrast off.
bool PlatformProbe::highContrast() const
{
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, contrast.cbSize, &contrast, 0) != FALSE
        && (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

bool PlatformProbe::clientAreaAnimation() const
{
    BOOL enabled = FALSE;
    return SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0) != FALSE && enabled != FALSE;
}

#ifdef _WIN32

bool PlatformProbe::darkColourScheme() const
{
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    return personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
}

#else

// Off Windows the colour scheme follows the lightness of the desktop palette.
bool PlatformProbe::darkColourScheme() const
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

#endif

double PlatformProbe::windowDpi(quintptr window) const
{
    const UINT dpi = GetDpiForWindow(reinterpret_cast<HWND>(window));
    return dpi == 0 ? 96.0 : static_cast<double>(dpi);
}

bool PlatformProbe::clientToScreen(quintptr window, QPoint& point) const
{
    const HWND handle = reinterpret_cast<HWND>(window);
    POINT converted{point.x(), point.y()};
    if (handle == nullptr || IsWindow(handle) == FALSE || ClientToScreen(handle, &converted) == FALSE)
        return false;
    point = QPoint(converted.x, converted.y);
    return true;
}

// The keyboard layout comes from Win32 on both platforms: off Windows the simulated session
// answers, with the layout a driver chose for the foreground window's thread.
quintptr PlatformProbe::foregroundKeyboardLayout() const
{
    const HWND foreground = GetForegroundWindow();
    const DWORD thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    return reinterpret_cast<quintptr>(GetKeyboardLayout(thread));
}

QString PlatformProbe::keyLabel(quintptr layout, unsigned virtualKey) const
{
    const UINT character = MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_CHAR, reinterpret_cast<HKL>(layout));
    const char16_t unit = static_cast<char16_t>(character & 0xFFFF);
    return unit == 0 ? QString() : QString(QChar(unit));
}

bool PlatformProbe::numLock() const
{
    return (GetKeyState(VK_NUMLOCK) & 1) != 0;
}

ControllerSeams ControllerSeams::system()
{
    ControllerSeams seams;
    seams.startDetached = [](const QString& program, const QStringList& arguments, const QString& folder) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setWorkingDirectory(folder);
        // A program that ends at once writes why on its standard error, and nothing else
        // normally does there, so its error output goes to a file of its own (made here, under a
        // name nobody else can have taken) for as long as it runs.
        ProgramStart start;
        QTemporaryFile log(QDir(QDir::tempPath()).filePath(QStringLiteral("vorna-start-XXXXXX.txt")));
        log.setAutoRemove(false);
        if (log.open()) {
            start.errorLog = log.fileName();
            log.close(); // the program opens it itself
            process.setStandardErrorFile(start.errorLog);
        }
        start.started = process.startDetached();
        if (!start.started) {
            start.error = process.errorString();
            if (!start.errorLog.isEmpty())
                QFile::remove(start.errorLog);
            start.errorLog.clear();
        }
        return start;
    };
    seams.monotonicMs = [] {
        static const QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return clock.elapsed();
    };
    seams.probe = std::make_shared<PlatformProbe>();
    seams.singleShot = [](int ms, QObject* context, std::function<void()> fire) {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fire));
    };
    return seams;
}

ControllerSeams ControllerSeams::filled(ControllerSeams seams)
{
    if (seams.startDetached && seams.monotonicMs && seams.probe && seams.singleShot)
        return seams;
    ControllerSeams system = ControllerSeams::system();
    if (!seams.startDetached)
        seams.startDetached = std::move(system.startDetached);
    if (!seams.monotonicMs)
        seams.monotonicMs = std::move(system.monotonicMs);
    if (!seams.probe)
        seams.probe = std::move(system.probe);
    if (!seams.singleShot)
        seams.singleShot = std::move(system.singleShot);
    return seams;
}
