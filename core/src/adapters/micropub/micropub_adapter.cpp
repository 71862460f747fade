#include "adapters/micropub/micropub_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/browser_sign_in.h"
#include "adapters/handoff_recipe.h"
#include "adapters/own_posts.h"
#include "util/exceptions.h"

#include <QUrlQuery>

namespace pelmora {

const QString MicropubAdapter::homepage = QStringLiteral("https://pelmora.app/");

namespace {

const QString meField = QStringLiteral("me");

QString configText(const ConnectedAccount& account, const char* key)
{
    return blogs_b::blogStr(answer::member(account.config, key)).value_or(QString());
}

std::optional<QUrl> configUrl(const ConnectedAccount& account, const char* key)
{
    const QString text = configText(account, key);
    if (text.isEmpty())
        return std::nullopt;
    return QUrl(text, QUrl::StrictMode);
}

QString handleOf(const QUrl& me)
{
    const QString path = me.path();
    return path == u"/" || path.isEmpty() ? me.host() : me.host() + path;
}

Json targetsJson(const QList<MicropubTarget>& targets)
{
    Json out = Json::array();
    for (const MicropubTarget& target : targets)
        out.push_back(Json { { "uid", toStd(target.uid) }, { "name", toStd(target.name) } });
    return out;
}

// The client id the person typed, checked; none when it is empty or PELMORA's home page.
std::optional<QString> typedClientId(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || text == MicropubAdapter::homepage)
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty() || url.hasFragment())
        throw ConnectException(
            QStringLiteral("The client id must be an http(s) URL without a #fragment"), QStringLiteral("clientId"));
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url.toString(QUrl::FullyEncoded);
}

QString refusalText(const OAuthException& refusal)
{
    return refusal.description().value_or(refusal.error().value_or(refusal.message()));
}

// The configuration the site gives with the token; an empty one when it answers with an error other than a
// refusal of the token.
QCoro::Task<MicropubConfig> readConfig(QUrl endpoint, QString token, AdapterContext& context)
{
    context.progress(QStringLiteral("Reading your Micropub configuration"));
    MicropubApi api(context, endpoint, token);
    std::optional<PelmoraResponse> answer;
    const StepFailure failed = co_await bestEffort([&]() -> QCoro::Task<void> { answer = co_await api.queryConfig(); });
    if (failed)
        throw ConnectException(QStringLiteral("Could not reach your Micropub endpoint %1: %2")
                                   .arg(endpoint.host(), exceptionMessage(failed.error)));
    static const ErrorTable refusedToken { ErrorRow { .statuses = { 401, 403 }, .kind = PublishErrorKind::auth } };
    if (refusedToken.match(std::nullopt, answer->statusCode))
        throw ConnectException(QStringLiteral("Your Micropub endpoint rejected the token. Create a new one and try "
                                              "again."),
            QStringLiteral("token"));
    if (!JsonApi::succeeded(*answer)) {
        context.log().info(
            QStringLiteral("q=config failed with HTTP %1; continuing without it").arg(answer->statusCode));
        co_return MicropubConfig {};
    }
    co_return readMicropubConfig(answer->jsonMap(), endpoint);
}

} // namespace

std::optional<QUrl> micropubLoopbackClientId(const QUrl& redirect)
{
    const QString host = redirect.host();
    if (redirect.scheme() != u"http" || (host != u"127.0.0.1" && host != u"::1"))
        return std::nullopt;
    QUrl out;
    out.setScheme(QStringLiteral("http"));
    out.setHost(host);
    if (redirect.port() != -1)
        out.setPort(redirect.port());
    out.setPath(QStringLiteral("/"));
    return out;
}

