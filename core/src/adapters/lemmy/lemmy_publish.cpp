// The publishing side of the Lemmy adapter: its own checks, one post in one community, and the hand-off
// to the instance's Create post page.

#include "adapters/lemmy/lemmy_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/audio_links.h"
#include "adapters/own_posts.h"
#include "adapters/upload_body.h"
#include "audio/video_sound.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "util/cancellation.h"
#include "util/redaction.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

// JavaScript's \s: ASCII blanks plus the Unicode spaces, U+FEFF and the line and paragraph separators.
const QString jsSpace = QStringLiteral(
    "[\\t\\n\\v\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");

using answer::nonEmptyText;

// Passes on the reference that answer::field gives, so the result should not be kept longer than
// `object`. Calls can be nested to walk into an answer, as publishPost does with post_view, post
// and id.
const Json& member(const Json& object, const char* key)
{
    return answer::field(object, key);
}

std::optional<QString> configText(const ConnectedAccount& account, const char* key)
{
    return nonEmptyText(member(account.config, key));
}

// A thread becomes one post: two or more parts are joined with blank lines, so "One" and "Two"
// give "One\n\nTwo". With fewer than two parts the plain text is used and the part is not looked
// at. Publishing, the search for an existing post and the hand-off all take the body from here, so
// they agree on it.
QString bodyOf(const PostVariant& variant)
{
    const QString body
        = variant.threadParts.size() >= 2 ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    return body.trimmed();
}

// A link of blanks counts as no link. Callers rely on this, because having a link decides whether
// the uploaded image goes into the url field or into the text.
std::optional<QString> linkOf(const PostVariant& variant)
{
    const QString link = variant.link.value_or(QString()).trimmed();
    if (link.isEmpty())
        return std::nullopt;
    return link;
}

// Either source is enough: a post marked sensitive stays NSFW even when the Lemmy option is off or
// unset.
bool nsfwOf(const PostVariant& variant)
{
    return variant.sensitive || variant.extraAs<bool>("nsfw").value_or(false);
}

// Takes what follows the last slash: "video/mp4" gives "mp4", and "image/jpeg" gives "jpg" through
// the special case. Without a slash lastIndexOf returns -1, so the whole text is used.
QString extensionOf(const QString& mimeType)
{
    const QString ext = mimeType.mid(mimeType.lastIndexOf(u'/') + 1);
    return ext == u"jpeg" ? QStringLiteral("jpg") : ext;
}

// Recognises a video that was generated from a sound, by the kind "audioVideo" in its render
// parameters. For these publishPost checks that the sound survived the upload; an ordinary video
// is not checked. The tests before the last line guard the optional values it dereferences.
bool isSoundVideo(const MediaAttachment& media)
{
    if (!media.isVideo() || !media.extras->generated || !media.extras->renderParameters
        || !media.extras->renderParameters->is_object())
        return false;
    return member(*media.extras->renderParameters, "kind") == Json("audioVideo");
}

// Marked noreturn because callers dereference an optional right after a check that ends here.
[[noreturn]] void refuse(PublishErrorKind kind, QString message)
{
    throw AdapterException(PublishError::of(kind, std::move(message)));
}

/// The instance and the login of an account that publishes; refuses an account that cannot.
std::pair<QUrl, QString> publishingLogin(const ConnectedAccount& account, const SecretMap& secrets)
{
    // The checks need no network, so an account that cannot publish is refused before any request.
    // They run from the tier to the instance to the token, and the first one that fails decides
    // the message.
    if (account.tier == PlatformTier::handoff)
        refuse(PublishErrorKind::unsupported, QStringLiteral("Hand-off accounts publish through the web composer"));
    const auto instanceValue = configText(account, "instance");
    if (!instanceValue)
        refuse(PublishErrorKind::configuration, QStringLiteral("This Lemmy account has no instance; reconnect it"));
    QUrl instance;
    try {
        instance = parseLemmyInstance(*instanceValue);
    } catch (const ConnectException& e) {
        // The parser speaks in terms of the connect form; while publishing, the same problem has
        // to be an AdapterException of kind configuration, with the parser's message kept.
        refuse(PublishErrorKind::configuration, e.message());
    }
    const auto jwt = LemmyAdapter::jwtOf(secrets);
    if (!jwt)
        refuse(PublishErrorKind::auth, QStringLiteral("No Lemmy login stored; reconnect the account"));
    return { instance, *jwt };
}

} // namespace

