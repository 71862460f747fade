// The publishing side of the Reddit adapter: which subreddit and which of Reddit's post kinds, the checks
// before publishing, the uploads and the one submission (inside the context's journalled create, since a
// repeated submission would post twice), the wait on the media socket, the body as the first comment, and
// the hand-off to Reddit's Create post page.

#include "adapters/reddit/reddit_adapter.h"

#include "adapters/audio_links.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "adapters/upload_body.h"
#include "util/form_encoding.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;
using Kind = RedditAdapter::Kind;

// Hands a refusal back as a result instead of throwing it, so its message reaches the caller
// without passing through the failure wording in publish.
PublishResult refusedAtOnce(K kind, const QString& message)
{
    return PublishResult::failure(PublishError::of(kind, message));
}

// A link of nothing but blanks comes out empty and so counts as no link wherever callers test
// isEmpty().
QString trimmedLink(const PostVariant& variant)
{
    return variant.link.value_or(QString()).trimmed();
}

bool hasVideo(const PostVariant& variant)
{
    return std::any_of(
        variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
}

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// The first pair with the key wins. A missing key and an empty value both give an empty string, so
// use hasField where the difference matters.
QString fieldOf(const TextPairs& fields, QStringView key)
{
    for (const auto& [k, v] : fields)
        if (k == key)
            return v;
    return {};
}

bool hasField(const TextPairs& fields, QStringView key)
{
    return std::any_of(fields.cbegin(), fields.cend(), [key](const auto& pair) { return pair.first == key; });
}

const QString subredditRequired
    = QStringLiteral("Choose a subreddit for this post (or set a default subreddit on the account)");

} // namespace

// ---- reading the post ----

