#include "state/composer/composer_previews.h"

#include "adapters/adapter_registry.h"
#include "audio/audio_quality.h"
#include "audio/audio_routes.h"
#include "media/fitted_photos.h"
#include "media/gif_videos.h"
#include "media/shrunk_videos.h"
#include "media/text_card_choices.h"
#include "media/text_card_selection.h"
#include "model/post_placement.h"
#include "settings/app_settings.h"
#include "state/actions/post_action_rules.h"
#include "state/composer/automatic_targets.h"
#include "state/composer/composer_media_facts.h"
#include "text/text_memo.h"
#include "text/text_splitter.h"
#include "text/variant_resolver.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace pelmora {

namespace {

ValidationIssue previewIssue(IssueSeverity severity, const QString& code, const QString& message,
    std::optional<QString> field = QStringLiteral("media"))
{
    ValidationIssue issue;
    issue.severity = severity;
    issue.code = code;
    issue.message = message;
    issue.field = std::move(field);
    return issue;
}

// An empty composer is not yet wrong: it only lacks what the person has not written.
bool onlySaysSomethingIsMissing(const ValidationIssue& issue)
{
    if (issue.code == QLatin1String("post.empty") || issue.code.endsWith(QLatin1String(".empty")))
        return true;
    return issue.code.contains(QLatin1String("required")) && issue.field != QStringLiteral("account");
}

// What an empty composer lacks for one network, as a note rather than as errors: the words or media every
// post needs (the publish button's own reason), then what this network needs besides ("Reddit posts need
// a title"), from the complaints the empty composer leaves out.
ValidationIssue nothingYetNote(const ValidationIssues& missing)
{
    QStringList needs { QStringLiteral("Write something or add media first") };
    for (const ValidationIssue& issue : missing) {
        const bool aboutWords
            = issue.code == QLatin1String("post.empty") || issue.code.endsWith(QLatin1String(".empty"));
        if (!aboutWords && !needs.contains(issue.message))
            needs.append(issue.message);
    }
    return previewIssue(IssueSeverity::info, QStringLiteral("post.nothing_yet"), needs.join(QStringLiteral("; ")),
        QStringLiteral("text"));
}

bool takesNoCardImages(const PlatformDescriptor& d)
{
    return d.isArtPlatform() || d.media.maxImages < 1 || !d.media.imageTypes.contains(QStringLiteral("image/jpeg"));
}

PostPlacement placementFor(const PlatformAdapter& adapter, const ConnectedAccount& account, const PostVariant& v)
{
    return adapter.supportsStories(account) ? placementOfExtra(v.extra) : PostPlacement::feed;
}

} // namespace

ValidationIssues dedupeIssues(const ValidationIssues& issues)
{
    QSet<QString> seen;
    ValidationIssues out;
    for (const auto& issue : issues) {
        const QString key = issue.code + u'|' + issue.message;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(issue);
    }
    return out;
}

struct ComposerPreviewBuilder::Prepared {
    VariantResolver resolver;
    Post post;
    bool empty = false;
    bool cardsEverywhere = false;
    /// Networks that count alike cut the same long text into the same thread once.
    std::shared_ptr<SplitMemo> splits = std::make_shared<SplitMemo>();
    /// The stored form of what every account's preview shares, once asked for.
    std::shared_ptr<const QString> shared;
    bool timed = false;
    /// Some selected network (other than YouTube posts) gets a card, so YouTube posts may follow it; learnt
    /// on first use.
    std::optional<bool> postMakesCard;
    /// The id of the card background photo when it is one of the composer's own media.
    std::optional<QString> backgroundOwnId;
    /// The text cards' design as stored (none for the classic card), learnt on first use.
    std::optional<std::optional<Json>> textDesign;
};

bool PreviewInputs::same(const PreviewInputs& other) const
{
    if (timed || other.timed || !post || !other.post)
        return false;
    return (post == other.post || *post == *other.post) && text == other.text
        && additionalParts == other.additionalParts && article == other.article && overrides == other.overrides
        && account == other.account;
}

