/*
 * Writes and reads form text, one name or value at a time, through UTF-8 bytes, so that characters
 * outside ASCII survive the trip.
 */
#include "util/form_encoding.h"

#include <QByteArray>

namespace pelmora {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

QString decodeComponent(QStringView part)
{
    QByteArray bytes = part.toUtf8();
    // Before the percent decoding: "a%2Bb+c" must read as "a+b c", and the other order would turn
    // the escaped plus into a blank too.
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace

QString percentEncodeComponent(const QString& text, bool blankAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out.append(c);
        } else if (c == ' ' && blankAsPlus) {
            out.append('+');
        } else {
            // Unsigned, because a negative char would give a negative index into hex.
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0x0F]);
        }
    }
    return QString::fromLatin1(out);
}

QString encodeForm(const TextPairs& fields)
{
    QString out;
    for (const auto& [name, value] : fields) {
        // Each pair adds at least "=", so out is empty only before the first pair.
        if (!out.isEmpty())
            out += u'&';
        out += percentEncodeComponent(name, true) + u'=' + percentEncodeComponent(value, true);
    }
    return out;
}

TextPairs decodeForm(const QString& text)
{
    TextPairs pairs;
    for (const QStringView segment : QStringView(text).split(u'&')) {
        if (segment.isEmpty())
            continue;
        // Only the first "=" divides: "a=b=c" is "a" with the value "b=c".
        const qsizetype eq = segment.indexOf(u'=');
        if (eq < 0)
            pairs.append({ decodeComponent(segment), QString() });
        else
            pairs.append({ decodeComponent(segment.left(eq)), decodeComponent(segment.mid(eq + 1)) });
    }
    return pairs;
}

} // namespace pelmora
