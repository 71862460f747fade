#pragma once

#include "article/article_renderer.h"

namespace pelmora {

/// The given table with the renderers of the formats built from structured content added: Tumblr's NPF,
/// X Articles and Portable Text. They autolink text, so they sit with the text engine.
ArticleFormatRenderers withStructuredRenderers(ArticleFormatRenderers renderers);

} // namespace pelmora
