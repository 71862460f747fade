import QtQuick
import QtTest
import Pelmora.Theme
import Pelmora.Widgets
import WidgetTests

TestCase {
    id: testCase
    name: "Accounts"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: linkComponent
        PlatformSiteLink { platformId: "mastodon"; networkName: "Mastodon"; homePage: "https://www.joinmastodon.org/" }
    }
    Component {
        id: avatarComponent
        AccountAvatar { platformId: "somewhere"; displayName: "Blue Fox"; size: 28 }
    }
    Component {
        id: stackComponent
        PlatformStack { platformIds: ["mastodon", "bluesky", "x", "threads", "reddit"]; size: 20; maxShown: 3 }
    }
    Component {
        id: meterComponent
        QuotaMeter { width: 200; used: 8; limit: 10; windowSeconds: 36 * 3600 }
    }

    function test_siteLinkOpensThroughTheReplaceableOpener() {
        const holder = createTemporaryObject(linkComponent, testCase)
        compare(holder.objectName, "site-link-mastodon")
        compare(holder.label, "joinmastodon.org")
        const before = TestTheme.opened
        mouseClick(holder)
        compare(TestTheme.opened, before + 1)
        compare(TestTheme.lastOpened, "https://www.joinmastodon.org/")
        holder.homePage = "not an address"
        verify(!holder.visible, "an address without a host shows nothing")
        compare(holder.implicitWidth, 0)
    }

    function test_avatarBadgeAndBox() {
        const avatar = createTemporaryObject(avatarComponent, testCase, { showPlatform: true })
        fuzzyCompare(avatar.width, 30.52, 1e-9)
        verify(findChild(avatar, "avatar-initials").visible)
        verify(findChild(avatar, "avatar-badge").visible)
        avatar.size = 84
        fuzzyCompare(avatar.width, 87.96, 1e-9)
        avatar.platformId = "mastodon"
        verify(findChild(avatar, "avatar-network-tile").visible)
        verify(!findChild(avatar, "avatar-badge").visible, "no badge beside the network's own tile")
        avatar.dimmed = true
        compare(avatar.opacity, 0.4)
    }

    function test_stackShowsThreeTilesAndTheRest() {
        const stack = createTemporaryObject(stackComponent, testCase, { statuses: ["failed", "awaitingHandoff"] })
        fuzzyCompare(stack.width, 76.8, 1e-9)
        verify(findChild(stack, "platform-stack-overflow").visible)
        const tiles = findChild(stack, "platform-stack-tiles")
        compare(tiles.count, 3)
        const expected = [["mastodon", PmColors.danger], ["bluesky", PmColors.warning], ["x", PmColors.surface]]
        for (let i = 0; i < expected.length; ++i) {
            compare(tiles.tileAt(i).platformId, expected[i][0])
            compare(tiles.tileAt(i).ringColor, expected[i][1])
            compare(tiles.tileAt(i).x, Math.round(i * 14.4), "tiles stand on whole pixels")
        }
        compare(Object.keys(tiles.tileAt(3)).length, 0, "the rest are left to the chip")
    }

    function test_quotaMeterColoursItsCount() {
        const meter = createTemporaryObject(meterComponent, testCase)
        compare(findChild(meter, "quota-window").text, "Last 24 hours")
        compare(findChild(meter, "quota-count").color, PmColors.warning)
        meter.used = 7
        compare(findChild(meter, "quota-count").color, PmColors.inkMuted)
        meter.limit = 0
        compare(findChild(meter, "quota-fill").color, PmColors.danger)
    }
}
