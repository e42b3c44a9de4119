/*
 * Walks the Qt Quick item tree of a settings page and appends issue objects for four rules. A
 * named control must stay within the window width, text must fit its box, clickable icon items
 * need an accessible name, and controls must stay inside the border of the nearest enclosing card.
 * Each check recurses over child items and appends to an issues array the caller owns. The label
 * and icon walks also raise a counter of the items they examined. itemIssue gives every item issue
 * the same kind, object name and class fields.
 */
#include "qa/page_layout_checks.h"

#include "qa/layout_checks.h"

#include <QAccessible>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace qa {

namespace {

QJsonObject itemIssue(const char* kind, const QQuickItem& item)
{
    return {{QStringLiteral("kind"), QLatin1String(kind)}, {QStringLiteral("object"), item.objectName()},
        {QStringLiteral("class"), QLatin1String(item.metaObject()->className())}};
}

// A QML property of `item` resolved in its own context (grouped and attached names included).
QVariant qmlProperty(QQuickItem& item, const QString& name)
{
    // Passing the item's QML context lets dotted names such as "Accessible.name" or "icon.source"
    // resolve as grouped or attached properties. An unknown name yields an invalid QVariant rather
    // than an error.
    const QQmlProperty property(&item, name, qmlContext(&item));
    return property.isValid() ? property.read() : QVariant();
}

QString accessibleName(QQuickItem& item)
{
    // The name declared in QML wins. The accessibility interface is asked only when that name is
    // empty.
    QString name = qmlProperty(item, QStringLiteral("Accessible.name")).toString();
    if (name.isEmpty()) {
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&item))
            name = accessible->text(QAccessible::Name);
    }
    return name;
}

// Room for layout rounding: half a pixel past a card's border is not a crossing.
constexpr double kCardTolerance = 0.5;

// `card`: the nearest card around `item`, its inside in the scene; `shown`: what the clipping
// ancestors let through.
void walkCards(QQuickItem& item, const QQuickItem* card, const QRectF& inside, QRectF shown, QJsonArray& issues)
{
    // An invisible or fully transparent item is skipped together with its whole subtree.
    if (!item.isVisible() || item.opacity() <= 0)
        return;
    const QRectF box = sceneRect(item);
    // A card becomes the nearest card for its subtree, and its inside is its box shrunk by the
    // border width: a box of (10,10,200,100) with a 2-pixel border gives (12,12,196,96). A missing
    // border counts as width 0. The card itself is never judged against an outer card.
    if (isQmlType(item, "Card")) {
        card = &item;
        const QObject* border = item.property("border").value<QObject*>();
        const double width = border != nullptr ? border->property("width").toDouble() : 0;
        const QRectF within = box.adjusted(width, width, -width, -width);
        for (QQuickItem* child : item.childItems())
            walkCards(*child, card, within, shown, issues);
        return;
    }
    // Only the part left visible by clipping ancestors is judged, so content scrolled out of sight
    // in a clipping view does not count.
    const QRectF visible = box & shown;
    // A control outside every card is not judged. With an inside of (12,12,196,96), the tolerated
    // area is (11.5,11.5,197,97): a visible part starting at x 11.6 passes, while one starting at
    // 11.0 is reported.
    if (card != nullptr && isControl(item) && visible.width() > 0 && visible.height() > 0
        && !inside.adjusted(-kCardTolerance, -kCardTolerance, kCardTolerance, kCardTolerance).contains(visible)) {
        QJsonObject outside = itemIssue("control-outside-card", item);
        outside.insert(QStringLiteral("rect"), rectJson(visible));
        outside.insert(QStringLiteral("card"), card->objectName());
        outside.insert(QStringLiteral("cardRect"), rectJson(sceneRect(*card)));
        issues.append(outside);
        return; // its own parts lie outside with it
    }
    // From this item down, clipping narrows what descendants may show.
    if (item.clip())
        shown &= box;
    for (QQuickItem* child : item.childItems())
        walkCards(*child, card, inside, shown, issues);
}

} // namespace

