#pragma once

#include "model/media_attachment.h"
#include "util/enum_names.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <variant>

namespace pelmora {

/// The publication state an article asks for; none lets each network follow its account's setting.
enum class ArticleStatus { published, draft };

template<>
inline constexpr std::array enumNames<ArticleStatus> = {
    EnumName<ArticleStatus> { ArticleStatus::published, "published" },
    EnumName<ArticleStatus> { ArticleStatus::draft, "draft" },
};

/// The article markup a network takes; the renderers are chosen by it.
enum class ArticleFormat {
    gutenberg, ///< WordPress block markup
    ghostHtml, ///< HTML for Ghost
    portableText, ///< Portable Text blocks
    devtoMarkdown, ///< DEV's Markdown
    hashnodeMarkdown, ///< Hashnode's Markdown
    writeFreelyMarkdown, ///< WriteFreely's Markdown
    micropubHtml, ///< semantic HTML for Micropub sites
    tumblrNpf, ///< Tumblr's Neue Post Format
    handoffHtml, ///< semantic HTML with placeholder media, for hand-off
    xArticle, ///< X Articles
};

template<>
inline constexpr std::array enumNames<ArticleFormat> = {
    EnumName<ArticleFormat> { ArticleFormat::gutenberg, "gutenberg" },
    EnumName<ArticleFormat> { ArticleFormat::ghostHtml, "ghostHtml" },
    EnumName<ArticleFormat> { ArticleFormat::portableText, "portableText" },
    EnumName<ArticleFormat> { ArticleFormat::devtoMarkdown, "devtoMarkdown" },
    EnumName<ArticleFormat> { ArticleFormat::hashnodeMarkdown, "hashnodeMarkdown" },
    EnumName<ArticleFormat> { ArticleFormat::writeFreelyMarkdown, "writeFreelyMarkdown" },
    EnumName<ArticleFormat> { ArticleFormat::micropubHtml, "micropubHtml" },
    EnumName<ArticleFormat> { ArticleFormat::tumblrNpf, "tumblrNpf" },
    EnumName<ArticleFormat> { ArticleFormat::handoffHtml, "handoffHtml" },
    EnumName<ArticleFormat> { ArticleFormat::xArticle, "xArticle" },
};

enum class ArticleMark { bold, italic, code };

template<>
inline constexpr std::array enumNames<ArticleMark> = {
    EnumName<ArticleMark> { ArticleMark::bold, "bold" },
    EnumName<ArticleMark> { ArticleMark::italic, "italic" },
    EnumName<ArticleMark> { ArticleMark::code, "code" },
};

/// The marks of a run of text: a set of the three marks held in one byte, so that a span carries no node
/// of its own for them and a renderer's look-up reads no further memory. Iterating it gives the marks in
/// declared order, as a `std::set` would; it converts from and to one for callers that build one.
class ArticleMarks {
    static constexpr int kinds = int(enumNames<ArticleMark>.size());

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ArticleMark;
        using difference_type = std::ptrdiff_t;
        using pointer = const ArticleMark*;
        using reference = ArticleMark;

        constexpr const_iterator() = default;
        constexpr ArticleMark operator*() const { return static_cast<ArticleMark>(m_at); }
        constexpr const_iterator& operator++()
        {
            m_at = next(m_bits, m_at + 1);
            return *this;
        }
        constexpr const_iterator operator++(int)
        {
            const const_iterator before = *this;
            ++*this;
            return before;
        }
        friend constexpr bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class ArticleMarks;
        constexpr const_iterator(std::uint8_t bits, int at)
            : m_bits(bits)
            , m_at(next(bits, at))
        { }
        static constexpr int next(std::uint8_t bits, int at)
        {
            while (at < kinds && !(bits & (1U << at)))
                ++at;
            return at;
        }
        std::uint8_t m_bits = 0;
        int m_at = kinds;
    };
    using iterator = const_iterator;
    using value_type = ArticleMark;

    constexpr ArticleMarks() = default;
    constexpr ArticleMarks(std::initializer_list<ArticleMark> marks)
    {
        for (const ArticleMark m : marks)
            insert(m);
    }
    ArticleMarks(const std::set<ArticleMark>& marks) // NOLINT(google-explicit-constructor): the same set
    {
        for (const ArticleMark m : marks)
            insert(m);
    }
    operator std::set<ArticleMark>() const { return { begin(), end() }; } // NOLINT(google-explicit-constructor)

