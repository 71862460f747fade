/*
 * Turns the connected accounts and the composer's state into what the wide and the compact picker
 * show, and turns taps back into changes of the composer's selection. Free functions derive the
 * views from plain values. The QObject at the end gathers its live sources into a snapshot,
 * rebuilds both forms from it in refresh(), and sends user actions to the composer instead of
 * editing its own copies. The composer's change signal leads back to refresh(), so the composer
 * stays the owner of the selection and the artwork details. Nothing is listed until both a
 * composer and an adapter registry are present.
 */
#include "target_picker.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/built_features.h"
#include "state/composer/artwork_targets.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews.h"
#include "state/composer/post_writing.h"
#include "state/settings_notifier.h"
#include "widgets/badges.h"

#include <QHash>
#include <QPointer>

namespace pelmora {

TargetTap targetTapOf(const ConnectedAccount& account, bool artworkMode, bool artAccount)
{
    // The switched-off test comes first, so a disabled art site outside artwork mode yields none
    // and cannot turn the mode on. Inside artwork mode an art account toggles like an ordinary
    // one.
    if (!account.enabled)
        return TargetTap::none;
    if (!artworkMode && artAccount)
        return TargetTap::turnOnArtwork;
    return TargetTap::toggle;
}

TierWords tierWords(PlatformTier tier)
{
    // The word, tone and icon are the tier badge's; the sentence explains it in the chip's tooltip.
    const StatusStyle badge = tierBadgeStyle(tier);
    QString sentence;
    switch (tier) {
    case PlatformTier::openApi:
        sentence = QStringLiteral("Posts automatically through the platform's open API. Nothing to pay, no review.");
        break;
    case PlatformTier::byokApi:
        sentence = QStringLiteral("Posts automatically through the official API using a developer app you create. "
                                  "Subject to the platform's quota.");
        break;
    case PlatformTier::handoff:
        sentence = QStringLiteral("PELMORA prepares the post and gives you buttons to copy the text and open the "
                                  "app or website. You click Post. Works with any account.");
        break;
    case PlatformTier::webSession:
        sentence = QStringLiteral("Experimental: drives the website you are signed into. May break or break terms of "
                                  "service.");
        break;
    }
    return { badge.label, sentence, enumName(badge.tone), badge.icon };
}

// Works in two passes, because a label depends on how many listed accounts share its network, and
// that is known only after the whole list has been filtered. Two listed accounts on a network
// called Net, with handles a and b, get the labels "Net · a" and "Net · b"; if just one of them is
// listed, its label is "Net". Chips keep the order of `accounts`.
TargetPickerView targetPickerView(const QList<ConnectedAccount>& accounts, const ComposerState& state,
    const AdapterRegistry& registry, const TextKeyedMap<QString>& skipReasons)
{
    TargetPickerView view;
    view.artworkMode = state.artwork.has_value();
    QList<const ConnectedAccount*> listed;
    QHash<QString, int> perNetwork;
    for (const ConnectedAccount& a : accounts) {
        const bool art = isArtAccount(registry, a);
        // Disabled accounts count too, so a switched-off art site still makes the artwork switch
        // appear.
        view.hasArtAccount = view.hasArtAccount || art;
        if (view.artworkMode && !art)
            continue;
        // These pointers refer into the caller's list, so they hold only for this call; the chips
        // copy what they need.
        listed.append(&a);
        ++perNetwork[a.platformId];
    }
    for (const ConnectedAccount* a : listed) {
        const bool art = isArtAccount(registry, *a);
        TargetChipView chip;
        chip.accountId = a->id;
        chip.platformId = a->platformId;
        const std::optional<PlatformDescriptor> d = registry.descriptor(a->platformId);
        chip.networkLabel = d ? d->name : a->platformId;
        chip.displayName = a->displayName;
        chip.avatarUrl = a->avatarUrl.value_or(QString());
        chip.who = a->handle.value_or(a->displayName);
        chip.addHandle = perNetwork.value(a->platformId) >= 2;
        chip.selected = state.selected.contains(a->id);
        // Uses the same rule as tap(), so a chip looks enabled when a tap would do something. An
        // art site outside artwork mode is therefore enabled although `pickable` leaves it out.
        chip.enabled = targetTapOf(*a, view.artworkMode, art) != TargetTap::none;
        chip.artSite = art && !view.artworkMode;
        if (const QString* reason = skipReasons.find(a->id))
            chip.skipReason = *reason;
        chip.tier = tierWords(a->tier);
        chip.label = chip.networkLabel;
        if (chip.addHandle)
            chip.label += QStringLiteral(" · ") + chip.who;
        if (!chip.skipReason.isEmpty())
            chip.label += QStringLiteral(" · ") + chip.skipReason;
        if (chip.enabled) {
            QStringList lines { chip.networkLabel + QStringLiteral(" · ") + chip.who,
                chip.tier.word + QStringLiteral(": ") + chip.tier.sentence };
            if (chip.artSite)
                lines.append(QStringLiteral("Art site: choosing it turns on Artwork"));
            if (!chip.skipReason.isEmpty())
                lines.append(QStringLiteral("Left out by Automatic only: ") + chip.skipReason);
            chip.tooltip = lines.join(QLatin1Char('\n'));
        } else {
            chip.tooltip = chip.networkLabel + QStringLiteral(" is disabled in Accounts");
        }
        chip.accessibleName = chip.networkLabel + QLatin1Char(' ') + chip.displayName
            + (chip.skipReason.isEmpty() ? QString() : QStringLiteral(", ") + chip.skipReason);
        ++view.listedCount;
        if (chip.selected)
            ++view.selectedCount;
        // selectAll() hands this list straight to the composer without passing through
        // setArtworkMode(). An art site let in here outside artwork mode would be selected while
        // the post has no artwork details.
        if (a->enabled && (view.artworkMode || !art))
            view.pickable.append(a->id);
        view.chips.append(chip);
    }
    return view;
}

// Filters like targetPickerView(), reorders, and then asks for handles and identities one network
// at a time, because those helpers are given a network's listed accounts together. The results are
// joined back to the entries by account id; an id without a text leaves that field at its default.
AccountEntries compactPickerEntries(const QList<ConnectedAccount>& accounts, const ComposerState& state,
    const AdapterRegistry& registry, const TextKeyedMap<QString>& skipReasons,
    const std::function<void(const QString& accountId)>& tap)
{
    const bool artworkMode = state.artwork.has_value();
    QList<ConnectedAccount> listed;
    for (const ConnectedAccount& a : accounts) {
        if (!artworkMode || isArtAccount(registry, a))
            listed.append(a);
    }
    // Art sites sink to the end while they cannot be picked directly.
    const QList<ConnectedAccount> ordered = orderedForAccountGrid(
        listed, [&](const ConnectedAccount& a) { return !artworkMode && isArtAccount(registry, a); });

    // QHash has no fixed iteration order, so this list keeps the networks in the order in which
    // the grid first meets them.
    QStringList networks;
    QHash<QString, QList<ConnectedAccount>> byNetwork;
    for (const ConnectedAccount& a : ordered) {
        if (!byNetwork.contains(a.platformId))
            networks.append(a.platformId);
        byNetwork[a.platformId].append(a);
    }
    QMap<QString, QString> handles;
    QMap<QString, QString> identities;
    for (const QString& network : networks) {
        handles.insert(accountGridHandles(byNetwork.value(network)));
        identities.insert(accountGridIdentities(byNetwork.value(network)));
    }

    AccountEntries entries;
    entries.reserve(ordered.size());
    for (const ConnectedAccount& a : ordered) {
        const bool art = isArtAccount(registry, a);
        const std::optional<PlatformDescriptor> d = registry.descriptor(a.platformId);
        AccountEntry entry;
        entry.account = a;
        entry.networkName = d ? d->name : a.platformId;
        // The short name wins if it is not empty, then the full name, then the id. The check that
        // follows covers a descriptor whose full name is empty as well.
        entry.label = d ? (d->shortName && !d->shortName->isEmpty() ? *d->shortName : d->name) : a.platformId;
        if (entry.label.isEmpty())
            entry.label = a.platformId;
        if (handles.contains(a.id))
            entry.handle = handles.value(a.id);
        if (identities.contains(a.id))
            entry.identity = identities.value(a.id);
        entry.selected = state.selected.contains(a.id);
        // Stays unset for a disabled account, or when no callback was given. The lambda holds its
        // own copies of the callback and the id, since the entry outlives this function's
        // references.
        if (tap && targetTapOf(a, artworkMode, art) != TargetTap::none)
            entry.onTap = [tap, id = a.id] { tap(id); };
        entry.turnsOnArtwork = art && !artworkMode;
        if (const QString* reason = skipReasons.find(a.id))
            entry.skipReason = *reason;
        entries.append(entry);
    }
    return entries;
}

// Turning the mode off clears the details and returns to the default targets of an ordinary post.
// Turning it on without an id takes the default artwork targets. With an id, the account joins the
// art accounts already selected if the mode was on, and stands alone if it was off: with art
// accounts A and B selected, tapping C gives A, B, C in the first case and C in the second.
void setArtworkMode(ComposerNotifier& composer, const QList<ConnectedAccount>& accounts,
    const AdapterRegistry& registry, const AppSettings& settings, bool on, const std::optional<QString>& accountId)
{
    const bool wasOn = composer.state().artwork.has_value();
    if (!on) {
        composer.setArtwork(std::nullopt);
        composer.selectAccounts(defaultPostTargets(accounts, registry, settings, false));
        return;
    }
    QStringList selection;
    if (!accountId) {
        selection = defaultPostTargets(accounts, registry, settings, true);
    } else {
        if (wasOn) {
            for (const ConnectedAccount& a : accounts) {
                // The given id is skipped here so that it appears once, at the end of the
                // selection.
                if (isArtAccount(registry, a) && composer.state().selected.contains(a.id) && a.id != *accountId)
                    selection.append(a.id);
            }
        }
        selection.append(*accountId);
    }
    // New details are made only on the way into artwork mode. Replacing them while the mode is
    // already on would lose the rating and the AI flags set so far.
    if (!wasOn)
        composer.setArtwork(newArtworkDetails(settings));
    composer.selectAccounts(selection);
}

namespace {

// The picker's inputs as they stand at one moment. The shared pointer keeps the registry alive
// while a caller works with it; the composer is a plain pointer and must not be kept beyond that
// call.
struct Sources {
    ComposerNotifier* composer = nullptr;
    QList<ConnectedAccount> accounts;
    std::shared_ptr<AdapterRegistry> registry;
    AppSettings settings;
    bool loaded = false;
};

// Accepts null for each argument. Without a store there are no accounts and `loaded` is false,
// without `writing` there is no registry, and without settings the default ones stand.
Sources currentSources(
    ComposerNotifier* composer, const AccountStore* store, const SettingsNotifier* settings, const PostWriting* writing)
{
    Sources s;
    s.composer = composer;
    if (store) {
        s.accounts = store->accounts();
        s.loaded = store->loaded();
    }
    s.registry = writing ? writing->registry() : nullptr;
    if (settings)
        s.settings = actedOnSettings(settings->settings(), BuiltFeatures::featuresOnly());
    return s;
}

} // namespace

TargetPickerState::TargetPickerState(QObject* parent)
    : QObject(parent)
    , m_chips(new TargetChipModel(this))
{ }

ComposerNotifier* TargetPickerState::composer() const
{
    return m_composer;
}

// An unchanged pointer returns early, so setting the same object again neither rewires the signals
// nor rebuilds the chips. The other three setters keep to the same pattern.
void TargetPickerState::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    m_composer = composer;
    follow();
}