QCoro::Task<MicropubAdapter::SignedIn> MicropubAdapter::signIn(
    MicropubDiscovery discovery, QString typedId, AdapterContext& context)
{
    const std::optional<QString> ownId = typedClientId(typedId);
    auto broker = browserFor(context);
    const QUrl redirect = broker->chooseRedirectUri(true, true);
    const std::optional<QUrl> loopback = micropubLoopbackClientId(redirect);
    const QString clientId = ownId ? *ownId : loopback ? loopback->toString(QUrl::FullyEncoded) : homepage;

    OAuth2Client oauth;
    oauth.authorizationEndpoint = *discovery.authorizationEndpoint;
    oauth.tokenEndpoint = *discovery.tokenEndpoint;
    oauth.clientId = clientId;
    oauth.scopes = { QStringLiteral("create"), QStringLiteral("media"), QStringLiteral("profile") };
    oauth.usePkce = true;
    oauth.clientAuth = ClientAuth::body;
    oauth.extraAuthorizationParameters = { { QStringLiteral("me"), discovery.me.toString(QUrl::FullyEncoded) } };

    const AuthorizationRequest request = oauth.buildAuthorizationUrl(redirect);
    context.progress(
        QStringLiteral("Waiting for you to approve PELMORA on ") + discovery.authorizationEndpoint->host());
    const QUrl returned = co_await broker->authorize(request.url, redirect, std::chrono::seconds(300));

    // The issuer before anything else the answer says (RFC 9207): a refusal from another server is a mix-up.
    if (discovery.issuer) {
        const std::optional<TextPairs> params = stateCheckedParams(returned, request);
        std::optional<QString> iss;
        if (params)
            for (const auto& [name, value] : *params)
                if (name == u"iss" && !iss)
                    iss = value;
        if ((iss || discovery.issParameterSupported) && iss != discovery.issuer)
            throw ConnectException(QStringLiteral("The sign-in answer came from a different server than expected "
                                                  "(issuer mismatch). Please try again."));
    }
    QString code;
    try {
        code = oauth.extractCode(returned, request);
    } catch (const OAuthException& refusal) {
        if (refusal.error() == u"access_denied")
            throw AuthCancelled(QStringLiteral("You did not approve PELMORA on your site"));
        throw ConnectException(QStringLiteral("Sign-in failed: ") + refusalText(refusal));
    }
    context.progress(QStringLiteral("Fetching the access token"));
    OAuthTokens tokens;
    try {
        tokens = co_await oauth.exchangeCode(context.http(), code, redirect, request.pkce, m_clock());
    } catch (const OAuthException& refusal) {
        if (refusal.statusCode() && !refusal.error())
            throw ConnectException(QStringLiteral("Your token endpoint answered HTTP %1.").arg(*refusal.statusCode()));
        throw ConnectException(QStringLiteral("Your token endpoint refused the sign-in: ") + refusalText(refusal));
    }
    co_return SignedIn { std::move(tokens), clientId };
}

