/*
 * Turns an article into the JSON body of an NPF post, a flat array of content blocks with an
 * optional layout, together with a report of what the network can't carry as written. One writer
 * class does both jobs: it walks title, subtitle, cover and blocks in that order, and in
 * report-only mode takes the same decisions without building JSON. Text with line breaks is cut
 * into lines, and a line becomes one block, or several when it is longer than the block limit.
 * Lengths and formatting ranges are counted in code points, while QString indexes UTF-16 units, so
 * the two must not be mixed. The photo count is shared by the cover, single images and galleries,
 * so photos that come first in the article take the places.
 */
#include "article/article_npf.h"

#include "article/article_html.h"
#include "article/article_links.h"
#include "audio/audio_attachment.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <utility>
#include <vector>

namespace pelmora {

// Counts a surrogate pair as one and a lone surrogate also as one. "a", an emoji outside the BMP
// and "b" take four UTF-16 units but give 3.
qsizetype codePointCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

namespace {

// Pieces of at most npfBlockLimit code points, never cut inside a surrogate pair.
QStringList npfChunks(const QString& text)
{
    QStringList out;
    qsizetype start = 0;
    qsizetype points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The test comes before the next code point is taken, so a text of exactly npfBlockLimit
        // points stays in one piece and one more point starts a second. The tail is appended after
        // the loop, which means that an empty text gives one empty piece, not an empty list.
        if (points == npfBlockLimit) {
            out.append(text.mid(start, i - start));
            start = i;
            points = 0;
        }
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++points;
    }
    out.append(text.mid(start));
    return out;
}

// A photo goes out under the name of its upload: without one the network does not get the file.
bool isNpfPhoto(const ArticleAsset* asset)
{
    return asset && asset->attachment.isImage() && !asset->remoteId.is_null();
}

// The identifier has to be a string. A string id is taken as it is, because dump() would put
// quotes around it; another JSON value, such as the number 42, is dumped to "42". The writer
// checks for a null id before it calls this.
Json mediaObject(const ArticleAsset& asset)
{
    Json media = Json::object();
    media["type"] = asset.attachment.mimeType;
    media["identifier"] = asset.remoteId.is_string() ? asset.remoteId.get<std::string>()
        : asset.remoteId.is_null()                   ? std::string()
                                                     : asset.remoteId.dump();
    if (asset.attachment.width)
        media["width"] = *asset.attachment.width;
    if (asset.attachment.height)
        media["height"] = *asset.attachment.height;
    return media;
}

// Without a subtype the key is left out altogether, which is how a plain paragraph is written.
Json npfTextBlock(const std::optional<QString>& subtype, const QString& text)
{
    Json block = Json::object();
    block["type"] = "text";
    if (subtype)
        block["subtype"] = *subtype;
    block["text"] = text;
    return block;
}

// What the report needs of one line of a text block, gathered piece by piece as the line is read: whether it
// is blank, its length in code points (a pair split between two pieces counts once, as in the joined text) and
// whether a piece of it is inline code.
class NpfLineScan {
public:
    void add(QStringView piece, bool code)
    {
        // An empty piece must not set the code flag: emitText drops empty pieces, so a code span
        // that is empty on this line would otherwise be reported here and not there.
        if (piece.isEmpty())
            return;
        m_code = m_code || code;
        for (const QChar c : piece) {
            m_blank = m_blank && c.isSpace();
            // The high half has already been counted, perhaps at the end of the previous piece, so
            // its low half adds nothing. The flag is cleared so that a second low surrogate in a
            // row counts as a point of its own.
            if (m_afterHigh && c.isLowSurrogate()) {
                m_afterHigh = false;
                continue;
            }
            ++m_points;
            m_afterHigh = c.isHighSurrogate();
        }
    }

