#include "platform/ui_bridge.h"

namespace pelmora {

namespace {
std::shared_ptr<UiBridge>& current()
{
    static std::shared_ptr<UiBridge> bridge = std::make_shared<HeadlessUiBridge>();
    return bridge;
}
} // namespace

std::shared_ptr<UiBridge> UiBridge::instance()
{
    return current();
}

void UiBridge::setInstance(std::shared_ptr<UiBridge> bridge)
{
    if (bridge)
        current() = std::move(bridge);
}

QCoro::Task<std::optional<QString>> HeadlessUiBridge::askPaste(QUrl)
{
    co_return std::nullopt;
}

QCoro::Task<HandoffAnswer> HeadlessUiBridge::showHandoff(HandoffPlan, ConnectedAccount, Post, PostVariant)
{
    co_return HandoffAnswer { HandoffChoice::later, std::nullopt };
}

} // namespace pelmora
