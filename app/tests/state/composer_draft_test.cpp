/*
 * Checks that a ComposerState survives the way into JSON and back, and when a ComposerDraftKeeper
 * writes that JSON to storage. In the keeper tests changes go from a ComposerNotifier to the
 * keeper, which waits on virtual time and writes into a memory storage that records its writes and
 * can hold a read or write at a gate. So the tests keep one order: change the composer, settle the
 * queued work, advance the clock, settle again, then count the writes. A keeper points to its
 * composer and must be gone before that composer is replaced. The last test opens whole workspaces
 * instead.
 */
#include "state/composer/composer_draft.h"
#include "state/composer/composer_notifier.h"

#include "platform/debug_console.h"
#include "state/app_services.h"
#include "storage/secret_store.h"

#include "composer_test_support.h"
#include "services_fixture.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace pelmora {
namespace composer_draft_test {

using namespace std::chrono_literals;
using testing::composerMedia;

// One fixed moment is passed to each serialisation, so two documents that are compared cannot
// differ by the time at which they were made.
const DateTime draftNow = DateTime::utc(2026, 3, 1, 12);

// Fills the state with values away from those of a fresh composer, so that a choice lost on the
// way shows up as a difference. It is returned by value, and callers adjust their own copy.
ComposerState richState()
{
    ComposerState s;
    s.editingPostId = QStringLiteral("saved");
    s.text = QStringLiteral("Main words");
    s.title = QStringLiteral("A title");
    s.media = { composerMedia(QStringLiteral("a")), composerMedia(QStringLiteral("b")) };
    s.selected = { QStringLiteral("acc1"), QStringLiteral("acc2") };
    PostOverrides own;
    own.text = QStringLiteral("own words");
    s.overrides.insert(QStringLiteral("acc2"), own);
    s.additionalParts = { QStringLiteral(" "), QStringLiteral("second") };
    // Part 2 is "second", as parts count from 1 after the main text. If the blank first part were
    // dropped from the draft, one part would remain and this number would point past the end.
    s.mediaParts.insert(QStringLiteral("b"), 2);
    s.differentiate = true;
    s.textCardTheme = TextCardTheme::light;
    s.textCardFont = TextCardFont::arial;
    s.textCardAlignment = TextCardAlignment::justify;
    // False is stored on purpose: an entry that says no differs from an absent entry, and the
    // draft has to keep that difference.
    s.textCardBranded.insert(QStringLiteral("x"), false);
    s.captionOnPhoto.insert(QStringLiteral("instagram"), true);
    s.textCardHandle.insert(QStringLiteral("x"), true);
    s.textCardWithText.insert(QStringLiteral("x"), false);
    s.textCardEveryNetwork = false;
    s.captionStyle = Json::object({ { "size", 2 } });
    s.textCardBackground = Json::object({ { "photoId", "a" } });
    s.textCardCustomFont = Json::object();
    s.textCardDesign = Json::object({ { "kind", "quote" } });
    s.audioCardDesign = Json::object();
    s.textCardStyle.margin = 40;
    s.textCardDesignBeforeEdits = Json::object({ { "design", nullptr } });
    s.automaticTargets = true;
    s.targetChoices.insert(QStringLiteral("acc1"), TargetChoice::ticked);
    s.targetChoices.insert(QStringLiteral("acc3"), TargetChoice::unticked);
    s.revision = 7;
    return s;
}

TEST(ComposerDraftFile, ARoundTripKeepsEveryChoice)
{
    const auto state = richState();
    const Json document = composerDraftToJson(state, draftNow);
    EXPECT_EQ(document["v"], 1);
    EXPECT_EQ(document["post"]["id"], "saved");
    EXPECT_EQ(document["additionalParts"].size(), 2u) << "blank parts are kept in the draft";
    const auto read = composerDraftFromJson(document);
    ASSERT_TRUE(read);
    // Comparing the second document with the first finds what the reader loses, but not what the
    // writer never wrote. The checks below therefore look at single fields of the state that was
    // read.
    EXPECT_EQ(composerDraftToJson(*read, draftNow), document);
    // The revision of 7 belongs to the running composer and is not part of the draft, so a state
    // that was read starts at 0.
    EXPECT_EQ(read->revision, 0);
    EXPECT_EQ(read->selected, state.selected);
    // Only acc2 was given an override, and reading must not create an empty one for the other
    // selected account.
    EXPECT_EQ(read->overrideOf(QStringLiteral("acc1")), nullptr);
    EXPECT_EQ(read->textCardStyle.margin, 40);
    EXPECT_EQ(read->mediaParts, state.mediaParts);

    // A fresh composer writes only the version and the post.
    const Json plain = composerDraftToJson(ComposerState {}, draftNow);
    EXPECT_EQ(plain.size(), 2u);
    // The post takes its id from editingPostId, as "saved" did above. With none set it gets this
    // fixed id.
    EXPECT_EQ(plain["post"]["id"], "composer");
}

TEST(ComposerDraftFile, LaterFormatsMissingPostsAndUnknownNamesAreIgnored)
{
    Json document = composerDraftToJson(richState(), draftNow);
    document["v"] = 2;
    EXPECT_FALSE(composerDraftFromJson(document));
    document.erase("v");
    EXPECT_TRUE(composerDraftFromJson(document)) << "no version is the first format";

    // A copy, so that document still has its post for the second half of the test. A draft whose
    // post is absent, or is not an object, is refused as a whole.
    Json noPost = document;
    noPost.erase("post");
    EXPECT_FALSE(composerDraftFromJson(noPost));
    noPost["post"] = "text";
    EXPECT_FALSE(composerDraftFromJson(noPost));

    // From here single choices are spoiled, by an unknown name or a wrong type. Each one falls
    // back on its own, and the rest of the draft is still read.
    document["textCardTheme"] = "sepia";
    document["textCardFont"] = 3;
    document["textCardAlignment"] = "sideways";
    document["targetChoices"] = Json::object({ { "acc1", "maybe" }, { "acc2", "automatic" } });
    document["textCardBranded"] = Json::object({ { "x", "yes" }, { "y", true } });
    document["mediaParts"] = Json::object({ { "b", "two" }, { "a", 1 } });
    document["differentiate"] = 1;
    const auto read = composerDraftFromJson(document);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->textCardTheme, std::nullopt);
    EXPECT_EQ(read->textCardFont, std::nullopt);
    EXPECT_EQ(read->textCardAlignment, std::nullopt);
    // "maybe" is no known choice, so the entry for acc1 is left out and does not become a default.
    // One of the two remains.
    EXPECT_EQ(read->targetChoices.size(), 1);
    EXPECT_EQ(*read->targetChoices.find(QStringLiteral("acc2")), TargetChoice::automatic);
    // Here the entry stays: "yes" is not a boolean and reads as false. In targetChoices and
    // mediaParts an unusable entry disappears instead.
    EXPECT_FALSE(*read->textCardBranded.find(QStringLiteral("x")));
    EXPECT_TRUE(*read->textCardBranded.find(QStringLiteral("y")));
    EXPECT_EQ(read->mediaParts.size(), 1);
    // The number 1 is not taken for true; only a JSON boolean switches this on.
    EXPECT_FALSE(read->differentiate);
}

