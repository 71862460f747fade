/*
 * Turns an article into a JSON array of keyed Portable Text blocks, or finds only the report of
 * what that loses. Both public functions drive the same writer through `run`, so the choices that
 * lead to an issue are made by the same code in either mode. Blocks are handled in article order
 * and appended to one string as they come, with no tree built in between. Text of every kind
 * (paragraphs, headings, quotes, list items, embeds, gallery captions) ends in `textBlock`, while
 * media first passes the asset checks. Issues must be recorded outside the callbacks given to
 * `emit`, because those do not run when only the report is wanted.
 */
#include "article/article_portable_text.h"

#include "article/article_html.h"
#include "article/article_links.h"
#include "article/compact_json.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

// Accepts null, so the result of `usable` can be passed straight in: a missing file, an unusable
// one and one that is not an image all give false.
bool isPortablePhoto(const ArticleAsset* asset)
{
    return asset && asset->attachment.isImage();
}

// The defaults describe an ordinary paragraph. A null `listItem` means the block is no list item,
// and `listStart` is written only together with a `listId`.
struct TextBlockOptions {
    QString style = QStringLiteral("normal");
    const char* listItem = nullptr;
    std::optional<QString> listId {};
    std::int64_t listStart = 1;
};

// Serves one render: construct, call `run` once, then take `result()` or `report()`. `result()`
// needs a writer made with `bodyAndReport`, since the other kind has no JSON writer to close.
class PortableTextWriter {
public:
    /// What the writer keeps: the body and the report, or only the report. Validation asks for the report on
    /// every change; the report comes from the blocks' kinds and files alone, and building the keyed blocks
    /// and their spans only to free them was nearly all of its cost.
    enum class Output { bodyAndReport, reportOnly };

    PortableTextWriter(QString prefix, const QString& network, Output output)
        : m_prefix(std::move(prefix))
        , m_report(network)
        , m_buildsBody(output == Output::bodyAndReport)
    {
        // The array is opened here and closed in `result()`, so the blocks written between them
        // become its elements, and an article without blocks gives an empty array.
        if (m_buildsBody) {
            m_out.emplace(m_blocks);
            m_out->beginArray();
        }
    }

    // The order here is the order of the report: article fields first, then the cover, then the
    // blocks as they stand in the article.
    void run(const ArticleDocument& article, const ArticleAssetLookup& assets)
    {
        articleFields::portableText.reportFields(article, m_report);
        // Room for a typical block up front: a long article's text is then not copied as it grows, nor its
        // pages given back and taken again on every doubling.
        if (m_buildsBody)
            m_blocks.reserve(static_cast<std::size_t>(article.blocks.size()) * 384);
        // The cover is only checked, never written into the blocks. `reportFields` stays silent
        // about it because this format has a cover field, so an unusable cover file has to be
        // reported here.
        if (article.cover && !isPortablePhoto(usable(assets.find(article.cover->mediaId))))
            m_report.coverUnavailable();
        for (const ArticleBlock& block : article.blocks)
            write(block, assets);
    }

    ArticleRenderReport report() const { return m_report.build(); }

    ArticleRender<std::string> result()
    {
        // The array must be closed and the JSON writer let go before the string it fills is moved
        // out. After that the writer holds no body, so this can be called only once.
        m_out->endArray();
        m_out.reset();
        return { std::move(m_blocks), m_report.build() };
    }

private:
    // Numbers run from 0 over the whole article: with prefix "p" the keys are p0, p1, p2. Each
    // call uses up a number, so a block must call this once and derive the keys of its parts from
    // the result.
    QString nextKey() { return m_prefix + QString::number(m_number++); }

    // Writes a block with `write`; only a writer that keeps the body calls it, so keys are numbered only
    // there.
    template<typename Write> void emit(Write&& write)
    {
        if (m_buildsBody)
            write(*m_out);
    }

    // The asset fields of an image or a video.
    static void assetFields(CompactJson& object, const ArticleAsset& asset)
    {
        // `_ref` has to be text. A string id is written as it is, because `dump()` would put
        // quotes inside the value; an id of another type goes through `dump()`, so the number 42
        // becomes "42". Without an id the address stands in for it.
        object.key("asset");
        object.beginObject();
        object.key("_ref");
        if (asset.remoteId.is_null())
            object.value(asset.url);
        else if (asset.remoteId.is_string())
            object.value(std::string_view(asset.remoteId.get_ref<const std::string&>()));
        else
            object.value(asset.remoteId.dump());
        object.member("url", asset.url);
        object.endObject();
    }

