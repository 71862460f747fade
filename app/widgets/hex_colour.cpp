#include "hex_colour.h"

namespace pelmora {

QString hexColor(std::int64_t argb)
{
    return QStringLiteral("#")
        + QStringLiteral("%1").arg(static_cast<qulonglong>(argb) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<std::uint32_t> parseHexColor(const QString& text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() != 3 && digits.size() != 6)
        return std::nullopt;
    for (const QChar c : digits) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return std::nullopt;
    }
    if (digits.size() == 3) {
        QString wide;
        for (const QChar c : digits)
            wide += QString(2, c);
        digits = wide;
    }
    bool ok = false;
    const uint rgb = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return 0xFF000000u | rgb;
}

} // namespace pelmora
