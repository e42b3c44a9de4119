// The layout checks on small fixture scenes: controls off the window or too small, clipped and
// overflowing labels, overlapping model cards and diagram captions, unnamed icon buttons, the
// visible-item lookup and the layout-phase trace.

#include "app/app_controller.h"
#include "app/check_run.h"
#include "qa/layout_checks.h"
#include "qa/layout_trace.h"
#include "qa/page_layout_checks.h"
#include "qa/scene_checks.h"
#include "tests/support/gui_application.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

using vorna::test::ScopedEnv;

// A window (400 x 300 unless said otherwise) holding `body`, with the controller (when given) as
// "controller"; `imports` adds import lines (the window's own widgets: import "qrc:/ui/qml").
class Scene {
public:
    // Builds one QML document from the given import lines, the QtQuick and QtQuick.Controls
    // imports, and a visible Window of the given size with the body pasted in verbatim, so each
    // body must be valid QML inside that Window.
    explicit Scene(const QByteArray& body, QObject* controller = nullptr, QSize size = QSize(400, 300),
        const QByteArray& imports = {})
    {
        vorna::test::guiApplication();
        m_engine = std::make_unique<QQmlEngine>();
        // Exposed as a context property, so bindings in the body reach it under the name
        // controller.
        if (controller != nullptr)
            m_engine->rootContext()->setContextProperty(QStringLiteral("controller"), controller);
        QQmlComponent component(m_engine.get());
        component.setData(imports
                              + QStringLiteral("\nimport QtQuick\nimport QtQuick.Controls\nWindow { width: %1; height: %2; "
                                               "visible: true\n")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .toUtf8()
                              + body + "\n}\n",
            QUrl(QStringLiteral("qrc:/fixture/Scene.qml")));
        // qobject_cast gives null when creation fails or the root is not a window; window() and
        // root() dereference it, so they may only be used after this succeeds.
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_NE(m_window, nullptr) << component.errorString().toStdString();
        // Several rounds of event processing let pending show, polish and layout work run before
        // any check reads geometry.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QQuickWindow& window() const { return *m_window; }
    QQuickItem* root() const { return m_window->contentItem(); }

private:
    // Declared before the window, so the window is destroyed first and the engine outlives every
    // object it created.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// Returns the kind of each issue in report order, so the comparisons below check both which issues
// were found and their order.
QStringList kinds(const QJsonArray& issues)
{
    QStringList found;
    for (const QJsonValue& issue : issues)
        found.append(issue.toObject().value("kind").toString());
    return found;
}

TEST(ControlBounds, OneStrayPixelIsToleratedTwoAreNotAndSmallControlsFail)
{
    // Each case is one Rectangle named control in the 400 x 300 window, and expected is a single
    // kind, so every failing case must yield exactly one issue.
    const struct {
        const char* geometry;
        double minimumWidth;
        const char* expected; // empty: passes
    } cases[] = {
        {"x: 0; y: 0; width: 40; height: 25", 40, ""},
        {"x: 361; y: 0; width: 40; height: 25", 40, ""},             // right edge one pixel beyond
        {"x: 362; y: 0; width: 40; height: 25", 40, "control-bounds"}, // two pixels beyond
        {"x: 10; y: 276; width: 40; height: 25", 40, ""},
        {"x: 10; y: 10; width: 40; height: 24.9", 40, "control-bounds"},
        {"x: 10; y: 10; width: 39; height: 25", 40, "control-bounds"},
        {"x: 10; y: 10; width: 32; height: 25", 32, ""},
        {"x: -2; y: 10; width: 40; height: 25", 40, "control-bounds"},
        {"x: 10; y: 10; width: 40; height: 25; visible: false", 40, "missing-control"},
    };
    // Worked edges: x 361 plus width 40 ends at 401, one past the 400 edge, and is tolerated,
    // while x 362 ends at 402 and is reported; y 276 plus 25 ends at 301 and is also tolerated. A
    // height of 24.9 or a width under minimumWidth is reported, and a hidden control is not found
    // at all, hence missing-control instead of a bounds issue.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.geometry);
        const Scene scene(QByteArray("Rectangle { objectName: \"control\"; ") + c.geometry + " }");
        QJsonArray issues;
        qa::checkControlBounds(scene.window(), QStringLiteral("control"), c.minimumWidth, issues);
        // An empty expected string compares against an empty list, not against a list holding an
        // empty kind.
        EXPECT_EQ(kinds(issues), *c.expected ? QStringList{c.expected} : QStringList());
    }
}

TEST(PageControlBounds, OnlyTheWidthOfTheWindowAndAnEmptyBoxCount)
{
    const struct {
        const char* geometry;
        const char* expected;
    } cases[] = {
        {"x: -1; y: 10; width: 40; height: 25", ""},
        {"x: -1.5; y: 10; width: 40; height: 25", "page-control-horizontal-bounds"},
        {"x: 361; y: 10; width: 40; height: 25", ""},
        {"x: 361.5; y: 10; width: 40; height: 25", "page-control-horizontal-bounds"},
        {"x: 10; y: 500; width: 40; height: 25", ""}, // below the window: not judged
        {"x: 10; y: 10; width: 40; height: 0", "page-control-horizontal-bounds"},
        {"x: 10; y: 10; width: 40; height: 25; visible: false", "missing-page-control"},
    };
    // Only the horizontal extent counts, and half a pixel past the one tolerated is too much: x -1
    // and 361 + 40 = 401 pass, while x -1.5 and 361.5 + 40 = 401.5 fail. y 500 lies below the
    // 300-high window and passes, and a zero height is still reported under the horizontal kind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.geometry);
        const Scene scene(QByteArray("Rectangle { objectName: \"control\"; ") + c.geometry + " }");
        QJsonArray controls;
        QJsonArray issues;
        qa::checkPageControlBounds(scene.window(), QStringLiteral("control"), controls, issues);
        EXPECT_EQ(kinds(issues), *c.expected ? QStringList{c.expected} : QStringList());
        // Every control that is found adds one entry to controls whether or not it passes; a
        // hidden one adds none.
        EXPECT_EQ(controls.size(), QByteArray(c.expected) == "missing-page-control" ? 0 : 1);
    }
}