std::optional<QString> RedditAdapter::extraString(const PostVariant& variant, const QStringList& keys)
{
    // Keys are tried in the order given, and a value that is blank or not a string is passed over
    // instead of ending the search. With "flairId" set to " " and "flair_id" set to "abc", the
    // result is "abc".
    if (!variant.extra.is_object())
        return std::nullopt;
    for (const QString& key : keys) {
        const auto it = variant.extra.find(toStd(key));
        if (it == variant.extra.end() || !it->is_string())
            continue;
        const QString value = toQString(it->get<std::string>()).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

bool RedditAdapter::extraBool(const PostVariant& variant, const QStringList& keys, bool fallback)
{
    if (!variant.extra.is_object())
        return fallback;
    for (const QString& key : keys) {
        const auto it = variant.extra.find(toStd(key));
        if (it == variant.extra.end())
            continue;
        // Takes a JSON boolean or exactly the texts "true" and "false". Other values, such as
        // "True" or 1, move on to the next key and in the end to the fallback.
        if (it->is_boolean())
            return it->get<bool>();
        if (it->is_string()) {
            const std::string& text = it->get_ref<const std::string&>();
            if (text == "true")
                return true;
            if (text == "false")
                return false;
        }
    }
    return fallback;
}

std::optional<QString> RedditAdapter::subredditFor(const PostVariant& variant, const ConnectedAccount& account)
{
    // The post's own choice comes before the account's default. The name returned may still be
    // invalid, so callers test it with isSubredditName.
    if (auto chosen = normalizeSubreddit(extraString(variant, { QStringLiteral("subreddit"), QStringLiteral("sr") })))
        return chosen;
    const auto it = account.config.is_object() ? account.config.find("defaultSubreddit") : account.config.end();
    if (account.config.is_object() && it != account.config.end() && it->is_string())
        return normalizeSubreddit(toQString(it->get<std::string>()));
    return std::nullopt;
}

// The order of the tests decides mixed posts: a video with three pictures is a video post, two
// pictures make a gallery, and a link makes a link post only when there is neither picture nor
// video.
RedditAdapter::Kind RedditAdapter::kindFor(const PostVariant& variant)
{
    if (hasVideo(variant))
        return Kind::video;
    const auto images = std::count_if(
        variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isImage(); });
    if (images > 1)
        return Kind::gallery;
    if (images == 1)
        return Kind::image;
    if (!trimmedLink(variant).isEmpty())
        return Kind::link;
    return Kind::self;
}

QString RedditAdapter::bodyFor(const PostVariant& variant, Kind kind)
{
    // A thread becomes one text with a blank line between its parts; with fewer than two parts the
    // plain text is used.
    const QString text
        = (variant.threadParts.size() < 2 ? variant.text : variant.threadParts.join(QStringLiteral("\n\n"))).trimmed();
    const QString link = trimmedLink(variant);
    // A link post carries its link in a field of its own, and a text that already contains the
    // link must not repeat it. Otherwise the link is added after a blank line, or stands alone
    // when there is no text.
    if (link.isEmpty() || kind == Kind::link || text.contains(link))
        return text;
    return text.isEmpty() ? link : text + QStringLiteral("\n\n") + link;
}

// Builds the fields that do not depend on the kind of post; publishPost adds "kind" and what
// belongs to it. Values are text, as a form needs, and submitGallery reads them back by key to
// fill its JSON, so renaming a key here means changing it there too.
TextPairs RedditAdapter::commonFields(const PostVariant& variant, const QString& subreddit, const QString& title)
{
    // For the NSFW and spoiler marks either source is enough to switch them on, and the extra
    // cannot switch them off: a sensitive post with "nsfw" set to false is still sent as "true".
    TextPairs fields { { QStringLiteral("api_type"), QStringLiteral("json") }, { QStringLiteral("sr"), subreddit },
        { QStringLiteral("title"), title },
        { QStringLiteral("nsfw"), flag(variant.sensitive || extraBool(variant, { QStringLiteral("nsfw") })) },
        { QStringLiteral("spoiler"),
            flag(!variant.contentWarning.value_or(QString()).trimmed().isEmpty()
                || extraBool(variant, { QStringLiteral("spoiler") })) },
        { QStringLiteral("sendreplies"),
            flag(extraBool(variant, { QStringLiteral("sendReplies"), QStringLiteral("sendreplies") }, true)) },
        { QStringLiteral("resubmit"), flag(extraBool(variant, { QStringLiteral("resubmit") }, true)) },
        { QStringLiteral("validate_on_submit"), QStringLiteral("true") } };
    // Flair fields are left out when unset instead of being sent empty; submitGallery relies on
    // this when it asks hasField.
    if (const auto id = extraString(variant, { QStringLiteral("flairId"), QStringLiteral("flair_id") }))
        fields.append({ QStringLiteral("flair_id"), *id });
    if (const auto text = extraString(variant, { QStringLiteral("flairText"), QStringLiteral("flair_text") }))
        fields.append({ QStringLiteral("flair_text"), *text });
    return fields;
}

// ---- checks ----

void redditChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    // Several findings below concern API posting alone. A hand-off account may lack a subreddit,
    // for instance, because the user can choose one on Reddit's own page.
    const bool api = RedditAdapter::usesApi(account.tier);
    const auto subreddit = RedditAdapter::subredditFor(variant, account);
    // A malformed name is an error for hand-off accounts as well, while a missing one is an error
    // just for API accounts.
    if (subreddit && !RedditAdapter::isSubredditName(*subreddit))
        issues.append(issueOf(IssueSeverity::error, "reddit.subreddit_invalid",
            u'"' + *subreddit + QStringLiteral("\" is not a valid subreddit name"), "subreddit"));
    if (!subreddit && api)
        issues.append(issueOf(IssueSeverity::error, "reddit.subreddit_required", subredditRequired, "subreddit"));
    // Missing flair counts as length 0 and passes. QString sizes are UTF-16 units, so an emoji
    // outside the basic plane counts as two.
    if (RedditAdapter::extraString(variant, { QStringLiteral("flairId"), QStringLiteral("flair_id") })
            .value_or(QString())
            .size()
        > RedditAdapter::flairIdLimit)
        issues.append(issueOf(
            IssueSeverity::error, "reddit.flair_id", QStringLiteral("Flair id is longer than 36 characters"), "flair"));
    if (RedditAdapter::extraString(variant, { QStringLiteral("flairText"), QStringLiteral("flair_text") })
            .value_or(QString())
            .size()
        > RedditAdapter::flairTextLimit)
        issues.append(issueOf(IssueSeverity::error, "reddit.flair_text",
            QStringLiteral("Flair text is longer than 64 characters"), "flair"));
    // Goes with uploadPoster, which sends the placeholder when "videoPoster" is unset. It is
    // information and does not stop the post.
    if (hasVideo(variant) && !RedditAdapter::extraString(variant, { QStringLiteral("videoPoster") }) && api)
        issues.append(issueOf(IssueSeverity::info, "reddit.video_poster",
            QStringLiteral(
                "Reddit needs a video thumbnail; PELMORA uploads a plain dark one unless you pick a poster image"),
            "media"));
    if (!trimmedLink(variant).isEmpty() && !variant.media.isEmpty())
        issues.append(issueOf(IssueSeverity::info, "reddit.link_in_body",
            QStringLiteral("Media posts have no link field; the link is added to the text"), "link"));
    // Uses the same kindFor and bodyFor as publishPost, so the findings describe the text that is
    // really sent, with any link added to it.
    const RedditAdapter::Kind kind = RedditAdapter::kindFor(variant);
    const QString body = RedditAdapter::bodyFor(variant, kind);
    // Gallery and self posts are not listed because their submission has a text field that takes
    // the body.
    if (api
        && (kind == RedditAdapter::Kind::link || kind == RedditAdapter::Kind::image
            || kind == RedditAdapter::Kind::video)
        && !body.isEmpty()) {
        // The default of true must match the one in publishPost; otherwise the user would be told
        // the text is dropped while it is posted, or the reverse.
        if (!RedditAdapter::extraBool(variant, { QStringLiteral("bodyAsComment") }, true)) {
            issues.append(issueOf(IssueSeverity::warning, "reddit.body_dropped",
                QStringLiteral("Link, image and video posts have no body; the text will not be posted"), "text"));
        } else {
            issues.append(issueOf(IssueSeverity::info, "reddit.body_as_comment",
                QStringLiteral("Link, image and video posts have no body; the text is posted as your first comment"),
                "text"));
            // Measures the finished body, not just the typed text: on an image post, 9,990
            // characters with a 30-character link come to 10,022 with the blank line between them.
            if (body.size() > RedditAdapter::commentLimit)
                issues.append(issueOf(IssueSeverity::error, "reddit.comment_too_long",
                    QStringLiteral("The text is over the 10,000 characters a Reddit comment can hold"), "text"));
        }
    }
    if (api && account.configString(QStringLiteral("clientId")).isEmpty())
        issues.append(issueOf(IssueSeverity::error, "account.not_configured",
            QStringLiteral("This Reddit account has no client ID; reconnect it"), "account"));
}

