/*
 * Checks posts for Threads, builds the link that hands a post to the web composer, and connects
 * accounts and keeps their tokens fresh. The free functions append issues to a shared list and
 * measure text with the adapter's own static helpers, so validation and hand-off judge a topic tag
 * alike. Connecting starts from the form input: a pasted token goes through connectWithToken,
 * otherwise an app ID and secret lead to the browser sign-in, and both end in apiAccount plus a
 * secret map. That map carries token_issued_at, which refreshSecrets later reads to decide whether
 * a token is old enough to renew.
 */
#include "adapters/threads/threads_adapter.h"

#include "adapters/threads/threads_family.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_adapter.h"
#include "auth/sign_in_policies.h"
#include "characters/graphemes.h"
#include "text/rules_validator.h"
#include "text/url_detector.h"
#include "util/cancellation.h"
#include "util/exceptions.h"
#include "util/form_encoding.h"
#include "util/uuid.h"

#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// Read both by the validation of a post and by the hand-off link, so a value added here is
// accepted by the first and passed on by the second. The error message lists the values in this
// order.
const QStringList replyControls = { QStringLiteral("everyone"), QStringLiteral("accounts_you_follow"),
    QStringLiteral("mentioned_only"), QStringLiteral("parent_post_author_only"), QStringLiteral("followers_only") };

// True for an empty text as well, because all_of finds nothing to object to; the caller tests for
// emptiness first. Only ASCII digits pass, not the digits of other scripts.
bool allDigits(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Trimming here lets the connect methods treat a field of nothing but spaces as left empty.
QString trimmedInput(const ConnectInput& input, const char* key)
{
    return input.value(QString::fromLatin1(key)).trimmed();
}

QString messageOf(const std::exception_ptr& error)
{
    return exceptionMessage(error);
}

// Besides pictographs this accepts the variation selector U+FE0F, the joiner U+200D and the keycap
// mark U+20E3. A keycap such as "1" + U+FE0F + U+20E3 is recognised by its marks, although its
// first code point is a plain digit.
bool isEmojiCodePoint(char32_t c)
{
    return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F || c == 0x200D || c == 0x20E3;
}

// The thresholds are those of UTF-8 itself: U+2764 lies below 0x10000 and takes 3 bytes, U+1F44D
// lies above and takes 4.
int utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Gives a single post the form of a one-part thread, so that the checks can loop over parts
// without a separate case.
QStringList partsOf(const PostVariant& variant)
{
    return variant.isThread() ? variant.threadParts : QStringList { variant.text };
}

} // namespace

// Handed to httpsRedirect together with the address the person typed. The address finally chosen
// is kept in the account's config as redirect_uri.
const QString ThreadsAdapter::suggestedRedirectUri = QStringLiteral("https://127.0.0.1:52771/callback");

// ---- identity ----

ThreadsApi ThreadsAdapter::apiFor(AdapterContext& context, const QString& token) const
{
    // Every wait goes through the context, so that cancelling the run ends it.
    AdapterContext* ctx = &context;
    // The delay is copied into the lambda, but the context is held by pointer: the ThreadsApi
    // returned here must not be used after its context is gone.
    const Delay via = m_delay;
    Delay delay = [ctx, via](std::chrono::milliseconds d) { return ctx->wait(d, via); };
    return ThreadsApi(context, m_hosts, token, std::move(delay));
}

QString ThreadsAdapter::profileUrl(const QString& username) const
{
    // setPath replaces whatever path the configured website address has, so only its scheme, host
    // and port carry over.
    QUrl url = m_hosts.website;
    url.setPath(QStringLiteral("/@") + username);
    return url.toString();
}

// ---- text rules ----

int ThreadsAdapter::metaCount(const QString& text)
{
    // Works cluster by cluster, because one emoji code point switches its whole cluster to UTF-8
    // bytes. A thumbs-up (U+1F44D) adds 4 although QString stores it in 2 units; a family of three
    // people joined by two U+200D adds 4+3+4+3+4 = 18 instead of 8. A cluster without emoji, such
    // as "é", adds its UTF-16 size.
    int total = 0;
    for (const QString& cluster : graphemeClusters(text)) {
        const QList<uint> points = cluster.toUcs4();
        if (std::any_of(points.cbegin(), points.cend(), [](uint c) { return isEmojiCodePoint(c); })) {
            for (uint c : points)
                total += utf8Length(c);
        } else {
            total += static_cast<int>(cluster.size());
        }
    }
    return total;
}

