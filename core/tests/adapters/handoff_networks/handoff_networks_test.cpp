// Parler and the other networks reached only by hand-off: descriptors and plans through the registry, the
// networks' own checks, Parler's plans, Locals' community, and WhatsApp's link, the phone-number rule and the
// community rule judged by node's encodeURIComponent and RegExp.
#include "adapters/handoff_networks/handoff_networks.h"

#include "adapters/builtin_adapters.h"
#include "manual_clock.h"
#include "node_script.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::waitForTask;

// Builds an attachment whose type alone usually decides how a check sees it: the size is a small
// 1000 bytes, and width and height stay unset unless a test gives them. The duration is left for
// the caller to set.
MediaAttachment media(QString id, QString type, std::optional<std::int64_t> width = std::nullopt,
    std::optional<std::int64_t> height = std::nullopt)
{
    MediaAttachment m;
    m.id = id;
    // The path is made from the id, so attachments with different ids in one post also have
    // different paths. It is a made-up path, not a file the test creates.
    m.path = QStringLiteral("/media/") + id;
    m.mimeType = std::move(type);
    m.sizeBytes = 1000;
    m.width = width;
    m.height = height;
    return m;
}

// A JPEG with no known dimensions. Tests that attach several photos pass their own ids, since the
// default "p" would repeat.
MediaAttachment photo(QString id = QStringLiteral("p"))
{
    return media(std::move(id), QStringLiteral("image/jpeg"));
}

// The length is required because the length rules are tested to the millisecond; the size can be
// raised for the size rules and otherwise stays at 1000 bytes.
MediaAttachment video(QString id, std::int64_t ms, std::int64_t bytes = 1000)
{
    MediaAttachment m = media(std::move(id), QStringLiteral("video/mp4"));
    m.durationMs = ms;
    m.sizeBytes = bytes;
    return m;
}

// A post with no title, link or article; tests that need one set it on the returned variant. The
// post id is the same for all of them.
PostVariant post(QString text, MediaList attached = {})
{
    PostVariant v;
    v.text = std::move(text);
    v.media = std::move(attached);
    v.postId = QStringLiteral("post-1");
    return v;
}

// An account as the adapters get it for a hand-off, with an id such as "parler:handoff:1". The
// config carries whatever connecting would have stored, and is an empty object rather than null
// when a test gives none.
ConnectedAccount accountOf(const char* network, Json config = Json::object())
{
    ConnectedAccount a;
    a.id = QString::fromLatin1(network) + QStringLiteral(":handoff:1");
    a.platformId = QString::fromLatin1(network);
    a.tier = PlatformTier::handoff;
    a.config = std::move(config);
    return a;
}

// Holds the real registry and a context with a fixed clock, so the tests reach each adapter by its
// network id as the application's registry hands it out. Member order matters: the clock is built
// before the constructor body uses it, and the context is destroyed before the clock it was given.
class HandoffNetworksTest : public ::testing::Test {
protected:
    HandoffNetworksTest()
        : clock(DateTime::parse(QStringLiteral("2026-03-14T09:26:53.589793Z")))
    {
        AdapterContextOptions options;
        options.clock = clock.clock();
        // The context gets null pointers and empty callbacks for everything but the options.
        // Connecting and publishing by hand-off have to get by without them, which these tests
        // show by running.
        context = std::make_unique<AdapterContext>(
            nullptr, nullptr, MediaHostPtr {}, StatusCallback {}, MediaReader {}, std::move(options));
    }

    std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    testing::ManualClock clock;
    std::unique_ptr<AdapterContext> context;