ComposerPreviewBuilder::ComposerPreviewBuilder(const ComposerPreviewInput& input)
    : m_input(input)
{
    const ComposerState& s = input.state;
    m_prepared = std::make_unique<Prepared>(Prepared { VariantResolver(input.settings.resolverOptions()),
        s.toPost(QStringLiteral("preview"), input.now, PostStatus::draft), s.isEmpty(),
        input.settings.textCards && s.cardOnEveryNetwork(input.settings), std::make_shared<SplitMemo>(), nullptr, false,
        std::nullopt, std::nullopt, std::nullopt });
    Prepared& prepared = *m_prepared;
    if (const auto background = TextCardBackground::tryParse(s.textCardBackground.value_or(Json())))
        if (std::any_of(s.media.begin(), s.media.end(),
                [&background](const MediaAttachment& m) { return m.id == background->photoId; }))
            prepared.backgroundOwnId = background->photoId;
}

bool ComposerPreviewBuilder::postMakesCard() const
{
    Prepared& prepared = *m_prepared;
    if (prepared.postMakesCard)
        return *prepared.postMakesCard;
    prepared.postMakesCard = false;
    const ComposerPreviewInput& input = m_input;
    const ComposerState& s = input.state;
    if (!input.settings.textCards)
        return false;
    // Every other network's variant is resolved to learn it, so it is learnt only for the preview that asks
    // (YouTube posts'), with the text work the previews keep.
    const SplitMemo::Scope sharedSplits(*prepared.splits);
    const TextMemo::Scope keptWork(input.memo);
    for (const auto& account : input.accounts) {
        const auto adapter = input.registry.byId(account.platformId);
        const auto target = prepared.post.targetFor(account.id);
        if (!s.selected.contains(account.id) || !adapter || !target
            || account.platformId == QLatin1String("youtube_posts"))
            continue;
        const PlatformDescriptor d = adapter->descriptorForAccount(account);
        const PostVariant v = prepared.resolver.resolve(
            prepared.post, withMentionDefault(*target, account.platformId, input.settings), d, account);
        const PostPlacement placement = placementFor(*adapter, account, v);
        if ((placement != PostPlacement::feed && storyQualifiesForTextCard(d, v, prepared.backgroundOwnId))
            || (placement != PostPlacement::story
                && qualifiesForTextCard(d, v, prepared.backgroundOwnId, s.cardOnEveryNetwork(input.settings)))) {
            prepared.postMakesCard = true;
            break;
        }
    }
    return *prepared.postMakesCard;
}

ComposerPreviewBuilder::~ComposerPreviewBuilder() = default;

QList<ConnectedAccount> ComposerPreviewBuilder::previewedAccounts() const
{
    QList<ConnectedAccount> out;
    for (const auto& account : m_input.accounts) {
        if (m_input.state.selected.contains(account.id) && m_input.registry.byId(account.platformId))
            out.append(account);
    }
    return out;
}

