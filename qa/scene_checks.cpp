#include "qa/scene_checks.h"

#include "qa/layout_checks.h"
#include "qa/page_layout_checks.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QJSValue>
#include <QJsonObject>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <cmath>

namespace qa {

namespace {

// Controls whose frame is what tells the user where to click or type.
constexpr const char* kFramedClasses[] = {"QQuickComboBox", "QQuickSpinBox", "QQuickTextField", "QQuickTextArea"};
// Clipping by these is scrolling: what they cut off is one scroll away, not lost.
constexpr const char* kScrollingClasses[] = {"QQuickFlickable", "QQuickScrollView"};

constexpr double kLargeTextPixels = 24.0;
constexpr double kLargeBoldTextPixels = 18.66;
constexpr double kTolerance = 1.0;   // layout rounding
constexpr double kOverlapPixels = 2.0; // touching edges are not an overlap

// The item's own width and height in the scene; a text field's bounding rectangle is that of its
// text, not of the field.
QRectF box(const QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

template <std::size_t N>
bool inheritsAny(const QObject& object, const char* const (&classes)[N])
{
    for (const char* name : classes) {
        if (inheritsClass(object, name))
            return true;
    }
    return false;
}

enum class Kind { Text, Control, Bar };

struct Node {
    QQuickItem* item;
    Kind kind;
    QRectF full;     // the item's box in the scene
    QRectF visible;  // what of it the window and the clipping ancestors let through
    QRectF framed;   // what the ancestors that do not scroll let through
    const QQuickItem* layer; // the open popup it belongs to; null for the window's own content
    bool scrolls;    // inside something that scrolls
    double opacity;
    const QQuickItem* scroller; // the nearest clipping ancestor that scrolls
};

// A label's text, or an icon label's when it shows its text.
bool isShownText(const QQuickItem& item)
{
    if (isTextCandidate(item))
        return true;
    if (!inheritsClass(item, "QQuickIconLabel") || item.property("text").toString().isEmpty())
        return false;
    return item.property("display").toInt() != 0; // 0: icon only
}

// The notices float over the page at the window's bottom right, as popups float over the window.
bool isNoticeStack(const QQuickItem& item)
{
    return item.objectName() == QLatin1String("toastStack");
}

// The notice cards shown now, in the scene.
QList<QRectF> noticeCards(const QQuickWindow& window)
{
    QList<QRectF> cards;
    const QQuickItem* stack = findInWindow(window, QStringLiteral("toastStack"));
    if (stack == nullptr)
        return cards;
    for (const QQuickItem* card : stack->childItems()) {
        if (card->isVisible() && card->opacity() > 0 && card->width() > 0 && card->height() > 0)
            cards.append(box(*card));
    }
    return cards;
}

// How far the page around `item` can still scroll up: what its outermost scrolling area has left
// below what it shows.
double scrollLeft(const QQuickItem& item)
{
    const QQuickItem* outermost = nullptr;
    for (const QQuickItem* up = item.parentItem(); up != nullptr; up = up->parentItem()) {
        if (inheritsClass(*up, "QQuickFlickable"))
            outermost = up;
    }
    if (outermost == nullptr)
        return 0;
    return std::max(0.0, outermost->property("contentHeight").toDouble() - outermost->height()
            - outermost->property("contentY").toDouble());
}

// A scroll bar whose handle shows now.
bool isShownBar(const QQuickItem& item)
{
    if (!inheritsClass(item, "QQuickScrollBar") && !inheritsClass(item, "QQuickScrollIndicator"))
        return false;
    const QQuickItem* handle = item.property("contentItem").value<QQuickItem*>();
    return item.opacity() > 0 && handle != nullptr && handle->isVisible() && handle->opacity() > 0;
}

void collect(QQuickItem* item, QRectF clip, QRectF framed, double opacity, const QQuickItem* layer, bool scrolls,
    const QQuickItem* scroller, QList<Node>& nodes)
{
    if (item == nullptr || !item->isVisible())
        return;
    opacity *= item->opacity();
    if (opacity < 0.02)
        return;
    if ((item->parentItem() != nullptr && inheritsClass(*item->parentItem(), "QQuickOverlay")) || isNoticeStack(*item))
        layer = item;
    const QRectF full = box(*item);
    const QRectF visible = full & clip;
    if (visible.width() > 0 && visible.height() > 0) {
        if (isShownText(*item))
            nodes.append({item, Kind::Text, full, visible, framed, layer, scrolls, opacity, scroller});
        else if (isControl(*item))
            nodes.append({item, Kind::Control, full, visible, framed, layer, scrolls, opacity, scroller});
        else if (isShownBar(*item))
            nodes.append({item, Kind::Bar, full, visible, framed, layer, scrolls, opacity, scroller});
    }
    if (item->clip()) {
        clip &= full;
        if (inheritsAny(*item, kScrollingClasses)) {
            scrolls = true;
            scroller = item;
            // What lies beyond a scrolling area that is itself in full view is reached by
            // scrolling, also where that area ends at the window's edge: only frames inside it
            // cut its content for good.
            if (framed.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(full))
                framed = QRectF(-1e6, -1e6, 2e6, 2e6);
        } else {
            framed &= full;
        }
    }
    if (inheritsClass(*item, "QQuickFlickable"))
        scrolls = true;
    for (QQuickItem* child : item->childItems())
        collect(child, clip, framed, opacity, layer, scrolls, scroller, nodes);
}

QString describe(const QQuickItem& item)
{
    QString name = item.objectName();
    if (name.isEmpty())
        name = QLatin1String(item.metaObject()->className());
    const QString text = item.property("text").toString();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(60));
    return name;
}

QJsonObject issue(const char* kind, const QQuickItem& item)
{
    return {{QStringLiteral("kind"), QLatin1String(kind)}, {QStringLiteral("what"), describe(item)},
        {QStringLiteral("rect"), rectJson(box(item))}};
}

double luminance(const QColor& colour)
{
    auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

QColor over(const QColor& top, double alpha, const QColor& below)
{
    auto mix = [alpha](double a, double b) { return a * alpha + b * (1.0 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())), float(mix(top.greenF(), below.greenF())),
        float(mix(top.blueF(), below.blueF())));
}

// The colour covering most of the pixels given; what lies behind a text or around a control.
class ColourCount {
public:
    void add(const QImage& picture, int x, int y)
    {
        if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height())
            ++m_counts[picture.pixel(x, y) | 0xFF000000u];
    }
    bool empty() const { return m_counts.isEmpty(); }
    // Colours close to `ignored` (a text's own, where its glyphs cover more than the gaps
    // between them) only count when nothing else is there.
    QColor dominant(const QColor& ignored = QColor()) const
    {
        auto near = [&ignored](QRgb pixel) {
            return ignored.isValid() && std::abs(qRed(pixel) - ignored.red()) < 24
                && std::abs(qGreen(pixel) - ignored.green()) < 24 && std::abs(qBlue(pixel) - ignored.blue()) < 24;
        };
        QRgb best = 0;
        int most = -1;
        QRgb fallback = 0;
        int fallbackCount = -1;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
            if (near(it.key())) {
                if (it.value() > fallbackCount) {
                    fallbackCount = it.value();
                    fallback = it.key();
                }
            } else if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        }
        return QColor::fromRgb(most >= 0 ? best : fallback);
    }

private:
    QHash<QRgb, int> m_counts;
};