TEST(TextChecks, ClippedLabelsAreReportedAndEditableFieldsNeverJudged)
{
    const Scene scene(R"(
        Text { objectName: "fits"; width: implicitWidth + 1; text: "Готово" }
        Text { objectName: "tooWide"; y: 30; width: 20; text: "A label much wider than twenty pixels" }
        Text { objectName: "tooLow"; y: 60; width: 100; height: 5; wrapMode: Text.Wrap; text: "Wrapped text" }
        TextInput { objectName: "input"; y: 90; width: 20; text: "An editable field scrolls its text" }
        TextField { objectName: "field"; y: 120; width: 40; text: "A text field scrolls its text too" }
        Flickable {
            y: 160; width: 200; height: 40; clip: true; contentY: 200; contentHeight: 400
            Text { objectName: "scrolledAway"; width: 10; text: "Far outside the visible part" }
        })");
    QJsonArray widthIssues;
    int judged = 0;
    // Expected to report width alone for visible, non-editable text: the wrapped tooLow is not
    // reported, and the text in the Flickable, scrolled 200 past a 40-high view, is not visible,
    // so only tooWide is.
    qa::checkTextFits(scene.root(), scene.window(), widthIssues, judged);
    ASSERT_EQ(kinds(widthIssues), QStringList{"text-width"});
    EXPECT_EQ(widthIssues.at(0).toObject().value("object").toString(), "tooWide");
    // fits, tooWide, tooLow; the inputs are not candidates and the scrolled-away text is not visible.
    EXPECT_EQ(judged, 3);

    QJsonArray labelIssues;
    int examined = 0;
    // Unlike the width check, this one also reports a label cut in height (tooLow, 5 high) and one
    // scrolled out of view (scrolledAway, 10 wide); four labels are examined because the two
    // editable fields are skipped here too.
    qa::checkLabelClipping(scene.root(), labelIssues, examined);
    ASSERT_EQ(kinds(labelIssues), (QStringList{"label-clipped", "label-clipped", "label-clipped"}));
    EXPECT_EQ(labelIssues.at(0).toObject().value("object").toString(), "tooWide");
    EXPECT_EQ(labelIssues.at(1).toObject().value("object").toString(), "tooLow");
    EXPECT_EQ(labelIssues.at(2).toObject().value("object").toString(), "scrolledAway");
    EXPECT_EQ(examined, 4);
}

