import QtQuick
import Pelmora.Widgets

// The brand mark, still, where a block has no icon of its own.
PmBrandMarkStill {
    objectName: "brand-mark"
}