std::optional<QString> ThreadsAdapter::topicTagProblem(const QString& tag)
{
    // The size is in UTF-16 units, so a character outside the basic plane uses two of the 50.
    // Length is tested first, so a tag that is both too long and contains a dot gets the length
    // message.
    if (tag.isEmpty() || tag.size() > topicTagLimit)
        return QStringLiteral("Topic tags must be 1-50 characters");
    if (tag.contains(u'.') || tag.contains(u'&') || tag.contains(u'\n') || tag.contains(u'\t'))
        return QStringLiteral("Topic tags cannot contain \".\", \"&\", tabs or line breaks");
    return std::nullopt;
}

void threadsPictureShape(const ValidationScene&, const MediaAttachment& m, ValidationIssues& issues)
{
    const QString name = attachmentName(m);
    // Dimensions are optional, and without both of them the shape is not judged. The height test
    // also keeps the division below from dividing by zero.
    if (m.width && m.height && *m.height >= 1) {
        const double ratio = static_cast<double>(*m.width) / static_cast<double>(*m.height);
        // Images may be at most ten times as tall as wide, videos a hundred times. The limits
        // themselves pass: 1000 x 100 gives exactly 10.0 and is accepted, 1001 x 100 gives 10.01
        // and is an error.
        const double lowest = m.isImage() ? 0.1 : 0.01;
        if ((m.isImage() || m.isVideo()) && (ratio > 10.0 || ratio < lowest))
            issues.append(ValidationIssue { IssueSeverity::error, QStringLiteral("threads.aspect_ratio"),
                name + QStringLiteral(" has an aspect ratio Threads does not accept (limit 10:1)"),
                QStringLiteral("media") });
    }
    // Needs the width alone, so it also applies when the height is unknown. It is a warning and
    // not an error, since a narrow image is scaled up and not refused.
    if (m.isImage() && m.width && *m.width < 320)
        issues.append(ValidationIssue { IssueSeverity::warning, QStringLiteral("threads.image_narrow"),
            name + QStringLiteral(" is ") + QString::number(*m.width)
                + QStringLiteral(" px wide; Threads scales images narrower than 320 px up"),
            QStringLiteral("media") });
}

void threadsTextParts(const ValidationScene& scene, ValidationIssues& issues)
{
    // The lambda keeps the calls below short; it takes the message by value and moves it into the
    // issue.
    const auto add = [&](IssueSeverity severity, const char* code, QString message, const char* fieldName) {
        issues.append(ValidationIssue {
            severity, QString::fromLatin1(code), std::move(message), QString::fromLatin1(fieldName) });
    };
    const int textLimit = ThreadsAdapter::textLimit;
    const int maxLinks = ThreadsAdapter::maxLinks;
    const QStringList parts = partsOf(scene.variant);
    const QString link = scene.variant.link.value_or(QString());
    std::optional<qsizetype> linkPart;
    // The post's separate link has to be counted against one part. That is the first part whose
    // text already contains it, or part 0 when none does. With no link, linkPart stays empty and
    // equals no index in the loop below.
    if (!link.isEmpty()) {
        linkPart = 0;
        for (qsizetype i = 0; i < parts.size(); ++i)
            if (parts[i].contains(link)) {
                linkPart = i;
                break;
            }
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString label
            = parts.size() == 1 ? QStringLiteral("The post") : QStringLiteral("Part ") + QString::number(i + 1);
        // A set, so that an address repeated within a part counts once. Normalized forms are
        // compared, which lets different spellings of one address fall together. Five different
        // links pass, a sixth is an error.
        QSet<QString> links;
        for (const UrlMatch& match : UrlDetector::find(parts[i]))
            links.insert(match.normalized());
        if (linkPart == i)
            links.insert(link);
        if (links.size() > maxLinks)
            add(IssueSeverity::error, "threads.too_many_links",
                label + QStringLiteral(" has ") + QString::number(links.size())
                    + QStringLiteral(" links; Threads allows at most ") + QString::number(maxLinks),
                "text");
        // Warns only when the emoji make the difference. 130 thumbs-up have a size of 260 but
        // count as 520, so they are reported as 520/500; a part whose plain size is already above
        // 500 gets no warning from this check.
        const int count = ThreadsAdapter::metaCount(parts[i]);
        if (count > textLimit && parts[i].size() <= textLimit)
            add(IssueSeverity::warning, "threads.emoji_bytes",
                label + QStringLiteral(" counts as ") + QString::number(count) + u'/' + QString::number(textLimit)
                    + QStringLiteral(" on Threads, which counts each emoji as its UTF-8 bytes; it may be rejected"),
                "text");
    }
}

