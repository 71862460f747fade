// Connecting a Facebook Page: a User token (pasted from the Graph API Explorer, or from the browser
// sign-in), exchanged for a long-lived one, checked against the App ID and the permissions, then the Page
// chosen from the listing with the Page's own token.

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/facebook/facebook_adapter.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_adapter.h"
#include "util/form_encoding.h"
#include "util/uuid.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <typeinfo>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

/// Facebook's User access tokens begin with these letters.
constexpr const char* userTokenPrefix = "EAA";

// A full sentence of its own, added after Facebook's reason when the browser sign-in fails; the
// text before it goes through `sentence` so that the two don't run together.
const QString explorerRoute = QStringLiteral(
    "Pasting a token from the Graph API Explorer is the recommended way to connect (see the steps above).");

// Blanks and line breaks picked up while copying are cut from both ends, so callers can use
// `isEmpty` to tell whether the field holds anything; a field of blanks counts as empty.
QString trimmedInput(const ConnectInput& input, const char* key)
{
    return input.value(QString::fromLatin1(key)).trimmed();
}

/// The text as a finished sentence.
QString sentence(QString text)
{
    // Trailing blanks go first so that the check below sees the last visible character: "Denied. "
    // becomes "Denied." and not "Denied. .". An empty text becomes a lone ".".
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (!text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

// `insert` replaces, so for a repeated key the last value wins, both within one query and across
// calls on the same map.
void addQuery(QMap<QString, QString>& into, const QString& query)
{
    // Form decoding: a "+" in a redirect's query is a blank, which QUrlQuery would keep.
    for (const auto& [key, value] : decodeForm(query))
        into.insert(key, value);
}

// Reads both places a sign-in answer can use: the query, where a code arrives, and the fragment,
// where a token arrives. The fragment is read second and wins on a shared key. Both are taken
// fully encoded, so that percent escapes are decoded once, by `decodeForm`.
void addAddress(QMap<QString, QString>& into, const QUrl& address)
{
    if (address.hasQuery())
        addQuery(into, address.query(QUrl::FullyEncoded));
    const QString fragment = address.fragment(QUrl::FullyEncoded);
    // A plain anchor such as "#top" has no "=" and is no parameter list; without this test it
    // would still be handed to the form decoder.
    if (fragment.contains(u'='))
        addQuery(into, fragment);
}

// Recognised by Facebook's wording, in any letter case, not by a code. Callers test this before
// the code table, whose broader messages would hide the real cause.
bool isWrongApp(const GraphError& error)
{
    return error.message.toLower().contains(QStringLiteral("does not belong to application"));
}

using TokenApp = std::pair<QString, std::optional<QString>>;

// `app` is the application the token turned out to belong to, as found by `tokenApp`, or empty
// when that is unknown. Both wordings end with Facebook's own words.
QString wrongAppMessage(const QString& appId, const GraphError& error, const std::optional<TokenApp>& app)
{
    const QString steps = QStringLiteral("In the Graph API Explorer set Meta App to the app whose App ID is ") + appId
        + QStringLiteral(", click Generate Access Token again and paste the new token.");
    // The specific wording needs an ID that differs from the entered one; otherwise the message
    // would call the same App ID a different app. Everything else gets the general wording below.
    if (app && app->first != appId) {
        // With a name the label reads "My App" (App ID 12345), without one just App ID 12345.
        const QString label = app->second
            ? QString(u'"' + *app->second + QStringLiteral("\" (App ID ") + app->first + u')')
            : QString(QStringLiteral("App ID ") + app->first);
        return QStringLiteral("This token was made for a different Meta app, ") + label
            + QStringLiteral(". The App ID you entered is ") + appId + QStringLiteral(". ") + steps
            + QStringLiteral(" (Facebook said: ") + error.display() + u')';
    }
    return QStringLiteral("This token was made for a different Meta app. ") + steps
        + QStringLiteral(" The App ID and App Secret can stay as they are. (Facebook said: ") + error.display() + u')';
}

/// What Graph's error codes mean while connecting; "{error}" stands for Facebook's words. A row of kind auth
/// refuses the token, one of kind configuration the app's ID and secret.
const ErrorTable& connectRefusals()
{
    // Keys are compared with what `graphCodeKey` makes of an error's code, hence text and not
    // numbers. The kind matters beyond the wording: `refusesToken` relies on it, so a new row of
    // kind auth also changes how a pasted token's refusal is reported.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("1"), QStringLiteral("101") },
            .kind = PublishErrorKind::configuration,
            .message = QStringLiteral("Facebook rejected the App ID/App Secret: {error}. Copy both again from App "
                                      "settings > Basic (click Show for the secret).") },
        { .codes = { QStringLiteral("190") },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("The Facebook token is invalid or expired: {error}") },
    };
    return table;
}

