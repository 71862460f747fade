#pragma once

#include "article/article_render.h"
#include "model/article_document.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "model/post_variant.h"
#include "util/json.h"

#include <QMap>

#include <memory>
#include <optional>
#include <variant>

namespace pelmora {

/// A rendered article's body: one text (HTML, Markdown, block markup) or a JSON document (NPF, X Article,
/// Portable Text).
using ArticleBody = std::variant<QString, Json>;

/// The two texts of an article hand-off, both with "[Photo: ...]" style markers where the person adds
/// files by hand.
struct ArticleHandoff {
    /// Semantic HTML for the clipboard.
    QString html;
    /// A CommonMark copy.
    QString markdown;
    /// The report of the HTML render.
    ArticleRenderReport report;
};

/// The renderer of one article format, as the reports see it.
class ArticleFormatRenderer {
public:
    virtual ~ArticleFormatRenderer() = default;

    /// The report of rendering the article with these assets for the network of that display name.
    /// `excerptOverride` is the excerpt set in the post's options; formats without an excerpt option
    /// ignore it.
    virtual ArticleRenderReport report(const ArticleDocument& article, const ArticleAssets& assets,
        const std::optional<QString>& excerptOverride, const QString& network) const = 0;

    /// `report` with placeholder assets made from the post's media (`ArticleAssets::placeholders`). A renderer
    /// that can tell what its report needs from the attachments themselves answers without making the assets:
    /// validation asks on every change, and copying every attachment of a long article was much of the cost.
    virtual ArticleRenderReport placeholderReport(const ArticleDocument& article, const MediaList& media,
        const std::optional<QString>& excerptOverride, const QString& network) const
    {
        return report(article, ArticleAssets::placeholders(media), excerptOverride, network);
    }
};

/// The renderer of each article format, by format.
using ArticleFormatRenderers = QMap<ArticleFormat, std::shared_ptr<const ArticleFormatRenderer>>;

/// Renders articles for code that does not know the formats: previews, validation and hand-offs, where
/// nothing has been uploaded. Holds no state beyond its table of renderers.
class ArticleRenderer {
public:
    /// The renderers that come with the system, one per format they serve.
    static ArticleFormatRenderers builtInRenderers();

    explicit ArticleRenderer(ArticleFormatRenderers renderers = builtInRenderers())
        : m_renderers(std::move(renderers))
    { }

    bool renders(ArticleFormat format) const { return m_renderers.contains(format); }

    /// What rendering the article into the format loses, with placeholder assets made from the post's
    /// media (so every file of the post counts as uploaded and nothing is read). No side effects.
    /// Throws std::logic_error when no renderer serves the format: a wiring fault, not bad content.
    ArticleRenderReport report(const ArticleDocument& article, ArticleFormat format,
        const std::optional<QString>& excerptOverride, const MediaList& media, const QString& network) const;

    /// The article rendered into the format with these assets. NPF and X Articles get the fixed title
    /// "Title": renders made here serve reports and previews, where the real title plays no part.
    static ArticleRender<ArticleBody> render(const ArticleDocument& article, ArticleFormat format,
        const ArticleAssets& assets, const std::optional<QString>& excerptOverride, const QString& network);

    /// The report of `render` for the same arguments, found without building the body where the format's
    /// renderer can count what its report needs (NPF, X Articles, Portable Text); the other formats render
    /// and keep the report.
    static ArticleRenderReport renderReport(const ArticleDocument& article, ArticleFormat format,
        const ArticleAssets& assets, const std::optional<QString>& excerptOverride, const QString& network);

    /// The report for one target: its descriptor's article format, or the hand-off HTML for a hand-off
    /// account of a network that takes articles; the empty report without an article or a format.
    ArticleRenderReport reportFor(
        const PostVariant& variant, const PlatformDescriptor& descriptor, PlatformTier tier) const;

    /// The hand-off texts of the article: nothing has been uploaded, so every medium is a marker.
    static ArticleHandoff handoff(const ArticleDocument& article, const MediaList& media, const QString& network);

    /// The excerpt the person set in the post's options for the format: "description" for DEV,
    /// "excerpt" for WordPress, Ghost and Portable Text, trimmed; none for a blank or non-text value
    /// and for every other format.
    static std::optional<QString> excerptOption(const Json& options, ArticleFormat format);

private:
    ArticleFormatRenderers m_renderers;
};

/// The built-in renderers' reports on the articles of one round of previews: the networks that take an
/// article in the same format get one render of it between them, and an article asked about again in the
/// next round is not rendered again. Every answer is `ArticleRenderer().reportFor`'s; one thread at a time
/// uses a memo.
class ArticleReportMemo {
public:
    ArticleRenderReport reportFor(const PostVariant& variant, const PlatformDescriptor& descriptor, PlatformTier tier);
    /// Forgets the reports the last round did not use.
    void nextRound();

private:
    struct Entry {
        ArticleDocument article;
        ArticleFormat format = ArticleFormat::gutenberg;
        std::optional<QString> excerpt;
        MediaList media;
        // Made for the stand-in network name.
        ArticleRenderReport report;
        bool used = true;
    };
    QList<Entry> m_entries;
};

} // namespace pelmora
