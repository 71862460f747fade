// The publishing side of the Mastodon adapter: its own checks, the hand-off to the server's share page,
// statuses and their media, looking for what an earlier attempt made, and statuses the server holds.

#include "adapters/mastodon/mastodon_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/audio_links.h"
#include "adapters/failure_funnel.h"
#include "adapters/own_posts.h"
#include "adapters/upload_body.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "util/crypto.h"
#include "util/html_entities.h"
#include "util/uuid.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// Being noreturn, it lets a caller go straight on after a failed check: signedInAccount reads the
// tokens right after its own test for them, with no return in between.
[[noreturn]] void refuse(PublishErrorKind kind, QString message)
{
    throw AdapterException(PublishError::of(kind, std::move(message)));
}

/// The account's server and access token.
struct SignedInAccount {
    MastodonInstanceProfile profile;
    QString accessToken;
};

/// The account's server and access token; refused when either is missing.
SignedInAccount signedInAccount(const ConnectedAccount& account, const SecretMap& secrets)
{
    MastodonInstanceProfile profile = MastodonInstanceProfile::fromConfig(account.config);
    // An empty address is told apart first, so that it gets the advice to reconnect and not the
    // refusal of an address that is not https.
    if (profile.instance.isEmpty())
        refuse(PublishErrorKind::configuration, QStringLiteral("The server address is missing; reconnect the account"));
    // The address comes from stored configuration, not from the connect form, so it is checked
    // again here, before any caller builds a MastodonApi with the access token.
    if (!profile.takesSignIn())
        refuse(PublishErrorKind::configuration, profile.signInRefusal());
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        refuse(PublishErrorKind::auth, QStringLiteral("No access token stored for this account. Reconnect it."));
    return SignedInAccount { std::move(profile), tokens->accessToken };
}

// The names do not line up: followers goes out as Mastodon's "private", while private_ goes out as
// "direct". Swapping the two would show a post to the wrong people. The return after the switch
// only covers a value outside the enum.
QString visibilityName(Visibility v)
{
    switch (v) {
    case Visibility::public_:
        return QStringLiteral("public");
    case Visibility::unlisted:
        return QStringLiteral("unlisted");
    case Visibility::followers:
        return QStringLiteral("private");
    case Visibility::private_:
        return QStringLiteral("direct");
    }
    return QStringLiteral("public");
}

// Gives the bare two or three letter code, or none, in which case statusForm leaves the field out.
// "pt-BR" gives "pt", "zh_Hant" gives "zh"; "english" has seven letters and gives none.
std::optional<QString> languageCode(const std::optional<QString>& language)
{
    if (!language)
        return std::nullopt;
    QString code = *language;
    // The earlier of the two separators wins. With neither in the string both searches give -1, so
    // the cut is -1 and the code stays whole.
    const qsizetype cut = [&] {
        qsizetype dash = code.indexOf(u'-');
        qsizetype under = code.indexOf(u'_');
        if (dash < 0)
            return under;
        if (under < 0)
            return dash;
        return std::min(dash, under);
    }();
    if (cut >= 0)
        code = code.left(cut);
    code = code.toLower();
    if (code.size() < 2 || code.size() > 3)
        return std::nullopt;
    for (QChar c : code)
        if (c < u'a' || c > u'z')
            return std::nullopt;
    return code;
}

// Never empty: a variant with no thread parts, or with just one, counts as a single post and its
// text field is what is sent. Code here relies on that when it takes the first part or the first
// posted id.
QStringList partsOf(const PostVariant& variant)
{
    return variant.threadParts.size() >= 2 ? variant.threadParts : QStringList { variant.text };
}

// A warning of blanks alone comes out empty and so counts as no warning, both in the checks and in
// what is sent.
QString trimmedWarning(const PostVariant& variant)
{
    return variant.contentWarning.value_or(QString()).trimmed();
}

QString nameOf(const MediaAttachment& media)
{
    return media.fileName.value_or(media.id);
}

/// A refusal of a post's files (422), which on a post made again from the same files may mean the first
/// try went live.
const ErrorTable& refusedFiles()
{
    static const ErrorTable table = { { .statuses = { 422 } } };
    return table;
}

/// The refusals of a sound file sent with its cover after which it is sent again without: any of the
/// client's errors but a refused sign-in or right, a missing path or a rate limit.
const ErrorTable& coverRefusals()
{
    // 401, 403, 404 and 429 also fall within the range of the second row, so they stand in a row
    // of their own before it. uploadAll drops the cover only when the matched row's message is
    // "without cover".
    static const ErrorTable table = {
        { .statuses = { 401, 403, 404, 429 }, .message = QStringLiteral("keep") },
        { .statuses = statusesFrom(400, 499), .message = QStringLiteral("without cover") },
    };
    return table;
}

/// A refusal of the token, after which the own posts are read again without it.
const ErrorTable& refusedToken()
{
    static const ErrorTable table = { { .statuses = { 401, 403 } } };
    return table;
}

} // namespace

// ---- validation ----

ValidationIssues MastodonAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    // Reads the clock once. publish calls validateAt with its own time instead, so that its checks
    // and its choice between holding and posting now rest on the same instant.
    return validateAt(variant, account, m_clock());
}

ValidationIssues MastodonAdapter::validateAt(
    const PostVariant& variant, const ConnectedAccount& account, const DateTime& now) const
{
    // The list of rules does not depend on the account, so it is built once from a default
    // profile. What differs between servers comes in through the descriptor below and through the
    // account's configuration, which the rules read themselves.
    static const QList<ValidationRule> rules = mastodonFamily(MastodonInstanceProfile {}).rules;
    const PlatformDescriptor d = descriptorForProfile(MastodonInstanceProfile::fromConfig(account.config));
    // The general checks run first and their issues are handed on, since mastodonWarningWithText
    // looks among them for "text.too_long".
    return validateRules(rules, { variant, account, d, now }, RulesValidator::validate(variant, d, account.tier));
}

// statusForm sends the warning with each part, so each part is counted together with the whole
// warning. With a limit of 500, a warning of 20 and a text of 490 make 510 and are refused, though
// the text alone would fit.
void mastodonWarningWithText(const ValidationScene& scene, ValidationIssues& issues)
{
    const TextRules& text = scene.descriptor.text;
    const QString warning = trimmedWarning(scene.variant);
    const QStringList parts = partsOf(scene.variant);
    const bool tooLongAlready = std::any_of(
        issues.cbegin(), issues.cend(), [](const ValidationIssue& i) { return i.code == u"text.too_long"; });
    // When some text is too long by itself, that issue already says what to shorten, and a second
    // one about the same text plus its warning would only repeat it.
    if (warning.isEmpty() || !text.limit || tooLongAlready)
        return;
    for (int i = 0; i < parts.size(); ++i) {
        // The joined string is counted under the descriptor's text rules, the same ones that carry
        // the limit, and not as a plain length.
        const qint64 count = TextCounter::count(QString(warning + parts[i]), text);
        if (count > *text.limit) {
            const QString subject
                = parts.size() == 1 ? QStringLiteral("The post") : QStringLiteral("Part ") + QString::number(i + 1);
            issues.append({ IssueSeverity::error, QStringLiteral("text.too_long_with_cw"),
                subject + QStringLiteral(" plus its content warning is ") + QString::number(count) + u'/'
                    + QString::number(*text.limit)
                    + QStringLiteral(" characters (the warning counts toward the limit)"),
                QStringLiteral("text") });
        }
    }
}