// Puts a notifier, a memory storage and a hand-driven clock around one keeper. Members are
// destroyed in reverse order, so the composer goes first, and a keeper made by keeper() must end
// before that, as the tests' local variables do.
class ComposerDraftKeeping : public ::testing::Test {
protected:
    void SetUp() override { composer = std::make_unique<ComposerNotifier>(world.sources()); }
    std::unique_ptr<ComposerDraftKeeper> keeper()
    {
        // The keeper gets its waits and its clock from virtual time, so no test sleeps. It shares
        // the storage, but holds the composer by plain pointer and does not keep it alive.
        return std::make_unique<ComposerDraftKeeper>(storage, composer.get(), time.delay(), time.clock());
    }
    void TearDown() override
    {
        // A quiet wait may still be open when the test body ends. Time is flushed and the queued
        // work run here, while the clock, storage and composer that the work uses still exist.
        time.flush();
        testing::settle();
    }
    testing::VirtualTime time { draftNow };
    testing::ComposerWorld world;
    std::shared_ptr<testing::MemoryStorage> storage = std::make_shared<testing::MemoryStorage>();
    std::unique_ptr<ComposerNotifier> composer;
};

TEST_F(ComposerDraftKeeping, ABurstOfTypingIsWrittenOnce300msAfterTheLastChange)
{
    auto k = keeper();
    // Lets the keeper finish looking for a stored draft. Until it is ready it records no changes,
    // and the count below would be wrong.
    testing::settle();
    ASSERT_TRUE(k->ready());
    for (int i = 0; i < 10; ++i) {
        composer->setText(QStringLiteral("typing ") + QString::number(i));
        // Each pause is shorter than the 300 ms quiet time, so each change starts the wait afresh.
        // Ten rounds take 2000 ms without a single write.
        time.advance(200ms);
        testing::settle();
    }
    EXPECT_TRUE(storage->writes.isEmpty());
    // The loop already let 200 ms pass after the last change. With these 99 ms it is 299 ms and
    // still quiet; the next millisecond makes 300 and triggers the write.
    time.advance(99ms);
    testing::settle();
    EXPECT_TRUE(storage->writes.isEmpty());
    time.advance(1ms);
    testing::settle();
    ASSERT_EQ(storage->writes.size(), 1);
    EXPECT_EQ(storage->writes[0].first, QStringLiteral("composer.json"));
    EXPECT_EQ(storage->writes[0].second["post"]["text"], "typing 9");

    // Becoming blank is written at once, as {}.
    composer->clearPost();
    testing::settle();
    ASSERT_EQ(storage->writes.size(), 2);
    EXPECT_EQ(storage->writes[1].second, Json::object());
    // Goes well past the quiet time to show that the immediate write left no delayed second one
    // behind.
    time.advance(1s);
    testing::settle();
    EXPECT_EQ(storage->writes.size(), 2);
    // Keeping the blank composer again (as publishing does after its reset) writes nothing new.
    time.run(k->keep(composer->statePtr()));
    EXPECT_EQ(storage->writes.size(), 2);
    composer->setText(QStringLiteral("again"));
    // The state now differs from the {} written last, so this keep does write: what is skipped is
    // an unchanged document, not a second call.
    time.run(k->keep(composer->statePtr()));
    ASSERT_EQ(storage->writes.size(), 3);
    EXPECT_EQ(storage->writes[2].second["post"]["text"], "again");
}

