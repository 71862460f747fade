// The publishing side of the Lemmy adapter: its own checks, one post in one community, and the hand-off
// to the instance's Create post page.

#include "adapters/lemmy/lemmy_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/audio_links.h"
#include "adapters/own_posts.h"
#include "audio/video_sound.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "util/cancellation.h"
#include "util/redaction.h"

#include <QRegularExpression>

namespace pelmora {

using namespace Qt::StringLiterals;

namespace {

// JavaScript's \s: ASCII blanks plus the Unicode spaces, U+FEFF and the line and paragraph separators.
const QString jsSpace
    = u"[\\t\\n\\v\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"_s;

using answer::nonEmptyText;

const Json& member(const Json& object, const char* key)
{
    return answer::field(object, key);
}


std::optional<QString> configText(const ConnectedAccount& account, const char* key)
{
    return nonEmptyText(member(account.config, key));
}

QString bodyOf(const PostVariant& variant)
{
    const QString body = variant.threadParts.size() >= 2 ? variant.threadParts.join(u"\n\n"_s) : variant.text;
    return body.trimmed();
}

std::optional<QString> linkOf(const PostVariant& variant)
{
    const QString link = variant.link.value_or(QString()).trimmed();
    if (link.isEmpty())
        return std::nullopt;
    return link;
}

bool nsfwOf(const PostVariant& variant)
{
    return variant.sensitive || variant.extraAs<bool>("nsfw").value_or(false);
}

QString extensionOf(const QString& mimeType)
{
    const QString ext = mimeType.mid(mimeType.lastIndexOf(u'/') + 1);
    return ext == u"jpeg" ? u"jpg"_s : ext;
}

bool isSoundVideo(const MediaAttachment& media)
{
    if (!media.isVideo() || !media.generated || !media.renderParameters || !media.renderParameters->is_object())
        return false;
    return member(*media.renderParameters, "kind") == Json("audioVideo");
}

[[noreturn]] void refuse(PublishErrorKind kind, QString message)
{
    throw AdapterException(PublishError::of(kind, std::move(message)));
}

/// The instance and the login of an account that publishes; refuses an account that cannot.
std::pair<QUrl, QString> publishingLogin(const ConnectedAccount& account, const SecretMap& secrets)
{
    if (account.tier == PlatformTier::handoff)
        refuse(PublishErrorKind::unsupported, u"Hand-off accounts publish through the web composer"_s);
    const auto instanceValue = configText(account, "instance");
    if (!instanceValue)
        refuse(PublishErrorKind::configuration, u"This Lemmy account has no instance; reconnect it"_s);
    QUrl instance;
    try {
        instance = parseLemmyInstance(*instanceValue);
    } catch (const ConnectException& e) {
        refuse(PublishErrorKind::configuration, e.message());
    }
    const auto jwt = LemmyAdapter::jwtOf(secrets);
    if (!jwt)
        refuse(PublishErrorKind::auth, u"No Lemmy login stored; reconnect the account"_s);
    return { instance, *jwt };
}

} // namespace

// ---- text helpers ----

QString LemmyAdapter::cleanTitle(const QString& title)
{
    static const QRegularExpression breaks(jsSpace + u"*[\\r\\n]+"_s + jsSpace + u'*');
    QString out = title;
    out.replace(breaks, u" "_s);
    return out.trimmed();
}

QString LemmyAdapter::markdownAlt(const QString& alt)
{
    QString out = alt;
    for (QChar& c : out)
        if (c == u'[' || c == u']' || c == u'\r' || c == u'\n')
            c = u' ';
    return out.trimmed();
}

std::optional<QString> LemmyAdapter::clipAltText(const std::optional<QString>& alt)
{
    if (!alt || alt->isEmpty())
        return std::nullopt;
    if (alt->size() <= altTextLimit)
        return alt;
    const qsizetype cut = alt->at(altTextLimit - 1).isHighSurrogate() ? altTextLimit - 1 : altTextLimit;
    return alt->left(cut);
}

// ---- what a post goes to ----

std::optional<LemmyAdapter::CommunityTarget> LemmyAdapter::communityTarget(
    const PostVariant& variant, const ConnectedAccount& account)
{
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
    const auto normalised = normalizeLemmyCommunity(*typed, configText(account, "host").value_or(QString()));
    if (normalised && normalised == configText(account, "community"))
        return stored;
    return std::nullopt;
}

std::optional<std::int64_t> LemmyAdapter::languageId(const PostVariant& variant, const ConnectedAccount& account)
{
    if (const auto id = answer::wholeNumber(member(variant.extra, "languageId")))
        return id;
    QString code = variant.language.value_or(QString()).trimmed().toLower();
    code.replace(u'_', u'-');
    if (code.isEmpty())
        return std::nullopt;
    const Json languages = member(account.config, "languages");
    if (!languages.is_object())
        return std::nullopt;
    Json found = member(languages, toStd(code).c_str());
    if (found.is_null()) {
        const QString primary = code.section(u'-', 0, 0);
        found = member(languages, toStd(primary).c_str());
    }
    return answer::wholeNumber(found);
}

// ---- checks ----

ValidationIssues LemmyAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = RulesValidator::validate(variant, descriptor(), account.tier);
    auto add = [&](IssueSeverity severity, const char* code, QString message, const char* field) {
        issues.append(
            ValidationIssue { severity, QString::fromLatin1(code), std::move(message), QString::fromLatin1(field) });
    };
    const bool handoff = account.tier == PlatformTier::handoff;
    const bool openApi = account.tier == PlatformTier::openApi;