TEST(TextChecks, EditableFieldsAreRecognisedByTheirItemClass)
{
    const Scene scene(R"(
        TextInput { objectName: "input" }
        TextEdit { objectName: "edit" }
        TextField { objectName: "field" }
        TextArea { objectName: "area" }
        Text { objectName: "label" })");
    // The result is dereferenced, so every named item must exist and be visible; each of the four
    // editable QtQuick types counts as a field, and plain Text does not.
    for (const char* name : {"input", "edit", "field", "area"})
        EXPECT_TRUE(qa::isEditableField(*qa::findInWindow(scene.window(), QLatin1String(name)))) << name;
    EXPECT_FALSE(qa::isEditableField(*qa::findInWindow(scene.window(), QStringLiteral("label"))));
}

TEST(IconAccessibility, IconButtonsNeedANameThatIsNotBlank)
{
    const Scene scene(R"(
        Button { objectName: "unnamed"; icon.source: "qrc:/assets/icons/close.svg" }
        Button { objectName: "blank"; y: 40; icon.source: "qrc:/assets/icons/close.svg"; Accessible.name: "  " }
        Button { objectName: "named"; y: 80; icon.source: "qrc:/assets/icons/close.svg"; Accessible.name: "Close" }
        Button { objectName: "textOnly"; y: 120; text: "Plain" })");
    QJsonArray issues;
    int checked = 0;
    // Only buttons with an icon source are checked, so checked is 3 and textOnly is left out; a
    // name of only spaces counts as missing, and issues come in scene order with the icon's source
    // attached.
    qa::checkIconAccessibility(scene.root(), issues, checked);
    EXPECT_EQ(checked, 3);
    ASSERT_EQ(kinds(issues), (QStringList{"icon-without-accessible-name", "icon-without-accessible-name"}));
    EXPECT_EQ(issues.at(0).toObject().value("object").toString(), "unnamed");
    EXPECT_EQ(issues.at(1).toObject().value("object").toString(), "blank");
    EXPECT_EQ(issues.at(0).toObject().value("source").toString(), "qrc:/assets/icons/close.svg");
}

