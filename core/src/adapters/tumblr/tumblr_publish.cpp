// The publishing side of the Tumblr adapter: the checks Tumblr adds to the shared rules, the one create (the
// post's NPF content with its files in the same multipart request, inside the context's journalled create),
// holding a scheduled post in the blog's queue with a publish time, and taking it back.

#include "adapters/tumblr/tumblr_adapter.h"

#include "adapters/audio_links.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "adapters/upload_body.h"
#include "article/article_npf.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;
using namespace std::chrono_literals;

// The limit is 10 × 1024 × 1024 bytes, and the check uses a strict comparison, so a GIF of exactly
// 10,485,760 bytes still passes.
constexpr std::int64_t gifLimit = 10'485'760;
constexpr int altTextLimit = 4096;
constexpr int blockLimit = 1000;

// Failures built here are returned and not thrown, so the message skips the catch block in
// publish() and reaches the caller without being reworded by describeFailure.
PublishResult refusedAtOnce(K kind, const QString& message)
{
    return PublishResult::failure(PublishError::of(kind, message));
}

// A value that is not a string is shown as its JSON text, so the number 5 gives: Unknown Tumblr
// post state "5". Both tumblrChecks and publishPost use this wording, so the user reads the same
// message from either.
QString unknownState(const Json& value)
{
    const QString text = value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
    return QStringLiteral("Unknown Tumblr post state \"") + text
        + QStringLiteral("\"; use published, queue, draft or private");
}

/// The option "state" when it is set.
const Json* stateOption(const PostVariant& variant)
{
    // The result points into variant.extra, so it is usable only while the variant lives and its
    // extra is left unchanged.
    if (!variant.extra.is_object())
        return nullptr;
    const auto it = variant.extra.find("state");
    // An explicit JSON null counts as not set, the same as a missing key, so neither is reported
    // as an unknown state.
    return it == variant.extra.end() || it->is_null() ? nullptr : &*it;
}

/// The blog the calls name: its UUID, else its name.
QString blogOf(const ConnectedAccount& account)
{
    const QString uuid = account.configString(QStringLiteral("blogUuid"));
    return uuid.isEmpty() ? account.configString(QStringLiteral("blogName")) : uuid;
}

// Counts code points and not UTF-16 units: an emoji outside the basic plane counts as 1 here but
// as 2 in QString::size().
qsizetype codePoints(const QString& text)
{
    return codePointCount(text);
}

/// A queued post Tumblr no longer has: it may have gone out already when its time is near.
const ErrorTable& gone()
{
    // Only a 404 matches. cancelScheduled treats that status as "the post is not there" and
    // handles other refusals as real failures.
    static const ErrorTable table = { { .statuses = { 404 }, .kind = K::platform } };
    return table;
}

} // namespace

// ---- reading the post ----

std::optional<QString> TumblrAdapter::stateValue(const Json& value)
{
    // Accepts spellings loosely but returns only the four names used in this adapter: " Queued "
    // becomes "queue" and "publish" becomes "published". An empty result means the value is
    // unusable, which callers must tell apart from an option that is not set.
    if (!value.is_string())
        return std::nullopt;
    const QString state = toQString(value.get<std::string>()).trimmed().toLower();
    if (state == u"queued")
        return QStringLiteral("queue");
    if (state == u"publish")
        return QStringLiteral("published");
    if (state == u"published" || state == u"queue" || state == u"draft" || state == u"private")
        return state;
    return std::nullopt;
}

// The first source that gives an answer wins: the "state" option, then private visibility, then an
// article's draft status, then "published". With the option "queued" on a private post the result
// is "queue". An unreadable option falls through to the later sources, which is why publishPost
// refuses such a value before it asks for the state.
QString TumblrAdapter::effectiveState(const PostVariant& variant)
{
    if (const Json* option = stateOption(variant))
        if (auto state = stateValue(*option))
            return *state;
    if (variant.visibility == Visibility::private_)
        return QStringLiteral("private");
    if (variant.article && variant.article->status == ArticleStatus::draft)
        return QStringLiteral("draft");
    return QStringLiteral("published");
}

// Returns the publish time and the state as a pair that belongs together: a time comes only with
// "queue". A "published" post due in an hour turns into "queue" plus that time. A draft or private
// post drops the time and keeps its state, and a "queue" post without a future time stays in the
// queue with no time of its own.
std::pair<std::optional<DateTime>, QString> TumblrAdapter::schedule(const PostVariant& variant, const DateTime& now)
{
    const QString state = effectiveState(variant);
    // The comparison is strict, so a time equal to now counts as due and the post is not held.
    if (variant.scheduledAt && *variant.scheduledAt > now && (state == u"published" || state == u"queue"))
        return { variant.scheduledAt, QStringLiteral("queue") };
    return { std::nullopt, state };
}

