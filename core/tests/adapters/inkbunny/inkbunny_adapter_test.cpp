// The Inkbunny adapter against the fake: the sign-in that keeps only the session (the password sent as typed,
// never stored), the refusals Inkbunny puts in answers of status 200, a post as an upload of its files (read
// back by busboy) then the edit of its details, a post whose details failed (its hidden submission named, and
// Retry filling it in without a second upload), the retry's lookup, the checks, the sign-out and the hand-off.

#include "inkbunny_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using K = PublishErrorKind;
using namespace Qt::StringLiterals;

// Both values go in exactly as given, spaces included, so a test that passes padded text sees what
// the adapter itself trims or leaves alone.
ConnectInput signIn(const QString& username, const QString& password)
{
    return { { QStringLiteral("username"), username }, { QStringLiteral("password"), password } };
}

// ---- the answers ----

TEST(InkbunnyAnswersTest, ARefusalInTheBodyWinsOverTheStatusAndItsCodeIsReadFromANumberOrAText)
{
    // An error_code in the body is enough for a refusal, whether or not it can be read: "oops"
    // still refuses and merely leaves the code empty. The text "6" and the number 6 would give the
    // same code.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::optional<std::int64_t> code;
        // A message that is absent and one that is null both end in the same general sentence, so
        // the person never reads an empty reason.
        QString message;
    } cases[] = {
        { "code 2 with status 200", 200, R"({"error_code":2,"error_message":"Invalid Session ID"})", 2,
            u"Invalid Session ID"_s },
        { "code 6 as text", 200, R"({"error_code":"6","error_message":"Too many submissions"})", 6,
            u"Too many submissions"_s },
        { "a code that is no number", 200, R"({"error_code":"oops","error_message":"Odd"})", std::nullopt, u"Odd"_s },
        { "no message, status 500", 500, R"({"error_code":11})", 11, u"Inkbunny refused the request"_s },
        { "a null message", 200, R"({"error_code":5,"error_message":null})", 5, u"Inkbunny refused the request"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PelmoraResponse answer { c.status, {}, c.body, QUrl(u"https://inkbunny.net/api_upload.php"_s) };
        try {
            // The call has to throw. ADD_FAILURE does not end the test, so the remaining rows
            // still run and the trace names the row that slipped through.
            InkbunnyAnswers::checked(answer);
            ADD_FAILURE() << "not refused";
        } catch (const InkbunnyException& refusal) {
            EXPECT_EQ(refusal.code(), c.code);
            EXPECT_EQ(refusal.message(), c.message);
        }
    }
    // Without an error_code the status decides, and the exception is a different type. Compare the
    // row above with status 500 and code 11, which has to arrive as an InkbunnyException carrying
    // 11.
    PelmoraResponse failed { 500, {}, R"({"sid":"x"})", QUrl(u"https://inkbunny.net/api_upload.php"_s) };
    EXPECT_THROW(InkbunnyAnswers::checked(failed), HttpFailure) << "no error code and status 500";
    // A page of HTML with status 200 has neither an error code nor a session. The two calls are
    // nested in one expectation, so the refusal may come from either of them.
    PelmoraResponse notJson { 200, {}, "<html>", QUrl(u"https://inkbunny.net/api_login.php"_s) };
    EXPECT_THROW(InkbunnyAnswers::sessionFrom(InkbunnyAnswers::checked(notJson)), InkbunnyException);
    // An empty code is written as null in this text. The same text is what mapError puts in the
    // raw field, as the next test checks.
    EXPECT_EQ(InkbunnyException(u"Odd"_s, std::nullopt).text(), u"InkbunnyException(null: Odd)"_s);
}