// ---- text helpers ----

QString LemmyAdapter::cleanTitle(const QString& title)
{
    // Eats the blanks on both sides of a line break along with the break, so "One  \r\n\n  Two"
    // becomes "One Two" with a single space. Blanks that do not touch a break stay as typed.
    static const QRegularExpression breaks(jsSpace + QStringLiteral("*[\\r\\n]+") + jsSpace + u'*');
    QString out = title;
    out.replace(breaks, QStringLiteral(" "));
    return out.trimmed();
}

// Makes alt text fit between the brackets of a Markdown image. A square bracket could end the
// label early and a line break could split it, so each becomes a space: "a [b]" turns into "a  b".
// Apart from the final trim the length does not change.
QString LemmyAdapter::markdownAlt(const QString& alt)
{
    QString out = alt;
    for (QChar& c : out)
        if (c == u'[' || c == u']' || c == u'\r' || c == u'\n')
            c = u' ';
    return out.trimmed();
}

// Empty alt text becomes none, so no empty field is sent. Length is counted in UTF-16 units, as
// QString does.
std::optional<QString> LemmyAdapter::clipAltText(const std::optional<QString>& alt)
{
    if (!alt || alt->isEmpty())
        return std::nullopt;
    if (alt->size() <= altTextLimit)
        return alt;
    // The character at altTextLimit - 1 is the last one that would be kept. If it is the first
    // half of a surrogate pair, its second half would be cut off and leave broken text, so the cut
    // moves one unit back. The size check above makes the index valid.
    const qsizetype cut = alt->at(altTextLimit - 1).isHighSurrogate() ? altTextLimit - 1 : altTextLimit;
    return alt->left(cut);
}

// ---- what a post goes to ----

std::optional<LemmyAdapter::CommunityTarget> LemmyAdapter::communityTarget(
    const PostVariant& variant, const ConnectedAccount& account)
{
    // What the post says beats what the account says, and within each the number beats the name. A
    // post that names "books" on an account with communityId 12 therefore goes to "books", not to
    // 12. The validation, publishing and lookup paths all ask here, so changing the order changes
    // where posts go.
    if (const auto id = answer::wholeNumber(member(variant.extra, "communityId")))
        return CommunityTarget { id, {} };
    if (const auto name = nonEmptyText(member(variant.extra, "community")))
        return CommunityTarget { std::nullopt, *name };
    if (const auto id = answer::wholeNumber(member(account.config, "communityId")))
        return CommunityTarget { id, {} };
    if (const auto name = configText(account, "community"))
        return CommunityTarget { std::nullopt, *name };
    return std::nullopt;
}

// Finds an id for the Create post page without asking the instance, since a hand-off only builds
// an address. None means that the person picks the community on the page.
std::optional<std::int64_t> LemmyAdapter::handoffCommunityId(
    const PostVariant& variant, const ConnectedAccount& account)
{
    if (const auto id = answer::wholeNumber(member(variant.extra, "communityId")))
        return id;
    const auto stored = answer::wholeNumber(member(account.config, "communityId"));
    if (!stored)
        return std::nullopt;
    const auto typed = nonEmptyText(member(variant.extra, "community"));
    if (!typed)
        return stored;
    // The stored id may be used for a typed name only if both mean the same community. With
    // "music" stored under id 7, typing "!Music" normalises to "music" and gives 7, while "books"
    // gives none; passing 7 there would preselect the wrong community. The comparison is exact, so
    // the stored name has to be in normalised form.
    const auto normalised = normalizeLemmyCommunity(*typed, configText(account, "host").value_or(QString()));
    if (normalised && normalised == configText(account, "community"))
        return stored;
    return std::nullopt;
}

