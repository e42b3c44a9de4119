// Dialogs opened after a language switch made while they were closed: their buttons are laid
// out for the new captions, at the smallest window size, in both directions of the switch. Every
// dialog's buttons speak the interface language (none of Qt's own English captions), its button
// bar is the window's own, and no button sits on the dialog's edge.

#include "tests/support/screenshot_folder.h"
#include "tests/support/settings_shell.h"

#include <QQuickItem>

#include <functional>

namespace {

using vorna::test::SettingsShell;

// The buttons of an open popup whose caption is cut short, by their captions.
QStringList elidedButtons(QObject* popup)
{
    // Walks the popup's frame breadth-first. For each visible button it checks whether the
    // button's caption item reports its text as cut short.
    QStringList elided;
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    if (content == nullptr || content->parentItem() == nullptr)
        return {QStringLiteral("<no content>")};
    QList<QQuickItem*> pending{content->parentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        // Hidden items are skipped along with everything under them.
        if (!item->isVisible())
            continue;
        if (item->inherits("QQuickAbstractButton")) {
            auto* caption = item->property("contentItem").value<QQuickItem*>();
            if (caption != nullptr && caption->property("truncated").toBool())
                elided.append(item->property("text").toString());
        }
        // Children are queued for buttons too, so nested buttons are also checked.
        pending.append(item->childItems());
    }
    return elided;
}

struct DialogCase {
    const char* handle; // the window's property for the dialog
    const char* show;   // the window's function that opens it, or "" for open()
};

TEST(DialogLanguage, ADialogOpenedAfterASwitchFitsTheNewCaptions)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    // 1000 × 680 is the smallest window size, where captions have the least room.
    shell.window()->resize(1000, 680);
    shell.settle();
    const DialogCase dialogs[] = {{"triggerEditorObject", "showTriggerEditor"}, {"motionEditorObject", "showMotionEditor"},
        {"actionEditorObject", "showCustomAction"}, {"shortcutRecorderObject", ""}, {"chordDialogObject", ""},
        {"exportFileObject", ""}, {"importFileObject", ""}};
    for (const DialogCase& d : dialogs) {
        QObject* popup = shell.window()->property(d.handle).value<QObject*>();
        ASSERT_NE(popup, nullptr) << d.handle;
        // Both directions, since the longer captions may come from either language.
        for (const auto& [before, after] : {std::pair{"en", "ru"}, std::pair{"ru", "en"}}) {
            SCOPED_TRACE(std::string(d.handle) + " " + before + "->" + after);
            // The dialog is first laid out with the captions of the language it starts in.
            shell.controller().setLanguage(QString::fromLatin1(before));
            const auto open = [&] {
                if (*d.show != '\0')
                    QMetaObject::invokeMethod(shell.window(), d.show);
                else
                    QMetaObject::invokeMethod(popup, "open");
                shell.settle();
                ASSERT_TRUE(popup->property("visible").toBool());
            };
            // Opened and closed once in the old language, then reopened after a switch made while
            // it was closed. That sequence is the case being tested.
            open();
            QMetaObject::invokeMethod(popup, "close");
            shell.settle();
            shell.controller().setLanguage(QString::fromLatin1(after));
            shell.settle();
            open();
            // A frame as the user sees it: polished and rendered.
            ASSERT_FALSE(shell.grab().isNull());
            // Empty means no button caption was cut short.
            EXPECT_EQ(elidedButtons(popup), QStringList());
            QMetaObject::invokeMethod(popup, "close");
            shell.settle();
        }
    }
}

// Qt's standard buttons caption themselves in English whatever the window's language.
const QStringList kQtButtonCaptions{"OK", "Cancel", "Yes", "No", "Close", "Save", "Open", "Apply", "Reset", "Help",
    "Discard", "Abort", "Retry", "Ignore", "Save All", "Yes to All", "No to All", "Restore Defaults"};

// The visible buttons of an open popup, with the nearest scrolling view each lies in (or none).
QList<std::pair<QQuickItem*, QQuickItem*>> shownButtons(QObject* popup)
{
    // Each button found is paired with the nearest scrolling view above it, or null when none lies
    // between it and the frame.
    QList<std::pair<QQuickItem*, QQuickItem*>> found;
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    if (content == nullptr || content->parentItem() == nullptr)
        return found;
    QList<std::pair<QQuickItem*, QQuickItem*>> pending{{content->parentItem(), nullptr}};
    while (!pending.isEmpty()) {
        const auto [item, view] = pending.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->inherits("QQuickAbstractButton"))
            found.append(std::pair{item, view});
        // A flickable becomes the view for its descendants, while it keeps the outer view for
        // itself.
        QQuickItem* inner = item->inherits("QQuickFlickable") ? item : view;
        for (QQuickItem* child : item->childItems())
            pending.append(std::pair{child, inner});
    }
    return found;
}

struct OpenedDialog {
    const char* name;
    std::function<QObject*(const SettingsShell&)> open; // opens it and hands it over
    bool photographed = false; // saved in both themes and languages, for a person to look at
};

// Opens a dialog held in a window property, either through the named window function or through
// its own open(). A null property is returned unopened.
QObject* byHandle(const SettingsShell& shell, const char* handle, const char* show = "")
{
    QObject* popup = shell.window()->property(handle).value<QObject*>();
    if (popup != nullptr)
        *show != '\0' ? QMetaObject::invokeMethod(shell.window(), show) : QMetaObject::invokeMethod(popup, "open");
    return popup;
}

QObject* byName(const SettingsShell& shell, const char* name)
{
    // Looks up a popup by object name instead of by window property.
    QObject* popup = shell.find(QLatin1String(name));
    if (popup != nullptr)
        QMetaObject::invokeMethod(popup, "open");
    return popup;
}

