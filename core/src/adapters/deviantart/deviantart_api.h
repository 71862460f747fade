#pragma once

// What speaks DeviantArt's REST API: the signed-in user, the two steps of a deviation (the file into the
// person's Sta.sh, then the Sta.sh item published), the account's own gallery and Sta.sh for a retry's look,
// token revocation, and how DeviantArt's error answers are worded.

#include "adapters/adapter_context.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "model/poll.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace pelmora {

/// Where DeviantArt lives: its REST API and its website (sign-in, profiles, deviations, the studio) share one
/// host. Tests point both at loopback and the sign-in's pages at a test's authorization server.
struct DeviantArtHosts : SignInPages, ApiAndWeb<"https://www.deviantart.com", "https://www.deviantart.com"> { };

/// The network's web domain, as the sentences for the person name it.
inline constexpr const char* deviantArtSite = "www.deviantart.com";

/// The signed-in user (whoami).
struct DeviantArtUser {
    /// Empty when the answer has none.
    QString username;
    std::optional<QString> userId {};
    std::optional<QString> avatarUrl {};
};

/// A published deviation.
struct DeviantArtDeviation {
    QString deviationId;
    QString url;
};

/// One of the account's deviations as its gallery lists it.
struct DeviantArtListedDeviation {
    QString deviationId;
    QString title;
    std::optional<QString> url {};
    std::optional<DateTime> published {};
};

/// One item of the account's Sta.sh as its delta lists it.
struct DeviantArtStashItem {
    QString itemId;
    QString title;
    std::optional<DateTime> created {};
};

namespace DeviantArtAnswers {

/// The user of a whoami answer: "username" (empty when none), "userid" as text, "usericon".
DeviantArtUser userFrom(const Json& answer);
/// The Sta.sh item id of a submit answer ("itemid" as text); none when it has none.
std::optional<QString> itemIdFrom(const Json& answer);
/// The deviation of a publish answer; none unless it carries both a "url" text and a "deviationid".
std::optional<DeviantArtDeviation> deviationFrom(const Json& answer);
/// The deviations of a gallery page ("results"), each with an id; an answer with no list gives none.
QList<DeviantArtListedDeviation> galleryFrom(const Json& answer);
/// The items of a Sta.sh delta page ("entries") that carry an item id and are not removed.
QList<DeviantArtStashItem> stashFrom(const Json& answer);
/// DeviantArt's own sentence of an error answer: "error_description", else "error", trimmed; none when
/// neither is a text that is not blank.
std::optional<QString> errorText(const Json& answer);
/// The "error_code" of an error answer: a whole number, or a text holding one; none otherwise.
std::optional<std::int64_t> errorCode(const Json& answer);

} // namespace DeviantArtAnswers

/// The REST API of one signed-in DeviantArt account, made per call sequence. Every call sends the bearer
/// token, "Accept: application/json" and the API's minor version.
class DeviantArtApi : public JsonApi {
public:
    DeviantArtApi(AdapterContext& context, DeviantArtHosts hosts, QString accessToken);

    static QUrl authorizationEndpoint(const DeviantArtHosts& hosts);
    static QUrl tokenEndpoint(const DeviantArtHosts& hosts);
    static QUrl revokeEndpoint(const DeviantArtHosts& hosts);
    /// The minor version of the API every call names.
    static const QString minorVersion;

    /// The signed-in user. A refusal throws HttpFailure.
    QCoro::Task<DeviantArtUser> whoami();
    /// Puts one file into the person's Sta.sh with its title, comments, tags and AI flags, and gives the
    /// item's id; none when DeviantArt took the file but named no item. A refusal throws HttpFailure.
    QCoro::Task<std::optional<QString>> submit(UploadBody body, QString mimeType, QString fileName, QString title,
        QString artistComments, QStringList tags, bool aiGenerated, bool noAi);
    /// Publishes a Sta.sh item and gives the deviation; none when DeviantArt took the call but named no
    /// deviation or no address. A refusal throws HttpFailure.
    QCoro::Task<std::optional<DeviantArtDeviation>> publish(TextPairs form);
    /// The newest page of the account's gallery (the deviations it published last).
    QCoro::Task<QList<DeviantArtListedDeviation>> latestDeviations();
    /// The items in the account's Sta.sh, the first page of its delta.
    QCoro::Task<QList<DeviantArtStashItem>> stashItems();
    /// Revokes `token`; the answer is not read and a refusal does not throw.
    QCoro::Task<void> revoke(QString token);

    /// A refusal as a publish error, in the words of `context` ("Posting to DeviantArt"); `publishing` reads
    /// the publish step's own error codes.
    static PublishError mapFailure(
        const HttpFailure& failure, const QString& context, const DateTime& now, bool publishing = false);

private:
    SendOptions options() const;

    DeviantArtHosts m_hosts;
};

/// The publish form of Sta.sh item `itemId`: "itemid", "is_mature", "mature_level" (not for general),
/// "is_ai_generated", "noai".
TextPairs deviantArtPublishForm(const QString& itemId, const ArtworkDetails& artwork);

/// How DeviantArt's failures are worded: a refusal by `mapFailure` as "Posting to DeviantArt", an
/// unreachable DeviantArt as "Could not reach DeviantArt (<reason>)".
const NetworkErrors& deviantArtErrors();

} // namespace pelmora
