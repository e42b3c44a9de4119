#pragma once

// The real settings window for tests: Main.qml from the resources, rendered offscreen with the
// software backend, the Basic style and the pinned font, on a non-interactive controller whose
// library and settings live in a temporary folder. Every Qt warning fails the running test.

#include "app/app_controller.h"
#include "app/check_run.h"
#include "app/native_settings_window.h"
#include "app/settings_window.h"
#include "tests/support/condition_wait.h"
#include "tests/support/gui_application.h"
#include "tests/support/screenshot_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <algorithm>
#include <functional>
#include <memory>

namespace vorna::test {

// Qt's warnings and errors, from anywhere in the process, fail the test that is running.
inline void failOnQtWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    ADD_FAILURE() << "Qt message (" << (context.category ? context.category : "") << "): " << message.toStdString();
}

// A shown window lays out its positioners and layouts when it draws its next frame, soon after
// anything changed; an event loop that a test spins on a fast machine can outrun that frame and
// act on a scene a person never sees (cards not yet stacked, a layout still holding rows that
// are gone). Waits until no shown Qt Quick window has layout work pending.
inline void letWindowsLayOut()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    for (QWindow* shown : QGuiApplication::topLevelWindows()) {
        auto* window = qobject_cast<QQuickWindow*>(shown);
        if (window != nullptr && window->isExposed() && QQuickTest::qIsPolishScheduled(window)) {
            EXPECT_TRUE(QQuickTest::qWaitForPolish(window, int(kConditionLimit.count())))
                << "the window never laid itself out";
        }
    }
}

// Colour changes are animated; a still desktop (no client-area animations) makes every frame
// final once it is polished, so a picture taken right after a change of theme shows its end.
class StillDesktop : public PlatformProbe {
public:
    bool clientAreaAnimation() const override { return false; }
};

inline ControllerSeams stillSeams()
{
    ControllerSeams seams;
    seams.probe = std::make_shared<StillDesktop>();
    return seams;
}

class SettingsShell {
public:
    // An interactive shell connects to the agent's pipe of its own test instance at once;
    // `whenIsolated` runs once that instance is chosen, before the controller exists.
    explicit SettingsShell(ControllerSeams seams = {}, bool interactive = false,
        const std::function<void()>& whenIsolated = {})
    {
        guiApplication();
        qInstallMessageHandler(failOnQtWarnings);
        app::isolateCheckRun(m_folder.path());
        if (whenIsolated)
            whenIsolated();
        m_controller = std::make_unique<AppController>(nullptr, interactive, std::move(seams));
        m_engine = std::make_unique<QQmlApplicationEngine>();
        app::setBrandingProperty(*m_engine);
        m_engine->rootContext()->setContextProperty(QStringLiteral("controller"), m_controller.get());
        m_result = app::loadMainWindow(*m_engine, QUrl(QString::fromLatin1(app::kMainQml)), m_window);
        if (m_window != nullptr) {
            // As a normal run's window: on a shared simulated session it has its stand-in there.
            app::attachNativeWindow(*m_window, *m_controller, false);
            m_window->resize(1380, 960);
            settle();
        }
    }

    ~SettingsShell()
    {
        m_engine.reset();
        m_controller.reset();
        qInstallMessageHandler(nullptr);
    }

    SettingsShell(const SettingsShell&) = delete;
    SettingsShell& operator=(const SettingsShell&) = delete;

    int loadResult() const { return m_result; }
    QQuickWindow* window() const { return m_window; }
    AppController& controller() const { return *m_controller; }

    // Searches the object tree and the visual tree: items made by a Repeater or a Loader are
    // not always object children of the item they stand in.
    template <typename T = QObject>
    T* find(const QString& objectName) const
    {
        if (m_window == nullptr)
            return nullptr;
        QList<QObject*> pending{m_window, m_window->contentItem()};
        QSet<QObject*> seen;
        while (!pending.isEmpty()) {
            QObject* object = pending.takeFirst();
            if (object == nullptr || seen.contains(object))
                continue;
            seen.insert(object);
            if (object->objectName() == objectName) {
                if (auto* typed = qobject_cast<T*>(object))
                    return typed;
            }
            pending.append(object->children());
            if (auto* item = qobject_cast<QQuickItem*>(object)) {
                for (QQuickItem* child : item->childItems())
                    pending.append(child);
            }
        }
        return nullptr;
    }

    // Lets bindings, loaders and the 0 ms timers run.
    void settle() const
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        letWindowsLayOut();
    }

    // One notice card shown in the window's stack; `error` ones stay until closed.
    struct ShownNotice {
        QString message;
        bool error = false;
    };

    // The notice cards shown now, oldest first.
    QList<ShownNotice> shownNotices() const
    {
        QList<std::pair<int, ShownNotice>> cards;
        if (auto* stack = find<QQuickItem>(QStringLiteral("toastStack"))) {
            for (QQuickItem* card : stack->childItems()) {
                if (card->objectName().startsWith(QLatin1String("toast_")))
                    cards.append({card->objectName().mid(6).toInt(),
                        {card->property("message").toString(), card->property("persistent").toBool()}});
            }
        }
        std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<ShownNotice> notices;
        for (const auto& card : std::as_const(cards))
            notices.append(card.second);
        return notices;
    }

    void click(QQuickItem* item) const
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    QImage grab() const
    {
        settle();
        return m_window->grabWindow();
    }

    // Saves the window as it is now as "<build>/screenshots/<name>.png", for a person to look at.
    void saveScreenshot(const QString& name) const
    {
        const QString folder = screenshotFolder();
        ASSERT_FALSE(folder.isEmpty());
        const QImage image = grab();
        ASSERT_FALSE(image.isNull());
        const QString path = folder + QStringLiteral("/%1.png").arg(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }

    // Saves the window as "<build>/screenshots/<name>-<language>.png" in both interface
    // languages.
    void saveScreenshotsInBothLanguages(const QString& name) const
    {
        for (const char* language : {"ru", "en"}) {
            m_controller->setLanguage(QString::fromLatin1(language));
            saveScreenshot(name + QLatin1Char('-') + QString::fromLatin1(language));
        }
    }

    // Saves the window as "<build>/screenshots/<name>-<theme>-<language>.png" in the dark and
    // the light theme and both interface languages; the theme is light afterwards. The shell
    // must be still (stillSeams): an animated change of theme would be caught half done.
    void saveScreenshotsInLanguagesAndThemes(const QString& name) const
    {
        ASSERT_EQ(m_window->property("animationDuration").toInt(), 0) << "a shell with stillSeams() takes these";
        for (const char* theme : {"dark", "light"}) {
            m_controller->setTheme(QString::fromLatin1(theme));
            saveScreenshotsInBothLanguages(name + QLatin1Char('-') + QString::fromLatin1(theme));
        }
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    int m_result = -1;
};

} // namespace vorna::test
