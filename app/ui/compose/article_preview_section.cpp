/*
 * Turns one account's preview and the composer's article into the texts, counts and rows of the
 * article section. The free functions work only on the values passed to them; the model fetches
 * those values afresh on each property read and keeps no results. Both notifiers feed the single
 * changed signal, which makes bound properties read again. Edits go the other way: toggle and
 * includeEverything build a new set of left-out ids, and write hands it to the composer for the
 * current account.
 */
#include "article_preview_section.h"

#include "article/article_renderer.h"
#include "state/composer/article_markup.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"

#include <QVariantMap>

#include <set>

namespace pelmora {

namespace {

// An empty or unlisted name gives "Article", which articlePreviewLines relies on for an issue tied
// to neither a block nor a field.
QString previewFieldLabel(const QString& field)
{
    if (field == u"subtitle")
        return QStringLiteral("Subtitle");
    if (field == u"excerpt")
        return QStringLiteral("Excerpt");
    if (field == u"slug")
        return QStringLiteral("Address ending");
    if (field == u"canonicalUrl")
        return QStringLiteral("Canonical URL");
    if (field == u"status")
        return QStringLiteral("Publish as");
    return QStringLiteral("Article");
}

bool previewInMedia(const MediaList& media, const QString& id)
{
    for (const MediaAttachment& attachment : media)
        if (attachment.id == id)
            return true;
    return false;
}

// Whether every file the block refers to has left the post.
bool previewFilesRemoved(const ArticleBlock& block, const MediaList& postMedia)
{
    const QList<ArticleMediaRef> refs = block.mediaRefs();
    // A block that refers to no file has lost nothing. Without this test the loop below would fall
    // through to true.
    if (refs.isEmpty())
        return false;
    // One file still in the post is enough for false: a gallery of a, b and c with only b left is
    // not removed.
    for (const ArticleMediaRef& ref : refs)
        if (previewInMedia(postMedia, ref.mediaId))
            return false;
    return true;
}

QString previewBlockTypeName(ArticleBlockType type)
{
    // Indexed by the enum's numeric value, so the names must stand in the order of
    // ArticleBlockType, one for each value. A type without a name here would read past the end of
    // the array.
    static const char* const names[] = { "paragraph", "heading", "image", "gallery", "video", "audio", "embed", "quote",
        "list", "code", "divider", "unknown" };
    return QString::fromLatin1(names[static_cast<int>(type)]);
}

} // namespace

// The cover is not in article.blocks, so it is added to both numbers by its own id. With three
// blocks, a cover and only the cover left out, total is 4 and included is 3. Ids in leftOut that
// match nothing have no effect.
ArticlePreviewCounts articlePreviewCounts(const ArticleDocument& article, const QSet<QString>& leftOut)
{
    ArticlePreviewCounts counts;
    counts.total = static_cast<int>(article.blocks.size()) + (article.cover ? 1 : 0);
    for (const ArticleBlock& block : article.blocks)
        if (!leftOut.contains(block.id()))
            ++counts.included;
    if (article.cover && !leftOut.contains(ArticleDocument::coverId()))
        ++counts.included;
    return counts;
}

QString articlePreviewHeader(const TargetPreview& preview, const ArticleDocument& article)
{
    if (preview.account.tier == PlatformTier::handoff)
        return QStringLiteral("Article, pasted as formatted text");
    const QStringList ids = preview.target.overrides->excludedBlockIds;
    const ArticlePreviewCounts counts = articlePreviewCounts(article, QSet<QString>(ids.begin(), ids.end()));
    // The noun follows the total and not the included count, so a single block that is left out
    // reads "0 of 1 block".
    return QStringLiteral("Article \u00b7 %1 of %2 ").arg(counts.included).arg(counts.total)
        + (counts.total == 1 ? QStringLiteral("block") : QStringLiteral("blocks"));
}

ArticleRenderReport articlePreviewReport(const TargetPreview& preview)
{
    static const ArticleRenderer renderer;
    return renderer.reportFor(preview.variant, preview.descriptor, preview.account.tier);
}

QList<ArticlePreviewLine> articlePreviewLines(const ArticleRenderReport& report, const TargetPreview& preview,
    const ArticleDocument& article, const MediaList& postMedia)
{
    QList<ArticlePreviewLine> out;
    for (const ArticleRenderIssue& issue : report.issues()) {
        ArticlePreviewLine line { issue.outcome == ArticleRenderOutcome::degraded, {}, issue.message, issue.blockId };
        const ArticleBlock* block = nullptr;
        if (issue.blockId && *issue.blockId != ArticleDocument::coverId()) {
            // The variant's article is searched first, and the composer's is the fallback for a
            // block the variant does not hold. The cover is not looked up, as it is no block and
            // has its own label.
            block = preview.variant.article ? preview.variant.article->blockById(*issue.blockId) : nullptr;
            if (!block)
                block = article.blockById(*issue.blockId);
        }
        if (issue.blockId && *issue.blockId == ArticleDocument::coverId())
            line.label = QStringLiteral("Cover");
        else if (block)
            line.label = articleBlockLabel(*block, postMedia);
        else
            line.label = previewFieldLabel(issue.field.value_or(QString()));
        // The report's message is replaced only for these two codes, and only when the post's
        // media confirms the loss. A gallery that still has one of its files keeps the message it
        // came with.
        const bool lost = issue.code == u"media_unavailable" || issue.code == u"gallery_partial";
        if (lost && block && previewFilesRemoved(*block, postMedia))
            line.message = QStringLiteral("Its file was removed from the post, so nothing of this ") + block->noun()
                + QStringLiteral(" goes to ") + preview.descriptor.name;
        else if (lost && !block && issue.blockId == ArticleDocument::coverId() && article.cover
            && !previewInMedia(postMedia, article.cover->mediaId))
            line.message = QStringLiteral("Its file was removed from the post, so the article has no cover on ")
                + preview.descriptor.name;
        out.append(std::move(line));
    }
    return out;
}

// The cases are tried in order and the first match wins: text written for this target, then a
// target that cannot take the article, then one whose article option is still to be turned on.
// Outside article mode, or when the variant already has the article, there is no note.
std::optional<QString> articleShortVersionNote(const TargetPreview& preview, bool articleMode)
{
    if (!articleMode || preview.variant.article)
        return std::nullopt;
    const QString& name = preview.descriptor.name;
    if (preview.target.overrides->text)
        return name + QStringLiteral(" gets the words you wrote for it, not the article.");
    if (!preview.descriptor.articleFormat || !preview.descriptor.articleOptionKey
        || preview.account.tier == PlatformTier::handoff)
        return name + QStringLiteral(" gets the short version: the article's words and files as one post.");
    // This wording stays when no option in the descriptor has the article key, so the sentence is
    // still complete.
    QString label = QStringLiteral("its article option");
    for (const PostOption& option : preview.descriptor.options)
        if (option.key == *preview.descriptor.articleOptionKey) {
            label = option.label;
            break;
        }
    return name + QStringLiteral(" gets the short version. To send the whole article, turn on \"") + label
        + QStringLiteral("\" in Customize.");
}

std::optional<QString> articlePreviewContent(const TargetPreview& preview)
{
    std::optional<ArticleFormat> format = preview.descriptor.articleFormat;
    // Hand-off replaces the format only where the network has one. Without a format the result is
    // empty, even for a hand-off account.
    if (preview.account.tier == PlatformTier::handoff && format)
        format = ArticleFormat::handoffHtml;
    if (!preview.variant.article || !format)
        return std::nullopt;
    const ArticleRender<ArticleBody> render
        = ArticleRenderer::render(*preview.variant.article, *format, ArticleAssets::placeholders(preview.variant.media),
            ArticleRenderer::excerptOption(preview.variant.extra, *format), preview.descriptor.name);
    if (const auto* text = std::get_if<QString>(&render.body))
        return *text;
    // A body that is not text must be JSON here. std::get throws for any other alternative, so a
    // new kind of body needs its own branch.
    return QString::fromStdString(std::get<Json>(render.body).dump(2));
}

void ArticlePreviewSectionModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    // The old connection is cut first, or the previous composer would go on raising changed. With
    // a null composer no new one is made, and the getters work from an empty article and an empty
    // media list.
    QObject::disconnect(m_composerWatch);
    m_composer = composer;
    if (composer)
        m_composerWatch
            = connect(composer, &ComposerNotifier::stateChanged, this, &ArticlePreviewSectionModel::changed);
    Q_EMIT changed();
}

