/*
 * Runs the mouse page screenshot matrix: one frame per language, theme, window size and model,
 * plus two frames that show a long action name. runMouseVerification builds the frame list,
 * prepares the first frame and starts a timer whose handler is built from the state. Because
 * frames, index, records and failures are held by shared pointers, every copy of the state sees
 * the same progress. captureMouseMatrix grabs and judges the current frame, appends a record, and
 * then either prepares the next frame or, after the last one, writes the report and hands over to
 * the page matrix through preparePageFixture.
 */
#include "qa/mouse_matrix.h"

#include "app/app_controller.h"
#include "qa/capture_modes.h"
#include "qa/layout_checks.h"
#include "qa/page_matrix.h"
#include "qa/seeded_regression.h"
#include "qa/stage_limit.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace qa {

namespace {

constexpr int kMouseIntervalMs = 350;
// Frames for this model index exist only when the catalog has more than kLongActionModel models;
// see buildMouseFrames.
constexpr int kLongActionModel = 5;
// checkLongAction requires the side-front caption to be strictly taller than this item height.
constexpr double kMinimumLongCaptionHeight = 64;

struct SizeChoice {
    int width;
    int height;
};
// Each normal frame is taken at both sizes, larger first. The two long-action frames use one size
// each.
constexpr SizeChoice kMouseSizes[] = {{1380, 960}, {1000, 680}};
constexpr const char* kLanguages[] = {"ru", "en"};
constexpr const char* kThemes[] = {"dark", "light"};

struct BoundedControl {
    const char* name;
    double minimumWidth;
};
// Each name is looked up and passed to checkControlBounds with its minimum width. navigation_0 to
// navigation_5 are the six navigation entries.
constexpr BoundedControl kMouseControls[] = {{"applyAction", 40}, {"quickThemeAction", 32}, {"navigation_0", 40},
    {"navigation_1", 40}, {"navigation_2", 40}, {"navigation_3", 40}, {"navigation_4", 40}, {"navigation_5", 40}};

// An index out of range, or a map without "id", yields an empty string rather than failing, so the
// caller can still compare the result.
QString modelId(const QVariantList& models, int index)
{
    return models.value(index).toMap().value(QStringLiteral("id")).toString();
}

// The frame passes only when both named items exist, the leader text reads exactly "M5 · "
// followed by kLongActionName, and the caption is taller than kMinimumLongCaptionHeight. Any other
// outcome, including a missing item, adds one issue.
void checkLongAction(const QQuickWindow& window, QJsonArray& issues)
{
    const QString expected = QString::fromUtf8(kLongActionName);
    const QQuickItem* text = findInWindow(window, QStringLiteral("mouseLeaderText_side_front"));
    const QQuickItem* caption = findInWindow(window, QStringLiteral("mouseLeader_side_front"));
    if (text != nullptr && caption != nullptr && text->property("text").toString() == QStringLiteral("M5 · ") + expected
        && caption->height() > kMinimumLongCaptionHeight)
        return;
    issues.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("long-action-fixture-not-visible")},
        {QStringLiteral("expectedName"), expected}});
}

// Writes the mouse report and then starts the page matrix, passing the number of mouse failures so
// the final verdict counts them. If the write fails, the run exits with 5 and the page matrix
// never starts.
void writeMouseReport(const MouseMatrixState& state)
{
    const QJsonObject report{{QStringLiteral("scope"), QLatin1String(kVerifyScope)},
        {QStringLiteral("legacyScreenshotCount"), kLegacyFrameCount},
        {QStringLiteral("matrixScreenshotCount"), state.records->size()},
        {QStringLiteral("normalMatrixScreenshotCount"), kNormalMouseFrameCount},
        {QStringLiteral("longActionScreenshotCount"), kLongActionFrameCount},
        {QStringLiteral("qmlWarnings"), *state.context.warningsSeen}, {QStringLiteral("frames"), *state.records},
        {QStringLiteral("failures"), *state.failures}};
    if (!writeJsonReport(state.context.filePath(QLatin1String(kMouseReportName)), report)) {
        QCoreApplication::exit(5);
        return;
    }
    preparePageFixture(state.context, int(state.failures->size()));
}

} // namespace

// Frames are ordered by language, theme, size and then model, so consecutive frames differ only in
// model. With 7 models there are 2 × 2 × 2 × 7 = 56 normal frames plus 2 long-action frames, 58 in
// all. With 5 or fewer models no long-action frames are added.
QList<MouseFrame> buildMouseFrames(int modelCount)
{
    QList<MouseFrame> frames;
    for (const char* language : kLanguages) {
        for (const char* theme : kThemes) {
            for (const SizeChoice& size : kMouseSizes) {
                for (int model = 0; model < modelCount; ++model)
                    frames.append({model, QLatin1String(language), QLatin1String(theme), size.width, size.height, false});
            }
        }
    }
    if (modelCount > kLongActionModel) {
        frames.append({kLongActionModel, QStringLiteral("ru"), QStringLiteral("dark"), 1380, 960, true});
        frames.append({kLongActionModel, QStringLiteral("ru"), QStringLiteral("light"), 1000, 680, true});
    }
    return frames;
}

