#pragma once

#include "model/media_attachment.h"
#include "model/paragraph_media.h"
#include "state/keyed_list_model.h"
#include "widgets/post_card.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

Q_MOC_INCLUDE("alt_text_dialog.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")

namespace pelmora {

struct ComposerState;
class AltTextDialogModel;
class ComposerNotifier;

/// One attachment as the strip of thumbnails under an editor shows it.
struct MediaTrayRow {
    Q_GADGET
    Q_PROPERTY(QString mediaId READ mediaId CONSTANT)
    Q_PROPERTY(pelmora::MediaThumbView view READ view CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(QString removeLabel READ removeLabel CONSTANT)
    Q_PROPERTY(QString removeKey READ removeKey CONSTANT)
    Q_PROPERTY(bool altButton MEMBER altButton CONSTANT)
    Q_PROPERTY(bool hasAlt MEMBER hasAlt CONSTANT)
    Q_PROPERTY(QString altTooltip READ altTooltip CONSTANT)
    Q_PROPERTY(bool tagChip MEMBER tagChip CONSTANT)
    Q_PROPERTY(bool hasTags MEMBER hasTags CONSTANT)
    Q_PROPERTY(QString tagTooltip READ tagTooltip CONSTANT)
    Q_PROPERTY(int partChip MEMBER partChip CONSTANT)
    Q_PROPERTY(int partCount MEMBER partCount CONSTANT)
    Q_PROPERTY(QString partLabel READ partLabel CONSTANT)
    Q_PROPERTY(QString paragraphChip READ paragraphChip CONSTANT)
    Q_PROPERTY(QString paragraphTooltip READ paragraphTooltip CONSTANT)
    Q_PROPERTY(QString paragraphKey READ paragraphKey CONSTANT)
    Q_PROPERTY(bool missing MEMBER missing CONSTANT)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)

public:
    MediaAttachment attachment;
    /// The alt text, else the file name, else "Attachment"; a missing file says so.
    QString tooltip;
    /// The attachment's stored form, to tell a changed attachment from an unchanged one.
    QString fingerprint;
    /// Photos, GIFs and videos take a description.
    bool altButton = false;
    bool hasAlt = false;
    /// A sound file of the person's own (not generated) takes track details.
    bool tagChip = false;
    bool hasTags = false;
    /// The thread part the attachment goes with, clamped to the parts there are; -1 without thread parts.
    int partChip = -1;
    /// The parts its chip offers: the main text and each thread part.
    int partCount = 0;
    /// The paragraph (0-based) it is linked to, shown only without thread parts.
    std::optional<int> paragraph;
    /// The file is no longer on disk: the attachment stays in the post and the tile says so.
    bool missing = false;

    QString mediaId() const { return attachment.id; }
    pelmora::MediaThumbView view() const;
    QString caption() const;
    QString removeLabel() const;
    QString removeKey() const;
    QString altTooltip() const;
    QString tagTooltip() const;
    QString partLabel() const;
    QString paragraphChip() const;
    QString paragraphTooltip() const;
    QString paragraphKey() const;
    QString accessibleName() const;
    friend bool operator==(const MediaTrayRow& a, const MediaTrayRow& b)
    {
        return a.fingerprint == b.fingerprint && a.tooltip == b.tooltip && a.altButton == b.altButton
            && a.hasAlt == b.hasAlt && a.tagChip == b.tagChip && a.hasTags == b.hasTags && a.partChip == b.partChip
            && a.partCount == b.partCount && a.paragraph == b.paragraph && a.missing == b.missing;
    }
};

/// Whether the file of an attachment is still on disk.
using MediaFileCheck = std::function<bool(const MediaAttachment&)>;

/// The rows of a strip, in the order of the list.
QList<MediaTrayRow> mediaTrayRows(const MediaList& media);
/// The rows of a tray with their controls: the whole post's media without `part`, else that part's
/// (0 = the main text). Without `exists` every file counts as present.
QList<MediaTrayRow> mediaTrayRows(
    const ComposerState& state, std::optional<int> part, const MediaFileCheck& exists = {});
/// A check that looks for each attachment's file on disk, relative paths inside `mediaFolder`.
MediaFileCheck mediaFileOnDisk(const QUrl& mediaFolder);
/// The local folders that hold the attachments' files (relative paths inside `mediaFolder`), each once,
/// in the order of the list; attachments without a local file name none.
QStringList mediaFolders(const MediaList& media, const QUrl& mediaFolder);

/// Where a keyboard move of the item at `index` by `step` (-1 earlier, +1 later) lands in a list of
/// `count`; none when it would leave the list.
std::optional<int> trayKeyboardMove(int index, int step, int count);
/// The pop-up menu of a part chip: "Part 1" .. "Part <count>".
QStringList partChipEntries(int count);

/// The file name, else the kind: "Photo", "GIF", "Video" or "Sound file".
QString mediaItemName(const MediaAttachment& attachment);
/// The file name under a tile that draws no picture of the file (videos, sound files); empty for
/// photos and GIFs.
QString mediaItemCaption(const MediaAttachment& attachment);
/// "Remove <name>".
QString removeMediaLabel(const MediaAttachment& attachment);
/// The remove button's identity key.
QString removeMediaKey(const QString& mediaId);
/// The strip's identity key: "media-tray-<part>", or "media-tray-post" for the whole post's strip.
QString mediaTrayKey(std::optional<int> part);

/// What a thumbnail delegate binds: {mediaId, view (a MediaThumbView at 56 pixels), tooltip, caption,
/// removeLabel, removeKey}.
QVariantMap mediaTrayItemForQml(const MediaTrayRow& row);

/// A strip's attachments as rows keyed by attachment id, so that a thumbnail keeps its delegate while
/// others come and go. Roles: the keys of `mediaTrayItemForQml`.
class MediaTrayModel : public KeyedRows<MediaTrayRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the editor card's model")

public:
    using KeyedRows::KeyedRows;
    void setItems(const QList<MediaTrayRow>& rows) { setRows(rows); }

protected:
    QString keyOf(const MediaTrayRow& row) const override { return row.attachment.id; }
    bool sameRow(const MediaTrayRow& a, const MediaTrayRow& b) const override { return a == b; }
};

