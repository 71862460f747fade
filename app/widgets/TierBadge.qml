import QtQuick
import Pelmora.Widgets

// The status pill of an account's tier (by its stored name).
StatusPill {
    property string tier: "openApi"
    readonly property var style: PmBadges.tierBadge(tier)

    label: style.label
    tone: style.tone
    icon: style.icon
}
