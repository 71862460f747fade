#include "article/article_x.h"

#include "article/article_html.h"
#include "article/article_links.h"
#include "article/compact_json.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

const QRegularExpression& xPostUrl()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\Ahttps?://(?:(?:www|mobile)\.)?(?:x\.com|twitter\.com)/[A-Za-z0-9_]{1,15}/status(?:es)?/)"
                       R"(([0-9]{1,19})(?:[/?#].*)?\z)"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

namespace {

// A photo or GIF goes out under the media id of its upload: without one it has no media item.
bool hasMediaItem(const ArticleAsset* asset)
{
    return asset && asset->attachment.isImage() && !asset->remoteId.is_null();
}

// What the writer needs of one medium: whether the post holds it, whether it goes out as a media item, and
// the asset to write for a body.
struct XMedium {
    bool found = false;
    bool hasItem = false;
    const ArticleAsset* asset = nullptr;
};

// The ids of the post's attachments in a table open to a long article's look-ups: open addressing with linear
// probing, at most half full, each slot holding a view of its attachment's id (which outlives the table), part
// of the id's hash and whether the attachment is a photo or a GIF; the first attachment of an id holds it. The
// look-ups of a long article land anywhere in the table and in the ids, which lie scattered: a walk finds an
// id's hash once and asks for its slot, and then for the id the slot holds, a few blocks before it looks it up.
class XAttachmentIds {
public:
    explicit XAttachmentIds(const MediaList& media)
        : m_slots(std::bit_ceil(std::max<std::size_t>(8, 2 * static_cast<std::size_t>(media.size()))))
        , m_mask(m_slots.size() - 1)
    {
        // The attachments' texts lie scattered too: the loop asks for them a few attachments ahead.
        for (qsizetype i = 0; i < media.size(); ++i) {
            if (i + 4 < media.size()) {
                __builtin_prefetch(media[i + 4].id.constData());
                __builtin_prefetch(media[i + 4].mimeType.constData());
            }
            const MediaAttachment& attachment = media[i];
            const QStringView id = attachment.id;
            const std::size_t h = hash(id);
            std::size_t at = h & m_mask;
            for (; m_slots[at].used; at = (at + 1) & m_mask)
                if (holds(m_slots[at], id, h))
                    break;
            if (Slot& slot = m_slots[at]; !slot.used)
                slot = { id.data(), id.size(), tag(h), attachment.isImage(), true };
        }
    }

    std::size_t hash(QStringView id) const { return qHash(id, m_seed); }
    /// Asks for the slot where the look-up of the id of this hash starts.
    void prefetchSlot(std::size_t hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }
    /// Asks for the id held in that slot, once the slot is at hand.
    void prefetchId(std::size_t hash) const
    {
        if (const Slot& slot = m_slots[hash & m_mask]; slot.used)
            __builtin_prefetch(slot.id);
    }

    /// Whether the first attachment of the id (of this hash) is a photo or a GIF; none when no attachment has
    /// the id.
    std::optional<bool> find(QStringView id, std::size_t hash) const
    {
        for (std::size_t at = hash & m_mask; m_slots[at].used; at = (at + 1) & m_mask)
            if (holds(m_slots[at], id, hash))
                return m_slots[at].image;
        return std::nullopt;
    }

private:
    struct Slot {
        const QChar* id = nullptr;
        qsizetype size = 0;
        std::uint32_t tag = 0;
        bool image = false;
        bool used = false;
    };

    // The bits of a hash above those that choose the slot, as far as it has them.
    static std::uint32_t tag(std::size_t hash)
    {
        return static_cast<std::uint32_t>(hash >> (std::numeric_limits<std::size_t>::digits / 2));
    }
    static bool holds(const Slot& slot, QStringView id, std::size_t hash)
    {
        return slot.tag == tag(hash) && QStringView(slot.id, slot.size) == id;
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask;
    std::size_t m_seed = QHashSeed::globalSeed();
};

// The post's media found by id (else by what they derive from), first match winning as in
// `ArticleAssets::find`: in assets, or in the attachments themselves for a report with placeholder assets,
// where every attachment counts as uploaded under its position, so none is copied for the report.
class XMediaLookup {
public:
    explicit XMediaLookup(const ArticleAssets& assets)
        : m_assets(std::in_place, assets)
    { }