TEST(ControlsInCards, AControlOnOrPastItsCardsBorderIsReportedButNotOneScrolledOutOfSight)
{
    // A card of 200 x 120 at (50, 50) with a border of 1.
    const struct {
        const char* inside;
        const char* expected; // empty: passes
    } cases[] = {
        {"Button { x: 16; y: 16; width: 100; height: 40 }", ""},
        {"Button { x: 1; y: 1; width: 198; height: 40 }", ""},                           // just inside the border
        {"Button { x: 120; y: 16; width: 80; height: 40 }", "control-outside-card"},    // on the right border
        {"Button { x: 150; y: 16; width: 80; height: 40 }", "control-outside-card"},    // past it
        {"ComboBox { x: 16; y: 100; width: 100; height: 40 }", "control-outside-card"}, // past the bottom
        {"Item { x: -30; y: 16; width: 60; height: 40; Button { width: 60; height: 40 } }", "control-outside-card"},
        // Rows of a list scrolled half out of the list's view: one scroll away, not cut.
        {R"(ListView { x: 16; y: 16; width: 168; height: 88; clip: true; contentY: 20; model: 5
                delegate: Button { width: 168; height: 40 } })", ""},
        {"Button { x: 150; y: 16; width: 80; height: 40; visible: false }", ""},
    };
    // Edges worked against the 200 x 120 card: x 1 plus 198 ends at 199, clear of the 1-pixel
    // border, and x 120 plus 80 ends at 200, on the border. A ComboBox at y 100 and 40 high ends
    // at 140, past the 120 bottom, and a wrapped button at x -30 starts left of the card. Rows the
    // ListView scrolls out of its clipped view and a hidden button are not reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inside);
        // The second Button lies outside every card and runs past the window's right edge; no case
        // reports it, so this check judges only controls inside cards.
        const Scene scene(QByteArray(R"(Card { objectName: "card"; x: 50; y: 50; width: 200; height: 120
                theme: QtObject { readonly property color paper: "white"; readonly property color line: "grey" }
                )") + c.inside + " }\nButton { x: 300; y: 250; width: 200; height: 40 }",
            nullptr, QSize(400, 300), R"(import "qrc:/ui/qml")");
        QJsonArray issues;
        qa::checkControlsInCards(scene.root(), issues);
        // ASSERT, not EXPECT, so the card name below is read only when the kinds matched.
        ASSERT_EQ(kinds(issues), *c.expected ? QStringList{c.expected} : QStringList());
        if (!issues.isEmpty()) {
            EXPECT_EQ(issues.at(0).toObject().value("card").toString(), "card");
        }
    }
}

// A notice may lie on a page's control only while the page can scroll that control above it.
TEST(SceneJudge, AControlUnderANoticeMustBeReachableByScrollingThePage)
{
    const struct {
        int contentHeight;
        const char* expected; // empty: passes
    } cases[] = {{300, "hidden-by-notice"}, {420, ""}};
    // The notice spans x 260 to 390 and y 200 to 290 and covers underNotice at x 300 to 380 and y
    // 240 to 280. With a content height of 300 the page cannot scroll; with 420 it scrolls 120,
    // which lifts the button to y 120 to 160, above the notice's top at 200, so only then does it
    // pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentHeight);
        const Scene scene(QStringLiteral(R"(
            Flickable { anchors.fill: parent; contentHeight: %1
                Button { objectName: "underNotice"; x: 300; y: 240; width: 80; height: 40; text: "Last" }
                Button { objectName: "beside"; x: 20; y: 240; width: 80; height: 40; text: "Free" } }
            Column { objectName: "toastStack"; x: 260; y: 200; width: 130
                Rectangle { width: 130; height: 90; color: "#202020" } })").arg(c.contentHeight).toUtf8());
        const qa::SceneVerdict verdict = qa::judgeScene(scene.window(), scene.window().grabWindow());
        QStringList found;
        for (const QJsonValue& issue : verdict.issues) {
            // Other kinds in the verdict are ignored; only the what field of each hidden-by-notice
            // issue is kept.
            if (issue.toObject().value("kind").toString() == "hidden-by-notice")
                found.append(issue.toObject().value("what").toString());
        }
        // The button and its label; nothing beside the notice.
        EXPECT_EQ(found.filter(QStringLiteral("underNotice")).size(), *c.expected ? 1 : 0) << found.join(", ").toStdString();
        // beside lies at x 20 to 100, clear of the notice that starts at x 260, so its caption
        // Free must never be named.
        EXPECT_EQ(found.filter(QStringLiteral("Free")).size(), 0);
    }
}

