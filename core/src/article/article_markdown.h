#pragma once

#include "article/article_render.h"
#include "model/article_document.h"
#include "util/enum_names.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace pelmora {

/// The Markdown a network takes: DEV and other Forem communities, Hashnode, WriteFreely, or plain CommonMark
/// for the text copy of a hand-off.
enum class ArticleMarkdownDialect { devto, hashnode, writeFreely, commonMark };

template<>
inline constexpr std::array enumNames<ArticleMarkdownDialect> = {
    EnumName<ArticleMarkdownDialect> { ArticleMarkdownDialect::devto, "devto" },
    EnumName<ArticleMarkdownDialect> { ArticleMarkdownDialect::hashnode, "hashnode" },
    EnumName<ArticleMarkdownDialect> { ArticleMarkdownDialect::writeFreely, "writeFreely" },
    EnumName<ArticleMarkdownDialect> { ArticleMarkdownDialect::commonMark, "commonMark" },
};

/// "ArticleMarkdownDialect.<name>".
QString toString(ArticleMarkdownDialect dialect);

/// The fields the dialect carries.
const ArticleFieldSupport& markdownFieldSupport(ArticleMarkdownDialect dialect);

/// The text written so that Markdown reads it as that literal text: punctuation Markdown gives meaning is
/// backslash-escaped, as are entity-like "&...;" runs and the markers that would start a heading, a list or a
/// rule at the start of a line; line feeds become hard line breaks.
QString markdownEscape(const QString& text);

/// The Markdown of spans: marks as `code`, *italic* and **bold**, runs of one link as one link, URLs written
/// with their scheme as autolinks. A link of another scheme than http, https or mailto is written as text.
QString markdownInline(const ArticleSpans& spans);

/// The article as Markdown of the dialect. `excerptOverride` stands in for the article's excerpt; `tags`
/// become hashtags at the end of a WriteFreely post.
ArticleRender<QString> renderMarkdown(const ArticleDocument& article, const ArticleAssets& assets,
    ArticleMarkdownDialect dialect, const QString& network,
    const std::optional<QString>& excerptOverride = std::nullopt, const QStringList& tags = {});

} // namespace pelmora
