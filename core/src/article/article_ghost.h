#pragma once

#include "article/article_render.h"
#include "model/article_document.h"

#include <functional>
#include <optional>

namespace pelmora {

/// Writes the complete HTML of one sound block from its reference and its uploaded file.
using ArticleAudioHtml = std::function<QString(const ArticleMediaRef& ref, const ArticleAsset& asset)>;

/// The article as the HTML a Ghost site takes: semantic HTML for text, Ghost's cards for the media. The cover,
/// excerpt, slug and status go in the post's own fields, not in the body. `audioHtml`, when given, writes
/// each sound block instead of the built-in audio card.
ArticleRender<QString> renderGhostHtml(const ArticleDocument& article, const ArticleAssets& assets,
    const std::optional<QString>& excerptOverride, const QString& network, const ArticleAudioHtml& audioHtml = {});

} // namespace pelmora