    explicit XMediaLookup(const MediaList& media)
        : m_ids(std::in_place, media)
    {
        // Keyed by views of the attachments' own ids, as the table of ids is; few attachments are copies.
        for (const MediaAttachment& attachment : media)
            if (attachment.extras->derivedFrom)
                if (const QStringView origin = *attachment.extras->derivedFrom; !m_byOrigin.contains(origin))
                    m_byOrigin.insert(origin, attachment.isImage());
    }

    /// The hash a look-up among the attachments starts from (none is needed among assets).
    std::size_t hash(const QString& mediaId) const { return m_ids ? m_ids->hash(mediaId) : 0; }
    void prefetchSlot(std::size_t hash) const
    {
        if (m_ids)
            m_ids->prefetchSlot(hash);
    }
    void prefetchId(std::size_t hash) const
    {
        if (m_ids)
            m_ids->prefetchId(hash);
    }

    XMedium find(const QString& mediaId) const { return find(mediaId, hash(mediaId)); }
    /// `find` with the id's `hash`, found ahead.
    XMedium find(const QString& mediaId, std::size_t hash) const
    {
        if (m_assets) {
            const ArticleAsset* asset = m_assets->find(mediaId);
            return { asset != nullptr, hasMediaItem(asset), asset };
        }
        // A placeholder's remote id is its position, never null.
        if (const std::optional<bool> image = m_ids->find(mediaId, hash))
            return { true, *image, nullptr };
        if (const auto it = m_byOrigin.constFind(QStringView(mediaId)); it != m_byOrigin.constEnd())
            return { true, *it, nullptr };
        return {};
    }

private:
    std::optional<ArticleAssetLookup> m_assets;
    std::optional<XAttachmentIds> m_ids;
    // Whether the first attachment derived from each id is a photo or a GIF.
    QHash<QStringView, bool> m_byOrigin;
};

// The media item of an asset that has one.
void mediaItem(CompactJson& out, const ArticleAsset& asset)
{
    out.beginObject();
    out.member("media_category", asset.attachment.kind() == MediaKind::gif ? "tweet_gif" : "tweet_image");
    out.key("media_id");
    if (asset.remoteId.is_string())
        out.value(std::string_view(asset.remoteId.get_ref<const std::string&>()));
    else
        out.value(asset.remoteId.dump());
    out.endObject();
}

QString fencedCode(const ArticleCode& code)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : code.code) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(std::max<qsizetype>(3, longest + 1), u'`');
    return fence + articleCodeLanguage(code.language) + u'\n' + code.code + u'\n' + fence;
}

// A number as the text of a key ("12").
struct NumberText {
    explicit NumberText(std::size_t number, char prefix = 0)
    {
        char* at = digits;
        if (prefix)
            *at++ = prefix;
        length = static_cast<std::size_t>(std::to_chars(at, std::end(digits), number).ptr - digits);
    }
    std::string_view view() const { return { digits, length }; }
    char digits[24];
    std::size_t length;
};

// Asks for the memory of a list's elements (not what they point to) ahead of its use.
template<typename T> void prefetchList(const QList<T>& list)
{
    const auto* at = reinterpret_cast<const char*>(list.constData());
    const auto* end = reinterpret_cast<const char*>(list.constData() + list.size());
    for (; at < end; at += 64)
        __builtin_prefetch(at);
}

// A long article's blocks hold their spans elsewhere in memory, scattered: the walk asks for them a few blocks
// before it reaches them, so that it does not wait for each in turn; a report, only for the blocks whose spans
// it reads.
void prefetchBlock(const ArticleBlock& block, bool buildsBody)
{
    if (const auto* image = block.as<ArticleImage>()) {
        __builtin_prefetch(image->media.mediaId.constData());
        return;
    }
    if (!buildsBody && !block.marks().contains(ArticleMark::code))
        return;
    if (const auto* paragraph = block.as<ArticleParagraph>())
        prefetchList(paragraph->spans);
    else if (const auto* heading = block.as<ArticleHeading>())
        prefetchList(heading->spans);
    else if (const auto* list = block.as<ArticleList>())
        prefetchList(list->items);
}

