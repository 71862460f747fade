#pragma once

#include "auth/secret_map.h"
#include "util/date_time.h"
#include "util/enum_names.h"
#include "util/json.h"

#include <QString>

#include <chrono>
#include <optional>

namespace pelmora {

/// Where a sign-in's end date came from.
enum class SignInDateSource { serverReported, computed, userEntered, unknown };

/// What kind of end a network's sign-in has; views choose their wording by it.
enum class SignInLimit { none, date, idleUnknown, undocumented };

/// How a sign-in is renewed.
enum class SignInRenewal { notNeeded, onUse, credential, never };

enum class SignInState { renews, renewsUntil, renewsWhenUsed, endsOn, ended, noDate };

template<>
inline constexpr std::array enumNames<SignInDateSource> = {
    EnumName<SignInDateSource> { SignInDateSource::serverReported, "serverReported" },
    EnumName<SignInDateSource> { SignInDateSource::computed, "computed" },
    EnumName<SignInDateSource> { SignInDateSource::userEntered, "userEntered" },
    EnumName<SignInDateSource> { SignInDateSource::unknown, "unknown" },
};
template<>
inline constexpr std::array enumNames<SignInLimit> = {
    EnumName<SignInLimit> { SignInLimit::none, "none" },
    EnumName<SignInLimit> { SignInLimit::date, "date" },
    EnumName<SignInLimit> { SignInLimit::idleUnknown, "idleUnknown" },
    EnumName<SignInLimit> { SignInLimit::undocumented, "undocumented" },
};
template<>
inline constexpr std::array enumNames<SignInRenewal> = {
    EnumName<SignInRenewal> { SignInRenewal::notNeeded, "notNeeded" },
    EnumName<SignInRenewal> { SignInRenewal::onUse, "onUse" },
    EnumName<SignInRenewal> { SignInRenewal::credential, "credential" },
    EnumName<SignInRenewal> { SignInRenewal::never, "never" },
};
template<>
inline constexpr std::array enumNames<SignInState> = {
    EnumName<SignInState> { SignInState::renews, "renews" },
    EnumName<SignInState> { SignInState::renewsUntil, "renewsUntil" },
    EnumName<SignInState> { SignInState::renewsWhenUsed, "renewsWhenUsed" },
    EnumName<SignInState> { SignInState::endsOn, "endsOn" },
    EnumName<SignInState> { SignInState::ended, "ended" },
    EnumName<SignInState> { SignInState::noDate, "noDate" },
};

/// How one network's sign-in ends and renews. Instances are constants (see SignInPolicies).
struct SignInPolicy {
    SignInLimit limit = SignInLimit::none;
    SignInRenewal renewal = SignInRenewal::notNeeded;
    std::optional<QString> documentationUrl;
    /// How long the sign-in lasts after its last renewal when nothing renews it.
    std::optional<std::chrono::seconds> lifetime;
    /// How long one access token lasts; dates a token's issue from its expiry.
    std::optional<std::chrono::seconds> accessLifetime;
    /// After this the sign-in stops working, whatever else is known.
    std::optional<DateTime> fixedEnd;
    bool earlyRevocationPossible = false;
    bool unverified = false;
    bool renewsWhenUsed = false;
    std::optional<QString> note;
    bool hasConnection = true;

    friend bool operator==(const SignInPolicy&, const SignInPolicy&) = default;
};

/// What a network's server said about a token when asked.
struct SignInServerRead {
    DateTime readAt;
    std::optional<DateTime> expiresAt {};
    std::optional<DateTime> dataAccessExpiresAt {};
    /// The end of the short-lived access token: recorded, never taken as the sign-in's end.
    std::optional<DateTime> accessExpiresAt {};
    bool isValid = true;

    /// The earlier of `expiresAt` and `dataAccessExpiresAt`.
    std::optional<DateTime> earliestEnd() const;

    Json toJson() const;
    /// Throws JsonReadException when "readAt" is not a time or "isValid" not a boolean.
    static SignInServerRead fromJson(const Json& json);

    friend bool operator==(const SignInServerRead&, const SignInServerRead&) = default;
};

/// What is known of one account's sign-in: its state, its end and where that came from.
struct SignInLifetime {
    SignInState state = SignInState::noDate;
    std::optional<DateTime> end;
    SignInDateSource source = SignInDateSource::unknown;
    SignInLimit limit = SignInLimit::none;
    bool renewsItself = false;
    bool about = false;
    bool endsSoon = false;
    bool earlyRevocationPossible = false;
    bool unverified = false;
    bool isHardDeadline = false;
    std::optional<std::chrono::seconds> lifetime;
    std::optional<QString> note;
    bool usesCredential = false;

    friend bool operator==(const SignInLifetime&, const SignInLifetime&) = default;
};

/// Less than this ahead, an end is near.
inline constexpr DateTime::Micros signInEndsSoonWindow { 1'209'600'000'000 };

/// Works out an account's sign-in from its network's policy, its keys, the time and, when the server was
/// asked, what it said. Pure; never fails.
SignInLifetime deriveSignInLifetime(const SignInPolicy& policy, const SecretMap& keys, DateTime now,
    const std::optional<SignInServerRead>& serverRead = std::nullopt);

/// The keys to store after a renewal: new end dates gain a source, emptied ones lose it, and
/// "last_renewed_at" records when the renewal happened.
SecretMap stampSignInRenewal(const SecretMap& before, const SecretMap& after, DateTime now);
/// The keys to store after a new sign-in: stamped as a renewal from nothing (an empty map stays empty).
SecretMap stampNewSignIn(const SecretMap& keys, DateTime now);

/// The tolerant reading of a stored optional time: a parseable text, else none.
std::optional<DateTime> tolerantTime(const Json* value);

} // namespace pelmora