PreviewInputs ComposerPreviewBuilder::inputsOf(const ConnectedAccount& account) const
{
    Prepared& prepared = *m_prepared;
    if (!prepared.shared) {
        // The post without its targets and its own times, and what the composer adds to every preview.
        Post post = prepared.post;
        post.targets.clear();
        post.createdAt = DateTime();
        post.updatedAt = DateTime();
        post.text.clear();
        post.additionalParts.clear();
        // The article follows on its own too: comparing it block by block costs far less than writing it.
        post.article.reset();
        Json shared = post.toJson();
        Json captions = Json::object();
        for (const auto& [network, on] : m_input.state.captionOnPhoto)
            captions[network.toStdString()] = on;
        shared["~captionOnPhoto"] = captions;
        // The composer's card and caption choices, which the previews draw from the composer itself.
        const ComposerState& c = m_input.state;
        const auto flags = [](const NetworkFlags& map) {
            Json out = Json::object();
            for (const auto& [network, on] : map)
                out[network.toStdString()] = on;
            return out;
        };
        Json cards = Json::object();
        if (c.textCardTheme)
            cards["theme"] = enumName(*c.textCardTheme).toStdString();
        if (c.textCardFont)
            cards["font"] = enumName(*c.textCardFont).toStdString();
        if (c.textCardAlignment)
            cards["alignment"] = enumName(*c.textCardAlignment).toStdString();
        cards["branded"] = flags(c.textCardBranded);
        cards["handle"] = flags(c.textCardHandle);
        cards["withText"] = flags(c.textCardWithText);
        if (c.textCardEveryNetwork)
            cards["everyNetwork"] = *c.textCardEveryNetwork;
        if (c.textCardBackground)
            cards["background"] = *c.textCardBackground;
        if (c.textCardCustomFont)
            cards["customFont"] = *c.textCardCustomFont;
        if (c.textCardDesign)
            cards["design"] = *c.textCardDesign;
        cards["style"] = c.textCardStyle.toJson();
        if (c.captionStyle)
            cards["captionStyle"] = *c.captionStyle;
        shared["~cards"] = cards;
        shared["~empty"] = prepared.empty;
        shared["~cardsEverywhere"] = prepared.cardsEverywhere;
        shared["~textCards"] = m_input.settings.textCards;
        shared["~demo"] = m_input.demo;
        shared["~mediaHost"] = m_input.mediaHost;
        prepared.shared = std::make_shared<const QString>(QString::fromStdString(shared.dump()));
        prepared.timed = prepared.post.scheduledAt.has_value();
        for (const auto& target : prepared.post.targets)
            prepared.timed = prepared.timed || target.overrides->scheduledAt.has_value();
    }
    PreviewInputs inputs;
    inputs.post = prepared.shared;
    inputs.text = prepared.post.text;
    inputs.additionalParts = prepared.post.additionalParts;
    inputs.article = prepared.post.article;
    if (const auto target = prepared.post.targetFor(account.id))
        inputs.overrides = target->overrides;
    inputs.account = account;
    inputs.timed = prepared.timed;
    return inputs;
}

