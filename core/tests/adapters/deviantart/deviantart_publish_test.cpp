// Publishing on DeviantArt against the fake: the image into Sta.sh as a multipart form (read back by busboy),
// then the Sta.sh item published; a refused publish keeps the item for the retry; a success without an id is an
// outcome to check, not a failure; a full Sta.sh; the retry's look at the gallery and the Sta.sh; the checks and
// the hand-off.

#include "deviantart_fixture.h"

#include "adapters/own_posts.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using K = PublishErrorKind;
using namespace Qt::StringLiterals;

class DeviantArtPublish : public DeviantArtTest { };

TEST_F(DeviantArtPublish, TheImageGoesToStashThenItsItemIsPublished)
{
    fake.on("/stash/submit", { fake.submitted("74823517019457") });
    fake.on("/stash/publish", { fake.published("5C2B7A9E-1F3D") });
    // The length is given explicitly, and the 16 bytes are counted again on the far side to show
    // that the file arrived whole.
    files[u"/media/p1"_s] = QByteArray("\x89PNG first image", 16);
    // The description is sent as HTML: the ampersand and angle brackets are escaped, and the two
    // characters of the Windows line break become a single <br />.
    PostVariant v = artwork({ media(u"p1"_s, u"image/png"_s) }, u"Ink & <wash>\r\non paper"_s);
    v.title = u"Harbour \"at\" dusk"_s;
    // Four tags go in and two come out. "ink-wash" and "ink wash" both shrink to "inkwash", which
    // is sent once; "!!" has nothing left and is dropped; the Japanese tag consists of letters and
    // stays whole.
    v.tags = { u"ink-wash"_s, u"ink wash"_s, u"!!"_s, u"日本画"_s };
    v.artwork
        = ArtworkDetails { .maturity = ArtworkMaturity::mature, .aiGenerated = false, .disallowAiTraining = true };
    // Quotes and a line break could break the part's header, where the file name stands in quotes.
    // The quotes become %22 and the line break a space.
    v.media[0].fileName = u"harbour \"final\"\n.png"_s;

    const PublishResult r = publish(v);

    ASSERT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.remoteId, u"5C2B7A9E-1F3D"_s);
    EXPECT_EQ(r.remoteUrl, u"https://www.deviantart.com/pelmora-artist/art/harbour-at-dusk-1043215"_s);

    ASSERT_EQ(fake.submits().size(), 1);
    const ReceivedRequest sent = fake.submits().first();
    EXPECT_EQ(sent.header("authorization"), "Bearer Alph4-access");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("da-minor-version"), "20240701");
    const Json parts = submitParts();
    ASSERT_FALSE(parts.contains("error")) << parts.dump();
    // The order is checked as well as the content: the text fields come before the file. Maturity
    // is not among them; it is sent only with the publish call.
    EXPECT_EQ(parts["order"],
        Json::parse(R"(["title","artist_comments","tags[]","tags[]","is_ai_generated","noai","file"])"));
    EXPECT_EQ(parts["fields"],
        Json::parse(R"([["title","Harbour \"at\" dusk"],["artist_comments","Ink &amp; &lt;wash&gt;<br />on paper"],
            ["tags[]","inkwash"],["tags[]","日本画"],["is_ai_generated","false"],["noai","true"]])"));
    ASSERT_EQ(parts["files"].size(), 1U);
    EXPECT_EQ(parts["files"][0]["field"], "file");
    EXPECT_EQ(parts["files"][0]["filename"], "harbour %22final%22 .png")
        << "quotes and the line break written as every multipart body of the project writes them";
    EXPECT_EQ(parts["files"][0]["mime"], "image/png");
    EXPECT_EQ(parts["files"][0]["bytes"], 16);

    ASSERT_EQ(fake.publishes().size(), 1);
    const ReceivedRequest published = fake.publishes().first();
    EXPECT_EQ(published.header("da-minor-version"), "20240701");
    // The artwork level "mature" becomes is_mature with the level "moderate". The answer about AI
    // is sent even though it is false, and both AI fields go out a second time here.
    EXPECT_EQ(decodeForm(QString::fromUtf8(published.body)),
        (TextPairs { { u"itemid"_s, u"74823517019457"_s }, { u"is_mature"_s, u"true"_s },
            { u"mature_level"_s, u"moderate"_s }, { u"is_ai_generated"_s, u"false"_s }, { u"noai"_s, u"true"_s } }));
}

