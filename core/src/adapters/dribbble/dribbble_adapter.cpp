/*
 * Connects a Dribbble account through the person's own app, posts one image as one shot, and finds
 * a shot that an earlier attempt already made. Sign-in runs from the typed credentials through the
 * browser to a token and a profile, which together become the stored account and its secrets.
 * Posting checks everything it can locally before reading the file, then uploads through a
 * `DribbbleApi` built for that call. Publish failures come back as results worded by
 * `shotFailure`, while sign-in, secret checks and the look for an earlier shot throw. The adapter
 * keeps no token between calls: each takes it from the secrets it is handed.
 */
#include "adapters/dribbble/dribbble_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/art/artwork_rules.h"
#include "adapters/browser_sign_in.h"
#include "adapters/own_posts.h"
#include "publish/publish_progress.h"
#include "util/json.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace pelmora {

namespace {

const QString notSignedIn = QStringLiteral("Dribbble is not signed in. Reconnect Dribbble in Accounts.");
const QString postingContext = QStringLiteral("Posting to Dribbble");
// Tags beyond this number are cut off in the post's order, so a post with 15 tags sends its first
// 12 and still publishes.
constexpr int shotTags = 12;

QString failureText(const std::exception_ptr& error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. The handlers run from the
    // most specific to the least, so a PelmoraException gives its own message before the
    // std::exception handler is tried, and a thrown object of neither type gives only its type
    // name.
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

/// The error of the shot's failure: a decided error as it is, a refusal or an unreachable Dribbble as the
/// funnel words them, anything unforeseen as Dribbble's failure. Programming errors pass on.
PublishError shotFailure(const std::exception_ptr& error, const DateTime& now)
{
    // The callers run this outside their try blocks, so the rethrown error leaves `publish` as an
    // exception instead of turning into a failed result.
    if (isProgrammingError(error))
        std::rethrow_exception(error);
    const FailureScene scene { QStringLiteral("Dribbble"), postingContext };
    switch (classifyFailure(error)) {
    case FailureClass::decided:
    case FailureClass::refused:
    case FailureClass::timedOut:
    case FailureClass::transport:
    case FailureClass::cancelled:
        return describeFailure(error, dribbbleErrors(), scene, now);
    case FailureClass::malformed:
    case FailureClass::bug:
        break;
    }
    // Malformed answers and unforeseen errors end here as not retryable. With the text "bad
    // answer" the person reads "Dribbble publish failed: bad answer".
    const QString text = failureText(error);
    return PublishError::of(
        PublishErrorKind::platform, QStringLiteral("Dribbble publish failed: ") + text, false, text);
}

/// The image the shot is made of: the post's first image or GIF.
std::optional<MediaAttachment> shotImage(const PostVariant& variant)
{
    // Order decides: a video followed by two images gives the first of the images. `progressShape`
    // and `publish` both choose through here, so the file shown in the progress is the file
    // uploaded.
    for (const MediaAttachment& m : artworkFiles(variant))
        if (m.isImage())
            return m;
    return std::nullopt;
}

} // namespace

PlatformDescriptor DribbbleAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    if (account.tier != PlatformTier::byokApi)
        return descriptor();
    // Built once, on the first API account asked about, and shared by later calls on whatever
    // adapter object. It therefore must not depend on the account or on anything that differs
    // between adapter objects.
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
    // Equal bounds leave a single shape, 4:3, which both 800 x 600 and 400 x 300 have (1.333).
    // Fields not assigned below keep the value the base class gave them.
    fit.minAspect = 4.0 / 3.0;
    fit.maxAspect = 4.0 / 3.0;
    fit.mimeTypes
        = QSet<QString> { QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif") };
    fit.maxBytes = dribbbleApiImageBytes;
    // The exact sizes below settle the dimensions, so the general limits on pixels and side sum
    // are lifted.
    fit.maxPixels.reset();
    fit.maxSideSum.reset();
    fit.exactSizes = dribbbleShotSizes();
    fit.label = QStringLiteral("Dribbble");
    fit.includesGifs = false;
    return fit;
}

QString DribbbleAdapter::oauthMessage(const OAuthException& refusal, const QUrl& redirect)
{
    // Code and description are joined when present: "access_denied" with "User declined" gives
    // "access_denied: User declined". The suffix starts with its own space and stays empty when
    // Dribbble said nothing, so it can be appended to a sentence either way.
    QStringList said;
    if (refusal.error() && !refusal.error()->isEmpty())
        said.append(*refusal.error());
    if (refusal.description() && !refusal.description()->isEmpty())
        said.append(*refusal.description());
    const QString joined = said.join(QStringLiteral(": "));
    const QString suffix
        = joined.isEmpty() ? QString() : QStringLiteral(" Dribbble said: \"") + joined + QStringLiteral("\".");
    const QString test = joined.toLower();
    // A static method has no `m_hosts`, so the site named to the person is the default website.
    const QString site = DribbbleHosts {}.web.host();
    // The order of these tests matters. A text such as "invalid_client: redirect mismatch"
    // contains both words and must give the advice about the return address, not the one about the
    // credentials.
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
        // Strict parsing refuses a malformed address instead of repairing it. The scheme is tested
        // separately because "localhost/callback" is a valid relative URL, yet no browser could
        // return to it.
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
    // The browser step has succeeded by now, so an HTTP refusal is worded as a problem after
    // sign-in: a bare status 500 reads "Signed in, but Dribbble: HTTP 500". Other failures pass on
    // unchanged.
    if (failure) {
        if (const std::optional<HttpFailure> refused = refusalOf(failure))
            throw ConnectException(QStringLiteral("Signed in, but ")
                + DribbbleApi::mapFailure(*refused, QStringLiteral("Dribbble"), m_clock()).message);
        std::rethrow_exception(failure);
    }
    // The username is the account's handle and the fallback for its id, display name and profile
    // address, so no account is made without it.
    if (user.login.isEmpty())
        throw ConnectException(QStringLiteral("Dribbble did not return your username; try again"));

    ConnectedAccount account;
    // Dribbble's own id comes first, so an account with id 42 is "dribbble:42" and stays the same
    // account after a change of username.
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
    // The config holds the Client ID and the return address actually used, typed or chosen. The
    // Client Secret is not written here.
    account.config["clientId"] = toStd(clientId);
    account.config["redirectUri"] = toStd(redirect.toString());
    // Written only when the profile answer had the flag, so a missing key means unknown, not
    // false.
    if (user.canUploadShot)
        account.config["canUploadShot"] = *user.canUploadShot;
    co_return ConnectResult { account, tokens.toSecrets() };
}

QCoro::Task<std::optional<SecretMap>> DribbbleAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& /*context*/)
{
    // Only the API tier is tested; a hand-off account passes without a token.
    if (account.tier == PlatformTier::byokApi && secrets.value(QStringLiteral("access_token")).isEmpty())
        throw AdapterException(PublishError::of(PublishErrorKind::auth, notSignedIn));
    co_return std::nullopt;
}