// A range of a text block: a style's or an entity's.
struct XRange {
    qsizetype offset;
    qsizetype length;
    const char* style; // none for an entity's range
    std::size_t entity;
};

class XArticleWriter {
public:
    /// What the writer keeps: the body and the report, or only the report. Validation asks for the report on
    /// every change, and writing the content state only to drop it was nearly all of its cost.
    enum class Output { bodyAndReport, reportOnly };

    XArticleWriter(const QString& network, Output output, const QString& title = {})
        : m_report(network)
        , m_buildsBody(output == Output::bodyAndReport)
    {
        // The blocks go straight into the body and the entities beside them (a block's links are
        // entities); the entities join the body at the end.
        if (m_buildsBody) {
            m_blockJson.emplace(m_body);
            m_blockJson->beginObject();
            m_blockJson->member("title", title);
            m_blockJson->key("content_state");
            m_blockJson->beginObject();
            m_blockJson->key("blocks");
            m_blockJson->beginArray();
            m_entityJson.emplace(m_entities);
            m_entityJson->beginArray();
        }
    }

    void run(const ArticleDocument& article, const XMediaLookup& assets)
    {
        articleFields::xArticle.reportFields(article, m_report);
        // Room for a typical block up front: a long article's text is then not copied as it grows, nor its
        // pages given back and taken again on every doubling. The body ends with the entities: a paragraph's
        // links are each one of about a hundred bytes. Room that is never written is never touched.
        if (m_buildsBody) {
            const auto blocks = static_cast<std::size_t>(article.blocks.size());
            m_body.reserve(m_body.size() + blocks * (320 + 256));
            m_entities.reserve(blocks * 256);
        }
        if (article.cover) {
            const XMedium medium = assets.find(article.cover->mediaId);
            if (!medium.hasItem) {
                m_report.coverUnavailable();
            } else if (m_buildsBody) {
                m_cover.emplace();
                CompactJson cover(*m_cover);
                mediaItem(cover, *medium.asset);
            }
        }
        // A photo's look-up in steps ahead of it: its block's data (its id's text), the hash of its id and the
        // slot it starts from, the id in that slot; `hashes` keeps the hashes of the photos ahead by position.
        const ArticleBlocks& blocks = article.blocks;
        const qsizetype count = blocks.size();
        const auto photoId = [&blocks](qsizetype at) -> const QString* {
            const auto* image = blocks[at].as<ArticleImage>();
            return image ? &image->media.mediaId : nullptr;
        };
        std::array<std::size_t, 16> hashes {};
        for (qsizetype i = -12; i < count; ++i) {
            if (i + 12 < count)
                prefetchBlock(blocks[i + 12], m_buildsBody);
            if (i + 8 >= 0 && i + 8 < count)
                if (const QString* id = photoId(i + 8)) {
                    std::size_t& h = hashes[static_cast<std::size_t>(i + 8) % hashes.size()];
                    h = assets.hash(*id);
                    assets.prefetchSlot(h);
                }
            if (i + 4 >= 0 && i + 4 < count && photoId(i + 4))
                assets.prefetchId(hashes[static_cast<std::size_t>(i + 4) % hashes.size()]);
            if (i >= 0)
                write(blocks[i], assets, hashes[static_cast<std::size_t>(i) % hashes.size()]);
        }
    }

    ArticleRenderReport report() const { return m_report.build(); }