    bool blank() const { return m_blank; }
    qsizetype points() const { return m_points; }
    bool code() const { return m_code; }

private:
    bool m_blank = true;
    bool m_afterHigh = false;
    bool m_code = false;
    qsizetype m_points = 0;
};

// Serves one article: call run() once, then result() for body and report, or report() alone. The
// photo count, rows and content build up during run() and are never reset. Code that adds an issue
// to the report must run in both modes, so a return on m_buildsBody may only come after the
// reporting is done.
class NpfWriter {
    /// A row of the layout: `count` consecutive content blocks from `first` (a gallery puts up to three side
    /// by side). Kept as two numbers, not as JSON: the layout is written only when some row holds more than
    /// one block, and an article of many blocks would otherwise build and free a JSON array for each.
    struct Row {
        std::size_t first = 0;
        std::size_t count = 0;
    };

public:
    /// What the writer keeps: the body and the report, or only the report. Validation asks for the report on
    /// every change, and building an NPF tree only to free it was most of its cost.
    enum class Output { bodyAndReport, reportOnly };

    NpfWriter(const QString& network, Output output)
        : m_report(network)
        , m_buildsBody(output == Output::bodyAndReport)
        , m_codeAsText(
              network + QStringLiteral(" has no code blocks; the code is monospaced text, without its empty lines"))
        , m_inlineCode(network + QStringLiteral(" has no inline code; it is plain text"))
        , m_dividerAsText(network + QStringLiteral(" has no dividers; a line of * * * stands for it"))
    { }

    // The order of the calls is the order of the blocks in the post. The cover comes before the
    // body and takes the first photo place when it can be sent.
    void run(const ArticleDocument& article, const ArticleAssetLookup& assets, const std::optional<QString>& title)
    {
        articleFields::tumblrNpf.reportFields(article, m_report);
        if (const auto heading = articleText(title))
            emitAlone([&] { return npfTextBlock(QStringLiteral("heading1"), *heading); });
        if (const auto subtitle = articleText(article.subtitle))
            emitAlone([&] { return npfTextBlock(QStringLiteral("heading2"), *subtitle); });
        if (article.cover) {
            const ArticleAsset* asset = assets.find(article.cover->mediaId);
            if (isNpfPhoto(asset)) {
                if (takePhoto(ArticleDocument::coverId()))
                    emitAlone([&] { return photoBlock(*article.cover, *asset); });
            } else {
                m_report.coverUnavailable();
            }
        }
        for (const ArticleBlock& block : article.blocks)
            write(block, assets);
    }

    ArticleRenderReport report() const { return m_report.build(); }

    // Moves the content out of the writer, so it can be called only once.
    ArticleRender<Json> result()
    {
        Json body = Json::object();
        body["content"] = std::move(m_content);
        // When the layout is written it lists all rows, also those of one block. A paragraph, a
        // gallery of three and another paragraph give the rows {0,1}, {1,3} and {4,1}, written as
        // blocks [0], [1,2,3] and [4]. If no row holds more than one block, the body has no layout
        // key.
        if (m_sideBySide) {
            Json display = Json::array();
            for (const Row& row : m_rows) {
                Json blocks = Json::array();
                for (std::size_t i = row.first; i < row.first + row.count; ++i)
                    blocks.push_back(i);
                display.push_back(Json { { "blocks", std::move(blocks) } });
            }
            Json layout = Json::object();
            layout["type"] = "rows";
            layout["display"] = std::move(display);
            body["layout"] = Json::array({ std::move(layout) });
        }
        return { std::move(body), m_report.build() };
    }

private:
    // Adds the block `make` returns as a row of its own; only a writer that keeps the body calls it.
    template<typename Make> void emitAlone(Make&& make)
    {
        // In report-only mode `make` is never called, so it must only build JSON. An issue added
        // to the report inside it would be missing from that mode.
        if (!m_buildsBody)
            return;
        // The row is recorded before the block is appended, while the size of the content is still
        // the index that the block will get.
        m_rows.push_back(Row { m_content.size(), 1 });
        m_content.push_back(make());
    }

    void pushRow(Row row)
    {
        m_sideBySide = m_sideBySide || row.count > 1;
        m_rows.push_back(row);
    }

    // Whether one more photo fits in the post; records the one left out when none does.
    bool takePhoto(const QString& blockId)
    {
        // The count goes up in report-only mode too, so both modes leave out the same photos. Call
        // this only for a photo that can be sent, since a true result uses up a place.
        if (m_photos >= npfPhotoLimit) {
            if (m_tooManyImages.isNull())
                m_tooManyImages = QStringLiteral("%1 takes %2 photos per post; this one is left out")
                                      .arg(m_report.network())
                                      .arg(npfPhotoLimit);
            m_report.dropped(QStringLiteral("too_many_images"), m_tooManyImages, blockId);
            return false;
        }
        ++m_photos;
        return true;
    }

