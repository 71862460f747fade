// OAuth 2 token endpoint answers: tokens, and refusals with their error and description. Tokens kept in the
// keychain read back as they were made; a refusal makes its sentence, its kind and its renewal error.

#include "support/fuzz_http.h"

#include "auth/oauth2.h"
#include "util/json.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using fuzz::check;

namespace {

const DateTime now = DateTime::utc(2026, 3, 1, 12);

OAuth2Client client(ClientAuth auth)
{
    OAuth2Client c;
    c.authorizationEndpoint = QUrl(u"https://auth.example/oauth/authorize"_s);
    c.tokenEndpoint = QUrl(u"https://auth.example/oauth/token"_s);
    c.clientId = u"client-1"_s;
    c.clientSecret = u"secret-1"_s;
    c.scopes = {u"read"_s, u"write"_s};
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
        const OAuthTokens tokens = refresh ? server.time.run(c.refresh(server.http, now, u"refresh-1"_s))
                                           : server.time.run(c.exchangeCode(server.http, u"code-1"_s,
                                                                            QUrl(u"pelmora://callback"_s),
                                                                            PkcePair::fromVerifier(u"v"_s.repeated(43)), now));
        checkTokens(tokens);
    } catch (const OAuthException& refusal) {
        refusal.toString();
        refusal.isGrantRejected();
        refusal.toRefreshError(u"Your server"_s);
    } catch (const PelmoraException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    exchange(answers, ClientAuth::body, false);
    exchange(answers, ClientAuth::basic, true);
    for (const auto& answer : answers) {
        const PelmoraResponse response = fuzz::responseOf(answer, QUrl(u"https://auth.example/oauth/token"_s));
        const Json object = response.jsonMap();
        checkTokens(OAuthTokens::fromTokenResponse(object, now));
    }
    return 0;
}
