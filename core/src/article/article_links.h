#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace pelmora {

/// Whether an article may write the address as a link or a media source: http, https, mailto, or an
/// address without a scheme (relative, or "//host/..."). Anything else (javascript:, data:, vbscript:,
/// file:, ...) is written as text. The scheme is read the way browsers read it: character references
/// ("&#106;", "&#x6A", "&colon;") are decoded first, as HTML and Markdown decode them, then leading spaces
/// and control characters are skipped, tabs and line breaks inside are ignored, and case does not matter.
bool articleLinkAllowed(QStringView url);

/// The address when `articleLinkAllowed`, else none.
std::optional<QString> articleSafeLink(const std::optional<QString>& url);

} // namespace pelmora
