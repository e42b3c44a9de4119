// The real Main.qml rendered offscreen: it loads without a warning, every named item of the
// frame exists, navigation switches pages, the language switch changes captions, themes paint
// what the theme says, and notices queue beyond three.

#include "core/library_files.h"
#include "tests/core/large_library.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screenshot_folder.h"
#include "tests/support/settings_shell.h"

#include <QDir>
#include <functional>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlProperty>
#include <QWheelEvent>

namespace {

using vorna::test::SettingsShell;

QString textOf(QObject* item)
{
    return item != nullptr ? item->property("text").toString() : QString();
}

TEST(SettingsShell, LoadsWithoutWarningsAndNamesEveryFrameItem)
{
    SettingsShell shell;
    ASSERT_EQ(shell.loadResult(), 0);
    QStringList names{"pageTitle", "profilePicker", "layerPicker", "automaticPick", "undoAction", "redoAction",
        "headerStatus", "statusInformation", "confirmTrialAction", "applyAction", "quickThemeAction", "quickThemeMenu",
        "quickThemeDark", "quickThemeLight", "quickThemeSystem", "quickThemeContrast", "bodyViewport", "toastStack",
        "shortcutRecorder", "mouseCapabilities", "actionEditor", "triggerEditor", "motionEditor", "exportFile",
        "importFile", "appFile", "bindingConfirm"};
    for (int i = 0; i < 6; ++i) {
        names << QStringLiteral("navigation_%1").arg(i) << QStringLiteral("navigationCaptionMeasure_%1").arg(i);
    }
    for (const QString& name : names)
        EXPECT_NE(shell.find(name), nullptr) << name.toStdString();
}

TEST(SettingsShell, NavigationClicksSwitchPagesAndOnlyTheSelectedMappingWorkspaceExists)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    struct Step {
        int button;
        const char* shownPage;
    };
    const Step steps[] = {{1, "keyboardWorkspace"}, {2, "profilesPage"}, {3, "macrosPage"}, {4, "diagnosticsPage"},
        {5, "settingsPage"}, {0, "mouseWorkspace"}};
    const char* pages[] = {"mouseWorkspace", "keyboardWorkspace", "profilesPage", "macrosPage", "diagnosticsPage",
        "settingsPage"};
    for (const Step& step : steps) {
        shell.click(shell.find<QQuickItem>(QStringLiteral("navigation_%1").arg(step.button)));
        EXPECT_EQ(shell.window()->property("page").toInt(), step.button);
        for (const char* page : pages) {
            auto* item = shell.find<QQuickItem>(QString::fromLatin1(page));
            const bool shown = item != nullptr && item->isVisible();
            EXPECT_EQ(shown, std::string(page) == step.shownPage) << "after button " << step.button << ": " << page;
        }
        EXPECT_EQ(shell.find(QStringLiteral("mouseWorkspace")) != nullptr, step.button == 0);
        EXPECT_EQ(shell.find(QStringLiteral("keyboardWorkspace")) != nullptr, step.button == 1);
    }
}

TEST(SettingsShell, LanguageSwitchChangesCaptions)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    QObject* title = shell.find(QStringLiteral("pageTitle"));
    QObject* rail = shell.find(QStringLiteral("navigation_4"));
    QObject* status = shell.find(QStringLiteral("headerStatus"));
    EXPECT_EQ(textOf(title), QStringLiteral("Мышь"));
    EXPECT_EQ(textOf(rail), QStringLiteral("Диагностика"));
    EXPECT_EQ(textOf(status), QStringLiteral("Нет связи с движком"));

    shell.controller().setLanguage(QStringLiteral("en"));
    shell.settle();
    EXPECT_EQ(textOf(title), QStringLiteral("Mouse"));
    EXPECT_EQ(textOf(rail), QStringLiteral("Diagnostics"));
    EXPECT_EQ(textOf(status), QStringLiteral("Engine disconnected"));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("applyAction"))), QStringLiteral("Enable"));
}

TEST(SettingsShell, RailIsWideEnoughForEveryCaption)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    for (const char* language : {"ru", "en"}) {
        shell.controller().setLanguage(QString::fromLatin1(language));
        shell.settle();
        auto* button = shell.find<QQuickItem>(QStringLiteral("navigation_0"));
        ASSERT_NE(button, nullptr);
        for (int i = 0; i < 6; ++i) {
            auto* measure = shell.find<QQuickItem>(QStringLiteral("navigationCaptionMeasure_%1").arg(i));
            ASSERT_NE(measure, nullptr);
            EXPECT_LE(measure->implicitWidth() + 8, button->width() + 0.5) << language << " caption " << i;
        }
    }
}

