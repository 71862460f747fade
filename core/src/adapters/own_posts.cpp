/*
 * Settles whether a publishing attempt that was cut off reached the network after all, by looking
 * for its posts among the account's latest ones. readOwnPosts pages back until the listing ends,
 * passes the start of the window or uses up its pages. lookForOwnThread searches the result
 * through findOwnThread and tells found, absent and undecidable apart. foundOwnPost turns found
 * ids into a publish result, while a reading that fails or stops too early can end in an error
 * with outcomeUnknown set.
 */
#include "adapters/own_posts.h"

#include "adapters/failure_funnel.h"
#include "http/http_errors.h"
#include "util/exceptions.h"

#include <QDateTime>
#include <QLocale>

namespace pelmora {

OwnPostWindow OwnPostWindow::around(const CreateAttempt& attempt)
{
    return OwnPostWindow { attempt.at - before, attempt.until.value_or(attempt.at) + after };
}

// Trims the ends and makes one space of an inner run of whitespace: " a\n\nb " becomes "a b".
// matches() compares texts as they stand, so both sides must already have the same form.
QString comparableText(const QString& text)
{
    return text.simplified();
}

namespace {

bool matches(const OwnPost& post, const OwnPostPart& part)
{
    return post.text == part.text && post.mediaCount == part.mediaCount;
}

} // namespace

// Tries the posts in the window that fit parts[first] as starts, follows the replies from there
// and keeps the longest chain. `latest` must run newest first. The chain may stop short of the
// last part; it is empty when `first` is out of range or nothing fits.
QList<OwnPost> findOwnThread(const QList<OwnPost>& latest, const QList<OwnPostPart>& parts, int first,
    const std::optional<QString>& replyTo, const OwnPostWindow& window)
{
    QList<OwnPost> best;
    if (first < 0 || first >= parts.size())
        return best;
    for (const OwnPost& start : latest) {
        if (!window.contains(start.createdAt) || !matches(start, parts[first]))
            continue;
        // Two empty optionals are equal, so without `replyTo` only a post that replies to nothing
        // can start a chain.
        if (start.replyTo != replyTo)
            continue;
        QList<OwnPost> chain { start };
        for (qsizetype k = first + 1; k < parts.size(); ++k) {
            const OwnPost* next = nullptr;
            for (const OwnPost& candidate : latest)
                if (candidate.replyTo == chain.last().id && window.contains(candidate.createdAt)
                    && matches(candidate, parts[k])) {
                    next = &candidate;
                    break;
                }
            if (!next)
                break;
            chain.append(*next);
        }
        // Newest first: of two copies the older one is the first that went out.
        if (chain.size() >= best.size())
            best = chain;
    }
    // Length outranks age: a newer copy with 2 of 3 parts is kept over an older copy with 1.
    return best;
}

bool reachesBack(const QList<OwnPost>& latest, const OwnPostWindow& window, bool complete)
{
    if (complete)
        return true;
    // Strictly older is required: a post exactly at window.from could be followed by an unread one
    // of the same time.
    for (const OwnPost& post : latest)
        if (post.createdAt < window.from)
            return true;
    return false;
}

// `ids` must not be empty. It is counted against `parts`: 3 of 3 is a success, 2 of 3 a resumable
// partial failure that carries both ids.
PublishResult foundOwnPost(const QStringList& ids, const std::optional<QString>& url, int parts, const DateTime& now)
{
    if (ids.size() >= parts) {
        PublishResult::OkDetails details;
        details.remoteUrl = url;
        if (parts >= 2)
            details.threadRemoteIds = ids;
        return PublishResult::ok(now, ids.first(), details);
    }
    const PublishError error
        = PublishError::of(PublishErrorKind::network, QStringLiteral("The attempt that was cut off did not post it"))
              .asResumableThread(ids, parts);
    PublishResult::PartialDetails details;
    details.threadRemoteIds = ids;
    details.resumable = true;
    return PublishResult::partialFailure(error, ids.first(), url, details);
}

// The failure class picks the wording; refused and decided failures are rethrown to reach the
// exception's type, which gives for example "HTTP 503".
QString ownPostsFailureReason(const std::exception_ptr& error)
{
    switch (classifyFailure(error)) {
    case FailureClass::refused:
    case FailureClass::decided:
        try {
            std::rethrow_exception(error);
        } catch (const HttpFailure& e) {
            return QStringLiteral("HTTP ") + QString::number(e.response().statusCode);
        } catch (const AdapterException& e) {
            return e.error().clause();
        }
        break;
    case FailureClass::timedOut:
    case FailureClass::transport:
        return transportMessage(error);
    case FailureClass::cancelled:
    case FailureClass::malformed:
    case FailureClass::bug:
        break;
    }
    return exceptionMessage(error);
}

PublishError unreadableOwnPosts(const QString& network, const std::exception_ptr& error)
{
    // A cancellation leaves as itself, so it is not reported as an unreadable listing.
    if (classifyFailure(error) == FailureClass::cancelled)
        std::rethrow_exception(error);
    return unreadableOwnPosts(network, ownPostsFailureReason(error), exceptionMessage(error));
}

PublishError unreadableOwnPosts(const QString& network, const QString& reason, std::optional<QString> raw)
{
    PublishError error = PublishError::of(PublishErrorKind::network,
        QStringLiteral("PELMORA could not read your latest posts on ") + network
            + QStringLiteral(" to check whether this is already there (") + reason + QStringLiteral(")."));
    error.raw = std::move(raw);
    error.outcomeUnknown = true;
    return error;
}

PublishError ownPostsTooRecent(const QString& network, int count, const DateTime& from)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(from.millisecondsSinceEpoch());
    const QString time = QLocale::c().toString(local, QStringLiteral("d MMM yyyy, HH:mm"));
    PublishError error = PublishError::of(PublishErrorKind::network,
        QStringLiteral("PELMORA looked at your latest ") + QString::number(count) + QStringLiteral(" posts on ")
            + network + QStringLiteral(" and they do not reach back to ") + time
            + QStringLiteral("; check whether this is already there."));
    error.outcomeUnknown = true;
    return error;
}