void threadsPostOptions(const ValidationScene& scene, ValidationIssues& issues)
{
    // Both settings are optional entries of the variant's extra data, and a missing one raises no
    // issue. The two checks are independent, so one post can get both errors.
    const PostVariant& variant = scene.variant;
    if (const auto reply = answer::text(variant.extra, "reply_control"); reply && !replyControls.contains(*reply))
        issues.append(ValidationIssue { IssueSeverity::error, QStringLiteral("threads.reply_control"),
            QStringLiteral("Unknown reply setting \"") + *reply + QStringLiteral("\" (use ")
                + replyControls.join(QStringLiteral(", ")) + u')',
            QStringLiteral("extra") });
    if (const auto tag = answer::text(variant.extra, "topic_tag"))
        if (const auto problem = ThreadsAdapter::topicTagProblem(*tag))
            issues.append(ValidationIssue {
                IssueSeverity::error, QStringLiteral("threads.topic_tag"), *problem, QStringLiteral("extra") });
}

void threadsThreadMedia(const ValidationScene& scene, ValidationIssues& issues)
{
    // An information, not an obstacle: the post stays valid, and the person learns where the media
    // will appear.
    if (scene.variant.isThread() && !scene.variant.media.isEmpty())
        issues.append(ValidationIssue { IssueSeverity::info, QStringLiteral("threads.thread_media"),
            QStringLiteral("Media will be attached to the first post of the thread"), QStringLiteral("media") });
}

// ---- hand-off ----

HandoffFacts ThreadsAdapter::handoffFacts(const ThreadsHosts& hosts, const PostVariant& variant)
{
    const bool thread = variant.isThread();
    const QString link = variant.link.value_or(QString());
    // An absent link counts as being in the text, so that no empty url parameter is added. A link
    // the text already contains is not sent a second time.
    const bool linkInText = link.isEmpty() || variant.text.contains(link);

    // Each value is encoded on its own before the pieces are joined, so an "&" or "=" typed in the
    // post cannot be taken for a separator of the query.
    QStringList query { QStringLiteral("text=") + percentEncodeComponent(variant.text, false) };
    if (!linkInText)
        query << QStringLiteral("url=") + percentEncodeComponent(link, false);
    // A tag with a problem is left out and the link is still built; reporting the problem is the
    // job of threadsPostOptions.
    if (const auto tag = answer::text(variant.extra, "topic_tag"); tag && !topicTagProblem(*tag))
        query << QStringLiteral("tag=") + percentEncodeComponent(*tag, false);
    // The web intent cannot limit replies to the author.
    if (const auto reply = answer::text(variant.extra, "reply_control");
        reply && replyControls.contains(*reply) && *reply != u"parent_post_author_only")
        query << QStringLiteral("reply_control=") + percentEncodeComponent(*reply, false);
    QUrl compose = hosts.website;
    compose.setPath(QStringLiteral("/intent/post"));
    // Strict mode takes the query as already encoded, where the tolerant mode would try to correct
    // percent signs.
    compose.setQuery(query.join(u'&'), QUrl::StrictMode);
    QUrl root = hosts.website;
    root.setPath(QStringLiteral("/"));

    HandoffFacts facts;
    markAdditions(facts, variant, QStringLiteral("your photos or videos"));
    facts.composeUri = compose;
    // The composer link and the share text carry variant.text, while the clipboard text of a
    // thread holds every part, separated by blank lines.
    facts.copyText = thread ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    facts.shareText = variant.text;
    facts.webUrl = root.toString();
    facts.extensionUri = compose;
    return facts;
}

// ---- connecting ----

