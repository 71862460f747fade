/*
 * Checks the model behind the article fields panel and the free functions that turn typed text
 * into stored values. The table tests pass plain values to the functions and need no model. The
 * others build a Panel, call a setter on the model and read the composer's state, or change the
 * composer and read the model. The composer's state is what both sides share, so these tests cover
 * the way from the field to the post and back.
 */
#include "ui/compose/article_fields_panel.h"

#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace article_fields_panel_test {

using testing::composerMedia;
using testing::ComposerWorld;

// Decodes as UTF-8, so accented titles arrive intact. An empty literal gives an empty string,
// which the tests keep apart from std::nullopt, the mark of a field that is not set.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// A composer in article mode with two photos, and the panel over it.
struct Panel {
    // Members are built in this order and destroyed in reverse: the composer needs the world's
    // sources, and the model, which is given a pointer to the composer, goes away before it.
    ComposerWorld world;
    ComposerNotifier composer { world.sources() };
    ArticleFieldsPanelModel model;

    Panel()
    {
        composer.addMedia({ composerMedia(q("m1")), composerMedia(q("m2")) });
        composer.enterArticleMode();
        model.setComposer(&composer);
    }
    // Dereferences the optional unchecked, which holds because the constructor enters article
    // mode. Tests that edit the article work on a copy and hand it back through setArticle.
    const ArticleDocument& article() const { return *composer.state().article; }
};

// White space decides only whether the text counts as blank; text that is kept is kept with its
// spaces, as " A subtitle " shows.
TEST(ArticleFieldsPanel, TypedFieldsAreStoredAsTypedAndBlankClears)
{
    struct Case {
        ArticleTextField field;
        const char* typed;
        std::optional<const char*> stored;
    };
    const Case cases[] = {
        { ArticleTextField::subtitle, " A subtitle ", " A subtitle " },
        { ArticleTextField::subtitle, "   ", std::nullopt },
        { ArticleTextField::excerpt, "Short\nsummary", "Short\nsummary" },
        { ArticleTextField::excerpt, "\n", std::nullopt },
        { ArticleTextField::slug, "my-slug ", "my-slug " },
        { ArticleTextField::slug, "", std::nullopt },
        { ArticleTextField::canonicalUrl, "https://example.com/first", "https://example.com/first" },
        { ArticleTextField::canonicalUrl, " HTTP://example.com ", " HTTP://example.com " },
        // Anything but a web address is never stored: the renderers would have to drop it anyway.
        { ArticleTextField::canonicalUrl, "javascript:alert(1)", std::nullopt },
        { ArticleTextField::canonicalUrl, "example.com/first", std::nullopt },
        { ArticleTextField::canonicalUrl, "mailto:me@example.com", std::nullopt },
        { ArticleTextField::canonicalUrl, "/relative", std::nullopt },
    };
    // All four fields start filled, so an expected nullopt proves that the input cleared an old
    // value and not merely that nothing was written.
    ArticleDocument start;
    start.subtitle = q("old");
    start.excerpt = q("old");
    start.slug = q("old");
    start.canonicalUrl = q("https://old.example");
    for (const Case& c : cases) {
        const ArticleDocument out = articleWithTypedField(start, c.field, q(c.typed));
        // The last branch takes whatever is not named above it, so a new ArticleTextField needs
        // its own branch here or its rows would be compared with the canonical URL.
        const std::optional<QString>& value = c.field == ArticleTextField::subtitle ? out.subtitle
            : c.field == ArticleTextField::excerpt                                  ? out.excerpt
            : c.field == ArticleTextField::slug                                     ? out.slug
                                                                                    : out.canonicalUrl;
        EXPECT_EQ(value, c.stored ? std::optional<QString>(q(*c.stored)) : std::nullopt) << c.typed;
    }
}

// A refused address exists in the model alone: the composer holds nullopt while the field still
// shows the text. The valid address goes in first to show that a refusal also clears what was
// stored before.
TEST(ArticleFieldsPanel, ARefusedCanonicalUrlStaysInTheFieldWithAnErrorAndIsNotStored)
{
    Panel panel;
    panel.model.setCanonicalUrl(q("https://example.com/first"));
    EXPECT_EQ(panel.article().canonicalUrl, q("https://example.com/first"));
    EXPECT_TRUE(panel.model.canonicalUrlError().isEmpty());

    panel.model.setCanonicalUrl(q("ftp://example.com/first"));
    EXPECT_EQ(panel.article().canonicalUrl, std::nullopt);
    EXPECT_EQ(panel.model.canonicalUrl(), q("ftp://example.com/first")) << "the person's words stay";
    EXPECT_EQ(panel.model.canonicalUrlError(),
        q("Not saved: the canonical URL must be a web address starting with http:// or https://"));

    // Blank input is a way to clear the field, not a mistake, so the message goes away with the
    // text.
    panel.model.setCanonicalUrl(q(""));
    EXPECT_EQ(panel.model.canonicalUrl(), q(""));
    EXPECT_TRUE(panel.model.canonicalUrlError().isEmpty());
}

// For the title only the empty string means unset, so two spaces are stored as they are. The same
// two spaces in the subtitle count as blank and become nullopt.
TEST(ArticleFieldsPanel, TheTitleKeepsWhiteSpaceAndTheSubtitleDoesNot)
{
    Panel panel;
    panel.model.setTitle(q("  "));
    EXPECT_EQ(panel.composer.state().title, q("  "));
    panel.model.setTitle(q(""));
    EXPECT_EQ(panel.composer.state().title, std::nullopt);
    panel.model.setSubtitle(q("  "));
    EXPECT_EQ(panel.article().subtitle, std::nullopt);
    EXPECT_EQ(panel.model.subtitle(), q("")) << "the cleared value flows back into the field";
}

