/*
 * Connects a Flickr account by OAuth 1 and uploads a post's files one request at a time, with the
 * same title, tags and audience on each. Connecting gets a request token, sends the person to the
 * browser and trades the returned verifier for an access token, kept with the app's Key and Secret
 * as the account's secrets. Publishing rebuilds the credentials from those secrets, validates the
 * post and uploads from the first file that has no posted id yet. The list of ids links the
 * attempts: a partial failure returns it, and a look-up by title and upload time can rebuild it
 * after an attempt was cut off.
 */
#include "adapters/flickr/flickr_adapter.h"

#include "adapters/art/artwork_rules.h"
#include "adapters/browser_sign_in.h"
#include "adapters/own_posts.h"
#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "util/cancellation.h"
#include "util/json.h"

#include <QUrlQuery>

#include <chrono>
#include <utility>

namespace pelmora {

namespace {

QString flickrWeb(const FlickrHosts& hosts)
{
    // The query, the fragment and trailing slashes go, so that a path such as "/photos/" can be
    // appended without doubling a slash.
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web;
}

const QString notSignedIn = QStringLiteral("Flickr is not signed in. Reconnect Flickr in Accounts.");

/// How a refused sign-in leg is worded: a refused Key and Secret (Flickr names the key or the signature, or
/// answers 401) asks to copy them again and to check the clock; anything else says what Flickr said.
const ErrorTable& signInRefusals()
{
    // signInMessage asks only whether a row matches, so the rows' own messages are never shown to
    // the person.
    static const ErrorTable table {
        ErrorRow { .statuses = { 401 }, .kind = PublishErrorKind::auth, .message = QStringLiteral("key") },
        ErrorRow { .kind = PublishErrorKind::auth,
            .message = QStringLiteral("key"),
            .mentions = { { QStringLiteral("consumer_key"), QStringLiteral("signature") } } },
    };
    return table;
}

QString signInMessage(const FlickrException& refusal, const FlickrHosts& hosts)
{
    // The text is lower-cased to meet the table's lower-case words, so "Invalid Signature" still
    // matches "signature".
    if (signInRefusals().match(std::nullopt, refusal.status(), refusal.message().toLower()))
        return QStringLiteral("Flickr did not accept the Key and Secret (") + refusal.message()
            + QStringLiteral("). Copy both again from ") + hosts.web.host()
            + QStringLiteral("/services/apps/by/me, and check that this device's date and time are right.");
    return QStringLiteral("Flickr sign-in failed: ") + refusal.message() + u'.';
}

/// The connect's sentence for a failure of the sign-in's legs; what is not a failure of Flickr's passes on.
ConnectException connectFailureOf(const std::exception_ptr& error, const FlickrHosts& hosts)
{
    try {
        std::rethrow_exception(error);
    } catch (const FlickrException& refusal) {
        return ConnectException(signInMessage(refusal, hosts));
    } catch (...) { }
    // Comes before the classification below, so that an HTTP refusal is reported with its status
    // code and not as a lost connection.
    if (const std::optional<HttpFailure> refused = refusalOf(error))
        return ConnectException(
            QStringLiteral("Flickr sign-in failed (HTTP %1). Try again.").arg(refused->response().statusCode));
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::transport || kind == FailureClass::timedOut) {
        QString text;
        // An exception_ptr gives no access to its text, so the failure is thrown once more just to
        // read the message.
        try {
            std::rethrow_exception(error);
        } catch (const PelmoraException& failure) {
            text = failure.message();
        } catch (const std::exception& failure) {
            text = QString::fromUtf8(failure.what());
        }
        return ConnectException(QStringLiteral("Could not reach Flickr (") + text
            + QStringLiteral("). Check your connection and try again."));
    }
    // Leaves by exception instead of returning, so the caller's own `throw` does not run and the
    // failure keeps its original type.
    std::rethrow_exception(error);
}

QString contentTypeCode(const PostVariant& variant)
{
    // An empty optional equals neither word, so a post without a choice falls through to "3", as
    // does one with any other word.
    const std::optional<QString> value = variant.extraAs<QString>("flickrContentType");
    if (value == u"photo")
        return QStringLiteral("1");
    if (value == u"screenshot")
        return QStringLiteral("2");
    return QStringLiteral("3");
}

/// The error of one file's failure: Flickr's refusal by its table, a decided error as it is, the rest as the
/// funnel words it, anything unforeseen as Flickr's failure. Programming errors pass on.
PublishError uploadFailure(const std::exception_ptr& error, const DateTime& now)
{
    try {
        std::rethrow_exception(error);
    } catch (const FlickrException& refusal) {
        return FlickrApi::mapUploadError(refusal);
    } catch (const AdapterException& decided) {
        return decided.error();
    } catch (...) { }
    // Checked before the failure is worded, so that a bug in the program leaves as thrown and is
    // not reported as Flickr's failure.
    if (isProgrammingError(error))
        std::rethrow_exception(error);
    const FailureScene scene { QStringLiteral("Flickr") };
    switch (classifyFailure(error)) {
    case FailureClass::refused:
    case FailureClass::timedOut:
    case FailureClass::transport:
    case FailureClass::malformed:
    case FailureClass::cancelled:
        return describeStop(error, flickrErrors(), scene, now);
    // What breaks out here gets the general wording below, built from the exception's own text or,
    // for a type with no message, from its type name.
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
        text = failureTypeName(error);
    }
    return PublishError::of(PublishErrorKind::platform, QStringLiteral("Flickr upload failed: ") + text, false, text);
}

/// The error of file `n` of `m` after the files of `uploaded` went up: the same failure, not retried by itself,
/// naming what is on Flickr; Retry uploads the rest.
PublishError partway(const PublishError& error, int n, int m, const QStringList& uploaded)
{
    // Copies the original error's details and replaces only the retry flag and the message. With
    // ids a and b uploaded and the third of five files failing, the message opens "File 3 of 5
    // failed: " and lists "a, b" as staying on Flickr.
    PublishError out;
    out.kind = error.kind;
    out.statusCode = error.statusCode;
    out.raw = error.raw;
    out.notAllowed = error.notAllowed;
    out.outcomeUnknown = error.outcomeUnknown;
    out.attempt = error.attempt;
    out.uploadInterrupted = error.uploadInterrupted;
    out.retryable = false;
    out.message = QStringLiteral("File %1 of %2 failed: ").arg(n).arg(m) + error.clause()
        + QStringLiteral(". The files already uploaded (") + uploaded.join(QStringLiteral(", "))
        + QStringLiteral(") stay on Flickr; Retry uploads the rest.");
    return out;
}

} // namespace

