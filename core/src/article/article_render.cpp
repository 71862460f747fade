#include "article/article_render.h"

#include <QHashFunctions>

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

} // namespace pelmora
