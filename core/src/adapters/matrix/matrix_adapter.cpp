/*
 * Connects an account to a room on a Matrix homeserver, then renews and ends its session. connect
 * checks the form first, finds the homeserver's base address, and signs in through whoami (pasted
 * token) or login (password); both fill the same Login, from which finishConnect joins and
 * inspects the room and builds the account and its secrets. The account's config carries state to
 * later calls: authMethod decides about logging out and shared renewal, homeserver says where
 * requests go, and maxUploadBytes sets the media limits. Server refusals are told apart by small
 * tables of error codes and statuses, while other failures are reported as connection trouble or
 * passed on.
 */
#include "adapters/matrix/matrix_adapter.h"

#include "adapters/matrix/matrix_family.h"

#include "adapters/answer_reader.h"
#include "adapters/chat/chat_common.h"
#include "adapters/failure_funnel.h"
#include "auth/sign_in_policies.h"
#include "http/http_errors.h"
#include "util/cancellation.h"
#include "util/exceptions.h"
#include "util/uuid.h"

#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace pelmora {

const QString MatrixAdapter::webLinks = QStringLiteral("https://matrix.to");
const QString MatrixAdapter::exampleServer = QStringLiteral("matrix.org");

namespace {

// Keys of the connect form's fields. They also go to ConnectException as its second argument,
// which ties the message to the field it is about, so a key must match the one used to read the
// input.
const QString homeserverKey = QStringLiteral("homeserver");
const QString userIdKey = QStringLiteral("user_id");
const QString tokenKey = QStringLiteral("access_token");
const QString passwordKey = QStringLiteral("password");
const QString roomKey = QStringLiteral("room");
const QString formattingKey = QStringLiteral("formatting");

// White space as the identifier rules mean it (Unicode's spaces, not only ASCII's).
#define PELMORA_MATRIX_SPACE                                                                                           \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

const QRegularExpression& userIdPattern()
{
    // The local part may hold anything but a colon or white space; the server part is limited to
    // host characters and an optional port. "@ann:example.org:8448" matches, "@ann" does not. The
    // closing \z, unlike $, also rejects a trailing newline.
    static const QRegularExpression pattern(
        QStringLiteral("^@[^:" PELMORA_MATRIX_SPACE "]+:[A-Za-z0-9.\\-\\[\\]]+(?::[0-9]+)?\\z"));
    return pattern;
}

const QRegularExpression& roomPattern()
{
    // The two forms differ in the server part: an alias needs one, a room id may go without.
    // "#news:example.org", "!abc:example.org" and "!abc" match, "#news" does not. Later code
    // relies on the first character being either # or !.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:#[^:" PELMORA_MATRIX_SPACE "]+:[A-Za-z0-9.\\-\\[\\]]+(?::[0-9]+)?|![^:" PELMORA_MATRIX_SPACE
                       "]+(?::[A-Za-z0-9.\\-\\[\\]]+(?::[0-9]+)?)?)\\z"));
    return pattern;
}

#undef PELMORA_MATRIX_SPACE

/// Plain http only to this computer: a homeserver elsewhere would see the password and the token.
bool safeScheme(const QUrl& url)
{
    return homeserverSchemeIsSafe(url);
}

