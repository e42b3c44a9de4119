import QtQuick
import QtQuick.Controls

// A scrolling form or text. Its bar shows only while the content is taller than the view, and the
// content then keeps clear of it, so the bar never lies over a field or a line of text.
ScrollView {
    // What the bar takes from the content's width while it shows.
    readonly property real barRoom: ScrollBar.vertical.visible ? Theme.scrollBarRoom : 0

    clip: true
    contentWidth: availableWidth
    rightPadding: barRoom
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: contentHeight > availableHeight + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

    // With nothing to scroll it takes no wheel: the wheel moves the page around it.
    wheelEnabled: contentHeight > availableHeight + 0.5
}
