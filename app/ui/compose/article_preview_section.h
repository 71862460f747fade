#pragma once

#include "article/article_render.h"
#include "model/article_document.h"
#include "model/media_attachment.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_previews_notifier.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/composer/composer_previews_notifier.h")

namespace pelmora {

/// The blocks of the article and how many of them go to a target (the cover counts as one).
struct ArticlePreviewCounts {
    int total = 0;
    int included = 0;
};
ArticlePreviewCounts articlePreviewCounts(const ArticleDocument& article, const QSet<QString>& leftOut);

/// "Article, pasted as formatted text" for a hand-off account, else "Article · 3 of 4 blocks".
QString articlePreviewHeader(const TargetPreview& preview, const ArticleDocument& article);

/// The report of what the target's format changes or leaves out, from the renderers.
ArticleRenderReport articlePreviewReport(const TargetPreview& preview);

/// One line of the report as the section shows it.
struct ArticlePreviewLine {
    bool changed = false;
    QString label;
    QString message;
    std::optional<QString> blockId;
};
/// The report's lines: each entry's label and message, in report order. A block whose files were all taken
/// out of the post is said to be so, as it goes out as nothing.
QList<ArticlePreviewLine> articlePreviewLines(const ArticleRenderReport& report, const TargetPreview& preview,
    const ArticleDocument& article, const MediaList& postMedia);

/// What a target without the article gets instead, or none.
std::optional<QString> articleShortVersionNote(const TargetPreview& preview, bool articleMode);

/// What the renderer sends to the target: its body for the format the target uses (the hand-off HTML for
/// a hand-off account), an indented JSON document for the formats that are JSON; none without an article.
std::optional<QString> articlePreviewContent(const TargetPreview& preview);

/// The article part of one account's preview card.
class ArticlePreviewSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY changed)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY changed)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY changed)
    /// The target's variant carries the article.
    Q_PROPERTY(bool hasArticle READ hasArticle NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(int leftOutCount READ leftOutCount NOTIFY changed)
    Q_PROPERTY(int changedCount READ changedCount NOTIFY changed)
    /// Per report entry: {changed, label, message}.
    Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
    Q_PROPERTY(bool chooserOffered READ chooserOffered NOTIFY changed)
    Q_PROPERTY(QString chooserLabel READ chooserLabel NOTIFY changed)
    Q_PROPERTY(bool everythingOffered READ everythingOffered NOTIFY changed)
    /// Per cover and block: {id, label, included, type, flag ("", "warning", "info"), tooltip, accessibleName}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    /// What the renderer sends, as text.
    Q_PROPERTY(QString content READ content NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const { return m_previews; }
    void setPreviews(ComposerPreviewsNotifier* previews);
    QString accountId() const { return m_accountId; }
    void setAccountId(const QString& id);

    bool hasArticle() const;
    QString note() const;
    QString header() const;
    int leftOutCount() const;
    int changedCount() const;
    QVariantList lines() const;
    bool chooserOffered() const;
    QString chooserLabel() const;
    bool everythingOffered() const;
    QVariantList rows() const;
    QString content() const;

    Q_INVOKABLE void toggle(const QString& id);
    Q_INVOKABLE void includeEverything();

Q_SIGNALS:
    void changed();

private:
    std::optional<TargetPreview> preview() const;
    ArticleDocument article() const;
    QSet<QString> leftOut() const;
    void write(const QSet<QString>& leftOut);

    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QMetaObject::Connection m_composerWatch;
    QMetaObject::Connection m_previewsWatch;
    QString m_accountId;
};

} // namespace pelmora
