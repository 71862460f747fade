// The contract side of the Bluesky adapter: its descriptor and connect forms (bluesky_family.cpp), connecting
// with an app password to a hosting provider, and keeping the session alive. Publishing is in bluesky_publish.cpp.

#include "adapters/bluesky/bluesky_adapter.h"

#include "adapters/bluesky/bluesky_family.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_adapter.h"
#include "auth/jwt.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "util/exceptions.h"

#include <QRegularExpression>

#include <exception>

namespace pelmora {

const QString BlueskyAdapter::webApp = QStringLiteral("https://bsky.app");
const QString BlueskyAdapter::androidPackage = QStringLiteral("xyz.blueskyweb.app");
const QString BlueskyAdapter::exampleHandle = QStringLiteral("alice.bsky.social");

namespace {

QString cleanHandle(const QString& input)
{
    QString handle = input.trimmed();
    if (handle.startsWith(u'@'))
        handle = handle.mid(1);
    if (handle.startsWith(u"at://"))
        handle = handle.mid(5);
    return handle.contains(u'@') ? handle : handle.toLower();
}

bool acceptedScheme(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && blueskySchemeAllowed(url);
}

QString serviceText(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
}

/// How a refused sign-in reads, first match first. A row of kind auth points at the app password, one of kind
/// validation at the handle. Bluesky says an unknown handle as a 400 with the code InvalidRequest.
const ErrorTable& signInRefusals()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .codes = { QStringLiteral("AuthFactorTokenRequired") },
            .kind = K::auth,
            .message = QStringLiteral("Bluesky asked for an email sign-in code, which means this is your main "
                                      "password. Use an app password instead.") },
        { .codes = { QStringLiteral("AccountTakedown") },
            .message = QStringLiteral("Bluesky has suspended this account; it cannot be used for posting.") },
        { .codes = { QStringLiteral("RateLimitExceeded") },
            .statuses = { 429 },
            .message = QStringLiteral("Too many sign-in attempts. Wait a few minutes and try again.") },
        { .codes = { QStringLiteral("AuthenticationRequired") },
            .statuses = { 401 },
            .kind = K::auth,
            .message
            = QStringLiteral("Bluesky did not accept that handle and app password. Check both and try again.") },
        { .statuses = { 400 },
            .kind = K::validation,
            .message = QStringLiteral("Bluesky could not find that account. Check the handle (e.g. {example})."),
            .mentions = { { QStringLiteral("invalidrequest") } } },
    };
    return table;
}

ConnectException connectError(const HttpFailure& failure, const DateTime& now)
{
    const auto code = xrpcErrorCode(failure.response());
    const ErrorRow* row
        = signInRefusals().match(code, failure.response().statusCode, code.value_or(QString()).toLower());
    if (!row)
        return ConnectException(
            QStringLiteral("Could not sign in to Bluesky: ") + mapBlueskyFailure(failure, now).message);
    const QString sentence = fillIn(row->message, { { u"example", BlueskyAdapter::exampleHandle } });
    if (row->kind == PublishErrorKind::auth)
        return ConnectException(sentence, QStringLiteral("app_password"));
    if (row->kind == PublishErrorKind::validation)
        return ConnectException(sentence, QStringLiteral("identifier"));
    return ConnectException(sentence);
}

/// A refusal of a stored app password's renewal that says the password no longer signs in.
const ErrorTable& revokedPassword()
{
    static const ErrorTable table = { { .statuses = { 401 } } };
    return table;
}

/// Signing in: an answer of the wrong shape is "Unexpected answer from <service>: …".
class SignInErrors final : public NetworkErrors {
public:
    PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        return PublishError::of(PublishErrorKind::platform,
            QStringLiteral("Unexpected answer from ") + scene.place() + QStringLiteral(": ") + exceptionMessage(error));
    }
};

/// What a session call gave: the session, or the failure for the step to word.
struct SessionOutcome {
    std::optional<BlueskySession> session;
    std::exception_ptr failure;
};

