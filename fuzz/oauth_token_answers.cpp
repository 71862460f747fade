// OAuth 2 token endpoint answers: tokens, and refusals with their error and description. Tokens kept in the
// keychain read back as they were made; a refusal makes its sentence, its kind and its renewal error.

#include "support/fuzz_http.h"

#include "auth/oauth2.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const DateTime now = DateTime::utc(2026, 3, 1, 12);

OAuth2Client client(ClientAuth auth)
{
    OAuth2Client c;
    c.authorizationEndpoint = QUrl(QStringLiteral("https://auth.example/oauth/authorize"));
    c.tokenEndpoint = QUrl(QStringLiteral("https://auth.example/oauth/token"));
    c.clientId = QStringLiteral("client-1");
    c.clientSecret = QStringLiteral("secret-1");
    c.scopes = { QStringLiteral("read"), QStringLiteral("write") };
    c.clientAuth = auth;
    return c;
}

void checkTokens(const OAuthTokens& tokens)
{
    const auto again = OAuthTokens::fromSecrets(tokens.toSecrets());
    if (tokens.accessToken.isEmpty()) {
        check(!again, "tokens without an access token are not read back");
        return;
    }
    check(again.has_value(), "tokens with an access token read back from the keychain");
    check(again->accessToken == tokens.accessToken, "the access token reads back");
    check(again->refreshToken == tokens.refreshToken, "the refresh token reads back");
    check(again->expiresAt == tokens.expiresAt, "the end of the tokens reads back",
        tokens.expiresAt ? tokens.expiresAt->toTimestamp() : QString());
    check(again->tokenType == tokens.tokenType, "the token type reads back");
    check(again->scope == tokens.scope, "the scope reads back");
    tokens.isExpired(now);
    tokens.authorizationHeader();
}

void exchange(const QList<testing::ScriptedTransport::Step>& answers, ClientAuth auth, bool refresh)
{
    fuzz::ScriptedServer server(answers);
    const OAuth2Client c = client(auth);
    try {
        const OAuthTokens tokens = refresh ? server.time.run(c.refresh(server.http, now, QStringLiteral("refresh-1")))
                                           : server.time.run(c.exchangeCode(server.http, QStringLiteral("code-1"),
                                               QUrl(QStringLiteral("pelmora://callback")),
                                               PkcePair::fromVerifier(QStringLiteral("v").repeated(43)), now));
        checkTokens(tokens);
    } catch (const OAuthException& refusal) {
        refusal.toString();
        refusal.isGrantRejected();
        refusal.toRefreshError(QStringLiteral("Your server"));
    } catch (const PelmoraException&) { }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    exchange(answers, ClientAuth::body, false);
    exchange(answers, ClientAuth::basic, true);
    for (const auto& answer : answers) {
        const PelmoraResponse response
            = fuzz::responseOf(answer, QUrl(QStringLiteral("https://auth.example/oauth/token")));
        const Json object = response.jsonMap();
        checkTokens(OAuthTokens::fromTokenResponse(object, now));
    }
    return 0;
}
