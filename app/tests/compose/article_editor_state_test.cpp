// The article editor's screen side over a real composer: which networks the mode switch names, the rows
// it shows, the block menus and the operations it hands to the composer.
#include "state/composer/article_networks.h"
#include "ui/compose/article_editor_state.h"

#include "composer_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace article_editor_state_test {

using testing::composerAccount;
using testing::makeNetwork;

// Splits on spaces so that a whole menu can be written as one string. An entry that itself
// contains a space cannot be expressed this way.
QStringList list(const char* words)
{
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

// Blogs that take articles, one that needs a post option to take one (as X Articles), one that takes none.
std::shared_ptr<AdapterRegistry> blogRegistry()
{
    // Three kinds of network come out of this loop: those with just an article format, "xart" with
    // a format and an option key, and "plain" with neither. The mode switch is expected to name
    // only the first kind.
    auto registry = std::make_shared<AdapterRegistry>();
    for (const char* id : { "wordpress", "ghost", "tumblr", "medium", "xart", "plain" }) {
        auto network = makeNetwork({ .id = QString::fromUtf8(id) });
        if (QString::fromUtf8(id) != u"plain")
            network->desc.articleFormat = ArticleFormat::gutenberg;
        if (QString::fromUtf8(id) == u"xart")
            network->desc.articleOptionKey = QStringLiteral("article");
        registry->register_(network);
    }
    return registry;
}

TEST(ArticleModeSwitch, NamesTheSelectedNetworksThatTakeArticles)
{
    const auto registry = blogRegistry();
    // Two accounts share one network to show that a name is not repeated, and "z" belongs to a
    // network the registry does not hold.
    const QList<ConnectedAccount> accounts = { composerAccount(QStringLiteral("w1"), QStringLiteral("wordpress")),
        composerAccount(QStringLiteral("w2"), QStringLiteral("wordpress")),
        composerAccount(QStringLiteral("g"), QStringLiteral("ghost")),
        composerAccount(QStringLiteral("t"), QStringLiteral("tumblr")),
        composerAccount(QStringLiteral("m"), QStringLiteral("medium")),
        composerAccount(QStringLiteral("x"), QStringLiteral("xart")),
        composerAccount(QStringLiteral("p"), QStringLiteral("plain")),
        composerAccount(QStringLiteral("z"), QStringLiteral("gone")) };
    // The third case selects one account for each reason to be left out: an article that depends
    // on a post option, no article format, and an unregistered network.
    const struct {
        QStringList selected;
        QStringList names;
    } cases[] = {
        { { QStringLiteral("w1"), QStringLiteral("w2") }, { QStringLiteral("WORDPRESS") } },
        // In the account list's order, whatever the order of the selection.
        { { QStringLiteral("t"), QStringLiteral("g") }, { QStringLiteral("GHOST"), QStringLiteral("TUMBLR") } },
        { { QStringLiteral("x"), QStringLiteral("p"), QStringLiteral("z") }, {} },
        { {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(articleNetworkNames(accounts, c.selected, registry), c.names) << c.selected.join(u',').toStdString();
    // Without a registry nothing can be looked up, so the answer is an empty list even for an
    // account whose network takes articles.
    EXPECT_EQ(articleNetworkNames(accounts, { QStringLiteral("w1") }, nullptr), QStringList());
}

TEST(ArticleModeSwitch, LineUnderTheSwitch)
{
    const QStringList one = { QStringLiteral("Ghost") };
    const QStringList three = { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    const QStringList four = { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") };
    // Up to three names are written out; with four, the first two stay and the rest become a
    // number, 4 - 2 = 2 more. The verb follows the count: "gets" for one name, "get" for several.
    // With the mode off and no names the line is empty.
    const struct {
        bool on;
        QStringList names;
        QString line;
    } cases[] = {
        { true, {}, QStringLiteral("No selected network takes articles: every network gets the short version.") },
        { true, one, QStringLiteral("Ghost gets the article. The other networks get its short version.") },
        { true, three, QStringLiteral("A, B, C get the article. The other networks get its short version.") },
        { true, four, QStringLiteral("A, B and 2 more get the article. The other networks get its short version.") },
        { false, one,
            QStringLiteral("Write an article for Ghost: headings, photos between paragraphs, a cover and more.") },
        { false, {}, QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(articleModeLine(c.on, c.names), c.line);
}

// Runs the editor state against a real composer over a small test world. Members are destroyed in
// reverse order, so the state goes before the composer it was handed as a raw pointer, and the
// composer before the world whose sources it was built from. Keep the declarations in this order.
struct ArticleEditorScreen : ::testing::Test {
    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
    ArticleEditorState state;

    void SetUp() override
    {
        // The registry and the accounts are filled in before the composer is built from the
        // world's sources. One account can take articles and the other cannot, so a test chooses
        // its situation by selection alone.
        world.registry = blogRegistry();
        world.accounts = { composerAccount(QStringLiteral("g"), QStringLiteral("ghost")),
            composerAccount(QStringLiteral("p"), QStringLiteral("plain")) };
        composer = std::make_unique<ComposerNotifier>(world.sources());
        state.setComposer(composer.get());
    }
    // Returns a copy, and an empty document when the composer holds no article. A pointer taken
    // from the result is good only within the same expression, so the tests dereference it at once
    // and do not store it.
    ArticleDocument article() const { return composer->state().article.value_or(ArticleDocument {}); }
    // Turns a block's menu into a flat list that can be compared in one step: "|" for a divider,
    // the plain value for an enabled entry and the value in parentheses for a disabled one. "(up)
    // down |" thus means that the block can only move down.
    QStringList values(const QString& id) const
    {
        QStringList out;
        for (const QVariant& entry : state.menuEntries(id)) {
            const QVariantMap map = entry.toMap();
            out.append(map.value(QStringLiteral("divider")).toBool() ? QStringLiteral("|")
                    : map.value(QStringLiteral("enabled")).toBool()
                    ? map.value(QStringLiteral("value")).toString()
                    : u'(' + map.value(QStringLiteral("value")).toString() + u')');
        }
        return out;
    }
};

TEST_F(ArticleEditorScreen, TheSwitchFollowsTheSelectionAndTheMode)
{
    composer->selectAccounts({ QStringLiteral("p") });
    EXPECT_FALSE(state.switchShown()) << "no selected network takes articles";
    composer->selectAccounts({ QStringLiteral("g"), QStringLiteral("p") });
    EXPECT_TRUE(state.switchShown());
    EXPECT_EQ(state.modeLine(),
        QStringLiteral("Write an article for GHOST: headings, photos between paragraphs, a cover and more."));
    state.enterArticleMode();
    EXPECT_TRUE(state.articleMode());
    // The same selection hid the switch at the start of the test. Now article mode is on, and that
    // alone keeps it shown.
    composer->selectAccounts({ QStringLiteral("p") });
    EXPECT_TRUE(state.switchShown()) << "the person can still switch back";
    EXPECT_EQ(
        state.modeLine(), QStringLiteral("No selected network takes articles: every network gets the short version."));
    state.leaveArticleMode();
    EXPECT_FALSE(state.articleMode());
}

// A restored article draft names its targets before the accounts have loaded; once they arrive the line
// names the networks that take articles (it said none took any until the selection changed).
TEST_F(ArticleEditorScreen, TheLineNamesTheNetworksOnceTheAccountsArriveUnderARestoredDraft)
{
    // The accounts are set aside before the list is cleared, so that they can arrive later. The
    // composer is then rebuilt over the empty list, and the state has to be given the new one,
    // because the assignment destroys the composer it was using.
    const QList<ConnectedAccount> loaded = world.accounts;
    world.accounts.clear();
    composer = std::make_unique<ComposerNotifier>(world.sources());
    state.setComposer(composer.get());
    auto draft = composer->state();
    draft.text = QStringLiteral("Harbour notes");
    draft.selected = { QStringLiteral("g"), QStringLiteral("p") };
    // Even an empty document puts the restored draft in article mode; without it the line would be
    // the one for the mode being off.
    draft.article = ArticleDocument {};
    composer->restore(draft);
    EXPECT_EQ(
        state.modeLine(), QStringLiteral("No selected network takes articles: every network gets the short version."))
        << "nothing is known of the targets yet";
    world.accounts = loaded;
    // Only the accounts change here, not the selection, so the line has to be worked out again
    // from the account list.
    composer->accountsChanged(std::nullopt, world.accounts);
    EXPECT_EQ(composer->state().selected, draft.selected) << "the draft keeps its own choice";
    EXPECT_NE(
        state.modeLine(), QStringLiteral("No selected network takes articles: every network gets the short version."));
    EXPECT_TRUE(state.modeLine().contains(QStringLiteral("GHOST"))) << state.modeLine().toStdString();
}

TEST_F(ArticleEditorScreen, RowsAndMenusFollowTheArticle)
{
    // Entering article mode splits the text at the blank line, which gives the two paragraphs the
    // rows are checked for.
    composer->setText(QStringLiteral("One\n\nTwo"));
    state.enterArticleMode();
    ASSERT_EQ(state.rows()->count(), 2);
    const ArticleBlockRow& first = state.rows()->rows().front();
    EXPECT_EQ(first.kind, QStringLiteral("paragraph"));
    EXPECT_EQ(first.markup, QStringLiteral("One"));
    EXPECT_EQ(first.hint, QStringLiteral("Paragraph"));
    EXPECT_EQ(first.handleName, QStringLiteral("Paragraph 1 of 2. Drag to move."));
    // The ids are copied because the rows change from here on. A block keeps its id when it is
    // converted or moved, so p and q still find their blocks later in the test.
    const QString p = first.blockId, q = state.rows()->rows().back().blockId;

    const QStringList adds = list("add:paragraph add:heading add:image add:gallery add:video add:audio add:embed "
                                  "add:quote add:list add:numbered add:code add:divider");
    // The first block cannot move up, and a paragraph is not offered a conversion into a
    // paragraph.
    EXPECT_EQ(values(p), list("(up) down |") + adds + list("| into:heading into:quote into:list into:code | remove"));

    ArticleDocument doc = article();
    // The two lists differ in their last field, whether they are ordered. That decides the fourth
    // conversion in their menus: "into:list" for the ordered one, "numbered" for the other.
    doc.blocks.append(ArticleList { QStringLiteral("l"), { {} }, true });
    doc.blocks.append(ArticleList { QStringLiteral("b"), { {} }, false });
    doc.blocks.append(ArticleDivider { QStringLiteral("d") });
    composer->setArticle(doc);
    ASSERT_EQ(state.rows()->count(), 5);
    // Skips the shared start of the menu: up, down and a divider make 3 entries, and the 12 add
    // entries bring it to 15. What is left begins at the second divider.
    EXPECT_EQ(values(QStringLiteral("l")).mid(15),
        list("| into:paragraph into:heading into:quote into:list into:code | remove"));
    EXPECT_EQ(values(QStringLiteral("b")).mid(15),
        list("| into:paragraph into:heading into:quote numbered into:code | remove"));
    // A divider has no text to convert, so its menu has no "into" entries, and as the last block
    // it cannot move down.
    EXPECT_EQ(values(QStringLiteral("d")), list("up (down) |") + adds + list("| remove"));
    const QVariantMap remove = state.menuEntries(QStringLiteral("d")).back().toMap();
    EXPECT_EQ(remove.value(QStringLiteral("text")).toString(), QStringLiteral("Remove this divider"));
    EXPECT_TRUE(remove.value(QStringLiteral("danger")).toBool());
    // Index 9 is the embed entry: 0 to 2 are up, down and the divider, and the add entries start
    // at 3 with the paragraph.
    EXPECT_EQ(state.menuEntries(QStringLiteral("l"))[9].toMap().value(QStringLiteral("text")).toString(),
        QStringLiteral("Add embed (youtube, a post, a link) below"));

    // The menu's values run the operations.
    state.menuChosen(QStringLiteral("b"), QStringLiteral("numbered"));
    EXPECT_TRUE(article().blockById(QStringLiteral("b"))->as<ArticleList>()->ordered);
    state.menuChosen(p, QStringLiteral("into:heading"));
    EXPECT_EQ(article().blocks.front().type(), ArticleBlockType::heading);
    // The operations build on each other, so their order matters. The blocks go from p, q, l, b, d
    // to q, p, l, b, d, which puts p at index 1.
    state.menuChosen(p, QStringLiteral("down"));
    EXPECT_EQ(article().blocks[1].id(), p);
    state.menuChosen(QStringLiteral("d"), QStringLiteral("remove"));
    EXPECT_EQ(article().blockById(QStringLiteral("d")), nullptr);
    // A new block goes directly below the one whose menu was used. With q now first, the divider
    // lands at index 1 and pushes p to 2.
    state.menuChosen(q, QStringLiteral("add:divider"));
    EXPECT_EQ(article().blocks[1].type(), ArticleBlockType::divider);
}

TEST_F(ArticleEditorScreen, TypingKeepsTheRowsInStepAndAsksForTheCaret)
{
    composer->setText(QStringLiteral("One"));
    state.enterArticleMode();
    const QString p = state.rows()->rows().front().blockId;
    EXPECT_EQ(state.rows()->rows().front().hint, QStringLiteral("Start writing your article…"));
    QSignalSpy focus(&state, &ArticleEditorState::focusRequested);
    state.activated(p);
    // The caret 11 is the end of the markup, markers included. The text stays in one block and the
    // field already has its caret, so no focus request may follow.
    state.typed(p, QStringLiteral("One **two**"), 11);
    EXPECT_EQ(article().blocks.front().as<ArticleParagraph>()->spans.back(),
        (ArticleSpan { QStringLiteral("two"), { ArticleMark::bold } }));
    EXPECT_EQ(state.rows()->rows().front().markup, QStringLiteral("One **two**"));
    EXPECT_EQ(focus.count(), 0);

    // A blank line in the typed text splits the block in two. The caret has to change fields, so
    // one request names the new block and position 0.
    state.typed(p, QStringLiteral("One **two**\n\nthree"), 18);
    ASSERT_EQ(state.rows()->count(), 2);
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus.front().at(0).toString(), state.rows()->rows().back().blockId);
    EXPECT_EQ(focus.front().at(1).toInt(), 0);

    // This selection comes from the old block, while the split has made the new one active, so it
    // must not steer the mark. The mark acts at the new block's caret and puts an opening and a
    // closing "*" before "three".
    state.selected(p, 4, 11);
    state.mark(QStringLiteral("*"));
    EXPECT_EQ(state.rows()->rows().back().markup, QStringLiteral("**three"))
        << "the active block is the new one, caret at its start";
    EXPECT_EQ(state.rows()->rows().front().markup, QStringLiteral("One **two**"));
    state.activated(p);
    // Positions count the markers: in "One **two**" the word "two" runs from 6 to 9. The single
    // "*" goes inside the existing pair and gives three on each side.
    state.selected(p, 6, 9);
    state.mark(QStringLiteral("*"));
    EXPECT_EQ(state.rows()->rows().front().markup, QStringLiteral("One ***two***"));

    // The link dialog's check, as the dialog shows it.
    EXPECT_EQ(
        state.linkAddress(QStringLiteral("javascript:alert(1)")).value(QStringLiteral("url")).toString(), QString());
    EXPECT_FALSE(
        state.linkAddress(QStringLiteral("javascript:alert(1)")).value(QStringLiteral("problem")).toString().isEmpty());
    EXPECT_EQ(state.linkAddress(QStringLiteral("example.com")).value(QStringLiteral("url")).toString(),
        QStringLiteral("https://example.com"));

    // Acts on the active block, still p. Levels make it a heading, and 0 turns it back into a
    // paragraph.
    state.setActiveHeading(3);
    EXPECT_EQ(article().blocks.front().as<ArticleHeading>()->level, 3);
    state.setActiveHeading(0);
    EXPECT_EQ(article().blocks.front().type(), ArticleBlockType::paragraph);
}

// A field takes the markup its row brings and puts its caret at the end, telling the editor so, as the
// field of the screen does: the caret a mark asks for is still where the mark put it.
TEST_F(ArticleEditorScreen, AMarkLeavesTheCaretBetweenItsMarkersOrAroundTheWords)
{
    composer->setText(QStringLiteral("Hi there"));
    state.enterArticleMode();
    const QString p = state.rows()->rows().front().blockId;
    // Stands in for the field: each changed row reports a caret at the end of its new markup.
    // After the first mark that is position 12, yet the focus request must still say 5. The row
    // range of dataChanged includes its last row, hence the <=.
    QObject::connect(
        state.rows(), &QAbstractItemModel::dataChanged, &state, [this](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row(); ++row) {
                const ArticleBlockRow& shown = state.rows()->rows()[row];
                state.selected(shown.blockId, int(shown.markup.size()), int(shown.markup.size()));
            }
        });
    QSignalSpy focus(&state, &ArticleEditorState::focusRequested);
    state.activated(p);
    // The second case starts from the markup the first one leaves, so the order is fixed. A caret
    // at 3 gets an empty pair and lands between its halves at 3 + 2 = 5. The selection 0 to 2 is
    // wrapped, and the words move with it to 2 to 4.
    const struct {
        int start, end;
        const char* markup;
        int focusStart, focusEnd;
    } cases[] = {
        { 3, 3, "Hi ****there", 5, 5 },
        { 0, 2, "**Hi** ****there", 2, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        // Emptied for each case, so that the count of one below covers only this mark.
        focus.clear();
        state.selected(p, c.start, c.end);
        state.mark(QStringLiteral("**"));
        EXPECT_EQ(state.rows()->rows().front().markup, QString::fromUtf8(c.markup));
        ASSERT_EQ(focus.count(), 1);
        EXPECT_EQ(focus.front().at(1).toInt(), c.focusStart);
        EXPECT_EQ(focus.front().at(2).toInt(), c.focusEnd);
    }
}

} // namespace article_editor_state_test
} // namespace pelmora
