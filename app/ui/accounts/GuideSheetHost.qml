import QtQuick
import Pelmora.Accounts
import Pelmora.Shell

// Opens each guide asked for with Guides.show as a new sheet over the window.
Item {
    id: host
    objectName: "guideSheetHost"
    // The sheets shown, the top one last.
    property var sheets: []
    // The sheet's type is loaded when the first guide is asked for, not with the window.
    property Component sheetComponent: null

    function sheetType() {
        if (!sheetComponent)
            sheetComponent = Qt.createComponent("GuideSheet.qml", host)
        if (sheetComponent.status !== Component.Ready)
            console.warn("The guide sheet could not be loaded: " + sheetComponent.errorString())
        return sheetComponent
    }

    function open(platformId, asset, section) {
        const type = sheetType()
        const sheet = type.status === Component.Ready
            ? type.createObject(host, { platformId: platformId, asset: asset, section: section }) : null
        if (!sheet)
            return null
        host.sheets = host.sheets.concat([sheet])
        sheet.closed.connect(() => {
            if (host)
                host.sheets = host.sheets.filter(s => s !== sheet)
        })
        sheet.open()
        return sheet
    }

    Connections {
        target: Guides
        function onShowRequested(platformId, asset, section) { host.open(platformId, asset, section) }
    }
}