    // The lookup result is dereferenced unchecked, so the id must be one the built-in registry
    // knows. The reference stays valid while the fixture holds the registry.
    PlatformAdapter& adapter(const char* id) const { return *registry->byId(QString::fromLatin1(id)); }
    // Builds the plan for a fresh account of the network with the given config. The result is
    // dereferenced at once, so this suits networks that do return a plan.
    HandoffPlan plan(const char* id, const PostVariant& v, Json config = Json::object()) const
    {
        return *adapter(id).buildHandoff(v, accountOf(id, std::move(config)));
    }
    // Gives the codes of all issues in the order reported, the default check's as well as the
    // network's own. Message and severity are dropped; a test that needs those calls validate
    // itself.
    QStringList codes(const char* id, const PostVariant& v, Json config = Json::object()) const
    {
        QStringList out;
        for (const ValidationIssue& issue : adapter(id).validate(v, accountOf(id, std::move(config))))
            out.append(issue.code);
        return out;
    }
    // Runs the connect task to its end and returns its result. A refusal comes out as a
    // ConnectException through the wait, so tests can catch it around this call.
    ConnectResult connect(const char* id, const ConnectInput& input)
    {
        return waitForTask(adapter(id).connect(PlatformTier::handoff, input, *context));
    }
};

TEST_F(HandoffNetworksTest, SixNetworksAreRegisteredForHandoffOnly)
{
    struct Row {
        const char* id;
        const char* name;
        // No value means the descriptor states no text limit, which the comparison below keeps
        // apart from a limit of 0.
        std::optional<int> limit;
        bool personal;
        bool linkField;
    };
    const Row rows[] = {
        { "parler", "Parler", 300, true, false },
        { "google_business", "Google Business Profile", 1500, false, true },
        { "locals", "Locals", 15000, true, false },
        { "snapchat", "Snapchat", 250, true, false },
        { "substack", "Substack Notes", std::nullopt, true, false },
        { "whatsapp", "WhatsApp", std::nullopt, true, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const PlatformDescriptor& d = adapter(row.id).descriptor();
        EXPECT_EQ(d.name, QString::fromUtf8(row.name));
        // Compares the whole set of tiers, so a network that gained a second tier would fail here
        // too.
        EXPECT_EQ(d.tiers, PlatformTiers { PlatformTier::handoff });
        EXPECT_EQ(d.iconKey, d.id);
        EXPECT_EQ(d.text.limit, row.limit);
        EXPECT_EQ(d.personalAccounts, row.personal);
        EXPECT_EQ(d.hasLinkField, row.linkField);
        EXPECT_EQ(d.docsPath, QStringLiteral("docs/platforms/") + d.id + QStringLiteral(".md"));
        EXPECT_FALSE(d.isArtPlatform());
        EXPECT_TRUE(adapter(row.id).connectIntro()->contains(QStringLiteral(" by hand-off only.** There is nothing")));
        // Publishing directly is refused with a sentence, never attempted.
        const PublishResult refused = waitForTask(
            adapter(row.id).publish(post(QStringLiteral("hi")), accountOf(row.id), SecretMap {}, *context));
        // The refusal arrives as an unsuccessful result, not as an exception; a throw would end
        // the test at the wait above.
        EXPECT_FALSE(refused.success);
    }
    EXPECT_EQ(adapter("substack").descriptor().articleFormat, ArticleFormat::handoffHtml);
}

// ---- Parler ----

TEST_F(HandoffNetworksTest, ParlersPlanComesFromTheStoredIdThenTheOlderKeyThenFree)
{
    struct Case {
        Json config;
        int limit;
    };
    // The older "premium" key may be a boolean or text, and text is trimmed and compared without
    // regard to case: "  TRUE " gives 2000. A stored "subscriptionTier" goes first, so "premium"
    // beside an older false still gives 2000. An unknown tier such as "gold" falls back to the
    // free 300.
    const Case cases[] = {
        { { { "premium", "  TRUE " } }, 2000 },
        { { { "premium", false } }, 300 },
        { { { "premium", "no" } }, 300 },
        { { { "subscriptionTier", "premium" }, { "premium", false } }, 2000 },
        { { { "subscriptionTier", "gold" } }, 300 },
        { Json::object(), 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.dump());
        // The limit is read from the account's descriptor, because the network's general one shows
        // the free 300 whatever the account's plan.
        EXPECT_EQ(adapter("parler").descriptorForAccount(accountOf("parler", c.config)).text.limit, c.limit);
    }
    // 301 code points are too long for free and fine with Premium; each code point of an emoji counts.
    const QString long301 = QString(300, u'a') + QStringLiteral("é");
    EXPECT_TRUE(codes("parler", post(long301)).contains(QStringLiteral("text.too_long")));
    // The same 301 code points with the Premium limit of 2000, so the plan alone makes the
    // difference.
    EXPECT_FALSE(codes("parler", post(long301), { { "subscriptionTier", "premium" } })
                     .contains(QStringLiteral("text.too_long")));
    // The family is three emoji joined by two zero-width joiners, so 296 + 5 = 301, one over the
    // free limit. Counted as one visible character it would come to 297 and pass.
    const QString family = QString(296, u'a') + QStringLiteral("👨‍👩‍👧"); // 5 code points
    EXPECT_TRUE(codes("parler", post(family)).contains(QStringLiteral("text.too_long")));
}

TEST_F(HandoffNetworksTest, ConnectingParlerStoresThePlanChosen)
{
    struct Case {
        ConnectInput input;
        Json config;
    };
    // Choosing Premium writes three keys: the tier, the fact that it was chosen, and the older
    // boolean, so a reader of either key finds the plan.
    const Json premium = { { "subscriptionTier", "premium" }, { "subscriptionSource", "chosen" }, { "premium", true } };
    // The plan may come under the new or the older key, as a switch value or as the plan's name in
    // any case. "false" and the unknown "gold" store no plan keys at all and raise no error, which
    // leaves just the label or an empty object.
    const Case cases[] = {
        { { { QStringLiteral("subscriptionTier"), QStringLiteral("true") } }, premium },
        { { { QStringLiteral("premium"), QStringLiteral("true") } }, premium },
        { { { QStringLiteral("subscriptionTier"), QStringLiteral("parler PREMIUM") } }, premium },
        { { { QStringLiteral("subscriptionTier"), QStringLiteral("false") },
              { QStringLiteral("label"), QStringLiteral("me") } },
            { { "label", "me" } } },
        { { { QStringLiteral("subscriptionTier"), QStringLiteral("gold") } }, Json::object() },
    };
    for (const Case& c : cases) {
        const ConnectResult result = connect("parler", c.input);
        // The whole config is compared, so a stray key, such as a stored free tier, fails as
        // surely as a missing one.
        EXPECT_EQ(result.account.config, c.config) << result.account.config.dump();
        EXPECT_TRUE(result.secrets.isEmpty());
    }
    // Back to free through the plan menu takes the older key away too.
    const ConnectedAccount back
        = adapter("parler").withSubscriptionTier(accountOf("parler", premium), QStringLiteral("free"));
    // If the older key stayed at true, the config would name two plans at once: free under the new
    // key, Premium under the older.
    EXPECT_FALSE(back.config.contains("premium"));
    EXPECT_EQ(back.config["subscriptionTier"], "free");
    // The form: the label, then the Premium switch.
    const QList<ConnectField> fields = adapter("parler").connectSpecs().first().fields;
    // Stops the test here on a wrong count, since the lines below index the second field.
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[1].key, QStringLiteral("subscriptionTier"));
    EXPECT_EQ(fields[1].kind, FieldKind::boolean);
    // The default is the text "false", the same form in which connect receives the switch's value.
    EXPECT_EQ(fields[1].defaultValue, QStringLiteral("false"));
}

