#pragma once

#include "adapters/adapter_context.h"
#include "publish/publish_journal.h"
#include "util/completion.h"
#include "util/logger.h"

#include <QString>

#include <memory>

namespace pelmora {

/// Joins one attempt's create calls to the publish journal, so that after a crash the accounts that may
/// already show the post are known. A journal that cannot be written is only logged: it must not fail
/// the create it describes.
///
/// `earlierSaved`, when given, completes once the run has saved the outcomes of the targets before this
/// one: every create waits for it, so that no create goes out before what the run made earlier is kept.
class JournalCreateRecorder final : public CreateRecorder {
public:
    JournalCreateRecorder(std::shared_ptr<PublishJournal> journal, QString postId, QString accountId, Logger logger,
        std::shared_ptr<Completion> earlierSaved = {});

    QCoro::Task<void> begin() override;
    QCoro::Task<void> end(bool tookEffect) override;

private:
    std::shared_ptr<PublishJournal> m_journal;
    QString m_postId;
    QString m_accountId;
    Logger m_logger;
    std::shared_ptr<Completion> m_earlierSaved;
};

} // namespace pelmora