ProgressShape RedditAdapter::progressShape(const PostVariant& variant) const
{
    // Image and video are the kinds for which publishPost may call awaitMedia, a wait that gives
    // no percentage. A kind added there has to be added here too.
    const Kind kind = kindFor(variant);
    const bool waits = kind == Kind::image || kind == Kind::video;
    return ProgressShape::forVariant(variant, waits ? ProgressFamily::waitNoNumber : ProgressFamily::direct, false, 1);
}

// ---- publishing ----

QCoro::Task<PublishResult> RedditAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Keeps the exception beyond the catch block, so it is turned into a result after the handler
    // has ended.
    std::exception_ptr failure;
    try {
        // The co_await has to stand inside the try: returning the task without awaiting it would
        // let exceptions past this handler, among them the one awaitMedia throws for failed media.
        co_return co_await publishChecked(std::move(variant), std::move(account), std::move(secrets), context);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellations and bugs pass on to the engine; everything else is worded as Reddit's failure.
    co_return PublishResult::failure(
        describeFailure(failure, redditErrors(), FailureScene { .network = QStringLiteral("Reddit") }, m_clock()));
}

QCoro::Task<PublishResult> RedditAdapter::publishChecked(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // The refusals from here to the title length come before the first upload, so a refused post
    // has sent nothing to Reddit.
    if (!usesApi(account.tier))
        co_return refusedAtOnce(
            K::unsupported, QStringLiteral("This Reddit account posts through hand-off, not the API"));
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        co_return refusedAtOnce(K::auth, QStringLiteral("No Reddit sign-in stored for this account; reconnect it"));
    const auto subreddit = subredditFor(variant, account);
    if (!subreddit)
        co_return refusedAtOnce(K::validation,
            QStringLiteral("Choose a subreddit for this Reddit post (or set a default subreddit on the account)"));
    if (!isSubredditName(*subreddit))
        co_return refusedAtOnce(K::validation, u'"' + *subreddit + QStringLiteral("\" is not a valid subreddit name"));
    // Trimming comes first, so a title of blanks is refused as empty and outer spaces do not count
    // towards the limit. The trimmed title is also the one submitted.
    const QString title = variant.title.value_or(QString()).trimmed();
    if (title.isEmpty())
        co_return refusedAtOnce(K::validation, QStringLiteral("Reddit posts need a title"));
    if (title.size() > titleLimit)
        co_return refusedAtOnce(K::validation,
            QStringLiteral("The title is ") + QString::number(title.size()) + u'/' + QString::number(titleLimit)
                + QStringLiteral(" characters"));

    // The client lives in this coroutine's frame and is passed on by reference. That holds because
    // publishPost is awaited here and ends before the frame does.
    RedditApi api(context, m_hosts.hosts, tokens->accessToken, userAgentFor(account));
    // The variant is moved from here on, so later steps must use the result. Kind and body are
    // worked out from it in publishPost, after any change this call makes to the post.
    PostVariant sent = co_await withAudioLinks(std::move(variant), context, true, QStringLiteral("Reddit"));
    co_return co_await publishPost(std::move(sent), std::move(account), api, *subreddit, title, context);
}