TEST_F(DeviantArtPublish, AnUnnamedImageGoesAsArtwork)
{
    fake.on("/stash/submit", { fake.submitted("1") });
    fake.on("/stash/publish", { fake.published("A") });
    // A multipart file part needs some file name, so "artwork" stands in when the attachment has
    // none.
    ASSERT_TRUE(publish(artwork({ unnamed(media(u"p1"_s)) })).success);
    EXPECT_EQ(submitParts()["files"][0]["filename"], "artwork");
}

TEST_F(DeviantArtPublish, ARefusedPublishKeepsTheItemAndTheRetryPublishesItWithoutASecondUpload)
{
    fake.on("/stash/submit", { fake.submitted("777") });
    // The answers are used in turn, one for each publish call. The refusal's code is "0" at the
    // publish step, and the adapter replaces DeviantArt's sentence with its own advice and the
    // number of the waiting item.
    fake.on("/stash/publish",
        { fake.refused(400, "invalid_request", "You must agree to the submission policy.", "0"),
            fake.published("B-2") });
    const PostVariant v = artwork({ media(u"p1"_s) });

    const PublishResult first = publish(v);
    ASSERT_FALSE(first.success);
    EXPECT_EQ(first.error->kind, K::validation);
    EXPECT_EQ(first.error->message,
        u"Publishing on DeviantArt: you have to accept DeviantArt's submission policy first (submit once on "
        u"www.deviantart.com). The image waits in your Sta.sh (item 777); publish it there, or retry."_s);
    EXPECT_EQ(first.error->statusCode, 400);
    EXPECT_TRUE(first.resumable);
    // The item is remembered as a mark among the thread ids. This is what links the failed run to
    // its retry, and it also lets the result count as holding only a draft.
    EXPECT_EQ(first.extras->threadRemoteIds, QStringList { DeviantArtAdapter::stashMark(u"777"_s) });
    EXPECT_TRUE(first.holdsOnlySavedDrafts()) << "nothing of the post is live";

    // The marks of the first result are handed back as already posted ids. From the mark for item
    // 777 the adapter knows that the image is uploaded and goes straight to publishing it.
    const PublishResult retried = publish(v.copyWith({ .postedThreadIds = first.extras->threadRemoteIds }));
    ASSERT_TRUE(retried.success) << retried.toString().toStdString();
    EXPECT_EQ(retried.remoteId, u"B-2"_s);
    EXPECT_EQ(fake.submits().size(), 1) << "the image went into Sta.sh once";
    ASSERT_EQ(fake.publishes().size(), 2);
    EXPECT_EQ(decodeForm(QString::fromUtf8(fake.publishes()[1].body)).value(0).second, u"777"_s);
}