QCoro::Task<SessionOutcome> outcomeOf(QCoro::Task<BlueskySession> call)
{
    SessionOutcome out;
    try {
        out.session = co_await std::move(call);
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}

bool isMalformed(const std::exception_ptr& failure)
{
    return failure && classifyFailure(failure) == FailureClass::malformed;
}

/// A session call of a sign-in renewal that failed without a refusal: an answer of the wrong shape is
/// "Unexpected <call> answer: …"; everything else (a time-out, a transport failure, a cancellation) passes
/// on to the renewal, which words those alike for every network.
[[noreturn]] void throwSessionFailure(const std::exception_ptr& failure, const QString& call)
{
    if (isMalformed(failure))
        throw AdapterException(PublishError::of(PublishErrorKind::platform,
            QStringLiteral("Unexpected ") + call + QStringLiteral(" answer: ") + exceptionMessage(failure)));
    std::rethrow_exception(failure);
}

} // namespace

std::optional<QUrl> BlueskyAdapter::serverIn(const ConnectedAccount& account, const QString& key)
{
    const QUrl url(account.configString(key), QUrl::StrictMode);
    if (acceptedScheme(url))
        return url;
    return std::nullopt;
}

BlueskyAdapter::BlueskyAdapter(BlueskyAdapterOptions options)
    : m_options(std::move(options))
{ }

const PlatformDescriptor& BlueskyAdapter::descriptor() const
{
    static const PlatformDescriptor d = blueskyFamily(blueskyDefaultService()).descriptor;
    return d;
}

PhotoFit BlueskyAdapter::photoFit(const ConnectedAccount& account, const PostVariant& variant) const
{
    PhotoFit fit = PlatformAdapter::photoFit(account, variant);
    fit.includesGifs = account.tier == PlatformTier::openApi;
    return fit;
}

QList<ConnectSpec> BlueskyAdapter::connectSpecs() const
{
    return blueskyFamily(m_options.defaultService).connectForms;
}

BlueskyApi BlueskyAdapter::api(AdapterContext& context, QUrl service, std::optional<QString> accessJwt) const
{
    return BlueskyApi(context, std::move(service), std::move(accessJwt), m_options.videoService, m_options.delay);
}

QUrl BlueskyAdapter::parseService(const QString& input) const
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return m_options.defaultService;
    if (!text.contains(u"://"))
        text = QStringLiteral("https://") + text;
    const QUrl url(text, QUrl::StrictMode);
    // Plain http only reaches this machine: an app password never crosses a network unencrypted.
    if (!acceptedScheme(url))
        throw ConnectException(
            QStringLiteral("Hosting provider must be a web address like ") + serviceText(m_options.defaultService),
            QStringLiteral("service"));
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

QUrl BlueskyAdapter::serviceOf(const ConnectedAccount& account) const
{
    if (auto service = serverIn(account, QStringLiteral("service")))
        return *service;
    if (auto pds = serverIn(account, QStringLiteral("pds")))
        return *pds;
    return m_options.defaultService;
}

SecretMap BlueskyAdapter::sessionSecrets(
    const BlueskySession& session, const QString& appPassword, const SecretMap& base)
{
    OAuthTokens tokens;
    tokens.accessToken = session.accessJwt;
    tokens.refreshToken = session.refreshJwt;
    tokens.expiresAt = jwtExpiry(session.accessJwt);
    SecretMap secrets = base;
    // An end the new token does not carry must not survive from the old one.
    secrets.remove(QStringLiteral("expires_at"));
    secrets = tokens.toSecrets(secrets);
    if (!appPassword.isEmpty())
        secrets.insert(QStringLiteral("app_password"), appPassword);
    return secrets;
}

