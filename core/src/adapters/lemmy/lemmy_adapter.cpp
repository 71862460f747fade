/*
 * Connects Lemmy accounts, as a hand-off or with a password login, and later reads and ends that
 * sign-in. A login yields a token, the token opens a second client, and that client reads the site
 * and looks up the community before the account is put together. Failures are caught into an
 * exception_ptr and handled after the catch block, because C++ forbids co_await inside a handler.
 * Steps the user must put right throw, while the site read and the logout log a warning and carry
 * on.
 */
#include "adapters/lemmy/lemmy_adapter.h"

#include "adapters/lemmy/lemmy_family.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "auth/jwt.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "http/http_errors.h"
#include "util/cancellation.h"
#include "util/exceptions.h"

#include <QRegularExpression>

namespace pelmora {

const QString LemmyAdapter::exampleInstance = QStringLiteral("lemmy.world");
const QString LemmyAdapter::secondExampleInstance = QStringLiteral("lemmy.ml");
const QString LemmyAdapter::androidPackage = QStringLiteral("com.jerboa");
const QString LemmyAdapter::instanceList = QStringLiteral("https://join-lemmy.org/instances");

namespace {

// Follows nested objects down the path and returns a copy of the last one. A missing key or a
// value that is not an object gives a null Json at once, so callers can read a deep member without
// checking the levels between.
Json objectAt(const Json& object, std::initializer_list<const char*> path)
{
    const Json* at = &object;
    for (const char* key : path) {
        if (!at->is_object())
            return Json();
        const auto it = at->find(key);
        if (it == at->end() || !it->is_object())
            return Json();
        at = &*it;
    }
    return *at;
}

/// The authority of an instance address: the host, and ":<port>" when it names one.
QString authorityOf(const QUrl& instance)
{
    // QUrl reports -1 when the address names no port, so "localhost:8536" keeps its port and
    // "lemmy.world" stays bare.
    return instance.port() >= 0 ? instance.host() + u':' + QString::number(instance.port()) : instance.host();
}

QString instanceText(const QUrl& instance)
{
    return instance.toString(QUrl::StripTrailingSlash);
}

/// The language code → number map of the site, limited to the site's discussion languages when it names any.
Json languagesOf(const Json& site)
{
    Json out = Json::object();
    const auto all = site.is_object() ? site.find("all_languages") : site.end();
    if (!site.is_object() || all == site.end() || !all->is_array())
        return out;
    // An empty set means no limit. Entries that are not whole numbers are ignored, so a list
    // holding nothing usable also leaves every language allowed.
    QSet<std::int64_t> allowed;
    if (const auto discussion = site.find("discussion_languages"); discussion != site.end() && discussion->is_array())
        for (const Json& entry : *discussion)
            if (const auto id = answer::wholeNumber(entry))
                allowed.insert(*id);
    for (const Json& entry : *all) {
        if (!entry.is_object())
            continue;
        const auto id = answer::wholeNumber(entry.value("id", Json()));
        const auto code = entry.find("code");
        // Number 0 and the code "und" are left out of the map, as are entries without a number or
        // a text code.
        if (!id || *id == 0 || code == entry.end() || !code->is_string())
            continue;
        const QString name = toQString(code->get_ref<const std::string&>()).toLower();
        if (name == u"und")
            continue;
        if (!allowed.isEmpty() && !allowed.contains(*id))
            continue;
        // With "en" as 37 and "de" as 32 in the site's list and discussion languages [37], the map
        // is {"en": 37}. Codes are stored in lower case, and a repeated code keeps its last
        // number.
        out[toStd(name)] = *id;
    }
    return out;
}

/// The community lookup words an unreachable instance by its host ("Community lookup: could not reach
/// <host>"); the scene's network is the host.
class CommunityLookupErrors : public StepNamedErrors {
public:
    CommunityLookupErrors()
        : StepNamedErrors(lemmyPublishError)
    { }
    PublishError unreachable(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        return PublishError::of(PublishErrorKind::network,
            scene.place() + QStringLiteral(": could not reach ") + scene.network, true, transportDetails(error));
    }
};

const NetworkErrors& communityLookupErrors()
{
    static const CommunityLookupErrors errors;
    return errors;
}

/// An instance that has no such community answers 404 or "couldnt_find_community", or an answer without one.
bool isMissingCommunity(const std::exception_ptr& error)
{
    static const ErrorTable missing
        = { { .codes = { QStringLiteral("couldnt_find_community") }, .statuses = { 404 } } };
    if (const auto refused = refusalOf(error))
        return missing.match(lemmyErrorCode(refused->response()), refused->response().statusCode) != nullptr;
    // A successful status whose body could not be read as a community counts as missing too.
    return failedWith<JsonReadException>(error);
}

/// What a login refusal's status says when no row of its code does. "no api" holds only for an answer
/// without a code: the server has no Lemmy API there.
const ErrorTable& loginStatuses()
{
    // These messages are markers, not text for the user: lacksLemmyApi and loginError compare
    // against them word for word, so a change here must be made there as well.
    static const ErrorTable table = {
        { .statuses = { 404 }, .kind = PublishErrorKind::unsupported, .message = QStringLiteral("no api") },
        { .statuses = { 401 }, .kind = PublishErrorKind::auth, .message = QStringLiteral("wrong password") },
    };
    return table;
}

bool lacksLemmyApi(const PelmoraResponse& response)
{
    const ErrorRow* row = loginStatuses().match(std::nullopt, response.statusCode);
    // A 404 that carries a Lemmy error code came from a working API, so the code rules it out.
    return row && row->message == u"no api" && !lemmyErrorCode(response);
}

/// What the instance's login refusals mean, by error code: the sentence ("%1" is the host) and the field
/// to fix.
struct LoginRefusal {
    QString code;
    QString message;
    // Left empty when no input of the form would help, as with a pending approval.
    std::optional<QString> field = std::nullopt;
};

const QList<LoginRefusal>& loginRefusals()
{
    static const QList<LoginRefusal> rows = {
        { QStringLiteral("incorrect_login"), QStringLiteral("Wrong username/email or password."),
            QStringLiteral("password") },
        { QStringLiteral("missing_totp_token"),
            QStringLiteral("This account uses two-factor authentication. Enter the current 6-digit code."),
            QStringLiteral("totp") },
        { QStringLiteral("incorrect_totp_token"),
            QStringLiteral("The two-factor code was wrong or expired. Enter the current code."),
            QStringLiteral("totp") },
        { QStringLiteral("email_not_verified"),
            QStringLiteral("Verify your email address first (check your inbox), then connect again.") },
        { QStringLiteral("registration_application_is_pending"),
            QStringLiteral("Your account on %1 is still waiting for approval.") },
        { QStringLiteral("registration_denied"), QStringLiteral("%1 denied your registration.") },
        { QStringLiteral("rate_limit_error"), QStringLiteral("Too many attempts. Wait a few minutes and try again.") },
    };
    return rows;
}

/// The ConnectException of a refused login.
ConnectException loginError(const PelmoraResponse& response, const QString& host, bool piefed)
{
    // Goes from the most to the least exact reading: a known code, then a missing API, then the
    // bare status, then a general sentence. A 401 with "missing_totp_token" therefore asks for the
    // two-factor code instead of blaming the password. An unknown code "foo" with status 400 ends
    // as "refused the login (HTTP 400, foo)".
    const auto code = lemmyErrorCode(response);
    const int status = response.statusCode;
    for (const LoginRefusal& row : loginRefusals())
        if (code == row.code)
            return ConnectException(QString(row.message).replace(QStringLiteral("%1"), host), row.field);
    if (lacksLemmyApi(response)) {
        if (piefed)
            return ConnectException(host
                + QStringLiteral(" runs PieFed, which PELMORA does not support yet. Use the hand-off "
                                 "option or a Lemmy account."));
        return ConnectException(host
            + QStringLiteral(" does not offer the Lemmy API. Mbin, Kbin and PieFed servers are not "
                             "supported yet."));
    }
    if (const ErrorRow* row = loginStatuses().match(std::nullopt, status); row && row->message == u"wrong password")
        return ConnectException(QStringLiteral("Wrong username/email or password."), QStringLiteral("password"));
    const QString codePart = code ? QStringLiteral(", ") + *code : QString();
    return ConnectException(
        host + QStringLiteral(" refused the login (HTTP ") + QString::number(status) + codePart + QStringLiteral(")."));
}

} // namespace

// ---- connect forms ----

QCoro::Task<ConnectResult> LemmyAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    // Both kinds of account start from the parsed instance and an optional community. Hand-off
    // stops after an anonymous lookup and stores no secrets; the other path logs in first and
    // returns the token as secrets.
    const QUrl instance = parseLemmyInstance(input.value(QStringLiteral("instance")));
    const QString host = instance.host();
    const QString authority = authorityOf(instance);
    const QString typedCommunity = input.value(QStringLiteral("community")).trimmed();

