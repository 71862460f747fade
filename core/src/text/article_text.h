#pragma once

#include "model/article_document.h"
#include "model/media_attachment.h"
#include "model/paragraph_media.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

/// An article turned back into a plain post.
struct ArticlePlainPost {
    QString text;
    QStringList mediaIds;
    ParagraphMediaMap paragraphMedia;
};

/// The plain text of an article, blocks joined by a blank line (no markup).
QString toPlainText(const ArticleDocument& article);
/// The composer markup of an article, blocks joined by a blank line.
QString toComposerText(const ArticleDocument& article);
/// The composer text, the media ids (cover first) and where the media blocks stood between paragraphs.
ArticlePlainPost toPlainPost(const ArticleDocument& article);
/// The composer markup of each block of the last article written out, so that the next article, the same
/// with a block or two changed, is written anew in those blocks only. Every answer is what
/// `toComposerText` and `toPlainPost` give; one thread at a time uses a memo.
class ArticleComposerMemo {
public:
    QString composerText(const ArticleDocument& article);
    ArticlePlainPost plainPost(const ArticleDocument& article);

private:
    // The markup of each block of the article, from the last article's where the block is unchanged.
    const QList<std::optional<QString>>& piecesOf(const ArticleDocument& article);

    ArticleBlocks m_blocks;
    QList<std::optional<QString>> m_pieces;
    QString m_text;
    bool m_textMade = false;
};

/// A document from composer text: markup becomes structure only where writing it back gives exactly the
/// typed text; every other paragraph stays one plain span. Media go after their paragraphs, the rest last.
ArticleDocument fromPlainText(
    const QString& composerText, bool withCover, const ParagraphMediaMap& paragraphMedia, const MediaList& media);
/// The inline composer markup of spans (code, then italic, then bold; links in brackets or bare).
QString composerInline(const ArticleSpans& spans);
/// The spans of one text block's markup, keeping surrounding white space as plain spans.
ArticleSpans articleInlineFromMarkup(const QString& markup);

} // namespace pelmora
