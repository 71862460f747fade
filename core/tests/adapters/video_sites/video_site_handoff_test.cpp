// The video sites reached through their own upload pages: the title a site shows, the hand-off plan the
// shared builder makes for BitChute and Rumble, BitChute's tag check and the accounts the hand-off base
// connects.

#include "adapters/handoff_only/video_site_handoff.h"
#include "adapters/video_sites/bitchute_adapter.h"
#include "adapters/video_sites/rumble_adapter.h"

#include "../adapter_fixture.h"
#include "http_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

// Builds the variant that the tests below start from: one small mp4, no title and no tags unless
// asked for. The video switch comes last, so a post without a video has to spell out the arguments
// before it, as in post(QString(), std::nullopt, {}, false). The media entry only describes a
// file; nothing is written to disk.
PostVariant post(
    const QString& text, std::optional<QString> title = std::nullopt, QStringList tags = {}, bool withVideo = true)
{
    PostVariant v;
    v.postId = QStringLiteral("post-1");
    v.text = text;
    v.title = std::move(title);
    v.tags = std::move(tags);
    if (withVideo) {
        MediaAttachment m;
        m.id = QStringLiteral("v1");
        m.path = QStringLiteral("/media/v1.mp4");
        m.fileName = QStringLiteral("v1.mp4");
        m.mimeType = QStringLiteral("video/mp4");
        m.sizeBytes = 1000;
        v.media = { m };
    }
    return v;
}

// The network name doubles as the platform id and the start of the account id, so "bitchute" gives
// "bitchute:handoff:1". That is the same beginning a real hand-off connect produces in the last
// test of these sites.
ConnectedAccount handoffAccount(const QString& network)
{
    ConnectedAccount a = accountOf(network + QStringLiteral(":handoff:1"), network, PlatformTier::handoff, network);
    return a;
}

