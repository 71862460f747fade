#pragma once

#include "model/post.h"
#include "model/publish_result.h"
#include "state/post_store.h"
#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "ui/posts/post_screen_seams.h"
#include "util/json.h"

#include "wait_for.h"

#include <QFile>
#include <QIODevice>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace pelmora::testing {

/// A target of a stored post on `account`, failed with a network error when `error` is given.
inline PostTarget storedTarget(const QString& account, TargetStatus status, const QString& error = {})
{
    PostTarget target;
    target.accountId = account;
    target.status = status;
    if (!error.isEmpty())
        target.result = PublishResult::failure(PublishError::of(PublishErrorKind::network, error));
    return target;
}

/// A library of posts written to a temporary posts file as the data folder keeps it, and read by a store as
/// the screens meet it. Post i is `post(i)`.
class StoredLibrary {
public:
    using Change = std::function<QCoro::Task<void>(PostRepository&)>;

    StoredLibrary(int size, const std::function<Post(int)>& post)
    {
        const QString path = m_dir.filePath(QStringLiteral("posts.json"));
        Json doc = Json::array();
        for (int i = 0; i < size; ++i)
            doc.push_back(post(i).toJson());
        QFile file(path);
        m_written = file.open(QIODevice::WriteOnly) && file.write(encodeJsonBytes(doc)) >= 0;
        file.close();
        m_repository = std::make_shared<JsonPostRepository>(std::make_shared<JsonFile>(path, 20));
        m_store = std::make_unique<PostStore>(m_repository);
        m_stores.posts = m_store.get();
    }

    /// The file was written and the store has read it.
    bool loaded() const
    {
        return m_written && waitUntil([this] { return m_store->loaded(); });
    }

    PostStore& store() { return *m_store; }
    const PostScreenStores& stores() const { return m_stores; }

    /// Makes a change through the repository, as another part of the application would, and waits until the
    /// store has taken it and the events it sent have been handled.
    bool change(const Change& step)
    {
        const quint64 from = m_store->revision().value_or(0);
        waitForTask(step(*m_repository));
        if (!waitUntil([&] { return m_store->revision().value_or(0) != from; }))
            return false;
        drainEvents();
        return true;
    }

private:
    QTemporaryDir m_dir;
    bool m_written = false;
    std::shared_ptr<JsonPostRepository> m_repository;
    std::unique_ptr<PostStore> m_store;
    PostScreenStores m_stores;
};

} // namespace pelmora::testing
