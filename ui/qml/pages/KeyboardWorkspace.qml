import QtQuick
import ".."
import "../panels"

// The keyboard page's body: the working area (wide: the diagram column and the action panel side
// by side, 60 % and 40 %; narrow: one column) and under it the rule table, 16 apart. The diagram
// column holds the diagram card and, 12 under it, the live-input panel. The diagram card is never
// taller than its keys need: height the window has beyond that goes to the rule table, which
// shows more rules with it, instead of to a blank band under the keys.
Item {
    id: page
    objectName: "keyboardWorkspace"
    required property var windowRoot
    required property var viewport
    readonly property var app: page.windowRoot.app
    readonly property var searchObject: actionPanel.searchObject
    readonly property var categoryPickObject: actionPanel.categoryPickObject

    readonly property bool wide: page.windowRoot.width >= 1100
    readonly property int gap: 16
    // The rule table's own height, which the working area leaves room for.
    readonly property int ruleTableMinimum: 224
    readonly property real liveHeight: livePanel.implicitHeight
    // The diagram card with every key in view, and at least 320 high.
    readonly property real diagramHeight: Math.max(320, keyboard.naturalHeight + 2 * keyboard.anchors.margins)
    readonly property real workingHeight: Math.max(544, 320 + page.liveHeight + 12,
        Math.min(page.viewport.availableHeight - page.ruleTableMinimum - page.gap, page.diagramHeight + 12 + page.liveHeight))
    readonly property real narrowDiagramHeight: page.diagramHeight + page.liveHeight + 12
    // Where the page scrolls anyway (one column, or a window too short for the working area
    // and the table), the table and the action card take the height of all they hold: a list
    // inside a page that scrolls shows two of its rows and takes the wheel from the page.
    readonly property bool pageScrolls: !page.wide
        || page.baseHeight + page.ruleTableMinimum > page.viewport.availableHeight + 0.5
    readonly property real ruleTableHeight: page.pageScrolls ? rulesTable.allRowsHeight
        : Math.max(page.ruleTableMinimum, page.viewport.availableHeight - page.baseHeight)
    readonly property real narrowActionHeight: Math.max(672, actionPanel.fullHeight)
    readonly property real workingAreaHeight: page.wide ? page.workingHeight
        : page.narrowDiagramHeight + page.narrowActionHeight + page.gap
    readonly property real columnWidth: page.wide ? Math.round((page.width - page.gap) * 0.6) : page.width

    // Everything above the rule table, the gap below it included.
    readonly property real baseHeight: page.workingAreaHeight + page.gap

    implicitHeight: page.baseHeight + page.ruleTableHeight
    height: implicitHeight

    Card {
        id: diagramCard
        objectName: "inputDiagram"
        theme: page.windowRoot
        width: page.columnWidth
        height: Math.max(320, (page.wide ? page.workingHeight : page.narrowDiagramHeight) - page.liveHeight - 12)

        KeyboardPage {
            id: keyboard
            anchors.fill: parent
            anchors.margins: 16
            app: page.app
            theme: page.windowRoot
        }
    }

    LiveInputPanel {
        id: livePanel
        objectName: "diagramLivePanel"
        y: diagramCard.height + 12
        width: page.columnWidth
        height: implicitHeight
        app: page.app
        theme: page.windowRoot
    }

    MouseActionPanel {
        id: actionPanel
        x: page.wide ? page.columnWidth + page.gap : 0
        y: page.wide ? 0 : page.narrowDiagramHeight + page.gap
        width: page.wide ? page.width - page.columnWidth - page.gap : page.width
        height: page.wide ? page.workingHeight : page.narrowActionHeight
        windowRoot: page.windowRoot
    }

    MouseRulesTable {
        id: rulesTable
        y: page.workingAreaHeight + page.gap
        width: page.width
        height: page.ruleTableHeight
        windowRoot: page.windowRoot
    }
}
