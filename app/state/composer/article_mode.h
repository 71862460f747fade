#pragma once

#include "model/article_document.h"
#include "model/media_attachment.h"
#include "model/paragraph_media.h"
#include "text/article_text.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// The plain side of an article: the media in article order (then the rest), the paragraph links and
/// the composer text.
struct ArticlePlainFields {
    MediaList media;
    ParagraphMediaMap paragraphMedia;
    QString text;
};

/// An article built from plain composer text, keeping what the previous article had that still applies:
/// its cover while that photo is there, the captions, alt texts and credits of media it still uses, and
/// its subtitle, excerpt, slug, canonical address and status.
ArticleDocument articleFromPlain(const QString& text, const std::optional<ArticleDocument>& previous,
    const MediaList& media, const ParagraphMediaMap& links);

/// The plain side of the article; with a memo, the blocks that did not change since its last article are
/// not written out again.
ArticlePlainFields articlePlainFields(
    const ArticleDocument& article, const MediaList& media, ArticleComposerMemo* memo = nullptr);

/// The given ids, in order, that name a block of the article; "cover" only while the article has one.
QStringList presentBlockIds(const QStringList& ids, const ArticleDocument& article);

/// The address ending made from a title: lower case, common accented letters spelt in ASCII, every other
/// run of characters a single "-", at most 80 characters (cut at a "-" past the 40th where there is one).
QString slugFromTitle(const QString& title);

} // namespace pelmora
