#include "adapters/pixelfed/pixelfed_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/art/artwork_rules.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "adapters/pixelfed/pixelfed_family.h"
#include "auth/jwt.h"
#include "auth/sign_in_policies.h"
#include "util/cancellation.h"
#include "util/enum_names.h"
#include "util/uuid.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>

#include <typeinfo>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds earlyRenewal = 30 * 24h;
constexpr std::chrono::seconds personalTokenYear = 365 * 24h;

QString notPixelfed(const QString& host, const MastodonInstanceProfile& profile)
{
    return host + QStringLiteral(" runs ") + profile.softwareLabel()
        + QStringLiteral(", not Pixelfed. Add it as a Mastodon account instead.");
}

ConnectException endDateRefused()
{
    return ConnectException(
        QStringLiteral("Enter the token's end date as YYYY-MM-DD, for example 2027-11-16, or leave it empty."),
        QStringLiteral("token_end_date"));
}

/// How a server refuses a pasted personal token while PELMORA reads the profile it belongs to.
const ErrorTable& personalTokenRefusals()
{
    static const ErrorTable table = {
        { .statuses = { 401 },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("{host} did not accept this token (HTTP 401). Check that you copied all of it, "
                                      "and that it was not revoked and has not ended. If it has, create a new one "
                                      "under Settings > Applications > Personal Access Tokens."),
            .marks = { QStringLiteral("access_token") } },
        { .statuses = { 403 },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("{host} refused to show your profile with this token (HTTP 403). Create a "
                                      "token with the scopes `read` and `write`."),
            .marks = { QStringLiteral("access_token") } },
    };
    return table;
}

/// A refusal, a time-out or a connection that failed: the server could not be read.
bool isHttpOrTransportFailure(const std::exception_ptr& failure)
{
    const FailureClass kind = classifyFailure(failure);
    return kind == FailureClass::refused || kind == FailureClass::timedOut || kind == FailureClass::transport;
}

} // namespace

// ---- identity ----

const PlatformDescriptor& PixelfedAdapter::descriptor() const
{
    return pixelfedDescriptor();
}

PlatformDescriptor PixelfedAdapter::descriptorForProfile(const MastodonInstanceProfile& profile) const
{
    return pixelfedDescriptorFor(profile);
}

QList<ConnectSpec> PixelfedAdapter::connectSpecs() const
{
    return pixelfedConnectForms();
}

bool PixelfedAdapter::usesPersonalToken(const ConnectedAccount& account)
{
    return account.configString(QStringLiteral("authMethod")) == u"token";
}

SignInPolicy PixelfedAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return SignInPolicies::pixelfed(account);
}

bool PixelfedAdapter::rotatesRefreshTokensFor(const ConnectedAccount& account) const
{
    return account.tier != PlatformTier::handoff && !usesPersonalToken(account);
}

// ---- the personal access token ----

QString PixelfedAdapter::personalToken(const QString& text)
{
    static const QRegularExpression bearer(QStringLiteral(R"(^bearer\s+)"), QRegularExpression::CaseInsensitiveOption);
    QString token = text.trimmed();
    token.remove(bearer);
    return token.trimmed();
}

std::optional<DateTime> PixelfedAdapter::parseTokenEndDate(const QString& text, const DateTime& now)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression day(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
    std::optional<DateTime> end;
    if (const auto match = day.match(trimmed); match.hasMatch()) {
        const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        if (!date.isValid())
            throw endDateRefused();
        end = DateTime::utc(date.year(), date.month(), date.day());
    } else if (trimmed.contains(u'T')) {
        end = DateTime::tryParse(trimmed);
        if (!end)
            throw endDateRefused();
        end = end->toUtc();
    } else {
        throw endDateRefused();
    }
    if (!now.isBefore(*end))
        throw ConnectException(
            QStringLiteral("That end date has passed, so the token no longer works. Create a new one."),
            QStringLiteral("token_end_date"));
    return end;
}

