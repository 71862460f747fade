/*
 * Checks how ComposerNotifier's edits keep the parts of a post in step: thread texts, attachments,
 * paragraph links, overrides per account, and the article form of the same post. Part 0 is the
 * main text and part n is additionalParts[n - 1]; an attachment without an entry in mediaParts
 * belongs to the main text. The revision rises when content is replaced as a whole, which tells a
 * later undo that its positions are stale. Article tests go through entering, editing and leaving,
 * where the notifier must remember enough to return to the plain post. The last test covers slugs
 * made from titles.
 */
#include "state/composer/article_mode.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/story_placements.h"
#include "text/article_text.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace composer_editing_test {

using testing::composerMedia;

// Reduces the attachments to their ids in list order, so a test can compare the order without
// comparing the media themselves.
QStringList mediaIdsOf(const ComposerState& s)
{
    QStringList ids;
    for (const auto& m : s.media)
        ids.append(m.id);
    return ids;
}

// Builds the expected part numbers in one expression. Values are inserted as given, 0 included,
// although the composer's own map has no entry for the main text.
TextKeyedMap<std::int64_t> parts(std::initializer_list<std::pair<QString, std::int64_t>> entries)
{
    TextKeyedMap<std::int64_t> out;
    for (const auto& [id, p] : entries)
        out.insert(id, p);
    return out;
}

class ComposerEditing : public ::testing::Test {
protected:
    void SetUp() override { composer = std::make_unique<ComposerNotifier>(world.sources()); }
    /// Main text, four parts, media a..d on parts 1..4 and m on the main text.
    void thread()
    {
        // The first text becomes the main text and the other four become parts 1 to 4. m is passed
        // with part 0, and the expectations below find no entry for it.
        composer->fillThread({ QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                 QStringLiteral("three"), QStringLiteral("four") },
            { composerMedia(QStringLiteral("m")), composerMedia(QStringLiteral("a")),
                composerMedia(QStringLiteral("b")), composerMedia(QStringLiteral("c")),
                composerMedia(QStringLiteral("d")) },
            parts({ { QStringLiteral("a"), 1 }, { QStringLiteral("b"), 2 }, { QStringLiteral("c"), 3 },
                { QStringLiteral("d"), 4 }, { QStringLiteral("m"), 0 } }));
    }
    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
};

TEST_F(ComposerEditing, RemovingAPartMovesItsMediaBackAndRenumbersTheRest)
{
    thread();
    const auto revision = composer->state().revision;
    // Part 3 is "three". Its attachment c falls back to part 2, d follows its text from 4 to 3,
    // and a and b stay. Moving c instead of dropping it means that no attachment is lost with a
    // text.
    composer->removePart(3);
    EXPECT_EQ(composer->state().additionalParts,
        (QStringList { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("four") }));
    EXPECT_EQ(composer->state().mediaParts,
        parts({ { QStringLiteral("a"), 1 }, { QStringLiteral("b"), 2 }, { QStringLiteral("c"), 2 },
            { QStringLiteral("d"), 3 } }));
    EXPECT_EQ(composer->state().revision, revision) << "removing a part is no wholesale replacement";

    composer->removePart(1);
    EXPECT_FALSE(composer->state().mediaParts.contains(QStringLiteral("a"))) << "part 1's media join the main text";
    // Position 0 is the main text, which cannot be removed, and 9 lies past the end. Both calls
    // are ignored, so two of the four parts are left.
    composer->removePart(0);
    composer->removePart(9);
    EXPECT_EQ(composer->state().additionalParts.size(), 2);
}

