#pragma once

#include "post_screen_seams.h"
#include "post_views.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace pelmora {

struct ReconnectSources;

/// What the post screens' views read, gathered from the screen's stores at the present moment.
PostViewContext postViewContext(const PostScreenController& screen);

/// Calls `changed` whenever the stores' posts, accounts, runs, progress, settings or minute tick change;
/// `watch` holds the connections, dropped first.
void watchApplicationPosts(
    const PostScreenStores& stores, StoreWatch& watch, QObject* receiver, std::function<void()> changed);

/// Renews or reconnects an account for a screen; true when it was renewed or reconnected.
using ReconnectStep = std::function<QCoro::Task<bool>(QPointer<QObject> screen, ConnectedAccount account)>;
/// The application's reconnect action over the workspace's account operations, reconnecting set and router; none when
/// none of them is given.
ReconnectStep applicationReconnectStep(const ReconnectSources& from);

/// A tap on a target chip: opens the published post, starts the hand-off, or shows the error dialog. The
/// screen's toasts and questions go through `screen`; once it is gone the tap ends quietly.
QCoro::Task<void> tapTargetChip(
    QPointer<PostScreenController> screen, ReconnectStep reconnect, QString postId, QString accountId);

/// The target error dialog (prompt kind "targetError", payload {title, message, advice, raw, reconnect,
/// itsThere}), answered "retry", "reconnect", "itsThere" or none for Close; then the retry or the
/// confirmation with its toasts. Completes when done.
QCoro::Task<void> showTargetError(
    QPointer<PostScreenController> screen, ReconnectStep reconnect, Post post, PostTarget target, QString networkName);

/// Retries one target and toasts how it went.
QCoro::Task<void> retryTargetFrom(
    QPointer<PostScreenController> screen, QString postId, QString accountId, QString networkName);
/// "It's there" for one target, with its toast.
QCoro::Task<void> confirmPostedFrom(
    QPointer<PostScreenController> screen, QString postId, QString accountId, QString networkName);

/// Runs `run` for each account in order, each awaited before the next; the first failure ends the loop
/// and is handed back (the rest keep waiting). None when every one ran.
QCoro::Task<std::optional<QString>> runHandoffsInOrder(
    QStringList accountIds, std::function<QCoro::Task<Post>(QString accountId)> run);

/// "Could not do that: <error>".
QString couldNotDoThat(const QString& error);

} // namespace pelmora
