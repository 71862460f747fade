/*
 * Checks the parts beneath the Misskey adapter: reading a typed instance address, matching file
 * types, reading error objects, and the client that makes the calls. The error tests share one
 * path: a fake server or a thrown exception supplies the failure, the call runs inside funnelled
 * with misskeyErrors, and the AdapterException that comes out is compared field by field. Times
 * are taken from the fixture's clock, so waiting times can be checked exactly. The last test looks
 * at the requests themselves, above all at where the token goes.
 */
#include "misskey_fixture.h"

#include "util/redaction.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeMisskeyServer;

TEST(MisskeyInstanceTest, ParsesWhatPeopleType)
{
    // A filled base means that the input is accepted and must give that address; otherwise message
    // is the exact text of the refusal.
    struct Case {
        QString input;
        QString base; // empty: fails
        QString message;
    };
    const Case cases[] = {
        { QStringLiteral("misskey.io"), QStringLiteral("https://misskey.io"), {} },
        { QStringLiteral("  MissKey.IO/@aiko/following?x=1#top "), QStringLiteral("https://misskey.io"), {} },
        { QStringLiteral("@aiko@misskey.io"), QStringLiteral("https://misskey.io"), {} },
        { QStringLiteral("aiko@sharkey.example:8443"), QStringLiteral("https://sharkey.example:8443"), {} },
        { QStringLiteral("https://misskey.io:443/notes/9x"), QStringLiteral("https://misskey.io:443"), {} },
        { QStringLiteral("http://localhost:3000"), QStringLiteral("http://localhost:3000"), {} },
        { QStringLiteral("http://127.0.0.1:61234/"), QStringLiteral("http://127.0.0.1:61234"), {} },
        { QStringLiteral("https://dev.misskey.test"), QStringLiteral("https://dev.misskey.test"), {} },
        { QStringLiteral("http://dev.misskey.test"), {}, QStringLiteral("Use an https:// address for your instance") },
        { QStringLiteral("http://app.localhost"), QStringLiteral("http://app.localhost"), {} },
        { QStringLiteral("http://misskey.io"), {}, QStringLiteral("Use an https:// address for your instance") },
        { QStringLiteral("misskey"), {}, QStringLiteral("\"misskey\" is not a valid instance address") },
        { QStringLiteral(" ftp://misskey.io"), {},
            QStringLiteral("\" ftp://misskey.io\" is not a valid instance address") },
        { QStringLiteral("https://"), {}, QStringLiteral("\"https://\" is not a valid instance address") },
        { QStringLiteral("   "), {}, QStringLiteral("Enter your instance, e.g. misskey.io") },
        { QString(), {}, QStringLiteral("Enter your instance, e.g. misskey.io") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        if (!c.base.isEmpty()) {
            EXPECT_EQ(parseMisskeyInstance(c.input).toString(), c.base);
            continue;
        }
        try {
            parseMisskeyInstance(c.input);
            // Reached when no exception came; ADD_FAILURE records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "accepted";
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.message(), c.message);
            // The error names the input it belongs to, so that a form can show it beside the right
            // field.
            EXPECT_EQ(e.field(), QStringLiteral("instance"));
        }
    }
}