/// Whether Graph's error refuses the token itself.
bool refusesToken(const GraphError& error)
{
    // A code without a row gives a null pointer and counts as not refusing the token.
    const ErrorRow* row = connectRefusals().match(graphCodeKey(error.code));
    return row && row->kind == PublishErrorKind::auth;
}

// Turns a refusal that no step explained itself into the text shown to the user, from the most
// specific reading to the least: wrong app, known code, then Facebook's words behind a general
// opening. Without a Graph error in the answer only the HTTP status is left to report.
QString connectMessage(const HttpFailure& failure, const QString& appId)
{
    const auto error = facebookGraphError(failure);
    if (!error)
        return QStringLiteral("Facebook returned HTTP ") + QString::number(failure.response().statusCode)
            + QStringLiteral(" while connecting");
    // No owner is looked up here, since that takes further requests and this is a plain function;
    // `connectApi` does it for the token exchange, the step where this error is handled in detail.
    if (isWrongApp(*error))
        return wrongAppMessage(appId, *error, std::nullopt);
    const ErrorRow* row = connectRefusals().match(graphCodeKey(error->code));
    return fillIn(row ? row->message : QStringLiteral("Facebook error while connecting: {error}"),
        { { u"error", error->display() } });
}

// The result holds the App Secret and the user's token in its query, so it is sent with
// `getSigned` by a client without a token, and must stay out of logs and messages.
QUrl exchangeAddress(const FacebookHosts& hosts, const QString& appId, const QString& appSecret, const QString& token)
{
    QUrl url = FacebookEndpoints::token(hosts);
    // `encodeForm` has already escaped the values; strict mode makes Qt take them as they are
    // instead of trying to repair them.
    url.setQuery(encodeForm({ { QStringLiteral("grant_type"), QStringLiteral("fb_exchange_token") },
                     { QStringLiteral("client_id"), appId }, { QStringLiteral("client_secret"), appSecret },
                     { QStringLiteral("fb_exchange_token"), token } }),
        QUrl::StrictMode);
    return url;
}

bool isAppId(const QString& text)
{
    // The anchors cover the whole text, a final line break included: "12345" passes, "1234" and
    // "12345a" do not. Digits only also means the ID can't contain the "|" that `tokenApp` puts
    // between ID and secret.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{5,}\\z"));
    return digits.match(text).hasMatch();
}

} // namespace

// Commas, blanks and line breaks all separate, in any mix: "a, b" and "a b" both give a and b. No
// text, or nothing but separators, gives the default permissions, so the result is empty only if
// those are. Duplicates are kept.
QStringList FacebookAdapter::parseScopes(const std::optional<QString>& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QStringList out;
    for (const QString& piece : text.value_or(QString()).split(separators, Qt::SkipEmptyParts))
        if (const QString trimmed = piece.trimmed(); !trimmed.isEmpty())
            out << trimmed;
    return out.isEmpty() ? defaultPermissions : out;
}

