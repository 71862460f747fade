/*
 * Checks how an `AdapterContext` turns an adapter's calls into progress events, status texts, log
 * lines, journal notes and errors. The fixture's `makeContext` wires a context to recorders the
 * fixture holds, on a loopback HTTP client and a clock the tests move; a test then drives the
 * context and compares what the recorders and the journal hold. The tests of `creating` follow a
 * create from its note in the journal, through the call, to a result, an error left as it was, or
 * an error that says the outcome is unknown.
 */
#include "adapters/adapter_context.h"
#include "publish/journal_create_recorder.h"
#include "publish/publish_journal.h"

#include "http_fixture.h"
#include "test_media_host.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using Mode = testing::Behaviour::Mode;

// Path and file name are built from the id, so "m1" gives "/media/m1.jpg" and "m1.jpg", which the
// tests expect in labels and messages. No such file is needed: the readers the tests pass in make
// up the bytes.
MediaAttachment photo(const char* id = "m1", qint64 bytes = 1000)
{
    MediaAttachment media;
    media.id = QString::fromLatin1(id);
    media.path = QStringLiteral("/media/") + media.id + QStringLiteral(".jpg");
    media.fileName = media.id + QStringLiteral(".jpg");
    media.mimeType = QStringLiteral("image/jpeg");
    media.sizeBytes = bytes;
    return media;
}

/// A context over a client on loopback, recording its events, its status texts and its log, and
/// journalling its creates for one post and account.
class AdapterContextTest : public testing::HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        // The recorder in `makeContext` notes its creates under this same post id, and `entry()`
        // looks it up again.
        testing::waitForTask(journal->record(QStringLiteral("p1")));
    }

    // Each context made here shares the fixture's signals, journal, log and recorders, so a second
    // one in the same test adds to the same `events`. Without events `onEvent` stays empty, which
    // lets a test show that the context keeps its own counts with no listener.
    std::shared_ptr<AdapterContext> makeContext(bool withEvents = true)
    {
        AdapterContextOptions options;
        options.cancellation = cancellation;
        options.pause = pause;
        options.clock = time.clock();
        options.networkName = QStringLiteral("Mastodon");
        // "a1" is the account the journal then names in `inFlightCreate` and `createdUnsaved`, so
        // the tests look for exactly that string.
        options.createRecorder
            = std::make_shared<JournalCreateRecorder>(journal, QStringLiteral("p1"), QStringLiteral("a1"), log);
        options.log = log;
        if (withEvents)
            options.onEvent = [this](const ProgressEvent& e) { events.push_back(e); };
        return std::make_shared<AdapterContext>(
            nullptr, http, nullptr, [this](const QString& text) { statuses << text; },
            [](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
                // The one id whose read fails; any other medium gives 16 bytes, whatever its
                // `sizeBytes` says.
                if (m.id == u"gone")
                    throw PelmoraException(QStringLiteral("No such file or directory"));
                co_return QByteArray(16, 'x');
            },
            std::move(options));
    }

    // Reads the journal anew at each call, so a test can look at it while a create is still
    // running as well as after it.
    PublishJournalEntry entry() { return testing::waitForTask(journal->entries()).value(QStringLiteral("p1")); }
    QStringList debugLines() const
    {
        QStringList out;
        for (const auto& r : records)
            if (r.level == LogLevel::debug)
                out << r.message;
        return out;
    }

    std::shared_ptr<PublishJournal> journal = PublishJournal::inMemory();
    // Shared with the contexts through the options, so a test cancels or pauses a run from outside
    // while a task of it is held.
    CancellationSignalPtr cancellation = std::make_shared<CancellationSignal>();
    PublishPauseSignalPtr pause = std::make_shared<PublishPauseSignal>();
    std::vector<LogRecord> records;
    Logger log { QStringLiteral("adapter"), [this](const LogRecord& r) { records.push_back(r); } };
    std::vector<ProgressEvent> events;
    QStringList statuses;
};

// ---- progress ----

