/*
 * Expands the two placeholders of a pattern into PCRE2 character sets and compiles the result.
 */
#include "text/white_space.h"

namespace pelmora {

QRegularExpression jsPattern(QString source)
{
    static const QString space = QStringLiteral("\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}"
                                                "\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
    source.replace(QStringLiteral("{ws}"), space);
    // Brings its own brackets, so it must stand outside a class.
    source.replace(QStringLiteral("{dot}"), QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]"));
    return QRegularExpression(source);
}

} // namespace pelmora
