#include "util/redaction.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

struct Case {
    const char* in;
    const char* out;
};

void expectRedacted(const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c) {
        const QString once = redactSecrets(QString::fromUtf8(c->in));
        EXPECT_EQ(once.toStdString(), std::string(c->out)) << c->in;
        EXPECT_EQ(redactSecrets(once), once) << "redacting again changes " << c->in;
    }
}

TEST(RedactSecrets, TakesOutCredentialValuesInEveryForm)
{
    const Case cases[] = {
        // JSON: the value of a credential key, whatever else the object holds.
        { R"({"access_token":"sekrit-1","token_type":"Bearer","expires_in":3600,"scope":"read"})",
            R"({"access_token":"…","token_type":"…","expires_in":3600,"scope":"read"})" },
        { R"({"refresh_token": "r1", "id_token": "x.y.z", "Client_Secret": "s3cr+t"})",
            R"({"refresh_token": "…", "id_token": "…", "Client_Secret": "…"})" },
        { R"({"password": 123456, "session_expired": true, "cookie": null})",
            R"({"password": …, "session_expired": true, "cookie": null})" },
        // A body cut in the middle of a value still loses the value.
        { R"({"error":"bad","access_token":"sekrit-cut-off-)", R"({"error":"bad","access_token":"…)" },
        // Python's repr and JSON inside a JSON string.
        { R"({'api_key': 'AIzaSyA-1234'})", R"({'api_key': '…'})" },
        { R"("{\"refresh_token\":\"r-sekrit\",\"error\":\"x\"}")", R"("{\"refresh_token\":\"…\",\"error\":\"x\"}")" },
        // Forms and pairs, quoted or not; the key's letter case does not matter.
        { "grant_type=refresh_token&refresh_token=r1-sekrit&client_id=pelmora&CLIENT_SECRET=s3cr%2Bt",
            "grant_type=refresh_token&refresh_token=…&client_id=pelmora&CLIENT_SECRET=…" },
        { R"(OAuth oauth_consumer_key="ck", oauth_token="abc123", oauth_signature="xyz%3D")",
            R"(OAuth oauth_consumer_key="…", oauth_token="…", oauth_signature="…")" },
        { "user[password]=hunter2&user[email]=ann@example.org", "user[password]=…&user[email]=ann@example.org" },
        { "key=AIzaSyD-abc123&alt=json", "key=…&alt=json" },
        // Header lines: the whole value of a credential header, the token-like value of another key.
        { "Authorization: Bearer sekrit-token-1\nContent-Type: application/json",
            "Authorization: …\nContent-Type: application/json" },
        { "Set-Cookie: session=abc123; Path=/", "Set-Cookie: …" },
        { "x-api-key: 0123456789abcdef", "x-api-key: …" },
        { "password: hunter2", "password: …" },
        // Authorization schemes and JSON Web Tokens wherever they stand.
        { "request failed: Bearer abcdefghijklmnop1234", "request failed: Bearer …" },
        { "sent Basic cGVsbW9yYTpzM2Ny, got 401", "sent Basic …, got 401" },
        { "id token eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJqb2huIn0.c2lnbmF0dXJl was refused", "id token … was refused" },
    };
    expectRedacted(std::begin(cases), std::end(cases));
}

TEST(RedactSecrets, CutsAddressesToSchemeHostAndSafePath)
{
    const Case cases[] = {
        { "Error transferring https://api.example.com/v1/statuses?access_token=sekrit - server replied: Unauthorized",
            "Error transferring https://api.example.com/v1/statuses?… - server replied: Unauthorized" },
        { "GET https://alice:hunter2@dav.example.org/remote.php/dav#frag",
            "GET https://dav.example.org/remote.php/dav#…" },
        { "https://api.telegram.org/bot123456:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage failed",
            "https://api.telegram.org/…/sendMessage failed" },
        { "(see http://127.0.0.1:8080/cb?code=abc&state=x)", "(see http://127.0.0.1:8080/cb?…)" },
        { "wss://relay.example/ws?auth=1#x", "wss://relay.example/ws?…" },
        // A nested address in a query goes with the query.
        { "https://a.example/login?next=https://b.example/x?token=y done", "https://a.example/login?… done" },
        // Without a scheme: a host followed by a path.
        { "HTTP 404 from discord.com/api/webhooks/1234567890/abcdefghijklmnopqrstuvwxyzABCDEF-123",
            "HTTP 404 from discord.com/api/webhooks/1234567890/…" },
        { "posting to 10.0.0.7:8443/hooks/sekrit-hook-0123456789?x=1", "posting to 10.0.0.7:8443/hooks/…?…" },
    };
    expectRedacted(std::begin(cases), std::end(cases));
}

// What is no credential stays exactly as written: the texts people read and developers diagnose by.
TEST(RedactSecrets, LeavesOrdinaryTextsAlone)
{
    const char* kept[] = {
        "The connection to api.example.com failed.",
        "HttpFailure(500 api.example.com/v1/statuses): <html>oops</html>",
        "HTTP 401 from api.telegram.org/…/sendMessage",
        "Connection refused (OS Error: Connection refused, errno = 111), address = 10.0.0.1, port = 443",
        "OAuthException(Token endpoint returned HTTP 400 [invalid_grant]: Token has been revoked)",
        "code_verifier provided does not match code_challenge",
        "Redirect carried no authorization code",
        "urn:ietf:wg:oauth:2.0:oob",
        R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190,"fbtrace_id":"AbC"}})",
        R"({"error":"invalid_grant","code":"invalid_request","key":"AUTH_FAILED"})",
        "code=invalid_request",
        R"(WWW-Authenticate: Bearer error="invalid_token", Basic realm="api")",
        "Wrong password: try again",
        "Could not read \"quota.json\": it is not a list.",
        "Could not read the journal entry of \"p1\": \"owner\" is not a text.",
        "Sign-in was cancelled",
        "bad uri=(address removed) here",
        "/home/ann/.local/share/pelmora/a-rather-long-folder-name/posts.json",
        "Part 2 of 3 failed: Media upload failed. Parts already posted (110213791027391234, 110213791027391235) stay "
        "live.",
        "The system message was left out because it quoted what was sent.",
        "",
    };
    for (const char* text : kept)
        EXPECT_EQ(redactSecrets(QString::fromUtf8(text)).toStdString(), std::string(text));
}

