// The mouse page in the real settings window: every catalog model at the smallest and the default
// window size with its markers on the painted picture, choosing markers and chips, the model row,
// the missing-button note, the two dialogs, and a screenshot per model.

#include "tests/support/screenshot_folder.h"
#include "tests/support/settings_shell.h"

#include <QSignalSpy>
#include <QVariantMap>
#include <cmath>

namespace {

using vorna::test::SettingsShell;

struct WindowSize {
    int width;
    int height;
};
// Both sizes are looped over by the marker test; 1000×680 is also the size the model-row test and
// the smallest screenshot use, and 1380×960 the size of the contrast screenshot.
constexpr WindowSize kSizes[] = {{1000, 680}, {1380, 960}};

// Hotspot ids the catalog may list but the diagram must not draw. The comparison is exact and
// case-sensitive, and the marker test expects neither a marker nor a leader for these ids and
// skips their position checks.
bool hiddenOnTheDiagram(const QString& hotspot)
{
    return hotspot == QLatin1String("dpi") || hotspot == QLatin1String("center");
}

// The rectangle the picture is painted in, in window coordinates.
QRectF paintedPicture(QQuickItem* image)
{
    // paintedWidth and paintedHeight are the drawn size of the picture, which can be smaller than
    // the item. The rectangle is taken as centred in the item: an item of 600×400 painting 500×400
    // gives an offset of (50, 0) before mapping to the scene.
    const qreal width = image->property("paintedWidth").toReal();
    const qreal height = image->property("paintedHeight").toReal();
    const QPointF topLeft = image->mapToScene(QPointF((image->width() - width) / 2, (image->height() - height) / 2));
    return {topLeft, QSizeF(width, height)};
}

// Scene coordinates of the centre. These serve both for the position checks and as the point for
// QTest right clicks, which take window coordinates; for a Quick window the two are the same.
QPointF centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

// Each test gets a fresh SettingsShell built from stillSeams(), so a selection, language or theme
// set in one test does not carry into the next.
class MousePage : public testing::Test {
protected:
    void showModel(int index)
    {
        m_shell.controller().setSelectedIndex(index);
        // Settling after the selection lets the page lay out the new model before any item is
        // looked up or measured.
        m_shell.settle();
    }
    // Catalog entries come back as maps; the tests read the keys id, width, height, hotspots and
    // series.
    QVariantMap model(int index) const { return m_shell.controller().models().at(index).toMap(); }
    // A null result is meaningful: several checks assert that an item is absent by expecting
    // nullptr.
    QQuickItem* find(const QString& name) const { return m_shell.find<QQuickItem>(name); }