QCoro::Task<ConnectResult> MicropubAdapter::connect(PlatformTier, ConnectInput input, AdapterContext& context)
{
    QUrl me = canonicalMe(input.value(meField));
    const QString typedHost = me.host();
    const QString pasted = input.value(QStringLiteral("token")).trimmed();
    const MicropubDiscovery first = co_await discoverMicropub(me, context);
    std::optional<QUrl> micropubEndpoint = first.micropubEndpoint;

    OAuthTokens tokens;
    std::optional<QString> clientId;
    Json profile = Json::object();
    QString method;
    // Kept at the function's scope: a local of a block that awaits is destroyed twice by GCC 12.
    std::optional<SignedIn> signedIn;
    std::optional<QString> returnedMe;
    std::optional<QUrl> returned;
    std::optional<MicropubDiscovery> second;
    if (!pasted.isEmpty()) {
        tokens.accessToken = pasted;
        tokens.tokenType = QStringLiteral("Bearer");
        if (!micropubEndpoint && MicroblogService::hosts(me))
            micropubEndpoint = QUrl(MicroblogService::micropubEndpoint);
        method = QStringLiteral("token");
    } else {
        if (!first.authorizationEndpoint || !first.tokenEndpoint)
            throw ConnectException(QStringLiteral("%1 does not advertise IndieAuth (no authorization or token "
                                                  "endpoint). Install IndieAuth on your site, or paste an app token.")
                                       .arg(typedHost),
                meField);
        if (const QString foreign = foreignEndpoints(first); !foreign.isEmpty())
            context.log().info(QStringLiteral("%1 signs in and posts elsewhere: %2").arg(typedHost, foreign));
        const QString typedId = input.value(QStringLiteral("clientId"));
        signedIn = co_await signIn(first, typedId, context);
        tokens = signedIn->tokens;
        clientId = signedIn->clientId;
        profile = blogs_b::blogMap(answer::member(tokens.raw, "profile"));
        returnedMe = blogs_b::blogStr(answer::member(tokens.raw, "me"));
        if (!returnedMe)
            throw ConnectException(QStringLiteral("Your sign-in server did not say which site you signed in as "
                                                  "(no \"me\"), so PELMORA cannot tell it is %1. Please try again, "
                                                  "or paste an app token.")
                                       .arg(typedHost));
        if (tokens.scope) {
            const QStringList granted = tokens.scope->split(u' ', Qt::SkipEmptyParts);
            if (!granted.contains(QStringLiteral("create")))
                throw ConnectException(QStringLiteral("Your site did not allow PELMORA to create posts (scope "
                                                      "\"create\"). Sign in again and approve creating posts."));
        }
        returned = canonicalMe(*returnedMe);
        if (*returned != me) {
            second = co_await discoverMicropub(*returned, context);
            if (second->authorizationEndpoint != first.authorizationEndpoint || second->issuer != first.issuer)
                throw ConnectException(QStringLiteral("The sign-in returned %1, which does not use the same IndieAuth "
                                                      "server as %2. Connect with %3 instead.")
                                           .arg(returned->host(), typedHost, returned->toString(QUrl::FullyEncoded)));
            if (second->micropubEndpoint)
                micropubEndpoint = second->micropubEndpoint;
            // A copy of its own: sharing the returned address's data across the awaits above ended in a
            // use-after-free under GCC 12's coroutines.
            me = QUrl(returned->toString(QUrl::FullyEncoded));
        }
        method = QStringLiteral("indieauth");
    }
    if (!micropubEndpoint)
        throw ConnectException(
            QStringLiteral("%1 does not advertise a Micropub endpoint (rel=\"micropub\").").arg(typedHost), meField);
    if (!micropubAddressSafe(*micropubEndpoint))
        throw ConnectException(QStringLiteral("%1 names a Micropub endpoint that is not secure (%2). PELMORA sends "
                                              "tokens only over https://; fix the address on your site.")
                                   .arg(typedHost, micropubEndpoint->toString(QUrl::FullyEncoded).left(200)),
            meField);
    const MicropubConfig config = co_await readConfig(*micropubEndpoint, tokens.accessToken, context);
    if (config.mediaEndpoint && !micropubAddressSafe(*config.mediaEndpoint))
        throw ConnectException(QStringLiteral("Your site names a media endpoint that is not secure (%1). PELMORA "
                                              "sends tokens only over https://; fix the address on your site.")
                                   .arg(config.mediaEndpoint->toString(QUrl::FullyEncoded).left(200)),
            meField);

    Json stored = Json::object();
    stored["me"] = toStd(me.toString(QUrl::FullyEncoded));
    stored["micropubEndpoint"] = toStd(micropubEndpoint->toString(QUrl::FullyEncoded));
    if (config.mediaEndpoint)
        stored["mediaEndpoint"] = toStd(config.mediaEndpoint->toString(QUrl::FullyEncoded));
    stored["authMethod"] = toStd(method);
    if (clientId)
        stored["clientId"] = toStd(*clientId);
    if (first.authorizationEndpoint)
        stored["authorizationEndpoint"] = toStd(first.authorizationEndpoint->toString(QUrl::FullyEncoded));
    if (first.tokenEndpoint)
        stored["tokenEndpoint"] = toStd(first.tokenEndpoint->toString(QUrl::FullyEncoded));
    if (first.revocationEndpoint)
        stored["revocationEndpoint"] = toStd(first.revocationEndpoint->toString(QUrl::FullyEncoded));
    if (first.issuer)
        stored["issuer"] = toStd(*first.issuer);
    stored["microblog"] = MicroblogService::hosts(me) || micropubEndpoint->host() == MicroblogService::host;
    stored["syndicateTargets"] = targetsJson(config.syndicateTo);
    stored["destinations"] = targetsJson(config.destinations);
    if (config.postTypes) {
        Json types = Json::array();
        for (const QString& type : *config.postTypes)
            types.push_back(toStd(type));
        stored["postTypes"] = types;
    }

    ConnectedAccount account;
    account.id = QStringLiteral("micropub:") + me.toString(QUrl::FullyEncoded);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    const std::optional<QString> name = blogs_b::blogStr(answer::member(profile, "name"));
    account.displayName = name ? *name + QStringLiteral(" (") + me.host() + u')' : me.host();
    account.handle = handleOf(me);
    account.avatarUrl = blogs_b::blogStr(answer::member(profile, "photo"));
    account.profileUrl = me.toString(QUrl::FullyEncoded);
    account.createdAt = m_clock();
    account.config = stored;
    co_return ConnectResult { account, tokens.toSecrets() };
}

