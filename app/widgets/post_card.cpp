#include "post_card.h"

#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "platform/url_opener.h"
#include "util/json.h"
#include "video_frame_images.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {
constexpr double thumbStripSize = 56;
} // namespace

int postCardMaxTiles(double innerWidth, bool timeInline, bool hasActions)
{
    const double t = timeInline ? 90 : 0;
    const double a = hasActions ? 48 : 8;
    const double room = std::floor((innerWidth - 110 - t - a) / 15);
    return static_cast<int>(std::clamp(room, 2.0, 6.0));
}

PostExcerpt postExcerpt(const QString& text, qsizetype mediaCount)
{
    static const QRegularExpression breaks(QStringLiteral("\\n{2,}"));
    QString trimmed = text.trimmed();
    trimmed.replace(breaks, QStringLiteral("\n"));
    if (!trimmed.isEmpty())
        return { trimmed, false };
    if (mediaCount == 1)
        return { QStringLiteral("1 attachment"), true };
    if (mediaCount > 1)
        return { QString::number(mediaCount) + QStringLiteral(" attachments"), true };
    return { QStringLiteral("(empty)"), true };
}

QString thumbOverflowText(qsizetype mediaCount)
{
    return mediaCount > 2 ? QStringLiteral("+") + QString::number(mediaCount - 2) : QString();
}

QString formatDurationMs(std::int64_t milliseconds)
{
    const std::int64_t seconds = std::max<std::int64_t>(0, milliseconds) / 1000;
    const auto two = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (seconds >= 3600)
        return QString::number(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':')
            + two(seconds % 60);
    return QString::number(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

MediaThumbView mediaThumbView(const MediaAttachment& attachment, double size, bool showAlt)
{
    MediaThumbView view;
    view.kind = enumName(attachment.kind());
    view.path = attachment.path;
    if (attachment.kind() == MediaKind::video)
        view.frameSource = videoFrameAddress(attachment.id, attachment.path);
    view.altTag = showAlt && attachment.altText && !attachment.altText->isEmpty();
    view.gifTag = attachment.kind() == MediaKind::gif;
    view.sizeText = MediaLibrary::formatBytes(attachment.sizeBytes);
    if (attachment.width && attachment.height && *attachment.width > 0 && *attachment.height > 0
        && *attachment.width <= std::numeric_limits<int>::max()
        && *attachment.height <= std::numeric_limits<int>::max()) {
        view.pixelWidth = static_cast<int>(*attachment.width);
        view.pixelHeight = static_cast<int>(*attachment.height);
    }
    if (attachment.kind() == MediaKind::audio) {
        view.smallTile = size < 80;
        const QString format = audioFormatLabel(attachment);
        view.losslessTag = !view.smallTile && isLosslessAudio(attachment);
        if (view.losslessTag)
            view.losslessTooltip = QStringLiteral("Lossless: ") + format + QStringLiteral(", sample for sample");
        if (!view.smallTile)
            view.title = attachment.fileName && !attachment.fileName->isEmpty() ? *attachment.fileName : format;
        QStringList meta;
        if (attachment.durationMs)
            meta.append(formatDurationMs(*attachment.durationMs));
        meta.append(view.sizeText);
        view.meta = meta.join(QStringLiteral(" · "));
    }
    return view;
}

PostCardView postCardView(const Post& post, const AccountNetworks& accounts, const TimeFormatting& formatting)
{
    PostCardView view;
    view.postId = post.id;
    view.status = postStatusStyleOf(post);
    for (const PostTarget& target : post.targets) {
        const auto network = accounts.constFind(target.accountId);
        if (network == accounts.constEnd())
            continue;
        view.networks.append(*network);
        view.targetStatuses.append(enumName(target.status));
    }
    view.title = post.title.value_or(QString());
    MediaList shown;
    for (const MediaAttachment& attachment : post.media)
        if (attachment.showsAsAttachment())
            shown.append(attachment);
    const PostExcerpt excerpt = postExcerpt(post.text, shown.size());
    view.excerpt = excerpt.text;
    view.excerptFaint = excerpt.faint;
    const bool scheduled = post.status == PostStatus::scheduled && post.scheduledAt;
    const DateTime at = scheduled ? *post.scheduledAt : post.updatedAt;
    // The clock follows the person's clock format, as every other time on the screens does.
    view.timeText
        = QLocale::c().toString(at.toQDateTime().toLocalTime(), QStringLiteral("d MMM, ")) + formatting.clock(at);
    for (qsizetype i = 0; i < std::min<qsizetype>(2, shown.size()); ++i)
        view.thumbs.append(QVariant::fromValue(mediaThumbView(shown.at(i), thumbStripSize, false)));
    view.overflow = thumbOverflowText(shown.size());
    return view;
}

PostCardView PmPostCards::fromJson(const QString& postJson, const QVariantMap& accounts) const
{
    AccountNetworks networks;
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        networks.insert(it.key(), it.value().toString());
    try {
        const Json json = decodeJson(postJson.toStdString(), QStringLiteral("a post"));
        return postCardView(Post::fromJson(json), networks);
    } catch (const std::exception&) {
        return {};
    }
}

MediaThumbView PmPostCards::thumb(const QString& attachmentJson, double size, bool showAlt) const
{
    try {
        const Json json = decodeJson(attachmentJson.toStdString(), QStringLiteral("a media attachment"));
        return mediaThumbView(MediaAttachment::fromJson(json), size, showAlt);
    } catch (const std::exception&) {
        return {};
    }
}

QUrl PmPostCards::fileAddress(const QString& path, const QUrl& mediaFolder) const
{
    return mediaFileAddress(path, mediaFolder);
}

bool PmPostCards::play(const QString& path, const QUrl& mediaFolder) const
{
    const QUrl address = mediaFileAddress(path, mediaFolder);
    if (!address.isLocalFile() || !QFileInfo(address.toLocalFile()).isFile())
        return false;
    return urlOpener()(address);
}

} // namespace pelmora

#include "moc_post_card.cpp"
