/*
 * Checks the switch's words and its model without any QML. The labels, tooltips and summaries come
 * from free functions; the model gets a composer, an account id and a network name before it is
 * asked to choose. An accepted choice is announced by a signal and stored by the composer as an
 * override of that account, while the model's own placement waits for setPlacement.
 */
#include "ui/compose/placement_switch.h"

#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace placement_switch_test {

TEST(PlacementSwitch, ThreeSegmentsInOrderWithTheNetworkInTheFeedTooltip)
{
    const QList<PlacementSegment> segments = placementSegments(QStringLiteral("Instagram"));
    ASSERT_EQ(segments.size(), 3);
    // The order is part of what is checked: position 0 is the post, 1 the story, 2 both.
    EXPECT_EQ(segments[0].value, PostPlacement::feed);
    EXPECT_EQ(segments[0].label, QStringLiteral("Post"));
    EXPECT_EQ(segments[0].tooltip, QStringLiteral("A regular Instagram post with your caption."));
    EXPECT_EQ(segments[1].label, QStringLiteral("Story"));
    EXPECT_TRUE(segments[1].tooltip.startsWith(QStringLiteral("A story: each photo or video becomes a frame")));
    EXPECT_EQ(segments[2].label, QStringLiteral("Post + Story"));
    EXPECT_TRUE(
        segments[2].tooltip.endsWith(QStringLiteral("gets your caption written on it too (Settings > Posting).")));

    // One sentence for each of the three placements. The QML tests of the switch and of the
    // preview card expect the same sentences, so a new wording has to be made there too.
    const std::pair<PostPlacement, QString> summaries[] = {
        { PostPlacement::feed, QStringLiteral("A regular post with your caption.") },
        { PostPlacement::story, QStringLiteral("A story only: 9:16, without a caption.") },
        { PostPlacement::feedAndStory,
            QStringLiteral("The post with your caption, and the same photos or videos as a story.") },
    };
    for (const auto& [placement, summary] : summaries)
        EXPECT_EQ(placementSummary(placement), summary);
}

TEST(PlacementSwitch, OnlyADifferentChoiceGoesToTheComposerAndTheShownPlacementStays)
{
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    PlacementSwitchModel model;
    model.setComposer(&composer);
    model.setAccountId(QStringLiteral("ig-1"));
    model.setNetworkName(QStringLiteral("Instagram"));
    EXPECT_EQ(model.switchKey(), QStringLiteral("placement-ig-1"));
    EXPECT_EQ(model.summaryKey(), QStringLiteral("placement-summary-ig-1"));
    QSignalSpy chosen(&model, &PlacementSwitchModel::chosen);

    // No placement was set on the model, so it stands on feed and this is a repeat of the current
    // choice.
    EXPECT_FALSE(model.choose(QStringLiteral("feed"))) << "the chosen segment again changes nothing";
    // A name that is no placement is refused in the same way: false, no signal and nothing stored.
    EXPECT_FALSE(model.choose(QStringLiteral("sideways")));
    EXPECT_EQ(chosen.size(), 0);
    EXPECT_FALSE(composer.state().overrides.contains(QStringLiteral("ig-1")));

    EXPECT_TRUE(model.choose(QStringLiteral("story")));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("story"));
    ASSERT_TRUE(composer.state().overrides.contains(QStringLiteral("ig-1")));
    // Exactly one update after three calls, so the two refused choices did not touch the settings
    // either.
    EXPECT_EQ(world.settingsUpdates, 1) << "remembered as the account's default";
    // The switch shows what it is given: the old summary until the card hands over the stored placement.
    EXPECT_EQ(model.summary(), QStringLiteral("A regular post with your caption."));
    model.setPlacement(QStringLiteral("story"));
    EXPECT_EQ(model.summary(), QStringLiteral("A story only: 9:16, without a caption."));
    // The flag `chosen` is worked out from the model's placement: after setPlacement it has moved
    // from the first segment to the second.
    const QVariantList segments = model.segments();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_FALSE(segments[0].toMap().value(QStringLiteral("chosen")).toBool());
    EXPECT_TRUE(segments[1].toMap().value(QStringLiteral("chosen")).toBool());
    EXPECT_EQ(segments[2].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("feedAndStory"));
}

} // namespace placement_switch_test
} // namespace pelmora