TEST_F(HandoffNetworksTest, ParlerCountsEveryAttachmentTowardsFour)
{
    // Three photos and two videos: neither kind passes four by itself, so the error can come only
    // from adding them up.
    const PostVariant five = post(QStringLiteral("x"),
        { photo(QStringLiteral("a")), photo(QStringLiteral("b")), photo(QStringLiteral("c")),
            video(QStringLiteral("d"), 1000), video(QStringLiteral("e"), 1000) });
    // Calls validate directly because the message and severity are checked here, and codes() keeps
    // neither.
    const ValidationIssues issues = adapter("parler").validate(five, accountOf("parler"));
    const auto found = std::find_if(issues.begin(), issues.end(),
        [](const ValidationIssue& i) { return i.code == u"parler.too_many_attachments"; });
    // Must stop the test when nothing is found, as the next lines dereference the iterator.
    ASSERT_NE(found, issues.end());
    EXPECT_EQ(found->message, QStringLiteral("5 photos and videos; Parler takes at most 4 per post, together"));
    EXPECT_EQ(found->severity, IssueSeverity::error);

    // Text of spaces counts as no text: the plan has no paste step, nothing to copy and nothing to
    // share, and the remaining steps are numbered 1 to 3 without a gap.
    const HandoffPlan onlyPhoto = plan("parler", post(QStringLiteral("  "), { photo() }));
    EXPECT_EQ(onlyPhoto.instructions,
        QStringLiteral("1. Parler's composer opens at app.parler.com (sign in if asked).\n"
                       "2. Add your photos or video: click **Save media to Downloads** here, then **Attach media** in "
                       "Parler and pick them (or drag them in).\n"
                       "3. Click **Post**."));
    EXPECT_FALSE(onlyPhoto.copyText.has_value());
    EXPECT_FALSE(onlyPhoto.shareText.has_value());
    EXPECT_TRUE(onlyPhoto.note->contains(QStringLiteral("on the clipboard and you add the media yourself.")));
    EXPECT_EQ(onlyPhoto.webUrl, QStringLiteral("https://app.parler.com/compose"));
}

