#include "misskey_fixture.h"

#include <QUrlQuery>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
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
    return u"<none>"_s;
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
        for (const auto& r : server.requests())
            out << QString::fromUtf8(FakeMisskeyServer::pathOf(r)).mid(5);
        return out;
    }
};

TEST_F(MisskeyPublishTest, ASingleNoteSendsTextVisibilityAndTokenOnly)
{
    fake.on("/api/notes/create", { fake.note("n1") });
    const PublishResult result = publish(post(u"Hello **MFM**"_s));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(notes(), QList<Json> { Json::parse(R"({"text":"Hello **MFM**","visibility":"public","i":"tok-1"})") });
    EXPECT_EQ(result.remoteId, u"n1"_s);
    EXPECT_EQ(result.remoteUrl, fake.base() + u"/notes/n1"_s);
    EXPECT_TRUE(result.threadRemoteIds.isEmpty());
    EXPECT_EQ(result.publishedAt, time.now());
    EXPECT_EQ(statuses, QStringList { u"Posting note"_s });
    EXPECT_EQ(logLines(LogLevel::info), QStringList { u"Posted 1 note(s) to 127.0.0.1"_s });

    // A token kept under "token" serves as well; a media-only note sends null text with its files.
    fake.on("/api/drive/files/create", { fake.driveFile("f1") });
    fake.on("/api/notes/create", { fake.note("n2") });
    PostVariant pictures = post(u" \n "_s);
    pictures.media = { media(u"m1"_s) };
    ASSERT_TRUE(publish(pictures, account(), { { u"token"_s, u"tok-2"_s } }).success);
    EXPECT_EQ(notes().last(), Json::parse(R"({"text":null,"visibility":"public","fileIds":["f1"],"i":"tok-2"})"));
}

TEST_F(MisskeyPublishTest, AThreadUploadsEveryFileFirstThenChainsTheNotes)
{
    fake.on("/api/drive/files/create", { fake.driveFile("f1"), fake.driveFile("f3") });
    fake.on("/api/notes/create", { fake.note("n1"), fake.note("n2"), fake.note("n3") });
    PostVariant v = post(u"one"_s, { u"one"_s, u"two"_s, u"three"_s });
    v.media = { media(u"a"_s, u"image/png"_s, u"  a cat  "_s), media(u"c"_s, u"video/quicktime"_s) };
    v.media[1].fileName.reset();
    v.mediaPartIndexes = { 0, 2 };
    v.sensitive = true;
    v.contentWarning = u"  spoilers  "_s;
    files[u"/media/a"_s] = "PNG-A";
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();

    EXPECT_EQ(calls(),
        (QStringList { u"drive/files/create"_s, u"drive/files/create"_s, u"notes/create"_s, u"notes/create"_s,
            u"notes/create"_s }));
    EXPECT_EQ(statuses,
        (QStringList { u"Uploading image 1 of 2"_s, u"Uploading video 2 of 2"_s, u"Posting part 1 of 3"_s,
            u"Posting part 2 of 3"_s, u"Posting part 3 of 3"_s }));
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2);
    QStringList fields;
    for (const FormPart& p : sent[0])
        fields << p.name;
    EXPECT_EQ(fields, (QStringList { u"i"_s, u"name"_s, u"comment"_s, u"isSensitive"_s, u"force"_s, u"file"_s }));
    EXPECT_EQ(textOf(sent[0], u"i"_s), u"tok-1");
    EXPECT_EQ(textOf(sent[0], u"name"_s), u"a.jpg");
    EXPECT_EQ(textOf(sent[0], u"comment"_s), u"a cat");
    EXPECT_EQ(textOf(sent[0], u"isSensitive"_s), u"true");
    EXPECT_EQ(textOf(sent[0], u"force"_s), u"true");
    EXPECT_EQ(sent[0].last().content, "PNG-A");
    EXPECT_EQ(sent[0].last().contentType, "image/png");
    // No alt text: no comment; no file name: the media id with the type's extension.
    EXPECT_EQ(textOf(sent[1], u"comment"_s), u"<none>");
    EXPECT_EQ(textOf(sent[1], u"name"_s), u"c.mov");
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
    EXPECT_EQ(result.remoteId, u"n1"_s);
    EXPECT_EQ(result.remoteUrl, fake.base() + u"/notes/n1"_s);
    EXPECT_EQ(result.threadRemoteIds, (QStringList { u"n1"_s, u"n2"_s, u"n3"_s }));
    EXPECT_EQ(logLines(LogLevel::info), QStringList { u"Posted 3 note(s) to 127.0.0.1"_s });

    // The progress events: the bytes of two upload slots, then three posts made.
    QStringList slots;
    std::optional<int> made;
    for (const ProgressEvent& e : events) {
        if (e.stage == ProgressStage::uploading && e.slot && !slots.contains(*e.slot))
            slots << *e.slot;
        if (e.stepDone)
            made = e.stepDone;
    }
    EXPECT_EQ(slots, (QStringList { u"a"_s, u"c"_s }));
    EXPECT_EQ(made, 3);
}

