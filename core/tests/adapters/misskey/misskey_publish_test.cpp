/*
 * Checks what the adapter sends to Misskey for a post and how it turns the answers into a result.
 * A run uploads the files still needed, then posts the notes one by one, each answering the one
 * before, and ends in ids, a link or a classified error. The tests script the fake's answers,
 * publish a variant, and read back the recorded requests, statuses, log lines and progress events.
 * Recorded requests add up within a test, so later checks use the last body or a running count.
 * Hand-off plans are checked by their addresses and instructions.
 */
#include "misskey_fixture.h"

#include <QUrlQuery>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeMisskeyServer;
using testing::FormPart;
using Mode = testing::Behaviour::Mode;

QString textOf(const QList<FormPart>& parts, const QString& name)
{
    for (const FormPart& p : parts)
        if (p.name == name)
            return QString::fromUtf8(p.content);
    return QStringLiteral("<none>");
}

class MisskeyPublishTest : public testing::MisskeyTest {
protected:
    QList<Json> notes() const { return fake.bodiesOf("/api/notes/create"); }
    QList<QList<FormPart>> uploads() const
    {
        QList<QList<FormPart>> out;
        for (const auto& r : fake.requestsTo("/api/drive/files/create"))
            out << testing::multipartOf(r);
        return out;
    }
    /// The endpoints called, in order.
    QStringList calls() const
    {
        QStringList out;
        // Goes through everything the server received, so an unexpected call shows up too.
        // Dropping five characters removes "/api/": "/api/notes/create" becomes "notes/create".
        for (const auto& r : server.requests())
            out << QString::fromUtf8(FakeMisskeyServer::pathOf(r)).mid(5);
        return out;
    }
};

TEST_F(MisskeyPublishTest, ASingleNoteSendsTextVisibilityAndTokenOnly)
{
    fake.on("/api/notes/create", { fake.note("n1") });
    const PublishResult result = publish(post(QStringLiteral("Hello **MFM**")));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    // The complete body is compared, so an optional field such as cw, fileIds or replyId that
    // slipped in would fail here.
    EXPECT_EQ(notes(), QList<Json> { Json::parse(R"({"text":"Hello **MFM**","visibility":"public","i":"tok-1"})") });
    EXPECT_EQ(result.remoteId, QStringLiteral("n1"));
    EXPECT_EQ(result.remoteUrl, fake.base() + QStringLiteral("/notes/n1"));
    // A single note is identified by remoteId alone; the thread list stays empty.
    EXPECT_TRUE(result.extras->threadRemoteIds.isEmpty());
    EXPECT_EQ(result.publishedAt, time.now());
    EXPECT_EQ(statuses, QStringList { QStringLiteral("Posting note") });
    EXPECT_EQ(logLines(LogLevel::info), QStringList { QStringLiteral("Posted 1 note(s) to 127.0.0.1") });

    // A token kept under "token" serves as well; a media-only note sends null text with its files.
    fake.on("/api/drive/files/create", { fake.driveFile("f1") });
    fake.on("/api/notes/create", { fake.note("n2") });
    // Text made only of white space counts as no text and must arrive as null, not as the blanks
    // themselves.
    PostVariant pictures = post(QStringLiteral(" \n "));
    pictures.media = { media(QStringLiteral("m1")) };
    ASSERT_TRUE(publish(pictures, account(), { { QStringLiteral("token"), QStringLiteral("tok-2") } }).success);
    EXPECT_EQ(notes().last(), Json::parse(R"({"text":null,"visibility":"public","fileIds":["f1"],"i":"tok-2"})"));
}

