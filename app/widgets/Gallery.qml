import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Every shared component on one page, for looking at them in each theme.
Rectangle {
    id: gallery
    property url mediaFolder
    readonly property string postJson: JSON.stringify({
        id: "p1", text: "Launch day! The new PELMORA build is out.\n\n\nRead the notes on the blog.",
        createdAt: "2026-03-01T12:00:00Z", updatedAt: "2026-03-01T12:30:00Z", status: "partial",
        targets: [{ accountId: "a1", status: "published" }, { accountId: "a2", status: "failed" },
                  { accountId: "a3", status: "awaitingHandoff" }, { accountId: "a4", status: "published" },
                  { accountId: "a5", status: "published" }, { accountId: "a6", status: "published" },
                  { accountId: "a7", status: "published" }, { accountId: "a8", status: "published" }],
        media: [{ id: "m1", path: "photo.png", mimeType: "image/png", sizeBytes: 120000, altText: "A photo" },
                { id: "m2", path: "clip.mp4", mimeType: "video/mp4", sizeBytes: 3400000 },
                { id: "m3", path: "b.png", mimeType: "image/png", sizeBytes: 1 },
                { id: "m4", path: "c.png", mimeType: "image/png", sizeBytes: 1 }]
    })
    readonly property var accounts: ({ a1: "mastodon", a2: "bluesky", a3: "instagram", a4: "x", a5: "threads",
                                       a6: "linkedin", a7: "reddit", a8: "tumblr" })

    width: 1180
    // Room under the content for the toast.
    height: content.implicitHeight + 120
    color: PmColors.page

    Column {
        id: content
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 20

        PageHeader {
            width: parent.width
            eyebrow: "Design system"
            title: "Shared components"
            subtitle: "Every component in the theme in effect"
            PillButton { label: "Refresh"; icon: "refresh" }
            PrimaryAction { label: "Publish"; icon: "send"; compact: true }
        }

        SectionHeader { width: parent.width; title: "Buttons"; description: "Main action, tool and pill buttons"; icon: "bolt" }
        Row {
            spacing: 16
            PrimaryAction { label: "Publish"; icon: "send" }
            PrimaryAction { label: "Publishing"; busy: true }
            PrimaryAction { label: "Nothing to do"; icon: "send"; actionable: false }
            Rectangle {
                width: 180; height: 58; color: PmColors.chrome; radius: (PmThemeX.squareCorners ? 0 : 12)
                PrimaryAction { anchors.centerIn: parent; label: "On chrome"; icon: "add"; onChrome: true; compact: true }
            }
            ToolButton { icon: "settings"; tooltip: "Settings" }
            ToolButton { icon: "inbox"; tooltip: "Inbox"; active: true; badge: "3" }
            ToolButton { icon: "delete"; tooltip: "Delete"; actionable: false }
            PillButton { label: "Copy"; icon: "copy" }
        }
        Row {
            spacing: 12
            PmButton { text: "Encrypt and save"; iconName: "lock"; highlighted: true }
            PmButton { text: "Encrypt and save"; iconName: "lock"; highlighted: true; enabled: false }
            PmButton { text: "Test connection"; iconName: "sync" }
            PmButton { text: "Import"; iconName: "download"; enabled: false }
            PmButton { text: "Guide"; iconName: "file_lines"; flat: true }
            PmButton { text: "Words alone" }
        }

        SectionHeader { width: parent.width; title: "Pills and badges" }
        Row {
            spacing: 8
            Repeater {
                model: ["neutral", "accent", "success", "warning", "danger", "info"]
                StatusPill { required property string modelData; label: modelData; tone: modelData; icon: "info" }
            }
            StatusPill { label: "small"; tone: "accent"; small: true }
            TierBadge { tier: "openApi" }
            TierBadge { tier: "byokApi" }
            TierBadge { tier: "handoff" }
            TierBadge { tier: "webSession"; small: true }
            SelectionCheckBadge { size: 20 }
            SwatchCheck { swatch: "yellow"; size: 18 }
        }
        Row {
            spacing: 20
            CharRing { used: 120; limit: 500 }
            CharRing { used: 400; limit: 500 }
            CharRing { used: 450; limit: 500 }
            CharRing { used: 510; limit: 500 }
            CharRing { used: 700; limit: 500; parts: 3 }
            CharRing { used: 42 }
            PmSwitchField { width: 260; label: "Post as a thread"; value: true }
            PmSwitchField { width: 260; label: "Sensitive"; value: false; errorText: "Needs a warning text" }
        }

        SectionHeader { width: parent.width; title: "Surfaces" }
        ResponsiveGrid {
            width: parent.width
            minTileWidth: 230
            maxColumns: 4
            PmCard { height: 90; PmText { text: "A card" } }
            PmCard { height: 90; selected: true; PmText { text: "Selected card" } }
            PmCard { height: 90; tappable: true; PmText { text: "Tappable card" } }
            PmWell { height: 90; PmText { text: "A well" } }
            PmWell { height: 90; dashed: true; PmText { text: "Dashed well"; color: PmColors.inkMuted } }
            PmCard { height: 90; EmptyState { width: parent.width; compact: true; title: ""; body: "" } }
        }

        SectionHeader { width: parent.width; title: "Accounts" }
        Row {
            spacing: 16
            AccountAvatar { platformId: "mastodon"; displayName: "Blue Fox"; size: 40; showPlatform: true }
            AccountAvatar { platformId: "matrix"; displayName: "Studio (work)"; size: 56; showPlatform: true }
            AccountAvatar { platformId: "somewhere"; displayName: "ada@example.org"; size: 84; showPlatform: true }
            AccountAvatar { platformId: "bluesky"; displayName: "Dim"; size: 40; dimmed: true }
            PlatformStack { platformIds: ["mastodon", "bluesky", "x", "threads", "reddit"]; statuses: ["failed", "awaitingHandoff"]; maxShown: 3; size: 22 }
            PlatformTile { size: 32; platformId: "youtube" }
            PlatformTile { size: 32; platformId: "telegram"; circle: true }
            PlatformTile { size: 32; platformId: "discord"; disabled: true }
            Column {
                spacing: 12
                width: 220
                QuotaMeter { width: parent.width; used: 7; limit: 10; windowSeconds: 86400 }
                QuotaMeter { width: parent.width; used: 8; limit: 10; windowSeconds: 6 * 3600 }
                QuotaMeter { width: parent.width; used: 3; limit: 0; windowSeconds: 30 * 86400 }
            }
            PlatformSiteLink { platformId: "mastodon"; networkName: "Mastodon"; homePage: "https://joinmastodon.org/servers/"; lead: "No account yet?" }
        }

        SectionHeader { width: parent.width; title: "Colours and menus" }
        Row {
            spacing: 24
            ColorWheel { diameter: 164; color: "#7d00ff" }
            Column {
                spacing: 16
                ColorSwatchField { width: 420; label: "Text colour"; value: "#0a84ff" }
                AnchoredMenuButton {
                    label: "All groups"
                    items: [{ value: "smileys", label: "Smileys" }, { value: "animals", label: "Animals" },
                            { value: "food", label: "Food", dividerBefore: true }]
                    value: "animals"
                }
                Column {
                    width: 420
                    spacing: 10
                    TargetProgressLine { width: parent.width; accountId: "a1"; networkName: "Mastodon"; sentence: "Waiting for its turn" }
                    TargetProgressLine { width: parent.width; accountId: "a2"; networkName: "Bluesky"; busy: true; sentence: "Uploading the video · 1.2 of 3.4 MB · about 20 s left"; fraction: 0.35; percentText: "35%" }
                    TargetProgressLine { width: parent.width; accountId: "a3"; networkName: "Threads"; busy: true; sentence: "Threads is processing the video"; fraction: 0.8 }
                }
            }
        }

        SectionHeader { width: parent.width; title: "Media and posts" }
        Row {
            spacing: 12
            MediaThumb { size: 96; mediaFolder: gallery.mediaFolder; view: PmPostCards.thumb(JSON.stringify({ id: "i", path: "photo.png", mimeType: "image/png", sizeBytes: 120000, altText: "A photo" }), 96, true) }
            MediaThumb { size: 96; mediaFolder: gallery.mediaFolder; view: PmPostCards.thumb(JSON.stringify({ id: "g", path: "photo.png", mimeType: "image/gif", sizeBytes: 5000, altText: "moving" }), 96, true) }
            MediaThumb { size: 96; aspect: 16 / 9; view: PmPostCards.thumb(JSON.stringify({ id: "v", path: "clip.mp4", mimeType: "video/mp4", sizeBytes: 3400000 }), 96, false) }
            MediaThumb { size: 96; view: PmPostCards.thumb(JSON.stringify({ id: "s", path: "take.flac", mimeType: "audio/flac", sizeBytes: 24000000, durationMs: 201000, fileName: "Morning take.flac" }), 96, false) }
            MediaThumb { size: 72; view: PmPostCards.thumb(JSON.stringify({ id: "s2", path: "take.mp3", mimeType: "audio/mpeg", sizeBytes: 4000000 }), 72, false) }
        }
        Row {
            spacing: 16
            PostCard {
                width: 520
                mediaFolder: gallery.mediaFolder
                card: PmPostCards.fromJson(gallery.postJson, gallery.accounts)
                actions: [{ label: "Retry", icon: "refresh" }, { label: "Delete", icon: "delete", destructive: true }]
            }
            PostCard {
                width: 400
                relativeTimes: false
                card: PmPostCards.fromJson(JSON.stringify({ id: "p2", text: "", createdAt: "2026-03-01T12:00:00Z", updatedAt: "2026-03-01T12:00:00Z", status: "draft" }), {})
            }
        }
    }

    PmToastOverlay {
        id: toasts
        Component.onCompleted: host.show("Saved as a draft", "check", "Undo", null, true)
    }
}
