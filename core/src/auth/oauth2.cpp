#include "auth/oauth2.h"

#include "util/crypto.h"
#include "util/redaction.h"

#include <QUrlQuery>

#include <limits>

namespace pelmora {

namespace {

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

/// A URL's query read as form pairs (a "+" is a blank).
TextPairs queryPairs(const QUrl& url)
{
    return decodeForm(url.query(QUrl::FullyEncoded));
}

std::optional<QString> pairValue(const TextPairs& pairs, const QString& name)
{
    for (const auto& [key, value] : pairs)
        if (key == name)
            return value;
    return std::nullopt;
}

void setPair(TextPairs& pairs, const QString& name, const QString& value)
{
    for (auto& entry : pairs) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    pairs.append({ name, value });
}

QUrl withQuery(QUrl url, const TextPairs& pairs)
{
    url.setQuery(encodeForm(pairs), QUrl::StrictMode);
    return url;
}

std::optional<QString> redacted(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return redactSecrets(*text);
}

std::optional<QString> textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return toQString(it->get<std::string>());
    return toQString(it->dump());
}

} // namespace

PkcePair PkcePair::fromVerifier(const QString& verifier)
{
    return PkcePair { verifier, base64Url(crypto::sha256(verifier.toLatin1())) };
}

PkcePair PkcePair::generate()
{
    return fromVerifier(base64Url(crypto::randomBytes(32)));
}

QString randomState()
{
    return base64Url(crypto::randomBytes(12));
}

OAuthException::OAuthException(
    QString message, std::optional<QString> error, std::optional<QString> description, std::optional<int> statusCode)
    : PelmoraException(redactSecrets(message))
    , m_error(redacted(error))
    , m_description(redacted(description))
    , m_statusCode(statusCode)
{ }

QString OAuthException::toString() const
{
    QString out = u"OAuthException(" + message();
    if (m_error)
        out += u" [" + *m_error + u']';
    if (m_description)
        out += u": " + *m_description;
    return out + u')';
}

bool OAuthException::isGrantRejected() const
{
    static const QStringList refusals { QStringLiteral("invalid_grant"), QStringLiteral("invalid_request"),
        QStringLiteral("invalid_client"), QStringLiteral("unauthorized_client"),
        QStringLiteral("unsupported_grant_type"), QStringLiteral("access_denied") };
    if (m_error && refusals.contains(*m_error))
        return true;
    return m_statusCode == 400 || m_statusCode == 401 || m_statusCode == 403;
}

PublishError OAuthException::toRefreshError(const QString& who) const
{
    const QString detail = m_description ? *m_description : m_error ? *m_error : message();
    PublishError e;
    if (m_statusCode == 429) {
        e.kind = PublishErrorKind::quota;
        e.retryable = true;
        e.message = who + u" is rate limiting sign-in renewals; will retry";
        e.statusCode = 429;
        return e;
    }
    if (isGrantRejected()) {
        e.kind = PublishErrorKind::auth;
        e.retryable = false;
        e.message = who + u" refused to renew the sign-in (" + detail + u"); reconnect the account";
    } else {
        e.kind = PublishErrorKind::network;
        e.retryable = true;
        e.message = who + u" could not renew the sign-in right now (" + detail + u"); will retry";
    }
    e.statusCode = m_statusCode;
    return e;
}

OAuthTokens OAuthTokens::fromTokenResponse(const Json& object, const std::optional<DateTime>& now)
{
    OAuthTokens t;
    t.accessToken = textOf(object, "access_token").value_or(QString());
    t.refreshToken = textOf(object, "refresh_token");
    if (const auto it = object.find("expires_in"); it != object.end()) {
        std::optional<qint64> seconds;
        if (it->is_number_unsigned()) {
            const auto n = it->get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                seconds = static_cast<qint64>(n);
        } else if (it->is_number_integer()) {
            seconds = it->get<qint64>();
        } else if (it->is_string()) {
            bool ok = false;
            const qint64 n = toQString(it->get<std::string>()).toLongLong(&ok);
            if (ok)
                seconds = n;
        }
        // A lifetime beyond a hundred years is no end (as a token's "exp" that far away is none), and
        // could not be reckoned in microseconds.
        constexpr qint64 kHundredYears = 3155760000LL;
        if (seconds && *seconds >= -kHundredYears && *seconds <= kHundredYears)
            t.expiresAt = now.value_or(systemClock()).add(std::chrono::seconds(*seconds));
    }
    t.tokenType = textOf(object, "token_type").value_or(QStringLiteral("Bearer"));
    t.scope = textOf(object, "scope");
    t.raw = object;
    return t;
}

