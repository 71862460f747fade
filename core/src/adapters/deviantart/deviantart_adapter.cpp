/*
 * Signs a person in to DeviantArt, publishes one image of a post as a deviation, and picks up
 * attempts that broke off halfway. connectApi turns a browser sign-in into an account and its
 * secrets; refreshSecrets later renews the tokens from the clientId in the account's config and
 * the client_secret among the secrets. publish and findPublished use the access token as stored
 * and do not look at its expiry, so a renewal has to come before them. When the upload worked but
 * publishing did not, the Sta.sh item id leaves as a mark in the result's thread ids, and publish
 * reads it back from postedThreadIds to skip the upload.
 */
#include "adapters/deviantart/deviantart_adapter.h"

#include "adapters/art/artwork_rules.h"
#include "adapters/browser_sign_in.h"
#include "adapters/own_posts.h"
#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "util/cancellation.h"
#include "util/json.h"

#include <chrono>
#include <utility>

namespace pelmora {

namespace {

const QString notSignedIn = QStringLiteral("DeviantArt is not signed in. Reconnect DeviantArt in Accounts.");
const QString signInEnded = QStringLiteral(
    "Your DeviantArt sign-in has expired (it lapses after 3 months without use). Reconnect DeviantArt in Accounts.");
// Serves as the example in the message about a malformed redirect URI. It is not the fallback for
// an empty field: there the sign-in broker chooses the address.
const QString defaultRedirect = QStringLiteral("http://127.0.0.1:52771/callback");

// The profile address is the web host, one slash and the username. Closing slashes of the host are
// cut first, so "host" and "host//" with the name "ann" both give "host/ann".
QString profileAddress(const DeviantArtHosts& hosts, const QString& username)
{
    // Query and fragment have to go before the name is appended, or the name would end up inside
    // them instead of in the path.
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web + u'/' + username;
}

/// The sentence of a browser sign-in DeviantArt refused, by what it said.
QString signInMessage(const OAuthException& refusal, const QUrl& redirect)
{
    // Joins the error name and its description with a colon, leaving out whichever is missing or
    // empty. "invalid_client" with "Unknown app" becomes "invalid_client: Unknown app"; with the
    // name alone there is no colon.
    QStringList parts;
    for (const std::optional<QString>& part : { refusal.error(), refusal.description() })
        if (part && !part->isEmpty())
            parts.append(*part);
    const QString said = parts.join(QStringLiteral(": "));
    const QString suffix
        = said.isEmpty() ? QString() : QStringLiteral(" DeviantArt said: \"") + said + QStringLiteral("\".");
    const QString site = QString::fromLatin1(deviantArtSite);
    // The messages of these rows are keys for the branches below, not text for the person. The
    // order counts: "invalid_request: redirect_uri is not registered for this client" contains
    // both "redirect" and "client", and is about the return address, so that row stands first.
    static const ErrorTable wording {
        ErrorRow { .message = QStringLiteral("redirect"), .mentions = { { QStringLiteral("redirect") } } },
        ErrorRow { .message = QStringLiteral("denied"), .mentions = { { QStringLiteral("access_denied") } } },
        ErrorRow { .message = QStringLiteral("client"), .mentions = { { QStringLiteral("client") } } },
    };
    // There is no code or status to match here, so the words alone decide. The text is lowered
    // first, which is why the rows' words must be written in lower case.
    const ErrorRow* row = wording.match(std::nullopt, std::nullopt, said.toLower());
    if (row && row->message == u"redirect")
        return QStringLiteral("DeviantArt refused the return address ") + redirect.toString()
            + QStringLiteral(". Add exactly that address to \"OAuth2 Redirect URI Whitelist\" in your app at ") + site
            + QStringLiteral("/studio/apps, save, and connect again.") + suffix;
    if (row && row->message == u"denied")
        return QStringLiteral("You did not allow PELMORA to access DeviantArt.");
    if (row && row->message == u"client")
        return QStringLiteral("DeviantArt did not accept the client_id (or client secret). Copy it again from ") + site
            + QStringLiteral("/studio/apps. A Public app needs no secret.") + suffix;
    // With no row matching, DeviantArt's own words are shown if it gave some; otherwise the
    // exception's message has to explain the failure.
    if (!suffix.isEmpty())
        return QStringLiteral("DeviantArt sign-in failed.") + suffix;
    return QStringLiteral("DeviantArt sign-in failed. ") + refusal.message() + u'.';
}

/// The error of a failed publish step: DeviantArt's refusal by its table in the words of `step`, a decided
/// error as it is, an unreachable DeviantArt as "Could not reach DeviantArt (…)", anything unforeseen as
/// DeviantArt's failure. Programming errors and cancellations pass on.
PublishError stepFailure(const std::exception_ptr& error, const QString& step, bool publishing, const DateTime& now)
{
    // An error that already carries a finished PublishError is taken before the other tests, so
    // its wording and kind are not replaced by a more general one.
    if (const std::optional<AdapterException> decided = failureOf<AdapterException>(error))
        return decided->error();
    if (const std::optional<HttpFailure> refused = refusalOf(error))
        return DeviantArtApi::mapFailure(*refused, step, now, publishing);
    // Programming errors have to leave before the classification below, whose last part would
    // otherwise turn them into an ordinary "publish failed" message and hide them.
    if (isProgrammingError(error))
        std::rethrow_exception(error);
    switch (classifyFailure(error)) {
    case FailureClass::cancelled:
        std::rethrow_exception(error);
    case FailureClass::timedOut:
    case FailureClass::transport:
    case FailureClass::malformed:
        return describeFailure(error, deviantArtErrors(), FailureScene { QStringLiteral("DeviantArt") }, now);
    // Refusals and decided errors were returned above and programming errors rethrown, so what
    // arrives here is something the earlier tests did not recognise. It gets the general message
    // below.
    case FailureClass::refused:
    case FailureClass::decided:
    case FailureClass::bug:
        break;
    }
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const PelmoraException& failure) {
        text = failure.message();
    } catch (const std::exception& failure) {
        text = QString::fromUtf8(failure.what());
    } catch (...) {
        // Something thrown that is not a std::exception has no text of its own, so the name of its
        // type stands in.
        text = failureTypeName(error);
    }
    return PublishError::of(
        PublishErrorKind::platform, QStringLiteral("DeviantArt publish failed: ") + text, false, text);
}

/// The result of a publish step that failed after the image went into Sta.sh: the item is named, kept for
/// the retry, and nothing of the post is live.
PublishResult keptInStash(const PublishError& error, const QString& itemId)
{
    // Works on a copy in which only the sentence changes. Kind, retry flags, status and the other
    // fields stay as the failed step set them, so the caller still treats the failure by its real
    // cause.
    PublishError kept = error;
    kept.message = error.clause() + QStringLiteral(". The image waits in your Sta.sh (item ") + itemId
        + QStringLiteral("); publish it there, or retry.");
    PublishResult::PartialDetails details;
    // This mark is what lets a retry skip the upload: keptStashItem recognises it among the posted
    // ids and takes the item id back out.
    details.threadRemoteIds = { DeviantArtAdapter::stashMark(itemId) };
    details.resumable = true;
    return PublishResult::partialFailure(kept, std::nullopt, std::nullopt, details);
}

// Shared by stashMark, which writes it, and keptStashItem, which searches for it. Marks already
// stored with unfinished posts carry this text, so a changed prefix would no longer find them and
// their images would be uploaded again.
const QString stashPrefix = QStringLiteral("stash:");

} // namespace

