/*
 * Follows posts from the composer or the store through the post actions and compares the returned
 * post with the one read back afterwards. The tests cover scheduling, drafts, card choices,
 * clearing failures, hand-offs, confirmed outcomes and deletion. Side effects are read from the
 * fixture's log and from the recorded notifications. Several tests change the store or the active
 * runs directly, to stand for something that happened while the user was editing.
 */
#include "post_actions_test_support.h"

#include "media/card_designs.h"
#include "media/text_card_choices.h"
#include "media/text_card_selection.h"
#include "media/text_cards.h"
#include "platform/media_library.h"
#include "publish/schedule_hold_plan.h"

#include "test_photos.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace post_actions_save_test {

using testing::waitForTask;

class PostActionsSave : public testing::PostActionsWorld { };

struct ScheduleCase {
    int secondsAhead;
    bool accepted;
};

// The limit is inclusive: 59 seconds ahead is refused and 60 is accepted. A time already passed, 5
// seconds ago, is refused with the same exception.
TEST_F(PostActionsSave, AScheduleMustLieAtLeastOneMinuteAhead)
{
    for (const auto& c : { ScheduleCase { 59, false }, ScheduleCase { 60, true }, ScheduleCase { -5, false },
             ScheduleCase { 3600, true } }) {
        SCOPED_TRACE(c.secondsAhead);
        // Each case starts from an empty composer, so it does not carry over the post or the
        // schedule of the case before.
        composer->reset();
        write();
        composer->setSchedule(clock.now().add(std::chrono::seconds(c.secondsAhead)));
        log.clear();
        if (c.accepted) {
            const Post post = waitForTask(actions->schedule());
            EXPECT_EQ(post.status, PostStatus::scheduled);
            EXPECT_EQ(saved(post.id)->status, PostStatus::scheduled);
            EXPECT_TRUE(log.contains(QStringLiteral("plan ") + post.id));
        } else {
            // Counted anew for each refusal, because accepted cases leave posts behind: the case
            // of -5 seconds starts with the post saved by the case of 60.
            const auto before = waitForTask(services->posts()->all()).size();
            EXPECT_THROW(waitForTask(actions->schedule()), SchedulePassedException);
            // Refused before anything was written.
            EXPECT_EQ(waitForTask(services->posts()->all()).size(), before);
            // The log was cleared for this case, so an empty one shows that no reminder was
            // planned or cancelled for the refused post.
            EXPECT_TRUE(log.isEmpty());
        }
    }
}

TEST_F(PostActionsSave, AnAccountAlreadyPublishedIsNotCheckedAgainstTheClockAndKeepsItsOutcome)
{
    Post post = *testing::makePost(QStringLiteral("p1"), PostStatus::scheduled,
        { testing::makeTarget(A1, TargetStatus::published, PublishResult::ok(clock.now(), QStringLiteral("r1"))),
            testing::makeTarget(A2, TargetStatus::pending) },
        clock.now().add(std::chrono::hours(1)));
    // The first account's own time has passed: it went out then.
    post.targets[0].overrides.edit().scheduledAt = clock.now().subtract(std::chrono::hours(1));
    // The pending account is an hour ahead and passes the check, so a refusal could come only from
    // the published account's time in the past.
    post.targets[1].overrides.edit().scheduledAt = clock.now().add(std::chrono::hours(1));
    store(post);
    composer->load(post);
    composer->setText(QStringLiteral("New words"));

    const Post again = waitForTask(actions->schedule());
    EXPECT_EQ(again.id, QStringLiteral("p1"));
    const auto first = again.targetFor(A1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, TargetStatus::published);
    ASSERT_TRUE(first->result);
    EXPECT_EQ(first->result->remoteId, QStringLiteral("r1"));
    EXPECT_EQ(again.text, QStringLiteral("New words"));
    // The outcome is looked up in the store as well, since the returned post alone would not show
    // that the save kept it.
    EXPECT_EQ(saved(QStringLiteral("p1"))->targetFor(A1)->status, TargetStatus::published);
}

