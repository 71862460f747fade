#pragma once

// A data folder as a person's looks after long use, written straight to the files (a library of 20,000
// posts in well under a second): the posts of `realisticPost` one every ten minutes back from now, all
// kept by the setting that keeps published posts; one in twenty a draft, one in twenty scheduled for the
// coming weeks (the queue), one in twenty partly published with a failed target (it needs the person),
// the rest history.

#include "model/publish_result.h"
#include "realistic_post.h"
#include "util/clock.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <string>

namespace pelmora::bench {

/// The i-th of the seeded posts, `now` being the start of the seeding.
inline Post seededPost(int i, DateTime now)
{
    Post p = realisticPost(i);
    p.updatedAt = now - std::chrono::minutes(10 * i + 1);
    p.createdAt = p.updatedAt - std::chrono::minutes(2);
    if (i % 20 == 0) {
        p.status = PostStatus::draft;
        for (PostTarget& t : p.targets) {
            t.status = TargetStatus::pending;
            t.result.reset();
            t.attempts = 0;
            t.lastAttemptAt.reset();
        }
    } else if (i % 20 == 1) {
        p.status = PostStatus::scheduled;
        p.scheduledAt = now + std::chrono::hours(24 + i);
        for (PostTarget& t : p.targets) {
            t.status = TargetStatus::pending;
            t.result.reset();
            t.attempts = 0;
            t.lastAttemptAt.reset();
        }
    } else if (i % 20 == 2) {
        // Bluesky refused it; the other networks have it.
        p.status = PostStatus::partial;
        PostTarget& refused = p.targets[1];
        refused.status = TargetStatus::failed;
        PublishError error;
        error.kind = PublishErrorKind::platform;
        error.message = QStringLiteral("The post was refused: the text is too long.");
        refused.result = PublishResult::failure(error);
    }
    return p;
}

/// Writes "posts.json" with `posts` posts and "settings.json" keeping published posts into `folder`
/// (the application's data folder, made when missing); false when a file could not be written.
inline bool seedLibrary(const QString& folder, int posts)
{
    if (!QDir().mkpath(folder))
        return false;
    const DateTime now = systemClock();
    const std::string stored = writeStoredPosts(posts, [now](qsizetype i) { return seededPost(int(i), now); });
    QFile postsFile(QDir(folder).filePath(QStringLiteral("posts.json")));
    QFile settingsFile(QDir(folder).filePath(QStringLiteral("settings.json")));
    const QByteArray settings = QByteArrayLiteral("{\"publishedPostRetention\": \"retainIndefinitely\"}\n");
    return postsFile.open(QIODevice::WriteOnly)
        && postsFile.write(stored.data(), qint64(stored.size())) == qint64(stored.size())
        && settingsFile.open(QIODevice::WriteOnly) && settingsFile.write(settings) == settings.size();
}

} // namespace pelmora::bench
