/*
 * Builds the state of the post being written and replaces it as a whole: an operation copies the
 * current immutable state, changes the copy and hands it to `assign`. That step runs the copy
 * through `followingPost`, swaps the shared pointer and signals the fields that differ. Changes of
 * accounts, settings and saved posts enter through the follower methods and take the same path.
 * Since a state is not altered in place, an old pointer can be kept for undo and compared by
 * identity. Operations that replace the post's whole content also raise `revision` above that of
 * the state they replace.
 */
#include "state/composer/composer_notifier.h"

#include "adapters/adapter_registry.h"
#include "media/audio_renditions.h"
#include "media/captioned_media.h"
#include "media/card_designs.h"
#include "media/text_card_choices.h"
#include "state/account_store.h"
#include "state/composer/artwork_targets.h"
#include "state/composer/automatic_targets.h"
#include "state/composer/story_placements.h"

#include <algorithm>

namespace pelmora {

// Fills in shape and layout and nothing else, so the styles of two settings are equal here when
// those two fields match. `settingsChanged` relies on that to see whether either one changed.
TextCardStyle newTextCardStyle(const AppSettings& settings)
{
    TextCardStyle style;
    style.shape = settings.textCardShape;
    style.layout = settings.textCardLayout;
    return style;
}

namespace {

// Keeps the first occurrence of each id and the caller's order: b, a, b becomes b, a.
QStringList composerUnique(const QStringList& ids)
{
    QStringList out;
    for (const auto& id : ids) {
        if (!out.contains(id))
            out.append(id);
    }
    return out;
}

} // namespace

ComposerNotifier::ComposerNotifier(ComposerSources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
    // The other methods dereference the registry without a test, so an empty one stands in when
    // none was given. This has to come before `fresh()`, which already reads it.
    if (!m_sources.registry)
        m_sources.registry = std::make_shared<AdapterRegistry>();
    // Set directly because `assign` compares with the previous state, and here there is none to
    // dereference.
    m_state = std::make_shared<const ComposerState>(fresh());
}

// Asks the source anew on each call. Methods that need one consistent view take a single copy and
// pass it along.
AppSettings ComposerNotifier::settings() const
{
    return m_sources.settings ? m_sources.settings() : AppSettings {};
}

QList<ConnectedAccount> ComposerNotifier::accounts() const
{
    return m_sources.accounts ? m_sources.accounts() : QList<ConnectedAccount> {};
}

void ComposerNotifier::setState(ComposerState state)
{
    assign(std::move(state));
}

void ComposerNotifier::assign(ComposerStatePtr next)
{
    // Holds the old state so that it outlives the swap and can be compared field by field.
    const ComposerStatePtr previous = m_state;
    m_state = followingPost(next);
    // This compares pointers, not contents. `followingPost` gives back the pointer it got when no
    // target moved, so reassigning the current state is silent, while a new state with equal
    // contents still emits `stateChanged`.
    if (m_state == previous)
        return;
    const ComposerState& a = *previous;
    const ComposerState& b = *m_state;
    if (a.text != b.text)
        Q_EMIT textChanged();
    if (a.revision != b.revision)
        Q_EMIT revisionChanged();
    // The order of the ids counts: the same accounts in another order are a change.
    if (a.selected != b.selected)
        Q_EMIT selectedIdsChanged();
    if (a.additionalParts != b.additionalParts)
        Q_EMIT additionalPartsChanged();
    if (a.isEmpty() != b.isEmpty())
        Q_EMIT emptyChanged();
    if (a.hasContent() != b.hasContent())
        Q_EMIT hasContentChanged();
    // Compares presence alone. An edit inside the article leaves article mode as it was and shows
    // through `stateChanged`.
    if (a.article.has_value() != b.article.has_value())
        Q_EMIT articleModeChanged();
    if (a.automaticTargets != b.automaticTargets)
        Q_EMIT automaticTargetsChanged();
    // Going from one saved post straight to another keeps `editing` true, so no signal is sent for
    // it.
    if (a.editingPostId.has_value() != b.editingPostId.has_value())
        Q_EMIT editingChanged();
    if (a.differentiate != b.differentiate)
        Q_EMIT differentiateChanged();
    Q_EMIT stateChanged();
}

// Applies the automatic rule to the candidate accounts without touching `m_state`. For example, an
// unselected account that fits is appended and marked automatic; when a later edit makes it unfit,
// it leaves the selection and its mark is deleted; once it fits again, it rejoins at the end of
// the list.
ComposerStatePtr ComposerNotifier::followingPost(const ComposerStatePtr& state) const
{
    if (!state->automaticTargets)
        return state;
    const auto settingsNow = settings();
    const auto& registry = *m_sources.registry;
    QStringList selected = state->selected;
    auto choices = state->targetChoices;
    QStringList added;
    bool changed = false;
    for (const auto& candidate : automaticTargetCandidates(accounts(), registry, state->artwork.has_value())) {
        const auto* choice = choices.find(candidate.id);
        // Any other recorded choice is the person's own tick or untick, which stands whether or
        // not the post fits the account.
        if (choice && *choice != TargetChoice::automatic)
            continue;
        const bool fits = !state->skipReasonFor(candidate, registry, settingsNow);
        // A selected account without a recorded choice falls through both branches: it gets no
        // automatic mark and is not taken out when the post stops fitting it.
        if (fits && !selected.contains(candidate.id)) {
            selected.append(candidate.id);
            added.append(candidate.id);
            choices.insert(candidate.id, TargetChoice::automatic);
            changed = true;
        } else if (!fits && choice) {
            selected.removeAll(candidate.id);
            choices = withoutKey(choices, candidate.id);
            changed = true;
        }
    }
    if (!changed)
        return state;
    // The copy keeps its `revision`: a target that comes or goes by the rule is not a new post.
    auto next = *state;
    next.selected = selected;
    next.targetChoices = choices;
    // Placements are looked up for the joining accounts. Those that left keep their overrides, so
    // their versions are there if they return.
    if (!added.isEmpty())
        next.overrides = withRememberedPlacements(next.overrides, added);
    return std::make_shared<const ComposerState>(std::move(next));
}

OverridesMap ComposerNotifier::withRememberedPlacements(const OverridesMap& overrides, const QStringList& accountIds,
    const std::optional<QList<ConnectedAccount>>& list) const
{
    // The qualifier is needed because the member of the same name hides the free function. Callers
    // that already hold an account list pass it, so that their steps work on the same accounts.
    return pelmora::withRememberedPlacements(
        overrides, accountIds, list ? *list : accounts(), *m_sources.registry, settings());
}

QStringList ComposerNotifier::defaultTargets(const QList<ConnectedAccount>& list) const
{
    return defaultPostTargets(list, *m_sources.registry, settings());
}

// What is not set here stays at the defaults of `ComposerState`, `revision` included, so `reset`
// has to carry the revision on itself.
ComposerState ComposerNotifier::fresh() const
{
    const auto settingsNow = settings();
    const auto list = accounts();
    ComposerState s;
    s.visibility = settingsNow.defaultVisibility;
    s.selected = defaultTargets(list);
    s.overrides = withRememberedPlacements({}, s.selected, list);
    s.textCardStyle = newTextCardStyle(settingsNow);
    return s;
}

// Followers.

void ComposerNotifier::accountsChanged(
    const std::optional<QList<ConnectedAccount>>& previous, const QList<ConnectedAccount>& next)
{
    // Told first: what the selected targets are (their networks) may change without the state changing.
    Q_EMIT accountListChanged();
    // The list loading for the first time is no connecting: only a blank composer without targets (not a
    // restored draft) takes the defaults from it.
    if (!previous && (!m_state->selected.isEmpty() || !m_state->isEmpty()))
        return;
    if (m_state->editingPostId)
        return;
    // An account is new when it is not selected and was not in the previous list. Without a
    // previous list, each unselected account counts as new.
    const auto isNew = [&](const QString& id) {
        if (m_state->selected.contains(id))
            return false;
        return !previous || std::none_of(previous->begin(), previous->end(), [&id](const ConnectedAccount& a) {
            return a.id == id;
        });
    };
    // A list that merely lost accounts, or changed the details of known ones, ends here; ids of
    // accounts that are gone are not removed from the selection.
    if (std::none_of(next.begin(), next.end(), [&](const ConnectedAccount& a) { return isNew(a.id); }))
        return;
    if (m_state->automaticTargets) {
        // The automatic rule reads the accounts anew on every assignment.
        assign(m_state);
        return;
    }
    // With a known before, a, b and c now, defaults a and b, and a unticked by the person, b alone
    // joins: a is not new and c is not a default.
    QStringList joining;
    for (const auto& id : defaultPostTargets(next, *m_sources.registry, settings(), m_state->artwork.has_value())) {
        if (isNew(id))
            joining.append(id);
    }
    if (joining.isEmpty())
        return;
    auto s = *m_state;
    s.selected.append(joining);
    // Uses `next`, the list this call was told of, rather than reading the source again.
    s.overrides = withRememberedPlacements(s.overrides, joining, next);
    assign(std::move(s));
}

void ComposerNotifier::settingsChanged(const AppSettings& previous, const AppSettings& next)
{
    // A post with its own theme or background photo does not take its card from the settings'
    // theme, so its colours are left alone.
    if (previous.textCardTheme != next.textCardTheme && !m_state->textCardTheme && !m_state->textCardBackground) {
        const auto style = readableOn(m_state->textCardStyle, next.textCardTheme);
        if (!(style == m_state->textCardStyle))
            assign(m_state->copyWith({ .textCardStyle = style }));
    }
    // Reads `m_state` again, so a style assigned by the theme step above is the one built upon.
    // Fields other than shape and layout are kept.
    if (!(newTextCardStyle(previous) == newTextCardStyle(next)) && m_state->isEmpty() && !m_state->editingPostId) {
        auto style = m_state->textCardStyle;
        style.shape = next.textCardShape;
        style.layout = next.textCardLayout;
        if (!(style == m_state->textCardStyle))
            assign(m_state->copyWith({ .textCardStyle = style }));
    }
}

void ComposerNotifier::postsChanged(const QList<PostPtr>& posts)
{
    forgetPostThatWentOut(posts);
}

void ComposerNotifier::forgetPostThatWentOut(const QList<PostPtr>& posts)
{
    if (!m_state->editingPostId)
        return;
    const auto it = std::find_if(
        posts.begin(), posts.end(), [this](const PostPtr& p) { return p && p->id == *m_state->editingPostId; });
    // The three statuses below keep the tie to the saved post. Any other status, or a post no
    // longer in the list, drops the id alone; text, media and targets stay in the composer.
    if (it != posts.end()) {
        const auto status = (*it)->status;
        if (status == PostStatus::draft || status == PostStatus::scheduled || status == PostStatus::publishing)
            return;
    }
    assign(m_state->copyWith({ .clearEditingPostId = true }));
}

// Whole-post operations.

void ComposerNotifier::reset()
{
    auto s = fresh();
    s.selected = m_state->selected;
    s.automaticTargets = m_state->automaticTargets;
    s.targetChoices = m_state->targetChoices;
    // `fresh()` made placements for the default targets, but the selection kept here may differ.
    // Starting from an empty map also drops the old post's versions for each account.
    s.overrides = withRememberedPlacements({}, s.selected);
    if (m_state->artwork)
        s.artwork = newArtworkDetails(settings());
    s.revision = m_state->revision + 1;
    assign(std::move(s));
}

// Builds the state without assigning it, so that `duplicate` can alter it first. Content and
// targets are read from `post`, which has the sound renditions taken out, while the card and
// caption choices are read from `saved`.
ComposerState ComposerNotifier::loaded(const Post& saved) const
{
    // The person edits their own lists; the sound renditions stay in the media so a save finds them again.
    const Post post = withoutAudioRenditions(saved, true);
    const auto settingsNow = settings();
    const auto list = accounts();
    ComposerState s;
    s.editingPostId = post.id;
    s.text = post.text;
    s.title = post.title;
    s.link = post.link;
    s.media = post.media;
    s.contentWarning = post.contentWarning;
    s.sensitive = post.sensitive;
    s.visibility = post.visibility;
    s.tags = post.tags;
    s.poll = post.poll;
    s.additionalParts = post.additionalParts;
    s.artwork = post.artwork;
    s.audioQuality = post.audioQuality;
    s.mediaParts = post.mediaParts;
    s.audioDetails = post.audioDetails;
    s.paragraphMedia = post.paragraphMedia;
    s.article = post.article;
    s.scheduledAt = post.scheduledAt;
    // One target carrying the flag is enough to turn it on for the whole post.
    s.textCardEveryNetwork = false;
    for (const auto& target : post.targets) {
        if (!s.selected.contains(target.accountId))
            s.selected.append(target.accountId);
        const auto& extra = target.overrides->extra;
        // `value` throws on JSON that is not an object, hence the test before it. Comparing as
        // JSON makes a value of another type count as off instead of throwing.
        if (extra.is_object() && extra.value("textCardEveryNetwork", Json(false)) == Json(true))
            s.textCardEveryNetwork = true;
        auto own = withoutTextCardChoices(target.overrides);
        const auto account = accountById(list, target.accountId);
        if (account && account->platformId == QStringLiteral("discord") && own.extra.is_object()) {
            const auto mention = own.extra.find("mentionEveryone");
            // A mention equal to the setting is no choice of the post's own, so it is dropped:
            // with the setting off, a saved false goes and a saved true stays.
            if (mention != own.extra.end() && mention->is_boolean()
                && mention->get<bool>() == settingsNow.discordMentionEveryone)
                own.extra.erase("mentionEveryone");
        }
        if (own.text)
            s.differentiate = true;
        if (!own.isEmpty())
            s.overrides.insert(target.accountId, own);
    }
    // The caption choices and style the saved copies were drawn with.
    const CaptionChoices captions = captionChoicesOfPost(saved, [&list](const QString& accountId) {
        // An account that is no longer in the list has no known network and is answered with none.
        const auto account = accountById(list, accountId);
        return account ? std::optional<QString>(account->platformId) : std::nullopt;
    });
    for (const auto& [network, on] : captions.items()) {
        if (on.is_boolean())
            s.captionOnPhoto.insert(toQString(network), on.get<bool>());
    }
    s.captionStyle = captionStyleOfPost(saved);
    // The card choices the post was saved with, read from its targets and its cards as saved.
    const NetworkOfAccount networkOf = [&list](const QString& accountId) {
        const auto account = accountById(list, accountId);
        return account ? std::optional<QString>(account->platformId) : std::nullopt;
    };
    s.textCardWithText = textCardWithTextOfPost(saved, networkOf);
    if (const auto style = textCardStyleOfPost(saved))
        s.textCardStyle = *style;
    s.textCardTheme = textCardThemeOfPost(saved);
    s.textCardFont = textCardFontOfPost(saved);
    s.textCardAlignment = textCardAlignmentOfPost(saved);
    s.textCardHandle = textCardHandleOfPost(saved, networkOf);
    s.textCardBranded = textCardBrandingOfPost(saved, networkOf);
    // An empty font map is treated like no font, leaving the state's default.
    if (const auto font = textCardCustomFontOfPost(saved); font && !font->empty())
        s.textCardCustomFont = *font;
    // The designs go out of the targets with the other choices and the next save writes back what the
    // state holds: without them here a saved design would be lost.
    s.textCardDesign = textCardDesignOfPost(saved);
    s.audioCardDesign = audioCardDesignOfPost(saved);
    // The background photo with its placement and effects, as the cards were drawn over it: without it the
    // next save would draw the cards plain.
    s.textCardBackground = textCardBackgroundOfPost(saved);
    s.revision = m_state->revision + 1;
    return s;
}

void ComposerNotifier::load(const Post& post)
{
    assign(loaded(post));
}

void ComposerNotifier::duplicate(const Post& post)
{
    const auto base = loaded(post);
    auto s = base;
    s.editingPostId.reset();
    s.scheduledAt.reset();
    // Rebuilt without the times for each account. An override that held nothing but a time is
    // empty afterwards and is left out.
    OverridesMap overrides;
    for (const auto& [id, o] : base.overrides) {
        auto copy = o;
        copy.scheduledAt.reset();
        if (!copy.isEmpty())
            overrides.insert(id, copy);
    }
    s.overrides = overrides;
    // `loaded` has already added one, so a composer at revision 5 ends at 7.
    s.revision = base.revision + 1;
    s.textCardDesignBeforeEdits.reset();
    // Turned off before `assign`, whose automatic step would otherwise be free to change the
    // copied targets.
    s.automaticTargets = false;
    s.targetChoices = {};
    s.articleMemory = {};
    assign(std::move(s));
}

ClearedPost ComposerNotifier::clearPost()
{
    const ComposerStatePtr before = m_state;
    const ComposerState& c = *before;
    // Starts from a default state, so whatever is not copied below is cleared. A new field that
    // should survive a clear has to be added here.
    ComposerState s;
    s.editingPostId = c.editingPostId;
    s.selected = c.selected;
    s.automaticTargets = c.automaticTargets;
    s.targetChoices = c.targetChoices;
    s.scheduledAt = c.scheduledAt;
    s.artwork = c.artwork;
    for (const auto& [id, o] : c.overrides) {
        // An override survives for its time or its placement. One with its own text and a time of
        // 9:00 is reduced to the time.
        if (!o.scheduledAt && !hasOwnPlacement(o))
            continue;
        PostOverrides kept = hasOwnPlacement(o) ? placementOnly(o) : PostOverrides {};
        kept.scheduledAt = o.scheduledAt;
        if (!kept.isEmpty())
            s.overrides.insert(id, kept);
    }
    // An empty document keeps the composer in article mode.
    if (c.article)
        s.article = ArticleDocument {};
    s.visibility = settings().defaultVisibility;
    s.revision = c.revision + 1;
    assign(std::move(s));
    // `m_state` is read after `assign`, so it includes the automatic step and is the pointer that
    // `undoChange` compares with.
    return { before, m_state };
}

bool ComposerNotifier::undoChange(const ComposerStatePtr& before, const ComposerStatePtr& after)
{
    // Each assigned edit installs a new pointer, so any edit made in between refuses the undo,
    // even one that led back to equal contents.
    if (!before || !after || m_state != after)
        return false;
    restore(*before);
    return true;
}

void ComposerNotifier::restore(const ComposerState& state)
{
    auto s = state;
    // Counts on from the current state, not the restored one: bringing back revision 5 while at 8
    // gives 9, so the number does not run backwards.
    s.revision = m_state->revision + 1;
    assign(std::move(s));
    // The post may have gone out while this state was set aside, so its id is tested at once
    // instead of at the next change of the posts. While the posts are not loaded the id is kept.
    if (m_sources.posts) {
        if (const auto posts = m_sources.posts())
            forgetPostThatWentOut(*posts);
    }
}

ComposerState ComposerNotifier::prefill(const QString& text)
{
    auto s = m_state->copyWith({ .text = text, .revision = m_state->revision + 1 });
    // Copied, not moved, because `s` is still returned below.
    assign(s);
    return s;
}

// Targets.

void ComposerNotifier::toggleAccount(const QString& accountId)
{
    auto s = *m_state;
    const bool wasSelected = s.selected.contains(accountId);
    if (wasSelected) {
        s.selected.removeAll(accountId);
    } else {
        s.selected.append(accountId);
        s.overrides = withRememberedPlacements(s.overrides, { accountId });
    }
    // Under the automatic rule the choice has to be recorded before `assign`: without it, an
    // unticked account that fits the post would be added straight back.
    if (s.automaticTargets)
        s.targetChoices.insert(accountId, wasSelected ? TargetChoice::unticked : TargetChoice::ticked);
    assign(std::move(s));
}

void ComposerNotifier::selectAccounts(const QStringList& accountIds)
{
    auto s = *m_state;
    s.selected = composerUnique(accountIds);
    QStringList added;
    for (const auto& id : s.selected) {
        if (!m_state->selected.contains(id))
            added.append(id);
    }
    s.overrides = withRememberedPlacements(s.overrides, added);
    // An explicit list ends automatic mode; otherwise the step in `assign` could add accounts the
    // caller left out.
    s.automaticTargets = false;
    s.targetChoices = {};
    assign(std::move(s));
}

// Without `among` the selection is made from nothing and earlier ticks and unticks are forgotten.
// With it, accounts outside the set are frozen as they are: given accounts a to d, a and b
// selected and `among` holding b and c, a is recorded as ticked and d as unticked, then b and c
// are chosen if the post fits them.
void ComposerNotifier::selectAutomatic(const std::optional<QSet<QString>>& among)
{
    const auto& c = *m_state;
    const auto list = accounts();
    const auto settingsNow = settings();
    QStringList chosen;
    TextKeyedMap<TargetChoice> choices;
    if (among) {
        for (const auto& id : c.selected) {
            if (!among->contains(id))
                chosen.append(id);
        }
        for (const auto& a : list) {
            if (!among->contains(a.id))
                choices.insert(a.id, chosen.contains(a.id) ? TargetChoice::ticked : TargetChoice::unticked);
        }
    }
    for (const auto& candidate : automaticTargetCandidates(list, *m_sources.registry, c.artwork.has_value())) {
        if (among && !among->contains(candidate.id))
            continue;
        if (!c.skipReasonFor(candidate, *m_sources.registry, settingsNow) && !chosen.contains(candidate.id)) {
            chosen.append(candidate.id);
            choices.insert(candidate.id, TargetChoice::automatic);
        }
    }
    // Placements are filled in just for accounts that were not selected before.
    QStringList added;
    for (const auto& id : chosen) {
        if (!c.selected.contains(id))
            added.append(id);
    }
    auto s = c;
    s.overrides = withRememberedPlacements(s.overrides, added, list);
    s.selected = chosen;
    s.automaticTargets = true;
    s.targetChoices = choices;
    assign(std::move(s));
}

void ComposerNotifier::setPlacement(const QString& accountId, PostPlacement placement)
{
    const auto* current = m_state->overrides.find(accountId);
    auto o = current ? *current : PostOverrides {};
    o.extra = extraWithPlacement(o.extra, placement);
    assign(m_state->copyWith({ .overrides = withOverride(m_state->overrides, accountId, o) }));

    const auto settingsNow = settings();
    const auto remembered = withRememberedPlacement(settingsNow.defaultPlacements, accountId, placement);
    // Nothing is written when the settings already remember this placement or cannot be changed
    // from here.
    if (remembered == settingsNow.defaultPlacements || !m_sources.updateSettings)
        return;
    // Works the placement into the settings passed in, not into `settingsNow`, so other changes
    // made in the meantime are not overwritten. The captures are copies, so the function does not
    // depend on this call's arguments.
    m_sources.updateSettings([accountId, placement](const AppSettings& now) {
        return now.copyWith(
            { .defaultPlacements = withRememberedPlacement(now.defaultPlacements, accountId, placement) });
    });
}

// `times` is the complete set: an account it does not name loses its time. With a holding text and
// 9:00, b holding just 10:00 and `times` naming c at 11:00, a keeps its text without a time, b
// drops out and c gains an override with its time.
OverridesMap ComposerNotifier::withTargetTimes(const TextKeyedMap<DateTime>& times) const
{
    QStringList ids;
    for (const auto& [id, o] : m_state->overrides)
        ids.append(id);
    for (const auto& [id, t] : times) {
        if (!ids.contains(id))
            ids.append(id);
    }
    OverridesMap out;
    for (const auto& id : ids) {
        const auto* current = m_state->overrides.find(id);
        auto o = current ? *current : PostOverrides {};
        const auto* time = times.find(id);
        o.scheduledAt = time ? std::optional<DateTime>(*time) : std::nullopt;
        if (!o.isEmpty())
            out.insert(id, o);
    }
    return out;
}

void ComposerNotifier::setSchedule(const std::optional<DateTime>& at)
{
    // Setting the post's time leaves the times of single accounts alone; clearing it clears those
    // as well.
    if (at)
        assign(m_state->copyWith({ .scheduledAt = *at }));
    else
        assign(m_state->copyWith({ .overrides = withTargetTimes({}), .clearSchedule = true }));
}

void ComposerNotifier::setTargetSchedules(const std::optional<TextKeyedMap<DateTime>>& times)
{
    const TextKeyedMap<DateTime> given = times.value_or(TextKeyedMap<DateTime> {});
    auto s = m_state->copyWith({ .overrides = withTargetTimes(given) });
    // The post's own time becomes the earliest one given: 10:00 and 9:00 make it 9:00. With none
    // or an empty map the account times go and the post's time stays.
    if (!given.isEmpty()) {
        std::optional<DateTime> earliest;
        for (const auto& [id, t] : given) {
            if (!earliest || t < *earliest)
                earliest = t;
        }
        s.scheduledAt = earliest;
    }
    assign(std::move(s));
}

} // namespace pelmora

#include "moc_composer_notifier.cpp"
