#include "adapters/chat/chat_format.h"

#include "text/network_text_transforms.h"
#include "text/white_space.h"

#include <QRegularExpression>
#include <QStringList>

namespace pelmora {

namespace {

// Markers of text set aside during the conversion: a kept kaomoji (U+0001 index U+0002) and a finished
// piece of HTML (U+0000 index U+0000). Input never carries them: they are removed first.
constexpr QChar kaomojiOpen = QChar(0x01);
constexpr QChar kaomojiClose = QChar(0x02);
constexpr QChar pieceMark = QChar(0x00);

const QRegularExpression& fencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("```([A-Za-z0-9_+-]*)\\n?([\\s\\S]*?)```"));
    return pattern;
}

const QRegularExpression& inlineCodePattern()
{
    static const QRegularExpression pattern(QStringLiteral("`([^`\\n]+)`"));
    return pattern;
}

const QRegularExpression& markdownLinkPattern()
{
    static const QRegularExpression pattern = jsPattern(QStringLiteral("\\[([^\\]\\n]+)\\]\\((https?://[^{ws})]+)\\)"));
    return pattern;
}

const QRegularExpression& bareUrlPattern()
{
    static const QRegularExpression pattern = jsPattern(QStringLiteral("https?://[^{ws}<>\"]+"));
    return pattern;
}

const QRegularExpression& boldPattern()
{
    static const QRegularExpression pattern
        = jsPattern(QStringLiteral("\\*\\*(?=[^{ws}])([^\\n]*?[^{ws}])\\*\\*|__(?=[^{ws}])([^\\n]*?[^{ws}])__"));
    return pattern;
}

const QRegularExpression& strikePattern()
{
    static const QRegularExpression pattern = jsPattern(QStringLiteral("~~(?=[^{ws}])([^\\n]*?[^{ws}])~~"));
    return pattern;
}

// Not inside a word: no word character or marker right before the opening one or right after the closing one.
const QRegularExpression& italicStarPattern()
{
    static const QRegularExpression pattern
        = jsPattern(QStringLiteral("(?<![A-Za-z0-9_*])\\*(?=[^{ws}*])([^\\n*]*?[^{ws}*])\\*(?![A-Za-z0-9_*])"));
    return pattern;
}

const QRegularExpression& italicUnderscorePattern()
{
    static const QRegularExpression pattern
        = jsPattern(QStringLiteral("(?<![A-Za-z0-9_])_(?=[^{ws}_])([^\\n_]*?[^{ws}_])_(?![A-Za-z0-9_])"));
    return pattern;
}

const QRegularExpression& piecePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\x{0}([0-9]+)\\x{0}"));
    return pattern;
}

const QRegularExpression& kaomojiPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\x{1}([0-9]+)\\x{2}"));
    return pattern;
}

