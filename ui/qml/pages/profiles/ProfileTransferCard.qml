import QtQuick
import QtQuick.Controls
import "../.."
import "../../dialogs"

// Export, import and backup restore of the profiles page. An import is shown first as a plain
// summary (its texts come from someone else's file and are never read as markup) and only the
// last button commits it, leaving mappings paused.
Card {
    id: card
    objectName: "profileTransferCard"
    required property var windowRoot
    property alias exportScopeObject: exportScope
    readonly property alias importPreviewObject: previewBlock
    readonly property var app: windowRoot.app
    theme: windowRoot
    implicitHeight: content.implicitHeight + 2 * Theme.space16

    Column {
        id: content
        x: Theme.space16
        y: Theme.space16
        width: card.width - 2 * Theme.space16
        spacing: Theme.space12

        Row {
            spacing: Theme.space8
            Txt {
                theme: card.theme
                anchors.verticalCenter: parent.verticalCenter
                text: card.windowRoot.tr("Перенос", "Transfer")
                font.pixelSize: Theme.fontBlock
                font.weight: Font.DemiBold
                wrapMode: Text.NoWrap
            }
            InfoPopover {
                objectName: "profileTransferInfo"
                anchors.verticalCenter: parent.verticalCenter
                theme: card.theme
                text: card.windowRoot.tr("Что входит в файл настроек", "What a settings file contains")
                explanation: card.windowRoot.tr(
                    "В условиях профиля полный путь сокращается до имени .exe\nПути запуска, URL и текстовые шаблоны сохраняются и видны перед импортом\nИмпорт оставляет назначения на паузе\nПрофиль включает унаследованные правила; слой наследует основу принимающего профиля",
                    "Profile matching paths are reduced to .exe names\nLaunch paths, URLs and templates remain and are shown before import\nMappings stay paused after import\nA profile includes inherited rules; a layer inherits its destination profile's base")
            }
        }

        Hint {
            theme: card.theme
            width: content.width
            text: card.windowRoot.tr("Что экспортировать", "Export scope")
        }

        Pick {
            id: exportScope
            objectName: "exportScope"
            theme: card.theme
            width: Math.min(content.width, 360)
            model: [
                { id: "collection", label: card.windowRoot.tr("Весь набор", "Whole collection") },
                { id: "profile", label: card.windowRoot.tr("Текущий профиль", "Current profile") },
                { id: "layer", label: card.windowRoot.tr("Текущий слой", "Current layer") }
            ]
            Accessible.name: card.windowRoot.tr("Что экспортировать", "Export scope")
        }

        Flow {
            width: content.width
            spacing: Theme.space8
            Act {
                objectName: "exportProfilesAction"
                theme: card.theme
                text: card.windowRoot.tr("Экспорт…", "Export…")
                onClicked: card.windowRoot.exportFileObject.open()
            }
            Act {
                objectName: "importProfilesAction"
                theme: card.theme
                text: card.windowRoot.tr("Импорт…", "Import…")
                onClicked: card.windowRoot.importFileObject.open()
            }
            Act {
                objectName: "restoreBackupAction"
                theme: card.theme
                text: card.windowRoot.tr("Восстановить предыдущую копию", "Restore previous backup")
                onClicked: restoreConfirmation.open()
            }
        }

        // The window brings it into view when the user picked a file to import: it appears below
        // everything else of the page.
        Column {
            id: previewBlock
            objectName: "importPreviewBlock"
            width: content.width
            spacing: Theme.space12
            visible: card.app.importPreview !== ""

            Txt {
                objectName: "importPreviewText"
                theme: card.theme
                width: content.width
                text: card.app.importPreview
                textFormat: Text.PlainText
            }

            Act {
                objectName: "acceptImportAction"
                theme: card.theme
                width: content.width
                primary: true
                text: card.windowRoot.tr("Импортировать и оставить на паузе", "Import and keep paused")
                onClicked: card.app.acceptImport()
            }
        }
    }

    // A restore replaces the whole collection and empties the undo history: it asks first.
    Dialog {
        id: restoreConfirmation
        objectName: "restoreBackupConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(480, card.windowRoot.width - 32)
        padding: Theme.space16
        title: card.windowRoot.tr("Восстановить предыдущую копию?", "Restore the previous backup?")

        onAccepted: card.app.restoreBackup()

        background: Rectangle {
            color: card.windowRoot.paper
            border.color: card.windowRoot.line
            radius: Theme.cardRadius
        }

        header: Txt {
            theme: card.theme
            padding: Theme.space16
            bottomPadding: 0
            text: restoreConfirmation.title
            font.pixelSize: Theme.fontSubheading
            font.weight: Font.DemiBold
        }

        contentItem: Txt {
            theme: card.theme
            text: card.windowRoot.tr(
                "Набор заменит копия, сохранённая до последнего изменения, а назначения встанут на паузу. Отменить восстановление нельзя; нынешний файл будет сохранён рядом.",
                "The collection is replaced by the copy saved before the last change, and mappings are paused. The restore cannot be undone; the current file is kept beside it.")
        }

        footer: DialogButtons {
            Act {
                objectName: "cancelRestoreBackup"
                theme: card.theme
                text: card.windowRoot.tr("Отмена", "Cancel")
                onClicked: restoreConfirmation.reject()
            }
            Act {
                objectName: "confirmRestoreBackup"
                theme: card.theme
                danger: true
                text: card.windowRoot.tr("Восстановить", "Restore")
                onClicked: restoreConfirmation.accept()
            }
        }
    }
}
