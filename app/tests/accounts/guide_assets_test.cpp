// The guides shipped in the application's resources: one per registered network plus the topic guides,
// each parsing into sections, and every link between them landing on a guide and a section that exist.
#include "ui/accounts/guide_links.h"
#include "ui/accounts/guide_parsing.h"
#include "ui/accounts/guide_sheet.h"

#include "adapters/builtin_adapters.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

QStringList shippedGuides()
{
    return QDir(QStringLiteral(":/packages/pelmora_app/assets/docs"))
        .entryList({ QStringLiteral("*.md") }, QDir::Files, QDir::Name);
}

TEST(GuideAssets, EveryRegisteredNetworkHasASetupGuideThatLeadsWithSteps)
{
    const auto registry = builtinRegistry();
    ASSERT_FALSE(registry->descriptors().isEmpty());
    for (const PlatformDescriptor& descriptor : registry->descriptors()) {
        SCOPED_TRACE(descriptor.id.toStdString());
        const GuideSheetFacts facts = guideSheetFacts(descriptor.id, {}, registry.get());
        ASSERT_TRUE(facts.networkGuide);
        const std::optional<QString> text = loadGuideAsset(facts.file);
        ASSERT_TRUE(text.has_value());
        const QList<GuideSection> sections = guideBodySections(*text, facts.bodyTitle);
        // The title line repeats the sheet's title and is not shown twice.
        ASSERT_FALSE(sections.isEmpty());
        EXPECT_FALSE(sections.first().body.startsWith(QStringLiteral("# ")));
        const bool leadsWithSteps = std::any_of(sections.cbegin(), sections.cend(),
            [](const GuideSection& s) { return s.open && s.title && isGuideProcedureHeading(*s.title); });
        EXPECT_TRUE(leadsWithSteps);
    }
}

TEST(GuideAssets, TheTopicGuidesAreShipped)
{
    const QStringList guides = shippedGuides();
    for (const char* topic : { "sign-in-lifetimes.md", "media-hosts.md", "sync.md", "backup.md", "platforms.md",
             "text-cards.md", "articles.md", "audio.md" }) {
        SCOPED_TRACE(topic);
        EXPECT_TRUE(guides.contains(QString::fromLatin1(topic)));
        const std::optional<QString> text = loadGuideAsset(QString::fromLatin1(topic));
        ASSERT_TRUE(text.has_value());
        EXPECT_FALSE(text->trimmed().isEmpty());
    }
}

TEST(GuideAssets, EveryLinkBetweenGuidesLandsOnAGuideAndASection)
{
    static const QRegularExpression linkTarget(QStringLiteral(R"(\]\(([^)\s]+)\))"));
    const QStringList guides = shippedGuides();
    ASSERT_FALSE(guides.isEmpty());
    int checked = 0;
    for (const QString& guide : guides) {
        const QString text = loadGuideAsset(guide).value_or(QString());
        for (const QRegularExpressionMatch& match : linkTarget.globalMatch(text)) {
            const QString target = match.captured(1);
            SCOPED_TRACE(QString(guide + QStringLiteral(" -> ") + target).toStdString());
            const std::optional<QString> asset = guideAssetForLink(target);
            const std::optional<QString> anchor = guideAnchorForLink(target);
            if (!asset && !target.startsWith(u'#')) {
                EXPECT_TRUE(
                    target.startsWith(QStringLiteral("https://")) || target.startsWith(QStringLiteral("mailto:")));
                continue;
            }
            const QString file = asset.value_or(guide);
            ASSERT_TRUE(guides.contains(file));
            if (anchor) {
                const QList<GuideSection> sections = parseGuide(loadGuideAsset(file).value_or(QString()));
                EXPECT_GE(guideSectionOfAnchor(sections, *anchor), 0);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(GuideAssets, ReadingIsLimitedToPlainFileNamesInTheGuideFolder)
{
    for (const char* name : { "../qt/qml/Pelmora/Accounts/qmldir", "/etc/passwd", "", "nowhere.md", ".md/../x" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(loadGuideAsset(QString::fromLatin1(name)).has_value());
    }
    // A second read gives the same text (it is kept after the first).
    EXPECT_EQ(loadGuideAsset(QStringLiteral("sync.md")), loadGuideAsset(QStringLiteral("sync.md")));
}

} // namespace
} // namespace pelmora