TEST(InkbunnyAnswersTest, TheErrorTableWordsTheEndedSessionAndTheHourlyLimit)
{
    // Code 2 means sign in again, code 6 means wait, and another code or none at all falls through
    // to a plain platform error. The latter two expect the same message, so an unreadable code
    // changes nothing for the person.
    struct Case {
        std::optional<std::int64_t> code;
        K kind;
        bool retryable;
        // The one retryable row is also the one with a wait: 3600 seconds, held as 3600000
        // milliseconds. The others leave it empty, so no caller finds a delay on an error that is
        // not to be retried.
        std::optional<std::chrono::milliseconds> wait;
        QString message;
    } cases[] = {
        { 2, K::auth, false, std::nullopt,
            u"Posting to Inkbunny: Inkbunny ended the sign-in (Invalid Session ID). Reconnect Inkbunny in Accounts."_s },
        { 6, K::quota, true, std::chrono::seconds(3600),
            u"Posting to Inkbunny: Inkbunny allows only so many submissions an hour (Invalid Session ID); PELMORA "
            u"tries again later"_s },
        { 11, K::platform, false, std::nullopt, u"Posting to Inkbunny: Invalid Session ID"_s },
        { std::nullopt, K::platform, false, std::nullopt, u"Posting to Inkbunny: Invalid Session ID"_s },
    };
    for (const Case& c : cases) {
        // The message is the same for all rows, even where it does not suit the code, so a
        // difference in the result can come from the code alone and not from the wording.
        const InkbunnyException refusal(u"Invalid Session ID"_s, c.code);
        const PublishError e = InkbunnyApi::mapError(refusal, u"Posting to Inkbunny"_s);
        EXPECT_EQ(e.kind, c.kind) << e.message.toStdString();
        EXPECT_EQ(e.retryable, c.retryable) << e.message.toStdString();
        EXPECT_EQ(e.retryAfter, c.wait) << e.message.toStdString();
        EXPECT_EQ(e.message, c.message);
        // The raw field keeps the exception's own text beside the friendlier message.
        EXPECT_EQ(e.raw, refusal.text());
    }
}

// ---- connecting ----

TEST_F(InkbunnyTest, TheSignInSendsThePasswordAsTypedAndKeepsOnlyTheSession)
{
    fake.on("/api_login.php", { fake.signedIn() });
    // Leading spaces and a trailing tab would vanish under any trimming, so comparing the sent
    // field with this text proves the password was left whole. The username below is padded too,
    // but that one is expected to arrive trimmed.
    const QString password = u"  correct horse\t"_s;
    const ConnectResult made
        = connectOn(*adapter, u"Inkbunny"_s, PlatformTier::openApi, signIn(u"  Vyxen "_s, password));

    // The count is asserted before the first request is indexed, so an absent request ends the
    // test here with a clear failure and not with a read past the end of the list.
    ASSERT_EQ(fake.requestsTo("POST", "/api_login.php").size(), 1);
    const TextPairs form = FakeInkbunny::formOf(fake.requestsTo("POST", "/api_login.php")[0]);
    EXPECT_EQ(valueOf(form, u"username"_s), u"Vyxen"_s);
    EXPECT_EQ(valueOf(form, u"password"_s), password) << "a password is never trimmed";
    // The id is built from the user id in Inkbunny's answer and not from the name, here 48392
    // after the platform's prefix.
    EXPECT_EQ(made.account.id, u"inkbunny:48392"_s);
    EXPECT_EQ(made.account.tier, PlatformTier::openApi);
    EXPECT_EQ(made.account.displayName, u"Vyxen"_s);
    EXPECT_EQ(made.account.handle, u"Vyxen"_s);
    EXPECT_EQ(made.account.profileUrl, fake.base() + u"/Vyxen"_s);
    // The whole object is compared, so one more key in the stored config fails the test.
    EXPECT_EQ(made.account.config, (Json { { "username", "Vyxen" }, { "userId", "48392" } }));
    EXPECT_EQ(made.secrets, (SecretMap { { u"sid"_s, u"9ab4c3e2f1"_s } })) << "the password is kept nowhere";
    // Looks for a word from the middle of the password, which would turn up even if the password
    // had been trimmed or stored inside some other text.
    EXPECT_FALSE(QString::fromStdString(made.account.config.dump()).contains(u"horse"_s));
}