    const QString rawTitle = variant.title.value_or(QString());
    const QString title = cleanTitle(rawTitle);
    if (!title.isEmpty() && TextCounter::codePoints(title) < 3)
        add(IssueSeverity::error, "title.too_short", u"Lemmy titles need at least 3 characters"_s, "title");
    if (rawTitle.contains(u'\n'))
        add(IssueSeverity::warning, "title.newline", u"Lemmy titles are one line; line breaks become spaces"_s,
            "title");
    if (!communityTarget(variant, account)) {
        if (handoff)
            add(IssueSeverity::info, "lemmy.community_on_page",
                u"You will choose the Lemmy community on the Create post page"_s, "account");
        else
            add(IssueSeverity::error, "lemmy.community_required",
                u"Choose a community for Lemmy (set a default community on the account or one for this post)"_s,
                "account");
    }
    if (const auto link = linkOf(variant)) {
        const QUrl url(*link, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"magnet"))
            add(IssueSeverity::error, "link.invalid", u"Lemmy links must start with http://, https:// or magnet:"_s,
                "link");
        if (link->size() > linkLimit)
            add(IssueSeverity::error, "link.too_long", u"The link is longer than 2000 characters"_s, "link");
    }
    const auto& media = variant.media;
    if (std::any_of(media.cbegin(), media.cend(),
            [](const MediaAttachment& m) { return m.altText && m.altText->size() > altTextLimit; }))
        add(IssueSeverity::warning, "media.alt_too_long", u"Alt text longer than 1500 characters will be shortened"_s,
            "media");
    if (openApi && std::any_of(media.cbegin(), media.cend(), [](const MediaAttachment& m) { return m.isVideo(); }))
        add(IssueSeverity::warning, "media.video_instance",
            u"Video uploads only work if your Lemmy instance allows them"_s, "media");
    if (openApi && !media.isEmpty() && linkOf(variant))
        add(IssueSeverity::info, "media.embedded",
            u"The post links to your URL; the image is shown at the top of the text"_s, "media");
    if (handoff && !media.isEmpty())
        add(IssueSeverity::warning, "media.handoff",
            u"The Lemmy web composer cannot be given files; upload the image yourself on the page"_s, "media");
    return issues;
}

// ---- publishing ----

QCoro::Task<PublishResult> LemmyAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString network = descriptor().name;
    PostVariant linked = co_await withAudioLinks(variant, context, true, network);
    co_return co_await publishPost(std::move(linked), account, secrets, context);
}

const NetworkErrors& LemmyAdapter::networkErrors() const
{
    return lemmyErrors();
}

