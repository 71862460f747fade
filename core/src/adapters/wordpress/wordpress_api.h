#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

#include <type_traits>
#include <utility>

namespace pelmora {

/// The REST root of a WordPress site, in one of its two forms: "<site>/wp-json/" (pretty permalinks) or
/// "<site>/?rest_route=/" (the query form every site answers, plain permalinks included).
class WordPressRoot {
public:
    explicit WordPressRoot(QUrl base)
        : m_base(std::move(base))
    { }

    const QUrl& base() const { return m_base; }
    /// The query form: routes travel in "rest_route".
    bool queryStyle() const { return m_base.toString().contains(QStringLiteral("rest_route=")); }

    /// The address of one route ("wp/v2/posts"; one leading "/" is ignored) with the query given. In the
    /// query form "rest_route" comes first and the query after it, in its order.
    QUrl route(QString path, const TextPairs& query = {}) const;

    /// The two roots of a site address (scheme, lower-case host, port, folder without a trailing slash),
    /// pretty first.
    static QList<WordPressRoot> candidates(const QUrl& site);

    friend bool operator==(const WordPressRoot&, const WordPressRoot&) = default;

private:
    QUrl m_base;
};

/// What discovery found: the REST root that answered, the REST index (the JSON object at the root) and the
/// site address it was found at.
struct WordPressSite {
    WordPressRoot root;
    Json index;
    QUrl site;
};

/// Finds the site's REST root: "<site>/wp-json/" first, then "<site>/?rest_route=/"; a root counts when it
/// answers 2xx with "wp/v2" among the index's "namespaces". When the index reports a home of its own on the
/// same host (or its www/apex twin) that differs from `site`, that home is tried too and kept when it
/// answers. Throws ConnectException when no root answers like WordPress.
QCoro::Task<WordPressSite> discoverWordPress(QUrl site, AdapterContext& context);

/// The origin the index reports as the site's home when it differs from `typed` and the application
/// password may follow it: https (or http on a local development host), on the typed host or its www/apex
/// twin. None otherwise.
std::optional<QUrl> wordPressCanonicalHome(const Json& index, const QUrl& typed);

/// The address of the site's "Authorize application" page the index names, or none.
std::optional<QUrl> applicationPasswordsEndpoint(const Json& index);

/// Whether the "Authorize application" page at `page` may be opened for the site at `site`: https on the
/// site's own host (and port, for an https site), or the site's own origin when that is plain http on a local
/// or test host; never with a user name or password in it. The page is opened by the system, which would
/// as readily open a file, a share or another program's scheme.
bool isSitesAuthorizePage(const QUrl& page, const QUrl& site);

/// Whether a stored REST root may receive the application password: https (or plain http on a local or
/// test host, as a site typed fresh), without a user name or password, and on the host of `site` when one
/// is given (the account's stored site).
bool isSitesRestBase(const QUrl& base, const QUrl& site);

/// A client of one WordPress site's REST API, signed in with an application password (HTTP Basic), over the
/// context's HTTP client. Refusals come back as HttpFailure and transport failures as the client throws
/// them; `guardWordPress` turns both into the adapter's errors. Built for one call sequence; keeps no state
/// between calls.
class WordPressApi : public JsonApi {
public:
    /// Every space of the password is dropped: WordPress shows application passwords in groups of four.
    WordPressApi(WordPressRoot root, AdapterContext& context, const QString& password, const QString& username);

    const WordPressRoot& root() const { return m_root; }
    /// "Basic " and the Base64 of "<username>:<password>".
    const QString& authorization() const { return m_authorization; }
    /// The headers of every call: the authorization and "Accept: application/json".
    TextPairs signedHeaders() const;

    QCoro::Task<PelmoraResponse> get(QString path, TextPairs query = {});
    QCoro::Task<PelmoraResponse> deleteRoute(QString path, TextPairs query = {});
    QCoro::Task<PelmoraResponse> postJson(QString path, Json body);
    /// One file to "wp/v2/media", read from `body` as it is sent.
    QCoro::Task<PelmoraResponse> uploadMedia(HttpBodyStream body, QString mimeType, QString fileName);

private:
    WordPressRoot m_root;
    QString m_authorization;
};

/// The publish error of a WordPress refusal; `label` names the operation ("WordPress post", "Removing the
/// scheduled WordPress post", an upload's or a term's label) at the start of the message.
PublishError mapWordPressFailure(const HttpFailure& failure, const QString& label, const DateTime& now);

/// How WordPress words its failures: a refusal by `mapWordPressFailure` with the step as its label, a
/// transport failure (or an answer of the wrong shape) as a network error that may be retried ("<label>
/// failed: <what the transport said>").
const NetworkErrors& wordPressErrors();

/// Runs `call` (a callable giving a task); whatever it fails with leaves as an AdapterException worded by
/// `wordPressErrors` with `label`, while cancellations, AdapterExceptions and bugs pass on unchanged.
template<typename Call> auto guardWordPress(QString label, Clock clock, Call call) -> std::invoke_result_t<Call&>
{
    return funnelled(wordPressErrors(),
        FailureScene { .network = QStringLiteral("WordPress"), .step = std::move(label) }, std::move(clock),
        std::move(call));
}

} // namespace pelmora