// ---- Google Business Profile ----

TEST_F(HandoffNetworksTest, PhoneNumbersAreFoundAsNodesRegExpFindsThem)
{
    // The samples mix real numbers with near misses: opening hours, dates, prices, versions,
    // digits inside a web address, digits touching letters, and an empty text. No-break spaces and
    // Arabic-Indic digits are there because regular expression engines differ on them:
    // JavaScript's \s takes in U+00A0, while its \d matches ASCII digits alone.
    const QStringList texts = {
        QStringLiteral("Call +1 (555) 123-4567 today"),
        QStringLiteral("Open 9-17, from 2024-05-01"),
        QStringLiteral("See example.com/listing/123456789 for more"),
        QStringLiteral("Ring 020 7946 0958"),
        QStringLiteral("Ring 020.7946.0958"),
        QStringLiteral("Price 12.50, 13:45"),
        QStringLiteral("v1.2345.678901"),
        QStringLiteral("ab123 456 789"),
        QStringLiteral("0049 30 1234 5678"),
        QStringLiteral("123 456 789x"),
        QStringLiteral("Call 030\u00a01234\u00a05678"),
        QStringLiteral("(030) 12345678"),
        QStringLiteral("١٢٣ ٤٥٦ ٧٨٩ ٠١"),
        QString(),
    };
    // The script gets one object with the texts under a key naming the rule, and answers under the
    // same key with one verdict per text in the same order.
    Json input = { { "phone", Json::array() } };
    for (const QString& t : texts)
        input["phone"].push_back(toStd(t));
    const Json judged = testing::runNodeScript(QStringLiteral(PELMORA_HANDOFF_NETWORKS_JUDGE), input);
    // The loop pairs text and verdict by index, so a different count has to end the test first.
    ASSERT_EQ(judged["phone"].size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(GoogleBusinessAdapter::hasPhoneNumber(texts[i]), judged["phone"][i].get<bool>())
            << texts[i].toStdString();
    // The first, the fourth and the fifth are phone numbers (judge aside, by the rule's own examples).
    EXPECT_TRUE(GoogleBusinessAdapter::hasPhoneNumber(texts[0]));
    // Hours and a date hold many digits with hyphens between them, yet must not count as a phone
    // number.
    EXPECT_FALSE(GoogleBusinessAdapter::hasPhoneNumber(texts[1]));
    // Nine digits in the path of a web address are not a phone number either.
    EXPECT_FALSE(GoogleBusinessAdapter::hasPhoneNumber(texts[2]));
    // Compares the full list, so the number raises this one issue and the otherwise plain post
    // raises no other.
    EXPECT_EQ(
        codes("google_business", post(texts[0])), QStringList { QStringLiteral("google_business.phone_in_text") });
}

TEST_F(HandoffNetworksTest, AGoogleUpdateWithALinkAndMediaNamesTheButton)
{
    // With both a photo and a link, the plan must place each: the photo in step 2, the link under
    // the button in step 3. The spaces around the link are gone in the expected text, so it can be
    // entered as shown.
    PostVariant v = post(QStringLiteral("Spring menu"), { photo() });
    v.link = QStringLiteral("  https://example.com/menu ");
    const HandoffPlan p = plan("google_business", v);
    EXPECT_EQ(p.instructions,
        QStringLiteral("1. Open your profile on **business.google.com**, choose **Posts** > **Add post** and pick "
                       "**Update**.\n"
                       "2. Paste your text (it is on the clipboard) and add your photo or video.\n"
                       "3. Under **Button**, pick **Learn more** and enter https://example.com/menu\n"
                       "4. Select **Post**."));
    EXPECT_EQ(p.note,
        QStringLiteral("Google has no link that opens a prefilled update, so your text is on the clipboard and you add "
                       "the photo or video yourself."));
    EXPECT_EQ(p.appUrl, QStringLiteral("comgooglemaps://"));
    EXPECT_EQ(p.method, HandoffMethod::manual);
}

// ---- Locals ----

TEST_F(HandoffNetworksTest, ACommunityIsReadAsNodeReadsIt)
{
    // Covers full addresses, subdomains, bare names and malformed input. The names of 64 and 63
    // letters stand on the two sides of a length boundary, and the last input is blank, which
    // means no community rather than a wrong one.
    const QStringList inputs = {
        QStringLiteral("https://Locals.com/Harbour_Art/feed?tab=new"),
        QStringLiteral("harbour-art.locals.com"),
        QStringLiteral("www.harbour.locals.com/post/1"),
        QStringLiteral("  HarbourArt  "),
        QStringLiteral("www.locals.com/harbour#top"),
        QStringLiteral("locals.com"),
        QStringLiteral("feed"),
        QStringLiteral("-harbour"),
        QString(64, u'a'),
        QString(63, u'a'),
        QStringLiteral("harbour_"),
        QStringLiteral("http://locals.com/_/feed"),
        QStringLiteral("ftp+x://harbour"),
        QStringLiteral("har bour"),
        QStringLiteral("   "),
    };
    Json input = { { "community", Json::array() } };
    for (const QString& t : inputs)
        input["community"].push_back(toStd(t));
    const Json judged = testing::runNodeScript(QStringLiteral(PELMORA_HANDOFF_NETWORKS_JUDGE), input);
    ASSERT_EQ(judged["community"].size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].toStdString());
        const Json& expected = judged["community"][i];
        // The script answers null for an input that must be refused and text for one that is
        // accepted, so an accepted blank stays apart from a refusal.
        if (expected.is_null()) {
            try {
                LocalsAdapter::parseCommunity(inputs[i]);
                // Reached only when no exception was thrown; without it a wrongly accepted input
                // would pass unnoticed.
                ADD_FAILURE() << "accepted";
            } catch (const ConnectException& refused) {
                // The refusal names the form field it belongs to, and the sentence is the same for
                // each malformed input.
                EXPECT_EQ(refused.field(), QStringLiteral("community"));
                EXPECT_EQ(QString::fromUtf8(refused.what()),
                    QStringLiteral("Enter the community as it is in its address: for locals.com/name, enter name."));
            }
        } else {
            // No community and an empty text from the script count as equal, since value_or turns
            // the missing value into an empty string.
            EXPECT_EQ(
                LocalsAdapter::parseCommunity(inputs[i]).value_or(QString()), toQString(expected.get<std::string>()));
        }
    }
    // A fixed example beside the script's verdicts: scheme, host, the path after the name and the
    // query all fall away, and Harbour_Art becomes lower case.
    EXPECT_EQ(LocalsAdapter::parseCommunity(inputs[0]), QStringLiteral("harbour_art"));
}

