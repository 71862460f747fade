#pragma once

#include "article_media_chooser.h"
#include "model/article_document.h"
#include "model/media_attachment.h"
#include "state/composer/composer_notifier.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("alt_text_dialog.h")

namespace pelmora {

class AltTextDialogModel;

/// The kind of file a media block asks the chooser for; none for blocks without files.
std::optional<ArticleMediaKind> articleBodyKind(const ArticleBlock& block);

/// One tile of a media body: the reference's file when it is still in the post, else a "File removed"
/// placeholder. Only a gallery's present photos can be taken out from their tile.
struct ArticleMediaTile {
    QString mediaId;
    std::optional<MediaAttachment> attachment;
    bool closeButton = false;
};
QList<ArticleMediaTile> articleMediaTiles(const ArticleBlock& block, const MediaList& media);

/// The block after the chooser (or a gallery tile's close button) gave these ids: an image, video or sound
/// block takes the first, keeping caption and credit, without an alt text of its own; a gallery takes them
/// in order, each kept photo with its reference. An empty list leaves other blocks as they are and takes
/// the gallery out of the article (none).
std::optional<ArticleBlock> articleBlockWithMediaIds(const ArticleBlock& block, const QStringList& ids);

/// The block with a side field typed: "caption", "credit" or, for an embed, "url" (trimmed). An empty
/// text is none; an embed address that is no web address (http or https) is not stored.
ArticleBlock articleBlockWithSideField(const ArticleBlock& block, const QString& field, const QString& text);

/// The line under the embed's address field: empty for a blank text or a web address.
QString articleEmbedUrlError(const QString& text);

/// The alt-text button of a media body: shown for one file in the post that is not a sound file.
struct ArticleAltButton {
    bool shown = false;
    QString mediaId;
    QString label;
    bool hasAlt = false;
};
ArticleAltButton articleAltButton(const ArticleBlock& block, const MediaList& media);

/// The explanation of the files panel under the editor.
QString articleFilesLine(const MediaList& media, const ArticleDocument& article);

/// The body of an image, gallery, video, sound or embed block, over the composer's article.
class ArticleMediaBodyModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY changed)
    Q_PROPERTY(QString blockId READ blockId WRITE setBlockId NOTIFY changed)
    /// "image", "gallery", "video", "audio", "embed", or "" for another block.
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    /// Per reference: {id, present, closeButton, json}.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString credit READ credit NOTIFY changed)
    Q_PROPERTY(QString captionLabel READ captionLabel NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString urlError READ urlError NOTIFY changed)
    Q_PROPERTY(int chooserKind READ chooserKind NOTIFY changed)
    Q_PROPERTY(QStringList chooserSelected READ chooserSelected NOTIFY changed)
    Q_PROPERTY(bool altShown READ altShown NOTIFY changed)
    Q_PROPERTY(QString altLabel READ altLabel NOTIFY changed)
    Q_PROPERTY(bool altHas READ altHas NOTIFY changed)
    Q_PROPERTY(QString altMediaId READ altMediaId NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    QString blockId() const { return m_blockId; }
    void setBlockId(const QString& id);

    QString kind() const;
    QVariantList tiles() const;
    QString caption() const;
    QString credit() const;
    QString captionLabel() const;
    QString url() const;
    QString urlError() const { return articleEmbedUrlError(url()); }
    int chooserKind() const;
    QStringList chooserSelected() const;
    bool altShown() const { return alt().shown; }
    QString altLabel() const { return alt().label; }
    bool altHas() const { return alt().hasAlt; }
    QString altMediaId() const { return alt().mediaId; }

    Q_INVOKABLE void setCaption(const QString& text) { setSide(QStringLiteral("caption"), text); }
    Q_INVOKABLE void setCredit(const QString& text) { setSide(QStringLiteral("credit"), text); }
    Q_INVOKABLE void setUrl(const QString& text);
    /// A gallery tile's close button.
    Q_INVOKABLE void takeOut(const QString& mediaId);
    /// The chooser's answer; an empty one changes nothing.
    Q_INVOKABLE void mediaChosen(const QStringList& mediaIds);
    /// Fills the alt-text dialog with the block's file; false when it has none.
    Q_INVOKABLE bool prepareAltText(pelmora::AltTextDialogModel* dialog) const;
    Q_INVOKABLE void saveAltText(const QString& mediaId, const QString& text);

Q_SIGNALS:
    void changed();

private:
    std::optional<ArticleBlock> block() const;
    MediaList media() const;
    // A change of the composer: told only when the body's block or the files it shows changed.
    void composerChanged();
    ArticleAltButton alt() const;
    void setSide(const QString& field, const QString& text);
    void put(const std::optional<ArticleBlock>& block);

    QPointer<ComposerNotifier> m_composer;
    QMetaObject::Connection m_watch;
    QString m_blockId;
    /// An embed address typed that is no web address, kept beside its error.
    std::optional<QString> m_refusedUrl;
    // The block and its tiles as last told.
    std::optional<ArticleBlock> m_shownBlock;
    QVariantList m_shownTiles;
};

/// The panel of the post's files under the article editor.
class ArticleFilesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    /// Per attachment: {id, inArticle, caption, removeTooltip, json}.
    Q_PROPERTY(QVariantList files READ files NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    QString line() const { return m_line; }
    QVariantList files() const { return m_files; }
    /// Takes the file out of the whole post, the article's blocks and cover included.
    Q_INVOKABLE void remove(const QString& mediaId);

Q_SIGNALS:
    void changed();

private:
    // Reads the composer again; tells only of a change, so that a keystroke leaves the thumbnails alone.
    void refresh();

    QPointer<ComposerNotifier> m_composer;
    QMetaObject::Connection m_watch;
    QString m_line = articleFilesLine({}, {});
    QVariantList m_files;
};

} // namespace pelmora
