/*
 * Checks rules that take values and return values: the wording of a held-copies error, the times a
 * post gets when it is rescheduled, and the mention setting filled into Discord targets. Posts,
 * targets and accounts are built by the fakes and handed straight to the functions, without
 * services or a store. The tests share no state, so their order does not matter.
 */
#include "state/actions/post_action_rules.h"

#include "state_fakes.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace post_actions_rules_test {

struct HeldCase {
    QStringList names;
    QString text;
};

TEST(HeldCopiesException, TheSentenceAgreesWithTheNumberOfSites)
{
    // Starts after the verb and stops before the last two words, since "holds" or "hold" and "that
    // site" or "those sites" are the parts that change with the number of names.
    const QString tail = QStringLiteral(
        " a scheduled copy that PELMORA could not remove (timed out). Try again when you are online, or delete it on ");
    for (const auto& c : {
             HeldCase { { QStringLiteral("Mastodon") },
                 QStringLiteral("Mastodon still holds") + tail + QStringLiteral("that site.") },
             HeldCase { { QStringLiteral("Mastodon"), QStringLiteral("Bluesky") },
                 QStringLiteral("Mastodon, Bluesky still hold") + tail + QStringLiteral("those sites.") },
             HeldCase { { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") },
                 QStringLiteral("A, B, C still hold") + tail + QStringLiteral("those sites.") },
         }) {
        const HeldCopiesException error(c.names, QStringLiteral("timed out"));
        EXPECT_EQ(error.message(), c.text);
        EXPECT_EQ(error.networkNames(), c.names);
        EXPECT_EQ(error.reason(), QStringLiteral("timed out"));
    }
}

TEST(RescheduledPost, OnlyTheOwnTimesOfTargetsStillToGoOutMove)
{
    const DateTime at = DateTime::utc(2026, 6, 1, 12);
    const DateTime now = DateTime::utc(2026, 6, 1, 9);
    Post post = *testing::makePost(QStringLiteral("p"), PostStatus::scheduled,
        { testing::makeTarget(QStringLiteral("a"), TargetStatus::published),
            testing::makeTarget(QStringLiteral("b"), TargetStatus::pending),
            testing::makeTarget(QStringLiteral("c"), TargetStatus::pending) },
        at);
    // 11:00 still lies after `now` at 09:00, so it is the published status, not a passed time,
    // that must keep this target from moving.
    post.targets[0].overrides.edit().scheduledAt = at.subtract(std::chrono::hours(1));
    post.targets[1].overrides.edit().scheduledAt = at.add(std::chrono::hours(1));
    // The post moves from 12:00 to 15:00. Target b therefore goes from 13:00 to 16:00, while c has
    // no time of its own and must not gain one.
    const Post moved = rescheduledPost(post, at.add(std::chrono::hours(3)), now);
    EXPECT_EQ(moved.status, PostStatus::scheduled);
    EXPECT_EQ(moved.updatedAt, now);
    EXPECT_EQ(*moved.targets[0].overrides->scheduledAt, at.subtract(std::chrono::hours(1)));
    EXPECT_EQ(*moved.targets[1].overrides->scheduledAt, at.add(std::chrono::hours(4)));
    EXPECT_FALSE(moved.targets[2].overrides->scheduledAt);

    // Without own times the post simply takes the new time.
    const Post plain = *testing::makePost(
        QStringLiteral("q"), PostStatus::draft, { testing::makeTarget(QStringLiteral("a"), TargetStatus::pending) });
    const Post planned = rescheduledPost(plain, at, now);
    EXPECT_EQ(planned.scheduledAt, at);
    EXPECT_EQ(planned.status, PostStatus::scheduled);
}

TEST(MentionDefault, OnlyDiscordTargetsWithoutTheirOwnChoiceGetTheSetting)
{
    AppSettings settings;
    settings.discordMentionEveryone = true;
    PostTarget bare = testing::makeTarget(QStringLiteral("d"), TargetStatus::pending);
    PostTarget chosen = bare;
    chosen.overrides.edit().extra["mentionEveryone"] = false;
    const QString discord = QStringLiteral("discord");

    // The fallback given to value() is the opposite of the expected result here and in the next
    // check, so a missing key fails instead of passing by chance.
    EXPECT_EQ(withMentionDefault(bare, discord, settings).overrides->extra.value("mentionEveryone", false), true);
    EXPECT_EQ(withMentionDefault(chosen, discord, settings).overrides->extra.value("mentionEveryone", true), false);
    EXPECT_TRUE(withMentionDefault(bare, QStringLiteral("mastodon"), settings).overrides->extra.empty());
    EXPECT_TRUE(withMentionDefault(bare, std::nullopt, settings).overrides->extra.empty());

    const Post post = *testing::makePost(QStringLiteral("p"), PostStatus::draft, { bare });
    const Post withDefault
        = withMentionDefaults(post, { testing::makeAccount(QStringLiteral("d"), discord) }, settings);
    EXPECT_TRUE(withDefault.targets[0].overrides->extra.contains("mentionEveryone"));
    // With no accounts given, the target's id leads to no network, and the target stays without
    // the default.
    EXPECT_TRUE(withMentionDefaults(post, {}, settings).targets[0].overrides->extra.empty());
}

} // namespace post_actions_rules_test
} // namespace pelmora