/// One tray's decisions for QML: the rows of the whole post (`part` -1) or of one part, and what each of
/// its controls does to the composer.
///
/// The folders of the attached files are watched, so a file that is deleted, moved away or put back shows
/// as missing or present at once, not at the next edit; `recheckFiles` looks again on demand (the window
/// came back to the front, say, where a watch may have missed a change on a network folder).
class MediaTrayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    /// -1: the whole post's media; else the media of that part (0 = the main text).
    Q_PROPERTY(int part READ part WRITE setPart NOTIFY sourcesChanged)
    /// Where relative media paths lie; files missing from it get a placeholder.
    Q_PROPERTY(QUrl mediaFolder READ mediaFolder WRITE setMediaFolder NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::MediaTrayModel* items READ items CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString trayKey READ trayKey NOTIFY sourcesChanged)
    Q_PROPERTY(QString addKey READ addKey NOTIFY sourcesChanged)

public:
    explicit MediaTrayController(QObject* parent = nullptr);

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    int part() const { return m_part; }
    void setPart(int part);
    QUrl mediaFolder() const { return m_folder; }
    void setMediaFolder(const QUrl& folder);
    MediaTrayModel* items() const { return m_items; }
    int count() const { return static_cast<int>(m_items->rows().size()); }
    QString trayKey() const;
    QString addKey() const;

    Q_INVOKABLE void remove(const QString& mediaId);
    /// A drop: the item at `from` ends at `to` in the shown list.
    Q_INVOKABLE void move(int from, int to);
    /// Moves the item one place earlier (-1) or later (+1); false, changing nothing, at either end.
    Q_INVOKABLE bool moveBy(const QString& mediaId, int step);
    /// A part chip's choice: 0 puts the attachment back with the main text.
    Q_INVOKABLE void choosePart(const QString& mediaId, int part);
    Q_INVOKABLE QStringList partEntries(int count) const { return partChipEntries(count); }
    /// Fills the alt-text dialog with the attachment; false when it is gone.
    Q_INVOKABLE bool prepareAltText(pelmora::AltTextDialogModel* dialog, const QString& mediaId) const;
    /// Stores the dialog's answer for the attachment it was opened with; the empty answer clears the
    /// description, and an attachment removed meanwhile is left alone.
    Q_INVOKABLE void saveAltText(const QString& mediaId, const QString& answer);
    /// The row's index in the shown list, -1 when it is not there.
    Q_INVOKABLE int indexOf(const QString& mediaId) const;
    /// Looks for every attached file again and updates the rows whose file came or went.
    Q_INVOKABLE void recheckFiles() { recompute(); }
    /// The folders being watched for the attached files.
    QStringList watchedFolders() const;

Q_SIGNALS:
    void sourcesChanged();
    void countChanged();

private:
    void recompute();
    /// Watches exactly the folders of the shown attachments.
    void watchFolders();

    QPointer<ComposerNotifier> m_composer;
    QFileSystemWatcher* m_files = nullptr;
    QMetaObject::Connection m_watch;
    int m_part = -1;
    QUrl m_folder;
    MediaTrayModel* m_items = nullptr;
};

} // namespace pelmora