const QStringList DeviantArtAdapter::scopes
    = { QStringLiteral("basic"), QStringLiteral("user"), QStringLiteral("stash"), QStringLiteral("publish") };

QString DeviantArtAdapter::stashMark(const QString& itemId)
{
    return PublishResult::savedDraftMark() + stashPrefix + itemId;
}

// Takes the first id that starts with the full mark and has something after it. The mark followed
// by "123" gives "123"; a bare mark is passed over, as an empty item id could not be published.
std::optional<QString> DeviantArtAdapter::keptStashItem(const QStringList& postedIds)
{
    const QString mark = PublishResult::savedDraftMark() + stashPrefix;
    for (const QString& id : postedIds)
        if (id.startsWith(mark) && id.size() > mark.size())
            return id.mid(mark.size());
    return std::nullopt;
}

// The end is worked out here, not read from DeviantArt's answer, and the source entry "computed"
// records that. 7,776,000 seconds divided by 86,400 per day are 90 days. Both connectApi and
// refreshSecrets pass their secrets through here, so each new set of tokens gets a new end.
SecretMap DeviantArtAdapter::withRefreshEnd(SecretMap secrets, const DateTime& now)
{
    secrets.insert(QStringLiteral("refresh_expires_at"), (now + std::chrono::seconds(7'776'000)).toTimestamp());
    secrets.insert(QStringLiteral("refresh_expires_source"), QStringLiteral("computed"));
    return secrets;
}

