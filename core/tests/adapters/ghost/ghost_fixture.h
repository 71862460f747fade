/*
 * Answers the adapter's HTTP requests in memory and checks what it sent. A request goes through
 * answer(): scripted answers first, then route prefix, public site page, version header and token,
 * and at last the handler that reads or changes the list of held posts. GhostTest joins this site
 * to a real adapter, and both read one virtual clock, so token ages and creation times agree.
 * After a test, the tokens that arrived go to a node script for a second check, which starts node
 * if there was at least one.
 */
#pragma once

// A fake Ghost Admin API on 127.0.0.1 after Ghost's documentation (docs.ghost.org/admin-api): the public site
// information, posts created from HTML and listed (only published ones unless the filter names the statuses,
// newest first), deleted, images and media files uploaded as multipart forms. Every other request must carry
// "Authorization: Ghost <token>" with a token Ghost would take: a key it knows ("kid"), signed with that key's
// secret, not expired and at most five minutes old, else the documented UnauthorizedError. Answers come from
// the fixtures in tests/fixtures/ghost, named after the documentation pages. And a fixture that runs the Ghost
// adapter against it on virtual time, with Ghost's own pieces (run by node) as the judges of what it sends.

#include "adapters/adapter_context.h"
#include "adapters/ghost/ghost_adapter.h"
#include "adapters/ghost/ghost_api.h"
#include "util/crypto.h"

#include "../adapter_fixture.h"
#include "multipart_parts.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace pelmora::testing {

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

/// A JSON text as text; empty for anything else.
inline QString str(const Json& value)
{
    return value.is_string() ? toQString(value.get<std::string>()) : QString();
}

/// The integration key of the tests' site, and one Ghost no longer knows (its integration was deleted).
inline const QString ghostKeyId = QStringLiteral("6489a5d5b6f2a00001c4d3e2");
// The secret is hex text. It is used as text in the key form and in the account's secrets, but
// refuseToken() decodes it to bytes before signing, so it must stay valid hex of even length.
inline const QString ghostSecret = QStringLiteral("8f3ea0ae5e576134398dc341dde18496067cd9a075c5859b2d4309deeba89d2c");
// The fake's constructor does not register this key, so a token made with it is answered with
// "Unknown Admin API Key". TearDown() picks the matching secret by this id, since such a token is
// still correctly signed.
inline const QString revokedKeyId = QStringLiteral("65f0aa11bb22cc33dd44ee55");
inline const QString revokedSecret = QStringLiteral("0f1ea523e31d01c0254141b42fe3715125d047544f0ceb58c39d1500dff5a33a");

class FakeGhost : public FakeNetwork<FakeGhost> {
public:
    // The route prefix is cut from a path before it is compared, so the handlers and the tests
    // name short routes such as "posts/".
    static constexpr FakeNetworkShape shape { PELMORA_GHOST_FIXTURES, jsonUtf8, "/ghost/api/admin/", pathThenMethod };