TEST_F(MisskeyPublishTest, AThreadUploadsEveryFileFirstThenChainsTheNotes)
{
    // The file ids are named after the part they should end up in: f1 in part one, f3 in part
    // three.
    fake.on("/api/drive/files/create", { fake.driveFile("f1"), fake.driveFile("f3") });
    fake.on("/api/notes/create", { fake.note("n1"), fake.note("n2"), fake.note("n3") });
    PostVariant v
        = post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    v.media = { media(QStringLiteral("a"), QStringLiteral("image/png"), QStringLiteral("  a cat  ")),
        media(QStringLiteral("c"), QStringLiteral("video/quicktime")) };
    // Without a file name the upload needs one made up: id "c" and type video/quicktime give
    // "c.mov".
    v.media[1].fileName.reset();
    // The indexes run parallel to the media: the first file goes to part 0 and the second to part
    // 2. Part 1 has none, so its note must carry no fileIds.
    v.mediaPartIndexes = { 0, 2 };
    // The two marks travel separately: sensitive goes with each uploaded file as isSensitive,
    // while the content warning is trimmed and repeated as cw on every note of the thread.
    v.sensitive = true;
    v.contentWarning = QStringLiteral("  spoilers  ");
    files[QStringLiteral("/media/a")] = "PNG-A";
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();

    // All uploads come before the first note, so a file that fails cannot leave a thread half
    // posted.
    EXPECT_EQ(calls(),
        (QStringList { QStringLiteral("drive/files/create"), QStringLiteral("drive/files/create"),
            QStringLiteral("notes/create"), QStringLiteral("notes/create"), QStringLiteral("notes/create") }));
    EXPECT_EQ(statuses,
        (QStringList { QStringLiteral("Uploading image 1 of 2"), QStringLiteral("Uploading video 2 of 2"),
            QStringLiteral("Posting part 1 of 3"), QStringLiteral("Posting part 2 of 3"),
            QStringLiteral("Posting part 3 of 3") }));
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2);
    QStringList fields;
    for (const FormPart& p : sent[0])
        fields << p.name;
    // The file comes last in the form, which the checks below rely on when they read it with
    // last().
    EXPECT_EQ(fields,
        (QStringList { QStringLiteral("i"), QStringLiteral("name"), QStringLiteral("comment"),
            QStringLiteral("isSensitive"), QStringLiteral("force"), QStringLiteral("file") }));
    EXPECT_EQ(textOf(sent[0], QStringLiteral("i")), u"tok-1");
    EXPECT_EQ(textOf(sent[0], QStringLiteral("name")), u"a.jpg");
    EXPECT_EQ(textOf(sent[0], QStringLiteral("comment")), u"a cat");
    EXPECT_EQ(textOf(sent[0], QStringLiteral("isSensitive")), u"true");
    EXPECT_EQ(textOf(sent[0], QStringLiteral("force")), u"true");
    EXPECT_EQ(sent[0].last().content, "PNG-A");
    EXPECT_EQ(sent[0].last().contentType, "image/png");
    // No alt text: no comment; no file name: the media id with the type's extension.
    EXPECT_EQ(textOf(sent[1], QStringLiteral("comment")), u"<none>");
    EXPECT_EQ(textOf(sent[1], QStringLiteral("name")), u"c.mov");
    EXPECT_EQ(sent[1].last().fileName, u"c.mov");

    const QList<Json> bodies = notes();
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(
        bodies[0], Json::parse(R"({"text":"one","visibility":"public","cw":"spoilers","fileIds":["f1"],"i":"tok-1"})"));
    EXPECT_EQ(
        bodies[1], Json::parse(R"({"text":"two","visibility":"public","cw":"spoilers","replyId":"n1","i":"tok-1"})"));
    EXPECT_EQ(bodies[2],
        Json::parse(
            R"({"text":"three","visibility":"public","cw":"spoilers","fileIds":["f3"],"replyId":"n2","i":"tok-1"})"));
    EXPECT_EQ(result.remoteId, QStringLiteral("n1"));
    EXPECT_EQ(result.remoteUrl, fake.base() + QStringLiteral("/notes/n1"));
    EXPECT_EQ(result.extras->threadRemoteIds,
        (QStringList { QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3") }));
    EXPECT_EQ(logLines(LogLevel::info), QStringList { QStringLiteral("Posted 3 note(s) to 127.0.0.1") });

    // The progress events: the bytes of two upload slots, then three posts made.
    QStringList slots;
    // Stays empty if no event reports a finished step, so the comparison with 3 fails in that case
    // as well.
    std::optional<int> made;
    // A slot may report progress more than once, so it is listed only on first sight, in order.
    // `made` is overwritten by each later step and ends as the final count.
    for (const ProgressEvent& e : events) {
        if (e.stage == ProgressStage::uploading && e.slot && !slots.contains(*e.slot))
            slots << *e.slot;
        if (e.stepDone)
            made = e.stepDone;
    }
    EXPECT_EQ(slots, (QStringList { QStringLiteral("a"), QStringLiteral("c") }));
    EXPECT_EQ(made, 3);
}

TEST_F(MisskeyPublishTest, ARetryFinishesTheThreadFromTheLiveNotes)
{
    fake.on("/api/drive/files/create", { fake.driveFile("f3") });
    fake.on("/api/notes/create", { fake.note("n3") });
    PostVariant v
        = post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    v.media = { media(QStringLiteral("a")), media(QStringLiteral("b")), media(QStringLiteral("c")) };
    v.mediaPartIndexes = { 0, 1, 2 };
    // Two of three parts are live, so only part three is left: of the three files just c.jpg is
    // uploaded, and the status counts 1 of 1 rather than 3 of 3.
    v.postedThreadIds = { QStringLiteral("n1"), QStringLiteral("n2") };
    // The chosen reply target applies only to a thread's first note. Here that note is already
    // live, so part three answers n2 and "elsewhere" must not appear.
    v.extra = { { "replyId", "elsewhere" } };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_EQ(textOf(uploads()[0], QStringLiteral("name")), u"c.jpg");
    EXPECT_EQ(statuses.first(), u"Uploading image 1 of 1");
    EXPECT_EQ(notes(),
        QList<Json> {
            Json::parse(R"({"text":"three","visibility":"public","fileIds":["f3"],"replyId":"n2","i":"tok-1"})") });
    // The link target stays the first note of the thread, taken from the posted ids, although this
    // run only made n3.
    EXPECT_EQ(result.remoteId, QStringLiteral("n1"));
    EXPECT_EQ(result.extras->threadRemoteIds,
        (QStringList { QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3") }));

    // The first note of a new thread answers the chosen note instead.
    fake.on("/api/notes/create", { fake.note("r1"), fake.note("r2") });
    // With no live ids left the same variant starts a new thread, and its reply target, still set
    // in extra, comes into use.
    v.postedThreadIds.clear();
    v.media.clear();
    v.mediaPartIndexes.clear();
    v.threadParts = { QStringLiteral("one"), QStringLiteral("two") };
    ASSERT_TRUE(publish(v).success);
    // Index 0 is part three from the first publish, so the new thread starts at index 1.
    EXPECT_EQ(notes()[1]["replyId"], "elsewhere");
    EXPECT_EQ(notes()[2]["replyId"], "r1");
}

TEST_F(MisskeyPublishTest, ABrokenThreadKeepsItsLiveNotesAndAFirstNoteFailureKeepsNothing)
{
    // The third answer would be used only if the run went on after the refusal; the two recorded
    // requests show that it stops there.
    fake.on("/api/notes/create",
        { fake.note("n1"), fake.fixture(QStringLiteral("error_prohibited_words.json"), 400), fake.note("never") });
    const PostVariant v
        = post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    const PublishResult broken = publish(v);
    EXPECT_FALSE(broken.success);
    // A failed run still hands back the id and link of the first live note. The ids in
    // threadRemoteIds are what a later run takes as postedThreadIds to go on from.
    EXPECT_EQ(broken.remoteId, QStringLiteral("n1"));
    EXPECT_EQ(broken.remoteUrl, fake.base() + QStringLiteral("/notes/n1"));
    EXPECT_EQ(broken.extras->threadRemoteIds, QStringList { QStringLiteral("n1") });
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->kind, PublishErrorKind::validation);
    EXPECT_FALSE(broken.error->retryable);
    EXPECT_TRUE(broken.error->isPartialThread());
    // The message is built in layers: which part failed, the adapter's step "Misskey note 2/3",
    // the explanation with the server's own words in brackets, and last what is live and what
    // Retry will do.
    EXPECT_EQ(broken.error->message,
        QStringLiteral(
            "Part 2 of 3 failed: Misskey note 2/3: Your instance rejected the note because it contains a prohibited "
            "word (Cannot post because it contains prohibited words.). The first 1 part(s) are live; Retry posts the "
            "rest of the thread."));
    EXPECT_EQ(notes().size(), 2);
    EXPECT_TRUE(logLines(LogLevel::info).isEmpty());

    // Part 3 of a resumed thread fails: the earlier live ids count too.
    fake.on("/api/notes/create", { fake.fixture(QStringLiteral("error_internal.json"), 500) });
    PostVariant resumed = v;
    // Part three is the first request of this run, yet it is still numbered 3 of 3: the count
    // covers the whole thread, not the run.
    resumed.postedThreadIds = { QStringLiteral("n1"), QStringLiteral("n2") };
    const PublishResult again = publish(resumed);
    EXPECT_EQ(again.extras->threadRemoteIds, (QStringList { QStringLiteral("n1"), QStringLiteral("n2") }));
    ASSERT_TRUE(again.error);
    EXPECT_TRUE(again.error->message.startsWith(
        QStringLiteral("Part 3 of 3 failed: Misskey note 3/3: HTTP 500 from 127.0.0.1")))
        << again.error->message.toStdString();
    // A server error is not marked retryable once parts are live, and neither was the refused word
    // above. The rate limit below, where nothing is live, is.
    EXPECT_FALSE(again.error->retryable);

    // The first note refused: a plain failure, logged.
    records.clear();
    // The wait comes from the Retry-After header: 30 seconds become 30000 ms, while the resetMs in
    // the body is set to 0.
    fake.on("/api/notes/create",
        { fake.fixture(
            QStringLiteral("error_rate_limit.json"), 429, { { "resetMs", "0" } }, { { "Retry-After", "30" } }) });
    const PublishResult refused = publish(post(QStringLiteral("solo")));
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.allRemoteIds().isEmpty());
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::quota);
    EXPECT_TRUE(refused.error->retryable);
    EXPECT_EQ(refused.error->retryAfter, 30000ms);
    // A single note is named "Misskey note" without a counter, unlike "Misskey note 2/3" in a
    // thread. The records were cleared before this publish, so exactly one warning is expected.
    EXPECT_EQ(logLines(LogLevel::warn),
        QStringList {
            QStringLiteral("Misskey publish failed: Misskey note: Rate limit reached on this instance (Rate limit "
                           "exceeded. Please try again later.)") });
}

TEST_F(MisskeyPublishTest, ACancelBetweenNotesStillReportsTheLiveOnes)
{
    // A second note would succeed if it were asked for, so the count of one at the end proves that
    // the cancel stopped the request itself.
    fake.on("/api/notes/create", { fake.note("n1"), fake.note("n2") });
    // The signal is shared: the event callback cancels the same object that the context hands to
    // the adapter.
    auto signal = std::make_shared<CancellationSignal>();
    AdapterContextOptions options;
    options.clock = time.clock();
    options.networkName = QStringLiteral("Misskey");
    options.cancellation = signal;
    // The person presses Stop the moment the first note is made.
    options.onEvent = [signal](const ProgressEvent& e) {
        // The first step is done only when n1 exists, so the cancel falls between the first note
        // and the second.
        if (e.stepDone == 1)
            signal->cancel();
    };
    // The context is built by hand because makeContext accepts only an auth broker, with no place
    // for a cancellation signal or an event callback.
    AdapterContext context(nullptr, http, nullptr, {}, {}, options);
    const PublishResult r = run(adapter->publishSettled(
        post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }),
        account(), secrets(), context));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.extras->threadRemoteIds, QStringList { QStringLiteral("n1") });
    ASSERT_TRUE(r.error);
    // With a note live, the cancel comes back as a result and not as an exception, because an
    // exception would lose the id of n1.
    EXPECT_EQ(r.error->kind, PublishErrorKind::cancelled);
    EXPECT_TRUE(r.error->message.startsWith(QStringLiteral("Part 2 of 3 failed: Cancelled before it was posted.")))
        << r.error->message.toStdString();
    EXPECT_EQ(fake.count("/api/notes/create"), 1);

    // Cancelled before anything went live: the engine settles that itself.
    auto early = std::make_shared<CancellationSignal>();
    early->cancel();
    AdapterContextOptions stopped;
    stopped.cancellation = early;
    AdapterContext before(nullptr, http, nullptr, {}, {}, stopped);
    // Nothing is live here, so there are no ids to keep and the cancellation is thrown to the
    // caller. The request count below does not move.
    EXPECT_THROW(run(adapter->publishSettled(post(QStringLiteral("x")), account(), secrets(), before)),
        OperationCancelledException);
    EXPECT_EQ(fake.count("/api/notes/create"), 1);
}

