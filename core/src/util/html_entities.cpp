/*
 * Decodes character references in a single pass: the text between matches is copied, and each
 * match is replaced by its character or copied as it stands. What a replacement yields is not
 * scanned again.
 */
#include "util/html_entities.h"

#include <QRegularExpression>
#include <QStringView>

#include <optional>
#include <utility>

namespace pelmora {
namespace {

// The named references pages write in their text, besides "&nbsp;".
constexpr std::pair<const char16_t*, char32_t> namedReferences[] {
    { u"amp", U'&' },
    { u"lt", U'<' },
    { u"gt", U'>' },
    { u"quot", U'"' },
    { u"apos", U'\'' },
    { u"ndash", U'\u2013' },
    { u"mdash", U'\u2014' },
    { u"hellip", U'\u2026' },
    { u"middot", U'\u00B7' },
    { u"bull", U'\u2022' },
    { u"laquo", U'\u00AB' },
    { u"raquo", U'\u00BB' },
    { u"copy", U'\u00A9' },
};

} // namespace

QString decodeHtmlEntities(const QString& text, QChar nbsp)
{
    // The digit limits keep every number within a uint, and the semicolon is required, so "&amp"
    // without one is left alone.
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
            // Skips "#" or "#x": "&#x27;" gives "27" in base 16, which is 39, the apostrophe.
            const uint value = QStringView(name).mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // Zero, surrogates and numbers past U+10FFFF leave code unset.
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                code = value;
        } else if (name == u"nbsp") {
            code = nbsp.unicode();
        } else {
            // Names match by exact case, so "&AMP;" stays as written.
            for (const auto& [named, value] : namedReferences)
                if (name == QStringView(named))
                    code = value;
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
