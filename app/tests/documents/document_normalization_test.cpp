/*
 * Checks the clean-up of paragraph text and the rejoining of lines that were wrapped at a margin.
 * Each table pairs raw input with the exact string expected, so the rules for spaces, breaks and
 * hyphens can be read off its rows.
 */
#include "documents/document_normalization.h"

#include "utf16_text.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

using testing::u;

TEST(NormalizeParagraphTest, CleansEveryKindOfSpaceAndInvisibleCharacter)
{
    // Runs of spaces shrink to one, blank lines vanish and both ends are trimmed. The zero-width
    // joiner goes as well, so the joined emoji falls apart into its two characters.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        { u(u"e\uFB03cient \uFB05and \uFB06"), QStringLiteral("efficient stand st") },
        { u(u"\U0001F468\u200D\U0001F469 family\u00AD\u200B\u2060\uFEFF"), u(u"\U0001F468\U0001F469 family") },
        { u(u"  a\u00A0\u2003b \r\n\r\n  c  "), QStringLiteral("a b\nc") },
        { u(u" \t\r\n \u3000\r "), QString() },
        { u(u"one\rtwo\r\nthree\n\nfour"), QStringLiteral("one\ntwo\nthree\nfour") },
        { u(u"\u2028lead\u2029"), QStringLiteral("lead") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeParagraph(c.input), c.expected) << qPrintable(c.input);
    EXPECT_EQ(singleLine(QStringLiteral("a\n\nb")), QStringLiteral("a b"));
}

TEST(NormalizeParagraphTest, GivesTextWithoutLigaturesBackUnchanged)
{
    const QString text = QString::fromUtf8("plain words");
    // Copies of a QString share one buffer and constData does not detach it, so equal pointers
    // mean the very same text came back.
    EXPECT_EQ(expandLigatures(text).constData(), text.constData()) << "no copy is made";
}

TEST(JoinWrappedLinesTest, RejoinsWordsCutAtTheLineEnd)
{
    // A hyphen is dropped only between a letter and a lower-case letter: "12-" and "Known" keep it
    // and get a space. A soft hyphen joins even before a capital.
    const struct {
        QStringList lines;
        QString expected;
    } cases[] = {
        { { u"a hyphen-"_s, u"ated word"_s }, u"a hyphenated word"_s },
        { { u"a well-"_s, u"Known case"_s }, u"a well- Known case"_s },
        { { u(u"soft\u00AD"), u"Hyphen"_s }, u"softHyphen"_s },
        { { u"page 12-"_s, u"ending"_s }, u"page 12- ending"_s },
        { { u"-"_s, u"next"_s }, u"- next"_s },
        { { u"one"_s, u"  "_s, QString(), u"two  "_s }, u"one two"_s },
        { { u(u"hyphen\u2010"), u"ated"_s }, u"hyphenated"_s },
        { { QString(), u" "_s }, QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinWrappedLines(c.lines), c.expected) << qPrintable(c.lines.join(u'|'));
    EXPECT_FALSE(endsWithBrokenWord(QStringLiteral("-")));
}

} // namespace
} // namespace pelmora
