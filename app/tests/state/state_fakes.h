#pragma once

#include "model/post.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "util/completion.h"

#include <QAbstractItemModelTester>

#include <memory>
#include <stdexcept>

namespace pelmora::testing {

/// Posts whose loads fail as often as the test says, and may wait for a gate the test opens.
class ScriptedPostRepository final : public PostRepository {
public:
    QList<PostPtr> posts;
    int failuresLeft = 0;
    int loads = 0;
    /// While set, a load waits for it before answering with the posts as they are then.
    std::shared_ptr<Completion> gate;

    QCoro::Task<QList<PostPtr>> all() override
    {
        ++loads;
        if (auto waitFor = gate) {
            auto open = waitFor->wait();
            co_await std::move(open);
        }
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("The posts cannot be read");
        }
        // A copy: QCoro moves what co_return names, members too.
        QList<PostPtr> answer = posts;
        co_return answer;
    }
    QCoro::Task<PostPtr> get(const QString&) override { co_return PostPtr(); }
    QCoro::Task<void> upsert(PostPtr) override { co_return; }
    QCoro::Task<void> delete_(const QString&) override { co_return; }
    QCoro::Task<QList<PostPtr>> due(DateTime) override { co_return QList<PostPtr> {}; }
    QCoro::Task<void> reload() override { co_return; }
    ChangeStream& changes() override { return m_changes; }

private:
    ChangeStream m_changes;
};

inline PostPtr makePost(const QString& id, PostStatus status = PostStatus::draft, QList<PostTarget> targets = {},
    std::optional<DateTime> scheduledAt = std::nullopt, const QString& text = {})
{
    Post post;
    post.id = id;
    post.text = text.isEmpty() ? QStringLiteral("Text of ") + id : text;
    post.createdAt = DateTime::utc(2026, 3, 1, 10);
    post.updatedAt = post.createdAt;
    post.status = status;
    post.targets = std::move(targets);
    post.scheduledAt = scheduledAt;
    return std::make_shared<const Post>(std::move(post));
}

inline PostTarget makeTarget(
    const QString& accountId, TargetStatus status, std::optional<PublishResult> result = std::nullopt)
{
    PostTarget target;
    target.accountId = accountId;
    target.status = status;
    target.result = std::move(result);
    return target;
}

inline ConnectedAccount makeAccount(
    const QString& id, const QString& platformId = QStringLiteral("test"), const QString& name = {}, int minute = 0)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = platformId;
    account.displayName = name.isEmpty() ? id : name;
    account.createdAt = DateTime::utc(2026, 1, 1, 12, minute);
    return account;
}

/// Ids of the posts, in order.
inline QStringList idsOf(const QList<PostPtr>& posts)
{
    QStringList ids;
    for (const auto& p : posts)
        ids.append(p->id);
    return ids;
}

/// The model's values of one role, row by row.
inline QStringList column(const QAbstractItemModel& model, int role)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.append(model.data(model.index(r, 0), role).toString());
    return out;
}

/// Checks every change of the model as it happens; a broken promise of the model aborts the test.
inline std::unique_ptr<QAbstractItemModelTester> checkModel(QAbstractItemModel* model)
{
    return std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
}

} // namespace pelmora::testing
