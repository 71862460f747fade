// The publishing engine running the real X adapter against the fake X: an X Article with a photo and a GIF
// passes the checks, one whose publish fails is kept with its saved draft, and the retry publishes that draft
// instead of saving a second one.

#include "x_fixture.h"

#include "../adapter_engine_fixture.h"

namespace pelmora {
namespace {

using testing::FakeXServer;

class XArticleEngineTest : public testing::AdapterEngineTest<XAdapter, FakeXServer> {
protected:
    void SetUp() override
    {
        XHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(QStringLiteral("http://127.0.0.1:1"));
        adapter->setHosts(hosts);
        ConnectedAccount a = testing::accountOf(QStringLiteral("x-1"), QStringLiteral("x"), PlatformTier::byokApi,
            QStringLiteral("Pelmora Tester (@pelmora_test)"));
        a.handle = QStringLiteral("@pelmora_test");
        a.createdAt = time.now();
        a.config = { { "authMode", "oauth2" }, { "clientId", "client-1" }, { "userId", "2244994945" } };
        addAccount(a,
            { { QStringLiteral("access_token"), QStringLiteral("x-access-1") },
                { QStringLiteral("token_type"), QStringLiteral("bearer") } });
    }
};

TEST_F(XArticleEngineTest, ADraftWhosePublishFailedIsPublishedByTheRetry)
{
    Post post = addPost(QStringLiteral("p1"), { QStringLiteral("x-1") }, QStringLiteral("The short version"));
    post.title = QStringLiteral("Notes from the coast");
    for (const auto& [id, type] : { std::pair { "shore", "image/jpeg" }, std::pair { "waves", "image/gif" } }) {
        MediaAttachment m;
        m.id = QString::fromLatin1(id);
        m.path = QStringLiteral("media/") + m.id;
        m.mimeType = QString::fromLatin1(type);
        m.sizeBytes = 5;
        m.altText = QStringLiteral("The sea");
        post.media << m;
    }
    ArticleDocument article;
    article.blocks = { ArticleParagraph::plain(QStringLiteral("intro"), QStringLiteral("We walked the shore.")),
        ArticleImage { QStringLiteral("i1"), ArticleMediaRef { QStringLiteral("shore") } },
        ArticleImage { QStringLiteral("i2"), ArticleMediaRef { QStringLiteral("waves") } } };
    post.article = article;
    post.targets.first().overrides.edit().extra = { { "xArticle", true } };
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    fake.on("/2/media/upload", { fake.uploaded("901"), fake.uploaded("902") });
    fake.on("/2/media/metadata", { fake.fixture(QStringLiteral("media_create-media-metadata.json")) });
    fake.on("/2/articles/draft", { fake.draft("1146654567674912769") });
    fake.on("/2/articles/1146654567674912769/publish", { fake.error(QStringLiteral("client-forbidden"), 403) });
    publish(QStringLiteral("p1"), false);
    const PostTarget broken = target(QStringLiteral("p1"));
    EXPECT_EQ(broken.status, TargetStatus::failed);
    ASSERT_TRUE(broken.result);
    ASSERT_TRUE(broken.result->error);
    EXPECT_TRUE(broken.result->error->message.startsWith(QStringLiteral("X refused the request: ")))
        << broken.result->error->message.toStdString();
    EXPECT_FALSE(broken.result->remoteId);
    EXPECT_TRUE(broken.canResume());
    ASSERT_EQ(fake.drafts().size(), 1);
    EXPECT_EQ(fake.drafts().first()["title"], "Notes from the coast");
    EXPECT_EQ(fake.count("/2/media/upload"), 2) << "the photo and the GIF go into the Article";

    fake.on("/2/articles/1146654567674912769/publish", { fake.published("1900000000000000001") });
    publish(QStringLiteral("p1"), true);
    const PostTarget done = target(QStringLiteral("p1"));
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->remoteId, QStringLiteral("1900000000000000001"));
    EXPECT_EQ(done.result->remoteUrl, QStringLiteral("http://127.0.0.1:1/pelmora_test/status/1900000000000000001"));

    // One draft on X, published once; the short version never went out.
    EXPECT_EQ(fake.count("/2/articles/draft"), 1);
    EXPECT_EQ(fake.count("/2/media/upload"), 2);
    EXPECT_EQ(fake.count("/2/articles/1146654567674912769/publish"), 2);
    EXPECT_EQ(fake.count("/2/tweets"), 0);
}

} // namespace
} // namespace pelmora
