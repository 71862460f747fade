/*
 * Checks what the adapter says about a post without publishing it: its descriptor and sign-in
 * specs, the issues validate finds, and the plans buildHandoff makes. No answers are scripted
 * here; the fake server only lends its address, which SetUp hands to the adapter as its web host
 * and which the hand-off addresses then start with. Issues are looked up by code, and several
 * cases come in pairs that lie just inside and just outside a limit.
 */
#include "linkedin_fixture.h"

#include "adapters/connect_spec.h"
#include "text/rules_validator.h"

namespace pelmora {
namespace {

using testing::LinkedInTest;

class LinkedInValidationTest : public LinkedInTest {
protected:
    // A variant can raise codes a test has no interest in, so the tests ask for single codes and
    // do not compare the whole list.
    QStringList codes(const PostVariant& v, const ConnectedAccount& a = account()) const
    {
        return testing::issueCodes(adapter->validate(v, a));
    }
    // Gives the first issue with this code for the default account, or nothing. A second issue
    // with the same code stays unseen, so a check for duplicates has to count in codes() instead.
    std::optional<ValidationIssue> issue(const PostVariant& v, const QString& code) const
    {
        for (const ValidationIssue& i : adapter->validate(v, account()))
            if (i.code == code)
                return i;
        return std::nullopt;
    }
};

TEST_F(LinkedInValidationTest, TheDescriptorSaysWhatLinkedInTakes)
{
    const PlatformDescriptor& d = adapter->descriptor();
    EXPECT_EQ(d.id, u"linkedin");
    EXPECT_EQ(d.name, u"LinkedIn");
    EXPECT_EQ(d.defaultTier, PlatformTier::byokApi);
    EXPECT_TRUE(d.supportsTier(PlatformTier::handoff));
    EXPECT_FALSE(d.supportsTier(PlatformTier::openApi));
    EXPECT_EQ(d.text.limit, 3000);
    // Length is counted in UTF-16 units, so a character outside the basic plane, such as U+1F600,
    // uses up two of the 3000.
    EXPECT_EQ(d.text.countingRule, CountingRule::utf16);
    EXPECT_FALSE(d.text.supportsThreads);
    EXPECT_EQ(d.media.maxImages, 20);
    EXPECT_EQ(d.media.maxVideos, 1);
    EXPECT_FALSE(d.media.mixesImagesAndVideos);
    ASSERT_EQ(d.quotaRules.size(), 1);
    EXPECT_EQ(d.quotaRules[0].id, u"linkedin.requests_per_day");
    EXPECT_EQ(d.quotaRules[0].limit, 150);
    EXPECT_EQ(d.quotaRules[0].window, std::chrono::hours(24));
    QStringList keys;
    for (const PostOption& o : d.options)
        keys << o.key;
    // The list is compared in order, so adding, renaming or moving an option means changing it
    // here too. The next check expects none of the four for a hand-off account.
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("linkedinVisibility"), QStringLiteral("linkedinDisableReshare"),
            QStringLiteral("linkTitle"), QStringLiteral("linkDescription") }));
    EXPECT_TRUE(d.userOptionsFor(PlatformTier::handoff).isEmpty());
    EXPECT_EQ(adapter->photoFit(account(), post(QString())).maxPixels, LinkedInAdapter::pixelLimit);

    // Specs and fields are checked by position, so their order is part of what is fixed: the
    // browser sign-in comes first, its second field is the secret one, and its third is prefilled
    // with the API version.
    const QList<ConnectSpec> specs = adapter->connectSpecs();
    ASSERT_EQ(specs.size(), 2);
    EXPECT_TRUE(specs[0].usesBrowser);
    EXPECT_TRUE(specs[0].allowsLoopback);
    EXPECT_FALSE(specs[0].allowsCustomScheme);
    EXPECT_FALSE(specs[0].fixedRedirect);
    EXPECT_EQ(specs[0].fields.size(), 3);
    EXPECT_TRUE(specs[0].fields[1].secret);
    EXPECT_EQ(specs[0].fields[2].defaultValue, u"202609");
    EXPECT_FALSE(specs[1].usesBrowser);
    EXPECT_TRUE(specs[1].allowsCustomScheme);
}

