/*
 * Looks up the account behind each of a post's targets, with one read per account id, then passes
 * the answers and the saved sequence to the ordering template in the header.
 */
#include "publish/publishing_order.h"

#include "util/exceptions.h"

namespace pelmora {

QCoro::Task<QList<PostTarget>> targetsInPublishingOrder(
    Post post, std::shared_ptr<AccountRepository> accounts, PublishingOrderSource publishingOrder, Logger logger)
{
    QHash<QString, std::optional<ConnectedAccount>> byId;
    for (const PostTarget& target : post.targets) {
        if (byId.contains(target.accountId))
            continue;
        std::optional<ConnectedAccount> account;
        try {
            account = co_await accounts->get(target.accountId);
        } catch (...) {
            logger.debug(QStringLiteral("Could not read the account of ") + target.accountId + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()));
        }
        // Stored even when the read failed and the account is empty, so a second target with the
        // same id does not cause another read.
        byId.insert(target.accountId, std::move(account));
    }
    const QStringList sequence = publishingOrder ? publishingOrder() : QStringList();
    co_return inPublishingOrder(
        post.targets, [](const PostTarget& target) { return target.accountId; },
        [&byId](const QString& id) { return byId.value(id); }, sequence);
}

} // namespace pelmora