TEST_F(HandoffNetworksTest, ConnectingLocalsWithACommunityOpensItsFeed)
{
    // The name is lowered once, on connecting, and the display name, the profile address and the
    // stored config all carry the lowered form.
    const ConnectResult named = connect("locals", { { QStringLiteral("community"), QStringLiteral("Harbour") } });
    EXPECT_EQ(named.account.displayName, QStringLiteral("locals.com/harbour"));
    EXPECT_EQ(named.account.profileUrl, QStringLiteral("https://locals.com/harbour/feed"));
    EXPECT_EQ(named.account.config["community"], "harbour");
    // A label takes the place of the display name that would otherwise come from the community.
    const ConnectResult labelled = connect("locals",
        { { QStringLiteral("community"), QStringLiteral("harbour") },
            { QStringLiteral("label"), QStringLiteral("Me") } });
    EXPECT_EQ(labelled.account.displayName, QStringLiteral("Me"));
    // A malformed community is refused before a label that is too long.
    try {
        // Both fields are wrong on purpose, so the field named in the exception shows which check
        // runs first.
        connect("locals",
            { { QStringLiteral("community"), QStringLiteral("feed") },
                { QStringLiteral("label"), QString(90, u'x') } });
        ADD_FAILURE() << "connected";
    } catch (const ConnectException& refused) {
        EXPECT_EQ(refused.field(), QStringLiteral("community"));
    }

    // Uses the config that connecting just produced, not one written by hand, so the test also
    // shows that the plan reads the key that connecting stores.
    const HandoffPlan withCommunity
        = plan("locals", post(QStringLiteral("Hello there, friends")), named.account.config);
    EXPECT_EQ(withCommunity.webUrl, QStringLiteral("https://locals.com/harbour/feed"));
    EXPECT_TRUE(withCommunity.instructions.startsWith(QStringLiteral(
        "1. Your community's feed opens on locals.com (sign in if asked).\n2. Click **Regular Post** and "
        "press Ctrl+V (⌘V on a Mac) in the post: your text is on the clipboard. In the app: My "
        "Communities, then **+**.\n3. Click **Publish**.")));
    // No text, a title and a photo, and an account without a community. The plan falls back to the
    // general news feed, leaves out the paste step, and adds one step for the title and one for
    // the media.
    PostVariant titled = post(QString(), { photo() });
    titled.title = QStringLiteral(" News ");
    const HandoffPlan feed = plan("locals", titled);
    EXPECT_EQ(feed.webUrl, QStringLiteral("https://locals.com/_/feed"));
    EXPECT_EQ(feed.instructions,
        QStringLiteral("1. Your Locals news feed opens (sign in if asked). It has no composer: open your community's "
                       "feed (locals.com/your community/feed).\n"
                       "2. Click **Regular Post**. In the app: My Communities, then **+**.\n"
                       "3. Copy the **Title** from here into **Title:**.\n"
                       "4. Add your photos, video or sound with the buttons under the post: click **Save media to "
                       "Downloads** here, then pick them on Locals. Keep the page open until the upload ends.\n"
                       "5. Click **Publish**."));
    ASSERT_EQ(feed.snippets.size(), 1);
    // The title to copy is trimmed: " News " becomes "News".
    EXPECT_EQ(feed.snippets[0].text, QStringLiteral("News"));
}

