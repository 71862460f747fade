#pragma once

#include "article/article_render.h"
#include "model/article_document.h"
#include "util/json.h"

#include <string>

namespace pelmora {

/// The article as a list of Portable Text blocks for EmDash, as compact JSON text (UTF-8), every block and
/// span keyed from `keyPrefix` so that a second render of the same article gives the same keys.
ArticleRender<std::string> renderPortableText(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& keyPrefix, const QString& network);

/// The report of `renderPortableText` for the same arguments (the key prefix plays no part in it), found
/// without building the blocks.
ArticleRenderReport reportPortableText(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& network);

} // namespace pelmora
