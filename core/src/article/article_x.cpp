#include "article/article_x.h"

#include "article/article_html.h"
#include "article/article_links.h"

#include <algorithm>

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

// The media item of an asset that has one.
Json mediaItem(const ArticleAsset& asset)
{
    Json item = Json::object();
    item["media_category"] = asset.attachment.kind() == MediaKind::gif ? "tweet_gif" : "tweet_image";
    item["media_id"] = asset.remoteId.is_string() ? asset.remoteId.get<std::string>() : asset.remoteId.dump();
    return item;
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

Json range(qsizetype offset, qsizetype length, const char* style)
{
    Json r = Json::object();
    r["offset"] = offset;
    r["length"] = length;
    r["style"] = style;
    return r;
}

class XArticleWriter {
public:
    /// What the writer keeps: the body and the report, or only the report. Validation asks for the report on
    /// every change, and building the content state only to free it was nearly all of its cost.
    enum class Output { bodyAndReport, reportOnly };

    XArticleWriter(const QString& network, Output output)
        : m_report(network)
        , m_buildsBody(output == Output::bodyAndReport)
    { }

    void run(const ArticleDocument& article, const ArticleAssetLookup& assets)
    {
        articleFields::xArticle.reportFields(article, m_report);
        if (article.cover) {
            const ArticleAsset* asset = assets.find(article.cover->mediaId);
            if (!hasMediaItem(asset))
                m_report.coverUnavailable();
            else if (m_buildsBody)
                m_cover = mediaItem(*asset);
        }
        for (const ArticleBlock& block : article.blocks)
            write(block, assets);
    }

    ArticleRenderReport report() const { return m_report.build(); }

    ArticleRender<Json> result(const QString& title)
    {
        Json body = Json::object();
        body["title"] = title;
        body["content_state"] = Json { { "blocks", std::move(m_blocks) }, { "entities", std::move(m_entities) } };
        if (m_cover)
            body["cover_media"] = std::move(*m_cover);
        return { std::move(body), m_report.build() };
    }

private:
    std::size_t entity(const char* type, const char* mutability, Json data)
    {
        const std::size_t index = m_entities.size();
        Json value = Json::object();
        value["type"] = type;
        value["mutability"] = mutability;
        value["data"] = std::move(data);
        Json e = Json::object();
        e["key"] = std::to_string(index);
        e["value"] = std::move(value);
        m_entities.push_back(std::move(e));
        return index;
    }

    Json newBlock(const QString& text, const char* type)
    {
        Json block = Json::object();
        block["key"] = "b" + std::to_string(m_blocks.size());
        block["text"] = text;
        block["type"] = type;
        return block;
    }

    // An atomic block of the entity whose data `makeData` returns; only a writer that keeps the body calls it.
    template<typename MakeData> void atomic(const char* type, const char* mutability, MakeData&& makeData)
    {
        if (!m_buildsBody)
            return;
        const std::size_t index = entity(type, mutability, makeData());
        Json block = newBlock(QStringLiteral(" "), "atomic");
        block["inline_style_ranges"] = Json::array();
        Json ranges = Json::array();
        ranges.push_back(Json { { "offset", 0 }, { "length", 1 }, { "key", index } });
        block["entity_ranges"] = std::move(ranges);
        m_blocks.push_back(std::move(block));
    }

    void write(const ArticleBlock& block, const ArticleAssetLookup& assets);
    void writeGallery(const ArticleGallery& gallery, const ArticleBlock& block, const ArticleAssetLookup& assets);
    void writeEmbed(const ArticleEmbed& embed);
    void textBlock(const ArticleSpans& spans, const char* type, const QString& blockId);
    void inlineCode(const QString& blockId);

    ArticleReportBuilder m_report;
    bool m_buildsBody = true;
    std::optional<Json> m_cover;
    Json m_blocks = Json::array();
    Json m_entities = Json::array();
};

void XArticleWriter::write(const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    const QString& id = block.id();
    const QString& network = m_report.network();
    if (const auto* paragraph = block.as<ArticleParagraph>()) {
        textBlock(paragraph->spans, "unstyled", id);
    } else if (const auto* heading = block.as<ArticleHeading>()) {
        textBlock(
            heading->spans, std::clamp<std::int64_t>(heading->level, 1, 6) <= 2 ? "header-one" : "header-two", id);
    } else if (const auto* quote = block.as<ArticleQuote>()) {
        ArticleSpans spans = quote->spans;
        if (const auto citation = articleText(quote->citation))
            spans.append(ArticleSpan { u'\n' + *citation, { ArticleMark::italic } });
        textBlock(spans, "blockquote", id);
    } else if (const auto* list = block.as<ArticleList>()) {
        if (list->ordered && list->start != 1)
            m_report.degraded(QStringLiteral("list_start"),
                QStringLiteral("%1 numbers every list from 1; this list started at %2").arg(network).arg(list->start),
                id);
        for (const ArticleSpans& item : list->items)
            textBlock(item, list->ordered ? "ordered-list-item" : "unordered-list-item", id);
    } else if (const auto* code = block.as<ArticleCode>()) {
        atomic("markdown", "mutable", [&] { return Json { { "markdown", fencedCode(*code) } }; });
    } else if (block.as<ArticleDivider>()) {
        atomic("divider", "immutable", [] { return Json::object(); });
    } else if (const auto* image = block.as<ArticleImage>()) {
        const ArticleAsset* asset = assets.find(image->media.mediaId);
        if (!hasMediaItem(asset)) {
            m_report.mediaUnavailable(block);
            return;
        }
        atomic("image", "immutable", [&] {
            Json data = Json::object();
            data["media_items"] = Json::array({ mediaItem(*asset) });
            if (const QString caption = image->media.captionLine(); !caption.isEmpty())
                data["caption"] = caption;
            return data;
        });
    } else if (const auto* gallery = block.as<ArticleGallery>()) {
        writeGallery(*gallery, block, assets);
    } else if (const auto* video = block.as<ArticleVideo>()) {
        if (!assets.find(video->media.mediaId))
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

void XArticleWriter::writeGallery(
    const ArticleGallery& gallery, const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    // The report needs only how many photos go out and whether any has a caption line.
    Json items = Json::array();
    QStringList captions;
    if (m_buildsBody)
        if (const auto caption = articleText(gallery.caption))
            captions.append(*caption);
    qsizetype carried = 0;
    bool photoCaptions = false;
    for (const ArticleMediaRef& ref : gallery.items) {
        const ArticleAsset* asset = assets.find(ref.mediaId);
        if (!hasMediaItem(asset))
            continue;
        ++carried;
        if (m_buildsBody)
            items.push_back(mediaItem(*asset));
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
    atomic("image", "immutable", [&] {
        Json data = Json::object();
        data["media_items"] = std::move(items);
        if (!captions.isEmpty())
            data["caption"] = captions.join(QStringLiteral(" · "));
        return data;
    });
}

void XArticleWriter::writeEmbed(const ArticleEmbed& embed)
{
    const QString url = embed.url.trimmed();
    const auto caption = articleText(embed.caption);
    if (const auto match = xPostUrl().match(url); match.hasMatch()) {
        atomic("post", "immutable", [&] { return Json { { "post_id", match.captured(1) } }; });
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
    QString text;
    Json styles = Json::array();
    Json entityRanges = Json::array();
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
                styles.push_back(range(offset, span.text.size(), "bold"));
            if (span.marks.contains(ArticleMark::italic) && !span.text.isEmpty())
                styles.push_back(range(offset, span.text.size(), "italic"));
            code = code || span.marks.contains(ArticleMark::code);
            ++i;
        } while (link && i < linked.size() && linked[i].link == link);
        if (link && text.size() > runStart) {
            const std::size_t index = entity("link", "mutable", Json { { "url", *link } });
            Json r = Json::object();
            r["offset"] = runStart;
            r["length"] = text.size() - runStart;
            r["key"] = index;
            entityRanges.push_back(std::move(r));
        }
    }
    if (code)
        inlineCode(blockId);
    if (text.isEmpty())
        return;
    Json block = newBlock(text, type);
    block["inline_style_ranges"] = std::move(styles);
    block["entity_ranges"] = std::move(entityRanges);
    m_blocks.push_back(std::move(block));
}

} // namespace

ArticleRender<Json> renderXArticle(
    const ArticleDocument& article, const ArticleAssets& assets, const QString& network, const QString& title)
{
    XArticleWriter writer(network, XArticleWriter::Output::bodyAndReport);
    writer.run(article, ArticleAssetLookup(assets));
    return writer.result(title);
}

ArticleRenderReport reportXArticle(const ArticleDocument& article, const ArticleAssets& assets, const QString& network)
{
    XArticleWriter writer(network, XArticleWriter::Output::reportOnly);
    writer.run(article, ArticleAssetLookup(assets));
    return writer.report();
}

} // namespace pelmora
