#include "text/article_text.h"

#include "text/portable_text.h"
#include "text/white_space.h"

#include <QRegularExpression>

#include <algorithm>

namespace pelmora {
namespace {

struct BlockPatterns {
    QRegularExpression fence = jsPattern(QStringLiteral("^(`{3,}|~{3,})([^`{ws}]*)\\z"));
    QRegularExpression heading = jsPattern(QStringLiteral("^(#{1,6}) ([^{ws}]{dot}*)\\z"));
    QRegularExpression bullet = jsPattern(QStringLiteral("^([-*+]) ({dot}*)\\z"));
    QRegularExpression numbered = jsPattern(QStringLiteral("^([0-9]{1,9})\\. ({dot}*)\\z"));
    QRegularExpression quote = jsPattern(QStringLiteral("^> ?({dot}*)\\z"));
};

const BlockPatterns& blockPatterns()
{
    static const BlockPatterns shared;
    return shared;
}

QString markedText(const ArticleSpan& span)
{
    QString text = span.text;
    if (span.marks.count(ArticleMark::code))
        text = u'`' + text + u'`';
    if (span.marks.count(ArticleMark::italic))
        text = u'*' + text + u'*';
    if (span.marks.count(ArticleMark::bold))
        text = QStringLiteral("**") + text + QStringLiteral("**");
    return text;
}

QString plainInline(const ArticleSpans& spans)
{
    QString out;
    for (qsizetype i = 0; i < spans.size();) {
        if (!spans[i].link) {
            out += spans[i].text;
            ++i;
            continue;
        }
        const QString link = *spans[i].link;
        QString joined;
        while (i < spans.size() && spans[i].link == link)
            joined += spans[i++].text;
        out += (isBlank(joined) || joined == link) ? link : joined + QStringLiteral(" (") + link + u')';
    }
    return out;
}

std::optional<QString> composerBlock(const ArticleBlock& block)
{
    if (const auto* p = block.as<ArticleParagraph>())
        return composerInline(p->spans);
    if (const auto* h = block.as<ArticleHeading>())
        return QString(int(std::clamp<std::int64_t>(h->level, 1, 6)), u'#') + u' ' + composerInline(h->spans);
    if (const auto* q = block.as<ArticleQuote>()) {
        QStringList lines;
        for (const QString& line : composerInline(q->spans).split(u'\n'))
            lines.append(line.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line);
        if (q->citation && !isBlank(*q->citation))
            lines.append(QStringLiteral("> ") + trimmedText(*q->citation));
        return lines.join(u'\n');
    }
    if (const auto* l = block.as<ArticleList>()) {
        QStringList lines;
        for (qsizetype i = 0; i < l->items.size(); ++i) {
            const QString marker = l->ordered ? QString::number(l->start + i) + u'.' : l->marker;
            lines.append(marker + u' ' + composerInline(l->items[i]));
        }
        return lines.join(u'\n');
    }
    if (const auto* c = block.as<ArticleCode>()) {
        qsizetype longest = 0;
        for (qsizetype i = 0; i < c->code.size();) {
            qsizetype end = i;
            while (end < c->code.size() && c->code[end] == u'`')
                ++end;
            longest = std::max(longest, end - i);
            i = end > i ? end : i + 1;
        }
        const QString fence(std::max<qsizetype>(3, longest + 1), u'`');
        return fence + c->language.value_or(QString()) + u'\n' + c->code + u'\n' + fence;
    }
    if (block.as<ArticleDivider>())
        return QStringLiteral("---");
    if (const auto* e = block.as<ArticleEmbed>())
        return e->url;
    return std::nullopt;
}

std::optional<QString> plainBlock(const ArticleBlock& block)
{
    if (const auto* p = block.as<ArticleParagraph>())
        return plainInline(p->spans);
    if (const auto* h = block.as<ArticleHeading>())
        return plainInline(h->spans);
    if (const auto* q = block.as<ArticleQuote>()) {
        QString text = QChar(0x201C) + plainInline(q->spans) + QChar(0x201D);
        if (q->citation && !isBlank(*q->citation))
            text += u'\n' + trimmedText(*q->citation);
        return text;
    }
    if (const auto* l = block.as<ArticleList>()) {
        QStringList lines;
        for (qsizetype i = 0; i < l->items.size(); ++i) {
            const QString marker = l->ordered ? QString::number(l->start + i) + u'.' : QString(QChar(0x2022));
            lines.append(marker + u' ' + plainInline(l->items[i]));
        }
        return lines.join(u'\n');
    }
    if (const auto* c = block.as<ArticleCode>())
        return c->code;
    if (const auto* e = block.as<ArticleEmbed>())
        return e->url;
    return std::nullopt;
}

// The inline reading through the Markdown conversion: only the marks of the composer markup come back.
std::optional<ArticleSpans> readInline(const QString& text)
{
    if (text.isEmpty())
        return ArticleSpans {};
    const Json blocks = markdownToPortableText(text, QStringLiteral("x"));
    if (blocks.size() != 1)
        return std::nullopt;
    const Json& block = blocks[0];
    if (block.value("_type", "") != "block" || block.value("style", "") != "normal" || block.contains("listItem"))
        return std::nullopt;
    std::map<std::string, QString> links;
    for (const Json& def : block["markDefs"]) {
        if (def.is_object())
            links[def.value("_key", "")] = toQString(def.value("href", ""));
    }
    ArticleSpans spans;
    for (const Json& child : block["children"]) {
        ArticleSpan span;
        for (const Json& mark : child["marks"]) {
            const std::string name = mark.get<std::string>();
            if (name == "strong")
                span.marks.insert(ArticleMark::bold);
            else if (name == "em")
                span.marks.insert(ArticleMark::italic);
            else if (name == "code")
                span.marks.insert(ArticleMark::code);
            else if (const auto it = links.find(name); it != links.end())
                span.link = it->second;
            else
                return std::nullopt;
        }
        span.text = toQString(child.value("text", ""));
        if (!span.text.isEmpty())
            spans.append(span);
    }
    return spans;
}

std::optional<ArticleBlock> readBlock(const QString& id, const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    const BlockPatterns& p = blockPatterns();
    if (lines.size() >= 2) {
        const auto fence = p.fence.match(lines.front());
        if (fence.hasMatch() && lines.back() == fence.captured(1)) {
            ArticleCode code { id, lines.mid(1, lines.size() - 2).join(u'\n'), std::nullopt };
            if (!fence.captured(2).isEmpty())
                code.language = fence.captured(2);
            return ArticleBlock(code);
        }
    }
    if (lines.size() == 1 && text == u"---")
        return ArticleBlock(ArticleDivider { id });
    if (lines.size() == 1) {
        if (const auto heading = p.heading.match(text); heading.hasMatch()) {
            const auto spans = readInline(heading.captured(2));
            if (!spans)
                return std::nullopt;
            return ArticleBlock(ArticleHeading { id, *spans, heading.capturedLength(1) });
        }
    }
    const auto allMatch = [&](const QRegularExpression& re) {
        return std::all_of(lines.begin(), lines.end(), [&](const QString& line) { return re.match(line).hasMatch(); });
    };
    const auto items = [&](const QRegularExpression& re) -> std::optional<QList<ArticleSpans>> {
        QList<ArticleSpans> out;
        for (const QString& line : lines) {
            const auto spans = readInline(re.match(line).captured(2));
            if (!spans)
                return std::nullopt;
            out.append(*spans);
        }
        return out;
    };
    if (allMatch(p.bullet)) {
        const QChar marker = lines.front()[0];
        if (std::all_of(lines.begin(), lines.end(), [&](const QString& line) { return line[0] == marker; })) {
            const auto read = items(p.bullet);
            if (!read)
                return std::nullopt;
            return ArticleBlock(ArticleList { id, *read, false, 1, QString(marker) });
        }
    }
    if (allMatch(p.numbered) && p.numbered.match(lines.front()).captured(1) == u"1") {
        const auto read = items(p.numbered);
        if (!read)
            return std::nullopt;
        return ArticleBlock(ArticleList { id, *read, true, 1, QStringLiteral("-") });
    }
    if (allMatch(p.quote) && std::all_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("> ")) || line == u">";
        })) {
        QStringList inner;
        for (const QString& line : lines)
            inner.append(p.quote.match(line).captured(1));
        const auto spans = readInline(inner.join(u'\n'));
        if (!spans)
            return std::nullopt;
        return ArticleBlock(ArticleQuote { id, *spans, std::nullopt });
    }
    const auto spans = readInline(text);
    if (!spans)
        return std::nullopt;
    return ArticleBlock(ArticleParagraph { id, *spans });
}

