/*
 * Checks how the adapter finds out, from the account's latest notes, whether a post is already on
 * the server before it is sent again. The answer is one of three: found (whole, or in part and
 * resumable), surely absent, or unable to tell, which is an error. Each test scripts the note
 * list, runs the search through find or cannotTell, and then inspects the requests the fake
 * recorded.
 */
#include "misskey_fixture.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeMisskeyServer;

/// A page of `count` notes of other texts, newest first, from `newest` on, a minute apart.
Behaviour notePage(const std::string& prefix, int count, const DateTime& newest)
{
    Json page = Json::array();
    // Ids and times fall together: i = 0 gives id 1000 at `newest`, and i = 99 gives id 901, 99
    // minutes earlier. The order matters because the oldest id on a page is where the next page
    // starts.
    for (int i = 0; i < count; ++i)
        page.push_back({ { "id", prefix + std::to_string(1000 - i) },
            { "createdAt", (newest - std::chrono::minutes(i)).toTimestampUtf8() },
            { "text", "something else " + std::to_string(i) }, { "fileIds", Json::array() }, { "replyId", nullptr } });
    return FakeMisskeyServer::json(200, QByteArray::fromStdString(page.dump()));
}

class MisskeyFindPublishedTest : public testing::FindPublishedTest<testing::MisskeyTest> {
protected:
    // The stored user id spares the search a request to /api/i; plain account() has none.
    ConnectedAccount own() const { return account({ { "userId", "9x8y7z6w5v" } }); }
    static PostVariant thread(QStringList parts)
    {
        PostVariant v = post(parts.first(), parts);
        v.media = { media(QStringLiteral("m1")) };
        v.mediaPartIndexes = { 0 };
        return v;
    }
};

TEST_F(MisskeyFindPublishedTest, AnswersByWhatTheLatestNotesShow)
{
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::looksFirst);
    struct Case {
        const char* name;
        PostVariant variant;
        std::optional<QStringList> ids; // none: surely absent
        bool whole;
    };
    // The first two cases expect the same note for a text with a space and one with a line break,
    // so that difference must not prevent a match. "second part" is found as 9tq0b2 inside a
    // thread, yet is absent as a post of its own: equal text alone is not enough.
    const QList<Case> cases = {
        { "a thread found whole", thread({ QStringLiteral("first part with a line"), QStringLiteral("second part") }),
            QStringList { QStringLiteral("9tq0a1"), QStringLiteral("9tq0b2") }, true },
        { "a thread found in part",
            thread(
                { QStringLiteral("first part\nwith a line"), QStringLiteral("second part"), QStringLiteral("third") }),
            QStringList { QStringLiteral("9tq0a1"), QStringLiteral("9tq0b2") }, false },
        { "a note found only before the window", post(QStringLiteral("second part")), std::nullopt, false },
        { "a text that is not there", post(QStringLiteral("never posted")), std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("/api/users/notes", { fake.fixture(QStringLiteral("users_notes.json")) });
        const auto found = find(c.variant, own());
        // An absent post has no result, so the case ends before the lines below dereference it.
        if (!c.ids) {
            EXPECT_FALSE(found) << found->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->success, c.whole);
        EXPECT_EQ(found->resumable, !c.whole);
        EXPECT_EQ(found->remoteId, c.ids->first());
        EXPECT_EQ(found->remoteUrl, fake.base() + QStringLiteral("/notes/") + c.ids->first());
        EXPECT_EQ(found->extras->threadRemoteIds, *c.ids);
    }
    const Json asked = fake.bodiesOf("/api/users/notes").last();
    EXPECT_EQ(asked.value("userId", ""), "9x8y7z6w5v");
    EXPECT_EQ(asked.value("limit", 0), 100);
    // Parts after the first are posted as replies, so the list has to include replies for a thread
    // to be found.
    EXPECT_EQ(asked.value("withReplies", false), true);
    EXPECT_EQ(asked.value("i", ""), "tok-1");
}

TEST_F(MisskeyFindPublishedTest, AResumedThreadIsLookedForAfterItsLiveNotes)
{
    fake.on("/api/users/notes", { fake.fixture(QStringLiteral("users_notes.json")) });
    PostVariant v = thread({ QStringLiteral("first part with a line"), QStringLiteral("second part") });
    v.postedThreadIds = { QStringLiteral("9tq0a1") };
    const auto found = find(v, own());
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->success);
    EXPECT_EQ(found->extras->threadRemoteIds, (QStringList { QStringLiteral("9tq0a1"), QStringLiteral("9tq0b2") }));

    // Without the user id stored, the account is asked who it is.
    fake.on("/api/i", { fake.fixture(QStringLiteral("i.json")) });
    // This account has no user id. The count of one also shows that the search above, with a
    // stored id, did not ask.
    EXPECT_TRUE(find(post(QStringLiteral("later today")), account()));
    EXPECT_EQ(fake.count("/api/i"), 1);
}

TEST_F(MisskeyFindPublishedTest, SaysWhatWasCheckedWhenItCannotTell)
{
    // The first page ends 1 h 21 min after the attempt and the second 21 min after it, so neither
    // reaches back far enough. The third would, but the search stops after two pages.
    fake.on("/api/users/notes",
        { notePage("n", 100, attempt.at + 3h), notePage("m", 100, attempt.at + 2h), notePage("o", 100, attempt.at) });
    PublishError error = cannotTell(post(QStringLiteral("hello")), own());
    EXPECT_TRUE(error.message.startsWith(
        QStringLiteral("PELMORA looked at your latest 200 posts on 127.0.0.1 and they do not reach back to ")))
        << error.message.toStdString();
    const auto bodies = fake.bodiesOf("/api/users/notes");
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[1].value("untilId", ""), "n901");

    // A list that cannot be read is reported as undecided, not as absent, since absent would clear
    // the way for posting twice.
    fake.on("/api/users/notes", { fake.fixture(QStringLiteral("error_internal.json"), 500) });
    error = cannotTell(post(QStringLiteral("hello")), own());
    EXPECT_EQ(error.message,
        QStringLiteral("PELMORA could not read your latest posts on 127.0.0.1 to check whether this is already "
                       "there (HTTP 500)."));
}

} // namespace
} // namespace pelmora