QCoro::Task<OwnPostListing> readOwnPosts(QString network, int pageSize, int pages, OwnPostWindow window,
    OwnPostPage page, std::function<std::optional<QString>(const Json&)> idOf,
    std::function<std::optional<OwnPost>(const Json&)> postOf)
{
    OwnPostListing listing;
    std::exception_ptr failure;
    try {
        std::optional<QString> before;
        for (int n = 0; n < pages; ++n) {
            const Json items = co_await page(n, before);
            int taken = 0;
            std::optional<QString> oldest;
            for (const Json& item : items) {
                if (taken == pageSize)
                    break;
                ++taken;
                // Items that postOf turns down still move the cursor, so a page without a usable
                // post does not stop the reading.
                if (const auto id = idOf(item))
                    oldest = id;
                if (auto post = postOf(item))
                    listing.posts.append(*post);
            }
            listing.read += taken;
            // A short page marks the end of the listing. With a pageSize of 20 and 40 posts, two
            // full pages leave `complete` false; it takes a third, empty page to set it.
            if (taken < pageSize) {
                listing.complete = true;
                break;
            }
            // A server that answers the same page again would be read without end.
            if (reachesBack(listing.posts, window, false) || !oldest || oldest == before)
                break;
            before = oldest;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure on a later page also discards the posts of the earlier ones: the caller gets an
    // exception, not half a listing.
    if (failure) {
        // A decided error already says what went wrong with the listing.
        if (classifyFailure(failure) == FailureClass::decided)
            std::rethrow_exception(failure);
        throw AdapterException(unreadableOwnPosts(network, failure));
    }
    co_return listing;
}

// nullopt means that the listing covers the window and holds no match; the exception means that it
// does not reach back far enough to tell. A match is returned before that check, so it counts even
// in a listing that stops inside the window.
std::optional<QList<OwnPost>> lookForOwnThread(const OwnPostListing& listing, const QList<OwnPostPart>& parts,
    int first, const std::optional<QString>& replyTo, const OwnPostWindow& window, const QString& network)
{
    const QList<OwnPost> found = findOwnThread(listing.posts, parts, first, replyTo, window);
    if (!found.isEmpty())
        return found;
    if (reachesBack(listing.posts, window, listing.complete))
        return std::nullopt;
    throw AdapterException(ownPostsTooRecent(network, listing.read, window.from));
}

} // namespace pelmora
