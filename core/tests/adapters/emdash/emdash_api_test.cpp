#include "emdash_fixture.h"

#include "adapters/connect_spec.h"
#include "util/crypto.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// ---- what a person types ----

TEST(EmDashInput, TokensArePastedAsTheSiteShowsThemOrAsAHeader)
{
    struct Row {
        const char* typed;
        const char* token; // empty: refused
    };
    const QString good = emdashToken;
    const std::string g = good.toStdString();
    const std::string bearerCases[] = { "Bearer " + g, "bearer   " + g, "BEARER\t" + g, "  " + g + "  " };
    for (const std::string& typed : bearerCases)
        EXPECT_EQ(parseEmDashToken(QString::fromStdString(typed)), good) << typed;
    const Row refused[] = {
        { "ec_pat_0123456789abcde", "" }, // 22 characters: too short
        { "ec_pat_0123456789 abcdefgh", "" }, // a space inside
        { "pat_0123456789abcdefghijklmn", "" }, // no prefix
        { "Bearer", "" },
        { "Bearer Bearer ec_pat_0123456789abcdefghij", "" }, // one "Bearer" only
        { "EC_PAT_0123456789abcdefghijkl", "" }, // the prefix is lower case
        { "", "" },
    };
    for (const Row& row : refused) {
        try {
            parseEmDashToken(q(row.typed));
            ADD_FAILURE() << "accepted " << row.typed;
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.field(), q("token"));
            EXPECT_EQ(e.message(),
                q("That is not an EmDash API token. It starts with ec_pat_ and is shown once, when you make it in "
                  "Settings > API Tokens."));
        }
    }
    EXPECT_EQ(parseEmDashToken(q("ec_pat_0123456789abcdef")), q("ec_pat_0123456789abcdef")); // 23: the shortest
}

TEST(EmDashInput, TheSiteAddressIsCutBeforeTheAdminAndOnlyThisComputerGetsPlainHttp)
{
    struct Row {
        const char* typed;
        const char* site; // empty: refused with `message`
        const char* message;
    };
    const Row rows[] = {
        { "https://Blog.Example.org/_emdash/admin/content/posts", "https://blog.example.org", "" },
        { "blog.example.org/news/_emdash/api/health", "https://blog.example.org/news", "" },
        { "http://127.0.0.1:4321/_emdash/admin", "http://127.0.0.1:4321", "" },
        { "http://localhost:4321", "http://localhost:4321", "" },
        { "http://blog.example.org", "",
            "PELMORA only connects to blogs over https:// because your password is sent with every request. Use "
            "the https:// address of your EmDash site address." },
        // A name a resolver of the network answers is not this computer.
        { "http://emdash.local", "",
            "PELMORA only connects to blogs over https:// because your password is sent with every request. Use "
            "the https:// address of your EmDash site address." },
        { "http://site.test/_emdash/admin", "",
            "PELMORA only connects to blogs over https:// because your password is sent with every request. Use "
            "the https:// address of your EmDash site address." },
        { "   ", "", "Enter your EmDash site address." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        if (*row.site) {
            EXPECT_EQ(parseEmDashSite(q(row.typed)).toString(), q(row.site));
            continue;
        }
        try {
            parseEmDashSite(q(row.typed));
            ADD_FAILURE() << "accepted";
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.message(), q(row.message));
            EXPECT_EQ(e.field(), q("site"));
        }
    }
}

// ---- the post's key and slugs ----

/// The slug as the rules say, from ICU's own NFKC, lower-casing and character categories: the judge of ours.
QString icuSlug(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const std::u16string source(text.toStdU16String());
    icu::UnicodeString normal = nfkc->normalize(icu::UnicodeString(source.data(), int32_t(source.size())), status);
    normal.toLower(icu::Locale::getRoot());
    std::u32string kept;
    bool pendingDash = false;
    bool letterOrNumber = false;
    for (int32_t i = 0; i < normal.length(); i = normal.moveIndex32(i, 1)) {
        const UChar32 c = normal.char32At(i);
        if (u_isUWhiteSpace(c) || c == U'_' || c == U'-') {
            pendingDash = !kept.empty();
            continue;
        }
        const int8_t type = u_charType(c);
        const uint32_t mask = U_MASK(type);
        if (!(mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)))
            continue;
        if (pendingDash)
            kept += U'-';
        pendingDash = false;
        kept += char32_t(c);
        letterOrNumber = letterOrNumber || (mask & (U_GC_L_MASK | U_GC_N_MASK));
    }
    if (!letterOrNumber)
        return q("post-") + QString::fromLatin1(crypto::sha256(text.toUtf8()).toHex().left(8));
    if (kept.size() > 80) {
        kept.resize(80);
        while (!kept.empty() && kept.back() == U'-')
            kept.pop_back();
    }
    return QString::fromStdU32String(kept);
}

