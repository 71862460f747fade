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

/// Whether the text, trimmed, is a web address an article may send where a page is named on its own (the
/// canonical URL, an embed): "http://" or "https://" (in any case) and a host, with no white space or
/// control character in it. Relative, mailto and every other address are refused.
bool articleWebAddressAllowed(QStringView url);

/// The trimmed address when `articleWebAddressAllowed`, else none.
std::optional<QString> articleWebAddress(const std::optional<QString>& url);

} // namespace pelmora