// The fields describe the post and not a single file, so one result serves all its uploads. An
// empty title, description or tag list is left out, while the audience, safety, content type and
// hidden fields are always sent.
TextPairs FlickrAdapter::uploadFields(const PostVariant& variant)
{
    TextPairs fields;
    const QString title = artworkTitle(variant);
    if (!title.isEmpty())
        fields.append({ QStringLiteral("title"), title });
    const QString description = artworkDescription(variant);
    if (!description.isEmpty())
        fields.append({ QStringLiteral("description"), description });
    QStringList tags;
    // Tags are joined by spaces, so one that holds a space is quoted to stay whole: the tags night
    // sky and moon become "night sky" moon.
    for (const QString& tag : variant.tags)
        tags.append(tag.contains(u' ') ? u'"' + tag + u'"' : tag);
    if (!tags.isEmpty())
        fields.append({ QStringLiteral("tags"), tags.join(u' ') });
    // Followers gives 0 for public and 1 for both friend and family, private gives 0 for all
    // three, and the other visibilities stay public. Unlisted is thus sent as public and differs
    // only in the `hidden` field below.
    QString isPublic = QStringLiteral("1");
    QString friendsAndFamily = QStringLiteral("0");
    if (variant.visibility == Visibility::followers) {
        isPublic = QStringLiteral("0");
        friendsAndFamily = QStringLiteral("1");
    } else if (variant.visibility == Visibility::private_) {
        isPublic = QStringLiteral("0");
    }
    fields.append({ QStringLiteral("is_public"), isPublic });
    fields.append({ QStringLiteral("is_friend"), friendsAndFamily });
    fields.append({ QStringLiteral("is_family"), friendsAndFamily });
    // Stays "1" for a post without artwork details or with a maturity other than the two tested.
    QString safety = QStringLiteral("1");
    if (variant.artwork && variant.artwork->maturity == ArtworkMaturity::mature)
        safety = QStringLiteral("2");
    else if (variant.artwork && variant.artwork->maturity == ArtworkMaturity::adult)
        safety = QStringLiteral("3");
    fields.append({ QStringLiteral("safety_level"), safety });
    fields.append({ QStringLiteral("content_type"), contentTypeCode(variant) });
    fields.append({ QStringLiteral("hidden"),
        variant.visibility == Visibility::unlisted ? QStringLiteral("2") : QStringLiteral("1") });
    return fields;
}