TEST_F(AdapterContextTest, UploadProgressIsCreditedToTheOpenSlot)
{
    auto context = makeContext();
    context->uploading(photo(), QStringLiteral("Uploading m1.jpg"), QStringLiteral("story"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stage, ProgressStage::uploading);
    // The third argument goes in front of the media id, with a colon. Without it the slot is the
    // id alone, as "m2" in the resume test.
    EXPECT_EQ(events[0].slot, QStringLiteral("story:m1"));
    EXPECT_EQ(statuses, QStringList { QStringLiteral("Uploading m1.jpg") });

    // A real upload through the context's client: unconfirmed reports while the body goes, one confirmed
    // report when the 2xx answer is in, all for the open slot.
    server.script({ Behaviour::reply(200, "{}") });
    const QByteArray body(300000, 'b');
    testing::waitForTask(context->http()->putBytes(server.url(QStringLiteral("/up")), body, {}));
    // The announcement, at least one unconfirmed report and the confirmed one. Only a minimum is
    // asked for, since the number of reports on the way is not fixed; it is an ASSERT because the
    // lines below index from the end.
    ASSERT_GE(events.size(), 3u);
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].stage, ProgressStage::uploading);
        EXPECT_EQ(events[i].slot, QStringLiteral("story:m1"));
        EXPECT_EQ(events[i].slotTotal, body.size());
        EXPECT_EQ(events[i].label, QStringLiteral("Uploading m1.jpg"));
    }
    EXPECT_FALSE(events[events.size() - 2].confirmed);
    EXPECT_TRUE(events.back().confirmed);
    EXPECT_EQ(events.back().position, body.size());

    // Once the slot is closed, body progress goes nowhere.
    const std::size_t before = events.size();
    // A plain progress text closes the slot but leaves the stage at uploading. The second upload
    // is the same as the first, yet it adds no event: without an open slot there is nothing to
    // credit its bytes to.
    context->progress(QStringLiteral("Preparing"));
    EXPECT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().stage, ProgressStage::uploading); // the current stage goes on
    server.script({ Behaviour::reply(200, "{}") });
    testing::waitForTask(context->http()->putBytes(server.url(QStringLiteral("/up")), body, {}));
    EXPECT_EQ(events.size(), before + 1);
}

TEST_F(AdapterContextTest, ProgressBeforeAnyStageIsReadingAndConfirmedBytesNeedASlot)
{
    auto context = makeContext();
    context->progress(QStringLiteral("Looking up the server"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stage, ProgressStage::reading);
    // Dropped without an event, so the count stays at 1. The same kind of call after
    // `uploadingAll` does report, because that opens the slot "*".
    context->confirmedBytes(10, 100); // no slot open
    EXPECT_EQ(events.size(), 1u);
    context->uploadingAll(QStringLiteral("Uploading"));
    context->confirmedBytes(40, 100);
    // The progress text, the start of the common upload and the second `confirmedBytes`; the first
    // one left no trace.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].slot, QStringLiteral("*"));
    EXPECT_EQ(events[2].position, 40);
    EXPECT_EQ(events[2].slotTotal, 100);
    EXPECT_TRUE(events[2].confirmed);
}

TEST_F(AdapterContextTest, ReadingMediaInTheMiddleOfAnUploadResumesTheSameSlot)
{
    auto context = makeContext();
    context->uploading(photo("m2"), QStringLiteral("Uploading m2.jpg"));
    const QByteArray bytes = testing::waitForTask(context->readMedia(photo("m2")));
    EXPECT_EQ(bytes.size(), 16);
    // Uploading, then reading, then uploading again: the context goes back to the slot that was
    // open before the read, so later bytes are still credited to "m2".
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].stage, ProgressStage::reading);
    EXPECT_EQ(events[1].label, QStringLiteral("Uploading m2.jpg")); // the status text wins
    EXPECT_EQ(events[2].stage, ProgressStage::uploading);
    EXPECT_EQ(events[2].slot, QStringLiteral("m2"));

    // Without a status text the label names the file.
    auto fresh = makeContext();
    // The new context has neither a status text nor an open slot. Its read therefore gives a
    // single event, with nothing to resume after it; the clear takes away the three events of the
    // first context.
    events.clear();
    testing::waitForTask(fresh->readMedia(photo("m3")));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, QStringLiteral("Reading m3.jpg"));
}

