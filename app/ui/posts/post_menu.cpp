#include "post_menu.h"

#include "adapters/adapter_registry.h"
#include "model/target_retry.h"
#include "state/actions/post_actions.h"
#include "state/post_store.h"
#include "state/posts/post_reading.h"
#include "state/signin/sign_in_risks.h"
#include "ui/compose/schedule_sheet.h"

namespace pelmora {

namespace {

PostMenuAction menuEntry(const char* id, const char* label, const char* icon, bool destructive = false)
{
    return PostMenuAction { QString::fromLatin1(id), QString::fromUtf8(label), QString::fromLatin1(icon), destructive };
}

QString countedWord(qsizetype count, const QString& one, const QString& many)
{
    return count == 1 ? one : many;
}

} // namespace

QList<PostMenuAction> postMenuActions(const Post& post)
{
    QList<PostMenuAction> entries;
    const bool draft = post.status == PostStatus::draft;
    // Out on some networks or back in the queue after a failure: the engine finishes the rest on its own,
    // and the post is no longer one to edit or move.
    const bool underway = isPartlyOut(post) || waitsForRetry(post);
    const bool scheduled = post.status == PostStatus::scheduled && !underway;
    if (draft || scheduled) {
        entries.append(menuEntry("edit", "Edit", "edit"));
        entries.append(menuEntry("publish", "Publish now", "send"));
        entries.append(menuEntry("schedule", scheduled ? "Reschedule" : "Schedule", "schedule"));
    }
    if (scheduled)
        entries.append(menuEntry("unschedule", "Move to drafts", "archive"));
    entries.append(menuEntry("duplicate", "Duplicate as new post", "copy"));
    entries.append(menuEntry("delete", "Delete", "delete", true));
    return entries;
}

PublishedToast publishedToast(const Post& post)
{
    return publishedToast(Post {}, post);
}

PublishedToast publishedToast(const Post& before, const Post& after)
{
    const auto isOut
        = [](TargetStatus status) { return status == TargetStatus::published || status == TargetStatus::handedOff; };
    int posted = 0;
    int failed = 0;
    int cancelled = 0;
    int waiting = 0;
    int retrying = 0;
    for (const PostTarget& target : after.targets) {
        switch (target.status) {
        case TargetStatus::published:
        case TargetStatus::handedOff: {
            // Only what this run sent counts as posted: a target out before it is no news.
            const std::optional<PostTarget> earlier = before.targetFor(target.accountId);
            if (!earlier || !isOut(earlier->status))
                ++posted;
            break;
        }
        case TargetStatus::failed:
            ++failed;
            break;
        case TargetStatus::cancelled:
            ++cancelled;
            break;
        case TargetStatus::awaitingHandoff:
            ++waiting;
            break;
        case TargetStatus::pending:
            if (target.attempts > 0)
                ++retrying;
            break;
        default:
            break;
        }
    }
    QStringList parts { QStringLiteral("Posted to %1").arg(posted) };
    if (failed > 0)
        parts.append(QStringLiteral("%1 failed").arg(failed));
    if (cancelled > 0)
        parts.append(QStringLiteral("%1 cancelled").arg(cancelled));
    if (waiting > 0)
        parts.append(QStringLiteral("%1 waiting for you").arg(waiting));
    if (retrying > 0)
        parts.append(QStringLiteral("%1 waiting to be tried again").arg(retrying));
    QString icon = QStringLiteral("check_circle");
    if (failed > 0)
        icon = QStringLiteral("error");
    else if (posted == 0)
        icon = QStringLiteral("info");
    return { parts.join(QStringLiteral(" · ")), icon };
}

QString deletePostMessage(const Post& post)
{
    for (const PostTarget& target : post.targets) {
        if (target.status == TargetStatus::published)
            return QStringLiteral("This removes it from PELMORA only. Copies already published on your networks "
                                  "stay online; delete those on each network.");
    }
    return QStringLiteral("This cannot be undone.");
}

QString heldCopiesTitle(const QStringList& networkNames)
{
    return QStringLiteral("Still scheduled on ") + networkNames.join(QStringLiteral(", "));
}

DeleteAnywayQuestion deleteAnywayQuestion(const HeldCopiesException& held)
{
    const QString sites
        = countedWord(held.networkNames().size(), QStringLiteral("that site"), QStringLiteral("those sites"));
    return { heldCopiesTitle(held.networkNames()),
        held.message() + QStringLiteral("\n\nDelete it from PELMORA anyway? The copy on ") + sites
            + QStringLiteral(" will still be published.") };
}

QCoro::Task<void> showHeldCopiesDialog(QPointer<PostScreenController> screen, HeldCopiesException held)
{
    if (!screen)
        co_return;
    QVariantMap payload { { QStringLiteral("title"), heldCopiesTitle(held.networkNames()) },
        { QStringLiteral("message"), held.message() } };
    auto asking = screen->ask<bool>(PromptKind::HeldCopies, std::move(payload));
    co_await std::move(asking);
}

QCoro::Task<bool> confirmDeletePost(QPointer<PostScreenController> screen, Post post)
{
    if (!screen)
        co_return false;
    const QPointer<PostReading> reading = screen->reading();
    auto asking
        = screen->confirm(QStringLiteral("Delete this post?"), deletePostMessage(post), QStringLiteral("Delete"), true);
    if (!co_await std::move(asking))
        co_return false;
    if (post.hasHeldTargets() && screen)
        screen->toast(QStringLiteral("Deleting: taking the scheduled copies back from the networks…"),
            QStringLiteral("hourglass"));
    const std::shared_ptr<PostActions> actions = reading ? reading->actions() : nullptr;
    if (!actions)
        co_return false;
    std::optional<HeldCopiesException> held;
    try {
        auto deleting = actions->delete_(post);
        co_await std::move(deleting);
    } catch (const HeldCopiesException& e) {
        held = e;
    }
    if (held) {
        if (!screen)
            co_return false;
        const DeleteAnywayQuestion question = deleteAnywayQuestion(*held);
        auto again = screen->confirm(question.title, question.message, QStringLiteral("Delete here anyway"), true);
        if (!co_await std::move(again))
            co_return false;
        auto forcing = actions->delete_(post, true);
        co_await std::move(forcing);
    }
    if (screen)
        screen->toast(QStringLiteral("Post deleted"), QStringLiteral("delete"));
    co_return true;
}

PostMenuController::PostMenuController(QObject* parent)
    : PostMenuController(applicationPostScreenSeams(), parent)
{ }

PostMenuController::PostMenuController(PostScreenSeams seams, QObject* parent)
    : PostScreenController(std::move(seams), parent)
{ }

QVariantList PostMenuController::actionsFor(const QString& postId) const
{
    QVariantList list;
    const PostPtr post = postById(postId);
    if (!post)
        return list;
    for (const PostMenuAction& entry : postMenuActions(*post))
        list.append(QVariant::fromValue(entry));
    return list;
}

QCoro::QmlTask PostMenuController::run(const QString& postId, const QString& actionId)
{
    return runTask(postId, actionId);
}

QCoro::Task<void> PostMenuController::runTask(QString postId, QString actionId)
{
    const PostPtr post = postById(postId);
    if (!post)
        co_return;
    if (actionId == QStringLiteral("edit")) {
        loadIntoComposer(*post);
        goTo(QStringLiteral("/compose"));
    } else if (actionId == QStringLiteral("duplicate")) {
        duplicateIntoComposer(*post);
        goTo(QStringLiteral("/compose"));
    } else if (actionId == QStringLiteral("publish")) {
        co_await publish(*post);
    } else if (actionId == QStringLiteral("schedule")) {
        co_await schedule(*post);
    } else if (actionId == QStringLiteral("unschedule")) {
        co_await unschedule(*post);
    } else if (actionId == QStringLiteral("delete")) {
        QPointer<PostMenuController> self(this);
        auto deleting = confirmDeletePost(this, *post);
        const bool deleted = co_await std::move(deleting);
        if (self && deleted)
            Q_EMIT self->deleted(postId);
    }
}

QCoro::Task<void> PostMenuController::publish(Post post)
{
    QPointer<PostMenuController> self(this);
    const std::shared_ptr<PostActions> actions = postActions();
    if (!actions)
        co_return;
    const QString postId = post.id;
    auto running = guardHeldCopies<Post>(this, [actions, postId] { return actions->publishExisting(postId); });
    const std::optional<Post> done = co_await std::move(running);
    if (self && done) {
        const PublishedToast summary = publishedToast(post, *done);
        self->toast(summary.text, summary.icon);
    }
}

QCoro::Task<void> PostMenuController::unschedule(Post post)
{
    QPointer<PostMenuController> self(this);
    const std::shared_ptr<PostActions> actions = postActions();
    if (!actions)
        co_return;
    auto running = guardHeldCopies<Post>(this, [actions, post] { return actions->unschedule(post); });
    const std::optional<Post> done = co_await std::move(running);
    if (self && done)
        self->toast(QStringLiteral("Moved to drafts"), QStringLiteral("archive"));
}

QCoro::Task<void> PostMenuController::schedule(Post post)
{
    QPointer<PostMenuController> self(this);
    QVariantMap payload { { QStringLiteral("current"),
                              post.scheduledAt ? QVariant(qint64(post.scheduledAt->millisecondsSinceEpoch()))
                                               : QVariant() },
        { QStringLiteral("postId"), post.id } };
    auto asking = ask<qint64>(PromptKind::Schedule, std::move(payload));
    const std::optional<qint64> answer = co_await std::move(asking);
    if (!self || !answer)
        co_return;
    const DateTime chosen = DateTime::fromMillisecondsSinceEpoch(*answer);
    if (chosen.isAtSameMomentAs(kClearSchedule)) {
        co_await unschedule(std::move(post));
        co_return;
    }
    const std::shared_ptr<const AdapterRegistry> registry = self->registry();
    QList<SignInRisk> risks;
    if (registry) {
        risks = signInRisksOfReschedule(post, chosen, self->accountList(), self->signInNow(), *registry,
            self->currentSettings(), self->signInStatuses());
    }
    const QPointer<PostReading> reading = self->reading();
    auto confirming = self->confirmSignInRisks(risks);
    const bool accepted = co_await std::move(confirming);
    if (!self || !accepted)
        co_return;
    const std::shared_ptr<PostActions> actions = reading ? reading->actions() : nullptr;
    if (!actions)
        co_return;
    auto running
        = guardHeldCopies<Post>(self.data(), [actions, post, chosen] { return actions->reschedule(post, chosen); });
    const std::optional<Post> done = co_await std::move(running);
    if (self && done) {
        const TimeFormatting formatting = self->formatting();
        self->toast(QStringLiteral("Scheduled for ") + formatting.scheduled(chosen), QStringLiteral("event_available"));
    }
}

} // namespace pelmora

#include "moc_post_menu.cpp"
