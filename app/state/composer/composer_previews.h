#pragma once

#include "model/article_document.h"
#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "model/publish_result.h"
#include "state/composer/composer_state.h"
#include "util/date_time.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

class AdapterRegistry;
struct AppSettings;
struct ComposerMediaFacts;
class TextMemo;
class PlatformAdapter;

/// What one selected account will receive, and what is wrong or notable about it.
struct TargetPreview {
    PostTarget target;
    ConnectedAccount account;
    PlatformDescriptor descriptor;
    PostVariant variant;
    /// The resolver's, the network's and the composer's notes, each code and message once.
    ValidationIssues issues;
    /// The variant's media as the engine sends them: a photo that breaks the network's limits stands as
    /// its fitted copy (`PhotoFit::standIn`), derived from the original's id.
    MediaList sentMedia;
    /// The words of each post or message as the network receives them (`PlatformAdapter::sentTexts`):
    /// the variant's parts, with what the network's adapter adds to them (Discord's "@everyone").
    QStringList sentTexts;
    /// This device's compositor can write a caption above a video (false until it answered).
    bool videoCaptions = false;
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

/// What this device's compositor makes of a post's sound: videos, and the sound formats it writes (none
/// while the question is out).
struct ComposerAudioAbilities {
    bool canMakeVideos = false;
    std::optional<QStringList> outputFormats {};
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
    /// Text work kept from the previews before, to be redone only where the text changed.
    TextMemo* memo = nullptr;
    ComposerAudioAbilities audio {};
    /// What is known of the device's video abilities and of the media (probes, GIF animations); none
    /// counts as nothing known yet.
    const ComposerMediaFacts* media = nullptr;
};

/// What one account's preview is made from, as far as the composer decides it: the post (the same for
/// every account), the account's own target and the account. Two equal inputs under the same settings,
/// accounts and networks give the same preview, so a change of the composer that leaves them equal (a
/// keystroke in another account's version, say) need not make that preview again. A post with a time is
/// never taken as unchanged: what a network says about a time depends on the clock.
struct PreviewInputs {
    /// The post's stored form without its words, which follow on their own: comparing them costs little
    /// where writing a long text into the stored form costs a keystroke's worth.
    std::shared_ptr<const QString> post;
    QString text;
    QStringList additionalParts;
    std::optional<ArticleDocument> article;
    PostOverrides overrides;
    ConnectedAccount account;
    bool timed = false;

    /// Both describe the same preview.
    bool same(const PreviewInputs& other) const;
};

/// Builds the previews of one input an account at a time, so that a caller can compute some of them now
/// and the rest later. The input's references must outlive the builder.
class ComposerPreviewBuilder {
public:
    explicit ComposerPreviewBuilder(const ComposerPreviewInput& input);
    ~ComposerPreviewBuilder();
    ComposerPreviewBuilder(const ComposerPreviewBuilder&) = delete;
    ComposerPreviewBuilder& operator=(const ComposerPreviewBuilder&) = delete;

    /// The accounts that get a preview: selected, with a registered network, in account-list order.
    QList<ConnectedAccount> previewedAccounts() const;
    /// The preview of one of `previewedAccounts`; none for an account that gets no preview.
    std::optional<TargetPreview> previewOf(const ConnectedAccount& account) const;
    /// What the preview of one of `previewedAccounts` is made from.
    PreviewInputs inputsOf(const ConnectedAccount& account) const;

private:
    struct Prepared;
    /// Whether some selected network other than YouTube posts gets a text card.
    bool postMakesCard() const;
    PostVariant withCardPlaceholders(const PlatformAdapter& adapter, const ConnectedAccount& account,
        const PostVariant& v, ValidationIssues& notes) const;
    const ComposerPreviewInput& m_input;
    std::unique_ptr<Prepared> m_prepared;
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