QCoro::Task<ConnectResult> BlueskyAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const DateTime now = context.clock()();
    if (tier == PlatformTier::handoff) {
        const QString handle = cleanHandle(input.value(QStringLiteral("handle")));
        ConnectedAccount account;
        account.platformId = QStringLiteral("bluesky");
        account.tier = PlatformTier::handoff;
        account.id = QStringLiteral("bluesky:handoff:") + (handle.isEmpty() ? QStringLiteral("default") : handle);
        account.displayName = handle.isEmpty() ? QStringLiteral("Bluesky (hand-off)")
                                               : QString(QStringLiteral("@") + handle + QStringLiteral(" (hand-off)"));
        if (!handle.isEmpty()) {
            account.handle = QStringLiteral("@") + handle;
            account.profileUrl = webApp + QStringLiteral("/profile/") + handle;
        }
        account.createdAt = now;
        account.enabled = true;
        co_return ConnectResult { account, {} };
    }
    requireTier(tier, PlatformTier::openApi, QStringLiteral("Bluesky does not support the {tier} tier"));

    const QString identifier = cleanHandle(input.value(QStringLiteral("identifier")));
    if (identifier.isEmpty())
        throw ConnectException(QStringLiteral("Enter your Bluesky handle"), QStringLiteral("identifier"));
    const QString password = input.value(QStringLiteral("app_password")).trimmed();
    if (password.isEmpty())
        throw ConnectException(QStringLiteral("Enter an app password"), QStringLiteral("app_password"));
    static const QRegularExpression appPasswordPattern(
        QStringLiteral("^[a-z0-9]{4}-[a-z0-9]{4}-[a-z0-9]{4}-[a-z0-9]{4}$"), QRegularExpression::CaseInsensitiveOption);
    if (!appPasswordPattern.match(password).hasMatch())
        throw ConnectException(
            QStringLiteral("That does not look like an app password (xxxx-xxxx-xxxx-xxxx). Create one at ") + webApp
                + QStringLiteral(" > Settings > Privacy and security > App passwords; never enter your main password."),
            QStringLiteral("app_password"));
    const QUrl service = parseService(input.value(QStringLiteral("service")));
    context.progress(QStringLiteral("Signing in to Bluesky"));

    auto signingIn = BlueskyApi::createSession(context, service, identifier, password);
    const SessionOutcome made = co_await outcomeOf(std::move(signingIn));
    if (made.failure) {
        // A time-out or a transport failure passes on to the connect flow, which words it for every network.
        const FailureClass kind = classifyFailure(made.failure);
        if (kind != FailureClass::refused && kind != FailureClass::malformed)
            std::rethrow_exception(made.failure);
        throw connectFailure(made.failure, SignInErrors(), FailureScene { serviceText(service) }, context.clock()(),
            { .refused = connectError });
    }
    const std::optional<BlueskySession>& session = made.session;
    if (session->active == false)
        throw ConnectException(QStringLiteral("This Bluesky account is ")
            + session->status.value_or(QStringLiteral("not active")) + QStringLiteral(" and cannot post."));

    // A server named by the DID document is used only when it can be reached safely.
    const QUrl pds = session->pds && acceptedScheme(*session->pds) ? *session->pds : service;
    auto client = api(context, pds, session->accessJwt);
    const Json profile = co_await client.getProfile(session->did);
    const QString name = answer::text(profile, "displayName").value_or(QString()).trimmed();

    ConnectedAccount account;
    account.id = QStringLiteral("bluesky:") + session->did;
    account.platformId = QStringLiteral("bluesky");
    account.tier = PlatformTier::openApi;
    account.displayName = name.isEmpty()
        ? QString(QStringLiteral("@") + session->handle)
        : QString(name + QStringLiteral(" (@") + session->handle + QStringLiteral(")"));
    account.handle = QStringLiteral("@") + session->handle;
    account.avatarUrl = answer::text(profile, "avatar");
    account.profileUrl = webApp + QStringLiteral("/profile/") + session->handle;
    account.createdAt = now;
    account.config = { { "did", session->did }, { "handle", session->handle }, { "pds", serviceText(pds) },
        { "service", serviceText(service) } };
    account.enabled = true;
    co_return ConnectResult { account, sessionSecrets(*session, password) };
}

QCoro::Task<void> BlueskyAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString refresh = secrets.value(QStringLiteral("refresh_token"));
    if (account.tier != PlatformTier::openApi || refresh.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        const QUrl service = serviceOf(account);
        auto client = api(context, service);
        co_await client.deleteSession(service, refresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        context.log().warn(QStringLiteral("Bluesky deleteSession failed"), failure);
}

SignInPolicy BlueskyAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return SignInPolicies::bluesky(account);
}

