pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import "../.."
import "../../dialogs"

// The library's macros: open one, start a new one, delete the open one. Opening another macro
// while the open one has edits that are not saved asks first.
Card {
    id: library
    required property var windowRoot
    readonly property var app: windowRoot.app
    theme: windowRoot

    // Opens macro `index` (-1: a new one), or asks what to do with the unsaved edits first.
    function openMacro(index) {
        if (!library.app.macroUnsaved()) {
            library.app.editMacro(index)
            return
        }
        unsavedConfirmation.nextMacro = index
        unsavedConfirmation.open()
    }

    Column {
        anchors.fill: parent
        anchors.margins: Theme.space16
        spacing: Theme.space12

        Row {
            width: parent.width
            spacing: Theme.space8
            Txt {
                theme: library.windowRoot
                width: parent.width - newMacro.width - Theme.space8
                anchors.verticalCenter: parent.verticalCenter
                text: library.windowRoot.tr("Мои макросы", "My macros")
                font.pixelSize: Theme.fontSubheading
                font.bold: true
            }
            Act {
                id: newMacro
                objectName: "newMacroAction"
                theme: library.windowRoot
                text: library.windowRoot.tr("Новый", "New")
                enabled: !library.app.recording
                onClicked: library.openMacro(-1)
            }
        }

        Hint {
            theme: library.windowRoot
            width: parent.width
            visible: library.app.macros.length === 0
            text: library.windowRoot.tr("Создайте первый макрос справа", "Create your first macro on the right")
        }

        ListView {
            id: list
            objectName: "macroLibraryList"
            width: parent.width
            height: parent.height - y - deleteMacro.height - Theme.space12
            clip: true
            spacing: Theme.space4
            model: library.app.macros
            currentIndex: library.app.macroIndex
            ScrollBar.vertical: ListBar { id: libraryBar }
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "macroLibraryRow_" + index
                width: list.width - libraryBar.room
                height: 52
                enabled: !library.app.recording
                highlighted: index === library.app.macroIndex
                Accessible.name: modelData.name
                onClicked: library.openMacro(index)
                contentItem: Column {
                    spacing: Theme.space2
                    Txt {
                        theme: library.windowRoot
                        width: parent.width
                        text: row.modelData.name
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        font.bold: row.highlighted
                    }
                    Hint {
                        objectName: "macroLibrarySteps_" + row.index
                        theme: library.windowRoot
                        width: parent.width
                        text: library.windowRoot.countText(row.modelData.steps ? row.modelData.steps.length : 0,
                            ["блок", "блока", "блоков", "step", "steps"])
                    }
                }
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: row.highlighted ? library.windowRoot.surfaceRaised : Theme.transparent
                    border.color: row.highlighted ? library.windowRoot.accent : Theme.transparent
                }
            }
        }

        Act {
            id: deleteMacro
            objectName: "deleteMacroAction"
            theme: library.windowRoot
            danger: true
            width: parent.width
            text: library.windowRoot.tr("Удалить макрос", "Delete macro")
            enabled: library.app.macroIndex >= 0 && !library.app.recording
            onClicked: library.app.deleteMacro()
        }
    }

    Dialog {
        id: unsavedConfirmation
        objectName: "unsavedMacroConfirmation"
        // What to open once the user has decided.
        property int nextMacro: -1
        // The name of the macro whose edits are at stake, taken when the dialog opens.
        property string macroName: ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(480, library.windowRoot.width - 32)
        padding: Theme.space16
        title: library.windowRoot.tr("Макрос не сохранён", "The macro is not saved")

        onAboutToShow: macroName = library.app.macroName

        background: Rectangle {
            color: library.windowRoot.paper
            border.color: library.windowRoot.line
            radius: Theme.cardRadius
        }

        header: Txt {
            theme: library.windowRoot
            padding: Theme.space16
            bottomPadding: 0
            text: unsavedConfirmation.title
            font.pixelSize: Theme.fontSubheading
            font.weight: Font.DemiBold
        }

        contentItem: Txt {
            theme: library.windowRoot
            text: library.windowRoot.tr("Изменения макроса «" + unsavedConfirmation.macroName
                + "» не сохранены. Сохранить их, прежде чем открыть другой макрос?",
                "Changes to the macro “" + unsavedConfirmation.macroName
                + "” are not saved. Save them before opening another macro?")
        }

        footer: DialogButtons {
            Act {
                objectName: "keepEditingMacro"
                theme: library.windowRoot
                text: library.windowRoot.tr("Отмена", "Cancel")
                onClicked: unsavedConfirmation.reject()
            }
            Act {
                objectName: "discardMacroChanges"
                theme: library.windowRoot
                danger: true
                text: library.windowRoot.tr("Не сохранять", "Discard")
                onClicked: {
                    unsavedConfirmation.close()
                    library.app.editMacro(unsavedConfirmation.nextMacro)
                }
            }
            Act {
                objectName: "saveMacroChanges"
                theme: library.windowRoot
                primary: true
                text: library.windowRoot.tr("Сохранить", "Save")
                onClicked: {
                    unsavedConfirmation.close()
                    // A refused save keeps the working copy open; its notice says why.
                    library.app.saveMacro()
                    if (!library.app.macroUnsaved())
                        library.app.editMacro(unsavedConfirmation.nextMacro)
                }
            }
        }
    }
}