TEST_F(HandoffNetworksTest, TheNetworksOwnNotesAndWarnings)
{
    struct Case {
        const char* network;
        PostVariant post;
        QStringList own; ///< the network's own codes, in order
    };
    MediaList six;
    for (int i = 0; i < 6; ++i)
        six.append(photo(QString::number(i)));
    MediaAttachment sound = media(QStringLiteral("s"), QStringLiteral("audio/mpeg"));
    // One millisecond over five minutes. The sound has the default 1000 bytes, so its warning
    // comes from the length and not the size.
    sound.durationMs = 300001;
    // Several cases sit at a boundary. A video of 60000 ms raises nothing for WhatsApp and one of
    // 60001 ms does. The Locals video is one second long but exactly 200 MiB (200 × 1024 × 1024
    // bytes), so that size already warns. Five letters are too short for Locals, yet no text at
    // all beside a photo is fine. An empty list means the network adds nothing of its own.
    const Case cases[] = {
        { "locals", post(QStringLiteral("Short"), six),
            { QStringLiteral("locals.text_too_short"), QStringLiteral("locals.photo_limit_varies") } },
        { "locals", post(QStringLiteral("Long enough text"), { video(QStringLiteral("v"), 1000, 209715200) }),
            { QStringLiteral("locals.member_media_limit") } },
        { "locals", post(QStringLiteral("Long enough text"), { sound }),
            { QStringLiteral("locals.member_media_limit") } },
        { "locals", post(QString(), { photo() }), {} },
        { "snapchat",
            post(QStringLiteral("x"), { media(QStringLiteral("w"), QStringLiteral("image/jpeg"), 1080, 1350) }),
            { QStringLiteral("snapchat.aspect_ratio") } },
        { "snapchat",
            post(QStringLiteral("x"), { media(QStringLiteral("t"), QStringLiteral("image/jpeg"), 1080, 1920) }), {} },
        { "substack", post(QStringLiteral("x"), { media(QStringLiteral("g"), QStringLiteral("image/gif")) }),
            { QStringLiteral("substack.gif_web_only") } },
        { "whatsapp", post(QStringLiteral("x"), { video(QStringLiteral("v"), 60001), photo() }),
            { QStringLiteral("whatsapp.status_video_length"), QStringLiteral("whatsapp.status_multiple") } },
        { "whatsapp", post(QStringLiteral("x"), { video(QStringLiteral("v"), 60000) }), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.network) + " " + c.own.join(u',').toStdString());
        QStringList own;
        // Keeps the codes that start with the network's id and a dot. The default check's codes,
        // such as media.required, have other prefixes and are left out, so each case lists just
        // the network's own, in the order reported.
        for (const QString& code : codes(c.network, c.post))
            if (code.startsWith(QString::fromLatin1(c.network) + u'.'))
                own.append(code);
        EXPECT_EQ(own, c.own);
    }
    // Snapchat's own rules say a post needs a photo or video, as an error of the default check.
    EXPECT_TRUE(codes("snapchat", post(QStringLiteral("x"))).contains(QStringLiteral("media.required")));
}

