#pragma once

#include <QFile>
#include <QList>
#include <QString>

namespace pelmora::testing {

/// One line of Unicode's GraphemeBreakTest.txt: the text and its cluster boundaries in UTF-16 offsets.
struct GraphemeBreakCase {
    QString text;
    QList<qsizetype> boundaries;
    QString line;
};

/// Every test line of the file installed by Debian's unicode-data; empty when the file cannot be read.
inline QList<GraphemeBreakCase> graphemeBreakCases()
{
    QList<GraphemeBreakCase> cases;
    QFile file(QStringLiteral(PELMORA_GRAPHEME_BREAK_TEST));
    if (!file.open(QIODevice::ReadOnly))
        return cases;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        GraphemeBreakCase c;
        c.line = line;
        c.boundaries.append(0);
        for (const QString& token : line.split(u' ', Qt::SkipEmptyParts)) {
            if (token == QStringLiteral("÷")) {
                if (!c.text.isEmpty())
                    c.boundaries.append(c.text.size());
            } else if (token != QStringLiteral("×")) {
                const char32_t cp = token.toUInt(nullptr, 16);
                c.text += QString::fromUcs4(&cp, 1);
            }
        }
        cases.append(c);
    }
    return cases;
}

} // namespace pelmora::testing