TEST_F(PostActionsSave, APostThatWentOutWhileEditedIsNeverSavedOver)
{
    const Post post = *testing::makePost(
        QStringLiteral("p2"), PostStatus::draft, { testing::makeTarget(A1, TargetStatus::pending) });
    store(post);
    composer->load(post);
    composer->setText(QStringLiteral("Edited"));
    PostChanges out;
    out.status = PostStatus::published;
    // The store now holds the published post while the composer still has the draft it loaded, as
    // when a run finishes during editing.
    store(post.copyWith(out));

    // Asked to save under the edited post's id, the save refuses.
    EXPECT_THROW(waitForTask(actions->save(PostStatus::draft, QStringLiteral("p2"))), EditedPostPublishedException);
    // A draft without an id becomes a post of its own.
    const Post draft = waitForTask(actions->saveDraft());
    EXPECT_NE(draft.id, QStringLiteral("p2"));
    EXPECT_EQ(draft.text, QStringLiteral("Edited"));
    EXPECT_EQ(saved(QStringLiteral("p2"))->status, PostStatus::published);
    // The edited words live in the new draft alone; the published post keeps the text that went
    // out.
    EXPECT_EQ(saved(QStringLiteral("p2"))->text, post.text);
}

TEST_F(PostActionsSave, ADraftIsSavedWithDiscordsMentionDefaultAndItsRemindersCancelled)
{
    ConnectedAccount discord = testing::composerAccount(QStringLiteral("acct-discord"), QStringLiteral("discord"));
    // The composer reads its accounts from this list, while the container has an account store of
    // its own, so the new account has to go into both.
    accounts.append(discord);
    waitForTask(services->accounts()->upsert(discord));
    composer->setText(QStringLiteral("Hello"));
    composer->selectAccounts({ A1, discord.id });

    const Post post = waitForTask(actions->saveDraft());
    EXPECT_EQ(post.status, PostStatus::draft);
    EXPECT_TRUE(log.contains(QStringLiteral("cancel reminders ") + post.id));
    const auto mention = saved(post.id)->targetFor(discord.id);
    ASSERT_TRUE(mention);
    // Compared with the setting itself, so the expectation follows whatever default the setting
    // has.
    EXPECT_EQ(mention->overrides->extra.value("mentionEveryone", false), services->settings().discordMentionEveryone);
    EXPECT_FALSE(saved(post.id)->targetFor(A1)->overrides->extra.contains("mentionEveryone"));
}

TEST_F(PostActionsSave, TheCardChoicesGoWithThePostAndComeBackWhenItIsOpenedAndSavedAgain)
{
    // The composer's choices: "alpha" gets only the card, a style of its own, every network off while the
    // setting is on.
    AppSettings settings = services->settings();
    // The setting is the opposite of the choice made below. If the saved choice were lost and the
    // setting used instead, the reopened composer would not show false.
    settings.textCardEveryNetwork = true;
    waitForTask(services->saveSettings(settings));
    composer->reset();
    write();
    composer->setTextCardWithText(QStringLiteral("alpha"), false);
    composer->setTextCardEveryNetwork(false);
    TextCardStyle style = composer->state().textCardStyle;
    style.textSize = 1.5;
    composer->setState(composer->state().copyWith({ .textCardStyle = style }));
    const Post first = waitForTask(actions->saveDraft());

    // Asks whether the key is present, whatever its value, because some choices are recorded by
    // being there at all. An account that is not a target gives false.
    const auto holds = [](const Post& post, const QString& account, const char* key) {
        const auto target = post.targetFor(account);
        return target && target->overrides->extra.is_object() && target->overrides->extra.contains(key);
    };
    const Post stored = *saved(first.id);
    EXPECT_TRUE(holds(stored, A1, "textCardOnly"));
    EXPECT_FALSE(holds(stored, A2, "textCardOnly"));
    // Switching the option off leaves no key on alpha's target, yet the composer must read the
    // post back as false further down and not as undecided.
    EXPECT_FALSE(holds(stored, A1, "textCardEveryNetwork"));
    EXPECT_TRUE(textCardStyleChoiceOfPost(stored) == style);

    // Opened again, the composer shows them, keeps them out of the targets' own overrides, and saves them back.
    composer->load(stored);
    EXPECT_EQ(composer->state().textCardWithText, (NetworkFlags { { QStringLiteral("alpha"), false } }));
    EXPECT_TRUE(composer->state().textCardStyle == style);
    EXPECT_EQ(composer->state().textCardEveryNetwork, std::optional<bool>(false));
    // The card choices belong to the post as a whole. Left among a target's own overrides, they
    // would exist in two places that could disagree after the next edit.
    for (const auto& [id, own] : composer->state().overrides)
        EXPECT_FALSE(own.extra.is_object() && own.extra.contains("textCardOnly")) << id.toStdString();
    const Post again = waitForTask(actions->saveDraft());
    // The composer still edits the loaded post, so the save must update it under the same id
    // instead of creating a second one.
    EXPECT_EQ(again.id, first.id);
    const Post restored = *saved(first.id);
    EXPECT_TRUE(holds(restored, A1, "textCardOnly"));
    EXPECT_FALSE(holds(restored, A1, "textCardEveryNetwork"));
    EXPECT_TRUE(textCardStyleChoiceOfPost(restored) == style);
}

