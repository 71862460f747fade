/*
 * Holds what the article renderers share: the report of what a render loses, the checks of article
 * fields against a format, and two text helpers. A renderer feeds an `ArticleReportBuilder` while
 * it works; its named methods word the issue and pass through `degraded` or `dropped` to `record`,
 * which leaves out repeats. `build` then copies the list into an `ArticleRenderReport`, whose
 * methods filter, rename or convert it without changing it.
 */
#include "article/article_render.h"

#include "article/article_links.h"
#include "text/url_detector.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pelmora {

QString toString(ArticleRenderOutcome outcome)
{
    return QStringLiteral("ArticleRenderOutcome.") + enumName(outcome);
}

QString ArticleRenderIssue::toString() const
{
    // All four values go into one `arg` call, so a "%1" inside a message is not taken for a
    // placeholder. An issue with neither block nor field shows nothing in that place.
    return QStringLiteral("ArticleRenderIssue(%1 %2 %3: %4)")
        .arg(enumName(outcome), code, blockId.value_or(field.value_or(QString())), message);
}

// Covers the same members as `operator==`, so equal issues have equal hashes. Whether an optional
// is set is hashed as well, because equality tells an unset one from an empty string.
size_t qHash(const ArticleRenderIssue& issue, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(issue.outcome));
    seed = combine(seed, issue.code);
    seed = combine(seed, issue.message);
    seed = combine(seed, issue.blockId.value_or(QString()));
    seed = combine(seed, issue.blockId.has_value());
    seed = combine(seed, issue.field.value_or(QString()));
    return combine(seed, issue.field.has_value());
}

// An issue without a block id never matches, not even when an empty id is asked for.
QList<ArticleRenderIssue> ArticleRenderReport::forBlock(const QString& blockId) const
{
    QList<ArticleRenderIssue> out;
    for (const ArticleRenderIssue& issue : m_issues)
        if (issue.blockId == blockId)
            out.append(issue);
    return out;
}

// Works on a copy and touches only the messages; codes, block ids and fields stay. Each occurrence
// of `stand` is replaced, so it must be text that the messages do not contain for another reason.
ArticleRenderReport ArticleRenderReport::naming(const QString& stand, const QString& network) const
{
    QList<ArticleRenderIssue> issues = m_issues;
    for (ArticleRenderIssue& issue : issues)
        issue.message.replace(stand, network);
    return ArticleRenderReport(std::move(issues));
}

QList<ArticleRenderIssue> ArticleRenderReport::degraded() const
{
    QList<ArticleRenderIssue> out;
    for (const ArticleRenderIssue& issue : m_issues)
        if (issue.outcome == ArticleRenderOutcome::degraded)
            out.append(issue);
    return out;
}

QList<ArticleRenderIssue> ArticleRenderReport::dropped() const
{
    QList<ArticleRenderIssue> out;
    for (const ArticleRenderIssue& issue : m_issues)
        if (issue.outcome == ArticleRenderOutcome::dropped)
            out.append(issue);
    return out;
}

// The block id and the field are not carried over; after this only the code and the message tell
// what was concerned. An issue with the code "slug" becomes "article.slug".
ValidationIssues ArticleRenderReport::toValidationIssues() const
{
    ValidationIssues out;
    out.reserve(m_issues.size());
    for (const ArticleRenderIssue& issue : m_issues)
        out.append(ValidationIssue {
            issue.outcome == ArticleRenderOutcome::dropped ? IssueSeverity::warning : IssueSeverity::info,
            QStringLiteral("article.") + issue.code, issue.message, QStringLiteral("article") });
    return out;
}

void ArticleReportBuilder::degraded(const QString& code, const QString& message, const std::optional<QString>& blockId,
    const std::optional<QString>& field)
{
    record({ ArticleRenderOutcome::degraded, code, message, blockId, field });
}

void ArticleReportBuilder::dropped(const QString& code, const QString& message, const std::optional<QString>& blockId,
    const std::optional<QString>& field)
{
    record({ ArticleRenderOutcome::dropped, code, message, blockId, field });
}

