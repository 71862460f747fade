#include "adapters/blogs_b/blogs_common.h"

#include "adapters/blog_common.h"

#include <QChar>

namespace pelmora::blogs_b {

std::optional<QString> blogStr(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    QString text = toQString(value->get_ref<const std::string&>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<qint64> blogInt(const Json* value)
{
    return pelmora::blogInt(value);
}

QList<Json> blogList(const Json* value)
{
    return pelmora::blogList(value);
}

Json blogMap(const Json* value)
{
    if (!value || !value->is_object())
        return Json::object();
    return *value;
}

QStringList blogStrings(const Json* value)
{
    QStringList out;
    if (value && value->is_string()) {
        for (const QString& piece : toQString(value->get_ref<const std::string&>()).split(u',')) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                out.append(trimmed);
        }
        return out;
    }
    for (const Json& item : blogList(value))
        if (const std::optional<QString> text = blogStr(&item))
            out.append(*text);
    return out;
}

QString blogFileName(const MediaAttachment& attachment)
{
    if (attachment.fileName && !attachment.fileName->isEmpty())
        return *attachment.fileName;
    QString extension = attachment.mimeType.mid(attachment.mimeType.lastIndexOf(u'/') + 1);
    if (extension == u"jpeg")
        extension = QStringLiteral("jpg");
    else if (extension == u"quicktime")
        extension = QStringLiteral("mov");
    return attachment.id + u'.' + extension;
}

namespace {

// The escape a double-quoted YAML scalar writes for a character it cannot hold as it is, none for one it can.
// PyYAML (YAML 1.1) reads U+0085, U+2028 and U+2029 as line breaks and refuses a stream holding DEL, the C1
// controls or U+FFFE/U+FFFF; js-yaml reads the same escapes.
std::optional<QString> yamlEscape(char16_t unit)
{
    switch (unit) {
    case u'\0':
        return QStringLiteral("\\0");
    case u'\a':
        return QStringLiteral("\\a");
    case u'\b':
        return QStringLiteral("\\b");
    case u'\t':
        return QStringLiteral("\\t");
    case u'\v':
        return QStringLiteral("\\v");
    case u'\f':
        return QStringLiteral("\\f");
    case u'\r':
        return QStringLiteral("\\r");
    case 0x1b:
        return QStringLiteral("\\e");
    default:
        break;
    }
    if (unit < 0x20 || (unit >= 0x7f && unit <= 0x9f))
        return QStringLiteral("\\x") + QString::number(int(unit), 16).rightJustified(2, u'0').toUpper();
    if (unit == 0x2028 || unit == 0x2029 || unit == 0xfffe || unit == 0xffff)
        return QStringLiteral("\\u") + QString::number(int(unit), 16).toUpper();
    return std::nullopt;
}

} // namespace

QString yamlQuote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit == u'\\')
            out += QStringLiteral("\\\\");
        else if (unit == u'"')
            out += QStringLiteral("\\\"");
        else if (unit == u'\n')
            out += u' ';
        else if (const std::optional<QString> escape = yamlEscape(unit))
            out += *escape;
        else
            out += character;
    }
    out += u'"';
    return out;
}

QString appendMarkdownImages(
    const QString& body, const QStringList& addresses, const QList<std::optional<QString>>& alts)
{
    if (addresses.isEmpty())
        return body;
    QStringList lines;
    lines.reserve(addresses.size());
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        QString alt = i < alts.size() ? alts.at(i).value_or(QString()) : QString();
        for (QChar& character : alt)
            if (character == u'[' || character == u']' || character == u'\r' || character == u'\n')
                character = u' ';
        lines.append(QStringLiteral("![") + alt.trimmed() + QStringLiteral("](") + addresses.at(i) + u')');
    }
    QString trimmed = body;
    qsizetype end = trimmed.size();
    while (end > 0 && trimmed.at(end - 1).isSpace())
        --end;
    trimmed.truncate(end);
    const QString images = lines.join(QStringLiteral("\n\n"));
    return trimmed.isEmpty() ? images : trimmed + QStringLiteral("\n\n") + images;
}

} // namespace pelmora::blogs_b
