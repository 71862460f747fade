// The YouTube Posts hand-off: the channel a person types read into a handle or a channel id, the account it
// makes, the checks of a post, and the steps, snippets and extension steps of each kind of post.

#include "adapters/youtube_posts/youtube_posts_adapter.h"

#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

struct ChannelCase {
    QString input;
    std::optional<QString> channel;
    QString refusal {};
};

TEST(YouTubePostsTest, ChannelsReadFromHandlesIdsAndLinks)
{
    const QString id = QStringLiteral("UC_x5XG1OV2P6uZZ5FSM9Ttw");
    const std::vector<ChannelCase> cases = {
        { QStringLiteral("  "), std::nullopt },
        { QStringLiteral("@My.Channel_1"), QStringLiteral("@My.Channel_1") },
        { QStringLiteral("My.Channel_1"), QStringLiteral("@My.Channel_1") },
        { QStringLiteral("@Größe-ü"), QStringLiteral("@Größe-ü") },
        { id, QStringLiteral("channel/") + id },
        { QStringLiteral("https://www.youtube.com/channel/") + id + QStringLiteral("/videos"),
            QStringLiteral("channel/") + id },
        { QStringLiteral("youtube.com/@name"), QStringLiteral("@name") },
        { QStringLiteral("https://m.youtube.com/%40name/posts"), QStringLiteral("@name") },
        { QStringLiteral("@ab"), std::nullopt,
            QStringLiteral("A YouTube handle is @ plus 3 to 30 letters, numbers, dots, dashes or underscores") },
        { QStringLiteral("https://vimeo.com/@name"), std::nullopt,
            QStringLiteral("That is not a youtube.com channel link") },
        { QStringLiteral("https://notyoutube.com/@name"), std::nullopt,
            QStringLiteral("That is not a youtube.com channel link") },
        { QStringLiteral("https://www.youtube.com/watch?v=abc"), std::nullopt,
            QStringLiteral("Use your channel link (youtube.com/@name) or just @name") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(YouTubePostsAdapter::parseChannel(c.input), c.channel);
            continue;
        }
        try {
            YouTubePostsAdapter::parseChannel(c.input);
            ADD_FAILURE() << "accepted";
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.message(), c.refusal);
            EXPECT_EQ(e.field(), QStringLiteral("channel"));
        }
    }
}

class YouTubePostsAdapterTest : public ::testing::Test {
protected:
    ConnectResult connect(ConnectInput input)
    {
        AdapterContext context(nullptr, nullptr);
        return waitForTask(adapter.connect(PlatformTier::handoff, std::move(input), context));
    }
    static PostVariant quiz(QStringList options, std::int64_t correct, QString explanation = {})
    {
        PostVariant v;
        v.text = QStringLiteral("Which one?");
        v.poll = PostPoll { .options = std::move(options),
            .kind = PollKind::quiz,
            .correctIndex = correct,
            .explanation = std::move(explanation) };
        return v;
    }

    YouTubePostsAdapter adapter;
};

TEST_F(YouTubePostsAdapterTest, TheAccountKeepsItsChannelAndLabelAndNothingSecret)
{
    const ConnectResult r = connect({ { QStringLiteral("channel"), QStringLiteral("rowanmakes") } });
    EXPECT_TRUE(r.account.id.startsWith(u"youtube_posts:handoff:"));
    EXPECT_EQ(r.account.displayName, QStringLiteral("@rowanmakes"));
    EXPECT_EQ(r.account.handle, QStringLiteral("@rowanmakes"));
    EXPECT_EQ(r.account.profileUrl, QStringLiteral("https://www.youtube.com/@rowanmakes"));
    EXPECT_TRUE(r.secrets.isEmpty());
    EXPECT_EQ(adapter.postsTabUrl(r.account), QUrl(QStringLiteral("https://www.youtube.com/@rowanmakes/posts")));

    EXPECT_EQ(connect({ { QStringLiteral("label"), QString(80, u'x') } }).account.displayName, QString(80, u'x'));
    EXPECT_THROW(connect({ { QStringLiteral("label"), QString(81, u'x') } }), ConnectException);
    AdapterContext context(nullptr, nullptr);
    EXPECT_THROW(waitForTask(adapter.connect(PlatformTier::byokApi, {}, context)), ConnectException);
    EXPECT_EQ(connect({}).account.displayName, QStringLiteral("YouTube Posts"));
}

TEST_F(YouTubePostsAdapterTest, AQuizMarksItsCorrectAnswerAmongTheNonEmptyOnes)
{
    const auto plan = adapter.buildHandoff(
        quiz({ QStringLiteral("A"), QStringLiteral(" "), QStringLiteral("B") }, 2, QStringLiteral(" Because ")),
        ConnectedAccount {});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->instructions.contains(u"Mark answer 2 as correct: \"B\"."));
    ASSERT_EQ(plan->snippets.size(), 3);
    EXPECT_EQ(plan->snippets[1].label, QStringLiteral("Answer 2 (correct)"));
    EXPECT_EQ(plan->snippets[2].label, QStringLiteral("Explanation"));
    EXPECT_EQ(plan->snippets[2].text, QStringLiteral("Because"));

    const auto empty = adapter.buildHandoff(
        quiz({ QStringLiteral("A"), QStringLiteral(" "), QStringLiteral("B") }, 1), ConnectedAccount {});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->instructions.contains(u"as correct"));
    for (const auto& s : empty->snippets)
        EXPECT_FALSE(s.label.contains(u"(correct)"));
}

TEST_F(YouTubePostsAdapterTest, PollsImagesAndTheExtensionStepsFollowTheKindOfPost)
{
    MediaAttachment image;
    image.id = QStringLiteral("i");
    image.path = QStringLiteral("/media/i");
    image.mimeType = QStringLiteral("image/jpeg");
    PostVariant textPoll;
    textPoll.text = QStringLiteral("Pick");
    textPoll.poll = PostPoll { .options = { QStringLiteral("x"), QStringLiteral("y") } };
    textPoll.media = { image, image };
    const auto plan = adapter.buildHandoff(textPoll, ConnectedAccount {});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->media.isEmpty());
    bool warned = false;
    ConnectedAccount handoff;
    handoff.platformId = QStringLiteral("youtube_posts");
    handoff.tier = PlatformTier::handoff;
    for (const auto& i : adapter.validate(textPoll, handoff))
        warned = warned || i.code == u"youtube_posts.poll_images";
    EXPECT_TRUE(warned);

    PostVariant imagePoll = textPoll;
    imagePoll.poll = PostPoll { .options = { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") },
        .imageOptions = true };
    imagePoll.media = { image, image, image };
    const auto images = adapter.buildHandoff(imagePoll, ConnectedAccount {});
    ASSERT_TRUE(images);
    EXPECT_TRUE(images->instructions.contains(u"Add the 3 images in order"));
    ASSERT_EQ(images->snippets.size(), 3);
    EXPECT_EQ(images->snippets[2].label, QStringLiteral("Image 3 caption"));

    const auto bare = adapter.buildHandoff(PostVariant {}, ConnectedAccount {});
    ASSERT_TRUE(bare && bare->extensionInstructions);
    EXPECT_TRUE(bare->extensionInstructions->section(u'\n', 0, 0).endsWith(u"opens the post box and adds your text."));
    EXPECT_EQ(bare->webUrl, QStringLiteral("https://www.youtube.com/"));
}

} // namespace
} // namespace pelmora::testing
