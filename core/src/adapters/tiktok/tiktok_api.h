#pragma once

// TikTok's Content Posting API: the fixed addresses, the one authorised call every request goes through
// (TikTok's answer envelope, "data" beside "error": {"code", "message", "log_id"}, and its error codes),
// the sign-in pieces in which TikTok departs from plain OAuth 2 (a "client_key", a hexadecimal PKCE
// challenge, the secret in the token form, a refresh-token lifetime and an "open_id" in the answer), the
// chunk plan of a video upload, and the wording of refused chunks and failed publishes.

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "auth/oauth2.h"
#include "auth/secret_map.h"
#include "http/pelmora_response.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelmora {

/// Where TikTok lives: the API host (every call, the token endpoint) and the web host (the sign-in page,
/// TikTok Studio, post pages). Tests point both at loopback.
using TikTokHosts = ApiAndWeb<"https://open.tiktokapis.com", "https://www.tiktok.com">;

/// TikTok's endpoints on the given hosts.
struct TikTokEndpoints {
    QUrl authorize;
    QUrl token;
    QUrl revoke;
    QUrl userInfo;
    QUrl creatorInfo;
    QUrl videoInit;
    QUrl inboxVideoInit;
    QUrl contentInit;
    QUrl statusFetch;

    static TikTokEndpoints at(const TikTokHosts& hosts);
};

/// How a video goes up in chunks: the whole file up to 64,000,000 bytes, else chunks of 16 MiB of which the
/// last also carries the remainder.
struct TikTokChunkPlan {
    std::int64_t size = 0;
    std::int64_t chunkSize = 0;
    std::int64_t chunkCount = 0;

    static constexpr std::int64_t singleChunkLimit = 64'000'000;
    static constexpr std::int64_t chunkBytes = 16'777'216;

    /// The first byte of chunk `index` (from 0).
    std::int64_t start(std::int64_t index) const { return chunkSize * index; }
    /// One past the last byte of chunk `index`.
    std::int64_t end(std::int64_t index) const { return index + 1 == chunkCount ? size : chunkSize * (index + 1); }
    /// The "source_info" of a file upload.
    Json toSourceInfo() const;
};

/// The chunk plan of a video of `size` bytes; std::invalid_argument ("empty video") for none.
TikTokChunkPlan planTikTokChunks(std::int64_t size);

/// A text of at most 600 UTF-16 units unchanged, a longer one cut to its first 600 followed by "…".
QString tiktokSnippet(const QString& text);

/// The publish error of TikTok's error `code` on a call named `label`: the codes TikTok documents win over
/// the HTTP status; any other code is `httpError` outside 2xx and a platform error inside.
PublishError mapTikTokError(const QString& code, const QString& label, const std::optional<PublishError>& httpError,
    const QString& message, const QString& snippet, std::optional<std::chrono::milliseconds> retryAfter, int status);

/// The publish error of a chunk TikTok refused (chunk `index` from 0 of `count`).
PublishError chunkUploadError(const PelmoraResponse& response, std::int64_t index, std::int64_t count);

/// The publish error of a publish TikTok reports as failed with `reason`.
PublishError mapFailReason(const QString& reason);

/// SHA-256 of the verifier's ASCII as 64 lower-case hexadecimal digits: TikTok's PKCE challenge (not base64url).
QString tiktokCodeChallenge(const QString& verifier);

/// The authorisation page of TikTok's sign-in at `authorize` for `clientKey`, returning to `redirect`: a
/// fresh state and PKCE pair, with the challenge in hexadecimal.
AuthorizationRequest buildTikTokAuthorizationRequest(const QString& clientKey, const QUrl& redirect, QUrl authorize);

/// The tokens as secrets over `base`, plus "refresh_expires_at" and "open_id" where the answer gives them.
SecretMap tiktokTokensToSecrets(const OAuthTokens& tokens, const SecretMap& base, const DateTime& now);

/// A thin client of TikTok's Content Posting API for one access token during one attempt.
class TikTokApi : public JsonApi {
public:
    TikTokApi(AdapterContext& context, const TikTokHosts& hosts, QString accessToken);

    const TikTokEndpoints& endpoints() const { return m_endpoints; }

    /// One authorised call: "GET", or a JSON POST of `body` (an empty object when none). Gives the answer's
    /// "data" object (empty when it has none); a refusal is an AdapterException worded by `mapTikTokError`.
    /// `makesPost`: a transport failure that may have reached TikTok passes unchanged, for the caller's
    /// journalled create to settle.
    QCoro::Task<Json> call(
        QString method, QUrl url, QString label, std::optional<Json> body = std::nullopt, bool makesPost = false);

    /// Puts one chunk of the video to the upload address TikTok handed out. The address gets the file's
    /// bytes only, never the token; it must be https (a local host in tests). Gives the answer as it came.
    QCoro::Task<PelmoraResponse> putChunk(
        QUrl upload, HttpBodyStream chunk, TextPairs headers, std::int64_t offset, std::int64_t whole);
    /// The same with the chunk's bytes in memory (a video that is no local file).
    QCoro::Task<PelmoraResponse> putChunkBytes(
        QUrl upload, QByteArray chunk, TextPairs headers, std::int64_t offset, std::int64_t whole);

    /// The upload address an init answer named, when it is an address TikTok may be sent file bytes to.
    static std::optional<QUrl> uploadAddress(const QString& text);

    /// The token endpoint: `form` posted with "Accept: application/json"; the tokens at `now`, or an
    /// AdapterException worded as TikTok's sign-in refusal.
    static QCoro::Task<OAuthTokens> tokenRequest(AdapterContext& context, QUrl endpoint, TextPairs form, DateTime now);
    /// Revokes a token; the answer is not read.
    static QCoro::Task<void> revoke(AdapterContext& context, QUrl endpoint, TextPairs form);

private:
    TikTokEndpoints m_endpoints;
};

/// The refusals of TikTok's envelope and of its token endpoint, worded for `funnelled` and the engine.
const NetworkErrors& tiktokErrors();

} // namespace pelmora