    static void sizeFields(CompactJson& object, const ArticleAsset& asset)
    {
        // Gives null when the attributes are not an object, the name is missing or its value is
        // JSON null. The pointer leads into the asset, so it is valid only while the asset is.
        auto attribute = [&](const char* name) -> const Json* {
            if (!asset.attributes.is_object())
                return nullptr;
            const auto it = asset.attributes.find(name);
            return it == asset.attributes.end() || it->is_null() ? nullptr : &*it;
        };
        // A size among the asset's attributes wins over the attachment's own. Width and height are
        // settled separately, so one may come from each source, and a size that neither has is
        // left out.
        if (const Json* width = attribute("width"))
            object.member("width", *width);
        else if (asset.attachment.width)
            object.member("width", *asset.attachment.width);
        if (const Json* height = attribute("height"))
            object.member("height", *height);
        else if (asset.attachment.height)
            object.member("height", *asset.attachment.height);
    }

    // The caller chooses the key because an image block has a number of its own, while a gallery
    // photo has a key built from its gallery's.
    static void imageObject(
        CompactJson& image, const QString& key, const ArticleMediaRef& ref, const ArticleAsset& asset)
    {
        image.beginObject();
        image.member("_type", "image");
        image.member("_key", key);
        assetFields(image, asset);
        if (const QString alt = ref.altFor(asset.attachment); !alt.isEmpty())
            image.member("alt", alt);
        if (const QString caption = ref.captionLine(); !caption.isEmpty())
            image.member("caption", caption);
        sizeFields(image, asset);
        // These come from the attributes alone, with no fallback in the attachment; a missing or
        // null one is left out.
        for (const char* name : { "blurhash", "dominantColor" })
            if (asset.attributes.is_object())
                if (const auto it = asset.attributes.find(name); it != asset.attributes.end() && !it->is_null())
                    image.member(name, *it);
        image.endObject();
    }

    // An asset needs an id or an address to be referred to, and an address a browser would run rather
    // than fetch does not go out.
    static const ArticleAsset* usable(const ArticleAsset* asset)
    {
        // The address is checked even when there is an id, because `assetFields` writes `url` in
        // both cases.
        if (!asset || (asset->remoteId.is_null() && asset->url.isEmpty()) || !articleLinkAllowed(asset->url))
            return nullptr;
        return asset;
    }

    void write(const ArticleBlock& block, const ArticleAssetLookup& assets);
    void writeGallery(const ArticleGallery& gallery, const ArticleBlock& block, const ArticleAssetLookup& assets);
    void textBlock(const ArticleSpans& spans, const TextBlockOptions& options);

    QString m_prefix;
    ArticleReportBuilder m_report;
    // True exactly when the constructor filled `m_out`; `emit` and `textBlock` test it before they
    // dereference the writer.
    bool m_buildsBody = true;
    std::string m_blocks;
    // Writes into `m_blocks`, which is declared before it and so is built first and destroyed
    // last.
    std::optional<CompactJson> m_out;
    int m_number = 0;
    // A text block's link definitions (address, definition key) while it is written.
    QList<std::pair<QString, QString>> m_links;
    // Numbers the ordered lists apart from the blocks, for their `listId`.
    int m_orderedLists = 0;
};