TEST_F(LinkedInValidationTest, TheCommentaryIsCountedWithTheLinkItGetsAndItsEscapes)
{
    const QString link = QStringLiteral("http://127.0.0.1:9/a-thirty-character-link/xyz");
    // The text alone fits. With the two line feeds and the 46 characters of the link it comes to
    // 2990 + 2 + 46 = 3038, which is over 3000.
    PostVariant photo = post(QString(2990, u'a'));
    photo.link = link;
    photo.media = { media(QStringLiteral("p1")) };
    const auto tooLong = issue(photo, QStringLiteral("text.too_long"));
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->severity, IssueSeverity::error);
    // Two line feeds and the link are added to the text.
    EXPECT_EQ(tooLong->message,
        QStringLiteral("Text plus link is ") + QString::number(2992 + link.size())
            + QStringLiteral("/3000 characters for LinkedIn"));
    EXPECT_EQ(tooLong->field, u"text");

    // Without media the link is the card: the text alone counts.
    PostVariant card = photo;
    card.media.clear();
    EXPECT_FALSE(codes(card).contains(u"text.too_long"));

    // Text already over the limit is reported once, by the common check.
    PostVariant over = post(QString(3100, u'a'));
    EXPECT_EQ(codes(over).count(u"text.too_long"), 1);

    // Escapes may push a fitting text over the limit.
    PostVariant marks = post(QString(2800, u'a') + QString(101, u'('));
    // Each parenthesis is sent with a backslash, so these 2901 characters grow to 2800 + 2 * 101 =
    // 3002. The text as written still fits, and the issue is a warning, not an error.
    const auto budget = issue(marks, QStringLiteral("text.escape_budget"));
    ASSERT_TRUE(budget);
    EXPECT_EQ(budget->severity, IssueSeverity::warning);
    EXPECT_FALSE(issue(post(QString(2900, u'a') + QStringLiteral("#tag")), QStringLiteral("text.escape_budget")));

    // A hand-off account is not posted through the API: neither applies.
    ConnectedAccount handoff = testing::atTier(account(Json::object()), PlatformTier::handoff);
    // This is the same photo post that was too long above, now with an empty account config. At
    // the API tier both codes would be reported.
    EXPECT_FALSE(codes(photo, handoff).contains(u"text.too_long"));
    EXPECT_FALSE(codes(photo, handoff).contains(u"account.not_connected"));
    // With neither sub nor personUrn there is no member to post as. Publishing refuses the same
    // config with a configuration error.
    EXPECT_TRUE(codes(post(QStringLiteral("x")), account({ { "clientId", "c" } })).contains(u"account.not_connected"));
}

