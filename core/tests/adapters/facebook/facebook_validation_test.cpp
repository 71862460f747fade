/*
 * Checks what the Facebook adapter says about a post before anything is sent: the validation
 * issues it raises, the limits and connect forms it declares, and the hand-off plans it builds.
 * The fixture supplies the adapter, the accounts, a clock and a server that records requests. The
 * larger tests are tables: a row describes a variant, a loop runs it through the adapter, and the
 * issue codes or parts of the plan are compared. The rows on issues list codes that must appear
 * and codes that must not, so an extra issue that a row doesn't list passes unnoticed.
 */
#include "facebook_fixture.h"

#include "model/post_placement.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;

class FacebookValidationTest : public testing::FacebookTest {
protected:
    // Reduces a validation run to its codes, so a table row can test for presence without
    // depending on message wording. The default account is the fixture's connected one; rows about
    // hand-off or a missing Page pass their own.
    QStringList codes(const PostVariant& v, const ConnectedAccount& a = account()) const
    {
        return testing::issueCodes(adapter->validate(v, a));
    }
    // Returns a pointer into the caller's list, or null when no issue has the code; with
    // duplicates the first one wins. The list must outlive the pointer, which is why the tests
    // keep the result of validate in a named variable before calling this.
    const ValidationIssue* find(const ValidationIssues& issues, const char* code) const
    {
        for (const ValidationIssue& i : issues)
            if (i.code == QString::fromLatin1(code))
                return &i;
        return nullptr;
    }
    // Puts the frames where the placement reads them from. A story alone carries them in media and
    // has no text; feed and story together carry them in storyMedia beside a feed text, and media
    // stays empty. A test that needs feed files as well has to add them itself.
    static PostVariant story(MediaList frames, PostPlacement placement = PostPlacement::story)
    {
        PostVariant v = post(placement == PostPlacement::story ? QString() : QStringLiteral("Feed text"));
        v.extra = extraWithPlacement(Json::object(), placement);
        if (placement == PostPlacement::story)
            v.media = std::move(frames);
        else
            v.storyMedia = std::move(frames);
        return v;
    }
    // A video whose length and dimensions are known, so that the duration and ratio checks have
    // something to measure. The default 1080 by 1920 is 9:16, the shape a story accepts; a test on
    // length alone therefore raises no ratio issue.
    static MediaAttachment video(const char* id, std::int64_t ms, std::int64_t w = 1080, std::int64_t h = 1920)
    {
        MediaAttachment m = media(QString::fromLatin1(id), QStringLiteral("video/mp4"), 5000);
        m.durationMs = ms;
        m.width = w;
        m.height = h;
        return m;
    }
};