TEST_F(MisskeyPublishTest, ARetryFinishesTheThreadFromTheLiveNotes)
{
    fake.on("/api/drive/files/create", { fake.driveFile("f3") });
    fake.on("/api/notes/create", { fake.note("n3") });
    PostVariant v = post(u"one"_s, { u"one"_s, u"two"_s, u"three"_s });
    v.media = { media(u"a"_s), media(u"b"_s), media(u"c"_s) };
    v.mediaPartIndexes = { 0, 1, 2 };
    v.postedThreadIds = { u"n1"_s, u"n2"_s };
    v.extra = { { "replyId", "elsewhere" } };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_EQ(textOf(uploads()[0], u"name"_s), u"c.jpg");
    EXPECT_EQ(statuses.first(), u"Uploading image 1 of 1");
    EXPECT_EQ(notes(),
        QList<Json> {
            Json::parse(R"({"text":"three","visibility":"public","fileIds":["f3"],"replyId":"n2","i":"tok-1"})") });
    EXPECT_EQ(result.remoteId, u"n1"_s);
    EXPECT_EQ(result.threadRemoteIds, (QStringList { u"n1"_s, u"n2"_s, u"n3"_s }));

    // The first note of a new thread answers the chosen note instead.
    fake.on("/api/notes/create", { fake.note("r1"), fake.note("r2") });
    v.postedThreadIds.clear();
    v.media.clear();
    v.mediaPartIndexes.clear();
    v.threadParts = { u"one"_s, u"two"_s };
    ASSERT_TRUE(publish(v).success);
    EXPECT_EQ(notes()[1]["replyId"], "elsewhere");
    EXPECT_EQ(notes()[2]["replyId"], "r1");
}