    // The handler keeps a pointer to this object, so the fake must stay at its address while the
    // server can still call it. The site starts with one known key and no posts.
    FakeGhost(LoopbackServer& server, Clock clock)
        : FakeNetwork(server)
        , m_clock(std::move(clock))
    {
        m_keys.insert(ghostKeyId, ghostSecret);
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    /// The documented error object.
    Behaviour error(int status, const QByteArray& type, const QByteArray& message, const QByteArray& context = "null",
        const QByteArray& code = "null") const
    {
        // The context and code arguments are JSON fragments and bring their own quotes, so that a
        // bare null can stand in the same place: "\"INVALID_JWT\"" gives a string, the default
        // gives null. The type and message are passed without quotes.
        return fixture(QStringLiteral("admin-api_errors.json"), status,
            { { "type", type }, { "message", message }, { "context", context }, { "code", code } });
    }
    /// The integration is deleted: its key is no longer known.
    void forget(const QString& keyId) { m_keys.remove(keyId); }
    /// Media uploads with a thumbnail are refused with this status (none: taken).
    void refuseThumbnails(std::optional<int> status) { m_refuseThumbnails = status; }

    /// Every post the site holds, oldest first, as it answers them.
    const QList<Json>& posts() const { return m_posts; }
    /// A post made earlier by someone else, created at `at`.
    void hold(const QString& title, const QString& status, const DateTime& at)
    {
        // Puts the post straight into the list, without a request, so request counts in a test
        // stay as they were. The order of calls need not follow `at`, because listing() sorts by
        // created_at.
        Json post = postTemplate();
        post["id"] = toStd(nextId());
        post["title"] = toStd(title);
        post["status"] = toStd(status);
        post["created_at"] = at.toTimestampUtf8();
        m_posts.append(post);
    }
    /// The tokens of every signed request, in order.
    QStringList tokens() const
    {
        // Takes what follows the six characters of "Ghost ". Requests without such a header are
        // passed over, while tokens the site refused are included, since a revoked key still has
        // to sign correctly.
        QStringList out;
        for (const ReceivedRequest& r : m_server.requests()) {
            const QByteArray auth = r.header("authorization");
            if (auth.startsWith("Ghost "))
                out << QString::fromLatin1(auth.mid(6));
        }
        return out;
    }

private:
    Behaviour answer(const ReceivedRequest& r)
    {
        // A scripted answer wins over the checks and handlers below. The request is then neither
        // checked for its token nor stored, so a scripted create leaves m_posts unchanged.
        if (auto scripted = this->scripted(r))
            return *scripted;
        const QByteArray path = pathOf(r);
        // Outside the API the site answers as an ordinary web server would, with an HTML page
        // instead of a JSON error.
        if (!path.startsWith(shape.routePrefix))
            return Behaviour::reply(404, "<!doctype html><title>404</title>", { { "Content-Type", "text/html" } });
        const QByteArray route = path.mid(qsizetype(strlen(shape.routePrefix)));
        // Site information is public, so this route must stay above the header and token checks;
        // below them a request without a key would be refused.
        if (r.method == "GET" && route == "site/")
            return fixture(QStringLiteral("admin-api_site_overview.json"));
        if (r.header("accept-version").isEmpty())
            return error(400, "BadRequestError", "Accept-Version header is required");
        if (auto refused = refuseToken(r))
            return *refused;
        if (r.method == "GET" && route == "posts/")
            return listing(r);
        if (r.method == "POST" && route == "posts/")
            return created(r);
        // Cuts "posts/" from the front and the closing slash from the end:
        // "posts/6601a2b3c4d5e6f7a8b90001/" leaves the bare id that deleted() compares.
        if (r.method == "DELETE" && route.startsWith("posts/"))
            return deleted(route.mid(6).chopped(1));
        if (r.method == "POST" && route == "images/upload/")
            return uploaded(r, QStringLiteral("admin-api_images_uploading-an-image.json"));
        if (r.method == "POST" && route == "media/upload/")
            return uploaded(r, QStringLiteral("admin-api_media_uploading-a-media-file.json"));
        return error(404, "NotFoundError", "Resource not found");
    }

    /// What Ghost answers a token it does not take.
    std::optional<Behaviour> refuseToken(const ReceivedRequest& r) const
    {
        // An empty result means the token is taken; a value is the refusal to send. The checks run
        // in order, so a token with several things wrong gets the first matching error.
        const QByteArray auth = r.header("authorization");
        if (!auth.startsWith("Ghost "))
            return error(403, "NoPermissionError", "Authorization failed",
                "\"Unable to determine the authenticated "
                "user or integration.\"");
        // A signed JWT is three base64url parts, header.claims.signature, joined by dots.
        const QList<QByteArray> parts = auth.mid(6).split('.');
        if (parts.size() != 3)
            return error(400, "BadRequestError", "Invalid token", "null", "\"INVALID_JWT\"");
        const Json header = Json::parse(
            QByteArray::fromBase64(parts[0], QByteArray::Base64UrlEncoding).toStdString(), nullptr, false);
        const Json claims = Json::parse(
            QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString(), nullptr, false);
        // The key id in the header chooses the secret, so it has to be read before the signature
        // can be checked.
        const QString kid = toQString(header.value("kid", std::string()));
        if (!m_keys.contains(kid))
            return error(401, "UnauthorizedError", "Unknown Admin API Key", "null", "\"UNKNOWN_ADMIN_API_KEY\"");
        // The signature covers the first two parts in their encoded form, with the dot between
        // them. Decoding and encoding them again could change the bytes and so the result.
        const QByteArray signature
            = crypto::hmacSha256(QByteArray::fromHex(m_keys.value(kid).toLatin1()), parts[0] + '.' + parts[1]);
        // Both sides are compared as base64url text without padding, the form a JWT uses; with "="
        // at the end, a correct signature would not match.
        if (signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) != parts[2])
            return error(401, "UnauthorizedError", "Invalid token: invalid signature", "null", "\"INVALID_JWT\"");
        // The clock gives microseconds, while the JWT times are whole seconds.
        const std::int64_t now = m_clock().microsecondsSinceEpoch() / 1'000'000;
        // An expiry equal to now is already too late, while an age of exactly 300 seconds still
        // passes and 301 does not. A missing exp or iat counts as 0 and so is refused as expired.
        if (claims.value("exp", std::int64_t(0)) <= now || now - claims.value("iat", std::int64_t(0)) > 300)
            return error(401, "UnauthorizedError", "Invalid token: jwt expired", "null", "\"INVALID_JWT\"");
        if (claims.value("aud", std::string()) != "/admin/")
            return error(401, "UnauthorizedError", "Invalid token: jwt audience invalid", "null", "\"INVALID_JWT\"");
        return std::nullopt;
    }