QColor behind(const QImage& picture, const QRectF& area, const QColor& text)
{
    ColourCount count;
    const QRect pixels = area.toAlignedRect() & picture.rect();
    const int step = pixels.width() * pixels.height() > 40000 ? 3 : 1;
    for (int y = pixels.top(); y <= pixels.bottom(); y += step) {
        for (int x = pixels.left(); x <= pixels.right(); x += step)
            count.add(picture, x, y);
    }
    return count.dominant(text);
}

// The pixels two steps outside `box`, where only the visible part of the ring is sampled.
QColor around(const QImage& picture, const QRectF& box, const QRectF& visible)
{
    ColourCount count;
    const QRect ring = box.toAlignedRect().adjusted(-2, -2, 1, 1);
    const QRect seen = visible.toAlignedRect().adjusted(-3, -3, 3, 3);
    auto sample = [&](int x, int y) {
        if (seen.contains(x, y))
            count.add(picture, x, y);
    };
    for (int x = ring.left(); x <= ring.right(); ++x) {
        sample(x, ring.top());
        sample(x, ring.bottom());
    }
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        sample(ring.left(), y);
        sample(ring.right(), y);
    }
    return count.empty() ? QColor() : count.dominant();
}

bool isLarge(const QQuickItem& text)
{
    const QFont font = text.property("font").value<QFont>();
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return pixels >= kLargeTextPixels || (pixels >= kLargeBoldTextPixels && font.weight() >= QFont::Bold);
}