std::optional<OAuthTokens> OAuthTokens::fromSecrets(const SecretMap& secrets)
{
    const QString access = secrets.value(QStringLiteral("access_token"));
    if (access.isEmpty())
        return std::nullopt;
    OAuthTokens t;
    t.accessToken = access;
    if (secrets.contains(QStringLiteral("refresh_token")))
        t.refreshToken = secrets.value(QStringLiteral("refresh_token"));
    if (secrets.contains(QStringLiteral("expires_at")))
        t.expiresAt = DateTime::tryParse(secrets.value(QStringLiteral("expires_at")));
    t.tokenType = secrets.value(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    if (secrets.contains(QStringLiteral("scope")))
        t.scope = secrets.value(QStringLiteral("scope"));
    return t;
}

SecretMap OAuthTokens::toSecrets(const SecretMap& base) const
{
    SecretMap out = base;
    out.insert(QStringLiteral("access_token"), accessToken);
    if (refreshToken)
        out.insert(QStringLiteral("refresh_token"), *refreshToken);
    if (expiresAt)
        out.insert(QStringLiteral("expires_at"), expiresAt->toTimestamp());
    out.insert(QStringLiteral("token_type"), tokenType);
    if (scope)
        out.insert(QStringLiteral("scope"), *scope);
    return out;
}

bool OAuthTokens::isExpired(const DateTime& now, std::chrono::seconds leeway) const
{
    return expiresAt && now.add(leeway).isAfter(*expiresAt);
}

TextPairs OAuthTokens::authorizationHeader() const
{
    return { { QStringLiteral("Authorization"), tokenType + u' ' + accessToken } };
}

QUrl PasteCodeAuthBroker::chooseRedirectUri(bool, bool, const std::optional<QUrl>& fixed)
{
    return fixed ? *fixed : QUrl(outOfBandRedirect);
}

QCoro::Task<QUrl> PasteCodeAuthBroker::authorize(QUrl authorizationUrl, QUrl redirectUri, std::chrono::milliseconds)
{
    auto ask = m_ask;
    const std::optional<QString> answer = co_await ask(authorizationUrl, redirectUri);
    const QString pasted = answer ? answer->trimmed() : QString();
    if (pasted.isEmpty())
        throw AuthCancelled(QStringLiteral("Sign-in was cancelled"));
    const QUrl asUrl(pasted, QUrl::StrictMode);
    if (asUrl.isValid() && !asUrl.scheme().isEmpty() && !queryPairs(asUrl).isEmpty())
        co_return asUrl; // the whole redirect
    // A bare code answers the authorization the person was shown: it carries that authorization's state,
    // so that the state check passes for it (and only for it).
    TextPairs query = queryPairs(redirectUri);
    setPair(query, QStringLiteral("code"), pasted);
    if (const auto state = pairValue(queryPairs(authorizationUrl), QStringLiteral("state")))
        setPair(query, QStringLiteral("state"), *state);
    co_return withQuery(redirectUri, query);
}

AuthorizationRequest OAuth2Client::buildAuthorizationUrl(const QUrl& redirectUri) const
{
    AuthorizationRequest request;
    request.state = randomState();
    if (usePkce)
        request.pkce = PkcePair::generate();
    TextPairs query = queryPairs(authorizationEndpoint);
    setPair(query, QStringLiteral("response_type"), QStringLiteral("code"));
    setPair(query, QStringLiteral("client_id"), clientId);
    setPair(query, QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded));
    if (!scopes.isEmpty())
        setPair(query, QStringLiteral("scope"), scopes.join(scopeSeparator));
    setPair(query, QStringLiteral("state"), request.state);
    if (request.pkce) {
        setPair(query, QStringLiteral("code_challenge"), request.pkce->challenge);
        setPair(query, QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    }
    for (const auto& [name, value] : extraAuthorizationParameters)
        setPair(query, name, value);
    request.url = withQuery(authorizationEndpoint, query);
    return request;
}

bool answersRequest(const std::optional<QString>& returnedState, const AuthorizationRequest& request)
{
    return !request.state.isEmpty() && returnedState && *returnedState == request.state;
}

std::optional<TextPairs> stateCheckedParams(const QUrl& returned, const AuthorizationRequest& request)
{
    TextPairs params = queryPairs(returned);
    if (params.isEmpty() && returned.hasFragment())
        params = decodeForm(returned.fragment(QUrl::FullyEncoded));
    // The state first: an answer of another sign-in (or one a web page made up) says nothing, not even
    // an error of its choosing.
    if (!answersRequest(pairValue(params, QStringLiteral("state")), request))
        return std::nullopt;
    return params;
}

QString OAuth2Client::extractCode(const QUrl& returned, const AuthorizationRequest& request) const
{
    const std::optional<TextPairs> checked = stateCheckedParams(returned, request);
    if (!checked)
        throw OAuthException(QStringLiteral("State mismatch (possible CSRF); try again"));
    const TextPairs& params = *checked;
    if (const auto error = pairValue(params, QStringLiteral("error")))
        throw OAuthException(
            QStringLiteral("Authorization refused"), *error, pairValue(params, QStringLiteral("error_description")));
    const auto code = pairValue(params, QStringLiteral("code"));
    if (!code || code->isEmpty())
        throw OAuthException(QStringLiteral("Redirect carried no authorization code"));
    return *code;
}

QCoro::Task<OAuthTokens> OAuth2Client::authorize(
    std::shared_ptr<PelmoraHttp> http, AuthBroker& broker, QUrl redirectUri) const
{
    const OAuth2Client self = *this;
    const AuthorizationRequest request = self.buildAuthorizationUrl(redirectUri);
    auto asking = broker.authorize(request.url, redirectUri, std::chrono::seconds(300));
    const QUrl returned = co_await std::move(asking);
    const QString code = self.extractCode(returned, request);
    auto exchanging = self.exchangeCode(http, code, redirectUri, request.pkce, systemClock());
    co_return co_await std::move(exchanging);
}

QCoro::Task<OAuthTokens> OAuth2Client::exchangeCode(std::shared_ptr<PelmoraHttp> http, QString code, QUrl redirectUri,
    std::optional<PkcePair> pkce, std::optional<DateTime> now) const
{
    TextPairs form { { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
        { QStringLiteral("code"), code },
        { QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded) } };
    if (pkce)
        form.append({ QStringLiteral("code_verifier"), pkce->verifier });
    form += extraTokenParameters;
    return tokenRequest(std::move(http), std::move(form), now);
}

QCoro::Task<OAuthTokens> OAuth2Client::refresh(
    std::shared_ptr<PelmoraHttp> http, std::optional<DateTime> now, QString refreshToken) const
{
    TextPairs form { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
        { QStringLiteral("refresh_token"), refreshToken } };
    form += extraTokenParameters;
    return tokenRequest(std::move(http), std::move(form), now);
}

QCoro::Task<OAuthTokens> OAuth2Client::tokenRequest(
    std::shared_ptr<PelmoraHttp> http, TextPairs form, std::optional<DateTime> now) const
{
    TextPairs headers { { QStringLiteral("Accept"), QStringLiteral("application/json") } };
    headers += extraTokenHeaders;
    const QString secret = clientSecret.value_or(QString());
    switch (clientAuth) {
    case ClientAuth::body:
        form.append({ QStringLiteral("client_id"), clientId });
        if (!secret.isEmpty())
            form.append({ QStringLiteral("client_secret"), secret });
        break;
    case ClientAuth::basic:
    case ClientAuth::basicAndBodyClientId:
        headers.append({ QStringLiteral("Authorization"),
            u"Basic " + QString::fromLatin1((clientId + u':' + secret).toUtf8().toBase64()) });
        if (clientAuth == ClientAuth::basicAndBodyClientId)
            form.append({ QStringLiteral("client_id"), clientId });
        break;
    }
    SendOptions options;
    options.headers = std::move(headers);
    options.throwOnError = false;
    auto posting = http->postForm(tokenEndpoint, std::move(form), std::move(options));
    const PelmoraResponse response = co_await std::move(posting);
    const Json object = response.jsonMap();
    const bool success = response.statusCode >= 200 && response.statusCode <= 299;
    if (success && object.contains("access_token") && !object["access_token"].is_null())
        co_return OAuthTokens::fromTokenResponse(object, now);
    // A 2xx answer without "access_token" may still carry the other tokens: the body is redacted before
    // it is cut, and the description and error are redacted again when the exception is made.
    auto description = textOf(object, "error_description");
    if (!description)
        description = redactSecrets(response.body()).left(300);
    throw OAuthException(u"Token endpoint returned HTTP " + QString::number(response.statusCode),
        textOf(object, "error"), description, response.statusCode);
}

} // namespace pelmora
