#pragma once

#include "article/article_render.h"
#include "model/article_document.h"
#include "util/json.h"

#include <QString>

namespace pelmora {

/// Block attributes as the opening comment of a WordPress block carries them: compact JSON in the given key
/// order, with "--", "<", ">", "&" and the double quote inside texts written as \u escapes the way
/// WordPress writes them, so no text can end the comment or be read as markup. Takes a JSON object whose
/// values are numbers, booleans or texts (nested values are written as compact JSON too).
QString gutenbergAttributes(const Json& attributes);

/// The article as WordPress block markup, each block in the block editor's comment delimiters. The cover,
/// excerpt, slug and status go in the post's own fields, not in the body.
ArticleRender<QString> renderGutenberg(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& network);

} // namespace pelmora
