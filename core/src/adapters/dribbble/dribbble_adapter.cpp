#include "adapters/dribbble/dribbble_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/art/artwork_rules.h"
#include "adapters/browser_sign_in.h"
#include "adapters/own_posts.h"
#include "util/json.h"

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

const QString notSignedIn = QStringLiteral("Dribbble is not signed in. Reconnect Dribbble in Accounts.");
const QString postingContext = QStringLiteral("Posting to Dribbble");
const QString unnamedShotPrefix = QStringLiteral("dribbble:unnamed:");
constexpr int shotTags = 12;

QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PelmoraException& failure) {
        return failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return failureTypeName(error);
    }
}

/// The error of one shot's failure: a decided error as it is, a refusal or an unreachable Dribbble as the
/// funnel words them, anything unforeseen as Dribbble's failure. Programming errors pass on; a cancellation
/// is one more error once a shot is made (`stopsWithError`).
PublishError shotFailure(const std::exception_ptr& error, const DateTime& now, bool stopsWithError)
{
    if (isProgrammingError(error))
        std::rethrow_exception(error);
    const FailureScene scene { QStringLiteral("Dribbble"), postingContext };
    switch (classifyFailure(error)) {
    case FailureClass::decided:
    case FailureClass::refused:
    case FailureClass::timedOut:
    case FailureClass::transport:
    case FailureClass::cancelled:
        return stopsWithError ? describeStop(error, dribbbleErrors(), scene, now)
                              : describeFailure(error, dribbbleErrors(), scene, now);
    case FailureClass::malformed:
    case FailureClass::bug:
        break;
    }
    const QString text = failureText(error);
    return PublishError::of(
        PublishErrorKind::platform, QStringLiteral("Dribbble publish failed: ") + text, false, text);
}

/// Shot `n` of `m` failed after the shots of `made` went up: the same failure, not retried by itself,
/// naming what is on Dribbble; Retry makes the rest.
PublishError partway(const PublishError& error, int n, int m, const QStringList& made)
{
    PublishError out = error;
    out.retryAfter.reset();
    out.retryable = false;
    QStringList named;
    for (const QString& id : made)
        named.append(id.startsWith(unnamedShotPrefix) ? QStringLiteral("one without an id yet") : id);
    out.message = QStringLiteral("Shot %1 of %2 failed: ").arg(n).arg(m) + error.clause()
        + QStringLiteral(". The shots already made (") + named.join(QStringLiteral(", "))
        + QStringLiteral(") stay on Dribbble; Retry makes the rest.");
    return out;
}

MediaList shotImages(const PostVariant& variant)
{
    MediaList out;
    for (const MediaAttachment& m : artworkFiles(variant))
        if (m.isImage())
            out.append(m);
    return out;
}

} // namespace

PlatformDescriptor DribbbleAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    if (account.tier != PlatformTier::byokApi)
        return descriptor();
    static const PlatformDescriptor api = [this] {
        PlatformDescriptor d = descriptor().copyWith({ .media = dribbbleApiMedia() });
        d.accountHelp = QStringLiteral(
            "Your own Dribbble app and an account that may upload shots (an approved Designer account or a team).");
        return d;
    }();
    return api;
}