// The order is fixed by what each step needs: the form carries the addresses of the uploads, so
// they come first; the wait on the socket may supply the post id; and the comment cannot be sent
// without that id.
QCoro::Task<PublishResult> RedditAdapter::publishPost(PostVariant variant, ConnectedAccount account, RedditApi& api,
    QString subreddit, QString title, AdapterContext& context)
{
    const Kind kind = kindFor(variant);
    const QString body = bodyFor(variant, kind);
    TextPairs fields = commonFields(variant, subreddit, title);
    // A name starting with "u_" is a user's profile: "u_sam" is shown as "your profile", "pics" as
    // "r/pics".
    const QString place = subreddit.startsWith(QStringLiteral("u_")) ? QStringLiteral("your profile")
                                                                     : QStringLiteral("r/") + subreddit;
    const QString label = QStringLiteral("Posting to ") + place;

    RedditApi* client = &api;
    // Wraps a finished form in the context's create step. The label is captured by reference, and
    // the running coroutine reaches its captures through this lambda object, so the lambda must
    // stay a named local that outlives each awaited call. The inner call holds its own copy of the
    // form.
    const auto submitted = [&context, client, &label](TextPairs form) -> QCoro::Task<RedditSubmission> {
        auto call = [client, form]() -> QCoro::Task<RedditSubmission> { co_return co_await client->submit(form); };
        co_return co_await context.creating(label, call);
    };

    RedditSubmission submission;
    // The socket address that came with the upload, kept for awaitMedia in case the submission
    // brings none. It stays empty for gallery, link and self posts.
    std::optional<QUrl> mediaSocket;
    switch (kind) {
    case Kind::video: {
        // Dereferenced without a check: kindFor answers video only when the media holds one. If
        // that rule changes, this search needs a test for the end.
        const auto video = std::find_if(
            variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
        context.uploading(*video, QStringLiteral("Uploading video"));
        const RedditUploadedMedia uploaded = co_await upload(api, *video, context);
        context.progress(QStringLiteral("Uploading video thumbnail"));
        // The poster goes up before the submission because its address is a field of the form.
        // There is one for each video post, since uploadPoster falls back to the placeholder.
        const RedditUploadedMedia poster = co_await uploadPoster(api, variant, context);
        // This extra changes just the kind sent; the uploads and the wait stay the same.
        fields.append({ QStringLiteral("kind"),
            extraBool(variant, { QStringLiteral("videogif") }) ? QStringLiteral("videogif")
                                                               : QStringLiteral("video") });
        fields.append({ QStringLiteral("url"), uploaded.url });
        fields.append({ QStringLiteral("video_poster_url"), poster.url });
        submission = co_await submitted(fields);
        mediaSocket = uploaded.websocketUrl;
        break;
    }
    case Kind::gallery:
        // The gallery gets its body here, within the submission, and sets no media socket.
        submission = co_await submitGallery(api, variant, fields, body, place, context);
        break;
    case Kind::image: {
        // The image kind means exactly one picture and no video, so the search finds it and "1 of
        // 1" is right.
        const auto image = std::find_if(
            variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isImage(); });
        context.uploading(*image, QStringLiteral("Uploading image 1 of 1"));
        const RedditUploadedMedia uploaded = co_await upload(api, *image, context);
        fields.append({ QStringLiteral("kind"), QStringLiteral("image") });
        fields.append({ QStringLiteral("url"), uploaded.url });
        submission = co_await submitted(fields);
        mediaSocket = uploaded.websocketUrl;
        break;
    }
    case Kind::link:
        fields.append({ QStringLiteral("kind"), QStringLiteral("link") });
        // The body has no place in a link post's form; it follows below as a comment.
        fields.append({ QStringLiteral("url"), trimmedLink(variant) });
        submission = co_await submitted(fields);
        break;
    case Kind::self:
        fields.append({ QStringLiteral("kind"), QStringLiteral("self") });
        // kindFor reaches self only without a link, so this is the text alone, and it may be
        // empty.
        fields.append({ QStringLiteral("text"), body });
        submission = co_await submitted(fields);
        break;
    }

    const bool media = kind == Kind::image || kind == Kind::video;
    // A submission that already names its post skips the wait; the socket is needed just to learn
    // the id.
    if (!submission.postId && media)
        submission = co_await awaitMedia(submission, mediaSocket, context);
    // Gallery and self posts have already sent the body with the submission, so a comment would
    // show it twice.
    const bool commentable = kind == Kind::link || media;
    if (submission.postId && !body.isEmpty() && commentable
        && extraBool(variant, { QStringLiteral("bodyAsComment") }, true))
        co_await addBodyComment(api, *submission.postId, body, context);
    // A missing id does not make the result a failure: the submission went through, and posting
    // again could create a second post. The result then has no remoteId.
    if (!submission.postId)
        context.log().warn(QStringLiteral("Reddit did not report the new post id; it was most likely created"));

    // Tries addresses from the most exact to the least: the one reported, one built from the id,
    // the submitted page that came with the answer, and last the user's own submitted page.
    // Without a username either, remoteUrl stays empty.
    std::optional<QString> address = submission.url;
    if (!address && submission.postId)
        address = webPage(QStringLiteral("/comments/") + *submission.postId).toString();
    if (!address)
        address = submission.userSubmittedPage;
    if (!address) {
        const QString name = account.configString(QStringLiteral("username"));
        if (!name.isEmpty())
            address = webPage(QStringLiteral("/user/") + name + QStringLiteral("/submitted/")).toString();
    }
    PublishResult result;
    result.success = true;
    result.remoteId = submission.postId;
    result.remoteUrl = address;
    result.publishedAt = m_clock();
    co_return result;
}

