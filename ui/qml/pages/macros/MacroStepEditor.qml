import QtQuick
import "../.."

// One step form: the new-step form under the list, or the inline form of the row being edited.
// Only the active form carries the object names that the window and the check modes look up.
Column {
    id: form
    required property var windowRoot
    // The row this form edits, -1 for the new-step form.
    property int stepIndex: -1
    property bool active: true
    readonly property var app: windowRoot.app

    readonly property alias typeObject: typePick
    readonly property alias inputObject: inputPick
    readonly property alias timeObject: timeField
    readonly property alias moveXObject: moveX
    readonly property alias moveYObject: moveY

    readonly property string type: typePick.currentValue !== undefined ? typePick.currentValue : "tap"
    readonly property var timedTypes: ["tap", "wait", "wheel", "chord", "move"]
    // The value the form holds for its type: the step's own when a row opens it, so an update
    // left untouched writes the step back as it was.
    property string chosenInput: "key_65"
    readonly property var options: active ? windowRoot.macroInputs(type) : []
    // A value the options do not offer (an action or chord the list no longer has) is still
    // shown as what it is, never as the first option.
    readonly property var choices: {
        if (!active || chosenInput.length === 0 || windowRoot.indexOf(options, chosenInput) >= 0)
            return options
        return options.concat([{ id: chosenInput, label: windowRoot.stepLabel(type, chosenInput) }])
    }
    readonly property var hints: ({
        profile: ["Смена профиля должна быть последним блоком в режиме «Один раз», без удерживаемых клавиш",
            "Profile switch must be the last step in Once mode, with no held keys"],
        command: ["Отправка может занять до 10 с; готовность другого приложения не проверяется",
            "Submission may take up to 10 s; another application's readiness is not checked"],
        move: ["Длительность — пауза перед перемещением курсора Windows",
            "Duration is the delay before moving the Windows cursor"],
        layer: ["Меняет основной слой; удерживаемый временный слой всё равно важнее",
            "Changes the base layer; a held temporary layer still takes precedence"]
    })

    spacing: Theme.space8
    // A recording fills the steps itself.
    enabled: !app.recording

    function value() {
        if (type === "move")
            return (moveX.text || "0") + "," + (moveY.text || "0")
        return inputPick.visible ? chosenInput : ""
    }

    // Found in the list itself: the picker's own lookup knows its entries only once it is
    // complete, and the form first shows its value before that.
    function showChoice() {
        inputPick.currentIndex = windowRoot.indexOf(choices, chosenInput)
    }
    onChosenInputChanged: showChoice()

    // Another type offers other values: the one held stays when the new type offers it too, else
    // the new type's first value takes its place. The values are asked for the picked type here:
    // `options` may not have followed the pick yet when this runs.
    function keepOrFirstOption() {
        if (!active)
            return
        var offered = windowRoot.macroInputs(typePick.currentValue)
        if (windowRoot.indexOf(offered, chosenInput) < 0)
            chosenInput = offered.length > 0 ? offered[0].id : ""
    }

    function submit() {
        var ms = parseInt(timeField.text, 10)
        if (isNaN(ms))
            ms = 0
        if (stepIndex >= 0)
            app.updateMacroStep(stepIndex, type, value(), ms)
        else
            app.addMacroStep(type, value(), ms)
    }

    // The new-step form of a macro just opened starts on the first kind and its first value, not
    // on whatever the form last held for another macro.
    function reset() {
        typePick.currentIndex = 0
        chosenInput = "key_65"
        moveX.text = "20"
        moveY.text = "0"
        timeField.text = "100"
    }
    Connections {
        target: form.app
        enabled: form.stepIndex < 0
        function onMacroOpened() { form.reset() }
    }

    // An inline form opens on its row's step: its type first, then the value of that type.
    function load(entry) {
        typePick.currentIndex = Math.max(0, typePick.indexOfValue(entry.type))
        if (entry.type === "move") {
            var parts = String(entry.input).split(",")
            moveX.text = parts[0] || "0"
            moveY.text = parts[1] || "0"
        } else {
            chosenInput = entry.input !== undefined ? String(entry.input) : ""
        }
        timeField.text = String(entry.ms !== undefined ? entry.ms : 0)
    }

    component Caption: Hint {
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
    }

    // Captions over the fields below, each as wide as its field: the number fields say nothing
    // of what they hold otherwise.
    Row {
        width: parent.width
        spacing: Theme.space8

        Caption {
            theme: form.windowRoot
            width: typePick.width
            text: form.windowRoot.tr("Тип блока", "Step type")
        }
        Caption {
            theme: form.windowRoot
            width: inputPick.width
            visible: inputPick.visible
            text: form.windowRoot.tr("Значение блока", "Step value")
        }
        Caption {
            theme: form.windowRoot
            objectName: form.active ? "moveXCaption" : ""
            width: moveX.width
            visible: moveRow.visible
            text: form.windowRoot.tr("Сдвиг по X", "Movement X")
        }
        Caption {
            theme: form.windowRoot
            objectName: form.active ? "moveYCaption" : ""
            width: moveY.width
            visible: moveRow.visible
            text: form.windowRoot.tr("Сдвиг по Y", "Movement Y")
        }
        Caption {
            theme: form.windowRoot
            objectName: form.active ? "stepTimeCaption" : ""
            width: timeField.width
            text: form.windowRoot.tr("Длительность, мс", "Duration, ms")
        }
    }

    Row {
        width: parent.width
        spacing: Theme.space8

        Pick {
            id: typePick
            objectName: form.active ? "stepType" : "macroInactiveStepType"
            theme: form.windowRoot
            width: Math.min(220, (parent.width - Theme.space8) / 3)
            Accessible.name: form.windowRoot.tr("Тип блока", "Step type")
            // A fixed model: a language change relabels it without losing the choice.
            textRole: form.windowRoot.app.language === "en" ? "en" : "ru"
            onCurrentValueChanged: form.keepOrFirstOption()
            model: [
                { id: "tap", ru: "Короткое нажатие", en: "Tap" },
                { id: "down", ru: "Нажать", en: "Press" },
                { id: "up", ru: "Отпустить", en: "Release" },
                { id: "wait", ru: "Пауза", en: "Wait" },
                { id: "wheel", ru: "Прокрутка", en: "Scroll" },
                { id: "chord", ru: "Сочетание", en: "Chord" },
                { id: "move", ru: "Движение", en: "Movement" },
                { id: "command", ru: "Текст / команда", en: "Text / command" },
                { id: "layer", ru: "Основной слой", en: "Base layer" },
                { id: "profile", ru: "Сменить профиль", en: "Switch profile" }
            ]
        }

        Pick {
            id: inputPick
            objectName: form.active ? "stepInput" : "macroInactiveStepInput"
            theme: form.windowRoot
            width: parent.width - typePick.width - timeField.width - 2 * Theme.space8
            visible: form.type !== "wait" && form.type !== "move"
            Accessible.name: form.windowRoot.tr("Значение блока", "Step value")
            model: form.choices
            // Set after the list has taken its new entries (and reset its choice).
            onModelChanged: form.showChoice()
            Component.onCompleted: form.showChoice()
            onActivated: form.chosenInput = currentValue
            // What another dialog made (a custom chord) becomes the form's value.
            function choose(id) { form.chosenInput = id }
        }

        Row {
            id: moveRow
            spacing: Theme.space8
            visible: form.type === "move"
            width: visible ? parent.width - typePick.width - timeField.width - 2 * Theme.space8 : 0
            Edit {
                id: moveX
                objectName: form.active ? "moveX" : "macroInactiveMoveX"
                theme: form.windowRoot
                width: (parent.width - Theme.space8) / 2
                text: "20"
                placeholderText: "X"
                Accessible.name: form.windowRoot.tr("Сдвиг по X", "Movement X")
                validator: IntValidator { bottom: -32767; top: 32767 }
            }
            Edit {
                id: moveY
                objectName: form.active ? "moveY" : "macroInactiveMoveY"
                theme: form.windowRoot
                width: (parent.width - Theme.space8) / 2
                text: "0"
                placeholderText: "Y"
                Accessible.name: form.windowRoot.tr("Сдвиг по Y", "Movement Y")
                validator: IntValidator { bottom: -32767; top: 32767 }
            }
        }

        Edit {
            id: timeField
            objectName: form.active ? "stepTime" : "macroInactiveStepTime"
            theme: form.windowRoot
            width: 130
            text: "100"
            enabled: form.timedTypes.indexOf(form.type) >= 0
            Accessible.name: form.windowRoot.tr("Длительность, мс", "Duration, ms")
            // The rule's limit: a longer delay typed becomes the longest one, never a number
            // that saving would refuse.
            readonly property int limit: form.windowRoot.app.macroStepLimitMs
            Accessible.description: form.windowRoot.tr("От 0 до %1 мс", "0 to %1 ms").arg(limit)
            validator: IntValidator { bottom: 0; top: timeField.limit }
            onTextEdited: if ((parseInt(text, 10) || 0) > limit) text = String(limit)
            Keys.onUpPressed: text = String(Math.min(limit, (parseInt(text, 10) || 0) + 10))
            Keys.onDownPressed: text = String(Math.max(0, (parseInt(text, 10) || 0) - 10))
        }
    }

    Hint {
        theme: form.windowRoot
        width: parent.width
        visible: form.hints[form.type] !== undefined
        text: visible ? form.windowRoot.tr(form.hints[form.type][0], form.hints[form.type][1]) : ""
    }

    Flow {
        width: parent.width
        spacing: Theme.space8

        Act {
            theme: form.windowRoot
            visible: form.type === "command"
            text: form.windowRoot.tr("Создать текст или команду…", "Create text or command…")
            onClicked: form.windowRoot.showCustomAction()
        }
        Act {
            theme: form.windowRoot
            visible: form.type === "chord"
            text: form.windowRoot.tr("Своё сочетание…", "Custom chord…")
            onClicked: form.windowRoot.showCustomChord()
        }
        Act {
            theme: form.windowRoot
            primary: form.stepIndex < 0
            text: form.stepIndex >= 0 ? form.windowRoot.tr("Обновить блок", "Update block")
                                      : form.windowRoot.tr("Добавить блок", "Add block")
            onClicked: form.submit()
        }
        Act {
            theme: form.windowRoot
            visible: form.stepIndex >= 0
            text: form.windowRoot.tr("Отмена правки", "Cancel edit")
            onClicked: form.windowRoot.editingStep = -1
        }
    }
}