// Text is measured in the font the check runs pin, whatever fonts the machine has: every text
// asks for a family the font database holds, so the system's configuration never picks a
// stand-in, and is drawn in the pinned family.
TEST(SettingsShell, EveryTextAsksForThePinnedFamily)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    const QStringList families = QFontDatabase::families();
    const QString pinned = QGuiApplication::font().family();
    ASSERT_EQ(pinned, QStringLiteral("DejaVu Sans"));
    QList<QQuickItem*> pending{shell.window()->contentItem()};
    int texts = 0;
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        pending.append(item->childItems());
        const QVariant font = item->property("font");
        if (!item->isVisible() || !font.isValid() || item->property("text").toString().isEmpty())
            continue;
        ++texts;
        const QFont requested = font.value<QFont>();
        EXPECT_TRUE(families.contains(requested.family())) << requested.family().toStdString();
        EXPECT_EQ(QFontInfo(requested).family(), pinned) << item->property("text").toString().toStdString();
    }
    EXPECT_GT(texts, 20);
}

// Every caption of the apply command fits the width it has, so a change of caption (pause,
// enable, apply edits, applying) never moves the rest of the header.
TEST(SettingsShell, TheApplyCommandIsAsWideAsItsWidestCaption)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    for (const char* language : {"ru", "en"}) {
        shell.controller().setLanguage(QString::fromLatin1(language));
        shell.settle();
        auto* apply = shell.find<QQuickItem>(QStringLiteral("applyAction"));
        ASSERT_NE(apply, nullptr);
        QVariant captions;
        ASSERT_TRUE(QMetaObject::invokeMethod(shell.window(), "applyCaptions", Q_RETURN_ARG(QVariant, captions)));
        const QFontMetricsF metrics(apply->property("font").value<QFont>());
        const double padding = apply->property("leftPadding").toDouble() + apply->property("rightPadding").toDouble();
        const QStringList all = captions.toStringList();
        ASSERT_EQ(all.size(), 4);
        for (const QString& caption : all)
            EXPECT_LE(metrics.horizontalAdvance(caption) + padding, apply->width() + 0.5) << caption.toStdString();
    }
}

// What is drawn on the accent (here the rail's monogram) takes the colour the theme names for it
// in every theme, not a fallback.
TEST(SettingsShell, TheColourOnTheAccentIsTheThemesInEveryTheme)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    QQuickItem* monogram = nullptr;
    QList<QQuickItem*> pending{shell.window()->contentItem()};
    while (!pending.isEmpty() && monogram == nullptr) {
        QQuickItem* item = pending.takeFirst();
        pending.append(item->childItems());
        if (item->property("text").toString() == QLatin1String("VS"))
            monogram = item;
    }
    ASSERT_NE(monogram, nullptr);
    for (const char* theme : {"dark", "light", "contrast"}) {
        shell.controller().setTheme(QString::fromLatin1(theme));
        shell.settle();
        EXPECT_EQ(monogram->property("color").value<QColor>().name(), QStringLiteral("#17110a")) << theme;
    }
}

struct ThemeCase {
    const char* theme;
    QRgb paper;   // header background
    QRgb canvas;  // window background between rail and pages
};

class SettingsShellThemes : public testing::TestWithParam<ThemeCase> {};

TEST_P(SettingsShellThemes, HeaderAndCanvasTakeTheThemeColours)
{
    const ThemeCase& c = GetParam();
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    shell.controller().setTheme(QString::fromLatin1(c.theme));
    const QImage image = shell.grab();
    ASSERT_FALSE(image.isNull());
    auto* header = shell.find<QQuickItem>(QStringLiteral("pageTitle"));
    ASSERT_NE(header, nullptr);
    // Just below the title's row, inside the header: paper. Right under the header, in the
    // body's 16-pixel margin: canvas.
    const QPointF inHeader = header->mapToScene(QPointF(header->width() + 40, 2));
    const qreal scale = shell.window()->devicePixelRatio();
    EXPECT_EQ(image.pixel((inHeader * scale).toPoint()) & 0xFFFFFF, c.paper & 0xFFFFFF) << c.theme;
    const QPointF inMargin(shell.window()->width() - 8, 56 + 8);
    EXPECT_EQ(image.pixel((inMargin * scale).toPoint()) & 0xFFFFFF, c.canvas & 0xFFFFFF) << c.theme;
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsShellThemes,
    testing::Values(ThemeCase{"light", 0xFFFFFF, 0xF6F5F3}, ThemeCase{"dark", 0x17181B, 0x0F1012},
        ThemeCase{"contrast", 0x000000, 0x000000}),
    [](const testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.theme); });