void ArticleReportBuilder::unknown(const ArticleBlock& block)
{
    // The check lets a renderer call this from its last `else` without looking at the block's
    // type.
    if (block.type() != ArticleBlockType::unknown)
        return;
    dropped(QStringLiteral("unknown_block"),
        QStringLiteral("This block was made by a newer PELMORA and is left out on %1; update PELMORA to send it")
            .arg(m_network),
        block.id());
}

void ArticleReportBuilder::mediaUnavailable(const ArticleBlock& block)
{
    const QString noun = block.noun();
    // The noun is given once and fills both places marked %2.
    dropped(QStringLiteral("media_unavailable"),
        QStringLiteral("%1 does not get the file of this %2, so the %2 is left out").arg(m_network, noun), block.id());
}

void ArticleReportBuilder::coverUnavailable()
{
    // Has the same code as a lost media block; the cover's id in place of a block id keeps the two
    // apart.
    dropped(QStringLiteral("media_unavailable"),
        QStringLiteral("%1 does not get the cover image's file, so the article has no cover there").arg(m_network),
        ArticleDocument::coverId());
}

void ArticleReportBuilder::galleryPartial(const QString& blockId, qsizetype missing)
{
    dropped(QStringLiteral("gallery_partial"),
        QStringLiteral("%1 does not get %2 of the photos of this gallery; the others are shown")
            .arg(m_network, QString::number(missing)),
        blockId);
}

void ArticleReportBuilder::captionAsText(const ArticleBlock& block)
{
    degraded(QStringLiteral("caption_as_text"),
        QStringLiteral("%1 has no captions; the caption goes in a line of text under the %2")
            .arg(m_network, block.noun()),
        block.id());
}

// Keeps `m_issues` in the order recorded and uses `m_seen` only to find repeats. The key leaves
// out the message while the comparison includes it, so two issues that differ only in wording
// share a key but are both kept.
void ArticleReportBuilder::record(ArticleRenderIssue issue)
{
    // The process's own seed: an article cannot be written to make its issues share one hash.
    QtPrivate::QHashCombine combine;
    size_t key = QHashSeed::globalSeed();
    key = combine(key, static_cast<int>(issue.outcome));
    key = combine(key, issue.code);
    // An unset id and an empty one give the same key here; the full comparison below still
    // separates them.
    key = combine(key, issue.blockId.value_or(QString()));
    key = combine(key, issue.field.value_or(QString()));
    // At most half full, so that a probe meets an empty slot soon.
    if (2 * (m_seenCount + 1) > static_cast<qsizetype>(m_seen.size())) {
        std::vector<Seen> grown(std::max<std::size_t>(16, 2 * m_seen.size()));
        for (const Seen& seen : m_seen) {
            if (seen.issue < 0)
                continue;
            // Slots depend on the table's size, so each entry is placed anew from its stored hash.
            // The entries are already distinct and need no comparison.
            std::size_t at = seen.hash & (grown.size() - 1);
            while (grown[at].issue >= 0)
                at = (at + 1) & (grown.size() - 1);
            grown[at] = seen;
        }
        m_seen = std::move(grown);
    }
    std::size_t at = key & (m_seen.size() - 1);
    // Walks on from the key's slot, wrapping from the last to the first, until it meets an equal
    // issue or a free slot. It must end, because at least half of the slots are free after the
    // growth step.
    for (; m_seen[at].issue >= 0; at = (at + 1) & (m_seen.size() - 1))
        if (m_seen[at].hash == key && m_issues[m_seen[at].issue] == issue)
            return;
    // The size before the append is the index the issue is about to get, so the slot has to be
    // filled first.
    m_seen[at] = { key, m_issues.size() };
    ++m_seenCount;
    m_issues.append(std::move(issue));
}