std::optional<std::int64_t> LemmyAdapter::languageId(const PostVariant& variant, const ConnectedAccount& account)
{
    // An explicit language number skips the table and works without a post language.
    if (const auto id = answer::wholeNumber(member(variant.extra, "languageId")))
        return id;
    QString code = variant.language.value_or(QString()).trimmed().toLower();
    code.replace(u'_', u'-');
    if (code.isEmpty())
        return std::nullopt;
    const Json languages = member(account.config, "languages");
    if (!languages.is_object())
        return std::nullopt;
    // The account's table is searched by lower-case code with hyphens, first in full and then by
    // the part before the first hyphen: "pt_BR" is looked up as "pt-br", then as "pt". No match
    // gives none, and the post is sent without a language.
    Json found = member(languages, toStd(code).c_str());
    if (found.is_null()) {
        const QString primary = code.section(u'-', 0, 0);
        found = member(languages, toStd(primary).c_str());
    }
    return answer::wholeNumber(found);
}

// ---- checks ----

void lemmyTitle(const ValidationScene& scene, ValidationIssues& issues)
{
    const QString rawTitle = scene.variant.title.value_or(QString());
    // Length is measured on the cleaned title and in code points, as publishPost does before
    // sending. "a\nb" becomes "a b", which has three and passes, though the line break still earns
    // the warning below. An empty title raises no issue in this function.
    const QString title = LemmyAdapter::cleanTitle(rawTitle);
    if (!title.isEmpty() && TextCounter::codePoints(title) < 3)
        issues.append({ IssueSeverity::error, QStringLiteral("title.too_short"),
            QStringLiteral("Lemmy titles need at least 3 characters"), QStringLiteral("title") });
    if (rawTitle.contains(u'\n'))
        issues.append({ IssueSeverity::warning, QStringLiteral("title.newline"),
            QStringLiteral("Lemmy titles are one line; line breaks become spaces"), QStringLiteral("title") });
}

void lemmyCommunity(const ValidationScene& scene, ValidationIssues& issues)
{
    // Checks that some community is chosen, not that its name is well formed or exists;
    // communityId finds that out while publishing. For a hand-off the gap is a notice and not an
    // error, because the page itself lets the person choose.
    if (LemmyAdapter::communityTarget(scene.variant, scene.account))
        return;
    if (scene.account.tier == PlatformTier::handoff)
        issues.append({ IssueSeverity::info, QStringLiteral("lemmy.community_on_page"),
            QStringLiteral("You will choose the Lemmy community on the Create post page"), QStringLiteral("account") });
    else
        issues.append({ IssueSeverity::error, QStringLiteral("lemmy.community_required"),
            QStringLiteral(
                "Choose a community for Lemmy (set a default community on the account or one for this post)"),
            QStringLiteral("account") });
}

void lemmyLink(const ValidationScene& scene, ValidationIssues& issues)
{
    const auto link = linkOf(scene.variant);
    if (!link)
        return;
    // A bare "example.org/page" parses as a relative address with an empty scheme and so fails the
    // scheme test, not the validity test. The length check is separate, so one link can raise both
    // issues. It measures the trimmed text, the same text that is sent.
    const QUrl url(*link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"magnet"))
        issues.append({ IssueSeverity::error, QStringLiteral("link.invalid"),
            QStringLiteral("Lemmy links must start with http://, https:// or magnet:"), QStringLiteral("link") });
    if (link->size() > LemmyAdapter::linkLimit)
        issues.append({ IssueSeverity::error, QStringLiteral("link.too_long"),
            QStringLiteral("The link is longer than 2000 characters"), QStringLiteral("link") });
}

void lemmyVideoUpload(const ValidationScene& scene, ValidationIssues& issues)
{
    const MediaList& media = scene.variant.media;
    if (std::any_of(media.cbegin(), media.cend(), [](const MediaAttachment& m) { return m.isVideo(); }))
        issues.append({ IssueSeverity::warning, QStringLiteral("media.video_instance"),
            QStringLiteral("Video uploads only work if your Lemmy instance allows them"), QStringLiteral("media") });
}

void lemmyEmbeddedImage(const ValidationScene& scene, ValidationIssues& issues)
{
    // A Lemmy post has one url field and the person's link takes it, so the media moves into the
    // text. This notice announces what publishPost does in that case.
    if (!scene.variant.media.isEmpty() && linkOf(scene.variant))
        issues.append({ IssueSeverity::info, QStringLiteral("media.embedded"),
            QStringLiteral("The post links to your URL; the image is shown at the top of the text"),
            QStringLiteral("media") });
}

