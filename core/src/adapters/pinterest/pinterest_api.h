#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/media_attachment.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

namespace pelmora {

/// Where Pinterest lives: the production API, the API Sandbox, the website (sign-in page, Pin pages, the
/// Pin creation tool) and the developer site named in the help texts. Tests point the first three at
/// loopback.
struct PinterestHosts : ApiAndWeb<"https://api.pinterest.com", "https://www.pinterest.com"> {
    QUrl sandbox = QUrl(QStringLiteral("https://api-sandbox.pinterest.com"));
    QString developerSite = QStringLiteral("developers.pinterest.com");
};

/// One of the person's boards.
struct PinterestBoard {
    QString id;
    /// The board's id when the answer names none.
    QString name;
};

/// The signed-in user, as "user_account" describes it.
struct PinterestUser {
    QString username;
    std::optional<QString> id {};
    std::optional<QString> accountType {};
    std::optional<QString> profileImage {};
    std::optional<QString> businessName {};
};

/// One Pin of a board listing, reduced to what a lookup compares.
struct PinterestPin {
    QString id;
    std::optional<DateTime> createdAt {};
    QString title {};
    QString description {};
    QString link {};
};

/// One page of a board's Pins.
struct PinterestPinPage {
    QList<PinterestPin> pins;
    std::optional<QString> bookmark {};
};

/// A registered video upload: the media id and where the file goes, with the form fields that authorise it.
struct PinterestUploadSlot {
    QString mediaId;
    QUrl uploadUrl;
    TextPairs parameters;
};

/// The thin client of Pinterest's REST API (v5) for one connect or one publish attempt, in the production
/// environment or in the API Sandbox. Error answers of the API calls are the HTTP client's HttpFailure,
/// worded by `mapFailure`; answers that lack what they must hold are AdapterExceptions.
class PinterestApi : public JsonApi {
public:
    static constexpr std::chrono::seconds defaultPollInterval { 5 };
    static constexpr int defaultMaxPolls = 60;

    PinterestApi(AdapterContext& context, const PinterestHosts& hosts, QString accessToken, bool sandbox,
        std::chrono::milliseconds pollInterval = defaultPollInterval, int maxPolls = defaultMaxPolls, Delay delay = {});

    bool sandbox() const { return m_sandbox; }

    static QUrl baseFor(const PinterestHosts& hosts, bool sandbox);
    static QUrl tokenEndpointFor(const PinterestHosts& hosts, bool sandbox);
    static QUrl authorizationEndpoint(const PinterestHosts& hosts);
    /// The Pin's public page: "<website>/pin/<id>/".
    static QString pinUrl(const PinterestHosts& hosts, const QString& pinId);

    /// "<base>/v5/<path>" with the query.
    QUrl at(const QString& path, const TextPairs& query = {}) const;

    QCoro::Task<PinterestUser> userAccount();
    /// Every board in answer order, up to 10 pages of 250 in production and 40 in the sandbox.
    QCoro::Task<QList<PinterestBoard>> boards();
    QCoro::Task<PinterestBoard> createBoard(QString name);
    /// Creates the Pin inside the context's journalled create and gives its id. `uploads`: the images travel
    /// in the request.
    QCoro::Task<QString> createPin(Json body, bool uploads);
    /// One page of the board's Pins, newest first.
    QCoro::Task<PinterestPinPage> boardPins(QString boardId, std::optional<QString> bookmark, int pageSize);
    /// Registers the video, streams it from its file to the storage address Pinterest names (the slot's
    /// fields and the file only, never the sign-in) and waits until Pinterest has processed it.
    QCoro::Task<QString> uploadVideo(MediaAttachment video);
    /// Waits until Pinterest has processed the registered video `mediaId` and gives it back. Throws the
    /// HttpFailure of an id Pinterest does not know (any more), and a validation AdapterException when
    /// Pinterest could not process the video.
    QCoro::Task<QString> awaitProcessed(QString mediaId);

    static Json imageBase64Source(const MediaAttachment& image, const QByteArray& bytes);
    static Json multipleImageBase64Source(const QList<std::pair<MediaAttachment, QByteArray>>& images);
    /// "image/jpeg" or "image/png"; a validation AdapterException for any other type.
    static QString contentTypeOf(const MediaAttachment& media);

    /// The readers of Pinterest's answers, lenient about types.
    static PinterestUser userOf(const Json& answer);
    /// The boards of one page and its bookmark (none when the answer has none).
    static std::pair<QList<PinterestBoard>, std::optional<QString>> boardPageOf(const Json& answer);
    static PinterestPinPage pinPageOf(const Json& answer);
    /// The slot of a media registration; none when it lacks the media id or the upload address.
    static std::optional<PinterestUploadSlot> uploadSlotOf(const Json& answer);

    /// The publish error of an error answer, the message beginning "<context>: ". `trialAccess`: the
    /// account was added with Trial access; `videoPin`: the request made a video Pin.
    static PublishError mapFailure(const HttpFailure& failure, const QString& context, const PinterestHosts& hosts,
        const DateTime& now, bool trialAccess = true, bool videoPin = false);
    /// Pinterest no longer knows the media id it was asked about (an upload gone since).
    static bool isGoneMedia(const HttpFailure& failure);
    /// Pinterest refused a Pin because the app has Trial access and the call went to production.
    static bool isTrialProductionRefusal(const HttpFailure& failure);
    /// The wait of "x-ratelimit-reset" (whole seconds before the first ","); none when absent or unreadable.
    static std::optional<std::chrono::milliseconds> resetAfter(const PelmoraResponse& response);
    /// "Sandbox Pins are test Pins: …": what a sandbox account's Pins are, and how they become public.
    static QString sandboxNote(const PinterestHosts& hosts);

private:
    QCoro::Task<PinterestUploadSlot> registerVideo();
    QCoro::Task<void> storeVideo(PinterestUploadSlot slot, MediaAttachment video);

    PinterestHosts m_hosts;
    bool m_sandbox;
    std::chrono::milliseconds m_pollInterval;
    int m_maxPolls;
    Delay m_delay;
};

} // namespace pelmora
