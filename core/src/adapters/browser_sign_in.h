#pragma once

// The pieces of a sign-in that every family with one shares: the context's broker, the address the sign-in
// returns to, the client of the person's own app, the code flow itself and the tokens it left in the secrets.

#include "adapters/adapter_context.h"
#include "auth/oauth2.h"
#include "auth/secret_map.h"
#include "util/clock.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace pelmora {

/// Where a browser sign-in's pages are when they are not the network's own (a sign-in server of the tests):
/// the page that asks the person and the endpoint that exchanges the code; none: the network's own.
struct SignInPages {
    std::optional<QUrl> authorizePage {};
    std::optional<QUrl> tokenEndpoint {};
};

/// An OAuth 2 client whose sign-in page is `authorize` and whose token endpoint is `token`, unless `pages` name
/// others (a test's sign-in server); the rest is the caller's.
OAuth2Client signInClient(const SignInPages& pages, QUrl authorize, QUrl token);

/// The context's browser sign-in; a ConnectException saying `unavailable` when it has none.
std::shared_ptr<AuthBroker> browserFor(AdapterContext& context,
    const QString& unavailable = QStringLiteral("Signing in through the browser is not available here"));

/// The address a sign-in returns to: `typed`, or `fallback` when nothing was typed, which must be https://
/// with a host; else a ConnectException saying `refusal`, on the "redirect_uri" field.
QUrl httpsRedirect(const QString& typed, const QString& fallback, const QString& refusal);

/// The OAuth 2 client of a person's own app at a network that takes the app's id and secret in the body
/// and no PKCE, with the scopes joined by `separator`.
OAuth2Client ownAppClient(QUrl authorize, QUrl token, QString appId, QString appSecret, QStringList scopes,
    QString separator = QStringLiteral(" "));

/// How the connect form words what a sign-in server refused, given the address the sign-in returns to.
using SignInRefusalWording = QString (*)(const OAuthException& refusal, const QUrl& redirect);

/// The tokens of a browser sign-in with `oauth` at `redirect`: the page waits five minutes at most for the
/// person ("Waiting for you to approve PELMORA in the browser" meanwhile), and the code of the address it
/// returns to is exchanged at the clock's now. What the sign-in server refuses is a ConnectException saying
/// `refused`.
QCoro::Task<OAuthTokens> codeSignIn(OAuth2Client oauth, std::shared_ptr<AuthBroker> broker, QUrl redirect,
    SignInRefusalWording refused, AdapterContext& context, Clock clock);

/// The OAuth tokens the account's secrets keep; an auth refusal saying `missing` when they keep none.
OAuthTokens storedTokens(const SecretMap& secrets, const QString& missing);

} // namespace pelmora