TEST_F(AdapterContextTest, AFileThatCannotBeReadIsAConfigurationError)
{
    auto context = makeContext();
    MediaAttachment gone = photo("gone");
    // With no file name the message falls back on the path, which is why it names
    // "/media/gone.jpg" and not "gone.jpg".
    gone.fileName.reset();
    try {
        testing::waitForTask(context->readMedia(gone));
        FAIL() << "the read succeeded";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::configuration);
        EXPECT_EQ(e.error().message, QStringLiteral("Could not read /media/gone.jpg. Attach it again and retry."));
        EXPECT_FALSE(e.error().retryable);
        // The reader's own words are kept in `raw`, while the message tells the user what to do.
        EXPECT_EQ(e.error().raw, QStringLiteral("No such file or directory"));
    }
    // Cancellation is not a broken file.
    AdapterContextOptions options;
    AdapterContext cancelling(nullptr, http, nullptr, {}, [](const MediaAttachment&) -> QCoro::Task<QByteArray> {
        throw OperationCancelledException(false);
        // Never reached, but it makes the lambda a coroutine. Without a `co_return` the lambda
        // would be a plain function that throws when called, not a task that fails when awaited.
        co_return QByteArray();
    });
    // The exception must come out with its own type. Wrapped as a configuration error, a cancelled
    // run would tell the user to attach the file again.
    EXPECT_THROW(testing::waitForTask(cancelling.readMedia(photo())), OperationCancelledException);
    // A reader that refuses a file in its own words is heard as it said it.
    AdapterContext refusing(nullptr, http, nullptr, {}, [](const MediaAttachment&) -> QCoro::Task<QByteArray> {
        // Already an `AdapterException`, so its kind and message have to pass unchanged instead of
        // being replaced by "Could not read ...".
        throw AdapterException(PublishError::of(PublishErrorKind::validation, QStringLiteral("Not this one.")));
        co_return QByteArray();
    });
    try {
        testing::waitForTask(refusing.readMedia(photo()));
        FAIL() << "the read succeeded";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::validation);
        EXPECT_EQ(e.error().message, QStringLiteral("Not this one."));
    }
}

TEST_F(AdapterContextTest, ServerWaitsCountTheirPolls)
{
    // Run with and without a listener, since the polls are counted by the context itself and must
    // not depend on anyone hearing the events.
    for (const bool withEvents : { true, false }) {
        SCOPED_TRACE(withEvents ? "with events" : "without events");
        events.clear();
        auto context = makeContext(withEvents);
        context->serverWait(QStringLiteral("Processing"), 10);
        testing::waitForTask(context->wait(2s, time.delay()));
        testing::waitForTask(context->wait(2s, time.delay()));
        context->serverWait(QStringLiteral("Processing"), 40); // still the same wait
        EXPECT_EQ(context->waitPolls(), 2);
        EXPECT_EQ(context->currentStage(), ProgressStage::serverProcessing);
        if (withEvents) {
            // One event for each `serverWait` and one for each poll. The poll counts run 0, 1, 2,
            // 2: the last event brings a new percentage, 40 after 10, but no new poll.
            ASSERT_EQ(events.size(), 4u);
            EXPECT_EQ(events[0].waitPolls, 0);
            EXPECT_EQ(events[0].serverPercent, 10);
            EXPECT_EQ(events[1].waitPolls, 1);
            EXPECT_EQ(events[2].waitPolls, 2);
            EXPECT_EQ(events[3].waitPolls, 2);
            EXPECT_EQ(events[3].serverPercent, 40);
        } else {
            EXPECT_TRUE(events.empty());
        }
        // A wait outside server processing counts nothing; a new server wait starts from 0.
        context->progress(QStringLiteral("Next"));
        context->posted(1, QStringLiteral("Posted"));
        testing::waitForTask(context->wait(2s, time.delay()));
        // Leaving server processing does not clear the count: the two polls can still be read, and
        // the wait during posting adds none. Only the next server wait sets it back to 0.
        EXPECT_EQ(context->waitPolls(), 2);
        context->serverWait(QStringLiteral("Processing again"));
        EXPECT_EQ(context->waitPolls(), 0);
    }
}