// Brings the forms an answer can take to one map. Besides a real code, "code" may hold whatever
// the user pasted: a full address, a piece of one, or a bare token. The checks go in that order
// because a pasted address can itself contain "access_token=".
QMap<QString, QString> FacebookAdapter::redirectParams(const QUrl& address)
{
    QMap<QString, QString> out;
    addAddress(out, address);
    if (!out.contains(QStringLiteral("code")))
        return out;
    const QString code = out.value(QStringLiteral("code"));
    // A pasted address speaks for itself: only its own state counts, not the one a bare paste is given.
    if (code.contains(QStringLiteral("://"))) {
        const QUrl inner(code.trimmed());
        // Text with "://" that is still no valid address falls through to the checks below with
        // its parameters untouched.
        if (inner.isValid()) {
            out.remove(QStringLiteral("code"));
            out.remove(QStringLiteral("state"));
            addAddress(out, inner);
            return out;
        }
    }
    // A piece copied from an address, with or without its leading "#" or "?". For example
    // "#access_token=EAAx&state=s1" ends as access_token "EAAx" and state "s1"; the outer code and
    // state are gone.
    if (code.contains(QStringLiteral("access_token="))) {
        out.remove(QStringLiteral("code"));
        out.remove(QStringLiteral("state"));
        QString text = code.trimmed();
        if (text.startsWith(u'#') || text.startsWith(u'?'))
            text.remove(0, 1);
        addQuery(out, text);
        return out;
    }
    // A bare token only moves from "code" to "access_token". It brings no state of its own, so the
    // outer one stays for the check in `browserLogin`. Without the move the token would be sent
    // off as a code to exchange.
    if (code.trimmed().startsWith(QString::fromLatin1(userTokenPrefix))) {
        out.remove(QStringLiteral("code"));
        out.insert(QStringLiteral("access_token"), code.trimmed());
    }
    return out;
}

// Builds an account without any request or secret. The Page address is optional; when it is given
// but refused, the exception names "page_url" so that the message can be tied to that field.
ConnectResult FacebookAdapter::connectHandoff(const ConnectInput& input) const
{
    const QString address = trimmedInput(input, "page_url");
    if (!address.isEmpty()) {
        // An address typed without its scheme parses as a relative path with an empty host, so it
        // is refused here and not completed.
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()
            || !url.host().toLower().contains(QString::fromLatin1(facebookMainDomain)))
            throw ConnectException(QStringLiteral("Enter an address on ") + QString::fromLatin1(facebookMainDomain)
                    + QStringLiteral(", such as ") + FacebookEndpoints::web(m_hosts, QStringLiteral("/YourPage")),
                QStringLiteral("page_url"));
    }
    ConnectedAccount account;
    // A random ID, as there is no Page ID to build on: connecting twice gives two accounts, unlike
    // `pageAccount`, whose ID follows from the Page.
    account.id = QStringLiteral("facebook-handoff-") + uuidV4();
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.displayName = QStringLiteral("Facebook (hand-off)");
    account.createdAt = m_clock();
    account.config = Json::object();
    // The key is left out when no address was given, so a reader of the config must expect it to
    // be absent.
    if (!address.isEmpty()) {
        account.profileUrl = address;
        account.config["page_url"] = toStd(address);
    }
    return ConnectResult { account, {} };
}

// Returns a user token from either kind of answer, a token in the redirect or a code exchanged for
// one. `connectApi` then treats it like a pasted token and exchanges it for a long-lived one.
// Every other outcome throws.
QCoro::Task<QString> FacebookAdapter::browserLogin(
    QString appId, QString appSecret, QStringList permissions, AdapterContext& context) const
{
    const auto broker = browserFor(context);
    // This one address is used for the sign-in request, for the wait in the broker and for the
    // code exchange; OAuth demands that the request and the exchange name the same redirect.
    const QUrl redirect = broker->chooseRedirectUri(false, false, FacebookEndpoints::loginSuccess(m_hosts));
    OAuth2Client oauth = ownAppClient(FacebookEndpoints::authorize(m_hosts), FacebookEndpoints::codeExchange(m_hosts),
        appId, appSecret, permissions, QStringLiteral(","));
    // Asks Facebook for the token itself, which comes back in the fragment. An answer with a code
    // is still handled below.
    oauth.extraAuthorizationParameters = { { QStringLiteral("response_type"), QStringLiteral("token") } };
    const AuthorizationRequest request = oauth.buildAuthorizationUrl(redirect);
    context.progress(QStringLiteral("Waiting for you to sign in to Facebook in the browser"));
    // The user has ten minutes to finish signing in.
    const QUrl returned = co_await broker->authorize(request.url, redirect, 600s);
    const QMap<QString, QString> params = redirectParams(returned);
    // The state first: an answer of another attempt says nothing, not even an error of its choosing.
    const auto state = params.contains(QStringLiteral("state"))
        ? std::optional<QString>(params.value(QStringLiteral("state")))
        : std::nullopt;
    if (!answersRequest(state, request))
        throw ConnectException(QStringLiteral("The pasted address belongs to a different sign-in attempt; try again."));
    if (params.contains(QStringLiteral("error")) || params.contains(QStringLiteral("error_code"))) {
        QString reason;
        // Ordered from the most readable to the barest; the first key present wins. With
        // error=access_denied and error_description=Permissions error, the message quotes
        // "Permissions error".
        const QStringList keys { QStringLiteral("error_description"), QStringLiteral("error_message"),
            QStringLiteral("error_reason"), QStringLiteral("error"), QStringLiteral("error_code") };
        for (const QString& key : keys)
            if (params.contains(key)) {
                reason = params.value(key);
                break;
            }
        throw ConnectException(
            sentence(QStringLiteral("Facebook refused the sign-in: ") + reason) + u' ' + explorerRoute);
    }
    // A token is taken before a code, which saves the exchange when an answer carries both; an
    // empty value counts as missing.
    if (const QString token = params.value(QStringLiteral("access_token")); !token.isEmpty())
        co_return token;
    if (const QString code = params.value(QStringLiteral("code")); !code.isEmpty()) {
        const OAuthTokens tokens = co_await oauth.exchangeCode(context.http(), code, redirect, std::nullopt, m_clock());
        co_return tokens.accessToken;
    }
    throw ConnectException(QStringLiteral("No access token found. Copy the full address of the \"Success\" page (it "
                                          "contains #access_token=...) and paste "
                                          "it."));
}

