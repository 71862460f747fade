import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The card at the top of the article editor: title and subtitle, and under "Article details" the cover,
// excerpt, address ending, tags, canonical URL and publish-as status. `ops` are the editor's operations:
// {composer, mediaImport, mediaFolder, pickerFolder, compact}.
PmCard {
    id: panel
    objectName: "article-fields-panel"
    property var ops: null
    readonly property bool compact: ops ? ops.compact : false
    readonly property ArticleFieldsPanelModel model: ArticleFieldsPanelModel {
        id: fields
        composer: panel.ops ? panel.ops.composer : null
    }
    /// Unset (-1) until the person taps the header; then their choice holds for the panel's life.
    property int expandedChoice: -1
    readonly property bool expanded: expandedChoice === -1 ? !compact : expandedChoice === 1

    width: parent ? parent.width : 600

    // Each field follows the article where it differs, so undo or a restored draft shows, while the field
    // being typed in (whose change already reached the composer) is left alone.
    function follow(field, value) {
        if (field.text !== value)
            field.text = value
    }
    Connections {
        target: fields
        function onChanged() {
            panel.follow(titleField, fields.title)
            panel.follow(subtitleField, fields.subtitle)
            panel.follow(excerptField, fields.excerpt)
            panel.follow(slugField, fields.slug)
            panel.follow(canonicalField, fields.canonicalUrl)
        }
    }

    Column {
        width: parent.width
        spacing: 10

        C.TextField {
            id: titleField
            objectName: "article-title"
            width: parent.width
            placeholderText: "Title"
            font.pixelSize: 24
            text: fields.title
            onTextEdited: fields.setTitle(text)
            onAccepted: subtitleField.forceActiveFocus()
            Accessible.name: "Title"
            EmojiTargetField { field: titleField; onTextInserted: (text) => fields.setTitle(text) }
        }
        C.TextField {
            id: subtitleField
            objectName: "article-subtitle"
            width: parent.width
            placeholderText: "Subtitle (optional)"
            color: PmColors.inkMuted
            text: fields.subtitle
            onTextEdited: fields.setSubtitle(text)
            Accessible.name: "Subtitle (optional)"
            EmojiTargetField { field: subtitleField; onTextInserted: (text) => fields.setSubtitle(text) }
        }
        Rectangle { width: parent.width; height: 1; color: PmColors.border }

        Item {
            id: header
            objectName: "article-details-header"
            width: parent.width
            height: 36
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Article details: " + fields.summary
            Keys.onSpacePressed: toggle()
            Keys.onReturnPressed: toggle()
            function toggle() { panel.expandedChoice = panel.expanded ? 0 : 1 }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                PmIcon { name: "tune"; size: 18; color: PmColors.inkMuted }
                PmText { text: "Article details"; textStyle: PmThemeX.text.labelLarge }
                PmText {
                    objectName: "article-details-summary"
                    width: header.width - 220
                    text: fields.summary
                    color: PmColors.inkMuted
                    elide: Text.ElideRight
                }
            }
            PmIcon {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                name: panel.expanded ? "expand_less" : "expand_more"
                size: 20
            }
            Accessible.onPressAction: toggle()
            PmFocusRing { shown: header.activeFocus; cornerRadius: PmThemeX.radius(8) }
            MouseArea { anchors.fill: parent; onClicked: header.toggle() }
        }

        Column {
            objectName: "article-details"
            visible: panel.expanded
            width: parent.width
            spacing: 12

            // Cover.
            Row {
                width: parent.width
                spacing: 12
                Item {
                    width: 96
                    height: 60
                    MediaThumb {
                        visible: fields.coverShown
                        anchors.fill: parent
                        size: 60
                        aspect: 1.6
                        view: fields.coverShown ? PmPostCards.thumb(fields.coverJson, 96, false) : null
                        mediaFolder: (panel.ops && panel.ops.mediaFolder) ? panel.ops.mediaFolder : ""
                    }
                    Rectangle {
                        visible: !fields.coverShown
                        anchors.fill: parent
                        radius: PmThemeX.radius(8)
                        color: PmColors.well
                        PmIcon { anchors.centerIn: parent; name: "image"; size: 22; color: PmColors.inkFaint }
                    }
                }
                Column {
                    width: parent.width - 96 - 12 - coverButtons.width - 12
                    PmText { text: "Cover photo"; textStyle: PmThemeX.text.labelLarge }
                    PmText {
                        objectName: "article-cover-line"
                        width: parent.width
                        text: fields.coverLine
                        color: PmColors.inkMuted
                        elide: Text.ElideRight
                    }
                }
                Row {
                    id: coverButtons
                    spacing: 4
                    PillButton {
                        objectName: "article-cover-choose"
                        label: fields.coverShown ? "Change" : "Choose"
                        onPressed: coverChooser.open()
                    }
                    ToolButton {
                        objectName: "article-cover-remove"
                        visible: fields.hasCover
                        icon: "close"
                        tooltip: "No cover photo"
                        onTapped: fields.clearCover()
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 4
                PmText { text: "Excerpt"; textStyle: PmThemeX.text.labelLarge }
                PmText {
                    text: "A short summary for lists, previews and search results"
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                }
                C.TextArea {
                    id: excerptField
                    objectName: "article-excerpt"
                    width: parent.width
                    wrapMode: TextEdit.Wrap
                    background: Rectangle {
                        color: PmColors.well
                        radius: PmThemeX.radius(6)
                        border.width: excerptField.activeFocus ? 1 : 0
                        border.color: PmColors.accent
                    }
                    text: fields.excerpt
                    onTextChanged: if (activeFocus) fields.setExcerpt(text)
                    Accessible.name: "Excerpt"
                    EmojiTargetField { field: excerptField; onTextInserted: (text) => fields.setExcerpt(text) }
                }
            }

            Column {
                width: parent.width
                spacing: 4
                PmText { text: "Address ending (slug)"; textStyle: PmThemeX.text.labelLarge }
                Row {
                    width: parent.width
                    spacing: 4
                    C.TextField {
                        id: slugField
                        objectName: "article-slug"
                        width: parent.width - (slugEdit.visible ? slugEdit.width + 4 : 0)
                        placeholderText: fields.slugHint
                        font.family: PmThemeX.mono.family
                        font.pixelSize: 13
                        text: fields.slug
                        onTextEdited: fields.setSlug(text)
                        Accessible.name: "Address ending (slug)"
                    }
                    ToolButton {
                        id: slugEdit
                        objectName: "article-slug-edit"
                        visible: fields.slugEditButton
                        icon: "edit"
                        tooltip: "Edit the address made from the title"
                        onTapped: fields.useSuggestedSlug()
                    }
                }
                PmText {
                    objectName: "article-slug-help"
                    visible: fields.slugHelp !== ""
                    text: fields.slugHelp
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                }
            }

            Column {
                width: parent.width
                spacing: 4
                PmText { text: "Add tags"; textStyle: PmThemeX.text.labelLarge }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: fields.tags
                        delegate: PillButton {
                            required property string modelData
                            label: modelData
                            icon: "close"
                            Accessible.name: "Remove the tag " + modelData
                            onPressed: fields.removeTag(modelData)
                        }
                    }
                    C.TextField {
                        id: tagField
                        objectName: "article-tag-input"
                        width: panel.compact ? parent.width : 220
                        placeholderText: "travel, photography"
                        Accessible.name: "Add tags"
                        onTextEdited: if (ArticleFieldsPanelModel.tagInputAddsAtOnce(text)) { fields.addTags(text); text = "" }
                        onAccepted: { fields.addTags(text); text = "" }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 4
                PmText { text: "Canonical URL (optional)"; textStyle: PmThemeX.text.labelLarge }
                PmText {
                    text: "Where the article first appeared, so search engines credit that page"
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                    width: parent.width
                }
                C.TextField {
                    id: canonicalField
                    objectName: "article-canonical-url"
                    width: parent.width
                    inputMethodHints: Qt.ImhUrlCharactersOnly
                    text: fields.canonicalUrl
                    onTextEdited: fields.setCanonicalUrl(text)
                    Accessible.name: "Canonical URL (optional)"
                }
                PmText {
                    objectName: "article-canonical-url-error"
                    visible: fields.canonicalUrlError !== ""
                    width: parent.width
                    text: fields.canonicalUrlError
                    color: PmColors.danger
                    textStyle: PmThemeX.text.bodySmall
                    wrapMode: Text.WordWrap
                }
            }

            Column {
                width: parent.width
                spacing: 4
                PmText { text: "Publish as"; textStyle: PmThemeX.text.labelLarge }
                Row {
                    spacing: 6
                    Repeater {
                        model: ["As set", "Published", "Draft"]
                        delegate: PillButton {
                            required property string modelData
                            required property int index
                            objectName: "article-status-" + index
                            label: modelData
                            icon: fields.status === index ? "check" : ""
                            ink: fields.status === index ? PmColors.accent : PmColors.ink
                            onPressed: fields.setStatus(index)
                        }
                    }
                }
                PmText {
                    objectName: "article-status-note"
                    text: fields.statusNote
                    color: PmColors.inkMuted
                }
            }

            Row {
                spacing: 8
                PmIcon { name: "calendar"; size: 18; color: PmColors.inkMuted }
                PmText { objectName: "article-schedule-line"; text: fields.scheduleLine; color: PmColors.inkMuted }
            }
        }
    }

    Loader {
        id: coverChooser
        active: false
        function open() {
            active = true
            item.open()
        }
        sourceComponent: ArticleMediaChooser {
            parent: C.Overlay.overlay
            ops: panel.ops
            kind: 0
            givenTitle: "Choose the cover photo"
            onChosen: (ids) => fields.coverChosen(ids)
            onClosed: Qt.callLater(() => { coverChooser.active = false })
        }
    }
}
