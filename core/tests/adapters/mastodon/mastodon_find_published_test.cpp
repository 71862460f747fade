/*
 * Tests how the adapter learns whether an earlier publish attempt went through, by reading the
 * account's latest or held statuses and comparing them with the post. A look has three outcomes: a
 * result with the ids found, an empty optional when the post is surely absent, and an error with
 * outcomeUnknown when the server's answer cannot settle it. Most tests script the pages; two let
 * the fake server keep what is posted, so that real publishes meet its idempotency handling or the
 * look. The closing table checks the two text forms on which the comparison rests.
 */
#include "mastodon_fixture.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeMastodonServer;
using testing::formValue;

/// A page of `count` statuses of other texts, newest first, from `newest` on, a minute apart.
Behaviour statusPage(int firstId, int count, const DateTime& newest)
{
    Json page = Json::array();
    // Ids and times fall together. A page of 40 from id 500 ends at 461, and its last status is 39
    // minutes older than the first. Null reply and reblog fields make them ordinary top-level
    // posts, so only text and time can rule them out.
    for (int i = 0; i < count; ++i)
        page.push_back({ { "id", std::to_string(firstId - i) },
            { "created_at", (newest - std::chrono::minutes(i)).toTimestampUtf8() }, { "in_reply_to_id", nullptr },
            { "content", "<p>something else " + std::to_string(i) + "</p>" }, { "media_attachments", Json::array() },
            { "reblog", nullptr } });
    return FakeMastodonServer::json(200, QByteArray::fromStdString(page.dump()));
}

// The attempt, find() and cannotTell() used below come from the base classes. Here are only the
// Mastodon account and a thread that fits the recorded statuses.
class MastodonFindPublishedTest : public testing::FindPublishedTest<testing::MastodonTest> {
protected:
    // The number has to equal the remoteAccountId set in own(). With another one the look would
    // ask an unscripted path and get a 404.
    const QByteArray statusesPath = "/api/v1/accounts/14715/statuses";

    ConnectedAccount own(const QString& scopes = QStringLiteral("read write"))
    {
        ConnectedAccount a = account();
        // Storing the id spares the look a request for the account, and the "read" scope lets it
        // send the token. Tests that need the other paths use account() or pass narrower scopes.
        a.config["remoteAccountId"] = "14715";
        a.config["scopes"] = scopes.toStdString();
        return a;
    }
    /// The fixture's thread: a link and a mention in the first part, which also carries a photo.
    PostVariant thread(QStringList parts = {})
    {
        // The first part gathers what Mastodon rewrites in its HTML: a link, a mention, a "<", a
        // blank line and a hashtag. It matches the recorded status only if the comparison undoes
        // all of that.
        if (parts.isEmpty())
            parts = { QStringLiteral("Read https://example.com/notes/2024/the-long-road with @alice@other.example "
                                     "<3\n\nThanks \u2014 #fedi"),
                QStringLiteral("two\nlines"), QStringLiteral("three") };
        PostVariant v = post(parts.first(), parts);
        v.media = { photo(QStringLiteral("m1")) };
        // The photo belongs to part 0. Media is compared as well as text, so this part would not
        // match a status without a photo.
        v.mediaPartIndexes = { 0 };
        return v;
    }
};

TEST_F(MastodonFindPublishedTest, LooksFirstBeforeARetry)
{
    // This tells callers to look before sending again. On a server that ignores the idempotency
    // key a blind repeat makes a second copy, as a test further down shows.
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::looksFirst);
}

TEST_F(MastodonFindPublishedTest, FindsAThreadWholeThroughItsHtml)
{
    fake.on("GET", statusesPath, { fake.fixture(QStringLiteral("account_statuses.json")) });
    const auto found = find(thread(), own(), attempt);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->success) << found->toString().toStdString();
    EXPECT_EQ(found->remoteId, u"101");
    EXPECT_EQ(found->remoteUrl, fake.base() + u"/@me/101");
    EXPECT_EQ(found->extras->threadRemoteIds,
        (QStringList { QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103") }));
    const auto asked = fake.requestsTo("GET", statusesPath);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].target.contains("limit=40"));
    // Boosts are left out by the server, so they do not take up places among the 40 statuses asked
    // for.
    EXPECT_TRUE(asked[0].target.contains("exclude_reblogs=true"));
    EXPECT_EQ(asked[0].header("authorization"), "Bearer tok-1");
}