TEST_F(MisskeyPublishTest, UploadFailuresEndTheRunBeforeAnyNoteEvenWhenResuming)
{
    // Part one is live, so only b and c are uploaded: b succeeds as f2, and c fails as "upload
    // 2/2".
    fake.on("/api/drive/files/create",
        { fake.driveFile("f2"), fake.fixture(QStringLiteral("error_no_free_space.json"), 400) });
    PostVariant v
        = post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    v.media = { media(QStringLiteral("a")), media(QStringLiteral("b")), media(QStringLiteral("c")) };
    v.mediaPartIndexes = { 0, 1, 2 };
    v.postedThreadIds = { QStringLiteral("n1") };
    const PublishResult result = publish(v);
    EXPECT_FALSE(result.success);
    // This run made no note, so its result names no live ids and is no partial thread, although n1
    // is live. That id remains in the variant's postedThreadIds.
    EXPECT_TRUE(result.allRemoteIds().isEmpty());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message,
        u"Misskey upload 2/2: Your Drive on this instance is full; delete some files and "
        "try again (Cannot upload the file because you have no free space of drive.)");
    EXPECT_FALSE(result.error->isPartialThread());
    EXPECT_EQ(fake.count("/api/notes/create"), 0);

    // A Drive answer without an id.
    fake.on("/api/drive/files/create", { FakeMisskeyServer::json(200, R"({"id":"","name":"a.jpg"})") });
    // An empty id in a 200 answer counts as no id. The run ends at the upload instead of posting a
    // note that points to no file.
    const PublishResult noId
        = publish(post(QStringLiteral("x")).copyWith({ .media = MediaList { media(QStringLiteral("a")) } }));
    ASSERT_TRUE(noId.error);
    EXPECT_EQ(noId.error->kind, PublishErrorKind::platform);
    EXPECT_EQ(noId.error->message, u"Misskey did not return a Drive file id");
    EXPECT_EQ(fake.count("/api/notes/create"), 0);
}