QCoro::Task<ConnectResult> FlickrAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    using namespace std::chrono_literals;
    // Key and Secret are trimmed, and an empty one is refused before a request is made or the
    // browser opens.
    const QString key = input.value(QStringLiteral("apiKey")).trimmed();
    if (key.isEmpty())
        throw ConnectException(QStringLiteral("Enter the Key of your Flickr app"), QStringLiteral("apiKey"));
    const QString secret = input.value(QStringLiteral("apiSecret")).trimmed();
    if (secret.isEmpty())
        throw ConnectException(QStringLiteral("Enter the Secret of your Flickr app"), QStringLiteral("apiSecret"));
    const std::shared_ptr<AuthBroker> broker = browserFor(context);
    // Chosen once, because the request token is asked for with this address and the broker then
    // waits for the browser on the same one.
    const QUrl redirect = broker->chooseRedirectUri(false, true, std::nullopt);

    FlickrAccess access;
    std::exception_ptr failure;
    try {
        context.progress(QStringLiteral("Asking Flickr for a sign-in"));
        // The token and its secret are empty: none has been issued yet, so this leg is signed with
        // the app's Key and Secret alone.
        FlickrApi first(context, m_hosts, key, secret, {}, {}, m_clock, m_nonce);
        const FlickrRequestToken request = co_await first.requestToken(redirect);
        context.progress(QStringLiteral("Waiting for you to allow PELMORA in the browser"));
        const QUrl returned = co_await broker->authorize(FlickrApi::authorizationUrl(m_hosts, request), redirect, 300s);
        const QUrlQuery query(returned);
        // A returned token other than the one just requested belongs to another sign-in, so the
        // connect ends before any verifier is used.
        if (query.hasQueryItem(QStringLiteral("oauth_token"))
            && query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded) != request.token)
            throw ConnectException(
                QStringLiteral("Flickr sent back a different sign-in than PELMORA asked for; try again"));
        QString verifier = query.queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded);
        // Without `oauth_verifier` the value of `code` is taken; when both are empty the person is
        // told that access was not allowed.
        if (verifier.isEmpty())
            verifier = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        if (verifier.isEmpty())
            throw ConnectException(QStringLiteral("You did not allow PELMORA to upload to Flickr."));
        // A second client is needed because OAuth 1 signs the exchange for an access token with
        // the request token and its secret, which the first client does not hold.
        FlickrApi second(context, m_hosts, key, secret, request.token, request.secret, m_clock, m_nonce);
        access = co_await second.accessToken(verifier);
    } catch (const ConnectException&) {
        // Already worded for the person, so it passes by connectFailureOf, which would not know it
        // as one of Flickr's failures.
        throw;
    } catch (const AuthCancelled&) {
        // A cancelled sign-in keeps its type, so that callers can tell it from a failed one.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw connectFailureOf(failure, m_hosts);

    ConnectedAccount account;
    // Built from Flickr's user id and not from a random one, so connecting the same person again
    // gives the same account id.
    account.id = QStringLiteral("flickr:") + access.userNsid;
    account.platformId = QStringLiteral("flickr");
    account.tier = PlatformTier::byokApi;
    // Takes the full name, else the username, else the user id; only a missing value falls back,
    // so an empty full name is kept as it is.
    account.displayName = access.fullname.value_or(access.username.value_or(access.userNsid));
    account.handle = access.username;
    account.profileUrl = flickrWeb(m_hosts) + QStringLiteral("/photos/") + access.userNsid + u'/';
    account.createdAt = m_clock();
    account.enabled = true;
    account.config = Json::object();
    // findPublished and publish read this entry to build the link to a photo.
    account.config["userNsid"] = toStd(access.userNsid);
    if (access.username)
        account.config["username"] = toStd(*access.username);
    // Holds the app's pair and the person's pair together, as later requests are signed with all
    // four values.
    const OAuth1Credentials credentials { key, secret, access.token, access.tokenSecret };
    co_return ConnectResult { account, credentials.toSecrets() };
}

