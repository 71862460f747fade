#pragma once

#include "storage/post_repository.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace pelmora::testing {

/// The posts store of a container, passed through, noting every call in one shared log ("get p1",
/// "update p1", "upsert p1", "all", "due", "reload"); a test adds its own marks (the first byte a network
/// receives) to the same log.
class CountingPosts final : public PostRepository {
public:
    CountingPosts(std::shared_ptr<PostRepository> inner, std::shared_ptr<QStringList> log)
        : m_inner(std::move(inner))
        , m_log(std::move(log))
    { }

    QCoro::Task<QList<PostPtr>> all() override
    {
        m_log->append(QStringLiteral("all"));
        return m_inner->all();
    }
    QCoro::Task<PostPtr> get(const QString& id) override
    {
        m_log->append(QStringLiteral("get ") + id);
        return m_inner->get(id);
    }
    QCoro::Task<void> upsert(PostPtr post) override
    {
        m_log->append(QStringLiteral("upsert ") + post->id);
        return m_inner->upsert(std::move(post));
    }
    QCoro::Task<void> delete_(const QString& id) override
    {
        m_log->append(QStringLiteral("delete ") + id);
        return m_inner->delete_(id);
    }
    QCoro::Task<PostPtr> update(QString id, PostUpdate change) override
    {
        m_log->append(QStringLiteral("update ") + id);
        return m_inner->update(std::move(id), std::move(change));
    }
    QCoro::Task<QList<PostPtr>> due(DateTime now) override
    {
        m_log->append(QStringLiteral("due"));
        return m_inner->due(now);
    }
    QCoro::Task<void> reload() override
    {
        m_log->append(QStringLiteral("reload"));
        return m_inner->reload();
    }
    ChangeStream& changes() override { return m_inner->changes(); }

private:
    std::shared_ptr<PostRepository> m_inner;
    std::shared_ptr<QStringList> m_log;
};

/// What the log holds of one post before `mark`: its reads (get, all) and its writes (upsert, update).
struct PostTraffic {
    int reads = 0;
    int writes = 0;
};

inline PostTraffic trafficBefore(const QStringList& log, const QString& postId, const QString& mark)
{
    PostTraffic traffic;
    for (const QString& line : log) {
        if (line == mark)
            break;
        if (line == QStringLiteral("all") || line == QStringLiteral("get ") + postId)
            ++traffic.reads;
        else if (line == QStringLiteral("upsert ") + postId || line == QStringLiteral("update ") + postId)
            ++traffic.writes;
    }
    return traffic;
}

} // namespace pelmora::testing
