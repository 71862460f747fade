#pragma once

#include "model/post.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pelmora {

// What decides whether a stored post and its media files may go: the terms retention and the media
// sweep are built on.

/// A post is settled: neither a draft nor publishing, and it has a target.
bool isPostSettled(const Post& post);
/// The network held the post and its moment has come.
bool isReleasedByPlatform(const PostTarget& target, DateTime now);
/// Published, handed off or released by the platform.
bool reachedNetwork(const PostTarget& target, DateTime now);
/// Settled, every target published, handed off, skipped or released, and at least one reached its network.
bool isPostComplete(const Post& post, DateTime now);
/// The posts the retention setting lets go now.
QList<PostPtr> expiredPosts(const QList<PostPtr>& posts, PublishedPostRetention retention, DateTime now);
/// The lower-case last segment of a stored path, "\\" read as "/".
QString mediaFileName(const QString& path);
/// The cover pictures a post's sound files and targets name, in order.
QStringList audioCoverPaths(const Post& post);
/// Whether `audioCoverPaths` names any, without making the list.
bool hasAudioCoverPath(const Post& post);
/// The file names of every text with a "." found anywhere in the values (map keys are not looked at).
QSet<QString> referencedFileNames(const QList<Json>& values);
/// The same names as `referencedFileNames({ post.toJson() })`, read from the post's stored form: a few
/// times quicker, which a library of many thousand posts read anew needs.
QSet<QString> referencedFileNamesOf(const Post& post);

} // namespace pelmora