    constexpr bool contains(ArticleMark m) const { return (m_bits & bit(m)) != 0; }
    constexpr std::size_t count(ArticleMark m) const { return contains(m) ? 1 : 0; }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr std::size_t size() const { return std::size_t(std::popcount(m_bits)); }
    /// Where the mark is, and whether it was not there before (as `std::set::insert` answers).
    constexpr std::pair<const_iterator, bool> insert(ArticleMark m)
    {
        const bool added = !contains(m);
        m_bits = std::uint8_t(m_bits | bit(m));
        return { find(m), added };
    }
    constexpr const_iterator find(ArticleMark m) const { return contains(m) ? const_iterator(m_bits, int(m)) : end(); }
    /// How many marks went: 1 or 0.
    constexpr std::size_t erase(ArticleMark m)
    {
        const std::size_t had = count(m);
        m_bits = std::uint8_t(m_bits & ~bit(m));
        return had;
    }
    constexpr void clear() { m_bits = 0; }
    /// Adds every mark of `other`.
    constexpr ArticleMarks& operator|=(ArticleMarks other)
    {
        m_bits = std::uint8_t(m_bits | other.m_bits);
        return *this;
    }
    constexpr const_iterator begin() const { return { m_bits, 0 }; }
    constexpr const_iterator end() const { return { m_bits, kinds }; }
    constexpr const_iterator cbegin() const { return begin(); }
    constexpr const_iterator cend() const { return end(); }

    friend constexpr bool operator==(const ArticleMarks&, const ArticleMarks&) = default;
    friend bool operator==(const ArticleMarks& a, const std::set<ArticleMark>& b) { return a == ArticleMarks(b); }

private:
    static constexpr std::uint8_t bit(ArticleMark m) { return std::uint8_t(1U << unsigned(m)); }
    std::uint8_t m_bits = 0;
};

/// A run of marked text.
struct ArticleSpan {
    QString text;
    ArticleMarks marks {};
    /// The address the run links to.
    std::optional<QString> link {};

    Json toJson() const;
    /// Throws JsonReadException for a value of the wrong type; mark names it does not know are skipped.
    static ArticleSpan fromJson(const Json& json, const QString& what = QStringLiteral("a span of an article"));
    /// "ArticleSpan(bold+italic -> https://x \"text\")", for diagnostics.
    QString toString() const;

    friend bool operator==(const ArticleSpan&, const ArticleSpan&) = default;
};

using ArticleSpans = QList<ArticleSpan>;

/// The texts of the spans joined with nothing between them.
QString articleSpansText(const ArticleSpans& spans);

/// A reference from an article to one of the post's attachments (or a copy derived from it).
struct ArticleMediaRef {
    QString mediaId;
    std::optional<QString> caption {};
    std::optional<QString> altText {};
    std::optional<QString> credit {};

    Json toJson() const;
    static ArticleMediaRef fromJson(const Json& json, const QString& what = QStringLiteral("a media reference"));
    /// "caption · credit", or whichever of the two is not blank.
    QString captionLine() const;
    /// This reference's description, else the attachment's, trimmed; empty when neither has one.
    QString altFor(const MediaAttachment& attachment) const;

    friend bool operator==(const ArticleMediaRef&, const ArticleMediaRef&) = default;
};

/// The kinds of block, in the order of ArticleBlock's alternatives.
enum class ArticleBlockType {
    paragraph,
    heading,
    image,
    gallery,
    video,
    audio,
    embed,
    quote,
    list,
    code,
    divider,
    unknown
};

struct ArticleParagraph {
    QString id;
    ArticleSpans spans {};

    /// A paragraph of one unmarked, unlinked span.
    static ArticleParagraph plain(const QString& id, const QString& text);
    QString text() const { return articleSpansText(spans); }
    friend bool operator==(const ArticleParagraph&, const ArticleParagraph&) = default;
};

struct ArticleHeading {
    QString id;
    ArticleSpans spans {};
    /// 1 to 6 as written; a stored value is taken as it is.
    std::int64_t level = 2;