QObject* ofLivePanel(const SettingsShell& shell, const char* handle)
{
    // The live panel exists on page 4, so the page is shown before the panel is looked up.
    shell.window()->setProperty("page", 4);
    shell.settle();
    QObject* panel = shell.find(QStringLiteral("diagnosticLivePanel"));
    QObject* popup = panel != nullptr ? panel->property(handle).value<QObject*>() : nullptr;
    if (popup != nullptr)
        QMetaObject::invokeMethod(popup, "open");
    return popup;
}

TEST(DialogButtons, EveryDialogsButtonsAreTheWindowsOwnInItsLanguageAndOffTheEdges)
{
    const OpenedDialog dialogs[] = {
        {"chord", [](const SettingsShell& s) { return byHandle(s, "chordDialogObject"); }, true},
        {"shortcut", [](const SettingsShell& s) { return byHandle(s, "shortcutRecorderObject"); }, true},
        {"trigger", [](const SettingsShell& s) { return byHandle(s, "triggerEditorObject", "showTriggerEditor"); }},
        {"motion", [](const SettingsShell& s) { return byHandle(s, "motionEditorObject", "showMotionEditor"); }},
        {"action", [](const SettingsShell& s) { return byHandle(s, "actionEditorObject", "showCustomAction"); }},
        {"capabilities", [](const SettingsShell& s) { return byHandle(s, "mouseCapabilitiesObject"); }},
        {"running", [](const SettingsShell& s) { return byHandle(s, "runningPickerObject", "showRunningPickerDemo"); }, true},
        {"export", [](const SettingsShell& s) { return byHandle(s, "exportFileObject"); }},
        {"import", [](const SettingsShell& s) { return byHandle(s, "importFileObject"); }},
        {"application", [](const SettingsShell& s) { return byHandle(s, "appFileObject"); }},
        {"binding", [](const SettingsShell& s) { return byName(s, "bindingConfirm"); }},
        {"deleteProfile", [](const SettingsShell& s) { return byName(s, "deleteProfileConfirmation"); }, true},
        {"history", [](const SettingsShell& s) { return ofLivePanel(s, "historyPopup"); }},
        {"why", [](const SettingsShell& s) { return ofLivePanel(s, "reasonPopup"); }},
    };
    // The large size and the smallest one, each with a new window.
    for (const QSize size : {QSize(1380, 960), QSize(1000, 680)}) {
        SettingsShell shell(vorna::test::stillSeams());
        ASSERT_NE(shell.window(), nullptr);
        shell.window()->resize(size);
        // Russian is set before the checks, so any Qt caption left in English shows up.
        shell.controller().setLanguage(QStringLiteral("ru"));
        shell.settle();
        for (const OpenedDialog& d : dialogs) {
            SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(size.width()));
            QObject* popup = d.open(shell);
            ASSERT_NE(popup, nullptr);
            shell.settle();
            ASSERT_TRUE(popup->property("visible").toBool());
            ASSERT_FALSE(shell.grab().isNull());
            // The frame is the content item's parent. Its scene rectangle gives the edges that the
            // buttons are measured against.
            auto* frame = popup->property("contentItem").value<QQuickItem*>()->parentItem();
            const QRectF edges = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
            const auto buttons = shownButtons(popup);
            // Every dialog in the list shows at least one button.
            EXPECT_FALSE(buttons.isEmpty());
            for (const auto& [button, view] : buttons) {
                const QString caption = button->property("text").toString();
                EXPECT_FALSE(kQtButtonCaptions.contains(caption)) << caption.toStdString();
                if (view != nullptr)
                    continue; // scrolled content: its place depends on the scrolling
                const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
                // Left, right and bottom must each leave at least 12 px between a button and the
                // frame's edge. The top is not checked.
                EXPECT_GE(at.left() - edges.left(), 12) << caption.toStdString();
                EXPECT_GE(edges.right() - at.right(), 12) << caption.toStdString();
                EXPECT_GE(edges.bottom() - at.bottom(), 12) << caption.toStdString();
            }
            // A dialog's button bar holds the window's own buttons, as every other dialog's does.
            if (auto* bar = popup->property("footer").value<QQuickItem*>()) {
                for (const auto& [button, view] : shownButtons(popup)) {
                    if (bar->isAncestorOf(button)) {
                        EXPECT_TRUE(QString::fromLatin1(button->metaObject()->className()).startsWith("Act_"))
                            << button->metaObject()->className();
                    }
                }
            }
            if (d.photographed) {
                const QString folder = vorna::test::screenshotFolder();
                ASSERT_FALSE(folder.isEmpty());
                for (const char* theme : {"light", "dark"}) {
                    shell.controller().setTheme(QString::fromLatin1(theme));
                    for (const char* language : {"ru", "en"}) {
                        shell.controller().setLanguage(QString::fromLatin1(language));
                        // The first arg fills %1 to %4 and the next two fill %5 and %6, giving,
                        // for example, dialog-chord-light-ru-1380x960.png.
                        const QString file = QStringLiteral("%1/dialog-%2-%3-%4-%5x%6.png")
                                                 .arg(folder, QLatin1String(d.name), QLatin1String(theme),
                                                     QLatin1String(language))
                                                 .arg(size.width())
                                                 .arg(size.height());
                        EXPECT_TRUE(shell.grab().save(file)) << file.toStdString();
                    }
                }
                // Puts back dark and Russian, so the next dialog is checked in the same language
                // as the rest of the loop.
                shell.controller().setTheme(QStringLiteral("dark"));
                shell.controller().setLanguage(QStringLiteral("ru"));
            }
            // Closed before the next dialog opens, so only one popup is visible at a time.
            QMetaObject::invokeMethod(popup, "close");
            shell.settle();
        }
    }
}

} // namespace
