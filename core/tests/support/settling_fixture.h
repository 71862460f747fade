#pragma once

// The stored posts, journal entries and media files that tests of settling stopped runs, retention and
// the media sweep start from.

#include "model/connected_account.h"
#include "model/post.h"
#include "model/publish_result.h"
#include "publish/publish_journal.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QFile>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pelmora::testing {

/// The moment the settling tests run at.
inline const DateTime settleNow = DateTime::utc(2026, 12, 16, 9);

/// The Mastodon account "m1" the stored posts go to.
inline ConnectedAccount settlingAccount()
{
    ConnectedAccount account;
    account.id = QStringLiteral("m1");
    account.platformId = QStringLiteral("mastodon");
    account.displayName = QStringLiteral("Me");
    account.createdAt = DateTime::utc(2026, 1, 1);
    return account;
}

/// A target of the account; a published one has its result.
inline PostTarget settlingTarget(const char* accountId, TargetStatus status, std::optional<DateTime> lastAttemptAt = {})
{
    PostTarget t;
    t.accountId = QString::fromUtf8(accountId);
    t.status = status;
    t.lastAttemptAt = lastAttemptAt;
    if (status == TargetStatus::published)
        t.result = PublishResult::ok(settleNow, QStringLiteral("r"));
    return t;
}

/// A stored post ("Words" unless `text` says otherwise).
inline PostPtr settlingPost(const char* id, PostStatus status, QList<PostTarget> targets,
    DateTime updatedAt = settleNow, MediaList media = {}, QString text = {})
{
    Post post;
    post.id = QString::fromUtf8(id);
    post.text = text.isEmpty() ? QStringLiteral("Words") : text;
    post.createdAt = DateTime::utc(2026, 12, 1);
    post.updatedAt = updatedAt;
    post.status = status;
    post.targets = std::move(targets);
    post.media = std::move(media);
    return std::make_shared<const Post>(std::move(post));
}

/// A journal entry as another run wrote it.
inline Json journalEntryOf(
    const QString& owner, DateTime heartbeatAt, std::optional<QString> process = {}, QStringList unsaved = {})
{
    PublishJournalEntry e;
    e.owner = owner;
    e.startedAt = heartbeatAt;
    e.heartbeatAt = heartbeatAt;
    e.process = process;
    e.createdUnsaved = unsaved;
    return e.toJson();
}

/// Writes a media file of a few bytes last changed at `modified`; gives its path.
inline QString writeMediaFile(const QString& path, DateTime modified)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bytes");
    file.close();
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.setFileTime(modified.toQDateTime(), QFileDevice::FileModificationTime));
    return path;
}

} // namespace pelmora::testing
