pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The fixed header: page title, profile and layer pickers, automatic switch, undo and redo, the
// agent's status, the trial confirmation, the main apply command and the quick theme menu.
Rectangle {
    id: header
    required property var app
    required property var theme

    readonly property bool compact: theme.width < 1280
    // While a trial runs its confirm button takes the room of the automatic switch and of undo
    // and redo, and in a narrow window that of the layer picker too, so nothing else in the
    // header is cut or pushed off the window.
    readonly property bool trialRunning: app.trialSeconds !== 0
    readonly property var pageTitles: [["Мышь", "Mouse"], ["Клавиатура", "Keyboard"], ["Профили", "Profiles"],
        ["Макросы", "Macros"], ["Диагностика", "Diagnostics"], ["Настройки", "Settings"]]

    function tr(ru, en) { return header.theme.tr(ru, en) }

    // Saved edits that the agent does not run yet: nothing is being applied, and an apply is
    // needed (automatic applying was not asked for, or choosing a mouse model stopped it).
    readonly property bool editsWait: (app.active || app.armed) && app.dirty && !app.applying
    // The profile the agent runs is another than the one shown for editing (By application
    // chose it, or the choice was not applied yet).
    readonly property string profileInForce: {
        var edited = header.theme.profile.name !== undefined ? header.theme.profile.name : ""
        return app.active && app.activeProfile !== "" && app.activeProfile !== edited ? app.activeProfile : ""
    }

    // First match wins: connection, compatibility, elevation, then what the agent is doing.
    function statusCaption() {
        if (!app.connected)
            return compact ? tr("Нет связи", "Disconnected") : tr("Нет связи с движком", "Engine disconnected")
        if (!app.engineCompatible)
            return tr("Старый движок", "Older engine")
        if (app.foregroundElevated)
            return compact ? tr("Окно администратора", "Administrator window")
                           : tr("Окно администратора — назначения не действуют", "Administrator window — mappings blocked")
        if (app.applying)
            return tr("Применение…", "Applying…")
        if (editsWait && compact)
            return tr("Правки ждут", "Edits wait")
        if (app.active && editsWait)
            return tr("Работает · правки не применены", "Working · edits not applied")
        if (app.active && profileInForce !== "" && !compact)
            return tr("Работает: «" + profileInForce + "»", "Working: “" + profileInForce + "”")
        if (app.active)
            return tr("Работает", "Working")
        if (app.armed && editsWait)
            return tr("Набор включён · правки не применены", "Enabled · edits not applied")
        if (app.armed)
            return tr("Набор включён", "Enabled")
        return tr("На паузе", "Paused")
    }

    function statusColor() {
        if (!app.connected || !app.engineCompatible)
            return theme.danger
        if (app.foregroundElevated || !app.active || editsWait)
            return theme.warning
        return theme.success
    }

    // Each line once: the engine issue and the status can say the same (an older engine, a
    // window that never connects), and once the agent ended or did not start the engine issue
    // says that, why and how to start it, which the status would only say again.
    function statusExplanation() {
        var lines = []
        function add(line) {
            if (line !== "" && lines.indexOf(line) < 0)
                lines.push(line)
        }
        if (!app.engineCompatible)
            add(app.engineIssue)
        if (app.foregroundElevated)
            add(tr("Окно администратора — назначения в нём не действуют", "Administrator window — mappings do not work there"))
        if (app.connected || !app.canStartAgent)
            add(app.status)
        if (app.connected && (app.active || app.armed) && app.activeProfile !== "")
            add(tr("Действует: ", "In force: ") + app.activeDescription)
        if (editsWait)
            add(app.autoApplySuspended
                ? tr("Выбор модели мыши остановил автоматическое применение: правки ждут кнопки «Применить правки».",
                     "Choosing a mouse model stopped applying edits automatically: they wait for Apply edits.")
                : tr("Правки сохранены, но не применены: нажмите «Применить правки».",
                     "Edits are saved but not applied: click Apply edits."))
        add(tr("Ctrl+Alt+F12 — аварийная остановка", "Ctrl+Alt+F12 — emergency stop"))
        return lines.join("\n")
    }

    readonly property bool pauses: (app.active || app.armed) && !app.dirty

    implicitHeight: Theme.headerHeight
    color: theme.paper

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: header.compact ? 2 : 4

        Label {
            objectName: "pageTitle"
            text: header.tr(header.pageTitles[header.theme.page][0], header.pageTitles[header.theme.page][1])
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontPage
            font.weight: Font.DemiBold
            color: header.theme.ink
            maximumLineCount: 1
            Layout.minimumWidth: implicitWidth
        }

        Item { Layout.fillWidth: true }

        Pick {
            id: profilePicker
            objectName: "profilePicker"
            theme: header.theme
            wholeEntries: true
            model: header.app.profiles
            textRole: "name"
            valueRole: "id"
            currentIndex: header.app.profileIndex
            displayText: header.compact ? header.tr("Профиль", "Profile") : currentText
            // Compact, as wide as its word; else 164 where there is room, down to 112 where the
            // header needs it (a wider font), the name cut short before anything else is.
            Layout.fillWidth: !header.compact
            Layout.preferredWidth: header.compact ? implicitWidth : 164
            Layout.maximumWidth: Layout.preferredWidth
            Layout.minimumWidth: header.compact ? implicitWidth : 112
            Accessible.name: header.tr("Профиль", "Profile")
            // Not over its own open list.
            ToolTip.visible: hovered && !popup.visible
            ToolTip.text: Accessible.name + ": " + currentText
            onActivated: function(index) { header.app.profileIndex = index }
        }

        Pick {
            id: layerPicker
            objectName: "layerPicker"
            theme: header.theme
            wholeEntries: true
            visible: !(header.compact && header.trialRunning)
            model: header.app.layers
            textRole: "name"
            valueRole: "name"
            currentIndex: header.app.layerIndex
            displayText: header.compact ? header.tr("Слой", "Layer") : currentText
            Layout.fillWidth: !header.compact
            Layout.preferredWidth: header.compact ? implicitWidth : 124
            Layout.maximumWidth: Layout.preferredWidth
            Layout.minimumWidth: header.compact ? implicitWidth : 80
            Accessible.name: header.tr("Слой", "Layer")
            ToolTip.visible: hovered && !popup.visible
            ToolTip.text: Accessible.name + ": " + currentText
            onActivated: function(index) { header.app.layerIndex = index }
        }

        CheckBox {
            id: automaticPick
            objectName: "automaticPick"
            // Short when compact, never empty: a bare box says nothing.
            text: header.compact ? header.tr("Авто", "Auto") : header.tr("По приложению", "By application")
            ToolTip.visible: hovered && header.compact
            ToolTip.text: Accessible.name
            checked: header.app.automatic
            visible: !header.trialRunning
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            Accessible.name: header.tr("По приложению", "By application")
            palette.windowText: header.theme.ink
            onToggled: header.app.automatic = checked
        }

        IconAct {
            objectName: "undoAction"
            theme: header.theme
            implicitWidth: 32
            text: header.tr("Отменить · Ctrl+Z", "Undo · Ctrl+Z")
            icon.source: "qrc:/assets/icons/undo.svg"
            enabled: header.app.canUndo
            visible: !header.trialRunning
            onClicked: header.app.undo()
        }

        IconAct {
            objectName: "redoAction"
            theme: header.theme
            implicitWidth: 32
            text: header.tr("Повторить · Ctrl+Y", "Redo · Ctrl+Y")
            icon.source: "qrc:/assets/icons/redo.svg"
            enabled: header.app.canRedo
            visible: !header.trialRunning
            onClicked: header.app.redo()
        }

        Rectangle {
            id: statusPill
            Layout.preferredWidth: header.compact ? 126 : 208
            Layout.minimumWidth: header.compact ? 120 : 208
            Layout.preferredHeight: 40
            radius: Theme.controlRadius
            color: header.theme.surfaceRaised
            HoverHandler { id: statusHover }

            Row {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 4
                spacing: 8
                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    anchors.verticalCenter: parent.verticalCenter
                    color: header.statusColor()
                }
                Label {
                    id: statusCaption
                    objectName: "headerStatus"
                    // The size at which the caption fits on one line, a pixel to spare.
                    readonly property int oneLineSize: Math.min(Theme.fontCaption,
                        Math.floor(Theme.fontCaption * (width - 1) / Math.max(1, captionMetrics.advanceWidth)))
                    // A short caption that fits on one line a little smaller ("На паузе") is set
                    // so: split over two lines it reads as broken. A longer one takes two lines,
                    // and one word wider than the compact pill ("Disconnected") is set smaller
                    // rather than split in the middle of the word.
                    readonly property bool oneLine: oneLineSize >= Theme.fontCaptionSmallest
                    width: parent.width - 8 - 8 - statusInformation.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.statusCaption()
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: oneLine ? oneLineSize : Theme.fontCaption
                    color: header.theme.ink
                    height: 36
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: oneLine ? Text.NoWrap : Text.WordWrap
                    maximumLineCount: 2
                    fontSizeMode: oneLine ? Text.FixedSize : Text.Fit
                    minimumPixelSize: 9
                    Accessible.name: header.statusExplanation()

                    TextMetrics {
                        id: captionMetrics
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        text: header.statusCaption()
                    }
                }
                IconAct {
                    id: statusInformation
                    objectName: "statusInformation"
                    theme: header.theme
                    implicitWidth: 28
                    implicitHeight: 28
                    anchors.verticalCenter: parent.verticalCenter
                    icon.source: "qrc:/assets/icons/info.svg"
                    text: header.statusExplanation()
                    // The pill's own tip says it, where the click's box will be.
                    ToolTip.visible: false
                    onClicked: statusPopup.open()
                }
            }

            // The explanation while the pointer is on the status is the box the click opens, in
            // its place under the status: a tool tip of the usual kind is one line as long as the
            // explanation, laid across the header over the pickers.
            ToolTip {
                id: statusTip
                objectName: "statusTip"
                visible: statusHover.hovered && !statusPopup.visible && !statusInformation.pressed
                text: header.statusExplanation()
                // Where the click's box begins: under the status, moved left as far as it needs to
                // stay inside the window.
                onAboutToShow: x = Math.min(0, header.theme.width - Theme.popupMargin - statusPopup.width
                    - statusPill.mapToItem(null, 0, 0).x)
                y: statusPill.height + 4
                margins: Theme.popupMargin
                width: Math.min(implicitWidth, statusPopup.width)
                palette.toolTipBase: header.theme.surfaceRaised
                palette.toolTipText: header.theme.ink
            }

            Popup {
                id: statusPopup
                objectName: "statusPopup"
                y: statusPill.height + 4
                margins: Theme.popupMargin
                width: Math.min(420, header.theme.width - 32)
                padding: 16
                // Focused, so Escape reaches it.
                focus: true
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                background: Rectangle {
                    color: header.theme.paper
                    radius: Theme.cardRadius
                    border.color: header.theme.line
                }
                contentItem: Txt {
                    theme: header.theme
                    text: header.statusExplanation()
                }
            }
        }

        Act {
            objectName: "confirmTrialAction"
            theme: header.theme
            primary: true
            visible: header.app.trialSeconds > 0
            text: header.tr("Подтвердить · ", "Confirm · ") + header.app.trialSeconds
            onClicked: header.app.confirmTrial()
        }

        Act {
            id: applyAction
            objectName: "applyAction"
            theme: header.theme
            primary: true
            // As wide as its widest caption, so a change of caption never moves the header, and
            // never narrower: the pickers give way first. The start that takes its place while
            // the agent is gone is one of its captions, so it too keeps the header still.
            captions: header.theme.applyCaptions().concat([startAgentAction.text])
            Layout.minimumWidth: implicitWidth
            text: header.theme.applyCaption()
            // While the agent is gone there is nothing to apply to: the start takes its place.
            visible: !header.app.canStartAgent
            enabled: !header.app.applying && (header.pauses ? header.app.connected : header.app.engineCompatible)
            onClicked: header.pauses ? header.app.pause() : header.app.applyProfile()
        }

        Act {
            id: startAgentAction
            objectName: "startAgentAction"
            theme: header.theme
            primary: true
            visible: header.app.canStartAgent
            captions: applyAction.captions
            Layout.minimumWidth: implicitWidth
            text: header.tr("Запустить движок", "Start engine")
            onClicked: header.app.startAgent()
        }

        IconAct {
            objectName: "quickThemeAction"
            theme: header.theme
            // As narrow as undo and redo in the narrow header, which needs the room.
            implicitWidth: header.compact ? 32 : 40
            text: header.tr("Выбрать тему оформления", "Choose appearance theme")
            icon.source: "qrc:/assets/icons/theme.svg"
            onClicked: quickThemeMenu.popup(0, height)

            Menu {
                id: quickThemeMenu
                objectName: "quickThemeMenu"
                margins: Theme.popupMargin
                // The settings page's themes, in its order and under its names.
                Repeater {
                    model: header.theme.themeOptions
                    delegate: MenuItem {
                        id: themeItem
                        required property var modelData
                        objectName: themeItem.modelData.menuName
                        text: themeItem.modelData.label
                        checkable: true
                        checked: header.app.theme === themeItem.modelData.id
                        onTriggered: header.app.theme = themeItem.modelData.id
                    }
                }
            }
        }
    }
}