TEST(MisskeyInstanceTest, MatchesTypesAgainstTheAllowedList)
{
    struct Case {
        QString type;
        QStringList allowed;
        bool ok;
    };
    const Case cases[] = {
        { QStringLiteral("image/webp"), { QStringLiteral("image/*") }, true },
        { QStringLiteral("video/mp4"), { QStringLiteral("image/*") }, false },
        { QStringLiteral("audio/mpeg"), { QStringLiteral("*") }, true },
        { QStringLiteral("audio/mpeg"), { QStringLiteral("*/*") }, true },
        { QStringLiteral("audio/mpeg"), {}, false },
        { QStringLiteral("audio/mpeg"), { QStringLiteral("image/*"), QStringLiteral("video/mp4") }, false },
        { QStringLiteral("video/mp4"), { QStringLiteral("image/*"), QStringLiteral("video/mp4") }, true },
        { QStringLiteral("Video/MP4"), { QStringLiteral("video/mp4") }, false },
        { QStringLiteral("imagex/png"), { QStringLiteral("image/*") }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(misskeyMimeAllowed(c.type, c.allowed), c.ok) << c.type.toStdString();
}

TEST(MisskeyApiErrorTest, ReadsOnlyTextMembersOfTheErrorObject)
{
    // Builds the answer by hand with a fixed 400, so these checks are about the body and need no
    // server.
    const auto read = [](QByteArray body) {
        PelmoraResponse r;
        r.statusCode = 400;
        r.bodyBytes = std::move(body);
        return MisskeyApiError::fromResponse(r);
    };
    const auto full = read(
        R"({"error":{"code":"INVALID_PARAM","message":"Invalid param.","id":"x","kind":"client","info":{"param":"text"}}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->code, QStringLiteral("INVALID_PARAM"));
    EXPECT_EQ(full->message, QStringLiteral("Invalid param."));
    EXPECT_EQ(full->kind, QStringLiteral("client"));
    EXPECT_EQ(full->info, Json({ { "param", "text" } }));
    // Members of the wrong type read as missing, one by one, but the error object as a whole still
    // counts. Info that is text and not an object comes out empty.
    const auto odd = read(R"({"error":{"code":5,"message":null,"kind":["client"],"info":"late"}})");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->code);
    EXPECT_FALSE(odd->message);
    EXPECT_FALSE(odd->kind);
    EXPECT_TRUE(odd->info.empty());
    // No error is read at all when the body is not JSON, when "error" is a string, or when the
    // object sits inside a list. Callers then have the status to go by.
    EXPECT_FALSE(read("<html>Bad Gateway</html>"));
    EXPECT_FALSE(read(R"({"error":"Record not found"})"));
    EXPECT_FALSE(read(R"([{"error":{}}])"));
}

/// One refused publishing call through the real client: the answer the fake server gives, and the error
/// it must become.
class MisskeyErrorTableTest : public testing::MisskeyTest {
protected:
    // Registers the answer, makes the call with a real client over loopback, and unwraps the
    // AdapterException that the error funnel must throw. A call that succeeds or throws another
    // type does not yield a PublishError.
    PublishError refusal(Behaviour answer)
    {
        fake.on("/api/notes/create", { answer });
        auto context = makeContext();
        MisskeyApi api(*context, QUrl(fake.base()), QStringLiteral("tok-1"));
        auto call = [&api]() -> QCoro::Task<Json> {
            // Name and body are locals of the coroutine, so they live in its frame and stay valid
            // across the co_await, even if the call holds on to references.
            const QString name = QStringLiteral("notes/create");
            const Json body = { { "text", "hi" } };
            co_return co_await api.callMap(name, body);
        };
        const Clock clock = time.clock();
        return failure<AdapterException>(
            funnelled(misskeyErrors(), { QStringLiteral("Misskey"), QStringLiteral("Misskey note") }, clock, call))
            .error();
    }
};

TEST_F(MisskeyErrorTableTest, MapsCodesBeforeStatuses)
{
    // The label given to the funnel in refusal() comes out in front of every message, so the rows
    // spell out what follows it.
    const QString label = QStringLiteral("Misskey note: ");
    const QByteArray html = "<html><body>nginx</body></html>";
    // notAllowed comes last with a default, so a row mentions it when the account may not do this;
    // a rejected token is an auth error without it.
    struct Case {
        const char* name;
        Behaviour answer;
        PublishErrorKind kind;
        bool retryable;
        QString message;
        bool notAllowed = false;
    };
    // A known code decides before the status: suspension and a missing role are 403 answers but
    // platform errors, not auth ones. A 404 with an error object is a refusal, while one without
    // suggests that this is no Misskey server. For an unknown code, kind "client" makes it a
    // validation error, and without a kind the 409 is a platform error. At 500 and above the
    // body's message and kind are ignored, so the 502 row stays a retryable network error.
    const Case cases[] = {
        { "rate limit code", fake.fixture(QStringLiteral("error_rate_limit.json"), 429, { { "resetMs", "0" } }),
            PublishErrorKind::quota, true,
            label
                + QStringLiteral(
                    "Rate limit reached on this instance (Rate limit exceeded. Please try again later.)") },
        { "429 without a body", Behaviour::reply(429, "Too Many Requests"), PublishErrorKind::quota, true,
            label + QStringLiteral("rate limited") },
        { "authentication failed", fake.fixture(QStringLiteral("error_authentication_failed.json"), 401),
            PublishErrorKind::auth, false,
            label
                + QStringLiteral("The access token was rejected (revoked or mistyped). Reconnect the account "
                                 "(Authentication failed. "
                                 "Please ensure your token is correct.)") },
        { "credential required", fake.fixture(QStringLiteral("error_credential_required.json"), 401),
            PublishErrorKind::auth, false,
            label + QStringLiteral("No access token was sent. Reconnect the account (Credential required.)") },
        { "permission denied", fake.fixture(QStringLiteral("error_permission_denied.json"), 403),
            PublishErrorKind::auth, false,
            label
                + QStringLiteral(
                    "The access token lacks a permission. Generate a new token with write:notes, write:drive and "
                    "read:account and reconnect (Your app does not have the necessary permissions to use this "
                    "endpoint.)"),
            true },
        { "401 without a code", FakeMisskeyServer::json(401, "{}"), PublishErrorKind::auth, false,
            label + QStringLiteral("the access token was rejected; reconnect the account") },
        { "suspended", fake.fixture(QStringLiteral("error_suspended.json"), 403), PublishErrorKind::platform, false,
            label + QStringLiteral("Your account on this instance is suspended (Your account has been suspended.)") },
        { "role permission", fake.fixture(QStringLiteral("error_role_permission_denied.json"), 403),
            PublishErrorKind::platform, false,
            label + QStringLiteral("ROLE_PERMISSION_DENIED (You are not assigned to a required role.)") },
        { "prohibited words", fake.fixture(QStringLiteral("error_prohibited_words.json"), 400),
            PublishErrorKind::validation, false,
            label
                + QStringLiteral(
                    "Your instance rejected the note because it contains a prohibited word (Cannot post because it "
                    "contains prohibited words.)") },
        { "reply target", fake.fixture(QStringLiteral("error_no_such_reply_target.json"), 400),
            PublishErrorKind::validation, false,
            label + QStringLiteral("NO_SUCH_REPLY_TARGET (No such reply target.)") },
        { "invalid param", fake.fixture(QStringLiteral("error_invalid_param.json"), 400), PublishErrorKind::validation,
            false, label + QStringLiteral("INVALID_PARAM (Invalid param.)") },
        { "no free space", fake.fixture(QStringLiteral("error_no_free_space.json"), 400), PublishErrorKind::validation,
            false,
            label
                + QStringLiteral(
                    "Your Drive on this instance is full; delete some files and try again (Cannot upload the file "
                    "because you have no free space of drive.)") },
        { "413 from the proxy", Behaviour::reply(413, html), PublishErrorKind::validation, false,
            label + QStringLiteral("the file is larger than this instance accepts") },
        { "404 without an error object", Behaviour::reply(404, html), PublishErrorKind::platform, false,
            label
                + QStringLiteral(
                    "endpoint not found; is this really a Misskey-API server (Misskey, Sharkey, Firefish)?") },
        { "404 with a code", fake.fixture(QStringLiteral("error_no_such_endpoint.json"), 404),
            PublishErrorKind::validation, false, label + QStringLiteral("HTTP 404 (No such endpoint.)") },
        { "unknown client code", fake.fixture(QStringLiteral("error_unknown_client.json"), 400),
            PublishErrorKind::validation, false,
            label + QStringLiteral("HTTP 400 (This instance is in read-only mode.)") },
        { "unknown code without kind", FakeMisskeyServer::json(409, R"({"error":{"code":"CONFLICT"}})"),
            PublishErrorKind::platform, false, label + QStringLiteral("HTTP 409 from 127.0.0.1/api/notes/create") },
        { "500 with a message", fake.fixture(QStringLiteral("error_internal.json"), 500), PublishErrorKind::network,
            true, label + QStringLiteral("HTTP 500 from 127.0.0.1/api/notes/create") },
        { "502 with a message",
            FakeMisskeyServer::json(502, R"({"error":{"message":"upstream down","kind":"client"}})"),
            PublishErrorKind::network, true, label + QStringLiteral("HTTP 502 from 127.0.0.1/api/notes/create") },
        { "403 with a message but no code", FakeMisskeyServer::json(403, R"({"error":{"message":"Forbidden"}})"),
            PublishErrorKind::auth, false, label + QStringLiteral("HTTP 403 from 127.0.0.1/api/notes/create"), true },
        { "418 with a message but no code", FakeMisskeyServer::json(418, R"({"error":{"message":"I'm a teapot"}})"),
            PublishErrorKind::platform, false,
            label + QStringLiteral("HTTP 418 from 127.0.0.1/api/notes/create (I'm a teapot)") },
        { "400 that is not JSON", Behaviour::reply(400, html), PublishErrorKind::validation, false,
            label + QStringLiteral("HTTP 400 from 127.0.0.1/api/notes/create") },
    };
    // Each row goes through its own call, with the answer for the path registered anew, and the
    // trace name tells which one failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishError e = refusal(c.answer);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        // An unset notAllowed and a false one count as the same here.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.statusCode, c.answer.status);
        // The body is kept as the raw text, redacted as every kept answer is.
        EXPECT_EQ(e.raw, redactSecrets(QString::fromUtf8(c.answer.body)));
    }
}

TEST_F(MisskeyErrorTableTest, RateLimitWaitsForRetryAfterElseTheLimiterReset)
{
    // Gives a moment in epoch milliseconds, relative to the clock the error mapping also gets, as
    // the text to put in the fixture's resetMs.
    const auto at = [this](std::chrono::milliseconds from) {
        return QByteArray::number(static_cast<qint64>(time.now().millisecondsSinceEpoch() + from.count()));
    };
    // The wait is rounded up to whole seconds: 2500 ms becomes 3000 ms, since rounding down would
    // retry before the limit is lifted.
    EXPECT_EQ(
        refusal(fake.fixture(QStringLiteral("error_rate_limit.json"), 429, { { "resetMs", at(2500ms) } })).retryAfter,
        3000ms);
    // A full second stays as it is; rounding up must not add another one.
    EXPECT_EQ(
        refusal(fake.fixture(QStringLiteral("error_rate_limit.json"), 429, { { "resetMs", at(1000ms) } })).retryAfter,
        1000ms);
    // A reset that already lies in the past means no wait, not a negative one.
    EXPECT_EQ(
        refusal(fake.fixture(QStringLiteral("error_rate_limit.json"), 429, { { "resetMs", at(-4000ms) } })).retryAfter,
        0ms);
    // Text where a number belongs leaves the wait unknown, which is different from the zero above.
    EXPECT_EQ(
        refusal(fake.fixture(QStringLiteral("error_rate_limit.json"), 429, { { "resetMs", "\"soon\"" } })).retryAfter,
        std::nullopt);
    // The header wins over the info; a rate-limit code under another status is still a rate limit.
    EXPECT_EQ(refusal(fake.fixture(QStringLiteral("error_rate_limit.json"), 429, { { "resetMs", at(9000ms) } },
                          { { "Retry-After", "42" } }))
                  .retryAfter,
        42000ms);
    // The status is 400, which alone would be a validation error; the code turns it into a quota
    // error, and the reset time is still used.
    const PublishError odd
        = refusal(fake.fixture(QStringLiteral("error_rate_limit.json"), 400, { { "resetMs", at(2500ms) } }));
    EXPECT_EQ(odd.kind, PublishErrorKind::quota);
    EXPECT_EQ(odd.retryAfter, 3000ms);
}

TEST_F(MisskeyErrorTableTest, TransportFailuresAndMalformedAnswersBecomeErrorsOthersPassOn)
{
    auto context = makeContext();
    const Clock clock = time.clock();
    // Throws the given exception from inside a funnelled action, so that failures which are hard
    // to provoke over a connection can be tested too.
    const auto guarded = [&](std::exception_ptr thrown) {
        auto action = [thrown]() -> QCoro::Task<int> {
            std::rethrow_exception(thrown);
            // Not reached, but it is the one coroutine keyword in this lambda. Without it the
            // exception would leave at the call itself and not when the task is awaited.
            co_return 0;
        };
        const QString label = QStringLiteral("Misskey upload 1/2");
        return funnelled(misskeyErrors(), { QStringLiteral("Misskey"), label }, clock, action);
    };
    // For the cases that must end in an AdapterException; the cancellation and the logic error
    // below use guarded directly, because they keep their own type.
    const auto errorOf
        = [&](std::exception_ptr thrown) { return failure<AdapterException>(guarded(std::move(thrown))).error(); };

    // The text shown is the short "timed out" behind the label, and the exception's detail, "no
    // answer", is what ends up in raw.
    const PublishError late = errorOf(std::make_exception_ptr(RequestTimedOut(
        QStringLiteral("The server did not answer in time."), 600s, QStringLiteral("no answer"), std::nullopt)));
    EXPECT_EQ(late.kind, PublishErrorKind::network);
    EXPECT_TRUE(late.retryable);
    EXPECT_EQ(late.message, u"Misskey upload 1/2: timed out");
    EXPECT_EQ(late.raw, QStringLiteral("no answer"));

    // An answer of the wrong shape is a platform error and not retryable, as asking again would
    // likely bring the same shape. What was wrong with it is kept in raw.
    const PublishError odd
        = errorOf(std::make_exception_ptr(MisskeyFormatException(QStringLiteral("not a Drive file"))));
    EXPECT_EQ(odd.kind, PublishErrorKind::platform);
    EXPECT_FALSE(odd.retryable);
    EXPECT_EQ(odd.message, u"Misskey upload 1/2: unexpected response");
    EXPECT_EQ(odd.raw, QStringLiteral("not a Drive file"));

    // An error already mapped (the unconfirmed create) passes through as it is.
    PublishError unknown
        = PublishError::of(PublishErrorKind::network, QStringLiteral("PELMORA could not confirm this."));
    // This flag says that the note may exist already. Comparing the whole error shows that the
    // funnel neither drops the flag nor puts a label before the message.
    unknown.outcomeUnknown = true;
    EXPECT_EQ(errorOf(std::make_exception_ptr(AdapterException(unknown))), unknown);
    // A cancellation is not a publishing error: it keeps its type, and its notDelivered flag
    // survives the funnel.
    EXPECT_TRUE(
        failure<OperationCancelledException>(guarded(std::make_exception_ptr(OperationCancelledException(true))))
            .notDelivered());
    // A programming error must surface as itself; turned into a publishing error, it would look
    // like a fault of the server.
    EXPECT_THROW(run(guarded(std::make_exception_ptr(std::logic_error("bug")))), std::logic_error);

    // A real connection refused.
    MisskeyApi nowhere(
        *context, QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(testing::LoopbackServer::closedPort())));
    // The same kind of call as in refusal(), but to a port where nothing listens, so the failure
    // comes from the network stack itself.
    auto call = [&nowhere]() -> QCoro::Task<Json> {
        const QString name = QStringLiteral("meta");
        const Json body = Json::object();
        co_return co_await nowhere.callMap(name, body);
    };
    const QString label = QStringLiteral("Misskey note");
    const PublishError refused
        = failure<AdapterException>(funnelled(misskeyErrors(), { QStringLiteral("Misskey"), label }, clock, call))
              .error();
    EXPECT_EQ(refused.kind, PublishErrorKind::network);
    EXPECT_TRUE(refused.retryable);
    EXPECT_EQ(refused.message, u"Misskey note: network error");
    // The wording of the system's error differs between platforms, so the test asks for some text
    // and not for a particular one.
    EXPECT_TRUE(refused.raw && !refused.raw->isEmpty());
}

TEST_F(MisskeyErrorTableTest, CallsCarryTheTokenLastAndUploadsAreMultipart)
{
    // The answers are set up before any call. The one for meta is a list, which is valid JSON but
    // not the object callMap returns.
    fake.on("/api/notes/create", { fake.note("n1") });
    fake.on("/api/meta", { FakeMisskeyServer::json(200, "[1,2]") });
    fake.on("/api/miauth/s-1/check", { fake.fixture(QStringLiteral("miauth_check_pending.json")) });
    fake.on("/api/drive/files/create", { fake.driveFile("f1") });
    auto context = makeContext();
    MisskeyApi signedIn(*context, QUrl(fake.base()), QStringLiteral("tok-1"));
    // Built without a token, so its bodies must go out exactly as given.
    MisskeyApi anonymous(*context, QUrl(fake.base()));
    EXPECT_EQ(
        signedIn.apiUrl(QStringLiteral("notes/create")).toString(), fake.base() + QStringLiteral("/api/notes/create"));

    const QString create = QStringLiteral("notes/create");
    const Json body = { { "text", "hi" }, { "visibility", "home" } };
    const std::optional<Json> note = run(signedIn.call(create, body));
    ASSERT_TRUE(note);
    EXPECT_EQ((*note)["createdNote"]["id"], "n1");
    const QString meta = QStringLiteral("meta");
    const Json detail = { { "detail", true } };
    // The same answer read in two ways: call returns the list as it came, while callMap promises
    // an object and gives an empty one.
    EXPECT_EQ(run(anonymous.call(meta, detail)), Json::parse("[1,2]"));
    EXPECT_EQ(run(anonymous.callMap(meta, detail)), Json::object());
    // A check that is still pending is a normal answer with ok set to false, not an error, so a
    // caller can ask again later.
    EXPECT_EQ(run(signedIn.miauthCheck(QStringLiteral("s-1"))), Json({ { "ok", false } }));

    const auto sent = fake.requestsTo("/api/notes/create");
    ASSERT_EQ(sent.size(), 1);
    // Compared as text, because the order matters: the token follows the caller's own members as
    // "i".
    EXPECT_EQ(sent[0].body, R"({"text":"hi","visibility":"home","i":"tok-1"})");
    EXPECT_TRUE(sent[0].header("content-type").startsWith("application/json"));
    // Both calls sent the detail object and nothing more; a token member would make the bodies
    // differ.
    EXPECT_EQ(fake.bodiesOf("/api/meta"), (QList<Json> { detail, detail }));
    // The MiAuth check never carries a token, even through a client that holds one.
    EXPECT_EQ(fake.bodiesOf("/api/miauth/s-1/check"), QList<Json> { Json::object() });

    // The arguments are the bytes, the alternative text, the type, the file name and the sensitive
    // flag.
    const Json file = run(signedIn.uploadDriveFile(
        QByteArray("PNGDATA"), QStringLiteral("a cat"), QStringLiteral("image/png"), QStringLiteral("cat.png"), true));
    EXPECT_EQ(file["id"], "f1");
    const auto upload = fake.requestsTo("/api/drive/files/create");
    ASSERT_EQ(upload.size(), 1);
    const auto parts = testing::multipartOf(upload[0]);
    // Stops here on any other count, since the six parts are indexed directly below.
    ASSERT_EQ(parts.size(), 6);
    const QStringList names
        = { parts[0].name, parts[1].name, parts[2].name, parts[3].name, parts[4].name, parts[5].name };
    // The order is checked as well: unlike in the JSON body, the token comes first, and the file
    // follows after every field that describes it.
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("i"), QStringLiteral("name"), QStringLiteral("comment"),
            QStringLiteral("isSensitive"), QStringLiteral("force"), QStringLiteral("file") }));
    EXPECT_EQ(parts[0].content, "tok-1");
    EXPECT_EQ(parts[1].content, "cat.png");
    EXPECT_EQ(parts[2].content, "a cat");
    EXPECT_EQ(parts[3].content, "true");
    // No argument of the call stands for force, so the client adds it on its own; the isSensitive
    // part above reflects the flag that was passed.
    EXPECT_EQ(parts[4].content, "true");
    // The file name travels twice, as the name field and in the file part, and the file part also
    // carries its own content type.
    EXPECT_EQ(parts[5].fileName, u"cat.png");
    EXPECT_EQ(parts[5].contentType, "image/png");
    EXPECT_EQ(parts[5].content, "PNGDATA");
}

} // namespace
} // namespace pelmora