TEST_F(MisskeyPublishTest, ANoteAnswerWithoutTheCreatedNoteOrCutOffIsNoSuccess)
{
    fake.on("/api/notes/create", { FakeMisskeyServer::json(200, R"({"ok":true})") });
    const PublishResult empty = publish(post(QStringLiteral("x")));
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->kind, PublishErrorKind::platform);
    EXPECT_EQ(empty.error->message, u"Misskey did not return the created note");
    // The raw answer is kept with the error, since a 200 without a note can only be understood
    // from its body.
    EXPECT_EQ(empty.error->raw, QStringLiteral("{\"ok\":true}"));

    // The answer breaks off after the note may have been made: unconfirmed, never retried.
    fake.on("/api/notes/create", { Behaviour::of(Mode::truncated) });
    const PublishResult cut = publish(post(QStringLiteral("x")));
    ASSERT_TRUE(cut.error);
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false));
    // The note may exist although the answer was cut off, so sending it again by itself could post
    // it twice.
    EXPECT_FALSE(cut.error->retryable);
    EXPECT_EQ(cut.error->message, u"PELMORA could not confirm this. Check Misskey before retrying.");
    // Two publishes, two requests: the cut-off answer was not followed by another attempt within
    // the run.
    EXPECT_EQ(fake.count("/api/notes/create"), 2);
}

