#pragma once

#include "model/article_document.h"
#include "model/publish_result.h"
#include "util/enum_names.h"
#include "util/text_values.h"

#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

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

    /// The same report with `stand` in its messages replaced by the network's name: a render made for a
    /// stand-in name serves every network of its format.
    ArticleRenderReport naming(const QString& stand, const QString& network) const;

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

    /// Dropped "unknown_block" for a block of a newer version; nothing for any other block.
    void unknown(const ArticleBlock& block);
    /// Dropped "media_unavailable": the network does not get the file of this media block.
    void mediaUnavailable(const ArticleBlock& block);
    /// Dropped "media_unavailable" for block "cover": the cover image's file does not reach the network.
    void coverUnavailable();
    /// Dropped "gallery_partial": `missing` photos of the gallery have no usable file.
    void galleryPartial(const QString& blockId, qsizetype missing);
    /// Degraded "caption_as_text": the caption goes in a line of text under the block.
    void captionAsText(const ArticleBlock& block);

    ArticleRenderReport build() const { return ArticleRenderReport(m_issues); }

private:
    // A block reports each distinct problem once however often it occurs.
    void record(ArticleRenderIssue issue);

    QString m_network;
    QList<ArticleRenderIssue> m_issues;
    // A slot of `m_seen`: an issue's hash and its place in `m_issues`, or none.
    struct Seen {
        size_t hash = 0;
        qsizetype issue = -1;
    };
    // The issues recorded so far, as an open table of their places in `m_issues` by a hash of everything but
    // their message (a block has few issues of one code): a long article's render stays linear in its blocks
    // without a copy of every issue, a hash of every message or a node for each.
    std::vector<Seen> m_seen;
    qsizetype m_seenCount = 0;
};

/// A rendered article body of one format (text, Portable Text blocks, a JSON map) with its report.
template<typename Body> struct ArticleRender {
    Body body;
    ArticleRenderReport report;
};

/// Which article fields a format carries; the field checks record what the others lose.
struct ArticleFieldSupport {
    bool cover = false;
    bool subtitle = false;
    bool excerpt = false;
    bool slug = false;
    bool canonicalUrl = false;
    /// The network takes drafts through its API.
    bool drafts = false;
    /// A subtitle may move into an empty excerpt.
    bool subtitleAsExcerpt = false;
    /// Without a cover field, the cover image goes at the top of the body.
    bool coverInBody = false;

    /// Records the field issues of the article for this format. `excerptOverride`, when given (even empty),
    /// stands in for the article's own excerpt.
    void reportFields(const ArticleDocument& article, ArticleReportBuilder& builder,
        const std::optional<QString>& excerptOverride = std::nullopt) const;

    friend bool operator==(const ArticleFieldSupport&, const ArticleFieldSupport&) = default;
};

/// What each format carries, by format.
namespace articleFields {
/// WordPress blocks, Micropub semantic HTML and Portable Text.
inline constexpr ArticleFieldSupport wordPress { true, false, true, true, false, true, false, false };
inline constexpr ArticleFieldSupport micropub = wordPress;
inline constexpr ArticleFieldSupport portableText = wordPress;
/// Semantic HTML pasted by hand into a network's own editor.
inline constexpr ArticleFieldSupport handoff { false, true, true, true, true, true, false, true };
inline constexpr ArticleFieldSupport ghost { true, false, true, true, true, true, true, false };
inline constexpr ArticleFieldSupport devto { true, false, true, false, true, true, false, false };
inline constexpr ArticleFieldSupport hashnode { true, true, false, true, true, false, false, false };
inline constexpr ArticleFieldSupport writeFreely { false, false, false, true, false, false, false, true };
/// The plain-text copy of a hand-off.
inline constexpr ArticleFieldSupport commonMark { false, false, true, false, false, false, false, true };
inline constexpr ArticleFieldSupport tumblrNpf { false, true, false, true, true, true, false, true };
inline constexpr ArticleFieldSupport xArticle { true, false, false, false, false, true, false, false };
} // namespace articleFields

/// The text trimmed at both ends; none for none or a text that trims to nothing. Every renderer passes
/// optional texts (captions, citations, languages, titles) through it.
std::optional<QString> articleText(const std::optional<QString>& text);

/// The spans with every URL written with its scheme inside a plain span (no marks, no link) turned into a
/// span linking to itself; bare domains stay text, and plain spans left empty disappear.
ArticleSpans articleAutolinked(const ArticleSpans& spans);

} // namespace pelmora