// A scroll bar or indicator that shows now, on the scrolling item or on the scroll view around it.
bool showsScrolling(const QQuickItem& scroller)
{
    QList<const QQuickItem*> places{&scroller};
    if (scroller.parentItem() != nullptr && inheritsClass(*scroller.parentItem(), "QQuickScrollView"))
        places.append(scroller.parentItem());
    for (const QQuickItem* place : places) {
        for (const QQuickItem* child : place->childItems()) {
            if (child->isVisible() && isShownBar(*child) && child->property("size").toDouble() < 1.0)
                return true;
        }
    }
    return false;
}

// The text may be cut by an outer scrolling area rather than its nearest one (a text field's own
// scroll view inside the scrolling page): any scrolling area that cuts it and shows that it
// scrolls tells the user where the rest is.
bool cutByAScrollerThatShowsIt(const QQuickItem& text, const QRectF& full)
{
    for (const QQuickItem* up = text.parentItem(); up != nullptr; up = up->parentItem()) {
        if (!up->clip() || !inheritsAny(*up, kScrollingClasses))
            continue;
        if (!box(*up).adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(full) && showsScrolling(*up))
            return true;
    }
    return false;
}

void judgeTextFit(const Node& node, QJsonArray& issues)
{
    QQuickItem& text = *node.item;
    const bool noWrap = !text.property("wrapMode").isValid() || text.property("wrapMode").toInt() == 0;
    const bool elided = text.property("truncated").toBool();
    const bool tooWide = noWrap && text.implicitWidth() > text.width() + kTolerance;
    const bool tooLow = text.implicitHeight() > text.height() + kTolerance
        && text.property("fontSizeMode").toInt() == 0 && text.property("maximumLineCount").isValid();
    if (elided || tooWide || tooLow) {
        QJsonObject found = issue("text-cut", text);
        found.insert(QStringLiteral("implicitWidth"), text.implicitWidth());
        found.insert(QStringLiteral("implicitHeight"), text.implicitHeight());
        found.insert(QStringLiteral("elided"), elided);
        issues.append(found);
        return;
    }
    // A frame that does not scroll hides what it cuts for good, and so does the window's edge.
    if (!node.framed.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(node.full)) {
        issues.append(issue("text-cut-by-frame", text));
        return;
    }
    // A text cut at the edge of a scrolling area reads as lying under whatever is beyond that
    // edge, unless the area shows that it scrolls.
    const bool cut = node.visible.height() < node.full.height() - kTolerance
        || node.visible.width() < node.full.width() - kTolerance;
    if (cut && node.scroller != nullptr && !cutByAScrollerThatShowsIt(text, node.full))
        issues.append(issue("text-cut-by-hidden-scrolling", text));
}

void judgeTextContrast(const Node& node, const QImage& picture, QJsonArray& issues)
{
    QQuickItem& text = *node.item;
    if (!text.isEnabled())
        return; // inactive controls are exempt
    // A text mostly scrolled out of sight shows a sliver of its box, not its letters: it is judged
    // where it is scrolled into view.
    if (node.visible.height() < node.full.height() / 2 || node.visible.width() < node.full.width() / 2)
        return;
    const QColor colour = text.property("color").value<QColor>();
    if (!colour.isValid())
        return;
    const QColor background = behind(picture, node.visible, colour);
    const QColor shown = over(colour, colour.alphaF() * node.opacity, background);
    const double ratio = contrastRatio(shown, background);
    const double needed = isLarge(text) ? kLargeTextContrast : kTextContrast;
    if (ratio + 1e-6 >= needed)
        return;
    QJsonObject found = issue("text-contrast", text);
    found.insert(QStringLiteral("colour"), colour.name(QColor::HexArgb));
    found.insert(QStringLiteral("background"), background.name());
    found.insert(QStringLiteral("ratio"), std::round(ratio * 100) / 100);
    found.insert(QStringLiteral("needed"), needed);
    issues.append(found);
}