AccountStore* TargetPickerState::accounts() const
{
    return m_accounts;
}

void TargetPickerState::setAccounts(AccountStore* accounts)
{
    if (m_accounts == accounts)
        return;
    m_accounts = accounts;
    follow();
}

SettingsNotifier* TargetPickerState::settings() const
{
    return m_settings;
}

void TargetPickerState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    follow();
}

PostWriting* TargetPickerState::writing() const
{
    return m_writing;
}

void TargetPickerState::setWriting(PostWriting* writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    follow();
}

// Old connections go before new ones are made. A replaced composer or store then no longer
// triggers refresh(), and one that stayed is not connected twice.
void TargetPickerState::follow()
{
    for (const auto& watch : m_watches)
        disconnect(watch);
    m_watches.clear();
    if (m_composer)
        m_watches.append(connect(m_composer, &ComposerNotifier::stateChanged, this, &TargetPickerState::refresh));
    if (m_accounts) {
        m_watches.append(connect(m_accounts, &AccountStore::accountsChanged, this, &TargetPickerState::refresh));
        m_watches.append(connect(m_accounts, &AccountStore::loadedChanged, this, &TargetPickerState::refresh));
    }
    Q_EMIT sourcesChanged();
    refresh();
}

// Builds the chips, the entries and the selected ids from one snapshot, so that the two forms
// agree. If the composer or the registry is missing, all three are emptied and changed() still
// goes out, which clears what QML showed before. The chip model gets its rows before changed(), so
// a handler of that signal finds rows and counts in step.
void TargetPickerState::refresh()
{
    const Sources s = currentSources(m_composer, m_accounts, m_settings, m_writing);
    if (!s.composer || !s.registry) {
        m_view = {};
        m_entries.clear();
        m_selected.clear();
    } else {
        const TextKeyedMap<QString> reasons
            = automaticSkipReasons(s.composer->state(), s.accounts, *s.registry, s.settings);
        m_view = targetPickerView(s.accounts, s.composer->state(), *s.registry, reasons);
        // A tap is looked up again when it happens, so that it acts on the state of that moment.
        QPointer<TargetPickerState> self(this);
        m_entries
            = compactPickerEntries(s.accounts, s.composer->state(), *s.registry, reasons, [self](const QString& id) {
                  // A copied entry can outlive this object; the QPointer is then null and the tap
                  // does nothing.
                  if (self)
                      self->tap(id);
              });
        m_selected = s.composer->state().selected;
    }
    m_chips->setRows(m_view.chips);
    Q_EMIT changed();
}