TEST_F(ComposerDraftKeeping, KeepAndDisposalWriteAtOnce)
{
    auto k = keeper();
    testing::settle();
    composer->setText(QStringLiteral("kept"));
    time.run(k->keep(composer->statePtr()));
    ASSERT_EQ(storage->writes.size(), 1);
    composer->setText(QStringLiteral("pending at the end"));
    // Destroys the keeper while its quiet wait is still open. The pending text has to be written
    // without the clock moving, and the storage must stay alive for that write, which its shared
    // pointer ensures.
    k.reset();
    testing::settle();
    ASSERT_EQ(storage->writes.size(), 2);
    EXPECT_EQ(storage->writes[1].second["post"]["text"], "pending at the end");
}

TEST_F(ComposerDraftKeeping, TheDraftComesBackIntoABlankComposerOnly)
{
    auto saved = richState();
    saved.editingPostId.reset();
    storage->documents[QStringLiteral("composer.json")] = composerDraftToJson(saved, draftNow);
    {
        // The block ends this keeper before the composer it points to is replaced below.
        auto k = keeper();
        time.run(k->restored());
        EXPECT_EQ(composer->state().text, QStringLiteral("Main words"));
        EXPECT_EQ(composer->state().revision, 1) << "editors reload the restored text";
        EXPECT_TRUE(storage->writes.isEmpty()) << "the restore itself is not written back";
    }

    // Typing before the file was read wins, and is not recorded until the keeper is ready.
    composer = std::make_unique<ComposerNotifier>(world.sources());
    // Holds the keeper's read open, so that the text set below reliably arrives between the start
    // of the restore and its end. The restore then finds a composer that is no longer blank and
    // leaves it alone.
    storage->readGate = std::make_shared<Completion>();
    auto k = keeper();
    composer->setText(QStringLiteral("typed first"));
    storage->readGate->complete();
    time.run(k->restored());
    EXPECT_EQ(composer->state().text, QStringLiteral("typed first"));
    time.advance(1s);
    testing::settle();
    EXPECT_TRUE(storage->writes.isEmpty());
}

TEST_F(ComposerDraftKeeping, FailuresAreOnlyPrinted)
{
    DebugConsoleCapture console;
    // An unknown status makes the whole post unreadable, unlike an unknown card theme, which is
    // ignored. The keeper still becomes ready afterwards, otherwise nothing typed later would be
    // kept.
    storage->documents[QStringLiteral("composer.json")]
        = Json::object({ { "post", Json::object({ { "status", "nonsense" } }) } });
    auto k = keeper();
    time.run(k->restored());
    EXPECT_TRUE(console.printed(QStringLiteral("Could not restore the post being written: ")));
    EXPECT_TRUE(k->ready());

    storage->failWrites = true;
    composer->setText(QStringLiteral("not kept"));
    // The awaited flush ends normally even though the storage fails; an exception passed on here
    // would end the test.
    time.run(k->flush());
    EXPECT_TRUE(console.printed(QStringLiteral("Could not keep the post being written: The disk is full")));
    storage->failWrites = false;
    time.run(k->keep(composer->statePtr()));
    // The state has not changed since the failed attempt, yet it is written. A failed write must
    // therefore not be remembered as the last document kept.
    EXPECT_EQ(storage->writes.size(), 1) << "the next keep writes the whole state";
}