void ArticlePreviewSectionModel::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    QObject::disconnect(m_previewsWatch);
    m_previews = previews;
    if (previews)
        m_previewsWatch
            = connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, &ArticlePreviewSectionModel::changed);
    Q_EMIT changed();
}

void ArticlePreviewSectionModel::setAccountId(const QString& id)
{
    if (m_accountId == id)
        return;
    m_accountId = id;
    Q_EMIT changed();
}

// Returns a copy, found by account id. It is empty while no previews are set or the id is not
// among them, so callers must test it before use.
std::optional<TargetPreview> ArticlePreviewSectionModel::preview() const
{
    if (!m_previews)
        return std::nullopt;
    for (const TargetPreview& preview : m_previews->previews())
        if (preview.account.id == m_accountId)
            return preview;
    return std::nullopt;
}

ArticleDocument ArticlePreviewSectionModel::article() const
{
    return m_composer && m_composer->state().article ? *m_composer->state().article : ArticleDocument {};
}

// Read from the preview's overrides and not from the composer's state, so it is as current as the
// last previews update.
QSet<QString> ArticlePreviewSectionModel::leftOut() const
{
    const auto p = preview();
    if (!p)
        return {};
    const QStringList& ids = p->target.overrides->excludedBlockIds;
    return QSet<QString>(ids.begin(), ids.end());
}

bool ArticlePreviewSectionModel::hasArticle() const
{
    const auto p = preview();
    return p && p->variant.article.has_value();
}

