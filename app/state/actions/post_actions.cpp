/*
 * Carries out what a person does with a post outside its publishing run: saving the composer as a
 * draft or schedule, moving, unscheduling, deleting, clearing failures and settling hand-offs. A
 * save goes from compose, which builds the post, through the renditions to the store, and then to
 * reminders and the server-side hand-over. Copies held by networks are released before a stored
 * post is changed, and m_pendingHandOvers lets that release wait for a hand-over still under way.
 * Posts are read again after such waits because the stored version may have moved on.
 */
#include "state/actions/post_actions.h"

#include "media/card_designs.h"
#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "publish/schedule_hold_plan.h"
#include "state/actions/derived_media.h"
#include "state/app_services.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_state.h"
#include "state/post_store.h"
#include "state/run/publish_run_state.h"
#include "util/completion.h"
#include "util/uuid.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

// A null post counts as not editable, so the result of a lookup can be passed straight in.
bool isEditable(const PostPtr& post)
{
    return post && (post->status == PostStatus::draft || post->status == PostStatus::scheduled);
}

// Post p1 and account a7 give handoff:p1:a7. Cancelling works by this text, so it must match the
// key the notice was shown under.
QString handoffKey(const QString& postId, const QString& accountId)
{
    return QStringLiteral("handoff:") + postId + QLatin1Char(':') + accountId;
}

} // namespace

// The coroutines call shared_from_this, which needs an object already owned by a shared pointer;
// creating it here guarantees that. Services are required from the start, while the composer may
// disappear later and is checked at each use.
std::shared_ptr<PostActions> PostActions::create(PostActionsSetup setup)
{
    if (!setup.services)
        throw std::logic_error("The post actions need a service container");
    return std::shared_ptr<PostActions>(new PostActions(std::move(setup)));
}

// Gives null for no id, an unknown post and a post that is neither draft nor scheduled, so callers
// cannot tell these apart. No member is touched after the await, which is why this coroutine holds
// no pointer to its own object.
QCoro::Task<PostPtr> PostActions::editedPost(std::optional<QString> editingPostId)
{
    if (!editingPostId)
        co_return PostPtr();
    const auto posts = m_setup.services->posts();
    PostPtr saved = co_await posts->get(*editingPostId);
    if (!isEditable(saved))
        co_return PostPtr();
    co_return saved;
}

// Stores the post that compose builds, once its cards, captions and videos have been rendered.
// Nothing is written if composing or rendering throws.
QCoro::Task<Post> PostActions::save(PostStatus status, std::optional<QString> id)
{
    // Keeps the object alive while the coroutine is suspended, even if the caller lets go of it;
    // the other actions do the same.
    const auto self = shared_from_this();
    const auto services = m_setup.services;
    if (!m_setup.composer)
        throw std::logic_error("The composer is gone before its post was saved");
    const ComposerStatePtr state = m_setup.composer->statePtr();
    Post post = co_await compose(status, id);
    const AppSettings settings = services->settings();
    const MediaChoices choices = mediaChoicesOf(*state);
    RenditionSteps steps;
    steps.cards = choices.cards;
    steps.captions = choices.captions;
    steps.captionStyle = choices.captionStyle;
    steps.composeVideos = true;
    // Shrinking is left out for a draft and asked for only when the post is to go out.
    steps.shrinkVideos = status == PostStatus::scheduled;
    RenditionInputs inputs = co_await renditionInputsOf(services, post);
    const std::shared_ptr<UnusedRenditions> unused = inputs.folder.unused;
    post = co_await renditionsOf(std::move(inputs), post, settings, std::move(steps));

    const auto posts = services->posts();
    const auto saved = std::make_shared<const Post>(post);
    co_await posts->upsert(saved);
    // Comes after the upsert, so a failed save throws before any rendition is discarded.
    co_await unused->discard(services->storage());
    if (m_setup.composer)
        m_setup.composer->forgetTextCardDesignEdits();
    co_return post;
}

QCoro::Task<void> PostActions::composerPublished()
{
    const auto self = shared_from_this();
    if (!m_setup.composer)
        co_return;
    m_setup.composer->forgetTextCardDesignEdits();
    m_setup.composer->reset();
    if (m_setup.draftKeeper) {
        // The draft file must not keep the text that is being published.
        const ComposerStatePtr blank = m_setup.composer->statePtr();
        co_await m_setup.draftKeeper->keep(blank);
    }
}

