/*
 * Rebuilds connect-form answers from an account's stored config and secrets, in two strictnesses.
 * The reconnect path reads through `stored`, which treats blank text as missing, then filters each
 * answer and gives up if a required one has neither a value nor a default. The settings-form path
 * reads through `storedFormText`, which keeps blanks and joins lists, and it filters nothing. Both
 * try a field's mapped source first, then config, then secrets; nothing here changes the account.
 */
#include "adapters/reconnect_input.h"

#include <QUrl>

namespace pelmora {

namespace {

// Blank text counts as no answer, so a caller can go on to the next place to look. Numbers and
// booleans become their JSON spelling, e.g. 8080 gives "8080"; null, lists and maps give none.
std::optional<QString> asAnswer(const Json& value)
{
    if (value.is_string()) {
        const QString text = toQString(value.get<std::string>()).trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number())
        return toQString(value.dump());
    return std::nullopt;
}

std::optional<QString> configAnswer(const ConnectedAccount& account, const QString& key)
{
    auto it = account.config.find(toStd(key));
    if (it == account.config.end())
        return std::nullopt;
    return asAnswer(*it);
}

std::optional<QString> secretAnswer(const SecretMap& secrets, const QString& key)
{
    auto it = secrets.constFind(key);
    if (it == secrets.cend())
        return std::nullopt;
    // Wrapping the secret as a JSON string sends it through the same trimming and blank rule as a
    // config text.
    return asAnswer(Json(toStd(*it)));
}

// Lets a form key meet a stored key spelled another way: "client_id" and "clientId" both become
// "clientid".
QString norm(const QString& key)
{
    QString out = key.toLower();
    out.remove(u'_');
    out.remove(u'-');
    return out;
}

std::optional<QString> stored(const QString& fieldKey, const ConnectedAccount& account, const SecretMap& secrets,
    const QMap<QString, QString>& sources)
{
    // A mapped source settles the lookup: config is tried under that key, then secrets, and the
    // search by similar names below is not reached even if both are empty.
    if (auto source = sources.constFind(fieldKey); source != sources.cend()) {
        if (auto v = configAnswer(account, *source))
            return v;
        return secretAnswer(secrets, *source);
    }
    const QString wanted = norm(fieldKey);
    for (auto it = account.config.begin(); it != account.config.end(); ++it) {
        if (norm(toQString(it.key())) == wanted) {
            // A matching key with an unusable value does not end the search; a later key with the
            // same normalized name, or a secret, may still answer.
            if (auto v = asAnswer(it.value()))
                return v;
        }
    }
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        if (norm(it.key()) == wanted) {
            if (auto v = secretAnswer(secrets, it.key()))
                return v;
        }
    }
    return std::nullopt;
}

// A stored setting as the form shows it; none for what no field can show (maps, none, a list holding more
// than texts).
std::optional<QString> asFormText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>()).trimmed();
    if (value.is_array()) {
        QStringList lines;
        for (const Json& entry : value) {
            // One entry that is not text rejects the whole list, since showing the rest would
            // silently lose that entry on saving.
            if (!entry.is_string())
                return std::nullopt;
            lines.append(toQString(entry.get<std::string>()).trimmed());
        }
        return lines.join(u'\n');
    }
    if (value.is_boolean() || value.is_number())
        return asAnswer(value);
    return std::nullopt;
}

std::optional<QString> storedFormText(const QString& fieldKey, const ConnectedAccount& account,
    const SecretMap& secrets, const QMap<QString, QString>& sources)
{
    const auto configText = [&account](const std::string& key) -> std::optional<QString> {
        auto it = account.config.find(key);
        return it == account.config.end() ? std::nullopt : asFormText(*it);
    };
    if (auto source = sources.constFind(fieldKey); source != sources.cend()) {
        // A config text that is blank still counts as found here, so it hides a secret under the
        // same key, unlike in `stored`.
        if (auto v = configText(toStd(*source)))
            return v;
        return secrets.contains(*source) ? std::optional<QString>(secrets.value(*source)) : std::nullopt;
    }
    const QString wanted = norm(fieldKey);
    for (auto it = account.config.begin(); it != account.config.end(); ++it) {
        if (norm(toQString(it.key())) == wanted) {
            if (auto v = asFormText(it.value()))
                return v;
        }
    }
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        if (norm(it.key()) == wanted)
            return it.value();
    }
    return std::nullopt;
}

bool isOwnRedirect(const QString& value)
{
    const QUrl url(value, QUrl::StrictMode);
    const QString host = url.host().toLower();
    return url.isValid() && url.scheme() == QStringLiteral("https") && !host.isEmpty()
        && host != QStringLiteral("localhost") && host != QStringLiteral("127.0.0.1");
}

} // namespace

std::optional<ConnectInput> browserReconnectInput(const QList<ConnectSpec>& specs, const ConnectedAccount& account,
    const SecretMap& secrets, const QMap<QString, QString>& fieldSources)
{
    if (account.tier == PlatformTier::handoff)
        return std::nullopt;
    const ConnectSpec* spec = nullptr;
    for (const auto& s : specs) {
        if (s.tier == account.tier) {
            spec = &s;
            break;
        }
    }
    if (!spec || !spec->usesBrowser)
        return std::nullopt;
    // These markers show that the account was connected by other means than the browser. The
    // comparison is exact, so "OAuth1" would not match "oauth1".
    for (const char* key : { "authMode", "authMethod", "tokenSource", "token_source" }) {
        const auto mode = configAnswer(account, QString::fromLatin1(key));
        if (mode
            && (*mode == QStringLiteral("oauth1") || *mode == QStringLiteral("pasted")
                || *mode == QStringLiteral("dashboard") || *mode == QStringLiteral("token")
                || *mode == QStringLiteral("password")))
            return std::nullopt;
    }
    ConnectInput input;
    for (const ConnectField& field : spec->fields) {
        const QString lower = field.key.toLower();
        // Skipped before the required check below, so a required token or password field does not
        // end the rebuild; it is just absent from the result.
        if (lower.contains(QStringLiteral("token")) || lower.contains(QStringLiteral("password")))
            continue;
        std::optional<QString> value = stored(field.key, account, secrets, fieldSources);
        // A dropped redirect counts as unanswered from here on, so a required redirect field
        // without a default sends the person back to the form.
        if (value && lower.contains(QStringLiteral("redirect")) && !isOwnRedirect(*value))
            value.reset();
        // A stored choice that the form no longer offers is dropped, as is any value when the
        // field lists no choices.
        if (value && field.kind == FieldKind::select && !(field.choices && field.choices->contains(*value)))
            value.reset();
        if (value)
            input.insert(field.key, *value);
        else if (field.required && !field.defaultValue)
            return std::nullopt;
    }
    return input;
}

QStringList editableConnectFields(const QString& platformId, PlatformTier tier)
{
    // Nostr: the relays and the media server of a key account; the key itself stays.
    if (platformId == QLatin1String("nostr") && tier == PlatformTier::openApi)
        return { QStringLiteral("relays"), QStringLiteral("nip96Server") };
    return {};
}

// Token and password fields are included when stored, so the result can hold secrets and needs the
// same care as `secrets`.
ConnectInput storedConnectAnswers(const ConnectSpec& spec, const ConnectedAccount& account, const SecretMap& secrets,
    const QMap<QString, QString>& fieldSources)
{
    ConnectInput answers;
    for (const ConnectField& field : spec.fields) {
        if (std::optional<QString> value = storedFormText(field.key, account, secrets, fieldSources))
            answers.insert(field.key, *value);
    }
    return answers;
}

} // namespace pelmora