QString ArticlePreviewSectionModel::note() const
{
    const auto p = preview();
    return p ? articleShortVersionNote(*p, m_composer && m_composer->articleMode()).value_or(QString()) : QString();
}

QString ArticlePreviewSectionModel::header() const
{
    const auto p = preview();
    return p ? articlePreviewHeader(*p, article()) : QString();
}

// Counts the entries the report lists as dropped. Blocks excluded by hand are a separate set, held
// by leftOut() and counted in the header.
int ArticlePreviewSectionModel::leftOutCount() const
{
    const auto p = preview();
    return p ? static_cast<int>(articlePreviewReport(*p).dropped().size()) : 0;
}

int ArticlePreviewSectionModel::changedCount() const
{
    const auto p = preview();
    return p ? static_cast<int>(articlePreviewReport(*p).degraded().size()) : 0;
}

QVariantList ArticlePreviewSectionModel::lines() const
{
    QVariantList out;
    const auto p = preview();
    if (!p)
        return out;
    const MediaList media = m_composer ? m_composer->state().media : MediaList {};
    for (const ArticlePreviewLine& line : articlePreviewLines(articlePreviewReport(*p), *p, article(), media))
        out.append(QVariantMap { { QStringLiteral("changed"), line.changed }, { QStringLiteral("label"), line.label },
            { QStringLiteral("message"), line.message } });
    return out;
}

bool ArticlePreviewSectionModel::chooserOffered() const
{
    return articlePreviewCounts(article(), {}).total > 0;
}

QString ArticlePreviewSectionModel::chooserLabel() const
{
    const auto p = preview();
    return QStringLiteral("Choose what goes to ") + (p ? p->descriptor.name : QString());
}

bool ArticlePreviewSectionModel::everythingOffered() const
{
    return !leftOut().isEmpty();
}

// Rows follow the composer's article, the cover first and then the blocks in order. A left-out
// block therefore keeps its row and can be put back through toggle.
QVariantList ArticlePreviewSectionModel::rows() const
{
    QVariantList out;
    const auto p = preview();
    if (!p)
        return out;
    const ArticleDocument doc = article();
    const QSet<QString> left = leftOut();
    const ArticleRenderReport report = articlePreviewReport(*p);
    const MediaList media = m_composer ? m_composer->state().media : MediaList {};
    const auto row = [&](const QString& id, const QString& label, const QString& type) {
        const bool included = !left.contains(id);
        QString flag;
        QStringList messages;
        // A left-out row gets no flag and no tooltip, since the report is read only for what goes
        // out.
        if (included) {
            for (const ArticleRenderIssue& issue : report.forBlock(id)) {
                messages.append(issue.message);
                // A dropped entry sets warning whatever came before, while another outcome sets
                // info only on an empty flag. The order of the entries thus does not matter: once
                // a row has a warning, it keeps it.
                if (issue.outcome == ArticleRenderOutcome::dropped)
                    flag = QStringLiteral("warning");
                else if (flag.isEmpty())
                    flag = QStringLiteral("info");
            }
        }
        // The explicit QString around the joined text gives QVariant a plain string even where
        // Qt's string builder makes the + operator yield a temporary type.
        out.append(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("label"), label },
            { QStringLiteral("type"), type }, { QStringLiteral("included"), included },
            { QStringLiteral("flag"), flag }, { QStringLiteral("tooltip"), messages.join(u'\n') },
            { QStringLiteral("accessibleName"),
                QString(label + QStringLiteral(": ")
                    + (included ? QStringLiteral("goes to ") : QStringLiteral("left out for "))
                    + p->descriptor.name) } });
    };
    if (doc.cover)
        row(ArticleDocument::coverId(), QStringLiteral("Cover photo"), QStringLiteral("cover"));
    for (const ArticleBlock& block : doc.blocks)
        row(block.id(), articleBlockLabel(block, media), previewBlockTypeName(block.type()));
    return out;
}

QString ArticlePreviewSectionModel::content() const
{
    const auto p = preview();
    return p ? articlePreviewContent(*p).value_or(QString()) : QString();
}

// Replaces the account's whole list, so next must hold every id that stays out and not just the
// change. Without a composer nothing is written.
void ArticlePreviewSectionModel::write(const QSet<QString>& next)
{
    if (m_composer)
        m_composer->setExcludedBlocks(
            m_accountId, articleExcludedList(std::set<QString>(next.begin(), next.end()), article()));
}

// Works on a copy of the current set: an id that is left out comes back, and any other id is left
// out. The model itself keeps no trace of the edit, so the new state shows once the notifiers
// report it.
void ArticlePreviewSectionModel::toggle(const QString& id)
{
    QSet<QString> next = leftOut();
    if (next.contains(id))
        next.remove(id);
    else
        next.insert(id);
    write(next);
}

void ArticlePreviewSectionModel::includeEverything()
{
    write({});
}

} // namespace pelmora

#include "moc_article_preview_section.cpp"
