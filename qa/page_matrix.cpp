/*
 * Runs the settings-page screenshot matrix that follows the mouse matrix, and gives the final
 * verdict. preparePageFixture seeds a saved rule and a three-step macro, checks the controller
 * stays disconnected, inactive and not recording, builds the frames and starts a timer. Each tick
 * through runPageMatrixTick captures and judges the current frame with capturePageMatrix, then
 * moves the window to the next frame with setPageState. After the last frame, writePageLayout
 * writes the report, closes the window and exits with a code that ranks QML warnings above layout
 * issues. Shared pointers in PageMatrixState keep the timer handler and this code on the same
 * index and arrays.
 */
#include "qa/page_matrix.h"

#include "app/app_controller.h"
#include "qa/capture_modes.h"
#include "qa/layout_checks.h"
#include "qa/layout_trace.h"
#include "qa/page_layout_checks.h"
#include "qa/scene_checks.h"
#include "qa/stage_limit.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

namespace qa {

namespace {

constexpr int kPageIntervalMs = 350;
// Delay after a page switch before settlePageScroll scrolls a details frame to its end.
constexpr int kSettleMs = 80;

struct PageRow {
    const char* pageProperty;
    const char* page;
    bool details;
};
// Macros and diagnostics appear twice: once as opened and once with details. In the details frame
// the page is scrolled to its end, and on diagnostics the technical toggle is checked.
constexpr PageRow kPageRows[] = {{"pageKeyboard", "keyboard", false}, {"pageProfiles", "profiles", false},
    {"pageMacros", "macros", false}, {"pageDiagnostics", "diagnostics", false}, {"pageSettings", "settings", false},
    {"pageMacros", "macros", true}, {"pageDiagnostics", "diagnostics", true}};

struct PageControls {
    const char* page;
    QList<const char*> names;
};
// Any page not named here gets the last list (the settings page).
const PageControls kPageControls[] = {
    {"keyboard",
        {"inputDiagram", "showNumpad", "keyboardDiagramInfo", "actionEditorCard", "rulesList", "saveRuleAction",
            "keyboardAssigned_key_65"}},
    {"profiles",
        {"profileIdentityCard", "profileConditionsCard", "profileLayersCard", "profileTemplatesCard",
            "profileTransferCard", "duplicateProfileAction", "deleteProfileAction", "exportScope"}},
    {"macros",
        {"macroLibraryList", "newMacroAction", "macroNameEdit", "macroTimeline", "macroStepsList", "macroStepRow_0",
            "macroStepRow_1", "macroStepRow_2", "recordAction", "macroPreviewAction"}},
    {"diagnostics",
        {"diagnosticsCopyReport", "diagnosticsReportProblem", "diagnosticLivePanel", "diagnosticsTechnicalToggle"}},
    {"settings",
        {"themePicker", "languagePicker", "startupToggle", "settingsCopyReport", "settingsReportProblem",
            "aboutQuitAction", "thirdPartyNoticesAction"}},
};

// Pages are matched by string content, not by pointer. An unknown page falls back to the last
// entry, so that entry must stay the settings page.
const QList<const char*>& controlsOf(const char* page)
{
    for (const PageControls& entry : kPageControls) {
        if (qstrcmp(entry.page, page) == 0)
            return entry.names;
    }
    return std::end(kPageControls)[-1].names;
}

// The fixture, every setPageState and every capture require this state.
bool isolated(const AppController& controller)
{
    return !controller.connected() && !controller.active() && !controller.recording();
}

// Exit code 8 is the same one used by every other page fixture step that cannot be prepared.
void failFixture()
{
    qa::printf(stderr, "Page design fixture could not prepare isolated keyboard/macro state\n");
    QCoreApplication::exit(8);
}

} // namespace

// Frames are ordered by language, theme, size and then page row: 2 × 2 × 2 × 7 = 56 frames before
// stageFrames.
QList<PageFrame> buildPageFrames()
{
    struct SizeChoice {
        int width;
        int height;
    };
    QList<PageFrame> frames;
    for (const char* language : {"ru", "en"}) {
        for (const char* theme : {"dark", "light"}) {
            for (const SizeChoice size : {SizeChoice{1380, 960}, SizeChoice{1000, 680}}) {
                for (const PageRow& row : kPageRows) {
                    frames.append({row.pageProperty, row.page, QLatin1String(language), QLatin1String(theme), size.width,
                        size.height, row.details});
                }
            }
        }
    }
    return frames;
}

// Example: macros, en, dark, 1380x960 with details gives page-macros-en-dark-1380x960-details.png.
QString pageFrameFileName(const PageFrame& frame)
{
    return QStringLiteral("page-%1-%2-%3-%4x%5%6.png")
        .arg(QLatin1String(frame.page), frame.language, frame.theme)
        .arg(frame.width)
        .arg(frame.height)
        .arg(frame.details ? QStringLiteral("-details") : QString());
}

// Refuses to seed anything unless the controller is already disconnected, inactive and not
// recording. Each failure below prints one line to stderr and exits with 8.
void preparePageFixture(const VerifyContext& context, int mouseIssues)
{
    AppController& controller = *context.controller;
    if (controller.connected() || controller.active() || controller.recording()) {
        failFixture();
        return;
    }
    // Seeds the keyboard page: profile 0, layer 0, and rule key_65 retargeted to key_67 under a
    // fixed name. If the save fails, the run ends.
    controller.setProfileIndex(0);
    controller.setLayerIndex(0);
    controller.selectRule(QStringLiteral("key_65"));
    controller.setTargetId(QStringLiteral("key_67"));
    controller.setRuleName(QStringLiteral("Проверка точки назначения"));
    if (!controller.saveRule()) {
        failFixture();
        return;
    }
    // Index -1 opens a new macro. setProperty returns false when macroName is not a declared
    // property it can write, and that ends the run.
    controller.editMacro(-1);
    if (!controller.setProperty("macroName", QStringLiteral("QA layout macro"))) {
        failFixture();
        return;
    }
    // Two taps of 40 and one wait of 80. The check below requires exactly three steps after
    // saving, and also requires the controller to be still disconnected and inactive.
    controller.addMacroStep(QStringLiteral("tap"), QStringLiteral("key_65"), 40);
    controller.addMacroStep(QStringLiteral("tap"), QStringLiteral("key_66"), 40);
    controller.addMacroStep(QStringLiteral("wait"), QString(), 80);
    controller.saveMacro();
    if (controller.macroSteps().size() != 3 || controller.connected() || controller.active()) {
        failFixture();
        return;
    }

    PageMatrixState state{context, mouseIssues, std::make_shared<QList<PageFrame>>(stageFrames(buildPageFrames())),
        std::make_shared<int>(0), std::make_shared<QJsonArray>(), std::make_shared<QJsonArray>(), nullptr};
    state.timer = new QTimer(context.application);
    state.timer->setInterval(kPageIntervalMs);
    // The first frame is set up here, and each later frame is set up after the capture before it.
    if (!setPageState(*context.window, controller, state.frames->constFirst(), context.folder)) {
        QCoreApplication::exit(8);
        return;
    }
    QObject::connect(state.timer, &QTimer::timeout, context.application, pageMatrixTick{state});
    state.timer->start();
}

// Resets the window's editing state and switches the page by copying the window property named by
// the row, such as pageMacros, into page. It then resizes the window and scrolls to the top. The
// technical toggle is set only when that item exists. The return value reports isolation, not
// whether the page switch worked.
bool setPageState(QQuickWindow& window, AppController& controller, const PageFrame& frame, const QString& folder)
{
    traceLayoutPhase(folder,
        QStringLiteral("page=%1 %2/%3 %4x%5 details=%6")
            .arg(QLatin1String(frame.page), frame.language, frame.theme)
            .arg(frame.width)
            .arg(frame.height)
            .arg(frame.details ? 1 : 0),
        false);
    controller.setLanguage(frame.language);
    controller.setTheme(frame.theme);
    controller.clearLive();
    window.setProperty("advancedMapping", false);
    window.setProperty("editingStep", -1);
    window.setProperty("page", window.property(frame.pageProperty));
    window.resize(frame.width, frame.height);
    invokeQml(&window, "scrollBodyStart");
    if (QQuickItem* toggle = findInWindow(window, QStringLiteral("diagnosticsTechnicalToggle")))
        toggle->setProperty("checked", frame.details);
    // Scrolling a details frame to its end is deferred by kSettleMs. With the window as context
    // object, the call is dropped if the window is gone, and the frame is captured by value.
    QTimer::singleShot(kSettleMs, &window, [window = &window, frame] { settlePageScroll(*window, frame); });
    return isolated(controller);
}

void settlePageScroll(QQuickWindow& window, const PageFrame& frame)
{
    if (!frame.details)
        return;
    // Diagnostics scrolls its page body to the end. Every other details page scrolls the macro
    // viewport's content instead.
    if (qstrcmp(frame.page, "diagnostics") == 0) {
        invokeQml(&window, "scrollBodyEnd");
        return;
    }
    const QQuickItem* viewport = findInWindow(window, QStringLiteral("macroViewport"));
    if (viewport == nullptr)
        return;
    QObject* content = viewport->property("contentItem").value<QObject*>();
    if (content == nullptr)
        return;
    const double height = content->property("height").toDouble();
    // Scrolls to the last screen: a contentHeight of 900 in a view 600 high gives a contentY of
    // 300. Content shorter than the view stays at 0.
    content->setProperty("contentY", std::max(0.0, content->property("contentHeight").toDouble() - height));
}

// Returns false only when the picture cannot be saved. Every judged problem becomes an issue, and
// the function still returns true.
bool capturePageMatrix(QQuickWindow& window, AppController& controller, const PageFrame& frame, const QString& folder,
    QJsonArray& records, QJsonArray& failures)
{
    const QString image = pageFrameFileName(frame);
    if (!savePicture(window.grabWindow(), QDir(folder).filePath(image)))
        return false;

    QJsonArray controls;
    QJsonArray issues;
    int checkedText = 0;
    int checkedIcons = 0;
    if (!isolated(controller))
        issues.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("non-isolated-page-state")}});
    // The six navigation entries, navigation_0 to navigation_5, are checked on every page along
    // with the page's own controls.
    for (int i = 0; i < 6; ++i)
        checkPageControlBounds(window, QStringLiteral("navigation_") + QString::number(i), controls, issues);
    for (const char* name : controlsOf(frame.page))
        checkPageControlBounds(window, QLatin1String(name), controls, issues);
    checkControlsInCards(window.contentItem(), issues);
    judgeBandsBelowBars(window, issues);
    judgeCaptionRoom(*window.contentItem(), issues);
    judgePopupPlaces(window, issues);
    checkLabelClipping(window.contentItem(), issues, checkedText);
    checkIconAccessibility(window.contentItem(), issues, checkedIcons);

    records.append(QJsonObject{{QStringLiteral("image"), image}, {QStringLiteral("page"), QLatin1String(frame.page)},
        {QStringLiteral("language"), frame.language}, {QStringLiteral("theme"), frame.theme},
        {QStringLiteral("details"), frame.details}, {QStringLiteral("width"), window.geometry().width()},
        {QStringLiteral("height"), window.geometry().height()},
        {QStringLiteral("devicePixelRatio"), window.devicePixelRatio()},
        {QStringLiteral("connected"), controller.connected()}, {QStringLiteral("active"), controller.active()},
        {QStringLiteral("checkedTextElements"), checkedText}, {QStringLiteral("checkedIconNames"), checkedIcons},
        {QStringLiteral("controls"), controls}, {QStringLiteral("failures"), issues}});
    for (const QJsonValue& found : std::as_const(issues))
        failures.append(QJsonObject{{QStringLiteral("image"), image}, {QStringLiteral("issue"), found}});
    return true;
}