TEST_F(LinkedInValidationTest, MediaVisibilityAndTitleIssues)
{
    // The limit is on the product of the sides: 6000 * 6026 = 36,156,000 is above 36,152,320,
    // while one row less gives 36,150,000 and passes.
    MediaAttachment huge = media(QStringLiteral("big"));
    huge.width = 6000;
    huge.height = 6026;
    MediaAttachment fits = media(QStringLiteral("fits"));
    fits.width = 6000;
    fits.height = 6025;
    MediaAttachment tiny = media(QStringLiteral("tiny"), QStringLiteral("video/mp4"), 1000);
    // 80'000 bytes clear the 75 KB minimum whether a KB is 1000 or 1024 bytes, so this clip is
    // reported for its 2000 ms and not for its size.
    MediaAttachment brief = media(QStringLiteral("brief"), QStringLiteral("video/mp4"), 80'000);
    brief.durationMs = 2000;
    MediaAttachment wordy = media(QStringLiteral("wordy"), QStringLiteral("image/jpeg"), 1000, QString(4087, u'a'));

    struct Case {
        const char* name;
        MediaList media;
        Visibility visibility;
        std::optional<QString> title;
        std::optional<QString> link;
        // Codes that must be found; those in absent must not be. Any other code the variant raises
        // is ignored.
        QStringList expected;
        QStringList absent;
    };
    // The title is reported as unused on a photo, but not on a video or a link card. Unlisted and
    // private each get a code of their own; visibilityFor turns them into PUBLIC and CONNECTIONS,
    // so neither is posted quite as chosen.
    const QList<Case> cases = {
        { "too many pixels", { huge }, Visibility::public_, {}, {}, { QStringLiteral("media.image_pixels") }, {} },
        { "just fits", { fits }, Visibility::public_, {}, {}, {}, { QStringLiteral("media.image_pixels") } },
        { "tiny video", { tiny }, Visibility::public_, {}, {}, { QStringLiteral("media.video_too_small") }, {} },
        { "short video", { brief }, Visibility::public_, {}, {}, { QStringLiteral("media.video_too_short") },
            { QStringLiteral("media.video_too_small") } },
        { "long alt text", { wordy }, Visibility::public_, {}, {}, { QStringLiteral("media.alt_too_long") }, {} },
        { "unlisted", {}, Visibility::unlisted, {}, {}, { QStringLiteral("visibility.unlisted") }, {} },
        { "private", {}, Visibility::private_, {}, {}, { QStringLiteral("visibility.private") }, {} },
        { "title on a photo", { fits }, Visibility::public_, QStringLiteral("Title"), {},
            { QStringLiteral("title.unused") }, {} },
        { "title on a link card", {}, Visibility::public_, QStringLiteral("Title"),
            QStringLiteral("http://127.0.0.1:9/"), {}, { QStringLiteral("title.unused") } },
        { "title on a video", { brief }, Visibility::public_, QStringLiteral("Title"), {}, {},
            { QStringLiteral("title.unused") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(QStringLiteral("text"));
        v.media = c.media;
        v.visibility = c.visibility;
        v.title = c.title;
        v.link = c.link;
        const QStringList found = codes(v);
        for (const QString& code : c.expected)
            EXPECT_TRUE(found.contains(code)) << code.toStdString() << " in " << found.join(u',').toStdString();
        for (const QString& code : c.absent)
            EXPECT_FALSE(found.contains(code)) << code.toStdString();
    }
    PostVariant v = post(QStringLiteral("x"));
    v.media = { huge };
    // The wording makes the limit exclusive: a photo of exactly 36,152,320 pixels is not among
    // those allowed.
    EXPECT_EQ(issue(v, QStringLiteral("media.image_pixels"))->message,
        u"big.jpg has 36156000 pixels; LinkedIn allows fewer than 36,152,320");
    v.media = { tiny };
    EXPECT_EQ(issue(v, QStringLiteral("media.video_too_small"))->message,
        u"tiny.mp4 is smaller than LinkedIn's 75 KB minimum");

    // A thread cannot go to LinkedIn.
    PostVariant thread = post(QStringLiteral("a"));
    thread.threadParts = { QStringLiteral("a"), QStringLiteral("b") };
    EXPECT_TRUE(codes(thread).contains(u"thread.unsupported"));
}

TEST_F(LinkedInValidationTest, TheHandOffOpensTheSharePageThatFitsThePost)
{
    const QString site = fake.base();
    PostVariant linkOnly = post(QStringLiteral("Read this  "));
    linkOnly.link = QStringLiteral("http://127.0.0.1:9/a b");
    auto plan = adapter->buildHandoff(linkOnly, account());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->platformId, u"linkedin");
    // The link is a query value inside another address, so its colons, slashes and blank are all
    // encoded. Left bare, a & or # in a link would cut it short.
    EXPECT_EQ(plan->composeUri->toString(QUrl::FullyEncoded),
        site + QStringLiteral("/sharing/share-offsite/?url=http%3A%2F%2F127.0.0.1%3A9%2Fa%20b"));
    // The share page already carries the link, so the text to paste leaves it out, while the text
    // for a share sheet has to bring it along. The trailing blanks are gone from both.
    EXPECT_EQ(plan->copyText, u"Read this");
    EXPECT_EQ(plan->shareText, u"Read this\n\nhttp://127.0.0.1:9/a b");
    EXPECT_EQ(plan->method, HandoffMethod::webIntent);
    EXPECT_TRUE(plan->instructions.startsWith(u"1. LinkedIn opens with your link ready to share"));
    EXPECT_FALSE(plan->note);
    EXPECT_FALSE(plan->extensionUri);
    EXPECT_FALSE(plan->extensionInstructions);
    EXPECT_EQ(plan->webUrl, site + QStringLiteral("/feed/"));
    EXPECT_EQ(plan->androidPackage, u"com.linkedin.android");
    EXPECT_EQ(plan->appUrl, u"linkedin://");

    PostVariant photo = linkOnly;
    photo.media = { media(QStringLiteral("p1")) };
    plan = adapter->buildHandoff(photo, account());
    // With a photo the share page for links no longer fits. The feed's composer opens instead, and
    // the text to paste now includes the link.
    EXPECT_EQ(plan->copyText, u"Read this\n\nhttp://127.0.0.1:9/a b");
    EXPECT_EQ(plan->method, HandoffMethod::shareSheet);
    EXPECT_EQ(plan->media.size(), 1);
    EXPECT_TRUE(plan->note);
    EXPECT_TRUE(plan->instructions.contains(u"open linkedin.com and click **Start a post**"));
    EXPECT_TRUE(plan->composeUri->toString(QUrl::FullyEncoded)
                    .startsWith(site + QStringLiteral("/feed/?shareActive=true&text=Read%20this")));
    EXPECT_FALSE(plan->extensionUri);

    // Text for the composer is only percent-encoded. The backslashes that the API needs before
    // parentheses must not appear here, since a person would see them in the post.
    plan = adapter->buildHandoff(post(QStringLiteral("Just (words)")), account());
    EXPECT_EQ(plan->composeUri->toString(QUrl::FullyEncoded),
        site + QStringLiteral("/feed/?shareActive=true&text=Just%20%28words%29"));
    EXPECT_EQ(plan->copyText, u"Just (words)");
    EXPECT_EQ(plan->shareText, u"Just (words)");
    EXPECT_TRUE(plan->instructions.contains(u"go to linkedin.com, click **Start a post** and **Paste**"));
}

} // namespace
} // namespace pelmora
