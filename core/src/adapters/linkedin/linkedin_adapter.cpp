/*
 * Signs a LinkedIn member in through their own developer app, asks the server how long that
 * sign-in lasts, and adds LinkedIn's own checks to a post's validation. connectApi runs in a fixed
 * order, since each step feeds the next: typed fields, browser sign-in, profile, then the account
 * and its secrets. readSignIn later needs both halves of that result, the client id from the
 * account's config and the client secret and tokens from the secrets. Problems while connecting
 * leave as exceptions, while a failed sign-in read gives no result. The check functions keep no
 * state and append to the issue list they are handed.
 */
#include "adapters/linkedin/linkedin_adapter.h"

#include "adapters/linkedin/linkedin_family.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_adapter.h"
#include "auth/sign_in_policies.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "util/form_encoding.h"
#include "util/uuid.h"

#include <QRegularExpression>

#include <chrono>
#include <exception>
#include <typeinfo>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

const QString redirect = QStringLiteral("http://127.0.0.1:52771/callback");

// Surrounding whitespace is dropped, so a field holding only spaces counts as empty in
// connectApi's checks.
QString trimmedInput(const ConnectInput& input, const char* key)
{
    return input.value(QString::fromLatin1(key)).trimmed();
}

// Turns an OAuth refusal into advice by looking for words in the code and description together, in
// lower case. The order of the tests decides: an answer that mentions both "redirect" and "client"
// gets the redirect advice. An "invalid_client" code with no description reaches the third test
// and gets the Client ID / Client Secret advice.
QString oauthMessage(const OAuthException& failure, const QUrl& redirectUri)
{
    const QString code = failure.error().value_or(QString());
    const QString description = failure.description().value_or(QString());
    const QString lower = (code + u' ' + description).toLower();
    if (lower.contains(u"redirect"))
        return QStringLiteral("LinkedIn rejected the redirect URL. Add exactly ") + redirectUri.toString()
            + QStringLiteral(" to your app's Auth tab (\"Authorized redirect URLs for your app\") and try again.");
    if (lower.contains(u"scope"))
        return QStringLiteral(
            "Your LinkedIn app is missing a permission. Add the products \"Share on LinkedIn\" and \"Sign In with "
            "LinkedIn using OpenID Connect\" on the Products tab, then try again.");
    if (lower.contains(u"client") && (lower.contains(u"secret") || lower.contains(u"invalid")))
        return QStringLiteral(
            "LinkedIn did not accept the Client ID / Client Secret. Copy both again from the Auth tab.");
    // No known word was found, so LinkedIn's own words are passed on. Code "access_denied" with
    // description "Cancelled" ends as "LinkedIn sign-in failed (access_denied: Cancelled)"; an
    // empty part leaves no stray colon.
    QStringList said;
    for (const QString& part : { code, description })
        if (!part.isEmpty())
            said << part;
    return said.isEmpty() ? QStringLiteral("LinkedIn sign-in failed")
                          : QStringLiteral("LinkedIn sign-in failed (") + said.join(QStringLiteral(": ")) + u')';
}

} // namespace

// The first two cover the profile read in connectApi, the third covers posting. oauthClient puts
// the whole list into the sign-in request.
const QStringList LinkedInAdapter::scopes
    = { QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("w_member_social") };

// ---- identity and limits ----

QString LinkedInAdapter::postUrl(const QString& postUrn) const
{
    // Works on a copy of the web host, so m_hosts stays as it is. The URN goes into the path
    // whole: "urn:li:share:12" gives "/feed/update/urn:li:share:12/".
    QUrl url = m_hosts.web;
    url.setPath(QStringLiteral("/feed/update/") + postUrn + u'/');
    return url.toString();
}

OAuth2Client LinkedInAdapter::oauthClient(
    const LinkedInHosts& hosts, const QString& clientId, const QString& clientSecret)
{
    return ownAppClient(
        LinkedInEndpoints::authorization(hosts), LinkedInEndpoints::token(hosts), clientId, clientSecret, scopes);
}

// ---- connecting ----

SecretMap LinkedInAdapter::withPartnerRefreshEnd(SecretMap secrets, const DateTime& connectedAt)
{
    // Without a refresh token there is no end to record, and the secrets go back unchanged.
    if (secrets.value(QStringLiteral("refresh_token")).isEmpty())
        return secrets;
    // The end is counted from the moment of connecting: 31,536,000 seconds are 365 days. The
    // "computed" source written next to it marks the date as worked out here and not read from an
    // answer.
    secrets.insert(QStringLiteral("refresh_expires_at"), (connectedAt + refreshLifetime).toTimestamp());
    secrets.insert(QStringLiteral("refresh_expires_source"), QStringLiteral("computed"));
    return secrets;
}