// Three notices show at once; a fourth waits while the three are open, and comes in below them
// once one is closed.
TEST(SettingsShell, AFourthNoticeWaitsUntilOneOfThreeIsClosed)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    QObject* stack = shell.find(QStringLiteral("toastStack"));
    ASSERT_NE(stack, nullptr);
    for (const char* message : {"one", "two", "three", "four", "  "})
        QMetaObject::invokeMethod(stack, "pushNotice", Q_ARG(QVariant, QString::fromLatin1(message)), Q_ARG(QVariant, true));
    shell.settle();
    for (int id = 1; id <= 3; ++id)
        EXPECT_NE(shell.find(QStringLiteral("toast_%1").arg(id)), nullptr) << id;
    EXPECT_EQ(shell.find(QStringLiteral("toast_4")), nullptr);
    EXPECT_EQ(shell.find(QStringLiteral("toast_5")), nullptr); // blank: never shown, never queued

    shell.click(shell.find<QQuickItem>(QStringLiteral("closeToast_2")));
    shell.settle();
    QStringList shown;
    for (const SettingsShell::ShownNotice& notice : shell.shownNotices())
        shown << notice.message;
    EXPECT_EQ(shown, (QStringList{"one", "three", "four"}));
    const auto top = [&](int id) { return shell.find<QQuickItem>(QStringLiteral("toast_%1").arg(id))->mapToScene({0, 0}).y(); };
    EXPECT_LT(top(3), top(4));
}

// Notices do not pile up: a success takes the place of an earlier success, an error takes the
// place of every success still shown (a "saved" beside a refusal reads as the refused edit's) and
// of its own earlier card, shown or waiting; different errors stay until closed.
TEST(SettingsShell, ANewerNoticeTakesThePlaceOfTheOneItMakesStale)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    QObject* stack = shell.find(QStringLiteral("toastStack"));
    ASSERT_NE(stack, nullptr);
    stack->setProperty("successLifetime", 3600 * 1000); // a slow run never sees one leave by itself
    using Notice = SettingsShell::ShownNotice;
    auto messages = [&shell] {
        QStringList shown;
        for (const Notice& notice : shell.shownNotices())
            shown << notice.message + (notice.error ? QStringLiteral("!") : QString());
        return shown.join(QLatin1Char('|'));
    };
    const struct {
        const char* message;
        bool error;
        const char* shownAfter;
    } steps[] = {
        {"Mapping saved", false, "Mapping saved"},
        {"Saved and applied", false, "Saved and applied"},
        {"Invalid layer", true, "Invalid layer!"},
        {"Disk full", true, "Invalid layer!|Disk full!"},
        {"Invalid layer", true, "Disk full!|Invalid layer!"},
        {"Export saved.", false, "Disk full!|Invalid layer!|Export saved."},
        {"Not connected", true, "Disk full!|Invalid layer!|Not connected!"}, // in the success's place
        {"Overflow", true, "Disk full!|Invalid layer!|Not connected!"}, // waits: three are shown
        {"Overflow", true, "Disk full!|Invalid layer!|Not connected!"}, // waits once, not twice
    };
    for (const auto& step : steps) {
        QMetaObject::invokeMethod(stack, "pushNotice", Q_ARG(QVariant, QString::fromUtf8(step.message)),
            Q_ARG(QVariant, step.error));
        shell.settle();
        EXPECT_EQ(messages(), QString::fromUtf8(step.shownAfter)) << step.message;
    }
    EXPECT_EQ(stack->property("waiting").toList().size(), 1);

    // Two applies in a row (a profile chosen, then saved) each report "Saved and applied", with
    // the commit between them clearing the notice: one card says it.
    stack->setProperty("waiting", QVariantList());
    QMetaObject::invokeMethod(stack, "dismissMessage", Q_ARG(QVariant, QStringLiteral("Not connected")));
    for (const char* notice : {"Saved and applied", "", "Saved and applied"}) {
        shell.controller().setProperty("notice", QString::fromUtf8(notice));
        shell.settle();
    }
    EXPECT_EQ(messages(), QStringLiteral("Disk full!|Invalid layer!|Saved and applied"));
}

