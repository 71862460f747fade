#pragma once

#include "text/text_entities.h"
#include "util/enum_names.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace pelmora {

struct PlatformDescriptor;

/// The markup a network renders; worked out from its descriptor, never stored.
enum class MarkdownDialect { none, commonMark, chat, mfm };

template<>
inline constexpr std::array enumNames<MarkdownDialect> = {
    EnumName<MarkdownDialect> { MarkdownDialect::none, "none" },
    EnumName<MarkdownDialect> { MarkdownDialect::commonMark, "commonMark" },
    EnumName<MarkdownDialect> { MarkdownDialect::chat, "chat" },
    EnumName<MarkdownDialect> { MarkdownDialect::mfm, "mfm" },
};

/// The quick rewrites the composer offers for a per-network version of a post (the rewrites are the
/// composer's): cut to the limit, hashtags to the end, fewer hashtags, no hashtags, "link in bio",
/// no link, shorter paragraphs.
enum class VersionTransform { fit, hashtagsToEnd, fewerHashtags, noHashtags, linkInBio, noLink, airy };

template<>
inline constexpr std::array enumNames<VersionTransform> = {
    EnumName<VersionTransform> { VersionTransform::fit, "fit" },
    EnumName<VersionTransform> { VersionTransform::hashtagsToEnd, "hashtagsToEnd" },
    EnumName<VersionTransform> { VersionTransform::fewerHashtags, "fewerHashtags" },
    EnumName<VersionTransform> { VersionTransform::noHashtags, "noHashtags" },
    EnumName<VersionTransform> { VersionTransform::linkInBio, "linkInBio" },
    EnumName<VersionTransform> { VersionTransform::noLink, "noLink" },
    EnumName<VersionTransform> { VersionTransform::airy, "airy" },
};

/// Keeps kaomoji such as "(^_^)" intact in a network's markup: escaped for CommonMark, wrapped in
/// <plain> for MFM, untouched for chat networks and networks without markup. Kaomoji inside code spans
/// and fences are never touched. All operations are pure.
class NetworkTextTransforms {
public:
    /// The text adapted to the markup of the network the descriptor describes.
    static QString adapt(const QString& text, const PlatformDescriptor& descriptor);

    /// The dialect of a network: `none` when its text rules do not render emphasis; else by its id.
    static MarkdownDialect dialectOf(const PlatformDescriptor& descriptor);

    /// `dialectOf` from the two things it depends on.
    static MarkdownDialect dialectFor(const QString& platformId, bool rendersEmphasis);

    /// The text adapted to the dialect.
    static QString adaptTo(const QString& text, MarkdownDialect dialect);

    /// The spans of marked kaomoji in the text, by start; with `skipCode`, those overlapping code are left out.
    static QList<TextSpan> kaomojiSpans(const QString& text, bool skipCode = false);

    /// Every ASCII punctuation character inside a kaomoji outside code gets a backslash.
    static QString escapeKaomojiForCommonMark(const QString& text);

    /// Every kaomoji outside code that holds an MFM markup character is wrapped in <plain>…</plain>.
    static QString plainKaomojiForMfm(const QString& text);

    /// The 32 printable ASCII characters that are neither letters, digits nor the space.
    static constexpr bool isAsciiPunctuation(char16_t c)
    {
        return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
            || (c >= 0x7B && c <= 0x7E);
    }

    /// Backtick, underscore, asterisk, tilde, dollar, backslash, colon, angle and square brackets.
    static constexpr bool isMfmMarkup(char16_t c)
    {
        return c == u'`' || c == u'_' || c == u'*' || c == u'~' || c == u'$' || c == u'\\' || c == u':' || c == u'<'
            || c == u'>' || c == u'[' || c == u']';
    }

    /// The built-in kaomoji that hold ASCII punctuation, longest first (built once).
    static const QStringList& markedKaomoji();

    /// The code ranges of a text: fences (three backticks to the next three or the end), then inline
    /// code spans that overlap no fence.
    static QList<TextSpan> codeRanges(const QString& text);
};

} // namespace pelmora
