// The description written in the alt-text dialog, as the fake Lemmy instance received the post: the
// image post's "alt_text".
#include "described_media.h"
#include "lemmy_fixture.h"

namespace pelmora::testing {
namespace {

class LemmyAltText : public LemmyTest { };

TEST_F(LemmyAltText, TheImagePostCarriesTheDescription)
{
    fake.on("POST", "/api/v3/post", { fake.fixture(QStringLiteral("post.json")) });
    fake.on("POST", "/pictrs/image", { fake.fixture(QStringLiteral("pictrs_files.json")) });
    PostVariant v = post(QStringLiteral("A heron"), QStringLiteral("At the pond"));
    v.media = { describedThroughTray(photo(QStringLiteral("heron"))) };
    const PublishResult result = publish(v, account(std::nullopt, 15));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const auto posts = fake.requestsTo("POST", "/api/v3/post");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(bodyOf(posts.first())["alt_text"], savedDescription.toStdString());
}

} // namespace
} // namespace pelmora::testing