    QString text() const { return articleSpansText(spans); }
    friend bool operator==(const ArticleHeading&, const ArticleHeading&) = default;
};

struct ArticleQuote {
    QString id;
    ArticleSpans spans {};
    std::optional<QString> citation {};

    QString text() const { return articleSpansText(spans); }
    friend bool operator==(const ArticleQuote&, const ArticleQuote&) = default;
};

struct ArticleList {
    QString id;
    /// One span list per item.
    QList<ArticleSpans> items {};
    bool ordered = false;
    /// The number of the first item of an ordered list (stored and read for ordered lists only).
    std::int64_t start = 1;
    /// The bullet of an unordered list (stored and read for unordered lists only).
    QString marker = QStringLiteral("-");

    friend bool operator==(const ArticleList&, const ArticleList&) = default;
};

struct ArticleCode {
    QString id;
    QString code {};
    std::optional<QString> language {};

    friend bool operator==(const ArticleCode&, const ArticleCode&) = default;
};

struct ArticleDivider {
    QString id;

    friend bool operator==(const ArticleDivider&, const ArticleDivider&) = default;
};

struct ArticleImage {
    QString id;
    ArticleMediaRef media;

    friend bool operator==(const ArticleImage&, const ArticleImage&) = default;
};

struct ArticleGallery {
    QString id;
    QList<ArticleMediaRef> items {};
    std::optional<QString> caption {};

    friend bool operator==(const ArticleGallery&, const ArticleGallery&) = default;
};

struct ArticleVideo {
    QString id;
    ArticleMediaRef media;

    friend bool operator==(const ArticleVideo&, const ArticleVideo&) = default;
};

struct ArticleAudio {
    QString id;
    ArticleMediaRef media;

    friend bool operator==(const ArticleAudio&, const ArticleAudio&) = default;
};

struct ArticleEmbed {
    QString id;
    QString url {};
    std::optional<QString> caption {};

    friend bool operator==(const ArticleEmbed&, const ArticleEmbed&) = default;
};

/// A block this version does not know (or could not read), carried through exactly as stored.
struct ArticleUnknownBlock {
    QString id;
    /// The block's JSON object as it was read, keys in their stored order.
    Json raw = Json::object();

    /// Equal ids and raw maps that print alike (see `printedMapText`).
    friend bool operator==(const ArticleUnknownBlock& a, const ArticleUnknownBlock& b);
};

/// A map or list in the plain printed form unknown blocks are compared by: "{key: value, ...}", "[a, b]",
/// texts without quotes, nested values in full, keys in insertion order.
QString printedMapText(const Json& value);

/// One block of an article: a value holding one of the twelve block kinds.
class ArticleBlock {
public:
    using Variant = std::variant<ArticleParagraph, ArticleHeading, ArticleImage, ArticleGallery, ArticleVideo,
        ArticleAudio, ArticleEmbed, ArticleQuote, ArticleList, ArticleCode, ArticleDivider, ArticleUnknownBlock>;

    template<typename T>
    requires std::is_constructible_v<Variant, T&&> ArticleBlock(
        T&& block) // NOLINT(google-explicit-constructor): a block kind is a block
        : m_block(std::forward<T>(block))
        , m_marks(marksOf(m_block))
    { }

    const QString& id() const;
    ArticleBlockType type() const { return static_cast<ArticleBlockType>(m_block.index()); }
    /// A word for the kind, used in messages ("paragraph", "photo", "code block", "block", ...).
    QString noun() const;
    /// The media references the block holds, in order.
    QList<ArticleMediaRef> mediaRefs() const;
    /// The joined span text of paragraphs, headings and quotes; none for other kinds.
    std::optional<QString> text() const;
    /// Every mark any span of the block carries: a paragraph's, a heading's or a quote's spans, or those of
    /// every item of a list; none for the other kinds. A renderer asks it in place of walking the spans (a
    /// long article's spans lie scattered in memory). Found when the block is made, as nothing changes a
    /// block after that; never stored.
    ArticleMarks marks() const { return m_marks; }

    template<typename T> const T* as() const { return std::get_if<T>(&m_block); }
    const Variant& value() const { return m_block; }

