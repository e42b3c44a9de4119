import QtQuick
import QtQuick.Controls
import "../.."

// The drawn keyboard: a header with the layout and the keypad switch, then the keys. The keys are
// drawn to the room the card gives them, widths, heights, gaps and captions scaled alike, so the
// whole keyboard is in view; only a card too narrow for readable captions scrolls it.
Item {
    id: diagram
    required property var app
    required property var theme
    property bool numpad: false

    // [virtual-key code, default caption, width in key units]
    readonly property var mainRows: [
        [[27, "Esc"], [112, "F1"], [113, "F2"], [114, "F3"], [115, "F4"], [116, "F5"], [117, "F6"], [118, "F7"], [119, "F8"], [120, "F9"], [121, "F10"], [122, "F11"], [123, "F12"], [44, "PrtSc"], [145, "ScrLk"], [19, "Pause"]],
        [[192, "`"], [49, "1"], [50, "2"], [51, "3"], [52, "4"], [53, "5"], [54, "6"], [55, "7"], [56, "8"], [57, "9"], [48, "0"], [189, "−"], [187, "="], [8, "⌫", 2], [45, "Ins"], [36, "Home"], [33, "PgUp"]],
        [[9, "Tab", 1.5], [81, "Q"], [87, "W"], [69, "E"], [82, "R"], [84, "T"], [89, "Y"], [85, "U"], [73, "I"], [79, "O"], [80, "P"], [219, "["], [221, "]"], [220, "\\", 1.5], [46, "Del"], [35, "End"], [34, "PgDn"]],
        [[20, "Caps", 1.8], [65, "A"], [83, "S"], [68, "D"], [70, "F"], [71, "G"], [72, "H"], [74, "J"], [75, "K"], [76, "L"], [186, ";"], [222, "'"], [13, "Enter", 2.2]],
        [[160, "L Shift", 2.3], [90, "Z"], [88, "X"], [67, "C"], [86, "V"], [66, "B"], [78, "N"], [77, "M"], [188, ","], [190, "."], [191, "/"], [161, "R Shift", 2.7], [38, "↑"]],
        [[162, "L Ctrl", 1.5], [91, "Win"], [164, "L Alt", 1.5], [32, "Space", 5], [165, "R Alt", 1.5], [92, "Win"], [93, "Menu"], [163, "R Ctrl", 1.5], [37, "←"], [40, "↓"], [39, "→"]]
    ]
    // [input id, caption with Num Lock on, caption with Num Lock off]
    readonly property var keypadKeys: [
        ["key_144", "NumLock"], ["key_111", "÷"], ["key_106", "×"], ["key_109", "−"],
        ["key_103", "7", "Home"], ["key_104", "8", "↑"], ["key_105", "9", "PgUp"], ["key_107", "+"],
        ["key_100", "4", "←"], ["key_101", "5", "Clear"], ["key_102", "6", "→"],
        ["key_97", "1", "End"], ["key_98", "2", "↓"], ["key_99", "3", "PgDn"],
        ["key_96", "0", "Ins"], ["key_110", ".", "Del"], ["key_numpad_enter", "Enter"]
    ]
    // The keyboard at full size: 960 wide, keys 40 high and 4 apart, 13 px captions 4 from the
    // key's edges, keypad keys 64 wide in two rows under the main ones.
    readonly property int fullWidth: 960
    readonly property int fullKeyHeight: 40
    readonly property int fullSpacing: 4
    readonly property int fullCaption: 13
    readonly property int fullPadding: 4
    readonly property int keypadKeyWidth: 64
    readonly property real fullUnit: (fullWidth - 18 * fullSpacing) / 19
    readonly property real fullHeight: {
        const rows = mainRows.length + (numpad ? 2 : 0);
        return rows * fullKeyHeight + (rows - 1) * fullSpacing;
    }
    // Drawn smaller, a caption keeps 2 from the key's edges and is never set below 9 px: a card
    // that would need smaller captions scrolls the keyboard instead.
    readonly property int scaledPadding: 2
    readonly property int smallestCaption: 9

    // Each shown key's caption with its width: main keys in key units, keypad keys at full size.
    readonly property var captions: {
        const keys = [];
        for (const row of mainRows) {
            for (const key of row)
                keys.push({ text: mainCaption(key[0], key[1]), units: key.length > 2 ? key[2] : 1 });
        }
        if (numpad) {
            for (const key of keypadKeys)
                keys.push({ text: keypadCaption(key), units: 0 });
        }
        return keys;
    }
    // The smallest scale at which every caption still fits at the smallest size.
    readonly property real readableScale: {
        let scale = 0;
        for (const key of captions) {
            const needed = captionWidth(key.text, smallestCaption) + 2 * scaledPadding;
            scale = Math.max(scale, needed / (key.units > 0 ? key.units * fullUnit : keypadKeyWidth));
        }
        return scale;
    }
    // The keys' area under the header; read from the diagram's own size, which the keys never change.
    readonly property real roomWidth: width
    readonly property real roomHeight: Math.max(0, height - header.height - 12)
    // The whole keyboard in the keys' area, never drawn larger than full size.
    readonly property real fitScale: Math.min(1, roomWidth / fullWidth, roomHeight / fullHeight)
    readonly property real keyScale: Math.min(1, Math.max(readableScale, fitScale))
    readonly property real keySpacing: fullSpacing * keyScale
    readonly property real keyHeight: Math.floor(fullKeyHeight * keyScale)
    readonly property int keyPadding: keyScale < 1 ? scaledPadding : fullPadding
    // At full size the keys widen with a wider card; drawn smaller, the keyboard keeps its shape.
    readonly property real keysWidth: keyScale < 1 ? fullWidth * keyScale : Math.max(fullWidth, roomWidth)
    readonly property real keyUnit: (keysWidth - 18 * keySpacing) / 19
    // Captions scale with the keys; a long one that would not fit its key is set smaller.
    readonly property int captionPixels: Math.round(fullCaption * keyScale)
    // Scroll bars only where the keys do not fit, with room kept for them beside the keys.
    readonly property real barRoom: Theme.scrollBarRoom
    readonly property real keysHeight: (mainRows.length + (numpad ? 2 : 0)) * (keyHeight + keySpacing) - keySpacing
    readonly property bool scrollsAcross: keysWidth > roomWidth + 0.5
    readonly property bool scrollsDown: keysHeight > roomHeight - (scrollsAcross ? barRoom : 0) + 0.5
    // The sources that have a rule in the selected profile and layer.
    readonly property var assignedSources: {
        const sources = {};
        for (const rule of diagram.app.rules)
            sources[rule.source] = true;
        return sources;
    }

    function mainCaption(code, fallback) {
        const label = diagram.app.keyboardLabels[String(code)];
        return label !== undefined && label !== "" ? label : fallback;
    }

    function keypadCaption(key) {
        return !diagram.app.numLock && key.length > 2 ? key[2] : key[1];
    }

    function captionWidth(caption, pixels) {
        return captionMetrics[pixels - smallestCaption].advanceWidth(caption);
    }

    // The size of a caption on a key this wide: the diagram's own, or the largest that fits.
    function captionSize(caption, keyWidth) {
        for (let pixels = captionPixels; pixels > smallestCaption; --pixels) {
            if (captionWidth(caption, pixels) <= keyWidth - 2 * keyPadding)
                return pixels;
        }
        return smallestCaption;
    }

    // The captions measured at each size from the smallest to the full one: small sizes are not
    // simply narrower in proportion.
    readonly property list<FontMetrics> captionMetrics: [
        FontMetrics { font.family: Theme.fontFamily; font.pixelSize: 9 },
        FontMetrics { font.family: Theme.fontFamily; font.pixelSize: 10 },
        FontMetrics { font.family: Theme.fontFamily; font.pixelSize: 11 },
        FontMetrics { font.family: Theme.fontFamily; font.pixelSize: 12 },
        FontMetrics { font.family: Theme.fontFamily; font.pixelSize: 13 }
    ]

    Row {
        id: header
        width: parent.width
        spacing: 12

        Txt {
            theme: diagram.theme
            anchors.verticalCenter: parent.verticalCenter
            text: diagram.theme.tr("Клавиатура", "Keyboard") + " · " + (diagram.app.keyboardLayout !== "" ? diagram.app.keyboardLayout : "EN")
            font.pixelSize: 16
            font.weight: Font.DemiBold
            wrapMode: Text.NoWrap
        }
        Txt {
            theme: diagram.theme
            anchors.verticalCenter: parent.verticalCenter
            visible: diagram.numpad
            text: diagram.app.numLock ? "NumLock ON" : "NumLock OFF"
            color: diagram.theme.muted
            wrapMode: Text.NoWrap
        }
        CheckBox {
            objectName: "showNumpad"
            anchors.verticalCenter: parent.verticalCenter
            text: "NumPad"
            font.family: Theme.fontFamily
            checked: diagram.numpad
            onToggled: diagram.numpad = checked
            Accessible.name: diagram.theme.tr("Показать NumPad", "Show NumPad")
        }
        InfoPopover {
            objectName: "keyboardDiagramInfo"
            anchors.verticalCenter: parent.verticalCenter
            theme: diagram.theme
            Accessible.name: diagram.theme.tr("Как читать схему клавиатуры", "How to read the keyboard diagram")
            explanation: diagram.theme.tr(
                "Рамка — выбранная клавиша, заливка — физическое нажатие, точка в углу — сохранённое назначение\nФизический ввод и фактический результат показаны под схемой\nКлавиши мультимедиа и другие источники доступны в списке справа",
                "The outline shows selection, the fill shows a physical press, and a corner dot marks a saved mapping\nPhysical input and actual output appear below the diagram\nMedia keys and other sources are available in the list on the right")
        }
    }

    ScrollView {
        id: keysViewport
        objectName: "keyboardKeysViewport"
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        rightPadding: diagram.scrollsDown ? diagram.barRoom : 0
        bottomPadding: diagram.scrollsAcross ? diagram.barRoom : 0
        contentWidth: keysArea.width
        contentHeight: keysArea.height
        ScrollBar.horizontal.policy: diagram.scrollsAcross ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: diagram.scrollsDown ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        Component.onCompleted: {
            const flick = contentItem;
            if (flick.boundsBehavior !== undefined)
                flick.boundsBehavior = Flickable.StopAtBounds;
        }

        // The keys in the middle of the room left to them.
        Item {
            id: keysArea
            width: Math.max(diagram.keysWidth, diagram.roomWidth - (diagram.scrollsDown ? diagram.barRoom : 0))
            height: Math.max(diagram.keysHeight, diagram.roomHeight - (diagram.scrollsAcross ? diagram.barRoom : 0))

            Column {
                id: keysContent
                anchors.centerIn: parent
                width: diagram.keysWidth
                spacing: diagram.keySpacing

                // Delegates are created in the repeater's context and reach the diagram by id.
                // qmllint disable unqualified
                Repeater {
                    model: diagram.mainRows
                    delegate: Row {
                        id: keyRow
                        required property var modelData
                        spacing: diagram.keySpacing
                        Repeater {
                            model: keyRow.modelData
                            delegate: KeyboardKey {
                                id: mainKey
                                required property var modelData
                                app: diagram.app
                                theme: diagram.theme
                                inputId: "key_" + mainKey.modelData[0]
                                objectName: "keyboardKey_" + mainKey.inputId
                                caption: diagram.mainCaption(mainKey.modelData[0], mainKey.modelData[1])
                                width: (mainKey.modelData.length > 2 ? mainKey.modelData[2] : 1) * diagram.keyUnit
                                height: diagram.keyHeight
                                padding: diagram.keyPadding
                                captionPixels: diagram.captionSize(mainKey.caption, mainKey.width)
                                keyScale: diagram.keyScale
                                assigned: diagram.assignedSources[mainKey.inputId] === true
                            }
                        }
                    }
                }

                Flow {
                    width: keysContent.width
                    spacing: diagram.keySpacing
                    visible: diagram.numpad
                    Repeater {
                        model: diagram.keypadKeys
                        delegate: KeyboardKey {
                            id: padKey
                            required property var modelData
                            app: diagram.app
                            theme: diagram.theme
                            inputId: padKey.modelData[0]
                            objectName: "numpadKey_" + padKey.inputId
                            caption: diagram.keypadCaption(padKey.modelData)
                            width: diagram.keypadKeyWidth * diagram.keyScale
                            height: diagram.keyHeight
                            padding: diagram.keyPadding
                            captionPixels: diagram.captionSize(padKey.caption, padKey.width)
                            keyScale: diagram.keyScale
                            assigned: diagram.assignedSources[padKey.inputId] === true
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