    if (tier == PlatformTier::handoff) {
        Json config = Json::object();
        config["instance"] = instanceText(instance);
        config["host"] = host;
        // Without a community no request is made at all for a hand-off.
        if (!typedCommunity.isEmpty()) {
            LemmyApi anonymous(context, instance);
            const Json entries = co_await connectCommunity(anonymous, typedCommunity, context);
            config.update(entries);
        }
        ConnectedAccount account;
        // The id holds the port when there is one, so two instances on the same host get separate
        // accounts, and connecting the same instance again gives the same id.
        account.id = QStringLiteral("lemmy-handoff:") + authority;
        account.platformId = descriptor().id;
        account.tier = PlatformTier::handoff;
        account.displayName = host + QStringLiteral(" (hand-off)");
        account.profileUrl = instanceText(instance);
        account.createdAt = m_clock();
        account.config = config;
        co_return ConnectResult { account, {} };
    }

    const QString username = input.value(QStringLiteral("username")).trimmed();
    // The password goes exactly as typed: spaces at its ends may be part of it.
    const QString password = input.value(QStringLiteral("password"));
    QString totp = input.value(QStringLiteral("totp"));
    // Codes are often pasted with a gap, so "123 456" becomes "123456". The Unicode option makes
    // \s match blanks such as the no-break space as well.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    totp.remove(blanks);
    // Empty fields are refused before anything is sent.
    if (username.isEmpty())
        throw ConnectException(QStringLiteral("Enter your Lemmy username or email"), QStringLiteral("username"));
    if (password.isEmpty())
        throw ConnectException(QStringLiteral("Enter your Lemmy password"), QStringLiteral("password"));

