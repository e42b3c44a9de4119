// One judge for whatever the window shows, open popups and dialogs included: texts that are cut
// where they should fit (or would be, shown in another of a control's captions), texts too faint
// against what is behind them, control outlines that do not stand out from their surroundings,
// controls, popups and menus off the window or flush with its edge, and controls or texts lying
// on top of one another. It reads the live scene and one grabbed picture of it; nothing is
// changed.
#pragma once

#include <QColor>
#include <QJsonArray>
#include <QString>

class QImage;
class QQuickItem;
class QQuickWindow;

namespace qa {

// Contrast ratio of two opaque colours as the accessibility guidelines define it (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// Normal text needs 4.5:1, large text (24 px, or 18.7 px bold) and a control's outline 3:1.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kLargeTextContrast = 3.0;
inline constexpr double kOutlineContrast = 3.0;

struct SceneVerdict {
    QJsonArray issues; // {"kind": ..., "what": ..., ...}
    int texts = 0;     // texts judged
    int controls = 0;  // controls judged
};

// `picture` is the window as grabbed right before, at the window's own size.
SceneVerdict judgeScene(const QQuickWindow& window, const QImage& picture);

// Open popups and menus lie wholly inside the window, at least this far from its edges:
// "popup-outside-window" past an edge, "popup-at-window-edge" closer than this.
inline constexpr double kPopupMargin = 8.0;
void judgePopupPlaces(const QQuickWindow& window, QJsonArray& issues);

// A card that runs on past a sideways scroll bar with nothing below it, more than its margin
// and some slack: "empty-band-below-scroll-bar" names the bar, the blank band and the card.
void judgeBandsBelowBars(const QQuickWindow& window, QJsonArray& issues);

// A control that lists the captions it may show (`captions`, measured into `widestCaptionWidth`)
// has room for the widest of them whichever it shows now: "caption-cut" names one without.
void judgeCaptionRoom(const QQuickItem& root, QJsonArray& issues);

// One line per issue, for a test's failure message.
QString describeIssues(const QJsonArray& issues);

} // namespace qa