QCoro::Task<std::optional<SecretMap>> FlickrAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& /*context*/)
{
    // Nothing is renewed here: the check only makes sure that the stored secrets still form full
    // credentials, and no new secrets are returned. Accounts of other tiers pass without the
    // check.
    if (account.tier == PlatformTier::byokApi && !OAuth1Credentials::fromSecrets(secrets))
        throw AdapterException(PublishError::of(PublishErrorKind::auth, notSignedIn));
    co_return std::nullopt;
}

ProgressShape FlickrAdapter::progressShape(const PostVariant& variant) const
{
    // Counts one step per file, so three photos give three steps; the lower bound of 1 keeps a
    // post without media from having none.
    return ProgressShape::forVariant(
        variant, ProgressFamily::direct, true, std::max<int>(1, static_cast<int>(variant.media.size())));
}

QCoro::Task<std::optional<PublishResult>> FlickrAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const std::optional<OAuth1Credentials> credentials = OAuth1Credentials::fromSecrets(secrets);
    if (!credentials)
        throw AdapterException(PublishError::of(PublishErrorKind::auth, notSignedIn));
    FlickrApi api(context, m_hosts, credentials->consumerKey, credentials->consumerSecret, credentials->token,
        credentials->tokenSecret, m_clock, m_nonce);
    // The listing is asked only for a start, so photos uploaded after the window's end can come
    // back too and are sorted out below.
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    QList<FlickrListedPhoto> listed;
    std::exception_ptr failed;
    try {
        listed = co_await api.photosSince(window.from);
    } catch (...) {
        // A failed listing must not look like an empty one: returning none would say that nothing
        // was uploaded, and a new attempt could then post the files twice.
        failed = std::current_exception();
    }
    if (failed) {
        try {
            std::rethrow_exception(failed);
        } catch (const FlickrException& refusal) {
            // A throw from this handler is not caught by the catch-all beside it, so it leaves the
            // function with Flickr's own words; other failures go on to the throw below.
            throw AdapterException(unreadableOwnPosts(QStringLiteral("Flickr"), refusal.message(), refusal.text()));
        } catch (...) { }
        throw AdapterException(unreadableOwnPosts(QStringLiteral("Flickr"), failed));
    }
    // Both titles go through comparableText, so they are compared in the same form.
    const QString title = comparableText(artworkTitle(variant));
    const int m = static_cast<int>(variant.media.size());
    QStringList ids;
    for (const FlickrListedPhoto& photo : listed) {
        // A photo listed without an upload time is judged by its title alone.
        if (comparableText(photo.title) != title || (photo.uploaded && !window.contains(*photo.uploaded)))
            continue;
        // Stops at the number of files in the post, so four matches for a post of three files give
        // three ids. A post without media collects none.
        if (ids.size() < m)
            ids.append(photo.id);
    }
    if (ids.isEmpty())
        co_return std::nullopt;
    const auto owner = account.config.find("userNsid");
    std::optional<QString> url;
    // Without a stored user id the link is left out, and the result is still reported.
    if (owner != account.config.end() && owner->is_string())
        url = FlickrApi::photoUrl(m_hosts, toQString(owner->get<std::string>()), ids.first());
    if (ids.size() >= m) {
        PublishResult::OkDetails details;
        details.remoteUrl = url;
        // One file is fully described by the main id, so the list is filled only from two files
        // on.
        if (m >= 2)
            details.threadRemoteIds = ids;
        co_return PublishResult::ok(m_clock(), ids.first(), details);
    }
    // Partly there: the files found are live, and the retry goes on from the next one.
    const int next = static_cast<int>(ids.size()) + 1;
    // With two of five files found, the result names file 3 as failed and carries two ids;
    // publish, given these as the posted ids, starts at index 2, the third file.
    PublishResult::PartialDetails details;
    details.threadRemoteIds = ids;
    details.resumable = true;
    co_return PublishResult::partialFailure(
        partway(PublishError::of(
                    PublishErrorKind::network, QStringLiteral("The attempt that was cut off did not upload it")),
            next, m, ids),
        std::nullopt, url, details);
}

