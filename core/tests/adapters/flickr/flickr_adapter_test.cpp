// The Flickr adapter against the fake: the browser sign-in's three legs (each request signed again by
// oauthlib), a post of several files as one signed multipart upload each (read back by busboy), the upload
// fields, a post that broke after some files went up (partly live, Retry uploads only the rest), the checks
// and the hand-off.

#include "flickr_fixture.h"

#include "adapters/own_posts.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using K = PublishErrorKind;
using namespace Qt::StringLiterals;

// These two must equal the consumer pair that the fixture's keys() holds: the publishing tests
// sign with keys(), while their oauthlib check uses consumerSecret from here.
const QString consumerKey = QStringLiteral("dpf43f3p2l4k3l03");
const QString consumerSecret = QStringLiteral("kd24iq12o263ja94");

// The key is padded with blanks on both sides as a pasted value may be. The sign-in test expects
// the bare key among the stored secrets, so it also covers the trimming.
ConnectInput apiKeys()
{
    return { { QStringLiteral("apiKey"), QStringLiteral("  ") + consumerKey + QStringLiteral(" ") },
        { QStringLiteral("apiSecret"), consumerSecret } };
}

/// The fields of a token leg's query, in order.
TextPairs queryOf(const ReceivedRequest& r)
{
    // A target without a query gives an empty list instead of decoding the path as fields. The
    // order of the pairs is kept, because the tests compare the names in order and take the
    // signature off the end.
    const qsizetype q = r.target.indexOf('?');
    return q < 0 ? TextPairs {} : decodeForm(QString::fromUtf8(r.target.mid(q + 1)));
}

// Starts each sign-in test with both token legs answering well, so a test only arranges what
// differs from a good sign-in.
class FlickrConnect : public FlickrTest {
protected:
    void SetUp() override
    {
        FlickrTest::SetUp();
        answerBothLegs();
    }
    // Kept apart from SetUp because the table of refusals calls it again before each case, where
    // an earlier case may have left a failing answer on one of the legs.
    void answerBothLegs()
    {
        // The token put into this answer has to come back twice: in the address the browser opens,
        // and as oauth_token of the access leg.
        fake.on("GET", "/services/oauth/request_token",
            { fake.form(QStringLiteral("auth_oauth_request_token.txt"), 200,
                { { "token", "72157626737672178-022bbd2f4c2f3432" } }) });
        fake.on("GET", "/services/oauth/access_token", { fake.form(QStringLiteral("auth_oauth_access_token.txt")) });
    }
    // Tests set its fields before connecting to decide what the browser step returns, and read
    // afterwards what the adapter offered and opened. It is shared because the connect call is
    // handed the same object.
    std::shared_ptr<FlickrBroker> broker = std::make_shared<FlickrBroker>();
};

