#pragma once

// A reader of Telegram's HTML parse mode as the Bot API documents it ("Formatting options", HTML style):
// the supported tags, only &lt; &gt; &amp; &quot; and numeric entities, and the nesting rules for entities
// (bold, italic, underline, strikethrough and spoiler may contain and be inside anything but pre and code;
// blockquotes do not nest; no other entities contain each other). It turns a message into the plain text
// and the entities the Bot API would make of it, or says why Telegram would refuse it.

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

namespace pelmora::testing {

struct TelegramEntity {
    QString type;
    qsizetype offset = 0;
    qsizetype length = 0;
    /// The link of a text_link, the language of a pre.
    QString extra {};

    friend bool operator==(const TelegramEntity&, const TelegramEntity&) = default;
};

struct TelegramParsed {
    QString text;
    QList<TelegramEntity> entities;
    /// Why the Bot API would refuse the message ("can't parse entities"); empty when it would not.
    QString refusal;
};

inline TelegramParsed parseTelegramHtml(const QString& html)
{
    struct Open {
        QString tag;
        QString type;
        qsizetype offset;
        QString extra;
        int order;
    };
    TelegramParsed out;
    QList<Open> open;
    QList<std::pair<int, TelegramEntity>> closed;
    int opened = 0;
    const auto refuse = [&out](const QString& why) {
        out.refusal = why;
        return out;
    };
    const auto typeOf = [](const QString& tag) -> QString {
        if (tag == u"b" || tag == u"strong")
            return QStringLiteral("bold");
        if (tag == u"i" || tag == u"em")
            return QStringLiteral("italic");
        if (tag == u"u" || tag == u"ins")
            return QStringLiteral("underline");
        if (tag == u"s" || tag == u"strike" || tag == u"del")
            return QStringLiteral("strikethrough");
        if (tag == u"tg-spoiler")
            return QStringLiteral("spoiler");
        if (tag == u"a")
            return QStringLiteral("text_link");
        if (tag == u"code")
            return QStringLiteral("code");
        if (tag == u"pre")
            return QStringLiteral("pre");
        if (tag == u"blockquote")
            return QStringLiteral("blockquote");
        return {};
    };
    const auto styling = [](const QString& type) {
        return type == u"bold" || type == u"italic" || type == u"underline" || type == u"strikethrough"
            || type == u"spoiler";
    };
    static const QRegularExpression tagPattern(QStringLiteral("\\A<(/?)([a-z-]+)((?: [a-z-]+=\"[^\"]*\")*)>"));
    static const QRegularExpression attributePattern(QStringLiteral(" ([a-z-]+)=\"([^\"]*)\""));
    static const QRegularExpression entityPattern(QStringLiteral("\\A&(lt|gt|amp|quot|#[0-9]+|#x[0-9a-fA-F]+);"));
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const QRegularExpressionMatch tag = tagPattern.match(QStringView(html).mid(i));
            if (!tag.hasMatch())
                return refuse(QStringLiteral("unsupported start tag at ") + QString::number(i));
            const QString name = tag.captured(2);
            const QString type = typeOf(name);
            if (type.isEmpty())
                return refuse(QStringLiteral("unsupported tag ") + name);
            if (tag.captured(1).isEmpty()) {
                QString extra;
                for (const QRegularExpressionMatch& a : attributePattern.globalMatch(tag.captured(3))) {
                    if (name == u"a" && a.captured(1) == u"href")
                        extra = a.captured(2);
                    else if (name == u"code" && a.captured(1) == u"class" && a.captured(2).startsWith(u"language-"))
                        extra = a.captured(2).mid(9);
                    else
                        return refuse(QStringLiteral("unsupported attribute ") + a.captured(1));
                }
                for (const Open& outer : open) {
                    if (outer.type == u"code" || outer.type == u"pre") {
                        // The one allowed nesting: <pre><code class="language-…"> right at the start of a pre.
                        if (!(outer.type == u"pre" && type == u"code" && outer.offset == out.text.size()
                                && &outer == &open.last()))
                            return refuse(name + QStringLiteral(" inside ") + outer.tag);
                    } else if (!styling(type) && !styling(outer.type)) {
                        return refuse(name + QStringLiteral(" inside ") + outer.tag);
                    }
                }
                open.append(Open { name, type, out.text.size(), extra, opened++ });
            } else {
                if (open.isEmpty() || open.last().tag != name)
                    return refuse(QStringLiteral("unmatched end tag ") + name);
                const Open o = open.takeLast();
                if (o.type == u"code" && !open.isEmpty() && open.last().type == u"pre") {
                    // The code element names the language of its pre.
                    open.last().extra = o.extra;
                } else if (out.text.size() > o.offset) {
                    closed.append(
                        { o.order, TelegramEntity { o.type, o.offset, out.text.size() - o.offset, o.extra } });
                }
            }
            i += tag.capturedLength(0);
        } else if (c == u'&') {
            const QRegularExpressionMatch entity = entityPattern.match(QStringView(html).mid(i));
            if (!entity.hasMatch())
                return refuse(QStringLiteral("unsupported entity at ") + QString::number(i));
            const QString name = entity.captured(1);
            if (name == u"lt")
                out.text += u'<';
            else if (name == u"gt")
                out.text += u'>';
            else if (name == u"amp")
                out.text += u'&';
            else if (name == u"quot")
                out.text += u'"';
            else
                out.text += QChar(name.startsWith(u"#x") ? name.mid(2).toInt(nullptr, 16) : name.mid(1).toInt());
            i += entity.capturedLength(0);
        } else if (c == u'>') {
            return refuse(QStringLiteral("a bare > at ") + QString::number(i));
        } else {
            out.text += c;
            ++i;
        }
    }
    if (!open.isEmpty())
        return refuse(QStringLiteral("unclosed ") + open.last().tag);
    // The Bot API lists entities by offset, the outer one first.
    std::sort(closed.begin(), closed.end(), [](const auto& a, const auto& b) {
        if (a.second.offset != b.second.offset)
            return a.second.offset < b.second.offset;
        if (a.second.length != b.second.length)
            return a.second.length > b.second.length;
        return a.first < b.first;
    });
    for (const auto& entity : closed)
        out.entities.append(entity.second);
    return out;
}

} // namespace pelmora::testing
