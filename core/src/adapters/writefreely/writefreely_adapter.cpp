#include "adapters/writefreely/writefreely_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "util/exceptions.h"

#include <QStringList>

namespace pelmora {

const QString WriteFreelyAdapter::hostedName = QStringLiteral("Write.as");
const QString WriteFreelyAdapter::imageHostName = QStringLiteral("Snap.as");

namespace {

std::optional<QString> textAt(const Json& map, const char* key)
{
    return blogStr(answer::member(map, key));
}

QString configText(const ConnectedAccount& account, const char* key)
{
    return textAt(account.config, key).value_or(QString());
}

/// Host and path of a server: the part of an account's id that names the server.
QString hostAndPath(const QUrl& server)
{
    return server.host().toLower() + blogOrigin(server).path();
}

/// What a refused sign-in means, first match first. A 404 whose body carries the API's "error_msg" comes from
/// the API itself, about the user; one without is no WriteFreely API. The field each refusal points at follows
/// from its kind (`loginField`).
const ErrorTable& loginRefusals()
{
    using K = PublishErrorKind;
    static const ErrorTable table = {
        { .statuses = { 400, 401, 403 },
            .kind = K::auth,
            .message = QStringLiteral("Wrong username or password{detail}.") },
        { .statuses = { 404 },
            .kind = K::validation,
            .message = QStringLiteral("There is no account called \"{user}\" on {host}{detail}."),
            .mentions = { { QStringLiteral("\"error_msg\"") } } },
        { .statuses = { 404 },
            .kind = K::configuration,
            .message = QStringLiteral("{host} does not offer the WriteFreely API. Check the server address.") },
        { .statuses = { 429 },
            .kind = K::quota,
            .message = QStringLiteral("Too many sign-in attempts. Wait a few minutes and try again.") },
        { .statuses = statusesFrom(300, 999),
            .message = QStringLiteral("{host} answered HTTP {status} while signing in{colon}.") },
    };
    return table;
}

QString loginField(PublishErrorKind kind)
{
    switch (kind) {
    case PublishErrorKind::configuration:
        return QStringLiteral("instance");
    case PublishErrorKind::validation:
        return QStringLiteral("username");
    default:
        return QStringLiteral("password");
    }
}

/// The failures of a connect step that pass on unchanged: a cancellation, a decided error, a bug.
void passOnUnworded(const std::exception_ptr& error)
{
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::cancelled || kind == FailureClass::bug || kind == FailureClass::decided)
        std::rethrow_exception(error);
    if (failedWith<ConnectException>(error))
        std::rethrow_exception(error);
}

QString unreachable(const QString& host, const std::exception_ptr& error)
{
    return QStringLiteral("Could not reach %1: %2")
        .arg(host, isTransportError(error) ? transportMessage(error) : exceptionMessage(error));
}

QCoro::Task<WriteFreelyLogin> signIn(QUrl server, QString username, QString password, AdapterContext& context)
{
    const QString host = server.host();
    context.progress(QStringLiteral("Signing in to ") + host);
    WriteFreelyApi api(server, context, std::nullopt);
    std::exception_ptr error;
    try {
        const PelmoraResponse response = co_await api.login(username, password);
        const auto login = writefreely_answers::login(response);
        if (!login)
            throw ConnectException(
                QStringLiteral("%1 did not return an access token. Is this a WriteFreely server?").arg(host));
        co_return *login;
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error)) {
        const PelmoraResponse& r = refused->response();
        const auto message = writefreely_answers::errorMessage(r);
        const ErrorRow* row = loginRefusals().match(std::nullopt, r.statusCode, r.body());
        const QString pattern
            = row ? row->message : QStringLiteral("{host} answered HTTP {status} while signing in{colon}.");
        const QString text = fillIn(pattern,
            { { u"host", host }, { u"user", username }, { u"status", QString::number(r.statusCode) },
                { u"detail", message ? QStringLiteral(" (") + *message + u')' : QString() },
                { u"colon", message ? QStringLiteral(": ") + *message : QString() } });
        throw ConnectException(redactSecrets(text), loginField(row ? row->kind : PublishErrorKind::platform));
    }
    passOnUnworded(error);
    throw ConnectException(unreachable(host, error));
}