// A MIME type missing from the table gives an empty string, so a generated file name then has no
// ending.
QString TumblrAdapter::extension(const QString& mimeType)
{
    static const QMap<QString, QString> endings { { QStringLiteral("image/jpeg"), QStringLiteral(".jpg") },
        { QStringLiteral("image/png"), QStringLiteral(".png") },
        { QStringLiteral("image/gif"), QStringLiteral(".gif") },
        { QStringLiteral("image/webp"), QStringLiteral(".webp") },
        { QStringLiteral("video/mp4"), QStringLiteral(".mp4") },
        { QStringLiteral("video/quicktime"), QStringLiteral(".mov") } };
    return endings.value(mimeType);
}

// Builds the JSON for the create request. Content and state are written every time; the other keys
// are left out when there is nothing to say, so no empty or null values are sent for them.
Json TumblrAdapter::postBody(const PostVariant& variant, const QList<Json>& content, const std::optional<Json>& layout,
    const std::optional<DateTime>& publishOn, const QString& state)
{
    Json post = Json::object();
    Json blocks = Json::array();
    for (const Json& block : content)
        blocks.push_back(block);
    post["content"] = blocks;
    if (layout)
        post["layout"] = *layout;
    post["state"] = toStd(state);
    if (publishOn)
        post["publish_on"] = publishOn->toTimestampUtf8();
    if (const auto tags = TumblrApi::tagsField(variant.tags))
        post["tags"] = toStd(*tags);
    // The source found by TumblrContent wins. The article's canonical URL is only a fallback, and
    // a blank one counts as absent.
    std::optional<QString> source = TumblrContent::sourceUrl(variant);
    if (!source && variant.article) {
        const QString canonical = variant.article->canonicalUrl.value_or(QString()).trimmed();
        if (!canonical.isEmpty())
            source = canonical;
    }
    if (source)
        post["source_url"] = toStd(*source);
    if (variant.article) {
        const QString slug = variant.article->slug.value_or(QString()).trimmed();
        if (!slug.isEmpty())
            post["slug"] = toStd(slug);
    }
    return post;
}

// ---- checks ----

namespace {

/// The schedule Tumblr can hold: a queued post, with time for its media to be processed.
void checkSchedule(const PostVariant& variant, const DateTime& now, ValidationIssues& issues)
{
    // A time that has passed, or is exactly now, needs no check because schedule() will not hold
    // such a post.
    if (!variant.scheduledAt || !(*variant.scheduledAt > now))
        return;
    const QString state = TumblrAdapter::effectiveState(variant);
    // schedule() would silently drop the time for these two states and create the post at once, so
    // the conflict has to be reported here as an error. The return keeps a second message about
    // the lead time from being added.
    if (state == u"draft" || state == u"private") {
        issues.append(issueOf(IssueSeverity::error, "schedule.state",
            QStringLiteral("Tumblr can only hold queued posts, not ")
                + (state == u"draft" ? QStringLiteral("drafts") : QStringLiteral("private posts"))
                + QStringLiteral("; PELMORA keeps this schedule itself"),
            "scheduledAt"));
        return;
    }
    // The needed lead depends on the total size of the media. A negative size counts as zero, so
    // it cannot shrink the sum of the other files.
    std::int64_t bytes = 0;
    for (const MediaAttachment& m : variant.media)
        bytes += std::max<std::int64_t>(0, m.sizeBytes);
    const std::chrono::seconds lead = TumblrApi::scheduleLead(bytes);
    // A time exactly at now plus the lead passes; one second earlier is an error.
    if (*variant.scheduledAt < now + lead)
        issues.append(issueOf(IssueSeverity::error, "schedule.too_soon",
            QStringLiteral("Tumblr needs the post at least ")
                + QString::number(std::chrono::duration_cast<std::chrono::minutes>(lead).count())
                + QStringLiteral(" minutes before its publishing time; PELMORA keeps this schedule itself"),
            "scheduledAt"));
}

} // namespace

