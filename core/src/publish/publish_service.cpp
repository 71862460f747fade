/*
 * Ties a post's run to the lifetime of its claim, gives the engine a working clock, and builds the
 * errors a run can end with.
 */
#include "publish/publish_service.h"

#include "publish/publish_engine.h"

namespace pelmora {

// The base is initialised before the members, so the message is read from `error` before it is
// moved away.
PublishOutcomeNotSaved::PublishOutcomeNotSaved(Post post, std::exception_ptr error)
    : PelmoraException(QStringLiteral("The result could not be saved: ") + exceptionMessage(error))
    , m_post(std::move(post))
    , m_error(std::move(error))
{ }

PublishAlreadyRunningException::PublishAlreadyRunningException()
    : PelmoraException(QStringLiteral("This post is already being published."))
{ }

PublishClaim::PublishClaim(std::shared_ptr<PublishJournal> journal, QString postId,
    std::optional<PublishJournalEntry> previous, std::optional<StorageJob<void>> durable)
    : m_journal(std::move(journal))
    , m_postId(std::move(postId))
    , m_previous(std::move(previous))
    , m_durable(std::move(durable))
{ }

QCoro::Task<void> PublishClaim::durable() const
{
    if (!m_durable)
        co_return;
    // This copy lives in the coroutine frame, so the wait doesn't touch the claim after
    // suspending.
    const StorageJob<void> syncing = *m_durable;
    co_await syncing.result();
}

PublishClaim::~PublishClaim()
{
    // Needs a non-null journal, even for a claim dropped before its entry was durable.
    m_journal->endRun(m_postId);
}

PublishEngine::PublishEngine(PublishServiceSetup setup)
    : m_setup(std::move(setup))
{
    if (!m_setup.clock)
        m_setup.clock = systemClock;
}

QCoro::Task<QList<PostTarget>> PublishEngine::targetsInPublishingOrder(Post post)
{
    // Keeps the engine and its `m_setup` alive across the await; the engine must therefore be
    // owned by a shared_ptr.
    const auto self = shared_from_this();
    co_return co_await pelmora::targetsInPublishingOrder(
        std::move(post), m_setup.accounts, m_setup.publishingOrder, m_setup.logger);
}

} // namespace pelmora