// The typed fields are checked before the browser opens, so a typing mistake costs no sign-in. The
// second argument of each ConnectException in those checks is the key of the field it concerns.
QCoro::Task<ConnectResult> LinkedInAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QString clientId = trimmedInput(input, "clientId");
    const QString clientSecret = trimmedInput(input, "clientSecret");
    QString version = trimmedInput(input, "apiVersion");
    if (version.isEmpty())
        version = LinkedInApi::defaultVersion;
    if (clientId.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter the Client ID from your LinkedIn app"), QStringLiteral("clientId"));
    if (clientSecret.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter the Primary Client Secret from your LinkedIn app"), QStringLiteral("clientSecret"));
    // Exactly six ASCII digits, anchored at both ends, so "2026-09" and "v202609" are refused.
    static const QRegularExpression sixDigits(QStringLiteral("\\A[0-9]{6}\\z"));
    if (!sixDigits.match(version).hasMatch())
        throw ConnectException(
            QStringLiteral("The API version must look like 202609 (year and month)"), QStringLiteral("apiVersion"));

    const auto broker = browserFor(
        context, QStringLiteral("Connecting LinkedIn needs a browser sign-in, which is not available here"));
    // Chosen once and before the sign-in, because the same address is used in the sign-in, quoted
    // by oauthMessage when LinkedIn refuses it, and stored in the account's config.
    const QUrl redirectUri = broker->chooseRedirectUri(false, true, std::nullopt);

    const OAuthTokens tokens = co_await codeSignIn(
        oauthClient(m_hosts, clientId, clientSecret), broker, redirectUri, oauthMessage, context, m_clock);

    context.progress(QStringLiteral("Reading your profile"));
    // No API version is passed, since userInfo sets just the headers it is handed and not the
    // LinkedIn-Version one.
    LinkedInApi api(context, m_hosts, tokens.accessToken);
    Json profile;
    const StepFailure failed = co_await bestEffort(
        [&]() -> QCoro::Task<void> { profile = co_await api.userInfo(tokens.authorizationHeader()); });
    // An HTTP refusal is reworded below with its status code. A failure of another kind is
    // rethrown as it came, so its own meaning is kept.
    const auto refused = refusalOf(failed);
    if (failed && !refused)
        std::rethrow_exception(failed);
    if (refused)
        throw ConnectException(QStringLiteral("Signed in, but LinkedIn refused to share your profile (HTTP ")
            + QString::number(refused->response().statusCode)
            + QStringLiteral("). Make sure \"Sign In with LinkedIn using OpenID Connect\" is added to your app."));
    // The member id is required: both the account id and the author URN are built from it.
    const auto sub = answer::nonEmptyText(profile, "sub");
    if (!sub)
        throw ConnectException(QStringLiteral("LinkedIn did not return your member id; try connecting again"));
    // The name parts are joined only when the profile has no "name" text at all. If the result is
    // still blank, the account is shown as "LinkedIn member".
    QString name = answer::text(profile, "name").value_or(QString()).trimmed();
    if (!answer::text(profile, "name")) {
        QStringList parts;
        for (const char* key : { "given_name", "family_name" })
            if (auto part = answer::text(profile, key))
                parts << *part;
        name = parts.join(u' ').trimmed();
    }

    // One clock reading serves both the creation time and the refresh token's end, so the two
    // agree.
    const DateTime now = m_clock();
    ConnectedAccount account;
    // Built from the member id alone, so connecting the same member again gives the same account
    // id. A sub of "abc" gives "linkedin:abc" here and "urn:li:person:abc" in the config.
    account.id = QStringLiteral("linkedin:") + *sub;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    account.displayName = name.isEmpty() ? QStringLiteral("LinkedIn member") : name;
    account.avatarUrl = answer::nonEmptyText(profile, "picture");
    account.createdAt = now;
    account.config = Json { { "clientId", toStd(clientId) }, { "apiVersion", toStd(version) }, { "sub", toStd(*sub) },
        { "personUrn", toStd(QStringLiteral("urn:li:person:") + *sub) },
        { "redirectUri", toStd(redirectUri.toString()) } };
    // The client secret travels with the tokens and stays out of the config; readSignIn looks for
    // it under this same key.
    SecretMap secrets = tokens.toSecrets({ { QStringLiteral("client_secret"), clientSecret } });
    co_return ConnectResult { account, withPartnerRefreshEnd(std::move(secrets), now) };
}

// ---- sign-in lifetime ----

QCoro::Task<std::optional<SignInServerRead>> LinkedInAdapter::readSignIn(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    const QString secret = secrets.value(QStringLiteral("client_secret"));
    const QString clientId = account.configString(QStringLiteral("clientId"));
    // Introspection needs the app's credentials as well as the token, so an account lacking one of
    // them is answered with no result and no request is sent.
    if (account.tier != PlatformTier::byokApi || !tokens || secret.isEmpty() || clientId.isEmpty())
        co_return std::nullopt;
    std::optional<SignInServerRead> read;
    const auto introspect = [&]() -> QCoro::Task<void> {
        LinkedInApi api(context, m_hosts, tokens->accessToken);
        const PelmoraResponse response = co_await api.introspect(clientId, secret, tokens->accessToken);
        if (JsonApi::succeeded(response)) {
            const Json body = response.jsonMap();
            SignInServerRead r { m_clock() };
            // The end arrives in seconds and is stored in microseconds: 1,700,000,000 becomes
            // 1,700,000,000,000,000. Zero or a negative number leaves the end unset.
            if (const auto end = answer::integer(body, "expires_at"); end && *end > 0)
                r.expiresAt = DateTime::fromMicrosecondsSinceEpoch(*end * 1'000'000, true);
            // Only an explicit false makes the sign-in invalid; an answer without "active" still
            // counts as valid.
            r.isValid = answer::flag(body, "active") != std::optional<bool>(false);
            read = r;
        }
    };
    // The check is optional, so a failure is logged by its type name alone and the caller gets an
    // empty result.
    if (const auto failure = co_await bestEffort(introspect, OnCancel::swallow))
        context.log().debug(QStringLiteral("LinkedIn token introspection failed (") + failureTypeName(failure) + u')');
    co_return read;
}

// ---- validation ----

void linkedInTextBudget(const ValidationScene& scene, ValidationIssues& issues)
{
    const int textLimit = LinkedInAdapter::textLimit;
    const QString commentary = LinkedInAdapter::commentaryFor(scene.variant);
    const qint64 count = TextCounter::count(commentary, scene.descriptor.text);
    // The limit is tested twice, on the plain count and on the escaped length in UTF-16 units. A
    // text of 2,990 plain letters and marks with 20 parentheses among them passes the first test
    // but grows to 3,010, which is a warning and not an error.
    if (count <= textLimit && LittleText::escape(commentary).size() > textLimit)
        issues.append(ValidationIssue { IssueSeverity::warning, QStringLiteral("text.escape_budget"),
            QStringLiteral("Special characters ( ) [ ] { } < > @ | ~ _ * need escaping on LinkedIn and may push the "
                           "post over 3000 characters; LinkedIn might refuse it"),
            QStringLiteral("text") });
    // An earlier rule may already have reported the text as too long. Looking for its code first
    // avoids a second error, and works only for issues appended before this check runs.
    const bool tooLong = std::any_of(
        issues.cbegin(), issues.cend(), [](const ValidationIssue& i) { return i.code == u"text.too_long"; });
    if (count > textLimit && !tooLong)
        issues.append(ValidationIssue { IssueSeverity::error, QStringLiteral("text.too_long"),
            QStringLiteral("Text plus link is ") + QString::number(count) + u'/' + QString::number(textLimit)
                + QStringLiteral(" characters for LinkedIn"),
            QStringLiteral("text") });
}

void linkedInImagePixels(const ValidationScene&, const MediaAttachment& m, ValidationIssues& issues)
{
    // The limit itself is refused: 36,152,319 pixels pass and 36,152,320 do not. An image whose
    // width or height is unknown is not judged here.
    if (m.isImage() && m.width && m.height && *m.width * *m.height >= LinkedInAdapter::pixelLimit)
        issues.append(ValidationIssue { IssueSeverity::error, QStringLiteral("media.image_pixels"),
            attachmentName(m) + QStringLiteral(" has ") + QString::number(*m.width * *m.height)
                + QStringLiteral(" pixels; LinkedIn allows fewer than 36,152,320"),
            QStringLiteral("media") });
}

void linkedInUnusedTitle(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const bool hasLink = !variant.link.value_or(QString()).trimmed().isEmpty();
    // A link becomes a card only when the post has no media. A title with a link and one picture
    // is therefore reported as unused, while a title with a link alone is not.
    const bool linkCard = hasLink && variant.media.isEmpty();
    const bool video = std::any_of(
        variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
    if (!variant.title.value_or(QString()).trimmed().isEmpty() && !linkCard && !video)
        issues.append(ValidationIssue { IssueSeverity::info, QStringLiteral("title.unused"),
            QStringLiteral("LinkedIn only shows a title on link cards and videos; it will not appear in this post"),
            QStringLiteral("title") });
}

// ---- hand-off ----

} // namespace pelmora