// A library that did not load is said in the language the window shows: a switch of language
// takes the notices of the moment away, but says this lasting one again in the new language.
TEST(SettingsShell, TheNoticeOfALibraryThatDidNotLoadFollowsTheLanguage)
{
    SettingsShell shell(vorna::test::stillSeams(), false, [] {
        QDir().mkpath(QFileInfo(vorna::core::libraryPath()).absolutePath());
        QFile broken(vorna::core::libraryPath());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{");
    });
    ASSERT_NE(shell.window(), nullptr);
    auto shownNotices = [&shell] {
        QStringList messages;
        for (int id = 1; id <= 8; ++id) {
            if (QObject* toast = shell.find(QStringLiteral("toast_%1").arg(id)))
                messages << toast->property("message").toString();
        }
        return messages;
    };
    shell.settle();
    ASSERT_EQ(shownNotices().size(), 1);
    EXPECT_TRUE(shownNotices().first().startsWith(QStringLiteral("Настройки не загружены: файл"))) << shownNotices().first().toStdString();
    for (const char* theme : {"light", "dark"}) {
        shell.controller().setTheme(QString::fromLatin1(theme));
        for (const char* language : {"en", "ru"}) {
            shell.controller().setLanguage(QString::fromLatin1(language));
            shell.settle();
            const QStringList shown = shownNotices();
            ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(shown.first(), shell.controller().notice());
            EXPECT_TRUE(shown.first().startsWith(QString::fromLatin1(language) == QLatin1String("en")
                    ? QStringLiteral("Settings not loaded: the file") : QStringLiteral("Настройки не загружены: файл")))
                << shown.first().toStdString();
            shell.saveScreenshot(QStringLiteral("library-not-loaded-%1-%2").arg(QLatin1String(theme), QLatin1String(language)));
        }
    }
}

QRectF sceneBox(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Notices lie over the page at the bottom right without cutting it: the page keeps its height
// and its cards their size, what the notices leave free stays in view, and the page scrolls on
// until its last controls stand above them; a control reached by the keyboard under a notice is
// scrolled above it; when the notices go, so does the room kept for them.
TEST(SettingsShell, NoticesLeaveThePageWholeAndEveryControlCanBeScrolledAboveThem)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    shell.controller().setLanguage(QStringLiteral("en"));
    shell.window()->setProperty("page", 1); // the keyboard page, which sizes its cards to the body
    shell.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the mouse page's items
    auto* body = shell.find<QQuickItem>(QStringLiteral("bodyViewport"));
    auto* flick = body->property("contentItem").value<QQuickItem*>();
    auto* diagram = shell.find<QQuickItem>(QStringLiteral("inputDiagram"));
    auto* table = shell.find<QQuickItem>(QStringLiteral("mouseRulesTable"));
    ASSERT_TRUE(body != nullptr && flick != nullptr && diagram != nullptr && table != nullptr);
    const QRectF bodyBefore = sceneBox(body);
    const QRectF diagramBefore = sceneBox(diagram);
    const QRectF tableBefore = sceneBox(table);
    ASSERT_LT(tableBefore.top(), bodyBefore.bottom()); // the table's top is in view at the start

    // Three notices of three lines each: the rule table takes the body's height the keys leave
    // over, and these reach up over its search field.
    auto* stack = shell.find<QQuickItem>(QStringLiteral("toastStack"));
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(stack, "pushNotice",
            Q_ARG(QVariant, QStringLiteral("The library could not be written: the disk is full (%1). Nothing was lost; "
                                           "free some space on the disk and save the library again.").arg(i)),
            Q_ARG(QVariant, true));
    }
    shell.settle();
    const QRectF notices = sceneBox(stack);
    ASSERT_GT(notices.height(), 100);
    EXPECT_EQ(sceneBox(body), bodyBefore);
    EXPECT_EQ(sceneBox(diagram), diagramBefore);
    EXPECT_EQ(sceneBox(table), tableBefore); // still in view left of the notices

    // Scrolled to its end, the page's last controls stand above the notices.
    QMetaObject::invokeMethod(shell.window(), "scrollBodyEnd");
    shell.settle();
    EXPECT_LE(sceneBox(table).bottom(), notices.top());

    // A field the notices cover, reached by the keyboard, comes above them.
    QMetaObject::invokeMethod(shell.window(), "scrollBodyStart");
    shell.settle();
    auto* search = shell.find<QQuickItem>(QStringLiteral("ruleSearch"));
    ASSERT_TRUE(sceneBox(search).intersects(notices));
    search->forceActiveFocus(Qt::TabFocusReason);
    shell.settle();
    EXPECT_LE(sceneBox(search).bottom(), notices.top());

    // The notices closed, the page ends where it did.
    for (int id = 1; id <= 3; ++id)
        shell.click(shell.find<QQuickItem>(QStringLiteral("closeToast_%1").arg(id)));
    shell.settle();
    EXPECT_EQ(shell.find(QStringLiteral("toast_1")), nullptr);
    EXPECT_LE(flick->property("contentY").toReal(),
        std::max(0.0, flick->property("contentHeight").toReal() - flick->height()) + 0.5);
    QMetaObject::invokeMethod(shell.window(), "scrollBodyStart");
    shell.settle();
    EXPECT_EQ(sceneBox(table), tableBefore);
}