TEST_F(MisskeyPublishTest, ABrokenThreadKeepsItsLiveNotesAndAFirstNoteFailureKeepsNothing)
{
    fake.on("/api/notes/create",
        { fake.note("n1"), fake.fixture(u"error_prohibited_words.json"_s, 400), fake.note("never") });
    const PostVariant v = post(u"one"_s, { u"one"_s, u"two"_s, u"three"_s });
    const PublishResult broken = publish(v);
    EXPECT_FALSE(broken.success);
    EXPECT_EQ(broken.remoteId, u"n1"_s);
    EXPECT_EQ(broken.remoteUrl, fake.base() + u"/notes/n1"_s);
    EXPECT_EQ(broken.threadRemoteIds, QStringList { u"n1"_s });
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->kind, PublishErrorKind::validation);
    EXPECT_FALSE(broken.error->retryable);
    EXPECT_TRUE(broken.error->isPartialThread());
    EXPECT_EQ(broken.error->message,
        u"Part 2 of 3 failed: Misskey note 2/3: Your instance rejected the note because it contains a prohibited "
        "word (Cannot post because it contains prohibited words.). The first 1 part(s) are live; Retry posts the "
        "rest of the thread."_s);
    EXPECT_EQ(notes().size(), 2);
    EXPECT_TRUE(logLines(LogLevel::info).isEmpty());

    // Part 3 of a resumed thread fails: the earlier live ids count too.
    fake.on("/api/notes/create", { fake.fixture(u"error_internal.json"_s, 500) });
    PostVariant resumed = v;
    resumed.postedThreadIds = { u"n1"_s, u"n2"_s };
    const PublishResult again = publish(resumed);
    EXPECT_EQ(again.threadRemoteIds, (QStringList { u"n1"_s, u"n2"_s }));
    ASSERT_TRUE(again.error);
    EXPECT_TRUE(again.error->message.startsWith(u"Part 3 of 3 failed: Misskey note 3/3: HTTP 500 from 127.0.0.1"_s))
        << again.error->message.toStdString();
    EXPECT_FALSE(again.error->retryable);

    // The first note refused: a plain failure, logged.
    records.clear();
    fake.on("/api/notes/create",
        { fake.fixture(u"error_rate_limit.json"_s, 429, { { "resetMs", "0" } }, { { "Retry-After", "30" } }) });
    const PublishResult refused = publish(post(u"solo"_s));
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.allRemoteIds().isEmpty());
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::quota);
    EXPECT_TRUE(refused.error->retryable);
    EXPECT_EQ(refused.error->retryAfter, 30000ms);
    EXPECT_EQ(logLines(LogLevel::warn),
        QStringList { u"Misskey publish failed: Misskey note: Rate limit reached on this instance (Rate limit "
                      "exceeded. Please try again later.)"_s });
}

TEST_F(MisskeyPublishTest, ACancelBetweenNotesStillReportsTheLiveOnes)
{
    fake.on("/api/notes/create", { fake.note("n1"), fake.note("n2") });
    auto signal = std::make_shared<CancellationSignal>();
    AdapterContextOptions options;
    options.clock = time.clock();
    options.networkName = u"Misskey"_s;
    options.cancellation = signal;
    // The person presses Stop the moment the first note is made.
    options.onEvent = [signal](const ProgressEvent& e) {
        if (e.stepDone == 1)
            signal->cancel();
    };
    AdapterContext context(nullptr, http, nullptr, {}, {}, options);
    const PublishResult r
        = run(adapter->publishSettled(post(u"one"_s, { u"one"_s, u"two"_s, u"three"_s }), account(), secrets(), context));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.threadRemoteIds, QStringList { u"n1"_s });
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, PublishErrorKind::cancelled);
    EXPECT_TRUE(r.error->message.startsWith(u"Part 2 of 3 failed: Cancelled before it was posted."_s))
        << r.error->message.toStdString();
    EXPECT_EQ(fake.count("/api/notes/create"), 1);

    // Cancelled before anything went live: the engine settles that itself.
    auto early = std::make_shared<CancellationSignal>();
    early->cancel();
    AdapterContextOptions stopped;
    stopped.cancellation = early;
    AdapterContext before(nullptr, http, nullptr, {}, {}, stopped);
    EXPECT_THROW(run(adapter->publishSettled(post(u"x"_s), account(), secrets(), before)), OperationCancelledException);
    EXPECT_EQ(fake.count("/api/notes/create"), 1);
}

