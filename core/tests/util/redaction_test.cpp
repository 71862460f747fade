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

// The secrets this code keeps and sends itself: the Nostr keychain entry, Misskey's token key, Nostr
// private keys and 256-bit hex keys wherever they stand.
TEST(RedactSecrets, TakesOutTheSecretsOfThisCodesOwnNetworks)
{
    const Case cases[] = {
        // The Nostr keychain entry, and a private key under other spellings of the name.
        { R"({"privateKey":"67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"})",
            R"({"privateKey":"…"})" },
        { R"({"PrivateKey": "k1", "nostrPrivateKeyHex": "k2", "nsec": "k3"})",
            R"({"PrivateKey": "…", "nostrPrivateKeyHex": "…", "nsec": "…"})" },
        { "privateKey=k-1&relays=wss%3A%2F%2Fr", "privateKey=…&relays=wss%3A%2F%2Fr" },
        // Misskey's "i": in JSON whatever its length, as a pair when token-long.
        { R"({"i":"m7TfS8a4xQ2ZoRkzYxlJmTQ9wU6q8mNn","limit":10,"untilId":"9kx2"})",
            R"({"i":"…","limit":10,"untilId":"9kx2"})" },
        { R"({'i': 'abc'})", R"({'i': '…'})" },
        { R"("{\"i\":\"m7TfS8a4xQ2ZoRkz\",\"text\":\"hi\"}")", R"("{\"i\":\"…\",\"text\":\"hi\"}")" },
        { "i=m7TfS8a4xQ2ZoRkz&limit=10", "i=…&limit=10" },
        { "POST /api/notes/create i=m7TfS8a4xQ2ZoRkzYxlJmTQ9wU6q8mNn refused", "POST /api/notes/create i=… refused" },
        // NIP-19 private keys, in either case, whole or cut short; NIP-49's encrypted form.
        { "the key nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5 was refused",
            "the key nsec1… was refused" },
        { "NSEC1VL029MGPSPEDVA04G90VLTKH6FVH240ZQTV9K0T9AF8935KE9LAQSNLFE5", "NSEC1…" },
        { R"(["nsec1vl029mgpspedva04g9)", R"(["nsec1…)" },
        { "ncryptsec1qgg9947rlpvqu76pj5ecreduf9jxhselq2nae2kghhvd5g7dgjtcxfqtd67p9m0w57lspw8gsq6yphnm8623nsl8xn9j4jdzz8"
          "4zm3frztj3z7s35vpzmqf6ksu8r89qk5z2zxfmu5gv8th8wclt0h4p",
            "ncryptsec1…" },
        // A NIP-98 authorisation (a signed event, base64) that a media server echoes.
        { "refused Nostr eyJpZCI6ImIxYTY0OWViZTgiLCJraW5kIjoyNzIzNX0= for the upload",
            "refused Nostr … for the upload" },
        // Exactly 64 hex digits: a private key, and with it an event id or public key in hex.
        { "signing with 67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa failed",
            "signing with … failed" },
        { "67DEA2ED018072D675F5415ECFAED7D2597555E202D85B3D65EA4E58D2D92FFA", "…" },
        { "key 0x67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa,", "key 0x…," },
        { "account nostr-7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e: cancelled",
            "account nostr-…: cancelled" },
        { R"(["OK","b1a649ebe8b435ec71d3784793f3bbf4b93e64e17568a741aecd4c7ddeafce30",false,"blocked"])",
            R"(["OK","…",false,"blocked"])" },
        // Catbox's account hash, as the upload form sends it.
        { "reqtype=fileupload&userhash=1a2b3c4d5e6f7a8b9c0d1e2f3&fileToUpload=x",
            "reqtype=fileupload&userhash=…&fileToUpload=x" },
        { R"({"userhash": "1a2b3c4d5e6f"})", R"({"userhash": "…"})" },
        // A Telegram bot token standing alone, as a person pastes it or an error quotes it.
        { "the token 123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw1 was refused", "the token … was refused" },
        { "7012345678:AAF-Zq_x8yN2mB4vC6dE0fG1hI3jK5lM7nO", "…" },
        // Matrix access and refresh tokens as Synapse makes them.
        { "M_UNKNOWN_TOKEN for syt_YWxpY2U_HlrmsyTqbAqbDNDGkBgB_0vGzRq", "M_UNKNOWN_TOKEN for syt_…" },
        { "renewing with syr_YWxpY2U_qZkXbJrXyVPIgFZFUSKL_1ksF6U failed", "renewing with syr_… failed" },
        // A Discord bot token.
        { "bot MTA4NzY1NDMyMTAxMjM0NTY3OA.GhJkLm.aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789ab refused", "bot … refused" },
        // An AWS secret access key in a sentence.
        { "my S3 secret is wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY, use it", "my S3 secret is …, use it" },
        // Google's access and refresh tokens and its client secret, as an error or a pasted line quotes them.
        { "Google refused ya29.a0AfB_byC3xQ-9kLmN0pQrStUvWxYz.AbCd.", "Google refused ya29.…." },
        { "refresh with 1//0gLm3xQ9kZ-aBcDeFgHiJkLmNoPqRsT_uVwXyZ012 refused", "refresh with 1//… refused" },
        { "client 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 is not allowed", "client GOCSPX-… is not allowed" },
        // TikTok's tokens, with the "!" and the region suffix they carry.
        { "the sign-in act.1d1021d2aee3d41fee2d2add43456badMFZnrhFhfWotu3Ecuiuka27L56lr!2342.va expired",
            "the sign-in act.… expired" },
        { "rft.9f8e7d6c5b4a39281706f5e4d3c2b1a0ZyXwVuTsRqPoNmLkJiHgFeDcBa!6047.va", "rft.…" },
        // Pinterest's access and refresh tokens.
        { "Pinterest said pina_AMAWJTIWAAQEAAAAAGCvQ3Hs8Xp1kUmaJZDI7mQ is gone", "Pinterest said pina_… is gone" },
        { "renewed pinr_AQAHLZGWABCDEAAAAAGCvQ3Hs8Xp1kUmaJZDI7mQ", "renewed pinr_…" },
        // A WordPress application password as the site shows it, alone or with a word beside it.
        { "password Ab3d EfG7 1kLm nO9q RsT2 uVw4 for ann", "password … for ann" },
        { "xR7k mWqP 2Lzt 9vBn QsJa h4Ye", "…" },
        { "with pY4t Kd8m qLs2 9NwE rT5u Bx1o", "…" },
    };
    expectRedacted(std::begin(cases), std::end(cases));
}

// What redacting once took out can bring out more: a second pass must find nothing left.
TEST(RedactSecrets, RedactingAgainChangesNothing)
{
    const Case cases[] = {
        // A key's value taken out leaves a scheme and its credential.
        { "Bearer abcdefghijtoken=x236", "Bearer …" },
        { "Baze b Basic dXNlAuthorization=h)uth.zz/", "Baze b Basic …)uth.zz/" },
        { "Basic dXNxIn1h_token=r1&code=abc cookie:1', 'api_key': 'k'}", "Basic …&code=abc cookie:…" },
        // A value taken out no longer holds off the key after it.
        { "{'client_secret': 2222222222222222222222Authorization: Bearer sekrit-token-1",
            "{'client_secret': …Authorization: …" },
        // A cut that takes a closing quote with it: the quoted value before it then runs to a later quote.
        { R"(passwd:" Bearer:'"s3cr+t'0 and "this" stays)", R"(passwd:"…"this" stays)" },
        { R"(AAuthorization:" Bearer:'"x+yyy'0)", R"(AAuthorization:"…'0)" },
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
        // The sentence's colon after an address stays, and does not make its last segment a credential.
        { "HTTP 500 from 127.0.0.1/upload/video/2: Internal Server Error",
            "HTTP 500 from 127.0.0.1/upload/video/2: Internal Server Error" },
        { "HTTP 401 from https://api.telegram.org/bot123456:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw: Unauthorized",
            "HTTP 401 from https://api.telegram.org/…: Unauthorized" },
        { "see https://a.example/x/user:pass. Then", "see https://a.example/x/…. Then" },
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
        // Nostr's public names, the key sentences of the connect form, hex that is not 64 digits long.
        "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6",
        "The first 2 parts are already live at "
        "https://njump.me/note1fntxtkcy9pjwucqwa9mddn7v03wwwsu9j330jj350nvhpky2tuaspk6nqc",
        "Paste your private key (nsec1... or 64 hex characters).",
        "That is your public key (npub). PELMORA needs the private key, which starts with \"nsec1\".",
        "nostr:npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6 wrote",
        "Nostr npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6 has no relays",
        "Nostr notes link to media by URL, so the files must be uploaded somewhere first.",
        "Change the NIP-96 media server of this Nostr account.",
        "wss://relay.example accepted b1a649eb",
        "sha1 3b2c0ffee5d1a6f4e9b87c65d4e3f2a1b0c9d8e7, digest "
        "3b2c0ffee5d1a6f4e9b87c65d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e",
        "3b2c0ffee5d1a6f4e9b87c65d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f",
        // "i" in sentences, loops, counts and hosts.
        "i: see the guide",
        "for i=0 to 9, i = 3, if (i==1) and multi=on&wiki=x",
        R"({"i": 3, "ids": ["a"], "id": "9kx2"})",
        "https://i.nostr.build/abc.png failed to load",
        // Forty hex digits (a SHA-1 digest), an S3 access key id, a time of day and Matrix's room names.
        "ETag 3b2c0ffee5d1a6f4e9b87c65d4e3f2a1b0c9d8e7 did not match",
        "AKIAIOSFODNN7EXAMPLE was refused: SignatureDoesNotMatch",
        "at 10:15:30 the system_admin said so",
        "#general:matrix.org and !abcdef:example.org",
        "Uploaded to nostr.build; relay.damus.io refused it",
        // Words that open like the new token prefixes, and six short words or numbers in a row.
        "react.js and contract.pdf, act.now or act.2 and GOCSPX-short, pina_x",
        "see https://1//example and 1//short",
        "From 2024 with love from Anna",
        "Dear John your post went live",
        "CODE 1234 WILL SEND SOON THEN",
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
    // Public NIP-19 names stay however long; a private key goes.
    EXPECT_EQ(redactPath(u"/note1fntxtkcy9pjwucqwa9mddn7v03wwwsu9j330jj350nvhpky2tuaspk6nqc"),
        u"/note1fntxtkcy9pjwucqwa9mddn7v03wwwsu9j330jj350nvhpky2tuaspk6nqc");
    EXPECT_EQ(redactPath(u"/p/npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6"),
        u"/p/npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6");
    EXPECT_EQ(redactPath(u"/nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5/x"), u"/…/x");
    EXPECT_EQ(redactPath(u"/note1-not-bech32-at-all-but-long"), u"/…");
    EXPECT_TRUE(isCredentialKey(u"X-Amz-Security-Token"));
    EXPECT_TRUE(isCredentialKey(u"oauth_verifier"));
    EXPECT_FALSE(isCredentialKey(u"error_description"));
    EXPECT_FALSE(isCredentialKey(u"state"));
    EXPECT_TRUE(isCredentialKey(u"privateKey"));
    EXPECT_TRUE(isCredentialKey(u"i"));
    EXPECT_FALSE(isCredentialKey(u"id"));
    EXPECT_FALSE(isCredentialKey(u"pubkey"));
}

TEST(WithoutKnownSecrets, TakesOutTheAccountsOwnValuesLongestFirst)
{
    const QStringList known { QStringLiteral("pass"), QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh-ijkl") };
    // The longer value first, so no tail of it is left; a value under eight characters stays, as words do.
    EXPECT_EQ(withoutKnownSecrets(QStringLiteral("sent abcdefgh-ijkl and abcdefgh, pass"), known),
        QStringLiteral("sent … and …, pass"));
    EXPECT_EQ(withoutKnownSecrets(QStringLiteral("nothing here"), known), QStringLiteral("nothing here"));
    EXPECT_EQ(withoutKnownSecrets(QStringLiteral("abcdefgh"), {}), QStringLiteral("abcdefgh"));
}

} // namespace
} // namespace pelmora