void PortableTextWriter::write(const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    if (const auto* paragraph = block.as<ArticleParagraph>()) {
        // An empty paragraph leaves no block and uses up no key. Headings and list items have no
        // such check and are written even when empty.
        if (!paragraph->spans.isEmpty())
            textBlock(paragraph->spans, {});
    } else if (const auto* heading = block.as<ArticleHeading>()) {
        // A level outside 1 to 6 is brought to the nearest end: 0 gives h1 and 9 gives h6.
        textBlock(heading->spans,
            { .style = QStringLiteral("h") + QString::number(std::clamp<std::int64_t>(heading->level, 1, 6)) });
    } else if (const auto* quote = block.as<ArticleQuote>()) {
        // Works on a copy, since the citation is added as a last italic span on a new line of the
        // same block. Being marked, that span is passed over by `articleAutolinked`, so a URL in a
        // citation is not turned into a link.
        ArticleSpans spans = quote->spans;
        if (const auto citation = articleText(quote->citation))
            spans.append(ArticleSpan { u'\n' + *citation, { ArticleMark::italic } });
        textBlock(spans, { .style = QStringLiteral("blockquote") });
    } else if (const auto* list = block.as<ArticleList>()) {
        // A list has no block of its own: each item becomes a text block, and the items share
        // these options.
        TextBlockOptions options { .listItem = list->ordered ? "number" : "bullet" };
        if (list->ordered) {
            // All items of one ordered list carry the same id, which tells it from another list
            // right after it. With prefix "p" the first is pl0; the letter after the prefix keeps
            // it apart from block keys such as p0.
            options.listId = m_prefix + u'l' + QString::number(m_orderedLists++);
            options.listStart = list->start;
        }
        for (const ArticleSpans& item : list->items)
            textBlock(item, options);
    } else if (const auto* code = block.as<ArticleCode>()) {
        emit([&](CompactJson& object) {
            object.beginObject();
            object.member("_type", "code");
            object.member("_key", nextKey());
            object.member("code", code->code);
            if (const QString language = articleCodeLanguage(code->language); !language.isEmpty())
                object.member("language", language);
            object.endObject();
        });
    } else if (block.as<ArticleDivider>()) {
        emit([&](CompactJson& object) {
            object.beginObject();
            object.member("_type", "break");
            object.member("_key", nextKey());
            object.member("style", "lineBreak");
            object.endObject();
        });
    } else if (const auto* image = block.as<ArticleImage>()) {
        const ArticleAsset* asset = usable(assets.find(image->media.mediaId));
        // The null check comes with `isPortablePhoto`, so the asset can be dereferenced in the
        // other branch. A file that exists but is not an image is reported in the same way.
        if (!isPortablePhoto(asset))
            m_report.mediaUnavailable(block);
        else
            emit([&](CompactJson& object) { imageObject(object, nextKey(), image->media, *asset); });
    } else if (const auto* gallery = block.as<ArticleGallery>()) {
        writeGallery(*gallery, block, assets);
    } else if (const auto* video = block.as<ArticleVideo>()) {
        const ArticleAsset* asset = usable(assets.find(video->media.mediaId));
        if (!asset || !asset->attachment.isVideo()) {
            m_report.mediaUnavailable(block);
            return;
        }
        emit([&](CompactJson& object) {
            object.beginObject();
            object.member("_type", "video");
            object.member("_key", nextKey());
            assetFields(object, *asset);
            if (const QString caption = video->media.captionLine(); !caption.isEmpty())
                object.member("caption", caption);
            sizeFields(object, *asset);
            object.endObject();
        });
    } else if (const auto* audio = block.as<ArticleAudio>()) {
        // `usable` is not asked, because nothing of the file is sent. The lookup only decides
        // which issue is recorded: a real sound file has no block to go in, anything else counts
        // as unavailable media.
        const ArticleAsset* asset = assets.find(audio->media.mediaId);
        if (asset && asset->attachment.isAudio())
            m_report.dropped(QStringLiteral("no_audio_block"),
                m_report.network() + QStringLiteral(" has no sound block; the sound file is left out"), audio->id);
        else
            m_report.mediaUnavailable(block);
    } else if (const auto* embed = block.as<ArticleEmbed>()) {
        m_report.degraded(QStringLiteral("embed_as_link"),
            m_report.network() + QStringLiteral(" has no embed block for any address; the embed is a link"), embed->id);
        const QString url = embed->url.trimmed();
        // The text is the caption, or the trimmed address when the caption is blank. The link is
        // whatever `articleWebAddress` makes of the address.
        textBlock({ ArticleSpan { articleText(embed->caption).value_or(url), {}, articleWebAddress(url) } }, {});
    } else {
        // Reached by every kind not handled above, but `unknown` records something only for a
        // block whose type is unknown.
        m_report.unknown(block);
    }
}

void PortableTextWriter::writeGallery(
    const ArticleGallery& gallery, const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    // The photos are picked before anything is written, since their number decides whether there
    // is a gallery at all. The pointers borrow from the gallery and the assets and are not kept
    // after this call.
    QList<std::pair<const ArticleMediaRef*, const ArticleAsset*>> photos;
    for (const ArticleMediaRef& ref : gallery.items)
        if (const ArticleAsset* asset = usable(assets.find(ref.mediaId)); isPortablePhoto(asset))
            photos.append({ &ref, asset });
    // Also taken by a gallery with no items. Returning here leaves out the caption too, so no
    // caption stands under a gallery that was not sent.
    if (photos.isEmpty()) {
        m_report.mediaUnavailable(block);
        return;
    }
    if (photos.size() < gallery.items.size())
        m_report.galleryPartial(gallery.id, gallery.items.size() - photos.size());
    emit([&](CompactJson& object) {
        const QString key = nextKey();
        object.beginObject();
        object.member("_type", "gallery");
        object.member("_key", key);
        object.key("images");
        object.beginArray();
        // The index counts the photos kept, not their places in the article. If the first of three
        // is unusable, the other two of gallery p4 get the keys p4g0 and p4g1.
        for (qsizetype i = 0; i < photos.size(); ++i)
            imageObject(object, key + u'g' + QString::number(i), *photos[i].first, *photos[i].second);
        object.endArray();
        object.endObject();
    });
    // Written after the gallery object is closed, because the caption is a text block of its own
    // with the next key. The issue is recorded in both modes; `textBlock` then does nothing if
    // there is no body.
    if (const auto caption = articleText(gallery.caption)) {
        m_report.degraded(QStringLiteral("gallery_caption_as_text"),
            m_report.network()
                + QStringLiteral(" galleries have no caption of their own; it goes in a line under the gallery"),
            gallery.id);
        textBlock({ ArticleSpan { *caption, { ArticleMark::italic } } }, {});
    }
}