PlatformDescriptor DeviantArtAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    if (account.tier == PlatformTier::handoff)
        return deviantArtHandoffDescriptor(descriptor());
    return descriptor();
}

// Sign-in and renewal both build their client here, so they agree on endpoints, scopes and the way
// the client identifies itself. The secret is set only when there is one: an app without a secret
// is told apart by the missing value, not by an empty string.
OAuth2Client DeviantArtAdapter::oauthClient(const QString& clientId, const QString& clientSecret) const
{
    OAuth2Client client;
    client.authorizationEndpoint = DeviantArtApi::authorizationEndpoint(m_hosts);
    client.tokenEndpoint = DeviantArtApi::tokenEndpoint(m_hosts);
    client.clientId = clientId;
    if (!clientSecret.isEmpty())
        client.clientSecret = clientSecret;
    client.scopes = scopes;
    client.usePkce = true;
    client.clientAuth = ClientAuth::body;
    return client;
}

// Checks the typed fields before a browser is involved, then signs in, asks DeviantArt who signed
// in, and builds the account from that answer. Nothing is returned unless every step worked, so a
// failed profile request leaves no half-made account.
QCoro::Task<ConnectResult> DeviantArtAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QString clientId = input.value(QStringLiteral("clientId")).trimmed();
    const QString clientSecret = input.value(QStringLiteral("clientSecret")).trimmed();
    const QString typed = input.value(QStringLiteral("redirectUri")).trimmed();
    if (clientId.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter the client_id of your DeviantArt app"), QStringLiteral("clientId"));
    QUrl redirect;
    if (!typed.isEmpty()) {
        // Strict parsing refuses malformed addresses instead of repairing them. The scheme is
        // tested separately because a relative address such as "callback" is a valid QUrl too.
        redirect = QUrl(typed, QUrl::StrictMode);
        if (!redirect.isValid() || redirect.scheme().isEmpty())
            throw ConnectException(QStringLiteral("The redirect URI must be a full address such as ") + defaultRedirect,
                QStringLiteral("redirectUri"));
    }
    const std::shared_ptr<AuthBroker> broker = browserFor(context);
    // A typed address is used exactly as entered, since it must equal the one registered with the
    // app. Only an empty field lets the broker choose one.
    if (typed.isEmpty())
        redirect = broker->chooseRedirectUri(false, true, std::nullopt);

    const OAuthTokens tokens
        = co_await codeSignIn(oauthClient(clientId, clientSecret), broker, redirect, signInMessage, context, m_clock);

    context.progress(QStringLiteral("Reading your DeviantArt profile"));
    DeviantArtApi api(context, m_hosts, tokens.accessToken);
    DeviantArtUser user;
    std::exception_ptr failure;
    try {
        user = co_await api.whoami();
    } catch (...) {
        failure = std::current_exception();
    }
    // The tokens were already granted at this point, so a refusal says "Signed in, but" and gives
    // DeviantArt's reason. Other failures, cancellations among them, go on unchanged.
    if (const std::optional<HttpFailure> refused = refusalOf(failure))
        throw ConnectException(QStringLiteral("Signed in, but ")
            + DeviantArtApi::mapFailure(*refused, QStringLiteral("DeviantArt"), m_clock()).message);
    if (failure)
        std::rethrow_exception(failure);
    // The display name, the handle and the profile address all come from the username, so an
    // account cannot be built without it.
    if (user.username.isEmpty())
        throw ConnectException(QStringLiteral("DeviantArt did not return your username; try again"));

    const DateTime now = m_clock();
    ConnectedAccount account;
    // The user id is preferred and the username is the stand-by: with the userid "A1" the account
    // becomes "deviantart:A1". The same userid gives the same account id at a later sign-in, even
    // under another username.
    account.id = QStringLiteral("deviantart:") + user.userId.value_or(user.username);
    account.platformId = QStringLiteral("deviantart");
    account.tier = PlatformTier::byokApi;
    account.displayName = user.username;
    account.handle = user.username;
    account.avatarUrl = user.avatarUrl;
    account.profileUrl = profileAddress(m_hosts, user.username);
    account.createdAt = now;
    account.enabled = true;
    account.config = Json::object();
    // refreshSecrets reads this value back and reports the sign-in as ended when it is empty, so
    // the key must stay the same in both places.
    account.config["clientId"] = toStd(clientId);
    account.config["redirectUri"] = toStd(redirect.toString());
    if (user.userId)
        account.config["userId"] = toStd(*user.userId);
    // The client secret goes in with the tokens and not into the config. refreshSecrets looks for
    // it among the secrets under this key.
    SecretMap base;
    if (!clientSecret.isEmpty())
        base.insert(QStringLiteral("client_secret"), clientSecret);
    co_return ConnectResult { account, withRefreshEnd(tokens.toSecrets(base), now) };
}