    static Json photoBlock(const ArticleMediaRef& ref, const ArticleAsset& asset)
    {
        Json block = Json::object();
        block["type"] = "image";
        block["media"] = Json::array({ mediaObject(asset) });
        QString alt = ref.altFor(asset.attachment);
        if (!alt.isEmpty())
            block["alt_text"] = alt.left(npfBlockLimit);
        const QString caption = ref.captionLine();
        if (!caption.isEmpty())
            block["caption"] = caption;
        return block;
    }

    // Goes through emitText, so a caption or citation with line breaks becomes several blocks and
    // a long one is cut and reported like other text.
    void italicLine(const QString& text, const QString& blockId)
    {
        emitText({ ArticleSpan { text, { ArticleMark::italic } } }, std::nullopt, blockId);
    }

    void write(const ArticleBlock& block, const ArticleAssetLookup& assets);
    void writeGallery(const ArticleGallery& gallery, const ArticleBlock& block, const ArticleAssetLookup& assets);
    void writeList(const ArticleList& list);
    void writeCode(const ArticleCode& code);
    void writeSound(const ArticleAudio& audio, const ArticleBlock& block, const ArticleAssetLookup& assets);
    void writeEmbed(const ArticleEmbed& embed);
    void emitText(const ArticleSpans& spans, const std::optional<QString>& subtype, const QString& blockId);
    void emitLine(const ArticleSpans& line, const std::optional<QString>& subtype, const QString& blockId);
    void reportLines(const ArticleSpans& spans, const QString& blockId, bool breaksLines);
    void reportLine(const NpfLineScan& line, const QString& blockId);
    void longLine(const QString& blockId);
    void inlineCode(const QString& blockId);