TEST_F(PostActionsSave, TheCardDesignsGoWithThePostAndComeBackWhenItIsOpenedAndSavedAgain)
{
    CardDesign text;
    text.templateId = QStringLiteral("neon");
    CardTextBlock words;
    words.role = CardBlockRole::postText;
    words.size = 90;
    text.blocks = { words };
    // The designs are compared as JSON from here on, the form in which the composer and the
    // targets hold them.
    const Json textDesign = text.toJson();
    CardDesign audio;
    audio.kind = CardKind::audio;
    audio.margin = 30;
    const Json audioDesign = audio.toJson();
    composer->reset();
    write();
    composer->setTextCardDesign(textDesign);
    composer->setState(composer->state().copyWith({ .audioCardDesign = audioDesign }));
    const Post first = waitForTask(actions->saveDraft());
    const Post stored = *saved(first.id);
    ASSERT_FALSE(stored.targets.isEmpty());
    // The post has no field for a design that is checked here; each target carries a copy in its
    // extra values. The loop therefore needs at least one target, which the assertion before it
    // guarantees.
    for (const auto& target : stored.targets) {
        EXPECT_EQ(target.overrides->extra.value("textCardDesign", Json()), textDesign);
        EXPECT_EQ(target.overrides->extra.value("audioCardDesign", Json()), audioDesign);
    }

    // Opened again, the composer holds both designs, keeps them out of the targets' own overrides and saves
    // them back unchanged.
    composer->reset();
    composer->load(stored);
    EXPECT_EQ(composer->state().textCardDesign, textDesign);
    EXPECT_EQ(composer->state().audioCardDesign, audioDesign);
    // The design in effect, worked out with the settings at hand, is the post's own.
    EXPECT_EQ(composer->state().textDesign(services->settings()), textDesign);
    for (const auto& [id, own] : composer->state().overrides)
        EXPECT_FALSE(own.extra.is_object() && own.extra.contains("textCardDesign")) << id.toStdString();
    waitForTask(actions->saveDraft());
    const Post restored = *saved(first.id);
    EXPECT_EQ(textCardDesignChoiceOfPost(restored), textDesign);
    EXPECT_EQ(audioCardDesignChoiceOfPost(restored), audioDesign);
    for (const auto& target : restored.targets)
        EXPECT_EQ(target.overrides->extra.value("textCardDesign", Json()), textDesign);

    // The classic card chosen: an empty map is stored and read back as the choice of no design.
    composer->setTextCardDesign(std::nullopt);
    waitForTask(actions->saveDraft());
    const Post classic = *saved(first.id);
    // The choice goes in as nullopt but is stored as an empty object. That keeps "no design for
    // this post" on record, where a missing key could not be told from a choice never made.
    EXPECT_EQ(textCardDesignChoiceOfPost(classic), Json::object());
    composer->reset();
    composer->load(classic);
    EXPECT_EQ(composer->state().textCardDesign, Json::object());
    // The state holds an empty object, yet the design in effect is none. Code that asks whether a
    // design applies should call textDesign() and not test the state's field for a value.
    EXPECT_FALSE(composer->state().textDesign(services->settings()));
}

