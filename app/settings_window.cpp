/*
 * Runs the settings-window process from the command line to the event loop. Qt Quick is prepared
 * before the application object exists. A check run is then isolated in a temporary folder, while
 * a normal run claims the window's local socket name, ending early when a window of this user
 * takes over or the name is refused. The QML engine gets the "branding" and "controller" context
 * properties, loads the main window, and the native handle is attached. Socket clients are served
 * on the window, including any that connected while it loaded, and a check mode's automation
 * starts just before the loop runs.
 */
#include "app/settings_window.h"

#include "app/app_controller.h"
#include "app/branding.h"
#include "app/check_run.h"
#include "app/native_settings_window.h"
#include "app/ui_socket.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace app {

namespace {

constexpr int kCheckWidth = 1380;
constexpr int kCheckHeight = 960;
// A larger branding.json is cut at this many bytes; the cut text is no valid JSON, so fromJson
// yields an empty object.
constexpr qint64 kMaxBrandingBytes = 65536;

} // namespace

void prepareQuickEnvironment()
{
    // A backend already named in the environment is kept; runSettingsWindow calls this before the
    // QGuiApplication is built.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void setBrandingProperty(QQmlApplicationEngine& engine)
{
    QFile file(QStringLiteral(":/config/branding.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // When the file cannot be opened no property is set at all; when its JSON does not parse,
    // "branding" is an empty map.
    engine.rootContext()->setContextProperty(
        QStringLiteral("branding"), QJsonDocument::fromJson(file.read(kMaxBrandingBytes)).object().toVariantMap());
}

int loadMainWindow(QQmlApplicationEngine& engine, const QUrl& url, QQuickWindow*& window)
{
    window = nullptr;
    engine.load(url);
    // Both codes become the process exit code in runSettingsWindow; 3 is also what
    // onObjectCreationFailed exits with.
    if (engine.rootObjects().isEmpty())
        return 3;
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    return window != nullptr ? 0 : 4;
}

void onQmlWarnings(bool& warningsSeen, const QList<QQmlError>& warnings)
{
    if (!warnings.isEmpty())
        warningsSeen = true;
}

void onObjectCreationFailed()
{
    // Connected queued, so it takes effect once the event loop runs.
    QCoreApplication::exit(3);
}

void prepareCheckWindow(QQuickWindow& window, const QStringList& arguments)
{
    window.resize(kCheckWidth, kCheckHeight);
    // Whatever mode runs beside it: the title says the window shows demonstration input only.
    if (arguments.contains(QLatin1String("--qa-session"))) {
        window.setTitle(window.title() + QStringLiteral(" · QA — без системного ввода"));
        window.setProperty("demoInput", true);
    }
}

int runSettingsWindow(int argc, char** argv, CheckStarter startCheck)
{
    prepareQuickEnvironment();
    // The raw argv is read before QGuiApplication, which takes Qt's own options out of it, so
    // prepareCheckPlatform sees the whole command line.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments.append(QString::fromLocal8Bit(argv[i]));
    prepareCheckPlatform(rawArguments);
    QGuiApplication application(argc, argv);
    loadBranding();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/brand/app.ico")));

    const QStringList arguments = QGuiApplication::arguments();
    const CheckChoice check = chooseCheckMode(arguments);

    // Lives until this function returns, so the isolated run's temporary folder stays for the
    // whole event loop and is removed after it.
    std::unique_ptr<QTemporaryDir> checkFolder;
    QLocalServer uiServer;
    if (check.isolated) {
        checkFolder = std::make_unique<QTemporaryDir>();
        isolateCheckRun(checkFolder->path());
        registerCheckFonts();
    } else {
        QString refusal;
        // HandedOver ends with 0 because the running window was sent "show"; Refused prints the
        // reason and ends with 2.
        switch (takeUiName(uiServer, uiSocketName(), refusal)) {
        case UiStart::Listening:
            break;
        case UiStart::HandedOver:
            return 0;
        case UiStart::Refused:
            std::fprintf(stderr, "Settings window: %s\n", refusal.toUtf8().constData());
            return 2;
        }
    }

    AppController controller(nullptr, !check.isolated);
    if (arguments.contains(QLatin1String("--no-live")))
        controller.setLiveEnabled(false);

    QQmlApplicationEngine engine;
    // Shared so that the warnings slot and a check's automation read one flag.
    const auto warningsSeen = std::make_shared<bool>(false);
    QObject::connect(&engine, &QQmlEngine::warnings,
        [warningsSeen](const QList<QQmlError>& warnings) { onQmlWarnings(*warningsSeen, warnings); });
    setBrandingProperty(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("controller"), &controller);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &application, &onObjectCreationFailed,
        Qt::QueuedConnection);

    QQuickWindow* window = nullptr;
    // A failed load ends the process with 3 or 4 before the event loop starts.
    if (const int failure = loadMainWindow(engine, QUrl(QString::fromLatin1(kMainQml)), window); failure != 0)
        return failure;
    // Needs the loaded window; it runs before the check window is prepared and before any client
    // is served.
    attachNativeWindow(*window, controller, check.isolated);

    if (check.isolated)
        prepareCheckWindow(*window, arguments);
    // The window is the connection's context, so clients stop being served once it is destroyed.
    QObject::connect(&uiServer, &QLocalServer::newConnection, window,
        [server = &uiServer, window] { onUiServerConnection(server, window); });
    // A "show" or "quit" the server took while the window was still loading was announced to
    // nobody: it is served once the event loop runs, where a quit takes effect.
    QTimer::singleShot(0, window, [server = &uiServer, window] { onUiServerConnection(server, window); });
    // A QA session only gets its title and "demoInput" from prepareCheckWindow; it starts no
    // automation.
    if (check.mode != CheckMode::None && check.mode != CheckMode::QaSession && startCheck != nullptr)
        startCheck(CheckRun{application, *window, controller, check, warningsSeen});

    return QGuiApplication::exec();
}

} // namespace app