QUrl withoutTrailingSlashes(QUrl url)
{
    static const QRegularExpression trailing(QStringLiteral("/+\\z"));
    QString path = url.path(QUrl::FullyEncoded);
    path.remove(trailing);
    url.setPath(path, QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString failureText(const std::exception_ptr& error)
{
    // The order goes from specific to general: a transport failure has its own wording, a
    // homeserver's refusal shows what the server said, and the rest falls back to the general
    // text.
    if (isTransportError(error))
        return transportMessage(error);
    if (const auto matrix = matrixApiErrorOf(error))
        return matrix->toString();
    return errorText(error);
}

/// Encoded as a URI component: everything but letters, digits and "-_.!~*'()".
QString encoded(const QString& text)
{
    // Room ids and aliases contain characters that mean something in a link: "#news:example.org"
    // becomes "%23news%3Aexample.org", and a slash becomes %2F instead of starting a new path
    // segment. The result is plain ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

/// The stored tokens of an account; none without an access token.
std::optional<OAuthTokens> tokensOf(const SecretMap& secrets)
{
    return OAuthTokens::fromSecrets(secrets);
}

/// What a refusal while connecting means: a rate limit, or a room that is not there.
const ErrorTable& connectRefusals()
{
    // The kind in a row only selects which message connect writes; it is not passed on itself. A
    // new row therefore needs a matching branch there, or it ends in the general refusal message.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("M_LIMIT_EXCEEDED") }, .statuses = { 429 }, .kind = PublishErrorKind::quota },
        { .codes = { QStringLiteral("M_NOT_FOUND") }, .kind = PublishErrorKind::validation },
    };
    return table;
}

/// A refused access token.
const ErrorTable& unknownToken()
{
    // No kind is given because whoami asks only whether a row matches. The password and
    // ended-session tables below are used the same way.
    static const ErrorTable table = { { .codes = { QStringLiteral("M_UNKNOWN_TOKEN") }, .statuses = { 401 } } };
    return table;
}

/// A refused password sign-in.
const ErrorTable& wrongPassword()
{
    static const ErrorTable table = { { .codes = { QStringLiteral("M_FORBIDDEN") }, .statuses = { 403 } } };
    return table;
}

/// A refused renewal that ends the session.
const ErrorTable& endedSession()
{
    // A match makes refreshSecrets report an authentication error that asks for reconnecting. A
    // code belongs here only if trying the same refresh token again cannot help.
    static const ErrorTable table
        = { { .codes = { QStringLiteral("M_UNKNOWN_TOKEN"), QStringLiteral("M_FORBIDDEN") }, .statuses = { 401 } } };
    return table;
}

} // namespace

// A function is stored rather than a value, so each call yields a fresh id.
MatrixAdapter::MatrixAdapter()
    : m_newTransactionId([]() -> QString { return QStringLiteral("pelmora-") + uuidV4(); })
{ }

PlatformDescriptor MatrixAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    // finishConnect writes maxUploadBytes only when the homeserver stated a limit. A missing, zero
    // or negative value leaves the general descriptor in force. Otherwise the one number replaces
    // the image, video and audio limits alike, because Matrix states a single size for uploads:
    // 52428800 caps all three at 50 MiB.
    const auto limit = chatInt(answer::field(account.config, "maxUploadBytes"));
    if (!limit || *limit < 1)
        return descriptor();
    MediaRules media = descriptor().media;
    media.imageMaxBytes = *limit;
    media.videoMaxBytes = *limit;
    media.audioMaxBytes = *limit;
    return descriptor().copyWith(PlatformDescriptorChanges { .media = media });
}

std::optional<QString> MatrixAdapter::serverOf(const QString& text)
{
    // Splitting at the first colon keeps a port with the server: "@ann:example.org:8448" gives
    // "example.org:8448". The same rule serves user ids, aliases and room ids; an id without a
    // colon, such as "!abc", gives nullopt.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    return text.mid(colon + 1);
}

QString MatrixAdapter::matrixToUrl(const QString& roomId, const QString& eventId, const std::optional<QString>& userId)
{
    QString out = webLinks + QStringLiteral("/#/") + encoded(roomId) + u'/' + encoded(eventId);
    QStringList servers;
    // The via servers tell a client where the room can be reached. The user's own server comes
    // first, since the account is in the room through it; the room's server follows unless it is
    // the same one. If neither id names a server, the link has no query.
    for (const auto& server : { userId ? serverOf(*userId) : std::nullopt, serverOf(roomId) }) {
        if (server && !servers.contains(*server))
            servers << *server;
    }
    QStringList via;
    for (const QString& server : servers)
        via << QStringLiteral("via=") + encoded(server);
    if (!via.isEmpty())
        out += u'?' + via.join(u'&');
    return out;
}

// ---- the connect form ----

std::optional<QString> MatrixAdapter::connectIntro() const
{
    // front() requires the family to have at least one connect form.
    return matrixFamily().connectForms.front().intro;
}

// ---- finding the homeserver ----

