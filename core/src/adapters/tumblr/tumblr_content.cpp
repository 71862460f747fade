#include "adapters/tumblr/tumblr_content.h"

#include "text/url_detector.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace pelmora {

namespace {

bool isCutSpace(uint c)
{
    return c == 0x20 || c == 0x09 || c == 0x00A0 || c == 0x3000;
}

QString fromCodePoints(const QList<uint>& points, qsizetype from, qsizetype to)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + from), to - from);
}

/// The code points of `text` before the UTF-16 offset `at`.
qsizetype codePointsBefore(const QString& text, qsizetype at)
{
    return QStringView(text).left(at).toUcs4().size();
}

QString trimmedEnd(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

QString trimmedExtra(const PostVariant& variant, std::string_view key)
{
    return variant.extraAs<QString>(key).value_or(QString()).trimmed();
}

QStringList linesOf(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\n|\\r"));
    return text.split(breaks);
}

} // namespace

namespace TumblrApi {

std::optional<QString> tagsField(const QStringList& tags)
{
    static const QRegularExpression runs(QStringLiteral("\\s+"));
    QStringList kept;
    for (QString tag : tags) {
        tag.replace(u',', u' ');
        qsizetype hashes = 0;
        while (hashes < tag.size() && tag[hashes] == u'#')
            ++hashes;
        tag.remove(0, hashes);
        tag.replace(runs, QStringLiteral(" "));
        tag = tag.trimmed();
        if (tag.isEmpty() || kept.contains(tag, Qt::CaseInsensitive))
            continue;
        kept << tag;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(u',');
}

int countLinks(const QString& text)
{
    return static_cast<int>(UrlDetector::find(text).size());
}

int countTextBlocks(const QString& text)
{
    int count = 0;
    for (const QString& line : linesOf(text)) {
        const QString kept = trimmedEnd(line);
        if (!kept.trimmed().isEmpty())
            count += static_cast<int>(splitCodePoints(kept).size());
    }
    return count;
}

QStringList splitCodePoints(const QString& line)
{
    const QList<uint> points = line.toUcs4();
    const qsizetype n = points.size();
    if (n <= textBlockLimit)
        return line.isEmpty() ? QStringList {} : QStringList { line };
    QStringList pieces;
    qsizetype i = 0;
    while (n - i > textBlockLimit) {
        qsizetype cut = i + textBlockLimit;
        for (qsizetype j = i + textBlockLimit; j > i + textBlockLimit / 2; --j) {
            if (isCutSpace(points[j])) {
                cut = j;
                break;
            }
        }
        qsizetype end = cut;
        while (end > i && isCutSpace(points[end - 1]))
            --end;
        const QString piece = trimmedEnd(fromCodePoints(points, i, end));
        if (!piece.isEmpty())
            pieces << piece;
        i = cut;
        while (i < n && isCutSpace(points[i]))
            ++i;
    }
    if (i < n) {
        const QString rest = fromCodePoints(points, i, n);
        if (!rest.isEmpty())
            pieces << rest;
    }
    return pieces;
}

Json textBlock(const QString& text, const std::optional<QString>& subtype, LinkBudget* budget)
{
    Json block = Json::object();
    block["type"] = "text";
    if (subtype)
        block["subtype"] = toStd(*subtype);
    block["text"] = toStd(text);
    Json formatting = Json::array();
    if (budget) {
        for (const UrlMatch& url : UrlDetector::find(text)) {
            if (budget->remaining < 1)
                break;
            --budget->remaining;
            formatting.push_back(Json { { "start", codePointsBefore(text, url.start) },
                { "end", codePointsBefore(text, url.end) }, { "type", "link" }, { "url", toStd(url.normalized()) } });
        }
    }
    if (!formatting.empty())
        block["formatting"] = formatting;
    return block;
}

QList<Json> textBlocks(const QString& text, const std::optional<QString>& subtype, LinkBudget* budget)
{
    LinkBudget own;
    LinkBudget* shared = budget ? budget : &own;
    QList<Json> blocks;
    for (const QString& line : linesOf(text)) {
        const QString kept = trimmedEnd(line);
        if (kept.trimmed().isEmpty())
            continue;
        for (const QString& piece : splitCodePoints(kept))
            blocks << textBlock(piece, subtype, shared);
    }
    return blocks;
}

Json chatBlock(const QString& line)
{
    const QString text = line.trimmed();
    Json block = textBlock(text, QStringLiteral("chat"));
    static const QRegularExpression speaker(QStringLiteral("^[^:\\n]{1,40}:"));
    if (const auto m = speaker.match(text); m.hasMatch())
        block["formatting"] = Json::array(
            { Json { { "start", 0 }, { "end", QStringView(m.captured(0)).toUcs4().size() }, { "type", "bold" } } });
    return block;
}

Json linkBlock(const QString& url, const std::optional<QString>& title, const std::optional<QString>& description)
{
    Json block = Json { { "type", "link" }, { "url", toStd(url) } };
    if (title && !title->isEmpty())
        block["title"] = toStd(*title);
    if (description && !description->isEmpty())
        block["description"] = toStd(*description);
    return block;
}

Json audioBlock(const QString& url)
{
    return Json { { "type", "audio" }, { "url", toStd(url) } };
}

Json mediaObject(const MediaAttachment& media, const QString& identifier)
{
    Json object = Json { { "type", toStd(media.mimeType) }, { "identifier", toStd(identifier) } };
    if (media.width)
        object["width"] = *media.width;
    if (media.height)
        object["height"] = *media.height;
    return object;
}

Json imageBlock(const MediaAttachment& media, const QString& identifier)
{
    Json block = Json { { "type", "image" }, { "media", Json::array({ mediaObject(media, identifier) }) } };
    if (const QString alt = media.altText.value_or(QString()).trimmed(); !alt.isEmpty())
        block["alt_text"] = toStd(alt);
    return block;
}

Json videoBlock(const MediaAttachment& media, const QString& identifier)
{
    return Json { { "type", "video" }, { "media", mediaObject(media, identifier) } };
}

} // namespace TumblrApi

namespace TumblrContent {

QString bodyText(const PostVariant& variant)
{
    return variant.threadParts.size() >= 2 ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
}

std::optional<QString> link(const PostVariant& variant)
{
    const QString l = variant.link.value_or(QString()).trimmed();
    if (l.isEmpty())
        return std::nullopt;
    return l;
}

std::optional<QString> postType(const PostVariant& variant)
{
    const QString type = trimmedExtra(variant, "tumblrPostType").toLower();
    if (type == u"quote" || type == u"chat" || type == u"audio")
        return type;
    return std::nullopt;
}

std::optional<QString> quoteSource(const PostVariant& variant)
{
    const auto option = variant.extraAs<QString>("tumblrQuoteSource");
    const QString source = (option ? *option : variant.title.value_or(QString())).trimmed();
    if (source.isEmpty())
        return std::nullopt;
    return source;
}

std::optional<QString> audioUrl(const PostVariant& variant)
{
    if (auto l = link(variant))
        return l;
    const auto found = UrlDetector::find(bodyText(variant));
    if (found.isEmpty())
        return std::nullopt;
    return found.first().normalized();
}

std::optional<QString> sourceUrl(const PostVariant& variant)
{
    if (const auto option = variant.extraAs<QString>("tumblrSourceUrl")) {
        const QString source = option->trimmed();
        if (source.isEmpty())
            return std::nullopt;
        return source;
    }
    return link(variant);
}

bool textHasLink(const QString& text, const QString& l)
{
    if (text.contains(l))
        return true;
    const QString parsed = QUrl(l).toString();
    const auto found = UrlDetector::find(text);
    return std::any_of(found.cbegin(), found.cend(),
        [&](const UrlMatch& m) { return m.text == l || m.normalized() == parsed || m.normalized() == l; });
}

QString withoutUrl(const QString& text, const QString& url)
{
    QString out = text;
    for (const UrlMatch& m : UrlDetector::find(text))
        if (m.normalized() == url)
            out.replace(m.text, QString());
    out.replace(url, QString());
    static const QRegularExpression blanksBeforeBreak(QStringLiteral("[ \\t]+\\n"));
    static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
    out.replace(blanksBeforeBreak, QStringLiteral("\n"));
    out.replace(manyBreaks, QStringLiteral("\n\n"));
    return out.trimmed();
}

QList<Json> buildContent(const PostVariant& variant, const QList<Json>& mediaBlocks)
{
    LinkBudget budget;
    const QString body = bodyText(variant);
    const QString title = variant.title.value_or(QString()).trimmed();
    const auto l = link(variant);
    const auto type = postType(variant);
    const bool linkMissing = l && !textHasLink(body, *l);
    const QString heading = QStringLiteral("heading1");
    QList<Json> blocks;

    if (type == u"quote") {
        blocks << mediaBlocks;
        blocks << TumblrApi::textBlocks(body, QStringLiteral("quote"), &budget);
        if (const auto source = quoteSource(variant))
            blocks << TumblrApi::textBlock(QStringLiteral("— ") + *source, std::nullopt, &budget);
        if (linkMissing)
            blocks << TumblrApi::linkBlock(*l);
        return blocks;
    }
    if (type == u"chat") {
        if (!title.isEmpty())
            blocks << TumblrApi::textBlock(title, heading, &budget);
        for (const QString& line : linesOf(body))
            if (!line.trimmed().isEmpty())
                blocks << TumblrApi::chatBlock(line);
        blocks << mediaBlocks;
        if (linkMissing)
            blocks << TumblrApi::linkBlock(*l);
        return blocks;
    }
    if (type == u"audio") {
        if (!title.isEmpty())
            blocks << TumblrApi::textBlock(title, heading, &budget);
        const auto audio = audioUrl(variant);
        if (audio)
            blocks << TumblrApi::audioBlock(*audio);
        blocks << mediaBlocks;
        blocks << TumblrApi::textBlocks(audio ? withoutUrl(body, *audio) : body, std::nullopt, &budget);
        return blocks;
    }

    if (!title.isEmpty())
        blocks << TumblrApi::textBlock(title, heading, &budget);
    if (variant.hasParagraphMedia() && mediaBlocks.size() == variant.media.size()) {
        for (const ParagraphSection& section : variant.paragraphSections()) {
            if (!section.text.isEmpty())
                blocks << TumblrApi::textBlocks(section.text, std::nullopt, &budget);
            for (const MediaAttachment& m : section.media) {
                const auto at = std::find_if(variant.media.cbegin(), variant.media.cend(),
                    [&m](const MediaAttachment& item) { return item.id == m.id; });
                if (at != variant.media.cend())
                    blocks << mediaBlocks[at - variant.media.cbegin()];
            }
        }
    } else {
        blocks << mediaBlocks;
        blocks << TumblrApi::textBlocks(body, std::nullopt, &budget);
    }
    if (linkMissing)
        blocks << TumblrApi::linkBlock(
            *l, trimmedExtra(variant, "linkTitle"), trimmedExtra(variant, "linkDescription"));
    return blocks;
}

} // namespace TumblrContent

} // namespace pelmora