TEST_F(FlickrConnect, TheThreeLegsSignAsOauthlibDoesAndMakeTheAccount)
{
    // One call runs the whole sign-in: it fetches a request token, sends the browser to the
    // authorize page through the broker, then trades the verifier for the access token. Everything
    // below reads what that left in the result, the broker and the fake.
    const ConnectResult made = connectOn(*adapter, QStringLiteral("Flickr"), PlatformTier::byokApi, apiKeys(), broker);

    EXPECT_EQ(broker->offered, std::make_pair(false, true)) << "loopback only, no custom scheme";
    EXPECT_EQ(broker->opened.path(), QStringLiteral("/services/oauth/authorize"));
    EXPECT_EQ(QUrlQuery(broker->opened).queryItemValue(QStringLiteral("oauth_token")),
        QStringLiteral("72157626737672178-022bbd2f4c2f3432"));
    EXPECT_EQ(QUrlQuery(broker->opened).queryItemValue(QStringLiteral("perms")), QStringLiteral("write"));

    const ConnectedAccount& a = made.account;
    // The account id is the platform id, a colon and the user's NSID from the access answer, so
    // signing in again as the same user gives the same id. The profile address is built from that
    // NSID as well.
    EXPECT_EQ(a.id, QStringLiteral("flickr:21207597@N07"));
    EXPECT_EQ(a.platformId, QStringLiteral("flickr"));
    EXPECT_EQ(a.tier, PlatformTier::byokApi);
    EXPECT_EQ(a.displayName, QStringLiteral("Jamal Fanaian"));
    EXPECT_EQ(a.handle, QStringLiteral("jamalfanaian"));
    EXPECT_EQ(a.profileUrl, fake.base() + QStringLiteral("/photos/21207597@N07/"));
    // The NSID must be stored here, because a later publish builds the address of the photo from
    // it. An account with an empty config still publishes but gets no address.
    EXPECT_EQ(a.config, (Json { { "userNsid", "21207597@N07" }, { "username", "jamalfanaian" } }));
    EXPECT_EQ(made.secrets,
        (OAuth1Credentials { consumerKey, consumerSecret, QStringLiteral("72157626318069415-087bfc7b5816092c"),
            QStringLiteral("a202d1f853ec69de") }
                .toSecrets()));

    const QList<ReceivedRequest> first = fake.requestsTo("GET", "/services/oauth/request_token");
    const QList<ReceivedRequest> last = fake.requestsTo("GET", "/services/oauth/access_token");
    // Each leg must be asked exactly once. These are assertions because the lines below index the
    // first request of each list.
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(last.size(), 1);
    const TextPairs asked = queryOf(first[0]);
    const TextPairs exchanged = queryOf(last[0]);
    // The order matters as well as the set: the signature must come last, since the check below
    // removes the last field to get back what was signed.
    EXPECT_EQ(namesOf(asked),
        (QStringList { u"oauth_callback"_s, u"oauth_consumer_key"_s, u"oauth_nonce"_s, u"oauth_signature_method"_s,
            u"oauth_timestamp"_s, u"oauth_version"_s, u"oauth_signature"_s }))
        << "the first leg carries no token";
    EXPECT_EQ(valueOf(asked, QStringLiteral("oauth_callback")), QStringLiteral("http://127.0.0.1:52771/callback"));
    EXPECT_EQ(valueOf(exchanged, QStringLiteral("oauth_token")), QStringLiteral("72157626737672178-022bbd2f4c2f3432"));
    EXPECT_EQ(valueOf(exchanged, QStringLiteral("oauth_verifier")), QStringLiteral("5d1b96a26b494074"));

    // oauthlib signs both legs again: the first with an empty token secret, the last with the request token's.
    const auto unsigned_ = [](TextPairs fields) {
        // The list is taken by value, so asked and exchanged keep their signatures for the
        // comparison at the end.
        fields.removeLast();
        return fields;
    };
    const QString url = fake.base() + QStringLiteral("/services/oauth/");
    // An OAuth 1.0 signing key joins the consumer secret and the token secret with an ampersand,
    // so a leg signed with the wrong token secret gives another signature. The secret used for the
    // second case belongs to the request token, not to the access token that this leg returns.
    const Json cases = Json::array(
        { oracleCase(splitSigned(u"GET"_s, url + u"request_token"_s, unsigned_(asked)), consumerSecret, QString()),
            oracleCase(splitSigned(u"GET"_s, url + u"access_token"_s, unsigned_(exchanged)), consumerSecret,
                QStringLiteral("fccb68c4e6103197")) });
    // Both cases go to Python in one call and the answers come back in the same order: index 0 is
    // the request leg, index 1 the access leg.
    const Json judged = pythonJudge("sign", cases);
    ASSERT_EQ(judged.size(), 2U);
    EXPECT_EQ(valueOf(asked, QStringLiteral("oauth_signature")), toQString(judged[0].get<std::string>()));
    EXPECT_EQ(valueOf(exchanged, QStringLiteral("oauth_signature")), toQString(judged[1].get<std::string>()));
}

TEST_F(FlickrConnect, AVerifierPastedByHandCompletesTheSignIn)
{
    // A pasted code arrives without a token and under another parameter name. The adapter must
    // accept a missing token here, although it refuses a token that differs, and it must still
    // send the code on as oauth_verifier.
    broker->returnedToken.reset();
    broker->verifierName = QStringLiteral("code");
    const ConnectResult made = connectOn(*adapter, QStringLiteral("Flickr"), PlatformTier::byokApi, apiKeys(), broker);
    EXPECT_EQ(made.account.id, QStringLiteral("flickr:21207597@N07"));
    EXPECT_EQ(fake.queryValue(fake.requestsTo("GET", "/services/oauth/access_token").value(0), u"oauth_verifier"_s),
        QStringLiteral("5d1b96a26b494074"));
}