    SettingsShell m_shell{vorna::test::stillSeams()};
};

TEST_F(MousePage, EveryMarkerSitsOnItsHotspotOfThePaintedPictureAtTheSmallestAndTheDefaultSize)
{
    ASSERT_NE(m_shell.window(), nullptr);
    const int models = int(m_shell.controller().models().size());
    // The catalog size is pinned at seven because the other tests hard-code indexes 0 to 6 and
    // treat index 6 as the universal model.
    ASSERT_EQ(models, 7);
    for (const WindowSize& size : kSizes) {
        // The window is resized before the models are walked, so every model is laid out and
        // measured at this size.
        m_shell.window()->resize(size.width, size.height);
        for (int index = 0; index < models; ++index) {
            showModel(index);
            const QVariantMap entry = model(index);
            // Failures are labelled with the model id and width, for example "vorna-b1 at 1000".
            SCOPED_TRACE(entry.value(QStringLiteral("id")).toString().toStdString() + " at " + std::to_string(size.width));
            auto* image = find(QStringLiteral("normalizedMouseImage"));
            ASSERT_NE(image, nullptr);
            // For a QML Image, status 1 is Image.Ready; a picture that is still loading or failed
            // to load would make every position below meaningless.
            ASSERT_EQ(image->property("status").toInt(), 1) << "the picture did not load";
            const QRectF painted = paintedPicture(image);
            // This guards against a collapsed picture, where the one-pixel tolerance below would
            // be met by almost any marker.
            ASSERT_GT(painted.width(), 100);
            // The painted picture keeps the catalog's proportions.
            EXPECT_NEAR(painted.width() / painted.height(),
                        entry.value(QStringLiteral("width")).toReal() / entry.value(QStringLiteral("height")).toReal(), 0.005);
            // The card rectangle is mapped into scene coordinates once per model; every marker
            // centre and every whole caption must lie inside it.
            const QRectF card = find(QStringLiteral("inputDiagram"))->mapRectToScene(
                QRectF(0, 0, find(QStringLiteral("inputDiagram"))->width(), find(QStringLiteral("inputDiagram"))->height()));
            for (const QVariant& value : entry.value(QStringLiteral("hotspots")).toList()) {
                const QVariantMap hotspot = value.toMap();
                const QString id = hotspot.value(QStringLiteral("id")).toString();
                auto* marker = find(QStringLiteral("mouseMarker_") + id);
                if (hiddenOnTheDiagram(id)) {
                    EXPECT_EQ(marker, nullptr) << id.toStdString();
                    EXPECT_EQ(find(QStringLiteral("mouseLeader_") + id), nullptr) << id.toStdString();
                    continue;
                }
                ASSERT_NE(marker, nullptr) << id.toStdString();
                // Hotspot x and y are fractions of the painted picture. With a painted left of
                // 200, a width of 400 and x = 0.25, the expected centre is 300.
                const QPointF expected(painted.left() + hotspot.value(QStringLiteral("x")).toReal() * painted.width(),
                                       painted.top() + hotspot.value(QStringLiteral("y")).toReal() * painted.height());
                const QPointF centre = centreOf(marker);
                // Each axis is allowed one pixel of error for rounding in layout.
                EXPECT_LE(std::abs(centre.x() - expected.x()), 1.0) << id.toStdString();
                EXPECT_LE(std::abs(centre.y() - expected.y()), 1.0) << id.toStdString();
                EXPECT_TRUE(card.contains(centre)) << id.toStdString();
                auto* caption = find(QStringLiteral("mouseLeader_") + id);
                ASSERT_NE(caption, nullptr) << id.toStdString();
                // The whole caption rectangle must fit inside the card, not just its centre.
                EXPECT_TRUE(card.contains(caption->mapRectToScene(QRectF(0, 0, caption->width(), caption->height()))))
                    << id.toStdString() << " caption leaves the card";
            }
        }
    }
}

TEST_F(MousePage, TheModelRowShowsEveryModelTheUniversalOneLastAndWider)
{
    ASSERT_NE(m_shell.window(), nullptr);
    // English is set so that the universal card can be compared with its literal English label.
    m_shell.controller().setLanguage(QStringLiteral("en"));
    m_shell.window()->resize(1000, 680);
    m_shell.settle();
    auto* row = find(QStringLiteral("modelSelector"));
    ASSERT_NE(row, nullptr);
    const QRectF rowRect = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    // This holds the width of the last ordinary card, index 5, for comparison with the universal
    // card that follows it.
    qreal makerWidth = 0;
    for (int index = 0; index < 7; ++index) {
        auto* card = find(QStringLiteral("modelOption_%1").arg(index));
        ASSERT_NE(card, nullptr) << index;
        const QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // Half a pixel of slack absorbs rounding in the mapped rectangles.
        EXPECT_TRUE(rowRect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect)) << index << " leaves the row";
        EXPECT_NE(find(QStringLiteral("modelImage_%1").arg(index)), nullptr) << index;
        const QString label = find(QStringLiteral("modelLabel_%1").arg(index))->property("text").toString();
        // The first six labels are the catalog's series names. The seventh card must be 1.5 times
        // as wide as the sixth: 120 gives 180 ± 0.5.
        if (index < 6) {
            makerWidth = rect.width();
            EXPECT_EQ(label, model(index).value(QStringLiteral("series")).toString());
        } else {
            EXPECT_NEAR(rect.width(), makerWidth * 1.5, 0.5);
            EXPECT_EQ(label, QStringLiteral("Any other PC mouse"));
        }
    }
    // The arrow keys move the focus along the row without choosing.
    const int before = m_shell.controller().selectedIndex();
    // Focus starts on card 4. Right must move it to card 5 while leaving selectedIndex unchanged,
    // and only Return then selects index 5.
    find(QStringLiteral("modelOption_4"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_shell.window(), Qt::Key_Right);
    m_shell.settle();
    EXPECT_TRUE(find(QStringLiteral("modelOption_5"))->hasActiveFocus());
    EXPECT_EQ(m_shell.controller().selectedIndex(), before);
    QTest::keyClick(m_shell.window(), Qt::Key_Return);
    m_shell.settle();
    EXPECT_EQ(m_shell.controller().selectedIndex(), 5);

    // Choosing a card changes the diagram only.
    m_shell.click(find(QStringLiteral("modelOption_0")));
    // A click must select index 0 and also set the library's modelId. The side-rear marker then
    // disappears, because model 0 has only three buttons.
    EXPECT_EQ(m_shell.controller().selectedIndex(), 0);
    EXPECT_EQ(m_shell.controller().library().value(QStringLiteral("modelId")).toString(), QStringLiteral("vorna-a1"));
    EXPECT_EQ(find(QStringLiteral("mouseMarker_side_rear")), nullptr);
}

TEST_F(MousePage, AClickOnAMarkerACaptionOrAChipChoosesThatInput)
{
    ASSERT_NE(m_shell.window(), nullptr);
    showModel(3); // side buttons and a DPI button
    auto* diagram = find(QStringLiteral("mouseDiagram"));
    ASSERT_NE(diagram, nullptr);
    // The second signal argument is the input id; each click below must emit exactly one signal.
    QSignalSpy chosen(diagram, SIGNAL(chosen(QString, QString)));
    // Each clickable item is paired with the input id expected both in the signal and in the
    // controller's sourceId. The list covers markers, a leader caption and wheel chips.
    const struct {
        const char* item;
        const char* input;
    } clicks[] = {
        {"mouseMarker_left", "mouse_left"},   {"mouseMarker_right", "mouse_right"}, {"mouseMarker_middle", "mouse_middle"},
        {"mouseLeader_right", "mouse_right"}, {"wheelChip_wheel_up", "wheel_up"},   {"wheelChip_wheel_right", "wheel_right"},
    };
    for (const auto& click : clicks) {
        auto* item = find(QLatin1String(click.item));
        ASSERT_NE(item, nullptr) << click.item;
        // The spy is cleared before each click, so the count is per click.
        chosen.clear();
        m_shell.click(item);
        ASSERT_EQ(chosen.size(), 1) << click.item;
        EXPECT_EQ(chosen.at(0).at(1).toString(), QLatin1String(click.input)) << click.item;
        EXPECT_EQ(m_shell.controller().sourceId(), QLatin1String(click.input)) << click.item;
    }
    // A right click on a fixed marker chooses it too; on a side marker it opens the marker menu.
    chosen.clear();
    const QPointF left = centreOf(find(QStringLiteral("mouseMarker_left")));
    // Right clicks go through QTest at the marker centre rather than through m_shell.click,
    // because the button matters here.
    QTest::mouseClick(m_shell.window(), Qt::RightButton, Qt::NoModifier, left.toPoint());
    m_shell.settle();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(1).toString(), QStringLiteral("mouse_left"));
    chosen.clear();
    const QPointF side = centreOf(find(QStringLiteral("mouseMarker_side_rear")));
    QTest::mouseClick(m_shell.window(), Qt::RightButton, Qt::NoModifier, side.toPoint());
    m_shell.settle();
    // A side marker must not emit chosen on a right click. The screenshot taken next records the
    // menu it opens.
    EXPECT_EQ(chosen.size(), 0);
    const QImage withMenu = m_shell.grab();
    ASSERT_FALSE(withMenu.isNull());
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    withMenu.save(folder + QStringLiteral("/mouse-page-marker-menu.png"));
    auto* rebind = find(QStringLiteral("markerRebind_side_rear"));
    ASSERT_NE(rebind, nullptr);
    // In this shell no engine is connected, so the rebind entry must be disabled.
    EXPECT_FALSE(rebind->isEnabled()) << "calibration needs a connected engine";
    // Escape is sent to the window before the keyboard checks, so that the menu opened above is
    // dismissed first.
    QTest::keyClick(m_shell.window(), Qt::Key_Escape);
    m_shell.settle();