// Builds the post from the composer's state without storing it. A claimedEdit is taken as the post
// being edited and spares both lookups; otherwise the edited post is looked up and read again
// after its held copies are released. The result combines the new content with settled targets and
// generated media of the earlier save.
QCoro::Task<Post> PostActions::compose(PostStatus status, std::optional<QString> id, PostPtr claimedEdit)
{
    const auto self = shared_from_this();
    const auto services = m_setup.services;
    if (!m_setup.composer)
        throw std::logic_error("The composer is gone before its post was saved");
    const ComposerStatePtr state = m_setup.composer->statePtr();
    const DateTime now = services->clock()();
    const auto posts = services->posts();

    // No co_await inside a conditional expression: GCC 12 mishandles the temporaries there.
    PostPtr edited = claimedEdit;
    if (!edited)
        edited = co_await editedPost(state->editingPostId);
    // An explicit id wins, then the edited post's id, then a fresh one. With no id given, an
    // edited post that is no longer editable therefore leads to a new post.
    const QString postId = id ? *id : edited ? edited->id : uuidV7();
    // Reached only when the caller asked for the edited post's own id. If that post no longer
    // exists at all, saving goes on under the id.
    if (!edited && state->editingPostId == postId) {
        // The post being edited went out (or is going out, or failed) meanwhile: never save over it.
        const PostPtr still = co_await posts->get(postId);
        if (still)
            throw EditedPostPublishedException();
    }
    // Saving under another id makes a separate post, so nothing of the edited one is released or
    // carried over.
    if (edited && edited->id != postId)
        edited.reset();
    if (edited) {
        const QString editedId = edited->id;
        // The networks still hold the old version, which would go out beside the new one. If a
        // copy cannot be removed this throws, and the save ends before anything is stored.
        co_await releaseHeld(editedId);
    }

    Post post = state->toPost(postId, now, status, edited ? std::optional(edited->createdAt) : std::nullopt);
    if (edited) {
        PostPtr saved = claimedEdit;
        if (!saved)
            saved = co_await posts->get(edited->id);
        // The release above may have taken a while, and the post can have started publishing in
        // that time, so its status is checked a second time.
        if (!isEditable(saved))
            throw EditedPostPublishedException();
        // Targets that already went out keep their outcome; the person's new version stays.
        QList<PostTarget> targets;
        for (const auto& target : post.targets) {
            const auto before = saved->targetFor(target.accountId);
            if (!before || !isSettledTarget(*before)) {
                targets.append(target);
                continue;
            }
            // If a is published and b is not, a keeps its stored status and result but takes the
            // new overrides, while b comes entirely from the composer.
            PostTarget kept = *before;
            kept.overrides = target.overrides;
            targets.append(kept);
        }
        PostChanges changes;
        changes.targets = targets;
        post = post.copyWith(changes).withScheduleFromTargets();
    }

    const auto accountRepository = services->accounts();
    const QList<ConnectedAccount> accounts = co_await accountRepository->all();
    const AppSettings settings = services->settings();
    post = withMentionDefaults(post, accounts, settings);
    const auto networkIdOf = [accounts](const QString& accountId) -> std::optional<QString> {
        for (const auto& account : accounts) {
            if (account.id == accountId)
                return account.platformId;
        }
        return std::nullopt;
    };
    post = withTextCardChoices(
        post, state->cardOnEveryNetwork(settings), networkIdOf, state->textCardStyle, state->textCardWithText);
    post = withCardDesigns(post, state->audioCardDesignToSave(settings), state->textCardDesign);
    post = withTextCardBackgroundChoice(post, state->textCardBackground);

    if (edited) {
        // Copies made for the earlier save are kept, so they are not made again.
        MediaList media = post.media;
        for (const auto& m : edited->media) {
            // A saved photo plus a generated card, with only the photo in the composer, gives
            // photo and card. Media that was not generated and is missing from the composer was
            // removed by the person and stays out.
            const bool present
                = std::any_of(media.begin(), media.end(), [&m](const MediaAttachment& own) { return own.id == m.id; });
            if (m.extras->generated && !present)
                media.append(m);
        }
        PostChanges changes;
        changes.media = media;
        post = post.copyWith(changes);
    }

    co_return post;
}

QCoro::Task<Post> PostActions::saveDraft()
{
    const auto self = shared_from_this();
    Post saved = co_await save(PostStatus::draft);
    const auto ptr = std::make_shared<const Post>(saved);
    // The draft may have been a scheduled post until now, whose reminders must not fire any more.
    co_await m_setup.seams->cancelReminders(ptr);
    co_return saved;
}

