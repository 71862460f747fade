// The publishing side of the Misskey adapter: its own checks, the files into the account's Drive and one
// note or a chain of notes, the look among the latest notes before a retry, and the hand-off to the share
// page.

#include "adapters/misskey/misskey_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/own_posts.h"
#include "adapters/upload_body.h"
#include "audio/audio_attachment.h"
#include "auth/oauth2.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "util/cancellation.h"
#include "util/redaction.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace pelmora {

namespace {

[[noreturn]] void refuse(PublishErrorKind kind, QString message)
{
    throw AdapterException(PublishError::of(kind, std::move(message)));
}

using answer::member;

/// An option's text value; only a non-empty string counts.
std::optional<QString> textOption(const PostVariant& variant, const char* key)
{
    return answer::nonEmptyText(variant.extra, key);
}

bool optionOn(const PostVariant& variant, const char* key)
{
    return answer::flag(variant.extra, key).value_or(false);
}

QStringList notesOf(const PostVariant& variant)
{
    return variant.isThread() ? variant.threadParts : QStringList { variant.text };
}

QString trimmedWarning(const PostVariant& variant)
{
    return variant.contentWarning.value_or(QString()).trimmed();
}

/// The first `limit` code points of the text.
QString clip(const QString& text, int limit)
{
    qsizetype at = 0;
    int points = 0;
    while (at < text.size() && points < limit) {
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
        ++points;
    }
    return text.left(at);
}

/// The file extension of a MIME type for an upload name.
QString extensionOf(const QString& mimeType)
{
    if (const auto audio = canonicalAudioMimeType(mimeType))
        return audioExtensionFor(*audio);
    const QString sub = mimeType.mid(mimeType.lastIndexOf(u'/') + 1);
    if (sub == u"jpeg")
        return QStringLiteral("jpg");
    if (sub == u"quicktime")
        return QStringLiteral("mov");
    if (sub == u"x-m4v")
        return QStringLiteral("m4v");
    return sub;
}

/// The server and the token of an account that publishes; refuses an account that cannot.
std::pair<QUrl, QString> publishingLogin(const ConnectedAccount& account, const SecretMap& secrets)
{
    if (account.tier == PlatformTier::handoff)
        refuse(PublishErrorKind::unsupported, QStringLiteral("Hand-off accounts publish through the share page"));
    const QString stored = account.configString(QStringLiteral("instance"));
    if (stored.trimmed().isEmpty())
        refuse(PublishErrorKind::configuration, QStringLiteral("This Misskey account has no instance; reconnect it"));
    const MisskeyInstance instance = MisskeyInstance::read(stored);
    if (!instance.base)
        refuse(PublishErrorKind::configuration, instance.problem);
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    const QString token = tokens ? tokens->accessToken : secrets.value(QStringLiteral("token"));
    if (token.isEmpty())
        refuse(PublishErrorKind::auth, QStringLiteral("No Misskey access token stored; reconnect the account"));
    return { *instance.base, token };
}

std::optional<OwnPost> ownNoteOf(const Json& note)
{
    if (!note.is_object())
        return std::nullopt;
    const auto id = answer::nonEmptyText(note, "id");
    const auto created = answer::nonEmptyText(note, "createdAt");
    const auto at = created ? DateTime::tryParse(*created) : std::nullopt;
    if (!id || !at)
        return std::nullopt;
    OwnPost post;
    post.id = *id;
    post.replyTo = answer::nonEmptyText(note, "replyId");
    post.createdAt = *at;
    post.text = comparableText(answer::nonEmptyText(note, "text").value_or(QString()));
    if (const Json* files = member(note, "fileIds"); files && files->is_array())
        post.mediaCount = static_cast<int>(files->size());
    return post;
}

} // namespace

// ---- validation ----

void misskeyFilesPerNote(const ValidationScene& scene, ValidationIssues& issues)
{
    for (const MediaList& group : scene.variant.mediaGroups())
        if (group.size() > MisskeyAdapter::maxFilesPerNote)
            issues.append({ IssueSeverity::error, QStringLiteral("media.too_many"),
                QString::number(group.size()) + QStringLiteral(" files; Misskey allows ")
                    + QString::number(MisskeyAdapter::maxFilesPerNote) + QStringLiteral(" per note"),
                QStringLiteral("media") });
}

void misskeyWarningLength(const ValidationScene& scene, ValidationIssues& issues)
{
    const qint64 warningLength = TextCounter::codePoints(trimmedWarning(scene.variant));
    if (warningLength > MisskeyAdapter::contentWarningLimit)
        issues.append({ IssueSeverity::error, QStringLiteral("cw.too_long"),
            QStringLiteral("Content warning is ") + QString::number(warningLength) + u'/'
                + QString::number(MisskeyAdapter::contentWarningLimit) + QStringLiteral(" characters"),
            QStringLiteral("contentWarning") });
}

