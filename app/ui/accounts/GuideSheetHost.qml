import QtQuick
import Pelmora.Accounts

// Opens each guide asked for with Guides.show as a new sheet over the window.
Item {
    id: host
    objectName: "guideSheetHost"
    // The sheets shown, the top one last.
    property var sheets: []

    function open(platformId, asset, section) {
        const sheet = sheetComponent.createObject(host, { platformId: platformId, asset: asset, section: section })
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

    Component {
        id: sheetComponent
        GuideSheet {}
    }
}
