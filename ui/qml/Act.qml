pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A text button: plain, primary or danger. A button whose caption changes with the state
// lists every caption it may show in `captions`: it is then as wide as the widest, so a change of
// caption neither cuts it nor moves what stands beside it.
Button {
    id: control
    required property var theme
    property bool primary: false
    property bool danger: false
    property var captions: []
    // Measured by texts set as the caption is (font metrics alone can come out narrower than the
    // laid-out text, and the caption is then cut), so the scene judge can compare it with the
    // room the caption has.
    readonly property real widestCaptionWidth: {
        var widest = 0
        for (var i = 0; i < captionMeasures.count; ++i) {
            var measure = captionMeasures.itemAt(i)
            if (measure)
                widest = Math.max(widest, measure.implicitWidth)
        }
        return widest
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
        Math.max(implicitContentWidth, Math.ceil(widestCaptionWidth)) + leftPadding + rightPadding)
    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    Accessible.name: text

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: !control.enabled ? control.theme.muted
            : control.primary ? control.theme.onAccent
            : control.danger ? control.theme.danger : control.theme.ink
        Behavior on color { ColorAnimation { duration: control.theme.animationDuration } }
    }

    Item {
        visible: false
        Repeater {
            id: captionMeasures
            model: control.captions
            delegate: Text {
                required property string modelData
                text: modelData
                textFormat: Text.PlainText
                font: control.font
            }
        }
    }

    background: Rectangle {
        radius: Theme.controlRadius
        color: !control.enabled ? control.theme.surfaceRaised
            : control.primary ? (control.down ? Theme.pressedGold : control.theme.accentFill)
            : control.hovered ? control.theme.surfaceRaised : control.theme.paper
        border.color: control.activeFocus ? control.theme.accent : control.theme.line
        border.width: control.primary ? 0 : 1
        Behavior on color { ColorAnimation { duration: control.theme.animationDuration } }
    }
}