QCoro::Task<Post> PostActions::schedule()
{
    const auto self = shared_from_this();
    if (!m_setup.composer)
        throw std::logic_error("The composer is gone before its post was scheduled");
    const ComposerStatePtr state = m_setup.composer->statePtr();
    const PostPtr edited = co_await editedPost(state->editingPostId);
    const DateTime now = m_setup.scheduleClock();
    // At 12:00:00 the earliest allowed time is 12:01:00, so 12:00:30 is refused. The check runs
    // before the save, so a refused schedule leaves the stored post and its held copies untouched.
    const DateTime earliest = now.add(std::chrono::seconds(60));
    for (const auto& accountId : state->selected) {
        if (edited) {
            const auto before = edited->targetFor(accountId);
            // A settled target does not go out again, so its old time may lie in the past.
            if (before && isSettledTarget(*before))
                continue;
        }
        const auto* own = state->overrideOf(accountId);
        // The account's own time takes precedence over the common one. With neither set, this
        // check lets the account through.
        const std::optional<DateTime> at = own && own->scheduledAt ? own->scheduledAt : state->scheduledAt;
        if (at && at->isBefore(earliest))
            throw SchedulePassedException();
    }
    Post saved = co_await save(PostStatus::scheduled);
    const auto ptr = std::make_shared<const Post>(saved);
    co_await m_setup.seams->planReminders(ptr);
    delegate(saved);
    co_return saved;
}

void PostActions::delegate(const Post& post)
{
    if (!m_setup.services->settings().delegateSchedules || post.status != PostStatus::scheduled)
        return;
    auto done = std::make_shared<Completion>();
    // Entered before the hand-over starts, because the coroutine begins running at the call and a
    // release must be able to find it. The task is not awaited; saving returns while the hand-over
    // goes on.
    m_pendingHandOvers.insert(post.id, done);
    auto running = handOver(post, done);
    Q_UNUSED(running);
}

// Takes the post by value, since delegate returns at the first suspension and a reference could
// outlive its post.
QCoro::Task<void> PostActions::handOver(Post post, std::shared_ptr<Completion> done)
{
    const auto self = shared_from_this();
    try {
        const auto publisher = m_setup.services->publisher();
        const QString postId = post.id;
        const Post held = co_await publisher->delegateSchedules(postId);
        const auto ptr = std::make_shared<const Post>(held);
        co_await m_setup.seams->planReminders(ptr);
    } catch (...) {
        // A failed hand-over is only logged: the post is already stored as scheduled and the
        // person's save has succeeded.
        debugPrint(QStringLiteral("Server-side scheduling failed: ") + exceptionMessage(std::current_exception()));
    }
    // A later hand-over of the post keeps its own entry.
    if (m_pendingHandOvers.value(post.id) == done)
        m_pendingHandOvers.remove(post.id);
    // Reached after success and failure alike, because a waiting releaseHeldOf could otherwise
    // never go on.
    done->complete();
}

QCoro::Task<void> PostActions::releaseHeld(QString postId, std::optional<QSet<QString>> onlyAccountIds)
{
    const auto self = shared_from_this();
    co_await releaseHeldOf(std::move(postId), std::move(onlyAccountIds), PostPtr());
}

// Takes back the copies networks hold for the post and tells whether the stored post may have
// changed, in which case a copy the caller holds is out of date. A known post saves one read,
// unless a hand-over had to be waited for. Throws HeldCopiesException if a copy stays behind.
QCoro::Task<bool> PostActions::releaseHeldOf(QString postId, std::optional<QSet<QString>> onlyAccountIds, PostPtr known)
{
    const auto self = shared_from_this();
    bool changed = false;
    if (const auto pending = m_pendingHandOvers.value(postId)) {
        auto waiting = pending->wait();
        co_await std::move(waiting);
        // The hand-over wrote the post meanwhile.
        known.reset();
        changed = true;
    }
    const auto services = m_setup.services;
    PostPtr post = known;
    if (!post) {
        const auto posts = services->posts();
        post = co_await posts->get(postId);
    }
    // With no held targets the publisher is not asked at all, so a plain draft can be edited
    // without the network.
    if (!post || !post->hasHeldTargets())
        co_return changed;
    const auto publisher = services->publisher();
    const ReleaseOutcome outcome = co_await publisher->releaseSchedules(postId, onlyAccountIds);
    if (outcome.ok())
        co_return true;
    // The failures in the post's order of targets, then any of an account the post no longer has.
    QStringList failed;
    for (const auto& target : post->targets) {
        if (outcome.failures.contains(target.accountId) && !failed.contains(target.accountId))
            failed.append(target.accountId);
    }
    for (auto it = outcome.failures.cbegin(); it != outcome.failures.cend(); ++it) {
        if (!failed.contains(it.key()))
            failed.append(it.key());
    }
    const auto accounts = services->accounts();
    QStringList names;
    for (const auto& accountId : failed) {
        const std::optional<ConnectedAccount> account = co_await accounts->get(accountId);
        if (!account) {
            names.append(QStringLiteral("A removed account"));
            continue;
        }
        const auto descriptor = services->registry()->descriptor(account->platformId);
        // The network's name is preferred; the account's display name serves when the registry has
        // no descriptor for it.
        names.append(descriptor ? descriptor->name : account->displayName);
    }
    // All failed networks are named, but the reason is that of the first one in the order built
    // above.
    throw HeldCopiesException(names, outcome.failures.value(failed.first()).message);
}

