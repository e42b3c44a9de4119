// Test-only regressions for the verification run's own tests, switched on by VORNA_TEST_QA_SEED:
// "qml-warning" makes the QML engine report a warning, "control-outside-card" moves the rule
// editor's save button out of its card, "header-caption-cut" leaves the header's main command too
// narrow for its widest caption, "popup-past-edge" opens a popup that runs past the window's right
// edge. Unset, nothing happens.
#pragma once

class QQuickWindow;

namespace qa {

inline constexpr const char* kSeedVariable = "VORNA_TEST_QA_SEED";

// At the start of the run.
void applySeededWarning(QQuickWindow& window);
void applySeededTourRegression(QQuickWindow& window);
// Before a mouse frame is checked.
void applySeededLayoutRegression(QQuickWindow& window);

} // namespace qa
