#include "devto_fixture.h"

#include "node_script.h"

#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// ---- connecting ----

class DevtoConnectTest : public DevtoTest { };

TEST_F(DevtoConnectTest, AnApiKeyConnectsTheUserOfTheCommunity)
{
    const ConnectResult r = connectOn(*adapter, q("DEV"), PlatformTier::openApi, form());
    EXPECT_EQ(r.account.id, q("devto:1234567@127.0.0.1"));
    EXPECT_EQ(r.account.displayName, q("Ada (127.0.0.1)"));
    EXPECT_EQ(r.account.handle, q("@ada"));
    EXPECT_EQ(r.account.profileUrl, fake.base() + q("/ada"));
    EXPECT_EQ(r.account.avatarUrl, q("https://media.dev.to/cdn-cgi/image/width=320,height=320/profile/ada.png"));
    // The numeric id is kept as decimal text.
    EXPECT_EQ(
        r.account.config, (Json { { "base", toStd(fake.base()) }, { "userId", "1234567" }, { "username", "ada" } }));
    EXPECT_EQ(r.secrets, (SecretMap { { q("access_token"), devtoKey }, { q("token_type"), q("api-key") } }));
    const ReceivedRequest& asked = server.requests().last();
    EXPECT_EQ(asked.header("api-key"), devtoKey.toUtf8());
    EXPECT_EQ(asked.header("accept"), "application/vnd.forem.api-v1+json");
    EXPECT_TRUE(statuses.contains(q("Checking the API key with 127.0.0.1")));
}

