#include "article/article_x.h"

#include "article/article_html.h"
#include "article/article_links.h"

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

std::optional<Json> mediaItem(const ArticleAsset* asset)
{
    if (!asset || !asset->attachment.isImage() || asset->remoteId.is_null())
        return std::nullopt;
    Json item = Json::object();
    item["media_category"] = asset->attachment.kind() == MediaKind::gif ? "tweet_gif" : "tweet_image";
    item["media_id"] = asset->remoteId.is_string() ? asset->remoteId.get<std::string>() : asset->remoteId.dump();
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
    explicit XArticleWriter(const QString& network)
        : m_report(network)
    { }

    ArticleRender<Json> run(const ArticleDocument& article, const ArticleAssetLookup& assets, const QString& title)
    {
        articleFields::xArticle.reportFields(article, m_report);
        std::optional<Json> cover;
        if (article.cover) {
            cover = mediaItem(assets.find(article.cover->mediaId));
            if (!cover)
                m_report.coverUnavailable();
        }
        for (const ArticleBlock& block : article.blocks)
            write(block, assets);
        Json body = Json::object();
        body["title"] = title;
        body["content_state"] = Json { { "blocks", std::move(m_blocks) }, { "entities", std::move(m_entities) } };
        if (cover)
            body["cover_media"] = std::move(*cover);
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

    void atomic(const char* type, const char* mutability, Json data)
    {
        const std::size_t index = entity(type, mutability, std::move(data));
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

    ArticleReportBuilder m_report;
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
        atomic("markdown", "mutable", Json { { "markdown", fencedCode(*code) } });
    } else if (block.as<ArticleDivider>()) {
        atomic("divider", "immutable", Json::object());
    } else if (const auto* image = block.as<ArticleImage>()) {
        auto item = mediaItem(assets.find(image->media.mediaId));
        if (!item) {
            m_report.mediaUnavailable(block);
            return;
        }
        Json data = Json::object();
        data["media_items"] = Json::array({ std::move(*item) });
        if (const QString caption = image->media.captionLine(); !caption.isEmpty())
            data["caption"] = caption;
        atomic("image", "immutable", std::move(data));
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
    Json items = Json::array();
    QStringList captions;
    if (const auto caption = articleText(gallery.caption))
        captions.append(*caption);
    bool photoCaptions = false;
    for (const ArticleMediaRef& ref : gallery.items) {
        auto item = mediaItem(assets.find(ref.mediaId));
        if (!item)
            continue;
        items.push_back(std::move(*item));
        if (const QString line = ref.captionLine(); !line.isEmpty()) {
            captions.append(line);
            photoCaptions = true;
        }
    }
    if (items.empty()) {
        m_report.mediaUnavailable(block);
        return;
    }
    const QString& network = m_report.network();
    if (static_cast<qsizetype>(items.size()) < gallery.items.size())
        m_report.galleryPartial(gallery.id, gallery.items.size() - static_cast<qsizetype>(items.size()));
    if (photoCaptions)
        m_report.degraded(QStringLiteral("gallery_captions"),
            network + QStringLiteral(" galleries have one caption; the photos' own captions are added to it"),
            gallery.id);
    Json data = Json::object();
    data["media_items"] = std::move(items);
    if (!captions.isEmpty())
        data["caption"] = captions.join(QStringLiteral(" · "));
    atomic("image", "immutable", std::move(data));
}

void XArticleWriter::writeEmbed(const ArticleEmbed& embed)
{
    const QString url = embed.url.trimmed();
    const auto caption = articleText(embed.caption);
    if (const auto match = xPostUrl().match(url); match.hasMatch()) {
        atomic("post", "immutable", Json { { "post_id", match.captured(1) } });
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
    textBlock({ ArticleSpan { caption.value_or(url), {}, url } }, "unstyled", embed.id);
}

void XArticleWriter::textBlock(const ArticleSpans& spans, const char* type, const QString& blockId)
{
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
        m_report.degraded(QStringLiteral("inline_code"),
            m_report.network() + QStringLiteral(" Articles have no inline code; it is plain text"), blockId);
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
    return XArticleWriter(network).run(article, ArticleAssetLookup(assets), title);
}

} // namespace pelmora
