#include "writefreely_fixture.h"

namespace pelmora::testing {
namespace {

class WriteFreelyChecksTest : public WriteFreelyTest {
protected:
    QStringList codes(const PostVariant& v, const ConnectedAccount& a) const
    {
        return issueCodes(adapter->validate(v, a), u"writefreely.");
    }
};

TEST_F(WriteFreelyChecksTest, TheDescriptorAsThePostOptionsAndRulesNeedIt)
{
    const PlatformDescriptor& d = adapter->descriptor();
    EXPECT_EQ(d.id, q("writefreely"));
    EXPECT_EQ(d.name, q("Write.as / WriteFreely"));
    EXPECT_EQ(d.shortName, q("Write.as"));
    EXPECT_EQ(d.homepage, q("https://write.as"));
    EXPECT_EQ(d.articleFormat, ArticleFormat::writeFreelyMarkdown);
    EXPECT_EQ(d.apiFamily, q("writefreely"));
    EXPECT_FALSE(d.text.limit);
    EXPECT_FALSE(d.text.requiresTitle);
    EXPECT_TRUE(d.text.hashtagsInText);
    EXPECT_FALSE(d.text.hasTagField);
    EXPECT_EQ(d.media.maxImages, 20);
    EXPECT_EQ(d.media.maxVideos, 0);
    EXPECT_TRUE(d.media.needsMediaHost);
    EXPECT_TRUE(d.media.audioAsLink);
    QStringList keys;
    for (const PostOption& o : d.options)
        keys << o.key;
    EXPECT_EQ(keys, (QStringList { q("font"), q("rtl"), q("slug") }));
    EXPECT_EQ(d.option(q("rtl"))->defaultValue, Json(false));

    const QList<ConnectSpec> forms = adapter->connectSpecs();
    ASSERT_EQ(forms.size(), 2);
    QStringList fields;
    for (const ConnectField& f : forms[0].fields)
        fields << f.key;
    EXPECT_EQ(fields, (QStringList { q("instance"), q("username"), q("password"), q("blog"), q("snapAs") }));
    EXPECT_TRUE(forms[0].fields[2].secret);
    EXPECT_EQ(forms[1].tier, PlatformTier::handoff);
    EXPECT_EQ(forms[1].fields.size(), 1);
    // A reconnect fills the server, the user name and the blog; never the password.
    EXPECT_EQ(adapter->reconnectFieldSources(),
        (QMap<QString, QString> {
            { q("instance"), q("instance") }, { q("username"), q("username") }, { q("blog"), q("alias") } }));
}

TEST_F(WriteFreelyChecksTest, MediaAndVisibilityWarnings)
{
    struct Case {
        const char* what;
        ConnectedAccount account;
        bool photo;
        Visibility visibility;
        QStringList codes;
    };
    const ConnectedAccount handoff = atTier(account(), PlatformTier::handoff);
    const std::vector<Case> cases = {
        { "a photo with the image host", account(Json { { "snapAs", true } }), true, Visibility::public_, {} },
        // A configured media host does not change it: the person is told where the images go.
        { "a photo without the image host", account(), true, Visibility::public_, { q("writefreely.media_host") } },
        { "a photo handed off", handoff, true, Visibility::public_, { q("writefreely.handoff_media") } },
        { "a private post", account(), false, Visibility::private_, { q("writefreely.visibility") } },
        { "a private post handed off", handoff, false, Visibility::private_, {} },
        { "a public text", anonymousAccount(), false, Visibility::public_, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostVariant v = post(q("Words"));
        if (c.photo)
            v.media = { media(q("a")) };
        v.visibility = c.visibility;
        EXPECT_EQ(codes(v, c.account), c.codes);
    }
}

TEST_F(WriteFreelyChecksTest, TheHandOffCopiesTheTitleAsAHeading)
{
    ConnectedAccount handoff = atTier(account(), PlatformTier::handoff);
    handoff.config = Json { { "instance", "https://blog.example.org" } };
    const auto plain = adapter->buildHandoff(post(q("Just words")), handoff);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->instructions,
        q("1. PELMORA opens blog.example.org; sign in and start a new post.\n"
          "2. Paste the text from the clipboard (the first `# ` line becomes the title).\n"
          "3. Press **Publish**."));
    EXPECT_EQ(plain->copyText, q("Just words"));
    EXPECT_EQ(plain->webUrl, q("https://blog.example.org"));
    EXPECT_FALSE(plain->note);

    PostVariant v = post(q("One"), { q("One"), q("Two"), q("Three") });
    v.title = q(" Title ");
    v.media = { media(q("a")) };
    handoff.config = Json::object();
    const auto threaded = adapter->buildHandoff(v, handoff);
    ASSERT_TRUE(threaded);
    EXPECT_EQ(threaded->copyText, q("# Title\n\nOne\n\nTwo\n\nThree"));
    EXPECT_EQ(threaded->shareText, threaded->copyText);
    EXPECT_TRUE(threaded->instructions.endsWith(q("4. Press **Publish**.")));
    EXPECT_TRUE(threaded->instructions.contains(q("3. Add your images as Markdown links")));
    // A blank server is the main hosted instance (here the fake).
    EXPECT_EQ(threaded->webUrl, fake.base());
    EXPECT_EQ(
        threaded->note, q("WriteFreely editors cannot receive files; images must be uploaded elsewhere and linked."));
    EXPECT_EQ(threaded->media.size(), 1);
}

TEST_F(WriteFreelyChecksTest, TheSignInPolicyFollowsTheServer)
{
    ConnectedAccount hosted = account();
    hosted.config["instance"] = "https://write.as";
    EXPECT_EQ(adapter->signInPolicyFor(hosted), SignInPolicies::writeFreely(hosted));
    EXPECT_NE(adapter->signInPolicyFor(hosted), adapter->signInPolicyFor(account()));
    EXPECT_EQ(adapter->signInPolicyFor(anonymousAccount()),
        adapter->signInPolicyFor(atTier(account(), PlatformTier::handoff)));
}

} // namespace
} // namespace pelmora::testing