    Json toJson() const;
    /// Chooses the kind by "type". A known kind whose values have the wrong JSON types becomes an unknown
    /// block holding the whole map, so that nothing stored is lost; an "id" that is not text fails.
    static ArticleBlock fromJson(const Json& json, const QString& what = QStringLiteral("a block of an article"));

    /// The same kind holding the same values (the marks follow from them).
    friend bool operator==(const ArticleBlock& a, const ArticleBlock& b) { return a.m_block == b.m_block; }

private:
    static ArticleMarks marksOf(const Variant& block);

    Variant m_block;
    ArticleMarks m_marks;
};

using ArticleBlocks = QList<ArticleBlock>;

/// The changes `ArticleDocument::copyWith` makes; a clear flag wins over a value given beside it.
struct ArticleDocumentChanges {
    std::optional<ArticleBlocks> blocks {};
    std::optional<QString> subtitle {};
    std::optional<ArticleMediaRef> cover {};
    std::optional<QString> excerpt {};
    std::optional<QString> slug {};
    std::optional<QString> canonicalUrl {};
    std::optional<ArticleStatus> status {};
    bool clearSubtitle = false;
    bool clearCover = false;
    bool clearExcerpt = false;
    bool clearSlug = false;
    bool clearCanonicalUrl = false;
    bool clearStatus = false;
};

/// The long-form article of a post: typed blocks plus a few article fields. The title is the post's.
struct ArticleDocument {
    /// The id that stands for the cover in lists of block ids; never given to a block.
    static QString coverId() { return QStringLiteral("cover"); }

    ArticleBlocks blocks {};
    std::optional<QString> subtitle {};
    std::optional<ArticleMediaRef> cover {};
    std::optional<QString> excerpt {};
    /// The address ending of the article on a blog.
    std::optional<QString> slug {};
    std::optional<QString> canonicalUrl {};
    std::optional<ArticleStatus> status {};

    Json toJson() const;
    /// Throws JsonReadException naming `what` and the key when the document itself is malformed.
    static ArticleDocument fromJson(const Json& json, const QString& what = QStringLiteral("an article"));

    ArticleDocument copyWith(const ArticleDocumentChanges& changes) const;

    /// prefix + the first number from the block count up that no block (nor the cover) uses.
    QString newBlockId(const QString& prefix) const;
    const ArticleBlock* blockById(const QString& id) const;
    /// The cover's then every block's references, the first of each media id only.
    QList<ArticleMediaRef> mediaRefs() const;
    QStringList mediaIds() const;
    /// The attachments the article refers to (by id, else by what they derive from), in article order.
    MediaList mediaIn(const MediaList& media) const;
    /// Without the blocks of the given ids; "cover" clears the cover.
    ArticleDocument withoutBlocks(const QStringList& ids) const;
    /// Without any reference to the media id (a gallery left empty goes too).
    ArticleDocument withoutMedia(const QString& mediaId) const;

    friend bool operator==(const ArticleDocument&, const ArticleDocument&) = default;
};

size_t qHash(const ArticleSpan& span, size_t seed = 0);
size_t qHash(const ArticleMediaRef& ref, size_t seed = 0);
size_t qHash(const ArticleBlock& block, size_t seed = 0);
size_t qHash(const ArticleDocument& document, size_t seed = 0);

/// Where a renderer finds one attachment's file and the network's own id of it.
struct ArticleAsset {
    MediaAttachment attachment;
    /// Where the file can be fetched (the network's media address after an upload, or a placeholder).
    QString url;
    /// The network's id of the uploaded file: a JSON scalar, or null when it gives none.
    Json remoteId {};
    /// Extra attributes a renderer copies into its markup (a width and a height, say).
    Json attributes = Json::object();
};

struct ArticleAssets {
    QList<ArticleAsset> assets {};

    /// The asset of the media id (else of an attachment derived from it), or none.
    const ArticleAsset* find(const QString& mediaId) const;
    /// Placeholder assets for previews, reports and hand-offs: an address under ".invalid" per attachment
    /// and its 1-based position as the remote id.
    static ArticleAssets placeholders(const MediaList& media);
};

} // namespace pelmora