QCoro::Task<PublishResult> FlickrAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Tested before the credentials, so that a hand-off account, which has none, is pointed to the
    // hand-off and not told to reconnect.
    if (account.tier == PlatformTier::handoff)
        co_return PublishResult::failure(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("This is a hand-off account; use the hand-off instead")));
    // Missing credentials come back as a failed result here, while findPublished and
    // refreshSecrets throw for the same case.
    const std::optional<OAuth1Credentials> credentials = OAuth1Credentials::fromSecrets(secrets);
    if (!credentials)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::auth, notSignedIn));
    // Runs before the first upload, so a post that breaks a rule leaves nothing on Flickr.
    if (std::optional<PublishError> rejection = artworkRejection(validate(variant, account)))
        co_return PublishResult::failure(std::move(*rejection));

    const auto owner = account.config.find("userNsid");
    // Stays empty when the config has no string for the user id; the links are then omitted and
    // the uploads go on.
    const QString ownerId
        = owner != account.config.end() && owner->is_string() ? toQString(owner->get<std::string>()) : QString();
    FlickrApi api(context, m_hosts, credentials->consumerKey, credentials->consumerSecret, credentials->token,
        credentials->tokenSecret, m_clock, m_nonce);
    const TextPairs fields = uploadFields(variant);
    const MediaList& media = variant.media;
    const int m = static_cast<int>(media.size());
    // The files a cut-off earlier attempt put on Flickr come back as the posted ids: only the rest go up.
    QStringList ids = variant.postedThreadIds;
    // The ids must belong to the first files in media order, since their count is the index to go
    // on from: two ids in a post of four start at index 2, labelled "3 of 4".
    for (int i = static_cast<int>(ids.size()); i < m; ++i) {
        const MediaAttachment& item = media[i];
        const QString label = QStringLiteral("Uploading ")
            + (item.isVideo() ? QStringLiteral("video") : QStringLiteral("photo")) + u' ' + QString::number(i + 1)
            + QStringLiteral(" of ") + QString::number(m);
        std::exception_ptr failure;
        try {
            context.uploading(item, label);
            const UploadBody body = co_await context.uploadBody(item);
            const QString mime = item.mimeType;
            const QString name = item.fileName.value_or(QString());
            // Copies the body, type, name and fields, so the call does not depend on this pass's
            // locals. Only `api` is held by reference, and it lives in the coroutine until the
            // loop is done.
            auto call = [&api, body, mime, name, fields]() { return api.upload(body, mime, name, fields); };
            const CreateOptions uploads { .uploads = true };
            auto creating = context.creating(label, call, uploads);
            // The id is added only once the upload has succeeded, so a failed file never counts as
            // posted.
            ids.append(co_await std::move(creating));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        // A programming error is thrown on from inside this call, so publish then ends by
        // exception and returns no result.
        const PublishError error = uploadFailure(failure, m_clock());
        // Ids from an earlier attempt count too: a retry whose first upload fails is still
        // partial, and keeps those ids for the next one.
        if (ids.isEmpty())
            co_return PublishResult::failure(error);
        PublishResult::PartialDetails details;
        details.threadRemoteIds = ids;
        details.resumable = true;
        std::optional<QString> url;
        if (!ownerId.isEmpty())
            url = FlickrApi::photoUrl(m_hosts, ownerId, ids.first());
        // `i` counts from 0, so the failed file is named by `i + 1`. Returning here leaves the
        // later files untouched, which keeps the ids an unbroken run from the first file.
        co_return PublishResult::partialFailure(partway(error, i + 1, m, ids), std::nullopt, url, details);
    }
    // Reached without ids only when the post has no media and none were posted before. If the
    // earlier ids already cover all the files, the loop is skipped and the post succeeds without
    // an upload.
    if (ids.isEmpty())
        co_return PublishResult::failure(
            PublishError::of(PublishErrorKind::validation, QStringLiteral("Flickr needs at least one photo or video")));
    PublishResult::OkDetails details;
    // The first file stands for the whole post: its id is the result's id and its page the link,
    // while the full list is added from two files on.
    if (!ownerId.isEmpty())
        details.remoteUrl = FlickrApi::photoUrl(m_hosts, ownerId, ids.first());
    if (ids.size() >= 2)
        details.threadRemoteIds = ids;
    co_return PublishResult::ok(m_clock(), ids.first(), details);
}

} // namespace pelmora
