#pragma once

#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace pelmora {

/// When a post that an attempt made may carry its creation time: a little before the attempt began (the
/// device's and the server's clocks differ) and well after it (uploads and a slow server come first).
struct OwnPostWindow {
    static constexpr std::chrono::minutes before { 5 };
    static constexpr std::chrono::minutes after { 30 };

    DateTime from;
    DateTime to;

    static OwnPostWindow around(const CreateAttempt& attempt);
    bool contains(const DateTime& at) const { return at >= from && at <= to; }
};

/// One of the account's own latest posts as a network lists it, reduced to what is compared.
struct OwnPost {
    QString id;
    /// The post it answers, when it is a reply.
    std::optional<QString> replyTo;
    DateTime createdAt;
    /// The text as `comparableText` gives it.
    QString text;
    int mediaCount = 0;
    std::optional<QString> url;
};

/// What one part of a post looks like on the network.
struct OwnPostPart {
    /// The text as `comparableText` gives it.
    QString text;
    int mediaCount = 0;
};

/// What reading the account's latest posts gave.
struct OwnPostListing {
    /// Newest first.
    QList<OwnPost> posts;
    /// How many items the pages held.
    int read = 0;
    /// The network listed every post the account has (a page came back short).
    bool complete = false;
};

/// One page of the account's latest posts, newest first: the page's number (0 first) and the id of the
/// oldest item read so far (none for the first page). Answers the page's items as a JSON array; throws
/// AdapterException when the answer is no list.
using OwnPostPage = std::function<QCoro::Task<Json>(int page, std::optional<QString> before)>;

/// Reads at most `pages` pages of `pageSize` items, until they reach back before the window, a page comes
/// back short or the network answers the same page again. `idOf` and `postOf` read one item (`postOf`
/// answers none for an item that is no post to compare). A cancellation and an AdapterException pass on;
/// any other failure becomes `unreadableOwnPosts` of `network`.
QCoro::Task<OwnPostListing> readOwnPosts(QString network, int pageSize, int pages, OwnPostWindow window,
    OwnPostPage page, std::function<std::optional<QString>(const Json&)> idOf,
    std::function<std::optional<OwnPost>(const Json&)> postOf);

/// The parts of a post found in the listing (`findOwnThread`): the posts found, or none when the listing
/// shows the post is not there. Throws `ownPostsTooRecent` when the listing cannot tell.
std::optional<QList<OwnPost>> lookForOwnThread(const OwnPostListing& listing, const QList<OwnPostPart>& parts,
    int first, const std::optional<QString>& replyTo, const OwnPostWindow& window, const QString& network);

/// Text for comparing: line breaks and runs of white space become one blank, the ends are trimmed.
QString comparableText(const QString& text);

/// Looks among the account's latest posts (newest first) for the parts of a post from `first` on: the part
/// `first` inside the window and answering `replyTo` (none: answering nothing), every further part answering
/// the one before. Gives the posts found, in order; the longest chain when several posts match the first part, the
/// oldest of equally long ones.
QList<OwnPost> findOwnThread(const QList<OwnPost>& latest, const QList<OwnPostPart>& parts, int first,
    const std::optional<QString>& replyTo, const OwnPostWindow& window);

/// The posts read reach back before the window: a post the attempt made would be among them. `complete`:
/// the network listed every post the account has (fewer than asked for).
bool reachesBack(const QList<OwnPost>& latest, const OwnPostWindow& window, bool complete);

/// What a lookup answers when it found `ids` (the parts live before the attempt first) of a post of `parts`
/// parts: published in full, or a failure that a retry resumes from the parts found.
PublishResult foundOwnPost(const QStringList& ids, const std::optional<QString>& url, int parts, const DateTime& now);

/// Why a listing could not be read, for `unreadableOwnPosts`: "HTTP <status>", the transport's sentence, or
/// the failure's own words.
QString ownPostsFailureReason(const std::exception_ptr& error);

/// The error of a lookup that could not read the posts: "PELMORA could not read your latest posts on
/// <network> to check whether this is already there (<reason>)."
PublishError unreadableOwnPosts(const QString& network, const QString& reason, std::optional<QString> raw = {});
/// The same for a lookup that failed with `error`, its reason as `ownPostsFailureReason` gives it; a
/// cancellation is thrown on unchanged.
PublishError unreadableOwnPosts(const QString& network, const std::exception_ptr& error);
/// The error of a lookup whose posts do not reach back to the window: "PELMORA looked at your latest <n>
/// posts on <network> and they do not reach back to <time>; check whether this is already there."
PublishError ownPostsTooRecent(const QString& network, int count, const DateTime& from);

} // namespace pelmora