// Gathers everything wrong with the post in one pass and appends it to issues, without stopping at
// the first problem. It sends nothing and changes nothing in the variant. Some rules depend on the
// account's tier: the blog and schedule checks run only for byokApi, the file hint only for
// handoff.
void tumblrChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    // The content label note names the blog domain of the hosts in use.
    const auto* adapter = dynamic_cast<const TumblrAdapter*>(scene.adapter);
    // The cast gives null when the scene has no adapter or one of another type, and the default
    // hosts then supply the blog domain.
    const TumblrHosts hosts = adapter ? adapter->hosts().hosts : TumblrHosts {};
    const bool api = account.tier == PlatformTier::byokApi;
    if (api && account.configString(QStringLiteral("blogName")).isEmpty())
        issues.append(issueOf(IssueSeverity::error, "account.no_blog",
            QStringLiteral("This Tumblr account has no blog selected; reconnect it"), "account"));
    for (const MediaAttachment& m : variant.media) {
        // Each attachment yields at most one issue here: a GIF that is too large is not also
        // checked for its alt text.
        if (m.mimeType == u"image/gif" && m.sizeBytes > gifLimit)
            issues.append(issueOf(IssueSeverity::error, "media.gif_too_large",
                m.fileName.value_or(m.id) + QStringLiteral(" is larger than Tumblr's 10 MB limit for GIFs"), "media"));
        else if (codePoints(m.altText.value_or(QString())) > altTextLimit)
            issues.append(issueOf(IssueSeverity::error, "media.alt_too_long",
                QStringLiteral("Alt text is longer than Tumblr's 4,096 characters"), "media"));
    }
    const QString body = TumblrContent::bodyText(variant);
    // The total is text blocks, plus one for a title that is not blank, plus one per attachment,
    // plus one more in every case. With 990 text blocks, a title and 8 files it is 990 + 1 + 8 + 1
    // = 1000, which passes; a ninth file makes 1001 and is refused.
    const int blocks = TumblrApi::countTextBlocks(body)
        + (variant.title.value_or(QString()).trimmed().isEmpty() ? 0 : 1) + static_cast<int>(variant.media.size()) + 1;
    if (blocks > blockLimit)
        issues.append(issueOf(IssueSeverity::error, "text.too_many_blocks",
            QStringLiteral("Tumblr posts can have at most 1,000 paragraphs and media items"), "text"));
    if (TumblrApi::countLinks(body) > 100)
        issues.append(issueOf(IssueSeverity::warning, "text.too_many_links",
            QStringLiteral("Tumblr links at most 100 URLs per post; the rest stay plain text"), "text"));
    if (std::any_of(variant.tags.cbegin(), variant.tags.cend(), [](const QString& t) { return t.contains(u','); }))
        issues.append(issueOf(IssueSeverity::warning, "tags.comma",
            QStringLiteral("Tumblr tags cannot contain commas; they will be replaced by spaces"), "tags"));

    const auto type = TumblrContent::postType(variant);
    // When extra is not an object the iterator equals end(), so the option counts as missing and
    // the block below is skipped.
    const auto typeOption = variant.extra.is_object() ? variant.extra.find("tumblrPostType") : variant.extra.end();
    if (typeOption != variant.extra.end() && !type) {
        const Json& value = *typeOption;
        const QString text = value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
        // Null and blank values mean "automatic" and stay silent; only a value that holds
        // something and matches no known type is an error.
        if (!value.is_null() && !text.trimmed().isEmpty())
            issues.append(issueOf(IssueSeverity::error, "tumblr.post_type",
                QStringLiteral("Unknown Tumblr post type \"") + text
                    + QStringLiteral("\"; choose quote, chat or audio (or leave it automatic)"),
                "extra"));
    }
    // With no post type the optional is empty and compares unequal to each name, so this check and
    // the two after it do not apply to automatic posts.
    if (type == u"quote" && body.trimmed().isEmpty())
        issues.append(issueOf(IssueSeverity::error, "tumblr.quote_empty",
            QStringLiteral("A Tumblr quote post needs the quote as its text"), "text"));
    if (type == u"chat" && body.trimmed().isEmpty())
        issues.append(issueOf(IssueSeverity::error, "tumblr.chat_empty",
            QStringLiteral("A Tumblr chat post needs its lines as the text (\"Alex: hi\", one per line)"), "text"));
    if (type == u"audio" && !TumblrContent::audioUrl(variant))
        issues.append(issueOf(IssueSeverity::error, "tumblr.audio_url",
            QStringLiteral("A Tumblr audio post needs a link to the track (SoundCloud, Spotify, Bandcamp...) in the "
                           "Link field or the text"),
            "link"));
    if (const Json* state = stateOption(variant); state && !TumblrAdapter::stateValue(*state))
        issues.append(issueOf(IssueSeverity::error, "tumblr.state", unknownState(*state), "extra"));
    // Only API accounts have their schedule held in the blog's queue, so the lead time does not
    // matter for hand-off.
    if (api)
        checkSchedule(variant, scene.now, issues);
    if (variant.visibility == Visibility::unlisted || variant.visibility == Visibility::followers)
        issues.append(issueOf(IssueSeverity::warning, "visibility.public",
            QStringLiteral("Tumblr has no unlisted or followers-only posts; this will be public (choose private to "
                           "hide it)"),
            "visibility"));
    if (variant.sensitive)
        issues.append(issueOf(IssueSeverity::info, "tumblr.community_label",
            QStringLiteral("Tumblr content labels cannot be set through the API; add them on ") + hosts.blogDomain
                + QStringLiteral(" after posting"),
            "sensitive"));
    if (account.tier == PlatformTier::handoff && !variant.media.isEmpty())
        issues.append(issueOf(IssueSeverity::info, "handoff.media",
            handoffWording(QStringLiteral("Tumblr's website cannot receive files from PELMORA: phones use the share "
                                          "sheet, on a computer you drag the files into the post (with a media host "
                                          "set up in Settings, photos are filled in for you)"),
                QStringLiteral("Tumblr's website cannot receive files from PELMORA: you drag the files into the post "
                               "(with a media host set up in Settings, photos are filled in for you)")),
            "media"));
}

