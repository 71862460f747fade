#include "publish/publish_engine.h"

#include <stdexcept>

namespace pelmora {

// Placeholder bodies until the attempt lands.

QCoro::Task<PostTarget> PublishEngine::publishTarget(Post, PostTarget, bool, AttemptOptions)
{
    throw std::logic_error("publishTarget is not built yet");
    co_return PostTarget{};
}
QCoro::Task<PostTarget> PublishEngine::publishTargetOnce(Post, PostTarget, bool, AttemptOptions)
{
    throw std::logic_error("publishTargetOnce is not built yet");
    co_return PostTarget{};
}
AdapterContextPtr PublishEngine::context(Logger logger, AdapterContextOptions named) const
{
    named.log = std::move(logger);
    return std::make_shared<AdapterContext>(m_setup.authBroker, m_setup.http,
                                            m_setup.mediaHost ? m_setup.mediaHost() : nullptr, StatusCallback{},
                                            m_setup.readMedia, std::move(named));
}
QCoro::Task<PublishResult> PublishEngine::attempt(std::shared_ptr<PlatformAdapter>, PostVariant, ConnectedAccount,
                                                  SecretMap, AdapterContextPtr, Logger)
{
    throw std::logic_error("attempt is not built yet");
    co_return PublishResult{};
}
PostTarget PublishEngine::fail(const PostTarget& target, const PublishError&, const std::optional<ConnectedAccount>&)
{
    return target;
}
QCoro::Task<void> PublishEngine::bestEffort(Logger, QString, std::function<QCoro::Task<void>()>) { co_return; }
void PublishEngine::inBackground(QString, std::function<QCoro::Task<void>()>) const {}
QCoro::Task<void> PublishEngine::setLastError(QString, std::optional<QString>) { co_return; }
QCoro::Task<void> PublishEngine::updateAccountConfig(QString, Json) { co_return; }
void PublishEngine::noteSignIn(const PostTarget&) {}
bool PublishEngine::sameKeys(const SecretMap& a, const SecretMap& b) { return a == b; }
bool PublishEngine::sameJson(const Json& a, const Json& b) { return a == b; }
PublishError PublishEngine::classifyUnexpected(const std::exception_ptr&, const QString&) { return PublishError{}; }

} // namespace pelmora