// A notice over a page that ends well above it makes nothing to scroll: the page keeps the
// height of the view and shows no scroll bar.
TEST(SettingsShell, ANoticeOverAPageThatEndsAboveItBringsNoScrollBar)
{
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    shell.controller().setLanguage(QStringLiteral("en"));
    shell.window()->setProperty("page", 5); // the settings page, shorter than the view
    shell.settle();
    auto* body = shell.find<QQuickItem>(QStringLiteral("bodyViewport"));
    ASSERT_NE(body, nullptr);
    // The body shows its bar exactly while its content is taller than the view.
    const auto barShown = [body] {
        return body->property("contentHeight").toReal() > body->property("availableHeight").toReal() + 0.5;
    };
    ASSERT_FALSE(barShown());

    auto* stack = shell.find<QQuickItem>(QStringLiteral("toastStack"));
    for (const char* language : {"en", "ru"}) {
        shell.controller().setLanguage(QLatin1String(language)); // takes open notices away
        QMetaObject::invokeMethod(stack, "pushNotice",
            Q_ARG(QVariant, QStringLiteral("The library could not be written: the disk is full.")), Q_ARG(QVariant, true));
        shell.settle();
        ASSERT_GT(sceneBox(stack).height(), 40);
        EXPECT_FALSE(barShown()) << language;
        shell.saveScreenshot(QStringLiteral("settings-page-under-a-notice-") + QLatin1String(language));
    }
}

// The tool tip popups shown now.
QList<QObject*> shownTips(const SettingsShell& shell)
{
    QList<QObject*> tips;
    for (QQuickItem* child : shell.window()->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* layer : child->childItems()) {
            if (layer->isVisible() && layer->parent() != nullptr && layer->parent()->inherits("QQuickToolTip"))
                tips.append(layer->parent());
        }
    }
    return tips;
}

// The popups open now other than tool tips.
int openPopups(const SettingsShell& shell)
{
    int open = 0;
    for (QQuickItem* child : shell.window()->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* layer : child->childItems()) {
            if (layer->isVisible() && layer->parent() != nullptr && !layer->parent()->inherits("QQuickToolTip"))
                ++open;
        }
    }
    return open;
}

// A tool tip takes the theme's colours, and closes when its control opens a menu or a popup
// instead of staying under it (the theme menu, the status explanation, the profile list, an
// explanation); Escape closes what was opened.
TEST(SettingsShell, ToolTipsFollowTheThemeAndCloseWhenTheirControlOpensAPopup)
{
    // Hover is off on the offscreen platform; Windows has it on.
    const vorna::test::ScopedEnv hover("QT_QUICK_CONTROLS_HOVER_ENABLED", QByteArray("1"));
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    shell.window()->setProperty("page", 2); // the profiles page, with the explanation of its files
    shell.settle();
    QMetaObject::invokeMethod(shell.window(), "scrollBodyEnd");
    shell.settle();
    // Each control is hovered in one theme and then again in the other: the shared tool tip,
    // attached to the same control again, must not keep the colours it had there.
    for (const char* name : {"quickThemeAction", "statusInformation", "profilePicker", "profileTransferInfo"}) {
        for (const char* theme : {"dark", "light", "dark"}) {
            shell.controller().setTheme(QLatin1String(theme));
            shell.settle();
            SCOPED_TRACE(std::string(theme) + " " + name);
            auto* control = shell.find<QQuickItem>(QLatin1String(name));
            ASSERT_NE(control, nullptr);
            const QPoint centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
            QTest::mouseMove(shell.window(), centre);
            shell.settle();
            const QList<QObject*> tips = shownTips(shell);
            ASSERT_EQ(tips.size(), 1);
            const auto colourOf = [](QObject* tip, const char* part) {
                return tip->property(part).value<QQuickItem*>()->property("color").value<QColor>();
            };
            EXPECT_EQ(colourOf(tips.first(), "background"), shell.window()->property("surfaceRaised").value<QColor>());
            EXPECT_EQ(colourOf(tips.first(), "contentItem"), shell.window()->property("ink").value<QColor>());
            EXPECT_TRUE(shell.grab().save(folder + QStringLiteral("/tool-tip-%1-%2-hovered.png").arg(QLatin1String(name), QLatin1String(theme))));

            QTest::mouseClick(shell.window(), Qt::LeftButton, Qt::NoModifier, centre);
            shell.settle();
            EXPECT_EQ(openPopups(shell), 1);
            EXPECT_EQ(shownTips(shell).size(), 0);
            EXPECT_TRUE(shell.grab().save(folder + QStringLiteral("/tool-tip-%1-%2-opened.png").arg(QLatin1String(name), QLatin1String(theme))));
            QTest::keyClick(shell.window(), Qt::Key_Escape);
            QTest::mouseMove(shell.window(), QPoint(400, 500));
            shell.settle();
            EXPECT_EQ(openPopups(shell), 0);
        }
    }
}