// ---- publishing ----

QCoro::Task<PublishResult> TumblrAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // The exception is kept in a pointer so that it can be worded after the handler has ended.
    // Failures that publishPost returns as a result do not come this way and keep their own text.
    std::exception_ptr failure;
    try {
        const AudioLinkOptions cards { .linkCard = true };
        const QString network = QStringLiteral("Tumblr");
        auto linking = withAudioLinks(std::move(variant), context, false, network, cards);
        // This step must finish first: publishPost works on the variant it returns, and the
        // original has been moved from by then.
        PostVariant sent = co_await std::move(linking);
        auto posting = publishPost(std::move(sent), std::move(account), std::move(secrets), context);
        co_return co_await std::move(posting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellations and bugs pass on to the engine; everything else is worded as Tumblr's failure.
    co_return PublishResult::failure(
        describeFailure(failure, tumblrErrors(), FailureScene { .network = QStringLiteral("Tumblr") }, m_clock()));
}

// Runs in a fixed order: refuse what cannot work, read the files, build the content, fix the
// timing, send the one create, then read the answer. The refusals come first so that a bad account
// or state fails before any file is read or anything is sent.
QCoro::Task<PublishResult> TumblrAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return PublishResult::failure(PublishError::of(
            K::unsupported, QStringLiteral("Hand-off Tumblr accounts are posted through the composer or share sheet")));
    TumblrAuth auth = TumblrApi::authFor(account, secrets, m_clock);
    const QString blog = blogOf(account);
    if (blog.isEmpty())
        co_return refusedAtOnce(K::configuration, QStringLiteral("No Tumblr blog selected; reconnect Tumblr"));
    // Repeats the rule from tumblrChecks for a variant that arrives unchecked. Without it
    // effectiveState would skip the bad value and could publish a post meant to stay hidden.
    if (const Json* state = stateOption(variant); state && !stateValue(*state))
        co_return refusedAtOnce(K::validation, unknownState(*state));

    // Every file travels in the one create request, each read once.
    MediaList files;
    // An article's audio is left out of the multipart files, because hostArticleAudio supplies it
    // further down. The count n is taken after this filter, so the "1 of n" progress text matches
    // the files really prepared.
    for (const MediaAttachment& m : variant.media)
        if (!(variant.article && m.isAudio()))
            files.append(m);
    const int n = static_cast<int>(files.size());
    QList<TumblrUpload> uploads;
    QList<Json> mediaBlocks;
    ArticleAssets assets;
    for (int i = 0; i < n; ++i) {
        const MediaAttachment& m = files[i];
        context.progress(QStringLiteral("Preparing ")
            + (m.isVideo() ? QStringLiteral("video") : QStringLiteral("image")) + u' ' + QString::number(i + 1)
            + QStringLiteral(" of ") + QString::number(n));
        // The same identifier goes into the upload, the media block and the article asset. It is
        // the link between a block in the JSON and its file part in the request, so the three must
        // stay equal. Identifiers start at 0 while the progress text starts at 1: "image 1 of 2"
        // is media0.
        const QString identifier = QStringLiteral("media") + QString::number(i);
        UploadBody body = co_await context.uploadBody(m);
        // A missing or empty file name is replaced by one made from the identifier, so a nameless
        // PNG in first place is sent as "media0.png".
        const QString name
            = m.fileName.value_or(QString()).isEmpty() ? identifier + extension(m.mimeType) : *m.fileName;
        uploads.append(TumblrUpload { identifier, std::move(body), name, m.mimeType });
        mediaBlocks.append(m.isVideo() ? TumblrApi::videoBlock(m, identifier) : TumblrApi::imageBlock(m, identifier));
        assets.assets.append(ArticleAsset { .attachment = m, .url = QString(), .remoteId = Json(toStd(identifier)) });
    }

    QList<Json> content;
    std::optional<Json> layout;
    // Articles and plain posts take separate routes. An article is rendered from assets, which
    // holds the same files by identifier, and may bring a layout; a plain post uses mediaBlocks
    // and has no layout. The hosted sounds must be in assets before renderNpf runs, since it takes
    // its media from there.
    if (variant.article) {
        const QString network = QStringLiteral("Tumblr");
        auto hosting = hostArticleAudio(variant, context, network);
        const QList<ArticleAsset> sounds = co_await std::move(hosting);
        assets.assets.append(sounds);
        const auto rendered = renderNpf(*variant.article, assets, QStringLiteral("Tumblr"), variant.title);
        if (const auto it = rendered.body.find("content"); it != rendered.body.end() && it->is_array())
            for (const Json& block : *it)
                content.append(block);
        if (const auto it = rendered.body.find("layout"); it != rendered.body.end())
            layout = *it;
    } else {
        content = TumblrContent::buildContent(variant, mediaBlocks);
    }

    // The clock is read after the files are prepared. A "published" post due at 12:00 whose
    // preparation ends at 12:01 therefore goes out at once, with no publish_on, instead of asking
    // for a time in the past.
    const auto timing = schedule(variant, m_clock());
    const std::optional<DateTime> publishOn = timing.first;
    const QString state = timing.second;
    const Json post = postBody(variant, content, layout, publishOn, state);

    TumblrClient client(context, m_hosts.hosts, std::move(auth));
    TumblrClient* api = &client;
    // A coroutine lambda reads its captures from the lambda object, not from its own frame, so
    // call is a named local that stays alive until the create has been awaited. The api pointer
    // refers to client in this same function, so call must not run after publishPost ends.
    const auto call = [api, blog, post, uploads]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await api->createPost(blog, post, uploads);
    };
    PelmoraResponse answer;
    // Both branches make the same request. With files the progress is announced first and the
    // create is marked as one that uploads; n also sets the wording, "1 file" or "3 files".
    if (n > 0) {
        const QString label = QStringLiteral("Uploading ") + QString::number(n) + QStringLiteral(" file")
            + (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" to Tumblr");
        context.uploadingAll(label);
        const CreateOptions sendsMedia { .uploads = true };
        auto creating = context.creating(label, call, sendsMedia);
        answer = co_await std::move(creating);
    } else {
        const QString label = QStringLiteral("Publishing to Tumblr");
        auto creating = context.creating(label, call);
        answer = co_await std::move(creating);
    }

    // This name is used for links and messages only; the request itself names the blog by the
    // value from blogOf, which may be a UUID.
    const QString blogName = account.configString(QStringLiteral("blogName"), account.handle.value_or(QString()));
    const auto id = TumblrApi::createdId(answer);
    if (!id) {
        // Tumblr took the post and did not name it: it is most likely live, so a retry would post it twice.
        const QString place = blogName.isEmpty()
            ? QStringLiteral("your blog on Tumblr")
            : QStringLiteral("your blog on Tumblr (") + TumblrApi::blogUrl(m_hosts.hosts, blogName) + u')';
        PublishError error = PublishError::of(K::platform,
            QStringLiteral("Tumblr accepted the post but did not return its id (HTTP ")
                + QString::number(answer.statusCode) + QStringLiteral("). ") + PublishError::unconfirmedMessage(place),
            false, JsonApi::rawText(answer.body()));
        error.statusCode = answer.statusCode;
        // Marks the result as undecided and not as a plain failure, so that the caller can tell it
        // from a post that was refused.
        error.outcomeUnknown = true;
        co_return PublishResult::failure(error);
    }

    // A held post has no public page yet, so the link goes to the blog, or to the profile when no
    // blog name is known, and is left out when both are empty. The id returned here is the one
    // cancelScheduled later needs to find the post.
    if (publishOn) {
        const QString address
            = blogName.isEmpty() ? account.profileUrl.value_or(QString()) : TumblrApi::blogUrl(m_hosts.hosts, blogName);
        co_return PublishResult::scheduled(
            *id, *publishOn, { .remoteUrl = address.isEmpty() ? std::nullopt : std::optional<QString>(address) });
    }
    PublishResult result;
    result.success = true;
    result.remoteId = *id;
    // Drafts, and queued posts without a time, also succeed, but they get no publish time and no
    // link because they are not out yet.
    if (state == u"published" || state == u"private") {
        result.publishedAt = m_clock();
        if (!blogName.isEmpty())
            result.remoteUrl = TumblrApi::postUrl(m_hosts.hosts, blogName, *id);
    }
    co_return result;
}