TEST(RedactSecrets, WeakKeysKeepErrorCodes)
{
    const Case cases[] = {
        { "code=123456", "code=…" },
        { R"({"code":"4/0AbCd-xyz"})", R"({"code":"…"})" },
        { R"({"code":403,"code2":"x"})", R"({"code":403,"code2":"x"})" },
        { R"({"key":"media_ids"})", R"({"key":"media_ids"})" },
    };
    expectRedacted(std::begin(cases), std::end(cases));
}

TEST(RedactPath, SegmentsThatMayBeCredentials)
{
    EXPECT_EQ(redactPath(u"/bot123:abc/sendMessage"), u"/…/sendMessage");
    EXPECT_EQ(redactPath(u"/u/ann@example.org/feed"), u"/u/…/feed");
    EXPECT_EQ(redactPath(u"/bot123%3Aabc/x"), u"/…/x");
    EXPECT_EQ(redactPath(u"/api/v1/abcdefghijklmnopqrs/x"), u"/api/v1/abcdefghijklmnopqrs/x"); // 19 characters
    EXPECT_EQ(redactPath(u"/api/v1/abcdefghijklmnopqrst/x"), u"/api/v1/…/x"); // 20
    EXPECT_EQ(redactPath(u""), u"");
    EXPECT_TRUE(isCredentialKey(u"X-Amz-Security-Token"));
    EXPECT_TRUE(isCredentialKey(u"oauth_verifier"));
    EXPECT_FALSE(isCredentialKey(u"error_description"));
    EXPECT_FALSE(isCredentialKey(u"state"));
}

} // namespace
} // namespace pelmora
