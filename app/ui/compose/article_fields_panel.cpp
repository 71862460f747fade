/*
 * Turns what is typed or chosen in the article's fields into new values for the composer, and the
 * composer's state into the texts the panel shows. The free functions hold the rules and touch no
 * composer; the model's methods feed them from the composer's current state and hand the result
 * back. An article edit takes a copy of the document, changes it and replaces the whole document
 * through write(), while title and tags go to the composer directly. The getters compute their
 * answer on each call, and the composer's stateChanged is passed on as changed so that they are
 * read again.
 */
#include "article_fields_panel.h"

#include "article/article_links.h"
#include "state/composer/article_mode.h"
#include "state/composer/composer_notifier.h"
#include "state/time_formatting.h"

#include <QRegularExpression>
#include <QSet>

namespace pelmora {

namespace {

bool fieldBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// Works on a copy, so the caller still has to store the result. The text is filled in even when
// the field is to be cleared, which means a blank text relies on copyWith giving the clear flag
// precedence over the value.
ArticleDocument articleWithTypedField(const ArticleDocument& article, ArticleTextField field, const QString& text)
{
    // Only the canonical URL is checked for its form; the other three fields are cleared by a
    // blank text alone.
    const bool clear = fieldBlank(text) || (field == ArticleTextField::canonicalUrl && !articleWebAddressAllowed(text));
    ArticleDocumentChanges changes;
    switch (field) {
    case ArticleTextField::subtitle:
        changes.subtitle = text;
        changes.clearSubtitle = clear;
        break;
    case ArticleTextField::excerpt:
        changes.excerpt = text;
        changes.clearExcerpt = clear;
        break;
    case ArticleTextField::slug:
        changes.slug = text;
        changes.clearSlug = clear;
        break;
    case ArticleTextField::canonicalUrl:
        changes.canonicalUrl = text;
        changes.clearCanonicalUrl = clear;
        break;
    }
    return article.copyWith(changes);
}

QString articleCanonicalUrlError(const QString& text)
{
    if (fieldBlank(text) || articleWebAddressAllowed(text))
        return {};
    return QStringLiteral("Not saved: the canonical URL must be a web address starting with http:// or https://");
}

QString articleFieldsSummary(const ComposerState& state)
{
    // A state without an article is summed up like an empty one, so its tags and schedule still
    // count.
    const ArticleDocument article = state.article.value_or(ArticleDocument {});
    QStringList parts;
    // A cover counts only while its file is among the post's media; a reference to a file that is
    // gone adds nothing.
    if (articleCoverAttachment(article, state.media))
        parts << QStringLiteral("cover");
    if (!fieldBlank(article.excerpt.value_or(QString())))
        parts << QStringLiteral("excerpt");
    if (state.tags.size() == 1)
        parts << QStringLiteral("1 tag");
    else if (state.tags.size() > 1)
        parts << QString::number(state.tags.size()) + QStringLiteral(" tags");
    // A status that is not set compares unequal to draft, so only an explicit draft is named. An
    // excerpt, two tags and a draft status give "excerpt · 2 tags · draft".
    if (article.status == ArticleStatus::draft)
        parts << QStringLiteral("draft");
    if (state.scheduledAt)
        parts << QStringLiteral("scheduled");
    if (parts.isEmpty())
        return QStringLiteral("Cover, excerpt, address, tags");
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Existing tags keep their order and new ones follow in typing order. With the tag "qt", the input
// "#news, qt,,##a" gives "qt", "news", "#a": the known tag and the empty piece are skipped, and
// one "#" goes from each piece. The comparison is case-sensitive, so "Qt" would be added beside
// "qt".
QStringList articleTagsAfterInput(const QStringList& tags, const QString& input)
{
    static const QRegularExpression separators(QStringLiteral("[,\\r\\n]"));
    QStringList out = tags;
    QSet<QString> seen(tags.begin(), tags.end());
    for (const QString& raw : input.split(separators)) {
        QString piece = raw.trimmed();
        if (piece.startsWith(u'#'))
            piece.remove(0, 1);
        // The check comes after the "#" is removed, so "#qt" is recognised as the known "qt" and a
        // lone "#" counts as empty.
        if (piece.isEmpty() || seen.contains(piece))
            continue;
        seen.insert(piece);
        out.append(piece);
    }
    return out;
}

ArticleMediaRef articleCoverChosen(const std::optional<ArticleMediaRef>& previous, const QString& mediaId)
{
    ArticleMediaRef cover { mediaId };
    if (previous) {
        cover.caption = previous->caption;
        cover.credit = previous->credit;
    }
    return cover;
}

// Returns a copy of the attachment. None can mean either that the article has no cover or that the
// cover names a file the post no longer holds, which is why hasCover() and coverShown() can
// differ.
std::optional<MediaAttachment> articleCoverAttachment(const ArticleDocument& article, const MediaList& media)
{
    if (!article.cover)
        return std::nullopt;
    for (const MediaAttachment& attachment : media)
        if (attachment.id == article.cover->mediaId)
            return attachment;
    return std::nullopt;
}

QString articleStatusNote(const std::optional<ArticleStatus>& status)
{
    if (!status)
        return QStringLiteral("Each blog as its account is set.");
    if (*status == ArticleStatus::published)
        return QStringLiteral("Published on every blog.");
    return QStringLiteral("Saved as a draft on the blogs that keep drafts, to publish there yourself.");
}

void ArticleFieldsPanelModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    // Without this the previous composer would go on raising changed here. On the first call the
    // connection is still empty and disconnecting it does nothing.
    QObject::disconnect(m_watch);
    m_composer = composer;
    // The refused text was typed for the previous composer's article and must not show up in the
    // next one's field.
    m_refusedCanonical.reset();
    if (composer)
        m_watch = connect(composer, &ComposerNotifier::stateChanged, this, &ArticleFieldsPanelModel::changed);
    Q_EMIT composerChanged();
    Q_EMIT changed();
}

// The pointer is borrowed from the composer and null without one. Read it at once and do not keep
// it across a write.
const ComposerState* ArticleFieldsPanelModel::state() const
{
    return m_composer ? &m_composer->state() : nullptr;
}

// Falls back to an empty document, so the getters need no check of their own and an edit made
// without an article starts from an empty one.
ArticleDocument ArticleFieldsPanelModel::article() const
{
    const ComposerState* s = state();
    return s && s->article ? *s->article : ArticleDocument {};
}

QString ArticleFieldsPanelModel::title() const
{
    const ComposerState* s = state();
    return s ? s->title.value_or(QString()) : QString();
}

QString ArticleFieldsPanelModel::canonicalUrl() const
{
    // A stored address wins over the refused text, so an address set by other means is not hidden
    // behind an old mistake.
    if (m_refusedCanonical && !article().canonicalUrl)
        return *m_refusedCanonical;
    return article().canonicalUrl.value_or(QString());
}

QString ArticleFieldsPanelModel::summary() const
{
    const ComposerState* s = state();
    return articleFieldsSummary(s ? *s : ComposerState {});
}

ArticleSlugHelp ArticleFieldsPanelModel::addressHelp() const
{
    const ComposerState* s = state();
    return articleSlugHelp(s && s->title ? *s->title : QString(), slug());
}

QStringList ArticleFieldsPanelModel::tags() const
{
    const ComposerState* s = state();
    return s ? s->tags : QStringList();
}

// The numbers here and in setStatus() must stay in step; setStatus() treats a number other than 1
// and 2 as "as set".
int ArticleFieldsPanelModel::status() const
{
    const auto status = article().status;
    return !status ? 0 : *status == ArticleStatus::published ? 1 : 2;
}

bool ArticleFieldsPanelModel::coverShown() const
{
    const ComposerState* s = state();
    return s && articleCoverAttachment(article(), s->media);
}

QString ArticleFieldsPanelModel::coverJson() const
{
    const ComposerState* s = state();
    const auto attachment = s ? articleCoverAttachment(article(), s->media) : std::nullopt;
    return attachment ? QString::fromStdString(attachment->toJson().dump()) : QString();
}

QString ArticleFieldsPanelModel::coverLine() const
{
    const ComposerState* s = state();
    const auto attachment = s ? articleCoverAttachment(article(), s->media) : std::nullopt;
    if (!attachment)
        return QStringLiteral("Shown above the article and in link previews");
    return attachment->fileName.value_or(QStringLiteral("Photo"));
}

QString ArticleFieldsPanelModel::scheduleLine() const
{
    const ComposerState* s = state();
    if (!s || !s->scheduledAt)
        return QStringLiteral("Goes out when you post");
    // A state exists only when m_composer does, so the check above also covers this use of the
    // composer.
    return QStringLiteral("Scheduled for ")
        + TimeFormatting::from(m_composer->settings(), false).scheduled(*s->scheduledAt);
}

void ArticleFieldsPanelModel::write(const ArticleDocument& next)
{
    if (m_composer)
        m_composer->setArticle(next);
}

void ArticleFieldsPanelModel::setTitle(const QString& text)
{
    if (m_composer)
        m_composer->setTitle(text);
}

void ArticleFieldsPanelModel::setField(ArticleTextField field, const QString& text)
{
    write(articleWithTypedField(article(), field, text));
}

void ArticleFieldsPanelModel::setCanonicalUrl(const QString& text)
{
    // A refused address stays in the field, with its error, and is never stored.
    if (articleCanonicalUrlError(text).isEmpty())
        m_refusedCanonical.reset();
    else
        m_refusedCanonical = text;
    // The refused text is settled before the write, so a change signal raised during it already
    // finds the field's text and its error in step.
    setField(ArticleTextField::canonicalUrl, text);
    // Needed besides the composer's signal: going from "foo" to "bar" leaves the article without a
    // canonical URL both times, yet the text to show has changed.
    Q_EMIT changed();
}

void ArticleFieldsPanelModel::useSuggestedSlug()
{
    const ArticleSlugHelp help = addressHelp();
    if (!help.suggestion.isEmpty())
        setSlug(help.suggestion);
}

void ArticleFieldsPanelModel::addTags(const QString& input)
{
    if (!m_composer)
        return;
    const QStringList next = articleTagsAfterInput(m_composer->state().tags, input);
    // Input that brings no new tag, such as a repeat or a lone comma, causes no write.
    if (next != m_composer->state().tags)
        m_composer->setTags(next);
}

void ArticleFieldsPanelModel::removeTag(const QString& tag)
{
    if (!m_composer)
        return;
    QStringList next = m_composer->state().tags;
    next.removeAll(tag);
    m_composer->setTags(next);
}

void ArticleFieldsPanelModel::setStatus(int status)
{
    ArticleDocumentChanges changes;
    if (status == 1)
        changes.status = ArticleStatus::published;
    else if (status == 2)
        changes.status = ArticleStatus::draft;
    else
        changes.clearStatus = true;
    write(article().copyWith(changes));
}

void ArticleFieldsPanelModel::coverChosen(const QStringList& mediaIds)
{
    if (mediaIds.isEmpty())
        return;
    const ArticleDocument current = article();
    // Only the first file is used, since an article has one cover. The current cover is passed
    // along so that its caption and credit carry over.
    write(current.copyWith({ .cover = articleCoverChosen(current.cover, mediaIds.first()) }));
}

void ArticleFieldsPanelModel::clearCover()
{
    // Drops the article's reference only; the post's media list is not edited here.
    write(article().copyWith({ .clearCover = true }));
}

} // namespace pelmora

#include "moc_article_fields_panel.cpp"
