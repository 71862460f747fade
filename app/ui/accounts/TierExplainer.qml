import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Stands until the explanation of the ways of posting is built.
Item {
    objectName: "TierExplainer"
    implicitHeight: 0
}
