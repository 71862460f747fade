import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// A drop-down drawn like the input fields: the well, a divider outline, the accent when focused or open,
// and a chevron drawn as a path, so the field needs no picture.
T.ComboBox {
    id: control
    readonly property var m: PmThemeX.measures
    // Shows the field in its error colours.
    property bool error: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: m.inputPaddingH
    rightPadding: m.inputPaddingH + 20
    topPadding: m.inputPaddingV
    bottomPadding: m.inputPaddingV
    font: PmThemeX.text.bodyMedium.font

    indicator: Canvas {
        id: chevron
        x: control.width - width - control.m.inputPaddingH
        y: (control.height - height) / 2
        width: 12
        height: 8
        readonly property color tone: control.enabled ? PmColors.inkMuted : PmColors.inkFaint
        onToneChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = tone
            ctx.lineWidth = 1.6
            ctx.beginPath()
            ctx.moveTo(1, 1.5)
            ctx.lineTo(width / 2, height - 1.5)
            ctx.lineTo(width - 1, 1.5)
            ctx.stroke()
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.displayText
        font: control.font
        color: control.enabled ? PmColors.ink : PmColors.inkFaint
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: control.m.inputDense ? 40 : 48
        radius: PmThemeX.radiusControl
        color: PmColors.well
        border.width: control.activeFocus || control.popup.visible ? 1.6 : 1
        border.color: !control.enabled ? Qt.rgba(PmColors.divider.r, PmColors.divider.g, PmColors.divider.b, 0.5)
                    : control.error ? PmColors.danger
                    : control.activeFocus || control.popup.visible ? PmColors.accent : PmColors.divider
    }

    delegate: T.ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: PmThemeX.denseLayout ? 36 : 40
        padding: 10
        leftPadding: 12
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            textFormat: Text.PlainText
            text: control.textRole ? (Array.isArray(control.model) ? entry.modelData[control.textRole]
                                                                 : entry.model[control.textRole])
                                   : entry.modelData
            font: control.font
            color: control.currentIndex === entry.index ? PmColors.accent : PmColors.ink
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: PmThemeX.radiusSmall
            color: entry.highlighted || entry.hovered ? PmColors.hover : "transparent"
        }
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
        }
        background: Rectangle {
            radius: PmThemeX.radiusControl
            color: PmColors.surface
            border.width: 1
            border.color: PmColors.border
        }
    }
}