TEST_F(AdapterContextTest, FinishStageLogsTimeAndBytesOfTheStage)
{
    auto context = makeContext();
    context->uploading(photo(), QStringLiteral("Uploading"));
    // 5000 of 9000 bytes are confirmed, and the log line below says 5000: the stage is credited
    // with what was confirmed, not with the slot's total.
    context->confirmedBytes(5000, 9000);
    // The test moves the clock itself, so the logged times are exact: 1500 ms up to the new stage
    // and 250 ms up to `finishStage`.
    time.advance(1500ms);
    context->posted(1, QStringLiteral("Posted")); // a new stage ends the last one
    time.advance(250ms);
    // Ends the posting stage by hand, as no later stage comes to end it.
    context->finishStage();
    const QStringList lines = debugLines().filter(QStringLiteral("Stage "));
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("Stage uploading: 1500 ms, 5000 bytes"),
            QStringLiteral("Stage posting: 250 ms, 0 bytes") }));
}

TEST_F(AdapterContextTest, WaitsEndAtOnceWhenTheRunIsCancelled)
{
    auto context = makeContext();
    auto waiting = context->wait(120s, time.delay());
    testing::settle();
    // Shows that the wait had really begun before the cancellation. The clock is not advanced, so
    // the 120 s cannot run out and only the signal can end the wait.
    EXPECT_EQ(time.pendingWaits(), 1u);
    cancellation->cancel();
    EXPECT_THROW(testing::waitForTask(std::move(waiting)), OperationCancelledException);

    // untilCancelled: the operation's own outcome, or the cancellation.
    auto fresh = std::make_shared<CancellationSignal>();
    AdapterContextOptions options;
    options.cancellation = fresh;
    AdapterContext other(nullptr, http, nullptr, {}, {}, std::move(options));
    Completion never;
    // `never` comes in as a parameter, not as a capture: the lambda is a temporary that is gone
    // after this statement, while parameters are copied into the coroutine's frame. A capture
    // would dangle when the coroutine resumes.
    auto held = other.untilCancelled([](Completion* c) -> QCoro::Task<int> {
        co_await c->wait();
        co_return 1;
    }(&never));
    testing::settle();
    fresh->cancel();
    EXPECT_THROW(testing::waitForTask(std::move(held)), OperationCancelledException);
    // The operation may still be suspended on `never`, which is a local. Completing it and
    // draining the events lets the operation end while `never` still exists.
    never.complete();
    testing::drainEvents();
    AdapterContextOptions open;
    // A signal that is not cancelled: the operation's own result, 7, comes through.
    open.cancellation = std::make_shared<CancellationSignal>();
    AdapterContext running(nullptr, http, nullptr, {}, {}, std::move(open));
    EXPECT_EQ(testing::waitForTask(running.untilCancelled([]() -> QCoro::Task<int> { co_return 7; }())), 7);
    time.flush();
}

// ---- creating a post ----