// A card whose sideways scroll bar has nothing below it ends about its margin under the bar; a
// taller card shows a blank band, which is reported, unless something lies in it.
TEST(SceneJudge, ACardRunningOnEmptyBelowItsSidewaysScrollBarIsReported)
{
    const struct {
        int cardHeight;
        const char* below; // what else the card holds under the scrolled area
        const char* expected; // empty: passes
    } cases[] = {
        {160, "", ""},                                    // 16 under the bar
        {240, "", "empty-band-below-scroll-bar"},         // 96 under it
        {240, "Button { x: 16; y: 170; width: 120; height: 40; text: \"More\" }", ""},
    };
    // The ScrollView ends at y 16 + 128 = 144 inside the card, so a card 160 high leaves 16 below
    // it and one 240 high leaves 96, reported as an empty band; the More button at y 170 to 210
    // fills that band and clears the report.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cardHeight);
        const Scene scene(QStringLiteral(R"(Card { objectName: "keysCard"; x: 20; y: 20; width: 300; height: %1
                theme: QtObject { readonly property color paper: "white"; readonly property color line: "grey" }
                ScrollView { objectName: "keys"; x: 16; y: 16; width: 268; height: 128; clip: true
                    contentWidth: 600; contentHeight: 116
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOn; ScrollBar.vertical.policy: ScrollBar.AlwaysOff
                    Rectangle { width: 600; height: 116; color: "#dddddd" } }
                %2 })").arg(c.cardHeight).arg(QLatin1String(c.below)).toUtf8(),
            nullptr, QSize(400, 300), R"(import "qrc:/ui/qml")");
        QJsonArray issues;
        qa::judgeBandsBelowBars(scene.window(), issues);
        ASSERT_EQ(kinds(issues), *c.expected ? QStringList{c.expected} : QStringList());
        if (!issues.isEmpty()) {
            // The card is named by a string that starts with its objectName, and only that start
            // is compared.
            EXPECT_TRUE(issues.at(0).toObject().value("card").toString().startsWith("keysCard"));
        }
    }
}

// An open popup or menu lies inside the window with a margin; one past the window's edge, or
// flush with it, is reported.
TEST(SceneJudge, APopupPastTheWindowsEdgeOrFlushWithItIsReported)
{
    const struct {
        const char* popup;
        const char* expected; // empty: passes
    } cases[] = {
        {"x: 100; y: 100; width: 200; height: 100", ""},
        {"x: 8; y: 8; width: 384; height: 284", ""},
        {"x: 300; y: 100; width: 200; height: 100", "popup-outside-window"}, // past the right edge
        {"x: 200; y: 100; width: 200; height: 100", "popup-at-window-edge"}, // flush with it
        {"x: 100; y: 196; width: 200; height: 100", "popup-at-window-edge"},
        // Kept inside by its margins, wherever it was asked to open.
        {"x: 300; y: 100; width: 200; height: 100; margins: 8", ""},
    };
    // Against the 400 x 300 window, 8 pixels on every side passes. x 300 + 200 = 500 is past the
    // right edge, and x 200 + 200 = 400 is flush with it; y 196 + 100 = 296 leaves only 4 below
    // and is also reported as at the edge. With margins 8 the Popup keeps itself inside the
    // window, so the same x 300 request passes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popup);
        // The closed popup sits where the outside case does; no case reports it, so only open
        // popups are judged.
        const Scene scene(QByteArray("Popup { objectName: \"placed\"; visible: true; ") + c.popup + " }\n"
            "Popup { objectName: \"closed\"; x: 300; y: 100; width: 200; height: 100 }"); // closed ones do not count
        QJsonArray issues;
        qa::judgePopupPlaces(scene.window(), issues);
        ASSERT_EQ(kinds(issues), *c.expected ? QStringList{c.expected} : QStringList());
        if (!issues.isEmpty()) {
            EXPECT_EQ(issues.at(0).toObject().value("what").toString(), "placed");
        }
    }
}