QCoro::Task<std::optional<SecretMap>> BlueskyAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::openApi)
        co_return std::nullopt;
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (tokens) {
        const auto expiry = tokens->expiresAt ? tokens->expiresAt : jwtExpiry(tokens->accessToken);
        if (!expiry)
            co_return std::nullopt;
        if (!(context.clock()().toUtc() + std::chrono::seconds(300) > *expiry))
            co_return std::nullopt;
    }
    const QUrl service = serviceOf(account);
    const QString refresh = secrets.value(QStringLiteral("refresh_token"));
    if (tokens && !refresh.isEmpty()) {
        context.log().debug(QStringLiteral("Refreshing Bluesky session for ") + account.displayName);
        auto refreshing = BlueskyApi::refreshSession(context, service, refresh);
        const SessionOutcome refreshed = co_await outcomeOf(std::move(refreshing));
        if (refreshed.session)
            co_return sessionSecrets(*refreshed.session, secrets.value(QStringLiteral("app_password")), secrets);
        const auto refusal = refusalOf(refreshed.failure);
        if (!refusal)
            throwSessionFailure(refreshed.failure, QStringLiteral("refreshSession"));
        const PublishError error = mapBlueskyFailure(*refusal, context.clock()());
        // A suspended or deactivated account: signing in again cannot help, and the server may hide why.
        if ((error.kind != PublishErrorKind::auth && error.kind != PublishErrorKind::validation)
            || error.notAllowed == true)
            throw AdapterException(error);
        const QString why
            = xrpcErrorCode(refusal->response()).value_or(QString::number(refusal->response().statusCode));
        context.log().info(
            QStringLiteral("Bluesky refresh token rejected (") + why + QStringLiteral("); signing in again"));
    }
    SecretMap renewed = co_await relogin(account, secrets, service, context);
    co_return renewed;
}

QCoro::Task<SecretMap> BlueskyAdapter::relogin(
    ConnectedAccount account, SecretMap secrets, QUrl service, AdapterContext& context)
{
    QString identifier = account.configString(QStringLiteral("did"));
    if (identifier.isEmpty())
        identifier = account.configString(QStringLiteral("handle"));
    const QString password = secrets.value(QStringLiteral("app_password"));
    if (identifier.isEmpty() || password.isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("Your Bluesky session expired. Reconnect the account.")));
    auto signingIn = BlueskyApi::createSession(context, service, identifier, password);
    const SessionOutcome made = co_await outcomeOf(std::move(signingIn));
    if (made.session)
        co_return sessionSecrets(*made.session, password, secrets);
    const auto refusal = refusalOf(made.failure);
    if (!refusal)
        throwSessionFailure(made.failure, QStringLiteral("createSession"));
    const PublishError error = mapBlueskyFailure(*refusal, context.clock()());
    if (error.notAllowed == true)
        throw AdapterException(error);
    if (!revokedPassword().match(std::nullopt, refusal->response().statusCode) && error.kind != PublishErrorKind::auth)
        throw AdapterException(error);
    PublishError revoked = PublishError::of(PublishErrorKind::auth,
        QStringLiteral(
            "Bluesky no longer accepts the app password (revoked?). Create a new one and reconnect the account."));
    revoked.statusCode = refusal->response().statusCode;
    revoked.raw = refusal->body();
    throw AdapterException(revoked);
}

QCoro::Task<std::optional<SignInServerRead>> BlueskyAdapter::readSignIn(
    ConnectedAccount, SecretMap secrets, AdapterContext& context)
{
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        co_return std::nullopt;
    const auto expiry = jwtExpiry(tokens->accessToken);
    if (!expiry)
        co_return std::nullopt;
    SignInServerRead read;
    read.readAt = context.clock()();
    read.accessExpiresAt = expiry;
    read.isValid = true;
    co_return read;
}

} // namespace pelmora
