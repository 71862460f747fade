#pragma once

#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "model/publish_result.h"
#include "state/composer/composer_state.h"
#include "util/date_time.h"

#include <QList>

namespace pelmora {

class AdapterRegistry;
struct AppSettings;

/// What one selected account will receive, and what is wrong or notable about it.
struct TargetPreview {
    PostTarget target;
    ConnectedAccount account;
    PlatformDescriptor descriptor;
    PostVariant variant;
    /// The resolver's, the network's and the composer's notes, each code and message once.
    ValidationIssues issues;
};

/// How many accounts are ready by API, blocked, and ready by hand-off. Disabled accounts do not count.
struct ComposerReadiness {
    int readyByApi = 0;
    int blocked = 0;
    int readyByHandoff = 0;

    /// Publish acts only with a reachable account and none blocked.
    bool canPublish() const { return readyByApi + readyByHandoff >= 1 && blocked == 0; }
    friend bool operator==(const ComposerReadiness&, const ComposerReadiness&) = default;
};

/// What the previews are computed from, read once per computation.
struct ComposerPreviewInput {
    const ComposerState& state;
    const QList<ConnectedAccount>& accounts;
    const AdapterRegistry& registry;
    const AppSettings& settings;
    DateTime now;
    bool demo = false;
    /// A media host is configured.
    bool mediaHost = false;
};

/// The previews of the selected accounts whose network is registered, in account-list order.
QList<TargetPreview> composerPreviews(const ComposerPreviewInput& input);
ComposerReadiness composerReadiness(const QList<TargetPreview>& previews);
/// Why the automatic rule left candidates out, by account id; empty while automatic targets are off.
TextKeyedMap<QString> automaticSkipReasons(const ComposerState& state, const QList<ConnectedAccount>& accounts,
    const AdapterRegistry& registry, const AppSettings& settings);
/// The first issue of each code and message, in order.
ValidationIssues dedupeIssues(const ValidationIssues& issues);

} // namespace pelmora