// This is the server's own cap on the warning alone, in code points. It is separate from the
// shared limit in mastodonWarningWithText, and a post can break either one without the other.
void mastodonWarningLength(const ValidationScene& scene, ValidationIssues& issues)
{
    const auto profile = MastodonInstanceProfile::fromConfig(scene.account.config);
    if (const auto max = profile.spoilerTextMax()) {
        const qint64 count = TextCounter::codePoints(trimmedWarning(scene.variant));
        if (count > *max)
            issues.append({ IssueSeverity::error, QStringLiteral("cw.too_long"),
                QStringLiteral("The content warning is ") + QString::number(count) + u'/' + QString::number(*max)
                    + QStringLiteral(" characters on ") + profile.softwareLabel(),
                QStringLiteral("contentWarning") });
    }
}

void mastodonDirectVisibility(const ValidationScene& scene, ValidationIssues& issues)
{
    const auto profile = MastodonInstanceProfile::fromConfig(scene.account.config);
    if (scene.variant.visibility == Visibility::private_ && !profile.supportsDirectVisibility())
        issues.append({ IssueSeverity::error, QStringLiteral("visibility.unsupported"),
            profile.softwareLabel() + QStringLiteral(" does not support private (direct) posts"),
            QStringLiteral("visibility") });
}

void mastodonAltText(const ValidationScene& scene, ValidationIssues& issues)
{
    const auto profile = MastodonInstanceProfile::fromConfig(scene.account.config);
    // Without a known limit there is nothing to compare with. Where there is one, going over it is
    // a warning and not an error, because the text gets shortened and the post can still go out.
    if (!profile.descriptionLimit)
        return;
    const MediaList& media = scene.variant.media;
    const bool tooLong = std::any_of(media.cbegin(), media.cend(),
        [&](const MediaAttachment& m) { return m.altText && m.altText->size() > *profile.descriptionLimit; });
    if (tooLong)
        issues.append({ IssueSeverity::warning, QStringLiteral("media.alt_too_long"),
            QStringLiteral("Alt text longer than ") + QString::number(*profile.descriptionLimit)
                + QStringLiteral(" characters will be shortened"),
            QStringLiteral("media") });
}

// The limit is on width times height, not on either side: 1920x1080 counts as 2,073,600 pixels.
// GIFs and sound files are passed over, as is a file whose width or height is unknown or a server
// that gave no limit for its kind.
void mastodonPixels(const ValidationScene& scene, const MediaAttachment& m, ValidationIssues& issues)
{
    if (!m.width || !m.height || m.mimeType == u"image/gif" || m.isAudio())
        return;
    const auto profile = MastodonInstanceProfile::fromConfig(scene.account.config);
    const auto limit = m.isVideo() ? profile.videoMatrixLimit : profile.imageMatrixLimit;
    if (limit && *m.width * *m.height > *limit)
        issues.append({ IssueSeverity::error, QStringLiteral("media.too_many_pixels"),
            nameOf(m) + QStringLiteral(" is ") + QString::number(*m.width) + u'x' + QString::number(*m.height)
                + QStringLiteral("; this server accepts at most ") + QString::number(*limit)
                + QStringLiteral(" pixels"),
            QStringLiteral("media") });
}

void mastodonSchedule(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const DateTime& now = scene.now;
    // A time that has come or gone is no schedule any more: publish posts such a variant at once,
    // so none of the server's scheduling rules apply to it.
    if (!variant.scheduledAt || *variant.scheduledAt <= now)
        return;
    const auto profile = MastodonInstanceProfile::fromConfig(scene.account.config);
    const QString field = QStringLiteral("scheduledAt");
    // Only the first reason that fits is given. The code matters beyond the text: refuseInvalid
    // turns "schedule.unsupported" and "schedule.thread" into an unsupported error, while
    // "schedule.too_soon" stays a validation error.
    if (!profile.supportsScheduling())
        issues.append({ IssueSeverity::error, QStringLiteral("schedule.unsupported"),
            profile.schedulingUnsupportedReason()
                + QStringLiteral("; PELMORA schedules this one on this device instead"),
            field });
    else if (*variant.scheduledAt < now + 360s)
        issues.append({ IssueSeverity::error, QStringLiteral("schedule.too_soon"),
            profile.softwareLabel()
                + QStringLiteral(" only holds posts scheduled at least 5 minutes ahead; PELMORA schedules this one on "
                                 "this device instead"),
            field });
    else if (variant.threadParts.size() >= 2)
        issues.append({ IssueSeverity::error, QStringLiteral("schedule.thread"),
            QStringLiteral(
                "A thread cannot be scheduled on the server (replies need the first post to exist); let PELMORA "
                "schedule it instead"),
            field });
}

void mastodonSharePage(const ValidationScene& scene, ValidationIssues& issues)
{
    // Only information, so the hand-off goes on. The test is the same as in handoffFacts, which
    // builds a share address for the software "mastodon" alone.
    const auto profile = MastodonInstanceProfile::fromConfig(scene.account.config);
    if (profile.software != u"mastodon")
        issues.append({ IssueSeverity::info, QStringLiteral("handoff.no_share_page"),
            profile.softwareLabel() + QStringLiteral(" has no share page; the text will be copied for you to paste"),
            QStringLiteral("text") });
}

// ---- hand-off ----

std::optional<HandoffPlan> MastodonAdapter::buildHandoff(
    const PostVariant& variant, const ConnectedAccount& account) const
{
    // The recipe belongs to the family and not to one server, so a default profile is enough to
    // fetch it. What depends on the account is worked out in handoffFacts.
    return handoffPlan(*mastodonFamily(MastodonInstanceProfile {}).handoffRecipe, descriptor().id, variant, account);
}

