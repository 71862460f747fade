#include "adapters/audio_links.h"

#include "audio/audio_attachment.h"
#include "audio/audio_cover.h"
#include "audio/audio_text_template.h"
#include "model/audio_tags.h"

#include <QFileInfo>

namespace pelmora {

namespace {

[[noreturn]] void fail(PublishErrorKind kind, QString message)
{
    PublishError e;
    e.kind = kind;
    e.message = std::move(message);
    e.retryable = false;
    throw AdapterException(std::move(e));
}

MediaList soundsOf(const PostVariant& variant)
{
    MediaList out;
    for (const MediaAttachment& m : variant.media)
        if (m.isAudio())
            out.append(m);
    return out;
}

QString noHostMessage(const QString& networkName)
{
    return networkName
        + QStringLiteral(" takes a sound file only as a link, so the file must be on a media host first. Set one up "
                         "in Settings > Media hosting.");
}

std::optional<QString> albumLine(const MediaAttachment& sound)
{
    if (!sound.extras->audioTags)
        return std::nullopt;
    const QString line = renderAudioText(QStringLiteral("{album} · {year}"), *sound.extras->audioTags);
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (text && !text->trimmed().isEmpty())
        return text;
    return std::nullopt;
}

QString withoutTrailingSpace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

QString audioLinkLabel(const MediaAttachment& sound)
{
    const QString name = sound.fileName.value_or(QString()).trimmed();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    QString words = AudioTagsOfAttachment::audioCaption(sound).value_or(base);
    words.remove(u'[');
    words.remove(u']');
    const QString format = audioFormatLabel(sound);
    return words.isEmpty() ? QString(QStringLiteral("Listen (") + format + u')')
                           : QString(words + QStringLiteral(" (") + format + u')');
}

QCoro::Task<QString> hostPermanently(
    MediaHostPtr host, MediaAttachment file, QString networkName, AdapterContext& context)
{
    const QFileInfo stored(file.path);
    const qint64 size = std::max<qint64>(file.sizeBytes, stored.isFile() ? stored.size() : 0);
    if (const auto limit = host->maxBytes(); limit && size > *limit)
        fail(PublishErrorKind::validation,
            file.fileName.value_or(QStringLiteral("The sound file")) + QStringLiteral(" is larger than ") + host->name()
                + QStringLiteral(" accepts."));
    MediaUploadOptions options;
    options.via = context.http();
    std::optional<HostedMedia> hosted;
    std::optional<PublishError> refused;
    try {
        hosted = co_await context.hostMedia(host, file, options);
    } catch (const MediaHostException& e) {
        refused = e.toPublishError();
    }
    if (refused)
        throw AdapterException(*refused);
    if (hosted->expiresAt) {
        std::exception_ptr deleteFailed;
        try {
            const HostedMedia copy = *hosted;
            co_await host->delete_(copy);
        } catch (...) {
            deleteFailed = std::current_exception();
        }
        if (deleteFailed)
            context.log().warn(QStringLiteral("Could not delete the temporary copy on ") + host->name()
                + QStringLiteral(": ") + exceptionMessage(deleteFailed));
        fail(PublishErrorKind::configuration,
            host->name() + QStringLiteral(" only makes temporary links, but the link in a ") + networkName
                + QStringLiteral(" post stays. Choose a media host with lasting links in Settings > Media hosting."));
    }
    co_return hosted->url.toString();
}

QCoro::Task<PostVariant> withAudioLinks(
    PostVariant variant, AdapterContext& context, bool markdownLinks, QString networkName, AudioLinkOptions options)
{
    const MediaList sounds = soundsOf(variant);
    if (sounds.isEmpty() || variant.article)
        co_return variant;
    const MediaHostPtr host = context.mediaHost();
    if (!host)
        fail(PublishErrorKind::configuration, noHostMessage(networkName));
    QStringList entries;
    const int n = static_cast<int>(sounds.size());
    for (int i = 0; i < n; ++i) {
        const MediaAttachment sound = sounds[i];
        context.uploading(sound,
            QStringLiteral("Uploading sound file ") + QString::number(i + 1) + QStringLiteral(" of ")
                + QString::number(n) + QStringLiteral(" to ") + host->name());
        const QString address = co_await hostPermanently(host, sound, networkName, context);
        entries << (markdownLinks ? u'[' + audioLinkLabel(sound) + QStringLiteral("](") + address + u')' : address);
    }
    PostVariant out = variant.withoutMedia([](const MediaAttachment& m) { return m.isAudio(); });
    if (options.linkCard && n == 1 && variant.link.value_or(QString()).trimmed().isEmpty()) {
        const MediaAttachment& sound = sounds.first();
        Json extra = out.extra.is_object() ? out.extra : Json::object();
        const QString title = nonBlank(variant.extraAs<QString>("linkTitle"))
                                  .value_or(sound.extras->audioTags
                                          ? sound.extras->audioTags->artistAndTitle().value_or(audioLinkLabel(sound))
                                          : audioLinkLabel(sound));
        extra["linkTitle"] = toStd(title);
        const auto description = nonBlank(variant.extraAs<QString>("linkDescription"));
        const auto album = description ? description : albumLine(sound);
        if (album)
            extra["linkDescription"] = toStd(*album);
        PostVariantChanges changes;
        changes.link = entries.first();
        changes.extra = extra;
        co_return out.copyWith(changes);
    }
    const QString joined = entries.join(u'\n');
    auto appended = [&](const QString& text) {
        return text.trimmed().isEmpty() ? joined : withoutTrailingSpace(text) + QStringLiteral("\n\n") + joined;
    };
    PostVariantChanges changes;
    if (out.threadParts.size() >= 2) {
        QStringList parts = out.threadParts;
        parts.last() = appended(parts.last());
        changes.threadParts = parts;
    } else {
        changes.text = appended(out.text);
    }
    co_return out.copyWith(changes);
}

QCoro::Task<QList<ArticleAsset>> hostArticleAudio(PostVariant variant, AdapterContext& context, QString networkName)
{
    const MediaList sounds = soundsOf(variant);
    QList<ArticleAsset> out;
    if (sounds.isEmpty())
        co_return out;
    const MediaHostPtr host = context.mediaHost();
    if (!host)
        fail(PublishErrorKind::configuration, noHostMessage(networkName));
    const int n = static_cast<int>(sounds.size());
    for (int i = 0; i < n; ++i) {
        const MediaAttachment sound = sounds[i];
        context.uploading(sound,
            QStringLiteral("Uploading sound file ") + QString::number(i + 1) + QStringLiteral(" of ")
                + QString::number(n) + QStringLiteral(" to ") + host->name());
        const QString address = co_await hostPermanently(host, sound, networkName, context);
        ArticleAsset asset;
        asset.attachment = sound;
        asset.url = address;
        out.append(asset);
    }
    co_return out;
}

QCoro::Task<std::optional<HttpFilePart>> audioCoverUploadPart(MediaAttachment sound, AdapterContext& context)
{
    const auto cover = AudioTagsOfAttachment::audioCover(sound);
    if (!cover)
        co_return std::nullopt;
    const QString name = sound.fileName.value_or(sound.id);
    std::optional<PreparedAudioCover> prepared;
    std::exception_ptr failed;
    try {
        const MediaAttachment picture = *cover;
        const QByteArray bytes = co_await context.pictureBytes(picture);
        prepared = co_await audioCoverForUpload(bytes);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (const std::exception&) {
        failed = std::current_exception();
    }
    if (failed) {
        context.log().warn(
            QStringLiteral("Could not read the cover of ") + name + QStringLiteral(": ") + exceptionMessage(failed));
        co_return std::nullopt;
    }
    if (!prepared) {
        context.log().warn(QStringLiteral("The cover of ") + name
            + QStringLiteral(" is not a picture PELMORA can read; the file goes without it"));
        co_return std::nullopt;
    }
    HttpFilePart part;
    part.field = QStringLiteral("thumbnail");
    part.bytes = prepared->bytes;
    part.filename = prepared->mimeType == u"image/png" ? QStringLiteral("cover.png") : QStringLiteral("cover.jpg");
    part.contentType = prepared->mimeType;
    co_return part;
}

} // namespace pelmora