    // From the keyboard: Space or Enter on a focused marker chooses it.
    for (const int key : {int(Qt::Key_Space), int(Qt::Key_Return)}) {
        chosen.clear();
        // Focus is forced again on each pass, so that both keys are tested from the same starting
        // state.
        find(QStringLiteral("mouseMarker_right"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_shell.window(), Qt::Key(key));
        m_shell.settle();
        ASSERT_EQ(chosen.size(), 1) << key;
        EXPECT_EQ(chosen.at(0).at(1).toString(), QStringLiteral("mouse_right"));
    }
}

// A first start draws the three-button B1: the page opens on a button it has, not on the back
// button with a warning that the mouse lacks it; coming from the keyboard page it does the same,
// and a mouse with side buttons opens on the back button.
TEST_F(MousePage, ThePageOpensOnAButtonTheDrawnMouseHas)
{
    ASSERT_NE(m_shell.window(), nullptr);
    // A fresh shell must start on vorna-b1 with mouse_middle as the source and the missing-button
    // note hidden.
    ASSERT_EQ(model(m_shell.controller().selectedIndex()).value(QStringLiteral("id")).toString(), QStringLiteral("vorna-b1"));
    EXPECT_EQ(m_shell.controller().sourceId(), QStringLiteral("mouse_middle"));
    auto* note = find(QStringLiteral("missingMouseButton"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible()) << note->property("text").toString().toStdString();
    m_shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("mouse-page-first-start"));

    struct Case {
        int model;
        const char* source;
    };
    // The keyboard page is entered and left for two models. Model 2 must come back on mouse_middle
    // and model 4, which has side buttons, on mouse_back.
    for (const Case& c : {Case{2, "mouse_middle"}, Case{4, "mouse_back"}}) {
        showModel(c.model);
        m_shell.window()->setProperty("page", 1);
        m_shell.settle();
        // This confirms that page 1 really moved the source to a keyboard key, so the return to
        // page 0 has to choose a mouse button again.
        ASSERT_TRUE(m_shell.controller().sourceId().startsWith(QStringLiteral("key_")));
        m_shell.window()->setProperty("page", 0);
        m_shell.settle();
        EXPECT_EQ(m_shell.controller().sourceId(), QLatin1String(c.source)) << c.model;
        EXPECT_FALSE(find(QStringLiteral("missingMouseButton"))->isVisible()) << c.model;
    }
}

TEST_F(MousePage, TheMissingButtonNoteNamesAButtonThisMouseLacksAndNeverAWheel)
{
    ASSERT_NE(m_shell.window(), nullptr);
    m_shell.controller().setLanguage(QStringLiteral("en"));
    showModel(0); // three buttons only
    // The source is set directly after model 0 is shown, to name a button that the drawn mouse
    // lacks.
    m_shell.controller().setSourceId(QStringLiteral("mouse_back"));
    m_shell.settle();
    auto* note = find(QStringLiteral("missingMouseButton"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->property("text").toString(),
              QStringLiteral("This mouse has no button named “%1”").arg(m_shell.controller().describeInput(QStringLiteral("mouse_back"))));
    // A wheel input, and a button that model 0 does have, must both hide the note.
    for (const char* present : {"wheel_left", "mouse_middle"}) {
        m_shell.controller().setSourceId(QLatin1String(present));
        m_shell.settle();
        EXPECT_FALSE(note->isVisible()) << present;
    }
}

TEST_F(MousePage, TheHelpAndConfirmationDialogsShowTheirTexts)
{
    ASSERT_NE(m_shell.window(), nullptr);
    m_shell.controller().setLanguage(QStringLiteral("en"));
    m_shell.settle();
    // The dialog is reached through a window property and opened by invoking its open method, not
    // by a click.
    QObject* capabilities = m_shell.window()->property("mouseCapabilitiesObject").value<QObject*>();
    ASSERT_NE(capabilities, nullptr);
    QMetaObject::invokeMethod(capabilities, "open");
    m_shell.settle();
    EXPECT_TRUE(capabilities->property("visible").toBool());
    auto* status = find(QStringLiteral("mouseCapabilitiesStatus"));
    ASSERT_NE(status, nullptr);
    // No agent here: the status line says why presses cannot be checked.
    EXPECT_EQ(status->property("text").toString(), m_shell.controller().engineIssue());
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    m_shell.grab().save(folder + QStringLiteral("/mouse-capabilities-en.png"));
    // Closing must hide the dialog again, which is checked through the same visible property.
    m_shell.click(find(QStringLiteral("mouseCapabilitiesClose")));
    EXPECT_FALSE(capabilities->property("visible").toBool());

    QObject* confirm = m_shell.find(QStringLiteral("bindingConfirm"));
    ASSERT_NE(confirm, nullptr);
    // demoInput is set on the window, and previewInput on the dialog before it opens, so that the
    // detected line reads "Detected: " followed by the description of mouse_back.
    m_shell.window()->setProperty("demoInput", true);
    confirm->setProperty("previewInput", QStringLiteral("mouse_back"));
    QMetaObject::invokeMethod(confirm, "open");
    m_shell.settle();
    EXPECT_EQ(find(QStringLiteral("bindingConfirmDetected"))->property("text").toString(),
              QStringLiteral("Detected: ") + m_shell.controller().describeInput(QStringLiteral("mouse_back")));
    m_shell.grab().save(folder + QStringLiteral("/binding-confirm-en.png"));
    m_shell.click(find(QStringLiteral("bindingConfirmCancel")));
    // Cancel must leave the controller out of capture mode.
    EXPECT_FALSE(m_shell.controller().captureMode());
    // The dialog is also closed explicitly, so it is not left open when the test ends.
    QMetaObject::invokeMethod(confirm, "close");
    m_shell.settle();
}

TEST_F(MousePage, AScreenshotOfEveryModel)
{
    ASSERT_NE(m_shell.window(), nullptr);
    // All seven models are captured in both languages at the size the shell starts with. Each file
    // is named after the model id, for example "mouse-page-vorna-a1".
    for (int index = 0; index < 7; ++index) {
        showModel(index);
        m_shell.saveScreenshotsInBothLanguages(QStringLiteral("mouse-page-") + model(index).value(QStringLiteral("id")).toString());
    }
    // The smallest size is captured once, with model 3 because it has side buttons and a DPI
    // button.
    m_shell.window()->resize(1000, 680);
    showModel(3);
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("mouse-page-smallest"));
    // High contrast replaces the graphite palette with black, white and the contrast accent.
    m_shell.controller().setTheme(QStringLiteral("contrast"));
    // After the theme change, the window is set back to 1380×960 for the contrast screenshots.
    m_shell.window()->resize(1380, 960);
    m_shell.saveScreenshotsInBothLanguages(QStringLiteral("mouse-page-contrast"));
}

} // namespace