    ArticleRender<std::string> result()
    {
        m_entityJson->endArray();
        m_entityJson.reset();
        CompactJson& out = *m_blockJson;
        out.endArray();
        out.key("entities");
        out.rawValue(m_entities);
        out.endObject();
        if (m_cover) {
            out.key("cover_media");
            out.rawValue(*m_cover);
        }
        out.endObject();
        m_blockJson.reset();
        return { std::move(m_body), m_report.build() };
    }

private:
    // Writes the entity whose data `writeData` writes; returns its index.
    template<typename WriteData> std::size_t entity(const char* type, const char* mutability, WriteData&& writeData)
    {
        const std::size_t index = m_entityCount++;
        CompactJson& out = *m_entityJson;
        out.beginObject();
        out.member("key", NumberText(index).view());
        out.key("value");
        out.beginObject();
        out.member("type", type);
        out.member("mutability", mutability);
        out.key("data");
        out.beginObject();
        writeData(out);
        out.endObject();
        out.endObject();
        out.endObject();
        return index;
    }

    // Opens a block and writes its key, text and type; the caller writes its ranges and closes it.
    CompactJson& newBlock(QStringView text, const char* type)
    {
        CompactJson& out = *m_blockJson;
        out.beginObject();
        out.member("key", NumberText(m_blockCount++, 'b').view());
        out.member("text", text);
        out.member("type", type);
        return out;
    }

    // An atomic block of the entity whose data `writeData` writes; only a writer that keeps the body calls it.
    template<typename WriteData> void atomic(const char* type, const char* mutability, WriteData&& writeData)
    {
        if (!m_buildsBody)
            return;
        const std::size_t index = entity(type, mutability, std::forward<WriteData>(writeData));
        CompactJson& out = newBlock(u" ", "atomic");
        out.key("inline_style_ranges");
        out.beginArray();
        out.endArray();
        out.key("entity_ranges");
        out.beginArray();
        out.beginObject();
        out.member("offset", 0);
        out.member("length", 1);
        out.member("key", static_cast<std::uint64_t>(index));
        out.endObject();
        out.endArray();
        out.endObject();
    }

    // `photoHash` is the hash of a photo block's media id (`XMediaLookup::hash`).
    void write(const ArticleBlock& block, const XMediaLookup& assets, std::size_t photoHash);
    void writeGallery(const ArticleGallery& gallery, const ArticleBlock& block, const XMediaLookup& assets);
    void writeEmbed(const ArticleEmbed& embed);
    void textBlock(const ArticleSpans& spans, const char* type, const QString& blockId);
    void inlineCode(const QString& blockId);

    ArticleReportBuilder m_report;
    bool m_buildsBody = true;
    std::optional<std::string> m_cover;
    std::string m_body;
    std::string m_entities;
    std::optional<CompactJson> m_blockJson;
    std::optional<CompactJson> m_entityJson;
    std::size_t m_blockCount = 0;
    std::size_t m_entityCount = 0;
    // A text block's text and ranges while it is written, kept for the next block's.
    QString m_text;
    std::vector<XRange> m_styles;
    std::vector<XRange> m_links;
};

