#include "article/article_render.h"

#include <QHashFunctions>

#include <algorithm>

namespace pelmora {

QString toString(ArticleRenderOutcome outcome)
{
    return QStringLiteral("ArticleRenderOutcome.") + enumName(outcome);
}

QString ArticleRenderIssue::toString() const
{
    return QStringLiteral("ArticleRenderIssue(%1 %2 %3: %4)")
        .arg(enumName(outcome), code, blockId.value_or(field.value_or(QString())), message);
}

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

QList<ArticleRenderIssue> ArticleRenderReport::forBlock(const QString& blockId) const
{
    QList<ArticleRenderIssue> out;
    for (const ArticleRenderIssue& issue : m_issues)
        if (issue.blockId == blockId)
            out.append(issue);
    return out;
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

void ArticleReportBuilder::record(ArticleRenderIssue issue)
{
    if (!m_issues.contains(issue))
        m_issues.append(std::move(issue));
}

void ArticleReportBuilder::unknown(const ArticleBlock& block)
{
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
    dropped(QStringLiteral("media_unavailable"),
        QStringLiteral("%1 does not get the file of this %2, so the %2 is left out").arg(m_network, noun), block.id());
}

void ArticleReportBuilder::coverUnavailable()
{
    dropped(QStringLiteral("media_unavailable"),
        m_network + QStringLiteral(" does not get the cover image's file, so the article has no cover there"),
        ArticleDocument::coverId());
}

const ArticleFieldSupport ArticleFieldSupport::portableText {
    .cover = true, .excerpt = true, .slug = true, .drafts = true
};
const ArticleFieldSupport ArticleFieldSupport::tumblrNpf {
    .subtitle = true, .slug = true, .canonicalUrl = true, .drafts = true, .coverInBody = true
};
const ArticleFieldSupport ArticleFieldSupport::xArticle { .cover = true, .drafts = true };

void ArticleFieldSupport::reportFields(
    const ArticleDocument& article, ArticleReportBuilder& report, const std::optional<QString>& excerptOverride) const
{
    const QString& network = report.network();
    const QString excerptInForce = (excerptOverride ? *excerptOverride : article.excerpt.value_or(QString())).trimmed();
    if (articleText(article.subtitle) && !subtitle) {
        if (subtitleAsExcerpt && excerptInForce.isEmpty())
            report.degraded(QStringLiteral("subtitle_as_excerpt"),
                network + QStringLiteral(" has no subtitle; it goes in the excerpt, which shows under the title"), {},
                QStringLiteral("subtitle"));
        else
            report.dropped(QStringLiteral("subtitle"),
                network + QStringLiteral(" has no subtitle field; the subtitle is left out"), {},
                QStringLiteral("subtitle"));
    }
    if (!excerptInForce.isEmpty() && !excerpt)
        report.dropped(QStringLiteral("excerpt"),
            network + QStringLiteral(" has no excerpt field; the excerpt is left out"), {}, QStringLiteral("excerpt"));
    if (articleText(article.slug) && !slug)
        report.dropped(QStringLiteral("slug"),
            network + QStringLiteral(" makes the address itself; the slug is left out"), {}, QStringLiteral("slug"));
    if (articleText(article.canonicalUrl) && !canonicalUrl)
        report.dropped(QStringLiteral("canonical_url"),
            network + QStringLiteral(" has no canonical URL field; it is left out"), {},
            QStringLiteral("canonicalUrl"));
    if (article.status == ArticleStatus::draft && !drafts)
        report.degraded(QStringLiteral("status"),
            network + QStringLiteral(" has no drafts through its API; the article is published"), {},
            QStringLiteral("status"));
    if (article.cover && !cover) {
        if (coverInBody)
            report.degraded(QStringLiteral("cover_in_body"),
                network + QStringLiteral(" has no cover image; the cover goes at the top of the post"),
                ArticleDocument::coverId());
        else
            report.dropped(QStringLiteral("cover"),
                network + QStringLiteral(" has no cover image; the cover is left out"), ArticleDocument::coverId());
    }
}

std::optional<QString> articleText(const std::optional<QString>& text)
{
    return trimmedOrNone(text);
}

QString articleCodeLanguage(const std::optional<QString>& language)
{
    QString out;
    for (const QChar c : articleText(language).value_or(QString()))
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'+'
            || c == u'#' || c == u'.' || c == u'-')
            out.append(c);
    return out;
}

bool articleAddressAllowed(const QString& address)
{
    // Browsers skip white space and control characters around and inside a scheme ("java\tscript:"), so
    // they are left out before the scheme is read.
    QString cleaned;
    cleaned.reserve(std::min<qsizetype>(address.size(), 32));
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            continue;
        if (c == u':' || c == u'/' || c == u'?' || c == u'#') {
            cleaned.append(c);
            break;
        }
        cleaned.append(c);
    }
    const qsizetype colon = cleaned.indexOf(u':');
    if (colon < 0)
        return true; // relative
    const QString scheme = cleaned.left(colon).toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

} // namespace pelmora