TEST_F(FlickrConnect, RefusalsAreWordedForTheFormAndStopBeforeTheNextLeg)
{
    // The field names the form input at fault and is empty when no single input is to blame. The
    // two leg counts are the requests this case alone may cause, which shows where the sign-in
    // stopped: 0 and 0 before any request, 1 and 0 before the exchange, 1 and 1 after it.
    struct Case {
        const char* name;
        ConnectInput input;
        std::function<void(FakeFlickr&, FlickrBroker&)> arrange;
        QString message;
        std::optional<QString> field;
        int requestLegs;
        int accessLegs;
    } cases[] = {
        { "no key", { { u"apiSecret"_s, consumerSecret } }, {}, u"Enter the Key of your Flickr app"_s, u"apiKey"_s, 0,
            0 },
        { "no secret", { { u"apiKey"_s, consumerKey }, { u"apiSecret"_s, u"  "_s } }, {},
            u"Enter the Secret of your Flickr app"_s, u"apiSecret"_s, 0, 0 },
        { "another token came back", apiKeys(),
            [](FakeFlickr&, FlickrBroker& b) { b.returnedToken = u"someone-else"_s; },
            u"Flickr sent back a different sign-in than PELMORA asked for; try again"_s, std::nullopt, 1, 0 },
        { "no verifier came back", apiKeys(), [](FakeFlickr&, FlickrBroker& b) { b.verifier.clear(); },
            u"You did not allow PELMORA to upload to Flickr."_s, std::nullopt, 1, 0 },
        { "a bad signature", apiKeys(),
            [](FakeFlickr& f, FlickrBroker&) {
                // A refusal on the first leg can only concern the app's own key and secret, as no
                // user token exists yet, so the expected message sends the user back to those two
                // values.
                f.on("GET", "/services/oauth/request_token",
                    { f.form(u"auth_oauth_problem.txt"_s, 401, { { "problem", "signature_invalid" } }) });
            },
            u"Flickr did not accept the Key and Secret (signature_invalid). Copy both again from 127.0.0.1/services/"
            u"apps/by/me, and check that this device's date and time are right."_s,
            std::nullopt, 1, 0 },
        { "a problem with the verifier", apiKeys(),
            [](FakeFlickr& f, FlickrBroker&) {
                // The same kind of answer on the last leg gets the plain wording: the first leg
                // has already accepted the key and secret, so they are not blamed.
                f.on("GET", "/services/oauth/access_token",
                    { f.form(u"auth_oauth_problem.txt"_s, 400, { { "problem", "token_rejected" } }) });
            },
            u"Flickr sign-in failed: token_rejected."_s, std::nullopt, 1, 1 },
        { "a token leg without a token", apiKeys(),
            [](FakeFlickr& f, FlickrBroker&) {
                // Status 200 is not enough for success. The body lacks oauth_token, so the adapter
                // must stop here and never reach the access leg.
                f.on("GET", "/services/oauth/request_token",
                    { Behaviour::reply(200, "oauth_callback_confirmed=true", {}) });
            },
            u"Flickr sign-in failed: Flickr returned no request token."_s, std::nullopt, 1, 0 },
        { "an error page without a problem", apiKeys(),
            [](FakeFlickr& f, FlickrBroker&) {
                // The page holds no OAuth problem to quote, so the message falls back to the HTTP
                // status.
                f.on("GET", "/services/oauth/access_token", { Behaviour::reply(403, "<html>Forbidden</html>", {}) });
            },
            u"Flickr sign-in failed: HTTP 403."_s, std::nullopt, 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Good answers and a new broker come first and the case's own change second. The other way
        // round, the good answers would overwrite the failure being tested.
        answerBothLegs();
        broker = std::make_shared<FlickrBroker>();
        // The cases with a missing key or secret have no arrange function, and calling an empty
        // std::function throws.
        if (c.arrange)
            c.arrange(fake, *broker);
        // The fake keeps its requests across the cases, so only the difference counts. For
        // example, "no verifier came back" starts with 1 request leg on record, left by the case
        // before it, and ends with 2.
        const int requestsBefore = fake.count("GET", "/services/oauth/request_token");
        const int accessBefore = fake.count("GET", "/services/oauth/access_token");
        const ConnectException e
            = connectRefusedOn(*adapter, QStringLiteral("Flickr"), PlatformTier::byokApi, c.input, broker);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
        EXPECT_EQ(fake.count("GET", "/services/oauth/request_token") - requestsBefore, c.requestLegs);
        EXPECT_EQ(fake.count("GET", "/services/oauth/access_token") - accessBefore, c.accessLegs);
    }
}

TEST_F(FlickrConnect, AHandOffAccountNeedsNothingAndOtherTiersAreRefused)
{
    // No broker is passed, as this tier has no browser step. The rest of the id after the prefix
    // is not fixed by the test.
    const ConnectResult named = connectOn(*adapter, QStringLiteral("Flickr"), PlatformTier::handoff,
        { { QStringLiteral("displayName"), QStringLiteral("  My photos ") } });
    EXPECT_TRUE(named.account.id.startsWith(u"flickr:handoff:"));
    EXPECT_EQ(named.account.displayName, QStringLiteral("My photos"));
    EXPECT_TRUE(named.secrets.isEmpty());
    EXPECT_EQ(connectOn(*adapter, QStringLiteral("Flickr"), PlatformTier::handoff, {}).account.displayName,
        QStringLiteral("Flickr (hand-off)"));
    EXPECT_EQ(connectRefusedOn(*adapter, QStringLiteral("Flickr"), PlatformTier::openApi, {}).message(),
        QStringLiteral("Flickr does not support the Open API tier"));
    // Covers all three connects above, the refused one included: none of them may touch the
    // network.
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- publishing ----

class FlickrPublish : public FlickrTest { };

TEST_F(FlickrPublish, EveryFileIsOneSignedUploadAndThePostNamesThemAll)
{
    // The answers are used up in order, one for each upload. The first id becomes the id of the
    // whole post, and the thread ids list all three, the first included.
    fake.on("/services/upload/", { fake.uploaded("5101"), fake.uploaded("5102"), fake.uploaded("5103") });
    // The length 14 covers the two escaped bytes and the 12 characters after them. The blank after
    // the second escape is needed: without it the f of "first" would be read as another hex digit.
    files[u"/media/p1"_s] = QByteArray("\xff\xd8 first photo", 14);
    PostVariant v = artwork({ media(u"p1"_s), media(u"p2"_s, u"image/png"_s), media(u"v1"_s, u"video/mp4"_s, 4096) });
    v.tags = { QStringLiteral("harbour"), QStringLiteral("oil painting") };

    const PublishResult r = publish(v);

    ASSERT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("5101"));
    EXPECT_EQ(r.remoteUrl, fake.base() + QStringLiteral("/photos/21207597@N07/5101/"));
    EXPECT_EQ(r.extras->threadRemoteIds, (QStringList { u"5101"_s, u"5102"_s, u"5103"_s }));
    // Progress may report one label several times, so only the first of each is kept. The number
    // counts through all files, which is why the video is 3 of 3 and not 1 of 1.
    QStringList labels;
    for (const ProgressEvent& e : events)
        if (e.label.startsWith(u"Uploading") && !labels.contains(e.label))
            labels.append(e.label);
    EXPECT_EQ(labels,
        (QStringList { u"Uploading photo 1 of 3"_s, u"Uploading photo 2 of 3"_s, u"Uploading video 3 of 3"_s }));

    // A tag with a blank is put in quotes, so "oil painting" stays one tag in a list that is
    // separated by blanks. The list is compared in order with the start of each upload, so every
    // file carries the same title, description and settings.
    const TextPairs expectedFields { { u"title"_s, u"Harbour at dusk"_s },
        { u"description"_s, u"Harbour at dusk\nOil on board"_s }, { u"tags"_s, u"harbour \"oil painting\""_s },
        { u"is_public"_s, u"1"_s }, { u"is_friend"_s, u"0"_s }, { u"is_family"_s, u"0"_s },
        { u"safety_level"_s, u"1"_s }, { u"content_type"_s, u"3"_s }, { u"hidden"_s, u"1"_s } };
    Json oracle = Json::array();
    QStringList carried;
    // The second file goes up as image/png under a name ending in .jpg: the type sent is the one
    // the media item states, not one guessed from the extension.
    const char* names[] = { "p1.jpg", "p2.jpg", "v1.mp4" };
    const char* mimes[] = { "image/jpeg", "image/png", "video/mp4" };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Json parts = uploadParts(i);
        // Stops here when the body could not be parsed, because the lookups below need the parsed
        // members to be there.
        ASSERT_FALSE(parts.contains("error")) << parts.dump();
        const TextPairs fields = fieldsOf(parts);
        // The upload fields first, then the OAuth fields with the signature last, then the file.
        EXPECT_EQ(fields.mid(0, expectedFields.size()), expectedFields);
        EXPECT_EQ(namesOf(fields.mid(expectedFields.size())),
            (QStringList { u"oauth_consumer_key"_s, u"oauth_nonce"_s, u"oauth_signature_method"_s, u"oauth_timestamp"_s,
                u"oauth_version"_s, u"oauth_token"_s, u"oauth_signature"_s }));
        // The file part must come after every text field, and there must be only one file in each
        // request.
        EXPECT_EQ(parts["order"].back(), "photo");
        ASSERT_EQ(parts["files"].size(), 1U);
        EXPECT_EQ(parts["files"][0]["field"], "photo");
        EXPECT_EQ(parts["files"][0]["filename"], names[i]);
        EXPECT_EQ(parts["files"][0]["mime"], mimes[i]);
        TextPairs unsignedFields = fields;
        // takeLast returns the signature and removes it in one step, so unsignedFields then holds
        // just what was signed. The file itself is not among these fields and takes no part in the
        // signature.
        carried.append(unsignedFields.takeLast().second);
        oracle.push_back(oracleCase(splitSigned(u"POST"_s, fake.base() + u"/services/upload/"_s, unsignedFields),
            consumerSecret, QStringLiteral("pfsferu6ol9j7j98")));
    }
    // The first size is that of the bytes placed in files above, the last the size given to the
    // video item. Together they show that each request carries its own file whole.
    EXPECT_EQ(uploadParts(0)["files"][0]["bytes"], 14);
    EXPECT_EQ(uploadParts(2)["files"][0]["bytes"], 4096);
    const Json judged = pythonJudge("sign", oracle);
    ASSERT_EQ(judged.size(), 3U);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(carried[i], toQString(judged[i].get<std::string>())) << "upload " << i;
}

