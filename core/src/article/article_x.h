#pragma once

#include "article/article_render.h"
#include "model/article_document.h"
#include "model/media_attachment.h"
#include "util/json.h"

#include <QRegularExpression>

#include <optional>
#include <string>

namespace pelmora {

/// The address of one post on X (either of its web domains); captures the post id.
const QRegularExpression& xPostUrl();

/// The article as the body of an X Article, as compact JSON text (UTF-8): {"title", "content_state":
/// {"blocks", "entities"}, "cover_media"}. Ranges count UTF-16 code units of their block's text.
ArticleRender<std::string> renderXArticle(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& network, const QString& title);

/// The report of `renderXArticle` for the same arguments (the title plays no part in it), found without
/// building the body.
ArticleRenderReport reportXArticle(const ArticleDocument& article, const ArticleAssets& assets, const QString& network);

/// `reportXArticle` with `ArticleAssets::placeholders(media)`, found from the attachments without making the
/// assets.
ArticleRenderReport reportXArticleWithPlaceholders(
    const ArticleDocument& article, const MediaList& media, const QString& network);

} // namespace pelmora