struct CreateCase {
    // Also the name of the test instance, which GoogleTest limits to letters, digits and
    // underscores and wants unique in the suite.
    const char* name;
    /// What the server does with the create request.
    Behaviour behaviour;
    /// The size of the request body.
    int bodyBytes;
    // Tells `creating` that the call may be repeated without making a second post. A connection
    // that breaks after the body then needs no warning, and the error passes through as it is.
    bool idempotent;
    /// The call returns failing answers instead of raising them.
    bool returnFailures;
    // `returned` is any answer handed back, a 422 included; `passesThrough` is the call's own
    // exception, not turned into an `AdapterException`; `outcomeUnknown` is an `AdapterException`
    // that must not be retried, because the post may be live.
    enum class Ends { returned, passesThrough, outcomeUnknown } ends;
    // Whether the journal lists the account under `createdUnsaved` afterwards. This is true for an
    // unknown outcome too: a post that may exist is noted as one that does. `countsAsPosted` is
    // stricter and holds for the confirmed create alone.
    bool tookEffect;
    bool countsAsPosted;
    bool uploadInterrupted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `CreateCase`. Without it a failing case is printed as raw bytes.
void PrintTo(const CreateCase& c, std::ostream* out)
{
    *out << c.name;
}

class CreatingMatrix : public AdapterContextTest, public ::testing::WithParamInterface<CreateCase> { };

TEST_P(CreatingMatrix, JournalsAndMapsTheOutcome)
{
    const CreateCase& c = GetParam();
    server.script({ c.behaviour });
    auto context = makeContext();
    const QUrl url = server.url(QStringLiteral("/api/v1/statuses"));
    // Kept instead of checked on the spot, so that one switch can judge each ending and the
    // journal checks below run for errors as well.
    std::exception_ptr error;
    std::optional<PelmoraResponse> answer;
    bool sawInFlight = false;
    try {
        answer = testing::waitForTask(context->creating(
            QStringLiteral("Posting"),
            [&]() -> QCoro::Task<PelmoraResponse> {
                // Read inside the call and before the request is sent. A note written only
                // afterwards would be missing if the process ended during the send, just when the
                // post may already exist.
                sawInFlight = entry().inFlightCreate == QStringLiteral("a1");
                SendOptions options;
                options.bytes = QByteArray(c.bodyBytes, 's');
                // Decides how a 422 ends: raised as an exception, or returned as an answer that
                // `creating` has to recognise as a create without effect.
                options.throwOnError = !c.returnFailures;
                co_return co_await context->http()->send(QStringLiteral("POST"), url, std::move(options));
            },
            CreateOptions { .idempotent = c.idempotent }));
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_TRUE(sawInFlight) << "the journal did not note the create before the call";

    switch (c.ends) {
    case CreateCase::Ends::returned:
        ASSERT_FALSE(error) << exceptionMessage(error).toStdString();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->statusCode, c.behaviour.status);
        break;
    case CreateCase::Ends::passesThrough:
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), PelmoraException);
        // `EXPECT_THROW` also accepts classes derived from the one it names, so a second rethrow
        // makes sure that the error was not mapped to an `AdapterException`.
        try {
            std::rethrow_exception(error);
        } catch (const AdapterException& e) {
            ADD_FAILURE() << "mapped to " << e.error().message.toStdString();
        } catch (...) { }
        break;
    case CreateCase::Ends::outcomeUnknown:
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const AdapterException& e) {
            EXPECT_EQ(e.error().kind, PublishErrorKind::network);
            EXPECT_EQ(
                e.error().message, QStringLiteral("PELMORA could not confirm this. Check Mastodon before retrying."));
            EXPECT_FALSE(e.error().retryable);
            EXPECT_EQ(e.error().outcomeUnknown, true);
            // Left unset, not false, when no upload was interrupted.
            EXPECT_EQ(e.error().uploadInterrupted, c.uploadInterrupted ? std::optional<bool>(true) : std::nullopt);
            EXPECT_TRUE(e.error().raw && !e.error().raw->isEmpty());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not mapped: " << e.what();
        }
        break;
    }

    const PublishJournalEntry after = entry();
    // Holds for each ending: once the call is over nothing may be left in flight, whether it
    // succeeded, failed or stayed unknown. What remains to be known is in `createdUnsaved`.
    EXPECT_EQ(after.inFlightCreate, std::nullopt);
    EXPECT_EQ(after.createdUnsaved, c.tookEffect ? QStringList { QStringLiteral("a1") } : QStringList {});
    EXPECT_EQ(context->stepsPosted(), c.countsAsPosted ? 1 : 0);
    const bool postedEvent
        = std::any_of(events.begin(), events.end(), [](const ProgressEvent& e) { return e.stepDone == 1; });
    EXPECT_EQ(postedEvent, c.countsAsPosted);
    // The posting stage was announced before the call, with the label.
    ASSERT_FALSE(events.empty());
    // The first event, not the last: a large body can add upload reports after the announcement.
    EXPECT_EQ(events.front().stage, ProgressStage::posting);
    EXPECT_EQ(events.front().label, QStringLiteral("Posting"));
}

