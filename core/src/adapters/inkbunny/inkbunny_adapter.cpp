#include "adapters/inkbunny/inkbunny_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/art/artwork_rules.h"
#include "http/http_errors.h"
#include "util/json.h"

#include <utility>

namespace pelmora {

namespace {

const QString notSignedIn = QStringLiteral("Inkbunny is not signed in. Reconnect Inkbunny in Accounts.");
const QString postingAction = QStringLiteral("Posting to Inkbunny");
const QString finishingAction = QStringLiteral("Finishing the Inkbunny submission");
const QString hiddenPrefix = PublishResult::savedDraftMark() + QStringLiteral("inkbunny:");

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

/// The error of a failed step named `action`: Inkbunny's refusal by its table, a decided error as it is, a
/// refused or unreachable request as the funnel words it, anything unforeseen as Inkbunny's failure.
/// Programming errors pass on, and so do cancellations unless the files are already up (`stopsWithError`).
PublishError stepFailure(
    const std::exception_ptr& error, const QString& action, const DateTime& now, bool stopsWithError = false)
{
    try {
        std::rethrow_exception(error);
    } catch (const InkbunnyException& refusal) {
        return InkbunnyApi::mapError(refusal, action);
    } catch (...) { }
    if (isProgrammingError(error))
        std::rethrow_exception(error);
    const FailureScene scene { QStringLiteral("Inkbunny"), action };
    switch (classifyFailure(error)) {
    case FailureClass::decided:
    case FailureClass::refused:
    case FailureClass::timedOut:
    case FailureClass::transport:
    case FailureClass::cancelled:
        return stopsWithError ? describeStop(error, inkbunnyErrors(), scene, now)
                              : describeFailure(error, inkbunnyErrors(), scene, now);
    case FailureClass::malformed:
    case FailureClass::bug:
        break;
    }
    const QString text = failureText(error);
    return PublishError::of(PublishErrorKind::platform, QStringLiteral("Inkbunny upload failed: ") + text, false, text);
}

/// The connect's sentence for a failed sign-in; what is not a failure of Inkbunny's passes on.
ConnectException signInFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const InkbunnyException& refusal) {
        return ConnectException(QStringLiteral("Inkbunny did not sign you in: ") + refusal.message()
            + QStringLiteral(". Check the username and password, and that \"Enable API Access\" is ticked in your "
                             "Inkbunny account settings."));
    } catch (...) { }
    if (const std::optional<HttpFailure> refused = refusalOf(error))
        return ConnectException(QStringLiteral("Inkbunny did not answer the sign-in (HTTP %1). Try again.")
                                    .arg(refused->response().statusCode));
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::transport || kind == FailureClass::timedOut)
        return ConnectException(QStringLiteral("Could not reach Inkbunny (") + failureText(error)
            + QStringLiteral("). Check your connection and try again."));
    std::rethrow_exception(error);
}

QString profileOf(const InkbunnyHosts& hosts, const QString& username)
{
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web + u'/' + username;
}

} // namespace

QString InkbunnyAdapter::uploadKey(const QString& attemptKey)
{
    return QStringLiteral("inkbunnyUpload:") + attemptKey;
}

QString InkbunnyAdapter::hiddenMark(const QString& id)
{
    return hiddenPrefix + id;
}

std::optional<QString> InkbunnyAdapter::hiddenSubmission(const QStringList& postedIds)
{
    for (const QString& id : postedIds)
        if (id.startsWith(hiddenPrefix) && id.size() > hiddenPrefix.size())
            return id.mid(hiddenPrefix.size());
    return std::nullopt;
}