TEST_F(FlickrPublish, OnePhotoHasNoThreadAndAnAccountWithoutItsNsidNoAddress)
{
    fake.on("/services/upload/", { fake.uploaded("77") });
    ConnectedAccount a = apiAccount();
    // Without the NSID the photo cannot be addressed. The upload itself has succeeded, so the
    // publish must still report success and the photo id, with the address left empty.
    a.config = Json::object();
    const PublishResult r = publish(artwork({ media(u"p1"_s) }), a);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("77"));
    EXPECT_FALSE(r.remoteUrl);
    // A post of one file is no thread: its id stands in remoteId alone, unlike the post of three
    // files, where the list repeats the first id.
    EXPECT_TRUE(r.extras->threadRemoteIds.isEmpty());
}

TEST(FlickrUploadFields, VisibilityMaturityAndContentTypeAsFlickrNamesThem)
{
    // A null contentType means the option is not set on the post at all, and an empty maturity
    // means the post has no artwork details.
    struct Case {
        const char* name;
        Visibility visibility;
        std::optional<ArtworkMaturity> maturity;
        Json contentType;
        const char* values; // is_public, is_friend, is_family, safety_level, content_type, hidden
    } cases[] = {
        { "public art", Visibility::public_, ArtworkMaturity::general, Json(), "1,0,0,1,3,1" },
        { "unlisted is public and hidden", Visibility::unlisted, ArtworkMaturity::general, Json("photo"),
            "1,0,0,1,1,2" },
        { "followers are friends and family", Visibility::followers, ArtworkMaturity::mature, Json("screenshot"),
            "0,1,1,2,2,1" },
        { "private, adult", Visibility::private_, ArtworkMaturity::adult, Json("art"), "0,0,0,3,3,1" },
        { "no artwork details count as general; a number is unset", Visibility::public_, std::nullopt, Json(2),
            "1,0,0,1,3,1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v;
        // Blank text must count as no text; otherwise a description field would show up in the
        // names checked below.
        v.text = QStringLiteral("  ");
        v.visibility = c.visibility;
        if (c.maturity)
            v.artwork = ArtworkDetails { .maturity = *c.maturity };
        // The number 2 is stored as given and must not be taken for Flickr's own code 2. It is
        // ignored, so the default for art, 3, is sent.
        if (!c.contentType.is_null())
            v.extra["flickrContentType"] = c.contentType;
        const TextPairs fields = FlickrAdapter::uploadFields(v);
        // Checking the names first fixes the position of each value in the joined string. For
        // "unlisted is public and hidden" that string is 1,0,0,1,1,2: public is 1, the content
        // type photo is 1 and hidden is 2.
        EXPECT_EQ(namesOf(fields),
            (QStringList {
                u"is_public"_s, u"is_friend"_s, u"is_family"_s, u"safety_level"_s, u"content_type"_s, u"hidden"_s }))
            << "no empty title, description or tags";
        QStringList values;
        for (const auto& pair : fields)
            values.append(pair.second);
        EXPECT_EQ(values.join(u','), QString::fromLatin1(c.values));
    }
}

TEST_F(FlickrPublish, AFileThatFailsAfterOthersWentUpLeavesThePostPartlyLiveAndRetryUploadsOnlyTheRest)
{
    // The four answers serve both publishes: the first attempt uses the id 6001 and the refusal,
    // the retry uses 6002 and 6003.
    fake.on("/services/upload/",
        { fake.uploaded("6001"), fake.refused("3", "Uploads are disabled for a short while"), fake.uploaded("6002"),
            fake.uploaded("6003") });
    const PostVariant v = artwork({ media(u"p1"_s), media(u"p2"_s), media(u"p3"_s) });

    const PublishResult broke = publish(v);

    ASSERT_FALSE(broke.success);
    ASSERT_TRUE(broke.error);
    EXPECT_EQ(broke.error->kind, K::network);
    // A network error on a first file may be repeated by the engine, as the next test shows with
    // its 502. Here file 1 is already live, so repeating the whole post would put it up twice.
    EXPECT_FALSE(broke.error->retryable) << "the engine does not repeat the whole post by itself";
    EXPECT_EQ(broke.error->message,
        QStringLiteral("File 2 of 3 failed: Uploading to Flickr: Flickr could not take the upload right now (Uploads "
                       "are disabled for a short while); PELMORA tries again later. The files already uploaded (6001) "
                       "stay on Flickr; Retry uploads the rest."));
    // Flickr sends its refusals in the body of a 200 answer, so the adapter has to read the reply
    // and cannot go by the status.
    EXPECT_EQ(broke.error->statusCode, 200);
    EXPECT_EQ(broke.error->raw, QStringLiteral("FlickrException(3: Uploads are disabled for a short while)"));
    EXPECT_EQ(broke.extras->threadRemoteIds, QStringList { u"6001"_s });
    // Together with the thread ids this is what a retry needs: the ids tell how many files are
    // done, and so which file comes next.
    EXPECT_TRUE(broke.resumable);
    EXPECT_FALSE(broke.allRemoteIds().isEmpty()) << "the post counts as partly live";
    // Two requests for three files: after the second one failed, the third was not tried.
    EXPECT_EQ(fake.uploads().size(), 2);

    // Retry: the engine hands back what is on Flickr, and only files 2 and 3 go up.
    const PublishResult finished = publish(v.copyWith({ .postedThreadIds = broke.extras->threadRemoteIds }));
    ASSERT_TRUE(finished.success) << finished.toString().toStdString();
    // The count runs over both attempts, 2 and 2. The uploads at index 2 and 3 are therefore the
    // retry's, and they must be p2 and p3, not p1 again.
    EXPECT_EQ(fake.uploads().size(), 4);
    EXPECT_EQ(uploadParts(3)["files"][0]["filename"], "p3.jpg");
    EXPECT_EQ(uploadParts(2)["files"][0]["filename"], "p2.jpg");
    // The post keeps the id of its first file from the first attempt, and the new ids are added
    // after the old one in file order.
    EXPECT_EQ(finished.remoteId, QStringLiteral("6001"));
    EXPECT_EQ(finished.extras->threadRemoteIds, (QStringList { u"6001"_s, u"6002"_s, u"6003"_s }));
}

TEST_F(FlickrPublish, TheFirstFilesFailureIsTheUploadsOwnError)
{
    // With nothing uploaded yet, the error keeps its own kind and wording, without the "File 1 of
    // 2 failed" that a partly live post would get. In this table the network and quota errors may
    // be retried; the auth, platform and validation errors may not.
    struct Case {
        const char* name;
        // Either a refusal with Flickr's error code or a raw reply. The raw ones include a body
        // cut off inside the photo id, whose leading 4 must not be taken for an id.
        Behaviour answer;
        K kind;
        bool retryable;
        QString message;
        bool notAllowed = false;
    } cases[] = {
        { "no write permission", fake.refused("99", "Insufficient permissions. Method requires write privileges"),
            K::auth, false,
            u"Uploading to Flickr: Flickr says PELMORA may not upload for you (Insufficient permissions. Method "
            u"requires write privileges). Reconnect Flickr and allow it to upload."_s,
            true },
        { "an HTML error page", Behaviour::reply(502, "<html><body><h1>502 Bad Gateway</h1>", {}), K::network, true,
            u"Uploading to Flickr: Flickr had a problem (Flickr answered HTTP 502 without its usual reply); PELMORA "
            u"tries again later"_s },
        { "a truncated answer", Behaviour::reply(200, "<?xml version=\"1.0\"?>\n<rsp stat=\"ok\">\n<photoid>4", {}),
            K::platform, false, u"Uploading to Flickr: Flickr answered HTTP 200 without its usual reply"_s },
        { "an ok without an id", Behaviour::reply(200, "<rsp stat=\"ok\"><photoid></photoid></rsp>", {}), K::platform,
            false, u"Uploading to Flickr: Flickr did not return a photo id"_s },
        { "the upload limit", fake.refused("6", "User has reached the upload limit"), K::quota, true,
            u"Uploading to Flickr: Your Flickr account reached its upload limit (User has reached the upload limit)"_s },
        { "a file Flickr cannot read", fake.refused("5", "Filetype was not recognised"), K::validation, false,
            u"Uploading to Flickr: Filetype was not recognised"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("/services/upload/", { c.answer });
        const PublishResult r = publish(artwork({ media(u"p1"_s), media(u"p2"_s) }));
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_EQ(r.error->retryable, c.retryable);
        EXPECT_EQ(r.error->message, c.message);
        // The flag is optional, and a result that leaves it unset counts as false here.
        EXPECT_EQ(r.error->notAllowed.value_or(false), c.notAllowed);
        // No id may be left behind, or the post would count as partly live.
        EXPECT_TRUE(r.allRemoteIds().isEmpty());
    }
}

TEST_F(FlickrPublish, WhatStopsAPublishBeforeAnyUpload)
{
    PostVariant badType = artwork({ media(u"p1"_s) });
    badType.extra["flickrContentType"] = "painting";
    const ConnectedAccount handoff
        = accountOf(u"flickr:handoff:1"_s, u"flickr"_s, PlatformTier::handoff, u"Flickr (hand-off)"_s);
    SecretMap partial = keys();
    // Only one of the secrets is missing. An incomplete set must be treated as not signed in,
    // before anything is signed or sent.
    partial.remove(QStringLiteral("oauth1_token_secret"));
    PostVariant notArtwork = artwork({ media(u"p1"_s) });
    notArtwork.artwork.reset();

    EXPECT_TRUE(failedWith(
        publish(badType), K::validation, u"flickrContentType must be photo, screenshot or art, not \"painting\""_s));
    // The same wrong option is also found by validate, which reports it as an issue code without a
    // publish.
    EXPECT_EQ(
        issueCodes(adapter->validate(badType, apiAccount()), u"flickr."), QStringList { u"flickr.content_type"_s });
    EXPECT_TRUE(failedWith(publish(artwork({ media(u"p1"_s) }), handoff, {}), K::unsupported,
        u"This is a hand-off account; use the hand-off instead"_s));
    EXPECT_TRUE(failedWith(publish(artwork({ media(u"p1"_s) }), apiAccount(), partial), K::auth,
        u"Flickr is not signed in. Reconnect Flickr in Accounts."_s));
    EXPECT_FALSE(publish(notArtwork).success);
    // Checked once after all the refused publishes, so it holds for each of them.
    EXPECT_EQ(fake.uploads().size(), 0);

    auto context = contextFor(QStringLiteral("Flickr"));
    // An incomplete set of secrets fails here with the same words as in a publish. With the full
    // set the call below succeeds and gives back no new secrets.
    EXPECT_EQ(failure<AdapterException>(adapter->refreshSecrets(apiAccount(), partial, *context)).error().message,
        QStringLiteral("Flickr is not signed in. Reconnect Flickr in Accounts."));
    EXPECT_FALSE(run(adapter->refreshSecrets(apiAccount(), keys(), *context)));
}

TEST_F(FlickrPublish, TheHandOffOpensTheUploaderAndNamesTheSafetyLevel)
{
    PostVariant v = artwork({ media(u"p1"_s) });
    // Mature is named Moderate on Flickr's page; it is the same level that the upload fields send
    // as safety_level 2.
    v.artwork->maturity = ArtworkMaturity::mature;
    const ConnectedAccount handoff
        = accountOf(u"flickr:handoff:1"_s, u"flickr"_s, PlatformTier::handoff, u"Flickr (hand-off)"_s);
    const std::optional<HandoffPlan> plan = adapter->buildHandoff(v, handoff);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->instructions.contains(u"set the content type to art or illustration and the safety level to "
                                            u"**Moderate**."_s))
        << plan->instructions.toStdString();
    EXPECT_TRUE(plan->instructions.contains(u"Click **Upload**."_s));
    EXPECT_EQ(plan->webUrl, fake.base() + QStringLiteral("/photos/upload/"));
}

// ---- the lookup of a retry ----

class FlickrFindPublished : public FindPublishedTest<FlickrTest> { };

TEST_F(FlickrFindPublished, ThePhotosOfTheAttemptWithItsTitleAreTheFilesOnFlickrInOrder)
{
    const DateTime at = attempt.at;
    const PostVariant v = artwork({ media(u"p1"_s), media(u"p2"_s), media(u"p3"_s) });
    struct Case {
        const char* name;
        // Each entry is a photo id, its title and its upload time, which are the things a photo is
        // matched by.
        QList<std::tuple<QByteArray, QByteArray, DateTime>> listed;
        QStringList ids;
        // True when there is a matching photo for each of the three files. The title with two
        // blanks in the first case still matches, so runs of blanks must not count as a
        // difference.
        bool complete;
    } cases[] = {
        { "two of three, another photo between them",
            { { "91", "Harbour at dusk", at }, { "92", "Something else", at }, { "93", "Harbour  at dusk", at } },
            { u"91"_s, u"93"_s }, false },
        { "all three",
            { { "91", "Harbour at dusk", at }, { "92", "Harbour at dusk", at }, { "93", "Harbour at dusk", at } },
            { u"91"_s, u"92"_s, u"93"_s }, true },
        { "an older photo of the same title is not the attempt's",
            { { "80", "Harbour at dusk", at - std::chrono::hours(2) }, { "91", "Harbour at dusk", at } }, { u"91"_s },
            false },
        { "nothing of the attempt", { { "80", "Harbour at dusk", at - std::chrono::hours(2) } }, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", "/services/rest/", { fake.listed(c.listed) });
        const std::optional<PublishResult> found = find(v, apiAccount());
        // No match must give an empty result and not a failed one. Photos of the same title from
        // two hours before the attempt belong to another post.
        if (c.ids.isEmpty()) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->success, c.complete);
        EXPECT_EQ(found->extras->threadRemoteIds, c.ids);
        // The address is that of the first matching photo, which is 91 in every case that finds
        // one.
        EXPECT_EQ(found->remoteUrl, fake.base() + QStringLiteral("/photos/21207597@N07/91/"));
        if (!c.complete) {
            EXPECT_TRUE(found->resumable);
            EXPECT_FALSE(found->remoteId) << "the post is not done: the retry goes on from the next file";
            // The next file to upload follows from the number found: two ids give "File 3 of 3",
            // one id gives "File 2 of 3".
            EXPECT_TRUE(
                found->error->message.startsWith(QStringLiteral("File %1 of 3 failed: ").arg(c.ids.size() + 1)));
        }
    }
    // The search is the account's own photos from a little before the attempt, signed as oauthlib signs it.
    const ReceivedRequest search = fake.requestsTo("GET", "/services/rest/").last();
    const TextPairs asked = decodeForm(QString::fromUtf8(search.target.mid(search.target.indexOf('?') + 1)));
    EXPECT_EQ(valueOf(asked, u"method"_s), QStringLiteral("flickr.photos.search"));
    EXPECT_EQ(valueOf(asked, u"user_id"_s), QStringLiteral("me"));
    // The window is kept in milliseconds, while the search takes whole seconds. The division
    // rounds down, so 1999 ms becomes 1 s and the search never starts later than the window.
    EXPECT_EQ(valueOf(asked, u"min_upload_date"_s),
        QString::number(OwnPostWindow::around(attempt).from.millisecondsSinceEpoch() / 1000));
    TextPairs unsignedFields = asked;
    // Removes the signature from the copy and keeps it for the comparison, as in the upload test;
    // what remains is what oauthlib signs again.
    const QString carried = unsignedFields.takeLast().second;
    const Json judged = pythonJudge("sign",
        Json::array({ oracleCase(splitSigned(u"GET"_s, fake.base() + u"/services/rest/"_s, unsignedFields),
            consumerSecret, QStringLiteral("pfsferu6ol9j7j98")) }));
    ASSERT_EQ(judged.size(), 1U);
    EXPECT_EQ(carried, toQString(judged[0].get<std::string>()));
}

TEST_F(FlickrFindPublished, AListingFlickrRefusesCannotTell)
{
    // A refused listing must end as an error and not as "nothing found". Taken as nothing found,
    // it would let a retry upload files that may already be on Flickr.
    fake.on("GET", "/services/rest/", { fake.refused("98", "Invalid auth token") });
    const PublishError e = cannotTell(artwork({ media(u"p1"_s) }), apiAccount());
    EXPECT_TRUE(e.message.contains(u"Invalid auth token"_s)) << e.message.toStdString();
    EXPECT_EQ(fake.uploads().size(), 0);
}

TEST(FlickrDescriptor, AnArtNetworkWhoseApiTierReconnectsFromTheStoredKeys)
{
    const FlickrAdapter adapter;
    const PlatformDescriptor& d = adapter.descriptor();
    EXPECT_EQ(d.id, QStringLiteral("flickr"));
    EXPECT_EQ(d.defaultTier, PlatformTier::handoff);
    EXPECT_TRUE(d.isArtPlatform());
    EXPECT_EQ(d.homepage, QStringLiteral("https://www.flickr.com"));
    // This is 1 GiB, 1024 * 1024 * 1024 bytes.
    EXPECT_EQ(d.media.videoMaxBytes, 1'073'741'824);
    ASSERT_EQ(d.options.size(), 1);
    EXPECT_EQ(d.options[0].apiField, QStringLiteral("content_type"));
    // A reconnect can fill the Secret field from the stored consumer secret. The name must match
    // the key under which the sign-in saved it, or the field would stay empty.
    EXPECT_EQ(
        adapter.reconnectFieldSources().value(QStringLiteral("apiSecret")), QStringLiteral("oauth1_consumer_secret"));
    const QList<ConnectSpec> forms = adapter.connectSpecs();
    // Asserted before the second form is indexed. That form is the one for the user's own app, and
    // its second field is the Secret, which has to be marked as secret.
    ASSERT_EQ(forms.size(), 2);
    EXPECT_TRUE(forms[1].intro->contains(u"<https://www.flickr.com/services/apps/create/>"_s));
    EXPECT_TRUE(forms[1].fields[1].secret);
}

} // namespace
} // namespace pelmora::testing