QString TargetPickerState::countText() const
{
    return QStringLiteral("%1 of %2").arg(m_view.selectedCount).arg(m_view.listedCount);
}

// Waits for `loaded`, so accounts still being read are not reported as missing. In artwork mode
// the answer is false, because an empty list may then just mean that no art account is connected.
bool TargetPickerState::noAccounts() const
{
    return m_view.chips.isEmpty() && !m_view.artworkMode
        && currentSources(m_composer, m_accounts, m_settings, m_writing).loaded
        && currentSources(m_composer, m_accounts, m_settings, m_writing).accounts.isEmpty();
}

bool TargetPickerState::loading() const
{
    return !currentSources(m_composer, m_accounts, m_settings, m_writing).loaded;
}

// Decides from fresh sources rather than from the drawn chip. An id that is no longer among the
// accounts is ignored, and an account disabled in the meantime takes no tap.
void TargetPickerState::tap(const QString& accountId)
{
    const Sources s = currentSources(m_composer, m_accounts, m_settings, m_writing);
    if (!s.composer || !s.registry)
        return;
    const std::optional<ConnectedAccount> account = accountById(s.accounts, accountId);
    if (!account)
        return;
    switch (targetTapOf(*account, s.composer->state().artwork.has_value(), isArtAccount(*s.registry, *account))) {
    case TargetTap::none:
        return;
    case TargetTap::toggle:
        s.composer->toggleAccount(accountId);
        return;
    case TargetTap::turnOnArtwork:
        setArtworkMode(*s.composer, s.accounts, *s.registry, s.settings, true, accountId);
        return;
    }
}