    // Login has no token yet, so it runs on an anonymous client; the calls after it use a client
    // that carries the new token.
    LemmyApi anonymous(context, instance);
    const QString jwt = co_await login(anonymous, username, password, totp, context);
    LemmyApi api(context, instance, jwt);
    const Json site = co_await readSite(api, context);
    Json communityEntries = Json::object();
    // Looked up with the token, because resolveCommunity can ask the instance to fetch an unknown
    // remote community only when signed in.
    if (!typedCommunity.isEmpty())
        communityEntries = co_await connectCommunity(api, typedCommunity, context);

    // Null when readSite failed and gave an empty object; the reads of this person below then find
    // nothing and their fallbacks apply.
    const Json person = objectAt(site, { "my_user", "local_user_view", "person" });
    // The name becomes part of the account id, the handle and the profile address. The instance's
    // own answer comes first and the typed text stands in for it, unless that text holds an "@"
    // and is taken for an email address.
    QString name;
    if (const auto named = answer::nonEmptyText(person, "name"))
        name = *named;
    else if (!username.contains(u'@'))
        name = username;
    else
        throw ConnectException(
            QStringLiteral(
                "Logged in, but the instance did not say who you are. Use your username instead of your email."),
            QStringLiteral("username"));
    const auto siteName = answer::nonEmptyText(objectAt(site, { "site_view", "site" }), "name");
    const Json languages = languagesOf(site);

    Json config = Json::object();
    config["instance"] = instanceText(instance);
    config["host"] = host;
    config["username"] = name;
    config["authMethod"] = "password";
    // Optional facts get a key only when the instance gave them, so a reader of the config must
    // expect any of them to be absent.
    if (const auto id = answer::wholeNumber(answer::field(person, "id")))
        config["personId"] = *id;
    if (siteName)
        config["siteName"] = *siteName;
    if (const auto version = answer::nonEmptyText(site, "version"))
        config["version"] = *version;
    if (!languages.empty())
        config["languages"] = languages;
    config.update(communityEntries);

    // One reading of the clock serves both the creation time and the token's end.
    const DateTime now = m_clock();
    ConnectedAccount account;
    // The id uses the authority and the handle the bare host: "ann" on "localhost:8536" gets the
    // id "lemmy:ann@localhost:8536" and the handle "@ann@localhost".
    account.id = QStringLiteral("lemmy:") + name + u'@' + authority;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName
        = answer::nonEmptyText(person, "display_name").value_or(name) + QStringLiteral(" (") + host + u')';
    account.handle = u'@' + name + u'@' + host;
    account.avatarUrl = answer::nonEmptyText(person, "avatar");
    account.profileUrl = instanceText(instance) + QStringLiteral("/u/") + name;
    account.createdAt = now;
    account.config = config;

    OAuthTokens tokens;
    tokens.accessToken = jwt;
    // Worked out from the token itself, the same way readSignIn does it later, so both agree on
    // when the sign-in ends.
    tokens.expiresAt = jwtSignInEnd(jwt, now);
    tokens.tokenType = QStringLiteral("Bearer");
    co_return ConnectResult { account, tokens.toSecrets() };
}