// Compares the fields the article has set with the flags of this format and records issues in a
// fixed order, from subtitle to cover. It changes nothing in the article; moving a subtitle or a
// cover is left to the renderer.
void ArticleFieldSupport::reportFields(
    const ArticleDocument& article, ArticleReportBuilder& builder, const std::optional<QString>& excerptOverride) const
{
    const QString& network = builder.network();
    // An override that is given but blank counts as no excerpt, even when the article has one.
    // This leaves room for the subtitle below.
    const QString excerptInForce = (excerptOverride ? *excerptOverride : article.excerpt.value_or(QString())).trimmed();
    const auto field = [](const char* name) { return std::optional<QString>(QString::fromLatin1(name)); };
    if (articleText(article.subtitle) && !subtitle) {
        // The subtitle can move only if the excerpt is free. For a format with
        // `subtitleAsExcerpt`, a subtitle alone is degraded; beside a written excerpt it is
        // dropped.
        if (subtitleAsExcerpt && excerptInForce.isEmpty())
            builder.degraded(QStringLiteral("subtitle_as_excerpt"),
                network + QStringLiteral(" has no subtitle; it goes in the excerpt, which shows under the title"),
                std::nullopt, field("subtitle"));
        else
            builder.dropped(QStringLiteral("subtitle"),
                network + QStringLiteral(" has no subtitle field; the subtitle is left out"), std::nullopt,
                field("subtitle"));
    }
    if (!excerptInForce.isEmpty() && !excerpt)
        builder.dropped(QStringLiteral("excerpt"),
            network + QStringLiteral(" has no excerpt field; the excerpt is left out"), std::nullopt, field("excerpt"));
    if (articleText(article.slug) && !slug)
        builder.dropped(QStringLiteral("slug"),
            network + QStringLiteral(" makes the address itself; the slug is left out"), std::nullopt, field("slug"));
    // At most one of the two issues is recorded: the format has no such field, or it has one but
    // the value is no web address.
    if (articleText(article.canonicalUrl) && !canonicalUrl)
        builder.dropped(QStringLiteral("canonical_url"),
            network + QStringLiteral(" has no canonical URL field; it is left out"), std::nullopt,
            field("canonicalUrl"));
    else if (articleText(article.canonicalUrl) && !articleWebAddress(article.canonicalUrl))
        builder.dropped(QStringLiteral("canonical_url_not_web"),
            network
                + QStringLiteral(" gets no canonical URL: it is not a web address starting with http:// or https://"),
            std::nullopt, field("canonicalUrl"));
    if (article.status == ArticleStatus::draft && !drafts)
        builder.degraded(QStringLiteral("status"),
            network + QStringLiteral(" has no drafts through its API; the article is published"), std::nullopt,
            field("status"));
    // Looks only at whether a cover is set, not at its file. For a format that has a cover field,
    // an unusable file is for the renderer to report through `coverUnavailable`.
    if (article.cover && !cover) {
        if (coverInBody)
            builder.degraded(QStringLiteral("cover_in_body"),
                network + QStringLiteral(" has no cover image; the cover goes at the top of the post"),
                ArticleDocument::coverId());
        else
            builder.dropped(QStringLiteral("cover"),
                network + QStringLiteral(" has no cover image; the cover is left out"), ArticleDocument::coverId());
    }
}

std::optional<QString> articleText(const std::optional<QString>& text)
{
    return trimmedOrNone(text);
}

// Each span is searched on its own, so a URL that runs over two spans is not found whole.
ArticleSpans articleAutolinked(const ArticleSpans& spans)
{
    ArticleSpans out;
    out.reserve(spans.size());
    for (const ArticleSpan& span : spans) {
        if (!span.marks.empty() || span.link) {
            out.append(span);
            continue;
        }
        // The first character not yet copied to `out`. In a text of 20 characters with a URL from
        // 4 to 16, the pieces are 0 to 4, the link, and 16 to 20.
        qsizetype cursor = 0;
        for (const UrlMatch& match : UrlDetector::find(span.text)) {
            // A skipped match does not move the cursor, so its text goes out with the next plain
            // piece. A match that starts before the cursor would repeat text already written.
            if (!match.hasScheme || match.start < cursor)
                continue;
            if (match.start > cursor)
                out.append(ArticleSpan { span.text.mid(cursor, match.start - cursor) });
            out.append(ArticleSpan { match.text, {}, match.text });
            cursor = match.end;
        }
        if (cursor < span.text.size())
            out.append(ArticleSpan { span.text.mid(cursor) });
    }
    return out;
}

} // namespace pelmora