ArticleBlock mediaBlock(const QString& id, const MediaAttachment& attachment)
{
    const ArticleMediaRef ref { attachment.id, std::nullopt, std::nullopt, std::nullopt };
    switch (attachment.kind()) {
    case MediaKind::video:
        return ArticleBlock(ArticleVideo { id, ref });
    case MediaKind::audio:
        return ArticleBlock(ArticleAudio { id, ref });
    default:
        return ArticleBlock(ArticleImage { id, ref });
    }
}

QString joinBlocks(const ArticleDocument& article, std::optional<QString> (*face)(const ArticleBlock&))
{
    QStringList out;
    for (const ArticleBlock& block : article.blocks) {
        const auto text = face(block);
        if (text && !text->isEmpty())
            out.append(*text);
    }
    return out.join(QStringLiteral("\n\n"));
}

} // namespace

QString composerInline(const ArticleSpans& spans)
{
    QString out;
    for (qsizetype i = 0; i < spans.size();) {
        if (!spans[i].link) {
            out += markedText(spans[i]);
            ++i;
            continue;
        }
        const QString link = *spans[i].link;
        QString label;
        while (i < spans.size() && spans[i].link == link)
            label += markedText(spans[i++]);
        out += label == link ? link : u'[' + label + QStringLiteral("](") + link + u')';
    }
    return out;
}

