#include "util/shared_text.h"

#include <QString>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Texts read apart (as two records of a file are) come back equal; a short one as one shared copy, a
// long one as it was given.
TEST(SharedText, GivesRepeatedShortTextsOneCopy)
{
    const auto readApart = [](const char* text) { return QString::fromUtf8(QByteArray(text)); };
    const QString first = sharedText(readApart("mastodon-acct-1"));
    const QString second = sharedText(readApart("mastodon-acct-1"));
    EXPECT_EQ(second, QStringLiteral("mastodon-acct-1"));
    EXPECT_EQ(first.constData(), second.constData());

    const QString other = sharedText(readApart("bluesky-acct-1"));
    EXPECT_EQ(other, QStringLiteral("bluesky-acct-1"));
    EXPECT_NE(other.constData(), first.constData());

    const QString longText(65, u'x');
    const QString given = longText;
    const QString kept = sharedText(QString(longText.constData(), longText.size()));
    EXPECT_EQ(kept, given);
    EXPECT_NE(sharedText(QString(longText.constData(), longText.size())).constData(), kept.constData());
    EXPECT_TRUE(sharedText(QString()).isEmpty());
}

} // namespace
} // namespace pelmora