QCoro::Task<RedditSubmission> RedditAdapter::submitGallery(
    RedditApi& api, PostVariant variant, TextPairs common, QString body, QString place, AdapterContext& context)
{
    // Picks out the pictures in attachment order. The uploads then run one after another, so the
    // gallery shows them in that order and the labels count "1 of 3", "2 of 3", "3 of 3".
    MediaList images;
    for (const MediaAttachment& m : variant.media)
        if (m.isImage())
            images.append(m);
    const int n = static_cast<int>(images.size());
    Json items = Json::array();
    for (int i = 0; i < n; ++i) {
        context.uploading(images[i],
            QStringLiteral("Uploading image ") + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(n));
        const RedditUploadedMedia uploaded = co_await upload(api, images[i], context);
        // Gallery items name the asset id, whereas the image and video forms send the uploaded
        // address.
        items.push_back(Json { { "media_id", toStd(uploaded.assetId) }, { "caption", "" }, { "outbound_url", "" } });
    }
    // This submission is JSON, not a form. The values still come from commonFields, so the rules
    // for title, marks and flair are kept in one place.
    Json gallery = Json::object();
    gallery["api_type"] = "json";
    gallery["sr"] = toStd(fieldOf(common, u"sr"));
    gallery["title"] = toStd(fieldOf(common, u"title"));
    gallery["items"] = items;
    // Comparing with "true" turns the form's text back into a JSON boolean.
    gallery["nsfw"] = fieldOf(common, u"nsfw") == u"true";
    gallery["spoiler"] = fieldOf(common, u"spoiler") == u"true";
    gallery["sendreplies"] = fieldOf(common, u"sendreplies") == u"true";
    gallery["show_error_list"] = true;
    gallery["validate_on_submit"] = true;
    // An absent flair must stay absent, and fieldOf alone would give an empty string for it.
    if (hasField(common, u"flair_id"))
        gallery["flair_id"] = toStd(fieldOf(common, u"flair_id"));
    if (hasField(common, u"flair_text"))
        gallery["flair_text"] = toStd(fieldOf(common, u"flair_text"));
    if (!body.isEmpty())
        gallery["text"] = toStd(body);
    RedditApi* client = &api;
    // The call takes its own copy of the JSON, while the client pointer leads to the object held
    // in publishChecked's frame.
    auto call
        = [client, gallery]() -> QCoro::Task<RedditSubmission> { co_return co_await client->submitGallery(gallery); };
    co_return co_await context.creating(QStringLiteral("Posting to ") + place, call);
}

