#include "auth/sign_in_lifetime.h"

namespace pelmora {

namespace {

bool nonEmpty(const SecretMap& keys, const char* key)
{
    return !keys.value(QString::fromLatin1(key)).isEmpty();
}

std::optional<DateTime> timeIn(const SecretMap& keys, const char* key)
{
    const QString text = keys.value(QString::fromLatin1(key));
    if (text.isEmpty())
        return std::nullopt;
    return DateTime::tryParse(text);
}

SignInDateSource sourceIn(const SecretMap& keys, const char* key)
{
    const QString text = keys.value(QString::fromLatin1(key));
    if (text == QStringLiteral("serverReported"))
        return SignInDateSource::serverReported;
    if (text == QStringLiteral("computed"))
        return SignInDateSource::computed;
    if (text == QStringLiteral("userEntered"))
        return SignInDateSource::userEntered;
    return SignInDateSource::unknown;
}

struct Build {
    std::optional<DateTime> end {};
    SignInDateSource source = SignInDateSource::unknown;
    bool renewsItself = false;
    bool about = false;
    bool isHardDeadline = false;
    bool usesCredential = false;
};

SignInLifetime build(const SignInPolicy& policy, DateTime now, SignInState state, const Build& b = {})
{
    SignInLifetime l;
    l.state = state;
    l.end = b.end;
    l.source = b.source;
    l.limit = policy.limit;
    l.renewsItself = b.renewsItself;
    l.about = b.about;
    l.isHardDeadline = b.isHardDeadline;
    l.usesCredential = b.usesCredential;
    l.unverified = policy.unverified;
    l.lifetime = policy.lifetime;
    l.note = policy.note;
    l.earlyRevocationPossible = b.end.has_value() && policy.earlyRevocationPossible;
    l.endsSoon = b.end && *b.end > now && (*b.end - now) < signInEndsSoonWindow;
    return l;
}

DateTime::Micros micros(std::chrono::seconds s)
{
    return std::chrono::duration_cast<DateTime::Micros>(s);
}

// When a sign-in that renews on use ends if nothing uses it.
std::optional<SignInLifetime> disuseEstimate(
    const SignInPolicy& policy, const SecretMap& keys, DateTime now, bool renewsItself)
{
    if (!policy.lifetime)
        return std::nullopt;
    const auto last = timeIn(keys, "last_renewed_at");
    const auto tokenEnd = timeIn(keys, "expires_at");
    std::optional<DateTime> start = last;
    if (!start)
        start = timeIn(keys, "refreshed_at");
    if (!start)
        start = timeIn(keys, "token_issued_at");
    if (!start && tokenEnd)
        start = *tokenEnd - micros(policy.accessLifetime.value_or(std::chrono::seconds(0)));
    if (!start)
        return std::nullopt;
    DateTime end = *start + micros(*policy.lifetime);
    if (tokenEnd && *tokenEnd > end)
        end = *tokenEnd;
    const SignInState state = end > now
        ? (policy.renewsWhenUsed ? SignInState::renewsWhenUsed : SignInState::renewsUntil)
        : SignInState::ended;
    return build(policy, now, state,
        { end, last ? SignInDateSource::computed : SignInDateSource::unknown, renewsItself, true, false, false });
}

} // namespace

std::optional<DateTime> SignInServerRead::earliestEnd() const
{
    if (expiresAt && dataAccessExpiresAt)
        return *dataAccessExpiresAt < *expiresAt ? dataAccessExpiresAt : expiresAt;
    return expiresAt ? expiresAt : dataAccessExpiresAt;
}

Json SignInServerRead::toJson() const
{
    JsonObjectWriter w;
    w.set("readAt", readAt);
    w.setIf("expiresAt", expiresAt);
    w.setIf("dataAccessExpiresAt", dataAccessExpiresAt);
    w.setIf("accessExpiresAt", accessExpiresAt);
    if (!isValid)
        w.set("isValid", Json(false));
    return w.take();
}

std::optional<DateTime> tolerantTime(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return DateTime::tryParse(toQString(value->get<std::string>()));
}

SignInServerRead SignInServerRead::fromJson(const Json& json)
{
    JsonObjectReader r(json, QStringLiteral("a sign-in server read"));
    SignInServerRead out;
    out.readAt = r.requiredTime("readAt");
    out.expiresAt = tolerantTime(r.find("expiresAt"));
    out.dataAccessExpiresAt = tolerantTime(r.find("dataAccessExpiresAt"));
    out.accessExpiresAt = tolerantTime(r.find("accessExpiresAt"));
    out.isValid = r.boolean("isValid", true);
    return out;
}

SignInLifetime deriveSignInLifetime(
    const SignInPolicy& policy, const SecretMap& keys, DateTime now, const std::optional<SignInServerRead>& serverRead)
{
    if (!policy.hasConnection)
        return build(policy, now, SignInState::noDate);

    const auto tokenEnd = timeIn(keys, "expires_at");
    const auto tokenSource = sourceIn(keys, "expires_at_source");
    const auto refreshEnd = timeIn(keys, "refresh_expires_at");
    const auto refreshSource = sourceIn(keys, "refresh_expires_source");
    const bool hasRefresh = nonEmpty(keys, "refresh_token");
    const auto lastRenewed = timeIn(keys, "last_renewed_at");

    SignInLifetime result;
    if (nonEmpty(keys, "app_password") && nonEmpty(keys, "access_token")) {
        result = build(
            policy, now, SignInState::renews, { std::nullopt, SignInDateSource::unknown, true, false, false, true });
    } else if (hasRefresh && (!refreshEnd || *refreshEnd > now)) {
        if (refreshEnd) {
            result = build(policy, now, SignInState::renewsUntil,
                { refreshEnd, refreshSource, true, refreshSource == SignInDateSource::computed, false, false });
        } else if (auto estimate = disuseEstimate(policy, keys, now, true)) {
            result = *estimate;
        } else {
            result = build(policy, now, SignInState::renews, { std::nullopt, SignInDateSource::unknown, true });
        }
    } else {
        std::optional<DateTime> end = tokenEnd;
        SignInDateSource source = tokenSource;
        // A refresh end that has passed still counts when it is the later date.
        if (hasRefresh && refreshEnd && (!end || *refreshEnd > *end)) {
            end = refreshEnd;
            source = refreshSource;
        }
        const bool renewsItself
            = policy.renewsWhenUsed || nonEmpty(keys, "token_issued_at") || nonEmpty(keys, "refreshed_at");
        const bool about = source == SignInDateSource::computed;
        if (!end)
            result = build(policy, now, SignInState::noDate, { std::nullopt, SignInDateSource::unknown, renewsItself });
        else if (*end <= now)
            result = build(policy, now, SignInState::ended, { end, source, false, about });
        else
            result = build(policy, now, renewsItself ? SignInState::renewsWhenUsed : SignInState::endsOn,
                { end, source, renewsItself, about });
    }

    // What the server said wins, unless a renewal happened after it was asked.
    if (serverRead && !(lastRenewed && serverRead->readAt < *lastRenewed)) {
        if (auto end = serverRead->earliestEnd()) {
            const SignInState state = *end <= now ? SignInState::ended
                : policy.renewsWhenUsed           ? SignInState::renewsWhenUsed
                : result.renewsItself             ? SignInState::renewsUntil
                                                  : SignInState::endsOn;
            result = build(policy, now, state,
                { end, SignInDateSource::serverReported, result.renewsItself, false, false, result.usesCredential });
        }
    }

    if (policy.fixedEnd && (!result.end || *policy.fixedEnd < *result.end)) {
        result = build(policy, now, *policy.fixedEnd > now ? SignInState::endsOn : SignInState::ended,
            { policy.fixedEnd, SignInDateSource::computed, false, false, true, false });
    }
    return result;
}

SecretMap stampSignInRenewal(const SecretMap& before, const SecretMap& after, DateTime now)
{
    SecretMap copy = after;
    const std::pair<const char*, const char*> pairs[]
        = { { "expires_at", "expires_at_source" }, { "refresh_expires_at", "refresh_expires_source" } };
    for (const auto& [endKey, sourceKey] : pairs) {
        const QString end = copy.value(QString::fromLatin1(endKey));
        const QString source = QString::fromLatin1(sourceKey);
        if (end.isEmpty())
            copy.remove(source);
        else if (end != before.value(QString::fromLatin1(endKey)) && !copy.contains(source))
            copy.insert(source, QStringLiteral("serverReported"));
    }
    copy.insert(QStringLiteral("last_renewed_at"), now.toTimestamp());
    return copy;
}

SecretMap stampNewSignIn(const SecretMap& keys, DateTime now)
{
    if (keys.isEmpty())
        return keys;
    return stampSignInRenewal({}, keys, now);
}

} // namespace pelmora
