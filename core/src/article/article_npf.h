#pragma once

#include "article/article_render.h"
#include "model/article_document.h"
#include "util/json.h"

#include <optional>

namespace pelmora {

/// How many characters one NPF text block takes, and how many photos one post.
inline constexpr qsizetype npfBlockLimit = 4096;
inline constexpr int npfPhotoLimit = 30;

/// The article as Tumblr's NPF: {"content": [...], "layout": [...]} ("layout" only when photos stand side
/// by side). Formatting ranges count code points of their block's text.
ArticleRender<Json> renderNpf(const ArticleDocument& article, const ArticleAssets& assets, const QString& network,
    const std::optional<QString>& title);

/// The report of `renderNpf` for the same arguments, found without building the body.
ArticleRenderReport reportNpf(const ArticleDocument& article, const ArticleAssets& assets, const QString& network,
    const std::optional<QString>& title);

/// The number of code points of the text (a lone surrogate counts as one).
qsizetype codePointCount(QStringView text);

} // namespace pelmora