// Gathers what the hand-off recipe can draw on: marks say which cases hold, values fill in its
// wording, and the addresses and texts say what is opened or copied. It works without a connected
// server too, with general wording and addresses in place of the server's own.
HandoffFacts MastodonAdapter::handoffFacts(const PostVariant& variant, const ConnectedAccount& account)
{
    const auto profile = MastodonInstanceProfile::fromConfig(account.config);
    const bool hasServer = !profile.instance.isEmpty();
    const QString warning = trimmedWarning(variant);
    const bool hasMedia = !variant.media.isEmpty();
    const bool thread = variant.threadParts.size() >= 2;

    std::optional<QUrl> share;
    // Stays unset without a server or on other software. The "compose" mark, composeUri and
    // extensionUri all follow from it, so they are present or absent together.
    if (hasServer && profile.software == u"mastodon") {
        QUrl url = profile.endpoint(QStringLiteral("/share"));
        // The text is percent-encoded by hand, so that an "&" or "#" in it cannot end the value
        // early, and StrictMode below then takes the query as already encoded.
        QString query = QStringLiteral("text=") + percentEncodeComponent(variant.text, false);
        // Public is left unsaid; any other visibility is passed along so that the composer does
        // not open with a wider one than the person chose.
        if (variant.visibility != Visibility::public_)
            query += QStringLiteral("&visibility=") + visibilityName(variant.visibility);
        url.setQuery(query, QUrl::StrictMode);
        share = url;
    }

    HandoffFacts facts;
    if (share)
        facts.marks << QStringLiteral("compose");
    if (hasMedia)
        facts.marks << QStringLiteral("media");
    if (thread)
        facts.marks << QStringLiteral("thread");
    // Set when there are files, further parts or both, so that one mark covers whatever has to be
    // filled in beyond the text. The two "fills" values below then add only the sentences that
    // apply.
    if (hasMedia || thread)
        facts.marks << QStringLiteral("fills");
    if (!warning.isEmpty())
        facts.marks << QStringLiteral("warning");
    facts.values = {
        { QStringLiteral("server"), hasServer ? profile.domain : QStringLiteral("your server") },
        { QStringLiteral("warning"), warning },
        { QStringLiteral("fillsMedia"), hasMedia ? QStringLiteral(" It adds your files.") : QString() },
        { QStringLiteral("fillsThread"),
            thread ? QStringLiteral(" Where the composer can hold a whole thread it adds the other parts too; "
                                    "otherwise they are in its panel.")
                   : QString() },
    };
    facts.composeUri = share;
    // Copying gives the whole thread with a blank line between parts, while the shared text and
    // the share address carry only the variant's own text.
    facts.copyText = thread ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    facts.shareText = variant.text;
    facts.webUrl = hasServer ? profile.instance : QStringLiteral("https://joinmastodon.org/apps");
    facts.extensionUri = share;
    return facts;
}

// ---- publishing ----

QString MastodonAdapter::idempotencyKey(
    const ConnectedAccount& account, const PostVariant& variant, int partIndex, const TextPairs& form, bool scheduled)
{
    // Mastodon ignores the key for a status it holds, and a held status must never be matched to another.
    if (scheduled)
        return uuidV4();
    // The files enter by their own ids in this app, and the form's "media_ids[]" is skipped below.
    // The server gives a new id at every upload, so with those in the key, a repeat that had to
    // upload again would look like a different post.
    QStringList mediaIds;
    for (const MediaAttachment& m : variant.mediaOfPart(partIndex))
        mediaIds << m.id;
    QStringList fields;
    for (const auto& [key, value] : form)
        if (key != u"media_ids[]")
            fields << key + u'=' + value;
    // Account, post and part number keep equal texts apart, such as two identical parts of one
    // thread. All other form fields are in it as well, so an edited text or a changed visibility
    // gives a new key.
    const QString text = QStringLiteral("pelmora|") + account.id + u'|' + variant.postId + u'|'
        + QString::number(partIndex) + u'|' + mediaIds.join(u',') + u'|' + fields.join(u'\n');
    // 40 of the digest's 64 hex digits are kept.
    return QString::fromLatin1(crypto::sha256(text.toUtf8()).toHex()).left(40);
}

// Depends on the attempt and the part, not on the content, so a repeat within the same attempt
// sends the same key whatever was uploaded anew. The word "attempt" in the text keeps these keys
// apart from those of idempotencyKey.
QString MastodonAdapter::attemptKey(const ConnectedAccount& account, const CreateAttempt& attempt, int partIndex)
{
    const QString text = QStringLiteral("pelmora|") + account.id + QStringLiteral("|attempt|") + attempt.key + u'|'
        + QString::number(partIndex);
    return QString::fromLatin1(crypto::sha256(text.toUtf8()).toHex()).left(40);
}