TEST_F(InkbunnyTest, ASignInWithoutAUserIdNamesTheAccountByTheLowerCasedUsername)
{
    fake.on("/api_login.php", { fake.fixture(u"api_login_guest.json"_s, 200, { { "sid", "s1" } }) });
    const ConnectResult made = connectOn(*adapter, u"Inkbunny"_s, PlatformTier::openApi, signIn(u"Vyxen"_s, u"pw"_s));
    // With no user id the name takes its place, in lower case, so that Vyxen and vyxen typed on
    // different days lead to the same account. The config below keeps the spelling as typed and
    // has no userId key at all, not an empty one.
    EXPECT_EQ(made.account.id, u"inkbunny:vyxen"_s);
    EXPECT_EQ(made.account.config, (Json { { "username", "Vyxen" } }));
}

TEST_F(InkbunnyTest, RefusedSignInsSaySoAndStoreNothing)
{
    // This advice closes the messages where Inkbunny answered and gave no session. The 503 row
    // goes without it, since a busy server says nothing about the username or the settings.
    const QString tail = u". Check the username and password, and that \"Enable API Access\" is ticked in your "
                         u"Inkbunny account settings."_s;
    struct Case {
        const char* name;
        Behaviour answer;
        QString message;
    } cases[] = {
        { "a refusal with status 200", fake.refused("0", "Invalid username or password"),
            u"Inkbunny did not sign you in: Invalid username or password"_s + tail },
        { "an answer without a session", fake.fixture(u"api_login_guest.json"_s, 200, { { "sid", "" } }),
            u"Inkbunny did not sign you in: Inkbunny returned no session"_s + tail },
        { "a server error", Behaviour::reply(503, "busy"),
            u"Inkbunny did not answer the sign-in (HTTP 503). Try again."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("/api_login.php", { c.answer });
        const ConnectException e
            = connectRefusedOn(*adapter, u"Inkbunny"_s, PlatformTier::openApi, signIn(u"Vyxen"_s, u"hunter2"_s));
        EXPECT_EQ(e.message(), c.message);
        // A refusal by the server cannot be laid to one input, so no field is named. The checks
        // below, made on the input itself, do name the field that is empty.
        EXPECT_EQ(e.field(), std::nullopt);
        EXPECT_FALSE(e.message().contains(u"hunter2"_s));
    }
    // A username of nothing but spaces counts as empty. The unsupported tier names no field,
    // because no change to the typed values would help.
    expectConnectRefusals(
        {
            { PlatformTier::openApi, signIn(u"  "_s, u"pw"_s), u"Enter your Inkbunny username"_s, u"username"_s },
            { PlatformTier::openApi, signIn(u"Vyxen"_s, u""_s), u"Enter your Inkbunny password"_s, u"password"_s },
            { PlatformTier::byokApi, signIn(u"Vyxen"_s, u"pw"_s),
                u"Inkbunny does not support the Your own API keys tier"_s, std::nullopt },
        },
        [this](PlatformTier tier, const ConnectInput& input) {
            return connectRefusedOn(*adapter, u"Inkbunny"_s, tier, input);
        });
}

TEST_F(InkbunnyTest, AHandOffAccountWithoutANameIsInkbunnyHandOff)
{
    // The name given is a single space, so it has to be treated as no name at all for the default
    // to appear.
    const ConnectResult made
        = connectOn(*adapter, u"Inkbunny"_s, PlatformTier::handoff, { { u"displayName"_s, u" "_s } });
    EXPECT_TRUE(made.account.id.startsWith(u"inkbunny:handoff:"_s)) << made.account.id.toStdString();
    EXPECT_EQ(made.account.displayName, u"Inkbunny (hand-off)"_s);
    EXPECT_TRUE(made.secrets.isEmpty());
    // A hand-off account has no session, so connecting one must work without a single request.
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(InkbunnyTest, RemovingTheAccountSignsOutAndAFailedSignOutOnlyWarns)
{
    fake.on("/api_logout.php", { fake.fixture(u"api_logout_ok.json"_s, 200, { { "sid", "9ab4c3e2f1" } }) });
    auto context = contextFor(u"Inkbunny"_s);
    run(adapter->disconnect(apiAccount(), session(), *context));
    ASSERT_EQ(fake.requestsTo("POST", "/api_logout.php").size(), 1);
    EXPECT_EQ(valueOf(FakeInkbunny::formOf(fake.requestsTo("POST", "/api_logout.php")[0]), u"sid"_s), u"9ab4c3e2f1"_s);

    // The connection is cut in the middle of the answer. The disconnect still has to run to its
    // end, or an account could not be removed while Inkbunny is out of reach.
    fake.on("/api_logout.php", { Behaviour::of(Behaviour::Mode::resetMidBody) });
    run(adapter->disconnect(apiAccount(), session(), *context));
    // Exactly one warning after two sign-outs also shows that the first one, which went well,
    // logged none.
    ASSERT_EQ(logLines(LogLevel::warn).size(), 1);
    EXPECT_TRUE(logLines(LogLevel::warn)[0].startsWith(u"Signing out of Inkbunny failed"_s));

    auto refreshing = adapter->refreshSecrets(apiAccount(), {}, *context);
    EXPECT_EQ(failure<AdapterException>(std::move(refreshing)).error().message,
        u"Inkbunny is not signed in. Reconnect Inkbunny in Accounts."_s);
    // No value means there is nothing to replace: a stored session is kept as it is. Without a
    // session, as just above, the same call fails and asks for a new sign-in.
    EXPECT_EQ(run(adapter->refreshSecrets(apiAccount(), session(), *context)), std::nullopt);
}

// ---- publishing ----

TEST_F(InkbunnyTest, APostUploadsItsFilesAsOneSubmissionThenFillsInItsDetails)
{
    fake.on("/api_upload.php", { fake.uploaded("2801937") });
    fake.on("/api_editsubmission.php", { fake.edited("2801937") });
    PostVariant v = artwork({ unnamed(media(u"p1"_s)), unnamed(media(u"p2"_s, u"image/png"_s)) });
    v.visibility = Visibility::followers;
    v.artwork->maturity = ArtworkMaturity::adult;
    // This blank tag must disappear from the keywords, while the next one keeps its leading space:
    // the expected list ends in "winter, two words", with no empty entry between commas.
    v.tags.append(u"  "_s);
    v.tags.append(u" two words"_s);
    // The type is given with spaces around it and goes out as 14. The scraps flag is a JSON
    // boolean here and becomes yes in the form.
    v.extra = Json { { "inkbunnyType", " 14 " }, { "inkbunnyScraps", true } };

    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, u"2801937"_s);
    EXPECT_EQ(r.remoteUrl, fake.base() + u"/s/2801937"_s);

    const Json parts = uploadParts(0);
    // Both files travel in one request, which is what makes them one submission, and the session
    // comes before them. The next check shows that sid is the sole text field: title, keywords and
    // rating wait for the edit.
    EXPECT_EQ(parts["order"], (Json { "sid", "uploadedfile[]", "uploadedfile[]" }));
    EXPECT_EQ(parts["fields"], Json::array({ Json::array({ "sid", "9ab4c3e2f1" }) }));
    ASSERT_EQ(parts["files"].size(), 2U);
    EXPECT_EQ(parts["files"][0]["filename"], "artwork") << "a file without a name is sent as artwork";
    EXPECT_EQ(parts["files"][1]["filename"], "artwork");
    EXPECT_EQ(parts["files"][1]["mime"], "image/png");
    EXPECT_EQ(fake.uploads()[0].header("Accept"), "application/json");

    ASSERT_EQ(fake.edits().size(), 1);
    const TextPairs form = FakeInkbunny::formOf(fake.edits()[0]);
    // The comparison covers order as well as content. Followers gives two fields, visibility yes
    // and friends_only yes, and the adult rating becomes tag[4].
    const TextPairs expected { { u"sid"_s, u"9ab4c3e2f1"_s }, { u"submission_id"_s, u"2801937"_s },
        { u"title"_s, u"Fox in the snow"_s }, { u"desc"_s, u"Fox in the snow\nInk and wash"_s },
        { u"keywords"_s, u"fox,snow,ink,winter, two words"_s }, { u"type"_s, u"14"_s }, { u"visibility"_s, u"yes"_s },
        { u"friends_only"_s, u"yes"_s }, { u"scraps"_s, u"yes"_s }, { u"tag[4]"_s, u"yes"_s } };
    EXPECT_EQ(form, expected);
}

TEST_F(InkbunnyTest, TheEditFormFollowsTheVisibilityAndTheRating)
{
    struct Case {
        Visibility visibility;
        std::optional<ArtworkMaturity> maturity;
        // The fields after the first five, which are sid, submission_id, title, desc and keywords.
        // A new field placed among those five shifts the cut made below.
        TextPairs tail;
    } cases[] = {
        { Visibility::public_, ArtworkMaturity::general, { { u"visibility"_s, u"yes"_s } } },
        { Visibility::unlisted, ArtworkMaturity::mature,
            { { u"visibility"_s, u"yes_nowatch"_s }, { u"tag[2]"_s, u"yes"_s } } },
        { Visibility::private_, std::nullopt, { { u"visibility"_s, u"no"_s } } },
    };
    for (const Case& c : cases) {
        PostVariant v = artwork({ media(u"p1"_s) });
        v.visibility = c.visibility;
        // A row without a rating drops the artwork details altogether, so the form must also be
        // buildable without them. It sends no rating tag, and neither does the general rating.
        if (c.maturity)
            v.artwork->maturity = *c.maturity;
        else
            v.artwork.reset();
        const TextPairs form = InkbunnyAdapter::editForm(u"s"_s, u"1"_s, v);
        // Comparing the entire rest shows what is left out too: no type, friends_only or scraps
        // appears when the post does not ask for it. Mature adds tag[2] and nothing else.
        EXPECT_EQ(form.mid(5), c.tail) << static_cast<int>(c.visibility);
    }
}

TEST_F(InkbunnyTest, AnEndedSessionInAnAnswerOfStatus200FailsAsASignInToRenew)
{
    fake.on("/api_upload.php", { fake.refused("2", "Invalid Session ID") });
    const PublishResult r = publish(artwork({ media(u"p1"_s) }));
    EXPECT_TRUE(failedWith(r, K::auth,
        u"Posting to Inkbunny: Inkbunny ended the sign-in (Invalid Session ID). Reconnect Inkbunny in Accounts."_s));
    // The refusal came at the upload, so there is no submission to edit and the second step must
    // not start.
    EXPECT_EQ(fake.edits().size(), 0);
    EXPECT_TRUE(r.extras->threadRemoteIds.isEmpty()) << "nothing was made that the person must finish";
}

TEST_F(InkbunnyTest, DetailsThatFailAfterTheUploadNameTheHiddenSubmissionAndRetryOnlyFillsItIn)
{
    struct Case {
        const char* name;
        Behaviour answer;
        K kind;
        // An empty message means the wording is not compared in full for that row; its ending is
        // still checked. The {base} mark stands for the fake's address, filled in when the test
        // runs.
        QString message;
    } cases[] = {
        { "a refusal", fake.refused("11", "Keyword list too short"), K::platform,
            u"Finishing the Inkbunny submission: Keyword list too short. Your files are uploaded as submission "
            u"2801937, "
            u"which stays hidden: finish it on 127.0.0.1 ({base}/s/2801937)."_s },
        { "a dropped connection", Behaviour::of(Behaviour::Mode::resetMidBody), K::network, u""_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps its requests from one row to the next, so the counts at the end are taken
        // as differences from here.
        const qsizetype uploadsBefore = fake.uploads().size();
        const qsizetype editsBefore = fake.edits().size();
        fake.on("/api_upload.php", { fake.uploaded("2801937") });
        fake.on("/api_editsubmission.php", { c.answer });
        const PostVariant v = artwork({ media(u"p1"_s) });
        const PublishResult broken = publish(v);
        ASSERT_FALSE(broken.success);
        EXPECT_EQ(broken.error->kind, c.kind) << broken.error->message.toStdString();
        // This holds for the dropped connection too, although its kind is network: the way on is
        // the person's Retry, which carries the submission along.
        EXPECT_FALSE(broken.error->retryable) << "never retried on its own";
        if (!c.message.isEmpty()) {
            // QString::replace changes the string it is called on, so it works on a copy and the
            // row stays as written.
            EXPECT_EQ(broken.error->message, QString(c.message).replace(u"{base}"_s, fake.base()));
        }
        EXPECT_TRUE(broken.error->message.endsWith(u"(" + fake.base() + u"/s/2801937)."))
            << broken.error->message.toStdString();
        EXPECT_TRUE(broken.resumable);
        EXPECT_EQ(broken.remoteId, std::nullopt) << "nothing of it is live";
        // The address is given although the remote id is empty: the person needs it to find the
        // hidden submission, while an id would count the post as live.
        EXPECT_EQ(broken.remoteUrl, fake.base() + u"/s/2801937"_s);
        EXPECT_TRUE(broken.holdsOnlySavedDrafts());

        // The person's Retry: the files stay where they are, only the details go.
        fake.on("/api_editsubmission.php", { fake.edited("2801937") });
        // The ids of the broken result are handed to the new attempt as already posted. They carry
        // the mark of the hidden submission, and from it publish knows to skip the upload and go
        // straight to the edit.
        const PublishResult done = publish(v.copyWith({ .postedThreadIds = broken.extras->threadRemoteIds }));
        ASSERT_TRUE(done.success) << done.error->message.toStdString();
        EXPECT_EQ(done.remoteId, u"2801937"_s);
        EXPECT_EQ(fake.uploads().size() - uploadsBefore, 1) << "the files went up once";
        // One edit from the failed run and one from the Retry.
        EXPECT_EQ(fake.edits().size() - editsBefore, 2);
    }
}

TEST_F(InkbunnyTest, APostTheChecksRefuseSendsNothing)
{
    ConnectedAccount handoff = atTier(apiAccount(), PlatformTier::handoff);
    // The secrets are empty here as well, yet the message speaks of the hand-off: the tier is
    // checked before the session.
    EXPECT_TRUE(failedWith(publish(artwork({ media(u"p1"_s) }), handoff, {}), K::unsupported,
        u"This is a hand-off account; use the hand-off instead"_s));
    EXPECT_TRUE(failedWith(publish(artwork({ media(u"p1"_s) }), apiAccount(), {}), K::auth,
        u"Inkbunny is not signed in. Reconnect Inkbunny in Accounts."_s));
    PostVariant few = artwork({ media(u"p1"_s) });
    // The last tag is blank and does not count, which leaves three, so 4 - 3 = 1 is asked for.
    few.tags = { u"fox"_s, u"snow"_s, u"ink"_s, u"   "_s };
    const PublishResult refused = publish(few);
    EXPECT_TRUE(failedWith(refused, K::validation, u"Inkbunny asks for at least 4 keywords; add 1 more tag"_s));
    // Counts over all three attempts above: each was refused before anything went out.
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(InkbunnyTest, TheChecksAskForFourKeywordsAndNoteWorkMadeWithAi)
{
    struct Case {
        QStringList tags;
        bool ai;
        // Each row needs at least one code, because the loop below calls first() on this list.
        QStringList codes;
        QString first;
    } cases[] = {
        { {}, false, { u"inkbunny.keywords"_s }, u"Inkbunny asks for at least 4 keywords; add 4 more tags"_s },
        { { u"a"_s, u"b"_s, u"c"_s, u" "_s }, false, { u"inkbunny.keywords"_s },
            u"Inkbunny asks for at least 4 keywords; add 1 more tag"_s },
        { { u"a"_s, u"b"_s, u"c"_s, u"d"_s }, true, { u"inkbunny.ai"_s },
            u"Inkbunny has no field for work made with AI; say so in the description or the keywords"_s },
    };
    for (const Case& c : cases) {
        PostVariant v = artwork({ media(u"p1"_s) });
        v.tags = c.tags;
        v.artwork->aiGenerated = c.ai;
        const ValidationIssues issues = adapter->validate(v, apiAccount());
        // The prefix keeps the adapter's own codes and leaves out those of shared checks, so the
        // lists can be compared exactly. With four real tags the keywords code is gone and the AI
        // note stands alone.
        EXPECT_EQ(issueCodes(issues, u"inkbunny."), c.codes);
        for (const ValidationIssue& i : issues) {
            // The message is compared just for the first expected code. That the code is present
            // at all is settled by the comparison above, so this loop cannot hide an absent issue.
            if (i.code == c.codes.first()) {
                EXPECT_EQ(i.message, c.first);
            }
        }
    }
    PostVariant notArt = artwork({ media(u"p1"_s) });
    notArt.artwork.reset();
    // This code has no inkbunny prefix, so the codes are read here without the filter.
    EXPECT_TRUE(issueCodes(adapter->validate(notArt, apiAccount())).contains(u"art.not_artwork"_s));
}

TEST_F(InkbunnyTest, TheHandOffOpensInkbunnyWithTheRatingToTick)
{
    PostVariant v = artwork({ media(u"p1"_s) });
    v.artwork->maturity = ArtworkMaturity::mature;
    const ConnectedAccount handoff = atTier(apiAccount(), PlatformTier::handoff);
    const std::optional<HandoffPlan> plan = adapter->buildHandoff(v, handoff);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->webUrl, fake.base() + u"/"_s);
    const QString steps = plan->instructions;
    // The mature rating, sent as tag[2] in the edit form, is put in words here, since on this path
    // the person ticks it by hand.
    EXPECT_TRUE(steps.contains(u"Under the content ratings, tick **Nudity** (and anything else that applies)."_s))
        << steps.toStdString();
    EXPECT_TRUE(steps.contains(u"Submit on Inkbunny."_s)) << steps.toStdString();
    EXPECT_TRUE(steps.contains(u"opens (sign in if asked). Start a new submission with the upload wizard."_s))
        << steps.toStdString();
}

// ---- the retry's lookup ----

class InkbunnyFindPublished : public FindPublishedTest<InkbunnyTest> { };

TEST_F(InkbunnyFindPublished, TheSubmissionACutOffAttemptUploadedIsFinishedNotUploadedAgain)
{
    ConnectedAccount a = apiAccount();
    // The record sits in the account's config under a key made from the attempt's own key, which
    // ties an uploaded submission to the attempt that made it.
    a.config[toStd(InkbunnyAdapter::uploadKey(attempt.key))] = Json { { "submissionId", "2801937" } };
    const std::optional<PublishResult> found = find(artwork({ media(u"p1"_s) }), a);
    ASSERT_TRUE(found);
    // Finding the submission is not a success: its files are up but its details are not. The
    // result is a failure that holds the mark Retry needs.
    EXPECT_FALSE(found->success);
    EXPECT_EQ(found->extras->threadRemoteIds, QStringList { InkbunnyAdapter::hiddenMark(u"2801937"_s) });
    // hiddenSubmission has to read back what hiddenMark wrote. If the two drift apart, a Retry no
    // longer recognises the upload and sends the files again.
    EXPECT_EQ(InkbunnyAdapter::hiddenSubmission(found->extras->threadRemoteIds), u"2801937"_s);
    EXPECT_EQ(found->remoteId, std::nullopt);

    // The same post with an account that holds no record. Nothing tells whether the files went up,
    // so the lookup reports that it cannot know, and neither claims the post nor clears it for a
    // new upload.
    const PublishError e = cannotTell(artwork({ media(u"p1"_s) }), apiAccount());
    EXPECT_TRUE(e.message.startsWith(u"PELMORA cannot tell whether the cut-off attempt uploaded the files."_s))
        << e.message.toStdString();
    // Both lookups were answered from the account's config alone, without asking Inkbunny.
    EXPECT_EQ(server.requests().size(), 0);
}

} // namespace
} // namespace pelmora::testing
