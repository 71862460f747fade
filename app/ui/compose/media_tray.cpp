#include "media_tray.h"

#include "alt_text_dialog.h"
#include "platform/media_address.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_state.h"
#include "widgets/post_card.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace pelmora {

namespace {

constexpr double trayThumbSize = 56;

QString trayTooltip(const MediaAttachment& attachment)
{
    if (attachment.altText && !attachment.altText->isEmpty())
        return *attachment.altText;
    if (attachment.fileName && !attachment.fileName->isEmpty())
        return *attachment.fileName;
    return QStringLiteral("Attachment");
}

MediaTrayRow plainRow(const MediaAttachment& attachment)
{
    MediaTrayRow row;
    row.attachment = attachment;
    row.tooltip = trayTooltip(attachment);
    row.fingerprint = QString::fromStdString(attachment.toJson().dump());
    return row;
}

} // namespace

QList<MediaTrayRow> mediaTrayRows(const MediaList& media)
{
    QList<MediaTrayRow> rows;
    for (const MediaAttachment& attachment : media)
        rows.append(plainRow(attachment));
    return rows;
}

QList<MediaTrayRow> mediaTrayRows(const ComposerState& state, std::optional<int> part, const MediaFileCheck& exists)
{
    const int threadParts = static_cast<int>(state.additionalParts.size());
    const ParagraphMediaMap links = state.postParagraphMedia();
    QList<MediaTrayRow> rows;
    for (const MediaAttachment& attachment : part ? state.mediaOfPart(*part) : state.media) {
        if (!attachment.showsAsAttachment())
            continue;
        MediaTrayRow row = plainRow(attachment);
        const bool sound = attachment.isAudio();
        row.altButton = !sound;
        row.hasAlt = attachment.altText && !attachment.altText->isEmpty();
        row.tagChip = sound && !attachment.extras->generated;
        row.hasTags = row.tagChip && (attachment.extras->audioTags || state.audioDetails.contains(attachment.id));
        if (threadParts > 0) {
            row.partChip = static_cast<int>(std::clamp<std::int64_t>(state.partOfMedia(attachment.id), 0, threadParts));
            row.partCount = threadParts + 1;
        } else {
            row.paragraph = ParagraphMedia::paragraphOf(links, attachment.id);
        }
        row.missing = exists && !exists(attachment);
        if (row.missing)
            row.tooltip = mediaItemName(attachment)
                + QStringLiteral(": the file is missing from this device. "
                                 "It stays in the post; attach it again to send it.");
        rows.append(std::move(row));
    }
    return rows;
}

MediaFileCheck mediaFileOnDisk(const QUrl& mediaFolder)
{
    return [mediaFolder](const MediaAttachment& attachment) {
        const QUrl address = mediaFileAddress(attachment.path, mediaFolder);
        // Without a folder a relative path cannot be looked for: it is not called missing.
        return address.isEmpty() || QFileInfo::exists(address.toLocalFile());
    };
}

