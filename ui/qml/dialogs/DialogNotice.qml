import QtQuick
import ".."

// The controller's notice inside a dialog: only one that came while the dialog is shown. A
// notice left from before (the last save's, another page's error) is not this dialog's to show,
// so each opening starts without one.
Txt {
    id: line
    required property var app
    // The dialog's `visible`.
    required property bool showing
    property string message: ""

    visible: message.length > 0
    text: message
    color: theme.accent
    elide: Text.ElideRight

    onShowingChanged: message = ""

    Connections {
        target: line.app
        function onLibraryChanged() {
            if (line.showing)
                line.message = line.app.notice
        }
    }
}