// Example: model id "x", ru, light, 1000x680 gives mouse-x-ru-light-1000x680.png. A long-action
// frame adds "-long-action" before the extension.
QString mouseFrameFileName(const QString& modelId, const MouseFrame& frame)
{
    return QStringLiteral("mouse-%1-%2-%3-%4x%5%6.png")
        .arg(modelId, frame.language, frame.theme)
        .arg(frame.width)
        .arg(frame.height)
        .arg(frame.longActionFixture ? QStringLiteral("-long-action") : QString());
}

// The frame list built from the model count goes through stageFrames before use, and the timer is
// parented to the application.
void runMouseVerification(const VerifyContext& context)
{
    const QVariantList models = context.controller->models();
    MouseMatrixState state{context, std::make_shared<QList<MouseFrame>>(stageFrames(buildMouseFrames(int(models.size())))),
        std::make_shared<int>(0), std::make_shared<QJsonArray>(), std::make_shared<QJsonArray>(), nullptr};
    state.timer = new QTimer(context.application);
    state.timer->setInterval(kMouseIntervalMs);
    // A catalog without models has nothing to show: that is a fixture that cannot be prepared.
    if (state.frames->isEmpty()
        || !prepareMouseFixture(*context.window, *context.controller, state.frames->constFirst(), context.folder)) {
        QCoreApplication::exit(8);
        return;
    }
    QObject::connect(state.timer, &QTimer::timeout, context.application, mouseMatrixTick{state});
    state.timer->start();
}

// Judges the frame that the previous step prepared. The file name and the record use the model
// actually selected in the controller, not the one the frame asked for. A wrong selection
// therefore shows up both in the name and as an unexpected-model issue.
void captureMouseMatrix(const MouseMatrixState& state)
{
    QQuickWindow& window = *state.context.window;
    AppController& controller = *state.context.controller;
    const MouseFrame& frame = state.frames->at(*state.index);
    const QVariantList models = controller.models();
    const QString actual = modelId(models, controller.selectedIndex());
    const QString image = mouseFrameFileName(actual, frame);

    // Applied before the grab so that the screenshot and every check below see the same scene.
    applySeededLayoutRegression(window);
    // If the picture cannot be saved, the run ends with 5 and no record is written for this frame.
    if (!savePicture(window.grabWindow(), state.context.filePath(image))) {
        endRun(state.timer, 5);
        return;
    }

    QJsonArray issues;
    QJsonArray leaders;
    int checkedText = 0;
    const QString expected = modelId(models, frame.modelIndex);
    // A different selected index or a different id each adds one unexpected-model issue, carrying
    // both ids.
    if (controller.selectedIndex() != frame.modelIndex || actual != expected) {
        issues.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("unexpected-model")},
            {QStringLiteral("actual"), actual}, {QStringLiteral("expected"), expected}});
    }
    for (const BoundedControl& control : kMouseControls)
        checkControlBounds(window, QLatin1String(control.name), control.minimumWidth, issues);
    checkModelSelector(window, controller, issues);
    checkMouseDiagram(window, controller, leaders, issues);
    if (frame.longActionFixture)
        checkLongAction(window, issues);
    checkSavePanel(window, issues);
    // checkedText counts the text items examined across the whole content tree.
    checkTextFits(window.contentItem(), window, issues, checkedText);

    state.records->append(QJsonObject{{QStringLiteral("image"), image}, {QStringLiteral("model"), actual},
        {QStringLiteral("language"), frame.language}, {QStringLiteral("theme"), frame.theme},
        {QStringLiteral("longActionFixture"), frame.longActionFixture},
        {QStringLiteral("width"), window.geometry().width()}, {QStringLiteral("height"), window.geometry().height()},
        {QStringLiteral("devicePixelRatio"), window.devicePixelRatio()},
        {QStringLiteral("mouseImageGeometry"), measurePictureStage(window)},
        {QStringLiteral("connected"), controller.connected()}, {QStringLiteral("active"), controller.active()},
        {QStringLiteral("checkedTextElements"), checkedText}, {QStringLiteral("leaders"), leaders},
        {QStringLiteral("failures"), issues}});
    // Each issue is also copied into the run-wide failure list, tagged with its image. The report
    // therefore lists failures both per frame and as one flat list.
    for (const QJsonValue& found : std::as_const(issues))
        state.failures->append(QJsonObject{{QStringLiteral("image"), image}, {QStringLiteral("issue"), found}});

    *state.index += 1;
    // The next frame is prepared now, and restartSettleTime delays the next capture. If a fixture
    // cannot be prepared, the run ends with 8.
    if (*state.index < state.frames->size()) {
        if (!prepareMouseFixture(window, controller, state.frames->at(*state.index), state.context.folder))
            endRun(state.timer, 8);
        else
            restartSettleTime(state.timer);
        return;
    }
    // The timer stops before the report is written, so no later tick reads an index past the end.
    state.timer->stop();
    writeMouseReport(state);
}

} // namespace qa