TEST_F(DevtoConnectTest, TheCommunityAddress)
{
    struct Case {
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        { "Forem.Example.COM:8443/some/path?x=1#top", "https://forem.example.com:8443" },
        { "  https://community.example.org/  ", "https://community.example.org" },
        { "", "https://dev.to" },
        { "   ", "https://dev.to" },
        // This computer may be reached over plain http (a community run here, the tests).
        { "http://127.0.0.1:3000/", "http://127.0.0.1:3000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(devtoParseBase(q(c.typed)).toString(), q(c.expected)) << c.typed;
    EXPECT_EQ(devtoParseBase(std::nullopt), devtoDefaultBase);
    for (const char* typed : { "http://forem.example.com", "localhostish", "ftp://forem.example.com", "https://" }) {
        try {
            devtoParseBase(q(typed));
            ADD_FAILURE() << typed << " was taken";
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.message(), q("\"%1\" is not a valid https:// community address").arg(q(typed)));
            EXPECT_EQ(e.field(), q("instance"));
        }
    }
}

TEST_F(DevtoConnectTest, Refusals)
{
    expectConnectRefusals(
        {
            { PlatformTier::openApi, { { q("apiKey"), q(" ") }, { q("instance"), fake.base() } },
                q("Paste your DEV API key"), q("apiKey") },
            { PlatformTier::openApi, form(q("wrong-key")),
                q("DEV rejected this API key. Copy it again or generate a new one."), q("apiKey") },
            { PlatformTier::byokApi, form(), q("DEV does not support the Your own API keys tier in PELMORA"),
                std::nullopt },
        },
        [this](PlatformTier tier, const ConnectInput& input) {
            return connectRefusedOn(*adapter, q("DEV"), tier, input);
        });
    struct Case {
        const char* name;
        Behaviour answer;
        const char* message;
    };
    const QList<Case> cases = {
        { "a server error", FakeForem::json(500, "{}"), "127.0.0.1 answered HTTP 500 while checking the key." },
        // A site that is no Forem community.
        { "no such address", Behaviour::reply(404, "<html>Not found</html>", { { "Content-Type", "text/html" } }),
            "127.0.0.1 answered HTTP 404 while checking the key. Is this a Forem community?" },
        { "a page instead of a user",
            Behaviour::reply(200, "<html>Welcome</html>", { { "Content-Type", "text/html" } }),
            "127.0.0.1 answered, but not with a user. Is this a Forem community?" },
        { "a user without a name", FakeForem::json(200, R"({"id": 5})"),
            "127.0.0.1 answered, but not with a user. Is this a Forem community?" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", "users/me", { c.answer });
        const ConnectException e = connectRefusedOn(*adapter, q("DEV"), PlatformTier::openApi, form());
        EXPECT_EQ(e.message(), q(c.message));
        EXPECT_EQ(e.field(), std::nullopt);
    }
    ConnectInput closed = form();
    closed[q("instance")] = q("http://127.0.0.1:%1").arg(LoopbackServer::closedPort());
    const ConnectException unreachable = connectRefusedOn(*adapter, q("DEV"), PlatformTier::openApi, closed);
    EXPECT_TRUE(unreachable.message().startsWith(q("Could not reach 127.0.0.1: ")))
        << unreachable.message().toStdString();
}

TEST_F(DevtoConnectTest, TheHandOffNamesTheCommunity)
{
    const ConnectResult r
        = connectOn(*adapter, q("DEV"), PlatformTier::handoff, { { q("instance"), q("community.example.org") } });
    EXPECT_EQ(r.account.id, q("devto-handoff:community.example.org"));
    EXPECT_EQ(r.account.displayName, q("community.example.org (hand-off)"));
    EXPECT_EQ(r.account.config, (Json { { "base", "https://community.example.org" } }));
    EXPECT_TRUE(r.secrets.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- tags and checks ----

TEST(DevtoTags, CleanedRepeatsDroppedAndCutAtFour)
{
    EXPECT_EQ(DevtoAdapter::sendableTags({ q("Alpha"), q("B+"), q("c-d"), q("alpha"), q("Omega"), q("Zeta") }),
        (QStringList { q("alpha"), q("b"), q("cd"), q("omega") }));
    const QString longTag(31, u'x');
    EXPECT_EQ(DevtoAdapter::sendableTags({ longTag, q("+++"), q("Ünïcödé"), q("日本") }),
        (QStringList { q("ünïcödé"), q("日本") }));
    EXPECT_EQ(DevtoAdapter::cleanTag(q("C#/.NET 8")), q("cnet8"));
}

class DevtoChecksTest : public DevtoTest {
protected:
    QStringList codes(const PostVariant& v, const ConnectedAccount& a) { return issueCodes(adapter->validate(v, a)); }
};

TEST_F(DevtoChecksTest, Table)
{
    struct Case {
        const char* name;
        QStringList tags;
        Json extra;
        MediaList media;
        PlatformTier tier;
        QStringList expected;
    };
    const QString longTag(31, u'a');
    const QList<Case> cases = {
        { "clean tags", { q("rust"), q("qt6") }, Json::object(), {}, PlatformTier::openApi, {} },
        { "a tag to clean", { q("C++") }, Json::object(), {}, PlatformTier::openApi, { q("devto.tag_cleaned") } },
        { "a tag too long", { longTag }, Json::object(), {}, PlatformTier::openApi, { q("devto.tag_too_long") } },
        // Every tag of the post counts, the one left out too.
        { "five tags, one too long", { q("a"), q("b"), q("c"), q("d"), longTag }, Json::object(), {},
            PlatformTier::openApi, { q("devto.tag_too_long"), q("devto.tags_dropped") } },
        { "a canonical link", {}, Json { { "canonicalUrl", " https://ada.example/post " } }, {}, PlatformTier::openApi,
            {} },
        { "a canonical link of another scheme", {}, Json { { "canonicalUrl", "ftp://ada.example/post" } }, {},
            PlatformTier::openApi, { q("devto.canonical_url") } },
        { "a canonical link with a blank", {}, Json { { "canonicalUrl", "https://ada.example/my post" } }, {},
            PlatformTier::openApi, { q("devto.canonical_url") } },
        { "a canonical link without a host", {}, Json { { "canonicalUrl", "https:///post" } }, {},
            PlatformTier::openApi, { q("devto.canonical_url") } },
        { "images", {}, Json::object(), { media(q("a")) }, PlatformTier::openApi, { q("media.needs_host") } },
        { "images handed off", {}, Json::object(), { media(q("a")) }, PlatformTier::handoff, { q("media.handoff") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = titled(q("A title"), q("Body"));
        v.tags = c.tags;
        v.extra = c.extra;
        v.media = c.media;
        QStringList own;
        for (const QString& code : codes(v, atTier(account(), c.tier)))
            if (code.startsWith(u"devto.") || code.startsWith(u"media.needs_host") || code == u"media.handoff")
                own << code;
        EXPECT_EQ(own, c.expected);
    }
}

// ---- publishing ----

class DevtoPublishTest : public FindPublishedTest<DevtoTest> {
protected:
    PostVariant threeImages(Json extra = Json::object())
    {
        PostVariant v = titled(q("Three"), q("Body"));
        v.media = { media(q("a"), q("image/jpeg"), 1000, q("First")), media(q("b"), q("image/png"), 1000, q("Second")),
            media(q("c"), q("image/webp"), 1000, q("Third")) };
        v.extra = std::move(extra);
        return v;
    }
    static QString hosted(int n, const char* id) { return q("https://media.test/%1/%2").arg(n).arg(q(id)); }
};

TEST_F(DevtoPublishTest, ThreeImagesTheFirstAsTheCover)
{
    struct Case {
        const char* name;
        Json extra;
        std::optional<QString> cover;
        QString body;
    };
    const QList<Case> cases = {
        { "no options", Json::object(), hosted(1, "a"),
            q("Body\n\n![Second](%1)\n\n![Third](%2)").arg(hosted(2, "b"), hosted(3, "c")) },
        { "the first photo not the cover", Json { { "coverFromFirstImage", false } }, std::nullopt,
            q("Body\n\n![First](%1)\n\n![Second](%2)\n\n![Third](%3)")
                .arg(hosted(4, "a"), hosted(5, "b"), hosted(6, "c")) },
        { "a cover of its own", Json { { "mainImage", "https://example.org/cover.png" } },
            q("https://example.org/cover.png"),
            q("Body\n\n![First](%1)\n\n![Second](%2)\n\n![Third](%3)")
                .arg(hosted(7, "a"), hosted(8, "b"), hosted(9, "c")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishResult r = publish(threeImages(c.extra));
        ASSERT_TRUE(r.success) << r.error->message.toStdString();
        const Json article = lastArticle();
        EXPECT_EQ(stringOf(article["body_markdown"]), c.body) << article.dump();
        if (c.cover) {
            EXPECT_EQ(stringOf(article["main_image"]), *c.cover);
        } else {
            EXPECT_FALSE(article.contains("main_image"));
        }
        EXPECT_EQ(r.remoteId, QString::number(fake.articles().last()["id"].get<int>()));
        EXPECT_EQ(r.remoteUrl, stringOf(fake.articles().last()["url"]));
    }
    EXPECT_EQ(host->uploads.size(), 9U);
    // Kept as long as the host keeps files: no time to live.
    EXPECT_FALSE(host->uploads.front().options.ttl);
    EXPECT_TRUE(statuses.contains(q("Uploading image 1 of 3 to Test host")));
}

TEST_F(DevtoPublishTest, TheRequest)
{
    PostVariant v = titled(q("  The title "), q("Words"));
    v.tags = { q("Alpha"), q("B+"), q("c-d"), q("alpha"), q("Omega") };
    v.extra = Json { { "series", "Engines" }, { "description", " Short " }, { "canonicalUrl", "https://ada.example/p" },
        { "organizationId", "42" } };
    ASSERT_TRUE(publish(v).success);
    const ReceivedRequest sent = fake.requestsTo("articles").last();
    EXPECT_EQ(sent.header("api-key"), devtoKey.toUtf8());
    EXPECT_EQ(sent.header("accept"), "application/vnd.forem.api-v1+json");
    const Json article = lastArticle();
    QStringList keys;
    for (auto it = article.begin(); it != article.end(); ++it)
        keys << toQString(it.key());
    EXPECT_EQ(keys,
        (QStringList { q("title"), q("body_markdown"), q("published"), q("tags"), q("canonical_url"), q("description"),
            q("series"), q("organization_id") }));
    EXPECT_EQ(stringOf(article["title"]), q("The title"));
    EXPECT_EQ(article["published"], Json(true));
    EXPECT_EQ(article["tags"], Json::parse(R"(["alpha","b","cd","omega"])"));
    EXPECT_EQ(stringOf(article["description"]), q("Short"));
    EXPECT_EQ(article["organization_id"], Json(42));
    EXPECT_TRUE(
        logLines(LogLevel::info).contains(q("Created DEV article %1").arg(fake.articles().last()["id"].get<int>())));
}

TEST_F(DevtoPublishTest, DraftsAndArticles)
{
    PostVariant a = titled(q("An article"));
    a.article = ArticleDocument::fromJson(Json::parse(R"({
        "excerpt": "The excerpt",
        "status": "draft",
        "cover": { "mediaId": "c" },
        "blocks": [
            { "id": "h1", "type": "heading", "level": 2, "spans": [ { "text": "Section" } ] },
            { "id": "i1", "type": "image", "media": { "mediaId": "i", "altText": "Boat" } }
        ] })"));
    a.media = { media(q("c"), q("image/png")), media(q("i"), q("image/png")) };
    ASSERT_TRUE(publish(a).success);
    Json article = lastArticle();
    EXPECT_EQ(article["published"], Json(false));
    EXPECT_EQ(stringOf(article["main_image"]), hosted(1, "c"));
    EXPECT_EQ(stringOf(article["description"]), q("The excerpt"));
    EXPECT_TRUE(stringOf(article["body_markdown"]).contains(q("## Section"))) << article.dump();
    EXPECT_TRUE(stringOf(article["body_markdown"]).contains(hosted(2, "i"))) << article.dump();
    // The option decides over the article's status.
    a.extra = Json { { "draft", false } };
    ASSERT_TRUE(publish(a).success);
    EXPECT_EQ(lastArticle()["published"], Json(true));
    PostVariant plain = titled(q("Plain"));
    plain.extra = Json { { "draft", true } };
    ASSERT_TRUE(publish(plain).success);
    EXPECT_EQ(lastArticle()["published"], Json(false));
}

TEST_F(DevtoPublishTest, WhereTheNewArticleIs)
{
    struct Case {
        const char* name;
        Behaviour answer;
        std::optional<QString> id;
        std::optional<QString> url;
    };
    const QList<Case> cases = {
        { "its url", FakeForem::json(201, R"({"id": 7, "url": "https://dev.to/ada/x-1"})"), q("7"),
            q("https://dev.to/ada/x-1") },
        { "the Location header", FakeForem::json(201, R"({"id": "8"})", { { "Location", "https://dev.to/ada/y-2" } }),
            q("8"), q("https://dev.to/ada/y-2") },
        { "only its path", FakeForem::json(201, R"({"id": 9, "path": "/ada/z-3"})"), q("9"),
            fake.base() + q("/ada/z-3") },
        { "a text id", FakeForem::json(201, R"({"id": "abc"})"), q("abc"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("articles", { c.answer });
        const PublishResult r = publish(titled(q("T")));
        ASSERT_TRUE(r.success);
        EXPECT_EQ(r.remoteId, c.id);
        EXPECT_EQ(r.remoteUrl, c.url);
    }
    fake.on("articles", { FakeForem::json(201, R"({"url": "https://dev.to/ada/x"})") });
    EXPECT_TRUE(
        failedWith(publish(titled(q("T"))), PublishErrorKind::platform, q("DEV did not return the new article")));
}

TEST_F(DevtoPublishTest, Refusals)
{
    struct Case {
        const char* name;
        Behaviour answer;
        PublishErrorKind kind;
        const char* message;
        bool retryable = false;
        std::optional<std::chrono::milliseconds> wait {};
    };
    const QList<Case> cases = {
        { "429 without Retry-After: the default",
            FakeForem::json(429, R"({"error":"Rate limit reached","status":429})"), PublishErrorKind::quota,
            "DEV article: DEV rate limit reached: Rate limit reached", true, 30s },
        { "429 with Retry-After", FakeForem::json(429, "{}", { { "Retry-After", "12" } }), PublishErrorKind::quota,
            "DEV article: DEV rate limit reached", true, 12s },
        { "422 with the reason",
            fake.fixture(q("api-v1_errors_unprocessable.json"), 422, { { "error", "Title can't be blank" } }),
            PublishErrorKind::validation, "DEV article: DEV refused the article: Title can't be blank" },
        { "401", fake.fixture(q("api-v1_errors_unauthorized.json"), 401), PublishErrorKind::auth,
            "DEV article: DEV rejected the API key; reconnect the account: unauthorized" },
        { "403", FakeForem::json(403, "{}"), PublishErrorKind::auth, "DEV article: this API key may not do that" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("articles", { c.answer });
        const PublishResult r = publish(titled(q("T")));
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_EQ(r.error->message, q(c.message)) << r.error->message.toStdString();
        EXPECT_EQ(r.error->retryable, c.retryable);
        EXPECT_EQ(r.error->statusCode, c.answer.status);
        if (c.wait) {
            EXPECT_EQ(r.error->retryAfter, c.wait);
        }
        EXPECT_TRUE(logLines(LogLevel::warn).contains(q("DEV Community publish failed: ") + q(c.message)));
    }
    const PublishError forbidden = [&] {
        fake.on("articles", { FakeForem::json(403, "{}") });
        return *publish(titled(q("T"))).error;
    }();
    EXPECT_TRUE(forbidden.notAllowed.value_or(false));
}

TEST_F(DevtoPublishTest, NothingIsSentThatCannotGo)
{
    EXPECT_TRUE(failedWith(publish(titled(q("T")), atTier(account(), PlatformTier::handoff)),
        PublishErrorKind::unsupported, q("Hand-off accounts publish through the DEV editor")));
    auto context = makeContext();
    EXPECT_TRUE(failedWith(run(adapter->publish(titled(q("T")), account(), {}, *context)), PublishErrorKind::auth,
        q("No DEV API key stored; reconnect the account")));
    PostVariant bad = titled(q("T"));
    bad.extra = Json { { "canonicalUrl", "not a link" } };
    EXPECT_TRUE(failedWith(publish(bad), PublishErrorKind::validation, q("The canonical URL must be an http(s) link")));
    // An image over what the media host takes is refused before anything goes out, naming both.
    host->limit = 5'000'000;
    PostVariant big = titled(q("T"));
    big.media = { media(q("huge"), q("image/jpeg"), 12'000'000) };
    EXPECT_TRUE(failedWith(
        publish(big), PublishErrorKind::validation, q("huge.jpg is larger than Test host accepts (5 MB at most)")));
    host.reset();
    EXPECT_TRUE(failedWith(publish(threeImages()), PublishErrorKind::configuration,
        q("DEV cannot upload images: set up a media host in Settings, or remove the images")));
    ConnectedAccount elsewhere = account();
    elsewhere.config["base"] = "http://forem.example.com";
    EXPECT_TRUE(failedWith(publish(titled(q("T")), elsewhere), PublishErrorKind::configuration,
        q("PELMORA sends the DEV API key to forem.example.com only over https://; reconnect the account")));
    EXPECT_TRUE(fake.creates().isEmpty());
}

// Exactly once. DEV takes no idempotency key: an article POST whose answer is lost is never sent again on its own,
// and a retry first looks among the account's latest articles for a published one with the title, published in
// the attempt's time (the rule of `findPublished`); a draft of that title cannot be told from an older one.
TEST_F(DevtoPublishTest, ACutOffCreateIsLookedForBeforeARetry)
{
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::looksFirst);
    fake.cutNextCreate();
    const CreateAttempt at { q("k1"), time.clock()() };
    AdapterContextOptions options;
    options.attempt = at;
    const PublishResult cut = publish(titled(q("Only once")), account(), options);
    ASSERT_FALSE(cut.success);
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false)) << cut.error->message.toStdString();
    EXPECT_EQ(fake.articles().size(), 1);
    fake.hold(q("Only once"), at.at - 3h);
    fake.hold(q("Unrelated"), at.at + 1min);
    const auto found = find(titled(q("Only once")), account(), at);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, QString::number(fake.articles().first()["id"].get<int>()));
    EXPECT_EQ(fake.creates().size(), 1);
    EXPECT_FALSE(find(titled(q("Never sent")), account(), at));
    // A draft of the title: the person checks.
    fake.hold(q("Drafted"), std::nullopt);
    auto context = makeContext();
    const PublishError unsure
        = failure<AdapterException>(adapter->findPublished(titled(q("Drafted")), account(), secrets(), at, *context))
              .error();
    EXPECT_TRUE(unsure.message.contains(q("check DEV before retrying"))) << unsure.message.toStdString();
    // Pages that never end cannot tell either.
    for (int i = 0; i < DevtoAdapter::lookupPageSize * DevtoAdapter::lookupPages; ++i)
        fake.hold(q("Busy %1").arg(i), at.at + 20min);
    const PublishError tooMany
        = failure<AdapterException>(adapter->findPublished(titled(q("Never sent")), account(), secrets(), at, *context))
              .error();
    EXPECT_TRUE(tooMany.message.startsWith(q("PELMORA looked at your latest"))) << tooMany.message.toStdString();
}

// ---- the hand-off ----

/// What PyYAML (YAML 1.1) and js-yaml (YAML 1.2) load from the prefill's front matter, as JSON.
QList<Json> frontMatterAsRead(const QString& prefill)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { q("-c"),
            q("import sys, json, yaml\n"
              "lines = sys.stdin.buffer.read().decode('utf-8').split('\\n')\n"
              "end = lines.index('---', 1)\n"
              "sys.stdout.write(json.dumps(yaml.safe_load('\\n'.join(lines[1:end]))))\n") });
    EXPECT_TRUE(python.waitForStarted(processHangLimitMs));
    python.write(prefill.toUtf8());
    python.closeWriteChannel();
    python.waitForFinished(processHangLimitMs);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QByteArray out = python.readAllStandardOutput();
    return { out.isEmpty() ? Json() : Json::parse(out.toStdString()),
        runNodeScript(q(PELMORA_DEVTO_TEST_DIR "/front_matter_load.js"), Json { { "document", toStd(prefill) } }) };
}

TEST_F(DevtoPublishTest, TheHandOffOpensTheEditorWithTheArticle)
{
    PostVariant v = titled(q("Say \"hi\"\nthen"), q("The text"));
    v.tags = { q("C++"), q("Qt") };
    v.extra = Json { { "canonicalUrl", "https://ada.example/p#part" } };
    const ConnectedAccount handoff = connectOn(*adapter, q("DEV"), PlatformTier::handoff, {}).account;
    const auto plan = adapter->buildHandoff(v, handoff);
    ASSERT_TRUE(plan);
    const QString prefill = DevtoAdapter::prefillMarkdown(v);
    EXPECT_EQ(prefill,
        q("---\ntitle: \"Say \\\"hi\\\" then\"\npublished: true\ntags: c, qt\ncanonical_url: "
          "\"https://ada.example/p#part\"\n"
          "---\n\nThe text"));
    EXPECT_EQ(plan->composeUri->toString(QUrl::FullyEncoded),
        q("https://dev.to/new?prefill=") + QString::fromLatin1(QUrl::toPercentEncoding(prefill)));
    EXPECT_EQ(QUrlQuery(*plan->composeUri).queryItemValue(q("prefill"), QUrl::FullyDecoded), prefill);
    EXPECT_EQ(plan->copyText, prefill);
    EXPECT_EQ(plan->method, HandoffMethod::webIntent);
    EXPECT_EQ(plan->instructions,
        q("1. PELMORA opens the DEV editor with your title, tags and text filled in (sign in if asked).\n"
          "2. Check the preview and press **Publish**."));
    EXPECT_FALSE(plan->note);
    v.media = { media(q("a")) };
    const auto withMedia = adapter->buildHandoff(v, handoff);
    EXPECT_TRUE(withMedia->instructions.contains(q("3. Check the preview")));
    EXPECT_TRUE(withMedia->note);
}

// The front matter reads back, in both YAML readers, as the values meant.
TEST_F(DevtoPublishTest, TheFrontMatterReadsBackAsMeant)
{
    QString controls;
    for (char16_t unit = 1; unit < 0x20; ++unit)
        if (unit != u'\n')
            controls += QChar(unit);
    struct Case {
        const char* name;
        QString title;
        QString meant;
    };
    const QList<Case> cases = {
        { "quotes and a colon", q("He said: \"it's fine\" # really"), q("He said: \"it's fine\" # really") },
        { "a carriage return", q("one\rtwo"), q("one\rtwo") },
        { "a line break", q("one\ntwo"), q("one two") },
        { "every other control", controls, controls },
        { "a YAML word", q("yes"), q("yes") },
        { "none", QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = titled(c.title, q("Text"));
        v.tags = { q("Web Dev"), q("a#b") };
        v.extra
            = Json { { "canonicalUrl", "https://ada.example/a: b #c" }, { "mainImage", "https://cdn.example/x.png" } };
        for (const Json& read : frontMatterAsRead(DevtoAdapter::prefillMarkdown(v))) {
            EXPECT_EQ(stringOf(read["title"]), c.meant.trimmed()) << read.dump();
            EXPECT_EQ(read["published"], Json(true));
            EXPECT_EQ(stringOf(read["tags"]), q("webdev, ab"));
            EXPECT_EQ(stringOf(read["canonical_url"]), q("https://ada.example/a: b #c"));
            EXPECT_EQ(stringOf(read["cover_image"]), q("https://cdn.example/x.png"));
        }
    }
}

} // namespace
} // namespace pelmora::testing