void misskeyAltText(const ValidationScene& scene, ValidationIssues& issues)
{
    const MediaList& media = scene.variant.media;
    const bool longAlt = std::any_of(media.cbegin(), media.cend(), [](const MediaAttachment& m) {
        return m.altText && TextCounter::codePoints(*m.altText) > MisskeyAdapter::altTextLimit;
    });
    if (longAlt)
        issues.append({ IssueSeverity::warning, QStringLiteral("media.alt_too_long"),
            QStringLiteral("Alt text longer than 512 characters will be shortened"), QStringLiteral("media") });
}

void misskeyFileTypes(const ValidationScene& scene, ValidationIssues& issues)
{
    const Json* types = member(scene.account.config, "uploadableFileTypes");
    if (!types || !types->is_array() || types->empty())
        return;
    QStringList allowed;
    for (const Json& t : *types)
        if (const auto type = answer::text(t))
            allowed << *type;
    for (const MediaAttachment& m : scene.variant.media)
        if (!misskeyMimeAllowed(m.mimeType, allowed))
            issues.append({ IssueSeverity::error, QStringLiteral("media.type_not_allowed"),
                m.fileName.value_or(m.id) + QStringLiteral(": your server does not accept ") + m.mimeType
                    + QStringLiteral(" uploads"),
                QStringLiteral("media") });
}

void misskeyPublicBarred(const ValidationScene& scene, ValidationIssues& issues)
{
    if (scene.variant.visibility == Visibility::public_ && answer::flag(scene.account.config, "canPublicNote") == false)
        issues.append({ IssueSeverity::warning, QStringLiteral("visibility.public_not_allowed"),
            QStringLiteral("Your server does not let this account post publicly; the note will be Home-only"),
            QStringLiteral("visibility") });
}

// ---- publishing ----

QString MisskeyAdapter::visibilityFor(const PostVariant& variant, const ConnectedAccount& account)
{
    if (const auto chosen = textOption(variant, "visibility");
        chosen && (*chosen == u"public" || *chosen == u"home" || *chosen == u"followers" || *chosen == u"specified"))
        return *chosen;
    switch (variant.visibility) {
    case Visibility::public_:
        break;
    case Visibility::unlisted:
        return QStringLiteral("home");
    case Visibility::followers:
        return QStringLiteral("followers");
    case Visibility::private_:
        return QStringLiteral("specified");
    }
    if (answer::flag(account.config, "canPublicNote") == false)
        return QStringLiteral("home");
    return QStringLiteral("public");
}