    ArticleReportBuilder m_report;
    bool m_buildsBody = true;
    Json m_content = Json::array();
    // Covers m_content in order, without gaps or overlaps: whoever appends a block must also put
    // it in a row, or the layout would leave that block out.
    std::vector<Row> m_rows;
    bool m_sideBySide = false;
    int m_photos = 0;
    // The messages a long article repeats block after block, made once and shared by its issues.
    QString m_codeAsText;
    QString m_inlineCode;
    QString m_dividerAsText;
    QString m_tooManyImages;
};

void NpfWriter::write(const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    const QString& id = block.id();
    if (const auto* paragraph = block.as<ArticleParagraph>()) {
        emitText(paragraph->spans, std::nullopt, id);
    } else if (const auto* heading = block.as<ArticleHeading>()) {
        // Six levels are folded into two: 1 and 2 give heading1, 3 to 6 give heading2. Values out
        // of range are clamped first, so 0 counts as 1 and 9 as 6.
        const auto level = std::clamp<std::int64_t>(heading->level, 1, 6);
        emitText(heading->spans, level <= 2 ? QStringLiteral("heading1") : QStringLiteral("heading2"), id);
    } else if (const auto* quote = block.as<ArticleQuote>()) {
        emitText(quote->spans, QStringLiteral("quote"), id);
        if (const auto citation = articleText(quote->citation))
            italicLine(*citation, id);
    } else if (const auto* list = block.as<ArticleList>()) {
        writeList(*list);
    } else if (const auto* code = block.as<ArticleCode>()) {
        writeCode(*code);
    } else if (block.as<ArticleDivider>()) {
        m_report.degraded(QStringLiteral("divider_as_text"), m_dividerAsText, id);
        emitAlone([] { return npfTextBlock(std::nullopt, QStringLiteral("* * *")); });
    } else if (const auto* image = block.as<ArticleImage>()) {
        const ArticleAsset* asset = assets.find(image->media.mediaId);
        // The two failures are reported differently: a photo that can't be sent is unavailable
        // media, while one over the limit is recorded by takePhoto itself. The order matters, as
        // an unavailable photo must not use up a place.
        if (!isNpfPhoto(asset))
            m_report.mediaUnavailable(block);
        else if (takePhoto(id))
            emitAlone([&] { return photoBlock(image->media, *asset); });
    } else if (const auto* gallery = block.as<ArticleGallery>()) {
        writeGallery(*gallery, block, assets);
    } else if (const auto* video = block.as<ArticleVideo>()) {
        const ArticleAsset* asset = assets.find(video->media.mediaId);
        // A video needs an upload id just as a photo does, but it doesn't count towards the photo
        // limit.
        if (!asset || !asset->attachment.isVideo() || asset->remoteId.is_null()) {
            m_report.mediaUnavailable(block);
            return;
        }
        emitAlone([&] { return Json { { "type", "video" }, { "media", mediaObject(*asset) } }; });
        const QString caption = video->media.captionLine();
        if (!caption.isEmpty()) {
            m_report.degraded(QStringLiteral("video_caption_as_text"),
                m_report.network() + QStringLiteral(" videos have no caption; it goes in a line under the video"), id);
            italicLine(caption, id);
        }
    } else if (const auto* audio = block.as<ArticleAudio>()) {
        writeSound(*audio, block, assets);
    } else if (const auto* embed = block.as<ArticleEmbed>()) {
        writeEmbed(*embed);
    } else {
        m_report.unknown(block);
    }
}

void NpfWriter::writeGallery(const ArticleGallery& gallery, const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    // The photos that can be sent are gathered first, so that the report can tell a gallery with
    // none from one that lacks some. The pointers refer to the gallery's items and the looked-up
    // assets, which outlast this call.
    QList<std::pair<const ArticleMediaRef*, const ArticleAsset*>> photos;
    for (const ArticleMediaRef& ref : gallery.items)
        if (const ArticleAsset* asset = assets.find(ref.mediaId); isNpfPhoto(asset))
            photos.append({ &ref, asset });
    if (photos.isEmpty()) {
        m_report.mediaUnavailable(block);
    } else {
        // Counts only the items that can't be sent: 5 items with 3 usable photos report 2. Photos
        // over the limit are recorded separately by takePhoto.
        if (photos.size() < gallery.items.size())
            m_report.galleryPartial(gallery.id, gallery.items.size() - photos.size());
        Row row { m_content.size(), 0 };
        for (const auto& [ref, asset] : photos) {
            // Goes on instead of breaking off, so that takePhoto also sees the photos after the
            // first one refused and the report covers them. In report-only mode it counts the
            // photo, but the row stays empty.
            if (!takePhoto(gallery.id) || !m_buildsBody)
                continue;
            m_content.push_back(photoBlock(*ref, *asset));
            // A full row is stored and the next one starts at the current end of the content. With
            // 4 blocks already written, 7 photos give the rows {4,3}, {7,3} and {10,1}, the last
            // of them stored after the loop.
            if (++row.count == 3)
                pushRow(std::exchange(row, Row { m_content.size(), 0 }));
        }
        if (row.count > 0)
            pushRow(row);
    }
    if (const auto caption = articleText(gallery.caption)) {
        m_report.degraded(QStringLiteral("gallery_caption_as_text"),
            m_report.network()
                + QStringLiteral(" galleries have no caption of their own; it goes in a line under the photos"),
            gallery.id);
        italicLine(*caption, gallery.id);
    }
}

void NpfWriter::writeList(const ArticleList& list)
{
    if (list.ordered && list.start != 1)
        m_report.degraded(QStringLiteral("list_start"),
            QStringLiteral("%1 numbers every list from 1; this list started at %2")
                .arg(m_report.network())
                .arg(list.start),
            list.id);
    // The items can be read without replacing their line breaks: a line feed and a space are both
    // one code point and both blank, so length and blankness come out the same.
    if (!m_buildsBody) {
        // An item is one line: its line breaks become spaces.
        for (const ArticleSpans& item : list.items)
            reportLines(item, list.id, false);
        return;
    }
    const QString subtype = list.ordered ? QStringLiteral("ordered-list-item") : QStringLiteral("unordered-list-item");
    for (const ArticleSpans& item : list.items) {
        // Works on a copy because the article is const. A line break left in the text would make
        // emitText split one item into several list items.
        ArticleSpans flat = item;
        for (ArticleSpan& span : flat)
            span.text.replace(u'\n', u' ');
        emitText(flat, subtype, list.id);
    }
}

void NpfWriter::writeCode(const ArticleCode& code)
{
    m_report.degraded(QStringLiteral("code_as_text"), m_codeAsText, code.id);
    if (!m_buildsBody)
        return;
    // Lines are tested trimmed but sent untrimmed, so indentation survives. "a", an empty line and
    // "  b" give two chat blocks, "a" and "  b". A line over the limit is cut into pieces here,
    // with no issue beyond code_as_text.
    for (const QString& line : code.code.split(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        for (const QString& piece : npfChunks(line))
            emitAlone([&] { return npfTextBlock(QStringLiteral("chat"), piece); });
    }
}

void NpfWriter::writeSound(const ArticleAudio& audio, const ArticleBlock& block, const ArticleAssetLookup& assets)
{
    const ArticleAsset* asset = assets.find(audio.media.mediaId);
    // Unlike photos and videos, a sound is not sent by its upload id: it needs a URL that is
    // allowed as a link, and a null id doesn't matter.
    if (!asset || !asset->attachment.isAudio() || asset->url.isEmpty() || !articleLinkAllowed(asset->url)) {
        m_report.mediaUnavailable(block);
        return;
    }
    m_report.degraded(QStringLiteral("audio_as_link"),
        m_report.network() + QStringLiteral(" gets the sound file as a link to it on your media host"), audio.id);
    if (!m_buildsBody)
        return;
    Json link = Json::object();
    link["type"] = "link";
    link["url"] = asset->url;
    // The caption written in the article goes first, then the one made from the attachment's audio
    // tags. With neither, the card has no title.
    auto title = articleText(audio.media.caption);
    if (!title)
        title = articleText(AudioTagsOfAttachment::audioCaption(asset->attachment));
    if (title)
        link["title"] = *title;
    emitAlone([&] { return std::move(link); });
}

void NpfWriter::writeEmbed(const ArticleEmbed& embed)
{
    const QString url = embed.url.trimmed();
    const auto caption = articleText(embed.caption);
    if (!articleWebAddressAllowed(url)) {
        // Only a web page is sent as a link card; any other address goes out as the words the person wrote.
        emitText({ ArticleSpan { caption.value_or(url) } }, std::nullopt, embed.id);
        return;
    }
    // Must stay below the text fallback above, which reports long lines in both modes. The link
    // card itself adds nothing to the report.
    if (!m_buildsBody)
        return;
    Json link = Json::object();
    link["type"] = "link";
    link["url"] = url;
    if (caption)
        link["title"] = *caption;
    emitAlone([&] { return std::move(link); });
}

// A line can run across spans, and a span can hold several lines. "ab\nc" followed by a bold "d"
// gives the line "ab", then the line "c" plus bold "d". Pieces keep the marks and the link of
// their span.
void NpfWriter::emitText(const ArticleSpans& spans, const std::optional<QString>& subtype, const QString& blockId)
{
    if (!m_buildsBody) {
        reportLines(spans, blockId, true);
        return;
    }
    ArticleSpans line;
    for (const ArticleSpan& span : articleAutolinked(spans)) {
        const QStringList pieces = span.text.split(u'\n');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // A piece after the first means that a line feed was passed, so the line gathered so
            // far is complete. The exchange hands it on and leaves an empty one for the next.
            if (i > 0)
                emitLine(std::exchange(line, {}), subtype, blockId);
            if (!pieces[i].isEmpty())
                line.append(ArticleSpan { pieces[i], span.marks, span.link });
        }
    }
    emitLine(line, subtype, blockId);
}

void NpfWriter::emitLine(const ArticleSpans& line, const std::optional<QString>& subtype, const QString& blockId)
{
    const QString text = articleSpansText(line);
    // Blank lines, including the one after a trailing line feed, make no block.
    if (text.trimmed().isEmpty())
        return;
    // The pieces go out plain, since the ranges below count from the start of the whole line and
    // would not fit them. The early return also means that inline code in such a line isn't
    // reported separately; reportLine must keep to the same choice.
    if (codePointCount(text) > npfBlockLimit) {
        longLine(blockId);
        for (const QString& piece : npfChunks(text))
            emitAlone([&] { return npfTextBlock(subtype, piece); });
        return;
    }
    Json formatting = Json::array();
    // Start of the current span in code points, with the end exclusive. For "Hi " followed by one
    // bold emoji, the bold range is 3 to 4, even where the emoji takes two UTF-16 units.
    qsizetype position = 0;
    bool code = false;
    for (const ArticleSpan& span : line) {
        const qsizetype end = position + codePointCount(span.text);
        auto range = [&](const char* type) {
            Json r = Json::object();
            r["start"] = position;
            r["end"] = end;
            r["type"] = type;
            return r;
        };
        // The marks are tested independently, so a span that is bold, italic and linked gets three
        // entries with the same range.
        if (span.marks.contains(ArticleMark::bold))
            formatting.push_back(range("bold"));
        if (span.marks.contains(ArticleMark::italic))
            formatting.push_back(range("italic"));
        // A link that isn't allowed loses only its range; its words stay in the text.
        if (span.link && articleLinkAllowed(*span.link)) {
            Json r = range("link");
            r["url"] = *span.link;
            formatting.push_back(std::move(r));
        }
        // Only noted here and reported after the loop, so that a line with several code spans
        // raises one issue.
        code = code || span.marks.contains(ArticleMark::code);
        position = end;
    }
    if (code)
        inlineCode(blockId);
    emitAlone([&] {
        Json block = npfTextBlock(subtype, text);
        if (!formatting.empty())
            block["formatting"] = std::move(formatting);
        return block;
    });
}

// The report of emitText without the body: the same lines read in place. Autolinking changes neither the text
// nor which pieces are inline code, so the report needs no autolinked copy, no split pieces and no joined line.
void NpfWriter::reportLines(const ArticleSpans& spans, const QString& blockId, bool breaksLines)
{
    NpfLineScan line;
    for (const ArticleSpan& span : spans) {
        const QStringView text = span.text;
        const bool code = span.marks.contains(ArticleMark::code);
        qsizetype start = 0;
        // With breaksLines false the loop is skipped and the whole span is added to the current
        // line. The scan carries over from span to span and is reset only at a line feed, so a
        // line made of several spans is measured as a whole.
        for (qsizetype end = breaksLines ? text.indexOf(u'\n') : -1; end >= 0; end = text.indexOf(u'\n', start)) {
            line.add(text.sliced(start, end - start), code);
            reportLine(std::exchange(line, {}), blockId);
            start = end + 1;
        }
        line.add(text.sliced(start), code);
    }
    reportLine(line, blockId);
}

// What emitLine reports of a line.
void NpfWriter::reportLine(const NpfLineScan& line, const QString& blockId)
{
    if (line.blank())
        return;
    // Long line comes first and excludes inline code, as in emitLine, where a line that is cut
    // returns before its marks are read.
    if (line.points() > npfBlockLimit)
        longLine(blockId);
    else if (line.code())
        inlineCode(blockId);
}

void NpfWriter::longLine(const QString& blockId)
{
    m_report.degraded(QStringLiteral("long_line"),
        QStringLiteral("%1 takes %2 characters per block; a long line is cut in pieces without its formatting")
            .arg(m_report.network())
            .arg(npfBlockLimit),
        blockId);
}

void NpfWriter::inlineCode(const QString& blockId)
{
    m_report.degraded(QStringLiteral("inline_code"), m_inlineCode, blockId);
}

} // namespace

// The lookup is a temporary that lives until run() returns, and the writer keeps no reference to
// it.
ArticleRender<Json> renderNpf(const ArticleDocument& article, const ArticleAssets& assets, const QString& network,
    const std::optional<QString>& title)
{
    NpfWriter writer(network, NpfWriter::Output::bodyAndReport);
    writer.run(article, ArticleAssetLookup(assets), title);
    return writer.result();
}

// Goes through the same run() as renderNpf, so a new kind of block or limit has to be handled in
// both modes of the writer for the two reports to agree.
ArticleRenderReport reportNpf(const ArticleDocument& article, const ArticleAssets& assets, const QString& network,
    const std::optional<QString>& title)
{
    NpfWriter writer(network, NpfWriter::Output::reportOnly);
    writer.run(article, ArticleAssetLookup(assets), title);
    return writer.report();
}

} // namespace pelmora