    Json postTemplate() const
    {
        // Parses the recorded answer anew at each call, so the caller owns its copy and can
        // overwrite fields freely.
        return Json::parse(recorded(QStringLiteral("admin-api_posts_creating-a-post.json")).toStdString())["posts"][0];
    }

    // Appends a counter as four padded hex digits to a fixed start of 20, which gives 24 hex
    // digits: the first id ends in 0001, the tenth in 000a. hold() and created() share the
    // counter, so their ids differ.
    QString nextId() { return QStringLiteral("6601a2b3c4d5e6f7a8b9%1").arg(++m_lastId, 4, 16, QLatin1Char('0')); }

    // Turns a create request into a held post and answers with that same post, so what a test
    // reads from posts() matches what the adapter was told.
    Behaviour created(const ReceivedRequest& r)
    {
        // Without source=html in the query the request is refused, so an adapter that forgets it
        // fails here and does not end up with a post lacking its text.
        if (!r.target.contains("source=html"))
            return error(422, "ValidationError", "Validation error, cannot save post.", "\"html without source\"");
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        if (!body.contains("posts") || !body["posts"].is_array() || body["posts"].empty())
            return error(422, "ValidationError", "No root key ('posts') provided.");
        const Json& sent = body["posts"][0];
        if (sent.value("title", std::string()).empty())
            return error(422, "ValidationError", "Validation error, cannot save post.",
                "\"Value in [posts.title] "
                "cannot be blank.\"");
        // The sent fields are laid over the recorded post, so fields the adapter leaves out keep
        // the recorded value. Tags are left as recorded. The id, the creation time and the address
        // are set afterwards, so the request cannot choose them.
        Json post = postTemplate();
        for (auto it = sent.begin(); it != sent.end(); ++it)
            if (it.key() != "tags")
                post[it.key()] = it.value();
        const QString id = nextId();
        post["id"] = toStd(id);
        post["created_at"] = m_clock().toTimestampUtf8();
        // A create that names no status becomes a draft, so the adapter has to ask for publishing.
        const std::string status = sent.value("status", std::string("draft"));
        post["status"] = status;
        if (status == "published" && !sent.contains("published_at"))
            post["published_at"] = m_clock().toTimestampUtf8();
        post["url"] = toStd(base() + QStringLiteral("/p/") + id + u'/');
        m_posts.append(post);
        return json(201, QByteArray::fromStdString(Json { { "posts", Json::array({ post }) } }.dump()));
    }

