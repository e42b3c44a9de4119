/*
 * Runs the scripted interface tour one timer tick at a time. Each tick first checks and
 * photographs the frame the previous tick set up. It then runs, in table order, every frame-table
 * block whose range holds the current frame, advances the shared frame counter and restarts the
 * settle timer. Tour bundles the tick's state, window and controller with the helpers the table's
 * lambdas use. A failed check or step ends the run through endRun with an exit code, mostly 8 for
 * layout and 9 for marker or rename regressions. Once the counter reaches the stage's frame count,
 * the tour hands over to the mouse verification.
 */
#include "qa/verify_tour.h"

#include "app/app_controller.h"
#include "qa/capture_modes.h"
#include "qa/layout_checks.h"
#include "qa/layout_trace.h"
#include "qa/live_fixtures.h"
#include "qa/mouse_matrix.h"
#include "qa/scene_checks.h"
#include "qa/stage_limit.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>
#include <cmath>
#include <iterator>

namespace qa {

namespace {

// Window width from which the action editor must sit right of the diagram; below it, the editor
// must sit under the live panel. So a 1100×750 frame counts as side by side and a 1000×680 frame
// as stacked.
constexpr int kSideBySideWidth = 1100;
// Lowest font weight the source picker may show; a lighter weight fails the mapping-layout check.
constexpr int kSourceEmphasisWeight = QFont::DemiBold;
const QString kCopyChord = QStringLiteral("chord:key_162+key_67");
const QString kPasteChord = QStringLiteral("chord:key_162+key_86");
const QString kRenamed = QStringLiteral("Вставить из буфера");

// A header control that must stay wholly inside the window at every size, given by its object name
// and smallest allowed width.
struct PinnedControl {
    const char* name;
    double minimumWidth;
};
constexpr PinnedControl kPinnedControls[] = {{"applyAction", 40}, {"quickThemeAction", 32}};
// Smallest allowed height, shared by every pinned control.
constexpr double kPinnedMinimumHeight = 25;

// One tick's view of the run, with the window and controller operations the frame table uses.
struct Tour {
    const TourState& state;
    QQuickWindow& window;
    AppController& controller;
    // Copy of the shared counter taken when the tick starts: set-up blocks prepare this frame,
    // while the checks report on frame - 1, the one now on screen.
    int frame;