QColor fillOf(const QQuickItem& box)
{
    return box.property("color").value<QColor>();
}

QColor borderOf(const QQuickItem& box)
{
    const QObject* pen = box.property("border").value<QObject*>();
    if (pen == nullptr || pen->property("width").toDouble() <= 0)
        return {};
    return pen->property("color").value<QColor>();
}

// The best of a box's fill and border against what surrounds it.
double outlineContrast(const QQuickItem& box, const QColor& surroundings)
{
    double best = 1.0;
    for (const QColor& colour : {fillOf(box), borderOf(box)}) {
        if (colour.isValid() && colour.alpha() > 0)
            best = std::max(best, contrastRatio(over(colour, colour.alphaF(), surroundings), surroundings));
    }
    return best;
}

void judgeOutline(const Node& node, const QImage& picture, QJsonArray& issues)
{
    QQuickItem& control = *node.item;
    if (!control.isEnabled())
        return;
    // A check box or switch is found by its indicator; a field or list by its frame.
    QQuickItem* frame = nullptr;
    if (inheritsClass(control, "QQuickAbstractButton"))
        frame = control.property("indicator").value<QQuickItem*>();
    else if (inheritsAny(control, kFramedClasses))
        frame = control.property("background").value<QQuickItem*>();
    if (frame == nullptr || !frame->isVisible() || frame->width() <= 0 || frame->height() <= 0)
        return;
    const QColor surroundings = around(picture, box(*frame), node.visible);
    if (!surroundings.isValid())
        return;
    const double ratio = outlineContrast(*frame, surroundings);
    if (ratio + 1e-6 >= kOutlineContrast)
        return;
    QJsonObject found = issue("outline-contrast", control);
    found.insert(QStringLiteral("fill"), fillOf(*frame).name(QColor::HexArgb));
    found.insert(QStringLiteral("border"), borderOf(*frame).name(QColor::HexArgb));
    found.insert(QStringLiteral("surroundings"), surroundings.name());
    found.insert(QStringLiteral("ratio"), std::round(ratio * 100) / 100);
    issues.append(found);
}

// Two items of one layer, neither inside the other, whose visible parts share more than a sliver.
bool lieOnEachOther(const Node& a, const Node& b)
{
    if (a.layer != b.layer || a.item->isAncestorOf(b.item) || b.item->isAncestorOf(a.item))
        return false;
    const QRectF shared = a.visible & b.visible;
    return shared.width() > kOverlapPixels && shared.height() > kOverlapPixels;
}

// The card around `item`, or none.
const QQuickItem* cardAround(const QQuickItem& item)
{
    for (const QQuickItem* up = item.parentItem(); up != nullptr; up = up->parentItem()) {
        if (isQmlType(*up, "Card"))
            return up;
    }
    return nullptr;
}

// A card ends at most this far under a sideways scroll bar that nothing lies below: its 16-pixel
// margin and some slack.
constexpr double kBandBelowBar = 24.0;

// A sideways bar at the foot of what a card scrolls, with nothing under it: the card has kept
// height that shows nothing, a blank band under the bar.
void judgeBandBelowBar(const Node& bar, const QList<Node>& nodes, QJsonArray& issues)
{
    if (bar.item->property("orientation").toInt() != Qt::Horizontal)
        return;
    const QQuickItem* card = cardAround(*bar.item);
    if (card == nullptr)
        return;
    const QRectF cardBox = box(*card);
    const QRectF band(cardBox.left(), bar.full.bottom(), cardBox.width(), cardBox.bottom() - bar.full.bottom());
    if (band.height() <= kBandBelowBar)
        return;
    for (const Node& other : nodes) {
        const QRectF shared = other.visible & band;
        if (other.item != bar.item && shared.width() > kOverlapPixels && shared.height() > kOverlapPixels)
            return;
    }
    QJsonObject found = issue("empty-band-below-scroll-bar", *bar.item);
    found.insert(QStringLiteral("band"), rectJson(band));
    found.insert(QStringLiteral("card"), describe(*card));
    issues.append(found);
}