// A failed save ends the run with 5 and a failed setup of the next frame with 8. Otherwise
// restartSettleTime gives the new frame time before the next tick.
void runPageMatrixTick(const PageMatrixState& state)
{
    QQuickWindow& window = *state.context.window;
    AppController& controller = *state.context.controller;
    if (!capturePageMatrix(window, controller, state.frames->at(*state.index), state.context.folder, *state.records,
            *state.failures)) {
        endRun(state.timer, 5);
        return;
    }
    *state.index += 1;
    if (*state.index >= state.frames->size()) {
        state.timer->stop();
        writePageLayout(window, state.context.folder, *state.records, *state.failures, *state.context.warningsSeen,
            state.mouseIssues);
        return;
    }
    if (!setPageState(window, controller, state.frames->at(*state.index), state.context.folder))
        endRun(state.timer, 8);
    else
        restartSettleTime(state.timer);
}

// Writes the report, then closes the window through the QML method keepWorkingAndClose. The run
// fails with 9 if that method cannot be invoked or leaves the window visible.
void writePageLayout(QQuickWindow& window, const QString& folder, const QJsonArray& records, const QJsonArray& failures,
    bool warningsSeen, int mouseIssues)
{
    const QJsonObject report{{QStringLiteral("scope"), QLatin1String(kVerifyScope)},
        {QStringLiteral("legacyScreenshotCount"), kLegacyFrameCount},
        {QStringLiteral("mouseScreenshotCount"), kMouseFrameCount},
        {QStringLiteral("normalPageScreenshotCount"), kNormalPageFrameCount},
        {QStringLiteral("pageScreenshotCount"), records.size()}, {QStringLiteral("mouseFailures"), mouseIssues},
        {QStringLiteral("qmlWarnings"), warningsSeen}, {QStringLiteral("frames"), records},
        {QStringLiteral("failures"), failures}};
    if (!writeJsonReport(QDir(folder).filePath(QLatin1String(kPageReportName)), report)) {
        QCoreApplication::exit(5);
        return;
    }
    // Closing the last window would otherwise end the event loop with 0 before the verdict.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!QMetaObject::invokeMethod(&window, "keepWorkingAndClose") || window.isVisible()) {
        QCoreApplication::exit(9);
        return;
    }
    printVerificationSummary(stdout, int(records.size()), mouseIssues, int(failures.size()), warningsSeen);
    // Verdict order: QML warnings give 6 even when layout issues exist too, any mouse or page
    // issue gives 8, and otherwise the exit code is 0.
    if (warningsSeen)
        QCoreApplication::exit(6);
    else if (mouseIssues > 0 || !failures.isEmpty())
        QCoreApplication::exit(8);
    else
        QCoreApplication::exit(0);
}

// Only the page frame count is variable. The legacy and mouse counts are fixed in the text, and
// warnings print as 1 or 0.
void printVerificationSummary(std::FILE* stream, int frames, int mouseIssues, int pageIssues, bool warningsSeen)
{
    qa::printf(stream,
        "UI verification: 69 legacy + 58 mouse + %d page screenshots; mouse issues=%d, page issues=%d, QML "
        "warnings=%d\n",
        frames, mouseIssues, pageIssues, warningsSeen ? 1 : 0);
}

} // namespace qa
