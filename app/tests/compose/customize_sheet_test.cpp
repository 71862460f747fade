// What Save and Reset of the customize sheet write into one account's overrides.
#include "ui/compose/customize_sheet.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

// A post with a title, three attachments and no content warning. Called without an argument it
// describes an account that has no overrides, so the main post is the only source of the fields.
CustomizeBase baseWith(PostOverrides previous = {})
{
    CustomizeBase base;
    base.mainText = u"Hello everyone"_s;
    base.title = u"Launch"_s;
    base.contentWarning = std::nullopt;
    base.mediaIds = { u"m1"_s, u"m2"_s, u"m3"_s };
    base.previous = std::move(previous);
    return base;
}

TEST(CustomizeSheet, OpeningShowsWhatTheAccountGetsNow)
{
    CustomizeFields fields = customizeFieldsOf(baseWith());
    EXPECT_EQ(fields.text, u"Hello everyone"_s);
    EXPECT_EQ(fields.title, u"Launch"_s);
    // A warning that is not set opens as an empty field, whereas a visibility that is not set
    // stays unset, so the sheet can tell "not chosen" from a choice.
    EXPECT_EQ(fields.contentWarning, QString());
    // The set tells which attachments are kept but has no order; Save has to take the order from
    // the base's mediaIds.
    EXPECT_EQ(fields.media, (QSet<QString> { u"m1"_s, u"m2"_s, u"m3"_s }));
    EXPECT_FALSE(fields.visibility);

    PostOverrides own;
    own.text = u"Hi Mastodon"_s;
    own.title = u"Own title"_s;
    own.mediaIds = QStringList { u"m2"_s };
    own.visibility = Visibility::unlisted;
    // An override takes the place of the composer's value field by field, and the account's own
    // list narrows the three attachments to m2.
    fields = customizeFieldsOf(baseWith(own));
    EXPECT_EQ(fields.text, u"Hi Mastodon"_s);
    EXPECT_EQ(fields.title, u"Own title"_s);
    EXPECT_EQ(fields.media, (QSet<QString> { u"m2"_s }));
    EXPECT_EQ(fields.visibility, Visibility::unlisted);
}

TEST(CustomizeSheet, AChangeOfAnyFieldIsSomethingToLoseButSpacesAroundATextAreNot)
{
    // The fields are compared with what the base would open with, so the untouched fields must
    // count as unedited before any case means something.
    const CustomizeBase base = baseWith();
    const CustomizeFields opened = customizeFieldsOf(base);
    EXPECT_FALSE(customizeFieldsEdited(base, opened));
    struct Case {
        const char* name;
        std::function<void(CustomizeFields&)> change;
        bool edited;
    };
    const Case cases[] = {
        { "the text", [](CustomizeFields& f) { f.text += u" more"_s; }, true },
        { "spaces after the text", [](CustomizeFields& f) { f.text += u"  "_s; }, false },
        { "the title", [](CustomizeFields& f) { f.title = u"Other"_s; }, true },
        { "a content warning", [](CustomizeFields& f) { f.contentWarning = u"spoilers"_s; }, true },
        { "an attachment left out", [](CustomizeFields& f) { f.media.remove(u"m2"_s); }, true },
        { "the visibility", [](CustomizeFields& f) { f.visibility = Visibility::unlisted; }, true },
    };
    for (const Case& c : cases) {
        // Each case changes its own copy of the opened fields, so exactly one difference is judged
        // at a time.
        CustomizeFields fields = opened;
        c.change(fields);
        EXPECT_EQ(customizeFieldsEdited(base, fields), c.edited) << c.name;
    }
}

