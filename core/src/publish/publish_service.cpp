#include "publish/publish_service.h"

#include "publish/publish_engine.h"

namespace pelmora {

using namespace Qt::StringLiterals;

PublishOutcomeNotSaved::PublishOutcomeNotSaved(Post post, std::exception_ptr error)
    : PelmoraException(u"The result could not be saved: "_s + exceptionMessage(error))
    , m_post(std::move(post))
    , m_error(std::move(error))
{
}

PublishAlreadyRunningException::PublishAlreadyRunningException()
    : PelmoraException(QStringLiteral("This post is already being published."))
{
}

PublishClaim::PublishClaim(std::shared_ptr<PublishJournal> journal, QString postId,
                           std::optional<PublishJournalEntry> previous)
    : m_journal(std::move(journal))
    , m_postId(std::move(postId))
    , m_previous(std::move(previous))
{
}

PublishClaim::~PublishClaim()
{
    m_journal->endRun(m_postId);
}

PublishEngine::PublishEngine(PublishServiceSetup setup)
    : m_setup(std::move(setup))
{
    if (!m_setup.clock)
        m_setup.clock = systemClock;
}

PublishService::PublishService(PublishServiceSetup setup)
    : m_engine(std::make_shared<PublishEngine>(std::move(setup)))
{
}

PublishService::~PublishService() = default;

// Each call holds the engine in its own frame, so the service may go while the call runs.

QCoro::Task<Post> PublishService::publish(QString postId, bool dueOnly, bool interactive, bool retryFailed,
                                          PublishRunOptions options)
{
    const auto engine = m_engine;
    co_return co_await engine->publish(std::move(postId), dueOnly, interactive, retryFailed, std::move(options));
}

QCoro::Task<ClaimAnswer> PublishService::claim(QString postId, ClaimOptions options)
{
    const auto engine = m_engine;
    co_return co_await engine->claim(std::move(postId), std::move(options));
}

QCoro::Task<Post> PublishService::cancelTargets(QString postId, QStringList accountIds)
{
    const auto engine = m_engine;
    co_return co_await engine->cancelTargets(std::move(postId), std::move(accountIds));
}

Post PublishService::rollup(const Post& post) const
{
    return m_engine->rollup(post);
}

QCoro::Task<SignInRenewalOutcome> PublishService::renewSignIn(QString accountId)
{
    const auto engine = m_engine;
    co_return co_await engine->renewSignIn(std::move(accountId));
}

QCoro::Task<std::optional<HandoffPlan>> PublishService::planHandoff(Post post, QString accountId)
{
    const auto engine = m_engine;
    co_return co_await engine->planHandoff(std::move(post), std::move(accountId));
}

QCoro::Task<Post> PublishService::runHandoff(QString postId, QString accountId)
{
    const auto engine = m_engine;
    co_return co_await engine->runHandoff(std::move(postId), std::move(accountId));
}

QCoro::Task<Post> PublishService::confirmHandoff(QString postId, QString accountId, bool completed)
{
    const auto engine = m_engine;
    co_return co_await engine->confirmHandoff(std::move(postId), std::move(accountId), completed);
}

QCoro::Task<Post> PublishService::noteHandoff(QString postId, QString accountId, QString note)
{
    const auto engine = m_engine;
    co_return co_await engine->noteHandoff(std::move(postId), std::move(accountId), std::move(note));
}

QCoro::Task<Post> PublishService::confirmPosted(QString postId, QString accountId)
{
    const auto engine = m_engine;
    co_return co_await engine->confirmPosted(std::move(postId), std::move(accountId));
}

QCoro::Task<Post> PublishService::delegateSchedules(QString postId)
{
    const auto engine = m_engine;
    co_return co_await engine->delegateSchedules(std::move(postId));
}

QCoro::Task<ReleaseOutcome> PublishService::releaseSchedules(QString postId, std::optional<QSet<QString>> onlyAccountIds)
{
    const auto engine = m_engine;
    co_return co_await engine->releaseSchedules(std::move(postId), std::move(onlyAccountIds));
}

QCoro::Task<QList<PostTarget>> PublishService::targetsInPublishingOrder(Post post)
{
    const auto engine = m_engine;
    const PublishServiceSetup& s = engine->setup();
    co_return co_await pelmora::targetsInPublishingOrder(std::move(post), s.accounts, s.publishingOrder, s.logger);
}

} // namespace pelmora
