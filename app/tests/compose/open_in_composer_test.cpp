/*
 * Checks what becomes of the words in the composer when a saved post, a copy or a new post takes
 * their place. The functions under test change the composer and, if written words were lost, show
 * a toast in the host whose action puts them back. That offer ends when the composer changes, when
 * a newer replacement comes or when a toast that does not persist times out. Toasts run on virtual
 * time, so a test moves the clock itself and then lets pending work settle.
 */
#include "ui/compose/open_in_composer.h"
#include "ui/compose/undo_offer.h"
#include "widgets/toast_host.h"

#include "composer_test_support.h"
#include "state_fakes.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace open_in_composer_test {

using testing::composerAccount;

class OpenInComposer : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.accounts = { composerAccount(QStringLiteral("t1"), QStringLiteral("text")) };
        composer = std::make_unique<ComposerNotifier>(world.sources());
        toasts = std::make_unique<ToastHost>(time.delay());
    }
    void TearDown() override
    {
        // Toasts still showing wait on virtual time; end those waits so nothing is left suspended.
        toasts.reset();
        time.flush();
        testing::settle();
    }
    // Copies the made post before setting the text, so the object that makePost returned stays as
    // it was.
    Post saved(const QString& id, PostStatus status, const QString& text = QStringLiteral("saved words"))
    {
        Post post = *testing::makePost(id, status);
        post.text = text;
        return post;
    }

    // The clock is declared before the toast host that takes its delay from it, so it is destroyed
    // later.
    testing::ComposerWorld world;
    testing::VirtualTime time;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ToastHost> toasts;
};

TEST_F(OpenInComposer, DraftsAndScheduledPostsOpenInPlaceOthersAsCopies)
{
    struct Case {
        PostStatus status;
        bool editsInPlace;
    };
    for (const Case& c : { Case { PostStatus::draft, true }, Case { PostStatus::scheduled, true },
             Case { PostStatus::publishing, false }, Case { PostStatus::published, false },
             Case { PostStatus::partial, false }, Case { PostStatus::failed, false },
             Case { PostStatus::cancelled, false } }) {
        // Each status starts from an empty composer. Otherwise the words of the row before would
        // be in the way, and the check that no toast shows would not hold.
        composer->reset();
        openPostInComposer(toasts.get(), *composer, saved(QStringLiteral("p1"), c.status));
        EXPECT_EQ(composer->state().text, QStringLiteral("saved words"));
        // A set editingPostId marks editing in place. A copy takes the text but leaves the id
        // unset.
        EXPECT_EQ(composer->state().editingPostId.has_value(), c.editsInPlace) << static_cast<int>(c.status);
        EXPECT_FALSE(toasts->showing()) << "nothing was lost, so nothing is offered";
    }
}

TEST_F(OpenInComposer, OpeningThePostAlreadyBeingEditedKeepsWhatWasWritten)
{
    openPostInComposer(toasts.get(), *composer, saved(QStringLiteral("p1"), PostStatus::draft));
    composer->setText(QStringLiteral("edited since"));
    // The post passed in still says "saved words", but its id matches the one being edited, so it
    // is not loaded over the newer text.
    openPostInComposer(toasts.get(), *composer, saved(QStringLiteral("p1"), PostStatus::draft));
    EXPECT_EQ(composer->state().text, QStringLiteral("edited since"));
    EXPECT_FALSE(toasts->showing());
}

TEST_F(OpenInComposer, ReplacingWrittenWordsOffersUndoUntilTheComposerChanges)
{
    composer->setText(QStringLiteral("my draft"));
    startNewPostInComposer(toasts.get(), *composer);
    EXPECT_TRUE(composer->state().text.isEmpty());
    ASSERT_TRUE(toasts->showing());
    EXPECT_EQ(toasts->message(), QStringLiteral("Cleared what you were writing"));
    EXPECT_EQ(toasts->actionLabel(), QStringLiteral("Undo"));
    EXPECT_TRUE(toasts->persist());
    // Undo restores the older words but must raise the revision, not return to the earlier number,
    // or an editor comparing revisions would miss the change.
    const qint64 revision = composer->revision();
    toasts->triggerAction();
    EXPECT_EQ(composer->state().text, QStringLiteral("my draft"));
    EXPECT_GT(composer->revision(), revision) << "the editors reload the words put back";

    // One keystroke on the replacement withdraws the offer.
    startNewPostInComposer(toasts.get(), *composer);
    ASSERT_TRUE(toasts->showing());
    composer->setText(QStringLiteral("x"));
    EXPECT_FALSE(toasts->showing());
    EXPECT_EQ(composer->state().text, QStringLiteral("x"));
}

TEST_F(OpenInComposer, ANewReplacementEndsTheEarlierOffer)
{
    composer->setText(QStringLiteral("first"));
    openPostInComposer(toasts.get(), *composer, saved(QStringLiteral("p1"), PostStatus::draft, QStringLiteral("one")));
    const int first = toasts->toastId();
    // The text of p1 was opened and not edited, yet replacing it still makes an offer. That offer
    // holds "one", the words just replaced, so "first" can no longer be brought back.
    openPostInComposer(toasts.get(), *composer, saved(QStringLiteral("p2"), PostStatus::draft, QStringLiteral("two")));
    EXPECT_NE(toasts->toastId(), first);
    EXPECT_EQ(toasts->message(), QStringLiteral("Replaced what you were writing"));
    toasts->triggerAction();
    EXPECT_EQ(composer->state().text, QStringLiteral("one")) << "only the latest replacement can be undone";
}

TEST_F(OpenInComposer, WithoutAToastHostTheReplacementStillHappens)
{
    composer->setText(QStringLiteral("my draft"));
    // A null host means no toast and so no way to undo, but the copy is still made.
    duplicatePostInComposer(nullptr, *composer, saved(QStringLiteral("p1"), PostStatus::published));
    EXPECT_EQ(composer->state().text, QStringLiteral("saved words"));
    EXPECT_FALSE(composer->state().editingPostId.has_value());
}

TEST_F(OpenInComposer, AnUndoToastThatDoesNotPersistClosesAfterItsTimeAndEndsTheOffer)
{
    composer->setText(QStringLiteral("words"));
    const ClearedPost cleared = composer->clearPost();
    // The offer stays valid while the composer's state equals the one the clear left. The test for
    // that keeps its own copy of that state, but the undo action captures "cleared" by reference,
    // so "cleared" must stay in scope as long as the action can run. The final false makes the
    // toast close by itself.
    auto offer = ComposerUndoOffer::show(
        toasts.get(), composer.get(), QStringLiteral("Post cleared"), QStringLiteral("sweep"),
        [after = cleared.after](const ComposerStatePtr& s) { return s == after; },
        [&] { composer->undoClearPost(cleared.before, cleared.after); }, false);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->live());
    time.advance(std::chrono::seconds(4));
    // Advancing the clock only makes the wait due; settling lets the work that closes the toast
    // run before the checks.
    testing::settle();
    EXPECT_FALSE(toasts->showing());
    EXPECT_FALSE(offer->live());
}

} // namespace open_in_composer_test
} // namespace pelmora