QString MastodonAdapter::megabytes(std::int64_t bytes)
{
    // Rounds to the nearest tenth in whole numbers; 524,288 is half of 1,048,576. For 10,000,000
    // bytes the sum is 100,524,288, the division gives 95, and the text is "9.5 MB". A round
    // 16,777,216 gives 160 and is written "16 MB".
    const std::int64_t tenths = (bytes * 10 + 524'288) / 1'048'576;
    if (tenths % 10 == 0)
        return QString::number(tenths / 10) + QStringLiteral(" MB");
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + QStringLiteral(" MB");
}

// Runs at the start of each uploadAll, before any lookup, so that a media id kept for six hours or
// more is not offered to the server again.
void MastodonAdapter::dropExpiredUploads()
{
    const DateTime now = m_clock();
    for (auto it = m_recentUploads.begin(); it != m_recentUploads.end();) {
        if (it->second.first <= now - std::chrono::hours(6))
            it = m_recentUploads.erase(it);
        else
            ++it;
    }
}

void MastodonAdapter::forgetUploads(const QString& scope)
{
    // The closing bar is part of the match: without it, forgetting a post whose id is "12" would
    // also drop what is kept for "123".
    const QString prefix = scope + u'|';
    for (auto it = m_recentUploads.begin(); it != m_recentUploads.end();) {
        if (it->first.startsWith(prefix))
            it = m_recentUploads.erase(it);
        else
            ++it;
    }
    // The marks of unanswered creates go together with the uploads. Both only serve a repeat of
    // this post, and a mark left behind would make stopAfterRefusal suspect a live post where
    // there is none.
    for (auto it = m_unansweredCreates.begin(); it != m_unansweredCreates.end();) {
        if (it->startsWith(prefix))
            it = m_unansweredCreates.erase(it);
        else
            ++it;
    }
}

/// What one publish carries from step to step: the statuses still to post, their media and what is posted.
struct MastodonAdapter::PublishAttempt {
    // Stays as publish was given it. Its postedThreadIds are the parts that earlier attempts
    // posted, while ids below starts from them and grows.
    PostVariant variant;
    ConnectedAccount account;
    MastodonInstanceProfile profile;
    // Set only when the server is to hold the post until then, in UTC; unset means posting now.
    std::optional<DateTime> held;
    QStringList parts;
    // Account id and post id joined by a bar: the common start of this post's keys in both of the
    // adapter's memories, which is what forgetUploads matches on.
    QString scope;
    // Turns true when uploadAll takes a media id from an earlier attempt. Only then can a 422 be
    // put down to kept files. It is shared because uploadAll gets its arguments by value and still
    // has to report back.
    std::shared_ptr<bool> reused = std::make_shared<bool>(false);
    // One list for each part, at the part's own index; parts posted earlier have an empty one.
    QList<QStringList> mediaIds;
    // In thread order. The last is what the next part replies to, the first stands for the whole
    // post.
    QStringList ids;
    // The address of the first status this run itself posts; later parts do not replace it.
    std::optional<QString> remoteUrl;

    int count() const { return static_cast<int>(parts.size()); }
};

void MastodonAdapter::refuseInvalid(
    const PostVariant& variant, const ConnectedAccount& account, const DateTime& now) const
{
    // Only errors stop a publish; warnings and information are left to whoever shows the
    // validation.
    const ValidationIssues refusals = errors(validateAt(variant, account, now));
    if (refusals.isEmpty())
        return;
    QStringList messages;
    for (const auto& issue : refusals)
        messages << issue.message;
    // All the messages are joined into one refusal, but its kind is decided by the first error
    // alone.
    const QString& first = refusals.first().code;
    const bool unsupported = first == u"schedule.unsupported" || first == u"schedule.thread";
    refuse(unsupported ? PublishErrorKind::unsupported : PublishErrorKind::validation,
        messages.join(QStringLiteral("; ")));
}

// Works in a fixed order: sign-in, checks, uploads for all the parts, then one status after
// another. What fails before the first status exists is thrown; a failed create after that ends in
// a partial result that a later attempt can continue.
QCoro::Task<PublishResult> MastodonAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        refuse(PublishErrorKind::unsupported, QStringLiteral("This is a hand-off account; use the hand-off instead"));
    const SignedInAccount signedIn = signedInAccount(account, secrets);
    const DateTime now = m_clock();
    refuseInvalid(variant, account, now);

    MastodonApi api(context, signedIn.profile.base(), signedIn.accessToken, m_pollDelay);
    PublishAttempt run;
    run.profile = signedIn.profile;
    // Compared with the same instant the checks used. With a later reading of the clock, the
    // checks and this choice could disagree on whether the time has passed.
    if (variant.scheduledAt && *variant.scheduledAt > now)
        run.held = variant.scheduledAt->toUtc();
    else if (variant.scheduledAt)
        context.log().info(QStringLiteral("The scheduled time has passed; publishing now"));
    run.parts = partsOf(variant);
    run.scope = account.id + u'|' + variant.postId;
    run.ids = variant.postedThreadIds;
    // The moves come last because the parts, the scope, the posted ids and the held time are all
    // read from these two objects first.
    run.variant = std::move(variant);
    run.account = std::move(account);

    // Every file goes up before the first new status is made, so an upload that fails stops the
    // run without leaving another piece of the thread online.
    co_await uploadParts(run, api, context);
    // Uploading may have taken minutes, so the time left is measured again with a fresh clock.
    if (run.held && *run.held < m_clock() + 320s)
        refuse(PublishErrorKind::validation,
            QStringLiteral("The scheduled time is now less than 5 minutes away, too close for ")
                + run.profile.softwareLabel() + QStringLiteral(" to hold the post"));

    // With three parts of which one is already posted, k runs over 1 and 2 only. When all of them
    // are posted the loop does nothing and the result is made from the ids already known.
    const int k0 = static_cast<int>(run.variant.postedThreadIds.size());
    for (int k = k0; k < run.count(); ++k) {
        const CreatedStatus created = co_await createStatus(run, api, context, k);
        if (created.failure)
            co_return stoppedPartway(run, created.failure);
        // Has a value only when the server holds the post, and that ends the run: validation lets
        // no thread be scheduled, so there is no further part to send.
        if (std::optional<PublishResult> scheduled = takePosted(run, context, created.answer))
            co_return std::move(*scheduled);
    }
    // The files now belong to posted statuses, so their ids must not be offered to a later publish
    // of the same post.
    forgetUploads(run.scope);
    PublishResult::OkDetails details;
    details.remoteUrl = run.remoteUrl;
    if (run.ids.size() >= 2)
        details.threadRemoteIds = run.ids;
    co_return PublishResult::ok(m_clock(), run.ids.first(), details);
}

QCoro::Task<void> MastodonAdapter::uploadParts(PublishAttempt& run, MastodonApi& api, AdapterContext& context)
{
    const int k0 = static_cast<int>(run.variant.postedThreadIds.size());
    for (int i = 0; i < run.count(); ++i) {
        if (i < k0) {
            // The empty entry keeps each list at its part's index, which statusForm uses to look
            // it up.
            run.mediaIds.append(QStringList {});
            continue;
        }
        const MediaList media = run.variant.mediaOfPart(i);
        // Only affects the wording of a size refusal: at 0 it says that nothing was posted,
        // otherwise that nothing more was.
        const int position = k0 + context.livePostCount();
        const QStringList ids
            = co_await uploadAll(api, media, run.profile, context, position, i, run.scope, run.reused);
        run.mediaIds.append(ids);
    }
}

TextPairs MastodonAdapter::statusForm(const PublishAttempt& run, int k)
{
    TextPairs form;
    form.append({ QStringLiteral("status"), run.parts[k] });
    // One pair for each file under the same name, in upload order; the form is a list of pairs and
    // not a map, so the repeated name is kept.
    for (const QString& id : run.mediaIds[k])
        form.append({ QStringLiteral("media_ids[]"), id });
    form.append({ QStringLiteral("visibility"), visibilityName(run.variant.visibility) });
    if (const QString cw = trimmedWarning(run.variant); !cw.isEmpty())
        form.append({ QStringLiteral("spoiler_text"), cw });
    if (run.variant.sensitive)
        form.append({ QStringLiteral("sensitive"), QStringLiteral("true") });
    if (const auto language = languageCode(run.variant.language))
        form.append({ QStringLiteral("language"), *language });
    // Each part answers the one before it, which makes a chain. When a thread is continued, the
    // last id is one that an earlier attempt posted, so the new part still hangs on the right
    // status.
    if (k > 0 && !run.ids.isEmpty())
        form.append({ QStringLiteral("in_reply_to_id"), run.ids.last() });
    if (run.held)
        form.append({ QStringLiteral("scheduled_at"), run.held->toTimestamp() });
    if (run.profile.needsPlainContentType())
        form.append({ QStringLiteral("content_type"), QStringLiteral("text/plain") });
    return form;
}