QCoro::Task<Post> PostActions::reschedule(Post post, DateTime time)
{
    const auto self = shared_from_this();
    const QString postId = post.id;
    // Old copies go first: if one cannot be removed this throws, and the post keeps its time.
    co_await releaseHeld(postId);
    const auto posts = m_setup.services->posts();
    const PostPtr saved = co_await posts->get(postId);
    // Prefers the stored post, which the release may have changed; the caller's copy is used only
    // if none is stored.
    const Post moved = rescheduledPost(saved ? *saved : post, time, m_setup.services->clock()());
    const auto ptr = std::make_shared<const Post>(moved);
    co_await posts->upsert(ptr);
    co_await m_setup.seams->planReminders(ptr);
    delegate(moved);
    co_return moved;
}

QCoro::Task<Post> PostActions::unschedule(Post post)
{
    const auto self = shared_from_this();
    const QString postId = post.id;
    // Must succeed before the post becomes a draft, or a network could still publish a copy of it.
    co_await releaseHeld(postId);
    const auto posts = m_setup.services->posts();
    const PostPtr saved = co_await posts->get(postId);
    PostChanges changes;
    changes.status = PostStatus::draft;
    changes.clearScheduledAt = true;
    changes.updatedAt = m_setup.services->clock()();
    const Post draft = (saved ? *saved : post).copyWith(changes);
    const auto ptr = std::make_shared<const Post>(draft);
    co_await posts->upsert(ptr);
    co_await m_setup.seams->cancelReminders(ptr);
    co_return draft;
}

QCoro::Task<void> PostActions::delete_(Post post, bool force)
{
    const auto self = shared_from_this();
    const QString postId = post.id;
    try {
        co_await releaseHeld(postId);
    } catch (const HeldCopiesException&) {
        // Forcing accepts copies that stay on the networks. Other errors still end the deletion,
        // forced or not.
        if (!force)
            throw;
    }
    const auto ptr = std::make_shared<const Post>(post);
    co_await m_setup.seams->cancelReminders(ptr);
    const auto posts = m_setup.services->posts();
    const PostPtr saved = co_await posts->get(postId);
    // The stored version is discarded where there is one, since it can list media that the
    // caller's older copy lacks.
    QList<PostPtr> gone { saved ? saved : ptr };
    co_await m_setup.seams->discardPosts(gone, composerReferences());
}

// Sorts the posts by how many targets need a retry. With three targets, none leaves the post
// alone, three of three deletes it, and one of three marks that target skipped and keeps the post.
// Posts are judged by their stored version, not by the list passed in.
QCoro::Task<ClearFailedCount> PostActions::clearFailed(QList<PostPtr> given)
{
    const auto self = shared_from_this();
    const auto services = m_setup.services;
    const auto posts = services->posts();
    QList<PostPtr> toDelete;
    QStringList kept;
    for (const auto& post : given) {
        if (!post)
            continue;
        // A post with a run going on is left to that run.
        if (m_setup.active && m_setup.active->isPublishing(post->id))
            continue;
        const QString postId = post->id;
        const PostPtr saved = co_await posts->get(postId);
        if (!saved)
            continue;
        int needing = 0;
        for (const auto& target : saved->targets) {
            if (needsRetry(target))
                ++needing;
        }
        if (needing == 0)
            continue;
        if (needing == saved->targets.size()) {
            toDelete.append(saved);
            continue;
        }
        QList<PostTarget> targets;
        for (const auto& target : saved->targets) {
            if (!needsRetry(target)) {
                targets.append(target);
                continue;
            }
            PostTargetChanges skip;
            skip.status = TargetStatus::skipped;
            targets.append(target.copyWith(skip));
        }
        PostChanges changes;
        changes.targets = targets;
        const auto publisher = services->publisher();
        // The post's status has to be worked out anew from the changed targets before it is
        // stored.
        Post rolled = publisher->rollup(saved->copyWith(changes));
        PostChanges touched;
        touched.updatedAt = services->clock()();
        rolled = rolled.copyWith(touched);
        const auto ptr = std::make_shared<const Post>(rolled);
        co_await posts->upsert(ptr);
        kept.append(postId);
    }
    // Taken once, before anything is discarded, so that all discards below spare the same composer
    // media.
    const QList<Json> inUse = composerReferences();
    if (!toDelete.isEmpty())
        co_await m_setup.seams->discardPosts(toDelete, inUse);
    for (const auto& postId : kept) {
        const bool discarded = co_await m_setup.seams->discardIfComplete(postId, inUse);
        Q_UNUSED(discarded);
    }
    // The second number counts posts whose failed targets were skipped, including those discarded
    // just above as complete.
    co_return ClearFailedCount { static_cast<int>(toDelete.size()), static_cast<int>(kept.size()) };
}

