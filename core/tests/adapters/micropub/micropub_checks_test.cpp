#include "micropub_fixture.h"

namespace pelmora::testing {
namespace {

ConnectedAccount siteAccount(Json config)
{
    ConnectedAccount a = accountOf(QStringLiteral("micropub:https://example.com/"), QStringLiteral("micropub"),
        PlatformTier::openApi, QStringLiteral("example.com"));
    a.config = std::move(config);
    return a;
}

const Json hosted { { "me", "https://alice.micro.blog/" }, { "micropubEndpoint", "https://micro.blog/micropub" },
    { "microblog", true } };
const Json ownSite { { "me", "https://example.com/" }, { "micropubEndpoint", "https://example.com/micropub" },
    { "microblog", false } };

TEST_F(MicropubTest, TheFamilysOwnIssuesOfAPost)
{
    struct Case {
        const char* name;
        PostVariant variant;
        Json config;
        QStringList codes;
    };
    // U+1F600 is two UTF-16 units and one code point; "e" and a combining accent are two code points, one grapheme.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString accented = QStringLiteral("e") + QChar(0x0301);
    PostVariant badStatus = postWith(QStringLiteral("x"), {}, Json { { "postStatus", "scheduled" } });
    PostVariant blankStatus = postWith(QStringLiteral("x"), {}, Json { { "postStatus", "  " } });
    const Case cases[] = {
        { "an untitled hosted post of 301 code points", postWith(QString(301, u'a'), {}, Json::object()), hosted,
            { QStringLiteral("microblog.long_untitled") } },
        { "of 300", postWith(QString(300, u'a'), {}, Json::object()), hosted, {} },
        { "301 code points of emoji (602 UTF-16 units)", postWith(emoji.repeated(301), {}, Json::object()), hosted,
            { QStringLiteral("microblog.long_untitled") } },
        { "200 graphemes of 400 code points", postWith(accented.repeated(200), {}, Json::object()), hosted,
            { QStringLiteral("microblog.long_untitled") } },
        { "titled", titled(QStringLiteral("A title"), QString(400, u'a')), hosted, {} },
        { "an own site", postWith(QString(400, u'a'), {}, Json::object()), ownSite, {} },
        { "a status the site does not know", badStatus, ownSite, { QStringLiteral("micropub.post_status") } },
        { "a blank status", blankStatus, ownSite, {} },
        { "no endpoint", postWith(QStringLiteral("x"), {}, Json::object()), Json { { "me", "https://example.com/" } },
            { QStringLiteral("account.micropub_missing") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ValidationIssues issues = adapter->validate(c.variant, siteAccount(c.config));
        QStringList own;
        for (const QString& code : issueCodes(issues))
            if (code.startsWith(u"microblog.") || code.startsWith(u"micropub.") || code.startsWith(u"account.micropub"))
                own << code;
        EXPECT_EQ(own, c.codes);
    }
}

TEST_F(MicropubTest, HandoffPlansForHostedAndOwnSites)
{
    const std::optional<HandoffPlan> bare
        = adapter->buildHandoff(postWith(QStringLiteral("Hello & bye"), {}, Json::object()), siteAccount(hosted));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->method, HandoffMethod::shareSheet);
    EXPECT_EQ(bare->instructions.split(u'\n').size(), 2);
    EXPECT_TRUE(bare->instructions.split(u'\n').last().startsWith(QStringLiteral("2. Check")));
    EXPECT_EQ(bare->appUrl, QStringLiteral("microblog://post?text=Hello%20%26%20bye"));
    EXPECT_FALSE(bare->note);

    PostVariant withTitle = titled(QStringLiteral("My title"), QStringLiteral("Body"));
    withTitle.media = { media(QStringLiteral("m")) };
    ConnectedAccount byAddress = siteAccount(Json { { "me", "https://bob.micro.blog/" } });
    const std::optional<HandoffPlan> titledPlan = adapter->buildHandoff(withTitle, byAddress);
    ASSERT_TRUE(titledPlan);
    EXPECT_EQ(titledPlan->method, HandoffMethod::shareSheet) << "a host under the service is hosted";
    const QStringList steps = titledPlan->instructions.split(u'\n');
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[1], QStringLiteral("2. Turn on the title field and type: \"My title\"."));
    EXPECT_TRUE(steps[2].startsWith(QStringLiteral("3. Attach your photos, check")));
    EXPECT_TRUE(titledPlan->note);

    const std::optional<HandoffPlan> own = adapter->buildHandoff(withTitle, siteAccount(ownSite));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->method, HandoffMethod::manual);
    EXPECT_EQ(own->webUrl, QStringLiteral("https://example.com/"));
    EXPECT_EQ(own->instructions.split(u'\n')[1],
        QStringLiteral("2. Paste the text from the clipboard and use the title \"My title\"."));
    EXPECT_EQ(own->note, QStringLiteral("Media must be attached in your site's editor."));
    const std::optional<HandoffPlan> nowhere
        = adapter->buildHandoff(postWith(QStringLiteral("x"), {}, Json::object()), siteAccount(Json::object()));
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(nowhere->webUrl);
}

} // namespace
} // namespace pelmora::testing
