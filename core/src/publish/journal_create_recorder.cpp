/*
 * Brackets one create call with two journal writes: begin() first waits for the earlier save, then
 * notes the create, and end() notes whether it took effect.
 */
#include "publish/journal_create_recorder.h"

#include "util/exceptions.h"

namespace pelmora {

JournalCreateRecorder::JournalCreateRecorder(std::shared_ptr<PublishJournal> journal, QString postId, QString accountId,
    Logger logger, std::shared_ptr<Completion> earlierSaved)
    : m_journal(std::move(journal))
    , m_postId(std::move(postId))
    , m_accountId(std::move(accountId))
    , m_logger(std::move(logger))
    , m_earlierSaved(std::move(earlierSaved))
{ }

QCoro::Task<void> JournalCreateRecorder::begin()
{
    // Copied into the coroutine before its first suspension, so that nothing after the waits reads
    // the recorder's members.
    const auto journal = m_journal;
    const QString postId = m_postId;
    const QString accountId = m_accountId;
    const Logger logger = m_logger;
    const std::shared_ptr<Completion> earlierSaved = m_earlierSaved;
    // The wait stands outside the try, so only a failed journal write becomes a warning; without a
    // completion the write starts at once.
    if (earlierSaved)
        co_await earlierSaved->wait();
    try {
        co_await journal->beginCreate(postId, accountId);
    } catch (...) {
        logger.warn(QStringLiteral("Could not update the publish journal for ") + postId + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

// Has no wait for the earlier save, since begin() sat that out before the create.
QCoro::Task<void> JournalCreateRecorder::end(bool tookEffect)
{
    const auto journal = m_journal;
    const QString postId = m_postId;
    try {
        co_await journal->endCreate(postId, m_accountId, tookEffect);
    } catch (...) {
        m_logger.warn(QStringLiteral("Could not update the publish journal for ") + postId + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

} // namespace pelmora