void PortableTextWriter::textBlock(const ArticleSpans& spans, const TextBlockOptions& options)
{
    // A text block reports nothing: what its spans carry, Portable Text carries.
    if (!m_buildsBody)
        return;
    const QString key = nextKey();
    // Linking may split a span, so the child keys below number the split spans. A plain span with
    // words before and after one URL gives three children: in block p0 these are p0s0, p0s1 and
    // p0s2, with the link definition p0l0.
    const ArticleSpans linked = articleAutolinked(spans);
    // An address a browser would run rather than open stays text.
    auto linkOf = [](const ArticleSpan& span) { return span.link && articleLinkAllowed(*span.link); };
    // The link definitions come before the spans that use them, one for each address.
    m_links.clear();
    // An address used by several spans gets one definition, which they share. The size is read
    // before the append, so the first definition ends in l0.
    for (const ArticleSpan& span : linked)
        if (linkOf(span)
            && std::none_of(m_links.begin(), m_links.end(), [&](const auto& l) { return l.first == *span.link; }))
            m_links.append({ *span.link, key + u'l' + QString::number(m_links.size()) });
    CompactJson& block = *m_out;
    block.beginObject();
    block.member("_type", "block");
    block.member("_key", key);
    block.member("style", options.style);
    // The level is fixed at 1, as the items are written as a flat list.
    if (options.listItem) {
        block.member("listItem", options.listItem);
        block.member("level", 1);
    }
    if (options.listId) {
        block.member("listId", *options.listId);
        block.member("listStart", static_cast<std::int64_t>(options.listStart));
    }
    block.key("markDefs");
    block.beginArray();
    for (const auto& [href, defKey] : m_links) {
        block.beginObject();
        block.member("_type", "link");
        block.member("_key", defKey);
        block.member("href", href);
        block.endObject();
    }
    block.endArray();
    block.key("children");
    block.beginArray();
    for (qsizetype i = 0; i < linked.size(); ++i) {
        const ArticleSpan& span = linked[i];
        block.beginObject();
        block.member("_type", "span");
        block.member("_key", QString(key + u's' + QString::number(i)));
        block.member("text", span.text);
        block.key("marks");
        block.beginArray();
        if (span.marks.contains(ArticleMark::bold))
            block.value("strong");
        if (span.marks.contains(ArticleMark::italic))
            block.value("em");
        if (span.marks.contains(ArticleMark::code))
            block.value("code");
        // A link is marked by the key of its definition, not by its address. The search result is
        // dereferenced without a check, which holds because the loop that filled `m_links` used
        // the same `linkOf` test on the same spans.
        if (linkOf(span))
            block.value(std::find_if(m_links.begin(), m_links.end(), [&](const auto& l) {
                return l.first == *span.link;
            })->second);
        block.endArray();
        block.endObject();
    }
    // A block without spans still gets one child with empty text. Its key cannot clash, because
    // the loop above wrote nothing.
    if (linked.isEmpty()) {
        block.beginObject();
        block.member("_type", "span");
        block.member("_key", QString(key + QStringLiteral("s0")));
        block.member("text", "");
        block.key("marks");
        block.beginArray();
        block.endArray();
        block.endObject();
    }
    block.endArray();
    block.endObject();
}

} // namespace

ArticleRender<std::string> renderPortableText(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& keyPrefix, const QString& network)
{
    // A new writer for each call starts the numbering at 0 again, which repeatable keys depend on.
    PortableTextWriter writer(keyPrefix, network, PortableTextWriter::Output::bodyAndReport);
    writer.run(article, ArticleAssetLookup(assets));
    return writer.result();
}

ArticleRenderReport reportPortableText(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& network)
{
    // The prefix can be empty because no key is ever written in this mode. The outcome is read
    // with `report()`, as there is no array to close.
    PortableTextWriter writer(QString(), network, PortableTextWriter::Output::reportOnly);
    writer.run(article, ArticleAssetLookup(assets));
    return writer.report();
}

} // namespace pelmora
