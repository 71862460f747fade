#include "media/emoji_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace pelmora {
namespace {

// Unicode's own list of every emoji, from Debian's unicode-data, judged on Noto Color Emoji.
QStringList fullyQualifiedEmoji()
{
    QFile file(QStringLiteral("/usr/share/unicode/emoji/emoji-test.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression entry(QStringLiteral("^([0-9A-F ]+);\\s*fully-qualified"));
    QStringList out;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const auto match = entry.match(QString::fromUtf8(raw));
        if (!match.hasMatch())
            continue;
        QList<char32_t> points;
        for (const auto& hex : match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            points.append(hex.toUInt(nullptr, 16));
        out.append(QString::fromUcs4(points.constData(), points.size()));
    }
    return out;
}

TEST(EmojiDrawing, NotoDrawsUnicodesListWhole)
{
    const QStringList all = fullyQualifiedEmoji();
    ASSERT_GT(all.size(), 3000) << "emoji-test.txt from unicode-data";
    QMap<EmojiDraw, QStringList> classes;
    for (const auto& cluster : all)
        classes[EmojiSupport::classify(cluster)].append(cluster);
    EXPECT_TRUE(classes.value(EmojiDraw::missing).isEmpty())
        << classes.value(EmojiDraw::missing).mid(0, 10).join(u' ').toStdString();
    // This toolkit shapes a sequence whose first character has a text form asked to show as emoji (❤️‍🔥,
    // 🏌️‍♀️, keycaps) as its pieces: those, and only those, are drawn in parts.
    QStringList unexpected;
    for (const auto& cluster : classes.value(EmojiDraw::parts)) {
        if (!cluster.contains(QChar(0xFE0F)))
            unexpected.append(cluster);
    }
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.mid(0, 20).join(u' ').toStdString();
    EXPECT_GT(classes.value(EmojiDraw::whole).size(), all.size() * 9 / 10);
}

TEST(EmojiDrawing, WhatNoFontDrawsIsMissingAndLettersArePieces)
{
    EXPECT_EQ(EmojiSupport::classify(QString::fromUcs4(U"\U0001FFFD", 1)), EmojiDraw::missing);
    EXPECT_EQ(EmojiSupport::classify(QStringLiteral("😀")), EmojiDraw::whole);
    EXPECT_EQ(EmojiSupport::classify(QStringLiteral("🇺🇸")), EmojiDraw::whole);
}

TEST(EmojiDrawing, MissingClustersLeaveTheTextOnceKnown)
{
    const QString nothing = QString::fromUcs4(U"\U0001FFFD", 1);
    const QString text = QStringLiteral("a😀") + nothing + QStringLiteral("b");
    EXPECT_EQ(EmojiSupport::probe(QStringLiteral("😀")), EmojiDraw::whole);
    EXPECT_EQ(EmojiSupport::probe(nothing), EmojiDraw::missing);
    EXPECT_EQ(EmojiSupport::known(nothing), EmojiDraw::missing);
    // U+1FFFD is no emoji, so the text keeps it: only emoji clusters are ever left out.
    EXPECT_EQ(EmojiSupport::withoutMissing(text), text);
    const QString unknownEmoji = QStringLiteral("🫨");
    EmojiSupport::remember(unknownEmoji, EmojiDraw::missing);
    EXPECT_EQ(
        EmojiSupport::withoutMissing(QStringLiteral("x") + unknownEmoji + QStringLiteral("y")), QStringLiteral("xy"));
}

} // namespace
} // namespace pelmora
