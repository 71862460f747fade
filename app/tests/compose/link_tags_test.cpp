/*
 * Runs four link and tag helpers over tables of input and expected output: cleaning up a typed
 * address, taking its host, shortening it to a label and merging typed words into a tag list. The
 * helpers take and return plain values, so the tests need no fixture and share no state. Each
 * table loop attaches its input to the failure message, which tells a maintainer which row broke.
 */
#include "ui/compose/link_tags.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelmora {
namespace link_tags_test {

TEST(NormalizedLink, AcceptsWebAddressesAndRefusesTheRest)
{
    struct Case {
        const char* typed;
        // An empty optional means the text is refused, while an optional holding an empty string
        // means that blank input is accepted as no link.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "", QString() },
        { "   ", QString() },
        { "example.com", QStringLiteral("https://example.com") },
        { "  example.com/article?id=3#top  ", QStringLiteral("https://example.com/article?id=3#top") },
        { "HTTPS://Example.COM/Path", QStringLiteral("https://example.com/Path") },
        { "Http://blog.example.org", QStringLiteral("http://blog.example.org") },
        { "example.com/a b", QStringLiteral("https://example.com/a%20b") },
        { "word", std::nullopt },
        { "word/with/path", std::nullopt },
        { "localhost:8080", std::nullopt },
        { "ftp://files.example.com/x", std::nullopt },
        { "https://exa mple.com", std::nullopt },
        { "https://", std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<QString> got = normalizedLink(QString::fromUtf8(c.typed));
        // Acceptance is compared first, so a row that is wrongly refused or accepted fails here,
        // and the values are read only when both exist.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.typed;
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.typed;
        }
    }
}

TEST(NormalizedLink, TheHostOfANormalisedLink)
{
    EXPECT_EQ(linkHost(*normalizedLink(QStringLiteral("WWW.Example.com/a"))), QStringLiteral("www.example.com"));
    EXPECT_EQ(linkHost(QString()), QString());
}

TEST(PrettyLink, HostAndAShortPathOnly)
{
    struct Case {
        QString link;
        QString expected;
    };
    const QString path30 = QStringLiteral("/abcdefghijklmnopqrstuvwxyz123"); // 30 characters
    ASSERT_EQ(path30.size(), 30);
    // A path of exactly 24 units, a slash and the letters a to w, stays whole; the 30-unit path is
    // cut to its first 24 and gets the ellipsis. Text that is no web link comes back unchanged.
    const Case cases[] = {
        { QStringLiteral("https://example.com/a"), QStringLiteral("example.com/a") },
        { QStringLiteral("https://example.com/"), QStringLiteral("example.com") },
        { QStringLiteral("https://example.com"), QStringLiteral("example.com") },
        { QStringLiteral("https://example.com") + path30,
            QStringLiteral("example.com") + path30.left(24) + QStringLiteral("…") },
        { QStringLiteral("https://example.com/abcdefghijklmnopqrstuvw"),
            QStringLiteral("example.com/abcdefghijklmnopqrstuvw") },
        { QStringLiteral("https://example.com/page?utm=1#part"), QStringLiteral("example.com/page") },
        { QStringLiteral("https://example.com/?q=1"), QStringLiteral("example.com") },
        { QStringLiteral("https://www.example.com/x1"), QStringLiteral("example.com/x1") },
        { QStringLiteral("https://www.www.example.com"), QStringLiteral("www.example.com") },
        { QStringLiteral("not a link"), QStringLiteral("not a link") },
        { QStringLiteral("mailto:someone"), QStringLiteral("mailto:someone") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(prettyLink(c.link), c.expected) << c.link.toStdString();
}

TEST(PrettyLink, TheCutNeverSplitsACharacter)
{
    // 23 letters and an emoji (two code units) cross the 24-unit cut.
    const QString link = QStringLiteral("https://example.com/abcdefghijklmnopqrstuv") + QString::fromUtf8("😀")
        + QStringLiteral("tail");
    // The slash and 22 letters fill 23 units, so the emoji takes units 24 and 25. A plain cut at
    // 24 would keep half of its surrogate pair, so the label ends after "v".
    const QString label = prettyLink(link);
    EXPECT_EQ(label, QStringLiteral("example.com/abcdefghijklmnopqrstuv…"));
}

TEST(CommitTags, SplitsStripsAndSkipsRepeats)
{
    struct Case {
        QStringList current;
        QString typed;
        QStringList expected;
    };
    // Commas and white space, including the no-break and ideographic spaces, separate tags.
    // Repeats are found without regard to case, also for é and É, and the spelling that came first
    // is kept.
    const Case cases[] = {
        { {}, QStringLiteral("#Word, word, other"), { QStringLiteral("Word"), QStringLiteral("other") } },
        { {}, QStringLiteral("###word "), { QStringLiteral("word") } },
        { { QStringLiteral("Art") }, QStringLiteral("art ART #aRt"), { QStringLiteral("Art") } },
        { { QStringLiteral("one") }, QStringLiteral("two,,three\t\nfour"),
            { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four") } },
        { {}, QStringLiteral("# , ## ,"), {} },
        { {}, QString::fromUtf8("caf\u00e9\u00a0Caf\u00c9\u3000tea"),
            { QString::fromUtf8("caf\u00e9"), QStringLiteral("tea") } },
        { { QStringLiteral("kept") }, QString(), { QStringLiteral("kept") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(commitTags(c.current, c.typed), c.expected) << c.typed.toStdString();
}

} // namespace link_tags_test
} // namespace pelmora