QCoro::Task<QString> LemmyAdapter::login(
    LemmyApi& api, QString username, QString password, QString totp, AdapterContext& context)
{
    // Returns the token or throws; it has no empty result. The text parameters are taken by value
    // so that they live in the coroutine's frame across its suspensions, while the client and the
    // context are references the caller must keep alive.
    const QString host = api.instance().host();
    context.progress(QStringLiteral("Logging in to ") + host);
    Json answer;
    std::exception_ptr failure;
    try {
        answer = co_await api.login(username, password, totp);
    } catch (...) {
        failure = std::current_exception();
    }
    // An answer that refuses the login is worded from its code and status; failures without an
    // answer go to connectFailure further down.
    if (const std::optional<HttpFailure> refusal = refusalOf(failure)) {
        const PelmoraResponse& refused = refusal->response();
        bool piefed = false;
        // The extra PieFed request is made only when the refusal shows no Lemmy API, since
        // loginError uses the result in that case alone.
        if (lacksLemmyApi(refused)) {
            const QUrl instance = api.instance();
            piefed = co_await isPiefed(instance, context);
        }
        throw loginError(refused, host, piefed);
    }
    if (failure)
        throw connectFailure(failure, plainNetworkErrors(), FailureScene { host }, context.clock()());
    // The instance can accept a login and still give no token. That means the account is not
    // usable yet, and the rest of the answer tells which message fits.
    if (const auto jwt = answer::nonEmptyText(answer, "jwt"))
        co_return *jwt;
    // Compared with a JSON true, so a missing member, null or the text "true" leads to the
    // approval message instead.
    if (answer.value("verify_email_sent", Json()) == Json(true))
        throw ConnectException(
            QStringLiteral("Lemmy sent you a verification email. Confirm your address, then connect again."));
    throw ConnectException(QStringLiteral("Your account on ") + host
        + QStringLiteral(" is waiting for approval. Connect again once it is approved."));
}

QCoro::Task<bool> LemmyAdapter::isPiefed(QUrl instance, AdapterContext& context)
{
    // A fresh client without a token, as this runs after a refused login.
    LemmyApi api(context, std::move(instance));
    co_return co_await api.answersPiefedSite();
}