TEST_F(MastodonFindPublishedTest, AnswersByWhatTheLatestStatusesShow)
{
    struct Case {
        const char* name;
        PostVariant variant;
        // Ids of parts already known to be live, handed over as postedThreadIds. The look then
        // concerns the rest, but the answer names the whole thread: given 101, it returns 101, 102
        // and 103.
        QStringList live;
        std::optional<QStringList> ids; // none: surely absent
        bool whole;
    };
    PostVariant single = post(QStringLiteral("Lunch & a walk"));
    PostVariant oldText = post(QStringLiteral("two lines")); // the same text an hour before the window, and as a reply
    const QList<Case> cases = {
        { "a single status whose entities are decoded", single, {}, QStringList { QStringLiteral("110") }, true },
        { "only the first two parts",
            thread({ thread().threadParts[0], QStringLiteral("two\nlines"), QStringLiteral("three!") }), {},
            QStringList { QStringLiteral("101"), QStringLiteral("102") }, false },
        { "the rest of a resumed thread", thread(), { QStringLiteral("101") },
            QStringList { QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103") }, true },
        { "a resumed thread whose rest is not there",
            thread({ QStringLiteral("x"), QStringLiteral("other"), QStringLiteral("three") }),
            { QStringLiteral("101") }, std::nullopt, false },
        { "a text that is not there", post(QStringLiteral("Never posted")), {}, std::nullopt, false },
        { "a text found only outside the window or as a reply", oldText, {}, std::nullopt, false },
        { "the first part without its photo", thread({ thread().threadParts[0] }), {}, std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", statusesPath, { fake.fixture(QStringLiteral("account_statuses.json")) });
        PostVariant v = c.variant;
        v.postedThreadIds = c.live;
        // thread() attaches a photo to each variant it makes, so this row has to remove it here.
        // The recorded status has the right text but also a photo, and so is not taken for this
        // post. Wrapping the name in std::string compares characters, not pointers.
        if (c.name == std::string("the first part without its photo"))
            v.media.clear();
        const auto found = find(v, own(), attempt);
        if (!c.ids) {
            EXPECT_FALSE(found) << found->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->remoteId, c.ids->first());
        EXPECT_EQ(found->success, c.whole);
        // A partly found thread is neither a success nor absent. It comes back resumable with the
        // ids that are live, so that a retry can add the missing parts without repeating the
        // others.
        EXPECT_EQ(found->resumable, !c.whole);
        // A single status found whole is left out, because no thread list is asked of it. Reading
        // the extras there would assume more than the test demands.
        if (c.ids->size() >= 2 || !c.whole) {
            EXPECT_EQ(found->extras->threadRemoteIds, *c.ids);
        }
        if (!c.whole) {
            // Only one row is partial: its third part reads "three!" where the recorded status
            // says "three". Two parts match, so the third is the one named as failed.
            EXPECT_TRUE(found->error->message.startsWith(QStringLiteral("Part 3 of 3 failed")))
                << found->error->message.toStdString();
        }
    }
}

TEST_F(MastodonFindPublishedTest, ReadsAtMostTwoPagesAndSaysWhenTheyDoNotReachBack)
{
    // Two full pages, all after the window opened: the attempt's status may be older still.
    fake.on("GET", statusesPath,
        { statusPage(500, 40, attempt.at + 80min), statusPage(460, 40, attempt.at + 40min),
            statusPage(420, 40, attempt.at) });
    // The first page runs from 80 down to 41 minutes after the attempt and the second from 40 down
    // to 1. Even the oldest of these 80 statuses is later than the attempt, so finding no match
    // proves nothing.
    const PublishError error = cannotTell(post(QStringLiteral("Hello")), own());
    EXPECT_TRUE(error.message.startsWith(QStringLiteral("PELMORA looked at your latest 80 posts on ") + fake.host()
        + QStringLiteral(" and they do not reach back to ")))
        << error.message.toStdString();
    EXPECT_TRUE(error.message.endsWith(QStringLiteral("; check whether this is already there.")));
    EXPECT_TRUE(error.outcomeUnknown.value_or(false));
    const auto asked = fake.requestsTo("GET", statusesPath);
    // A third page is scripted, so the count of two comes from the adapter's own limit and not
    // from a lack of answers.
    ASSERT_EQ(asked.size(), 2);
    // 461 is the last id of the first page. max_id excludes the id it names, so the next page
    // begins at 460 with no overlap.
    EXPECT_TRUE(asked[1].target.contains("max_id=461"));

    // A full page whose oldest status lies before the window shows the attempt's status if it exists.
    fake.on("GET", statusesPath, { statusPage(300, 40, attempt.at + 20min) });
    // This page ends 19 minutes before the attempt. A status made by the attempt would have to be
    // on it, so absence is certain and no second page is needed.
    EXPECT_FALSE(find(post(QStringLiteral("Hello")), own(), attempt));
    EXPECT_EQ(fake.requestsTo("GET", statusesPath).size(), 3);
}

TEST_F(MastodonFindPublishedTest, AFailedReadIsAnAnswerThatSaysWhatWasChecked)
{
    fake.on("GET", statusesPath, { FakeMastodonServer::json(500, R"({"error":"Down"})") });
    // A failed read must not pass for "not there", because the caller could then post a second
    // copy. It becomes an error that leaves the outcome open.
    PublishError error = cannotTell(post(QStringLiteral("Hello")), own());
    EXPECT_EQ(error.message,
        QStringLiteral("PELMORA could not read your latest posts on ") + fake.host()
            + QStringLiteral(" to check whether this is already there (HTTP 500)."));
    EXPECT_TRUE(error.outcomeUnknown.value_or(false));

    // A 200 is not enough either. An object where a list belongs is treated like a failed read,
    // even though the list inside it is empty.
    fake.on("GET", statusesPath, { FakeMastodonServer::json(200, R"({"statuses":[]})") });
    error = cannotTell(post(QStringLiteral("Hello")), own());
    EXPECT_TRUE(error.message.endsWith(QStringLiteral("(the answer was not a list of posts).")))
        << error.message.toStdString();
}

TEST_F(MastodonFindPublishedTest, WithoutTheAccountIdItAsksWhoTheAccountIs)
{
    fake.on("GET", "/api/v1/accounts/verify_credentials", { fake.fixture(QStringLiteral("account.json")) });
    fake.on("GET", statusesPath, { fake.fixture(QStringLiteral("account_statuses.json")) });
    // This account has no stored remoteAccountId, so the id must come from verify_credentials.
    // Only the statuses page of 14715 is scripted, so finding 110 shows that the id was used.
    ConnectedAccount a = account();
    const auto found = find(post(QStringLiteral("Lunch & a walk")), a, attempt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, u"110");
}

TEST_F(MastodonFindPublishedTest, ASignInThatMayOnlyPostLooksAsAVisitor)
{
    // Mastodon refuses a token without a read scope on this page; public statuses are there for anyone.
    fake.on("GET", statusesPath, { fake.fixture(QStringLiteral("account_statuses.json")) });
    // No scope here grants reading statuses, so the adapter leaves the token out from the start
    // and does not wait for a refusal.
    const ConnectedAccount postsOnly = own(QStringLiteral("write:statuses write:media profile"));
    const auto found = find(post(QStringLiteral("Lunch & a walk")), postsOnly, attempt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, u"110");
    EXPECT_TRUE(fake.requestsTo("GET", statusesPath).last().header("authorization").isEmpty());

    // A followers-only status is not shown to a visitor, so its absence says nothing.
    PostVariant hidden = post(QStringLiteral("Never posted"));
    // Visibility decides what a missing status means. For a public post the visitor's view would
    // settle it, but for this one the look can only say that it cannot tell.
    hidden.visibility = Visibility::followers;
    EXPECT_TRUE(cannotTell(hidden, postsOnly)
                    .message.endsWith(QStringLiteral("(the sign-in lets PELMORA see only your public posts there).")));

    // A token that is refused after all is dropped for the visitor's view.
    fake.on("GET", statusesPath,
        { FakeMastodonServer::json(403, R"({"error":"This action is outside the authorized scopes"})"),
            fake.fixture(QStringLiteral("account_statuses.json")) });
    // own() has the "read" scope, so the token is tried first. After the 403 the same page is
    // asked again without it, and that answer counts.
    const auto again = find(post(QStringLiteral("Lunch & a walk")), own(), attempt);
    ASSERT_TRUE(again);
    const auto asked = fake.requestsTo("GET", statusesPath);
    // The log still holds the earlier looks of this test, so the two requests of this one are
    // counted from the end.
    EXPECT_EQ(asked[asked.size() - 2].header("authorization"), "Bearer tok-1");
    EXPECT_TRUE(asked.last().header("authorization").isEmpty());
}

TEST_F(MastodonFindPublishedTest, AHeldStatusIsFoundAmongTheHeldOnes)
{
    fake.on("GET", "/api/v1/scheduled_statuses", { fake.fixture(QStringLiteral("scheduled_statuses.json")) });
    PostVariant v = post(QStringLiteral("Good morning"));
    // A scheduled time sends the look to the list of held statuses. Only that list is scripted
    // here, so the match cannot come from the account's public page.
    v.scheduledAt = DateTime::utc(2026, 3, 2, 9);
    const auto found = find(v, own(), attempt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, u"3221");
    EXPECT_EQ(found->extras->scheduledFor, DateTime::utc(2026, 3, 2, 9));
    v.text = QStringLiteral("Good evening");
    // The time still agrees with the held status but the text does not, so a matching time alone
    // is not taken as a find.
    EXPECT_FALSE(find(v, own(), attempt));
}

TEST_F(MastodonFindPublishedTest, TheIdempotencyKeyFollowsTheAttempt)
{
    fake.keepStatuses(time.clock(), true);
    const PostVariant v = post(QStringLiteral("Hello"));
    // Each call gets a fresh context, as a separate run would. Only the attempt passed in links
    // two publishes, so equal keys cannot come from state kept in a context.
    auto publishIn = [&](const CreateAttempt& a, PostVariant variant) {
        auto context = makeContext(nullptr, a);
        return run(adapter->publishSettled(variant, account(), secrets(), *context));
    };
    ASSERT_TRUE(publishIn(attempt, v).success);
    PostVariant edited = v;
    // The post changes but the attempt does not, and the key has to stay the same. On a server
    // that honours keys, this repeat returns the first status and the edit does not make a second
    // one.
    edited.visibility = Visibility::unlisted;
    ASSERT_TRUE(publishIn(attempt, edited).success);
    ASSERT_TRUE(publishIn(CreateAttempt { QStringLiteral("other"), attempt.at }, v).success);
    const auto sent = fake.requestsTo("POST", "/api/v1/statuses");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));
    EXPECT_NE(sent[0].header("idempotency-key"), sent[2].header("idempotency-key"));
    EXPECT_EQ(sent[0].header("idempotency-key").size(), 40);
    // The server honours the key: the repeat of the attempt is the same status.
    EXPECT_EQ(fake.keptStatuses().size(), 2);

    // A status the server holds is never tied to another request by its key.
    fake.on("POST", "/api/v1/statuses", { fake.fixture(QStringLiteral("scheduled_status.json")) });
    PostVariant held = v;
    held.scheduledAt = time.now() + std::chrono::hours(2);
    // Scripted answers take precedence over the kept statuses, so these two requests get the
    // recorded scheduled status and add nothing to what the server keeps.
    ASSERT_TRUE(publishIn(attempt, held).extras->scheduledFor);
    ASSERT_TRUE(publishIn(attempt, held).extras->scheduledFor);
    const auto heldSent = fake.requestsTo("POST", "/api/v1/statuses");
    const QByteArray heldKey = heldSent[3].header("idempotency-key");
    // Indexes 3 and 4 follow the three requests sent above. Both ways of keeping held requests
    // apart are accepted: sending no key, or sending a different one each time, even within one
    // attempt.
    EXPECT_TRUE(heldKey.isEmpty() || heldKey != heldSent[4].header("idempotency-key"));
}

TEST_F(MastodonFindPublishedTest, OnAServerThatIgnoresTheKeyTheLookFindsTheFirstCopy)
{
    // False makes the server create a new status for each request, whatever its key. Avoiding a
    // copy then depends on the look alone.
    fake.keepStatuses(time.clock(), false);
    const ConnectedAccount a = own();
    // The markup and the mention are plain text to the author. The fake server escapes them into
    // HTML, so the look has to turn them back before it can match.
    const QStringList parts
        = { QStringLiteral("first <b>bold</b> & @bob@elsewhere.example"), QStringLiteral("second") };
    const PostVariant v = post(parts.first(), parts);
    auto context = makeContext(nullptr, attempt);
    const PublishResult first = run(adapter->publishSettled(v, a, secrets(), *context));
    ASSERT_TRUE(first.success) << first.toString().toStdString();
    ASSERT_EQ(fake.keptStatuses().size(), 2);

    // A repeat looks first, and finds the statuses the first publish made: nothing is sent again.
    time.advance(3min);
    const auto found = find(v, a, attempt);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->success);
    EXPECT_EQ(found->remoteId, first.remoteId);
    EXPECT_EQ(found->extras->threadRemoteIds, first.extras->threadRemoteIds);
    EXPECT_EQ(found->remoteUrl, first.remoteUrl);
    EXPECT_EQ(fake.requestsTo("POST", "/api/v1/statuses").size(), 2);

    // Sent blindly, the same attempt makes a second copy on this server, whatever its key; the look still
    // answers with the first.
    auto again = makeContext(nullptr, attempt);
    // Two parts sent twice make four statuses. Requests 0 and 2 are the first part of each
    // publish, and their equal keys show that the attempt was the same.
    ASSERT_TRUE(run(adapter->publishSettled(v, a, secrets(), *again)).success);
    EXPECT_EQ(fake.keptStatuses().size(), 4);
    EXPECT_EQ(fake.requestsTo("POST", "/api/v1/statuses")[0].header("idempotency-key"),
        fake.requestsTo("POST", "/api/v1/statuses")[2].header("idempotency-key"));
    // The server lists the newest first, so the second copy comes before the first. The look still
    // answers with the older ids, which are the ones the first publish returned.
    EXPECT_EQ(find(v, a, attempt)->extras->threadRemoteIds, first.extras->threadRemoteIds);
}

TEST(MastodonComparableText, HtmlAndPlainTextMeet)
{
    struct Case {
        const char* html;
        const char* posted;
    };
    const Case cases[] = {
        { "<p>a&amp;b &lt;i&gt; &quot;q&quot; &#39;s&#39; &#x1F600; &nbsp;end</p>",
            "a&b <i> \"q\" 's' \U0001F600 end" },
        { "<p>one<br />two</p><p>three</p>", "one\ntwo\n\nthree" },
        { "<p>hi <span class=\"h-card\"><a href=\"https://h.example/@bo_b\" class=\"u-url "
          "mention\">@<span>bo_b</span></a></span>!</p>",
            "hi @bo_b@h.example!" },
        { "<p>mail me at x@y.example &amp;copy;</p>", "mail me at x@y.example &copy;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // Both sides pass through their own function, so the test asks only that they meet and not
        // what the common form looks like. A change to one of them usually needs the same change
        // in the other.
        EXPECT_EQ(MastodonAdapter::comparableStatusText(QString::fromUtf8(c.html)),
            MastodonAdapter::comparablePostedText(QString::fromUtf8(c.posted)));
    }
}

} // namespace
} // namespace pelmora
