#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

/// The hosted Micropub service: its name, its host and the Micropub endpoint every blog on it shares.
struct MicroblogService {
    static const QString name;
    static const QString host;
    static const QString micropubEndpoint;
    /// The site is on the service: its host or a name under it.
    static bool hosts(const QUrl& site);
};

/// One advertised link: one relation name (lower case) and its target, resolved to an absolute address.
struct RelLink {
    QString rel;
    QUrl target;

    friend bool operator==(const RelLink&, const RelLink&) = default;
};

/// What a site advertises for signing in and posting.
struct MicropubDiscovery {
    /// The site address that was looked up.
    QUrl me;
    /// The "issuer" of the IndieAuth server metadata; none when no metadata document was used.
    std::optional<QString> issuer {};
    std::optional<QUrl> authorizationEndpoint {};
    std::optional<QUrl> tokenEndpoint {};
    /// From the metadata only.
    std::optional<QUrl> revocationEndpoint {};
    std::optional<QUrl> micropubEndpoint {};
    /// The metadata says the server adds "iss" to its sign-in answers.
    bool issParameterSupported = false;
};

/// Whether a sign-in code or a token may go to `address`: https, or plain http to this computer only.
bool micropubAddressSafe(const QUrl& address);

/// The typed site address in one form: https added when no scheme is given, the host in lower case, the
/// port only when written, "/" for an empty path, the query kept and the fragment dropped. Refused (a
/// ConnectException on "me") when empty, not a web address, carrying a user name, or plain http to
/// anything but this computer.
QUrl canonicalMe(const QString& typed);

/// The links of a "Link" header (RFC 8288), resolved against `base`; none for an absent or blank header.
QList<RelLink> parseLinkHeader(const std::optional<QString>& header, const QUrl& base);
/// The "link" elements of an HTML page, resolved against its "base" element, else the page address.
QList<RelLink> parseHtmlLinks(const QString& html, const QUrl& page);

/// What the links of a site say, without metadata: the first of each relation (header links before page
/// links, as given).
MicropubDiscovery discoveryOfLinks(const QUrl& me, const QList<RelLink>& links);
/// The links' discovery with the endpoints of an IndieAuth metadata document read from `document` (fetched
/// from `address`). Throws ConnectException when the document is no object or an empty one.
MicropubDiscovery discoveryWithMetadata(
    const QUrl& me, const QList<RelLink>& links, const Json& document, const QUrl& address);
/// Refuses a discovery (ConnectException on "me") naming an endpoint a code or token may not go to.
void requireSafeEndpoints(const MicropubDiscovery& discovery);
/// The endpoints of a discovery on another host than its site, named for the person ("sign-in at
/// indieauth.example, posting at api.example"); empty when all are on the site's host.
QString foreignEndpoints(const MicropubDiscovery& discovery);

/// Looks the site up: its page (Link header and HTML), then its IndieAuth metadata when it names one.
/// Throws ConnectException.
QCoro::Task<MicropubDiscovery> discoverMicropub(QUrl me, AdapterContext& context);

/// One syndication target or destination of a site.
struct MicropubTarget {
    QString uid;
    QString name;
};

/// What a site's "q=config" answer says.
struct MicropubConfig {
    std::optional<QUrl> mediaEndpoint {};
    QList<MicropubTarget> syndicateTo {};
    QList<MicropubTarget> destinations {};
    /// None when the answer has no list of post types.
    std::optional<QStringList> postTypes {};
};

/// Reads a "q=config" answer; the media endpoint is resolved against the Micropub endpoint.
MicropubConfig readMicropubConfig(const Json& config, const QUrl& micropubEndpoint);

/// Each pair as "<name>=<value>" joined by "&", both percent-encoded as query components (a space as "+").
QString encodeFormPairs(const TextPairs& pairs);

/// The post's address in a create answer: its Location (resolved against `endpoint`), else its JSON "url",
/// else its "preview"; none when it names none.
std::optional<QString> createdAddress(const PelmoraResponse& response, const QUrl& endpoint);
/// An uploaded file's address in a media endpoint's answer: its Location, else its JSON "url", resolved
/// against `endpoint`; none when it names none.
std::optional<QString> uploadedAddress(const PelmoraResponse& response, const QUrl& endpoint);

/// The publish error of a Micropub refusal at the step `label`.
PublishError micropubError(const HttpFailure& failure, const QString& label, const DateTime& now);
/// How Micropub words its failures: its refusals by `micropubError`, the rest naming the step.
const NetworkErrors& micropubErrors();

/// A client of one site's Micropub endpoint with the account's bearer token. Every address it is given was
/// discovered from the site or stored from that discovery; each passes `micropubAddressSafe` before the
/// token goes there. Refusals come back as HttpFailure.
class MicropubApi : public JsonApi {
public:
    /// The time limit of a request that carries files.
    static constexpr std::chrono::seconds uploadTimeout { 300 };

    MicropubApi(AdapterContext& context, QUrl micropubEndpoint, QString token);

    /// GET the endpoint with "q=config" (any "q" of its own replaced); answers as they came.
    QCoro::Task<PelmoraResponse> queryConfig();
    /// GET the endpoint with "q=source" and the extra query; answers as they came.
    QCoro::Task<PelmoraResponse> querySource(TextPairs query);
    /// A form-encoded create.
    QCoro::Task<PelmoraResponse> postForm(TextPairs pairs);
    /// A multipart create: the pairs, then the files (each streamed as the connection takes it).
    QCoro::Task<PelmoraResponse> postMultipart(TextPairs pairs, QList<HttpFilePart> files);
    /// A JSON create (an h-entry).
    QCoro::Task<PelmoraResponse> postJson(Json entry);
    /// The form of a token's revocation to `endpoint`; answers as they came.
    QCoro::Task<PelmoraResponse> revoke(QUrl endpoint, TextPairs form);
    /// One file to the media endpoint as the part "file".
    QCoro::Task<PelmoraResponse> uploadMedia(QUrl mediaEndpoint, HttpFilePart file);

private:
    SendOptions options(bool json) const;
    QUrl checked(const QUrl& address) const;
};

} // namespace pelmora
