#include "state/intent_post_actions.h"

#include "state/actions/post_actions.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/results/result_notices.h"

namespace pelmora {

namespace {
std::shared_ptr<IntentPostActions>& installed()
{
    static std::shared_ptr<IntentPostActions> actions;
    return actions;
}
} // namespace

std::shared_ptr<IntentPostActions> IntentPostActions::forState(AppState* state)
{
    if (const auto& own = installed())
        return own;
    return std::make_shared<WorkspaceIntentPostActions>(state);
}

void IntentPostActions::setInstance(std::shared_ptr<IntentPostActions> actions)
{
    installed() = std::move(actions);
}

QCoro::Task<void> IdleIntentPostActions::retryTarget(QString, QString)
{
    co_return;
}

QCoro::Task<void> IdleIntentPostActions::publishDueTargets(QString)
{
    co_return;
}

QCoro::Task<void> IdleIntentPostActions::runHandoff(QString, QString)
{
    co_return;
}

WorkspaceIntentPostActions::WorkspaceIntentPostActions(AppState* state)
    : m_state(state)
{ }

QCoro::Task<void> WorkspaceIntentPostActions::retryTarget(QString postId, QString accountId)
{
    const QPointer<AppState> state = m_state;
    if (!state)
        co_return;
    const std::shared_ptr<PostActions> actions = state->postActions();
    if (!actions || !state->ready())
        co_return;
    const std::shared_ptr<AppServices> services = state->services();
    const auto posts = services->posts();
    const PostPtr post = co_await posts->get(postId);
    // Only a failure that a retry can mend is retried from a notification.
    if (!notificationRetryAllowed(post, accountId))
        co_return;
    PublishExistingOptions options;
    options.accountIds = QSet<QString> { accountId };
    co_await actions->publishExisting(postId, std::move(options));
}

QCoro::Task<void> WorkspaceIntentPostActions::publishDueTargets(QString postId)
{
    if (!m_state)
        co_return;
    const std::shared_ptr<PostActions> actions = m_state->postActions();
    if (!actions)
        co_return;
    PublishExistingOptions options;
    options.dueTargetsOnly = true;
    options.retryFailed = false;
    co_await actions->publishExisting(postId, std::move(options));
}

QCoro::Task<void> WorkspaceIntentPostActions::runHandoff(QString postId, QString accountId)
{
    if (!m_state)
        co_return;
    const std::shared_ptr<PostActions> actions = m_state->postActions();
    if (!actions)
        co_return;
    co_await actions->runHandoff(postId, accountId);
}

} // namespace pelmora