PhotoFit DribbbleAdapter::photoFit(const ConnectedAccount& account, const PostVariant& variant) const
{
    PhotoFit fit = PlatformAdapter::photoFit(account, variant);
    if (account.tier != PlatformTier::byokApi)
        return fit;
    fit.minAspect = 4.0 / 3.0;
    fit.maxAspect = 4.0 / 3.0;
    fit.mimeTypes
        = QSet<QString> { QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif") };
    fit.maxBytes = dribbbleApiImageBytes;
    fit.maxPixels.reset();
    fit.maxSideSum.reset();
    fit.exactSizes = dribbbleShotSizes();
    fit.label = QStringLiteral("Dribbble");
    fit.includesGifs = false;
    return fit;
}

QString DribbbleAdapter::oauthMessage(const OAuthException& refusal, const QUrl& redirect)
{
    QStringList said;
    if (refusal.error() && !refusal.error()->isEmpty())
        said.append(*refusal.error());
    if (refusal.description() && !refusal.description()->isEmpty())
        said.append(*refusal.description());
    const QString joined = said.join(QStringLiteral(": "));
    const QString suffix
        = joined.isEmpty() ? QString() : QStringLiteral(" Dribbble said: \"") + joined + QStringLiteral("\".");
    const QString test = joined.toLower();
    const QString site = DribbbleHosts {}.web.host();
    if (test.contains(u"redirect"))
        return QStringLiteral("Dribbble refused the return address ") + redirect.toString()
            + QStringLiteral(". Enter exactly that address as the Callback URL of your app at ") + site
            + QStringLiteral("/account/applications, save, and connect again.") + suffix;
    if (test.contains(u"access_denied"))
        return QStringLiteral("You did not allow PELMORA to access Dribbble.");
    if (test.contains(u"client"))
        return QStringLiteral("Dribbble did not accept the Client ID / Client Secret. Copy both again from ") + site
            + QStringLiteral("/account/applications.") + suffix;
    if (suffix.isEmpty())
        return QStringLiteral("Dribbble sign-in failed. ") + refusal.message() + u'.';
    return QStringLiteral("Dribbble sign-in failed.") + suffix;
}

QCoro::Task<ConnectResult> DribbbleAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QString clientId = input.value(QStringLiteral("clientId")).trimmed();
    const QString clientSecret = input.value(QStringLiteral("clientSecret")).trimmed();
    const QString typed = input.value(QStringLiteral("redirectUri")).trimmed();
    if (clientId.isEmpty())
        throw ConnectException(QStringLiteral("Enter the Client ID of your Dribbble app"), QStringLiteral("clientId"));
    if (clientSecret.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter the Client Secret of your Dribbble app"), QStringLiteral("clientSecret"));
    const std::shared_ptr<AuthBroker> broker = browserFor(context);
    QUrl redirect;
    if (!typed.isEmpty()) {
        redirect = QUrl(typed, QUrl::StrictMode);
        if (!redirect.isValid() || redirect.scheme().isEmpty())
            throw ConnectException(
                QStringLiteral("The redirect URI must be a full address such as http://127.0.0.1:52771/callback"),
                QStringLiteral("redirectUri"));
    } else {
        redirect = broker->chooseRedirectUri(false, true, std::nullopt);
    }
    const OAuth2Client oauth
        = ownAppClient(DribbbleApi::authorizationEndpoint(m_hosts), DribbbleApi::tokenEndpoint(m_hosts), clientId,
            clientSecret, { QStringLiteral("public"), QStringLiteral("upload") });
    const OAuthTokens tokens = co_await codeSignIn(oauth, broker, redirect, oauthMessage, context, m_clock);

    DribbbleUser user;
    std::exception_ptr failure;
    try {
        context.progress(QStringLiteral("Reading your Dribbble profile"));
        DribbbleApi api(context, m_hosts, tokens.accessToken);
        user = co_await api.user();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (const std::optional<HttpFailure> refused = refusalOf(failure))
            throw ConnectException(QStringLiteral("Signed in, but ")
                + DribbbleApi::mapFailure(*refused, QStringLiteral("Dribbble"), m_clock()).message);
        std::rethrow_exception(failure);
    }
    if (user.login.isEmpty())
        throw ConnectException(QStringLiteral("Dribbble did not return your username; try again"));

    ConnectedAccount account;
    account.id = QStringLiteral("dribbble:") + user.id.value_or(user.login);
    account.platformId = QStringLiteral("dribbble");
    account.tier = PlatformTier::byokApi;
    const QString name = user.name.value_or(QString()).trimmed();
    account.displayName = name.isEmpty() ? user.login : name;
    account.handle = user.login;
    account.avatarUrl = user.avatarUrl;
    account.profileUrl = user.htmlUrl.value_or(dribbbleWebAddress(m_hosts) + u'/' + user.login);
    account.createdAt = m_clock();
    account.enabled = true;
    account.config = Json::object();
    account.config["clientId"] = toStd(clientId);
    account.config["redirectUri"] = toStd(redirect.toString());
    if (user.canUploadShot)
        account.config["canUploadShot"] = *user.canUploadShot;
    co_return ConnectResult { account, tokens.toSecrets() };
}

QCoro::Task<std::optional<SecretMap>> DribbbleAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& /*context*/)
{
    if (account.tier == PlatformTier::byokApi && secrets.value(QStringLiteral("access_token")).isEmpty())
        throw AdapterException(PublishError::of(PublishErrorKind::auth, notSignedIn));
    co_return std::nullopt;
}

ProgressShape DribbbleAdapter::progressShape(const PostVariant& variant) const
{
    return ProgressShape::forVariant(
        variant, ProgressFamily::direct, true, std::max<int>(1, static_cast<int>(shotImages(variant).size())));
}