// Turns the end of a task into a flag that a test can read without waiting. The task is taken by
// value and lives in the coroutine's frame; the flag must outlive it, and the returned task has to
// be held meanwhile.
QCoro::Task<void> noteDraftKeeperEnd(QCoro::Task<void> task, bool* ended)
{
    co_await std::move(task);
    *ended = true;
}

TEST_F(ComposerDraftKeeping, ClosingWritesWhatIsPendingAndEndsWithItsLastWaitAndWrite)
{
    auto k = keeper();
    testing::settle();
    ASSERT_TRUE(k->ready());
    // Set once the keeper is ready, so the write that close() starts stays open until the gate is
    // completed.
    storage->writeGate = std::make_shared<Completion>();
    composer->setText(QStringLiteral("last words"));
    bool closed = false;
    auto closing = noteDraftKeeperEnd(k->close(), &closed);
    testing::settle();
    EXPECT_FALSE(closed) << "its write is under way";
    // Nothing after the close is recorded, and the keeper may go meanwhile.
    composer->setText(QStringLiteral("after closing"));
    // The keeper is destroyed while its close is still suspended, so the closing task must be able
    // to finish without the object it came from.
    k.reset();
    testing::settle();
    storage->writeGate->complete();
    testing::settle();
    ASSERT_EQ(storage->writes.size(), 1);
    EXPECT_EQ(storage->writes[0].second["post"]["text"], "last words");
    EXPECT_FALSE(closed) << "the quiet wait of the last change still runs";
    // The write is done, but the last change also started a quiet wait that uses the delay.
    // Closing reports its end only after that too, so an owner may then take the clock away.
    time.advance(ComposerDraftKeeper::quietTime);
    testing::settle();
    EXPECT_TRUE(closed);
    time.advance(1s);
    testing::settle();
    EXPECT_EQ(storage->writes.size(), 1);
}

// A close that comes during the read waits for it, but the draft it brings is no longer put into
// the composer.
TEST_F(ComposerDraftKeeping, ClosingDuringTheRestoreEndsWithItAndRestoresNothing)
{
    auto saved = richState();
    saved.editingPostId.reset();
    storage->documents[QStringLiteral("composer.json")] = composerDraftToJson(saved, draftNow);
    storage->readGate = std::make_shared<Completion>();
    auto k = keeper();
    bool closed = false;
    auto closing = noteDraftKeeperEnd(k->close(), &closed);
    testing::settle();
    EXPECT_FALSE(closed);
    storage->readGate->complete();
    testing::settle();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(composer->state().text.isEmpty());
    EXPECT_TRUE(storage->writes.isEmpty());
}

class ComposerInTheStateScope : public testing::ServicesTest { };

TEST_F(ComposerInTheStateScope, TheDraftIsKeptOutsideDemoModeOnly)
{
    testing::openWorkspace(build(true));
    ASSERT_NE(testing::openedWorkspace().composer, nullptr);
    // A demo workspace has a composer like any other, but no keeper, so what is typed there is not
    // written as a draft.
    EXPECT_EQ(testing::openedWorkspace().draftKeeper, nullptr);

    testing::openWorkspace(build(false));
    ASSERT_NE(testing::openedWorkspace().composer, nullptr);
    ComposerDraftKeeper* keeper = testing::openedWorkspace().draftKeeper;
    ASSERT_NE(keeper, nullptr);
    // Awaited first, so the restore cannot come between the keep below and the check of the
    // document.
    testing::waitForTask(keeper->restored());
    // Kept at once: typing would start a real 300 ms wait that outlives the test.
    ComposerState typed;
    typed.text = QStringLiteral("kept on disk");
    testing::waitForTask(keeper->keep(std::make_shared<const ComposerState>(typed)));
    const auto document = testing::waitForTask(storage->readJson(QStringLiteral("composer.json")));
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["post"]["text"], "kept on disk");
}

} // namespace composer_draft_test
} // namespace pelmora