// A button that lists its captions has room for the widest whichever it shows now: one given
// less than that is reported even while it shows a short caption.
TEST(SceneJudge, AButtonWithoutRoomForItsWidestCaptionIsReported)
{
    const struct {
        const char* button;
        const char* expected; // empty: passes
    } cases[] = {
        {"text: \"Pause\"; captions: [\"Pause\", \"Apply every edit now\"]", ""},
        {"text: \"Pause\"; captions: [\"Pause\", \"Apply every edit now\"]; width: 60", "caption-cut"},
        {"text: \"Pause\"; width: 60", ""},
        {"text: \"Pause\"; captions: [\"Pause\", \"Apply every edit now\"]; width: 60; visible: false", ""},
    };
    // Only the captions list decides the room needed: with the list, width 60 is too narrow for
    // its long caption even while Pause is shown. Without the list, the same width is not judged,
    // and a hidden button is not judged either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const Scene scene(QByteArray(R"(Act { objectName: "apply"; x: 20; y: 20
                theme: QtObject { readonly property color paper: "white"; readonly property color line: "grey"
                    readonly property color ink: "black"; readonly property color muted: "grey"
                    readonly property color accent: "black"; readonly property color accentFill: "gold"
                    readonly property color danger: "red"
                    readonly property color surfaceRaised: "white"; readonly property int animationDuration: 0 }
                )") + c.button + " }", nullptr, QSize(400, 300), R"(import "qrc:/ui/qml")");
        QJsonArray issues;
        qa::judgeCaptionRoom(*scene.root(), issues);
        ASSERT_EQ(kinds(issues), *c.expected ? QStringList{c.expected} : QStringList());
        if (!issues.isEmpty()) {
            // The what field starts with the objectName, up to the first space.
            EXPECT_EQ(issues.at(0).toObject().value("what").toString().section(' ', 0, 0), "apply");
        }
    }
}

TEST(VisibleItemLookup, AHiddenNamesakeDoesNotEndTheSearchAndAHiddenParentHidesItsChildren)
{
    const Scene scene(R"(
        Item { visible: false; Rectangle { objectName: "underHidden"; visible: true } }
        Rectangle { objectName: "twin"; visible: false; width: 1 }
        Rectangle { objectName: "twin"; width: 2 })");
    // underHidden is itself visible, but its parent is not, so it counts as hidden and is not
    // found.
    EXPECT_EQ(qa::findInWindow(scene.window(), QStringLiteral("underHidden")), nullptr);
    // The first twin is hidden and skipped; the search goes on and returns the visible one, told
    // apart by its width of 2.
    const QQuickItem* twin = qa::findInWindow(scene.window(), QStringLiteral("twin"));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->width(), 2);
}

// The model row and the diagram captions need the real catalog, so a sandboxed controller.
class WithController : public ::testing::Test {
protected:
    // Members are built in declaration order, so the temporary folder exists when isolateCheckRun
    // gets its path, and isolateCheckRun runs before the controller is constructed.
    WithController()
    {
        vorna::test::guiApplication();
        app::isolateCheckRun(m_folder.path());
        m_controller = std::make_unique<AppController>(nullptr, false);
    }
    // Declared before the controller, so the controller is destroyed before its folder.
    QTemporaryDir m_folder;
    std::unique_ptr<AppController> m_controller;
};

TEST_F(WithController, OverlappingModelCardsAreReportedForTheRightCard)
{
    // Cards 100 wide in a row; card 3 starts one pixel inside card 2.
    const Scene scene(R"(
        Item {
            objectName: "modelSelector"
            property int count: controller.models.length
            property int currentIndex: controller.selectedIndex
            Repeater {
                model: controller.models.length
                Item {
                    objectName: "modelOption_" + index
                    width: 100; height: 60
                    x: index * 100 - (index === 3 ? 1 : 0)
                    Rectangle { objectName: "modelImage_" + index; width: 40; height: 30 }
                    Text { objectName: "modelLabel_" + index; y: 32; text: "M" + index }
                }
            }
        })",
        m_controller.get(), QSize(900, 300));
    // Card 2 spans x 200 to 300 and card 3 starts at 3 * 100 - 1 = 299, overlapping it by one
    // pixel; the issue names index 3, the later card of the pair.
    QJsonArray issues;
    qa::checkModelSelector(scene.window(), *m_controller, issues);
    ASSERT_EQ(kinds(issues), QStringList{"model-row-bounds"});
    EXPECT_EQ(issues.at(0).toObject().value("modelIndex").toInt(), 3);
}