void XArticleWriter::write(const ArticleBlock& block, const XMediaLookup& assets, std::size_t photoHash)
{
    const QString& id = block.id();
    const QString& network = m_report.network();
    // Of a text block's text only inline code shows in the report, and the block knows whether any of its
    // spans carries it: a report reads the spans of such a block only (a quote's citation is never code).
    const bool readsSpans = m_buildsBody || block.marks().contains(ArticleMark::code);
    if (const auto* paragraph = block.as<ArticleParagraph>()) {
        if (readsSpans)
            textBlock(paragraph->spans, "unstyled", id);
    } else if (const auto* heading = block.as<ArticleHeading>()) {
        if (readsSpans)
            textBlock(
                heading->spans, std::clamp<std::int64_t>(heading->level, 1, 6) <= 2 ? "header-one" : "header-two", id);
    } else if (const auto* quote = block.as<ArticleQuote>()) {
        if (readsSpans) {
            ArticleSpans spans = quote->spans;
            if (const auto citation = articleText(quote->citation))
                spans.append(ArticleSpan { u'\n' + *citation, { ArticleMark::italic } });
            textBlock(spans, "blockquote", id);
        }
    } else if (const auto* list = block.as<ArticleList>()) {
        if (list->ordered && list->start != 1)
            m_report.degraded(QStringLiteral("list_start"),
                QStringLiteral("%1 numbers every list from 1; this list started at %2").arg(network).arg(list->start),
                id);
        if (readsSpans)
            for (const ArticleSpans& item : list->items)
                textBlock(item, list->ordered ? "ordered-list-item" : "unordered-list-item", id);
    } else if (const auto* code = block.as<ArticleCode>()) {
        atomic("markdown", "mutable", [&](CompactJson& data) { data.member("markdown", fencedCode(*code)); });
    } else if (block.as<ArticleDivider>()) {
        atomic("divider", "immutable", [](CompactJson&) {});
    } else if (const auto* image = block.as<ArticleImage>()) {
        const XMedium medium = assets.find(image->media.mediaId, photoHash);
        if (!medium.hasItem) {
            m_report.mediaUnavailable(block);
            return;
        }
        atomic("image", "immutable", [&](CompactJson& data) {
            data.key("media_items");
            data.beginArray();
            mediaItem(data, *medium.asset);
            data.endArray();
            if (const QString caption = image->media.captionLine(); !caption.isEmpty())
                data.member("caption", caption);
        });
    } else if (const auto* gallery = block.as<ArticleGallery>()) {
        writeGallery(*gallery, block, assets);
    } else if (const auto* video = block.as<ArticleVideo>()) {
        if (!assets.find(video->media.mediaId).found)
            m_report.mediaUnavailable(block);
        else
            m_report.dropped(QStringLiteral("no_video"),
                network + QStringLiteral(" Articles take no video through the API; the video is left out"), id);
    } else if (block.as<ArticleAudio>()) {
        m_report.dropped(
            QStringLiteral("no_audio"), network + QStringLiteral(" Articles take no sound file; it is left out"), id);
    } else if (const auto* embed = block.as<ArticleEmbed>()) {
        writeEmbed(*embed);
    } else {
        m_report.unknown(block);
    }
}

void XArticleWriter::writeGallery(const ArticleGallery& gallery, const ArticleBlock& block, const XMediaLookup& assets)
{
    // The report needs only how many photos go out and whether any has a caption line.
    std::vector<const ArticleAsset*> items;
    QStringList captions;
    if (m_buildsBody)
        if (const auto caption = articleText(gallery.caption))
            captions.append(*caption);
    qsizetype carried = 0;
    bool photoCaptions = false;
    for (const ArticleMediaRef& ref : gallery.items) {
        const XMedium medium = assets.find(ref.mediaId);
        if (!medium.hasItem)
            continue;
        ++carried;
        if (m_buildsBody)
            items.push_back(medium.asset);
        if (const QString line = ref.captionLine(); !line.isEmpty()) {
            if (m_buildsBody)
                captions.append(line);
            photoCaptions = true;
        }
    }
    if (carried == 0) {
        m_report.mediaUnavailable(block);
        return;
    }
    const QString& network = m_report.network();
    if (carried < gallery.items.size())
        m_report.galleryPartial(gallery.id, gallery.items.size() - carried);
    if (photoCaptions)
        m_report.degraded(QStringLiteral("gallery_captions"),
            network + QStringLiteral(" galleries have one caption; the photos' own captions are added to it"),
            gallery.id);
    atomic("image", "immutable", [&](CompactJson& data) {
        data.key("media_items");
        data.beginArray();
        for (const ArticleAsset* asset : items)
            mediaItem(data, *asset);
        data.endArray();
        if (!captions.isEmpty())
            data.member("caption", captions.join(QStringLiteral(" · ")));
    });
}

void XArticleWriter::writeEmbed(const ArticleEmbed& embed)
{
    const QString url = embed.url.trimmed();
    const auto caption = articleText(embed.caption);
    if (const auto match = xPostUrl().match(url); match.hasMatch()) {
        atomic("post", "immutable", [&](CompactJson& data) { data.member("post_id", match.captured(1)); });
        if (caption) {
            m_report.degraded(QStringLiteral("embed_caption_as_text"),
                m_report.network()
                    + QStringLiteral(" embedded posts have no caption; it goes in a line under the post"),
                embed.id);
            textBlock({ ArticleSpan { *caption, { ArticleMark::italic } } }, "unstyled", embed.id);
        }
        return;
    }
    m_report.degraded(QStringLiteral("embed_as_link"),
        m_report.network() + QStringLiteral(" Articles embed only X posts; this embed is a link"), embed.id);
    textBlock({ ArticleSpan { caption.value_or(url), {}, articleWebAddress(url) } }, "unstyled", embed.id);
}