std::pair<DateTime, SignInDateSource> PixelfedAdapter::personalTokenEnd(
    const QString& token, const std::optional<DateTime>& entered, const DateTime& now)
{
    const std::optional<DateTime> server = jwtSignInEnd(token, now);
    if (entered && (!server || entered->isBefore(*server)))
        return { *entered, SignInDateSource::userEntered };
    if (server)
        return { *server, SignInDateSource::serverReported };
    return { now.toUtc().add(personalTokenYear), SignInDateSource::computed };
}

QString PixelfedAdapter::personalTokenEndedMessage(const QString& server)
{
    return QStringLiteral("Your Pixelfed personal access token has ended. Create a new one on ") + server
        + QStringLiteral(" under Settings > Applications > Personal Access Tokens (read and write), then reconnect "
                         "the account with it.");
}

// ---- connecting ----

QCoro::Task<ConnectResult> PixelfedAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    QUrl address;
    try {
        address = MastodonInstanceProfile::normalizeInstance(input.value(QStringLiteral("instance")));
    } catch (const FormatException& refusal) {
        throw ConnectException(refusal.message(), QStringLiteral("instance"));
    }
    const QString token = personalToken(input.value(QStringLiteral("access_token")));
    if (tier == PlatformTier::openApi && !token.isEmpty())
        co_return co_await connectPersonalToken(address, token, input.value(QStringLiteral("token_end_date")), context);
    const std::optional<MastodonInstanceProfile> found = co_await softwareOf(address, context);
    if (found && !found->isPixelfed())
        throw ConnectException(notPixelfed(address.host(), *found), QStringLiteral("instance"));
    co_return co_await MastodonAdapter::connect(tier, std::move(input), context);
}

QCoro::Task<std::optional<MastodonInstanceProfile>> PixelfedAdapter::softwareOf(QUrl address, AdapterContext& context)
{
    std::exception_ptr failure;
    try {
        MastodonApi api(context, address);
        std::optional<MastodonInstanceProfile> profile = co_await api.fetchInstance();
        if (!profile)
            co_return std::nullopt;
        if (const auto software = co_await api.fetchNodeInfoSoftware())
            profile = profile->withSoftware(software->name, software->version);
        co_return profile;
    } catch (...) {
        failure = std::current_exception();
    }
    // A server that cannot be read is left to the Mastodon-API connect, which says why.
    if (isHttpOrTransportFailure(failure))
        co_return std::nullopt;
    std::rethrow_exception(failure);
}

QCoro::Task<ConnectResult> PixelfedAdapter::connectPersonalToken(
    QUrl address, QString token, QString endDate, AdapterContext& context)
{
    const DateTime at = now();
    const std::optional<DateTime> entered = parseTokenEndDate(endDate, at);
    const QString host = address.host();
    std::exception_ptr failure;
    try {
        MastodonApi api(context, address);
        context.progress(QStringLiteral("Looking up ") + host);
        std::optional<MastodonInstanceProfile> found = co_await api.fetchInstance();
        if (!found)
            throw ConnectException(
                host + QStringLiteral(" does not look like a Pixelfed server (no /api/v1/instance)."),
                QStringLiteral("instance"));
        MastodonInstanceProfile profile = *found;
        if (const auto software = co_await api.fetchNodeInfoSoftware())
            profile = profile.withSoftware(software->name, software->version);
        if (!profile.isPixelfed())
            throw ConnectException(notPixelfed(host, profile), QStringLiteral("instance"));

        context.progress(QStringLiteral("Checking your token"));
        MastodonApi signedIn(context, profile.base(), token);
        Json me;
        std::exception_ptr refused;
        try {
            me = co_await signedIn.verifyCredentials();
        } catch (...) {
            refused = std::current_exception();
        }
        if (refused) {
            if (const auto refusal = refusalOf(refused)) {
                if (const ErrorRow* row = personalTokenRefusals().match(std::nullopt, refusal->response().statusCode))
                    throw ConnectException(fillIn(row->message, { { u"host", profile.domain } }), row->marks.value(0));
            }
            std::rethrow_exception(refused);
        }

        const auto text = [&](const char* key) { return answer::nonEmptyText(me, key); };
        const QString userName = text("username").value_or(text("acct").value_or(QStringLiteral("unknown")));
        const QString shownName = text("display_name").value_or(QString()).trimmed();
        const auto [end, source] = personalTokenEnd(token, entered, at);

        ConnectedAccount account;
        account.id = uuidV4();
        account.platformId = descriptor().id;
        account.tier = PlatformTier::openApi;
        account.displayName
            = (shownName.isEmpty() ? userName : shownName) + QStringLiteral(" (") + profile.domain + u')';
        account.handle = u'@' + userName + u'@' + profile.domain;
        account.avatarUrl = text("avatar");
        account.profileUrl = text("url");
        account.createdAt = at;
        Json config = profile.toConfig();
        config["remoteAccountId"] = toStd(answer::id(answer::member(me, "id")).value_or(QString()));
        config["authMethod"] = "token";
        account.config = config;

        OAuthTokens tokens;
        tokens.accessToken = token;
        tokens.expiresAt = end;
        tokens.tokenType = QStringLiteral("Bearer");
        const SecretMap base { { QStringLiteral("expires_at_source"), enumName(source) } };
        co_return ConnectResult { account, tokens.toSecrets(base) };
    } catch (...) {
        failure = std::current_exception();
    }
    throw connectFailure(failure, mastodonConnectErrors(), { host, QStringLiteral("Connecting to ") + host }, at,
        { .field = QStringLiteral("instance") });
}