using Ends = CreateCase::Ends;
// The values follow the order of the struct's fields. In the `resetMidBody` rows the number of
// bytes before the reset is set against the body size: 100 of 100 means that the server had the
// whole request, so the outcome is unknown, while 300000 of 33554432 means that it cannot have had
// it, so the error passes through and nothing is journalled as created.
INSTANTIATE_TEST_SUITE_P(Cases, CreatingMatrix,
    ::testing::Values(CreateCase { "created", Behaviour::reply(200, R"({"id":"1"})"), 100, false, false, Ends::returned,
                          true, true, false },
        CreateCase { "refusedAndReturned", Behaviour::reply(422, R"({"error":"Text too long"})"), 100, false, true,
            Ends::returned, false, false, false },
        CreateCase { "refusedAndRaised", Behaviour::reply(422, R"({"error":"Text too long"})"), 100, false, false,
            Ends::passesThrough, false, false, false },
        CreateCase {
            "serverErrorRaised", Behaviour::reply(503), 100, false, false, Ends::passesThrough, false, false, false },
        // The whole request went out, then the connection broke: the post may be live.
        CreateCase { "droppedAfterTheBody", Behaviour::of(Mode::resetMidBody, 100), 100, false, false,
            Ends::outcomeUnknown, true, false, false },
        CreateCase { "droppedAfterAWatchedUpload", Behaviour::of(Mode::resetMidBody, 300000), 300000, false, false,
            Ends::outcomeUnknown, true, false, true },
        CreateCase { "droppedAfterTheBodyIdempotent", Behaviour::of(Mode::resetMidBody, 100), 100, true, false,
            Ends::passesThrough, false, false, false },
        // The upload was cut off before its end: the server never had the whole request.
        CreateCase { "cutOffMidUpload", Behaviour::of(Mode::resetMidBody, 300000), 32 * 1024 * 1024, false, false,
            Ends::passesThrough, false, false, false }),
    [](const ::testing::TestParamInfo<CreateCase>& param) { return std::string(param.param.name); });

TEST_F(AdapterContextTest, CreatingWithUploadsKeepsTheSlotOpenAndAnnouncesNoPosting)
{
    auto context = makeContext();
    context->uploading(photo(), QStringLiteral("Uploading"));
    // `uploads` says that the create itself carries the media, so the slot stays open for its
    // bytes and the single event is still the one from `uploading`. `countsAsPosted` being false
    // keeps the step count at 0, but not the journal from noting the create.
    const int result = testing::waitForTask(context->creating(
        QStringLiteral("Posting with the photo"), []() -> QCoro::Task<int> { co_return 5; },
        CreateOptions { .countsAsPosted = false, .uploads = true }));
    EXPECT_EQ(result, 5);
    EXPECT_EQ(context->openSlot(), QStringLiteral("m1"));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(context->stepsPosted(), 0);
    // It took effect all the same, as the journal says.
    EXPECT_EQ(entry().createdUnsaved, QStringList { QStringLiteral("a1") });
}

