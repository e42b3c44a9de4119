import QtQuick
import ".."

// The button bar of a dialog: its buttons in reading order at the right, 8 apart and 16 from
// the dialog's right and bottom edges, so they never sit on the frame.
Item {
    id: bar
    default property alias buttons: row.data

    implicitWidth: row.implicitWidth + 2 * Theme.space16
    implicitHeight: row.implicitHeight + Theme.space16

    Row {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: Theme.space16
        anchors.top: parent.top
        spacing: Theme.space8
    }
}