QCoro::Task<QUrl> MatrixAdapter::discoverMatrixBase(QString input, AdapterContext& context)
{
    QString typed = input.trimmed();
    if (!typed.contains(QStringLiteral("://")))
        typed = QStringLiteral("https://") + typed;
    const QUrl parsed(typed, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        throw ConnectException(QStringLiteral("That is not a homeserver address."), homeserverKey);
    if (!safeScheme(parsed))
        throw ConnectException(QStringLiteral("The homeserver must use https://"), homeserverKey);
    QUrl base = withoutTrailingSlashes(parsed);
    // Credentials typed into the address are dropped, so they reach neither the requests nor the
    // stored config.
    base.setUserInfo(QString());
    context.progress(QStringLiteral("Finding the homeserver for ") + parsed.host());

    std::optional<QUrl> named;
    try {
        MatrixApi discovery(context, base);
        const PelmoraResponse response = co_await discovery.wellKnownClient(wellKnownLimit);
        if (JsonApi::succeeded(response)) {
            const Json body = response.jsonMap();
            const Json* homeserver = answer::member(body, "m.homeserver");
            if (homeserver && homeserver->is_object()) {
                if (const auto text = chatStr(answer::field(*homeserver, "base_url"))) {
                    const QUrl url = withoutTrailingSlashes(QUrl(text->trimmed(), QUrl::StrictMode));
                    // Plain http is let through at this point so that the check after the try
                    // block can refuse it with a message. An address with another scheme or no
                    // host is ignored, and the typed one stays.
                    if (url.isValid() && !url.host().isEmpty() && (url.scheme() == u"https" || url.scheme() == u"http"))
                        named = url;
                }
            }
        }
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        // No usable file: the typed address stays.
    }
    if (named) {
        // The file may send the sign-in elsewhere, but never to plain http away from this computer.
        if (!safeScheme(*named))
            throw ConnectException(QStringLiteral("The homeserver must use https://"), homeserverKey);
        named->setUserInfo(QString());
        base = *named;
    }

    // The base counts as a homeserver only once it has answered the versions request with a list.
    // This probe comes before any sign-in, so neither password nor token has been sent to the
    // address yet.
    MatrixApi api(context, base);
    std::exception_ptr failure;
    try {
        const PelmoraResponse response = co_await api.versions();
        // Held in a variable because `listed` points into it.
        const Json listing = response.jsonMap();
        const Json* listed = JsonApi::succeeded(response) ? answer::member(listing, "versions") : nullptr;
        if (listed && listed->is_array())
            co_return base;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation passes through unchanged; it must not be shown to the user as an unreachable
    // server.
    if (failure) {
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        throw ConnectException(
            QStringLiteral("Could not reach %1: %2").arg(base.host(), failureText(failure)), homeserverKey);
    }
    // Reached when the server did answer, but with an error status or without a versions array.
    throw ConnectException(base.host() + QStringLiteral(" does not answer like a Matrix homeserver."), homeserverKey);
}

// ---- signing in ----

QCoro::Task<ConnectResult> MatrixAdapter::connect(PlatformTier, ConnectInput input, AdapterContext& context)
{
    // Trims what it reads, which suits every field except the password; that one is read from the
    // input directly.
    const auto value = [&input](const QString& key) { return input.value(key).trimmed(); };
    const QString userId = value(userIdKey);
    // The user id is optional with an access token, so an empty one passes here. It is demanded
    // further down for password sign-in.
    if (!userId.isEmpty() && !userIdPattern().match(userId).hasMatch())
        throw ConnectException(QStringLiteral("A Matrix user id looks like @name:") + exampleServer, userIdKey);
    QString homeserver = value(homeserverKey);
    // The homeserver may be left out when the user id names it: "@ann:example.org" leads to
    // "example.org". A homeserver typed explicitly wins over the one in the id.
    if (homeserver.isEmpty() && !userId.isEmpty())
        homeserver = serverOf(userId).value_or(QString());
    if (homeserver.isEmpty())
        throw ConnectException(QStringLiteral("Enter your homeserver, e.g. ") + exampleServer, homeserverKey);
    const QString room = value(roomKey);
    if (!roomPattern().match(room).hasMatch())
        throw ConnectException(QStringLiteral("Enter the room as #alias:server or by its room id (!…)"), roomKey);
    const QString token = value(tokenKey);
    // The password goes exactly as typed: spaces at its ends may be part of it.
    const QString password = input.value(passwordKey);
    if (token.isEmpty() && password.isEmpty())
        throw ConnectException(QStringLiteral("Paste an access token or enter your password."), tokenKey);
    if (token.isEmpty() && userId.isEmpty())
        throw ConnectException(
            QStringLiteral("Signing in with a password needs your user id (@you:server)."), userIdKey);

    // First step that uses the network. The form checks above come before it, so a mistyped field
    // fails without a request.
    const QUrl base = co_await discoverMatrixBase(homeserver, context);

    std::optional<ConnectResult> connected;
    // bestEffort returns the step's exception, or null on success, so the failure can be sorted
    // below. The lambda captures locals by reference; that works because it is awaited on the
    // spot, while they are still alive. `connected` is set whenever no failure comes back.
    const std::exception_ptr failure = co_await bestEffort([&]() -> QCoro::Task<void> {
        // A pasted token takes precedence when both token and password are filled in. For a
        // password sign-in this client carries no token, as there is none yet.
        MatrixApi anonymous(context, base, token.isEmpty() ? std::nullopt : std::optional<QString>(token));
        Login signedIn;
        if (token.isEmpty())
            signedIn = co_await login(anonymous, userId, password, context);
        else
            signedIn = co_await whoami(anonymous, userId, context);
        // Later calls need the token the sign-in produced, so they get a client of their own.
        MatrixApi api(context, base, signedIn.tokens.accessToken);
        // Keeps the exception beyond the handler, because co_await is not allowed inside a catch
        // block and logging out must be awaited. A pasted token is left alone, since its session
        // was not created here. logout reports its own failure only to the log, so the original
        // error is the one rethrown.
        std::exception_ptr setUp;
        try {
            connected = co_await finishConnect(api, signedIn, room, value(formattingKey), context);
            co_return;
        } catch (...) {
            setUp = std::current_exception();
        }
        // A session this attempt made is not left behind.
        if (signedIn.method == u"password" && !isCancellation(setUp))
            co_await logout(api, context);
        std::rethrow_exception(setUp);
    });
    if (!failure)
        co_return std::move(*connected);
    // These already carry a message for the user and usually a field, so they pass unchanged. What
    // remains is either a refusal by the homeserver or a failure to reach it.
    if (failedWith<ConnectException>(failure))
        std::rethrow_exception(failure);
    if (const auto refused = matrixApiErrorOf(failure)) {
        const ErrorRow* row = connectRefusals().match(refused->errcode(), refused->status());
        if (row && row->kind == PublishErrorKind::quota) {
            const auto wait = refused->retryAfter();
            // Falls back to 30 seconds when the server names no wait. Fractions are cut off: 2500
            // ms reads as 2 seconds.
            const qint64 seconds = wait ? std::chrono::duration_cast<std::chrono::seconds>(*wait).count() : qint64(30);
            throw ConnectException(
                QStringLiteral("The homeserver asks to slow down. Try again in %1 seconds.").arg(seconds));
        }
        if (row && row->kind == PublishErrorKind::validation)
            throw ConnectException(QStringLiteral("Not found on the homeserver: ") + refused->errorMessage(), roomKey);
        throw ConnectException(QStringLiteral("The homeserver refused: ") + refused->errorMessage());
    }
    throw ConnectException(QStringLiteral("Could not reach the homeserver: ") + failureText(failure));
}

QCoro::Task<MatrixAdapter::Login> MatrixAdapter::whoami(MatrixApi& api, QString enteredUserId, AdapterContext& context)
{
    context.progress(QStringLiteral("Checking the access token"));
    Json reply;
    std::exception_ptr failure;
    try {
        const QStringList whoamiPath = matrixClient({ QStringLiteral("account"), QStringLiteral("whoami") });
        reply = co_await api.get(whoamiPath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only a refused token gets the message about copying it again. Other failures are
        // rethrown for connect to sort.
        const auto refused = matrixApiErrorOf(failure);
        if (refused && unknownToken().match(refused->errcode(), refused->status()))
            throw ConnectException(
                QStringLiteral("The homeserver rejected this access token. Copy it again."), tokenKey);
        std::rethrow_exception(failure);
    }
    const auto userId = chatStr(answer::field(reply, "user_id"));
    if (!userId)
        throw ConnectException(QStringLiteral("The homeserver did not say who this token belongs to."));
    // Guards against connecting a different account than the one entered. The comparison is exact,
    // and skipped when no user id was given.
    if (!enteredUserId.isEmpty() && enteredUserId != *userId)
        throw ConnectException(
            QStringLiteral("This token belongs to %1, not %2.").arg(*userId, enteredUserId), tokenKey);
    Login out;
    out.userId = *userId;
    out.deviceId = chatStr(answer::field(reply, "device_id"));
    // Needs a client built with a token; connect calls whoami only in that case. No refresh token
    // or expiry is set, so refreshSecrets has nothing to renew for such an account.
    out.tokens.accessToken = *api.token();
    out.tokens.tokenType = QStringLiteral("Bearer");
    out.method = QStringLiteral("token");
    co_return out;
}

QCoro::Task<MatrixAdapter::Login> MatrixAdapter::login(
    MatrixApi& api, QString userId, QString password, AdapterContext& context)
{
    context.progress(QStringLiteral("Signing in"));
    const QStringList flowsPath = matrixClient({ QStringLiteral("login") });
    // The sign-in methods are asked for first, so a server with browser sign-in only leads to
    // advice about tokens rather than to a bare refusal. A missing or malformed list counts as no
    // password sign-in.
    const Json offered = co_await api.get(flowsPath);
    bool passwordOffered = false;
    if (const Json* flows = answer::member(offered, "flows"); flows && flows->is_array()) {
        for (const Json& flow : *flows)
            passwordOffered = passwordOffered || answer::text(flow, "type") == u"m.login.password";
    }
    if (!passwordOffered)
        throw ConnectException(
            QStringLiteral("This homeserver does not allow password sign-in from apps (it uses browser sign-in). "
                           "Paste an access token from Element instead."),
            passwordKey);

    Json body = Json::object();
    body["type"] = "m.login.password";
    body["identifier"] = Json { { "type", "m.id.user" }, { "user", toStd(userId) } };
    body["password"] = toStd(password);
    body["initial_device_display_name"] = "PELMORA";
    // Without asking, a homeserver that ends access tokens gives no way to renew one: the session would end
    // with its first token.
    body["refresh_token"] = true;
    Json reply;
    std::exception_ptr failure;
    try {
        const QStringList loginPath = matrixClient({ QStringLiteral("login") });
        reply = co_await api.post(loginPath, body, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (const auto refused = matrixApiErrorOf(failure)) {
            if (wrongPassword().match(refused->errcode(), refused->status()))
                throw ConnectException(QStringLiteral("Wrong user id or password."), passwordKey);
            if (refused->errcode() == u"M_USER_DEACTIVATED")
                throw ConnectException(QStringLiteral("This Matrix account is deactivated."));
        }
        std::rethrow_exception(failure);
    }
    const auto accessToken = chatStr(answer::field(reply, "access_token"));
    if (!accessToken)
        throw ConnectException(QStringLiteral("The homeserver did not return an access token."));
    Login out;
    out.tokens.accessToken = *accessToken;
    out.tokens.refreshToken = chatStr(answer::field(reply, "refresh_token"));
    // The server gives a lifetime, not a time of day, so it is added to the current time: 3600000
    // means one hour from now. Without this field no expiry is recorded.
    if (const auto lifetime = chatInt(answer::field(reply, "expires_in_ms")))
        out.tokens.expiresAt = m_clock().add(std::chrono::milliseconds(*lifetime));
    out.tokens.tokenType = QStringLiteral("Bearer");
    // The id the server reports wins over the typed one, because it becomes part of the account id
    // and of the stored config.
    out.userId = chatStr(answer::field(reply, "user_id")).value_or(userId);
    out.deviceId = chatStr(answer::field(reply, "device_id"));
    out.method = QStringLiteral("password");
    co_return out;
}

namespace {

/// The room's id; an alias ("#room:server") is looked up.
QCoro::Task<QString> roomIdOf(MatrixApi& api, QString room, AdapterContext& context)
{
    // The form check lets only # and ! through as first character, so whatever is not an alias is
    // already an id and needs no request.
    if (!room.startsWith(u'#'))
        co_return room;
    context.progress(QStringLiteral("Looking up ") + room);
    const QStringList aliasPath = matrixClient({ QStringLiteral("directory"), QStringLiteral("room"), room });
    const Json reply = co_await api.get(aliasPath);
    const auto resolved = chatStr(answer::field(reply, "room_id"));
    if (!resolved)
        throw ConnectException(QStringLiteral("The server did not resolve %1.").arg(room), roomKey);
    co_return *resolved;
}

/// Joins the room unless the account is in it already.
QCoro::Task<void> joinRoom(MatrixApi& api, QString room, QString roomId, AdapterContext& context)
{
    const QStringList joinedPath = matrixClient({ QStringLiteral("joined_rooms") });
    const Json joined = co_await api.get(joinedPath);
    bool member = false;
    if (const Json* rooms = answer::member(joined, "joined_rooms"); rooms && rooms->is_array()) {
        // Compares resolved ids, not the typed text, since the server lists joined rooms by id.
        for (const Json& id : *rooms)
            member = member || answer::text(id) == roomId;
    }
    if (member)
        co_return;
    context.progress(QStringLiteral("Joining the room"));
    TextPairs query;
    // A room id alone does not tell the homeserver where to find a room it does not know yet, so
    // the server in the id is passed along. It goes under two names because older homeservers read
    // server_name and newer ones via. An alias already names its server, and an id such as "!abc"
    // has none to offer.
    if (room.startsWith(u'!')) {
        if (const auto server = MatrixAdapter::serverOf(room)) {
            query.append({ QStringLiteral("via"), *server });
            query.append({ QStringLiteral("server_name"), *server });
        }
    }
    std::exception_ptr failure;
    try {
        const QStringList joinPath = matrixClient({ QStringLiteral("join"), room });
        co_await api.post(joinPath, Json::object(), true, query);
    } catch (...) {
        failure = std::current_exception();
    }
    // Turned into a ConnectException here, so connect passes this advice on instead of wrapping it
    // as a general refusal.
    if (const auto refused = matrixApiErrorOf(failure))
        throw ConnectException(QStringLiteral("Could not join the room (%1). Join it (or ask for an invite) in "
                                              "your Matrix app first.")
                                   .arg(refused->errorMessage()),
            roomKey);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QString>> roomNameOf(MatrixApi& api, QString roomId)
{
    std::optional<QString> roomName;
    // The name is only for display, so a refusal must not stop the connection. Failures that are
    // not an answer from the homeserver are still rethrown.
    const StepFailure failed = co_await bestEffort([&]() -> QCoro::Task<void> {
        const QStringList namePath
            = matrixClient({ QStringLiteral("rooms"), roomId, QStringLiteral("state"), QStringLiteral("m.room.name") });
        if (const auto named = co_await api.getOptional(namePath))
            roomName = chatStr(answer::field(*named, "name"));
    });
    // A room whose name the homeserver refuses goes by its alias or id.
    if (failed && !matrixApiErrorOf(failed))
        std::rethrow_exception(failed);
    co_return roomName;
}

/// The largest upload the homeserver takes, when it says.
QCoro::Task<std::optional<std::int64_t>> uploadLimitOf(MatrixApi& api)
{
    std::optional<std::int64_t> uploadLimit;
    const QList<QStringList> configPaths = {
        { QStringLiteral("client"), QStringLiteral("v1"), QStringLiteral("media"), QStringLiteral("config") },
        { QStringLiteral("media"), QStringLiteral("v3"), QStringLiteral("config") },
    };
    // Tries the newer media address first and the older one next, stopping at the first that
    // states a size. A refusal at one address leads on to the other; if neither gives a number,
    // the result stays empty and no limit is stored.
    for (const QStringList& path : configPaths) {
        const StepFailure failed = co_await bestEffort([&]() -> QCoro::Task<void> {
            if (const auto config = co_await api.getOptional(path))
                uploadLimit = chatInt(answer::field(*config, "m.upload.size"));
        });
        // An older server that refuses this setting: no limit is known.
        if (failed && !matrixApiErrorOf(failed))
            std::rethrow_exception(failed);
        if (uploadLimit)
            break;
    }
    co_return uploadLimit;
}

} // namespace

QCoro::Task<ConnectResult> MatrixAdapter::finishConnect(
    MatrixApi& api, Login login, QString room, QString formatting, AdapterContext& context)
{
    const bool isAlias = room.startsWith(u'#');
    const QString roomId = co_await roomIdOf(api, room, context);
    // Joining comes before the state requests below, because homeservers generally refuse a room's
    // state to accounts outside it.
    co_await joinRoom(api, room, roomId, context);

    const QStringList state = { QStringLiteral("rooms"), roomId, QStringLiteral("state") };
    const QStringList encryptionPath = matrixClient(state + QStringList { QStringLiteral("m.room.encryption") });
    const auto encryption = co_await api.getOptional(encryptionPath);
    // Any non-empty encryption event counts, whichever algorithm it names; a missing or empty one
    // means the room is unencrypted. The exception returns to connect, which also ends a session
    // made by password.
    if (encryption && encryption->is_object() && !encryption->empty())
        throw ConnectException(
            QStringLiteral("This room is end-to-end encrypted. PELMORA can only post to unencrypted rooms."), roomKey);
    const std::optional<QString> roomName = co_await roomNameOf(api, roomId);
    const std::optional<std::int64_t> uploadLimit = co_await uploadLimitOf(api);

    Json config = Json::object();
    // The config holds what later calls need to find the server and the room, while tokens go only
    // into the secrets returned at the end. deviceId, roomAlias, roomName and maxUploadBytes are
    // written only when known, so readers must cope with their absence.
    config["homeserver"] = toStd(api.base().toString(QUrl::FullyEncoded));
    config["userId"] = toStd(login.userId);
    if (login.deviceId)
        config["deviceId"] = toStd(*login.deviceId);
    config["roomId"] = toStd(roomId);
    if (isAlias)
        config["roomAlias"] = toStd(room);
    if (roomName)
        config["roomName"] = toStd(*roomName);
    config["authMethod"] = toStd(login.method);
    if (uploadLimit)
        config["maxUploadBytes"] = *uploadLimit;
    // Everything except exactly "plain", an empty field included, becomes "markdown".
    config["formatting"] = formatting == u"plain" ? "plain" : "markdown";

    ConnectedAccount account;
    // User and room together identify the account, so connecting the same pair again gives the
    // same id and another room gives a new one, as in "matrix:@ann:example.org:!abc:example.org".
    // The parts contain colons themselves, so the id cannot be split at them. Passing both values
    // to one arg() call fills them in a single pass, so a "%2" inside the user id is not replaced.
    account.id = QStringLiteral("matrix:%1:%2").arg(login.userId, roomId);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    // Prefers the room's own name, then the alias as entered, then the bare id.
    const QString name = roomName ? *roomName : (isAlias ? room : roomId);
    account.displayName = QStringLiteral("%1 (%2)").arg(name, login.userId);
    account.handle = login.userId;
    // An alias can be looked up through the server it names. A link by room id adds the user's
    // server as via, so a client knows where to ask.
    if (isAlias)
        account.profileUrl = webLinks + QStringLiteral("/#/") + encoded(room);
    else
        account.profileUrl = webLinks + QStringLiteral("/#/") + encoded(roomId) + QStringLiteral("?via=")
            + encoded(serverOf(login.userId).value_or(QString()));
    account.createdAt = m_clock();
    account.config = config;
    co_return ConnectResult { account, login.tokens.toSecrets() };
}

QCoro::Task<void> MatrixAdapter::logout(MatrixApi& api, AdapterContext& context)
{
    // The failure ends in the log because both callers have something more important to finish:
    // connect reports its original error, and disconnect removes the account regardless of the
    // server's answer.
    std::exception_ptr failure;
    try {
        const QStringList logoutPath = matrixClient({ QStringLiteral("logout") });
        co_await api.post(logoutPath, Json::object());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        context.log().warn(QStringLiteral("Matrix logout failed: ") + failureText(failure));
}

QCoro::Task<void> MatrixAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto tokens = tokensOf(secrets);
    // Only a session created by password sign-in is ended. A pasted token may belong to another
    // app's session, which logging out would close too.
    if (account.configString(QStringLiteral("authMethod")) != u"password" || !tokens)
        co_return;
    const QUrl base(account.configString(QStringLiteral("homeserver")), QUrl::StrictMode);
    // The config syncs between devices: the token goes only where a typed homeserver could have it.
    if (!base.isValid() || base.host().isEmpty())
        co_return;
    if (!storedHomeserverTakesSignIn(base)) {
        context.log().warn(
            QStringLiteral("Matrix: not signing out at %1: the stored homeserver is not https").arg(base.host()));
        co_return;
    }
    MatrixApi api(context, base, tokens->accessToken);
    co_await logout(api, context);
}

// ---- sign-in upkeep ----

bool MatrixAdapter::rotatesRefreshTokensFor(const ConnectedAccount& account) const
{
    // Synapse replaces the refresh token at every renewal: two devices renewing the same session on their own
    // would end it, so its renewals go through device sync.
    return account.configString(QStringLiteral("authMethod")) == u"password";
}

QCoro::Task<std::optional<SecretMap>> MatrixAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Returning nullopt means that nothing was renewed and the present secrets stay in use. That
    // is the case without a refresh token and while the access token has not expired.
    const auto tokens = tokensOf(secrets);
    if (!tokens || !tokens->refreshToken)
        co_return std::nullopt;
    // Read once and used both for the expiry check and for the new expiry. The new lifetime thus
    // counts from before the request, so it ends slightly early rather than late.
    const DateTime now = m_clock();
    if (!tokens->isExpired(now))
        co_return std::nullopt;

    Json reply;
    std::exception_ptr failure;
    try {
        // Resolved inside the try block, so a failure here is sorted like one from the request.
        // The client gets no access token: the old one has expired, and the refresh token in the
        // body identifies the session.
        const QUrl base = storedHomeserver(account);
        MatrixApi api(context, base);
        const QStringList refreshPath = matrixClient({ QStringLiteral("refresh") });
        const Json body { { "refresh_token", toStd(*tokens->refreshToken) } };
        reply = co_await api.post(refreshPath, body, false);
    } catch (...) {
        failure = std::current_exception();
    }
    // The order matters. Cancellation goes first and stays as it is; a refusal either ends the
    // session or is converted by its own rules; adapter and programming errors keep their type.
    // Only what is left is reported as a network problem, so a bug is not disguised as one.
    if (failure) {
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        if (const auto refused = matrixApiErrorOf(failure)) {
            if (endedSession().match(refused->errcode(), refused->status()))
                throw AdapterException(PublishError::of(
                    PublishErrorKind::auth, QStringLiteral("The Matrix session has ended; reconnect the account")));
            throw AdapterException(refused->toPublishError(QStringLiteral("Matrix refresh")));
        }
        if (failedWith<AdapterException>(failure) || isProgrammingError(failure))
            std::rethrow_exception(failure);
        throw AdapterException(PublishError::of(PublishErrorKind::network,
            QStringLiteral("Could not reach the homeserver"), true, transportDetails(failure)));
    }
    const auto accessToken = chatStr(answer::field(reply, "access_token"));
    if (!accessToken)
        throw AdapterException(
            PublishError::of(PublishErrorKind::auth, QStringLiteral("Matrix refresh returned no token; reconnect")));
    // Starts from a copy so that other stored secrets survive the renewal. The old expiry is
    // removed first: if the reply states no lifetime, the past time would otherwise remain and the
    // new token would look expired at once.
    SecretMap base = secrets;
    base.remove(QStringLiteral("expires_at"));
    OAuthTokens renewed;
    renewed.accessToken = *accessToken;
    // A server may renew the access token without issuing a new refresh token; the previous one
    // then stays in use and must not be lost.
    renewed.refreshToken = chatStr(answer::field(reply, "refresh_token")).value_or(*tokens->refreshToken);
    // With `now` at 12:00:00, a value of 300000 sets the expiry to 12:05:00.
    if (const auto lifetime = chatInt(answer::field(reply, "expires_in_ms")))
        renewed.expiresAt = now.add(std::chrono::milliseconds(*lifetime));
    renewed.tokenType = QStringLiteral("Bearer");
    co_return renewed.toSecrets(base);
}

} // namespace pelmora