QCoro::Task<PublishResult> LemmyAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const std::pair<QUrl, QString> login = publishingLogin(account, secrets);
    const QUrl instance = login.first;
    LemmyApi api(context, instance, login.second);

    const QString title = cleanTitle(variant.title.value_or(QString()));
    if (TextCounter::codePoints(title) < 3)
        refuse(PublishErrorKind::validation, u"Lemmy posts need a title of at least 3 characters"_s);
    const std::int64_t community = co_await communityId(api, variant, account, context);

    std::optional<QString> mediaAddress;
    std::optional<QString> alt;
    if (!variant.media.isEmpty()) {
        const MediaAttachment first = variant.media.first();
        const LemmyUpload uploaded = co_await upload(api, first, context);
        mediaAddress = uploaded.url.toString();
        if (isSoundVideo(first))
            mediaAddress = co_await withSound(api, first, uploaded, context);
        alt = clipAltText(first.altText ? std::optional<QString>(first.altText->trimmed()) : std::nullopt);
    }

    const auto link = linkOf(variant);
    QString body = bodyOf(variant);
    const std::optional<QString> url = link ? link : mediaAddress;
    if (link && mediaAddress) {
        const QString image = u"!["_s + (alt ? markdownAlt(*alt) : QString()) + u"]("_s + *mediaAddress + u')';
        body = body.isEmpty() ? image : image + u"\n\n"_s + body;
    }
    if (url && url->size() > linkLimit)
        refuse(PublishErrorKind::validation, u"The link is longer than 2000 characters"_s);
    const auto language = languageId(variant, account);
    const bool nsfw = nsfwOf(variant);

    auto request = [=](std::optional<std::int64_t> lang) {
        Json form = Json::object();
        form["name"] = title;
        form["community_id"] = community;
        if (url)
            form["url"] = *url;
        if (!body.isEmpty())
            form["body"] = body;
        if (alt && !link && mediaAddress)
            form["alt_text"] = *alt;
        form["nsfw"] = nsfw;
        if (lang)
            form["language_id"] = *lang;
        return form;
    };

    // A community may refuse the post's language; then the post goes once more without one.
    auto create = [&api, &context, request, language]() -> QCoro::Task<Json> {
        const QString path = u"post"_s;
        bool refusedLanguage = false;
        try {
            const Json form = request(language);
            co_return co_await api.post(path, form);
        } catch (const HttpFailure& e) {
            if (!language || lemmyErrorCode(e.response()) != u"language_not_allowed")
                throw;
            refusedLanguage = true;
        }
        if (refusedLanguage)
            context.log().info(u"Community does not allow language "_s + QString::number(*language)
                + u"; posting without a language"_s);
        const Json form = request(std::nullopt);
        co_return co_await api.post(path, form);
    };
    const QString label = u"Creating the post"_s;
    AdapterContext* ctx = &context;
    auto creatingCall = [ctx, label, create]() { return ctx->creating(label, create); };
    const FailureScene scene{descriptor().name, u"Lemmy post"_s};
    const Json answer = co_await funnelled(lemmyErrors(), scene, m_clock, creatingCall);

    const auto postId = answer::wholeNumber(member(member(member(answer, "post_view"), "post"), "id"));
    if (!postId) {
        PublishError e = PublishError::of(PublishErrorKind::platform, u"Lemmy did not return the created post"_s);
        e.raw = JsonApi::rawText(toQString(answer.dump()));
        throw AdapterException(e);
    }
    const QString id = QString::number(*postId);
    context.log().info(
        u"Posted to community "_s + QString::number(community) + u" on "_s + instance.host() + u" as post "_s + id);
    PublishResult::OkDetails details;
    details.remoteUrl = instance.toString(QUrl::StripTrailingSlash) + u"/post/"_s + id;
    co_return PublishResult::ok(m_clock(), id, details);
}

namespace {

/// A post's creation time; older instances write it without a zone, meaning UTC.
std::optional<DateTime> publishedAt(const QString& text)
{
    static const QRegularExpression zoned(u"(Z|[+-]\\d\\d:?\\d\\d)\\z"_s, QRegularExpression::CaseInsensitiveOption);
    return DateTime::tryParse(zoned.match(text).hasMatch() ? text : text + u'Z');
}

} // namespace