QCoro::Task<ConnectResult> ThreadsAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    // The order of the checks decides which message the person sees. A malformed app ID is refused
    // even beside a token, because it would be saved in the account's config. After that a token
    // wins over the browser sign-in and makes ID and secret optional; without a token both are
    // required.
    const QString appId = trimmedInput(input, "app_id");
    const QString appSecret = trimmedInput(input, "app_secret");
    const QString token = trimmedInput(input, "access_token");
    if (!appId.isEmpty() && !allDigits(appId))
        throw ConnectException(QStringLiteral("The Threads app ID is a number (copy it from Use cases > Access the "
                                              "Threads API > Settings)"),
            QStringLiteral("app_id"));
    if (!token.isEmpty())
        co_return co_await connectWithToken(token, appId, appSecret, context);
    if (appId.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter your Threads app ID, or paste a token from the User Token Generator"),
            QStringLiteral("app_id"));
    if (appSecret.isEmpty())
        throw ConnectException(QStringLiteral("Enter your Threads app secret"), QStringLiteral("app_secret"));
    co_return co_await connectBrowser(appId, appSecret, trimmedInput(input, "redirect_uri"), context);
}

ConnectResult ThreadsAdapter::connectHandoff(const ConnectInput& input) const
{
    // A leading "@" is optional in the form, so one is removed here and put back where the handle
    // is shown.
    QString username = trimmedInput(input, "username");
    if (username.startsWith(u'@'))
        username.remove(0, 1);
    ConnectedAccount account;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.createdAt = m_clock();
    account.enabled = true;
    // Without a name nothing identifies the account, so each connect gets a fresh random id. With
    // a name the id is derived from its lower-case form: "@Sample" and "sample" both give
    // threads-handoff:sample, while the display name keeps the typed capitals.
    if (username.isEmpty()) {
        account.id = QStringLiteral("threads-handoff:") + uuidV4();
        account.displayName = QStringLiteral("Threads (hand-off)");
    } else {
        account.id = QStringLiteral("threads-handoff:") + username.toLower();
        account.displayName = u'@' + username + QStringLiteral(" (Threads hand-off)");
        account.handle = u'@' + username;
        account.profileUrl = profileUrl(username);
        account.config = { { "username", toStd(username) } };
    }
    // The second member stays empty: a hand-off account has no secrets to store.
    return ConnectResult { account, {} };
}

ConnectedAccount ThreadsAdapter::apiAccount(
    const Json& profile, const DateTime& now, Json config, const std::optional<QString>& fallbackId) const
{
    // The id in the profile comes first; the fallback is the one the caller learned from the token
    // check or the code exchange. Without either there is nothing to build the account id from, so
    // connecting fails.
    const QString id = answer::id(answer::member(profile, "id")).value_or(fallbackId.value_or(QString()));
    if (id.isEmpty())
        throw ConnectException(QStringLiteral("Threads did not return your user id"));
    const auto username = answer::nonEmptyText(profile, "username");
    config["user_id"] = toStd(id);
    // A missing username is tolerated: the account is then shown as "Threads", and its handle,
    // profile address and username config stay unset.
    if (username)
        config["username"] = toStd(*username);
    ConnectedAccount account;
    account.id = QStringLiteral("threads:") + id;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    account.displayName = username ? u'@' + *username + QStringLiteral(" (Threads)") : QStringLiteral("Threads");
    if (username) {
        account.handle = u'@' + *username;
        account.profileUrl = profileUrl(*username);
    }
    account.avatarUrl = answer::nonEmptyText(profile, "threads_profile_picture_url");
    account.config = std::move(config);
    account.enabled = true;
    account.createdAt = now;
    return account;
}