TEST_F(HandoffNetworksTest, SnapchatAndSubstackPlans)
{
    // Text without media still gives a plan, and its first step says that a photo or video is
    // needed.
    const HandoffPlan bare = plan("snapchat", post(QStringLiteral("Caption")));
    EXPECT_EQ(bare.method, HandoffMethod::manual);
    EXPECT_TRUE(bare.instructions.startsWith(QStringLiteral("1. Snapchat posts need a photo or video")));
    const HandoffPlan shared = plan("snapchat", post(QStringLiteral("Caption"), { photo() }));
    // A computer has no Snapchat app to share to: the web app takes the saved photo.
    EXPECT_EQ(shared.method, HandoffMethod::manual);
    EXPECT_TRUE(shared.instructions.startsWith(QStringLiteral("1. Snapchat opens on the web (sign in if asked)")));
    EXPECT_EQ(shared.copyText, QStringLiteral("Caption"));
    // The caption goes by the clipboard instead, so the plan offers it to copy and has nothing to
    // share.
    EXPECT_FALSE(shared.shareText.has_value());
    EXPECT_EQ(shared.webUrl, QStringLiteral("https://www.snapchat.com/web/"));

    const HandoffPlan note = plan("substack", post(QStringLiteral("A note"), { photo() }));
    EXPECT_TRUE(note.instructions.endsWith(QStringLiteral("4. Click **Post**.")));
    EXPECT_EQ(note.webUrl, QStringLiteral("https://substack.com/notes"));
    // The leading line break ties the number to the start of its line. Without a photo the media
    // step drops out and the last step moves from 4 to 3.
    EXPECT_TRUE(
        plan("substack", post(QStringLiteral("A note"))).instructions.endsWith(QStringLiteral("\n3. Click **Post**.")));

    PostVariant article = post(QStringLiteral("Body"), { photo(QStringLiteral("harbour")) });
    article.title = QStringLiteral("  Harbour notes ");
    ArticleDocument document;
    document.subtitle = QStringLiteral("On boats");
    // Setting an article is what turns the note into an article plan: the address changes from the
    // notes page to the home page, and the steps speak of a title, a subtitle and photo markers.
    article.article = document;
    const HandoffPlan a = plan("substack", article);
    EXPECT_EQ(a.webUrl, QStringLiteral("https://substack.com/home"));
    EXPECT_TRUE(
        a.instructions.contains(QStringLiteral("2. Copy the title into the title field, and the subtitle under it.")));
    EXPECT_TRUE(a.instructions.contains(QStringLiteral("Replace each [Photo: ...] marker")));
    // Guards the indexing below; the subtitle is expected second.
    ASSERT_EQ(a.snippets.size(), 2);
    EXPECT_EQ(a.snippets[1].label, QStringLiteral("Subtitle"));
    EXPECT_EQ(a.snippets[1].text, QStringLiteral("On boats"));
}