QCoro::Task<std::optional<PublishResult>> LemmyAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const std::pair<QUrl, QString> login = publishingLogin(account, secrets);
    const QUrl instance = login.first;
    LemmyApi api(context, instance, login.second);
    const QString network = instance.host();
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    const QString title = comparableText(cleanTitle(variant.title.value_or(QString())));
    // Sound files reach the text as links placed while publishing, and an image may open the text.
    bool hasSound = false;
    for (const MediaAttachment& m : variant.media)
        hasSound = hasSound || m.isAudio();
    const QString body = hasSound ? QString() : comparableText(bodyOf(variant));

    TextPairs query;
    if (const auto person = answer::wholeNumber(member(account.config, "personId")))
        query.append({u"person_id"_s, QString::number(*person)});
    else if (const auto name = configText(account, "username"))
        query.append({u"username"_s, *name});
    else
        throw AdapterException(unreadableOwnPosts(network, u"the account does not say who you are there"_s));
    query.append({u"sort"_s, u"New"_s});
    query.append({u"limit"_s, QString::number(postPageSize)});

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
            paged.append({u"page"_s, QString::number(page)});
            const Json answer = co_await api.get(u"user"_s, paged);
            const Json posts = answer.value("posts", Json());
            if (!posts.is_array()) {
                unlisted = true;
                break;
            }
            int taken = 0;
            for (const Json& view : posts) {
                if (taken == postPageSize)
                    break;
                ++taken;
                const Json post = member(view, "post");
                const auto at = nonEmptyText(member(post, "published"));
                const auto when = at ? publishedAt(*at) : std::nullopt;
                const auto id = answer::wholeNumber(member(post, "id"));
                if (!when || !id)
                    continue;
                if (*when < window.from)
                    back = true;
                const QString postTitle = comparableText(nonEmptyText(member(post, "name")).value_or(QString()));
                const QString postBody = comparableText(nonEmptyText(member(post, "body")).value_or(QString()));
                if (window.contains(*when) && postTitle == title && answer::wholeNumber(member(post, "community_id")) == community
                    && postBody.endsWith(body) && !found)
                    found = QString::number(*id);
            }
            read += taken;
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
        throw AdapterException(unreadableOwnPosts(network, u"the answer held no list of posts"_s));
    if (found) {
        PublishResult::OkDetails details;
        details.remoteUrl = instance.toString(QUrl::StripTrailingSlash) + u"/post/"_s + *found;
        co_return PublishResult::ok(m_clock(), *found, details);
    }
    if (complete || back)
        co_return std::nullopt;
    throw AdapterException(ownPostsTooRecent(network, read, window.from));
}

QCoro::Task<std::int64_t> LemmyAdapter::communityId(
    LemmyApi& api, PostVariant variant, ConnectedAccount account, AdapterContext& context)
{
    const auto target = communityTarget(variant, account);
    if (!target)
        refuse(PublishErrorKind::configuration,
            u"No Lemmy community chosen. Set a default community on the account or pick one for this post."_s);
    if (target->id)
        co_return *target->id;
    const QString typed = target->name;
    const auto name = normalizeLemmyCommunity(typed, api.instance().host());
    if (!name)
        refuse(PublishErrorKind::validation,
            u"\""_s + typed + u"\" is not a Lemmy community (write it as !name@instance)"_s);
    const auto stored = answer::wholeNumber(member(account.config, "communityId"));
    if (stored && configText(account, "community") == name)
        co_return *stored;
    const QString normalised = *name;
    const Json community = co_await resolveCommunity(api, normalised, context);
    co_return answer::wholeNumber(member(community, "id")).value_or(0);
}

QCoro::Task<LemmyUpload> LemmyAdapter::upload(LemmyApi& api, MediaAttachment media, AdapterContext& context)
{
    context.uploading(media, u"Uploading "_s + (media.isVideo() ? u"video"_s : u"image"_s) + u" 1 of 1"_s);
    QByteArray bytes = co_await context.readMedia(media);
    const QString fileName = media.fileName.value_or(media.id + u'.' + extensionOf(media.mimeType));
    auto call = [&api, &bytes, &media, fileName]() { return api.uploadMedia(std::move(bytes), media.mimeType, fileName); };
    const FailureScene scene{descriptor().name, u"Lemmy image upload"_s};
    co_return co_await funnelled(lemmyErrors(), scene, m_clock, call);
}