QCoro::Task<RedditUploadedMedia> RedditAdapter::upload(RedditApi& api, MediaAttachment media, AdapterContext& context)
{
    // One type serves both the name and the upload, so the file's ending agrees with the MIME type
    // sent beside it.
    const QString mime = redditMimeType(media);
    RedditMediaFile file { .fileName = redditFileName(media, mime), .mimeType = mime };
    // A video (up to 1 GiB) goes from its file as the connection takes it; pictures are read through the
    // context, which cleans them of private metadata.
    const UploadBody body = co_await context.uploadBody(media);
    // Fills either the path or the bytes, never both; a file with a path is read from there.
    if (body.fromFile())
        file.path = media.path;
    else
        file.bytes = body.bytes();
    co_return co_await api.uploadMedia(std::move(file));
}

QCoro::Task<RedditUploadedMedia> RedditAdapter::uploadPoster(
    RedditApi& api, PostVariant variant, AdapterContext& context)
{
    // Without a chosen poster the built-in PNG is uploaded, so the caller gets an address for the
    // form either way.
    const auto path = extraString(variant, { QStringLiteral("videoPoster") });
    if (!path) {
        RedditMediaFile placeholder { .bytes = redditPlaceholderPoster(),
            .fileName = QStringLiteral("poster.png"),
            .mimeType = QStringLiteral("image/png") };
        co_return co_await api.uploadMedia(std::move(placeholder));
    }
    // Wraps the chosen path as an attachment so the naming helper and the context can work with
    // it. The type comes from the ending, as the path is all that is known, and the id serves as
    // the file name if the path yields none.
    MediaAttachment poster;
    poster.id = QStringLiteral("poster");
    poster.path = *path;
    poster.mimeType = redditPosterMime(*path);
    RedditMediaFile file { .fileName = redditFileName(poster, poster.mimeType), .mimeType = poster.mimeType };
    file.bytes = co_await context.pictureBytes(poster);
    co_return co_await api.uploadMedia(std::move(file));
}

