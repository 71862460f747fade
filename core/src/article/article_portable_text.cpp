#include "article/article_portable_text.h"

#include "article/article_html.h"
#include "article/article_links.h"

#include <algorithm>

namespace pelmora {

namespace {

bool isPortablePhoto(const ArticleAsset* asset)
{
    return asset && asset->attachment.isImage();
}

struct TextBlockOptions {
    QString style = QStringLiteral("normal");
    const char* listItem = nullptr;
    std::optional<QString> listId {};
    std::int64_t listStart = 1;
};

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
    { }

    void run(const ArticleDocument& article, const ArticleAssetLookup& assets)
    {
        articleFields::portableText.reportFields(article, m_report);
        if (article.cover && !isPortablePhoto(usable(assets.find(article.cover->mediaId))))
            m_report.coverUnavailable();
        for (const ArticleBlock& block : article.blocks)
            write(block, assets);
    }

    ArticleRenderReport report() const { return m_report.build(); }

    ArticleRender<Json> result() { return { std::move(m_blocks), m_report.build() }; }

private:
    QString nextKey() { return m_prefix + QString::number(m_number++); }

    // Adds the block `make` returns; only a writer that keeps the body calls it, so keys are numbered only
    // there.
    template<typename Make> void emit(Make&& make)
    {
        if (m_buildsBody)
            m_blocks.push_back(make());
    }

    // The asset fields of an image or a video; false when its address may not go out.
    void assetFields(Json& object, const ArticleAsset& asset)
    {
        Json ref = Json::object();
        ref["_ref"] = asset.remoteId.is_null() ? toStd(asset.url)
            : asset.remoteId.is_string()       ? asset.remoteId.get<std::string>()
                                               : asset.remoteId.dump();
        ref["url"] = asset.url;
        object["asset"] = std::move(ref);
    }

    void sizeFields(Json& object, const ArticleAsset& asset)
    {
        auto attribute = [&](const char* name) -> const Json* {
            if (!asset.attributes.is_object())
                return nullptr;
            const auto it = asset.attributes.find(name);
            return it == asset.attributes.end() || it->is_null() ? nullptr : &*it;
        };
        if (const Json* width = attribute("width"))
            object["width"] = *width;
        else if (asset.attachment.width)
            object["width"] = *asset.attachment.width;
        if (const Json* height = attribute("height"))
            object["height"] = *height;
        else if (asset.attachment.height)
            object["height"] = *asset.attachment.height;
    }

    Json imageObject(const QString& key, const ArticleMediaRef& ref, const ArticleAsset& asset)
    {
        Json image = Json::object();
        image["_type"] = "image";
        image["_key"] = key;
        assetFields(image, asset);
        if (const QString alt = ref.altFor(asset.attachment); !alt.isEmpty())
            image["alt"] = alt;
        if (const QString caption = ref.captionLine(); !caption.isEmpty())
            image["caption"] = caption;
        sizeFields(image, asset);
        for (const char* name : { "blurhash", "dominantColor" })
            if (asset.attributes.is_object())
                if (const auto it = asset.attributes.find(name); it != asset.attributes.end() && !it->is_null())
                    image[name] = *it;
        return image;
    }

    // An asset needs an id or an address to be referred to, and an address a browser would run rather
    // than fetch does not go out.
    static const ArticleAsset* usable(const ArticleAsset* asset)
    {
        if (!asset || (asset->remoteId.is_null() && asset->url.isEmpty()) || !articleLinkAllowed(asset->url))
            return nullptr;
        return asset;
    }

    void write(const ArticleBlock& block, const ArticleAssetLookup& assets);
    void writeGallery(const ArticleGallery& gallery, const ArticleBlock& block, const ArticleAssetLookup& assets);
    void textBlock(const ArticleSpans& spans, const TextBlockOptions& options);