TextPairs InkbunnyAdapter::editForm(const QString& sid, const QString& id, const PostVariant& variant)
{
    TextPairs form { { QStringLiteral("sid"), sid }, { QStringLiteral("submission_id"), id } };
    form.append({ QStringLiteral("title"), artworkTitle(variant) });
    form.append({ QStringLiteral("desc"), artworkDescription(variant) });
    QStringList keywords;
    for (const QString& tag : variant.tags)
        if (!tag.trimmed().isEmpty())
            keywords.append(tag);
    form.append({ QStringLiteral("keywords"), keywords.join(u',') });
    const QString type = variant.extraAs<QString>("inkbunnyType").value_or(QString()).trimmed();
    if (!type.isEmpty())
        form.append({ QStringLiteral("type"), type });
    QString visibility = QStringLiteral("yes");
    if (variant.visibility == Visibility::unlisted)
        visibility = QStringLiteral("yes_nowatch");
    else if (variant.visibility == Visibility::private_)
        visibility = QStringLiteral("no");
    form.append({ QStringLiteral("visibility"), visibility });
    if (variant.visibility == Visibility::followers)
        form.append({ QStringLiteral("friends_only"), QStringLiteral("yes") });
    if (variant.extraAs<bool>("inkbunnyScraps").value_or(false))
        form.append({ QStringLiteral("scraps"), QStringLiteral("yes") });
    const ArtworkMaturity maturity = variant.artwork ? variant.artwork->maturity : ArtworkMaturity::general;
    if (maturity == ArtworkMaturity::mature)
        form.append({ QStringLiteral("tag[2]"), QStringLiteral("yes") });
    else if (maturity == ArtworkMaturity::adult)
        form.append({ QStringLiteral("tag[4]"), QStringLiteral("yes") });
    return form;
}