namespace {

/// Where a note went: its id, or the failure it stopped at.
struct CreatedNote {
    std::optional<QString> id;
    std::exception_ptr failure;
};

/// The Drive file of one attachment, with its description and file name; its id.
QCoro::Task<QString> uploadFile(MisskeyApi& api, MediaAttachment media, bool sensitive, int position, int total,
    FailureScene scene, Clock clock, AdapterContext& context)
{
    const QString counted = QString::number(position) + QStringLiteral(" of ") + QString::number(total);
    context.uploading(media, QStringLiteral("Uploading ") + noun(media) + u' ' + counted);
    const UploadBody body = co_await context.uploadBody(media);

    QString comment = media.altText.value_or(QString()).trimmed();
    if (comment.isEmpty() && media.isAudio())
        comment = AudioTagsOfAttachment::audioCaption(media).value_or(QString());
    comment = clip(comment, MisskeyAdapter::altTextLimit);
    QString fileName = AudioTagsOfAttachment::audioTaggedFileName(media).value_or(QString());
    if (fileName.isEmpty())
        fileName = media.fileName.value_or(QString());
    if (fileName.isEmpty())
        fileName = media.id + u'.' + extensionOf(media.mimeType);

    const std::optional<QString> note = comment.isEmpty() ? std::nullopt : std::optional<QString>(comment);
    const QString type = media.mimeType;
    auto upload = [&api, body, note, type, fileName, sensitive]() -> QCoro::Task<Json> {
        co_return co_await api.uploadDriveFile(body, note, type, fileName, sensitive);
    };
    const Json file = co_await funnelled(misskeyErrors(), scene, clock, upload);
    const auto id = answer::nonEmptyText(file, "id");
    if (!id)
        refuse(PublishErrorKind::platform, QStringLiteral("Misskey did not return a Drive file id"));
    co_return *id;
}

/// The request that creates one note.
Json noteRequest(const PostVariant& variant, const QString& text, const QString& visibility, const QStringList& ids,
    const std::optional<QString>& replyTo)
{
    Json request = Json::object();
    request["text"] = text.trimmed().isEmpty() ? Json() : Json(toStd(text));
    request["visibility"] = toStd(visibility);
    if (const QString cw = trimmedWarning(variant); !cw.isEmpty())
        request["cw"] = toStd(cw);
    if (!ids.isEmpty()) {
        Json list = Json::array();
        for (const QString& id : ids)
            list.push_back(toStd(id));
        request["fileIds"] = list;
    }
    if (replyTo)
        request["replyId"] = toStd(*replyTo);
    if (optionOn(variant, "localOnly"))
        request["localOnly"] = true;
    if (const Json* users = member(variant.extra, "visibleUserIds");
        visibility == u"specified" && users && users->is_array()) {
        Json list = Json::array();
        for (const Json& u : *users)
            if (u.is_string())
                list.push_back(u);
        request["visibleUserIds"] = list;
    }
    if (const auto reactions = textOption(variant, "reactionAcceptance"))
        request["reactionAcceptance"] = toStd(*reactions);
    if (const auto channel = textOption(variant, "channelId"))
        request["channelId"] = toStd(*channel);
    return request;
}

QCoro::Task<CreatedNote> createNote(
    MisskeyApi& api, Json request, QString stage, FailureScene scene, Clock clock, AdapterContext& context)
{
    AdapterContext* ctx = &context;
    auto create = [&api, request]() -> QCoro::Task<Json> {
        const QString name = QStringLiteral("notes/create");
        const Json body = request;
        co_return co_await api.callMap(name, body);
    };
    auto guarded = [ctx, stage, create]() -> QCoro::Task<Json> { co_return co_await ctx->creating(stage, create); };

    CreatedNote created;
    Json answer;
    try {
        answer = co_await funnelled(misskeyErrors(), scene, clock, guarded);
    } catch (...) {
        created.failure = std::current_exception();
    }
    created.id = answer::nonEmptyText(answer::object(answer, "createdNote"), "id");
    if (!created.failure && !created.id) {
        const QString raw = JsonApi::rawText(toQString(answer.dump(-1, ' ', false, Json::error_handler_t::replace)));
        created.failure = std::make_exception_ptr(AdapterException(PublishError::of(
            PublishErrorKind::platform, QStringLiteral("Misskey did not return the created note"), false, raw)));
    }
    co_return created;
}

/// Stopped between notes: what is live must still be recorded. Anything but a decided error or a
/// cancellation is a bug and passes on.
PublishResult stoppedBetweenNotes(std::exception_ptr failure, const QStringList& live, int n, const QString& instance,
    const FailureScene& scene, const DateTime& now)
{
    if (live.isEmpty())
        std::rethrow_exception(failure);
    const PublishError error = isCancellation(failure)
        ? PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled before it was posted"))
        : describeFailure(failure, misskeyErrors(), scene, now);
    PublishResult::PartialDetails details;
    details.threadRemoteIds = live;
    return PublishResult::partialFailure(
        error.asResumableThread(live, n), live.first(), instance + QStringLiteral("/notes/") + live.first(), details);
}

} // namespace

QCoro::Task<PublishResult> MisskeyAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto [base, token] = publishingLogin(account, secrets);
    const QString instance = misskeyInstanceText(base);
    const QStringList notes = notesOf(variant);
    const int n = static_cast<int>(notes.size());
    QStringList live = variant.postedThreadIds;
    const int k = std::min(static_cast<int>(live.size()), n);
    MisskeyApi api(context, base, token);
    const Clock clock = m_clock;

    // Every file first, so that a refused file leaves nothing half-posted.
    int total = 0;
    for (int part = k; part < n; ++part)
        total += static_cast<int>(variant.mediaOfPart(part).size());
    QList<QStringList> fileIds;
    int position = 0;
    for (int part = k; part < n; ++part) {
        QStringList ids;
        for (const MediaAttachment& media : variant.mediaOfPart(part)) {
            ++position;
            const QString label
                = QStringLiteral("Misskey upload ") + QString::number(position) + u'/' + QString::number(total);
            const FailureScene scene { descriptor().name, label };
            const QString id
                = co_await uploadFile(api, media, variant.sensitive, position, total, scene, clock, context);
            ids << id;
        }
        fileIds << ids;
    }

    const QString visibility = visibilityFor(variant, account);
    std::optional<QString> replyTo
        = live.isEmpty() ? textOption(variant, "replyId") : std::optional<QString>(live.last());
    for (int part = k; part < n; ++part) {
        const Json request = noteRequest(variant, notes[part], visibility, fileIds[part - k], replyTo);
        const bool single = n == 1;
        const QString label = single
            ? QStringLiteral("Misskey note")
            : QStringLiteral("Misskey note ") + QString::number(part + 1) + u'/' + QString::number(n);
        const QString stage = single
            ? QStringLiteral("Posting note")
            : QStringLiteral("Posting part ") + QString::number(part + 1) + QStringLiteral(" of ") + QString::number(n);
        const FailureScene scene { descriptor().name, label };
        const CreatedNote created = co_await createNote(api, request, stage, scene, clock, context);
        if (created.failure)
            co_return stoppedBetweenNotes(created.failure, live, n, instance, scene, clock());
        live << *created.id;
        replyTo = *created.id;
    }

    context.log().info(
        QStringLiteral("Posted ") + QString::number(live.size()) + QStringLiteral(" note(s) to ") + base.host());
    PublishResult::OkDetails details;
    details.remoteUrl = instance + QStringLiteral("/notes/") + live.first();
    if (live.size() >= 2)
        details.threadRemoteIds = live;
    co_return PublishResult::ok(m_clock(), live.first(), details);
}

