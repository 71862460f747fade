// The guides read in the words of the device they show on: a desktop window never speaks of a phone.
#include "ui/accounts/guide_parsing.h"
#include "ui/accounts/guide_sheet.h"

#include "model/platform_tier.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(GuideForDevice, KeepsTheDevicesOwnSpansAndLeavesOutTheOthers)
{
    struct Case {
        const char* markdown;
        const char* phone;
        const char* desktop;
    };
    const QList<Case> cases = {
        { "Post it.<span class=\"phone\"> Tap Share.</span><span class=\"desktop\"> Click Share.</span> Done.",
            "Post it. Tap Share. Done.", "Post it. Click Share. Done." },
        { "<span class=\"desktop\">Only here.</span>", "", "Only here." },
        { "No spans <b>at all</b>.", "No spans <b>at all</b>.", "No spans <b>at all</b>." },
        { "1. A<span class=\"phone\"> b</span>\n2. C<span class=\"phone\"> d</span>", "1. A b\n2. C d", "1. A\n2. C" },
        { "<span class=\"tablet\">kept</span>", "<span class=\"tablet\">kept</span>",
            "<span class=\"tablet\">kept</span>" },
    };
    for (const Case& c : cases) {
        const QString markdown = QString::fromUtf8(c.markdown);
        EXPECT_EQ(guideForDevice(markdown, HandoffDevice::phone), QString::fromUtf8(c.phone)) << c.markdown;
        EXPECT_EQ(guideForDevice(markdown, HandoffDevice::desktop), QString::fromUtf8(c.desktop)) << c.markdown;
    }
}

TEST(GuideForDevice, NoShippedGuideSpeaksOfAPhoneOnTheDesktop)
{
    if (currentHandoffDevice() != HandoffDevice::desktop)
        GTEST_SKIP() << "a phone build speaks of phones";
    // The hand-off tier's own name stays what it is.
    const QString tierName = tierLabel(PlatformTier::handoff);
    static const QRegularExpression phoneWords(
        QStringLiteral("\\b(phones?|iphone|android|ios|mobile|share sheet|taps?|tapped|tapping|long-press|swipe)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QStringList guides = QDir(QStringLiteral(":/packages/pelmora_app/assets/docs"))
                                   .entryList({ QStringLiteral("*.md") }, QDir::Files, QDir::Name);
    ASSERT_FALSE(guides.isEmpty());
    for (const QString& guide : guides) {
        const QString text = loadGuideAsset(guide).value_or(QString()).replace(tierName, QString());
        for (const QString& line : text.split(u'\n')) {
            const auto match = phoneWords.match(line);
            EXPECT_FALSE(match.hasMatch()) << guide.toStdString() << ": " << line.toStdString();
        }
    }
}

} // namespace
} // namespace pelmora