// ---- publishing ----

QCoro::Task<PublishResult> LemmyAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString network = descriptor().name;
    // The audio step may change the post, so publishPost has to work on the returned variant and
    // not on the one passed in.
    PostVariant linked = co_await withAudioLinks(variant, context, true, network);
    co_return co_await publishPost(std::move(linked), account, secrets, context);
}

QCoro::Task<PublishResult> LemmyAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // The order keeps a refused post cheap: login and title are checked without network, then the
    // community is settled, and only then is a file uploaded. Moving the upload forward would
    // leave files on the instance for posts that fail on a missing community.
    const std::pair<QUrl, QString> login = publishingLogin(account, secrets);
    const QUrl instance = login.first;
    LemmyApi api(context, instance, login.second);

    const QString title = cleanTitle(variant.title.value_or(QString()));
    if (TextCounter::codePoints(title) < 3)
        refuse(PublishErrorKind::validation, QStringLiteral("Lemmy posts need a title of at least 3 characters"));
    const std::int64_t community = co_await communityId(api, variant, account, context);

    std::optional<QString> mediaAddress;
    std::optional<QString> alt;
    if (!variant.media.isEmpty()) {
        // Just the first attachment is uploaded, in line with the one url field of a post. It is
        // copied because the value is used across several suspensions.
        const MediaAttachment first = variant.media.first();
        const LemmyUpload uploaded = co_await upload(api, first, context);
        mediaAddress = uploaded.url.toString();
        // For a sound turned into a video, the address may be replaced by one on the media host if
        // the instance stripped the track.
        if (isSoundVideo(first))
            mediaAddress = co_await withSound(api, first, uploaded, context);
        alt = clipAltText(first.altText ? std::optional<QString>(first.altText->trimmed()) : std::nullopt);
    }

    const auto link = linkOf(variant);
    QString body = bodyOf(variant);
    // With both a link and an upload, the link goes into the url field and the media opens the
    // text: body "Hello" becomes "![alt](address)\n\nHello". With just one of them, that one fills
    // the field and the text stays as it was.
    const std::optional<QString> url = link ? link : mediaAddress;
    if (link && mediaAddress) {
        const QString image = QStringLiteral("![") + (alt ? markdownAlt(*alt) : QString()) + QStringLiteral("](")
            + *mediaAddress + u')';
        body = body.isEmpty() ? image : image + QStringLiteral("\n\n") + body;
    }
    // Covers whichever address ends up in the url field. An uploaded file's address is unknown
    // until the upload is done, so the check cannot come earlier for it.
    if (url && url->size() > linkLimit)
        refuse(PublishErrorKind::validation, QStringLiteral("The link is longer than 2000 characters"));
    const auto language = languageId(variant, account);
    const bool nsfw = nsfwOf(variant);

    // Builds the form afresh for each attempt, so the two attempts differ in nothing but the
    // language. Everything is captured by value and `lang` is the single input.
    auto request = [=](std::optional<std::int64_t> lang) {
        Json form = Json::object();
        form["name"] = title;
        form["community_id"] = community;
        if (url)
            form["url"] = *url;
        if (!body.isEmpty())
            form["body"] = body;
        // Alt text has its own field only when the uploaded media is what the url field points to.
        // With a link it is already inside the Markdown image, and here it would describe the
        // wrong thing.
        if (alt && !link && mediaAddress)
            form["alt_text"] = *alt;
        form["nsfw"] = nsfw;
        if (lang)
            form["language_id"] = *lang;
        return form;
    };

    // A community may refuse the post's language; then the post goes once more without one.
    auto create = [&api, &context, request, language]() -> QCoro::Task<Json> {
        const QString path = QStringLiteral("post");
        std::exception_ptr failure;
        try {
            const Json form = request(language);
            co_return co_await api.post(path, form);
        } catch (...) {
            // The failure is kept and handled after the block because C++ does not allow co_await
            // inside a catch handler, and the second attempt needs one.
            failure = std::current_exception();
        }
        const auto refused = refusalOf(failure);
        // The second attempt needs all three: a language was sent, the instance answered with a
        // refusal, and its code is exactly language_not_allowed. Anything else, such as a lost
        // connection, is rethrown, since sending again when the outcome is unknown could create
        // the post twice.
        if (!language || !refused || lemmyErrorCode(refused->response()) != u"language_not_allowed")
            std::rethrow_exception(failure);
        context.log().info(QStringLiteral("Community does not allow language ") + QString::number(*language)
            + QStringLiteral("; posting without a language"));
        const Json form = request(std::nullopt);
        co_return co_await api.post(path, form);
    };
    const QString label = QStringLiteral("Creating the post");
    AdapterContext* ctx = &context;
    auto creatingCall = [ctx, label, create]() { return ctx->creating(label, create); };
    const FailureScene scene { descriptor().name, QStringLiteral("Lemmy post") };
    const Json answer = co_await funnelled(lemmyErrors(), scene, m_clock, creatingCall);

    // The id sits at post_view.post.id. Without it neither the result nor the post's address can
    // be built, so the answer's text is attached to the error to show what came back.
    const auto postId = answer::wholeNumber(member(member(member(answer, "post_view"), "post"), "id"));
    if (!postId) {
        PublishError e
            = PublishError::of(PublishErrorKind::platform, QStringLiteral("Lemmy did not return the created post"));
        e.raw = JsonApi::rawText(toQString(answer.dump()));
        throw AdapterException(e);
    }
    const QString id = QString::number(*postId);
    context.log().info(QStringLiteral("Posted to community ") + QString::number(community) + QStringLiteral(" on ")
        + instance.host() + QStringLiteral(" as post ") + id);
    PublishResult::OkDetails details;
    // The id belongs to the account's own instance, so the address is built on that instance even
    // when the community lives on another one.
    details.remoteUrl = instance.toString(QUrl::StripTrailingSlash) + QStringLiteral("/post/") + id;
    co_return PublishResult::ok(m_clock(), id, details);
}