TEST_F(AdapterContextTest, CancelledCreates)
{
    struct Case {
        const char* name;
        bool idempotent;
        // Handed to the exception: true says that the request certainly never left. Only when this
        // and `idempotent` are both false is the cancellation mapped to an unconfirmed outcome.
        bool notDelivered;
        bool mapped;
    };
    const Case cases[] = {
        { "may have reached the network", false, false, true },
        { "provably not delivered", false, true, false },
        { "idempotent", true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal outlives each round. The first case leaves "a1" in `createdUnsaved`, which
        // would fail the next case, where the list must be empty.
        testing::waitForTask(journal->clearCreate(QStringLiteral("p1")));
        auto context = makeContext();
        std::exception_ptr error;
        try {
            testing::waitForTask(context->creating(
                QStringLiteral("Posting"),
                [&]() -> QCoro::Task<void> {
                    throw OperationCancelledException(c.notDelivered);
                    co_return;
                },
                CreateOptions { .idempotent = c.idempotent }));
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const AdapterException& e) {
            EXPECT_TRUE(c.mapped);
            // The kind stays `cancelled`, where a broken connection gives `network`; the message
            // is the same for both.
            EXPECT_EQ(e.error().kind, PublishErrorKind::cancelled);
            EXPECT_EQ(
                e.error().message, QStringLiteral("PELMORA could not confirm this. Check Mastodon before retrying."));
            EXPECT_EQ(e.error().outcomeUnknown, true);
            EXPECT_FALSE(e.error().retryable);
        } catch (const OperationCancelledException&) {
            EXPECT_FALSE(c.mapped);
        }
        EXPECT_EQ(entry().createdUnsaved, c.mapped ? QStringList { QStringLiteral("a1") } : QStringList {});
    }
}

TEST_F(AdapterContextTest, APausedCreateWaitsAndEndsWithTheCancellation)
{
    auto context = makeContext();
    int calls = 0;
    // Counts its runs, so the test can tell a create that was held from one that ran. It is a
    // named local because it captures by reference and is used by several tasks.
    const auto call = [&]() -> QCoro::Task<int> {
        ++calls;
        co_return 1;
    };

    // Paused, then resumed: the create runs once the pause ends.
    pause->pause();
    // Pauses do not add up: the single `resume` below must be enough to let the create go.
    pause->pause(); // the same pause
    auto resumed = context->creating(QStringLiteral("Posting"), call);
    // Lets the create run as far as it can. Without this the count of 0 would only show that it
    // had not been given a chance to start.
    testing::settle();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(entry().inFlightCreate, std::nullopt); // nothing is journalled while held
    pause->resume();
    EXPECT_EQ(testing::waitForTask(std::move(resumed)), 1);
    EXPECT_EQ(calls, 1);

    // Paused, then cancelled: it ends at once with the cancellation, without a resume and without a call.
    pause->pause();
    auto held = context->creating(QStringLiteral("Posting"), call);
    testing::settle();
    cancellation->cancel();
    // The pause is still on here, so a create that listened only for the resume would hang. It has
    // to wait for whichever comes first, the resume or the cancellation.
    EXPECT_THROW(testing::waitForTask(std::move(held)), OperationCancelledException);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(entry().inFlightCreate, std::nullopt);
    EXPECT_EQ(entry().createdUnsaved, QStringList { QStringLiteral("a1") }); // only the first create

    // Once cancelled, a create never starts.
    pause->resume();
    EXPECT_THROW(testing::waitForTask(context->creating(QStringLiteral("Posting"), call)), OperationCancelledException);
    EXPECT_EQ(calls, 1);
}

TEST_F(AdapterContextTest, ErrorsNameTheNetworkOrSayTheNetwork)
{
    auto named = makeContext();
    // The second argument marks the upload as interrupted; left out, as in the call below, the
    // field stays unset.
    const PublishError unknown = named->outcomeUnknownError(QStringLiteral("reset by peer"), true);
    EXPECT_EQ(unknown.kind, PublishErrorKind::network);
    EXPECT_EQ(unknown.raw, QStringLiteral("reset by peer"));
    EXPECT_EQ(unknown.uploadInterrupted, true);
    EXPECT_EQ(named->outcomeUnknownError(QStringLiteral("x")).uploadInterrupted, std::nullopt);
    // No options, so no network name: the sentence then says "the network" where it would say
    // "Mastodon".
    AdapterContext anonymous(nullptr, http);
    EXPECT_EQ(anonymous.cancelledUnconfirmedError().message,
        QStringLiteral("PELMORA could not confirm this. Check the network before retrying."));
}

TEST_F(AdapterContextTest, LearnedSettingsNeverFailTheCall)
{
    std::vector<Json> stored;
    AdapterContextOptions options;
    options.log = log;
    // Saving what was learned is a side task: if it throws, the publish must go on. The key "fail"
    // makes the callback throw, so one context can show both a save that works and one that does
    // not.
    options.onAccountConfig = [&](Json config) -> QCoro::Task<void> {
        if (config.contains("fail"))
            throw PelmoraException(QStringLiteral("disk full"));
        stored.push_back(config);
        co_return;
    };
    AdapterContext context(nullptr, http, nullptr, {}, {}, std::move(options));
    testing::waitForTask(context.updateAccountConfig(Json { { "maxChars", 500 } }));
    // Returns normally although the callback throws; `waitForTask` would pass the exception on to
    // the test. The failure shows only as the warning checked below, and `stored` keeps its one
    // entry.
    testing::waitForTask(context.updateAccountConfig(Json { { "fail", true } }));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], (Json { { "maxChars", 500 } }));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().level, LogLevel::warn);
    EXPECT_EQ(records.back().message, QStringLiteral("Could not save what was learned about the account: disk full"));
    // Without a callback nothing happens.
    AdapterContext bare(nullptr, http);
    testing::waitForTask(bare.updateAccountConfig(Json { { "a", 1 } }));
}

