/*
 * Runs the two unattended capture modes on timers and reports on the console. Smoke mode selects
 * model 0. Each 800 ms tick then grabs the window, saves it as the selected model's id plus ".png"
 * in the folder and selects the next model, quitting once every model has a picture. Screenshot
 * mode grabs once after two seconds. A failed save in either mode ends the application with exit
 * code 5.
 */
#include "qa/capture_modes.h"

#include "app/app_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QMetaObject>
#include <QQuickWindow>
#include <QTimer>
#include <cstdarg>

namespace qa {

namespace {

constexpr int kSmokeIntervalMs = 800;
constexpr int kScreenshotDelayMs = 2000;

} // namespace

void printf(std::FILE* stream, const char* format, ...)
{
    std::va_list values;
    va_start(values, format);
    std::vfprintf(stream, format, values);
    va_end(values);
    // Flushing after each line keeps reports visible on a piped console even when the process
    // exits right after.
    std::fflush(stream);
}

bool savePicture(const QImage& picture, const QString& path)
{
    // Messages show the path with the platform's separators in the local encoding; the writer
    // itself gets the path as given.
    const QByteArray shown = QDir::toNativeSeparators(path).toLocal8Bit();
    if (picture.isNull()) {
        qa::printf(stderr, "No picture of the window could be taken for %s\n", shown.constData());
        return false;
    }
    QImageWriter writer(path);
    if (writer.write(picture))
        return true;
    qa::printf(stderr, "Picture not saved to %s: %s\n", shown.constData(), qPrintable(writer.errorString()));
    return false;
}

void invokeQml(QObject* object, const char* name)
{
    if (object != nullptr)
        QMetaObject::invokeMethod(object, name, Qt::AutoConnection);
}

void runGuiSmoke(const SmokeRun& run)
{
    AppController& controller = *run.controller;
    const QVariantList models = controller.models();
    const int index = controller.selectedIndex();
    // An index outside the model list yields an empty map, so the id and the file name's stem are
    // empty.
    const QString id = models.value(index).toMap().value(QStringLiteral("id")).toString();

    if (!savePicture(run.window->grabWindow(), QDir(run.folder).filePath(id + QStringLiteral(".png")))) {
        QCoreApplication::exit(5);
        return;
    }
    *run.frames += 1;
    if (*run.frames < models.size()) {
        controller.setSelectedIndex(*run.frames);
        return;
    }
    run.timer->stop();
    qa::printf(stdout, "GUI smoke: all model renders saved; no remapping enabled.\n");
    QCoreApplication::quit();
}

void saveScreenshotAndQuit(QQuickWindow* window, const QString& path)
{
    QCoreApplication::exit(savePicture(window->grabWindow(), path) ? 0 : 5);
}

void startSmoke(QObject* application, QQuickWindow* window, AppController* controller, const QString& folder)
{
    QDir().mkpath(folder);
    auto* timer = new QTimer(application);
    timer->setInterval(kSmokeIntervalMs);
    // Model 0 is selected before the first tick, so the first picture, taken 800 ms later, shows
    // it.
    controller->setSelectedIndex(0);
    QObject::connect(timer, &QTimer::timeout, application,
        smokeTick{SmokeRun{folder, std::make_shared<int>(0), timer, controller, window}});
    timer->start();
}

void startScreenshot(QObject* application, QQuickWindow* window, const QString& path)
{
    // A coarse timer may fire slightly off the two seconds; path is captured by copy.
    QTimer::singleShot(kScreenshotDelayMs, Qt::CoarseTimer, application,
        [window, path] { saveScreenshotAndQuit(window, path); });
}

} // namespace qa