TEST_F(MisskeyPublishTest, VisibilityAndOptionsReachTheNote)
{
    struct Case {
        const char* name;
        Visibility visibility;
        Json extra;
        Json config;
        Json expected; // the note's members after "text"
    };
    // A known visibility in the extras wins over the post's own; an unknown one such as "everyone"
    // falls back to it. Private is sent as "specified" and unlisted as "home". An account barred
    // from public notes gets "home" by default, but an explicit "public" is left alone. User ids
    // go along only with "specified", and entries that are not strings are dropped: a, 5, b
    // becomes a, b. Options that are empty or of the wrong type are left out, not passed on.
    const Case cases[] = {
        { "direct to some ids", Visibility::public_,
            { { "visibility", "specified" }, { "visibleUserIds", { "a", 5, "b" } } }, {},
            { { "visibility", "specified" }, { "visibleUserIds", { "a", "b" } } } },
        { "ids without direct", Visibility::private_, { { "visibility", "home" }, { "visibleUserIds", { "a" } } }, {},
            { { "visibility", "home" } } },
        { "ids that are no list", Visibility::private_, { { "visibleUserIds", "a" } }, {},
            { { "visibility", "specified" } } },
        { "public barred", Visibility::public_, {}, { { "canPublicNote", false } }, { { "visibility", "home" } } },
        { "public chosen though barred", Visibility::public_, { { "visibility", "public" } },
            { { "canPublicNote", false } }, { { "visibility", "public" } } },
        { "unknown choice", Visibility::followers, { { "visibility", "everyone" } }, {},
            { { "visibility", "followers" } } },
        { "unlisted", Visibility::unlisted, {}, {}, { { "visibility", "home" } } },
        { "all options", Visibility::public_,
            { { "localOnly", true }, { "reactionAcceptance", "likeOnly" }, { "channelId", "ch1" },
                { "replyId", "r0" } },
            {},
            { { "visibility", "public" }, { "replyId", "r0" }, { "localOnly", true },
                { "reactionAcceptance", "likeOnly" }, { "channelId", "ch1" } } },
        { "options of the wrong type or empty", Visibility::public_,
            { { "localOnly", "yes" }, { "reactionAcceptance", "" }, { "channelId", 7 }, { "replyId", "" } }, {},
            { { "visibility", "public" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("/api/notes/create", { fake.note("n") });
        PostVariant v = post(QStringLiteral("hi"));
        v.visibility = c.visibility;
        v.extra = c.extra;
        ASSERT_TRUE(publish(v, account(c.config), secrets()).success);
        // The expected body is put together as text, the case's members, then the token, and
        // compared in full, so a field too many fails as surely as one missing.
        Json expected = { { "text", "hi" } };
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            expected[it.key()] = it.value();
        expected["i"] = "tok-1";
        EXPECT_EQ(notes().last().dump(), expected.dump());
    }
}

TEST_F(MisskeyPublishTest, SoundFilesGoWithTheirTagsAndLongAltTextIsClipped)
{
    fake.on("/api/drive/files/create", { fake.driveFile("s1"), fake.driveFile("p1"), fake.driveFile("q1") });
    fake.on("/api/notes/create", { fake.note("n1") });
    MediaAttachment song = media(QStringLiteral("song"), QStringLiteral("audio/mpeg"));
    song.fileName = QStringLiteral("rec-0042.mp3");
    // The tags replace the recorder's file name but keep its extension: rec-0042.mp3 is sent as
    // "Aiko - Night Drive.mp3". The comment joins the same tags with a dash, as the file has no
    // alt text.
    song.extras.edit().audioTags
        = AudioTags { .title = QStringLiteral("Night Drive"), .artist = QStringLiteral("Aiko") };
    MediaAttachment picture = media(QStringLiteral("pic"), QStringLiteral("image/jpeg"), QString(600, u'a'));
    // 511 letters and two emoji make 513 code points but 515 UTF-16 units. Clipping to 512 code
    // points keeps one whole emoji; clipping at 512 units would leave half a surrogate pair.
    MediaAttachment emoji
        = media(QStringLiteral("emo"), QStringLiteral("image/jpeg"), QString(511, u'b') + QStringLiteral("😀😀"));
    PostVariant v = post(QStringLiteral("listen"));
    v.media = { song, picture, emoji };
    ASSERT_TRUE(publish(v).success);
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(textOf(sent[0], QStringLiteral("comment")), u"Aiko – Night Drive");
    EXPECT_EQ(textOf(sent[0], QStringLiteral("name")), u"Aiko - Night Drive.mp3");
    EXPECT_EQ(sent[0].last().contentType, "audio/mpeg");
    // The flag is sent as "false" for an ordinary post, not left out.
    EXPECT_EQ(textOf(sent[0], QStringLiteral("isSensitive")), u"false");
    EXPECT_EQ(textOf(sent[1], QStringLiteral("comment")), QString(512, u'a'));
    // 512 code points: a character outside the BMP is not cut in half.
    EXPECT_EQ(textOf(sent[2], QStringLiteral("comment")), QString(511, u'b') + QStringLiteral("😀"));
    // The status names the kind of the file at hand, while the count runs over all files together.
    EXPECT_EQ(statuses.first(), u"Uploading sound file 1 of 3");
}

TEST_F(MisskeyPublishTest, AccountsThatCannotPublishSayWhy)
{
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    ConnectedAccount lost = account();
    lost.config.erase("instance");
    struct Case {
        const char* name;
        ConnectedAccount account;
        SecretMap keys;
        PublishErrorKind kind;
        QString message;
    };
    // Each row spoils one thing: the tier, the instance, or the token. In the last, token_type
    // alone is left, which does not count as a credential.
    const Case cases[] = {
        { "hand-off", handoff, secrets(), PublishErrorKind::unsupported,
            QStringLiteral("Hand-off accounts publish through the share page") },
        { "no instance", lost, secrets(), PublishErrorKind::configuration,
            QStringLiteral("This Misskey account has no instance; reconnect it") },
        { "no token", account(), { { QStringLiteral("token_type"), QStringLiteral("Misskey") } },
            PublishErrorKind::auth, QStringLiteral("No Misskey access token stored; reconnect the account") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishResult r = publish(post(QStringLiteral("x")), c.account, c.keys);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_FALSE(r.error->retryable);
        EXPECT_EQ(r.error->message, c.message);
    }
    // The accounts are turned down before anything is sent, so not even an upload reaches the
    // server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MisskeyPublishTest, TheHandOffOpensTheSharePageAndNumbersItsSteps)
{
    const ConnectedAccount a = account({ { "instance", "https://misskey.io" } });
    const QString open = QStringLiteral(
        "1. PELMORA opens the share page on misskey.io with your text filled in (sign in there if asked).");
    struct Case {
        const char* name;
        bool withMedia;
        QString warning;
        QStringList steps;
    };
    // The media and warning steps appear only when needed, and the numbers close up around them:
    // the final check is step 2, 3, 3 or 4. The warning is trimmed before it is quoted, so "
    // careful " is shown as "careful".
    const Case cases[] = {
        { "text only", false, {}, { open, QStringLiteral("2. Check the text and press **Note**.") } },
        { "content warning", false, QStringLiteral(" careful "),
            { open, QStringLiteral("2. Turn on the content warning and paste: \"careful\"."),
                QStringLiteral("3. Check the text and press **Note**.") } },
        { "media", true, {},
            { open, QStringLiteral("2. Attach your media with the paperclip button in the composer."),
                QStringLiteral("3. Check the text and press **Note**.") } },
        { "both", true, QStringLiteral("careful"),
            { open, QStringLiteral("2. Attach your media with the paperclip button in the composer."),
                QStringLiteral("3. Turn on the content warning and paste: \"careful\"."),
                QStringLiteral("4. Check the text and press **Note**.") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(QStringLiteral("Hi & bye #tag"));
        if (c.withMedia)
            v.media = { media(QStringLiteral("m")) };
        if (!c.warning.isEmpty())
            v.contentWarning = c.warning;
        const auto plan = adapter->buildHandoff(v, a);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->instructions, c.steps.join(u'\n'));
        // Media change the method to the share sheet and add a note, because the files have to be
        // attached by hand.
        EXPECT_EQ(plan->method, c.withMedia ? HandoffMethod::shareSheet : HandoffMethod::webIntent);
        EXPECT_EQ(plan->note.has_value(), c.withMedia);
        EXPECT_EQ(plan->media.size(), c.withMedia ? 1 : 0);
    }

    // A thread: the first part in the page, every part on the clipboard; visibility and local-only in the query.
    PostVariant thread = post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two") });
    thread.visibility = Visibility::followers;
    thread.extra = { { "localOnly", true } };
    const auto plan = adapter->buildHandoff(thread, a);
    ASSERT_TRUE(plan && plan->composeUri);
    EXPECT_EQ(plan->platformId, u"misskey");
    EXPECT_EQ(plan->composeUri->toString(QUrl::FullyEncoded),
        u"https://misskey.io/share?text=one&visibility=followers&localOnly=1");
    EXPECT_EQ(plan->webUrl, plan->composeUri->toString(QUrl::FullyEncoded));
    // The address carries only "one", so the remaining part can reach the person only through the
    // copied text, where a blank line separates the parts.
    EXPECT_EQ(plan->copyText, QStringLiteral("one\n\ntwo"));
    EXPECT_EQ(plan->shareText, QStringLiteral("one\n\ntwo"));
    EXPECT_TRUE(plan->snippets.isEmpty());
    EXPECT_FALSE(plan->extensionUri);

    const auto text = adapter->buildHandoff(post(QStringLiteral("Hi & bye #tag")), a);
    // "&" and "#" would end the value early if they stood bare in the address. Decoding the query
    // gives the whole text back, so they were escaped.
    EXPECT_EQ(
        QUrlQuery(*text->composeUri).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), u"Hi & bye #tag");
    EXPECT_FALSE(QUrlQuery(*text->composeUri).hasQueryItem(QStringLiteral("visibility")));

    // Without a server: Misskey Hub's share page, where the person picks one.
    ConnectedAccount nowhere = account();
    // A hand-off needs no instance: the missing address that stops a direct publish here only
    // changes which share page is opened.
    nowhere.tier = PlatformTier::handoff;
    nowhere.config = Json::object();
    const auto hub = adapter->buildHandoff(post(QStringLiteral("x")), nowhere);
    EXPECT_EQ(hub->composeUri->toString(), u"https://misskey-hub.net/share?text=x");
    EXPECT_TRUE(hub->instructions.startsWith(QStringLiteral(
        "1. PELMORA opens the share page on the Misskey Hub page (pick your server there) with your text filled in")));
}

} // namespace
} // namespace pelmora