QCoro::Task<std::optional<SecretMap>> MicropubAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const OAuthTokens tokens = storedTokens(secrets, QStringLiteral("No Micropub token stored; reconnect the account"));
    const DateTime now = m_clock();
    if (!tokens.expiresAt || !tokens.isExpired(now))
        co_return std::nullopt;
    const std::optional<QUrl> tokenEndpoint = configUrl(account, "tokenEndpoint");
    if (!tokens.refreshToken || !tokenEndpoint)
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("Your site's access token expired; reconnect the account")));
    if (!micropubAddressSafe(*tokenEndpoint))
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("The stored token endpoint %1 is not secure, so PELMORA did not send your sign-in there. "
                           "Reconnect the account.")
                .arg(tokenEndpoint->toString().left(200))));
    OAuth2Client oauth;
    oauth.tokenEndpoint = *tokenEndpoint;
    oauth.authorizationEndpoint = configUrl(account, "authorizationEndpoint").value_or(*tokenEndpoint);
    const QString clientId = configText(account, "clientId");
    oauth.clientId = clientId.isEmpty() ? homepage : clientId;
    oauth.clientAuth = ClientAuth::body;
    OAuthTokens renewed;
    std::exception_ptr failure;
    try {
        renewed = co_await oauth.refresh(context.http(), now, *tokens.refreshToken);
    } catch (const OAuthException& refusal) {
        throw AdapterException(refusal.toRefreshError(QStringLiteral("Your site")));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancellation(failure) || isProgrammingError(failure))
            std::rethrow_exception(failure);
        throw AdapterException(PublishError::of(PublishErrorKind::network,
            QStringLiteral("Could not renew the Micropub token"), true, transportDetails(failure)));
    }
    SecretMap out = renewed.toSecrets(secrets);
    if (!renewed.expiresAt)
        out.remove(QStringLiteral("expires_at"));
    co_return out;
}

QCoro::Task<void> MicropubAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const std::optional<OAuthTokens> tokens = OAuthTokens::fromSecrets(secrets);
    if (configText(account, "authMethod") != u"indieauth" || !tokens)
        co_return;
    const std::optional<QUrl> revocation = configUrl(account, "revocationEndpoint");
    const std::optional<QUrl> token = configUrl(account, "tokenEndpoint");
    std::optional<QUrl> target;
    TextPairs form;
    if (revocation) {
        target = revocation;
        form = { { QStringLiteral("token"), tokens->accessToken } };
    } else if (token) {
        target = token;
        form = { { QStringLiteral("action"), QStringLiteral("revoke") },
            { QStringLiteral("token"), tokens->accessToken } };
    }
    if (!target || !micropubAddressSafe(*target))
        co_return;
    MicropubApi api(context, *target, tokens->accessToken);
    const auto revoke = [&]() -> QCoro::Task<void> { co_await api.revoke(*target, form); };
    const StepFailure failed = co_await bestEffort(revoke, OnCancel::swallow);
    if (failed)
        context.log().warn(QStringLiteral("Could not revoke the Micropub token: ") + exceptionMessage(failed.error));
}