// Tries to learn the post's id from the socket. No socket, a broken connection, an unreadable
// message or one without an id all give the submission back unchanged; just a failure reported by
// Reddit is thrown.
QCoro::Task<RedditSubmission> RedditAdapter::awaitMedia(
    RedditSubmission submission, std::optional<QUrl> mediaSocket, AdapterContext& context)
{
    // The submission's own socket comes before the one from the upload.
    const std::optional<QUrl> socket = submission.websocketUrl ? submission.websocketUrl : mediaSocket;
    if (!socket)
        co_return submission;
    context.serverWait(QStringLiteral("Waiting for Reddit to process the media"));
    std::optional<QString> message;
    AdapterContext* ctx = &context;
    const MediaStatusReader reader = m_mediaStatusReader;
    const std::chrono::milliseconds limit = m_mediaWait;
    const QUrl address = *socket;
    // Reader, limit and address are copies, but the message is written through a reference to this
    // frame. That works because the lambda is awaited right below, while the frame is still there.
    const auto wait = [ctx, reader, limit, address, &message]() -> QCoro::Task<void> {
        message = co_await ctx->untilCancelled(reader(address, limit));
    };
    // The post has already been submitted, so neither a cancellation nor a socket error may turn
    // it into a failure. A cancellation ends the wait quietly; other errors are logged.
    if (const auto failure = co_await bestEffort(wait, OnCancel::swallow)) {
        if (!isCancellation(failure.error))
            context.log().warn(
                QStringLiteral("Reddit media status socket failed; the post is probably still being created"),
                failure.error);
        co_return submission;
    }
    const auto status = message ? RedditMediaStatus::parse(*message) : std::nullopt;
    if (!status)
        co_return submission;
    // Here Reddit itself says the media failed, so the attempt ends as a validation error with
    // Reddit's message added when there is one. The exception travels through publishPost to the
    // handler in publish.
    if (status->failed) {
        QString text = QStringLiteral("Reddit could not process the media");
        if (status->message)
            text += QStringLiteral(": ") + *status->message;
        throw AdapterException(PublishError::of(K::validation, text, false, *message));
    }
    // The id is cut out of the redirect address: one containing "/comments/1abc2/" gives "1abc2".
    // A redirect without that part leaves the id unknown.
    if (const auto id = status->postId())
        co_return submission.withPost(*id, status->redirect);
    co_return submission;
}

QCoro::Task<void> RedditAdapter::addBodyComment(RedditApi& api, QString postId, QString body, AdapterContext& context)
{
    context.progress(QStringLiteral("Adding your text as the first comment"));
    RedditApi* client = &api;
    // Reddit addresses a post by its full name, which is the id behind the prefix "t3_": "1abc2"
    // becomes "t3_1abc2".
    const QString thing = QStringLiteral("t3_") + postId;
    const auto step = [client, thing, body]() -> QCoro::Task<void> { co_await client->comment(thing, body); };
    // The post exists by now, so a refused comment is logged and not raised. Reporting a failure
    // here would invite a second submission of the same post.
    if (const auto failure = co_await bestEffort(step, OnCancel::swallow))
        context.log().warn(
            QStringLiteral("The post was created but Reddit refused the text as a comment"), failure.error);
}

// ---- hand-off ----