    QString m_prefix;
    ArticleReportBuilder m_report;
    bool m_buildsBody = true;
    Json m_blocks = Json::array();
    int m_number = 0;
    int m_orderedLists = 0;
};

void PortableTextWriter::write(const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    if (const auto* paragraph = block.as<ArticleParagraph>()) {
        if (!paragraph->spans.isEmpty())
            textBlock(paragraph->spans, {});
    } else if (const auto* heading = block.as<ArticleHeading>()) {
        textBlock(heading->spans,
            { .style = QStringLiteral("h") + QString::number(std::clamp<std::int64_t>(heading->level, 1, 6)) });
    } else if (const auto* quote = block.as<ArticleQuote>()) {
        ArticleSpans spans = quote->spans;
        if (const auto citation = articleText(quote->citation))
            spans.append(ArticleSpan { u'\n' + *citation, { ArticleMark::italic } });
        textBlock(spans, { .style = QStringLiteral("blockquote") });
    } else if (const auto* list = block.as<ArticleList>()) {
        TextBlockOptions options { .listItem = list->ordered ? "number" : "bullet" };
        if (list->ordered) {
            options.listId = m_prefix + u'l' + QString::number(m_orderedLists++);
            options.listStart = list->start;
        }
        for (const ArticleSpans& item : list->items)
            textBlock(item, options);
    } else if (const auto* code = block.as<ArticleCode>()) {
        emit([&] {
            Json object = Json::object();
            object["_type"] = "code";
            object["_key"] = nextKey();
            object["code"] = code->code;
            if (const QString language = articleCodeLanguage(code->language); !language.isEmpty())
                object["language"] = language;
            return object;
        });
    } else if (block.as<ArticleDivider>()) {
        emit([&] { return Json { { "_type", "break" }, { "_key", nextKey() }, { "style", "lineBreak" } }; });
    } else if (const auto* image = block.as<ArticleImage>()) {
        const ArticleAsset* asset = usable(assets.find(image->media.mediaId));
        if (!isPortablePhoto(asset))
            m_report.mediaUnavailable(block);
        else
            emit([&] { return imageObject(nextKey(), image->media, *asset); });
    } else if (const auto* gallery = block.as<ArticleGallery>()) {
        writeGallery(*gallery, block, assets);
    } else if (const auto* video = block.as<ArticleVideo>()) {
        const ArticleAsset* asset = usable(assets.find(video->media.mediaId));
        if (!asset || !asset->attachment.isVideo()) {
            m_report.mediaUnavailable(block);
            return;
        }
        emit([&] {
            Json object = Json::object();
            object["_type"] = "video";
            object["_key"] = nextKey();
            assetFields(object, *asset);
            if (const QString caption = video->media.captionLine(); !caption.isEmpty())
                object["caption"] = caption;
            sizeFields(object, *asset);
            return object;
        });
    } else if (const auto* audio = block.as<ArticleAudio>()) {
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
        textBlock({ ArticleSpan { articleText(embed->caption).value_or(url), {}, articleWebAddress(url) } }, {});
    } else {
        m_report.unknown(block);
    }
}

void PortableTextWriter::writeGallery(
    const ArticleGallery& gallery, const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    QList<std::pair<const ArticleMediaRef*, const ArticleAsset*>> photos;
    for (const ArticleMediaRef& ref : gallery.items)
        if (const ArticleAsset* asset = usable(assets.find(ref.mediaId)); isPortablePhoto(asset))
            photos.append({ &ref, asset });
    if (photos.isEmpty()) {
        m_report.mediaUnavailable(block);
        return;
    }
    if (photos.size() < gallery.items.size())
        m_report.galleryPartial(gallery.id, gallery.items.size() - photos.size());
    emit([&] {
        const QString key = nextKey();
        Json images = Json::array();
        for (qsizetype i = 0; i < photos.size(); ++i)
            images.push_back(imageObject(key + u'g' + QString::number(i), *photos[i].first, *photos[i].second));
        return Json { { "_type", "gallery" }, { "_key", key }, { "images", std::move(images) } };
    });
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
    Json markDefs = Json::array();
    Json children = Json::array();
    QList<std::pair<QString, QString>> links; // address, definition key
    const ArticleSpans linked = articleAutolinked(spans);
    for (qsizetype i = 0; i < linked.size(); ++i) {
        const ArticleSpan& span = linked[i];
        Json marks = Json::array();
        if (span.marks.contains(ArticleMark::bold))
            marks.push_back("strong");
        if (span.marks.contains(ArticleMark::italic))
            marks.push_back("em");
        if (span.marks.contains(ArticleMark::code))
            marks.push_back("code");
        // An address a browser would run rather than open stays text.
        if (span.link && articleLinkAllowed(*span.link)) {
            auto known = std::find_if(links.begin(), links.end(), [&](const auto& l) { return l.first == *span.link; });
            if (known == links.end()) {
                const QString defKey = key + u'l' + QString::number(links.size());
                links.append({ *span.link, defKey });
                markDefs.push_back(Json { { "_type", "link" }, { "_key", defKey }, { "href", *span.link } });
                known = links.end() - 1;
            }
            marks.push_back(known->second);
        }
        children.push_back(Json { { "_type", "span" }, { "_key", QString(key + u's' + QString::number(i)) },
            { "text", span.text }, { "marks", std::move(marks) } });
    }
    if (children.empty())
        children.push_back(Json { { "_type", "span" }, { "_key", QString(key + QStringLiteral("s0")) }, { "text", "" },
            { "marks", Json::array() } });
    Json block = Json::object();
    block["_type"] = "block";
    block["_key"] = key;
    block["style"] = options.style;
    if (options.listItem) {
        block["listItem"] = options.listItem;
        block["level"] = 1;
    }
    if (options.listId) {
        block["listId"] = *options.listId;
        block["listStart"] = options.listStart;
    }
    block["markDefs"] = std::move(markDefs);
    block["children"] = std::move(children);
    m_blocks.push_back(std::move(block));
}

} // namespace

ArticleRender<Json> renderPortableText(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& keyPrefix, const QString& network)
{
    PortableTextWriter writer(keyPrefix, network, PortableTextWriter::Output::bodyAndReport);
    writer.run(article, ArticleAssetLookup(assets));
    return writer.result();
}

ArticleRenderReport reportPortableText(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& network)
{
    PortableTextWriter writer(QString(), network, PortableTextWriter::Output::reportOnly);
    writer.run(article, ArticleAssetLookup(assets));
    return writer.report();
}

} // namespace pelmora