TEST_F(ComposerEditing, UndoingARemovalNeedsTheSameRevision)
{
    thread();
    composer->removePart(2);
    // Taken after the removal, as a screen offering the undo would do. Typing does not change it,
    // so the undo still applies after the next line.
    const auto revision = composer->state().revision;
    composer->setText(QStringLiteral("typing goes on"));
    // The removal left b on 1, c on 2 and d on 3. Undoing inserts "two" at 2, shifts c and d up to
    // 3 and 4, and puts b back on 2. The id "gone" is not attached, so it gets no entry.
    ASSERT_TRUE(
        composer->undoRemovePart(2, QStringLiteral("two"), { QStringLiteral("b"), QStringLiteral("gone") }, revision));
    EXPECT_EQ(composer->state().additionalParts,
        (QStringList {
            QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four") }));
    EXPECT_EQ(composer->state().mediaParts,
        parts({ { QStringLiteral("a"), 1 }, { QStringLiteral("b"), 2 }, { QStringLiteral("c"), 3 },
            { QStringLiteral("d"), 4 } }));

    composer->removePart(2);
    const auto seen = composer->state().revision;
    // Clearing replaces the whole post and so raises the revision. The remembered position means
    // nothing in the new content, and the undo is refused.
    composer->clearPost();
    EXPECT_FALSE(composer->undoRemovePart(2, QStringLiteral("two"), {}, seen));
    // Even with the current revision, 0 is no place for a part, since that is where the main text
    // stands.
    EXPECT_FALSE(composer->undoRemovePart(0, QStringLiteral("two"), {}, composer->state().revision));
}

TEST_F(ComposerEditing, MovingAPartCarriesItsMediaAndRaisesTheRevision)
{
    thread();
    const auto revision = composer->state().revision;
    // Positions count the main text as 0, so part 2 becomes the main text and the old main text
    // becomes part 1. b therefore loses its entry, m goes from 0 to 1 and a from 1 to 2, while c
    // and d lie behind the move and keep their numbers.
    composer->movePart(2, 0);
    EXPECT_EQ(composer->state().text, QStringLiteral("two"));
    EXPECT_EQ(composer->state().additionalParts,
        (QStringList {
            QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("four") }));
    EXPECT_EQ(composer->state().mediaParts,
        parts({ { QStringLiteral("m"), 1 }, { QStringLiteral("a"), 2 }, { QStringLiteral("c"), 3 },
            { QStringLiteral("d"), 4 } }));
    // Unlike a removal, a move puts other text under positions that editors already show, so the
    // revision tells them to reload.
    EXPECT_EQ(composer->state().revision, revision + 1);
    // Keeps the pointer and not a copy: a move to the same place or past the end must leave the
    // very same state object in place, not publish an equal one.
    const auto before = composer->statePtr();
    composer->movePart(1, 1);
    composer->movePart(1, 9);
    EXPECT_EQ(composer->statePtr(), before);
}

TEST_F(ComposerEditing, MediaOperations)
{
    composer->addPart();
    composer->addPart();
    // Only two parts exist, so the requested part 5 is limited to 2 and no attachment ends up on a
    // part that is not there.
    composer->addMedia({ composerMedia(QStringLiteral("x")) }, 5);
    EXPECT_EQ(*composer->state().mediaParts.find(QStringLiteral("x")), 2);
    // Moving to the main text removes the entry and does not store a 0, so there is one way to say
    // it.
    composer->setMediaPart(QStringLiteral("x"), 0);
    EXPECT_FALSE(composer->state().mediaParts.contains(QStringLiteral("x")));

    // Removing an attachment leaves no trace.
    auto fresh = std::make_unique<ComposerNotifier>(world.sources());
    fresh->setText(QStringLiteral("one\n\ntwo"));
    fresh->addMedia(
        { composerMedia(QStringLiteral("pic")), composerMedia(QStringLiteral("song"), QStringLiteral("audio/mpeg")) });
    // From here pic is referred to from a paragraph, an override and a part, and song from the
    // audio details and the same override. A removal has to clean up each of these places, or an
    // id without an attachment would remain.
    fresh->toggleParagraphMedia(1, QStringLiteral("pic"));
    AudioTags tags;
    tags.artist = QStringLiteral("Me");
    fresh->setAudioDetails(QStringLiteral("song"), tags);
    PostOverrides own;
    own.mediaIds = QStringList { QStringLiteral("pic"), QStringLiteral("song") };
    fresh->setOverride(QStringLiteral("acc"), own);
    fresh->addPart();
    fresh->setMediaPart(QStringLiteral("pic"), 1);
    fresh->removeMedia(QStringLiteral("pic"));
    // A reference into the current state, used up before the next removal, which may replace the
    // state behind it.
    const auto& s = fresh->state();
    EXPECT_EQ(mediaIdsOf(s), QStringList { QStringLiteral("song") });
    EXPECT_TRUE(s.paragraphMedia.empty());
    EXPECT_TRUE(s.mediaParts.isEmpty());
    // The account's own list loses the removed id and keeps the other. It is not reset, so the
    // account still has its own choice of media.
    EXPECT_EQ(*s.overrideOf(QStringLiteral("acc"))->mediaIds, QStringList { QStringLiteral("song") });
    fresh->removeMedia(QStringLiteral("song"));
    EXPECT_TRUE(fresh->state().audioDetails.isEmpty());
}

TEST_F(ComposerEditing, ParagraphLinksToggleAndFollowTheMediaOrder)
{
    composer->setText(QStringLiteral("one\n\ntwo"));
    composer->addMedia({ composerMedia(QStringLiteral("a")), composerMedia(QStringLiteral("b")) });
    composer->toggleParagraphMedia(0, QStringLiteral("b"));
    composer->toggleParagraphMedia(0, QStringLiteral("a"));
    // b was linked first, but the links follow the order of the attachments, not the order of the
    // clicks.
    EXPECT_EQ(composer->state().paragraphMedia.at(0), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // An attachment is linked to one paragraph at most: linking a to paragraph 1 takes it away
    // from paragraph 0.
    composer->toggleParagraphMedia(1, QStringLiteral("a"));
    EXPECT_EQ(composer->state().paragraphMedia.at(0), QStringList { QStringLiteral("b") });
    composer->moveMedia(1, 0);
    EXPECT_EQ(mediaIdsOf(composer->state()), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    // Toggling an existing link removes it. When a paragraph's last link goes, its entry goes as
    // well, so the map ends up empty and does not hold empty lists.
    composer->toggleParagraphMedia(1, QStringLiteral("a"));
    composer->toggleParagraphMedia(0, QStringLiteral("b"));
    EXPECT_TRUE(composer->state().paragraphMedia.empty());

    // Links follow their paragraph through an edit.
    composer->toggleParagraphMedia(1, QStringLiteral("a"));
    // Links are stored by paragraph number, and the new text puts a paragraph in front. "two"
    // moves from 1 to 2, and a has to move with it.
    composer->setText(QStringLiteral("new first\n\none\n\ntwo"));
    EXPECT_EQ(composer->state().paragraphMedia.at(2), QStringList { QStringLiteral("a") });
}

TEST_F(ComposerEditing, MovingWithinAPartKeepsTheOtherMediaInPlace)
{
    composer->addPart();
    composer->addMedia({ composerMedia(QStringLiteral("a")), composerMedia(QStringLiteral("m")) });
    composer->addMedia({ composerMedia(QStringLiteral("b")), composerMedia(QStringLiteral("c")) }, 1);
    // Positions count within the part, while all attachments share one list. In the list a, m, b,
    // c only the two slots of part 0 change places.
    composer->moveMediaInPart(0, 0, 1);
    EXPECT_EQ(mediaIdsOf(composer->state()),
        (QStringList { QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    // Position 1 of part 1 is c, the fourth in the shared list. The -4 reaches far before the
    // part's start and is limited to its first place, so c passes b but does not enter part 0.
    composer->moveMediaInPart(1, 1, -4);
    EXPECT_EQ(mediaIdsOf(composer->state()),
        (QStringList { QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b") }));
}

TEST_F(ComposerEditing, VersionsAndOverrides)
{
    PostOverrides o;
    o.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    o.scheduledAt = DateTime::utc(2026, 5, 1);
    o.text = QStringLiteral("own");
    composer->setOverride(QStringLiteral("s"), o);
    // Clearing takes away the account's own text and time but keeps its placement, so the override
    // survives with only that in it.
    composer->clearOverride(QStringLiteral("s"));
    const auto* kept = composer->state().overrideOf(QStringLiteral("s"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->scheduledAt, std::nullopt);
    EXPECT_EQ(kept->text, std::nullopt);
    EXPECT_EQ(placementOfExtra(kept->extra), PostPlacement::story);

    composer->setVersionTexts(
        { { QStringLiteral("a"), QStringLiteral("A") }, { QStringLiteral("b"), QStringLiteral("B") } });
    EXPECT_EQ(composer->state().overrideOf(QStringLiteral("b"))->text, QStringLiteral("B"));
    // Taking away the text leaves nothing in this override, so the entry itself disappears.
    // setOverride below does not tidy up like that and stores even an empty one.
    composer->setVersionText(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(composer->state().overrideOf(QStringLiteral("a")), nullptr);
    composer->setOverride(QStringLiteral("e"), PostOverrides {});
    EXPECT_NE(composer->state().overrideOf(QStringLiteral("e")), nullptr) << "stored as given";

    composer->setTitle(QStringLiteral(" "));
    EXPECT_EQ(composer->state().title, QStringLiteral(" "));
    // A blank title stays in the state while it is being typed and is dropped only when the post
    // is made. An empty string, by contrast, clears the title at once.
    EXPECT_EQ(composer->state().toPost(QStringLiteral("p"), DateTime::utc(2026, 1, 1), PostStatus::draft).title,
        std::nullopt);
    composer->setTitle(QString());
    EXPECT_EQ(composer->state().title, std::nullopt);
}

TEST(ComposerArticle, EnteringAndLeavingUntouchedRestoresThePlainPostExactly)
{
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    composer.fillThread({ QStringLiteral("main text"), QStringLiteral("part one"), QStringLiteral("part two") },
        { composerMedia(QStringLiteral("a")), composerMedia(QStringLiteral("b")), composerMedia(QStringLiteral("c")) },
        parts({ { QStringLiteral("c"), 1 }, { QStringLiteral("a"), 2 } }));
    // A copy, because the calls that follow change the composer's state and the comparison needs
    // the old values.
    const auto before = composer.state();
    composer.enterArticleMode();
    EXPECT_TRUE(composer.articleMode());
    EXPECT_TRUE(composer.state().additionalParts.isEmpty());
    EXPECT_TRUE(composer.state().mediaParts.isEmpty());
    // In article mode the parts are folded into the article, and the plain text is derived from
    // it, so code that reads only the text still sees the whole post.
    EXPECT_EQ(composer.state().text, toPlainPost(*composer.state().article).text);
    composer.leaveArticleMode();
    const auto& after = composer.state();
    EXPECT_FALSE(after.article);
    EXPECT_EQ(after.text, before.text);
    // The merged text alone could not tell where the parts began or which attachment belonged to
    // which, so the notifier must have kept the earlier split.
    EXPECT_EQ(after.additionalParts, before.additionalParts);
    EXPECT_EQ(after.mediaParts, before.mediaParts);
    EXPECT_EQ(after.paragraphMedia, before.paragraphMedia);
    EXPECT_EQ(mediaIdsOf(after), mediaIdsOf(before));
    // Entering and leaving together raise the revision by one, not by two.
    EXPECT_EQ(after.revision, before.revision + 1);
}

TEST(ComposerArticle, AnEditedArticleIsReusedUntilThePlainTextChanges)
{
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    composer.setText(QStringLiteral("First paragraph.\n\nSecond paragraph."));
    composer.addMedia({ composerMedia(QStringLiteral("pic")) });
    composer.enterArticleMode();
    auto article = *composer.state().article;
    article.subtitle = QStringLiteral("Sub");
    article.slug = QStringLiteral("my-slug");
    article.blocks.append(ArticleParagraph::plain(QStringLiteral("extra"), QStringLiteral("Third paragraph.")));
    // After this the article no longer matches the plain post it came from, so leaving must derive
    // the text from the article and not bring back the old text.
    composer.setArticle(article);
    composer.leaveArticleMode();
    EXPECT_TRUE(composer.state().text.contains(QStringLiteral("Third paragraph.")));

    // The text has not been touched since leaving, so the same article comes back with its block
    // ids, subtitle and slug, none of which plain text could carry.
    composer.enterArticleMode();
    EXPECT_EQ(*composer.state().article, article) << "reused unchanged";
    composer.leaveArticleMode();

    composer.setText(composer.state().text + QStringLiteral("\n\nTyped later."));
    // The text has changed, so the blocks are made anew from it. The subtitle and slug have no
    // place in the text and are carried over from the earlier article.
    composer.enterArticleMode();
    const auto rebuilt = *composer.state().article;
    EXPECT_EQ(rebuilt.subtitle, QStringLiteral("Sub"));
    EXPECT_EQ(rebuilt.slug, QStringLiteral("my-slug"));
    EXPECT_TRUE(toPlainPost(rebuilt).text.contains(QStringLiteral("Typed later.")));
}

TEST(ComposerArticle, ExcludedBlocksThatAreGoneAreDroppedAndLeavingDropsEveryExclusion)
{
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    composer.setText(QStringLiteral("One.\n\nTwo."));
    composer.enterArticleMode();
    auto article = *composer.state().article;
    // Both blocks are read by index below, which would be out of range if the two paragraphs had
    // become one block.
    ASSERT_GE(article.blocks.size(), 2);
    const auto keep = article.blocks[0].id();
    const auto drop = article.blocks[1].id();
    composer.setExcludedBlocks(QStringLiteral("acc"), { keep, drop, ArticleDocument::coverId() });
    article.blocks.removeLast();
    // Setting the article checks the exclusions against it. The last block is gone, and no cover
    // exists as no media are attached, so of the three ids only the first block's remains.
    composer.setArticle(article);
    EXPECT_EQ(composer.state().overrideOf(QStringLiteral("acc"))->excludedBlockIds, QStringList { keep });
    composer.leaveArticleMode();
    // The exclusions were all this override held. Once they are dropped it is empty, and its entry
    // goes too.
    EXPECT_EQ(composer.state().overrideOf(QStringLiteral("acc")), nullptr);
}

TEST(ComposerArticle, ACoverPhotoCarriesOverWhileItIsThere)
{
    // Built by hand to test articleFromPlain without a notifier: one photo is the cover with a
    // caption, the other stands in a block with an alternative text.
    ArticleDocument previous;
    ArticleMediaRef cover;
    cover.mediaId = QStringLiteral("pic");
    cover.caption = QStringLiteral("Cap");
    previous.cover = cover;
    ArticleImage image;
    image.id = QStringLiteral("m0");
    image.media.mediaId = QStringLiteral("other");
    image.media.altText = QStringLiteral("Alt");
    previous.blocks.append(image);
    const MediaList media = { composerMedia(QStringLiteral("pic")), composerMedia(QStringLiteral("other")) };
    // The text is new but both photos are still attached, so what was written about them is looked
    // up by media id in the previous article.
    const auto kept = articleFromPlain(QStringLiteral("Words."), previous, media, {});
    ASSERT_TRUE(kept.cover);
    EXPECT_EQ(kept.cover->caption, QStringLiteral("Cap"));
    for (const auto& block : kept.blocks) {
        if (const auto* shown = block.as<ArticleImage>()) {
            EXPECT_NE(shown->media.mediaId, QStringLiteral("pic")) << "the cover is not repeated";
            EXPECT_EQ(shown->media.altText, QStringLiteral("Alt"));
        }
    }
    // Without the cover's photo, the article is rebuilt as one without a cover, which may make a new one.
    const auto withoutCover = articleFromPlain(QStringLiteral("Words."), previous.withoutMedia(QStringLiteral("pic")),
        { composerMedia(QStringLiteral("other")) }, {});
    EXPECT_TRUE(withoutCover.cover.has_value());
}

TEST(SlugFromTitle, Cases)
{
    const QString forty = QString(40, u'a');
    // Accented letters lose their accents, ß becomes ss and œ becomes oe. A run of spaces and
    // signs becomes one "-", none is left at the ends, and letters of other scripts drop out. A
    // title of signs alone gives an empty slug.
    const struct {
        QString title;
        QString slug;
    } cases[] = {
        { QStringLiteral("Café & Crème: 2024 Edition!"), QStringLiteral("cafe-creme-2024-edition") },
        { QStringLiteral("?!... --- ..."), QString() },
        { QStringLiteral("  Hello,  World  "), QStringLiteral("hello-world") },
        { QStringLiteral("Straße Œuvre"), QStringLiteral("strasse-oeuvre") },
        { QStringLiteral("日本語 title"), QStringLiteral("title") },
        // The last "-" of the 80-character cut at position 40 keeps all 80; at 41 the slug ends before it.
        { forty + QStringLiteral(" ") + QString(60, u'b'), forty + QStringLiteral("-") + QString(39, u'b') },
        { forty + QStringLiteral("a ") + QString(60, u'b'), forty + QStringLiteral("a") },
    };
    for (const auto& c : cases) {
        // For the last two cases: 40 letters, "-" and 39 letters make exactly 80. With 41 letters
        // first, the cut would leave 38 letters of the second word, so that word is given up and
        // 41 letters remain.
        const auto slug = slugFromTitle(c.title);
        EXPECT_EQ(slug, c.slug) << c.title.toStdString();
        // Checked for each case apart from the expected text. An empty slug passes, as it neither
        // starts nor ends with a character.
        EXPECT_FALSE(slug.startsWith(u'-') || slug.endsWith(u'-'));
    }
}

} // namespace composer_editing_test
} // namespace pelmora
