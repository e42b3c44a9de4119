// The rule editor's card on the mouse page of the whole window, at the sizes the checks use: the
// target search finds the custom chord, and the wheel over the action list moves the card once
// the list is at its end, so that the card's last entries are reached without its scroll bar.

#include "tests/editor/editor_view.h"

#include <QWheelEvent>

namespace {

using vorna::test::SettingsShell;

// The row of the action list that opens the custom chord's dialog, or -1.
int customChordRow(QQuickItem* targets)
{
    // Reads the picker's "model" as a list of maps and returns the first row whose "opens" field
    // is the text "chord". A row without that key reads as an empty string, so it never matches.
    const QVariantList rows = targets->property("model").toList();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).toMap().value("opens").toString() == QLatin1String("chord"))
            return i;
    }
    // -1 is the "not listed" answer that the empty-search check below expects. It is also what an
    // empty model gives.
    return -1;
}

// Runs once per view. The first view is a 1000×700 window in Russian and the second a 1380×960
// window in English, and each names the caption the chord row must carry in its language.
TEST(RuleEditorWindow, TheTargetSearchFindsTheCustomChord)
{
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    // Each view ties a window size and a language to the chord row's expected label, and
    // SCOPED_TRACE names the language of any failure.
    const struct {
        QSize size;
        const char* language;
        const char* caption;
    } views[] = {{{1000, 700}, "ru", "Своё сочетание клавиш…"}, {{1380, 960}, "en", "Custom key combination…"}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.language);
        // Size and language are both set before a single settle(), so every lookup below sees the
        // layout and texts of the current view.
        shell.window()->resize(view.size);
        shell.controller().setLanguage(QLatin1String(view.language));
        shell.settle();
        // The card and its children are looked up inside the loop, after settle(), so each pass
        // checks the items that exist for its own size and language.
        auto* card = shell.find<QQuickItem>(QStringLiteral("actionEditorCard"));
        ASSERT_NE(card, nullptr);
        auto* search = vorna::test::findIn(card, QStringLiteral("search"));
        auto* targets = vorna::test::findIn(card, QStringLiteral("targetPicker"));
        ASSERT_TRUE(search && targets);
        // Clears the field first, so the unsearched list is checked without a query left by the
        // previous pass.
        search->setProperty("text", QString());
        shell.settle();
        EXPECT_EQ(customChordRow(targets), -1) << "a dialog, not an action: only a search lists it";
        // All four queries run in both views, whatever the view's language. "chord" occurs in
        // neither caption, so the search must find the row by more than its shown label. In every
        // case the label must still be in the view's language.
        for (const char* query : {"Своё", "сочет", "Custom", "chord"}) {
            SCOPED_TRACE(query);
            search->setProperty("text", QString::fromUtf8(query));
            shell.settle();
            const int row = customChordRow(targets);
            // This is an assertion rather than an expectation because row indexes the model on the
            // next line. With -1, at() would be called outside the list.
            ASSERT_GE(row, 0);
            EXPECT_EQ(targets->property("model").toList().at(row).toMap().value("label").toString(),
                QString::fromUtf8(view.caption));
        }
        // Leaves a query in the view's own language in the field, so the screenshot shows the
        // chord row under a search that fits that language.
        search->setProperty("text", QString::fromUtf8(view.language == QLatin1String("ru") ? "сочет" : "chord"));
        shell.settle();
        // reveal is invoked on the window with the picker and an empty second argument, so the
        // picker is brought into view before it is captured.
        QMetaObject::invokeMethod(shell.window(), "reveal", Q_ARG(QVariant, QVariant::fromValue<QObject*>(targets)),
            Q_ARG(QVariant, QVariant()));
        // The file name carries the width and the language, so the two views' screenshots do not
        // overwrite each other.
        shell.saveScreenshot(
            QStringLiteral("rule-editor-search-custom-chord-%1-%2").arg(view.size.width()).arg(view.language));

        // Remembers the chosen target, so the test can tell that activating the row opened a
        // dialog and changed nothing.
        const QString before = shell.controller().targetId();
        // The row is looked up again because the search text changed after the loop. activated
        // receives that index as a list click would.
        QMetaObject::invokeMethod(targets, "activated", Q_ARG(int, customChordRow(targets)));
        shell.settle();
        auto* dialog = shell.find<QObject>(QStringLiteral("chordDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->property("visible").toBool());
        EXPECT_EQ(shell.controller().targetId(), before) << "opening the dialog chooses nothing yet";
        // Closing the dialog and clearing the search restore the state the next view's pass
        // expects. Without this, its empty-search check would run against a leftover query.
        QMetaObject::invokeMethod(dialog, "close");
        search->setProperty("text", QString());
        shell.settle();
    }
}

// Before the first text action exists, the "Text" category and a search for a text find
// nothing; the empty list then says where one is made, further down the card, under the names
// its buttons carry.
TEST(RuleEditorWindow, AnEmptyActionListSaysWhereATextIsMade)
{
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    // Four views: two sizes times two languages. query is the word searched for in that language.
    // closed is the empty-list note while the advanced block is off, and open is the note while it
    // is on.
    const struct {
        QSize size;
        const char* language;
        const char* query;
        const char* closed;
        const char* open;
    } views[] = {
        {{1000, 700}, "ru", "текст",
            "Ничего не найдено. Свой текст, приложение или команду создаёт «Дополнительно ▾» → «Текст, приложение, команда…» ниже.",
            "Ничего не найдено. Свой текст, приложение или команду создаёт кнопка «Текст, приложение, команда…» ниже."},
        {{1000, 700}, "en", "text", "Nothing found. Make your own text, app or command below: Advanced ▾ → Text, app, command….",
            "Nothing found. The Text, app, command… button below makes your own text, app or command."},
        {{1380, 960}, "ru", "текст",
            "Ничего не найдено. Свой текст, приложение или команду создаёт «Дополнительно ▾» → «Текст, приложение, команда…» ниже.",
            "Ничего не найдено. Свой текст, приложение или команду создаёт кнопка «Текст, приложение, команда…» ниже."},
        {{1380, 960}, "en", "text", "Nothing found. Make your own text, app or command below: Advanced ▾ → Text, app, command….",
            "Nothing found. The Text, app, command… button below makes your own text, app or command."},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(std::to_string(view.size.width()) + view.language);
        shell.window()->resize(view.size);
        shell.controller().setLanguage(QLatin1String(view.language));
        // advancedMapping is switched off before settling, so the first note is the "closed"
        // wording, which leads through the Advanced menu.
        shell.window()->setProperty("advancedMapping", false);
        shell.settle();
        auto* card = shell.find<QQuickItem>(QStringLiteral("actionEditorCard"));
        ASSERT_NE(card, nullptr);
        auto* search = vorna::test::findIn(card, QStringLiteral("search"));
        auto* targets = vorna::test::findIn(card, QStringLiteral("targetPicker"));
        auto* categories = vorna::test::findIn(card, QStringLiteral("categoryPick"));
        auto* empty = vorna::test::findIn(card, QStringLiteral("targetPickerEmpty"));
        ASSERT_TRUE(search && targets && categories && empty);
        // Checked before any category is chosen: the default list has entries, so the note must be
        // hidden.
        EXPECT_FALSE(empty->isVisible()) << "a list with entries says nothing of the kind";

        // Finds the "text" category by its id rather than by a fixed position. If several ids
        // match, the last one wins. If none does, the assertion below stops the pass.
        const QVariantList ids = categories->property("categories").toList();
        int text = -1;
        for (int i = 0; i < ids.size(); ++i) {
            if (ids.at(i).toMap().value("id").toString() == QLatin1String("text"))
                text = i;
        }
        ASSERT_GE(text, 0);
        // chooseCategory takes the index as a QVariant. Choosing a category is the first way to an
        // empty list; the search below is the second.
        QMetaObject::invokeMethod(card, "chooseCategory", Q_ARG(QVariant, text));
        shell.settle();
        // With no text action in the library, the category's list is empty, and only then must the
        // note show.
        EXPECT_EQ(targets->property("count").toInt(), 0);
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(empty->property("text").toString(), QString::fromUtf8(view.closed));
        QMetaObject::invokeMethod(shell.window(), "reveal", Q_ARG(QVariant, QVariant::fromValue<QObject*>(targets)),
            Q_ARG(QVariant, QVariant()));
        shell.saveScreenshot(QStringLiteral("rule-editor-no-text-yet-%1-%2").arg(view.size.width()).arg(view.language));

        // Index 0 goes back to the first category, so the search, not the category, is what
        // empties the list. advancedMapping is switched on in the same settle, so the note changes
        // to the wording that names the button directly.
        QMetaObject::invokeMethod(card, "chooseCategory", Q_ARG(QVariant, 0));
        search->setProperty("text", QString::fromUtf8(view.query));
        shell.window()->setProperty("advancedMapping", true);
        shell.settle();
        EXPECT_EQ(targets->property("count").toInt(), 0);
        EXPECT_EQ(empty->property("text").toString(), QString::fromUtf8(view.open));
        shell.saveScreenshot(QStringLiteral("rule-editor-search-text-%1-%2").arg(view.size.width()).arg(view.language));
        // Leaves the field empty for the next view. advancedMapping is set back to false at the
        // top of each pass.
        search->setProperty("text", QString());
        shell.settle();
    }
}

// With the advanced block open the card's form scrolls inside a tall window, and the page scrolls
// in a short one. The wheel over the action list scrolls the list, and at the list's end it
// scrolls the card or the page on: the list never keeps the wheel from what holds it.
TEST(RuleEditorWindow, TheWheelOverTheActionListMovesWhatHoldsItAtTheListsEnd)
{
    // Set once for both sizes, since the test concerns the form with the advanced block open.
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    shell.window()->setProperty("advancedMapping", true);
    for (const QSize size : {QSize(1000, 700), QSize(1380, 960)}) {
        SCOPED_TRACE(size.width());
        shell.window()->resize(size);
        shell.settle();
        auto* viewport = shell.find<QQuickItem>(QStringLiteral("mouseActionViewport"));
        auto* targets = shell.find<QQuickItem>(QStringLiteral("targetPicker"));
        ASSERT_TRUE(viewport && targets);
        // The card counts as scrolling only when its content is taller than its available height
        // by more than half a pixel. For example, a content height of 700.4 against 700 counts as
        // not scrolling, which tolerates rounding in fractional layout.
        const bool cardScrolls =
            viewport->property("contentHeight").toReal() > viewport->property("availableHeight").toReal() + 0.5;
        // Only the 960-high window is expected to scroll the card itself; in the 700-high window
        // the page scrolls instead.
        EXPECT_EQ(cardScrolls, size.height() > 700);
        // holder is whichever view must move once the list ends: the card's viewport when the card
        // scrolls, otherwise the page body.
        QQuickItem* holder = cardScrolls ? viewport : shell.find<QQuickItem>(QStringLiteral("bodyViewport"));
        auto* scrolled = holder->property("contentItem").value<QQuickItem*>(); // the view's flickable
        ASSERT_NE(scrolled, nullptr);
        // Starting from the top means any later rise in contentY comes from the wheel, not from a
        // position left by an earlier step.
        scrolled->setProperty("contentY", 0);
        QMetaObject::invokeMethod(shell.window(), "reveal", Q_ARG(QVariant, QVariant::fromValue<QObject*>(targets)),
            Q_ARG(QVariant, QVariant()));
        // The list is sent to its end first, so notches cannot be used up by the list's own
        // scrolling and must pass on to holder. grab() renders a frame, so atYEnd reflects the new
        // position.
        QMetaObject::invokeMethod(targets, "positionViewAtEnd");
        shell.grab();
        ASSERT_TRUE(targets->property("atYEnd").toBool());
        const qreal before = scrolled->property("contentY").toReal();
        // The wheel aims at the picker's centre in scene coordinates. The assertion checks that
        // reveal left that point inside the window; otherwise the events would reach a different
        // item.
        const QPointF at = targets->mapToScene(QPointF(targets->width() / 2, targets->height() / 2));
        ASSERT_TRUE(QRectF(QPointF(0, 0), QSizeF(shell.window()->size())).contains(at));
        quint64 wheelTime = 0;
        // waitFor runs the lambda again and again until it returns true or 30 seconds pass. Each
        // run sends one notch, so the test passes as soon as holder moves, however many notches
        // come first.
        EXPECT_TRUE(vorna::test::waitFor(
            [&] {
                // An angle delta of (0, -120) is one standard notch that scrolls down. The pixel
                // delta is empty, the way a notched mouse wheel sends it.
                QWheelEvent wheel(at, shell.window()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                // Notches as a turned wheel sends them, one after another.
                wheelTime += 16;
                // Timestamps rise by 16 ms per notch (16, 32, 48…), so the events read as one
                // continuous turn of the wheel.
                wheel.setTimestamp(wheelTime);
                // sendEvent delivers the wheel event to the window at once, and the window routes
                // it to the item under at.
                QCoreApplication::sendEvent(shell.window(), &wheel);
                shell.grab();
                // Success is any rise of contentY above the value read after the list reached its
                // end.
                return scrolled->property("contentY").toReal() > before;
            },
            std::chrono::seconds(30)))
            << (cardScrolls ? "the card" : "the page") << " stays at " << before;
    }
}

} // namespace