TEST_F(MisskeyPublishTest, UploadFailuresEndTheRunBeforeAnyNoteEvenWhenResuming)
{
    fake.on("/api/drive/files/create", { fake.driveFile("f2"), fake.fixture(u"error_no_free_space.json"_s, 400) });
    PostVariant v = post(u"one"_s, { u"one"_s, u"two"_s, u"three"_s });
    v.media = { media(u"a"_s), media(u"b"_s), media(u"c"_s) };
    v.mediaPartIndexes = { 0, 1, 2 };
    v.postedThreadIds = { u"n1"_s };
    const PublishResult result = publish(v);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.allRemoteIds().isEmpty());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message,
        u"Misskey upload 2/2: Your Drive on this instance is full; delete some files and "
        "try again (Cannot upload the file because you have no free space of drive.)");
    EXPECT_FALSE(result.error->isPartialThread());
    EXPECT_EQ(fake.count("/api/notes/create"), 0);

    // A Drive answer without an id.
    fake.on("/api/drive/files/create", { FakeMisskeyServer::json(200, R"({"id":"","name":"a.jpg"})") });
    const PublishResult noId = publish(post(u"x"_s).copyWith({ .media = MediaList { media(u"a"_s) } }));
    ASSERT_TRUE(noId.error);
    EXPECT_EQ(noId.error->kind, PublishErrorKind::platform);
    EXPECT_EQ(noId.error->message, u"Misskey did not return a Drive file id");
    EXPECT_EQ(fake.count("/api/notes/create"), 0);
}

TEST_F(MisskeyPublishTest, ANoteAnswerWithoutTheCreatedNoteOrCutOffIsNoSuccess)
{
    fake.on("/api/notes/create", { FakeMisskeyServer::json(200, R"({"ok":true})") });
    const PublishResult empty = publish(post(u"x"_s));
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->kind, PublishErrorKind::platform);
    EXPECT_EQ(empty.error->message, u"Misskey did not return the created note");
    EXPECT_EQ(empty.error->raw, u"{\"ok\":true}"_s);

    // The answer breaks off after the note may have been made: unconfirmed, never retried.
    fake.on("/api/notes/create", { Behaviour::of(Mode::truncated) });
    const PublishResult cut = publish(post(u"x"_s));
    ASSERT_TRUE(cut.error);
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false));
    EXPECT_FALSE(cut.error->retryable);
    EXPECT_EQ(cut.error->message, u"PELMORA could not confirm this. Check Misskey before retrying.");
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
        PostVariant v = post(u"hi"_s);
        v.visibility = c.visibility;
        v.extra = c.extra;
        ASSERT_TRUE(publish(v, account(c.config), secrets()).success);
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
    MediaAttachment song = media(u"song"_s, u"audio/mpeg"_s);
    song.fileName = u"rec-0042.mp3"_s;
    song.audioTags = AudioTags { .title = u"Night Drive"_s, .artist = u"Aiko"_s };
    MediaAttachment picture = media(u"pic"_s, u"image/jpeg"_s, QString(600, u'a'));
    MediaAttachment emoji = media(u"emo"_s, u"image/jpeg"_s, QString(511, u'b') + u"😀😀"_s);
    PostVariant v = post(u"listen"_s);
    v.media = { song, picture, emoji };
    ASSERT_TRUE(publish(v).success);
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(textOf(sent[0], u"comment"_s), u"Aiko – Night Drive");
    EXPECT_EQ(textOf(sent[0], u"name"_s), u"Aiko - Night Drive.mp3");
    EXPECT_EQ(sent[0].last().contentType, "audio/mpeg");
    EXPECT_EQ(textOf(sent[0], u"isSensitive"_s), u"false");
    EXPECT_EQ(textOf(sent[1], u"comment"_s), QString(512, u'a'));
    // 512 code points: a character outside the BMP is not cut in half.
    EXPECT_EQ(textOf(sent[2], u"comment"_s), QString(511, u'b') + u"😀"_s);
    EXPECT_EQ(statuses.first(), u"Uploading sound file 1 of 3");
}