// Stops the connection only when Facebook's list was read and lacks a required permission. If the
// list can't be fetched or has another shape, connecting goes on, and a real lack shows up in
// later requests.
QCoro::Task<void> FacebookAdapter::checkPermissions(FacebookGraph& graph, bool pasted) const
{
    std::optional<PelmoraResponse> response;
    if (const auto failure = co_await bestEffort(
            [&]() -> QCoro::Task<void> { response = co_await graph.get(QStringLiteral("me/permissions"), {}, false); }))
        graph.log().debug(
            QStringLiteral("Could not read the granted Facebook permissions (") + failureTypeName(failure) + u')');
    // The response is unset when the request threw, and unsuccessful when Facebook refused it,
    // because throwing on a bad status is switched off for this call.
    if (!response || !JsonApi::succeeded(*response))
        co_return;
    const Json body = response->jsonMap();
    const Json* data = answer::member(body, "data");
    if (!data || !data->is_array())
        co_return;
    // Facebook also lists declined permissions, so the status counts and not the mere entry: with
    // a "granted" and b "declined", only a goes in.
    QSet<QString> granted;
    for (const Json& entry : *data)
        if (entry.is_object() && answer::text(entry, "status") == std::optional<QString>(QStringLiteral("granted")))
            if (auto name = answer::graphText(entry, "permission"))
                granted.insert(*name);
    // Measured against what the adapter needs, not against the scopes asked for; an optional scope
    // the user declined does not block the connection.
    QStringList missing;
    for (const QString& permission : requiredPermissions)
        if (!granted.contains(permission))
            missing << permission;
    if (missing.isEmpty())
        co_return;
    // The remedy depends on where the token came from: a pasted one is made anew in the Explorer
    // and the error belongs to its input field, while a browser sign-in has no such field.
    if (pasted)
        throw ConnectException(QStringLiteral("The token is missing ") + missing.join(QStringLiteral(", "))
                + QStringLiteral(". In the Graph API Explorer add them under Permissions, click Generate Access Token "
                                 "again, allow everything and select your Page. If one is not in the Explorer's list, "
                                 "it is not added to your app yet: add it under Use cases > Customize first."),
            QStringLiteral("user_access_token"));
    throw ConnectException(QStringLiteral("Facebook did not grant ") + missing.join(QStringLiteral(", "))
        + QStringLiteral(". Make sure they are added to your app (Use cases > Customize), connect again and keep every "
                         "permission switched on."));
}