QCoro::Task<ConnectResult> InkbunnyAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QString username = input.value(QStringLiteral("username")).trimmed();
    // A password is sent exactly as typed: spaces at its ends are part of it.
    const QString password = input.value(QStringLiteral("password"));
    if (username.isEmpty())
        throw ConnectException(QStringLiteral("Enter your Inkbunny username"), QStringLiteral("username"));
    if (password.isEmpty())
        throw ConnectException(QStringLiteral("Enter your Inkbunny password"), QStringLiteral("password"));

    InkbunnySession session;
    std::exception_ptr failure;
    try {
        context.progress(QStringLiteral("Signing in to Inkbunny"));
        InkbunnyApi api(context, m_hosts);
        session = co_await api.login(username, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw signInFailure(failure);

    ConnectedAccount account;
    account.id = QStringLiteral("inkbunny:") + session.userId.value_or(username.toLower());
    account.platformId = QStringLiteral("inkbunny");
    account.tier = PlatformTier::openApi;
    account.displayName = username;
    account.handle = username;
    account.profileUrl = profileOf(m_hosts, username);
    account.createdAt = m_clock();
    account.enabled = true;
    account.config = Json::object();
    account.config["username"] = toStd(username);
    if (session.userId)
        account.config["userId"] = toStd(*session.userId);
    co_return ConnectResult { account, SecretMap { { QStringLiteral("sid"), session.sid } } };
}

QCoro::Task<void> InkbunnyAdapter::disconnect(ConnectedAccount /*account*/, SecretMap secrets, AdapterContext& context)
{
    const QString sid = secrets.value(QStringLiteral("sid"));
    if (sid.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        InkbunnyApi api(context, m_hosts);
        co_await api.logout(sid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (isProgrammingError(failure))
        std::rethrow_exception(failure);
    context.log().warn(QStringLiteral("Signing out of Inkbunny failed: ") + failureText(failure));
}

QCoro::Task<std::optional<SecretMap>> InkbunnyAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& /*context*/)
{
    if (account.tier == PlatformTier::openApi && secrets.value(QStringLiteral("sid")).isEmpty())
        throw AdapterException(PublishError::of(PublishErrorKind::auth, notSignedIn));
    co_return std::nullopt;
}

PublishResult InkbunnyAdapter::unfinished(const PublishError& error, const QString& id) const
{
    const QString address = InkbunnyApi::submissionUrl(m_hosts, id);
    PublishError out;
    out.kind = error.kind;
    out.statusCode = error.statusCode;
    out.raw = error.raw;
    out.notAllowed = error.notAllowed;
    out.outcomeUnknown = error.outcomeUnknown;
    out.attempt = error.attempt;
    out.retryable = false;
    if (error.outcomeUnknown)
        out.message = error.message + QStringLiteral(" Your files are uploaded as submission ") + id
            + QStringLiteral(" (") + address + QStringLiteral(").");
    else
        out.message = error.clause() + QStringLiteral(". Your files are uploaded as submission ") + id
            + QStringLiteral(", which stays hidden: finish it on ") + m_hosts.web.host() + QStringLiteral(" (")
            + address + QStringLiteral(").");
    PublishResult::PartialDetails details;
    details.threadRemoteIds = { hiddenMark(id) };
    details.resumable = true;
    return PublishResult::partialFailure(out, std::nullopt, address, details);
}

QCoro::Task<PublishResult> InkbunnyAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    std::exception_ptr failure;
    try {
        co_return co_await publishFiles(std::move(variant), std::move(account), std::move(secrets), context);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return PublishResult::failure(stepFailure(failure, postingAction, m_clock()));
}

QCoro::Task<PublishResult> InkbunnyAdapter::publishFiles(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return PublishResult::failure(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("This is a hand-off account; use the hand-off instead")));
    const QString sid = secrets.value(QStringLiteral("sid"));
    if (sid.isEmpty())
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::auth, notSignedIn));
    if (std::optional<PublishError> rejection = artworkRejection(validate(variant, account)))
        co_return PublishResult::failure(std::move(*rejection));

    InkbunnyApi api(context, m_hosts);
    // Files an earlier attempt put up form a hidden submission: only its details are left to send.
    std::optional<QString> id = hiddenSubmission(variant.postedThreadIds);
    if (!id) {
        const MediaList files = artworkFiles(variant);
        QList<InkbunnyFile> parts;
        const int n = static_cast<int>(files.size());
        for (int i = 0; i < n; ++i) {
            context.progress(QStringLiteral("Reading file %1 of %2").arg(i + 1).arg(n));
            UploadBody body = co_await context.uploadBody(files[i]);
            parts.append(InkbunnyFile { std::move(body), files[i].mimeType, files[i].fileName.value_or(QString()) });
        }
        context.uploadingAll(QStringLiteral("Uploading to Inkbunny"));
        auto call = [&api, sid, parts]() { return api.upload(sid, parts); };
        auto uploading = context.creating(
            QStringLiteral("Uploading to Inkbunny"), call, CreateOptions { .countsAsPosted = false, .uploads = true });
        id = co_await std::move(uploading);
    }
    // Kept with the account until the details are in, so that a run cut off from here on is finished by a
    // retry rather than uploaded again.
    const std::optional<CreateAttempt>& attempt = context.attempt();
    if (attempt) {
        Json pending = Json::object();
        pending[toStd(uploadKey(attempt->key))]
            = Json { { "submissionId", toStd(*id) }, { "at", toStd(m_clock().toTimestamp()) } };
        co_await context.updateAccountConfig(std::move(pending));
    }

    std::exception_ptr failure;
    try {
        const TextPairs form = editForm(sid, *id, variant);
        auto call = [&api, form]() { return api.edit(form); };
        // Filling in the same details twice leaves one submission: a cut-off edit is only a failure.
        auto editing
            = context.creating(QStringLiteral("Filling in the submission"), call, CreateOptions { .idempotent = true });
        co_await std::move(editing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return unfinished(stepFailure(failure, finishingAction, m_clock(), true), *id);
    if (attempt) {
        Json done = Json::object();
        done[toStd(uploadKey(attempt->key))] = nullptr;
        co_await context.updateAccountConfig(std::move(done));
    }
    PublishResult::OkDetails details;
    details.remoteUrl = InkbunnyApi::submissionUrl(m_hosts, *id);
    co_return PublishResult::ok(m_clock(), *id, details);
}

QCoro::Task<std::optional<PublishResult>> InkbunnyAdapter::findPublished(PostVariant /*variant*/,
    ConnectedAccount account, SecretMap /*secrets*/, CreateAttempt attempt, AdapterContext& /*context*/)
{
    const std::string key = toStd(uploadKey(attempt.key));
    const Json kept = answer::object(account.config, key.c_str());
    const std::optional<QString> id = answer::anyText(answer::member(kept, "submissionId"));
    if (!id)
        throw AdapterException(PublishError::of(PublishErrorKind::network,
            QStringLiteral("PELMORA cannot tell whether the cut-off attempt uploaded the files. Look for a hidden "
                           "submission under your submissions on ")
                + m_hosts.web.host() + QStringLiteral(" before retrying.")));
    co_return unfinished(PublishError::of(PublishErrorKind::network,
                             QStringLiteral("The attempt that was cut off did not fill in the details")),
        *id);
}

} // namespace pelmora
