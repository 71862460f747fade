#pragma once

#include "model/post.h"
#include "post_screen_seams.h"
#include "state/actions/post_action_rules.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

namespace pelmora {

/// One entry of a post's menu; the card lists them in order, destructive ones in the danger colour.
struct PostMenuAction {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(bool destructive MEMBER destructive CONSTANT)

public:
    /// "edit", "publish", "schedule", "unschedule", "duplicate" or "delete".
    QString id;
    QString label;
    QString icon;
    bool destructive = false;

    friend bool operator==(const PostMenuAction&, const PostMenuAction&) = default;
};

/// The menu of a stored post by its status: a draft or a scheduled post can be edited, published and
/// (re)scheduled, a scheduled one moved to the drafts; every post can be duplicated and deleted.
QList<PostMenuAction> postMenuActions(const Post& post);

/// The one-line summary of a finished run: "Posted to 3 · 1 failed · 2 waiting for you".
struct PublishedToast {
    QString text;
    /// "error" when something failed, else "check_circle" when something went out, else "info".
    QString icon;

    friend bool operator==(const PublishedToast&, const PublishedToast&) = default;
};
/// Counts every target that is out as posted.
PublishedToast publishedToast(const Post& post);
/// Counts as posted only the targets the run sent: out after it and not before (`before`: the post as it
/// was when the run was asked for).
PublishedToast publishedToast(const Post& before, const Post& after);

/// The first question before deleting: what happens to copies already online.
QString deletePostMessage(const Post& post);

/// The second question when networks would not give their scheduled copies back.
struct DeleteAnywayQuestion {
    QString title;
    QString message;
};
DeleteAnywayQuestion deleteAnywayQuestion(const HeldCopiesException& held);

/// "Still scheduled on <networks>".
QString heldCopiesTitle(const QStringList& networkNames);

/// The held-copies notice; completes when it is closed (at once when the screen is gone).
QCoro::Task<void> showHeldCopiesDialog(QPointer<PostScreenController> screen, HeldCopiesException held);

/// Runs the action and hands back its result; a held-copies refusal shows the notice instead and hands
/// back none. Any other error reaches the caller.
template<typename T>
QCoro::Task<std::optional<T>> guardHeldCopies(
    QPointer<PostScreenController> screen, std::function<QCoro::Task<T>()> action)
{
    std::optional<HeldCopiesException> held;
    try {
        auto running = action();
        T result = co_await std::move(running);
        co_return std::optional<T>(std::move(result));
    } catch (const HeldCopiesException& e) {
        held = e;
    }
    if (screen) {
        auto notice = showHeldCopiesDialog(screen, *held);
        co_await std::move(notice);
    }
    co_return std::nullopt;
}

/// Asks, then deletes the post through the post actions (offering "Delete here anyway" when networks keep
/// their scheduled copies). True when the post was deleted. Errors other than held copies reach the caller.
QCoro::Task<bool> confirmDeletePost(QPointer<PostScreenController> screen, Post post);

/// The post menu of one screen: the entries of a post and what each does.
class PostMenuController : public PostScreenController {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PostMenuController(QObject* parent = nullptr);
    explicit PostMenuController(PostScreenSeams seams, QObject* parent = nullptr);

    /// The entries of the stored post as `PostMenuAction`s; empty when the post is gone.
    Q_INVOKABLE QVariantList actionsFor(const QString& postId) const;
    /// Runs one entry for the stored post; nothing when the post is gone.
    Q_INVOKABLE QCoro::QmlTask run(const QString& postId, const QString& actionId);
    QCoro::Task<void> runTask(QString postId, QString actionId);

Q_SIGNALS:
    /// The post was deleted from its menu.
    void deleted(const QString& postId);

private:
    QCoro::Task<void> publish(Post post);
    QCoro::Task<void> unschedule(Post post);
    QCoro::Task<void> schedule(Post post);
};

} // namespace pelmora