namespace {

// The variant as the network gets it once its photos are fitted, with a note for each photo fitted. A GIF
// the fit covers whose animation is known to move becomes the video it will be made into when this device
// makes videos, else a still; a GIF not yet read, or of one picture, is fitted like a photo.
PostVariant asFitted(const PlatformAdapter& adapter, const ConnectedAccount& account, const PlatformDescriptor& d,
    const PostVariant& v, const AppSettings& settings, const ComposerMediaFacts& facts, ValidationIssues& issues)
{
    PostVariant checked = v;
    if (settings.photoFit == PhotoFitMode::off)
        return checked;
    const auto fit = effectivePhotoFit(adapter, account, v, settings);
    if (!fit)
        return checked;
    MediaList media;
    for (const auto& m : v.media) {
        if (m.extras->generated || fit->problemsOf(m).isEmpty()) {
            media.append(m);
            continue;
        }
        std::optional<GifAnimation> animation;
        if (m.kind() == MediaKind::gif && fit->includesGifs)
            animation = facts.animationOf(m.path);
        const bool moves = animation && animation->delaysMs.size() >= 2;
        if (moves && facts.videoCaptionsSupported()) {
            media.append(gifVideoStandIn(m, *animation, *fit, settings.photoFit));
            issues.append(previewIssue(IssueSeverity::info, QStringLiteral("media.gif_video"),
                m.fileName.value_or(QStringLiteral("A GIF")) + QStringLiteral(" plays as a video on ") + d.name
                    + QStringLiteral(": PELMORA makes an MP4 of it when you save")));
            continue;
        }
        media.append(fit->standIn(m, settings.photoFit));
        if (moves) {
            issues.append(previewIssue(IssueSeverity::warning, QStringLiteral("media.gif_still"),
                m.fileName.value_or(QStringLiteral("A GIF")) + QStringLiteral(" goes to ") + d.name
                    + QStringLiteral(" as a still picture (its first frame): ") + d.name
                    + QStringLiteral(" takes no GIF, and this device cannot make videos")));
        } else {
            issues.append(previewIssue(IssueSeverity::info, QStringLiteral("media.photo_fit"),
                m.fileName.value_or(QStringLiteral("A photo")) + QStringLiteral(" will be ")
                    + fit->describe(m, settings.photoFit) + QStringLiteral(" for ") + d.name));
        }
    }
    checked.media = media;
    return checked;
}

// The videos as the network gets them: each without a length takes the probed one.
PostVariant withProbedVideos(const PostVariant& v, const ComposerMediaFacts& facts)
{
    PostVariant out = v;
    for (auto& m : out.media) {
        if (m.kind() == MediaKind::video && !m.durationMs)
            m = withProbedDuration(m, facts.probeOf(m.path));
    }
    return out;
}

// What a network that takes media only from a public host says while none is set up.
ValidationIssues mediaHostMissing(const PlatformDescriptor& d, const PostVariant& v)
{
    ValidationIssues issues;
    if (d.media.needsMediaHost && !v.media.isEmpty())
        issues.append(previewIssue(IssueSeverity::error, QStringLiteral("media.host_missing"),
            d.name + QStringLiteral(" needs a public media host (Settings \u2192 Media hosting)")));
    const bool sound = std::any_of(
        v.media.begin(), v.media.end(), [](const MediaAttachment& m) { return m.kind() == MediaKind::audio; });
    if (d.media.audioAsLink && d.id != QLatin1String("nostr") && sound)
        issues.append(previewIssue(IssueSeverity::error, QStringLiteral("media.audio_host_missing"),
            d.name
                + QStringLiteral(" takes sound only as a link: set up a media host (Settings \u2192 Media hosting)")));
    return issues;
}

// The variant's sound files as the network gets them once the post is saved: a standard copy or a video
// in the sound's place, with a note for each. Nothing is shown while the device's formats are unknown.
PostVariant withAudioRoutes(const PlatformDescriptor& d, const PostVariant& v, AudioQuality quality,
    const ComposerAudioAbilities& audio, ValidationIssues& issues)
{
    if (!audio.outputFormats)
        return v;
    const std::optional<QString> standard = standardAudioFormat(*audio.outputFormats);
    PostVariant routed = v;
    for (const MediaAttachment& m : v.media) {
        if (!m.isAudio() || m.extras->generated)
            continue;
        AudioPreview preview = previewAudio(routed.media, m, d, quality, audio.canMakeVideos, standard);
        routed.media = std::move(preview.media);
        issues.append(preview.notes);
    }
    return routed;
}

} // namespace

