/*
 * Checks how a post variant spreads its media over thread parts and paragraphs, how copies keep
 * media and part indexes in step, and how the JSON extra map selects feed, story or both. The
 * small builders at the top turn short id lists into media and variants, and two formatters turn
 * results back into ids or bracketed text, so an expectation covers membership and order at once.
 * Each test builds its own variants; the only shared data is a constant id list, so the tests need
 * no running order. The placement tests follow a variant from its extra map through its feed and
 * story forms to the merged validation result.
 */
#include "model/post_placement.h"
#include "model/post_variant.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// The path follows from the id, so item("a") has the path "media/a". The tests tell items apart by
// id alone.
MediaAttachment item(const QString& id)
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("media/") + id;
    m.mimeType = QStringLiteral("image/jpeg");
    return m;
}

MediaList items(const QStringList& ids)
{
    MediaList out;
    for (const auto& id : ids)
        out.append(item(id));
    return out;
}

QStringList ids(const MediaList& media)
{
    QStringList out;
    for (const auto& m : media)
        out << m.id;
    return out;
}

// Puts each group in its own brackets, so an empty group still shows: one empty group gives "[]",
// while no groups at all would give an empty string.
std::string groupsText(const QList<MediaList>& groups)
{
    QStringList out;
    for (const auto& g : groups)
        out << u'[' + ids(g).join(u',') + u']';
    return out.join(u' ').toStdString();
}

// Fills threadParts only when parts is 2 or more; with 1 the variant stays a single post that has
// just its text. The indexes are stored as given, without matching them to the media or the parts,
// so the tests can pass lists that are too short or out of range.
PostVariant variant(const QStringList& mediaIds, QList<int> indexes, int parts)
{
    PostVariant v;
    v.text = QStringLiteral("Part one");
    for (int i = 0; i < parts && parts >= 2; ++i)
        v.threadParts << QStringLiteral("Part %1").arg(i + 1);
    v.media = items(mediaIds);
    v.mediaPartIndexes = std::move(indexes);
    return v;
}

const QStringList abc { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };

TEST(PostVariant, PartAndGroupViews)
{
    // One row holds both views of the same variant: groups is the text of mediaGroups, and parts
    // lists what mediaOfPart returns for each part number.
    struct Case {
        const char* what;
        PostVariant v;
        std::string groups;
        QList<QStringList> parts; // mediaOfPart for 0, 1, 2
        bool later;
    };
    const QStringList none;
    // Groups come in part order, not media order. With indexes { 1 } for a, b and c, only a has an
    // index and goes to part 1, while b and c fall back to part 0, which gives "[b,c] [a]". A part
    // without media yields no group, except that a variant with no media at all still yields one
    // empty group.
    const Case cases[] = {
        { "no media", variant({}, {}, 1), "[]", { none, none, none }, false },
        { "single post", variant(abc, {}, 1), "[a,b,c]", { abc, none, none }, false },
        { "all on part 0", variant(abc, { 0, 0, 0 }, 3), "[a,b,c]", { abc, none, none }, false },
        { "indexes 0, 2, 2 leave part 1 out", variant(abc, { 0, 2, 2 }, 3), "[a] [b,c]",
            { { QStringLiteral("a") }, none, { QStringLiteral("b"), QStringLiteral("c") } }, true },
        { "short indexes put the rest on part 0", variant(abc, { 1 }, 2), "[b,c] [a]",
            { { QStringLiteral("b"), QStringLiteral("c") }, { QStringLiteral("a") }, none }, true },
        { "an index beyond the parts is left out of the groups", variant(abc, { 0, 5, 1 }, 2), "[a] [c]",
            { { QStringLiteral("a") }, { QStringLiteral("c") }, none }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(groupsText(c.v.mediaGroups()), c.groups);
        EXPECT_EQ(c.v.hasMediaInLaterParts(), c.later);
        // Parts 0 to 2 are asked for in every row, even for a single post, so a part number past
        // the end has to give an empty list.
        for (int part = 0; part < 3; ++part)
            EXPECT_EQ(ids(c.v.mediaOfPart(part)), c.parts[part]) << part;
    }
    EXPECT_TRUE(variant({}, {}, 2).isThread());
    EXPECT_FALSE(variant({}, {}, 1).isThread());
    PostVariant series = variant({}, {}, 1);
    EXPECT_FALSE(series.isSeries());
    // One entry in seriesParts is enough to make a series, whereas a thread needs two parts here.
    series.seriesParts.push_back(variant({}, {}, 1));
    EXPECT_TRUE(series.isSeries());
}

TEST(PostVariant, CopyWithKeepsIndexesOnlyWhenTheyStillLineUp)
{
    const PostVariant v = variant(abc, { 0, 1, 1 }, 2);
    // Three new items replace three old ones, so the old indexes still match by position and stay.
    EXPECT_EQ(v.copyWith({ .media = items({ QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z") }) })
                  .mediaPartIndexes,
        (QList<int> { 0, 1, 1 }));
    // One item against three indexes no longer lines up. The whole list is dropped rather than cut
    // to { 0 }.
    EXPECT_TRUE(v.copyWith({ .media = items({ QStringLiteral("x") }) }).mediaPartIndexes.isEmpty());
    // Indexes passed along with the media are taken as they are, in place of the line-up rule.
    EXPECT_EQ(
        v.copyWith({ .media = items({ QStringLiteral("x") }), .mediaPartIndexes = QList<int> { 1 } }).mediaPartIndexes,
        QList<int> { 1 });
    const PostVariant titled
        = v.copyWith({ .title = QStringLiteral("T"), .postedThreadIds = QStringList { QStringLiteral("r1") } });
    EXPECT_EQ(titled.title, QStringLiteral("T"));
    EXPECT_EQ(titled.postedThreadIds, QStringList { QStringLiteral("r1") });
    EXPECT_EQ(titled.mediaPartIndexes, v.mediaPartIndexes);
    EXPECT_EQ(titled.copyWith({}).title, QStringLiteral("T")); // cannot be cleared
}

TEST(PostVariant, WithoutMediaKeepsIndexesWithTheirItems)
{
    // Builds a predicate that is true for the item to remove. The lambda keeps only the pointer,
    // so the id must outlive it, as a string literal does.
    const auto picks
        = [](const char* id) { return [id](const MediaAttachment& m) { return m.id == QString::fromUtf8(id); }; };
    const PostVariant v = variant(abc, { 0, 1, 1 }, 2);
    const PostVariant noB = v.withoutMedia(picks("b"));
    EXPECT_EQ(ids(noB.media), (QStringList { QStringLiteral("a"), QStringLiteral("c") }));
    // The index of b leaves together with b: { 0, 1, 1 } becomes { 0, 1 }, and c stays on part 1.
    EXPECT_EQ(noB.mediaPartIndexes, (QList<int> { 0, 1 }));

    // Too few indexes for the kept items: they all go on part 0.
    const PostVariant shortIndexes = variant(abc, { 1 }, 2).withoutMedia(picks("c"));
    EXPECT_EQ(ids(shortIndexes.media), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_TRUE(shortIndexes.mediaPartIndexes.isEmpty());
    // Here only c lacks an index, so removing it leaves two items with two indexes and the list
    // survives whole.
    const PostVariant dropUnindexed = variant(abc, { 1, 0 }, 2).withoutMedia(picks("c"));
    EXPECT_EQ(dropUnindexed.mediaPartIndexes, (QList<int> { 1, 0 }));

    // The shared form hands back the very same object when nothing matches, and a new one when an
    // item is removed.
    const auto shared = std::make_shared<const PostVariant>(v);
    EXPECT_EQ(withoutMedia(shared, picks("zzz")).get(), shared.get());
    EXPECT_NE(withoutMedia(shared, picks("a")).get(), shared.get());
    EXPECT_EQ(ids(withoutMedia(shared, picks("a"))->media), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
}

TEST(PostVariant, ParagraphSectionsOnlyForSinglePosts)
{
    PostVariant v = variant(abc, {}, 1);
    v.text = QStringLiteral("  First.\n\nSecond.\n\nThird.  ");
    EXPECT_FALSE(v.hasParagraphMedia());
    auto one = v.paragraphSections();
    // ASSERT ends the test on a wrong size, before the element access below could run past the
    // end.
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].text, QStringLiteral("First.\n\nSecond.\n\nThird."));
    EXPECT_EQ(ids(one[0].media), abc);

    // Ties media ids to a paragraph number counted from 0. The text is then split after paragraph
    // 0: b goes with "First.", and the items not named, a and c, go with the remaining paragraphs
    // in the last section.
    v.paragraphMedia = { { 0, { QStringLiteral("b") } } };
    EXPECT_TRUE(v.hasParagraphMedia());
    const auto sections = v.paragraphSections();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].text, QStringLiteral("First."));
    EXPECT_EQ(ids(sections[0].media), QStringList { QStringLiteral("b") });
    EXPECT_EQ(sections[1].text, QStringLiteral("Second.\n\nThird."));
    EXPECT_EQ(ids(sections[1].media), (QStringList { QStringLiteral("a"), QStringLiteral("c") }));

    // A thread ignores the paragraph media.
    v.threadParts = { v.text, QStringLiteral("More") };
    EXPECT_FALSE(v.hasParagraphMedia());
    const auto thread = v.paragraphSections();
    ASSERT_EQ(thread.size(), 1);
    EXPECT_EQ(ids(thread[0].media), abc);
}

TEST(PostVariant, ExtraAsWantsTheType)
{
    PostVariant v;
    // Types must match exactly, with no conversion: the string "true" is not a bool, 3.0 is not an
    // integer and 3 is not a double. The value of "big" is 2^64 - 1, above the int64 maximum, so
    // it gives nothing instead of wrapping. A null counts as absent even when Json itself is asked
    // for.
    v.extra = Json::parse(
        R"({"flag": "true", "on": true, "n": 3, "f": 3.0, "s": "x", "big": 18446744073709551615, "nul": null})");
    EXPECT_FALSE(v.extraAs<bool>("flag").has_value());
    EXPECT_EQ(v.extraAs<bool>("on"), true);
    EXPECT_EQ(v.extraAs<std::int64_t>("n"), 3);
    EXPECT_FALSE(v.extraAs<std::int64_t>("f").has_value());
    EXPECT_FALSE(v.extraAs<std::int64_t>("big").has_value());
    EXPECT_EQ(v.extraAs<double>("f"), 3.0);
    EXPECT_FALSE(v.extraAs<double>("n").has_value());
    EXPECT_EQ(v.extraAs<QString>("s"), QStringLiteral("x"));
    EXPECT_FALSE(v.extraAs<QString>("absent").has_value());
    EXPECT_FALSE(v.extraAs<Json>("nul").has_value());
    EXPECT_EQ(v.extraAs<Json>("n"), Json(3));
}

TEST(PostPlacement, OptionsMapEntries)
{
    // Kept as text so that a failing row can print its own input.
    struct Case {
        const char* extra;
        PostPlacement placement;
    };
    // A readable "placement" wins, so "feed" beats storyMode true. An unreadable one, such as
    // "Story" with a capital or a number, is passed over and storyMode decides; only a real true
    // there means story, and everything else ends as feed.
    const Case cases[] = {
        { "{}", PostPlacement::feed },
        { R"({"placement": "story"})", PostPlacement::story },
        { R"({"placement": "feedAndStory"})", PostPlacement::feedAndStory },
        { R"({"storyMode": true})", PostPlacement::story },
        { R"({"storyMode": "true"})", PostPlacement::feed },
        { R"({"placement": "Story"})", PostPlacement::feed },
        { R"({"placement": "Story", "storyMode": true})", PostPlacement::story },
        { R"({"placement": "feed", "storyMode": true})", PostPlacement::feed },
        { R"({"placement": 1, "storyMode": false})", PostPlacement::feed },
    };
    for (const auto& c : cases)
        EXPECT_EQ(placementOfExtra(Json::parse(c.extra)), c.placement) << c.extra;

    // Both placement keys are removed before the new ones are set: feed writes neither, story
    // writes both and feedAndStory writes only "placement". Comparing the dumped text also fixes
    // the key order.
    const Json extra = Json::parse(R"({"a": 1, "placement": "story", "storyMode": true, "b": 2})");
    EXPECT_EQ(extraWithPlacement(extra, PostPlacement::feed).dump(), R"({"a":1,"b":2})");
    EXPECT_EQ(extraWithPlacement(extra, PostPlacement::story).dump(),
        R"({"a":1,"b":2,"placement":"story","storyMode":true})");
    EXPECT_EQ(
        extraWithPlacement(extra, PostPlacement::feedAndStory).dump(), R"({"a":1,"b":2,"placement":"feedAndStory"})");
    EXPECT_EQ(extra["placement"], "story"); // the given map is untouched

    // Only the exact string is accepted; other casing or a number gives an empty result, not a
    // default.
    EXPECT_EQ(tryParsePostPlacement(Json("feedAndStory")), PostPlacement::feedAndStory);
    EXPECT_FALSE(tryParsePostPlacement(Json("FEED")).has_value());
    EXPECT_FALSE(tryParsePostPlacement(Json(0)).has_value());
    EXPECT_FALSE(includesStory(PostPlacement::feed));
    EXPECT_TRUE(includesStory(PostPlacement::story));
    EXPECT_TRUE(includesStory(PostPlacement::feedAndStory));
}

TEST(PostPlacement, FeedAndStoryForms)
{
    PostVariant v = variant(abc, { 0, 1, 1 }, 2);
    // The "draft" key has nothing to do with placement and is there to show that such keys survive
    // the change of form.
    v.extra = extraWithPlacement(Json { { "draft", true } }, PostPlacement::feedAndStory);
    EXPECT_EQ(placementOf(v), PostPlacement::feedAndStory);

    const PostVariant story = asStory(v);
    EXPECT_TRUE(story.text.isEmpty());
    EXPECT_TRUE(story.threadParts.isEmpty());
    EXPECT_EQ(ids(story.media), abc); // no story media: the feed's media are the frames
    EXPECT_EQ(placementOf(story), PostPlacement::story);
    EXPECT_EQ(story.extra["draft"], true);

    // Once story media exist they replace the feed's media as frames; the two lists are not
    // joined.
    v.storyMedia = items({ QStringLiteral("s1") });
    EXPECT_EQ(ids(storyFrames(v)), QStringList { QStringLiteral("s1") });
    const PostVariant story2 = asStory(v);
    EXPECT_EQ(ids(story2.media), QStringList { QStringLiteral("s1") });
    EXPECT_TRUE(story2.storyMedia.isEmpty());
    EXPECT_TRUE(story2.mediaPartIndexes.isEmpty()); // the frames are one post

    const PostVariant feed = asFeed(v);
    EXPECT_EQ(feed.text, v.text);
    EXPECT_EQ(feed.threadParts, v.threadParts);
    EXPECT_EQ(ids(feed.media), abc);
    EXPECT_EQ(feed.mediaPartIndexes, v.mediaPartIndexes);
    EXPECT_TRUE(feed.storyMedia.isEmpty());
    EXPECT_EQ(placementOf(feed), PostPlacement::feed);
    EXPECT_FALSE(feed.extra.contains("placement"));
}

ValidationIssue issue(const char* code, const char* message, IssueSeverity severity = IssueSeverity::error)
{
    ValidationIssue i;
    i.severity = severity;
    i.code = QString::fromUtf8(code);
    i.message = QString::fromUtf8(message);
    i.field = QStringLiteral("media");
    return i;
}

TEST(PostPlacement, ValidatePlacementsListsSharedIssuesOnce)
{
    // A check that finds different things in the feed and the story forms.
    const auto check = [](const PostVariant& v) {
        ValidationIssues out { issue("media.too_many", "Too many photos.") };
        // The text tells the two forms apart, because asStory empties it. The feed form gives two
        // issues and the story form three, the first of which is common to both.
        if (v.text.isEmpty())
            out << issue("story.no_text", "Stories carry no text.", IssueSeverity::info)
                << issue("media.too_many", "Too many frames.");
        else
            out << issue("text.long", "The text is long.", IssueSeverity::warning);
        return out;
    };
    PostVariant v = variant(abc, {}, 1);
    const QStringList plain { QStringLiteral("[error] media.too_many: Too many photos."),
        QStringLiteral("[warning] text.long: The text is long.") };
    // The resulting text holds severity, code and message but not the field, which is why the
    // field gets its own check at the end.
    const auto texts = [](const ValidationIssues& issues) {
        QStringList out;
        for (const auto& i : issues)
            out << i.toString();
        return out;
    };
    EXPECT_EQ(texts(validatePlacements(v, check)), plain);

    // Validation sees the variant with its text still in place; an emptied text would have brought
    // in the story issues.
    v.extra = extraWithPlacement(v.extra, PostPlacement::story);
    EXPECT_EQ(texts(validatePlacements(v, check)), plain); // only feedAndStory runs both forms

    v.extra = extraWithPlacement(v.extra, PostPlacement::feedAndStory);
    const ValidationIssues both = validatePlacements(v, check);
    // Feed issues come first, then the story issues not already listed, marked "Story: ": 2 + 3 -
    // 1 = 4. "Too many frames." stays although its code is already present, so a shared code alone
    // does not make a duplicate.
    EXPECT_EQ(texts(both),
        (QStringList { QStringLiteral("[error] media.too_many: Too many photos."),
            QStringLiteral("[warning] text.long: The text is long."),
            QStringLiteral("[info] story.no_text: Story: Stories carry no text."),
            QStringLiteral("[error] media.too_many: Story: Too many frames.") }));
    EXPECT_EQ(both[2].field, QStringLiteral("media"));
}

} // namespace
} // namespace pelmora