// ---- checks and hand-off ----

void micropubChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const Json* microblog = answer::member(scene.account.config, "microblog");
    const bool hosted = microblog && microblog->is_boolean() && microblog->get<bool>();
    if (hosted && variant.title.value_or(QString()).trimmed().isEmpty() && variant.text.toUcs4().size() > 300)
        issues << issueOf(IssueSeverity::info, "microblog.long_untitled",
            MicroblogService::name
                + QStringLiteral(" shortens untitled posts over 300 characters in the timeline; add a title to post a "
                                 "full article"),
            "title");
    const std::optional<QString> status = blogs_b::blogStr(answer::member(variant.extra, "postStatus"));
    if (status && *status != u"draft" && *status != u"published")
        issues << issueOf(IssueSeverity::error, "micropub.post_status",
            QStringLiteral("postStatus must be \"draft\" or \"published\""), "extra");
    if (configText(scene.account, "micropubEndpoint").isEmpty())
        issues << issueOf(IssueSeverity::error, "account.micropub_missing",
            QStringLiteral("This account has no Micropub endpoint; reconnect it"), "account");
}

std::optional<HandoffPlan> micropubHandoff(
    const PostVariant& variant, const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    const Json* microblog = answer::member(account.config, "microblog");
    const QString me = configText(account, "me");
    const bool hosted = (microblog && microblog->is_boolean() && microblog->get<bool>())
        || (!me.isEmpty() && MicroblogService::hosts(QUrl(me)));
    const QString title = variant.title.value_or(QString()).trimmed();
    const bool hasMedia = !variant.media.isEmpty();
    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.copyText = variant.text;
    plan.shareText = variant.text;
    plan.media = variant.media;
    QStringList steps;
    if (hosted) {
        plan.method = HandoffMethod::shareSheet;
        plan.androidPackage = QStringLiteral("blog.micro.android");
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("text"), QString::fromLatin1(QUrl::toPercentEncoding(variant.text)));
        plan.appUrl = QStringLiteral("microblog://post?") + query.toString(QUrl::FullyEncoded);
        plan.webUrl = QStringLiteral("https://") + MicroblogService::host + u'/';
        steps << QStringLiteral("1. Share to the %1 app (or open %2 on the web): your text is also on the clipboard.")
                     .arg(MicroblogService::name, MicroblogService::host);
        if (!title.isEmpty())
            steps << QStringLiteral("2. Turn on the title field and type: \"") + title + QStringLiteral("\".");
        steps << QString::number(title.isEmpty() ? 2 : 3) + QStringLiteral(". ")
                + (hasMedia ? QStringLiteral("Attach your photos, check") : QStringLiteral("Check"))
                + QStringLiteral(" the post and press **Post**.");
        if (hasMedia)
            plan.note = MicroblogService::name
                + QStringLiteral(" cannot take files from a link; share them from the share sheet or attach them in "
                                 "the app.");
    } else {
        plan.method = HandoffMethod::manual;
        if (!me.isEmpty())
            plan.webUrl = me;
        steps << QStringLiteral("1. Open your site's editor (PELMORA opens your home page) and start a new post.");
        steps << QStringLiteral("2. Paste the text from the clipboard")
                + (title.isEmpty() ? QString() : QStringLiteral(" and use the title \"") + title + u'"') + u'.';
        steps << QStringLiteral("3. ")
                + (hasMedia ? QStringLiteral("Attach your media, then publish") : QStringLiteral("Publish"))
                + QStringLiteral(" the post.");
        if (hasMedia)
            plan.note = QStringLiteral("Media must be attached in your site's editor.");
    }
    plan.instructions = steps.join(u'\n');
    return plan;
}

} // namespace pelmora