QCoro::Task<Json> LemmyAdapter::readSite(LemmyApi& api, AdapterContext& context)
{
    // The login has already succeeded here, so a failed read costs details such as the site name,
    // version and languages but does not by itself end the connection.
    context.progress(QStringLiteral("Reading your account"));
    std::exception_ptr failure;
    try {
        const QString path = QStringLiteral("site");
        co_return co_await api.get(path);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled connection must stop, so cancellation is passed on instead of being logged as a
    // failed read.
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    context.log().warn(QStringLiteral("Lemmy /site failed on ") + api.instance().host() + QStringLiteral(": ")
        + lemmyFailureText(failure));
    co_return Json::object();
}

QCoro::Task<Json> LemmyAdapter::connectCommunity(LemmyApi& api, QString typed, AdapterContext& context)
{
    // Gives the config entries for the community, or throws an error tied to the community field.
    // Text that cannot be normalised is refused before any request.
    const auto name = normalizeLemmyCommunity(typed, api.instance().host());
    if (!name)
        throw ConnectException(
            QStringLiteral("\"") + typed + QStringLiteral("\" is not a community. Write it as !name@instance."),
            QStringLiteral("community"));
    Json community;
    std::exception_ptr failure;
    try {
        const QString normalised = *name;
        community = co_await resolveCommunity(api, normalised, context);
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers both an unreachable instance and a community that was not found, so either one points
    // the user at the same input.
    if (failure) {
        const FailureScene scene { api.instance().host(), QStringLiteral("Community lookup") };
        throw connectFailure(failure, communityLookupErrors(), scene, context.clock()(),
            { .field = QStringLiteral("community"), .use = ConnectFieldUse::lookup });
    }
    Json entries = Json::object();
    entries["community"] = *name;
    // A community without a usable number is stored with 0, so code reading this entry has to
    // treat 0 as unknown.
    entries["communityId"] = answer::wholeNumber(community["id"]).value_or(0);
    if (const auto title = answer::nonEmptyText(community, "title"))
        entries["communityTitle"] = *title;
    co_return entries;
}

QCoro::Task<Json> LemmyAdapter::resolveCommunity(LemmyApi& api, QString name, AdapterContext& context)
{
    // Asks the instance for the community it already knows, then, for a remote name with a token,
    // asks it to resolve the name. Only after both come up empty does it report the community as
    // not found.
    const QString host = api.instance().host();
    context.progress(QStringLiteral("Looking up community ") + name);
    std::exception_ptr failure;
    try {
        co_return co_await api.getCommunity(name);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success has already returned from the try block, so failure is set here. Anything other than
    // a missing community, such as an unreachable instance, is reported as it is and the second
    // lookup is skipped.
    if (!isMissingCommunity(failure))
        throw AdapterException(describeFailure(
            failure, communityLookupErrors(), { host, QStringLiteral("Community lookup") }, context.clock()()));

    const bool remote = name.contains(u'@');
    if (remote && api.jwt()) {
        std::optional<Json> found;
        // The closure must stay a named local: a lambda coroutine keeps its captures in the
        // closure object, which has to live until the awaited call ends.
        const auto resolving = [&]() -> QCoro::Task<void> {
            auto call = [&api, name]() { return api.resolveCommunity(name); };
            const FailureScene scene { QStringLiteral("Lemmy"), QStringLiteral("Community lookup") };
            found = co_await funnelled(lemmyErrors(), scene, context.clock(), call);
        };
        const StepFailure failed = co_await bestEffort(resolving);
        // A resolve that found nothing (refused as invalid, or not found) leaves the community unknown.
        static const ErrorTable notFound = { { .statuses = { 404 } } };
        // Failures that are not an AdapterException give no value here and are rethrown, as are
        // those of another kind than validation unless their status is 404.
        const auto decided = failureOf<AdapterException>(failed);
        if (failed
            && (!decided
                || (decided->error().kind != PublishErrorKind::validation
                    && !notFound.match(std::nullopt, decided->error().statusCode))))
            std::rethrow_exception(failed);
        if (found)
            co_return *found;
    }
    const QString shown = remote ? QString(u'!' + name) : QString(u'!' + name + u'@' + host);
    // Opening the community on the website helps only with a remote one; a local name gets just
    // the spelling advice.
    const QString hint
        = remote ? QStringLiteral(", or open it once on the website so your instance learns about it") : QString();
    throw AdapterException(PublishError::of(PublishErrorKind::validation,
        host + QStringLiteral(" cannot find the community ") + shown + QStringLiteral(". Check the spelling") + hint
            + QStringLiteral(".")));
}

// ---- sign-in lifetime ----

std::optional<QString> LemmyAdapter::jwtOf(const SecretMap& secrets)
{
    // The stored token set comes first and a plain "jwt" entry is the fallback. Empty text counts
    // as no token in both, so callers need to test only for a value.
    if (const auto tokens = OAuthTokens::fromSecrets(secrets); tokens && !tokens->accessToken.isEmpty())
        return tokens->accessToken;
    const QString older = secrets.value(QStringLiteral("jwt"));
    if (!older.isEmpty())
        return older;
    return std::nullopt;
}

QCoro::Task<std::optional<SignInServerRead>> LemmyAdapter::readSignIn(
    ConnectedAccount, SecretMap secrets, AdapterContext&)
{
    // Sends no request: the result rests on the end date found in the stored token. Without a
    // token or a readable end there is nothing to report, and the answer is empty.
    const auto jwt = jwtOf(secrets);
    if (!jwt)
        co_return std::nullopt;
    const DateTime now = m_clock();
    const auto end = jwtSignInEnd(*jwt, now);
    if (!end)
        co_return std::nullopt;
    SignInServerRead read;
    read.readAt = now;
    read.expiresAt = end;
    read.isValid = true;
    co_return read;
}

QCoro::Task<void> LemmyAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto jwt = jwtOf(secrets);
    const Json& config = account.config;
    const auto instanceValue = answer::nonEmptyText(config, "instance");
    // Without a token there is no session to end, and without an instance no address to send the
    // logout to.
    if (!jwt || !instanceValue)
        co_return;
    std::exception_ptr failure;
    try {
        // Parsed inside the try block so that a stored address that no longer parses is logged
        // like a failed logout instead of escaping.
        const QUrl instance = parseLemmyInstance(*instanceValue);
        LemmyApi api(context, instance, jwt);
        co_await api.logout();
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged and not rethrown, so an instance that is down does not keep the user from
    // disconnecting. Unlike readSite, this treats cancellation the same way.
    if (failure)
        context.log().warn(QStringLiteral("Lemmy logout failed: ") + lemmyFailureText(failure));
}

} // namespace pelmora
