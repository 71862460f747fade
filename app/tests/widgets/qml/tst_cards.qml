import QtQuick
import QtTest
import Pelmora.Theme
import Pelmora.Widgets

TestCase {
    id: testCase
    name: "PostCard"
    width: 800
    height: 600
    visible: true
    when: windowShown

    readonly property string post: JSON.stringify({
        id: "p1", text: "One\n\n\nTwo", createdAt: "2026-03-01T12:00:00Z", updatedAt: "2026-03-01T12:00:00Z",
        status: "scheduled", scheduledAt: "2026-03-02T09:00:00Z",
        targets: [{ accountId: "a1", status: "published" }, { accountId: "gone", status: "pending" }],
        media: [1, 2, 3, 4, 5].map(i => ({ id: "m" + i, path: "m" + i + ".png", mimeType: "image/png", sizeBytes: 10 }))
    })

    Component {
        id: cardComponent
        PostCard { width: 500 }
    }

    function test_menuOnlyWithActions() {
        const card = createTemporaryObject(cardComponent, testCase, { card: PmPostCards.fromJson(post, { a1: "mastodon" }) })
        verify(!findChild(card, "post-card-menu").visible)
        compare(findChild(card, "post-card-excerpt").text, "One\nTwo")
        compare(findChild(card, "post-card-networks").platformIds, ["mastodon"])
        const thumbs = findChild(card, "post-card-thumbs")
        compare(thumbs.count, 2, "two thumbnails")
        compare(thumbs.thumbAt(0).kind, "image")
        compare(thumbs.thumbAt(1).x, 56 + 4, "side by side, 4 apart")
        compare(thumbs.width, 2 * 56 + 4)
        compare(thumbs.thumbAt(1).overflow, "+3", "the second thumbnail counts the media left over")
        compare(thumbs.thumbAt(0).overflow, "", "the first thumbnail shows no count")
        compare(Object.keys(thumbs.thumbAt(2)).length, 0, "no third thumbnail")

        let ran = 0
        card.actions = [{ label: "Delete", icon: "delete", destructive: true, run: () => ++ran }]
        const menuButton = findChild(card, "post-card-menu")
        verify(menuButton.visible)
        mouseClick(menuButton)
        const menu = menuButton.menu
        tryVerify(() => menu.opened)
        // The menu's surface holds its rows: one row of 48 and the paddings.
        compare(menu.height, 48 + 8)
        compare(menu.background.height, menu.height)
        mouseClick(findChild(menu.contentItem, "post-card-action-Delete"))
        compare(ran, 1)
    }

    // A card at the foot of the window opens its menu above the button, every row inside the window.
    function test_aLowCardsMenuStaysInsideTheWindow() {
        const card = createTemporaryObject(cardComponent, testCase, { card: PmPostCards.fromJson(post, {}) })
        card.y = testCase.height - card.height - 4
        const labels = ["Edit", "Publish now", "Schedule", "Move to drafts", "Duplicate", "Delete"]
        card.actions = labels.map(label => ({ label: label, icon: "edit", destructive: false, run: () => {} }))
        const menuButton = findChild(card, "post-card-menu")
        mouseClick(menuButton)
        const menu = menuButton.menu
        tryVerify(() => menu.opened)
        compare(menu.height, labels.length * 48 + 8)
        const top = menu.contentItem.mapToItem(null, 0, 0).y
        verify(top >= 0, "the menu starts inside the window: " + top)
        verify(top + menu.contentItem.height <= testCase.height, "the menu ends inside the window: " + top)
        verify(top + menu.contentItem.height <= menuButton.mapToItem(null, 0, 0).y + 1, "it opens above the button")
        menu.close()
    }

    function test_aTapOpensThePost() {
        const card = createTemporaryObject(cardComponent, testCase, { card: PmPostCards.fromJson(post, {}) })
        let opened = 0
        card.opened.connect(() => ++opened)
        mouseClick(card, 200, card.height - 10)
        compare(opened, 1)
        compare(findChild(card, "post-card-networks").visible, false, "removed accounts are left out")
    }
}
