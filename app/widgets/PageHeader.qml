import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A page's heading: eyebrow, title and subtitle, with its actions beside it (under it on compact windows).
Item {
    id: header
    property string title
    property string subtitle
    property string eyebrow
    // The eyebrow stands over a background picture and takes its legible colour.
    property color eyebrowColor: PmColors.accent
    default property alias actions: actionFlow.data
    readonly property bool compact: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)
    readonly property bool hasActions: actionFlow.children.length > 0

    implicitHeight: compact || !hasActions ? textBlock.implicitHeight + (hasActions ? 16 + actionFlow.implicitHeight : 0)
                                            : Math.max(textBlock.implicitHeight, actionFlow.implicitHeight)

    Column {
        id: textBlock
        width: header.compact || !header.hasActions ? header.width : header.width - 16 - actionFlow.width
        spacing: 0

        PmText {
            visible: header.eyebrow !== ""
            textStyle: PmThemeX.text.labelSmall
            spacing: 1.6
            text: header.eyebrow.toUpperCase()
            color: header.eyebrowColor
            bottomPadding: 6
        }
        PmText {
            objectName: "page-header-title"
            width: parent.width
            textStyle: header.compact ? PmThemeX.text.headlineLarge : PmThemeX.text.displaySmall
            text: header.title
            wrapMode: Text.Wrap
        }
        PmText {
            visible: header.subtitle !== ""
            width: parent.width
            topPadding: 6
            textStyle: PmThemeX.text.bodyLarge
            text: header.subtitle
            color: PmColors.inkMuted
            wrapMode: Text.Wrap
        }
    }

    Flow {
        id: actionFlow
        spacing: 8
        // All the actions in one row: a Flow's own implicit width follows the width it was given last, which
        // would leave the actions stacked once they had been.
        readonly property real rowWidth: {
            let total = 0
            let shown = 0
            for (let i = 0; i < children.length; ++i) {
                if (!children[i].visible)
                    continue
                total += children[i].implicitWidth > 0 ? children[i].implicitWidth : children[i].width
                ++shown
            }
            return total + Math.max(0, shown - 1) * spacing
        }
        width: header.compact ? header.width : Math.min(rowWidth, header.width / 2)
        x: header.compact ? 0 : header.width - width
        y: header.compact ? textBlock.implicitHeight + 16 : header.height - implicitHeight
    }
}
