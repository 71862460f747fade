#pragma once

#include "model/article_document.h"
#include "model/media_attachment.h"
#include "state/composer/article_markup.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")

namespace pelmora {

/// The article's own text fields the panel edits.
enum class ArticleTextField { subtitle, excerpt, slug, canonicalUrl };

/// The article with one field set from what the person typed. A text that is blank after trimming clears
/// the field; any other is stored exactly as typed. A canonical URL that is no web address (http or https
/// with a host) is not stored: the field is cleared, and `articleCanonicalUrlError` tells the person why.
ArticleDocument articleWithTypedField(const ArticleDocument& article, ArticleTextField field, const QString& text);

/// The line under the canonical URL field: empty for a blank text or a web address.
QString articleCanonicalUrlError(const QString& text);

/// The summary beside "Article details": cover, excerpt, tags, draft and scheduled, joined by " · ".
QString articleFieldsSummary(const ComposerState& state);

/// The post's tags after the tag input: pieces split at commas and line breaks, trimmed, one leading "#"
/// removed, empty ones, known ones and repeats skipped.
QStringList articleTagsAfterInput(const QStringList& tags, const QString& input);

/// The cover after choosing a file: that file, with the caption and credit of the previous cover and no
/// alt text of its own.
ArticleMediaRef articleCoverChosen(const std::optional<ArticleMediaRef>& previous, const QString& mediaId);

/// The post's attachment the cover names, or none.
std::optional<MediaAttachment> articleCoverAttachment(const ArticleDocument& article, const MediaList& media);

/// The line under "Publish as".
QString articleStatusNote(const std::optional<ArticleStatus>& status);

/// The fields panel at the top of the article editor: title, subtitle, and the details (cover, excerpt,
/// address ending, tags, canonical URL, publish-as status, schedule). It keeps nothing of its own but a
/// canonical URL typed that is no web address, so the field keeps the person's words beside the error.
class ArticleFieldsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY composerChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString excerpt READ excerpt NOTIFY changed)
    Q_PROPERTY(QString slug READ slug NOTIFY changed)
    Q_PROPERTY(QString canonicalUrl READ canonicalUrl NOTIFY changed)
    Q_PROPERTY(QString canonicalUrlError READ canonicalUrlError NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString slugHelp READ slugHelp NOTIFY changed)
    Q_PROPERTY(QString slugHint READ slugHint NOTIFY changed)
    Q_PROPERTY(bool slugEditButton READ slugEditButton NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    /// 0: as set, 1: published, 2: draft.
    Q_PROPERTY(int status READ status NOTIFY changed)
    Q_PROPERTY(QString statusNote READ statusNote NOTIFY changed)
    Q_PROPERTY(bool hasCover READ hasCover NOTIFY changed)
    Q_PROPERTY(bool coverShown READ coverShown NOTIFY changed)
    Q_PROPERTY(QString coverJson READ coverJson NOTIFY changed)
    Q_PROPERTY(QString coverLine READ coverLine NOTIFY changed)
    Q_PROPERTY(QString scheduleLine READ scheduleLine NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);

    QString title() const;
    QString subtitle() const { return article().subtitle.value_or(QString()); }
    QString excerpt() const { return article().excerpt.value_or(QString()); }
    QString slug() const { return article().slug.value_or(QString()); }
    QString canonicalUrl() const;
    QString canonicalUrlError() const { return articleCanonicalUrlError(canonicalUrl()); }
    QString summary() const;
    QString slugHelp() const { return addressHelp().helpLine; }
    QString slugHint() const { return addressHelp().hint; }
    bool slugEditButton() const { return addressHelp().canUseSuggestion; }
    QStringList tags() const;
    int status() const;
    QString statusNote() const { return articleStatusNote(article().status); }
    bool hasCover() const { return article().cover.has_value(); }
    bool coverShown() const;
    QString coverJson() const;
    QString coverLine() const;
    QString scheduleLine() const;

    Q_INVOKABLE void setTitle(const QString& text);
    Q_INVOKABLE void setSubtitle(const QString& text) { setField(ArticleTextField::subtitle, text); }
    Q_INVOKABLE void setExcerpt(const QString& text) { setField(ArticleTextField::excerpt, text); }
    Q_INVOKABLE void setSlug(const QString& text) { setField(ArticleTextField::slug, text); }
    Q_INVOKABLE void setCanonicalUrl(const QString& text);
    /// The edit button: the suggestion goes into the field and is stored.
    Q_INVOKABLE void useSuggestedSlug();
    /// Adds the input's tags; the caller empties the input in every case.
    Q_INVOKABLE void addTags(const QString& input);
    /// Whether a change of the tag input adds its tags at once (it holds a comma).
    Q_INVOKABLE static bool tagInputAddsAtOnce(const QString& input) { return input.contains(u','); }
    Q_INVOKABLE void removeTag(const QString& tag);
    Q_INVOKABLE void setStatus(int status);
    /// The media chooser's answer for the cover; an empty answer changes nothing.
    Q_INVOKABLE void coverChosen(const QStringList& mediaIds);
    Q_INVOKABLE void clearCover();

Q_SIGNALS:
    void composerChanged();
    void changed();

private:
    ArticleDocument article() const;
    const ComposerState* state() const;
    ArticleSlugHelp addressHelp() const;
    void setField(ArticleTextField field, const QString& text);
    void write(const ArticleDocument& article);

    QPointer<ComposerNotifier> m_composer;
    QMetaObject::Connection m_watch;
    /// A canonical URL typed that is no web address; none once the field is blank or holds one.
    std::optional<QString> m_refusedCanonical;
};

} // namespace pelmora
