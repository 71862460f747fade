#pragma once

#include "model/media_attachment.h"
#include "state/composer/composer_notifier.h"
#include "state/media_import.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/media_import.h")

namespace pelmora {

/// The kind of file an article block or the cover asks for.
enum class ArticleMediaKind { photo, video, sound };

/// "photo" / "photos", "video" / "videos", "sound file" / "sound files".
QString articleMediaNoun(ArticleMediaKind kind, bool plural);
/// Whether the attachment is offered for the kind: never a generated one.
bool articleMediaMatches(const MediaAttachment& attachment, ArticleMediaKind kind);
/// The post's attachments of the kind, in the post's order.
MediaList articleMediaOffered(const MediaList& media, ArticleMediaKind kind);
QString articleChooserTitle(ArticleMediaKind kind, bool multiple, const QString& title = {});
QString articleChooserLine(ArticleMediaKind kind, bool anyOffered);
/// "Use 2", or "Use" with nothing picked.
QString articleChooserUseLabel(const QStringList& picked);

/// What the chooser does with the files the picker imported while it is shown.
struct ArticleChooserImport {
    /// Every imported attachment: all join the post.
    MediaList toAdd;
    /// The ids picked afterwards.
    QStringList picked;
    /// The toast telling the person that some files cannot go in this block.
    std::optional<QString> toast;
    /// The answer the sheet closes with (single choice with a match).
    std::optional<QStringList> closeWith;
};
ArticleChooserImport articleChooserImported(
    ArticleMediaKind kind, bool multiple, const QStringList& picked, const MediaList& added, int refused);

/// The media chooser of the article editor: the post's own files of one kind, and files added from the
/// device. It answers with the chosen media ids (empty when dismissed) and never changes the article.
/// Files it imports join the post while the sheet is open; files whose import ends after the sheet closed
/// never reach the post, so they are deleted again rather than left in the media folder.
class ArticleMediaChooserModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY changed)
    Q_PROPERTY(pelmora::MediaImport* mediaImport READ mediaImport WRITE setMediaImport NOTIFY changed)
    /// 0: photo, 1: video, 2: sound.
    Q_PROPERTY(int kind READ kindIndex WRITE setKindIndex NOTIFY changed)
    Q_PROPERTY(bool multiple READ multiple WRITE setMultiple NOTIFY changed)
    /// The ids shown as picked when the sheet opens.
    Q_PROPERTY(QStringList selected READ picked WRITE setSelected NOTIFY changed)
    Q_PROPERTY(QString givenTitle READ givenTitle WRITE setGivenTitle NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    /// Per offered attachment: {id, name, picked, json}.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QStringList picked READ picked NOTIFY changed)
    Q_PROPERTY(QString useLabel READ useLabel NOTIFY changed)
    Q_PROPERTY(bool canUse READ canUse NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    using ImportFile = std::function<QCoro::Task<MediaAttachment>(QString path)>;
    using DiscardFile = std::function<QCoro::Task<void>(MediaAttachment attachment)>;

    using QObject::QObject;

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    MediaImport* mediaImport() const { return m_mediaImport; }
    void setMediaImport(MediaImport* mediaImport);
    /// Tests import and delete through these instead of a media folder.
    void setFiles(ImportFile importFile, DiscardFile discardFile);

    ArticleMediaKind kind() const { return m_kind; }
    int kindIndex() const { return static_cast<int>(m_kind); }
    void setKindIndex(int kind);
    bool multiple() const { return m_multiple; }
    void setMultiple(bool multiple);
    void setSelected(const QStringList& ids);
    QString givenTitle() const { return m_title; }
    void setGivenTitle(const QString& title);

    QString title() const { return articleChooserTitle(m_kind, m_multiple, m_title); }
    QString line() const;
    QVariantList tiles() const;
    QStringList picked() const { return m_picked; }
    QString useLabel() const { return articleChooserUseLabel(m_picked); }
    bool canUse() const { return !m_picked.isEmpty(); }
    bool shown() const { return m_shown; }

    /// A tile: toggled with multiple choice, else the answer at once.
    Q_INVOKABLE void tap(const QString& mediaId);
    Q_INVOKABLE void use();
    /// The sheet went away without an answer (dragged down, Escape, the scrim).
    Q_INVOKABLE void dismiss();
    /// The files picked on the device: imported, added to the post, the matching ones picked.
    Q_INVOKABLE QCoro::QmlTask addFiles(const QList<QUrl>& files);
    QCoro::Task<void> addFilesTask(QList<QUrl> files);

Q_SIGNALS:
    void changed();
    /// The chooser's answer; empty when dismissed. The sheet closes on it.
    void answered(const QStringList& mediaIds);
    void toastAsked(const QString& text, const QString& icon);

private:
    MediaList offered() const;
    void answer(const QStringList& ids);

    QPointer<ComposerNotifier> m_composer;
    QPointer<MediaImport> m_mediaImport;
    QMetaObject::Connection m_watch;
    ImportFile m_importFile;
    DiscardFile m_discardFile;
    ArticleMediaKind m_kind = ArticleMediaKind::photo;
    bool m_multiple = false;
    QString m_title;
    QStringList m_picked;
    bool m_shown = true;
};

} // namespace pelmora