    // Ends the run: one message (when given) on standard error, then the exit code.
    bool fail(int code, const char* message = nullptr) const
    {
        // fail always returns false, so checks and steps can return it directly; the optional
        // message is printed before the run ends.
        if (message != nullptr)
            qa::printf(stderr, "%s", message);
        endRun(state.timer, code);
        return false;
    }
    QQuickItem* item(const QString& name) const { return findInWindow(window, name); }
    // Anywhere in the window's object tree, whatever the object's type.
    QObject* object(const char* name) const { return findObject(window, QLatin1String(name)); }
    int page() const { return window.property("page").toInt(); }
    // Sets page to the value the window holds under the named property, so a constant such as
    // pageMouse is looked up on the QML side.
    void showPage(const char* constant) const { window.setProperty("page", window.property(constant)); }
    void call(const char* function) const { invokeQml(&window, function); }
    void callOn(const char* objectName, const char* function) const { invokeQml(object(objectName), function); }
    // As a click on the button would: its handler runs.
    void click(const char* objectName) const { invokeQml(object(objectName), "clicked"); }
    void resize(int width, int height) const { window.resize(width, height); }
    void language(const char* value) const { controller.setLanguage(QLatin1String(value)); }
    void theme(const char* value) const { controller.setTheme(QLatin1String(value)); }
    void feed(const QList<QJsonObject>& messages) const
    {
        // Messages reach handleTrace one by one, in list order.
        for (const QJsonObject& message : messages)
            controller.handleTrace(message);
    }
    QObject* sourcePickerPopup() const
    {
        QObject* picker = object("sourcePicker");
        // Null when the picker is missing; otherwise its popup property, read as an object.
        return picker != nullptr ? picker->property("popup").value<QObject*>() : nullptr;
    }
};

// ---- checks of the frame the previous tick set up ----

bool checkPinnedControls(const Tour& tour)
{
    // Controls may overrun the right or bottom edge by at most 1 pixel. In a 1000-pixel window, a
    // control at x 960 that is 41 wide ends at 1001 and passes; one 42 wide fails.
    const double width = tour.window.width();
    const double height = tour.window.height();
    for (const PinnedControl& pinned : kPinnedControls) {
        const QQuickItem* control = tour.item(QLatin1String(pinned.name));
        if (control == nullptr) {
            qa::printf(stderr, "Missing pinned control: %s\n", pinned.name);
            return tour.fail(8);
        }
        const QRectF r = sceneRect(*control);
        const bool unreachable = r.x() < 0 || r.y() < 0 || r.x() + r.width() > width + 1
            || r.y() + r.height() > height + 1 || r.width() < pinned.minimumWidth || r.height() < kPinnedMinimumHeight;
        if (unreachable) {
            // The frame number is tour.frame - 1 because the window now shows what the previous
            // tick set up.
            qa::printf(stderr, "Unreachable pinned control: %s, frame %d, rect %.1f %.1f %.1f %.1f, window %d %d\n",
                pinned.name, tour.frame - 1, r.x(), r.y(), r.width(), r.height(), tour.window.width(),
                tour.window.height());
            // Saves a picture of the failing layout before ending the run.
            tour.window.grabWindow().save(tour.state.context.filePath(QStringLiteral("failure-layout.png")));
            return tour.fail(8);
        }
    }
    return true;
}

bool checkMappingLayout(const Tour& tour)
{
    const QQuickItem* diagram = tour.item(QStringLiteral("inputDiagram"));
    const QQuickItem* live = tour.item(QStringLiteral("diagramLivePanel"));
    const QQuickItem* editor = tour.item(QStringLiteral("actionEditorCard"));
    const QQuickItem* source = tour.item(QStringLiteral("sourcePicker"));
    // The source picker must exist and be drawn at least DemiBold.
    if (diagram == nullptr || live == nullptr || editor == nullptr || source == nullptr
        || source->property("font").value<QFont>().weight() < kSourceEmphasisWeight)
        return tour.fail(8, "Mapping layout/source emphasis missing\n");
    const QRectF d = sceneRect(*diagram);
    const QRectF l = sceneRect(*live);
    const QRectF e = sceneRect(*editor);
    // Two edges count as aligned when they differ by at most 1 pixel.
    auto near = [](double a, double b) { return std::abs(a - b) <= 1; };
    // The live panel must start at or below the diagram's bottom and share its left and right
    // edges.
    const bool liveUnder = l.y() >= d.y() + d.height() && near(l.x(), d.x()) && near(l.right(), d.right());
    // Narrow windows stack the editor under the live panel along the diagram's edges. Wide ones
    // put it right of the diagram, its top aligned with the diagram and its bottom with the live
    // panel.
    const bool editorPlaced = tour.window.width() < kSideBySideWidth
        ? e.y() >= l.y() + l.height() && near(e.x(), d.x()) && near(e.right(), d.right())
        : e.x() >= d.x() + d.width() && near(e.y(), d.y()) && near(e.bottom(), l.bottom());
    if (liveUnder && editorPlaced)
        return true;
    qa::printf(stderr, "Mapping/live/editor alignment regression frame %d\n", tour.frame - 1);
    return tour.fail(8);
}

bool checkLeftMarker(const Tour& tour)
{
    // Checks frames 50 to 52, after frame 50 wrote mouse_left into the settings for the side
    // hotspots and dpi of both models: the left marker must be the selected one.
    const QQuickItem* left = tour.item(QStringLiteral("mouseMarker_left"));
    if (left == nullptr || !left->property("selected").toBool()
        || left->property("inputId").toString() != QLatin1String("mouse_left"))
        return tour.fail(9, "Left marker selection regression\n");
    // Despite those settings, the side markers must keep reporting mouse_forward and mouse_back
    // and be neither selected nor pulsing, so mouse_left lights up one marker only.
    for (const char* side : {"side_front", "side_rear"}) {
        const QQuickItem* marker = tour.item(QStringLiteral("mouseMarker_") + QLatin1String(side));
        const QString expected = QLatin1String(side).endsWith(QLatin1String("front")) ? QStringLiteral("mouse_forward")
                                                                                        : QStringLiteral("mouse_back");
        if (marker == nullptr || marker->property("inputId").toString() != expected
            || marker->property("selected").toBool() || marker->property("pulsing").toBool())
            return tour.fail(9, "Duplicate marker highlight regression\n");
    }
    return true;
}

bool checkSideMarkers(const Tour& tour)
{
    // Checks frames 54 to 59, where even frames hold mouse_forward and odd ones mouse_back. Tick
    // 55 checks frame 54, so an odd tour.frame expects the front marker to pulse and be selected,
    // and the rear to do neither.
    const bool frontShown = tour.frame % 2 == 1;
    for (const char* side : {"side_front", "side_rear"}) {
        const QQuickItem* marker = tour.item(QStringLiteral("mouseMarker_") + QLatin1String(side));
        const bool expected = qstrcmp(side, "side_front") == 0 ? frontShown : !frontShown;
        if (marker == nullptr || marker->property("pulsing").toBool() != expected
            || marker->property("selected").toBool() != expected)
            return tour.fail(9, "Side marker live/selection regression\n");
    }
    return true;
}

bool checkMousePage(const Tour& tour)
{
    // The dpi and center markers must not appear on page 0 at all.
    if (tour.item(QStringLiteral("mouseMarker_dpi")) != nullptr || tour.item(QStringLiteral("mouseMarker_center")) != nullptr)
        return tour.fail(9, "Hidden hardware-only marker returned\n");
    const QQuickItem* selector = tour.item(QStringLiteral("modelSelector"));
    // The model row must list every controller model and show the controller's selected one.
    if (selector == nullptr || selector->property("count").toInt() != tour.controller.models().size()
        || selector->property("currentIndex").toInt() != tour.controller.selectedIndex())
        return tour.fail(8, "Mouse model row is missing or out of sync\n");
    return true;
}

// Every caption a control may show fits it, and open popups and menus lie inside the window.
bool checkCaptionsAndPopups(const Tour& tour)
{
    // Both judges add to one list, so one failure message names every cut caption and misplaced
    // popup together.
    QJsonArray issues;
    judgeCaptionRoom(*tour.window.contentItem(), issues);
    judgePopupPlaces(tour.window, issues);
    if (issues.isEmpty())
        return true;
    qa::printf(stderr, "Caption cut or popup past the window's edge, frame %d: %s", tour.frame - 1,
        describeIssues(issues).toUtf8().constData());
    return tour.fail(8);
}

// Checks the frame before `tour.frame`; false when the run ended.
bool checkShownFrame(const Tour& tour)
{
    // The picture is taken first but saved only after the pinned controls pass, under the number
    // of the frame it shows.
    const QImage image = tour.window.grabWindow();
    if (!checkPinnedControls(tour))
        return false;
    if (!savePicture(image, tour.state.context.filePath(QStringLiteral("page-%1.png").arg(tour.frame - 1))))
        return tour.fail(5);
    if (!checkCaptionsAndPopups(tour))
        return false;
    const int page = tour.page();
    // The mapping layout is checked only on pages 0 and 1.
    if ((page == 0 || page == 1) && !checkMappingLayout(tour))
        return false;
    // Check ranges are one above the set-up frames they cover: ticks 51 to 53 check what frames 50
    // to 52 set up.
    if (tour.frame >= 51 && tour.frame <= 53 && !checkLeftMarker(tour))
        return false;
    if (tour.frame >= 55 && tour.frame <= 60 && !checkSideMarkers(tour))
        return false;
    // The mouse-page check runs last, and only on page 0.
    return page != 0 || checkMousePage(tour);
}

// ---- set-up steps of the frame table ----

void bindSideHotspotsToLeft()
{
    // Writes bindings/<model>/<hotspot> = mouse_left for two models and three hotspots, six keys
    // in all, into the application's default settings store.
    QSettings settings;
    for (const char* model : {"vorna-c1w", "vorna-c2"}) {
        for (const char* hotspot : {"side_front", "side_rear", "dpi"})
            settings.setValue(QStringLiteral("bindings/%1/%2").arg(QLatin1String(model), QLatin1String(hotspot)),
                QStringLiteral("mouse_left"));
    }
}

bool keyboardFocusStep(const Tour& tour)
{
    // Takes the first item of the forward focus chain, focuses it with the Tab reason, then sends
    // one Tab press; focus must then rest on another item.
    QQuickItem* first = tour.window.contentItem()->nextItemInFocusChain(true);
    if (first == nullptr)
        return tour.fail(8);
    first->forceActiveFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QString(), false, 1);
    QCoreApplication::sendEvent(&tour.window, &tab);
    const QQuickItem* now = tour.window.activeFocusItem();
    if (now == nullptr || now == first)
        return tour.fail(8, "Keyboard focus did not advance\n");
    return true;
}

bool inlineRenameStep(const Tour& tour)
{
    // The name editor of mouse_forward's first rule, the rule seedSession saved with the paste
    // chord and frame 60 selected.
    QQuickItem* editor = tour.item(QStringLiteral("ruleName_mouse_forward#0"));
    if (editor == nullptr)
        return tour.fail(9, "Inline rule name editor missing\n");
    editor->setProperty("text", kRenamed);
    // Emitting editingFinished must be what commits the text, since the check below expects the
    // controller to hold the new name.
    QMetaObject::invokeMethod(editor, "editingFinished");
    // The rename must leave the paste chord as the rule's target.
    if (tour.controller.ruleName() != kRenamed || tour.controller.targetId() != kPasteChord)
        return tour.fail(9, "Inline rename lost its name or changed its action\n");
    // Sets the size for the next frame only once the rename held.
    tour.resize(1600, 950);
    return true;
}

// One row of the frame table: an inclusive frame range and the set-up to run for each frame in it;
// false from setUp means the run has ended.
struct FrameBlock {
    int first;
    int last;
    bool (*setUp)(const Tour& tour);
};

// In ascending frame order, except the keyboard-focus step, which follows frame 32's first block
// at the very end. Each block runs when the frame lies in its range; false ends the tick.
const FrameBlock kFrameBlocks[] = {
    {0, 0, [](const Tour& t) { return t.showPage("pageMouse"), true; }},
    {1, 1, [](const Tour& t) { return t.showPage("pageKeyboard"), true; }},
    {2, 3, [](const Tour& t) { return t.showPage("pageProfiles"), true; }},
    {4, 4, [](const Tour& t) { return t.showPage("pageMacros"), true; }},
    {5, 5, [](const Tour& t) { return t.showPage("pageDiagnostics"), true; }},
    {6, 6, [](const Tour& t) { return t.showPage("pageSettings"), true; }},
    {7, 7,
        [](const Tour& t) {
            t.language("en");
            t.theme("dark");
            t.showPage("pageMacros");
            return true;
        }},
    {8, 8,
        [](const Tour& t) {
            t.resize(1100, 750);
            t.showPage("pageMouse");
            return true;
        }},
    {9, 9,
        [](const Tour& t) {
            t.theme("light");
            t.showPage("pageProfiles");
            return true;
        }},
    {10, 10,
        [](const Tour& t) {
            t.showPage("pageMouse");
            t.call("showCustomChord");
            return true;
        }},
    {11, 11,
        [](const Tour& t) {
            // Frame 11 also lies in the 11 to 17 block below, which runs after this one on the
            // same tick.
            t.call("closeCustomChord");
            t.resize(1380, 960);
            t.language("ru");
            t.theme("dark");
            t.window.setProperty("demoInput", true);
            return true;
        }},
    {11, 17,
        [](const Tour& t) {
            // Each of frames 11 to 17 starts from cleared live state and feeds that frame's
            // mapping fixture; only frame 12 shows the keyboard page.
            t.showPage(t.frame == 12 ? "pageKeyboard" : "pageMouse");
            t.controller.clearLive();
            t.feed(mappingFixture(t.frame));
            // Frame 17 switches to the narrow English view after its feed.
            if (t.frame == 17) {
                t.resize(1100, 750);
                t.language("en");
            }
            return true;
        }},
    {18, 18,
        [](const Tour& t) {
            t.resize(1100, 750);
            t.language("ru");
            t.controller.saveAction(-1, QStringLiteral("text"), QStringLiteral("Приветствие"),
                QStringLiteral("Добрый день!\nHello from Vorna."), QString(), false);
            t.call("showCustomAction");
            return true;
        }},
    {19, 19,
        [](const Tour& t) {
            t.call("closeCustomAction");
            t.language("en");
            t.controller.saveAction(-1, QStringLiteral("application"), QStringLiteral("Open editor"),
                QStringLiteral("C:/Windows/notepad.exe"), QString(), false);
            t.call("showCustomAction");
            return true;
        }},
    {20, 20,
        [](const Tour& t) {
            t.call("closeCustomAction");
            t.resize(1000, 680);
            t.call("showProfileConditions");
            return true;
        }},
    {21, 21,
        [](const Tour& t) {
            t.resize(1380, 960);
            t.language("ru");
            t.theme("light");
            return true;
        }},
    {22, 22, [](const Tour& t) { return t.call("showRunningPickerDemo"), true; }},
    {23, 23,
        [](const Tour& t) {
            t.call("closeRunningPicker");
            t.theme("dark");
            t.showPage("pageMacros");
            // A second macro made of one step each of the chord, command, move, layer and profile
            // kinds.
            t.controller.editMacro(-1);
            t.controller.addMacroStep(QStringLiteral("chord"), kCopyChord, 30);
            t.controller.addMacroStep(QStringLiteral("command"), QStringLiteral("action:1"), 0);
            t.controller.addMacroStep(QStringLiteral("move"), QStringLiteral("20,-10"), 100);
            t.controller.addMacroStep(QStringLiteral("layer"), QStringLiteral("layer:2"), 0);
            t.controller.addMacroStep(QStringLiteral("profile"), QStringLiteral("next"), 0);
            t.controller.saveMacro();
            return true;
        }},
    {24, 24,
        [](const Tour& t) {
            t.resize(1000, 680);
            t.language("en");
            t.call("showMacroMovementDemo");
            return true;
        }},
    {25, 25,
        [](const Tour& t) {
            t.language("ru");
            t.controller.selectRule(QStringLiteral("mouse_back"));
            t.controller.setTargetId(kCopyChord);
            // The trigger editor is shown on three frames, with hold-tap, double and chord
            // triggers; each later frame first closes the editor the previous one opened.
            t.controller.configureTrigger(QStringLiteral("holdTap"), 500, QStringLiteral("unchanged"), {});
            t.call("showTriggerEditor");
            return true;
        }},
    {26, 26,
        [](const Tour& t) {
            t.call("closeTriggerEditor");
            t.language("en");
            t.controller.configureTrigger(QStringLiteral("double"), 300, QStringLiteral("action:1"), {});
            t.call("showTriggerEditor");
            return true;
        }},
    {27, 27,
        [](const Tour& t) {
            t.call("closeTriggerEditor");
            t.resize(1380, 960);
            t.language("ru");
            t.theme("light");
            t.controller.configureTrigger(QStringLiteral("chord"), 700, QString(),
                {QStringLiteral("mouse_middle"), QStringLiteral("key_162")});
            t.call("showTriggerEditor");
            return true;
        }},
    {28, 28,
        [](const Tour& t) {
            t.call("closeTriggerEditor");
            t.resize(1000, 680);
            t.theme("dark");
            // Changes two values on a copy of the controller's motion and saves it before the
            // editor opens.
            QVariantMap motion = t.controller.motion();
            motion.insert(QStringLiteral("wheelVertical"), 150);
            motion.insert(QStringLiteral("invertHorizontal"), true);
            t.controller.saveMotion(motion, false);
            t.call("showMotionEditor");
            return true;
        }},
    {29, 29,
        [](const Tour& t) {
            t.call("closeMotionEditor");
            t.language("en");
            t.call("showCursorEditor");
            return true;
        }},
    {30, 30,
        [](const Tour& t) {
            t.call("closeMotionEditor");
            t.language("ru");
            t.controller.clearLive();
            // The fixture is built from the motion saved at frame 28.
            t.feed(motionFixture(t.controller.motion()));
            return true;
        }},
    {31, 31,
        [](const Tour& t) {
            t.resize(1000, 680);
            t.theme("dark");
            t.showPage("pageMouse");
            t.call("scrollBodyStart");
            return true;
        }},
    {32, 32, [](const Tour& t) { return t.call("scrollBodyEnd"), true; }},
    {33, 33,
        [](const Tour& t) {
            t.showPage("pageKeyboard");
            t.theme("contrast");
            return true;
        }},
    {34, 34,
        [](const Tour& t) {
            t.resize(1000, 680);
            t.theme("light");
            t.language("en");
            t.showPage("pageMouse");
            return true;
        }},
    {35, 35,
        [](const Tour& t) {
            t.resize(1280, 720);
            t.theme("system");
            t.showPage("pageKeyboard");
            return true;
        }},
    {36, 36,
        [](const Tour& t) {
            t.resize(1366, 768);
            t.theme("dark");
            t.language("ru");
            t.showPage("pageMouse");
            return true;
        }},
    {37, 37,
        [](const Tour& t) {
            t.resize(1000, 680);
            t.showPage("pageProfiles");
            return true;
        }},
    {38, 38,
        [](const Tour& t) {
            t.showPage("pageMacros");
            t.call("showMacroMovementDemo");
            // A step's menu, opened by the button near the window's right edge.
            t.click("macroStepActions_0");
            return true;
        }},
    {39, 39,
        [](const Tour& t) {
            // Closes the step menu frame 38 opened before the next dialog appears.
            t.callOn("macroStepMenu_0", "close");
            t.call("showMotionEditor");
            return true;
        }},
    {40, 40,
        [](const Tour& t) {
            t.call("closeMotionEditor");
            t.call("showCustomAction");
            return true;
        }},
    {41, 41,
        [](const Tour& t) {
            t.call("closeCustomAction");
            t.call("showTriggerEditor");
            return true;
        }},
    {42, 42,
        [](const Tour& t) {
            t.call("closeTriggerEditor");
            t.theme("contrast");
            t.showPage("pageSettings");
            return true;
        }},
    {43, 49,
        [](const Tour& t) {
            t.resize(1380, 960);
            t.theme("dark");
            t.language("ru");
            t.showPage("pageKeyboard");
            t.controller.clearLive();
            // Frame 43 shows the keyboard page with live state cleared and nothing fed; frames 44
            // to 49 each feed their own fixture.
            if (t.frame >= 44)
                t.feed(keyboardFixture(t.frame));
            return true;
        }},
    {50, 50,
        [](const Tour& t) {
            // Writes the side-hotspot bindings that the left-marker check of frames 50 to 52 must
            // not follow.
            bindSideHotspotsToLeft();
            t.controller.clearLive();
            t.controller.setSelectedIndex(3);
            t.controller.selectRule(QStringLiteral("mouse_left"));
            t.showPage("pageMouse");
            t.controller.selectRule(QStringLiteral("mouse_left"));
            return true;
        }},
    {51, 51, [](const Tour& t) { return t.controller.handleTrace(heldButtonFixture(QStringLiteral("mouse_left"))), true; }},
    {52, 52, [](const Tour& t) { return t.controller.setSelectedIndex(4), true; }},
    {53, 53,
        [](const Tour& t) {
            QObject* confirm = t.object("bindingConfirm");
            if (confirm == nullptr)
                return t.fail(9);
            // The confirmation previews mouse_forward while model 4 is selected.
            confirm->setProperty("previewInput", QStringLiteral("mouse_forward"));
            invokeQml(confirm, "open");
            return true;
        }},
    {54, 54,
        [](const Tour& t) {
            t.callOn("bindingConfirm", "close");
            // Frame 54 also runs the 54 to 59 block after this one, so the side-marker frames
            // start from profile 0 and layer 0.
            t.controller.setProfileIndex(0);
            t.controller.setLayerIndex(0);
            return true;
        }},
    {54, 59,
        [](const Tour& t) {
            // Pairs of frames share a model: 54 and 55 show model 3, 56 and 57 model 4, 58 and 59
            // model 5; even frames hold mouse_forward, odd ones mouse_back.
            t.controller.setSelectedIndex(3 + (t.frame - 54) / 2);
            t.controller.clearLive();
            const QString button = t.frame % 2 == 0 ? QStringLiteral("mouse_forward") : QStringLiteral("mouse_back");
            t.controller.selectRule(button);
            t.controller.handleTrace(heldButtonFixture(button));
            return true;
        }},
    {60, 60,
        [](const Tour& t) {
            t.controller.clearLive();
            t.controller.setSelectedIndex(4);
            t.controller.selectRule(QStringLiteral("mouse_forward"));
            t.resize(1380, 1400);
            t.call("scrollBodyStart");
            return true;
        }},
    {61, 61, inlineRenameStep},
    {62, 62,
        [](const Tour& t) {
            t.resize(1000, 680);
            t.controller.setSelectedIndex(0);
            // The header's status explanation and theme menu in the narrow window.
            t.click("statusInformation");
            return true;
        }},
    {63, 63,
        [](const Tour& t) {
            t.callOn("statusPopup", "close");
            t.controller.setSelectedIndex(2);
            t.click("quickThemeAction");
            return true;
        }},
    {64, 64,
        [](const Tour& t) {
            t.callOn("quickThemeMenu", "close");
            t.resize(1380, 960);
            t.controller.setSelectedIndex(4);
            invokeQml(t.sourcePickerPopup(), "open");
            return true;
        }},
    {65, 65,
        [](const Tour& t) {
            invokeQml(t.sourcePickerPopup(), "close");
            // Selects the last model in the controller's list.
            t.controller.setSelectedIndex(int(t.controller.models().size()) - 1);
            t.controller.clearLive();
            t.window.setProperty("advancedMapping", false);
            return true;
        }},
    {66, 66, [](const Tour& t) { return t.callOn("mouseCapabilities", "open"), true; }},
    {67, 67,
        [](const Tour& t) {
            t.callOn("mouseCapabilities", "close");
            t.callOn("shortcutRecorder", "open");
            return true;
        }},
    {68, 68,
        [](const Tour& t) {
            t.callOn("shortcutRecorder", "close");
            // The recorder is reopened in the narrow window; handOver closes it before the mouse
            // verification.
            t.resize(1000, 680);
            t.callOn("shortcutRecorder", "open");
            return true;
        }},
    {32, 32, keyboardFocusStep},
};

void handOver(const Tour& tour)
{
    // Stops the timer first, so no further tick runs the tour while the mouse verification takes
    // over.
    tour.state.timer->stop();
    tour.callOn("shortcutRecorder", "close");
    runMouseVerification(tour.state.context);
}

} // namespace