// ---- posting ----

PostVariant PixelfedAdapter::captionVariant(const PostVariant& variant)
{
    PostVariant out = variant;
    const QString title = variant.title.value_or(QString()).trimmed();
    const QString body = variant.text.trimmed();
    if (!title.isEmpty() && !body.startsWith(title))
        out.text = body.isEmpty() ? title : title + QStringLiteral("\n\n") + variant.text;
    out.sensitive = variant.sensitive || (variant.artwork && variant.artwork->maturity != ArtworkMaturity::general);
    return out;
}

ValidationIssues PixelfedAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues;
    for (ValidationIssue& issue : MastodonAdapter::validate(captionVariant(variant), account)) {
        if (issue.code != u"media.required" && issue.code != u"handoff.no_share_page" && issue.code != u"handoff.media")
            issues.append(std::move(issue));
    }
    issues.append(artworkIssues(variant, descriptorForAccount(account)));
    return issues;
}

QCoro::Task<PublishResult> PixelfedAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::handoff) {
        if (auto refusal = artworkRejection(artworkIssues(variant, descriptorForAccount(account))))
            co_return PublishResult::failure(std::move(*refusal));
    }
    co_return co_await MastodonAdapter::publish(
        captionVariant(variant), std::move(account), std::move(secrets), context);
}