namespace {

/// A post's creation time; older instances write it without a zone, meaning UTC.
std::optional<DateTime> publishedAt(const QString& text)
{
    // Looks for a zone at the very end of the text: "10:15:00" gets a Z appended, while
    // "10:15:00Z", "10:15:00+02:00" and "10:15:00+0200" are parsed as they are. Without the added
    // Z there would be no stated zone to compare with the attempt's window.
    static const QRegularExpression zoned(
        QStringLiteral("(Z|[+-]\\d\\d:?\\d\\d)\\z"), QRegularExpression::CaseInsensitiveOption);
    return DateTime::tryParse(zoned.match(text).hasMatch() ? text : text + u'Z');
}

} // namespace

QCoro::Task<std::optional<PublishResult>> LemmyAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    // Searches the account's own posts for one that an earlier attempt may have created. It has
    // three outcomes that callers must keep apart: a result when the post is found, none when the
    // list shows that it is not there, and an exception when that cannot be told. Treating the
    // last as none could lead to a duplicate post.
    const std::pair<QUrl, QString> login = publishingLogin(account, secrets);
    const QUrl instance = login.first;
    LemmyApi api(context, instance, login.second);
    const QString network = instance.host();
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    // Title and body pass through the same cleaning as in publishing and then through
    // comparableText, which is also applied to the listed posts, so both sides are compared in one
    // form.
    const QString title = comparableText(cleanTitle(variant.title.value_or(QString())));
    // Sound files reach the text as links placed while publishing, and an image may open the text.
    bool hasSound = false;
    for (const MediaAttachment& m : variant.media)
        hasSound = hasSound || m.isAudio();
    // With a sound attached the published text is not known here, so the body is left empty. An
    // empty ending fits every text, and the match then rests on time, title and community.
    const QString body = hasSound ? QString() : comparableText(bodyOf(variant));

    TextPairs query;
    // The person's number is preferred to the name. With neither, the list of posts cannot be
    // asked for, and the lookup ends as unreadable before any request.
    if (const auto person = answer::wholeNumber(member(account.config, "personId")))
        query.append({ QStringLiteral("person_id"), QString::number(*person) });
    else if (const auto name = configText(account, "username"))
        query.append({ QStringLiteral("username"), *name });
    else
        throw AdapterException(
            unreadableOwnPosts(network, QStringLiteral("the account does not say who you are there")));
    // Newest first is what makes the early stop valid: once a post older than the window turns up,
    // later pages hold older ones still.
    query.append({ QStringLiteral("sort"), QStringLiteral("New") });
    query.append({ QStringLiteral("limit"), QString::number(postPageSize) });

    std::optional<std::int64_t> community;
    std::optional<QString> found;
    int read = 0;
    bool complete = false;
    bool back = false;
    bool unlisted = false;
    std::exception_ptr failure;
    try {
        community = co_await communityId(api, variant, account, context);
        for (int page = 1; page <= postPages && !found; ++page) {
            TextPairs paged = query;
            paged.append({ QStringLiteral("page"), QString::number(page) });
            const Json answer = co_await api.get(QStringLiteral("user"), paged);
            const Json posts = answer.value("posts", Json());
            // Recorded as a flag because an exception thrown here would land in the catch below
            // and be reported as a failed request instead of an answer without a list.
            if (!posts.is_array()) {
                unlisted = true;
                break;
            }
            int taken = 0;
            for (const Json& view : posts) {
                // Counts at most postPageSize entries even if the answer holds more. The count is
                // later compared with that size to tell a full page from the last one.
                if (taken == postPageSize)
                    break;
                ++taken;
                const Json post = member(view, "post");
                const auto at = nonEmptyText(member(post, "published"));
                const auto when = at ? publishedAt(*at) : std::nullopt;
                const auto id = answer::wholeNumber(member(post, "id"));
                // An entry without a readable time or id cannot be matched, but it was already
                // counted in `taken`. Counting it later would make a full page look short and end
                // the search as if the whole list had been read.
                if (!when || !id)
                    continue;
                // Marks that the search has gone back past the window, but the rest of the page is
                // still examined.
                if (*when < window.from)
                    back = true;
                const QString postTitle = comparableText(nonEmptyText(member(post, "name")).value_or(QString()));
                const QString postBody = comparableText(nonEmptyText(member(post, "body")).value_or(QString()));
                // All conditions have to hold, and the first match is kept. The body is compared
                // by its ending because publishing may put an image in front: a listed text that
                // opens with the image and ends in "Hello" still matches "Hello".
                if (window.contains(*when) && postTitle == title
                    && answer::wholeNumber(member(post, "community_id")) == community && postBody.endsWith(body)
                    && !found)
                    found = QString::number(*id);
            }
            read += taken;
            // A page that is not full is the last one, so the whole list has been read. An account
            // with no posts ends here too, with `taken` at 0.
            if (taken < postPageSize) {
                complete = true;
                break;
            }
            if (back)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Every failure of the lookup, the community's included, leaves the outcome unknown.
    if (failure)
        throw AdapterException(unreadableOwnPosts(network, failure));
    if (unlisted)
        throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the answer held no list of posts")));
    if (found) {
        PublishResult::OkDetails details;
        details.remoteUrl = instance.toString(QUrl::StripTrailingSlash) + QStringLiteral("/post/") + *found;
        co_return PublishResult::ok(m_clock(), *found, details);
    }
    // None is a firm answer here: either the list was read to its end, or it was read back past
    // the start of the window, and no post matched.
    if (complete || back)
        co_return std::nullopt;
    // All allowed pages were full and still newer than the window's start, so the post may lie
    // further back and the outcome stays open.
    throw AdapterException(ownPostsTooRecent(network, read, window.from));
}

QCoro::Task<std::int64_t> LemmyAdapter::communityId(
    LemmyApi& api, PostVariant variant, ConnectedAccount account, AdapterContext& context)
{
    // Turns the chosen community into the number that the create request needs, and asks the
    // instance only when no known number fits. findPublished uses it too, so both look at the same
    // community.
    const auto target = communityTarget(variant, account);
    if (!target)
        refuse(PublishErrorKind::configuration,
            QStringLiteral(
                "No Lemmy community chosen. Set a default community on the account or pick one for this post."));
    if (target->id)
        co_return *target->id;
    const QString typed = target->name;
    const auto name = normalizeLemmyCommunity(typed, api.instance().host());
    if (!name)
        refuse(PublishErrorKind::validation,
            QStringLiteral("\"") + typed + QStringLiteral("\" is not a Lemmy community (write it as !name@instance)"));
    // A stored id next to a name can only mean that the post itself named the community, because
    // communityTarget prefers the account's id to the account's name. If that name equals the
    // account's community, the stored number saves a request.
    const auto stored = answer::wholeNumber(member(account.config, "communityId"));
    if (stored && configText(account, "community") == name)
        co_return *stored;
    const QString normalised = *name;
    const Json community = co_await resolveCommunity(api, normalised, context);
    co_return answer::wholeNumber(member(community, "id")).value_or(0);
}

QCoro::Task<LemmyUpload> LemmyAdapter::upload(LemmyApi& api, MediaAttachment media, AdapterContext& context)
{
    context.uploading(media,
        QStringLiteral("Uploading ") + (media.isVideo() ? QStringLiteral("video") : QStringLiteral("image"))
            + QStringLiteral(" 1 of 1"));
    UploadBody body = co_await context.uploadBody(media);
    // A file without a name gets one from its id and type, so id "a1" with "image/jpeg" is sent as
    // "a1.jpg".
    const QString fileName = media.fileName.value_or(media.id + u'.' + extensionOf(media.mimeType));
    // The body is moved into the upload, so this closure is good for a single run. It refers to
    // locals of this coroutine, which stay alive because the call is awaited here.
    auto call
        = [&api, &body, &media, fileName]() { return api.uploadMedia(std::move(body), media.mimeType, fileName); };
    const FailureScene scene { descriptor().name, QStringLiteral("Lemmy image upload") };
    co_return co_await funnelled(lemmyErrors(), scene, m_clock, call);
}

// Returns the address to post: that of the upload if its sound is still there or could not be
// checked, otherwise that of a copy on the media host. The check reads the uploaded file back from
// the instance, because a successful upload does not tell whether the track was kept.
QCoro::Task<QString> LemmyAdapter::withSound(
    LemmyApi& api, MediaAttachment media, LemmyUpload upload, AdapterContext& context)
{
    // Has three states: sound, no sound, and empty for not known, as after a failed download.
    std::optional<bool> hasSound;
    std::exception_ptr failure;
    try {
        auto http = context.http();
        const QUrl address = upload.url;
        const QByteArray bytes = co_await http->download(address);
        hasSound = videoHasSound(bytes);
    } catch (const OperationCancelledException&) {
        // A cancelled run has to stop here. Without this handler the general one below would take
        // it for a failed check and publishing would go on.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        context.log().warn(
            QStringLiteral("Could not read the uploaded video back to check its sound: ") + lemmyFailureText(failure));
    // An empty optional compares unequal to false, so "not known" takes this exit together with
    // "has sound". Writing `if (*hasSound)` instead would read an empty optional after a failed
    // download.
    if (hasSound != false)
        co_return upload.url.toString();

    const QString host = upload.url.host();
    context.log().warn(host + QStringLiteral(" removed the sound from the uploaded video"));
    // The silent copy is of no use, but removing it needs both token and file name, which newer
    // instances do not give. A failed deletion is logged and does not stop the post.
    if (upload.deleteToken && upload.file) {
        const QString token = *upload.deleteToken;
        const QString file = *upload.file;
        const bool deleted = co_await api.deleteUpload(token, file);
        if (!deleted)
            context.log().warn(QStringLiteral("Could not delete the silent upload on ") + host);
    }
    const MediaHostPtr mediaHost = context.mediaHost();
    // Without a media host the post is refused rather than published silent. No post exists yet at
    // this point, so the person can set up a host and try again.
    if (!mediaHost)
        refuse(PublishErrorKind::configuration,
            host
                + QStringLiteral(" removes the sound from uploaded videos, so the track would not play there. Set up a "
                                 "media host in Settings > Media hosting, and PELMORA links the video with its sound "
                                 "instead."));
    context.uploading(
        media, QStringLiteral("Uploading the video to ") + mediaHost->name() + QStringLiteral(", with its sound"));
    const QString network = QStringLiteral("Lemmy");
    auto hosting = hostPermanently(mediaHost, media, network, context);
    co_return co_await std::move(hosting);
}

// ---- hand-off ----

HandoffFacts LemmyAdapter::handoffFacts(const PostVariant& variant, const ConnectedAccount& account)
{
    // Builds everything from the post and the account without any request. What it marks decides
    // which steps and which method of the recipe apply.
    const QString instanceValue = configText(account, "instance").value_or(QString());
    const QString title = cleanTitle(variant.title.value_or(QString()));
    const QString body = bodyOf(variant);
    const auto link = linkOf(variant);
    const bool nsfw = nsfwOf(variant);

    // The share text holds title, link and body with blank lines between them. Empty pieces are
    // left out first, so no stray gaps appear.
    QStringList shared;
    for (const QString& piece : { title, link.value_or(QString()), body })
        if (!piece.isEmpty())
            shared << piece;

    HandoffFacts facts;
    if (!variant.media.isEmpty())
        facts.marks << QStringLiteral("media");
    // A post without a body still puts something useful on the clipboard, its title.
    facts.copyText = body.isEmpty() ? title : body;
    facts.shareText = shared.join(QStringLiteral("\n\n"));

    std::optional<QUrl> instance;
    if (!instanceValue.isEmpty()) {
        try {
            instance = parseLemmyInstance(instanceValue);
        } catch (const ConnectException&) {
            // A stored address that no longer reads is treated as none: the manual plan still works.
        }
    }
    // Leaving here without the mark "instance" selects the recipe's manual steps. The texts and
    // the media mark are already set, and the web address leads to the general list of instances.
    if (!instance) {
        facts.webUrl = instanceList;
        return facts;
    }

    const auto community = handoffCommunityId(variant, account);
    const auto language = languageId(variant, account);
    // Built by a function because the address may be needed twice, with and without the body.
    // Empty values are left out of the query.
    auto composeAddress = [&](bool withBody) {
        TextPairs query;
        if (!title.isEmpty())
            query.append({ QStringLiteral("title"), title });
        if (link)
            query.append({ QStringLiteral("url"), *link });
        if (withBody && !body.isEmpty())
            query.append({ QStringLiteral("body"), body });
        if (community)
            query.append({ QStringLiteral("communityId"), QString::number(*community) });
        if (language)
            query.append({ QStringLiteral("languageId"), QString::number(*language) });
        if (nsfw)
            query.append({ QStringLiteral("nsfw"), QStringLiteral("true") });
        QUrl url = *instance;
        // Replaces the path of the copied instance address, so the stored address itself stays
        // unchanged.
        url.setPath(QStringLiteral("/create_post"));
        if (!query.isEmpty())
            url.setQuery(encodeForm(query), QUrl::StrictMode);
        return url;
    };
    QUrl compose = composeAddress(true);
    bool bodyInAddress = !body.isEmpty();
    // The limit is measured on the encoded address because encoding makes text longer: one "é"
    // becomes "%C3%A9", six characters. If the address is too long, the body is what gets dropped,
    // as it can be pasted from the clipboard.
    if (compose.toString(QUrl::FullyEncoded).size() > composeUrlLimit) {
        compose = composeAddress(false);
        bodyInAddress = false;
    }

    facts.marks << QStringLiteral("instance");
    if (!community)
        facts.marks << QStringLiteral("noCommunity");
    // Asks for pasting only if there is a body and it did not fit, not when the post has no text
    // at all.
    if (!bodyInAddress && !body.isEmpty())
        facts.marks << QStringLiteral("pasteBody");
    const auto named = nonEmptyText(member(variant.extra, "community"));
    // The values carry their own punctuation for the recipe's sentences. With link and text,
    // {filled} is ", link and text", giving "with the title, link and text filled in"; with
    // neither it is empty. A typed community "books" gives "Choose the community books.", and none
    // gives "Choose the community."
    facts.values = {
        { QStringLiteral("host"), instance->host() },
        { QStringLiteral("filled"),
            (link ? QStringLiteral(", link") : QString()) + (bodyInAddress ? QStringLiteral(" and text") : QString()) },
        { QStringLiteral("community"), named ? u' ' + *named : QString() },
    };
    facts.composeUri = compose;
    facts.webUrl = compose.toString(QUrl::FullyEncoded);
    return facts;
}

} // namespace pelmora
