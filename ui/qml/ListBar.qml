import QtQuick
import QtQuick.Controls

// The scroll bar of a list: shown only while the list is longer than its view. The rows keep
// clear of it by `room`, so it never lies over a row's text.
ScrollBar {
    readonly property real room: visible ? Theme.scrollBarRoom : 0

    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
}