QCoro::Task<QString> LemmyAdapter::withSound(
    LemmyApi& api, MediaAttachment media, LemmyUpload upload, AdapterContext& context)
{
    std::optional<bool> hasSound;
    std::exception_ptr failure;
    try {
        auto http = context.http();
        const QUrl address = upload.url;
        const QByteArray bytes = co_await http->download(address);
        hasSound = videoHasSound(bytes);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        context.log().warn(
            u"Could not read the uploaded video back to check its sound: "_s + lemmyFailureText(failure));
    if (hasSound != false)
        co_return upload.url.toString();

    const QString host = upload.url.host();
    context.log().warn(host + u" removed the sound from the uploaded video"_s);
    if (upload.deleteToken && upload.file) {
        const QString token = *upload.deleteToken;
        const QString file = *upload.file;
        const bool deleted = co_await api.deleteUpload(token, file);
        if (!deleted)
            context.log().warn(u"Could not delete the silent upload on "_s + host);
    }
    const MediaHostPtr mediaHost = context.mediaHost();
    if (!mediaHost)
        refuse(PublishErrorKind::configuration,
            host
                + u" removes the sound from uploaded videos, so the track would not play there, and PELMORA cannot "
                  "put the video on a media host yet."_s);
    context.uploading(media, u"Uploading the video to "_s + mediaHost->name() + u", with its sound"_s);
    const QByteArray bytes = co_await context.readMedia(media);
    const QString network = u"Lemmy"_s;
    auto hosting = hostPermanently(mediaHost, media, bytes, network, context);
    co_return co_await std::move(hosting);
}

// ---- hand-off ----

std::optional<HandoffPlan> LemmyAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const
{
    const QString instanceValue = configText(account, "instance").value_or(QString());
    const QString title = cleanTitle(variant.title.value_or(QString()));
    const QString body = bodyOf(variant);
    const auto link = linkOf(variant);
    const bool nsfw = nsfwOf(variant);
    const bool hasMedia = !variant.media.isEmpty();

    QStringList shared;
    for (const QString& piece : { title, link.value_or(QString()), body })
        if (!piece.isEmpty())
            shared << piece;
    const QString shareText = shared.join(u"\n\n"_s);
    const QString copyText = body.isEmpty() ? title : body;

    HandoffPlan plan;
    plan.platformId = descriptor().id;
    plan.copyText = copyText;
    plan.shareText = shareText;
    plan.media = variant.media;
    plan.androidPackage = androidPackage;

    std::optional<QUrl> instance;
    if (!instanceValue.isEmpty()) {
        try {
            instance = parseLemmyInstance(instanceValue);
        } catch (const ConnectException&) {
            // A stored address that no longer reads is treated as none: the manual plan still works.
        }
    }
    if (!instance) {
        plan.instructions = u"1. Open your Lemmy instance and choose **Create post**.\n"
                            "2. Type the title, pick the community and paste the text (it is on the clipboard).\n"
                            "3. Press **Create**."_s;
        plan.webUrl = instanceList;
        plan.method = HandoffMethod::manual;
        return plan;
    }

    const auto community = handoffCommunityId(variant, account);
    const auto language = languageId(variant, account);
    auto composeAddress = [&](bool withBody) {
        TextPairs query;
        if (!title.isEmpty())
            query.append({ u"title"_s, title });
        if (link)
            query.append({ u"url"_s, *link });
        if (withBody && !body.isEmpty())
            query.append({ u"body"_s, body });
        if (community)
            query.append({ u"communityId"_s, QString::number(*community) });
        if (language)
            query.append({ u"languageId"_s, QString::number(*language) });
        if (nsfw)
            query.append({ u"nsfw"_s, u"true"_s });
        QUrl url = *instance;
        url.setPath(u"/create_post"_s);
        if (!query.isEmpty())
            url.setQuery(encodeForm(query), QUrl::StrictMode);
        return url;
    };
    QUrl compose = composeAddress(true);
    bool bodyInAddress = !body.isEmpty();
    if (compose.toString(QUrl::FullyEncoded).size() > composeUrlLimit) {
        compose = composeAddress(false);
        bodyInAddress = false;
    }

    QStringList steps;
    steps << u"PELMORA opens **Create post** on "_s + instance->host() + u" with the title"_s
            + (link ? u", link"_s : QString()) + (bodyInAddress ? u" and text"_s : QString())
            + u" filled in (log in there if asked)."_s;
    if (!community) {
        const auto named = nonEmptyText(member(variant.extra, "community"));
        steps << u"Choose the community"_s + (named ? u' ' + *named : QString()) + u'.';
    }
    if (!bodyInAddress && !body.isEmpty())
        steps << u"Paste the text into the body (it is on the clipboard)."_s;
    if (hasMedia)
        steps << u"Upload your image with the image button next to the URL field."_s;
    steps << u"Check everything and press **Create**."_s;
    for (int i = 0; i < steps.size(); ++i)
        steps[i] = QString::number(i + 1) + u". "_s + steps[i];

    plan.instructions = steps.join(u'\n');
    plan.composeUri = compose;
    plan.webUrl = compose.toString(QUrl::FullyEncoded);
    plan.method = hasMedia ? HandoffMethod::shareSheet : HandoffMethod::webIntent;
    if (hasMedia)
        plan.note = u"Lemmy's Create post page cannot receive files. Upload the image on the page, or share it to a "
                    "Lemmy app such as Jerboa; your text is on the clipboard."_s;
    return plan;
}

} // namespace pelmora
