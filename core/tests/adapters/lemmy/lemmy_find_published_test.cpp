/*
 * Checks the lookup that decides whether an earlier attempt already made its post, by scripting
 * the user's latest posts on the fake instance. The lookup has three outcomes here: a result with
 * the post's id and address, an empty result when the list proves the post is absent, and an error
 * when the list proves nothing. The find and cannotTell helpers run it, and the requests the fake
 * recorded then show what was asked. The times of the scripted posts count relative to attempt.at,
 * the moment of the attempt being looked for.
 */
#include "lemmy_fixture.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeLemmyServer;

/// An answer of GET user whose `count` posts, newest first from `newest` on a minute apart, are of others.
Behaviour userPage(int count, const DateTime& newest)
{
    // The last post is count - 1 minutes older than the first: 50 posts from 12:00 reach back to
    // 11:11, with ids 500 down to 451.
    Json posts = Json::array();
    for (int i = 0; i < count; ++i)
        posts.push_back({ { "post",
            { { "id", 500 - i }, { "name", "Something else " + std::to_string(i) }, { "community_id", 15 },
                { "published", (newest - std::chrono::minutes(i)).toTimestampUtf8() } } } });
    const Json answer = { { "person_view", Json::object() }, { "comments", Json::array() }, { "posts", posts } };
    return FakeLemmyServer::json(200, QByteArray::fromStdString(answer.dump()));
}

class LemmyFindPublishedTest : public testing::FindPublishedTest<testing::LemmyTest> {
protected:
    ConnectedAccount own() const
    {
        // Community 15 is also the community_id in userPage, so those posts are ruled out by
        // title, not by community.
        ConnectedAccount a = account(QStringLiteral("technology"), 15);
        a.config["personId"] = 42;
        return a;
    }
};

TEST_F(LemmyFindPublishedTest, AnswersByWhatTheLatestPostsShow)
{
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::looksFirst);
    // Publishing turns the line break into a space and joins the parts with a blank line, so the
    // lookup has to compare the shaped title and body, not the raw ones.
    PostVariant thread = post(QStringLiteral("Hello\nLemmy"), QStringLiteral("First part"),
        { QStringLiteral("First part"), QStringLiteral("second part") });
    thread.media = { photo(QStringLiteral("cat"), QStringLiteral("a cat")) };
    // With a link set, the image moves into the body ahead of the text, so the text alone does not
    // equal the published body.
    thread.link = QStringLiteral("https://example.com/story");
    PostVariant elsewhere = thread;
    // The number in the post's options wins over the account's 15, so the same title and text must
    // lead to another post.
    elsewhere.extra = Json { { "communityId", 99 } };
    struct Case {
        const char* name;
        PostVariant variant;
        std::optional<QString> id;
    };
    const QList<Case> cases = {
        { "a post whose text follows its image, in the account's community", thread, QStringLiteral("130") },
        { "the same title in the community the post names", elsewhere, QStringLiteral("129") },
        { "a title posted only before the window", post(QStringLiteral("An old one"), QString()), std::nullopt },
        { "another text under the title", post(QStringLiteral("Hello Lemmy"), QStringLiteral("Other text")),
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", "/api/v3/user", { fake.fixture(QStringLiteral("user.json")) });
        const auto found = find(c.variant, own());
        if (!c.id) {
            EXPECT_FALSE(found) << found->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->success);
        EXPECT_EQ(found->remoteId, *c.id);
        EXPECT_EQ(found->remoteUrl, fake.base() + QStringLiteral("/post/") + *c.id);
    }
    const QByteArray asked = fake.requestsTo("GET", "/api/v3/user").last().target;
    EXPECT_TRUE(asked.contains("person_id=42"));
    EXPECT_TRUE(asked.contains("sort=New"));
    EXPECT_TRUE(asked.contains("limit=50"));
    EXPECT_EQ(fake.requestsTo("GET", "/api/v3/user").last().header("authorization"), "Bearer " + fake.jwt.toUtf8());
}

TEST_F(LemmyFindPublishedTest, SaysWhatWasCheckedWhenItCannotTell)
{
    // Page one ends at 2 h 11 min after the attempt and page two at 1 h 11 min after it, so
    // neither reaches the window. The third page would, but the lookup stops after two pages of
    // 50.
    fake.on("GET", "/api/v3/user",
        { userPage(50, attempt.at + 3h), userPage(50, attempt.at + 2h), userPage(50, attempt.at) });
    PublishError error = cannotTell(post(QStringLiteral("Hello Lemmy"), QStringLiteral("text")), own());
    EXPECT_TRUE(error.message.startsWith(
        QStringLiteral("PELMORA looked at your latest 100 posts on 127.0.0.1 and they do not reach back to ")))
        << error.message.toStdString();
    const auto asked = fake.requestsTo("GET", "/api/v3/user");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].target.contains("page=2"));

    // A full page that reaches back before the window is an answer.
    fake.on("GET", "/api/v3/user", { userPage(50, attempt.at + 20min) });
    // The oldest of these 50 posts lies 29 minutes before the attempt (20 - 49), so a missing
    // title means the post was not made.
    EXPECT_FALSE(find(post(QStringLiteral("Hello Lemmy"), QStringLiteral("text")), own()));

    fake.on("GET", "/api/v3/user", { FakeLemmyServer::json(500, R"({"error":"unknown"})") });
    error = cannotTell(post(QStringLiteral("Hello Lemmy"), QStringLiteral("text")), own());
    EXPECT_TRUE(error.message.startsWith(
        QStringLiteral("PELMORA could not read your latest posts on 127.0.0.1 to check whether this "
                       "is already there (")))
        << error.message.toStdString();
}

TEST_F(LemmyFindPublishedTest, ALookupThatCannotReadTheListSaysWhyOnce)
{
    const QString opening = QStringLiteral(
        "PELMORA could not read your latest posts on 127.0.0.1 to check whether this is already there (");
    // An answer without a posts key is an error, unlike an empty list, which would read as no
    // posts.
    fake.on("GET", "/api/v3/user", { FakeLemmyServer::json(200, R"({"person_view":{}})") });
    PublishError error = cannotTell(post(QStringLiteral("Hello Lemmy"), QStringLiteral("text")), own());
    EXPECT_EQ(error.message, opening + QStringLiteral("the answer held no list of posts)."));
    EXPECT_TRUE(error.outcomeUnknown.value_or(false));

    ConnectedAccount anonymous = own();
    // Either field could name the person, so both have to go.
    anonymous.config.erase("personId");
    anonymous.config.erase("username");
    auto context = makeContext();
    error
        = failure<AdapterException>(adapter->findPublished(post(QStringLiteral("Hello Lemmy"), QStringLiteral("text")),
                                        anonymous, secrets(), attempt, *context))
              .error();
    EXPECT_EQ(error.message, opening + QStringLiteral("the account does not say who you are there)."));
    // The one request belongs to the first lookup; the anonymous account is turned down before
    // anything is sent.
    EXPECT_EQ(fake.requestsTo("GET", "/api/v3/user").size(), 1);
}

} // namespace
} // namespace pelmora