ProgressShape DribbbleAdapter::progressShape(const PostVariant& variant) const
{
    // One upload, one shot, however many parts the description was written in.
    QList<ProgressSlot> slots;
    if (const std::optional<MediaAttachment> image = shotImage(variant))
        slots.append(ProgressSlot::of(*image));
    return ProgressShape { ProgressFamily::direct, std::move(slots), 1, 0, false };
}

QCoro::Task<PublishResult> DribbbleAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // The checks run from cheap to costly: tier, token, the post's rules, the image, then its
    // bytes. Nothing is sent to Dribbble until all have passed.
    if (account.tier == PlatformTier::handoff)
        co_return PublishResult::failure(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("This is a hand-off account; use the hand-off instead")));
    const QString token = secrets.value(QStringLiteral("access_token"));
    if (token.isEmpty())
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::auth, notSignedIn));
    if (std::optional<PublishError> rejection = artworkRejection(validate(variant, account)))
        co_return PublishResult::failure(std::move(*rejection));
    const std::optional<MediaAttachment> image = shotImage(variant);
    if (!image)
        co_return PublishResult::failure(
            PublishError::of(PublishErrorKind::validation, QStringLiteral("Dribbble needs at least one image")));

    // Optional because it is filled inside the try block and used after it. Once `unread` is found
    // empty, the body is known to be set.
    std::optional<UploadBody> body;
    std::exception_ptr unread;
    try {
        body = co_await context.uploadBody(*image);
    } catch (...) {
        unread = std::current_exception();
    }
    if (unread)
        co_return PublishResult::failure(shotFailure(unread, m_clock()));
    // Measured on the opened body, so the bytes to be sent count. A file of exactly the limit
    // still passes.
    if (body->size() > dribbbleApiImageBytes)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::validation,
            image->fileName.value_or(QStringLiteral("The image"))
                + QStringLiteral(" is larger than Dribbble's 8 MB limit")));

    DribbbleApi api(context, m_hosts, token);
    const QString label = QStringLiteral("Uploading the shot");
    std::optional<QString> id;
    std::exception_ptr failure;
    try {
        context.uploading(*image, label);
        // The call owns its data: the body is moved in, so the outer `body` must not be used
        // afterwards. Each run passes copies to `createShot`, which leaves the captured values
        // whole for another run. `api` is captured by reference and has to outlive the task, which
        // it does because the task is awaited in this scope.
        auto call = [&api, body = std::move(*body), mime = image->mimeType, name = image->fileName.value_or(QString()),
                        description = artworkDescription(variant), tags = variant.tags.mid(0, shotTags),
                        title = artworkTitle(variant)]() {
            return api.createShot(body, mime, name, description, tags, title);
        };
        auto creating = context.creating(label, call, CreateOptions { .uploads = true });
        id = co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return PublishResult::failure(shotFailure(failure, m_clock()));
    PublishResult::OkDetails details;
    // Without an id there is no shot page to link, so the person is sent to the profile, where the
    // shot can be found.
    details.remoteUrl = id ? DribbbleApi::shotUrl(m_hosts, *id) : account.profileUrl;
    // The missing id goes in as empty text only for this call; `remoteId` is then cleared, so no
    // one takes empty text for an id.
    PublishResult made = PublishResult::ok(m_clock(), id.value_or(QString()), details);
    // A shot Dribbble accepted without naming it is live all the same, under no id.
    if (!id)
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
    // A list that could not be read must throw. Returning none would say that the shot does not
    // exist, and a retry relying on that could post it twice.
    if (failed)
        throw AdapterException(unreadableOwnPosts(QStringLiteral("Dribbble"), failed));
    // Dribbble lists the newest first: the oldest shot of the title made in the attempt's time is its shot.
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    // Built with the same `artworkTitle` that `publish` sends, and both sides pass through
    // `comparableText`, so the comparison is between like forms.
    const QString title = comparableText(artworkTitle(variant));
    // Walking backwards starts at the oldest shot: of the ids 30, 20, 10, where 20 and 10 both
    // match, 10 is taken. A shot listed without a time is matched by its title alone.
    const auto made = std::find_if(listed.crbegin(), listed.crend(), [&](const DribbbleListedShot& shot) {
        return comparableText(shot.title) == title && (!shot.publishedAt || window.contains(*shot.publishedAt));
    });
    if (made == listed.crend())
        co_return std::nullopt;
    PublishResult::OkDetails details;
    details.remoteUrl = DribbbleApi::shotUrl(m_hosts, made->id);
    // The result carries the time of this look, not the shot's own publishing time.
    co_return PublishResult::ok(m_clock(), made->id, details);
}

} // namespace pelmora