// Returning nothing means the stored secrets stay as they are, which is the case for hand-off
// accounts and for tokens not yet expired. A returned map holds the renewed tokens together with a
// new sign-in end.
QCoro::Task<std::optional<SecretMap>> DeviantArtAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return std::nullopt;
    const std::optional<OAuthTokens> tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(PublishError::of(PublishErrorKind::auth, notSignedIn));
    // One reading of the clock serves the expiry test, the renewal and the new end. It is taken
    // before the request, so the computed end falls slightly early rather than late.
    const DateTime now = m_clock();
    if (!tokens->isExpired(now))
        co_return std::nullopt;
    const QString clientId = account.configString(QStringLiteral("clientId"));
    // A renewal needs both the refresh token and the client id. Without either of them the only
    // way on is a new sign-in, so the person is asked to reconnect and no request is sent.
    if (!tokens->refreshToken || tokens->refreshToken->isEmpty() || clientId.isEmpty())
        throw AdapterException(PublishError::of(PublishErrorKind::auth, signInEnded));
    const OAuth2Client client = oauthClient(clientId, secrets.value(QStringLiteral("client_secret")));
    OAuthTokens renewed;
    std::optional<PublishError> refused;
    try {
        renewed = co_await client.refresh(context.http(), now, *tokens->refreshToken);
    } catch (const OAuthException& refusal) {
        PublishError error = refusal.toRefreshError(QStringLiteral("DeviantArt"));
        // A refused refresh token means the sign-in is over, so the general text gives way to the
        // advice to reconnect. The error is built anew, which is why the status code has to be
        // copied over; DeviantArt's own answer is kept as detail. Other kinds stay as they are.
        if (error.kind == PublishErrorKind::auth) {
            error = PublishError::of(PublishErrorKind::auth, signInEnded, false, refusal.toString());
            error.statusCode = refusal.statusCode();
        }
        refused = std::move(error);
    }
    if (refused)
        throw AdapterException(std::move(*refused));
    // The old secrets are the base of the new ones, so entries the token answer does not contain,
    // such as client_secret, are there for the next renewal.
    co_return withRefreshEnd(renewed.toSecrets(secrets), now);
}