void runUiVerification(const TourState& state)
{
    const Tour tour{state, *state.context.window, *state.context.controller, *state.frame};
    // Frame 0 has no earlier frame to check.
    if (tour.frame >= 1) {
        if (!checkShownFrame(tour))
            return;
        // The handover comes only after the frame on screen has passed its checks, so the last
        // frame is never skipped.
        if (tour.frame >= stageFrameCount(kLegacyFrameCount)) {
            handOver(tour);
            return;
        }
    }
    // Logs the frame, page and window size as they are before this tick's set-up.
    traceLayoutPhase(state.context.folder,
        QStringLiteral("legacy frame=%1 page=%2 %3x%4")
            .arg(tour.frame)
            .arg(tour.page())
            .arg(tour.window.width())
            .arg(tour.window.height()),
        false);
    // Every block whose range holds the frame runs, in table order, so the overlapping blocks at
    // frames 11, 32 and 54 run one after another.
    for (const FrameBlock& block : kFrameBlocks) {
        if (tour.frame >= block.first && tour.frame <= block.last && !block.setUp(tour))
            return;
    }
    *state.frame = tour.frame + 1;
    // Reached only when every set-up block succeeded, after the counter moved on to the next
    // frame.
    restartSettleTime(state.timer);
}

} // namespace qa