    // Answers one page of the held posts. The page and limit come from the query, with 1 and 15
    // where they are missing.
    Behaviour listing(const ReceivedRequest& r) const
    {
        const QUrlQuery query(QUrl(QString::fromUtf8(r.target)));
        const QString filter = query.queryItemValue(QStringLiteral("filter"), QUrl::FullyDecoded);
        const int limit
            = query.hasQueryItem(QStringLiteral("limit")) ? query.queryItemValue(QStringLiteral("limit")).toInt() : 15;
        const int page
            = query.hasQueryItem(QStringLiteral("page")) ? query.queryItemValue(QStringLiteral("page")).toInt() : 1;
        QList<Json> shown;
        // Walks the list from its end, so later additions come first. The filter is only searched
        // for the word "status:"; the statuses it names are not read, and with it posts of any
        // status are shown.
        for (auto it = m_posts.crbegin(); it != m_posts.crend(); ++it)
            if (filter.contains(u"status:") || it->value("status", std::string()) == "published")
                shown.append(*it);
        // The timestamps are compared as text, which gives the order in time while they share one
        // format. The sort is stable, so posts with equal times keep the order of the walk above,
        // last added first.
        std::stable_sort(shown.begin(), shown.end(), [](const Json& a, const Json& b) {
            return a.value("created_at", std::string()) > b.value("created_at", std::string());
        });
        Json out = Json::parse(recorded(QStringLiteral("admin-api_posts_overview.json")).toStdString());
        // Page 2 with a limit of 15 takes the indexes 15 to 29; a page past the end adds nothing.
        for (int i = (page - 1) * limit; i < shown.size() && i < page * limit; ++i)
            out["posts"].push_back(shown[i]);
        out["meta"]["pagination"]["page"] = page;
        out["meta"]["pagination"]["limit"] = limit;
        // The total counts the matching posts before paging, not those on this page.
        out["meta"]["pagination"]["total"] = shown.size();
        return json(200, QByteArray::fromStdString(out.dump()));
    }

    // The first delete of an id answers 204 and a second one 404 with Ghost's JSON error, which is
    // how a test sees a post that is already gone.
    Behaviour deleted(const QByteArray& id)
    {
        for (qsizetype i = 0; i < m_posts.size(); ++i)
            if (m_posts[i].value("id", std::string()) == id.toStdString()) {
                m_posts.removeAt(i);
                return Behaviour::reply(204);
            }
        return error(404, "NotFoundError", "Post not found.");
    }

    // Reads the form's parts in whatever order they come and answers with an address built from
    // the file name. Nothing is stored, so the same file can be sent again.
    Behaviour uploaded(const ReceivedRequest& r, const QString& fixtureName) const
    {
        QString name;
        QString ref;
        bool thumbnail = false;
        for (const FormPart& part : multipartOf(r)) {
            if (part.name == u"file")
                name = part.fileName;
            if (part.name == u"ref")
                ref = QString::fromUtf8(part.content);
            thumbnail = thumbnail || part.name == u"thumbnail";
        }
        if (name.isEmpty())
            return error(422, "ValidationError", "Please select an image.");
        // The refusal depends on the thumbnail part, so the same file sent again without its cover
        // is taken.
        if (thumbnail && m_refuseThumbnails)
            return error(*m_refuseThumbnails, "UnsupportedMediaTypeError", "Please select a valid image file.");
        // A JSON fragment again: a quoted address, or null when the form held no cover.
        const QByteArray thumb = thumbnail
            ? QByteArray("\"" + base().toUtf8() + "/content/media/2026/03/" + name.toUtf8() + "_thumb.jpg\"")
            : QByteArray("null");
        return fixture(
            fixtureName, 201, { { "name", name.toUtf8() }, { "ref", ref.toUtf8() }, { "thumbnail", thumb } });
    }