QCoro::Task<void> DeviantArtAdapter::disconnect(
    ConnectedAccount /*account*/, SecretMap secrets, AdapterContext& context)
{
    const QString access = secrets.value(QStringLiteral("access_token"));
    if (access.isEmpty())
        co_return;
    const QString refresh = secrets.value(QStringLiteral("refresh_token"));
    // The refresh token is the one that can fetch new access tokens, so it is revoked when
    // present. The access token takes its place only when there is none.
    QString revoked = refresh.isEmpty() ? access : refresh;
    DeviantArtApi api(context, m_hosts, access);
    std::exception_ptr failure;
    try {
        co_await api.revoke(std::move(revoked));
    } catch (...) {
        // Everything thrown is caught, a cancellation included, and ends as a warning in the log.
        // Disconnecting therefore finishes even when DeviantArt cannot be reached.
        failure = std::current_exception();
    }
    if (failure)
        context.log().warn(QStringLiteral("Revoking the DeviantArt token failed"), failure);
}

// Looks for the post of a cut-off attempt in the gallery first and in Sta.sh second. A match in
// the gallery is a success, a match in Sta.sh a partial failure that names the item for the retry,
// and nothing means that neither place showed it.
QCoro::Task<std::optional<PublishResult>> DeviantArtAdapter::findPublished(PostVariant variant,
    ConnectedAccount /*account*/, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const std::optional<OAuthTokens> tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(PublishError::of(PublishErrorKind::auth, notSignedIn));
    DeviantArtApi api(context, m_hosts, tokens->accessToken);
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    // The title is shortened to 50 just as publish does for the upload. With another limit here, a
    // longer title would not equal the one DeviantArt holds, and a retry would post the work
    // twice.
    const QString title = comparableText(artworkTitle(variant, 50));
    const FailureScene scene { QStringLiteral("DeviantArt") };

    const QList<DeviantArtListedDeviation> gallery
        = co_await funnelled(deviantArtErrors(), scene, m_clock, [&api]() { return api.latestDeviations(); });
    for (const DeviantArtListedDeviation& deviation : gallery) {
        // The title alone is not enough, because an older work may bear the same one. A deviation
        // without a publishing time is passed over, since it cannot be placed in the attempt's
        // window.
        if (comparableText(deviation.title) != title || !deviation.published || !window.contains(*deviation.published))
            continue;
        PublishResult::OkDetails details;
        details.remoteUrl = deviation.url;
        co_return PublishResult::ok(m_clock(), deviation.deviationId, details);
    }

    // Not published: the image the attempt put into Sta.sh is published by the retry, not uploaded again.
    const QList<DeviantArtStashItem> stash
        = co_await funnelled(deviantArtErrors(), scene, m_clock, [&api]() { return api.stashItems(); });
    for (const DeviantArtStashItem& item : stash) {
        // Unlike in the gallery, a missing time does not rule an item out: the title then decides
        // alone. An item with a known time still has to fall into the attempt's window.
        if (comparableText(item.title) != title || (item.created && !window.contains(*item.created)))
            continue;
        context.log().info(QStringLiteral("DeviantArt Sta.sh item %1 is this post from an earlier try; publishing it")
                               .arg(item.itemId));
        co_return keptInStash(PublishError::of(PublishErrorKind::network,
                                  QStringLiteral("The attempt that was cut off did not publish it")),
            item.itemId);
    }
    co_return std::nullopt;
}