QString toPlainText(const ArticleDocument& article)
{
    return joinBlocks(article, plainBlock);
}

QString toComposerText(const ArticleDocument& article)
{
    return joinBlocks(article, composerBlock);
}

ArticlePlainPost toPlainPost(const ArticleDocument& article)
{
    QStringList texts;
    ParagraphMediaMap map;
    for (const ArticleBlock& block : article.blocks) {
        if (const auto markup = composerBlock(block); markup && !markup->isEmpty()) {
            texts.append(*markup);
            continue;
        }
        const QList<ArticleMediaRef> refs = block.mediaRefs();
        if (refs.isEmpty() || texts.isEmpty())
            continue;
        const int index = int(ParagraphMedia::split(texts.join(QStringLiteral("\n\n"))).size()) - 1;
        QStringList& ids = map[index];
        for (const ArticleMediaRef& ref : refs) {
            if (!ids.contains(ref.mediaId))
                ids.append(ref.mediaId);
        }
    }
    return { texts.join(QStringLiteral("\n\n")), article.mediaIds(), ParagraphMedia::normalized(map) };
}

const QList<std::optional<QString>>& ArticleComposerMemo::piecesOf(const ArticleDocument& article)
{
    const ArticleBlocks& blocks = article.blocks;
    if (blocks.size() == m_blocks.size() && blocks.constData() == m_blocks.constData())
        return m_pieces;
    // The blocks of the last article by id, for a block that moved (one added or removed shifts the rest).
    QHash<QString, qsizetype> earlier;
    const auto earlierIndex = [this, &earlier](const ArticleBlock& block, qsizetype at) -> qsizetype {
        if (at < m_blocks.size() && m_blocks[at].id() == block.id())
            return at;
        if (earlier.isEmpty()) {
            earlier.reserve(m_blocks.size());
            for (qsizetype i = 0; i < m_blocks.size(); ++i)
                earlier.insert(m_blocks[i].id(), i);
        }
        return earlier.value(block.id(), -1);
    };
    QList<std::optional<QString>> pieces;
    pieces.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const qsizetype before = earlierIndex(blocks[i], i);
        pieces.append(before >= 0 && m_blocks[before] == blocks[i] ? m_pieces[before] : composerBlock(blocks[i]));
    }
    m_blocks = blocks;
    m_pieces = std::move(pieces);
    m_textMade = false;
    return m_pieces;
}

QString ArticleComposerMemo::composerText(const ArticleDocument& article)
{
    const QList<std::optional<QString>>& pieces = piecesOf(article);
    if (!m_textMade) {
        QStringList out;
        out.reserve(pieces.size());
        for (const std::optional<QString>& piece : pieces) {
            if (piece && !piece->isEmpty())
                out.append(*piece);
        }
        m_text = out.join(QStringLiteral("\n\n"));
        m_textMade = true;
    }
    return m_text;
}