// Uses the list worked out by the last refresh(); if that list is empty, the selection becomes
// empty.
void TargetPickerState::selectAll()
{
    if (ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer)
        composer->selectAccounts(m_view.pickable);
}

void TargetPickerState::selectAutomaticOnly()
{
    if (ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer)
        composer->selectAutomatic();
}

void TargetPickerState::selectNone()
{
    if (ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer)
        composer->selectAccounts({});
}

void TargetPickerState::selectAccounts(const QStringList& accountIds)
{
    if (ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer)
        composer->selectAccounts(accountIds);
}

void TargetPickerState::selectAutomatic(const std::optional<QSet<QString>>& among)
{
    if (ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer)
        composer->selectAutomatic(among);
}

void TargetPickerState::setArtwork(bool on)
{
    const Sources s = currentSources(m_composer, m_accounts, m_settings, m_writing);
    if (s.composer && s.registry)
        setArtworkMode(*s.composer, s.accounts, *s.registry, s.settings, on);
}

// Empty while the post has no artwork details; the two flags below read as false in that case.
QString TargetPickerState::maturity() const
{
    ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer;
    return composer && composer->state().artwork ? enumName(composer->state().artwork->maturity) : QString();
}

bool TargetPickerState::aiGenerated() const
{
    ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer;
    return composer && composer->state().artwork && composer->state().artwork->aiGenerated;
}

bool TargetPickerState::disallowAiTraining() const
{
    ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer;
    return composer && composer->state().artwork && composer->state().artwork->disallowAiTraining;
}

// Copies the present details with the given fields replaced and hands the copy to the composer.
// Without details it does nothing, so changing a rating or a flag cannot switch artwork mode on.
void TargetPickerState::changeArtwork(const ArtworkDetailsChanges& changes)
{
    ComposerNotifier* composer = currentSources(m_composer, m_accounts, m_settings, m_writing).composer;
    if (!composer || !composer->state().artwork)
        return;
    composer->setArtwork(composer->state().artwork->copyWith(changes));
}

void TargetPickerState::setMaturity(const QString& name)
{
    if (const std::optional<ArtworkMaturity> maturity = enumFromName<ArtworkMaturity>(name))
        changeArtwork({ .maturity = *maturity });
}

void TargetPickerState::setAiGenerated(bool on)
{
    changeArtwork({ .aiGenerated = on });
}

void TargetPickerState::setDisallowAiTraining(bool on)
{
    changeArtwork({ .disallowAiTraining = on });
}

} // namespace pelmora

#include "moc_target_picker.cpp"