std::optional<HandoffPlan> redditHandoff(const RedditSites& sites, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    const auto subreddit = RedditAdapter::subredditFor(variant, account);
    const QString title = variant.title.value_or(QString()).trimmed();
    const QString link = trimmedLink(variant);
    const bool media = !variant.media.isEmpty();
    // With media attached the post is no link post, so the link has to travel in the text instead.
    const bool asLink = !link.isEmpty() && !media;
    // The kind passed in steers bodyFor: link keeps the link out of the body because it gets its
    // own query field, while self adds it to the text.
    const QString body
        = RedditAdapter::bodyFor(variant, asLink ? RedditAdapter::Kind::link : RedditAdapter::Kind::self);
    const bool profile = subreddit && subreddit->startsWith(QStringLiteral("u_"));
    // Profiles, missing names and invalid names all use the general submit page, and the steps
    // then ask the user to choose the community.
    const bool named = subreddit && RedditAdapter::isSubredditName(*subreddit) && !profile;

    QUrl compose = endpointAt(sites.hosts.web,
        named ? QStringLiteral("/r/") + *subreddit + QStringLiteral("/submit") : QStringLiteral("/submit"));
    // Sets https whatever scheme the configured web host has.
    compose.setScheme(QStringLiteral("https"));
    TextPairs query;
    if (!title.isEmpty())
        query.append({ QStringLiteral("title"), title });
    // The query carries the link or the text, not both. The text of a link post reaches the user
    // through the clipboard instead.
    if (asLink)
        query.append({ QStringLiteral("url"), link });
    else if (!body.isEmpty())
        query.append({ QStringLiteral("text"), body });
    // The pairs are already percent-encoded by encodeForm, so the query is set in strict mode,
    // which does not try to repair it.
    if (!query.isEmpty())
        compose.setQuery(encodeForm(query), QUrl::StrictMode);

    // Steps are collected without numbers and numbered at the end, so optional ones leave no gap:
    // a named subreddit without media gives two steps, an open choice with media gives four.
    QStringList steps;
    steps << QStringLiteral("PELMORA opens Reddit's Create post page")
            + (named ? QStringLiteral(" for r/") + *subreddit : QString())
            + QStringLiteral(" with the title filled in; your text is on the clipboard.");
    if (!named)
        steps << QStringLiteral("Choose the community") + (profile ? QStringLiteral(" (your profile)") : QString())
                + QStringLiteral(" to post in.");
    if (media)
        steps << handoffWording(QStringLiteral("Attach your images or video (on phones the share sheet does it)."),
            QStringLiteral("Attach your images or video."));
    steps << QStringLiteral(
        "Paste the text if it is missing, add flair if the community asks for it, and press **Post**.");

    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.instructions = numberedSteps(steps);
    plan.composeUri = compose;
    plan.webUrl = compose.toString(QUrl::FullyEncoded);
    // Copies what the user would most miss: the body, else the link of a link post, else the
    // title.
    plan.copyText = !body.isEmpty() ? body : asLink ? link : title;
    QStringList share;
    if (!title.isEmpty())
        share << title;
    // Shared text is the title followed by the link or the body, parted by a blank line; empty
    // parts are left out so no stray blank lines appear.
    if (asLink)
        share << link;
    else if (!body.isEmpty())
        share << body;
    plan.shareText = share.join(QStringLiteral("\n\n"));
    plan.media = variant.media;
    plan.androidPackage = RedditAdapter::androidPackage;
    // Files cannot travel in the page's address, so a post with media goes through the share sheet
    // and the note explains how to attach them. Without media the prepared address is enough.
    plan.method = media ? HandoffMethod::shareSheet : HandoffMethod::webIntent;
    if (media)
        plan.note = handoffWording(
            QStringLiteral(
                "Reddit's website cannot receive files from a link. On Android and iOS the share sheet hands "
                "them to the Reddit app (the title and text are on the clipboard); on a computer attach "
                "them yourself."),
            QStringLiteral("Reddit's website cannot receive files from a link: attach them yourself (the title and "
                           "text are on the clipboard)."));
    return plan;
}

} // namespace pelmora