// A dialog lies above the notices: a field of it that the keyboard reaches in the notices' column
// is scrolled into its form's view as it would be without notices, not above them.
TEST(SettingsShell, ADialogsFieldInTheNoticesColumnIsNotScrolledForThem)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    shell.window()->resize(1000, 680);
    QMetaObject::invokeMethod(shell.window(), "showMotionEditor");
    shell.settle();
    auto* field = shell.find<QQuickItem>(QStringLiteral("pages"));
    ASSERT_NE(field, nullptr);
    auto* form = field->parentItem();
    while (form != nullptr && !form->inherits("QQuickFlickable"))
        form = form->parentItem();
    ASSERT_NE(form, nullptr);
    auto* other = shell.find<QQuickItem>(QStringLiteral("horizontal"));
    ASSERT_NE(other, nullptr);
    const auto focusField = [&] {
        other->forceActiveFocus(Qt::TabFocusReason);
        shell.settle();
        form->setProperty("contentY", 0);
        shell.settle();
        field->forceActiveFocus(Qt::TabFocusReason);
        shell.settle();
        return form->property("contentY").toReal();
    };
    const qreal withoutNotices = focusField();

    auto* stack = shell.find<QQuickItem>(QStringLiteral("toastStack"));
    // Three different errors: one said again would take its earlier card's place.
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(stack, "pushNotice", Q_ARG(QVariant, QStringLiteral("Disk %1 full").arg(i + 1)),
            Q_ARG(QVariant, true));
    shell.settle();
    ASSERT_TRUE(sceneBox(field).intersects(sceneBox(stack)));
    EXPECT_EQ(focusField(), withoutNotices);
}

TEST(SettingsShell, ControllerNoticeIsShownOnceAndSuccessIsNotPersistent)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    shell.controller().setProperty("notice", QStringLiteral("Saved and applied"));
    shell.settle();
    QObject* card = shell.find(QStringLiteral("toast_1"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->property("persistent").toBool());
    // The same text again (a later libraryChanged) is not shown twice.
    emit shell.controller().libraryChanged();
    shell.settle();
    EXPECT_EQ(shell.find(QStringLiteral("toast_2")), nullptr);

    shell.controller().setProperty("notice", QStringLiteral("Profile count must be 1..16"));
    shell.settle();
    QObject* error = shell.find(QStringLiteral("toast_2"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->property("persistent").toBool());
}

// A notice is written in the language of its moment: a switch takes the open ones away, errors
// and successes alike, and a later notice shows in the new language.
TEST(SettingsShell, OpenNoticesLeaveWithALanguageSwitch)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    QObject* stack = shell.find(QStringLiteral("toastStack"));
    for (const auto& [message, error] : {std::pair{"Не удалось сохранить оформление.", true}, std::pair{"Сохранено и применено", false}})
        QMetaObject::invokeMethod(stack, "pushNotice", Q_ARG(QVariant, QString::fromUtf8(message)), Q_ARG(QVariant, error));
    shell.settle();
    ASSERT_NE(shell.find(QStringLiteral("toast_1")), nullptr);
    ASSERT_NE(shell.find(QStringLiteral("toast_2")), nullptr);

    shell.controller().setLanguage(QStringLiteral("en"));
    shell.settle();
    EXPECT_EQ(shell.find(QStringLiteral("toast_1")), nullptr);
    EXPECT_EQ(shell.find(QStringLiteral("toast_2")), nullptr);
    shell.controller().setProperty("notice", QStringLiteral("Could not save the theme."));
    shell.settle();
    EXPECT_NE(shell.find(QStringLiteral("toast_3")), nullptr);
    // The same language again changes nothing on screen.
    shell.controller().setLanguage(QStringLiteral("en"));
    shell.settle();
    EXPECT_NE(shell.find(QStringLiteral("toast_3")), nullptr);
}

