/*
 * Supplies the steps of a browser sign-in as free functions that hold no state between calls. An
 * adapter obtains the broker, settles the redirect address and prepares a client, then hands all
 * three to the code flow, which yields tokens; stored tokens are read back from the secrets
 * separately. Failures while connecting surface as ConnectException, missing stored tokens as
 * AdapterException.
 */
#include "adapters/browser_sign_in.h"

#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"

namespace pelmora {

std::shared_ptr<AuthBroker> browserFor(AdapterContext& context, const QString& unavailable)
{
    auto broker = context.authBroker();
    if (!broker)
        throw ConnectException(unavailable);
    return broker;
}

QUrl httpsRedirect(const QString& typed, const QString& fallback, const QString& refusal)
{
    // The fallback passes through the same strict parsing and checks as a typed address.
    const QUrl redirect(typed.isEmpty() ? fallback : typed, QUrl::StrictMode);
    if (!redirect.isValid() || redirect.scheme() != u"https" || redirect.host().isEmpty())
        throw ConnectException(refusal, QStringLiteral("redirect_uri"));
    return redirect;
}

OAuth2Client signInClient(const SignInPages& pages, QUrl authorize, QUrl token)
{
    OAuth2Client client;
    client.authorizationEndpoint = pages.authorizePage.value_or(std::move(authorize));
    client.tokenEndpoint = pages.tokenEndpoint.value_or(std::move(token));
    return client;
}

OAuth2Client ownAppClient(
    QUrl authorize, QUrl token, QString appId, QString appSecret, QStringList scopes, QString separator)
{
    OAuth2Client client;
    client.authorizationEndpoint = std::move(authorize);
    client.tokenEndpoint = std::move(token);
    client.clientId = std::move(appId);
    client.clientSecret = std::move(appSecret);
    client.scopes = std::move(scopes);
    client.scopeSeparator = std::move(separator);
    client.usePkce = false;
    client.clientAuth = ClientAuth::body;
    return client;
}

// Everything but the context is taken by value and lives in the coroutine's frame; the context is
// a reference and must outlive the task.
QCoro::Task<OAuthTokens> codeSignIn(OAuth2Client oauth, std::shared_ptr<AuthBroker> broker, QUrl redirect,
    SignInRefusalWording refused, AdapterContext& context, Clock clock)
{
    using namespace std::chrono_literals;
    OAuthTokens tokens;
    try {
        // The request is kept until the exchange: the returned address is read against it, and its
        // PKCE data goes out with the code.
        const AuthorizationRequest request = oauth.buildAuthorizationUrl(redirect);
        context.progress(QStringLiteral("Waiting for you to approve PELMORA in the browser"));
        const QUrl returned = co_await broker->authorize(request.url, redirect, 300s);
        const QString code = oauth.extractCode(returned, request);
        // The clock is read after the browser has returned, so up to 300 seconds of waiting do not
        // count towards the tokens' time.
        tokens = co_await oauth.exchangeCode(context.http(), code, redirect, request.pkce, clock());
    } catch (const OAuthException& refusal) {
        // Only OAuthException is reworded; other exceptions leave the task unchanged.
        throw ConnectException(refused(refusal, redirect));
    }
    co_return tokens;
}

OAuthTokens storedTokens(const SecretMap& secrets, const QString& missing)
{
    auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(PublishError::of(PublishErrorKind::auth, missing));
    return std::move(*tokens);
}

} // namespace pelmora