    Clock m_clock;
    // Key id to the secret as hex text; forget() removes an entry.
    QMap<QString, QString> m_keys;
    // In the order they were added, which differs from created_at when hold() is given earlier
    // times.
    QList<Json> m_posts;
    std::optional<int> m_refuseThumbnails;
    int m_lastId = 0;
};

/// Runs one command of the oracle script (ghost_oracles.js) with node, tools/node_modules first on its module
/// path and then any path the environment names; gives what it printed.
inline Json ghostOracle(const Json& input)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString extra = env.value(QStringLiteral("NODE_PATH"));
    // The project's modules come first, so they win over modules of the same name on the inherited
    // path. An empty inherited value adds no colon.
    env.insert(QStringLiteral("NODE_PATH"),
        QStringLiteral(PELMORA_NODE_MODULES) + (extra.isEmpty() ? QString() : u':' + extra));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_GHOST_TEST_DIR "/ghost_oracles.js") });
    if (!node.waitForStarted(processHangLimitMs)) {
        ADD_FAILURE() << "node did not start (tools/setup installs nodejs)";
        return Json();
    }
    node.write(QByteArray::fromStdString(input.dump()));
    // Closes the script's input, which marks the end of the command; a script reading to the end
    // of its input would wait on without this.
    node.closeWriteChannel();
    node.waitForFinished(processHangLimitMs);
    const QByteArray out = node.readAllStandardOutput();
    // Empty output counts as a failure too. The caller then gets a null value, so a loop over the
    // verdicts runs zero times, and the failure recorded here is what fails the test.
    if (node.exitCode() != 0 || out.isEmpty()) {
        ADD_FAILURE() << "the Ghost oracle failed: " << node.readAllStandardError().toStdString();
        return Json();
    }
    return Json::parse(out.toStdString(), nullptr, false);
}