// The vertical bar a list has, shown or not.
QQuickItem* barOf(QQuickItem* list)
{
    for (QQuickItem* child : list->childItems()) {
        if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical)
            return child;
    }
    return nullptr;
}

// A list shows its scroll bar only while it is longer than its view, and its rows then end before
// the bar: short lists (four themes, two profiles, an empty history) show none.
TEST(SettingsShell, ListsShowAScrollBarOnlyWhenLongerThanTheirViewAndTheirRowsKeepClearOfIt)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    shell.controller().addProfile(QStringLiteral("Second"));
    const auto pickerList = [&shell](const char* picker) -> QQuickItem* {
        QObject* popup = shell.find(QLatin1String(picker))->property("popup").value<QObject*>();
        QMetaObject::invokeMethod(popup, "open");
        shell.settle();
        return popup->property("contentItem").value<QQuickItem*>();
    };
    const struct {
        const char* name;
        int page;
        std::function<QQuickItem*()> open;
        bool longer;
    } lists[] = {
        {"mouse inputs", 0, [&] { return pickerList("sourcePicker"); }, true},
        {"themes", 5, [&] { return pickerList("themePicker"); }, false},
        {"two profiles", 5, [&] { return pickerList("profilePicker"); }, false},
        {"empty history", 1,
            [&]() -> QQuickItem* {
                QMetaObject::invokeMethod(shell.find(QStringLiteral("historyPopup")), "open");
                shell.settle();
                return shell.find<QQuickItem>(QStringLiteral("historyList"));
            },
            false},
    };
    for (const auto& entry : lists) {
        SCOPED_TRACE(entry.name);
        shell.window()->setProperty("page", entry.page);
        shell.settle();
        QQuickItem* list = entry.open();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        QQuickItem* bar = barOf(list);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->isVisible(), entry.longer);
        if (entry.longer) {
            const qreal barLeft = bar->mapToScene(QPointF(0, 0)).x();
            auto* rows = list->property("contentItem").value<QQuickItem*>();
            int checked = 0;
            for (QQuickItem* row : rows->childItems()) {
                if (!row->isVisible() || !row->inherits("QQuickItemDelegate"))
                    continue;
                ++checked;
                EXPECT_LE(row->mapToScene(QPointF(row->width(), 0)).x(), barLeft + 0.5) << row->property("text").toString().toStdString();
            }
            EXPECT_GT(checked, 3);
        }
        for (QQuickItem* child : shell.window()->contentItem()->childItems()) {
            if (child->inherits("QQuickOverlay")) {
                for (QQuickItem* layer : child->childItems())
                    QMetaObject::invokeMethod(layer->parent(), "close");
            }
        }
        shell.settle();
    }
}

