import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// Switches the composer between a post and an article, names the selected networks that take articles and
// opens the guide on articles. Shows nothing while article mode is off and no selected network takes one.
Column {
    id: modeSwitch
    objectName: "article-mode-switch"
    required property ArticleEditorState editorState
    /// Stands under the plain editor (a gap above) rather than above it (a gap below).
    property bool under: false

    visible: editorState.switchShown
    height: visible ? implicitHeight : 0
    spacing: 8
    topPadding: under && visible ? 16 : 0
    bottomPadding: !under && visible ? 16 : 0

    Row {
        spacing: 12
        Rectangle {
            id: segments
            height: 36
            width: segmentRow.implicitWidth
            radius: PmThemeX.radius(18)
            color: "transparent"
            border.width: 1
            border.color: PmColors.border
            Row {
                id: segmentRow
                Repeater {
                    model: [{ key: "post", label: "Post", icon: "short_text" },
                            { key: "article", label: "Article", icon: "article" }]
                    delegate: Rectangle {
                        id: segment
                        required property var modelData
                        readonly property bool chosen: (modelData.key === "article") === modeSwitch.editorState.articleMode
                        function choose() {
                            if (modelData.key === "article")
                                modeSwitch.editorState.enterArticleMode()
                            else
                                modeSwitch.editorState.leaveArticleMode()
                        }
                        objectName: "article-mode-" + modelData.key
                        width: segmentContent.implicitWidth + 28
                        height: segments.height
                        radius: segments.radius
                        color: chosen ? Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.12) : "transparent"
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        Accessible.onPressAction: choose()
                        // The keyboard reaches it with Tab and chooses it with Space or Enter.
                        activeFocusOnTab: true
                        Keys.onPressed: (event) => {
                            if (!PmKeys.activates(event.key, event.modifiers))
                                return
                            event.accepted = true
                            segment.choose()
                        }
                        PmFocusRing { shown: segment.activeFocus; cornerRadius: segment.radius }
                        Row {
                            id: segmentContent
                            anchors.centerIn: parent
                            spacing: 8
                            PmIcon { name: segment.modelData.icon; size: 15; color: segment.chosen ? PmColors.accent : PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                            PmText {
                                text: segment.modelData.label
                                textStyle: PmThemeX.text.labelLarge
                                weight: segment.chosen ? 700 : 500
                                color: segment.chosen ? PmColors.ink : PmColors.inkMuted
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: segment.choose()
                        }
                    }
                }
            }
        }
        Rectangle {
            id: guide
            objectName: "article-mode-guide"
            height: 36
            width: guideRow.implicitWidth + 20
            radius: PmThemeX.radius(18)
            color: guideMouse.containsMouse ? PmColors.hover : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: "How articles work"
            Accessible.onPressAction: Guides.show("articles", "articles.md")
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (!PmKeys.activates(event.key, event.modifiers))
                    return
                event.accepted = true
                Guides.show("articles", "articles.md")
            }
            PmFocusRing { shown: guide.activeFocus; cornerRadius: guide.radius }
            Row {
                id: guideRow
                anchors.centerIn: parent
                spacing: 6
                PmIcon { name: "help_circle"; size: 15; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                PmText { text: "How articles work"; textStyle: PmThemeX.text.labelLarge; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
            }
            MouseArea {
                id: guideMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: Guides.show("articles", "articles.md")
            }
        }
    }
    PmText {
        objectName: "article-mode-line"
        width: modeSwitch.width
        text: modeSwitch.editorState.modeLine
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
}
