/*
 * Decides whether an account may put up to 20 media in one post or must keep to classic posts,
 * going by one stored record of how X last answered. The publishing side asks refusesLargePost
 * about a failed create and saves the outcome through toConfig; fromConfig reads it back for
 * usesLarge and daysUntilRetry. Both of these share one test of the record's age, so the countdown
 * runs exactly while a refusal holds the account back.
 */
#include "adapters/x/x_media_capacity.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "model/platform_tier.h"
#include "text/media_packing.h"

#include <QRegularExpression>

#include <algorithm>

namespace pelmora {

namespace {

/// A record dated up to a day ahead still counts, for clocks that disagree.
bool recent(const XLargeMediaRecord& record, const DateTime& now)
{
    // Positive for a past record. One 8 days old (691,200 s) is beyond the 604,800 s window, and
    // one dated 2 days ahead falls below the lower bound; neither counts.
    const std::int64_t micros = (now.toUtc() - record.at).count();
    return micros > -86'400'000'000LL && micros < XMediaCapacity::refusalSeconds * 1'000'000;
}

MediaRules classic()
{
    MediaRules m;
    m.maxImages = 4;
    m.maxVideos = 1;
    m.acceptsGif = true;
    m.mixesImagesAndVideos = false;
    m.imageMaxBytes = 15'728'640;
    m.videoMaxBytes = 8'589'934'592;
    m.videoMaxSeconds = 1200;
    m.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
        QStringLiteral("image/webp") };
    m.videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") };
    m.supportsAltText = true;
    m.mediaInLaterParts = true;
    m.maxAudios = 0;
    m.audioAsVideo = true;
    m.notes = QStringLiteral(
        "Up to 20 photos and videos in one post, mixed and in your order. If X refuses that for an account, PELMORA "
        "sends the post as a thread of 4 photos or 1 video per post and tries 20 again after 7 days. Hand-off: 4 "
        "photos or 1 video. Photos up to 5 MB, an animated GIF (15 MB) goes alone, videos MP4/MOV up to 20 minutes "
        "and 8 GB (longer with Premium). Alt text up to 1000 characters.");
    return m;
}

} // namespace

std::optional<XLargeMediaRecord> XLargeMediaRecord::fromConfig(const ConnectedAccount& account)
{
    // One missing or malformed field drops the whole record, and usesLarge then treats the account
    // as never refused.
    const Json* stored = answer::member(account.config, "largeMediaPosts");
    if (!stored || !stored->is_object())
        return std::nullopt;
    const auto at = answer::text(*stored, "at");
    const auto result = answer::text(*stored, "result");
    const auto when = at ? DateTime::tryParse(*at) : std::nullopt;
    if (!when || !result || (*result != u"accepted" && *result != u"refused"))
        return std::nullopt;
    return XLargeMediaRecord { *result == u"accepted", when->toUtc() };
}

Json XLargeMediaRecord::toConfig() const
{
    // The two words must stay the ones fromConfig accepts, or a saved record would read back as
    // none.
    return { { "result", accepted ? "accepted" : "refused" }, { "at", toStd(at.toUtc().toIso8601()) } };
}

namespace XMediaCapacity {

const MediaRules& classicMedia()
{
    static const MediaRules rules = classic();
    return rules;
}

const MediaRules& largeMedia()
{
    static const MediaRules rules = [] {
        MediaRules m = classic();
        m.maxImages = largeItems;
        m.maxVideos = largeItems;
        // The total is capped as well as each kind: 12 photos with 8 videos just fit, 12 with 9 do
        // not.
        m.maxItems = largeItems;
        m.mixesImagesAndVideos = true;
        return m;
    }();
    return rules;
}

bool usesLarge(const ConnectedAccount& account, const DateTime& now)
{
    if (account.tier != PlatformTier::byokApi)
        return false;
    const auto record = XLargeMediaRecord::fromConfig(account);
    // An untried account gets the benefit of the doubt, and an acceptance has no expiry; only a
    // refusal is checked for age.
    if (!record || record->accepted)
        return true;
    return !recent(*record, now);
}

std::optional<int> daysUntilRetry(const ConnectedAccount& account, const DateTime& now)
{
    if (account.tier != PlatformTier::byokApi)
        return std::nullopt;
    const auto record = XLargeMediaRecord::fromConfig(account);
    if (!record || record->accepted || !recent(*record, now))
        return std::nullopt;
    const std::int64_t left
        = record->at.microsecondsSinceEpoch() + refusalSeconds * 1'000'000 - now.microsecondsSinceEpoch();
    const std::int64_t minutes = left / 60'000'000;
    // Rounds up to whole days: 2,160 minutes left (a day and a half) give 3599 / 1440 = 2. The
    // clamp lifts the last minute from 0 to 1 and holds a record dated slightly ahead at 7.
    const std::int64_t days = (minutes + 1439) / 1440;
    return static_cast<int>(std::clamp<std::int64_t>(days, 1, 7));
}

bool fitsClassicPost(const MediaList& media)
{
    return packMediaIntoPosts(media, classicMedia()).size() <= 1;
}

bool refusesLargePost(const HttpFailure& failure)
{
    // A 403 names the media or nothing; the others may also name the text or the count.
    static const ErrorTable refusals = {
        { .statuses = { 403 }, .message = QStringLiteral("media only") },
        { .statuses = { 400, 413, 422 }, .message = QStringLiteral("media or count") },
    };
    // Matched on the status alone; the row's message serves as a tag for the checks below.
    const ErrorRow* row = refusals.match(std::nullopt, failure.response().statusCode);
    if (!row)
        return false;
    const QString body = failure.response().body().toLower();
    // Comes before the media test, so that a duplicate-post answer that also mentions media is not
    // taken for a media refusal.
    if (body.contains(u"duplicate"))
        return false;
    static const QRegularExpression media(QStringLiteral("media|attachment"));
    if (media.match(body).hasMatch())
        return true;
    if (row->message == u"media only")
        return false;
    // Must run before the count words: "invalid text length" holds "invalid" too, yet splitting
    // the media would not cure it.
    static const QRegularExpression text(
        QStringLiteral("\\btext\\b|too long|length|characters|shorter|reply|poll|quote"));
    if (text.match(body).hasMatch())
        return false;
    static const QRegularExpression count(QStringLiteral("invalid|too many|at most|maxitems|max items"));
    return count.match(body).hasMatch();
}

} // namespace XMediaCapacity

} // namespace pelmora