/// Every choice of a background photo away from its default. With `unseen`, the tint and the gradient are
/// at strength 0 and the photo is black and white, so that their colours, angle and saturation do not show
/// in the card and its record leaves them out.
TextCardBackground everyBackgroundChoice(const MediaAttachment& photo, bool embedPhoto, bool unseen)
{
    TextCardBackground b;
    b.photoId = photo.id;
    // A photo among the post's media is found by its id. Any other photo has to travel inside the
    // background, or the id would lead nowhere.
    if (embedPhoto)
        b.photo = photo;
    b.blur = 5;
    b.dimming = 0.5;
    b.textColor = TextCardTextColor::black;
    b.textBox = true;
    b.offsetX = -0.4;
    b.offsetY = 0.25;
    b.zoom = 2.5;
    b.fit = TextCardBackgroundFit::contain;
    b.quarterTurns = 3;
    b.flipHorizontal = true;
    b.brightness = 0.2;
    b.contrast = -0.1;
    b.saturation = 0.3;
    b.tintColor = 0xFF00AA33;
    b.tintStrength = 0.4;
    b.gradientStart = 0xFF112233;
    b.gradientEnd = 0xFF445566;
    b.gradientAngle = 45;
    b.gradientStrength = 0.6;
    b.vignette = 0.3;
    b.textPosition = TextCardTextPosition::bottom;
    if (unseen) {
        // Strengths go to 0 while colours and angle keep their values, so the test can tell the
        // two forms apart: the render parameters drop them, but the composer must still get them
        // back.
        b.tintStrength = 0;
        b.gradientStrength = 0;
        b.blackAndWhite = true;
    }
    return b;
}