TEST(CustomizeSheet, SaveWritesOnlyWhatDiffersFromTheMainPost)
{
    // Used by the case that types the main text again. The fields open with "Earlier words";
    // "Hello everyone" equals the base's mainText and so gives no new override, and the earlier
    // text carried over from previous stays in the result.
    PostOverrides earlier;
    earlier.text = u"Earlier words"_s;
    // A case gives a predicate instead of a whole expected object, so it checks just the field it
    // is about. For attachments a missing list and an empty one differ: missing means that all are
    // kept, empty means that none are, and the empty list still makes the overrides count as not
    // empty.
    const struct {
        const char* name;
        PostOverrides previous;
        std::function<void(CustomizeFields&)> edit;
        std::function<bool(const PostOverrides&)> holds;
    } cases[] = {
        { "nothing changed saves nothing", {}, [](CustomizeFields&) {},
            [](const PostOverrides& o) { return o.isEmpty(); } },
        { "new words are saved as typed", {}, [](CustomizeFields& f) { f.text = u"Hi there "_s; },
            [](const PostOverrides& o) { return o.text == u"Hi there "_s; } },
        { "words changed back to the main text keep the previous ones", earlier,
            [](CustomizeFields& f) { f.text = u"Hello everyone"_s; },
            [](const PostOverrides& o) { return o.text == u"Earlier words"_s; } },
        { "a title of spaces saves none", {}, [](CustomizeFields& f) { f.title = u"   "_s; },
            [](const PostOverrides& o) { return !o.title && o.isEmpty(); } },
        { "the composer's own title saves none", {}, [](CustomizeFields& f) { f.title = u"Launch"_s; },
            [](const PostOverrides& o) { return !o.title; } },
        { "a new title is saved trimmed", {}, [](CustomizeFields& f) { f.title = u" Big day "_s; },
            [](const PostOverrides& o) { return o.title == u"Big day"_s; } },
        { "a content warning is saved trimmed", {}, [](CustomizeFields& f) { f.contentWarning = u" spoilers"_s; },
            [](const PostOverrides& o) { return o.contentWarning == u"spoilers"_s; } },
        { "every attachment kept saves no list", {}, [](CustomizeFields&) {},
            [](const PostOverrides& o) { return !o.mediaIds; } },
        { "one left out saves the others in the composer's order", {},
            [](CustomizeFields& f) {
                // The field is a set, so the order written here means nothing. The expected m1, m3
                // can only come from walking the base's m1, m2, m3 and leaving out m2.
                f.media = { u"m3"_s, u"m1"_s };
            },
            [](const PostOverrides& o) {
                return o.mediaIds == QStringList { u"m1"_s, u"m3"_s };
            } },
        { "none kept saves an empty list", {}, [](CustomizeFields& f) { f.media.clear(); },
            [](const PostOverrides& o) { return o.mediaIds == QStringList {} && !o.isEmpty(); } },
        { "a visibility of its own is saved", {}, [](CustomizeFields& f) { f.visibility = Visibility::private_; },
            [](const PostOverrides& o) { return o.visibility == Visibility::private_; } },
    };
    for (const auto& c : cases) {
        // The earlier overrides go in through the base, so the fields open with them and the edit
        // is applied on top, as when a user reopens the sheet.
        const CustomizeBase base = baseWith(c.previous);
        CustomizeFields fields = customizeFieldsOf(base);
        c.edit(fields);
        EXPECT_TRUE(c.holds(customizedOverrides(base, fields))) << c.name;
    }
}

TEST(CustomizeSheet, SaveKeepsTheOptionsPlacementAndTimeItDoesNotEdit)
{
    PostOverrides previous;
    // This base describes no options, so neither key belongs to a field of the sheet. Both have to
    // pass through Save unchanged, or editing the text would lose them.
    previous.extra = Json { { "placement", "story" }, { "nsfw", true } };
    previous.scheduledAt = DateTime::utc(2026, 12, 24, 9);
    const CustomizeBase base = baseWith(previous);
    CustomizeFields fields = customizeFieldsOf(base);
    fields.text = u"Changed"_s;
    const PostOverrides saved = customizedOverrides(base, fields);
    EXPECT_EQ(saved.extra, previous.extra);
    EXPECT_EQ(saved.scheduledAt, previous.scheduledAt);
    EXPECT_EQ(saved.text, u"Changed"_s);
}

TEST(CustomizeSheet, ResetKeepsOnlyThePlacementAndTheTargetsOwnTime)
{
    // Each copy below adds one thing to the one before: first a placement, then a time, then a
    // text. Reset is offered only at the last step, because the first two are what it would keep
    // anyway.
    PostOverrides placed;
    placed.extra = Json { { "placement", "story" } };
    EXPECT_FALSE(customizeResetShown(placed)) << "a placement alone is no version of its own";
    PostOverrides timed = placed;
    timed.scheduledAt = DateTime::utc(2026, 12, 24, 9);
    EXPECT_FALSE(customizeResetShown(timed));
    PostOverrides worded = timed;
    worded.text = u"Own words"_s;
    EXPECT_TRUE(customizeResetShown(worded));

    // The input holds a text, a time and a placement; the text is dropped and the other two stay.
    const std::optional<PostOverrides> kept = customizeResetOverrides(worded);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->text);
    EXPECT_EQ(kept->scheduledAt, timed.scheduledAt);
    EXPECT_EQ(kept->extra.value("placement", Json()), Json("story"));
    // The placement is still in extra, yet the result is empty: without a time nothing is kept, so
    // a placement does not survive a reset alone.
    PostOverrides untimed = worded;
    untimed.scheduledAt.reset();
    EXPECT_FALSE(customizeResetOverrides(untimed)) << "without a time of its own the override is cleared";
}

} // namespace
} // namespace pelmora