// Account, tokens, post and image are checked before anything is sent. Then come the upload to
// Sta.sh and the publishing of the item. Most failures come back as a result, but a cancellation
// or programming error is rethrown by stepFailure and leaves as an exception.
QCoro::Task<PublishResult> DeviantArtAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return PublishResult::failure(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("This is a hand-off account; use the hand-off instead")));
    const std::optional<OAuthTokens> tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::auth, notSignedIn));
    if (std::optional<PublishError> rejection = artworkRejection(validate(variant, account)))
        co_return PublishResult::failure(std::move(*rejection));

    const MediaList files = artworkFiles(variant);
    // The first image is the one posted. Other attachments, further images included, are not sent.
    const auto image = std::find_if(files.cbegin(), files.cend(), [](const MediaAttachment& m) { return m.isImage(); });
    if (image == files.cend())
        co_return PublishResult::failure(
            PublishError::of(PublishErrorKind::validation, QStringLiteral("DeviantArt needs one image")));
    const MediaAttachment item = *image;
    const ArtworkDetails artwork = variant.artwork.value_or(ArtworkDetails {});
    DeviantArtApi api(context, m_hosts, tokens->accessToken);
    // The calls below copy this pointer, so api has to stay alive until both of them have been
    // awaited.
    DeviantArtApi* client = &api;

    // Step 1, unless an earlier attempt left the image in Sta.sh: the file into Sta.sh.
    std::optional<QString> itemId = keptStashItem(variant.postedThreadIds);
    const bool resumed = itemId.has_value();
    if (resumed) {
        context.log().info(QStringLiteral("Publishing the Sta.sh item %1 an earlier try left").arg(*itemId));
    } else {
        const QString title = artworkTitle(variant, 50);
        const QString comments = deviantArtComments(artworkDescription(variant));
        const QStringList tags = deviantArtTags(variant.tags);
        std::exception_ptr failure;
        try {
            context.uploading(item, QStringLiteral("Uploading the image to Sta.sh"));
            const UploadBody body = co_await context.uploadBody(item);
            const QString mime = item.mimeType;
            const QString name = item.fileName.value_or(QString());
            // Captures its values by copy, so the call does not depend on the locals of this
            // block.
            auto call = [client, body, mime, name, title, comments, tags, artwork]() {
                return client->submit(
                    body, mime, name, title, comments, tags, artwork.aiGenerated, artwork.disallowAiTraining);
            };
            // A file in Sta.sh is not a post yet, so this step is marked as not counting as
            // posted. The publishing call in step 2 is made without such options.
            const CreateOptions upload { .countsAsPosted = false, .uploads = true };
            auto uploading = context.creating(QStringLiteral("Uploading the image to Sta.sh"), call, upload);
            itemId = co_await std::move(uploading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            co_return PublishResult::failure(
                stepFailure(failure, QStringLiteral("Posting to DeviantArt"), false, m_clock()));
        if (!itemId) {
            // The file is in Sta.sh under an id DeviantArt did not say: a retry looks for it there first.
            PublishError unknown = PublishError::of(PublishErrorKind::network,
                QStringLiteral("DeviantArt accepted the file but returned no Sta.sh item. ")
                    + context.unconfirmedMessage());
            unknown.outcomeUnknown = true;
            co_return PublishResult::failure(unknown);
        }
    }

    // Step 2: the Sta.sh item published as a deviation.
    const TextPairs form = deviantArtPublishForm(*itemId, artwork);
    std::optional<DeviantArtDeviation> deviation;
    std::exception_ptr failure;
    try {
        auto call = [client, form]() { return client->publish(form); };
        auto publishing = context.creating(QStringLiteral("Publishing the deviation"), call);
        deviation = co_await std::move(publishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Here the publishing flag is true, so DeviantArt's numeric codes are read with their
        // publish meaning; for the upload it is false. A cancellation leaves from this line
        // without a result naming the item, and findPublished can then still find it in Sta.sh by
        // its title.
        const PublishError error = stepFailure(failure, QStringLiteral("Publishing on DeviantArt"), true, m_clock());
        // An answer that may have published it is for the retry to look at; a refusal keeps the item.
        if (error.outcomeUnknown.value_or(false))
            co_return PublishResult::failure(error);
        co_return keptInStash(error, *itemId);
    }
    if (!deviation) {
        // DeviantArt took the publish call but named no deviation: it is most likely live, so a retry must
        // look before it sends anything.
        PublishError unknown = PublishError::of(PublishErrorKind::network,
            QStringLiteral("DeviantArt published the work but returned no address. ") + context.unconfirmedMessage());
        unknown.outcomeUnknown = true;
        co_return PublishResult::failure(unknown);
    }
    PublishResult::OkDetails details;
    details.remoteUrl = deviation->url;
    co_return PublishResult::ok(m_clock(), deviation->deviationId, details);
}

} // namespace pelmora