TEST_F(DeviantArtPublish, ASuccessWithoutAnIdIsAnOutcomeToCheckNotAFailureToRetry)
{
    // The number in publishes is how many publish calls the row may cause, not a total for the
    // test.
    struct Case {
        const char* name;
        Behaviour submit;
        Behaviour publish;
        QString message;
        int publishes;
    };
    // A publish counts as confirmed only with both an id and an address, so leaving out either
    // gives the same message. In the last row the upload names no item, so there is nothing to
    // publish and the run stops with no publish call, although an answer is scripted.
    const Case cases[] = {
        { "published without an address", fake.submitted("9"),
            FakeDeviantArt::json(200, R"({"status":"success","deviationid":"C-3"})"),
            u"DeviantArt published the work but returned no address. PELMORA could not confirm this. Check "
            u"DeviantArt before retrying."_s,
            1 },
        { "published without a deviation id", fake.submitted("9"),
            FakeDeviantArt::json(200, R"({"status":"success","url":"https://www.deviantart.com/x/art/y-1"})"),
            u"DeviantArt published the work but returned no address. PELMORA could not confirm this. Check "
            u"DeviantArt before retrying."_s,
            1 },
        { "a file taken without its item", FakeDeviantArt::json(200, R"({"status":"success"})"), fake.published("D"),
            u"DeviantArt accepted the file but returned no Sta.sh item. PELMORA could not confirm this. Check "
            u"DeviantArt before retrying."_s,
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up from row to row, so each row is measured by the difference.
        const int before = fake.publishes().size();
        fake.on("/stash/submit", { c.submit });
        fake.on("/stash/publish", { c.publish });
        const PublishResult r = publish(artwork({ media(u"p1"_s) }));
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->message, c.message);
        // The two flags work together: the unknown outcome calls for a look at DeviantArt, and
        // retryable stays false so that the post is not simply sent again.
        EXPECT_TRUE(r.error->outcomeUnknown.value_or(false));
        EXPECT_FALSE(r.error->retryable) << "no retry without a look first";
        EXPECT_EQ(fake.publishes().size() - before, c.publishes);
    }
}

TEST_F(DeviantArtPublish, FailuresBeforeAnythingIsInStashAreClearAndNothingIsPublished)
{
    struct Case {
        const char* name;
        Behaviour submit;
        K kind;
        QString message;
        bool retryable;
    };
    // The first and last rows share their status and error word, so a full Sta.sh has to be
    // recognised from the description. Code 9 gets no special wording at the upload step and
    // passes DeviantArt's own sentence on.
    const Case cases[] = {
        { "a full Sta.sh", fake.refused(400, "invalid_request", "Not enough space in your Sta.sh for this file."),
            K::quota,
            u"Posting to DeviantArt: your Sta.sh is full (Not enough space in your Sta.sh for this file.). Make room "
            u"in it on www.deviantart.com/stash, then retry"_s,
            false },
        { "an expired token", fake.refused(401, "invalid_token", "Expired oAuth2 user token."), K::auth,
            u"Posting to DeviantArt: DeviantArt refused the sign-in (Expired oAuth2 user token.). Reconnect "
            u"DeviantArt in Accounts."_s,
            false },
        { "code 9 from the upload step", fake.refused(400, "invalid_request", "Already published.", "9"), K::validation,
            u"Posting to DeviantArt: Already published."_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("/stash/submit", { c.submit });
        const PublishResult r = publish(artwork({ media(u"p1"_s) }));
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->retryable, c.retryable);
        // The extras are there even on failure, but without a mark: no item exists, so a retry has
        // to upload the image again.
        EXPECT_TRUE(r.extras->threadRemoteIds.isEmpty());
    }
    EXPECT_TRUE(fake.publishes().isEmpty());

    // Refused before any call: a hand-off account, an account without its token, a post DeviantArt cannot take.
    ConnectedAccount handoff = apiAccount();
    handoff.tier = PlatformTier::handoff;
    // Counted before the three refusals below and compared after them, so none of them may have
    // sent a request.
    const int asked = server.requests().size();
    // The secrets are empty too, yet the message is about the hand-off. The tier is therefore
    // checked before the token.
    const PublishResult h = publish(artwork({ media(u"p1"_s) }), handoff, {});
    EXPECT_EQ(h.error->kind, K::unsupported);
    EXPECT_EQ(h.error->message, u"This is a hand-off account; use the hand-off instead"_s);
    const PublishResult s = publish(artwork({ media(u"p1"_s) }), apiAccount(), {});
    EXPECT_EQ(s.error->kind, K::auth);
    EXPECT_EQ(s.error->message, u"DeviantArt is not signed in. Reconnect DeviantArt in Accounts."_s);
    // An artwork post without an image is turned down before the upload.
    EXPECT_FALSE(publish(artwork({})).success);
    EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(DeviantArtPublish, TheChecksNameEveryTagThatLosesCharacters)
{
    struct Case {
        QStringList tags;
        std::optional<QString> message;
    };
    // Only tags that lose something are named, so "ink" is left out of the second message. "!!!"
    // loses everything and is still listed. The verb follows the number of tags: one "loses", two
    // "lose".
    const Case cases[] = {
        { { u"ink"_s, u"日本画"_s, u"wash_2"_s }, std::nullopt },
        { { u"ink"_s, u"oil-paint"_s },
            u"DeviantArt tags take letters, digits and underscores only, so \"oil-paint\" loses the other "
            u"characters"_s },
        { { u"a b"_s, u"!!!"_s },
            u"DeviantArt tags take letters, digits and underscores only, so \"a b\", \"!!!\" lose the other "
            u"characters"_s },
    };
    for (const Case& c : cases) {
        PostVariant v = artwork({ media(u"p1"_s) });
        v.tags = c.tags;
        // Stays empty when no such issue is raised, which is what the first row expects. Issues
        // with other codes are passed over, so that they do not affect this test.
        std::optional<QString> found;
        for (const ValidationIssue& issue : adapter->validate(v, apiAccount()))
            if (issue.code == u"deviantart.tags") {
                EXPECT_EQ(issue.severity, IssueSeverity::info);
                EXPECT_EQ(issue.field, u"tags"_s);
                found = issue.message;
            }
        EXPECT_EQ(found, c.message);
    }
}

TEST_F(DeviantArtPublish, TheHandOffOpensTheStudioWithTheArtworksSteps)
{
    ConnectedAccount handoff = apiAccount();
    handoff.tier = PlatformTier::handoff;
    PostVariant v = artwork({ media(u"p1"_s) });
    // The level "adult" has to read as "Strict" in the steps, where "mature" goes to the API as
    // "moderate".
    v.artwork = ArtworkDetails { .maturity = ArtworkMaturity::adult, .aiGenerated = true, .disallowAiTraining = true };
    const std::optional<HandoffPlan> plan = adapter->buildHandoff(v, handoff);
    ASSERT_TRUE(plan);
    // The address is built from the adapter's web host, which is why it begins with the fake's
    // address here.
    EXPECT_EQ(plan->webUrl, fake.base() + u"/studio?new=1"_s);
    const QString steps = plan->instructions;
    EXPECT_TRUE(steps.contains(u"Turn on **Mature content** and choose **Strict**."_s)) << steps.toStdString();
    EXPECT_TRUE(steps.contains(u"Turn on **Created using AI tools**."_s));
    EXPECT_TRUE(steps.contains(u"Keep **NoAI** on (it asks AI datasets to leave the work out)."_s));
    EXPECT_TRUE(steps.contains(u"Press **Submit**."_s));
}

// ---- the retry's look ----

class DeviantArtFind : public FindPublishedTest<DeviantArtTest> { };

TEST_F(DeviantArtFind, ADeviationOfTheAttemptIsThePostAndAnItemInStashIsPublishedByTheRetry)
{
    const DateTime at = attempt.at;
    const PostVariant v = artwork({ media(u"p1"_s) });

    // Both the title and the time have to fit. "OLD" has the title but is 48 hours older than the
    // attempt, and "OTHER" has the time but another title. "NEW" came two minutes after the
    // attempt, and its double space must not prevent the match.
    fake.on("GET", "/gallery/all",
        { fake.gallery({ { "OLD", "Harbour at dusk", at.add(-std::chrono::hours(48)) },
            { "NEW", "Harbour at  dusk", at.add(std::chrono::minutes(2)) }, { "OTHER", "Fields", at } }) });
    const std::optional<PublishResult> live = find(v, apiAccount());
    ASSERT_TRUE(live && live->success);
    EXPECT_EQ(live->remoteId, u"NEW"_s);
    EXPECT_EQ(live->remoteUrl, u"https://www.deviantart.com/pelmora-artist/art/NEW"_s);
    // A match in the gallery settles the question, so Sta.sh is not asked.
    EXPECT_EQ(fake.count("GET", "/stash/delta"), 0);
    // The listing is asked to include mature works. Otherwise a post marked as mature could be
    // absent from it and be taken for unpublished.
    EXPECT_EQ(
        FakeDeviantArt::queryValue(fake.requestsTo("GET", "/gallery/all").value(0), u"mature_content"_s), u"true"_s);

    fake.on("GET", "/gallery/all", { fake.gallery({}) });
    // Item 41 has no title because it was removed, and must be passed over. Item 42 has the title
    // and was created a minute after the attempt, so it is the upload that was cut off.
    fake.on("GET", "/stash/delta",
        { fake.stash({ { "41", "", at }, { "42", "Harbour at dusk", at.add(std::chrono::minutes(1)) } }) });
    const std::optional<PublishResult> kept = find(v, apiAccount());
    ASSERT_TRUE(kept);
    // An item in Sta.sh is not a published post, so the result is no success. It is resumable and
    // carries the item's mark, with which the retry publishes without another upload.
    EXPECT_FALSE(kept->success);
    EXPECT_TRUE(kept->resumable);
    EXPECT_EQ(kept->extras->threadRemoteIds, QStringList { DeviantArtAdapter::stashMark(u"42"_s) });

    // Three hours before the attempt is too early, although the title matches. Finding nothing
    // leaves the retry free to upload afresh.
    fake.on("GET", "/stash/delta", { fake.stash({ { "43", "Harbour at dusk", at.add(-std::chrono::hours(3)) } }) });
    EXPECT_EQ(find(v, apiAccount()), std::nullopt) << "an item from before the attempt is not its upload";

    // A gallery that cannot be read must give an error and not an empty result. Empty means that
    // nothing was published, and a retry acting on that could publish the work a second time.
    fake.on("GET", "/gallery/all", { fake.refused(503, "server_error", "Down") });
    const PublishError e = cannotTell(v, apiAccount());
    EXPECT_EQ(e.kind, K::network);
}

} // namespace
} // namespace pelmora::testing