/// The npm modules of `names` that tools/node_modules lacks, joined for a skip message; empty when all are there.
inline std::string missingModules(const QStringList& names)
{
    Json list = Json::array();
    for (const QString& name : names)
        list.push_back(toStd(name));
    // Asks node itself, through the same module path the other commands use, so a module found
    // here is found by them as well.
    const Json missing = ghostOracle(Json { { "do", "modules" }, { "names", list } });
    std::string out;
    for (const Json& name : missing)
        out += (out.empty() ? "" : ", ") + name.get<std::string>();
    return out;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// be in the test body to end the test. The do-while makes it one statement that takes a semicolon.
#define PELMORA_NEEDS_NPM(...)                                                                                         \
    do {                                                                                                               \
        const std::string missing = missingModules({ __VA_ARGS__ });                                                   \
        if (!missing.empty())                                                                                          \
            GTEST_SKIP() << "npm " << missing << " is not in tools/node_modules yet (tools/setup installs it)";        \
    } while (false)

/// The adapter against the fake Admin API, on virtual time. Every token the site received is checked by jose
/// after each test, as Ghost checks it.
class GhostTest : public AdapterTest {
protected:
    // The adapter gets the clock the fake reads. With different clocks its tokens would look
    // expired, or a post's creation time would not fit the attempt.
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
    }
    void TearDown() override
    {
        // Runs before the base class tears down, while the server still holds its requests.
        Json tokens = Json::array();
        for (const QString& token : fake.tokens()) {
            const Json header = Json::parse(
                QByteArray::fromBase64(token.section(u'.', 0, 0).toLatin1(), QByteArray::Base64UrlEncoding)
                    .toStdString(),
                nullptr, false);
            // Each token is checked with the secret its own header names, since a test may use
            // both keys; an id other than the revoked one gets the secret of the known key.
            const QString kid = toQString(header.value("kid", std::string()));
            const QString secret = kid == revokedKeyId ? revokedSecret : ghostSecret;
            tokens.push_back(Json { { "token", toStd(token) }, { "secret", toStd(secret) } });
        }
        // A test that sent no signed request needs no verdicts and so no node.
        if (!tokens.empty()) {
            const Json verdicts = ghostOracle(Json { { "do", "verify" }, { "tokens", tokens } });
            for (const Json& v : verdicts)
                EXPECT_TRUE(v.value("ok", false)) << "jose refused a token we made: " << v.dump();
        }
        AdapterTest::TearDown();
    }

    std::shared_ptr<AdapterContext> makeContext(AdapterContextOptions options = {})
    {
        return contextFor(QStringLiteral("Ghost"), std::move(options));
    }

    QString apiUrl() const { return fake.base(); }
    static QString key(const QString& id = ghostKeyId, const QString& secret = ghostSecret)
    {
        return id + u':' + secret;
    }

    ConnectInput form(const QString& adminKey = GhostTest::key()) const
    {
        return { { QStringLiteral("apiUrl"), apiUrl() }, { QStringLiteral("adminKey"), adminKey } };
    }
    // The account holds the key's id but not its secret, which travels apart in secrets(). `extra`
    // is laid over the config, for instance {"defaultStatus":"draft"}.
    ConnectedAccount account(Json extra = Json::object()) const
    {
        ConnectedAccount a;
        a.id = QStringLiteral("ghost:127.0.0.1:") + ghostKeyId;
        a.platformId = QStringLiteral("ghost");
        a.tier = PlatformTier::openApi;
        a.config = Json { { "apiUrl", toStd(apiUrl()) }, { "site", toStd(apiUrl() + u'/') },
            { "siteTitle", "Pelmora Notes" }, { "keyId", toStd(ghostKeyId) } };
        overlayConfig(a.config, extra);
        return a;
    }
    static SecretMap secrets(const QString& stored = key()) { return { { QStringLiteral("admin_api_key"), stored } }; }

    /// A sound file with tags and a cover picture.
    MediaAttachment sound(const QString& id)
    {
        // The file name and the tags differ on purpose: "s1.mp3" against "Lea - Morning" shows
        // which of them an upload used. The cover's bytes are put into `files` under the path the
        // tags name.
        MediaAttachment m = media(id, QStringLiteral("audio/mpeg"));
        m.fileName = id + QStringLiteral(".mp3");
        AudioTags tags;
        tags.artist = QStringLiteral("Lea");
        tags.title = QStringLiteral("Morning");
        tags.coverPath = QStringLiteral("/media/") + id + QStringLiteral("-cover.png");
        tags.coverMimeType = QStringLiteral("image/png");
        files[*tags.coverPath]
            = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEA"
                                     "wS2OUAAAAABJRU5ErkJggg==");
        m.extras.edit().audioTags = tags;
        return m;
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, const SecretMap& s = secrets())
    {
        auto context = makeContext();
        return run(adapter->publish(v, a, s, *context));
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account()); }

    /// The JSON post of every create that reached the site.
    QList<Json> createdPosts() const
    {
        // Includes creates that the site refused or answered from a script. A body without "posts"
        // gives a null entry, so the positions still match the requests.
        QList<Json> out;
        for (const Json& body : fake.bodiesOf("posts/"))
            out << (body.contains("posts") ? body["posts"][0] : Json());
        return out;
    }

    // The server and the clock belong to the base class, which is built before this member, so
    // both exist when the fake registers its handler.
    FakeGhost fake { server, time.clock() };
    std::shared_ptr<GhostAdapter> adapter = std::make_shared<GhostAdapter>();
};

} // namespace pelmora::testing