// The suggestion lowers the case, strips the accents and joins words with a hyphen. Once it is
// stored as the slug, the button is no longer offered.
TEST(ArticleFieldsPanel, TheAddressEndingIsSuggestedFromTheTitle)
{
    Panel panel;
    panel.model.setTitle(q("Crème brûlée"));
    ASSERT_TRUE(panel.model.slugEditButton());
    panel.model.useSuggestedSlug();
    EXPECT_EQ(panel.article().slug, q("creme-brulee"));
    EXPECT_FALSE(panel.model.slugEditButton());
}

TEST(ArticleFieldsPanel, TagsAreSplitTrimmedAndAddedOnce)
{
    struct Case {
        QStringList tags;
        const char* input;
        QStringList expected;
    };
    // Commas and line breaks separate tags, and empty pieces are skipped: "one\ntwo,, ,three"
    // yields three tags. A piece is trimmed and loses one leading "#", so "##double" keeps its
    // second one.
    const Case cases[] = {
        { {}, "#travel,", { q("travel") } },
        { {}, "sea, sea", { q("sea") } },
        { { q("sea") }, "sea", { q("sea") } },
        { {}, "##double", { q("#double") } },
        { {}, "one\ntwo,, ,three", { q("one"), q("two"), q("three") } },
        { { q("a") }, " #b ", { q("a"), q("b") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(articleTagsAfterInput(c.tags, q(c.input)), c.expected) << c.input;

    Panel panel;
    panel.model.addTags(q("x, y"));
    // The repeated tag is set on the composer directly, because tag input would drop the second
    // "x".
    panel.composer.setTags({ q("x"), q("y"), q("x") });
    panel.model.removeTag(q("x"));
    EXPECT_EQ(panel.composer.state().tags, QStringList { q("y") }) << "every tag of that text goes";
}

// With nothing set the line names what could be filled in. Otherwise the parts keep a fixed order
// of cover, excerpt, tags, status and schedule, whatever order they were set in.
TEST(ArticleFieldsPanel, TheSummaryCollectsWhatIsSet)
{
    ComposerState state;
    state.article = ArticleDocument {};
    EXPECT_EQ(articleFieldsSummary(state), q("Cover, excerpt, address, tags"));
    state.tags = { q("one") };
    state.article->status = ArticleStatus::draft;
    state.scheduledAt = DateTime::utc(2027, 1, 2, 9);
    EXPECT_EQ(articleFieldsSummary(state), q("1 tag \u00b7 draft \u00b7 scheduled"));
    state.media = { composerMedia(q("m1")) };
    state.article->cover = ArticleMediaRef { q("m1") };
    state.article->excerpt = q("x");
    state.tags << q("two");
    EXPECT_EQ(articleFieldsSummary(state), q("cover \u00b7 excerpt \u00b7 2 tags \u00b7 draft \u00b7 scheduled"));
    // A cover whose file left the post is no cover here.
    state.article->cover = ArticleMediaRef { q("gone") };
    EXPECT_FALSE(articleFieldsSummary(state).startsWith(q("cover")));
}

TEST(ArticleFieldsPanel, ChangingTheCoverKeepsCaptionAndCreditAndDropsTheAltText)
{
    Panel panel;
    ArticleDocument article = panel.article();
    // The reference holds the file id, caption, alt text and credit, in that order. Alt text
    // describes one particular picture, so it must not pass to the next.
    article.cover = ArticleMediaRef { q("m1"), q("Caption"), q("Alt"), q("Credit") };
    panel.composer.setArticle(article);
    EXPECT_TRUE(panel.model.coverShown());

    panel.model.coverChosen({});
    EXPECT_EQ(panel.article().cover->mediaId, q("m1")) << "no answer changes nothing";
    // A cover is a single photo: of several chosen ids the first is taken.
    panel.model.coverChosen({ q("m2"), q("m1") });
    EXPECT_EQ(panel.article().cover, (ArticleMediaRef { q("m2"), q("Caption"), std::nullopt, q("Credit") }));

    panel.model.clearCover();
    EXPECT_EQ(panel.article().cover, std::nullopt);
    EXPECT_EQ(panel.model.coverLine(), q("Shown above the article and in link previews"));
}

// The index 0 stands for no status of the article's own, 1 for published and 2 for draft. Going
// back to 0 last shows that a stored status is cleared.
TEST(ArticleFieldsPanel, PublishAsStoresOrClearsTheStatus)
{
    Panel panel;
    panel.model.setStatus(2);
    EXPECT_EQ(panel.article().status, ArticleStatus::draft);
    EXPECT_EQ(
        panel.model.statusNote(), q("Saved as a draft on the blogs that keep drafts, to publish there yourself."));
    panel.model.setStatus(1);
    EXPECT_EQ(panel.article().status, ArticleStatus::published);
    panel.model.setStatus(0);
    EXPECT_EQ(panel.article().status, std::nullopt);
    EXPECT_EQ(panel.model.statusNote(), q("Each blog as its account is set."));
}

TEST(ArticleFieldsPanel, ChangesMadeElsewhereReachThePanel)
{
    Panel panel;
    // Attached after the panel is set up, so signals from the setup are not counted. The test asks
    // for at least one signal and leaves the exact number open.
    QSignalSpy changed(&panel.model, &ArticleFieldsPanelModel::changed);
    ArticleDocument article = panel.article();
    article.excerpt = q("From an undo");
    panel.composer.setArticle(article);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(panel.model.excerpt(), q("From an undo"));
}

} // namespace article_fields_panel_test
} // namespace pelmora