TEST_F(MisskeyPublishTest, AccountsThatCannotPublishSayWhy)
{
    ConnectedAccount handoff = account();
    handoff.tier = PlatformTier::handoff;
    ConnectedAccount lost = account();
    lost.config.erase("instance");
    struct Case {
        const char* name;
        ConnectedAccount account;
        SecretMap keys;
        PublishErrorKind kind;
        QString message;
    };
    const Case cases[] = {
        { "hand-off", handoff, secrets(), PublishErrorKind::unsupported,
            u"Hand-off accounts publish through the share page"_s },
        { "no instance", lost, secrets(), PublishErrorKind::configuration,
            u"This Misskey account has no instance; reconnect it"_s },
        { "no token", account(), { { u"token_type"_s, u"Misskey"_s } }, PublishErrorKind::auth,
            u"No Misskey access token stored; reconnect the account"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishResult r = publish(post(u"x"_s), c.account, c.keys);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_FALSE(r.error->retryable);
        EXPECT_EQ(r.error->message, c.message);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MisskeyPublishTest, TheHandOffOpensTheSharePageAndNumbersItsSteps)
{
    const ConnectedAccount a = account({ { "instance", "https://misskey.io" } });
    const QString open
        = u"1. PELMORA opens the share page on misskey.io with your text filled in (sign in there if asked)."_s;
    struct Case {
        const char* name;
        bool withMedia;
        QString warning;
        QStringList steps;
    };
    const Case cases[] = {
        { "text only", false, {}, { open, u"2. Check the text and press **Note**."_s } },
        { "content warning", false, u" careful "_s,
            { open, u"2. Turn on the content warning and paste: \"careful\"."_s,
                u"3. Check the text and press **Note**."_s } },
        { "media", true, {},
            { open, u"2. Attach your media with the paperclip button in the composer."_s,
                u"3. Check the text and press **Note**."_s } },
        { "both", true, u"careful"_s,
            { open, u"2. Attach your media with the paperclip button in the composer."_s,
                u"3. Turn on the content warning and paste: \"careful\"."_s,
                u"4. Check the text and press **Note**."_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(u"Hi & bye #tag"_s);
        if (c.withMedia)
            v.media = { media(u"m"_s) };
        if (!c.warning.isEmpty())
            v.contentWarning = c.warning;
        const auto plan = adapter->buildHandoff(v, a);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->instructions, c.steps.join(u'\n'));
        EXPECT_EQ(plan->method, c.withMedia ? HandoffMethod::shareSheet : HandoffMethod::webIntent);
        EXPECT_EQ(plan->note.has_value(), c.withMedia);
        EXPECT_EQ(plan->media.size(), c.withMedia ? 1 : 0);
    }

    // A thread: the first part in the page, every part on the clipboard; visibility and local-only in the query.
    PostVariant thread = post(u"one"_s, { u"one"_s, u"two"_s });
    thread.visibility = Visibility::followers;
    thread.extra = { { "localOnly", true } };
    const auto plan = adapter->buildHandoff(thread, a);
    ASSERT_TRUE(plan && plan->composeUri);
    EXPECT_EQ(plan->platformId, u"misskey");
    EXPECT_EQ(plan->composeUri->toString(QUrl::FullyEncoded),
        u"https://misskey.io/share?text=one&visibility=followers&localOnly=1");
    EXPECT_EQ(plan->webUrl, plan->composeUri->toString(QUrl::FullyEncoded));
    EXPECT_EQ(plan->copyText, u"one\n\ntwo"_s);
    EXPECT_EQ(plan->shareText, u"one\n\ntwo"_s);
    EXPECT_TRUE(plan->snippets.isEmpty());
    EXPECT_FALSE(plan->extensionUri);

    const auto text = adapter->buildHandoff(post(u"Hi & bye #tag"_s), a);
    EXPECT_EQ(QUrlQuery(*text->composeUri).queryItemValue(u"text"_s, QUrl::FullyDecoded), u"Hi & bye #tag");
    EXPECT_FALSE(QUrlQuery(*text->composeUri).hasQueryItem(u"visibility"_s));

    // Without a server: Misskey Hub's share page, where the person picks one.
    ConnectedAccount nowhere = account();
    nowhere.tier = PlatformTier::handoff;
    nowhere.config = Json::object();
    const auto hub = adapter->buildHandoff(post(u"x"_s), nowhere);
    EXPECT_EQ(hub->composeUri->toString(), u"https://misskey-hub.net/share?text=x");
    EXPECT_TRUE(hub->instructions.startsWith(
        u"1. PELMORA opens the share page on the Misskey Hub page (pick your server there) with your text filled in"_s));
}

} // namespace
} // namespace pelmora