// Loops only to recover from refused kept files. stopAfterRefusal returns null for that one case
// and clears the reused flag, so once the files are uploaded afresh, another refusal ends the
// loop. The outcome is either an answer or a failure, and failures are returned so that publish
// can report the parts already posted.
QCoro::Task<MastodonAdapter::CreatedStatus> MastodonAdapter::createStatus(
    PublishAttempt& run, MastodonApi& api, AdapterContext& context, int k)
{
    CreatedStatus created;
    const int n = run.count();
    while (true) {
        // Built anew in each round, since uploadAgainFrom puts new media ids in place of the
        // refused ones.
        const TextPairs form = statusForm(run, k);
        const QString label = n == 1
            ? QStringLiteral("Posting")
            : QStringLiteral("Posting part ") + QString::number(k + 1) + QStringLiteral(" of ") + QString::number(n);
        CreateOptions options;
        // Only Mastodon itself is known to honour the key, and it ignores it for a status it holds; anywhere
        // else the key stays off the request, since the HTTP client would read it as leave to repeat the
        // request. Within a run's attempt the key follows the attempt, so that a repeat sends the same one,
        // and a lost answer stays unknown: the key lasts about an hour and some servers ignore it, so a
        // repeat looks at the account's statuses first.
        const bool keyed = !run.held && run.profile.isMastodon();
        options.idempotent = keyed && !context.attempt();
        std::optional<QString> key;
        if (keyed)
            key = context.attempt() ? attemptKey(run.account, *context.attempt(), k)
                                    : idempotencyKey(run.account, run.variant, k, form, run.held.has_value());
        auto call = [&api, form, key]() -> QCoro::Task<Json> {
            // A lambda's captures live in the lambda object and not in the coroutine's frame, so
            // they are copied into locals that stay alive for as long as the request runs.
            const TextPairs body = form;
            const std::optional<QString> idempotency = key;
            co_return co_await api.postStatus(body, idempotency);
        };
        // C++ allows no co_await inside a catch block, so the exception is kept and dealt with
        // after it. The same pattern appears wherever a failure here leads to another request.
        std::exception_ptr failure;
        try {
            created.answer = co_await context.creating(label, call, options);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return created;
        created.failure = stopAfterRefusal(run, context, k, failure);
        if (created.failure)
            co_return created;
        std::exception_ptr uploadFailure;
        try {
            co_await uploadAgainFrom(run, api, context, k);
        } catch (...) {
            uploadFailure = std::current_exception();
        }
        if (uploadFailure) {
            created.failure = uploadFailure;
            co_return created;
        }
    }
}

// Returns the failure with which to stop, or null when the files should be uploaded again and the
// status retried. It also records creates whose outcome is unknown, so it has to see every failed
// create and not just refusals.
std::exception_ptr MastodonAdapter::stopAfterRefusal(
    PublishAttempt& run, AdapterContext& context, int k, std::exception_ptr failure)
{
    const QString createKey = run.scope + u'|' + QString::number(k);
    // A create whose answer was lost, or that the context could not tell had taken effect, is
    // remembered for a repeat within this process.
    bool unanswered = isTransportError(failure);
    if (classifyFailure(failure) == FailureClass::decided)
        unanswered = unanswered
            || describeFailure(failure, mastodonErrors(), { descriptor().name }, m_clock())
                   .outcomeUnknown.value_or(false);
    const std::optional<HttpFailure> refusal = refusalOf(failure);
    // Recorded before the return below, because a lost answer carries no 422 and would otherwise
    // leave here unnoticed.
    if (unanswered)
        m_unansweredCreates.insert(createKey);
    // Going on takes three things: an answer from the server, status 422, and at least one file
    // kept from an earlier attempt. Files uploaded just now and refused would only be refused
    // again.
    if (!refusal || !refusedFiles().match(std::nullopt, refusal->response().statusCode) || !*run.reused)
        return failure;
    const MastodonInstanceProfile& profile = run.profile;
    // An earlier create for this very part got no clear answer. If it did take effect, its files
    // are attached to a live status, which would explain the refusal, and posting with fresh
    // uploads would then make a second copy. So the person is asked to look first.
    if (m_unansweredCreates.contains(createKey)) {
        PublishError e = PublishError::of(PublishErrorKind::platform,
            profile.domain
                + QStringLiteral(" did not answer an earlier try at this post and now refuses "
                                 "its files, so it may be live already. Check ")
                + profile.domain + QStringLiteral(" before retrying."));
        e.statusCode = 422;
        e.raw = JsonApi::rawText(refusal->body());
        return std::make_exception_ptr(AdapterException(e));
    }
    context.log().warn(profile.domain
        + QStringLiteral(" refused a status with media kept from an earlier attempt; uploading "
                         "the files again"));
    *run.reused = false;
    // Has to happen before uploadAgainFrom runs, since uploadAll would otherwise find the same
    // refused ids in memory and hand them back.
    forgetUploads(run.scope);
    return nullptr;
}

QCoro::Task<void> MastodonAdapter::uploadAgainFrom(
    PublishAttempt& run, MastodonApi& api, AdapterContext& context, int k)
{
    // Starts at the refused part: those before it are already posted, and those after it may hold
    // kept ids too, all of which were just forgotten.
    for (int i = k; i < run.count(); ++i) {
        const MediaList media = run.variant.mediaOfPart(i);
        const int position = context.livePostCount() + static_cast<int>(run.ids.size());
        const QStringList fresh
            = co_await uploadAll(api, media, run.profile, context, position, i, run.scope, run.reused);
        run.mediaIds[i] = fresh;
    }
}

PublishResult MastodonAdapter::stoppedPartway(const PublishAttempt& run, std::exception_ptr failure) const
{
    // With nothing posted there is no partial result to report, so the original exception goes on
    // unchanged.
    if (run.ids.isEmpty())
        std::rethrow_exception(failure);
    const FailureScene scene { descriptor().name, std::nullopt, static_cast<int>(run.ids.size()) };
    const PublishError error
        = describeStop(failure, mastodonErrors(), scene, m_clock()).asResumableThread(run.ids, run.count());
    // If the third of three parts fails, two ids are reported and the result is marked resumable.
    // publish starts from as many posted ids as the variant carries, so such a list lets it go on
    // with the third part.
    PublishResult::PartialDetails details;
    details.threadRemoteIds = run.ids;
    details.resumable = true;
    return PublishResult::partialFailure(error, run.ids.first(), run.remoteUrl, details);
}

// Takes in the answer to a create: a result if the server holds the post, none if the status is
// live and has been added to the run. An answer without an id is an error, since nothing could
// reply to that status or find it later.
std::optional<PublishResult> MastodonAdapter::takePosted(
    PublishAttempt& run, AdapterContext& context, const Json& answer)
{
    const auto id = answer::id(answer::member(answer, "id"));
    if (!id) {
        PublishError e
            = PublishError::of(PublishErrorKind::platform, QStringLiteral("The server answered without a post id"));
        e.raw = JsonApi::rawText(toQString(answer.dump()));
        throw AdapterException(e);
    }
    if (run.held) {
        const auto scheduledAt = answer::nonEmptyText(answer, "scheduled_at");
        const Json* params = answer::member(answer, "params");
        // Asking for a schedule does not prove that the server kept to it. Only an answer with
        // both "scheduled_at" and a "params" object counts as held; anything else is taken as a
        // status that went live, and falls through to be recorded like one.
        if (scheduledAt && params && params->is_object()) {
            // The server's own time is preferred; the requested one stands in when it cannot be
            // read.
            const DateTime until = DateTime::tryParse(*scheduledAt).value_or(*run.held).toUtc();
            context.log().info(run.profile.domain + QStringLiteral(" holds the post until ") + until.toTimestamp()
                + QStringLiteral(" (scheduled status ") + *id + u')');
            forgetUploads(run.scope);
            return PublishResult::scheduled(*id, until);
        }
        context.log().warn(run.profile.domain + QStringLiteral(" ignored scheduled_at and published immediately"));
    }
    // Must be done before the next part is sent, because statusForm takes the reply target from
    // the end of this list.
    run.ids.append(*id);
    if (!run.remoteUrl)
        run.remoteUrl = answer::id(answer::member(answer, "url"));
    if (!run.remoteUrl)
        run.remoteUrl = answer::id(answer::member(answer, "uri"));
    return std::nullopt;
}

// Returns the server's ids in the order of the files, taking those an earlier attempt already
// uploaded from memory. It throws at the first file that fails, but the ones before it stay
// remembered, so a repeat carries on from there.
QCoro::Task<QStringList> MastodonAdapter::uploadAll(MastodonApi& api, MediaList media, MastodonInstanceProfile profile,
    AdapterContext& context, int position, int partIndex, QString scope, std::shared_ptr<bool> reused)
{
    dropExpiredUploads();
    QStringList ids;
    const int count = static_cast<int>(media.size());
    for (int i = 0; i < count; ++i) {
        const MediaAttachment& m = media[i];
        context.uploading(m,
            QStringLiteral("Uploading ") + noun(m) + u' ' + QString::number(i + 1) + QStringLiteral(" of ")
                + QString::number(count));
        // Videos and sound files go from disk as the connection takes them; a picture is read through the
        // context, which takes out its location and other identifying metadata.
        const MastodonUploadBody body = co_await context.uploadBody(m);
        const std::int64_t byteCount = body.size();
        // A kept upload is used again only if post, part, place, file, size and alt text all
        // match. The size is why the body is built before the lookup. Editing the alt text forces
        // a new upload, since the old one would carry the old description.
        const QString key = scope + u'|' + QString::number(partIndex) + u'|' + QString::number(i) + u'|' + m.id + u'|'
            + QString::number(byteCount) + u'|' + m.altText.value_or(QStringLiteral("null"));
        if (auto hit = m_recentUploads.find(key); hit != m_recentUploads.end()) {
            context.log().info(nameOf(m) + QStringLiteral(" reached ") + profile.domain
                + QStringLiteral(" in an earlier attempt; using it as it is"));
            ids << hit->second.second;
            *reused = true;
            continue;
        }
        std::optional<QString> description;
        std::optional<HttpFilePart> cover;
        if (m.isAudio()) {
            // Artist and title from the sound file's tags serve as a description only when the
            // person wrote no alt text, or only blanks.
            if (m.altText.value_or(QString()).trimmed().isEmpty() && m.extras->audioTags)
                description = m.extras->audioTags->artistAndTitle();
            cover = co_await audioCoverUploadPart(m, context);
        }
        const std::optional<std::int64_t> limit = profile.descriptionLimit;
        std::optional<QString> id;
        std::exception_ptr failure;
        // Two rounds at most, and the second only for a file refused together with its cover. A
        // 422 with a cover leads to a try without it; a 401, a lost connection or any refusal
        // without a cover leaves the loop at once.
        for (int round = 0; round < 2 && !id; ++round) {
            // Cleared for each round so that the first refusal does not outlive a second try that
            // works.
            failure = nullptr;
            std::optional<int> refusedWithCover;
            try {
                id = co_await api.uploadMedia(m, body, description, limit, cover);
            } catch (...) {
                failure = std::current_exception();
            }
            // A refusal of the request itself may be the cover's fault; one of the sign-in, the path or the
            // rate is not.
            if (const auto refusal = refusalOf(failure)) {
                const int status = refusal->response().statusCode;
                const ErrorRow* row = coverRefusals().match(std::nullopt, status);
                if (cover && row && row->message == u"without cover")
                    refusedWithCover = status;
            }
            if (!refusedWithCover)
                break;
            context.log().warn(profile.domain + QStringLiteral(" refused the upload of ") + nameOf(m)
                + QStringLiteral(" with its cover (HTTP ") + QString::number(*refusedWithCover)
                + QStringLiteral("); trying without the cover"));
            // Without a cover the test above cannot ask for yet another round.
            cover.reset();
        }
        if (failure && !id) {
            // A failed upload may have a plainer cause in the file's size. If that can be shown,
            // its explanation replaces the failure; otherwise the original one is thrown on below.
            if (uploadTraceOf(failure)) {
                const MediaAttachment attachment = m;
                const auto explained
                    = co_await refusedBySizeLimit(api, attachment, byteCount, failure, profile, context, position);
                if (explained)
                    throw AdapterException(*explained);
            }
            std::rethrow_exception(failure);
        }
        // Stored as soon as each file is up, not at the end, together with the time that
        // dropExpiredUploads goes by.
        m_recentUploads[key] = { m_clock(), *id };
        ids << *id;
    }
    co_return ids;
}

// Asks the server for its present limits, as those in the profile date from when the account was
// connected. Returns an error only if the file really is over the limit. In every other case it
// returns none, including a failed lookup, and the caller reports the upload's own failure.
QCoro::Task<std::optional<PublishError>> MastodonAdapter::refusedBySizeLimit(MastodonApi& api,
    MediaAttachment attachment, std::int64_t byteCount, std::exception_ptr error, MastodonInstanceProfile profile,
    AdapterContext& context, int position)
{
    std::optional<MastodonInstanceProfile> fresh;
    std::exception_ptr lookupFailed;
    try {
        // Each request and the whole lookup get 15 s; a lookup that loses the race ends on its own time-out,
        // and it owns what it touches.
        const std::chrono::milliseconds limit(15000);
        const std::optional<std::chrono::milliseconds> timeout = limit;
        const auto http = context.http();
        const QUrl base = api.base();
        auto lookup = MastodonApi::fetchInstanceVia(http, base, timeout);
        const std::optional<RaceTimeout> bound = RaceTimeout { m_pollDelay, limit };
        const std::function<void()> onLose;
        auto outcome = co_await race(std::move(lookup), nullptr, bound, onLose);
        if (outcome.end == RaceEnd::timedOut)
            throw PelmoraException(profile.domain + QStringLiteral(" did not answer within 15 s."));
        fresh = std::move(*outcome.value);
    } catch (const OperationCancelledException&) {
        // A cancelled run has to stop; caught below, it would pass for a lookup that merely
        // failed.
        throw;
    } catch (...) {
        lookupFailed = std::current_exception();
    }
    if (lookupFailed) {
        context.log().info(QStringLiteral("Could not read the size limits of ") + profile.domain
            + QStringLiteral(" after the upload failed: ") + transportDetails(lookupFailed));
        co_return std::nullopt;
    }
    if (!fresh)
        co_return std::nullopt;
    // Sound files are measured against the video limit, as is everything else that is not an
    // image.
    const auto limit = attachment.isImage() ? fresh->imageSizeLimit : fresh->videoSizeLimit;
    // A file of exactly the limit still fits, so its size explains nothing.
    if (!limit || byteCount <= *limit)
        co_return std::nullopt;
    context.log().warn(nameOf(attachment) + QStringLiteral(" is ") + QString::number(byteCount)
        + QStringLiteral(" bytes; ") + profile.domain + QStringLiteral(" takes ") + QString::number(*limit)
        + QStringLiteral(", which explains the failed upload"));
    const QString limitText = megabytes(*limit);
    // Two sizes can round to the same text: a limit of 16,777,216 bytes and a file of 16,800,000
    // both read "16 MB". The message then says "a little over that" in place of the same number
    // twice.
    const QString sizeText = megabytes(byteCount);
    PublishError e = PublishError::of(PublishErrorKind::validation,
        profile.domain + QStringLiteral(" takes ") + noun(attachment) + QStringLiteral("s up to ") + limitText
            + QStringLiteral(", and this one is ")
            + (limitText == sizeText ? QStringLiteral("a little over that") : sizeText) + QStringLiteral(". ")
            + (position == 0 ? QStringLiteral("Nothing was posted.") : QStringLiteral("Nothing more was posted.")));
    // Keeps the details of the upload that failed, since the message only gives the explanation.
    e.raw = transportDetails(error);
    co_return e;
}

// ---- looking for what an attempt made ----

QString MastodonAdapter::comparablePostedText(const QString& text)
{
    // Servers show a mention of someone elsewhere by the name alone.
    static const QRegularExpression mention(
        QStringLiteral("(^|[^A-Za-z0-9_@])@([A-Za-z0-9_]+)@[A-Za-z0-9.-]*[A-Za-z0-9]"));
    // The character before the mention is captured and put back, and it must not be a letter,
    // digit, underscore or another "@", so an e-mail address is left alone. The host must end in a
    // letter or digit, which leaves a full stop after the mention in the text.
    QString plain = text;
    plain.replace(mention, QStringLiteral("\\1@\\2"));
    return comparableText(plain);
}

QString MastodonAdapter::comparableStatusText(const QString& html)
{
    static const QRegularExpression lineBreak(
        QStringLiteral("<br\\s*/?>|</p\\s*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    // Line ends have to be turned into newlines before the tags go, or the words on either side of
    // a break would run together.
    text.replace(lineBreak, QStringLiteral("\n"));
    // A link's address is split over hidden and shown pieces; dropping the tags joins them again.
    text.remove(tag);
    // Entities are decoded only after the tags are gone. A less-than sign that the person typed
    // arrives as an entity; decoded earlier, it could be taken for the start of a tag and swallow
    // text.
    return comparablePostedText(decodeHtmlEntities(text));
}

namespace {

// Both the size asked for and the most entries that findScheduled looks at; a full page is taken
// to mean that there may be more.
constexpr int scheduledPageSize = 40;

// Turns one entry of the account's list into a form that can be compared with what was sent. Gives
// none for entries that cannot be the post: boosts, and those without an id or a readable time.
std::optional<OwnPost> ownPostOf(const Json& status)
{
    using answer::member;
    using answer::nonEmptyText;
    if (!status.is_object())
        return std::nullopt;
    // Ordinary statuses carry the field as null, so its presence alone does not make a boost.
    if (const Json* reblog = member(status, "reblog"); reblog && !reblog->is_null())
        return std::nullopt;
    const auto id = answer::id(member(status, "id"));
    const auto created = nonEmptyText(status, "created_at");
    const auto at = created ? DateTime::tryParse(*created) : std::nullopt;
    if (!id || !at)
        return std::nullopt;
    OwnPost post;
    post.id = *id;
    post.replyTo = answer::id(member(status, "in_reply_to_id"));
    post.createdAt = *at;
    // Some servers give their own statuses' source text; the HTML is what every server gives.
    if (const auto source = nonEmptyText(status, "text"))
        post.text = MastodonAdapter::comparablePostedText(*source);
    else
        post.text = MastodonAdapter::comparableStatusText(nonEmptyText(status, "content").value_or(QString()));
    if (const Json* media = member(status, "media_attachments"); media && media->is_array())
        post.mediaCount = static_cast<int>(media->size());
    post.url = answer::id(member(status, "url"));
    if (!post.url)
        post.url = answer::id(member(status, "uri"));
    return post;
}

/// Whether the sign-in may read the account's statuses; a token without a read scope is refused there.
bool tokenReads(const ConnectedAccount& account)
{
    // An account with no recorded scopes is taken as able to read; if the server then refuses the
    // token, findPublished reads on without it. Scopes are compared as whole words, so
    // "read:accounts" does not count as "read".
    const QString scopes = account.configString(QStringLiteral("scopes"));
    if (scopes.trimmed().isEmpty())
        return true;
    const QStringList granted = scopes.split(u' ', Qt::SkipEmptyParts);
    return granted.contains(QStringLiteral("read")) || granted.contains(QStringLiteral("read:statuses"));
}

} // namespace

// Tells whether an earlier attempt took effect: a result if its post is found, none if it is not
// there, and an exception when the server's answers cannot settle it. That third outcome matters,
// since taking "could not tell" for "not there" could lead to a second copy.
QCoro::Task<std::optional<PublishResult>> MastodonAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        refuse(PublishErrorKind::unsupported, QStringLiteral("This is a hand-off account; use the hand-off instead"));
    const SignedInAccount signedIn = signedInAccount(account, secrets);
    const MastodonInstanceProfile& profile = signedIn.profile;
    MastodonApi api(context, profile.base(), signedIn.accessToken, m_pollDelay);
    const QString network = profile.domain;

    // A status the attempt asked the server to hold is among the held ones until its time.
    std::optional<DateTime> heldAt;
    // Compared with the time of the attempt and not with now, because what counts is whether that
    // attempt would have asked for a schedule.
    if (variant.scheduledAt && *variant.scheduledAt > attempt.at)
        heldAt = variant.scheduledAt->toUtc();
    if (heldAt && *heldAt > m_clock())
        co_return co_await findScheduled(api, variant, profile, *heldAt);
    OwnPostWindow window = OwnPostWindow::around(attempt);
    // A held status goes live at its own time and not when it was sent, so the window has to reach
    // past that time as well.
    if (heldAt)
        window.to = std::max(window.to, *heldAt + OwnPostWindow::after);

    const QStringList texts = partsOf(variant);
    const int n = static_cast<int>(texts.size());
    QList<OwnPostPart> parts;
    // The wanted texts go through the same clean-up as the texts read from the server in
    // ownPostOf; a change to one side alone would stop equal posts from matching.
    for (int k = 0; k < n; ++k)
        parts.append({ comparablePostedText(texts[k]), static_cast<int>(variant.mediaOfPart(k).size()) });
    const int k0 = static_cast<int>(variant.postedThreadIds.size());
    // All the parts are already recorded, so there is nothing to look for and no request is made.
    if (k0 >= n)
        co_return foundOwnPost(variant.postedThreadIds, std::nullopt, n, m_clock());

    // The sign-in may only post: a refused page is read again as a visitor, who sees the public statuses.
    auto withToken = std::make_shared<bool>(tokenReads(account));
    auto accountId = std::make_shared<QString>(account.configString(QStringLiteral("remoteAccountId")));
    // A plain pointer will do: api lives in this coroutine's frame, which waits for readOwnPosts
    // to finish with the pages.
    auto* client = &api;
    OwnPostPage page
        = [client, withToken, accountId, network](int, std::optional<QString> before) -> QCoro::Task<Json> {
        // Asked for only when the configuration lacks the id, and then kept for the pages that
        // follow.
        if (accountId->isEmpty())
            *accountId = answer::id(answer::member(co_await client->verifyCredentials(), "id")).value_or(QString());
        if (accountId->isEmpty())
            throw AdapterException(
                unreadableOwnPosts(network, QStringLiteral("the server did not say which account this is")));
        std::optional<Json> answer;
        std::exception_ptr failure;
        try {
            answer = co_await client->accountStatuses(*accountId, statusPageSize, before, *withToken);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const auto refusal = refusalOf(failure);
            // Only a refusal of a token that was really sent leads to a read without it. The flag
            // is shared and stays off, so later pages skip the token from the start.
            if (!*withToken || !refusal || !refusedToken().match(std::nullopt, refusal->response().statusCode))
                std::rethrow_exception(failure);
            *withToken = false;
            answer = co_await client->accountStatuses(*accountId, statusPageSize, before, false);
        }
        if (!answer->is_array())
            throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the answer was not a list of posts")));
        co_return std::move(*answer);
    };
    const auto idOf = [](const Json& status) { return answer::id(answer::member(status, "id")); };
    const OwnPostListing listing
        = co_await readOwnPosts(network, statusPageSize, statusPages, window, std::move(page), idOf, ownPostOf);
    // Checked after reading, since the flag may have changed on the way. A visitor cannot see
    // followers-only or direct posts, so not finding one proves nothing and must not be reported
    // as "not there".
    if (!*withToken && variant.visibility != Visibility::public_ && variant.visibility != Visibility::unlisted)
        throw AdapterException(
            unreadableOwnPosts(network, QStringLiteral("the sign-in lets PELMORA see only your public posts there")));

    // For a thread already begun, the first missing part must reply to the last one posted, which
    // tells it apart from an equal text elsewhere.
    const std::optional<QString> replyTo
        = k0 > 0 ? std::optional<QString>(variant.postedThreadIds.last()) : std::nullopt;
    const std::optional<QList<OwnPost>> found = lookForOwnThread(listing, parts, k0, replyTo, window, network);
    if (!found)
        co_return std::nullopt;
    QStringList ids = variant.postedThreadIds;
    for (const OwnPost& post : *found)
        ids << post.id;
    // The post's address is that of its first part, which is among the found ones only when no
    // part was recorded before.
    const std::optional<QString> url = k0 == 0 ? found->first().url : std::nullopt;
    co_return foundOwnPost(ids, url, n, m_clock());
}

// Looks for the attempt's post among those the server still holds, by text and time. As in
// findPublished, none means that it is not there, and a list that cannot be read, or may be cut
// off, is an exception.
QCoro::Task<std::optional<PublishResult>> MastodonAdapter::findScheduled(
    MastodonApi& api, PostVariant variant, MastodonInstanceProfile profile, DateTime heldAt)
{
    Json answer;
    std::exception_ptr failure;
    try {
        answer = co_await api.scheduledStatuses(scheduledPageSize);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw AdapterException(
            unreadableOwnPosts(profile.domain, ownPostsFailureReason(failure), exceptionMessage(failure)));
    if (!answer.is_array())
        throw AdapterException(
            unreadableOwnPosts(profile.domain, QStringLiteral("the answer was not a list of posts")));
    // The first part is the whole post here, as validation refuses a schedule for a thread.
    const QString wanted = comparablePostedText(partsOf(variant).first());
    int taken = 0;
    for (const Json& held : answer) {
        if (taken++ == scheduledPageSize)
            break;
        const auto id = answer::id(answer::member(held, "id"));
        const auto at = answer::nonEmptyText(held, "scheduled_at");
        const auto until = at ? DateTime::tryParse(*at) : std::nullopt;
        const Json* params = answer::member(held, "params");
        if (!id || !until || !params || !params->is_object())
            continue;
        // Held posts carry the text as it was sent, not as HTML, so no tags need to be removed.
        const QString text = answer::nonEmptyText(*params, "text").value_or(QString());
        // The difference is taken whichever way it falls, and up to a minute is allowed: a post
        // asked for at 12:00:30 and held for 12:00:00 matches, one held for 12:02:00 does not.
        const auto apart = *until > heldAt ? *until - heldAt : heldAt - *until;
        if (comparablePostedText(text) == wanted && apart <= std::chrono::minutes(1))
            co_return PublishResult::scheduled(*id, until->toUtc());
    }
    // With 39 entries the whole list was seen and the post is not in it. With 40 the count reaches
    // the page size, so there may be more on the server and the answer stays open.
    if (taken < scheduledPageSize)
        co_return std::nullopt;
    throw AdapterException(
        unreadableOwnPosts(profile.domain, QStringLiteral("it holds more posts for later than PELMORA reads")));
}

QCoro::Task<void> MastodonAdapter::cancelScheduled(
    PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString id = held.remoteId.value_or(QString());
    // Without an id there is nothing to name to the server, so the person is told to remove the
    // post there.
    if (id.isEmpty())
        refuse(PublishErrorKind::platform,
            QStringLiteral("No id was recorded for the scheduled post; remove it on the server itself"));
    const SignedInAccount signedIn = signedInAccount(account, secrets);
    const MastodonInstanceProfile& profile = signedIn.profile;
    std::exception_ptr failure;
    try {
        MastodonApi api(context, profile.base(), signedIn.accessToken, m_pollDelay);
        // A post that is already gone counts as success, since it will not be published from the
        // schedule either way; only the log tells the two apart.
        const bool removed = co_await api.deleteScheduledStatus(id);
        context.log().info((removed ? QStringLiteral("Removed scheduled post ") : QStringLiteral("Scheduled post "))
            + id + (removed ? QStringLiteral(" from ") : QStringLiteral(" was already gone from ")) + profile.domain);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is described as one of removing the scheduled post, so that it does not read
    // like a failed publish.
    if (failure)
        throw AdapterException(describeStop(failure, mastodonErrors(),
            { descriptor().name, QStringLiteral("Removing the scheduled post from ") + profile.domain }, m_clock()));
}

} // namespace pelmora