void judgeBandsBelowBars(const QList<Node>& nodes, QJsonArray& issues)
{
    for (const Node& bar : nodes) {
        if (bar.kind == Kind::Bar)
            judgeBandBelowBar(bar, nodes, issues);
    }
}

// A scroll bar lies beside what it scrolls, never over a field or a line of text, shows only
// where there is something to scroll, and a card does not run on empty below one.
void judgeBars(const QList<Node>& nodes, QJsonArray& issues)
{
    judgeBandsBelowBars(nodes, issues);
    for (const Node& bar : nodes) {
        if (bar.kind != Kind::Bar)
            continue;
        if (bar.item->property("size").toDouble() >= 1.0)
            issues.append(issue("scroll-bar-with-nothing-to-scroll", *bar.item));
        for (const Node& content : nodes) {
            if (content.kind == Kind::Bar || !lieOnEachOther(bar, content))
                continue;
            QJsonObject found = issue("scroll-bar-over-content", *content.item);
            found.insert(QStringLiteral("barRect"), rectJson(bar.full));
            issues.append(found);
        }
    }
}

void judgeOverlaps(const QList<Node>& nodes, QJsonArray& issues)
{
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Node& a = nodes.at(i);
        if (a.kind == Kind::Bar)
            continue;
        for (qsizetype j = i + 1; j < nodes.size(); ++j) {
            const Node& b = nodes.at(j);
            if (b.kind == Kind::Bar || !lieOnEachOther(a, b))
                continue;
            QJsonObject found = issue("covered", *a.item);
            found.insert(QStringLiteral("by"), describe(*b.item));
            found.insert(QStringLiteral("byRect"), rectJson(b.full));
            issues.append(found);
        }
    }
}

} // namespace

void judgeBandsBelowBars(const QQuickWindow& window, QJsonArray& issues)
{
    QList<Node> nodes;
    const QRectF area = windowArea(window);
    collect(window.contentItem(), area, area, 1.0, nullptr, false, nullptr, nodes);
    judgeBandsBelowBars(nodes, issues);
}

void judgePopupPlaces(const QQuickWindow& window, QJsonArray& issues)
{
    const QRectF area = windowArea(window);
    const QRectF inner = area.adjusted(kPopupMargin, kPopupMargin, -kPopupMargin, -kPopupMargin);
    for (const QQuickItem* child : window.contentItem()->childItems()) {
        if (!inheritsClass(*child, "QQuickOverlay"))
            continue;
        for (const QQuickItem* layer : child->childItems()) {
            if (!inheritsClass(*layer, "QQuickPopupItem") || !layer->isVisible() || layer->opacity() <= 0
                || layer->width() <= 0 || layer->height() <= 0)
                continue;
            const QRectF place = box(*layer);
            const char* kind = nullptr;
            if (!area.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(place))
                kind = "popup-outside-window";
            else if (!inner.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(place))
                kind = "popup-at-window-edge";
            if (kind == nullptr)
                continue;
            // The popup's own object carries the name; its item is the popup's visual part.
            const QObject* popup = layer->parent() != nullptr ? layer->parent() : layer;
            const QString name = popup->objectName().isEmpty() ? QLatin1String(popup->metaObject()->className())
                                                                : popup->objectName();
            issues.append(QJsonObject{{QStringLiteral("kind"), QLatin1String(kind)}, {QStringLiteral("what"), name},
                {QStringLiteral("rect"), rectJson(place)}});
        }
    }
}