// The variant as the network gets it once its text cards are made: a placeholder card stands for each card
// in the media it will take the place of, so the network is judged by the picture it will receive.
PostVariant ComposerPreviewBuilder::withCardPlaceholders(const PlatformAdapter& adapter,
    const ConnectedAccount& account, const PostVariant& v, ValidationIssues& notes) const
{
    const ComposerState& s = m_input.state;
    const AppSettings& settings = m_input.settings;
    const Prepared& prepared = *m_prepared;
    const PlatformDescriptor d = adapter.descriptorForAccount(account);
    const PostPlacement placement = placementFor(adapter, account, v);
    const bool storyCard
        = placement != PostPlacement::feed && storyQualifiesForTextCard(d, v, prepared.backgroundOwnId);
    const bool feedCard = placement != PostPlacement::story
        && qualifiesForTextCard(d, v, prepared.backgroundOwnId, s.cardOnEveryNetwork(settings),
            d.id == QLatin1String("youtube_posts") && postMakesCard());
    if (!storyCard && !feedCard)
        return v;
    const QString network = d.id;
    const bool* ownBrand = s.textCardBranded.find(network);
    const bool* ownHandle = s.textCardHandle.find(network);
    TextCardParameterInputs p;
    p.networkId = network;
    p.theme = s.textCardTheme.value_or(settings.textCardTheme);
    p.font = s.textCardFont.value_or(settings.textCardFont);
    // The preview's card is drawn in the custom font the post or the settings hold, as the saved one is.
    if (const auto custom = s.cardCustomFont(settings))
        p.customFont = custom->toJson();
    p.alignment = s.textCardAlignment.value_or(settings.textCardAlignment);
    p.branded = ownBrand ? *ownBrand : settings.textCardBranded(network);
    p.showsHandle = ownHandle ? *ownHandle : settings.textCardShowsHandle(network);
    p.handleText = s.textCardStyle.handle;
    p.background = TextCardBackground::tryParse(s.textCardBackground.value_or(Json()));
    p.style = s.textCardStyle;
    if (!m_prepared->textDesign)
        m_prepared->textDesign = s.textDesign(settings);
    p.design = *m_prepared->textDesign;
    const auto target = prepared.post.targetFor(account.id);
    const QString altText
        = target ? textCardAltText(textCardText(prepared.post, *target), s.textCardStyle.attribution) : QString();
    const auto cardOf = [&](bool story) {
        // A designed card has no shape of its own: it is drawn at the network's card size.
        const TextCardShape shape = p.design ? TextCardShape::automatic : s.textCardStyle.shape;
        const QSize frame = textCardFrameFor(adapter, account, v, settings, shape, story);
        MediaAttachment card = textCardPlaceholder(p, frame, story);
        card.altText = altText;
        return card;
    };
    PostVariant out = v;
    if (placement == PostPlacement::story) {
        out.media = { cardOf(true) };
    } else {
        if (feedCard)
            out.media = { cardOf(false) };
        if (storyCard)
            out.storyMedia = { cardOf(true) };
    }
    QString lead;
    if (feedCard)
        lead = d.media.requiresMedia ? d.name + QStringLiteral(" needs an image, so your words go out as")
                                     : d.name + QStringLiteral(" gets your words as");
    else
        lead = QStringLiteral("Your ") + d.name + QStringLiteral(" story shows your words on");
    QString message
        = lead + (p.branded ? QStringLiteral(" a PELMORA") : QStringLiteral(" a plain")) + QStringLiteral(" text card");
    if (p.background)
        message += QStringLiteral(" over your photo");
    if (feedCard && network == QLatin1String("youtube_posts"))
        message += QStringLiteral(" (Customize: text only)");
    notes.append(previewIssue(IssueSeverity::info, QStringLiteral("media.text_card"), message));
    return out;
}