TEST_F(AdapterContextTest, ASeriesPostGetsFreshProgressAndTheSameServices)
{
    auto context = makeContext();
    // Puts the first context into a stage, so that the empty stage of the next one shows that
    // progress is not carried over.
    context->serverWait(QStringLiteral("Processing"));
    auto next = context->forSeriesPost(3);
    EXPECT_EQ(next->livePostCount(), 3);
    EXPECT_EQ(next->currentStage(), std::nullopt);
    EXPECT_EQ(next->networkName(), QStringLiteral("Mastodon"));
    EXPECT_EQ(next->cancellation(), cancellation);
    next->progress(QStringLiteral("Second post"));
    // The new context still reports to the same listener, so a series reads as one stream of
    // events.
    EXPECT_EQ(events.back().label, QStringLiteral("Second post"));
}

TEST_F(AdapterContextTest, TheMediaHostIsReachedWithTheRunsClient)
{
    auto host = std::make_shared<testing::TestMediaHost>();
    AdapterContextOptions options;
    options.cancellation = cancellation;
    AdapterContext context(nullptr, http, host, {}, {}, std::move(options));
    const HostedMedia hosted = testing::waitForTask(context.mediaHost()->upload(
        photo(), QByteArray(10, 'p'), MediaUploadOptions { .ttl = std::chrono::hours(1), .via = context.http() }));
    EXPECT_EQ(hosted.url, QUrl(QStringLiteral("https://media.test/1/m1")));
    ASSERT_EQ(host->uploads.size(), 1u);
    // The client handed over in `via` carries the run's own signal, so an upload the host makes
    // with it can be stopped by cancelling the run.
    EXPECT_EQ(host->uploads[0].options.via->cancellation(), cancellation);
}

TEST(MediaHostException, BecomesAPublishError)
{
    // The last argument marks the failure as passing, which gives a `network` error that may be
    // retried. Left out, as for the refusal below, the error becomes a `configuration` one that is
    // not retryable.
    const MediaHostException transient(QStringLiteral("Litterbox did not answer in time. Try again later."),
        QStringLiteral("litterbox"), QStringLiteral("timed out after 60 s"), true);
    const PublishError retry = transient.toPublishError();
    EXPECT_EQ(retry.kind, PublishErrorKind::network);
    EXPECT_TRUE(retry.retryable);
    EXPECT_EQ(retry.message, QStringLiteral("Litterbox did not answer in time. Try again later."));
    EXPECT_EQ(retry.raw, QStringLiteral("timed out after 60 s"));

    const MediaHostException refused(QStringLiteral("The bucket refused the upload. Check its access keys."),
        QStringLiteral("s3"), QStringLiteral("403"));
    const PublishError fix = refused.toPublishError();
    EXPECT_EQ(fix.kind, PublishErrorKind::configuration);
    EXPECT_FALSE(fix.retryable);
    // The detail "403" does not reach `raw`, whereas the passing failure above keeps its own. It
    // is absent from the text of `toString` too, which holds the host's id and the message.
    EXPECT_EQ(fix.raw, std::nullopt);
    EXPECT_EQ(refused.toString(),
        QStringLiteral("MediaHostException(s3: The bucket refused the upload. Check its access keys.)"));
}

} // namespace
} // namespace pelmora