TEST_F(PostActionsSave, TheCardBackgroundGoesWithThePostAndComesBackWhenItIsOpenedAndSavedAgain)
{
    // "alpha" needs a picture, so its words go out as a card over the photo.
    adapters.value(QStringLiteral("alpha"))->desc.media.maxImages = 4;
    adapters.value(QStringLiteral("alpha"))->desc.media.imageTypes = { QStringLiteral("image/jpeg") };
    adapters.value(QStringLiteral("alpha"))->desc.media.requiresMedia = true;
    AppSettings settings = services->settings();
    settings.textCards = true;
    waitForTask(services->saveSettings(settings));
    // Importing gives the photo an id and a path, and both are compared after the post has been
    // opened again.
    const MediaAttachment photo
        = waitForTask(services->mediaLibrary()->importBytes(testing::jpegPhoto(640, 480), QStringLiteral("bay.jpg")));

    struct BackgroundCase {
        // Goes to SCOPED_TRACE, so a failure in the loop names its case.
        const char* name;
        bool ownPhoto; ///< the photo is one of the post's media, else it is kept with the post for its cards
        bool unseen; ///< with choices that do not show in the card
    };
    for (const BackgroundCase& c : { BackgroundCase { "one of the post's photos, named by its id", true, false },
             BackgroundCase { "a photo kept with the post alone", false, false },
             BackgroundCase {
                 "choices that do not show: a tint and a gradient at 0, saturation in black and white", true, true },
             BackgroundCase { "choices that do not show, over a photo kept alone", false, true } }) {
        SCOPED_TRACE(c.name);
        composer->reset();
        write();
        composer->selectAccounts({ A1 });
        if (c.ownPhoto)
            composer->addMedia({ photo });
        // The photo is embedded exactly when it was not added to the post's media.
        const TextCardBackground chosen = everyBackgroundChoice(photo, !c.ownPhoto, c.unseen);
        composer->setTextCardBackground(chosen.toJson());
        const Post first = waitForTask(actions->saveDraft());

        // Finds the card through alpha's target. The target must name exactly one medium, and that
        // medium must be a rendered card, so a target that also listed the plain photo would give
        // nullopt.
        const auto cardOf = [](const Post& post) -> std::optional<MediaAttachment> {
            const auto target = post.targetFor(A1);
            if (!target || !target->overrides->mediaIds || target->overrides->mediaIds->size() != 1)
                return std::nullopt;
            const MediaAttachment* card = mediaById(post, target->overrides->mediaIds->first());
            return card && isRenderedTextCard(*card) ? std::optional<MediaAttachment>(*card) : std::nullopt;
        };
        const Post stored = *saved(first.id);
        const auto card = cardOf(stored);
        // Assertions, not expectations, because the optionals are dereferenced in the lines that
        // follow.
        ASSERT_TRUE(card);
        ASSERT_TRUE(textCardParametersOf(*card));
        // The card records what it was drawn with, so it is compared with the render parameters
        // and not with the full JSON, which also keeps choices that do not show.
        EXPECT_EQ(textCardParametersOf(*card)->value("background", Json()), chosen.toRenderParameters());

        // Opened again, the composer holds the same photo with every choice.
        composer->load(stored);
        const auto reopened = TextCardBackground::tryParse(composer->state().textCardBackground.value_or(Json()));
        // An expectation with a guard instead of an assertion: a background that cannot be parsed
        // is reported, and the second save is still checked.
        EXPECT_TRUE(reopened);
        if (reopened) {
            EXPECT_EQ(reopened->photoId, photo.id);
            ASSERT_TRUE(reopened->photo);
            EXPECT_EQ(reopened->photo->path, photo.path);
            TextCardBackground expected = chosen;
            // A reopened background has its photo filled in, even where the post named it by id
            // and `chosen` holds none. The photo is taken over here, after its id and path were
            // checked, so that the comparison covers all the other choices.
            expected.photo = reopened->photo;
            EXPECT_EQ(reopened->toJson(), expected.toJson());
        }

        // Saved again unchanged, the post keeps its background and its card: nothing is drawn again.
        const Post again = waitForTask(actions->saveDraft());
        EXPECT_EQ(again.id, first.id);
        const Post restored = *saved(first.id);
        const auto cardAgain = cardOf(restored);
        ASSERT_TRUE(cardAgain);
        // A card drawn anew would be a new attachment, so the same id shows that the first one was
        // used again.
        EXPECT_EQ(cardAgain->id, card->id);
        EXPECT_EQ(textCardParametersOf(*cardAgain)->value("background", Json()), chosen.toRenderParameters());
        EXPECT_EQ(textCardBackgroundOfPost(restored), textCardBackgroundOfPost(stored));
        // A photo kept for the cards alone is marked as such in the post's media. After two saves
        // the mark must exist in the cases without an own photo and be absent in the others.
        const bool keptAlone = std::any_of(restored.media.begin(), restored.media.end(),
            [](const MediaAttachment& m) { return isTextCardBackground(m); });
        EXPECT_EQ(keptAlone, !c.ownPhoto);
    }
}

