#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace pelmora::testing {

/// Post-like texts for the X counting rule: Latin, CJK, emoji with ZWJ, flags, keycaps, skin tones,
/// combining marks and links with a scheme. The same seed gives the same corpus.
inline QStringList xCorpus(int size, quint32 seed)
{
    static const QStringList pieces = { QStringLiteral("hello"), QStringLiteral("world"),
        QStringLiteral("Morning light over the harbour"), QStringLiteral("café"), QStringLiteral("e\u0301"),
        QStringLiteral("naïve"), QStringLiteral("Ελληνικά"), QStringLiteral("Привет"), QStringLiteral("東京タワー"),
        QStringLiteral("한국어"), QStringLiteral("中文字"), QStringLiteral("\U0001F44B"), QStringLiteral("\U0001F600"),
        QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
        QStringLiteral("\U0001F469\U0001F3FD\u200D\U0001F4BB"), QStringLiteral("\U0001F1EF\U0001F1F5"),
        QStringLiteral("\U0001F1FA\U0001F1F8"), QStringLiteral("1\uFE0F\u20E3"), QStringLiteral("#\uFE0F\u20E3"),
        QStringLiteral("\U0001F44D\U0001F3FB"), QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308"),
        QStringLiteral("https://example.com"), QStringLiteral("https://example.com/path?q=1"),
        QStringLiteral("http://news.example.org/2026/12/16/a-long-article-title-that-goes-on"),
        QStringLiteral("https://t.co/abc"), QStringLiteral(","), QStringLiteral("."), QStringLiteral("!"),
        QStringLiteral("\u2014"), QStringLiteral("\u201Cquoted\u201D"), QStringLiteral("#tag"),
        QStringLiteral("@someone"), QStringLiteral("1234"), QStringLiteral("\u00A0") };
    QRandomGenerator random(seed);
    QStringList corpus;
    corpus.reserve(size);
    for (int i = 0; i < size; ++i) {
        QString text;
        const int n = 1 + int(random.bounded(40));
        bool afterLink = false;
        for (int j = 0; j < n; ++j) {
            const QString& piece = pieces[random.bounded(pieces.size())];
            const bool link = piece.startsWith(QStringLiteral("http"));
            // pieces run together at times, but a link stands apart from its neighbours as people write it
            if (j > 0) {
                const int gap = int(random.bounded(8));
                text += gap == 0                     ? QStringLiteral("\n")
                    : (gap < 4 || link || afterLink) ? QStringLiteral(" ")
                                                     : QString();
            }
            text += piece;
            afterLink = link;
        }
        corpus.append(text);
    }
    return corpus;
}

} // namespace pelmora::testing