void checkPageControlBounds(const QQuickWindow& window, const QString& name, QJsonArray& controls, QJsonArray& issues)
{
    const QQuickItem* control = findInWindow(window, name);
    if (control == nullptr) {
        issues.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("missing-page-control")},
            {QStringLiteral("object"), name}});
        return;
    }
    const QRectF rect = sceneRect(*control);
    controls.append(QJsonObject{{QStringLiteral("object"), name}, {QStringLiteral("rect"), rectJson(rect)}});
    const int width = window.geometry().width();
    // Only the horizontal extent is judged, with one pixel of slack on each side. In a 1000-wide
    // window, a control at x 950 that is 52 wide ends at 1002 and is reported. A control below the
    // bottom edge is not reported. An empty size is always reported.
    if (rect.x() < -1.0 || rect.x() + rect.width() > width + 1.0 || rect.width() <= 0 || rect.height() <= 0) {
        issues.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("page-control-horizontal-bounds")},
            {QStringLiteral("object"), name}, {QStringLiteral("rect"), rectJson(rect)}});
    }
}

void checkLabelClipping(QQuickItem* item, QJsonArray& issues, int& checked)
{
    if (item == nullptr)
        return;
    if (isTextCandidate(*item)) {
        ++checked;
        // wrapMode 0 means no wrapping, the only case where a larger implicit width means cut-off
        // text. A wrapping label is judged on its height and its truncated property.
        const bool noWrap = item->property("wrapMode").toInt() == 0;
        // One pixel of slack absorbs rounding: an implicit width of 101 in a 100-wide label
        // passes, while 101.5 fails.
        const bool clipped = (noWrap && item->implicitWidth() > item->width() + 1.0)
            || item->implicitHeight() > item->height() + 1.0 || item->property("truncated").toBool();
        if (clipped) {
            QJsonObject label = itemIssue("label-clipped", *item);
            label.insert(QStringLiteral("text"), item->property("text").toString());
            label.insert(QStringLiteral("width"), item->width());
            label.insert(QStringLiteral("height"), item->height());
            label.insert(QStringLiteral("implicitWidth"), item->implicitWidth());
            label.insert(QStringLiteral("implicitHeight"), item->implicitHeight());
            label.insert(QStringLiteral("truncated"), item->property("truncated").toBool());
            issues.append(label);
        }
    }
    // Children are walked whether or not this item was a candidate, so labels nested in other
    // items are reached.
    for (QQuickItem* child : item->childItems())
        checkLabelClipping(child, issues, checked);
}

void checkIconAccessibility(QQuickItem* item, QJsonArray& issues, int& checked)
{
    if (item == nullptr)
        return;
    // An item counts as an icon button when its class declares a clicked() signal, it is visible,
    // and its icon.source is not empty. A name made only of whitespace counts as missing.
    if (item->metaObject()->indexOfSignal("clicked()") >= 0 && item->isVisible()) {
        const QUrl source = qmlProperty(*item, QStringLiteral("icon.source")).toUrl();
        if (!source.isEmpty()) {
            ++checked;
            if (accessibleName(*item).trimmed().isEmpty()) {
                QJsonObject unnamed = itemIssue("icon-without-accessible-name", *item);
                unnamed.insert(QStringLiteral("source"), source.toString());
                issues.append(unnamed);
            }
        }
    }
    for (QQuickItem* child : item->childItems())
        checkIconAccessibility(child, issues, checked);
}

void checkControlsInCards(QQuickItem* item, QJsonArray& issues)
{
    // The walk starts with no card and a shown area of one million pixels each way from the
    // origin, so nothing is clipped until a clipping item is met.
    if (item != nullptr)
        walkCards(*item, nullptr, QRectF(), QRectF(-1e6, -1e6, 2e6, 2e6), issues);
}

} // namespace qa
