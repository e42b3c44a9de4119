import QtQuick
import QtQuick.Layouts
import "../.."

// When a profile switches on by itself: its application (typed, chosen as a file or from the
// running programs), its priority, and an optional window condition. The fields show the stored
// profile, each refilled when its stored value or the selected profile changed, so that unsaved
// typing survives the commits of other things.
Card {
    id: card
    objectName: "profileConditionsCard"
    required property var windowRoot
    readonly property var app: windowRoot.app
    readonly property var profile: windowRoot.profile
    readonly property bool globalProfile: app.profileIndex === 0
    readonly property int minimumProfilePriority: -1000
    readonly property int maximumProfilePriority: 1000
    readonly property alias appPathObject: appPath
    readonly property alias priorityObject: priority
    readonly property alias advancedContextObject: advancedContext
    // A fixed model: a language change relabels it without losing the choice.
    readonly property var windowModes: [
        { id: "foreground", ru: "Активное окно", en: "Foreground window" },
        { id: "underCursor", ru: "Окно под курсором", en: "Window under cursor" }
    ]

    function tr(ru, en) { return card.windowRoot.tr(ru, en) }

    // What each field was last filled with: see the window's refillProfileField.
    property var filled: ({})
    function refill() {
        var root = card.windowRoot
        var stored = root.storedProfile()
        var condition = stored.condition !== undefined ? stored.condition : ({})
        root.refillProfileField(card.filled, "application", stored.application !== undefined ? stored.application : "",
                                function(value) { appPath.text = value })
        root.refillProfileField(card.filled, "priority", stored.priority !== undefined ? stored.priority : 0,
                                function(value) { priority.value = value })
        root.refillProfileField(card.filled, "windowMode", condition.mode === "underCursor" ? 1 : 0,
                                function(value) { windowMode.currentIndex = value })
        root.refillProfileField(card.filled, "windowTitle", condition.title !== undefined ? condition.title : "",
                                function(value) { windowTitle.text = value })
        root.refillProfileField(card.filled, "windowClass", condition["class"] !== undefined ? condition["class"] : "",
                                function(value) { windowClass.text = value })
    }

    Component.onCompleted: refill()

    Connections {
        target: card.app
        function onLibraryChanged() { card.refill() }
    }

    theme: windowRoot
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Txt {
                Layout.fillWidth: true
                theme: card.windowRoot
                text: card.tr("Когда включать", "When to activate")
                font.bold: true
                font.pixelSize: Theme.fontBlock
            }

            // Names the header's switch as the header shows it: "Auto" in a narrow window.
            InfoPopover {
                objectName: "profileMatchingInfo"
                theme: card.windowRoot
                text: card.tr("Приоритет и выбор профиля", "Priority and profile matching")
                explanation: card.tr("При равном приоритете важнее полный путь, затем число условий окна, затем порядок в списке\n"
                    + "Для ручного выбора снимите в шапке «По приложению» («Авто» в узком окне)\n"
                    + "Сохранение не включает назначения на паузе",
                    "Equal priorities prefer a full path, then more window conditions, then list order\n"
                    + "Clear “By application” (“Auto” in a narrow window) in the header to select a profile manually\n"
                    + "Saving does not enable paused mappings")
            }
        }

        Hint {
            Layout.fillWidth: true
            theme: card.windowRoot
            text: card.tr("Программа (.exe или путь)", "Application (.exe or path)")
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Edit {
                id: appPath
                objectName: "appPath"
                Layout.fillWidth: true
                theme: card.windowRoot
                enabled: !card.globalProfile
                // The global profile has no application to type; an example there would read as
                // its value.
                placeholderText: card.globalProfile ? card.tr("Любое приложение", "Any application") : "notepad.exe"
                Accessible.name: card.tr("Программа для профиля", "Profile application")
            }

            Act {
                theme: card.windowRoot
                enabled: !card.globalProfile
                text: card.tr("Выбрать файл…", "Browse…")
                onClicked: card.windowRoot.appFileObject.open()
            }

            Act {
                objectName: "runningApplicationsAction"
                theme: card.windowRoot
                enabled: !card.globalProfile
                text: card.tr("Из запущенных…", "Running…")
                onClicked: {
                    card.windowRoot.runningApps = card.app.runningApplications()
                    card.windowRoot.runningPickerObject.open()
                }
            }
        }

        Hint {
            Layout.fillWidth: true
            theme: card.windowRoot
            text: card.tr("Приоритет", "Priority")
        }

        Spin {
            id: priority
            objectName: "priority"
            theme: card.windowRoot
            editable: true
            from: card.minimumProfilePriority
            to: card.maximumProfilePriority
            Accessible.name: card.tr("Приоритет профиля", "Profile priority")
        }

        Act {
            id: advancedContext
            objectName: "advancedContext"
            theme: card.windowRoot
            checkable: true
            enabled: !card.globalProfile
            text: checked ? card.tr("Дополнительные условия окна ▴", "Window conditions ▴")
                          : card.tr("Дополнительные условия окна ▾", "Window conditions ▾")
        }

        ColumnLayout {
            objectName: "windowConditionBlock"
            Layout.fillWidth: true
            spacing: 8
            visible: advancedContext.checked && !card.globalProfile

            Hint {
                Layout.fillWidth: true
                theme: card.windowRoot
                text: card.tr("Какое окно проверять", "Window to match")
            }

            Pick {
                id: windowMode
                objectName: "windowMode"
                Layout.fillWidth: true
                theme: card.windowRoot
                model: card.windowModes
                textRole: card.app.language === "en" ? "en" : "ru"
                Accessible.name: card.tr("Какое окно проверять", "Window to match")
            }

            Hint {
                Layout.fillWidth: true
                theme: card.windowRoot
                text: card.tr("Заголовок содержит", "Title contains")
            }

            Edit {
                id: windowTitle
                objectName: "windowTitle"
                Layout.fillWidth: true
                theme: card.windowRoot
                maximumLength: 256
                Accessible.name: card.tr("Заголовок окна содержит", "Window title contains")
            }

            Hint {
                Layout.fillWidth: true
                theme: card.windowRoot
                text: card.tr("Точный класс окна (необязательно)", "Exact window class (optional)")
            }

            Edit {
                id: windowClass
                objectName: "windowClass"
                Layout.fillWidth: true
                theme: card.windowRoot
                maximumLength: 256
                Accessible.name: card.tr("Точный класс окна", "Exact window class")
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Act {
                    objectName: "saveWindowCondition"
                    theme: card.windowRoot
                    text: card.tr("Сохранить условия", "Save conditions")
                    onClicked: card.app.updateWindowCondition(windowMode.currentValue, windowTitle.text, windowClass.text)
                }

                InfoPopover {
                    theme: card.windowRoot
                    text: card.tr("Как работают условия окна", "How window conditions work")
                    explanation: card.tr("Имя или путь приложения обязателен\n"
                        + "Заголовок проверяется как обычный текст без учёта регистра, класс — на полное совпадение\n"
                        + "Окно под курсором проверяется каждые 100 мс: это выбирает профиль, а не перенаправляет клики",
                        "An application name or path is required\n"
                        + "Title uses a case-insensitive literal substring; class uses an exact match\n"
                        + "The window under the cursor is checked every 100 ms to select a profile; clicks are not redirected")
                }
            }
        }

        Act {
            objectName: "saveProfileAction"
            Layout.fillWidth: true
            theme: card.windowRoot
            primary: true
            text: card.tr("Сохранить профиль", "Save profile")
            onClicked: card.app.updateProfile(card.windowRoot.profileName ? card.windowRoot.profileName.text
                    : (card.profile.name !== undefined ? card.profile.name : ""),
                appPath.text, priority.value)
        }
    }
}