// ---- looking before a retry ----

QCoro::Task<std::optional<PublishResult>> MisskeyAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const auto [base, token] = publishingLogin(account, secrets);
    const QString network = base.host();
    const QString instance = misskeyInstanceText(base);
    MisskeyApi api(context, base, token);

    const QStringList texts = notesOf(variant);
    const int n = static_cast<int>(texts.size());
    QList<OwnPostPart> parts;
    for (int k = 0; k < n; ++k)
        parts.append({ comparableText(texts[k]), static_cast<int>(variant.mediaOfPart(k).size()) });
    const QStringList live = variant.postedThreadIds;
    const int k0 = static_cast<int>(live.size());
    auto resultFor = [&](const QStringList& ids) {
        return foundOwnPost(ids, instance + QStringLiteral("/notes/") + ids.first(), n, m_clock());
    };
    if (k0 >= n)
        co_return resultFor(live);
    const OwnPostWindow window = OwnPostWindow::around(attempt);

    auto userId = std::make_shared<QString>(account.configString(QStringLiteral("userId")));
    auto* client = &api;
    OwnPostPage page = [client, userId, network](int, std::optional<QString> before) -> QCoro::Task<Json> {
        if (userId->isEmpty())
            *userId = answer::nonEmptyText(co_await client->callMap(QStringLiteral("i")), "id").value_or(QString());
        if (userId->isEmpty())
            throw AdapterException(
                unreadableOwnPosts(network, QStringLiteral("the server did not say which account this is")));
        Json answer = co_await client->userNotes(*userId, notePageSize, before);
        if (!answer.is_array())
            throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the answer was not a list of notes")));
        co_return answer;
    };
    const auto idOf = [](const Json& note) { return answer::nonEmptyText(note, "id"); };
    const OwnPostListing listing
        = co_await readOwnPosts(network, notePageSize, notePages, window, std::move(page), idOf, ownNoteOf);

    const std::optional<QString> replyTo
        = k0 > 0 ? std::optional<QString>(live.last()) : textOption(variant, "replyId");
    const std::optional<QList<OwnPost>> found = lookForOwnThread(listing, parts, k0, replyTo, window, network);
    if (!found)
        co_return std::nullopt;
    QStringList ids = live;
    for (const OwnPost& post : *found)
        ids << post.id;
    co_return resultFor(ids);
}

// ---- hand-off ----

HandoffFacts MisskeyAdapter::handoffFacts(const PostVariant& variant, const ConnectedAccount& account)
{
    const QString stored = answer::nonEmptyText(account.config, "instance").value_or(QString());
    const QUrl base(stored.isEmpty() ? homepage : stored);
    const QString visibility = visibilityFor(variant, account);
    const QString warning = trimmedWarning(variant);

    QUrl compose = base;
    compose.setPath(QStringLiteral("/share"));
    QString query = QStringLiteral("text=") + percentEncodeComponent(variant.text, false);
    if (visibility != u"public")
        query += QStringLiteral("&visibility=") + visibility;
    if (optionOn(variant, "localOnly"))
        query += QStringLiteral("&localOnly=1");
    compose.setQuery(query, QUrl::StrictMode);

    HandoffFacts facts;
    if (!variant.media.isEmpty())
        facts.marks << QStringLiteral("media");
    if (!warning.isEmpty())
        facts.marks << QStringLiteral("warning");
    facts.values = {
        { QStringLiteral("place"),
            stored.isEmpty() ? QStringLiteral("the Misskey Hub page (pick your server there)") : base.host() },
        { QStringLiteral("warning"), warning },
    };
    facts.composeUri = compose;
    facts.copyText = variant.isThread() ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    facts.shareText = facts.copyText;
    facts.webUrl = compose.toString(QUrl::FullyEncoded);
    return facts;
}

} // namespace pelmora