QCoro::Task<ConnectResult> ThreadsAdapter::connectWithToken(
    QString token, QString appId, QString appSecret, AdapterContext& context)
{
    // Read once, so that the remaining lifetime, the issue time and the account's creation time
    // all refer to the same moment.
    const DateTime now = m_clock();
    context.progress(QStringLiteral("Checking the Threads token"));
    ThreadsApi api = apiFor(context, token);
    Json profile;
    // Fetching the profile doubles as the test of the token. Only an AdapterException is turned
    // into advice about the token field; other exceptions pass through unchanged.
    try {
        profile = co_await api.me();
    } catch (const AdapterException& refused) {
        throw ConnectException(QStringLiteral("Threads did not accept the token: ") + refused.error().message
                + QStringLiteral(". Generate a new one and paste all of it."),
            QStringLiteral("access_token"));
    }
    // May yield nothing, and then validity, scopes and lifetime are simply unknown; the profile
    // read above has already shown that the token works. An empty scope list is likewise treated
    // as unknown and not as a lack of permission.
    const auto check = co_await ThreadsApi::debugToken(context.http(), m_hosts, token, context.log());
    if (check && !check->isValid)
        throw ConnectException(QStringLiteral("Threads says this token is no longer valid; generate a new one."),
            QStringLiteral("access_token"));
    if (check && !check->scopes.isEmpty() && !check->scopes.contains(QStringLiteral("threads_content_publish")))
        throw ConnectException(QStringLiteral("This token cannot publish: add threads_content_publish under Use cases "
                                              "> Access the Threads API > Customize, then generate a new token."),
            QStringLiteral("access_token"));

    OAuthTokens tokens;
    tokens.accessToken = token;
    tokens.tokenType = QStringLiteral("Bearer");
    tokens.expiresAt = check ? check->expiresAt : std::nullopt;
    // Less than a day left counts as short-lived: 3,600 seconds does, 60 days (5,184,000 seconds)
    // does not. With an unknown expiry this is false, and the condition for the exchange below
    // covers that case separately.
    const bool shortLived = tokens.expiresAt && *tokens.expiresAt - now < std::chrono::seconds(86'400);
    if (shortLived && appSecret.isEmpty())
        throw ConnectException(QStringLiteral("This token only lasts about an hour. Also enter the Threads app secret "
                                              "so PELMORA can swap it for a 60-day token."),
            QStringLiteral("app_secret"));
    // The server's issue time is preferred, because refreshSecrets measures the token's age from
    // it; a token pasted 30 days after it was made should not look new.
    DateTime issued = check && check->issuedAt ? *check->issuedAt : now;

    // The exchange is required for a short-lived token. It is merely tried when the check gave no
    // answer and a secret is at hand, because the pasted token may be of either kind.
    if (shortLived || (!check && !appSecret.isEmpty())) {
        context.progress(QStringLiteral("Exchanging for a 60-day token"));
        // Both variables are assigned only after the exchange has succeeded, so after a failure
        // they still describe the pasted token.
        const StepFailure failure = co_await bestEffort([&]() -> QCoro::Task<void> {
            tokens = co_await ThreadsApi::exchangeForLongLived(context.http(), m_hosts, appSecret, now, token);
            issued = now;
        });
        if (failure) {
            // Only a refusal by the server or an AdapterException is handled here; anything else
            // is thrown on as it came.
            const auto refused = refusalOf(failure);
            if (!refused && !failedWith<AdapterException>(failure))
                std::rethrow_exception(failure);
            const QString message = refused ? threadsErrorFrom(*refused, std::nullopt, now).message
                                            : describeFailure(failure, threadsErrors(), {}, now).message;
            // A short-lived token cannot be kept, so its failure ends the connect, pointing at the
            // secret field when the server refused. A token of unknown lifetime falls through to
            // the debug line and is stored as pasted.
            if (shortLived && refused)
                throw ConnectException(QStringLiteral("Threads would not swap the token for a 60-day one (") + message
                        + QStringLiteral("). Check the Threads app secret."),
                    QStringLiteral("app_secret"));
            if (shortLived)
                throw ConnectException(QStringLiteral("Threads did not return a 60-day token: ") + message);
            context.log().debug(QStringLiteral("Threads kept the pasted token as is: ") + message);
        }
    }
    Json config = Json::object();
    if (!appId.isEmpty())
        config["app_id"] = toStd(appId);
    config["token_source"] = "pasted";
    const ConnectedAccount account
        = apiAccount(profile, now, std::move(config), check ? check->userId : std::optional<QString>());
    // The secret is stored only when one was given, but the issue time always goes in, for the age
    // test in refreshSecrets.
    SecretMap base;
    if (!appSecret.isEmpty())
        base.insert(QStringLiteral("app_secret"), appSecret);
    base.insert(QStringLiteral("token_issued_at"), issued.toTimestamp());
    co_return ConnectResult { account, tokens.toSecrets(base) };
}

namespace {

/// The code of the address the browser landed on (or the person pasted).
QString extractCode(const QUrl& returned, const AuthorizationRequest& request)
{
    // No parameters means the state check did not accept the address for this request, so nothing
    // in it is read, not even an error.
    const std::optional<TextPairs> params = stateCheckedParams(returned, request);
    if (!params)
        throw ConnectException(
            QStringLiteral("The pasted address belongs to a different sign-in attempt; please try again"));
    // Returns the first parameter of that name, or an empty text when there is none; the code
    // below treats absent and empty alike.
    const auto value = [&](const char* key) {
        for (const auto& [name, text] : *params)
            if (name == QLatin1String(key))
                return text;
        return QString();
    };
    const QString error = value("error");
    if (error.isEmpty()) {
        QString code = value("code").trimmed();
        // The returned address can end in "#_", which is not part of the code: "abc#_" becomes
        // "abc". Left in place, it would make the exchange fail.
        if (code.endsWith(QStringLiteral("#_")))
            code.chop(2);
        if (code.isEmpty())
            throw ConnectException(
                QStringLiteral("No sign-in code found. Paste the whole address your browser landed on."));
        return code;
    }
    // Declining is the person's own decision, so it is raised as a cancellation and not as a
    // failed connect.
    if (error == u"access_denied")
        throw AuthCancelled(QStringLiteral("You declined access on Threads"));
    // Goes from the most readable text to the least: the description, then the reason, then the
    // bare error code, which is known to be non-empty here.
    QString reason = value("error_description");
    if (reason.isEmpty())
        reason = value("error_reason");
    if (reason.isEmpty())
        reason = error;
    throw ConnectException(QStringLiteral("Threads refused the sign-in: ") + reason);
}

} // namespace

QCoro::Task<ConnectResult> ThreadsAdapter::connectBrowser(
    QString appId, QString appSecret, QString redirectText, AdapterContext& context)
{
    const QUrl redirect = httpsRedirect(
        redirectText, suggestedRedirectUri, QStringLiteral("Meta only accepts redirect URIs that start with https://"));
    const auto broker = browserFor(context);
    // The same address must serve the authorization request, the wait for the browser and the code
    // exchange, since OAuth requires the exchange to repeat the redirect URI of the request.
    const QUrl chosen = broker->chooseRedirectUri(false, false, redirect);

    const OAuth2Client oauth
        = ownAppClient(ThreadsApi::authorizationEndpoint(m_hosts), ThreadsApi::tokenEndpoint(m_hosts), appId, appSecret,
            { QStringLiteral("threads_basic"), QStringLiteral("threads_content_publish") }, QStringLiteral(","));

    const AuthorizationRequest request = oauth.buildAuthorizationUrl(chosen);
    const QUrl returned = co_await broker->authorize(request.url, chosen, 600s);
    const QString code = extractCode(returned, request);
    // Taken after the browser step, which can last up to ten minutes, so that the token's issue
    // time does not lie before the sign-in.
    const DateTime now = m_clock();
    OAuthTokens shortLived;
    try {
        shortLived = co_await oauth.exchangeCode(context.http(), code, chosen, std::nullopt, now);
    } catch (const OAuthException& refused) {
        // Uses the server's description if there is one, then its error code, then the exception's
        // own message.
        throw ConnectException(QStringLiteral("Threads refused the sign-in code (")
            + refused.description().value_or(refused.error().value_or(refused.message()))
            + QStringLiteral("). Check the app ID/secret and that the redirect URI matches exactly, then try again "
                             "with a fresh code."));
    }
    OAuthTokens tokens;
    Json profile;
    // Swapping the token and reading the profile with the new one form a single step, so a failure
    // of either gets the same treatment and no account is built from half a result.
    const StepFailure failure = co_await bestEffort([&]() -> QCoro::Task<void> {
        tokens = co_await ThreadsApi::exchangeForLongLived(
            context.http(), m_hosts, appSecret, now, shortLived.accessToken);
        ThreadsApi api = apiFor(context, tokens.accessToken);
        profile = co_await api.me();
    });
    if (failure) {
        const auto kind = classifyFailure(failure);
        // Failures of these two classes are worded for the person; all others are rethrown
        // untouched, so that their type still reaches the caller.
        if (kind != FailureClass::refused && kind != FailureClass::decided)
            std::rethrow_exception(failure);
        throw ConnectException(QStringLiteral("Threads did not accept the token: ")
            + describeFailure(failure, threadsErrors(), {}, now).message);
    }
    Json config
        = { { "app_id", toStd(appId) }, { "redirect_uri", toStd(chosen.toString()) }, { "token_source", "oauth" } };
    const ConnectedAccount account
        = apiAccount(profile, now, std::move(config), answer::id(answer::member(shortLived.raw, "user_id")));
    SecretMap base { { QStringLiteral("app_secret"), appSecret },
        { QStringLiteral("token_issued_at"), now.toTimestamp() } };
    co_return ConnectResult { account, tokens.toSecrets(base) };
}

// ---- sign-in lifetime ----

QCoro::Task<std::optional<SignInServerRead>> ThreadsAdapter::readSignIn(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    // Hand-off accounts and accounts without stored tokens have nothing to ask the server about.
    if (account.tier != PlatformTier::byokApi || !tokens)
        co_return std::nullopt;
    const auto check = co_await ThreadsApi::debugToken(context.http(), m_hosts, tokens->accessToken, context.log());
    // No answer yields nothing instead of a read with isValid false, so an unanswered check is not
    // mistaken for a dead token.
    if (!check)
        co_return std::nullopt;
    SignInServerRead read { m_clock() };
    read.expiresAt = check->expiresAt;
    read.dataAccessExpiresAt = check->dataAccessExpiresAt;
    read.isValid = check->isValid;
    co_return read;
}

QCoro::Task<std::optional<SecretMap>> ThreadsAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return std::nullopt;
    const OAuthTokens tokens = storedTokens(secrets, QStringLiteral("Threads is not connected; reconnect the account"));
    const DateTime now = m_clock();
    // A zero margin means the token is used up to its very expiry. Past that point it cannot be
    // renewed, so the person has to reconnect.
    if (tokens.isExpired(now, std::chrono::seconds(0)))
        throw AdapterException(PublishError::of(PublishErrorKind::auth,
            QStringLiteral("Your Threads sign-in expired (tokens last 60 days without use); reconnect the account")));
    std::optional<DateTime> issued;
    // A missing or unreadable stamp leaves the age unknown, and the refresh is then attempted
    // instead of being blocked by a bad stored value.
    try {
        const QString stamp = secrets.value(QStringLiteral("token_issued_at"));
        if (!stamp.isEmpty())
            issued = DateTime::parse(stamp);
    } catch (const DateTimeFormatException&) {
        issued.reset();
    }
    // A token younger than a day is left alone: issued 23 hours ago it returns nothing, at 25
    // hours it goes on to the refresh.
    if (issued && now - *issued < std::chrono::seconds(86'400))
        co_return std::nullopt;
    context.log().debug(QStringLiteral("Refreshing Threads long-lived token"));
    std::optional<OAuthTokens> renewed;
    const std::exception_ptr failure = co_await bestEffort([&]() -> QCoro::Task<void> {
        renewed = co_await ThreadsApi::refreshLongLived(context.http(), m_hosts, tokens.accessToken, now);
    });
    if (!failure) {
        // Starts from a copy of the old secrets so that entries such as app_secret stay with the
        // new token, and resets the stamp from which the next call measures the age.
        SecretMap out = secrets;
        out.insert(QStringLiteral("token_issued_at"), now.toTimestamp());
        co_return renewed->toSecrets(out);
    }
    // A failed refresh is not fatal by itself, because the expiry test above has shown that the
    // current token still runs. Only a refusal of the auth kind is thrown; the rest is logged and
    // no new secrets are returned.
    QString message = messageOf(failure);
    if (const auto refused = refusalOf(failure)) {
        const PublishError error = threadsErrorFrom(*refused, QStringLiteral("Refreshing the Threads token"), now);
        if (error.kind == PublishErrorKind::auth)
            throw AdapterException(error);
        message = error.message;
    } else if (failedWith<AdapterException>(failure)) {
        message = describeFailure(failure, threadsErrors(), {}, now).message;
    }
    // With no message to show, the type of the exception is logged so that the warning still says
    // something about the cause.
    if (message.isEmpty()) {
        context.log().warn(QStringLiteral("Threads token refresh failed; using the current token (")
            + failureTypeName(failure) + u')');
    } else {
        context.log().warn(QStringLiteral("Threads token refresh failed; using the current token: ") + message);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<SecretMap>> ThreadsAdapter::renewSignInNow(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Shares every rule of refreshSecrets, including the minimum age of a day, so it can return
    // nothing for a recent token.
    co_return co_await refreshSecrets(std::move(account), std::move(secrets), context);
}

} // namespace pelmora