// In a window too small for the page (one column at 1000 x 680), the rule table shows all its
// rules and the action card all its form: nothing scrolls inside the page that scrolls, and the
// wheel over the card or the table moves the page.
TEST(SettingsShell, InAPageThatScrollsTheTableAndTheActionCardShowAllTheyHold)
{
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    ASSERT_TRUE(shell.controller().commitLibrary(vorna::test::libraryWithNumberedRules(12), false));
    shell.window()->resize(1000, 680);
    auto* body = shell.find<QQuickItem>(QStringLiteral("bodyViewport"));
    auto* page = body->property("contentItem").value<QQuickItem*>();
    quint64 wheelTime = 0;
    for (const int pageIndex : {0, 1}) {
        SCOPED_TRACE(pageIndex);
        shell.window()->setProperty("page", pageIndex);
        shell.settle();
        // The other page's workspace goes: its items are no longer found by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shell.grab(); // lets the lists make their rows
        auto* rules = shell.find<QQuickItem>(QStringLiteral("rulesList"));
        ASSERT_NE(rules, nullptr);
        EXPECT_EQ(rules->property("count").toInt(), 12);
        EXPECT_LE(rules->property("contentHeight").toReal(), rules->height() + 0.5) << "the rules scroll inside the page";
        auto* form = shell.find<QQuickItem>(QStringLiteral("mouseActionViewport"));
        EXPECT_LE(form->property("contentHeight").toReal(), form->property("availableHeight").toReal() + 0.5)
            << "the action card's form scrolls inside the page";

        // Over a button of the card's form, and over the rules themselves.
        for (const char* over : {"captureAction", "rulesList"}) {
            auto* target = shell.find<QQuickItem>(QLatin1String(over));
            ASSERT_NE(target, nullptr);
            page->setProperty("contentY", 0);
            shell.settle();
            // Scrolled into the window, as a user would before turning the wheel over it.
            QMetaObject::invokeMethod(shell.window(), "reveal", Q_ARG(QVariant, QVariant::fromValue<QObject*>(target)),
                Q_ARG(QVariant, QVariant()));
            shell.grab();
            const qreal before = page->property("contentY").toReal();
            const QPointF at = target->mapToScene(QPointF(target->width() / 2, 20));
            QWheelEvent wheel(at, shell.window()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            // A second apart from the one before: notches at one instant are one gesture.
            wheelTime += 1000;
            wheel.setTimestamp(wheelTime);
            QCoreApplication::sendEvent(shell.window(), &wheel);
            // The page glides to its new place over the next frames.
            EXPECT_TRUE(vorna::test::waitFor([&] {
                shell.grab();
                return page->property("contentY").toReal() > before;
            }))
                << over << ": the wheel did not move the page from " << before << " (at " << at.x() << ", " << at.y()
                << "; page " << page->property("contentHeight").toReal() << " in " << page->height() << ")";
        }
    }
    shell.window()->setProperty("page", 0);
    shell.settle();
    QMetaObject::invokeMethod(shell.window(), "scrollBodyEnd");
    shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("narrow-mouse-page-rules"));
}

TEST(SettingsShell, ScreenshotsOfTheShellInBothLanguages)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    shell.saveScreenshotsInBothLanguages(QStringLiteral("settings-shell"));
}

} // namespace

namespace {

TEST(SettingsShell, NarrowWindowShowsTheCompactHeader)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    shell.window()->resize(1100, 700);
    shell.settle();
    EXPECT_EQ(shell.find(QStringLiteral("profilePicker"))->property("displayText").toString(), QStringLiteral("Профиль"));
    EXPECT_EQ(shell.find(QStringLiteral("layerPicker"))->property("displayText").toString(), QStringLiteral("Слой"));
    // The automatic check box keeps a short caption: a bare box says nothing.
    auto* automatic = shell.find<QQuickItem>(QStringLiteral("automaticPick"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(textOf(automatic), QStringLiteral("Авто"));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("headerStatus"))), QStringLiteral("Нет связи"));
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(shell.grab().save(folder + QStringLiteral("/settings-shell-compact-ru.png")));
    shell.controller().setLanguage(QStringLiteral("en"));
    shell.settle();
    EXPECT_EQ(textOf(automatic), QStringLiteral("Auto"));
    auto* caption = automatic->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(caption, nullptr);
    EXPECT_GE(caption->width() + 0.5, caption->implicitWidth());
    EXPECT_TRUE(shell.grab().save(folder + QStringLiteral("/settings-shell-compact-en.png")));
}

// The compact pickers' words stand clear of their arrows, which lie in the middle of the
// indicator's box (about 13 blank pixels on either side), in both languages.
TEST(SettingsShell, TheCompactPickersWordsStandClearOfTheirArrows)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    shell.window()->resize(1000, 680);
    for (const char* language : {"ru", "en"}) {
        shell.controller().setLanguage(QLatin1String(language));
        shell.settle();
        for (const char* name : {"profilePicker", "layerPicker"}) {
            SCOPED_TRACE(std::string(language) + " " + name);
            auto* picker = shell.find<QQuickItem>(QLatin1String(name));
            ASSERT_NE(picker, nullptr);
            auto* word = picker->property("contentItem").value<QQuickItem*>();
            auto* arrows = picker->property("indicator").value<QQuickItem*>();
            ASSERT_TRUE(word != nullptr && arrows != nullptr);
            EXPECT_FALSE(word->property("truncated").toBool());
            const qreal wordEnd = word->x() + word->property("leftPadding").toReal() + word->property("contentWidth").toReal();
            EXPECT_LE(wordEnd, arrows->x() + 7) << "the word ends " << wordEnd << ", the arrows' box starts " << arrows->x();
        }
        shell.saveScreenshot(QStringLiteral("settings-shell-compact-pickers-") + QLatin1String(language));
    }
}

} // namespace