QCoro::Task<QList<Json>> listBlogs(QUrl server, QString token, AdapterContext& context)
{
    const QString host = server.host();
    context.progress(QStringLiteral("Loading your blogs"));
    WriteFreelyApi api(server, context, token);
    std::exception_ptr error;
    try {
        const PelmoraResponse response = co_await api.collections();
        const auto blogs = writefreely_answers::collections(response);
        if (!blogs)
            throw ConnectException(
                QStringLiteral("%1 did not list your blogs. Is this a WriteFreely server?").arg(host));
        co_return *blogs;
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error))
        throw ConnectException(QStringLiteral("%1 answered HTTP %2 while listing your blogs.")
                                   .arg(host)
                                   .arg(refused->response().statusCode));
    passOnUnworded(error);
    throw ConnectException(unreachable(host, error));
}

/// The blog `wanted` names (any letter case), else the first; refused on the field "blog" when there is none.
Json chosenBlog(const QList<Json>& blogs, const QString& wanted, const QString& host)
{
    QStringList aliases;
    for (const Json& blog : blogs) {
        const QString alias = textAt(blog, "alias").value_or(QString()).trimmed();
        if (!alias.isEmpty())
            aliases << alias;
        if (wanted.isEmpty() || alias.toLower() == wanted)
            return blog;
    }
    const QString field = QStringLiteral("blog");
    if (wanted.isEmpty())
        throw ConnectException(
            QStringLiteral("This account has no blog yet. Create one on %1 first.").arg(host), field);
    const QString known
        = aliases.isEmpty() ? QString() : QStringLiteral(" (you have: ") + aliases.join(QStringLiteral(", ")) + u')';
    throw ConnectException(QStringLiteral("No blog called \"%1\" on this account").arg(wanted) + known + u'.', field);
}

} // namespace

// ---- connecting ----

QUrl WriteFreelyAdapter::serverOf(const QString& typed) const
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        text = m_hosts.web.toString();
    return parseBlogSiteUrl(text, QStringLiteral("instance"), QStringLiteral("server address"));
}

QCoro::Task<ConnectResult> WriteFreelyAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QUrl server = serverOf(input.value(QStringLiteral("instance")));
    const QString serverText = server.toString();
    const QString username = input.value(QStringLiteral("username")).trimmed();
    const QString password = input.value(QStringLiteral("password"));
    const QString path = hostAndPath(server);

    ConnectedAccount account;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.createdAt = m_clock();
    account.config = Json::object();
    account.config["instance"] = toStd(serverText);
    if (username.isEmpty()) {
        account.id = QStringLiteral("writefreely-anon:") + path;
        account.displayName = QStringLiteral("Anonymous (") + server.host() + u')';
        account.profileUrl = serverText;
        account.config["anonymous"] = true;
        co_return ConnectResult { account, {} };
    }
    if (password.isEmpty())
        throw ConnectException(QStringLiteral("Enter your password."), QStringLiteral("password"));

    const WriteFreelyLogin login = co_await signIn(server, username, password, context);
    const QList<Json> blogs = co_await listBlogs(server, login.token, context);
    const QString wanted = input.value(QStringLiteral("blog")).trimmed().toLower();
    const Json blog = chosenBlog(blogs, wanted, server.host());
    const auto alias = textAt(blog, "alias");
    if (!alias)
        throw ConnectException(
            QStringLiteral("%1 lists a blog without an alias, which PELMORA cannot post to. Type the "
                           "alias of the blog you want.")
                .arg(server.host()),
            QStringLiteral("blog"));
    const QString blogUrl = textAt(blog, "url").value_or(serverText + u'/' + *alias + u'/');
    const QString title = textAt(blog, "title").value_or(*alias);
    const QString name = login.username.value_or(username);
    const bool imageHost = input.value(QStringLiteral("snapAs")).trimmed().toLower() == u"true"
        && server.host().toLower() == m_hosts.web.host().toLower();

    account.id = QStringLiteral("writefreely:") + name + u'@' + path + u'/' + *alias;
    account.displayName = title + QStringLiteral(" (") + server.host() + u')';
    account.handle = name;
    account.profileUrl = blogUrl;
    account.config["anonymous"] = false;
    account.config["username"] = toStd(name);
    account.config["alias"] = toStd(*alias);
    account.config["collectionUrl"] = toStd(blogUrl);
    account.config["collectionTitle"] = toStd(title);
    if (imageHost)
        account.config["snapAs"] = true;
    OAuthTokens tokens;
    tokens.accessToken = login.token;
    tokens.tokenType = QStringLiteral("Token");
    co_return ConnectResult { account, tokens.toSecrets() };
}