TEST_F(WithController, OverlappingDiagramCaptionsAreReportedForTheLaterOne)
{
    const Scene scene(R"(
        Rectangle {
            objectName: "inputDiagram"; width: 400; height: 900
            Image { objectName: "normalizedMouseImage"; property real paintedWidth: 10; property real paintedHeight: 10
                property int status: 1 }
            Repeater {
                model: controller.selectedModel.hotspots
                Item {
                    id: spot
                    required property var modelData
                    required property int index
                    readonly property bool drawn: modelData.id !== "dpi" && modelData.id !== "center"
                    Item {
                        visible: spot.drawn
                        objectName: "mouseMarker_" + spot.modelData.id
                        property string inputId: controller.hotspotInput(spot.modelData.id, spot.modelData.input || "")
                    }
                    Rectangle {
                        visible: spot.drawn
                        objectName: "mouseLeader_" + spot.modelData.id
                        y: spot.index === 1 ? 30 : spot.index * 70
                        width: 200; height: 64
                        Text { objectName: "mouseLeaderText_" + spot.modelData.id; width: 180; height: 20; text: "X" }
                    }
                }
            }
        })",
        m_controller.get(), QSize(400, 900));
    // Leaders are 64 high and placed at index * 70, except index 1 at 30. Index 0 spans 0 to 64
    // and index 1 spans 30 to 94, the only overlap, while index 2 starts at 140; the issue names
    // the later hotspot, index 1.
    const QVariantList hotspots = m_controller->selectedModel().value("hotspots").toList();
    ASSERT_GE(hotspots.size(), 3);
    // A hotspot with id dpi or center draws no leader, so the first two must not be dpi for the
    // overlap to exist.
    ASSERT_NE(hotspots.at(0).toMap().value("id"), "dpi");
    ASSERT_NE(hotspots.at(1).toMap().value("id"), "dpi");
    QJsonArray leaders;
    QJsonArray issues;
    qa::checkMouseDiagram(scene.window(), *m_controller, leaders, issues);
    ASSERT_EQ(kinds(issues), QStringList{"leader-overlap"});
    EXPECT_EQ(issues.at(0).toObject().value("hotspot").toString(), hotspots.at(1).toMap().value("id").toString());
}

TEST(LayoutTrace, LinesAreCutKeptOnOneLineAndTheFileNeverPassesItsLimit)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QLatin1String(qa::kLayoutTraceFile));
    {
        // Unset for this scope: with the variable absent, tracing writes no file at all.
        const ScopedEnv off(qa::kLayoutTraceVariable, std::nullopt);
        qa::traceLayoutPhase(folder.path(), QStringLiteral("nothing"), true);
        EXPECT_FALSE(QFile::exists(path));
    }
    const ScopedEnv on(qa::kLayoutTraceVariable, QByteArray("1"));
    // Each line holds a prefix ending in "Z " and then the text; 200 characters come out as 192,
    // and line breaks and carriage returns become spaces.
    qa::traceLayoutPhase(folder.path(), QString(200, QLatin1Char('a')), true);
    qa::traceLayoutPhase(folder.path(), QStringLiteral("two\nlines\r"), false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // The file ends with a newline, so splitting two lines gives three parts, the last one empty.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).endsWith("Z " + QByteArray(192, 'a'))) << lines.at(0).constData();
    EXPECT_TRUE(lines.at(1).endsWith("Z two lines ")) << lines.at(1).constData();

    // Filling up: lines are written while they fit whole, then dropped.
    for (int i = 0; i < 200; ++i)
        qa::traceLayoutPhase(folder.path(), QString(100, QLatin1Char('b')), false);
    // After 200 lines of 100 characters the file stays at or under its limit yet within 130 bytes
    // of it, because lines keep being added until the next one would not fit whole.
    EXPECT_LE(QFileInfo(path).size(), qa::kLayoutTraceMaxBytes);
    EXPECT_GT(QFileInfo(path).size(), qa::kLayoutTraceMaxBytes - 130);
    // With true as the last argument, a line is still written after the file has reached its
    // limit.
    qa::traceLayoutPhase(folder.path(), QStringLiteral("afresh"), true);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("Z afresh\n"));
}

} // namespace
