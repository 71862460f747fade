import QtQuick
import QtQuick.Controls as C

// A menu of the article editor, as wide as its widest entry so that no label is cut.
C.Menu {
    id: menu
    width: {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return Math.max(widest + menu.leftPadding + menu.rightPadding, implicitWidth)
    }
}