// ---- taking a queued post back ----

QCoro::Task<void> TumblrAdapter::cancelScheduled(
    PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Problems are thrown as AdapterException here, since the task has no result to carry them. A
    // normal return means the post no longer waits in the queue.
    if (account.tier == PlatformTier::handoff)
        throw AdapterException(PublishError::of(
            K::unsupported, QStringLiteral("Hand-off Tumblr accounts have no scheduled posts to remove")));
    const QString id = held.remoteId.value_or(QString()).trimmed();
    if (id.isEmpty())
        throw AdapterException(PublishError::of(K::configuration,
            QStringLiteral("PELMORA does not know which Tumblr post holds this schedule; delete it from your blog's "
                           "queue on ")
                + m_hosts.hosts.blogDomain));
    const QString blog = blogOf(account);
    if (blog.isEmpty())
        throw AdapterException(
            PublishError::of(K::configuration, QStringLiteral("No Tumblr blog selected; reconnect Tumblr")));

    TumblrClient client(context, m_hosts.hosts, TumblrApi::authFor(account, secrets, m_clock));
    std::exception_ptr failure;
    try {
        co_await client.deletePost(blog, id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const auto refusal = refusalOf(failure);
    // Everything except a 404 is settled in this block, and each path through it throws: an
    // unreachable network gets its own wording, an HTTP refusal is mapped to a Tumblr error, and
    // whatever remains is rethrown unchanged. Code after the block can therefore rely on refusal
    // being set.
    if (!refusal || !gone().match(std::nullopt, refusal->response().statusCode)) {
        const FailureClass kind = classifyFailure(failure);
        if (kind == FailureClass::transport || kind == FailureClass::timedOut) {
            static const NetworkErrors removing(
                [](const HttpFailure& f, const FailureScene&, const DateTime& now) {
                    return TumblrApi::mapFailure(f, QStringLiteral("Removing the scheduled Tumblr post"), now);
                },
                ReachWording {
                    .timedOut = QStringLiteral("Could not reach Tumblr to remove the scheduled post: {reason}"),
                    .transport = QStringLiteral("Could not reach Tumblr to remove the scheduled post: {reason}") });
            throw AdapterException(
                describeFailure(failure, removing, FailureScene { .network = QStringLiteral("Tumblr") }, m_clock()));
        }
        if (refusal)
            throw AdapterException(
                TumblrApi::mapFailure(*refusal, QStringLiteral("Removing the scheduled Tumblr post"), m_clock()));
        std::rethrow_exception(failure);
    }
    const DateTime now = m_clock();
    // A missing post is suspicious only from five minutes before its due time onwards. Due at
    // 12:00, a 404 at 11:56 or later is an error, because the post may have gone out; at 11:50 it
    // counts as already removed. Treating the late case as success could lead to the same post
    // being published twice.
    if (held.extras->scheduledFor && now > *held.extras->scheduledFor - std::chrono::seconds(300)) {
        PublishError error = PublishError::of(K::platform,
            QStringLiteral("Tumblr no longer has the scheduled post under its original id. It was due at ")
                + held.extras->scheduledFor->toTimestamp()
                + QStringLiteral(", so it may already be live; check your blog before posting it again."),
            false, refusal->response().body());
        error.statusCode = refusal->response().statusCode;
        throw AdapterException(error);
    }
    // Ends normally, so removing a post that is already gone counts as done and repeating the
    // removal does no harm.
    context.log().info(QStringLiteral("Tumblr post ") + id + QStringLiteral(" was already gone from the queue"));
}

} // namespace pelmora