TEST_F(PostActionsSave, UnscheduleKeepsTheTargetsOwnTimesAndRescheduleMovesThem)
{
    const DateTime at = clock.now().add(std::chrono::hours(2));
    Post post = *testing::makePost(QStringLiteral("p3"), PostStatus::scheduled,
        { testing::makeTarget(A1, TargetStatus::pending), testing::makeTarget(A2, TargetStatus::pending) }, at);
    post.targets[0].overrides.edit().scheduledAt = at;
    post.targets[1].overrides.edit().scheduledAt = at.add(std::chrono::hours(1));
    store(post);

    // Everything moves by the same 24 hours, so the second target goes from one hour after `at` to
    // 25 hours after it and keeps its distance from the post.
    const Post moved = waitForTask(actions->reschedule(post, at.add(std::chrono::hours(24))));
    EXPECT_EQ(moved.status, PostStatus::scheduled);
    EXPECT_EQ(*moved.targets[1].overrides->scheduledAt, at.add(std::chrono::hours(25)));
    EXPECT_TRUE(log.contains(QStringLiteral("plan p3")));

    // Takes the post returned by the move, since the earlier `post` still has the old times.
    const Post draft = waitForTask(actions->unschedule(moved));
    EXPECT_EQ(draft.status, PostStatus::draft);
    EXPECT_FALSE(draft.scheduledAt);
    // The post's own time is cleared, but the targets keep theirs, so the spacing between accounts
    // is still there when the draft is scheduled again.
    EXPECT_EQ(*draft.targets[1].overrides->scheduledAt, at.add(std::chrono::hours(25)));
    EXPECT_EQ(saved(QStringLiteral("p3"))->status, PostStatus::draft);
    EXPECT_TRUE(log.contains(QStringLiteral("cancel reminders p3")));
}

// A plain failure that does not set outcomeUnknown. This is what separates it from the unknown
// outcome in the confirmation test, as both are of the network kind.
PublishResult failedResult()
{
    PublishError error;
    error.kind = PublishErrorKind::network;
    error.message = QStringLiteral("offline");
    return PublishResult::failure(error);
}

TEST_F(PostActionsSave, ClearFailedDeletesWhollyFailedPostsAndSkipsTheFailedTargetsOfOthers)
{
    // A cancelled target does not save the post from deletion: nothing of it went out, so it
    // counts as wholly failed.
    store(*testing::makePost(QStringLiteral("all-failed"), PostStatus::failed,
        { testing::makeTarget(A1, TargetStatus::failed, failedResult()),
            testing::makeTarget(A2, TargetStatus::cancelled) }));
    store(*testing::makePost(QStringLiteral("partial"), PostStatus::partial,
        { testing::makeTarget(A1, TargetStatus::published, PublishResult::ok(clock.now(), QStringLiteral("r"))),
            testing::makeTarget(A2, TargetStatus::failed, failedResult()) }));
    store(*testing::makePost(QStringLiteral("running"), PostStatus::failed,
        { testing::makeTarget(A1, TargetStatus::failed, failedResult()) }));
    store(*testing::makePost(QStringLiteral("fine"), PostStatus::published,
        { testing::makeTarget(A1, TargetStatus::published, PublishResult::ok(clock.now(), QStringLiteral("r"))) }));
    // This post has the same shape as one that would be deleted. Its entry among the active runs
    // is the reason it must be left alone.
    active->begin(QStringLiteral("running"), std::make_shared<CancellationSignal>());

    const auto all = waitForTask(services->posts()->all());
    const ClearFailedCount count = waitForTask(actions->clearFailed(all));
    // One for the deleted post and one for "partial". The running and the published post add to
    // neither number.
    EXPECT_EQ(count, (ClearFailedCount { 1, 1 }));
    EXPECT_FALSE(saved(QStringLiteral("all-failed")));
    const auto partial = saved(QStringLiteral("partial"));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->targetFor(A2)->status, TargetStatus::skipped);
    // With the failed target skipped, published is the only outcome left that counts, so the
    // status rises from partial to published.
    EXPECT_EQ(partial->status, PostStatus::published);
    EXPECT_EQ(partial->updatedAt, clock.now());
    // The fixture's collaborator notes the request and answers false without deleting, which is
    // why the post can still be examined.
    EXPECT_TRUE(log.contains(QStringLiteral("discard if complete partial")));
    EXPECT_EQ(saved(QStringLiteral("running"))->status, PostStatus::failed);
    EXPECT_EQ(saved(QStringLiteral("fine"))->status, PostStatus::published);
}

