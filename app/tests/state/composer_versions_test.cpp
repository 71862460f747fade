/*
 * Checks the rewrites that fit one text to a network: applyTransform by exact input and output,
 * usefulTransforms by the list it offers, and styleFor and versionTransformLabel by their wording
 * and numbers. A small descriptor built here supplies the id, text limit and thread support that
 * the tests vary. Results are compared whole, so blank lines, spaces and the order of the offered
 * rewrites all count.
 */
#include "state/composer/version_transforms.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace composer_versions_test {

// A limit left out stays nullopt, which means no text limit, not a limit of zero.
PlatformDescriptor network(const QString& id, std::optional<int> limit = std::nullopt, bool threads = false)
{
    PlatformDescriptor d;
    d.id = id;
    d.name = id;
    d.text.limit = limit;
    d.text.supportsThreads = threads;
    return d;
}

struct TransformCase {
    const char* name;
    // linkInBio puts its line where the link's paragraph ends, ahead of a trailing tag block, and
    // leaves a text without a link as it was.
    VersionTransform transform;
    QString text;
    QString expected;
};

// Tags that differ only in case count as one and the first spelling is kept: #Cats and #cats end
// as the single #Cats, while both words stay in the sentence without their hash. The style of x
// keeps two tags, so #a #b #c #d becomes #a #b.
TEST(VersionTransforms, EachTransform)
{
    // The limit of 20 matters to fit alone: the airy rows expect more than 100 characters back on
    // the same network.
    const auto x = network(QStringLiteral("x"), 20);
    // Each copy has 45 characters with its closing space, so three of them make a paragraph of
    // 135, long enough for airy to split. The next copy starts with a capital, which turns the
    // full stop before it into a sentence end.
    const QString tail = QStringLiteral("Cats are great and so are dogs, said nobody. ");
    // Two airy rows sit on either side of the boundary: 50 + 2 + 48 is 100 characters and stays
    // whole, while 50 + 2 + 49 is 101 and the space after the full stop becomes a blank line. Fit
    // cuts between words: "This text is" and the ellipsis take 13 of the 20 characters allowed.
    const QList<TransformCase> cases = {
        { "a label and its link vanish", VersionTransform::noLink, QStringLiteral("Read more: https://example.com/a"),
            QString() },
        { "link in bio for a bare label and link", VersionTransform::linkInBio,
            QStringLiteral("Read more: https://example.com/a"), QStringLiteral("\n\nLink in bio.") },
        { "a full stop after a link stays", VersionTransform::noLink,
            QStringLiteral("See https://example.com/a . Then more"), QStringLiteral("See. Then more") },
        { "trailing tags survive link removal", VersionTransform::linkInBio,
            QStringLiteral("New post! Details: https://example.com/x\n\n#news #today"),
            QStringLiteral("New post!\n\nLink in bio.\n\n#news #today") },
        { "no link: link in bio leaves the text", VersionTransform::linkInBio, QStringLiteral("Just words #tag"),
            QStringLiteral("Just words #tag") },
        { "inline tags move to the end, first form wins", VersionTransform::hashtagsToEnd,
            QStringLiteral("I love #Cats and my #cats love me"),
            QStringLiteral("I love Cats and my cats love me\n\n#Cats") },
        { "a trailing tag line joins the inline tags", VersionTransform::hashtagsToEnd,
            QStringLiteral("About #art\n#photo #Art\n#life"), QStringLiteral("About art\n\n#art #photo #life") },
        { "fewer hashtags keeps the network's number", VersionTransform::fewerHashtags,
            QStringLiteral("Words\n\n#a #b #c #d"), QStringLiteral("Words\n\n#a #b") },
        { "no hashtags of a tag-only version", VersionTransform::noHashtags, QStringLiteral("#a #b\n#c"), QString() },
        { "hashes after a word, a hash or a slash are no tags", VersionTransform::noHashtags,
            QStringLiteral("C# and a##b and x/#y and #ok"), QStringLiteral("C# and a##b and x/#y and ok") },
        { "fit cuts to the limit", VersionTransform::fit, QStringLiteral("This text is longer than twenty"),
            QStringLiteral("This text is\u2026") },
        { "fit leaves a text that fits", VersionTransform::fit, QStringLiteral("Short"), QStringLiteral("Short") },
        { "a paragraph of exactly 100 stays whole", VersionTransform::airy,
            QString(50, u'a') + QStringLiteral(". ") + QString(48, u'B'),
            QString(50, u'a') + QStringLiteral(". ") + QString(48, u'B') },
        { "a paragraph of 101 is split at sentence ends", VersionTransform::airy,
            QString(50, u'a') + QStringLiteral(". ") + QString(49, u'B') + QStringLiteral("\n\nnext"),
            QString(50, u'a') + QStringLiteral(".\n\n") + QString(49, u'B') + QStringLiteral("\n\nnext") },
        { "a sentence end needs a capital, number, quote or bracket", VersionTransform::airy, tail + tail + tail,
            QStringLiteral(
                "Cats are great and so are dogs, said nobody.\n\nCats are great and so are dogs, said nobody.\n\n"
                "Cats are great and so are dogs, said nobody.") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyTransform(c.transform, c.text, x), c.expected) << c.name;
}

TEST(VersionTransforms, FitIsOfferedOnlyWithoutThreadsAndOverTheLimit)
{
    const QString longText = QStringLiteral("This text is longer than twenty");
    EXPECT_TRUE(usefulTransforms(longText, network(QStringLiteral("x"), 20)).contains(VersionTransform::fit));
    // Same text of 31 characters and same limit of 20; thread support alone takes the offer away.
    EXPECT_FALSE(usefulTransforms(longText, network(QStringLiteral("x"), 20, true)).contains(VersionTransform::fit));
    EXPECT_FALSE(
        usefulTransforms(QStringLiteral("short"), network(QStringLiteral("x"), 20)).contains(VersionTransform::fit));

    // No limit is given, so fit is missing from the list. At 36 characters the text is also too
    // short for airy to change.
    const auto offered
        = usefulTransforms(QStringLiteral("Hello #world see https://example.com"), network(QStringLiteral("mastodon")));
    EXPECT_EQ(offered,
        (QList<VersionTransform> { VersionTransform::hashtagsToEnd, VersionTransform::fewerHashtags,
            VersionTransform::noHashtags, VersionTransform::linkInBio, VersionTransform::noLink }));
}

TEST(VersionTransforms, StylesAndLabels)
{
    EXPECT_EQ(styleFor(QStringLiteral("threads")).hashtags, 1);
    EXPECT_EQ(styleFor(QStringLiteral("misskey")).hashtags, 5);
    // Compares the two hints with each other, so the wording may change as long as both networks
    // go on sharing it.
    EXPECT_EQ(styleFor(QStringLiteral("ghost")).hint, styleFor(QStringLiteral("substack")).hint);
    // An unknown id gets a general hint instead of an empty one.
    EXPECT_EQ(styleFor(QStringLiteral("unknown")).hint, QStringLiteral("Write it the way people there talk."));
    EXPECT_EQ(versionTransformLabel(VersionTransform::linkInBio), QStringLiteral("\"Link in bio\""));
}

} // namespace composer_versions_test
} // namespace pelmora