TEST_F(FacebookValidationTest, FeedPostsGetThePageLinkAndScheduleChecks)
{
    // The schedule rows are offsets from the fixture's clock rather than the system's, so the
    // distance to each limit is the same on every run.
    const DateTime now = time.clock()();
    struct Case {
        // A function rather than a finished variant, so the row can be built from the helpers
        // below. The lambdas capture locals of this test by reference and are called only in the
        // loop further down, while those locals still exist.
        std::function<PostVariant()> variant;
        ConnectedAccount account;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const auto withMedia = [](PostVariant v, MediaList m) {
        v.media = std::move(m);
        return v;
    };
    const auto at = [](PostVariant v, DateTime when) {
        v.scheduledAt = when;
        return v;
    };
    const QString link = QStringLiteral("https://127.0.0.1:9/a");
    // The rows on links show that link.in_caption needs both a file and a link missing from the
    // text: with the link already in the text, or with no file, it stays away. The rows on time
    // bracket the near limit: 12 minutes ahead is too soon and 20 is not. A time 20 minutes in the
    // past raises neither schedule issue.
    const QList<Case> cases = {
        { [&] { return post(QStringLiteral("Hi")); }, account({ { "page_id", "" } }), { "account.no_page" }, {} },
        { [&] { return withMedia(post(QStringLiteral("Hi"), link), { media(QStringLiteral("p")) }); }, account(),
            { "link.in_caption" }, {} },
        { [&] { return withMedia(post(QStringLiteral("Hi ") + link, link), { media(QStringLiteral("p")) }); },
            account(), {}, { "link.in_caption" } },
        { [&] { return post(QStringLiteral("Hi"), link); }, account(), {}, { "link.in_caption" } },
        { [&] { return at(post(QStringLiteral("Hi")), now.add(12min)); }, account(), { "schedule.too_soon" }, {} },
        { [&] { return at(post(QStringLiteral("Hi")), now.add(20min)); }, account(), {},
            { "schedule.too_soon", "schedule.too_far" } },
        { [&] { return at(post(QStringLiteral("Hi")), now.add(-20min)); }, account(), {},
            { "schedule.too_soon", "schedule.too_far" } },
        { [&] {
             // 31 days is one day past the 30 that the message below names, and this variant
             // carries a photo.
             return at(withMedia(post(QStringLiteral("Hi")), { media(QStringLiteral("p")) }),
                 now.add(std::chrono::hours(24 * 31)));
         },
            account(), { "schedule.too_far" }, {} },
        { [&] {
             // With a video attached even 100 days ahead does not raise schedule.too_far, so that
             // limit depends on the media and not on the date alone.
             return at(
                 withMedia(post(QStringLiteral("Hi")), { video("v", 10'000) }), now.add(std::chrono::hours(24 * 100)));
         },
            account(), {}, { "schedule.too_far" } },
        // A hand-off account: only the paste note beside the shared rules, and never a story.
        { [&] { return story({ media(QStringLiteral("p")) }, PostPlacement::feedAndStory); }, handoffAccount(),
            { "handoff.paste_text" }, { "account.no_page", "schedule.story", "facebook.story_media" } },
    };
    for (const Case& c : cases) {
        const PostVariant v = c.variant();
        const QStringList found = codes(v, c.account);
        // The streamed text prints the codes that were found, since a failing row is otherwise
        // hard to tell from its neighbours.
        for (const char* code : c.present)
            EXPECT_TRUE(found.contains(QString::fromLatin1(code))) << code << " in " << found.join(u' ').toStdString();
        for (const char* code : c.absent)
            EXPECT_FALSE(found.contains(QString::fromLatin1(code))) << code << " in " << found.join(u' ').toStdString();
    }
    // Calls the rule directly with an explicit now, which gives access to the message and the
    // field that the table leaves out. The message matters because passing the limit does not
    // refuse the post: it says who will hold it.
    const auto far = FacebookAdapter::scheduleIssue(now.add(std::chrono::hours(24 * 31)), false, now);
    // An assert, not an expect: the lines below dereference the result.
    ASSERT_TRUE(far);
    EXPECT_EQ(
        far->message, QStringLiteral("Facebook holds posts up to 30 days ahead; PELMORA schedules this one itself."));
    EXPECT_EQ(far->field, QStringLiteral("scheduledAt"));
}

TEST_F(FacebookValidationTest, StoriesHaveTheirOwnMediaChecks)
{
    struct Case {
        MediaList frames;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // At 11'000'000 this photo is over the story limit for photos, while the small files of the
    // other rows stay under it.
    MediaAttachment bigPhoto = media(QStringLiteral("big"), QStringLiteral("image/jpeg"), 11'000'000);
    // Despite its name this is 4:5, not 1:1: 1080 / 1350 = 0.8, against 1080 / 1920 = 0.5625 for a
    // 9:16 frame. That is far enough off to raise facebook.story_ratio.
    MediaAttachment square = video("sq", 10'000, 1080, 1350);
    // Comes straight from media(), without the duration and dimensions that video() sets. Its row
    // expects no ratio or length issue: what was not measured must not be reported as wrong.
    MediaAttachment unknown = media(QStringLiteral("u"), QStringLiteral("video/mp4"), 5000);
    // The absent columns hold the feed's rules away from stories. A video of 90 seconds raises the
    // story's own length code but not media.video_too_long, and two videos with a photo raise
    // facebook.story_frames but neither media.too_many_videos nor media.mixed. An empty story is
    // an issue of its own, and 2 seconds is below the shortest video allowed.
    const QList<Case> cases = {
        { {}, { "facebook.story_media" }, {} },
        { { media(QStringLiteral("a")), media(QStringLiteral("b")), media(QStringLiteral("c")) },
            { "facebook.story_frames" }, { "media.mixed", "facebook.story_media" } },
        { { video("long", 90'000) }, { "facebook.story_video_too_long" }, { "media.video_too_long" } },
        { { video("short", 2'000) }, { "facebook.story_video_too_short" }, {} },
        { { video("tall", 10'000) }, {}, { "facebook.story_ratio" } },
        { { square }, { "facebook.story_ratio" }, {} },
        { { unknown }, {}, { "facebook.story_ratio", "facebook.story_video_too_long" } },
        { { bigPhoto }, { "facebook.story_photo_too_large" }, {} },
        { { video("v1", 10'000), video("v2", 10'000), media(QStringLiteral("p")) }, { "facebook.story_frames" },
            { "media.too_many_videos", "media.mixed" } },
    };
    for (const Case& c : cases) {
        const QStringList found = codes(story(c.frames));
        for (const char* code : c.present)
            EXPECT_TRUE(found.contains(QString::fromLatin1(code))) << code << " in " << found.join(u' ').toStdString();
        for (const char* code : c.absent)
            EXPECT_FALSE(found.contains(QString::fromLatin1(code))) << code << " in " << found.join(u' ').toStdString();
    }
    // Kept in a variable because find returns a pointer into it. The number in the message is the
    // count of frames, here 3.
    const ValidationIssues three = adapter->validate(
        story({ media(QStringLiteral("a")), media(QStringLiteral("b")), media(QStringLiteral("c")) }), account());
    EXPECT_EQ(find(three, "facebook.story_frames")->message,
        QStringLiteral("Each of the 3 files becomes a story frame of its own"));
    // The message names the file, not the id: the fixture's media for the id "long" is called
    // long.mp4.
    const ValidationIssues longOne = adapter->validate(story({ video("long", 90'000) }), account());
    EXPECT_EQ(find(longOne, "facebook.story_video_too_long")->message,
        QStringLiteral("long.mp4 is longer than 60 seconds, the limit for story videos"));
}

TEST_F(FacebookValidationTest, PostAndStoryMarksTheStorysOwnIssuesAndRefusesAHold)
{
    // With both placements the frames sit in storyMedia, and an issue found there is prefixed with
    // "Story: " so the user can tell it from one about the feed post.
    PostVariant v = story({ video("long", 90'000) }, PostPlacement::feedAndStory);
    // Two hours ahead is between the near and far limits, so the schedule issue expected below
    // comes from the story and not from the time chosen.
    v.scheduledAt = time.clock()().add(std::chrono::hours(2));
    const ValidationIssues issues = adapter->validate(v, account());
    const ValidationIssue* own = find(issues, "facebook.story_video_too_long");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->message.startsWith(QStringLiteral("Story: ")));
    const ValidationIssue* hold = find(issues, "schedule.story");
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->field, QStringLiteral("scheduledAt"));

    // Publishing a story whose frames fail validation sends nothing.
    const PublishResult r = publish(story({ video("long", 90'000) }));
    // Stops here on success, because the error is dereferenced in the next lines. The message
    // checked there has no "Story: " prefix, as this variant is a story and nothing else.
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(r.error->message, QStringLiteral("long.mp4 is longer than 60 seconds, the limit for story videos"));
    // An empty request log proves that validation ran before the first call to the platform, not
    // merely that the publish failed.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FacebookValidationTest, DescribesFacebook)
{
    const PlatformDescriptor& d = adapter->descriptor();
    EXPECT_EQ(d.id, QStringLiteral("facebook"));
    // Hand-off is the default tier although the connect form listed first, checked below, is for
    // the user's own app.
    EXPECT_EQ(d.defaultTier, PlatformTier::handoff);
    EXPECT_TRUE(d.holdsSchedules);
    EXPECT_EQ(d.text.limit, 63206);
    EXPECT_EQ(d.media.maxImages, 10);
    EXPECT_EQ(d.media.maxVideos, 1);
    // The size is asserted before indexing; with fewer options the next line would read past the
    // end.
    ASSERT_EQ(d.options.size(), 3);
    EXPECT_EQ(d.options[0].key, QStringLiteral("placement"));
    // The same adapter answers differently by account: stories need the connected one and are not
    // offered for hand-off.
    EXPECT_TRUE(adapter->supportsStories(account()));
    EXPECT_FALSE(adapter->supportsStories(handoffAccount()));
    const QList<ConnectSpec> specs = adapter->connectSpecs();
    ASSERT_EQ(specs.size(), 2);
    EXPECT_EQ(specs[0].tier, PlatformTier::byokApi);
    // The host is the test address from the fixture, while the path is Facebook's own login
    // success page. The redirect must therefore be derived from the configured hosts and not be a
    // constant.
    EXPECT_EQ(specs[0].fixedRedirect, QUrl(QStringLiteral("http://127.0.0.1:1/connect/login_success.html")));
    // Joining the keys checks their order together with their presence, and an added field fails
    // too.
    QStringList keys;
    for (const ConnectField& f : specs[0].fields)
        keys << f.key;
    EXPECT_EQ(keys.join(u','), QStringLiteral("app_id,app_secret,user_access_token,page,scopes"));
    EXPECT_EQ(specs[1].tier, PlatformTier::handoff);
    EXPECT_EQ(specs[1].fields.first().key, QStringLiteral("page_url"));
    // On reconnecting, the form's page field is filled from the stored page_id, the key under
    // which the account's config holds the Page.
    EXPECT_EQ(adapter->reconnectFieldSources().value(QStringLiteral("page")), QStringLiteral("page_id"));
}

TEST_F(FacebookValidationTest, HandOffPlansFollowTheMediaAndTheLink)
{
    struct Case {
        std::function<PostVariant()> variant;
        ConnectedAccount account;
        HandoffMethod method;
        // An empty string means that the plan must have no compose address at all.
        QString shareTarget;
        QString extensionStart;
        QString extensionAdds;
    };
    const QString link = QStringLiteral("https://127.0.0.1:9/a");
    ConnectedAccount withPage = handoffAccount();
    // This entry alone separates the two hand-off accounts. With it the instructions say "your
    // Page" and the plan opens that address; without it they say "your feed".
    withPage.config = { { "page_url", "https://www.facebook.com/PelmoraPage" } };
    const auto withMedia = [](PostVariant v, MediaList m) {
        v.media = std::move(m);
        return v;
    };
    // The content chooses the method. A link, from its own field or found in the text, gives a web
    // intent; plain text gives the manual way; files give the share sheet. The instructions name
    // what is added: "your text with the link" only when the link has its own field, "your video"
    // for one file without text, and "your 2 files" with a count for two.
    const QList<Case> cases = {
        { [&] { return post(QStringLiteral("Read https://127.0.0.1:9/b")); }, handoffAccount(),
            HandoffMethod::webIntent, QStringLiteral("https://127.0.0.1:9/b"),
            QStringLiteral("1. Facebook opens your feed"), QStringLiteral("adds your text.") },
        { [&] { return post(QStringLiteral("With a link"), link); }, withPage, HandoffMethod::webIntent, link,
            QStringLiteral("1. Facebook opens your Page"), QStringLiteral("adds your text with the link.") },
        { [&] { return post(QStringLiteral("Plain")); }, handoffAccount(), HandoffMethod::manual, QString(),
            QStringLiteral("1. Facebook opens your feed"), QStringLiteral("adds your text.") },
        { [&] { return withMedia(post(QString()), { media(QStringLiteral("v"), QStringLiteral("video/mp4")) }); },
            handoffAccount(), HandoffMethod::shareSheet, QString(), QStringLiteral("1. Facebook opens your feed"),
            QStringLiteral("adds your video.") },
        { [&] {
             return withMedia(post(QStringLiteral("Two")),
                 { media(QStringLiteral("v"), QStringLiteral("video/mp4")),
                     media(QStringLiteral("w"), QStringLiteral("video/mp4")) });
         },
            handoffAccount(), HandoffMethod::shareSheet, QString(), QStringLiteral("1. Facebook opens your feed"),
            QStringLiteral("adds your text and your 2 files.") },
    };
    for (const Case& c : cases) {
        const PostVariant v = c.variant();
        // The same variant is used for the plan and for the failure output, where its text
        // identifies the row.
        const auto plan = adapter->buildHandoff(v, c.account);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->method, c.method) << v.text.toStdString();
        EXPECT_EQ(plan->platformId, QStringLiteral("facebook"));
        // The share address carries the target percent-encoded in its u parameter, so it is read
        // back fully decoded before the comparison.
        if (c.shareTarget.isEmpty())
            EXPECT_FALSE(plan->composeUri) << v.text.toStdString();
        else
            EXPECT_EQ(
                QUrlQuery(*plan->composeUri).queryItemValue(QStringLiteral("u"), QUrl::FullyDecoded), c.shareTarget);
        EXPECT_TRUE(plan->extensionInstructions->startsWith(c.extensionStart))
            << plan->extensionInstructions->toStdString();
        EXPECT_TRUE(plan->extensionInstructions->contains(c.extensionAdds))
            << plan->extensionInstructions->toStdString();
    }
    // The text to paste is the post, a blank line and then the link, since pasted text has no
    // separate link field.
    const auto linked = adapter->buildHandoff(post(QStringLiteral("With a link"), link), withPage);
    EXPECT_EQ(linked->copyText, QStringLiteral("With a link\n\nhttps://127.0.0.1:9/a"));
    EXPECT_EQ(linked->webUrl, QStringLiteral("https://www.facebook.com/PelmoraPage"));
    EXPECT_TRUE(linked->extensionInstructions->contains(QStringLiteral("\n3. To post as your Page")));
    // Without text there is nothing to paste, so copyText is absent rather than empty. Without a
    // page_url the plan opens the site's root at the fixture's address.
    const auto empty = adapter->buildHandoff(
        withMedia(post(QString()), { media(QStringLiteral("v"), QStringLiteral("video/mp4")) }), handoffAccount());
    EXPECT_FALSE(empty->copyText);
    EXPECT_EQ(empty->webUrl, QStringLiteral("http://127.0.0.1:1/"));
    // A text too long for the share window's address keeps only the link.
    const auto longOne = adapter->buildHandoff(post(QString(3000, u'a'), link), handoffAccount());
    EXPECT_FALSE(QUrlQuery(*longOne->composeUri).hasQueryItem(QStringLiteral("quote")));
}

} // namespace
} // namespace pelmora