TEST_F(PostActionsSave, MarkingAHandOffDoneConfirmsItAndWithdrawsItsNotification)
{
    store(*testing::makePost(
        QStringLiteral("h1"), PostStatus::partial, { testing::makeTarget(A1, TargetStatus::awaitingHandoff) }));
    const Post post = waitForTask(actions->markHandedOff(QStringLiteral("h1"), A1));
    EXPECT_EQ(post.targetFor(A1)->status, TargetStatus::handedOff);
    // The key is made of the post id and the account id, so a hand-off of the same post to another
    // account keeps its notification.
    EXPECT_TRUE(notifications->cancelledKeys.contains(QStringLiteral("handoff:h1:") + A1));
    EXPECT_TRUE(log.contains(QStringLiteral("discard if complete h1")));
}

// "It's there" goes through the engine and the store, withdraws the notice that asked to check first, and
// is refused while a run of the post holds its own copy.
TEST_F(PostActionsSave, ConfirmingAnUnknownOutcomeMarksItPostedUnlessARunIsGoingOn)
{
    PublishError unknown
        = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(QStringLiteral("Alpha")));
    // This flag, not the error kind, makes the target eligible for confirmation: the second target
    // also failed with a network error and must be refused the change.
    unknown.outcomeUnknown = true;
    store(*testing::makePost(QStringLiteral("u1"), PostStatus::failed,
        { testing::makeTarget(A1, TargetStatus::failed, PublishResult::failure(unknown)),
            testing::makeTarget(A2, TargetStatus::failed, failedResult()) }));
    const auto signal = std::make_shared<CancellationSignal>();
    active->begin(QStringLiteral("u1"), signal);
    // The same call succeeds once the run has ended, so the active entry is the sole cause of this
    // refusal.
    EXPECT_THROW(waitForTask(actions->confirmPosted(QStringLiteral("u1"), A1)), PublishAlreadyRunningException);
    EXPECT_EQ(saved(QStringLiteral("u1"))->targetFor(A1)->status, TargetStatus::failed);
    active->end(QStringLiteral("u1"), signal);

    // A failure the network answered stays as it is: nothing withdrawn, nothing discarded.
    Post post = waitForTask(actions->confirmPosted(QStringLiteral("u1"), A2));
    EXPECT_EQ(post.targetFor(A2)->status, TargetStatus::failed);
    EXPECT_TRUE(notifications->cancelledKeys.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("discard if complete u1")));

    post = waitForTask(actions->confirmPosted(QStringLiteral("u1"), A1));
    EXPECT_EQ(post.targetFor(A1)->status, TargetStatus::published);
    // The notice uses the network's display name, not the account id or the network id.
    EXPECT_EQ(post.targetFor(A1)->result->extras->notice, QStringLiteral("You marked this as posted on Alpha."));
    // One target is now published and the other still failed, so the post as a whole moves from
    // failed to partial.
    EXPECT_EQ(post.status, PostStatus::partial);
    EXPECT_EQ(saved(QStringLiteral("u1"))->targetFor(A1)->status, TargetStatus::published);
    // Compares the whole list, so the notice of the second account must not have been withdrawn
    // along with this one.
    EXPECT_EQ(notifications->cancelledKeys, QStringList { QStringLiteral("result:u1:") + A1 });
    EXPECT_TRUE(log.contains(QStringLiteral("discard if complete u1")));
    // The adapters add to this list when they publish. Marking a post as posted must not send it
    // again.
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(PostActionsSave, DeletingAPostCancelsItsRemindersAndDiscardsIt)
{
    const Post post = *testing::makePost(
        QStringLiteral("d1"), PostStatus::draft, { testing::makeTarget(A1, TargetStatus::pending) });
    store(post);
    waitForTask(actions->delete_(post));
    EXPECT_FALSE(saved(QStringLiteral("d1")));
    // The whole log is compared, so the order counts as well: reminders are cancelled first, then
    // the post is discarded.
    EXPECT_EQ(log, (QStringList { QStringLiteral("cancel reminders d1"), QStringLiteral("discard d1") }));
}

} // namespace post_actions_save_test
} // namespace pelmora
