#include "state/intent_post_actions.h"

namespace pelmora {

namespace {
std::shared_ptr<IntentPostActions>& current()
{
    static std::shared_ptr<IntentPostActions> actions = std::make_shared<IdleIntentPostActions>();
    return actions;
}
} // namespace

std::shared_ptr<IntentPostActions> IntentPostActions::instance()
{
    return current();
}

void IntentPostActions::setInstance(std::shared_ptr<IntentPostActions> actions)
{
    current() = actions ? std::move(actions) : std::make_shared<IdleIntentPostActions>();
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

} // namespace pelmora