ArticlePlainPost ArticleComposerMemo::plainPost(const ArticleDocument& article)
{
    const QList<std::optional<QString>>& pieces = piecesOf(article);
    ParagraphMediaMap map;
    bool anyText = false;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (const std::optional<QString>& markup = pieces[i]; markup && !markup->isEmpty()) {
            anyText = true;
            continue;
        }
        const QList<ArticleMediaRef> refs = article.blocks[i].mediaRefs();
        if (refs.isEmpty() || !anyText)
            continue;
        // As toPlainPost counts it: the paragraphs of the text written so far.
        QStringList texts;
        for (qsizetype j = 0; j < i; ++j) {
            if (pieces[j] && !pieces[j]->isEmpty())
                texts.append(*pieces[j]);
        }
        const int index = int(ParagraphMedia::split(texts.join(QStringLiteral("\n\n"))).size()) - 1;
        QStringList& ids = map[index];
        for (const ArticleMediaRef& ref : refs) {
            if (!ids.contains(ref.mediaId))
                ids.append(ref.mediaId);
        }
    }
    return { composerText(article), article.mediaIds(), ParagraphMedia::normalized(map) };
}

ArticleDocument fromPlainText(
    const QString& composerText, bool withCover, const ParagraphMediaMap& paragraphMedia, const MediaList& media)
{
    MediaList own;
    QSet<QString> ownIds;
    for (const MediaAttachment& m : media) {
        if (!m.extras->generated) {
            own.append(m);
            ownIds.insert(m.id);
        }
    }
    const QStringList paragraphs = ParagraphMedia::split(composerText);
    const ParagraphMediaMap map = ParagraphMedia::normalized(paragraphMedia, ownIds, paragraphs.size());
    QSet<QString> placed;
    for (const auto& [index, ids] : map) {
        for (const QString& id : ids)
            placed.insert(id);
    }
    ArticleDocument document;
    QSet<QString> used;
    for (const MediaAttachment& m : own) {
        if (withCover && m.isImage() && !placed.contains(m.id)) {
            document.cover = ArticleMediaRef { m.id, std::nullopt, std::nullopt, std::nullopt };
            used.insert(m.id);
            break;
        }
    }
    int mediaBlocks = 0;
    const auto appendMedia = [&](const MediaAttachment& m) {
        used.insert(m.id);
        document.blocks.append(mediaBlock(QStringLiteral("m") + QString::number(mediaBlocks++), m));
    };
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const QString id = QStringLiteral("b") + QString::number(i);
        const auto block = readBlock(id, paragraphs[i]);
        if (block && composerBlock(*block) == paragraphs[i])
            document.blocks.append(*block);
        else
            document.blocks.append(ArticleBlock(ArticleParagraph::plain(id, paragraphs[i])));
        if (const auto it = map.find(int(i)); it != map.end()) {
            for (const QString& mediaId : it->second) {
                const auto found
                    = std::find_if(own.begin(), own.end(), [&](const MediaAttachment& m) { return m.id == mediaId; });
                if (found != own.end() && !used.contains(found->id))
                    appendMedia(*found);
            }
        }
    }
    for (const MediaAttachment& m : own) {
        if (!used.contains(m.id))
            appendMedia(m);
    }
    return document;
}

ArticleSpans articleInlineFromMarkup(const QString& markup)
{
    if (markup.isEmpty())
        return {};
    const QString trimmed = trimmedText(markup);
    if (trimmed.isEmpty())
        return { ArticleSpan { markup, {}, std::nullopt } };
    const qsizetype at = markup.indexOf(trimmed);
    const QString leading = markup.left(at);
    const QString trailing = markup.mid(at + trimmed.size());
    ArticleSpans spans;
    const auto read = readInline(trimmed);
    ArticleSpans middle = (read && composerInline(*read) == trimmed)
        ? *read
        : ArticleSpans { ArticleSpan { trimmed, {}, std::nullopt } };
    if (!leading.isEmpty())
        spans.append(ArticleSpan { leading, {}, std::nullopt });
    spans.append(middle);
    if (!trailing.isEmpty())
        spans.append(ArticleSpan { trailing, {}, std::nullopt });
    return spans;
}

} // namespace pelmora
