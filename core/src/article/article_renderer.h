#pragma once

#include "article/article_render.h"
#include "model/article_document.h"
#include "model/media_attachment.h"
#include "util/json.h"

#include <QMap>

#include <memory>
#include <optional>

namespace pelmora {

/// The renderer of one article format, as the reports see it.
class ArticleFormatRenderer {
public:
    virtual ~ArticleFormatRenderer() = default;

    /// The report of rendering the article with these assets for the network of that display name.
    /// `excerptOverride` is the excerpt set in the post's options; formats without an excerpt option
    /// ignore it.
    virtual ArticleRenderReport report(const ArticleDocument& article, const ArticleAssets& assets,
        const std::optional<QString>& excerptOverride, const QString& network) const = 0;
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

    /// The excerpt the person set in the post's options for the format: "description" for DEV,
    /// "excerpt" for WordPress, Ghost and Portable Text, trimmed; none for a blank or non-text value
    /// and for every other format.
    static std::optional<QString> excerptOption(const Json& options, ArticleFormat format);

private:
    ArticleFormatRenderers m_renderers;
};

} // namespace pelmora