// The limit passed to videoTitle is 100 throughout, and it counts UTF-16 units with the ellipsis
// included.
TEST(VideoTitleTest, TitlesComeFromTheTitleOrTheFirstLineAndAreCutWithAnEllipsis)
{
    // Exactly as long as the limit, so it comes back untouched. With one letter more it is 101
    // units, and the result is 99 letters plus the ellipsis, again 100.
    const QString hundred(100, u'a');
    struct Case {
        const char* name;
        std::optional<QString> title;
        QString text;
        QString expected;
    };
    // In the third case 97 letters, three spaces and "bcd" make 103 units. The cut after 99 leaves
    // two spaces at the end, which go before the ellipsis is added, so the result is 98 units and
    // not 100. The fourth case starts with an empty line, which is passed over, and the line found
    // is trimmed.
    const std::vector<Case> cases = {
        { "a title of exactly the maximum is kept", hundred, QString(), hundred },
        { "one more is cut to one less and an ellipsis", hundred + u'b', QString(), QString(99, u'a') + u'…' },
        { "spaces before the cut go", QString(97, u'a') + QStringLiteral("   bcd"), QString(),
            QString(97, u'a') + u'…' },
        { "no title takes the first line of the text", std::nullopt, QStringLiteral("\n  First line  \nSecond"),
            QStringLiteral("First line") },
        { "a blank title counts as none", QStringLiteral("   "), QStringLiteral("Body"), QStringLiteral("Body") },
        { "nothing gives nothing", std::nullopt, QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(c.text, c.title);
        EXPECT_EQ(videoTitle(v, 100), c.expected);
    }
    // Each emoji takes two units, so the title has 98 + 4 = 102. Cutting after 99 would leave the
    // first half of the first emoji, so that half is dropped too and the result is 98 letters and
    // the ellipsis.
    PostVariant emoji = post(QString(), QString(98, u'a') + QStringLiteral("😀😀"));
    EXPECT_EQ(videoTitle(emoji, 100), QString(98, u'a') + u'…') << "a surrogate pair is never split";
}

TEST(VideoSiteHandoffTest, BitChuteListsItsStepsTitleAndOnlyThreeTags)
{
    // The address is given without a closing slash, while the plan's webUrl below is expected to
    // have one.
    const BitChuteAdapter bitchute(QUrl(QStringLiteral("https://www.bitchute.com")));
    const PostVariant v = post(QStringLiteral("The description\n\nwith a second paragraph"), QStringLiteral("My video"),
        { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four") });
    const HandoffPlan plan = *bitchute.buildHandoff(v, handoffAccount(QStringLiteral("bitchute")));
    EXPECT_EQ(plan.platformId, QStringLiteral("bitchute"));
    EXPECT_EQ(plan.instructions,
        QStringLiteral("1. BitChute's upload page opens (sign in if asked).\n"
                       "2. Choose your video: click **Save media to Downloads** here, then pick it in BitChute's file "
                       "picker (or drag it in).\n"
                       "3. Copy the **Title** into the title field and paste the description (it is on the "
                       "clipboard).\n"
                       "4. Copy the **Tags** into the tags field.\n"
                       "5. Click the **upload** icon (top right) first if the upload form is not open, and pick a "
                       "thumbnail.\n"
                       "6. Publish on BitChute."));
    // The description alone goes on the clipboard. The title and the tags have fields of their own
    // on the site, so they travel as snippets instead of being mixed into this text.
    EXPECT_EQ(plan.copyText, QStringLiteral("The description\n\nwith a second paragraph"));
    EXPECT_EQ(plan.media.size(), 1);
    EXPECT_EQ(plan.webUrl, QStringLiteral("https://www.bitchute.com/"));
    EXPECT_FALSE(plan.androidPackage);
    EXPECT_EQ(plan.method, HandoffMethod::manual);
    EXPECT_EQ(plan.note,
        QStringLiteral("BitChute has no upload API that PELMORA can use, so you upload the video on its website "
                       "yourself; PELMORA prepares the title, description and tags."));
    // The order is part of the comparison: title first, then tags. The tags are joined with a
    // comma and a space, without "#", and the fourth one is left out.
    const QList<HandoffSnippet> snippets { { QStringLiteral("Title"), QStringLiteral("My video") },
        { QStringLiteral("Tags"), QStringLiteral("one, two, three") } };
    EXPECT_EQ(plan.snippets, snippets);
    // These members are optionals, so one that held even an empty string would count as set. All
    // of them have to be absent, because the plan works through the web page and the clipboard
    // alone.
    EXPECT_FALSE(plan.composeUri || plan.appUrl || plan.extensionUri || plan.shareText || plan.clipboardHtml);
}

TEST(VideoSiteHandoffTest, RumbleListsEveryTagOpensItsUploadPageAndNamesItsApp)
{
    const RumbleAdapter rumble(QUrl(QStringLiteral("https://rumble.com")));
    const QStringList tags { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
        QStringLiteral("e") };
    // The post has no title, so its text "Text" has to appear as the title snippet, by the same
    // fallback that the title test covers.
    const HandoffPlan plan = *rumble.buildHandoff(
        post(QStringLiteral("Text"), std::nullopt, tags), handoffAccount(QStringLiteral("rumble")));
    EXPECT_EQ(plan.webUrl, QStringLiteral("https://rumble.com/upload.php"));
    EXPECT_EQ(plan.androidPackage, QStringLiteral("com.rumble.battles"));
    // The two lines below index into the list, so a wrong size has to end the test here.
    ASSERT_EQ(plan.snippets.size(), 2);
    EXPECT_EQ(plan.snippets[0].text, QStringLiteral("Text"));
    EXPECT_EQ(plan.snippets[1].text, QStringLiteral("a, b, c, d, e"));
    // Matching two steps across the line break checks their order as well as their words, and the
    // number 5 shows that four steps come before them.
    EXPECT_TRUE(plan.instructions.contains(QStringLiteral(
        "5. Choose a category, the licence and the visibility Rumble asks for.\n6. Publish on Rumble.")));
}

TEST(VideoSiteHandoffTest, WithoutVideoTagsOrWordsThePlanSaysSoAndSkipsWhatIsMissing)
{
    const BitChuteAdapter bitchute;
    const HandoffPlan plan
        = *bitchute.buildHandoff(post(QString(), std::nullopt, {}, false), handoffAccount(QStringLiteral("bitchute")));
    const QStringList steps = plan.instructions.split(u'\n');
    // One step fewer than the six of the full BitChute plan.
    ASSERT_EQ(steps.size(), 5);
    // The numbers must run from 1 to 5 without a gap, so the numbering has to be done after the
    // steps that do not apply are dropped.
    for (qsizetype i = 0; i < steps.size(); ++i)
        EXPECT_TRUE(steps[i].startsWith(QString::number(i + 1) + QStringLiteral(". "))) << steps[i].toStdString();
    EXPECT_EQ(steps[1], QStringLiteral("2. BitChute needs a video: add one in PELMORA first, or pick it on BitChute."));
    EXPECT_TRUE(plan.media.isEmpty());
    // Without text the clipboard value is absent and not an empty string.
    EXPECT_FALSE(plan.copyText);
    EXPECT_TRUE(plan.snippets.isEmpty()) << "no title and no tags: nothing to copy";
}

TEST(VideoSiteHandoffTest, BitChuteTellsThatOnlyThreeTagsAreUsed)
{
    const BitChuteAdapter bitchute;
    const ConnectedAccount account = handoffAccount(QStringLiteral("bitchute"));
    // Reduces the issues to their codes, in the order in which validate gives them. Severity,
    // field and message are lost here, which is why the test validates once more below to look at
    // those.
    const auto codes = [&](const QStringList& tags) {
        QStringList out;
        for (const ValidationIssue& issue :
            bitchute.validate(post(QStringLiteral("Text"), std::nullopt, tags), account))
            out << issue.code;
        return out;
    };
    const QStringList four { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") };
    const QStringList found = codes(four);
    EXPECT_TRUE(found.contains(QStringLiteral("bitchute.tags"))) << found.join(u',').toStdString();
    // The descriptor's limit of three hashtags is checked for platforms in general as well, so
    // four tags raise at least one issue besides BitChute's own.
    EXPECT_GE(found.size(), 2) << "the common hashtag check speaks too: " << found.join(u',').toStdString();
    for (const ValidationIssue& issue : bitchute.validate(post(QStringLiteral("Text"), std::nullopt, four), account))
        if (issue.code == u"bitchute.tags") {
            EXPECT_EQ(issue.severity, IssueSeverity::info);
            EXPECT_EQ(issue.field, QStringLiteral("tags"));
            EXPECT_EQ(
                issue.message, QStringLiteral("BitChute takes up to three search hashtags; the first three are used"));
        }
    // The first three of the four tags are exactly the limit, and that gives no notice.
    EXPECT_FALSE(codes(four.mid(0, 3)).contains(QStringLiteral("bitchute.tags")));
    const RumbleAdapter rumble;
    // Rumble sets no hashtag limit. Other notices may still appear for this post, so the check is
    // that none is an error, not that the list is empty.
    for (const ValidationIssue& issue : rumble.validate(
             post(QStringLiteral("Text"), QStringLiteral("Title"), four), handoffAccount(QStringLiteral("rumble"))))
        EXPECT_NE(issue.severity, IssueSeverity::error) << issue.code.toStdString();
}

TEST(VideoSiteHandoffTest, APostWithoutVideoOrWithTwoIsKeptFromTheSites)
{
    const BitChuteAdapter bitchute;
    const RumbleAdapter rumble;
    // The list type is spelled out because the two addresses have different pointer types, from
    // which a plain braced list could not deduce a common one.
    for (const PlatformAdapter* adapter : std::initializer_list<const PlatformAdapter*> { &bitchute, &rumble }) {
        const ConnectedAccount account = handoffAccount(adapter->descriptor().id);
        PostVariant two = post(QStringLiteral("Text"), QStringLiteral("Title"));
        two.media.append(two.media.first());
        // The copied video gets an id of its own, so the number of videos is what is wrong with
        // the post and not a repeated id.
        two.media.last().id = QStringLiteral("v2");
        for (const PostVariant& v : { post(QStringLiteral("Text"), QStringLiteral("Title"), {}, false), two }) {
            const ValidationIssues issues = adapter->validate(v, account);
            // One issue of error severity is enough. The code is left open, so a change in which
            // check speaks first does not break the test.
            EXPECT_TRUE(std::any_of(issues.begin(), issues.end(),
                [](const ValidationIssue& i) { return i.severity == IssueSeverity::error; }))
                << adapter->descriptor().id.toStdString() << " " << v.media.size();
        }
    }
}

TEST(VideoSiteHandoffTest, TheSitesDescribeThemselvesAndConnectHandOffAccounts)
{
    const BitChuteAdapter bitchute;
    const RumbleAdapter rumble;
    EXPECT_EQ(bitchute.descriptor().accountHelp,
        QStringLiteral("A BitChute account with a channel. PELMORA never signs in to BitChute; you upload on "
                       "www.bitchute.com."));
    EXPECT_EQ(rumble.descriptor().media.videoTypes.size(), 6);
    EXPECT_EQ(bitchute.descriptor().media.videoTypes.size(), 9);
    EXPECT_EQ(bitchute.descriptor().text.maxHashtags, 3);
    // No limit is set here, which is why the Rumble plan above lists all five tags.
    EXPECT_FALSE(rumble.descriptor().text.maxHashtags);
    for (const PlatformAdapter* adapter : std::initializer_list<const PlatformAdapter*> { &bitchute, &rumble }) {
        const PlatformDescriptor& d = adapter->descriptor();
        SCOPED_TRACE(d.id.toStdString());
        EXPECT_EQ(d.tiers, PlatformTiers { PlatformTier::handoff });
        EXPECT_TRUE(d.isVideoPlatform());
        const QList<ConnectSpec> forms = adapter->connectSpecs();
        // The sizes are asserted before first() is used, since first() on an empty list is not
        // allowed.
        ASSERT_EQ(forms.size(), 1);
        ASSERT_EQ(forms.first().fields.size(), 1);
        EXPECT_TRUE(forms.first().fields.first().help->contains(d.name));
        EXPECT_EQ(forms.first().fields.first().placeholder, d.name + QStringLiteral(" (hand-off)"));
        EXPECT_TRUE(
            forms.first().intro->startsWith(QStringLiteral("**") + d.name + QStringLiteral(" works by hand-off.**")));
        // Counts the blank lines between paragraphs: two of them make three paragraphs for
        // BitChute, one makes two for Rumble.
        EXPECT_EQ(forms.first().intro->count(QStringLiteral("\n\n")), d.id == u"bitchute" ? 2 : 1);
    }
}

// Adds nothing to its base; it gives the tests that need the HTTP fixture and its run() a suite
// name of their own.
class VideoSiteConnectTest : public HttpTest { };

TEST_F(VideoSiteConnectTest, AHandOffAccountHoldsOnlyItsLabelAndPublishingRefuses)
{
    BitChuteAdapter bitchute;
    AdapterContext context(nullptr, http);
    // The label is typed with spaces around it, and the display name below has to come out as
    // "Me".
    const ConnectResult made = run(
        bitchute.connect(PlatformTier::handoff, { { QStringLiteral("label"), QStringLiteral(" Me ") } }, context));
    EXPECT_TRUE(made.account.id.startsWith(QStringLiteral("bitchute:handoff:")));
    EXPECT_EQ(made.account.displayName, QStringLiteral("Me"));
    EXPECT_TRUE(made.secrets.isEmpty());
    // Publishing reports the refusal inside the result, whereas connect at a wrong tier throws, as
    // the try block below expects.
    const PublishResult result = run(bitchute.publish(post(QStringLiteral("Text")), made.account, {}, context));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, PublishErrorKind::unsupported);
    try {
        run(bitchute.connect(PlatformTier::openApi, {}, context));
        // Reached only when connect returns normally. An exception of another type is not caught
        // here and makes googletest fail the test as well.
        ADD_FAILURE() << "connected";
    } catch (const ConnectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("BitChute only supports the \"Hand-off (share sheet)\" tier in PELMORA"));
    }
}

} // namespace
} // namespace pelmora::testing