ConnectResult WriteFreelyAdapter::connectHandoff(const ConnectInput& input) const
{
    const QUrl server = serverOf(input.value(QStringLiteral("instance")));
    ConnectedAccount account;
    account.id = QStringLiteral("writefreely-handoff:") + hostAndPath(server);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.displayName = server.host() + QStringLiteral(" (hand-off)");
    account.profileUrl = server.toString();
    account.createdAt = m_clock();
    account.config = Json::object();
    account.config["instance"] = toStd(server.toString());
    return ConnectResult { account, {} };
}

QCoro::Task<void> WriteFreelyAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    const QString instance = configText(account, "instance").trimmed();
    if (!tokens || instance.isEmpty() || account.tier == PlatformTier::handoff)
        co_return;
    const QUrl server(instance, QUrl::TolerantMode);
    context.progress(QStringLiteral("Signing out of ") + server.host());
    auto api = std::make_shared<WriteFreelyApi>(server, context, tokens->accessToken);
    auto revoking = [api]() -> QCoro::Task<void> { co_await api->revoke(); };
    const StepFailure failed = co_await bestEffort(revoking);
    if (!failed)
        co_return;
    QString reason = refusalOf(failed.error)
        ? QStringLiteral("HTTP ") + QString::number(refusalOf(failed.error)->response().statusCode)
        : (isTransportError(failed.error) ? transportMessage(failed.error) : exceptionMessage(failed.error));
    // The reason goes in brackets inside a sentence: its own full stop is left out.
    while (reason.endsWith(u'.'))
        reason.chop(1);
    context.log().warn(QStringLiteral("Could not revoke the WriteFreely token: ") + reason);
    throw AdapterException(PublishError::of(PublishErrorKind::network,
        QStringLiteral("Could not revoke the access token on %1 (%2). PELMORA forgets the account; sign out on %1 to "
                       "end the token.")
            .arg(server.host(), reason)));
}

// ---- checks ----

void writeFreelyChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    const bool handoff = account.tier == PlatformTier::handoff;
    if (!variant.media.isEmpty()) {
        if (handoff)
            issues << issueOf(IssueSeverity::warning, "writefreely.handoff_media",
                QStringLiteral("The editor cannot receive files; add image links yourself"), "media");
        else if (account.config.value("snapAs", Json()) != Json(true))
            issues << issueOf(IssueSeverity::warning, "writefreely.media_host",
                QStringLiteral("WriteFreely has no image upload; images need a public media host in PELMORA settings"),
                "media");
    }
    if (!handoff && variant.visibility != Visibility::public_)
        issues << issueOf(IssueSeverity::warning, "writefreely.visibility",
            QStringLiteral("Who can read the post is set by the blog's own visibility on the server, not per post"),
            "visibility");
}

// ---- hand-off ----

std::optional<HandoffPlan> writeFreelyHandoff(const WriteFreelyHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    QString server = configText(account, "instance").trimmed();
    if (server.isEmpty())
        server = hosts.web.toString();
    const QString host = QUrl(server, QUrl::TolerantMode).host();
    const QString title = variant.title.value_or(QString()).trimmed();
    const QString body
        = variant.threadParts.size() >= 2 ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    const QString text = title.isEmpty() ? body : QStringLiteral("# ") + title + QStringLiteral("\n\n") + body;
    const bool hasMedia = !variant.media.isEmpty();

    QStringList steps;
    steps << QStringLiteral("PELMORA opens %1; sign in and start a new post.").arg(host)
          << QStringLiteral("Paste the text from the clipboard (the first `# ` line becomes the title).");
    if (hasMedia)
        steps << QStringLiteral("Add your images as Markdown links (`![description](https://...)`).");
    steps << QStringLiteral("Press **Publish**.");

    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.instructions = numberedSteps(steps);
    plan.copyText = text;
    plan.shareText = text;
    plan.media = variant.media;
    plan.webUrl = server;
    plan.method = HandoffMethod::manual;
    if (hasMedia)
        plan.note
            = QStringLiteral("WriteFreely editors cannot receive files; images must be uploaded elsewhere and linked.");
    return plan;
}

} // namespace pelmora
