#include "adapters/html_entities.h"

#include <QRegularExpression>
#include <QStringView>

#include <optional>

namespace pelmora {

QString decodeHtmlEntities(const QString& text, QChar nbsp)
{
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]{2,8});"));
    QString out;
    qsizetype from = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const QString name = m.captured(1);
        std::optional<char32_t> code;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            const uint value = QStringView(name).mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                code = value;
        } else if (name == u"amp") {
            code = U'&';
        } else if (name == u"lt") {
            code = U'<';
        } else if (name == u"gt") {
            code = U'>';
        } else if (name == u"quot") {
            code = U'"';
        } else if (name == u"apos") {
            code = U'\'';
        } else if (name == u"nbsp") {
            code = nbsp.unicode();
        }
        if (code)
            out += QString::fromUcs4(&*code, 1);
        else
            out += m.captured(0);
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace pelmora
