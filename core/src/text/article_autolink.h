#pragma once

#include "model/article_document.h"

namespace pelmora {

/// The spans with every URL written with its scheme inside a plain span (no marks, no link) turned into
/// a span linking to itself; marked and linked spans are copied unchanged, bare domains stay text.
ArticleSpans articleAutolinked(const ArticleSpans& spans);

} // namespace pelmora
