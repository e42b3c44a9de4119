import QtQuick
import QtQuick.Controls

// A whole-number box with − and + beside its field, in the window's colours. The Basic style
// draws a disabled box as a grey slab and a step sign that cannot step in the colour of its own
// button; here a disabled box stays a readable field and both signs stay visible, muted.
SpinBox {
    id: control
    required property var theme

    implicitHeight: 38
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody

    contentItem: TextInput {
        z: 2
        text: control.displayText
        font: control.font
        color: control.enabled ? control.theme.ink : control.theme.muted
        selectionColor: control.theme.accentFill
        selectedTextColor: control.theme.onAccent
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: control.inputMethodHints
    }

    up.indicator: SpinStep {
        box: control
        button: control.up
        x: control.mirrored ? 0 : control.width - width
        plus: true
    }

    down.indicator: SpinStep {
        box: control
        button: control.down
        x: control.mirrored ? control.width - width : 0
        plus: false
    }

    // One step button: a bar, and for "+" a second bar across it.
    component SpinStep: Rectangle {
        id: step
        required property var box
        required property var button
        required property bool plus
        readonly property color sign: step.enabled ? step.box.theme.ink : step.box.theme.muted
        height: step.box.height
        implicitWidth: 38
        implicitHeight: 38
        radius: Theme.controlRadius
        color: step.button.pressed ? step.box.theme.line
            : step.button.hovered && step.enabled ? step.box.theme.surfaceRaised : Theme.transparent

        Rectangle {
            anchors.centerIn: parent
            width: parent.width / 3
            height: 2
            color: step.sign
        }
        Rectangle {
            anchors.centerIn: parent
            visible: step.plus
            width: 2
            height: parent.width / 3
            color: step.sign
        }
    }

    background: Rectangle {
        implicitWidth: 140
        radius: Theme.controlRadius
        color: control.enabled ? control.theme.paper : control.theme.surfaceRaised
        border.color: control.activeFocus ? control.theme.accent : control.theme.controlLine
        border.width: control.activeFocus ? 2 : 1
    }
}