TEST(EmDashSlugs, SlugsFollowTheRulesAndIcu)
{
    const QString hundred(100, u'a');
    const QString emoji = q("\U0001F600\U0001F389");
    struct Row {
        QString text;
        QString slug; // empty: only the judge says
    };
    const QList<Row> rows = {
        { q("Caf\u00e9 au lait \u2014 Part II"), q("caf\u00e9-au-lait-part-ii") },
        { q("Hello_World  2024!"), q("hello-world-2024") },
        { q("---"), q("post-") + QString::fromLatin1(crypto::sha256("---").toHex().left(8)) },
        { emoji, q("post-") + QString::fromLatin1(crypto::sha256(emoji.toUtf8()).toHex().left(8)) },
        { hundred, QString(80, u'a') },
        { q("\uff21\uff22\uff23 \u2460 \ufb01ne"), q("abc-1-fine") }, // full-width, circled, a ligature: NFKC
        { q("\u0130stanbul \u00c5ngstr\u00f6m"), {} },
        { q("e\u0301t\u00e9 \u0915\u094d\u0937"), {} }, // combining marks are kept
        { q("\u0301\u0302"), {} }, // marks alone are no letter
        { q("  -a- _ -b-  "), q("a-b") },
        { q("\u05e9\u05dc\u05d5\u05dd \u0639\u0627\u0644\u0645"), {} },
        { q("x") + QString(78, u' ') + q("yy") + QString(10, u'z'), {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const QString slug = emdashSlug(row.text);
        EXPECT_EQ(slug, icuSlug(row.text));
        if (!row.slug.isEmpty()) {
            EXPECT_EQ(slug, row.slug);
        }
        EXPECT_LE(slug.toUcs4().size(), 80);
    }
    // A slug of 79 letters and a dash at the 80th place loses the dash.
    EXPECT_EQ(emdashSlug(QString(79, u'b') + q(" c")), QString(79, u'b'));
}

TEST(EmDashSlugs, TheFallbackSlugCarriesTheKey)
{
    const QString key = q("0123456789abcdef") + QString(48, u'0');
    EXPECT_EQ(emdashKeyPrefix(key), q("pm0123456789"));
    EXPECT_EQ(emdashFallbackSlug(q("hello"), key), q("hello-012345"));
    // 90 code points whose 72nd is "-": the first 71, "-" and six of the key.
    const QString slug = QString(71, u'\u00e9') + u'-' + QString(18, u'x');
    const QString fallback = emdashFallbackSlug(slug, key);
    EXPECT_EQ(fallback, QString(71, u'\u00e9') + q("-012345"));
    EXPECT_LE(emdashFallbackSlug(QString(90, u'y'), key).toUcs4().size(), 79);
}

TEST(EmDashSlugs, ThePostKeyIsTheSha256OfWhatIsPosted)
{
    ConnectedAccount account;
    account.id = q("emdash:blog.example.org");
    PostVariant v = titled(q(" Caf\u00e9 "), q("Text\nwith lines"));
    v.postId = q("post-7");
    v.tags = { q("a"), q("b c") };
    MediaAttachment photo;
    photo.id = q("m1");
    photo.mimeType = q("image/jpeg");
    MediaAttachment sound;
    sound.id = q("s1");
    sound.mimeType = q("audio/mpeg");
    v.media = { photo, sound };
    const QByteArray hashed = QStringLiteral("pelmora|emdash|emdash:blog.example.org|post-7| Caf\u00e9 |Text\nwith "
                                             "lines|a,b c|m1,s1")
                                  .toUtf8();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(q("posted")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hashed);
    file.close();
    QProcess sum;
    sum.start(q("sha256sum"), { file.fileName() });
    ASSERT_TRUE(sum.waitForFinished(processHangLimitMs));
    const QString judged = QString::fromLatin1(sum.readAllStandardOutput()).section(u' ', 0, 0);
    ASSERT_EQ(judged.size(), 64);
    EXPECT_EQ(emdashPostKey(account, v), judged);
    // Another title, text, tag or file is another post.
    PostVariant edited = v;
    edited.tags = { q("a") };
    EXPECT_NE(emdashPostKey(account, edited), judged);
    PostVariant untitled = v;
    untitled.title.reset();
    EXPECT_NE(emdashPostKey(account, untitled), judged);
}

TEST(EmDashSlugs, APostIsRecognisedByItsBlockKeysOrUnderTheFallbackByItsTitle)
{
    const auto post = [](const Json& content, const char* title) {
        return Json { { "id", "1" }, { "data", Json { { "title", title }, { "content", content } } } };
    };
    const Json own = Json::array({ Json { { "_type", "block" }, { "_key", "pm0123456789x" } } });
    const Json other = Json::array({ Json { { "_type", "block" }, { "_key", "k0" } }, "text", 3 });
    struct Row {
        Json post;
        bool fallback;
        bool ours;
    };
    const Row rows[] = {
        { post(own, "T"), false, true },
        { post(other, "T"), false, false },
        { post(Json::array(), "T"), true, true },
        { post(Json::array(), "T"), false, false },
        { post(Json::array(), "Other"), true, false },
        { post(other, "T"), true, false },
        { Json { { "data", "not an object" } }, true, false },
        { Json::array(), false, false },
    };
    for (const Row& row : rows)
        EXPECT_EQ(emdashCarriesMark(row.post, q("pm0123456789"), q("T"), row.fallback), row.ours) << row.post.dump();
}

TEST(EmDashSlugs, TermsFlattenParentsFirst)
{
    const Json terms = Json::parse(R"([{"slug":"a","children":[{"slug":"b","children":[{"slug":"c"}]},"x"]},
        {"slug":"d","children":{"slug":"ignored"}}, 7])");
    QStringList slugs;
    for (const Json& t : emdashFlattenTerms(terms))
        slugs << str(t["slug"]);
    EXPECT_EQ(slugs, (QStringList { q("a"), q("b"), q("c"), q("d") }));
}

// ---- the error table ----

class EmDashErrorTest : public EmDashTest { };

TEST_F(EmDashErrorTest, EveryRefusalHasItsSentence)
{
    struct Case {
        int status;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        PublishErrorKind kind;
        QString message;
        bool retryable;
    };
    const auto error = [](const char* code, const char* message) -> QByteArray {
        return QByteArray(R"({"error":{"code":")") + code + R"(","message":")" + message + R"("}})";
    };
    const QByteArray json = "Content-Type";
    const QString label = q("EmDash post");
    const QString host = q("127.0.0.1");
    const QList<Case> cases = {
        { 429, error("RATE_LIMITED", "Slow down"), { { "Retry-After", "30" } }, PublishErrorKind::quota,
            q("EmDash post: EmDash is limiting requests: Slow down"), true },
        { 429, "", { { "Retry-After", "12" } }, PublishErrorKind::quota, q("EmDash post: EmDash is limiting requests"),
            true },
        { 401, error("INVALID_TOKEN", "Token expired"), {}, PublishErrorKind::auth,
            q("EmDash post: EmDash did not accept the API token. It may have expired or been revoked; make a new one "
              "in Settings > API Tokens and reconnect."),
            false },
        { 400, error("NOT_AUTHENTICATED", "x"), {}, PublishErrorKind::auth,
            q("EmDash post: EmDash did not accept the API token. It may have expired or been revoked; make a new one "
              "in Settings > API Tokens and reconnect."),
            false },
        { 403, error("INSUFFICIENT_SCOPE", "Requires content:write"), {}, PublishErrorKind::auth,
            q("EmDash post: the API token is missing a permission: Requires content:write. Make a token with Content "
              "Read, Content Write and Media Write and reconnect."),
            false },
        { 403, error("FORBIDDEN", "Contributors cannot publish"), {}, PublishErrorKind::auth,
            q("EmDash post: your EmDash role is not allowed to do that: Contributors cannot publish"), false },
        { 404, error("COLLECTION_NOT_FOUND", "Collection 'posts' not found"), {}, PublishErrorKind::configuration,
            q("EmDash post: this EmDash site has no \"posts\" collection: Collection 'posts' not found. PELMORA posts "
              "to the blog template's Posts."),
            false },
        // A site that is not EmDash: its own 404 page, or a 404 without an error object.
        { 404, "<!doctype html><title>Page not found</title>", { { "Content-Type", "text/html" } },
            PublishErrorKind::configuration,
            q("EmDash post: %1 has no EmDash API at /_emdash/api/content/posts. Reconnect with the address of your "
              "EmDash site.")
                .arg(host),
            false },
        { 404, R"({"message":"nope"})", {}, PublishErrorKind::configuration,
            q("EmDash post: %1 has no EmDash API at /_emdash/api/content/posts. Reconnect with the address of your "
              "EmDash site.")
                .arg(host),
            false },
        { 413, "<html>Request Entity Too Large</html>", {}, PublishErrorKind::validation,
            q("EmDash post: the file is too large for this EmDash site"), false },
        { 400, error("PAYLOAD_TOO_LARGE", "File exceeds 50MB"), {}, PublishErrorKind::validation,
            q("EmDash post: the file is too large for this EmDash site: File exceeds 50MB"), false },
        { 409, error("SLUG_CONFLICT", "Slug 'a' already exists"), {}, PublishErrorKind::validation,
            q("EmDash post: Slug 'a' already exists"), false },
        { 422, error("VALIDATION_ERROR", "title is required"), {}, PublishErrorKind::validation,
            q("EmDash post: title is required"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        auto headers = c.headers;
        if (std::none_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == json; }))
            headers.append({ json, "application/json" });
        fake.on("content/posts", { Behaviour::reply(c.status, c.body, headers) });
        auto context = makeContext();
        EmDashApi api(QUrl(site()), *context, emdashToken);
        auto call = [&api]() { return api.postJson(q("content/posts"), Json::object()); };
        const PublishError e = failure<AdapterException>(guardEmDash(label, time.clock(), call)).error();
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_TRUE(e.raw.has_value());
        if (c.status == 429) {
            EXPECT_TRUE(e.retryAfter.has_value());
        }
    }
    // A 404 with a code of its own is not the missing API.
    fake.on("content/posts", { FakeEmDash::json(404, error("NOT_FOUND", "Content item not found")) });
    auto context = makeContext();
    EmDashApi api(QUrl(site()), *context, emdashToken);
    auto call = [&api]() { return api.postJson(q("content/posts"), Json::object()); };
    const PublishError e = failure<AdapterException>(guardEmDash(label, time.clock(), call)).error();
    EXPECT_NE(e.kind, PublishErrorKind::configuration);
    EXPECT_TRUE(e.message.startsWith(q("EmDash post: Content item not found"))) << e.message.toStdString();
}

TEST_F(EmDashErrorTest, ALostConnectionIsWorthARetry)
{
    fake.on("content/posts", { Behaviour::of(Behaviour::Mode::truncated) }, "GET");
    auto context = makeContext();
    EmDashApi api(QUrl(site()), *context, emdashToken);
    auto call = [&api]() { return api.get(q("content/posts")); };
    const PublishError e = failure<AdapterException>(guardEmDash(q("Reading"), time.clock(), call)).error();
    EXPECT_EQ(e.kind, PublishErrorKind::network);
    EXPECT_TRUE(e.retryable);
    EXPECT_TRUE(e.message.startsWith(q("Reading failed: "))) << e.message.toStdString();
}

TEST_F(EmDashErrorTest, EveryCallCarriesTheTokenAndAcceptsJson)
{
    auto context = makeContext();
    EmDashApi api(QUrl(site() + q("/")), *context, emdashToken);
    EXPECT_EQ(api.endpoint(q("content/posts")).toString(), site() + q("/_emdash/api/content/posts"));
    run(api.get(q("content/posts"), QMap<QString, QString> { { q("limit"), q("1") } }));
    const ReceivedRequest r = fake.requestsTo("content/posts", "GET").last();
    EXPECT_EQ(r.header("authorization"), "Bearer " + emdashToken.toUtf8());
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(FakeEmDash::queryValue(r, q("limit")), q("1"));
    // Without a token, none is sent.
    EmDashApi open(QUrl(site()), *context, std::nullopt);
    run(open.get(q("health")));
    EXPECT_TRUE(fake.requestsTo("health", "GET").last().header("authorization").isEmpty());
}

} // namespace
} // namespace pelmora::testing