// Asks Facebook which app a token belongs to, giving the App ID and, if known, the app's name. It
// serves only to improve an error message, so its own failures are logged and never thrown; an
// empty result leads to the general wording.
QCoro::Task<std::optional<std::pair<QString, std::optional<QString>>>> FacebookAdapter::tokenApp(
    AdapterContext& context, QString userToken, QString appId, QString appSecret) const
{
    // The token can be inspected with the entered app's credentials, "ID|secret", or with the
    // token itself. The second is the fallback for when the first gets no usable answer, as can
    // happen when the token is another app's.
    const QStringList candidates { QString(appId + u'|' + appSecret), userToken };
    for (const QString& candidate : candidates) {
        const QUrl url = FacebookEndpoints::graph(m_hosts, QStringLiteral("debug_token"),
            { { QStringLiteral("input_token"), userToken }, { QStringLiteral("access_token"), candidate } });
        // No token is given to this client, because the address already carries the candidate as
        // its access token.
        FacebookGraph app(context, m_hosts, QString(), std::nullopt);
        std::optional<PelmoraResponse> response;
        if (const auto failure
            = co_await bestEffort([&]() -> QCoro::Task<void> { response = co_await app.getSigned(url, false); }))
            context.log().debug(QStringLiteral("Facebook debug_token failed (") + failureTypeName(failure) + u')');
        // Any unusable answer moves on to the next candidate; the first one that yields an App ID
        // ends the search.
        if (!response || !JsonApi::succeeded(*response))
            continue;
        const Json body = response->jsonMap();
        const Json* data = answer::member(body, "data");
        if (!data || !data->is_object())
            continue;
        if (auto id = answer::graphText(*data, "app_id"))
            co_return std::pair<QString, std::optional<QString>> { *id, answer::graphText(*data, "application") };
    }
    co_return std::nullopt;
}

// The account is saved with the chosen Page's token; the user's token is used only during
// connecting and is not part of the result. Page token and App Secret go into the secrets, never
// into the config.
ConnectResult FacebookAdapter::pageAccount(const FacebookPage& page, const QList<FacebookPage>& pages,
    const Json& person, const QString& appId, const QString& appSecret, const QStringList& permissions) const
{
    ConnectedAccount account;
    // Derived from the Page ID, so connecting the same Page again gives the same account ID.
    account.id = QStringLiteral("facebook-") + page.id;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    account.displayName = page.name;
    account.handle = page.name;
    // Without a link from Facebook the Page's address is built from its ID: Page 42 gets the path
    // "/42" on the website.
    account.profileUrl = page.link.value_or(FacebookEndpoints::web(m_hosts, u'/' + page.id));
    account.createdAt = m_clock();
    Json config = { { "app_id", toStd(appId) }, { "page_id", toStd(page.id) }, { "page_name", toStd(page.name) } };
    if (auto id = answer::graphText(person, "id"))
        config["user_id"] = toStd(*id);
    if (auto name = answer::graphText(person, "name"))
        config["user_name"] = toStd(*name);
    Json summaries = Json::array();
    for (const FacebookPage& listed : pages)
        summaries.push_back(listed.toSummary());
    config["available_pages"] = std::move(summaries);
    // These are the scopes asked for, not the ones Facebook granted; for a pasted token the two
    // can differ.
    config["scopes"] = toStd(permissions.join(u','));
    account.config = std::move(config);

    OAuthTokens pageToken;
    pageToken.accessToken = page.accessToken;
    pageToken.tokenType = QStringLiteral("Bearer");
    return ConnectResult { account, pageToken.toSecrets({ { QStringLiteral("app_secret"), appSecret } }) };
}