QCoro::Task<bool> PostActions::discardIfComplete(QString postId)
{
    const auto self = shared_from_this();
    co_return co_await m_setup.seams->discardIfComplete(postId, composerReferences());
}

QCoro::Task<Post> PostActions::markHandedOff(QString postId, QString accountId, bool done)
{
    const auto self = shared_from_this();
    const auto publisher = m_setup.services->publisher();
    const Post confirmed = co_await publisher->confirmHandoff(postId, accountId, done);
    const auto notifications = m_setup.services->notifications();
    if (notifications) {
        const QString key = handoffKey(postId, accountId);
        co_await notifications->cancel(key);
    }
    // The notice is cancelled for either answer, but only a confirmed hand-off can have completed
    // the post.
    if (done) {
        const bool discarded = co_await discardIfComplete(postId);
        Q_UNUSED(discarded);
    }
    co_return confirmed;
}

QCoro::Task<Post> PostActions::runHandoff(QString postId, QString accountId)
{
    const auto self = shared_from_this();
    const auto publisher = m_setup.services->publisher();
    const Post handed = co_await publisher->runHandoff(postId, accountId);
    const PostPtr skipped = co_await m_setup.seams->applySkips(postId);
    // Remembered skips produce a newer version of the post; null means there were none and the
    // publisher's result stands.
    const Post post = skipped ? *skipped : handed;
    const auto target = post.targetFor(accountId);
    const auto notifications = m_setup.services->notifications();
    // The notice stays while the target still waits for its hand-off, and goes when the target has
    // moved on or is no longer in the post.
    if (notifications && (!target || target->status != TargetStatus::awaitingHandoff)) {
        const QString key = handoffKey(postId, accountId);
        co_await notifications->cancel(key);
    }
    const bool discarded = co_await discardIfComplete(postId);
    Q_UNUSED(discarded);
    co_return post;
}

QCoro::Task<Post> PostActions::confirmPosted(QString postId, QString accountId)
{
    const auto self = shared_from_this();
    // The run holds its own copy of the post and would save over the change.
    if (m_setup.active && m_setup.active->isPublishing(postId))
        throw PublishAlreadyRunningException();
    const auto publisher = m_setup.services->publisher();
    const Post confirmed = co_await publisher->confirmPosted(postId, accountId);
    const auto target = confirmed.targetFor(accountId);
    // If the target did not become published, the notice stays and the post is not considered for
    // discarding.
    if (!target || target->status != TargetStatus::published)
        co_return confirmed;
    // The notice that asked to check before retrying has been answered.
    if (const auto notifications = m_setup.services->notifications())
        co_await notifications->cancel(QStringLiteral("result:") + postId + QLatin1Char(':') + accountId);
    const bool discarded = co_await discardIfComplete(postId);
    Q_UNUSED(discarded);
    co_return confirmed;
}

// Describes what the open composer uses, so that discarding a post does not take media away from
// it. The state is turned into a post with a placeholder id that is never stored, and the caption
// style and card background are added separately. Without a composer the list is empty.
QList<Json> PostActions::composerReferences() const
{
    if (!m_setup.composer)
        return {};
    const ComposerState& state = m_setup.composer->state();
    QList<Json> out;
    const Post post = state.toPost(QStringLiteral("composer"), m_setup.services->clock()(), PostStatus::draft);
    out.append(post.toJson());
    if (state.captionStyle)
        out.append(*state.captionStyle);
    if (state.textCardBackground)
        out.append(*state.textCardBackground);
    return out;
}

} // namespace pelmora
