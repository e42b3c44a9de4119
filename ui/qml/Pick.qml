pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A drop-down list of entries with "label" and "id" (or plain strings).
ComboBox {
    id: control
    required property var theme
    property bool emphasizeSelection: false

    implicitHeight: 38
    // The display text carries its own padding; the indicator sits in its right padding.
    leftPadding: 0
    rightPadding: 0
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    textRole: "label"
    valueRole: "id"
    // The list shows its entries whole where the field is narrower than they are (the header's
    // pickers, which show only a word when the window is narrow): it is as wide as its widest
    // entry, within the window, and an entry still too wide for that shows its number beside
    // the cut text, so that no two entries read the same.
    property bool wholeEntries: false
    // Room of a row around its text: the row's own padding and the list's bar and frame.
    readonly property real entryRoom: 2 * Theme.space16 + Theme.scrollBarRoom + 2

    FontMetrics {
        id: entryMetrics
        font.family: control.font.family
        font.pixelSize: control.font.pixelSize
    }

    function widestEntry() {
        var widest = 0
        var entries = control.model
        var count = entries && entries.length !== undefined ? entries.length : 0
        for (var i = 0; i < count; ++i)
            widest = Math.max(widest, entryMetrics.advanceWidth(control.entryText(entries[i])))
        return widest
    }

    // The width of a row of the list `view`: the list's own, less the room of its bar while the
    // list is longer than its view.
    function rowWidth(view) {
        if (!view)
            return control.width
        return view.width - (view.contentHeight > view.height + 0.5 ? Theme.scrollBarRoom : 0)
    }

    function entryText(entry) {
        if (entry === undefined || entry === null)
            return ""
        if (typeof entry === "string")
            return entry
        return entry[control.textRole] !== undefined ? String(entry[control.textRole]) : ""
    }

    contentItem: Text {
        leftPadding: 12
        // Clear of the arrows: they stand in the middle of the indicator's box, with about 13
        // blank pixels on either side, of which the text may take 6.
        rightPadding: control.indicator ? control.indicator.width - 6 : 24
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? control.theme.ink : control.theme.muted
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: Theme.controlRadius
        color: control.theme.surfaceRaised
        border.color: control.activeFocus ? control.theme.accent : control.theme.controlLine
    }

    delegate: ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        width: control.rowWidth(ListView.view)
        highlighted: control.highlightedIndex === index
        readonly property string caption: control.entryText(entry.modelData)
        readonly property bool cut: control.wholeEntries && entryMetrics.advanceWidth(caption) > availableWidth
        contentItem: Text {
            text: entry.cut ? (entry.index + 1) + " · " + entry.caption : entry.caption
            textFormat: Text.PlainText
            font.family: control.font.family
            font.pixelSize: control.font.pixelSize
            font.bold: control.emphasizeSelection && entry.index === control.currentIndex
            color: control.theme.ink
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: entry.highlighted ? control.theme.canvas : control.theme.paper
        }
    }

    // Kept inside the window: below the field when it fits, else moved up or made shorter, so no
    // entry ever lies past the window's edge.
    popup: Popup {
        y: control.height
        width: control.wholeEntries
            ? Math.max(control.width, Math.min(control.widestEntry() + control.entryRoom,
                control.Window.width - 2 * Theme.popupMargin))
            : control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 330)
        topMargin: 8
        bottomMargin: 8
        // A list wider than its field stays inside the window too.
        leftMargin: Theme.popupMargin
        rightMargin: Theme.popupMargin
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollBar.vertical: ListBar {}
        }
        // The box opens its list with the current entry at the top, which hides the entries
        // above it ("Основной" above the third layer): the list starts at its first entry and
        // scrolls only as far as the current entry needs to be seen.
        onOpened: {
            // The content item is the list above; it cannot carry an id of its own here.
            var entries = control.popup.contentItem as ListView
            entries.positionViewAtBeginning()
            if (control.currentIndex >= 0)
                entries.positionViewAtIndex(control.currentIndex, ListView.Contain)
        }
        background: Rectangle {
            color: control.theme.paper
            border.color: control.theme.line
            radius: Theme.controlRadius
        }
    }
}