void XArticleWriter::inlineCode(const QString& blockId)
{
    m_report.degraded(QStringLiteral("inline_code"),
        m_report.network() + QStringLiteral(" Articles have no inline code; it is plain text"), blockId);
}

void XArticleWriter::textBlock(const ArticleSpans& spans, const char* type, const QString& blockId)
{
    if (!m_buildsBody) {
        // Of the text, only inline code shows in the report. Autolinking copies a marked span unchanged, so
        // the spans hold inline code before it exactly when they hold it after it.
        if (std::any_of(spans.begin(), spans.end(),
                [](const ArticleSpan& span) { return span.marks.contains(ArticleMark::code); }))
            inlineCode(blockId);
        return;
    }
    QString& text = m_text;
    text.resize(0);
    m_styles.clear();
    m_links.clear();
    bool code = false;
    const ArticleSpans linked = articleAutolinked(spans);
    for (qsizetype i = 0; i < linked.size();) {
        // A run of neighbouring spans with one address is one link; an address a browser would run is text.
        const std::optional<QString> link
            = linked[i].link && articleLinkAllowed(*linked[i].link) ? linked[i].link : std::nullopt;
        const qsizetype runStart = text.size();
        do {
            const ArticleSpan& span = linked[i];
            const qsizetype offset = text.size();
            text += span.text;
            // An empty span (bold markup around nothing) styles nothing: X refuses a range of no length.
            if (span.marks.contains(ArticleMark::bold) && !span.text.isEmpty())
                m_styles.push_back({ offset, span.text.size(), "bold", 0 });
            if (span.marks.contains(ArticleMark::italic) && !span.text.isEmpty())
                m_styles.push_back({ offset, span.text.size(), "italic", 0 });
            code = code || span.marks.contains(ArticleMark::code);
            ++i;
        } while (link && i < linked.size() && linked[i].link == link);
        if (link && text.size() > runStart) {
            const std::size_t index = entity("link", "mutable", [&](CompactJson& data) { data.member("url", *link); });
            m_links.push_back({ runStart, text.size() - runStart, nullptr, index });
        }
    }
    if (code)
        inlineCode(blockId);
    if (text.isEmpty())
        return;
    CompactJson& out = newBlock(text, type);
    out.key("inline_style_ranges");
    out.beginArray();
    for (const XRange& r : m_styles) {
        out.beginObject();
        out.member("offset", static_cast<std::int64_t>(r.offset));
        out.member("length", static_cast<std::int64_t>(r.length));
        out.member("style", r.style);
        out.endObject();
    }
    out.endArray();
    out.key("entity_ranges");
    out.beginArray();
    for (const XRange& r : m_links) {
        out.beginObject();
        out.member("offset", static_cast<std::int64_t>(r.offset));
        out.member("length", static_cast<std::int64_t>(r.length));
        out.member("key", static_cast<std::uint64_t>(r.entity));
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

} // namespace

ArticleRender<std::string> renderXArticle(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& network, const QString& title)
{
    XArticleWriter writer(network, XArticleWriter::Output::bodyAndReport, title);
    writer.run(article, XMediaLookup(assets));
    return writer.result();
}

ArticleRenderReport reportXArticle(const ArticleDocument& article, const ArticleAssets& assets, const QString& network)
{
    XArticleWriter writer(network, XArticleWriter::Output::reportOnly);
    writer.run(article, XMediaLookup(assets));
    return writer.report();
}

ArticleRenderReport reportXArticleWithPlaceholders(
    const ArticleDocument& article, const MediaList& media, const QString& network)
{
    XArticleWriter writer(network, XArticleWriter::Output::reportOnly);
    writer.run(article, XMediaLookup(media));
    return writer.report();
}

} // namespace pelmora
