#pragma once

// What a family declares of its network as data, in one place (`<family>_family.cpp`, one function
// `<family>Family(hosts)`): the descriptor (tiers, text and media rules, options, quotas, help), the connect
// form of each tier, how a hand-off account is named, the checks of a post, the hand-off plan, how photos are
// fitted and how a publish's progress is counted. The adapter answers from it; what stays code is what talks to
// the network, and the checks and plans it names as functions.

#include "adapters/connect_spec.h"
#include "adapters/handoff_recipe.h"
#include "adapters/validation_rules.h"
#include "auth/oauth2.h"
#include "auth/secret_map.h"
#include "handoff/handoff_plan.h"
#include "model/connected_account.h"
#include "model/photo_fit.h"
#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "model/post_variant.h"
#include "publish/publish_progress.h"
#include "util/date_time.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelmora {

class NetworkErrors;

/// How a hand-off account is named: its id is `idPrefix` and a fresh UUID, its name what was typed in
/// `nameField`, else `unnamed`.
struct HandoffNaming {
    QString idPrefix;
    QString nameField;
    QString unnamed;
};

/// A hand-off plan that is code: the plan of `variant` for `account` under `descriptor` (the family's own);
/// none where the account has no hand-off. A family declares it in one line through the function type
/// (`HandoffPlanFunction ghostHandoff;`) and defines it with the full signature.
using HandoffPlanFunction = std::optional<HandoffPlan>(
    const PostVariant& variant, const ConnectedAccount& account, const PlatformDescriptor& descriptor);

/// How a publish's progress is counted where the variant's default shape serves (`ProgressShape::forVariant`).
struct ProgressDeclaration {
    ProgressFamily family = ProgressFamily::direct;
    /// The family instead when the post carries a video.
    std::optional<ProgressFamily> withVideo {};
    /// The steps where the publish is one call whatever the parts; none: one per part.
    std::optional<int> steps {};
};

/// The progress shape of `variant` as `progress` declares it.
ProgressShape declaredProgress(const ProgressDeclaration& progress, const PostVariant& variant);

/// A sign-in that lasts until the person ends it: nothing renews it, and an account of `tier` needs one of
/// `secrets` stored to post; without it a renewal is an auth refusal saying `missing`.
struct LastingSignIn {
    PlatformTier tier;
    QStringList secrets;
    QString missing;
};

/// The OAuth 2 client of the person's own app that renews `account`'s sign-in with its stored `secrets`.
using RenewalClientFunction = OAuth2Client(const ConnectedAccount& account, const SecretMap& secrets);

/// A sign-in renewed by the OAuth 2 refresh (RFC 6749 section 6) once its access token has expired: the refresh
/// token goes to the client's token endpoint, and the new access token, the new refresh token where one came,
/// and the new end replace the stored ones.
struct TokenRefresh {
    /// The tiers whose accounts renew so.
    QList<PlatformTier> tiers;
    /// An account of those tiers that signs in otherwise (with keys that do not expire); none: every one.
    bool (*signsInOtherwise)(const ConnectedAccount& account) = nullptr;
    /// The client that renews, at the hosts in use.
    std::function<RenewalClientFunction> client;
    /// The network's name in the renewal's refusals ("Reddit refused to renew the sign-in (…)").
    QString network;
    /// The auth refusal when the account keeps no tokens.
    QString notSignedIn;
    /// The auth refusal when the sign-in cannot be renewed (no refresh token, no app).
    QString ended;
    /// The auth refusal when the client's id is missing, where it is worded apart from `ended`.
    std::optional<QString> noClientId {};
    /// Whether the client needs its secret to renew.
    bool needsSecret = false;
    /// What the log says before the renewal, the account's name after it; none: nothing.
    std::optional<QString> logged {};
    /// How a lost connection or a time-out of the renewal is worded; none: the failure is thrown on as it came.
    const NetworkErrors& (*reachErrors)() = nullptr;
    /// Whether a grant the network rejects is an auth refusal saying `ended`, the network's words as details.
    bool rejectedGrantEnds = false;
};

/// A connect that is data: a hand-off account (the adapter's `connectHandoff`: as the family's `handoff` names
/// it, unless the adapter names it in code), or the person's account at the network's one tier; any other tier
/// is refused.
struct TierConnect {
    /// The tier connected through the network, by the adapter's `connectApi`.
    PlatformTier networkTier;
    /// The refusal of any other tier, "{tier}" standing for the tier's label.
    QString refusal;
};

struct FamilySpec {
    PlatformDescriptor descriptor;
    /// The connect form of each tier, in the order the form offers them.
    QList<ConnectSpec> connectForms;
    /// None where the family names a hand-off account in code (from a handle it checks, say).
    std::optional<HandoffNaming> handoff {};
    /// How a connect goes where it is data; none: the family connects in code.
    std::optional<TierConnect> tierConnect {};
    /// The family's checks of a post beyond the descriptor's rules, in the order they run; a family's checks that
    /// are code are a row naming its function (`ValidationRule { .run = ghostChecks }`).
    QList<ValidationRule> rules {};
    /// The family's hand-off plan as rows; none where the family has no hand-off or its plan is code.
    std::optional<HandoffRecipe> handoffRecipe {};
    /// The family's hand-off plan where it is code (with the hosts in use bound, where it names them); used
    /// where there is no `handoffRecipe`.
    std::function<HandoffPlanFunction> handoffPlan {};
    /// The one tier whose accounts the account screens may ask the server about; none: every tier.
    std::optional<PlatformTier> signInReadTier {};
    /// The network's own limits of a photo beyond the descriptor's media rules.
    std::optional<PhotoFitChanges> photoFit {};
    /// How a publish's progress is counted; none: one step per part, each uploaded directly.
    std::optional<ProgressDeclaration> progress {};
    /// The connect form's fields a reconnect fills from the account's config (field key to config key).
    QMap<QString, QString> reconnectFieldSources {};
    /// How the sign-in lasts: until the person ends it (`lastingSignIn`), renewed by an OAuth 2 refresh
    /// (`tokenRefresh`); neither: the family renews in code, or nothing needs renewing.
    std::optional<LastingSignIn> lastingSignIn {};
    std::optional<TokenRefresh> tokenRefresh {};
};

/// The hand-off account `input` asks for, as the family's `handoff` names it, connected at `now`. Throws
/// std::logic_error for a family without `handoff`: it names its accounts in code.
ConnectResult handoffAccount(const FamilySpec& family, const ConnectInput& input, const DateTime& now);

/// The hand-off plan of `variant` for `account` under `descriptor` by the family's `handoffRecipe`, else its
/// `handoffPlan`; none for a family with neither.
std::optional<HandoffPlan> familyHandoffPlan(const FamilySpec& family, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);

} // namespace pelmora