/// Every match of `pattern` in `text` replaced by what `replacement` makes of it, left to right.
template<typename Replacement>
QString replaceEach(const QString& text, const QRegularExpression& pattern, Replacement replacement)
{
    QString out;
    qsizetype last = 0;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) {
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += replacement(match);
        last = match.capturedEnd();
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

/// One conversion; it remembers whether anything was rendered.
class Conversion {
public:
    explicit Conversion(bool brLineBreaks)
        : m_brLineBreaks(brLineBreaks)
    { }

    std::optional<QString> run(const QString& text)
    {
        QString out;
        qsizetype last = 0;
        for (const QRegularExpressionMatch& match : fencePattern().globalMatch(text)) {
            out += inlinePiece(text.mid(last, match.capturedStart() - last));
            QString code = match.captured(2);
            if (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            const QString language = match.captured(1);
            out += language.isEmpty()
                ? QStringLiteral("<pre><code>")
                : QStringLiteral("<pre><code class=\"language-") + language + QStringLiteral("\">");
            out += chatEscapeHtml(code) + QStringLiteral("</code></pre>");
            m_rendered = true;
            last = match.capturedEnd();
        }
        out += inlinePiece(text.mid(last));
        if (!m_rendered)
            return std::nullopt;
        return out;
    }

private:
    QString inlinePiece(const QString& piece)
    {
        if (piece.isEmpty())
            return {};
        QString out;
        qsizetype last = 0;
        for (const QRegularExpressionMatch& match : inlineCodePattern().globalMatch(piece)) {
            out += emphasis(piece.mid(last, match.capturedStart() - last));
            out += QStringLiteral("<code>") + chatEscapeHtml(match.captured(1)) + QStringLiteral("</code>");
            m_rendered = true;
            last = match.capturedEnd();
        }
        out += emphasis(piece.mid(last));
        return out;
    }

    QString emphasis(const QString& piece)
    {
        if (piece.isEmpty())
            return {};
        QStringList stored;
        const auto store = [&stored](const QString& html) -> QString {
            stored.append(html);
            return pieceMark + QString::number(stored.size() - 1) + pieceMark;
        };
        QString text = replaceEach(piece, markdownLinkPattern(), [&](const QRegularExpressionMatch& match) -> QString {
            m_rendered = true;
            return store(QStringLiteral("<a href=\"") + chatEscapeHtml(match.captured(2)) + QStringLiteral("\">")
                + chatEscapeHtml(match.captured(1)) + QStringLiteral("</a>"));
        });
        // Addresses are set aside so that their underscores and asterisks stay out of the emphasis rules.
        text = replaceEach(text, bareUrlPattern(),
            [&](const QRegularExpressionMatch& match) -> QString { return store(chatEscapeHtml(match.captured(0))); });
        text = chatEscapeHtml(text);
        text = wrapEach(text, boldPattern(), u"b", true);
        text = wrapEach(text, strikePattern(), u"s");
        text = wrapEach(text, italicStarPattern(), u"i");
        text = wrapEach(text, italicUnderscorePattern(), u"i");
        text = quotes(text);
        return replaceEach(text, piecePattern(), [&stored](const QRegularExpressionMatch& match) -> QString {
            const qsizetype index = match.captured(1).toLongLong();
            return index < stored.size() ? stored.at(index) : QString();
        });
    }

    /// Each match as "<tag>" + its group + "</tag>"; with `eitherGroup`, the second group where the first is unset.
    QString wrapEach(const QString& text, const QRegularExpression& pattern, QStringView tag, bool eitherGroup = false)
    {
        return replaceEach(text, pattern, [&](const QRegularExpressionMatch& match) -> QString {
            m_rendered = true;
            const QString inner = eitherGroup && match.capturedStart(1) < 0 ? match.captured(2) : match.captured(1);
            return QLatin1Char('<') + tag + QLatin1Char('>') + inner + QStringLiteral("</") + tag + QLatin1Char('>');
        });
    }

    QString quotes(const QString& text)
    {
        const QString separator = m_brLineBreaks ? QStringLiteral("<br>") : QStringLiteral("\n");
        QStringList lines;
        QStringList pending;
        const auto flush = [&] {
            if (pending.isEmpty())
                return;
            lines.append(QStringLiteral("<blockquote>") + pending.join(separator) + QStringLiteral("</blockquote>"));
            pending.clear();
            m_rendered = true;
        };
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("&gt; ")) || line == QStringLiteral("&gt;")) {
                pending.append(line.mid(5));
            } else {
                flush();
                lines.append(line);
            }
        }
        flush();
        QString out;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            out += lines.at(i);
            const bool last = i + 1 == lines.size();
            if (!last && !(m_brLineBreaks && lines.at(i).endsWith(QStringLiteral("</blockquote>"))))
                out += separator;
        }
        return out;
    }

    bool m_brLineBreaks = false;
    bool m_rendered = false;
};

} // namespace

QString chatEscapeHtml(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return out;
}

std::optional<QString> chatMarkdownToHtml(const QString& input, bool brLineBreaks)
{
    // The conversion's own markers cannot come from the person's text.
    QString text = input;
    text.remove(pieceMark);
    text.remove(kaomojiOpen);
    text.remove(kaomojiClose);

    QStringList kaomoji;
    const QList<TextSpan> spans = NetworkTextTransforms::kaomojiSpans(text);
    if (!spans.isEmpty()) {
        QString rebuilt;
        qsizetype last = 0;
        for (const TextSpan& span : spans) {
            rebuilt += QStringView(text).mid(last, span.start - last);
            rebuilt += kaomojiOpen + QString::number(kaomoji.size()) + kaomojiClose;
            kaomoji.append(text.mid(span.start, span.end - span.start));
            last = span.end;
        }
        rebuilt += QStringView(text).mid(last);
        text = rebuilt;
    }

    std::optional<QString> html = Conversion(brLineBreaks).run(text);
    if (!html || kaomoji.isEmpty())
        return html;
    return replaceEach(*html, kaomojiPattern(), [&kaomoji](const QRegularExpressionMatch& match) -> QString {
        const qsizetype index = match.captured(1).toLongLong();
        return index < kaomoji.size() ? chatEscapeHtml(kaomoji.at(index)) : QString();
    });
}

} // namespace pelmora
