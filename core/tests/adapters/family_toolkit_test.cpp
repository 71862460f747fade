/*
 * Checks the small building blocks that platform families share: tier and redirect checks, the
 * OAuth client for a user's own app, stored tokens and their renewal, and helpers for failures,
 * addresses and media. Many tests are tables in which an empty optional marks the opposite
 * outcome, either accepted or refused, and a try block holds the expectation for both. A row thus
 * fails when it throws unexpectedly and also when it should have thrown but did not. The renewal
 * test stops short of the network, so it covers what is decided before a request.
 */
#include "adapters/browser_sign_in.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_adapter.h"
#include "adapters/family_pieces.h"
#include "adapters/json_api.h"
#include "adapters/media_wording.h"
#include "http/http_errors.h"
#include "model/media_attachment.h"
#include "model/publish_result.h"
#include "wait_for.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace pelmora {
namespace {

TEST(FamilyToolkit, RequireTierPassesTheOfferedTierAndWordsEveryOtherInTheFamilysSentence)
{
    struct Row {
        PlatformTier tier;
        const char* sentence;
        std::optional<QString> refusal; // none: accepted
    };
    // The {tier} placeholder is replaced by the tier's display name, so openApi reads "Open API".
    // The rest of the sentence, quotation marks included, belongs to the family and must come
    // through unchanged.
    const Row rows[] = {
        { PlatformTier::byokApi, "X does not support the {tier} tier in PELMORA", std::nullopt },
        { PlatformTier::openApi, "X does not support the {tier} tier in PELMORA",
            QStringLiteral("X does not support the Open API tier in PELMORA") },
        { PlatformTier::webSession, "Facebook does not support the \"{tier}\" tier in PELMORA",
            QStringLiteral("Facebook does not support the \"Web session (experimental)\" tier in PELMORA") },
        { PlatformTier::handoff, "LinkedIn does not support the {tier} tier",
            QStringLiteral("LinkedIn does not support the Hand-off (share sheet) tier") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sentence);
        try {
            // The offered tier is byokApi in each row, so only the first row passes.
            requireTier(row.tier, PlatformTier::byokApi, QString::fromUtf8(row.sentence));
            EXPECT_FALSE(row.refusal);
        } catch (const ConnectException& refused) {
            ASSERT_TRUE(row.refusal);
            EXPECT_EQ(refused.message(), *row.refusal);
            // The refusal points at no form field, unlike the redirect refusal in the next test.
            EXPECT_FALSE(refused.field());
        }
    }
}

TEST(FamilyToolkit, HttpsRedirectTakesTheTypedAddressOrTheFallbackAndRefusesAnythingButHttpsWithAHost)
{
    const QString fallback = QStringLiteral("https://localhost:52771/callback");
    const QString refusal = QStringLiteral("Only https:// redirect URIs");
    struct Row {
        const char* typed;
        std::optional<QString> redirect; // none: refused
    };
    // An empty entry takes the fallback. Refused are plain http, https with an empty host, an
    // address without a scheme, and one that is no valid URL because of the space in its host.
    const Row rows[] = {
        { "", fallback },
        { "https://example.org/back", QStringLiteral("https://example.org/back") },
        { "http://example.org/back", std::nullopt },
        { "https:///no-host", std::nullopt },
        { "example.org/back", std::nullopt },
        { "https://exa mple.org/", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        try {
            const QUrl redirect = httpsRedirect(QString::fromUtf8(row.typed), fallback, refusal);
            ASSERT_TRUE(row.redirect);
            EXPECT_EQ(redirect.toString(), *row.redirect);
        } catch (const ConnectException& refused) {
            EXPECT_FALSE(row.redirect);
            EXPECT_EQ(refused.message(), refusal);
            // Names the form field at fault, so the form can show the message beside it.
            EXPECT_EQ(refused.field(), QStringLiteral("redirect_uri"));
        }
    }
}

TEST(FamilyToolkit, OwnAppClientSendsTheSecretInTheBodyWithoutPkceAndJoinsTheScopes)
{
    // The last two arguments are the scopes and the text that joins them; a comma here, so a and b
    // become "a,b".
    const OAuth2Client client = ownAppClient(QUrl(QStringLiteral("https://example.org/authorize")),
        QUrl(QStringLiteral("https://example.org/token")), QStringLiteral("app"), QStringLiteral("secret"),
        { QStringLiteral("a"), QStringLiteral("b") }, QStringLiteral(","));
    EXPECT_EQ(client.clientSecret, QStringLiteral("secret"));
    EXPECT_EQ(client.clientAuth, ClientAuth::body);
    const AuthorizationRequest request = client.buildAuthorizationUrl(QUrl(QStringLiteral("https://example.org/back")));
    // Without PKCE the request must carry no code_challenge, which is checked on the address as
    // well as on the flag.
    EXPECT_FALSE(request.pkce);
    const QUrlQuery query(request.url);
    // Read fully decoded, because the comma may be percent-encoded in the address.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("a,b"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("app"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("code_challenge")));
}

TEST(FamilyToolkit, StoredTokensRefusesAnAccountWithoutTokensAsASignInToRedo)
{
    const QString missing = QStringLiteral("Threads is not connected; reconnect the account");
    try {
        // An empty map stands for an account whose sign-in was never stored. It must fail as auth,
        // the kind that asks for a new sign-in.
        storedTokens(SecretMap {}, missing);
        FAIL() << "no tokens were stored";
    } catch (const AdapterException& refused) {
        EXPECT_EQ(refused.error().kind, PublishErrorKind::auth);
        EXPECT_EQ(refused.error().message, missing);
    }
    OAuthTokens tokens;
    tokens.accessToken = QStringLiteral("token-1");
    // Goes through toSecrets and back, so writing and reading must agree on the key names.
    EXPECT_EQ(storedTokens(tokens.toSecrets(), missing).accessToken, QStringLiteral("token-1"));
}

/// A renewal as a family declares it, run as far as it goes without the network: what is due, what is refused.
TEST(FamilyToolkit, ADeclaredRenewalAsksTheNetworkOnlyForAnExpiredSignInItCanRenewAndRefusesTheRestInItsWords)
{
    // Both the stored expiry times and the clock given to the renewal come from this instant,
    // which leaves no margin for timing.
    const DateTime now = DateTime::parse(QStringLiteral("2026-03-14T09:26:53Z"));
    FamilySpec family { .descriptor = PlatformDescriptor { .id = QStringLiteral("snap") }, .connectForms = {} };
    // Renewal applies to the listed tier only. An account for which signsInOtherwise holds is
    // exempt, here one with "keys" set to "yes". The texts are the family's own and come back as
    // the refusal messages in the rows.
    family.tokenRefresh = TokenRefresh { .tiers = { PlatformTier::byokApi },
        .signsInOtherwise = [](const ConnectedAccount& a) { return a.configString(QStringLiteral("keys")) == u"yes"; },
        .client =
            [](const ConnectedAccount& a, const SecretMap& secrets) {
                OAuth2Client client;
                client.clientId = a.configString(QStringLiteral("clientId"));
                client.clientSecret = secrets.value(QStringLiteral("client_secret"));
                return client;
            },
        .network = QStringLiteral("Snap"),
        .notSignedIn = QStringLiteral("Snap is not signed in"),
        .ended = QStringLiteral("The Snap sign-in ended"),
        .noClientId = QStringLiteral("This Snap account has no app"),
        .needsSecret = true };
    // The other kind of sign-in, which is never renewed and needs only to be there. One of the two
    // named secrets is enough: the row with just jwt passes.
    FamilySpec lasting { .descriptor = PlatformDescriptor { .id = QStringLiteral("pier") }, .connectForms = {} };
    lasting.lastingSignIn = LastingSignIn { .tier = PlatformTier::openApi,
        .secrets = { QStringLiteral("access_token"), QStringLiteral("jwt") },
        .missing = QStringLiteral("No Pier login stored") };

    // One hour to either side of now, far from any rounding at the moment of expiry.
    const QString past = now.add(-std::chrono::hours(1)).toTimestamp();
    const QString later = now.add(std::chrono::hours(1)).toTimestamp();
    // Complete and expired, so renewal is due. The maps below are copies that differ in one entry,
    // which ties each refusal to that entry.
    const SecretMap expired { { QStringLiteral("access_token"), QStringLiteral("a") },
        { QStringLiteral("refresh_token"), QStringLiteral("r") }, { QStringLiteral("expires_at"), past },
        { QStringLiteral("client_secret"), QStringLiteral("s") } };
    struct Row {
        const char* what;
        const FamilySpec* family;
        PlatformTier tier;
        Json config;
        SecretMap secrets;
        std::optional<QString> refusal; // none: nothing renewed, nothing asked
    };
    const Json app = { { "clientId", "c" } };
    SecretMap unexpired = expired;
    unexpired.insert(QStringLiteral("expires_at"), later);
    SecretMap noRefresh = expired;
    noRefresh.remove(QStringLiteral("refresh_token"));
    SecretMap noSecret = expired;
    noSecret.remove(QStringLiteral("client_secret"));
    // The rows also fix an order. The tier and the exemption come before the tokens, since those
    // rows hold no secrets and still pass. A missing client id and a missing secret give the same
    // message. The one combination left out is a complete expired sign-in, as it would have to ask
    // the network.
    const Row rows[] = {
        { "another tier", &family, PlatformTier::handoff, app, {}, std::nullopt },
        { "keys that do not expire", &family, PlatformTier::byokApi, { { "keys", "yes" } }, {}, std::nullopt },
        { "no tokens", &family, PlatformTier::byokApi, app, {}, QStringLiteral("Snap is not signed in") },
        { "not expired", &family, PlatformTier::byokApi, app, unexpired, std::nullopt },
        { "no refresh token", &family, PlatformTier::byokApi, app, noRefresh,
            QStringLiteral("The Snap sign-in ended") },
        { "no client id", &family, PlatformTier::byokApi, Json::object(), expired,
            QStringLiteral("This Snap account has no app") },
        { "no secret", &family, PlatformTier::byokApi, app, noSecret, QStringLiteral("This Snap account has no app") },
        { "a lasting login", &lasting, PlatformTier::openApi, {}, { { QStringLiteral("jwt"), QStringLiteral("j") } },
            std::nullopt },
        { "no lasting login", &lasting, PlatformTier::openApi, {}, {}, QStringLiteral("No Pier login stored") },
        { "a lasting login's other tier", &lasting, PlatformTier::handoff, {}, {}, std::nullopt },
    };
    // Built from null pointers, which works because no row gets as far as a request. A new row
    // that does needs a real context.
    AdapterContext context(nullptr, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConnectedAccount account;
        account.tier = row.tier;
        account.config = row.config;
        try {
            // The clock is handed over as a function that returns the fixed now.
            auto renewing = renewAsDeclared(*row.family, account, row.secrets, context, [now] { return now; });
            // Runs the task to its end; an exception thrown inside it arrives here and goes to the
            // handler below. An empty result means that nothing was renewed.
            EXPECT_EQ(testing::waitForTask(std::move(renewing)), std::nullopt);
            EXPECT_EQ(row.refusal, std::nullopt);
        } catch (const AdapterException& refused) {
            EXPECT_EQ(refused.error().kind, PublishErrorKind::auth);
            // Wrapped in an optional so that it compares with the row directly: a refusal in a row
            // that expects none fails here.
            EXPECT_EQ(std::optional(refused.error().message), row.refusal);
        }
    }
}

TEST(FamilyToolkit, AttachmentsAreNamedByFileNameElseIdAndByKind)
{
    struct Row {
        const char* mimeType;
        std::optional<QString> fileName;
        const char* name;
        const char* noun;
    };
    // An empty file name counts as none and gives the id, but spaces around a name are kept: "
    // notes.pdf " stays as it is. The noun for a type that is neither video nor audio is "image",
    // even for a PDF.
    const Row rows[] = {
        { "image/jpeg", QStringLiteral("beach.jpg"), "beach.jpg", "image" },
        { "video/mp4", std::nullopt, "m1", "video" },
        { "audio/mpeg", QStringLiteral(""), "m1", "sound file" },
        { "application/pdf", QStringLiteral(" notes.pdf "), " notes.pdf ", "image" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mimeType);
        MediaAttachment media;
        media.id = QStringLiteral("m1");
        media.mimeType = QString::fromUtf8(row.mimeType);
        media.fileName = row.fileName;
        EXPECT_EQ(mediaName(media), QString::fromUtf8(row.name));
        EXPECT_EQ(mediaNoun(media), QString::fromUtf8(row.noun));
    }
}

TEST(FamilyToolkit, FailureOfCopiesAFailureOfTheAskedTypeOrADerivedOneAndNothingElse)
{
    // A derived type with nothing added, needed to show that a handler for the base also finds it.
    class Refusal : public HttpFailure {
    public:
        using HttpFailure::HttpFailure;
    };
    const PelmoraResponse answer { 429, {}, {}, {} };
    // The result is a copy of the exception, and the status 429 read through it shows that the
    // answer came along.
    EXPECT_EQ(failureOf<HttpFailure>(std::make_exception_ptr(HttpFailure(answer)))->response().statusCode, 429);
    EXPECT_EQ(failureOf<HttpFailure>(std::make_exception_ptr(Refusal(answer)))->response().statusCode, 429);
    // The reverse does not hold: a plain HttpFailure is no Refusal, and an unrelated exception
    // gives an empty result too.
    EXPECT_FALSE(failureOf<Refusal>(std::make_exception_ptr(HttpFailure(answer))));
    EXPECT_FALSE(failureOf<HttpFailure>(std::make_exception_ptr(std::logic_error("bug"))));
    // Rethrowing a null exception_ptr is undefined behaviour, so this case has to be caught before
    // any rethrow.
    EXPECT_FALSE(failureOf<HttpFailure>(std::exception_ptr {}));
}

TEST(FamilyToolkit, AnsweredGivesTheValueOrAPlatformFailureInTheFamilysWords)
{
    EXPECT_EQ(answered(std::optional<QString>(QStringLiteral("17")), QStringLiteral("no id")), QStringLiteral("17"));
    try {
        // An answer without the expected member is the platform's failure and not marked for
        // retry, so the same call is not repeated on its account.
        answered(std::optional<QString> {}, QStringLiteral("X returned no id"));
        FAIL() << "a missing member must fail";
    } catch (const AdapterException& failure) {
        EXPECT_EQ(failure.error().kind, PublishErrorKind::platform);
        EXPECT_EQ(failure.error().message, QStringLiteral("X returned no id"));
        EXPECT_FALSE(failure.error().retryable);
    }
}

TEST(FamilyToolkit, EndpointAtDropsTheBasesQueryAndFragmentAndEncodesTheQueryGiven)
{
    struct Row {
        const char* base;
        const char* path;
        TextPairs query;
        const char* address;
    };
    // The path given replaces the base's own: /old, its query and its fragment all disappear. In
    // the last row "a b&c" becomes a+b%26c; an ampersand left as it was would end the value and
    // start another parameter.
    const Row rows[] = {
        { "https://graph.example.net", "/v1.0/me", {}, "https://graph.example.net/v1.0/me" },
        { "https://graph.example.net/old?x=1#top", "/v1.0/me", {}, "https://graph.example.net/v1.0/me" },
        { "http://127.0.0.1:8080", "/access_token", { { QStringLiteral("code"), QStringLiteral("a b&c") } },
            "http://127.0.0.1:8080/access_token?code=a+b%26c" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        // Printed fully encoded, since the default form could hide the very encoding under test.
        EXPECT_EQ(endpointAt(QUrl(QString::fromUtf8(row.base)), QString::fromUtf8(row.path), row.query)
                      .toString(QUrl::FullyEncoded),
            QString::fromUtf8(row.address));
    }
}

TEST(FamilyToolkit, VideosAndImagesKeepThePostsOrderAndLeaveOtherFilesOut)
{
    MediaList media;
    // Two kinds interleaved with a sound file, so that a wrong order or a file in the wrong list
    // shows.
    for (const char* type : { "image/png", "video/mp4", "audio/mpeg", "image/gif", "video/quicktime" }) {
        MediaAttachment m;
        // The id is the position, taken before the item is appended: 0 for the PNG up to 4 for the
        // QuickTime file.
        m.id = QString::number(media.size());
        m.mimeType = QString::fromUtf8(type);
        media << m;
    }
    const auto [videos, images] = family_pieces::videosAndImages(media);
    QStringList videoIds, imageIds;
    for (const MediaAttachment& m : videos)
        videoIds << m.id;
    for (const MediaAttachment& m : images)
        imageIds << m.id;
    // Videos stand at 1 and 4, images at 0 and 3; the sound file, 2, must be in neither list.
    EXPECT_EQ(videoIds, (QStringList { QStringLiteral("1"), QStringLiteral("4") }));
    EXPECT_EQ(imageIds, (QStringList { QStringLiteral("0"), QStringLiteral("3") }));
}

} // namespace
} // namespace pelmora