void judgeCaptionRoom(const QQuickItem& root, QJsonArray& issues)
{
    if (!root.isVisible())
        return;
    QVariant listed = root.property("captions");
    if (listed.canConvert<QJSValue>())
        listed = listed.value<QJSValue>().toVariant(); // a list made in QML
    const QStringList captions = listed.toStringList();
    const auto* content = root.property("contentItem").value<QQuickItem*>();
    if (!captions.isEmpty() && content != nullptr) {
        const double widest = root.property("widestCaptionWidth").toDouble();
        if (widest > content->width() + kTolerance) {
            QJsonObject found = issue("caption-cut", root);
            found.insert(QStringLiteral("captions"), QJsonArray::fromStringList(captions));
            found.insert(QStringLiteral("widest"), widest);
            found.insert(QStringLiteral("room"), content->width());
            issues.append(found);
        }
    }
    for (const QQuickItem* child : root.childItems())
        judgeCaptionRoom(*child, issues);
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// While a popup is open, the window's own content lies dimmed or partly under it, so its colours
// are judged when it is shown on its own; the popup's are judged now.
bool popupOpen(const QQuickWindow& window)
{
    for (const QQuickItem* child : window.contentItem()->childItems()) {
        if (!inheritsClass(*child, "QQuickOverlay"))
            continue;
        for (const QQuickItem* layer : child->childItems()) {
            if (layer->isVisible() && layer->opacity() > 0)
                return true;
        }
    }
    return false;
}

SceneVerdict judgeScene(const QQuickWindow& window, const QImage& picture)
{
    SceneVerdict verdict;
    QList<Node> nodes;
    const QRectF area = windowArea(window);
    collect(window.contentItem(), area, area, 1.0, nullptr, false, nullptr, nodes);
    const bool underPopup = popupOpen(window);
    const QList<QRectF> notices = noticeCards(window);
    for (const Node& node : std::as_const(nodes)) {
        if (node.kind == Kind::Bar)
            continue;
        // What a notice lies on is judged where the page scrolls it clear, which it must be able to.
        bool underNotice = false;
        if (node.layer == nullptr) {
            for (const QRectF& card : notices) {
                const QRectF shared = node.visible & card;
                if (shared.width() <= kOverlapPixels || shared.height() <= kOverlapPixels)
                    continue;
                underNotice = true;
                if (node.visible.bottom() - scrollLeft(*node.item) > card.top() + kTolerance) {
                    QJsonObject found = issue("hidden-by-notice", *node.item);
                    found.insert(QStringLiteral("noticeRect"), rectJson(card));
                    verdict.issues.append(found);
                }
                break;
            }
        }
        const bool seenAsIs = (!underPopup || node.layer != nullptr) && !underNotice;
        if (node.kind == Kind::Text) {
            ++verdict.texts;
            judgeTextFit(node, verdict.issues);
            if (seenAsIs)
                judgeTextContrast(node, picture, verdict.issues);
            continue;
        }
        ++verdict.controls;
        if (!node.scrolls && !area.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(node.full))
            verdict.issues.append(issue("control-outside-window", *node.item));
        if (seenAsIs)
            judgeOutline(node, picture, verdict.issues);
    }
    judgeOverlaps(nodes, verdict.issues);
    judgeBars(nodes, verdict.issues);
    checkControlsInCards(window.contentItem(), verdict.issues);
    judgePopupPlaces(window, verdict.issues);
    judgeCaptionRoom(*window.contentItem(), verdict.issues);
    return verdict;
}

QString describeIssues(const QJsonArray& issues)
{
    QString lines;
    for (const QJsonValue& value : issues) {
        const QJsonObject found = value.toObject();
        lines += found.value(QStringLiteral("kind")).toString() + QStringLiteral(": ")
            + found.value(QStringLiteral("what")).toString();
        for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
            if (it.key() == QLatin1String("kind") || it.key() == QLatin1String("what"))
                continue;
            const QJsonValue field = it.value();
            QString shown;
            if (field.isObject()) {
                const QJsonObject r = field.toObject();
                shown = QStringLiteral("%1,%2 %3x%4")
                            .arg(r.value(QStringLiteral("x")).toDouble())
                            .arg(r.value(QStringLiteral("y")).toDouble())
                            .arg(r.value(QStringLiteral("width")).toDouble())
                            .arg(r.value(QStringLiteral("height")).toDouble());
            } else {
                shown = field.toVariant().toString();
            }
            lines += QStringLiteral(" %1=%2").arg(it.key(), shown);
        }
        lines += QLatin1Char('\n');
    }
    return lines;
}

} // namespace qa
