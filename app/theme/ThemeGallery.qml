import QtQuick
import QtQuick.Controls
import Pelmora.Theme

// Every token, the type scale, the controls of the style and the brand pieces on one page, for looking
// at the theme in light, dark and high contrast.
Rectangle {
    id: gallery
    width: 980
    height: 1180
    color: PmColors.page

    readonly property var tokens: ["page", "surface", "surfaceRaised", "well", "hover", "border", "borderStrong",
        "divider", "ink", "inkMuted", "inkFaint", "accent", "accentFill", "accentSoft", "onAccent", "brandYellow",
        "brandPurple", "chrome", "chromeSelected", "chromeInk", "chromeInkMuted", "chromeBorder", "chromeAccent",
        "onChromeAccent", "chromeIndicator", "chromeBadge", "onChromeBadge", "success", "successSoft", "warning",
        "warningSoft", "danger", "dangerSoft", "info", "infoSoft", "shadow", "scrim", "selectedFill"]
    readonly property var roles: ["displaySmall", "headlineLarge", "headlineSmall", "titleLarge", "titleMedium",
        "bodyLarge", "bodyMedium", "bodySmall", "labelLarge", "labelSmall"]

    Column {
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16

        PelmoraWordmark { size: 44 }

        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: gallery.tokens
                Rectangle {
                    width: 112
                    height: 54
                    radius: PmThemeX.radius(10)
                    color: PmColors[modelData]
                    border.width: 1
                    border.color: PmColors.borderStrong
                    Text {
                        textFormat: Text.PlainText
                        anchors.fill: parent
                        anchors.margins: 6
                        text: modelData
                        font: PmThemeX.text.labelSmall.font
                        // A translucent token shows the page through it: judge the ink on what is seen.
                        color: PmColors.readableOn(PmColors.alphaOver(PmColors[modelData], PmColors[modelData].a,
                                                                      PmColors.page))
                        wrapMode: Text.Wrap
                        verticalAlignment: Text.AlignBottom
                    }
                }
            }
        }

        Row {
            spacing: 24
            Column {
                spacing: 4
                Repeater {
                    model: gallery.roles
                    Text {
                        textFormat: Text.PlainText
                        text: modelData
                        font: PmThemeX.text[modelData].font
                        color: PmThemeX.text[modelData].color
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    text: "mono 0123456789 acct-42"
                    font: PmThemeX.mono.font
                    color: PmThemeX.mono.color
                }
            }
            Frame {
                width: 420
                Column {
                    spacing: 12
                    Row {
                        spacing: 8
                        Button { text: "Publish"; highlighted: true }
                        Button { text: "Save draft" }
                        Button { text: "Skip"; flat: true }
                        Button { text: "Off"; highlighted: true; enabled: false }
                    }
                    TextField { width: 360; placeholderText: "Write something" }
                    Row {
                        spacing: 12
                        Switch { checked: true; text: "On" }
                        Switch { text: "Off" }
                    }
                    Row {
                        spacing: 12
                        CheckBox { checked: true; text: "Checked" }
                        RadioButton { checked: true; text: "Picked" }
                    }
                    Slider { width: 360; value: 0.4 }
                    ProgressBar { width: 360; value: 0.65 }
                    Row {
                        spacing: 8
                        Repeater {
                            model: 3
                            Rectangle {
                                width: 96
                                height: 32
                                radius: PmThemeX.segmentShape().radius
                                color: PmThemeX.segmentBackground(index === 1, index === 2)
                                border.width: 1
                                border.color: PmThemeX.segmentOutline(index === 2)
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: ["Segment", "Selected", "Disabled"][index]
                                    font: PmThemeX.text.labelMedium.font
                                    color: PmThemeX.segmentForeground(index === 1, index === 2)
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 72
            radius: PmThemeX.radiusCard
            color: PmColors.chrome
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                spacing: 16
                PelmoraWordmark { size: 36; onChrome: true }
                Rectangle {
                    width: 120; height: 36; radius: PmThemeX.radius(18)
                    color: PmColors.chromeAccent
                    Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "Compose"; font: PmThemeX.text.labelLarge.font; color: PmColors.onChromeAccent }
                }
            }
        }

        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: ["x", "bluesky", "mastodon", "threads", "instagram", "facebook", "linkedin", "tiktok", "youtube",
                    "youtube_posts", "pinterest", "reddit", "telegram", "discord", "matrix", "tumblr", "lemmy", "misskey",
                    "nostr", "wordpress", "ghost", "emdash", "writefreely", "micropub", "devto", "hashnode", "snapchat",
                    "whatsapp", "google_business", "substack", "rumble", "odysee", "bitchute", "parler", "locals",
                    "deviantart", "dribbble", "pixelfed", "flickr", "inkbunny", "behance", "artstation", "cara", "pixiv",
                    "itaku", "newgrounds", "furaffinity", "weasyl", "kofi", "artfol", "fivehundredpx", "unknownnet"]
                PlatformTile { platformId: modelData; size: 44; disabled: index === 51 }
            }
        }
        Row {
            spacing: 16
            PelmoraMark { size: 24 }
            PelmoraMark { size: 38 }
            PelmoraMark { size: 64 }
            PelmoraMark { size: 120 }
        }
    }
}
