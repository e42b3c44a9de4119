/*
 * Seeds the application for the verification run and starts its tour. It creates the output folder
 * and sets a known language, theme and model. Through the controller it saves rules, a profile, a
 * renamed layer and a three-step macro, then applies the start-of-run seeded regressions. Last, it
 * starts a repeating timer whose ticks call verifyTick with a shared frame counter.
 */
#include "qa/verify_session.h"

#include "app/app_controller.h"
#include "qa/layout_trace.h"
#include "qa/seeded_regression.h"
#include "qa/verify_tour.h"

#include <QTimer>

namespace qa {

namespace {

// Milliseconds between two ticks of the tour timer.
constexpr int kTourIntervalMs = 700;

} // namespace

void seedSession(const VerifyContext& context)
{
    AppController& controller = *context.controller;
    QDir().mkpath(context.folder);
    traceLayoutPhase(context.folder, QStringLiteral("legacy initialization"), true);
    controller.setLanguage(QStringLiteral("ru"));
    controller.setTheme(QStringLiteral("light"));
    controller.setSelectedIndex(4);
    controller.setSourceId(QStringLiteral("mouse_back"));
    controller.setTargetId(QStringLiteral("chord:key_162+key_67"));
    controller.setRuleName(QStringLiteral("Копировать"));
    controller.saveRule();
    // The mouse_forward rule saved here with the paste chord is the one the tour's inline rename
    // step later expects to keep its action.
    controller.setSourceId(QStringLiteral("mouse_forward"));
    controller.setTargetId(QStringLiteral("chord:key_162+key_86"));
    controller.setRuleName(QStringLiteral("Вставить"));
    controller.saveRule();
    controller.addProfile(QStringLiteral("Редактор"), false);
    controller.updateProfile(QStringLiteral("Редактор"), QStringLiteral("notepad.exe"), 10);
    controller.setLayerIndex(1);
    controller.renameLayer(QStringLiteral("Навигация"));
    controller.setSourceId(QStringLiteral("mouse_middle"));
    controller.setTargetId(QStringLiteral("key_27"));
    controller.saveRule();
    controller.editMacro(-1);
    controller.addMacroStep(QStringLiteral("tap"), QStringLiteral("key_65"), 50);
    controller.addMacroStep(QStringLiteral("wait"), QString(), 200);
    controller.addMacroStep(QStringLiteral("tap"), QStringLiteral("key_66"), 50);
    controller.saveMacro();
    applySeededWarning(*context.window);
    applySeededTourRegression(*context.window);

    // The frame counter sits in a shared pointer, so every copy of the state, including the one
    // inside verifyTick, reads and advances the same number from 0; the timer is parented to the
    // application.
    TourState state{context, std::make_shared<int>(0), new QTimer(context.application)};
    state.timer->setInterval(kTourIntervalMs);
    QObject::connect(state.timer, &QTimer::timeout, context.application, verifyTick{state});
    state.timer->start();
}

} // namespace qa