std::optional<TargetPreview> ComposerPreviewBuilder::previewOf(const ConnectedAccount& account) const
{
    const ComposerPreviewInput& input = m_input;
    const ComposerState& s = input.state;
    if (!s.selected.contains(account.id))
        return std::nullopt;
    const auto adapter = input.registry.byId(account.platformId);
    if (!adapter)
        return std::nullopt;
    const Post& post = m_prepared->post;
    const auto target = post.targetFor(account.id);
    if (!target)
        return std::nullopt;
    const bool empty = m_prepared->empty;
    const bool cardsEverywhere = m_prepared->cardsEverywhere;
    const SplitMemo::Scope sharedSplits(*m_prepared->splits);
    const TextMemo::Scope keptWork(input.memo);
    TargetPreview preview;
    preview.target = *target;
    preview.account = account;
    preview.descriptor = adapter->descriptorForAccount(account);
    // Resolved as the post will be saved: a Discord target without its own choice takes the setting's
    // "Mention @everyone", so the preview shows the mention and its note exactly when the channel is pinged.
    preview.variant = m_prepared->resolver.resolve(
        post, withMentionDefault(preview.target, account.platformId, input.settings), preview.descriptor, account);
    const auto& d = preview.descriptor;
    ValidationIssues cardNotes;
    if (input.settings.textCards)
        preview.variant = withCardPlaceholders(*adapter, account, preview.variant, cardNotes);
    const auto& v = preview.variant;
    ValidationIssues issues = v.issues;
    issues.append(cardNotes);

    if (cardsEverywhere && takesNoCardImages(d) && v.media.isEmpty() && !isBlank(v.text))
        issues.append(previewIssue(IssueSeverity::info, QStringLiteral("media.text_card_unsupported"),
            d.name + QStringLiteral(" takes no images, so it gets your words as plain text")));

    if (d.id == QLatin1String("instagram") || d.id == QLatin1String("tiktok")) {
        const auto* own = s.captionOnPhoto.find(d.id);
        const bool on = own ? *own : input.settings.captionOnPhoto(d.id);
        if (on && !v.media.isEmpty()) {
            const auto& first = v.media.first();
            if (first.kind() == MediaKind::image && (!first.extras->generated || first.extras->derivedFrom))
                issues.append(previewIssue(IssueSeverity::info, QStringLiteral("media.caption_photo"),
                    QStringLiteral("Your caption is written on the first photo for ") + d.name));
        }
    }

    const ComposerMediaFacts nothingKnown;
    const ComposerMediaFacts& facts = input.media ? *input.media : nothingKnown;
    // A photo that breaks the network's limits is checked as the fitted copy it will become, a video at its
    // probed length, a sound as the copy its network gets.
    const PostVariant checked
        = withAudioRoutes(d, withProbedVideos(asFitted(*adapter, account, d, v, input.settings, facts, issues), facts),
            post.audioQuality, input.audio, issues);
    const bool hasVideo = std::any_of(checked.media.begin(), checked.media.end(),
        [](const MediaAttachment& m) { return m.kind() == MediaKind::video; });
    const bool shrinkSupported = hasVideo && facts.videoShrinkingSupported();

    try {
        issues.append(withVideoLimitAdvice(adapter->validate(checked, account), checked, d, shrinkSupported,
            shrinkSupported && input.settings.shrinkOversizedVideos));
    } catch (const std::exception& e) {
        issues.append(previewIssue(IssueSeverity::warning, QStringLiteral("validate.crash"),
            QStringLiteral("Could not validate: ") + QString::fromUtf8(e.what()), std::nullopt));
    }

    if (!input.demo && account.tier != PlatformTier::handoff && !input.mediaHost)
        issues.append(mediaHostMissing(d, v));

    if (empty) {
        ValidationIssues missing;
        std::copy_if(issues.cbegin(), issues.cend(), std::back_inserter(missing), onlySaysSomethingIsMissing);
        issues.removeIf(onlySaysSomethingIsMissing);
        issues.append(nothingYetNote(missing));
    }
    preview.issues = dedupeIssues(issues);
    preview.sentMedia = checked.media;
    preview.sentTexts = adapter->sentTexts(checked);
    preview.videoCaptions = facts.videoCaptionsSupported();
    return preview;
}

QList<TargetPreview> composerPreviews(const ComposerPreviewInput& input)
{
    const ComposerPreviewBuilder builder(input);
    QList<TargetPreview> out;
    for (const auto& account : input.accounts) {
        if (auto preview = builder.previewOf(account))
            out.append(std::move(*preview));
    }
    return out;
}

ComposerReadiness composerReadiness(const QList<TargetPreview>& previews)
{
    ComposerReadiness r;
    for (const auto& p : previews) {
        if (!p.account.enabled)
            continue;
        const bool blocked = std::any_of(p.issues.begin(), p.issues.end(),
            [](const ValidationIssue& i) { return i.severity == IssueSeverity::error; });
        if (blocked)
            ++r.blocked;
        else if (p.account.tier == PlatformTier::handoff)
            ++r.readyByHandoff;
        else
            ++r.readyByApi;
    }
    return r;
}

TextKeyedMap<QString> automaticSkipReasons(const ComposerState& state, const QList<ConnectedAccount>& accounts,
    const AdapterRegistry& registry, const AppSettings& settings)
{
    TextKeyedMap<QString> out;
    if (!state.automaticTargets)
        return out;
    for (const auto& candidate : automaticTargetCandidates(accounts, registry, state.artwork.has_value())) {
        if (state.selected.contains(candidate.id))
            continue;
        if (const auto reason = state.skipReasonFor(candidate, registry, settings))
            out.insert(candidate.id, *reason);
    }
    return out;
}

} // namespace pelmora
