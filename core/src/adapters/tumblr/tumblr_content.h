#pragma once

// A Tumblr post as NPF content blocks: each line of the text its own text block (long lines cut at
// whitespace), links formatted until the post's 100 are spent, the title as a large heading, media as
// blocks naming their multipart parts, and the quote, chat and audio layouts. With the readers of the
// variant that publishing and the hand-off share.

#include "model/media_attachment.h"
#include "model/post_variant.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// How many links a post may still format; one budget serves every text block of one post.
struct LinkBudget {
    int remaining = 100;
};

namespace TumblrApi {

/// The longest text block Tumblr takes, in code points.
inline constexpr int textBlockLimit = 4096;

/// The tags as Tumblr's comma-separated field; none when no tag is left.
std::optional<QString> tagsField(const QStringList& tags);
/// The links the URL finder sees in the text.
int countLinks(const QString& text);
/// The text blocks `textBlocks` makes of the text.
int countTextBlocks(const QString& text);
/// One block per non-blank line (long lines cut), with the subtype and the shared budget (a fresh one of
/// 100 when none).
QList<Json> textBlocks(
    const QString& text, const std::optional<QString>& subtype = std::nullopt, LinkBudget* budget = nullptr);
/// One text block; without a budget it has no link formatting.
Json textBlock(const QString& text, const std::optional<QString>& subtype = std::nullopt, LinkBudget* budget = nullptr);
/// A line cut into pieces of at most 4,096 code points, at whitespace where there is some in the piece's
/// second half.
QStringList splitCodePoints(const QString& line);
Json chatBlock(const QString& line);
Json linkBlock(const QString& url, const std::optional<QString>& title = std::nullopt,
    const std::optional<QString>& description = std::nullopt);
Json audioBlock(const QString& url);
Json imageBlock(const MediaAttachment& media, const QString& identifier);
Json videoBlock(const MediaAttachment& media, const QString& identifier);
Json mediaObject(const MediaAttachment& media, const QString& identifier);

} // namespace TumblrApi

/// The readers of a variant and the post's content.
namespace TumblrContent {

QString bodyText(const PostVariant& variant);
std::optional<QString> link(const PostVariant& variant);
/// "quote", "chat" or "audio"; none for a normal post.
std::optional<QString> postType(const PostVariant& variant);
std::optional<QString> quoteSource(const PostVariant& variant);
std::optional<QString> audioUrl(const PostVariant& variant);
/// The option "tumblrSourceUrl" (empty: no source), else the link.
std::optional<QString> sourceUrl(const PostVariant& variant);
bool textHasLink(const QString& text, const QString& link);
QString withoutUrl(const QString& text, const QString& url);
/// The post's blocks; `mediaBlocks` holds one block per uploaded file, in the variant's media order.
QList<Json> buildContent(const PostVariant& variant, const QList<Json>& mediaBlocks);

} // namespace TumblrContent

} // namespace pelmora