TEST_F(HandoffNetworksTest, WhatsAppsLinkEncodesTheTextAsJavaScriptDoes)
{
    // Holds the characters on which encoders disagree. encodeURIComponent leaves - _ . ! ~ * ' ( )
    // as they are, writes a space as %20 and not as +, and escapes a literal + and & so that they
    // stay part of the text.
    const QStringList texts = {
        QStringLiteral("Hello world"),
        QStringLiteral("Ünïcödé & emoji 🎨 + 100% -_.!~*'()"),
        QStringLiteral("line one\nline two\ttab"),
        QStringLiteral("a=b&c=d?#/;:@,$[]"),
        QStringLiteral("日本語のテキスト"),
        QStringLiteral("no-break\u00a0space\u2028separator"),
    };
    Json input = { { "encode", Json::array() } };
    for (const QString& t : texts)
        input["encode"].push_back(toStd(t));
    const Json judged = testing::runNodeScript(QStringLiteral(PELMORA_HANDOFF_NETWORKS_JUDGE), input);
    ASSERT_EQ(judged["encode"].size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const HandoffPlan p = plan("whatsapp", post(texts[i]));
        // The link is optional and is dereferenced below, so a plan without one has to stop the
        // test here.
        ASSERT_TRUE(p.composeUri);
        const QString expected
            = QStringLiteral("https://wa.me/?text=") + toQString(judged["encode"][i].get<std::string>());
        // Asks for the fully encoded form because QUrl's default form decodes some escapes for
        // display, which would hide a difference from the script's answer.
        EXPECT_EQ(p.composeUri->toString(QUrl::FullyEncoded), expected);
        EXPECT_EQ(p.extensionUri->toString(QUrl::FullyEncoded), expected);
        EXPECT_EQ(p.method, HandoffMethod::webIntent);
    }
    struct Case {
        PostVariant post;
        const char* what;
    };
    const Case cases[] = {
        { post(QString()), "your text" },
        { post(QString(), { photo() }), "your files" },
        { post(QStringLiteral("x"), { photo() }), "your text and files" },
    };
    for (const Case& c : cases) {
        const HandoffPlan p = plan("whatsapp", c.post);
        // The ". If" after the words matters: without it, "your text" would also match a sentence
        // saying "your text and files".
        EXPECT_TRUE(p.extensionInstructions->contains(QStringLiteral("3. The PELMORA browser extension adds ")
            + QString::fromLatin1(c.what) + QStringLiteral(". If")));
    }
    // With nothing to send there is no link to prefill, so composeUri is absent and the extension
    // opens WhatsApp's web page instead of a wa.me address.
    const HandoffPlan empty = plan("whatsapp", post(QString()));
    EXPECT_FALSE(empty.composeUri.has_value());
    EXPECT_EQ(empty.extensionUri, QUrl(QStringLiteral("https://web.whatsapp.com/")));
    // A text link can't carry files, so a post of files alone goes through the share sheet, while
    // the texts above used the web link.
    EXPECT_EQ(plan("whatsapp", post(QString(), { photo() })).method, HandoffMethod::shareSheet);
}

} // namespace
} // namespace pelmora