QCoro::Task<PublishResult> DribbbleAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return PublishResult::failure(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("This is a hand-off account; use the hand-off instead")));
    const QString token = secrets.value(QStringLiteral("access_token"));
    if (token.isEmpty())
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::auth, notSignedIn));
    if (std::optional<PublishError> rejection = artworkRejection(validate(variant, account)))
        co_return PublishResult::failure(std::move(*rejection));

    DribbbleApi api(context, m_hosts, token);
    const MediaList images = shotImages(variant);
    const int m = static_cast<int>(images.size());
    const QString title = artworkTitle(variant);
    const QString description = artworkDescription(variant);
    const QStringList tags = variant.tags.mid(0, shotTags);
    // The shots a cut-off earlier attempt made come back as the posted ids: only the rest are made.
    QStringList ids = variant.postedThreadIds;
    QList<UploadBody> bodies;
    for (int i = static_cast<int>(ids.size()); i < m; ++i) {
        std::exception_ptr unread;
        try {
            UploadBody body = co_await context.uploadBody(images[i]);
            bodies.append(std::move(body));
        } catch (...) {
            unread = std::current_exception();
        }
        if (unread)
            co_return PublishResult::failure(shotFailure(unread, m_clock(), false));
        if (bodies.last().size() > dribbbleApiImageBytes)
            co_return PublishResult::failure(PublishError::of(PublishErrorKind::validation,
                images[i].fileName.value_or(QStringLiteral("The image"))
                    + QStringLiteral(" is larger than Dribbble's 8 MB limit")));
    }
    for (int i = static_cast<int>(ids.size()), b = 0; i < m; ++i, ++b) {
        const MediaAttachment& item = images[i];
        const QString label = m > 1 ? QStringLiteral("Uploading shot %1 of %2").arg(i + 1).arg(m)
                                    : QStringLiteral("Uploading the shot");
        std::exception_ptr failure;
        try {
            context.uploading(item, label);
            auto call
                = [&api, body = bodies[b], mime = item.mimeType, name = item.fileName.value_or(QString()), description,
                      tags, title]() { return api.createShot(body, mime, name, description, tags, title); };
            auto creating = context.creating(label, call, CreateOptions { .uploads = true });
            const std::optional<QString> id = co_await std::move(creating);
            ids.append(id.value_or(unnamedShotPrefix + QString::number(i + 1)));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        const PublishError error = shotFailure(failure, m_clock(), !ids.isEmpty());
        if (ids.isEmpty())
            co_return PublishResult::failure(error);
        PublishResult::PartialDetails details;
        details.threadRemoteIds = ids;
        details.resumable = true;
        co_return PublishResult::partialFailure(partway(error, i + 1, m, ids), std::nullopt, std::nullopt, details);
    }
    if (ids.isEmpty())
        co_return PublishResult::failure(
            PublishError::of(PublishErrorKind::validation, QStringLiteral("Dribbble needs at least one image")));
    PublishResult::OkDetails details;
    std::optional<QString> first;
    if (!ids.first().startsWith(unnamedShotPrefix))
        first = ids.first();
    details.remoteUrl = first ? DribbbleApi::shotUrl(m_hosts, *first) : account.profileUrl;
    if (ids.size() >= 2)
        details.threadRemoteIds = ids;
    PublishResult made = PublishResult::ok(m_clock(), first.value_or(QString()), details);
    // A shot Dribbble accepted without naming it is live all the same, under no id.
    if (!first)
        made.remoteId.reset();
    co_return made;
}

QCoro::Task<std::optional<PublishResult>> DribbbleAdapter::findPublished(PostVariant variant,
    ConnectedAccount /*account*/, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const QString token = secrets.value(QStringLiteral("access_token"));
    if (token.isEmpty())
        throw AdapterException(PublishError::of(PublishErrorKind::auth, notSignedIn));
    DribbbleApi api(context, m_hosts, token);
    QList<DribbbleListedShot> listed;
    std::exception_ptr failed;
    try {
        listed = co_await api.latestShots();
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed)
        throw AdapterException(unreadableOwnPosts(QStringLiteral("Dribbble"), failed));
    // Dribbble lists the newest first; the attempt made its shots in the post's order.
    std::reverse(listed.begin(), listed.end());
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    const QString title = comparableText(artworkTitle(variant));
    const int m = static_cast<int>(shotImages(variant).size());
    QStringList ids;
    for (const DribbbleListedShot& shot : listed) {
        if (comparableText(shot.title) != title || (shot.publishedAt && !window.contains(*shot.publishedAt)))
            continue;
        if (ids.size() < m)
            ids.append(shot.id);
    }
    if (ids.isEmpty())
        co_return std::nullopt;
    if (ids.size() >= m) {
        PublishResult::OkDetails details;
        details.remoteUrl = DribbbleApi::shotUrl(m_hosts, ids.first());
        if (m >= 2)
            details.threadRemoteIds = ids;
        co_return PublishResult::ok(m_clock(), ids.first(), details);
    }
    // Partly there: the shots found are live, and the retry goes on from the next one.
    PublishResult::PartialDetails details;
    details.threadRemoteIds = ids;
    details.resumable = true;
    co_return PublishResult::partialFailure(partway(PublishError::of(PublishErrorKind::network,
                                                        QStringLiteral("The attempt that was cut off did not make it")),
                                                static_cast<int>(ids.size()) + 1, m, ids),
        std::nullopt, DribbbleApi::shotUrl(m_hosts, ids.first()), details);
}

} // namespace pelmora