// The steps build on each other: obtain a user token, make it long-lived, identify the person,
// check permissions, list the Pages, choose one. Input is checked before the first request.
// `context` is a reference and has to outlive the coroutine.
QCoro::Task<ConnectResult> FacebookAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QString appId = trimmedInput(input, "app_id");
    if (!isAppId(appId))
        throw ConnectException(QStringLiteral("The App ID is the long number at the top of your Meta app dashboard"),
            QStringLiteral("app_id"));
    const QString appSecret = trimmedInput(input, "app_secret");
    if (appSecret.isEmpty())
        throw ConnectException(
            QStringLiteral("Paste the App Secret from App settings > Basic"), QStringLiteral("app_secret"));
    // Used for the browser sign-in and for the saved config; a pasted token keeps the permissions
    // it was made with.
    const QStringList permissions = parseScopes(input.value(QStringLiteral("scopes")));
    QString userToken = trimmedInput(input, "user_access_token");
    // Recorded now because the browser sign-in fills `userToken` later; the error messages below
    // still need to know where the token came from.
    const bool pasted = !userToken.isEmpty();

    std::optional<ConnectResult> connected;
    // The whole sequence runs as one step whose failure is handed back as a value, so that every
    // refusal is worded in one place below. The result leaves through `connected`, as the step
    // itself returns nothing.
    const StepFailure failure = co_await bestEffort([&]() -> QCoro::Task<void> {
        if (!pasted)
            userToken = co_await browserLogin(appId, appSecret, permissions, context);

        context.progress(QStringLiteral("Exchanging for a long-lived token"));
        OAuthTokens longLived;
        FacebookGraph app(context, m_hosts, QString(), std::nullopt);
        // The exchange has its own step because a refusal here may need another request to name
        // the token's app, and C++ does not allow `co_await` inside a catch block.
        const StepFailure exchange = co_await bestEffort([&]() -> QCoro::Task<void> {
            const PelmoraResponse response
                = co_await app.getSigned(exchangeAddress(m_hosts, appId, appSecret, userToken));
            const Json body = response.jsonMap();
            // A successful status alone is not enough: without this check an answer lacking the
            // token would leave an empty one for the requests that follow.
            if (!answer::graphText(body, "access_token"))
                throw ConnectException(
                    QStringLiteral("Facebook did not return a long-lived token; check the App ID and App Secret."));
            longLived = OAuthTokens::fromTokenResponse(body, m_clock());
        });
        const auto refused = refusalOf(exchange);
        // Anything but a refusal, such as a lost connection or the missing token above, goes
        // straight to the outer step.
        if (exchange && !refused)
            std::rethrow_exception(exchange);
        if (refused) {
            if (const auto error = facebookGraphError(*refused)) {
                // Tested before `refusesToken`, since generating a fresh token for the same wrong
                // app would not help. Only this branch pays for the extra `debug_token` requests.
                if (isWrongApp(*error)) {
                    const auto tokenOwner = co_await tokenApp(context, userToken, appId, appSecret);
                    throw ConnectException(wrongAppMessage(appId, *error, tokenOwner));
                }
                // Only for a pasted token, as the advice is about the Explorer. A browser token
                // refused the same way is worded by `connectMessage`.
                if (pasted && refusesToken(*error))
                    throw ConnectException(QStringLiteral("Facebook did not accept the pasted token (")
                            + error->display()
                            + QStringLiteral("). Explorer tokens expire after one to two hours: generate a fresh one "
                                             "with Meta App set to this same app (leave User or Page as it is), click "
                                             "Generate Access Token and paste all of it."),
                        QStringLiteral("user_access_token"));
            }
            std::rethrow_exception(exchange);
        }

        // From here on the long-lived token is used. Page tokens listed with it are long-lived
        // too, whereas the short-lived one would give Page tokens that soon expire.
        FacebookGraph user(context, m_hosts, longLived.accessToken, appSecret);
        const TextPairs fields { { QStringLiteral("fields"), QStringLiteral("id,name") } };
        const PelmoraResponse me = co_await user.get(QStringLiteral("me"), fields);
        const Json person = me.jsonMap();
        // Before the listing, so that a missing permission is named as such and does not surface
        // as a listing that is refused or empty.
        co_await checkPermissions(user, pasted);

        context.progress(QStringLiteral("Fetching your Pages"));
        const QList<FacebookPage> pages = co_await listPages(user);
        const FacebookPage page = choosePage(pages, input.value(QStringLiteral("page")));

        // The last statement of the step: if no failure is reported, `connected` is set and can be
        // dereferenced below.
        connected = pageAccount(page, pages, person, appId, appSecret, permissions);
    });
    if (!failure)
        co_return std::move(*connected);
    if (const auto refused = refusalOf(failure))
        throw ConnectException(connectMessage(*refused, appId));
    // The most telling text available is used: the description, else the error code such as
    // "access_denied", else the exception's own message.
    if (const auto refusal = failureOf<OAuthException>(failure)) {
        const QString reason = refusal->description().value_or(refusal->error().value_or(refusal->message()));
        throw ConnectException(sentence(QStringLiteral("Facebook sign-in failed: ") + reason) + u' ' + explorerRoute);
    }
    // The rest passes unchanged, including the ConnectExceptions thrown above, which keep their
    // wording and the input field they name.
    std::rethrow_exception(failure);
}

} // namespace pelmora