std::optional<HandoffPlan> PixelfedAdapter::buildHandoff(
    const PostVariant& variant, const ConnectedAccount& account) const
{
    const auto profile = MastodonInstanceProfile::fromConfig(account.config);
    const bool known = !profile.instance.isEmpty();
    const QString server = known && !profile.domain.isEmpty() ? profile.domain : QStringLiteral("your Pixelfed server");
    const PostVariant caption = captionVariant(variant);
    const QString text = caption.text.trimmed();
    const QString warning = variant.contentWarning.value_or(QString()).trimmed();
    const MediaList& media = variant.media;
    const bool anyVideo
        = std::any_of(media.cbegin(), media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
    const QString files = anyVideo ? QStringLiteral("files") : QStringLiteral("images");
    const qsizetype n = media.size();

    QStringList steps;
    steps << QStringLiteral("The **Create New Post** page on ") + server + QStringLiteral(" opens (sign in if asked).");
    if (n > 0) {
        const QString what = n > 1 ? QString::number(n) + u' ' + files
                                   : (media.first().isVideo() ? QStringLiteral("video") : QStringLiteral("image"));
        const QString it = n > 1 ? QStringLiteral("them") : QStringLiteral("it");
        const QString pick = QStringLiteral("Add your ") + what
            + QStringLiteral(": click **Save media to Downloads** here, then pick ") + it
            + QStringLiteral(" in the file picker.");
        steps << handoffWording(
            pick + QStringLiteral(" On a phone, share ") + it + QStringLiteral(" to your Pixelfed app instead."), pick);
    } else {
        steps << QStringLiteral("Pixelfed needs an image: add one in PELMORA first, or pick it there.");
    }
    if (!text.isEmpty())
        steps << QStringLiteral("Paste the caption (it is on the clipboard).");
    if (caption.sensitive)
        steps << QStringLiteral("Turn on **Sensitive** (contains NSFW content).");
    if (!warning.isEmpty())
        steps << QStringLiteral("Add the content warning \"") + warning + QStringLiteral("\".");
    steps << QStringLiteral("Press **Post**.");
    QStringList numbered;
    for (qsizetype i = 0; i < steps.size(); ++i)
        numbered << QString::number(i + 1) + QStringLiteral(". ") + steps[i];

    HandoffPlan plan;
    plan.platformId = descriptor().id;
    plan.instructions = numbered.join(u'\n');
    if (!text.isEmpty()) {
        plan.copyText = text;
        plan.shareText = text;
    }
    plan.media = media;
    plan.webUrl
        = known ? profile.endpoint(QStringLiteral("/i/compose")).toString() : QString::fromUtf16(pixelfedHomepage);
    plan.method = n > 0 ? HandoffMethod::shareSheet : HandoffMethod::manual;
    if (n > 0) {
        plan.note = handoffWording(QStringLiteral("On a phone the ") + files
                + QStringLiteral(" go through the share sheet to your Pixelfed app. On a computer, add them on the "
                                 "Create New Post page; the caption is on the clipboard."),
            QStringLiteral("Add the ") + files
                + QStringLiteral(" on the Create New Post page; the caption is on the clipboard."));
    }
    return plan;
}

// ---- keeping signed in ----

bool PixelfedAdapter::renewsEarly(const ConnectedAccount& account, const SecretMap& secrets, const DateTime& at) const
{
    if (account.tier == PlatformTier::handoff)
        return false;
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens || tokens->isExpired(at) || !tokens->isExpired(at, earlyRenewal))
        return false;
    return tokens->refreshToken && !tokens->refreshToken->isEmpty()
        && !secrets.value(QStringLiteral("client_id")).isEmpty();
}

QCoro::Task<std::optional<SecretMap>> PixelfedAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return std::nullopt;
    const DateTime at = now();
    if (usesPersonalToken(account)) {
        const QString token = secrets.value(QStringLiteral("access_token"));
        if (token.isEmpty())
            throw AdapterException(PublishError::of(
                PublishErrorKind::auth, QStringLiteral("No access token stored for this account. Reconnect it.")));
        if (const auto end = jwtExpiry(token); end && !at.isBefore(*end)) {
            const QString server
                = answer::nonEmptyText(account.config, "domain").value_or(QStringLiteral("your server"));
            throw AdapterException(PublishError::of(PublishErrorKind::auth, personalTokenEndedMessage(server)));
        }
        co_return std::nullopt;
    }
    if (!renewsEarly(account, secrets, at))
        co_return co_await MastodonAdapter::refreshSecrets(std::move(account), std::move(secrets), context);
    const OAuthTokens tokens = *OAuthTokens::fromSecrets(secrets);
    std::exception_ptr failure;
    try {
        co_return co_await renewToken(std::move(account), std::move(secrets), tokens, context);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const AdapterException& refusal) {
        if (refusal.error().kind == PublishErrorKind::auth)
            throw;
        context.log().warn(
            QStringLiteral("The early Pixelfed renewal failed; the current token still works: ") + refusal.message());
    } catch (const OperationCancelledException&) {
        throw;
    } catch (const std::exception& other) {
        context.log().warn(QStringLiteral("The early Pixelfed renewal failed; the current token still works (")
            + QString::fromLatin1(typeid(other).name()) + u')');
    }
    co_return std::nullopt;
}

} // namespace pelmora