QStringList mediaFolders(const MediaList& media, const QUrl& mediaFolder)
{
    QStringList folders;
    for (const MediaAttachment& attachment : media) {
        const QUrl address = mediaFileAddress(attachment.path, mediaFolder);
        if (!address.isLocalFile())
            continue;
        const QString folder = QFileInfo(address.toLocalFile()).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

std::optional<int> trayKeyboardMove(int index, int step, int count)
{
    const int to = index + step;
    if (index < 0 || index >= count || to < 0 || to >= count || step == 0)
        return std::nullopt;
    return to;
}

QStringList partChipEntries(int count)
{
    QStringList entries;
    for (int i = 1; i <= count; ++i)
        entries.append(QStringLiteral("Part ") + QString::number(i));
    return entries;
}

QString mediaItemName(const MediaAttachment& attachment)
{
    if (attachment.fileName && !attachment.fileName->isEmpty())
        return *attachment.fileName;
    switch (attachment.kind()) {
    case MediaKind::image:
        return QStringLiteral("Photo");
    case MediaKind::gif:
        return QStringLiteral("GIF");
    case MediaKind::video:
        return QStringLiteral("Video");
    case MediaKind::audio:
        return QStringLiteral("Sound file");
    }
    return QStringLiteral("Attachment");
}

QString mediaItemCaption(const MediaAttachment& attachment)
{
    // A small tile of a video or a sound file shows only its kind's icon: the name says which file it is.
    return attachment.isImage() ? QString() : mediaItemName(attachment);
}

QString removeMediaLabel(const MediaAttachment&)
{
    // The button's own label stays short; the tile's read-out names the attachment.
    return QStringLiteral("Remove");
}

QString removeMediaKey(const QString& mediaId)
{
    return QStringLiteral("media-remove-") + mediaId;
}

QString mediaTrayKey(std::optional<int> part)
{
    return QStringLiteral("media-tray-") + (part ? QString::number(*part) : QStringLiteral("post"));
}

QVariantMap mediaTrayItemForQml(const MediaTrayRow& row)
{
    const MediaAttachment& a = row.attachment;
    return { { QStringLiteral("mediaId"), a.id },
        { QStringLiteral("view"), QVariant::fromValue(mediaThumbView(a, trayThumbSize, false)) },
        { QStringLiteral("tooltip"), row.tooltip }, { QStringLiteral("caption"), mediaItemCaption(a) },
        { QStringLiteral("removeLabel"), removeMediaLabel(a) }, { QStringLiteral("removeKey"), removeMediaKey(a.id) } };
}

MediaThumbView MediaTrayRow::view() const
{
    return mediaThumbView(attachment, trayThumbSize, false);
}

QString MediaTrayRow::caption() const
{
    return mediaItemCaption(attachment);
}

QString MediaTrayRow::removeLabel() const
{
    return removeMediaLabel(attachment);
}

QString MediaTrayRow::removeKey() const
{
    return removeMediaKey(attachment.id);
}

QString MediaTrayRow::altTooltip() const
{
    return hasAlt ? QStringLiteral("Edit description")
                  : QStringLiteral("Add a description for people using screen readers");
}

QString MediaTrayRow::tagTooltip() const
{
    return hasTags ? QStringLiteral("Edit the track details")
                   : QStringLiteral("Add track details: title, artist, album, cover");
}

QString MediaTrayRow::partLabel() const
{
    return partChip < 0 ? QString() : QStringLiteral("Part ") + QString::number(partChip + 1);
}

QString MediaTrayRow::paragraphChip() const
{
    return paragraph ? QStringLiteral("\u00b6 ") + QString::number(*paragraph + 1) : QString();
}

QString MediaTrayRow::paragraphTooltip() const
{
    return paragraph
        ? QStringLiteral("Linked to paragraph ") + QString::number(*paragraph + 1) + QStringLiteral(": click to change")
        : QString();
}

QString MediaTrayRow::paragraphKey() const
{
    return QStringLiteral("paragraph-chip-") + attachment.id;
}

QString MediaTrayRow::accessibleName() const
{
    const QString name = mediaItemName(attachment);
    return missing ? name + QStringLiteral(", file missing") : name;
}

MediaTrayController::MediaTrayController(QObject* parent)
    : QObject(parent)
    , m_files(new QFileSystemWatcher(this))
    , m_items(new MediaTrayModel(this))
{
    // A file deleted, renamed or put back changes its folder.
    connect(m_files, &QFileSystemWatcher::directoryChanged, this, &MediaTrayController::recompute);
}

void MediaTrayController::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    QObject::disconnect(m_watch);
    m_composer = composer;
    if (composer)
        m_watch = connect(composer, &ComposerNotifier::stateChanged, this, &MediaTrayController::recompute);
    Q_EMIT sourcesChanged();
    recompute();
}

void MediaTrayController::setPart(int part)
{
    part = std::max(part, -1);
    if (m_part == part)
        return;
    m_part = part;
    Q_EMIT sourcesChanged();
    recompute();
}

void MediaTrayController::setMediaFolder(const QUrl& folder)
{
    if (m_folder == folder)
        return;
    m_folder = folder;
    Q_EMIT sourcesChanged();
    recompute();
}

QString MediaTrayController::trayKey() const
{
    return mediaTrayKey(m_part < 0 ? std::nullopt : std::optional<int>(m_part));
}

QString MediaTrayController::addKey() const
{
    return QStringLiteral("media-tray-add-") + QString::number(std::max(m_part, 0));
}

void MediaTrayController::recompute()
{
    const int before = count();
    if (!m_composer)
        m_items->setItems({});
    else
        m_items->setItems(mediaTrayRows(m_composer->state(), m_part < 0 ? std::nullopt : std::optional<int>(m_part),
            m_folder.isEmpty() ? MediaFileCheck {} : mediaFileOnDisk(m_folder)));
    watchFolders();
    if (before != count())
        Q_EMIT countChanged();
}

void MediaTrayController::watchFolders()
{
    QStringList wanted;
    if (!m_folder.isEmpty()) {
        MediaList shown;
        for (const MediaTrayRow& row : m_items->rows())
            shown.append(row.attachment);
        wanted = mediaFolders(shown, m_folder);
    }
    // A folder that is itself gone cannot be watched; its parent tells when it comes back.
    for (QString& folder : wanted) {
        while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
            folder = QFileInfo(folder).absolutePath();
    }
    wanted.removeDuplicates();
    const QStringList watched = m_files->directories();
    QStringList gone;
    for (const QString& folder : watched) {
        if (!wanted.contains(folder))
            gone.append(folder);
    }
    if (!gone.isEmpty())
        m_files->removePaths(gone);
    QStringList added;
    for (const QString& folder : wanted) {
        if (!watched.contains(folder))
            added.append(folder);
    }
    if (!added.isEmpty())
        m_files->addPaths(added);
}

QStringList MediaTrayController::watchedFolders() const
{
    return m_files->directories();
}

void MediaTrayController::remove(const QString& mediaId)
{
    if (m_composer)
        m_composer->removeMedia(mediaId);
}

void MediaTrayController::move(int from, int to)
{
    if (!m_composer || from == to || from < 0 || from >= count())
        return;
    if (m_part < 0)
        m_composer->moveMedia(from, to);
    else
        m_composer->moveMediaInPart(m_part, from, to);
}

bool MediaTrayController::moveBy(const QString& mediaId, int step)
{
    const int from = indexOf(mediaId);
    const std::optional<int> to = trayKeyboardMove(from, step, count());
    if (!to)
        return false;
    move(from, *to);
    return true;
}

void MediaTrayController::choosePart(const QString& mediaId, int part)
{
    if (m_composer && indexOf(mediaId) >= 0)
        m_composer->setMediaPart(mediaId, part);
}

bool MediaTrayController::prepareAltText(AltTextDialogModel* dialog, const QString& mediaId) const
{
    const int index = indexOf(mediaId);
    if (!dialog || index < 0)
        return false;
    dialog->open(m_items->rows().at(index).attachment);
    return true;
}

void MediaTrayController::saveAltText(const QString& mediaId, const QString& answer)
{
    if (!m_composer)
        return;
    const MediaList& media = m_composer->state().media;
    const bool present
        = std::any_of(media.begin(), media.end(), [&mediaId](const MediaAttachment& m) { return m.id == mediaId; });
    if (present)
        m_composer->setAltText(mediaId, altTextAnswer(answer));
}

int MediaTrayController::indexOf(const QString& mediaId) const
{
    const QList<MediaTrayRow>& rows = m_items->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).attachment.id == mediaId)
            return i;
    }
    return -1;
}

ComposerNotifier* MediaTrayController::composer() const
{
    return m_composer;
}

} // namespace pelmora

#include "moc_media_tray.cpp"
