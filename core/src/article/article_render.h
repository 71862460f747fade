#pragma once

#include "model/article_document.h"
#include "model/publish_result.h"
#include "util/enum_names.h"
#include "util/text_values.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace pelmora {

/// What a render did to a piece of the article: it reached the network in a lesser form, or not at all.
enum class ArticleRenderOutcome { degraded, dropped };

template<>
inline constexpr std::array enumNames<ArticleRenderOutcome> = {
    EnumName<ArticleRenderOutcome> { ArticleRenderOutcome::degraded, "degraded" },
    EnumName<ArticleRenderOutcome> { ArticleRenderOutcome::dropped, "dropped" },
};

/// "ArticleRenderOutcome.<name>".
QString toString(ArticleRenderOutcome outcome);

/// One thing a render could not carry as the person wrote it.
struct ArticleRenderIssue {
    ArticleRenderOutcome outcome = ArticleRenderOutcome::degraded;
    /// A snake_case reason, such as "inline_code".
    QString code;
    /// One sentence for the person, naming the network first.
    QString message;
    /// The block concerned; "cover" for the cover image.
    std::optional<QString> blockId {};
    /// The article field concerned: "subtitle", "excerpt", "slug", "canonicalUrl" or "status".
    std::optional<QString> field {};

    /// "ArticleRenderIssue(<outcome> <code> <block id, else field>: <message>)".
    QString toString() const;

    friend bool operator==(const ArticleRenderIssue&, const ArticleRenderIssue&) = default;
};

size_t qHash(const ArticleRenderIssue& issue, size_t seed = 0);

/// What one render degraded or dropped, in the order recorded, each distinct issue once.
class ArticleRenderReport {
public:
    /// The report of a render that lost nothing.
    ArticleRenderReport() = default;

    const QList<ArticleRenderIssue>& issues() const { return m_issues; }
    bool isEmpty() const { return m_issues.isEmpty(); }

    /// The issues of that block, in order.
    QList<ArticleRenderIssue> forBlock(const QString& blockId) const;
    QList<ArticleRenderIssue> degraded() const;
    QList<ArticleRenderIssue> dropped() const;

    /// One issue of the target per entry, in order: "article.<code>", field "article", a warning for what
    /// was dropped and information for what was degraded.
    ValidationIssues toValidationIssues() const;

private:
    friend class ArticleReportBuilder;
    explicit ArticleRenderReport(QList<ArticleRenderIssue> issues)
        : m_issues(std::move(issues))
    { }

    QList<ArticleRenderIssue> m_issues;
};

/// Collects the issues of one render for the network named by its display name.
class ArticleReportBuilder {
public:
    explicit ArticleReportBuilder(QString network)
        : m_network(std::move(network))
    { }

    const QString& network() const { return m_network; }

    void degraded(const QString& code, const QString& message, const std::optional<QString>& blockId = {},
        const std::optional<QString>& field = {});
    void dropped(const QString& code, const QString& message, const std::optional<QString>& blockId = {},
        const std::optional<QString>& field = {});

    /// Dropped "unknown_block" for a block a newer version made; nothing for any other block.
    void unknown(const ArticleBlock& block);
    /// Dropped "media_unavailable" for a media block whose file the network does not get.
    void mediaUnavailable(const ArticleBlock& block);
    /// Dropped "media_unavailable" for the cover image.
    void coverUnavailable();

    ArticleRenderReport build() const { return ArticleRenderReport(m_issues); }

private:
    // A block reports each distinct problem once however often it occurs.
    void record(ArticleRenderIssue issue);

    QString m_network;
    QList<ArticleRenderIssue> m_issues;
};

/// A rendered body and what the render lost.
template<typename Body> struct ArticleRender {
    Body body;
    ArticleRenderReport report;
};

/// Which article fields a format carries.
struct ArticleFieldSupport {
    bool cover = false;
    bool subtitle = false;
    bool excerpt = false;
    bool slug = false;
    bool canonicalUrl = false;
    bool drafts = false;
    bool subtitleAsExcerpt = false;
    bool coverInBody = false;

    /// Records what the format loses of the article's fields; `excerptOverride` stands in for the
    /// article's own excerpt when given.
    void reportFields(const ArticleDocument& article, ArticleReportBuilder& report,
        const std::optional<QString>& excerptOverride = std::nullopt) const;

    static const ArticleFieldSupport portableText;
    static const ArticleFieldSupport tumblrNpf;
    static const ArticleFieldSupport xArticle;
};

/// The text trimmed at both ends; none for none or a text that trims to nothing.
std::optional<QString> articleText(const std::optional<QString>& text);

/// A code block's language as a fence or a code object may carry it: trimmed, with every character other
/// than A-Z, a-z, 0-9, "_", "+", "#", "." and "-" removed; empty when nothing remains.
QString articleCodeLanguage(const std::optional<QString>& language);

/// Whether an address may go out as a link or a media address: http, https, mailto and relative
/// addresses only. Others (javascript:, data:, ...) are rendered as text.
bool articleAddressAllowed(const QString& address);

} // namespace pelmora
