/*
 * Works out what the platform picker shows: filter chips, groups of platform cards and the text
 * for an empty result. Data runs one way: the catalogue gives a registry and the accounts, the
 * accounts become counts per platform id, and the descriptors are sorted into groups, cut down by
 * filter and search, and turned into cards that the models hold. The free functions keep no state
 * between calls; PlatformPickerState keeps the search, the chosen filter and the results. Its
 * setters run refresh(), which rebuilds the whole set and then signals the change.
 */
#include "platform_picker.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "util/enum_names.h"

#include <QSet>

#include <algorithm>

namespace pelmora {

namespace {

struct FixedGroup {
    QString name;
    QStringList ids;
    /// The art row takes every art network instead of a list.
    bool art = false;
};

// Groups keep this order, and so do the ids within one. platformGroups() passes over an id the
// registry does not know and puts a platform that no group takes under Other, so a new adapter
// shows up without an entry here.
const QList<FixedGroup>& fixedGroups()
{
    static const QList<FixedGroup> groups = {
        { QStringLiteral("Open networks"),
            { QStringLiteral("mastodon"), QStringLiteral("bluesky"), QStringLiteral("misskey"), QStringLiteral("nostr"),
                QStringLiteral("lemmy"), QStringLiteral("matrix") } },
        { QStringLiteral("Big platforms"),
            { QStringLiteral("x"), QStringLiteral("threads"), QStringLiteral("facebook"), QStringLiteral("linkedin"),
                QStringLiteral("reddit"), QStringLiteral("tumblr"), QStringLiteral("parler") } },
        { QStringLiteral("Photo & video"),
            { QStringLiteral("instagram"), QStringLiteral("tiktok"), QStringLiteral("youtube_posts"),
                QStringLiteral("pinterest"), QStringLiteral("snapchat") } },
        { QStringLiteral("Video sites"),
            { QStringLiteral("youtube"), QStringLiteral("rumble"), QStringLiteral("odysee"),
                QStringLiteral("bitchute") } },
        { QStringLiteral("Art and portfolios"), {}, true },
        { QStringLiteral("Messaging"),
            { QStringLiteral("telegram"), QStringLiteral("discord"), QStringLiteral("whatsapp") } },
        { QStringLiteral("Blogs & newsletters"),
            { QStringLiteral("wordpress"), QStringLiteral("ghost"), QStringLiteral("emdash"),
                QStringLiteral("writefreely"), QStringLiteral("micropub"), QStringLiteral("devto"),
                QStringLiteral("hashnode"), QStringLiteral("substack"), QStringLiteral("locals") } },
        { QStringLiteral("Business"), { QStringLiteral("google_business") } },
    };
    return groups;
}

// Sets the order of the chips and is the table chooseFilter() indexes. A chip carries its filter's
// enum value, while chooseFilter() reads its number as a position here, so this order has to match
// the enum's.
const QList<PlatformFilter> allFilters = { PlatformFilter::notAdded, PlatformFilter::added, PlatformFilter::personal,
    PlatformFilter::noKeys, PlatformFilter::automatic, PlatformFilter::art, PlatformFilter::all };

} // namespace

// A platform without accounts gets no entry, so readers use value(), which gives 0 for it. Two
// accounts on mastodon and one on x give mastodon 2 and x 1.
AccountCounts accountCountsOf(const QList<ConnectedAccount>& accounts)
{
    AccountCounts counts;
    for (const ConnectedAccount& account : accounts)
        ++counts[account.platformId];
    return counts;
}

// platformPickerEmpty() quotes some of these labels in its advice, so a renamed chip needs its new
// name there too.
QString PlatformFilterText::label(PlatformFilter filter)
{
    switch (filter) {
    case PlatformFilter::notAdded:
        return QStringLiteral("Not added yet");
    case PlatformFilter::added:
        return QStringLiteral("Added");
    case PlatformFilter::personal:
        return QStringLiteral("Personal accounts");
    case PlatformFilter::noKeys:
        return QStringLiteral("No developer keys");
    case PlatformFilter::automatic:
        return QStringLiteral("Posts automatically");
    case PlatformFilter::art:
        return QStringLiteral("Art and portfolios");
    case PlatformFilter::all:
        return QStringLiteral("All");
    }
    return {};
}

QString PlatformFilterText::description(PlatformFilter filter)
{
    switch (filter) {
    case PlatformFilter::notAdded:
        return QStringLiteral("Platforms you have not added yet.");
    case PlatformFilter::added:
        return QStringLiteral("Platforms you already post to. Pick one to add another account there.");
    case PlatformFilter::personal:
        return QStringLiteral("Posts automatically with a personal account; no business or creator account needed.");
    case PlatformFilter::noKeys:
        return QStringLiteral("Posts automatically without a developer app or API keys.");
    case PlatformFilter::automatic:
        return QStringLiteral("Posts automatically, through an open API or with your own API keys.");
    case PlatformFilter::art:
        return QStringLiteral("Portfolio and gallery sites. They only receive artwork posts.");
    case PlatformFilter::all:
        return QStringLiteral("Every platform PELMORA supports.");
    }
    return {};
}

bool PlatformFilterText::matches(
    PlatformFilter filter, const PlatformDescriptor& descriptor, const AccountCounts& counts)
{
    const int count = counts.value(descriptor.id);
    switch (filter) {
    case PlatformFilter::notAdded:
        return count == 0;
    case PlatformFilter::added:
        return count > 0;
    case PlatformFilter::personal: {
        bool automaticTier = false;
        // Handoff is left out, so a platform that offers nothing else fails even with
        // personalAccounts set. A webSession tier is enough here, whereas the automatic case below
        // accepts openApi and byokApi.
        for (const PlatformTier tier : { PlatformTier::openApi, PlatformTier::byokApi, PlatformTier::webSession })
            automaticTier = automaticTier || descriptor.supportsTier(tier);
        return descriptor.personalAccounts && automaticTier;
    }
    case PlatformFilter::noKeys:
        return descriptor.supportsTier(PlatformTier::openApi);
    case PlatformFilter::automatic:
        return descriptor.supportsTier(PlatformTier::openApi) || descriptor.supportsTier(PlatformTier::byokApi);
    case PlatformFilter::art:
        return descriptor.isArtPlatform();
    case PlatformFilter::all:
        return true;
    }
    return false;
}

PlatformFilter defaultPlatformFilter(const QList<ConnectedAccount>& accounts)
{
    return accounts.isEmpty() ? PlatformFilter::all : PlatformFilter::notAdded;
}

QList<PlatformFilter> offeredPlatformFilters(const AdapterRegistry& registry)
{
    const QList<PlatformDescriptor> descriptors = registry.descriptors();
    QList<PlatformFilter> offered;
    for (const PlatformFilter filter : allFilters) {
        // These three are offered whatever the registry holds; with the empty counts used below,
        // added would match nothing and its chip would be missing. The others look at the
        // descriptor alone, so empty counts do for them: one registered art platform is enough to
        // offer art.
        const bool byAccounts
            = filter == PlatformFilter::notAdded || filter == PlatformFilter::added || filter == PlatformFilter::all;
        const bool lists = std::any_of(descriptors.begin(), descriptors.end(),
            [filter](const PlatformDescriptor& d) { return PlatformFilterText::matches(filter, d, {}); });
        if (byAccounts || lists)
            offered.append(filter);
    }
    return offered;
}

// A blank search matches everything. The id is compared as it stands, so this relies on ids in
// lower case: " Tube_P " becomes "tube_p" and finds youtube_posts by its id.
bool matchesPlatformSearch(const PlatformDescriptor& descriptor, const QString& search)
{
    const QString text = search.trimmed().toLower();
    if (text.isEmpty())
        return true;
    return descriptor.name.toLower().contains(text) || descriptor.id.contains(text);
}

// Groups that come out empty are kept; visiblePlatformGroups() drops them. held gathers what the
// groups have taken, so Other gets the rest. It does not keep a platform out of a second group.
QList<PlatformGroup> platformGroups(const AdapterRegistry& registry)
{
    const QList<PlatformDescriptor> descriptors = registry.descriptors();
    QList<PlatformGroup> groups;
    QSet<QString> held;
    for (const FixedGroup& fixed : fixedGroups()) {
        PlatformGroup group { fixed.name, {} };
        if (fixed.art) {
            for (const PlatformDescriptor& descriptor : descriptors) {
                if (descriptor.isArtPlatform())
                    group.networks.append(descriptor);
            }
        } else {
            for (const QString& id : fixed.ids) {
                if (auto descriptor = registry.descriptor(id))
                    group.networks.append(*descriptor);
            }
        }
        for (const PlatformDescriptor& descriptor : std::as_const(group.networks))
            held.insert(descriptor.id);
        groups.append(group);
    }
    PlatformGroup other { QStringLiteral("Other"), {} };
    for (const PlatformDescriptor& descriptor : descriptors) {
        if (!held.contains(descriptor.id))
            other.networks.append(descriptor);
    }
    groups.append(other);
    return groups;
}

// Search and filter must both pass. A group with nothing left is dropped, so no heading stands
// without cards.
QList<PlatformGroup> visiblePlatformGroups(
    const AdapterRegistry& registry, const QString& search, PlatformFilter filter, const AccountCounts& counts)
{
    QList<PlatformGroup> kept;
    for (const PlatformGroup& group : platformGroups(registry)) {
        PlatformGroup shown { group.name, {} };
        for (const PlatformDescriptor& descriptor : group.networks) {
            if (matchesPlatformSearch(descriptor, search) && PlatformFilterText::matches(filter, descriptor, counts))
                shown.networks.append(descriptor);
        }
        if (!shown.networks.isEmpty())
            kept.append(shown);
    }
    return kept;
}

// With notAdded, a blank search means the filter alone left nothing; with text typed, the search
// may be the cause, so the last answer is given. With added and no accounts, no search could find
// anything, so it is not looked at. The wording holds only when no group is left, though refresh()
// asks for it every time.
PlatformPickerEmpty platformPickerEmpty(PlatformFilter filter, const QString& search, bool anyAccount)
{
    if (filter == PlatformFilter::notAdded && search.trimmed().isEmpty())
        return { QStringLiteral("Every platform is added"),
            QStringLiteral("Pick Added to add another account on one of them."), QStringLiteral("done_all") };
    if (filter == PlatformFilter::added && !anyAccount)
        return { QStringLiteral("No platforms added yet"), QStringLiteral("Pick one under Not added yet or All."),
            QStringLiteral("add_link") };
    return { QStringLiteral("No platform matches"), QStringLiteral("Try another name or clear the filters."),
        QStringLiteral("search_off") };
}

QString accountCountWords(int count)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("1 account");
    return QString::number(count) + QStringLiteral(" accounts");
}

PlatformCardView platformCardView(const PlatformDescriptor& descriptor, const AccountCounts& counts)
{
    PlatformCardView card;
    card.id = descriptor.id;
    card.name = descriptor.name;
    card.accountCount = counts.value(descriptor.id);
    card.accountWords = accountCountWords(card.accountCount);
    for (const PlatformTier tier :
        { PlatformTier::openApi, PlatformTier::byokApi, PlatformTier::handoff, PlatformTier::webSession }) {
        if (descriptor.supportsTier(tier))
            card.tiers.append(enumName(tier));
    }
    card.accountHelp = descriptor.accountHelp;
    card.homepage = descriptor.homepage;
    return card;
}

// Card models are kept by group name and reused, so a group that is filtered out and comes back
// has the same model object with new rows. Names must differ, or two groups would share one model
// and the later would overwrite the earlier.
void PlatformGroupModel::take(const QList<PlatformGroup>& groups, const AccountCounts& counts)
{
    QList<PlatformGroupRow> rows;
    for (const PlatformGroup& group : groups) {
        PlatformCardModel*& cards = m_cards[group.name];
        if (!cards)
            cards = new PlatformCardModel(this);
        QList<PlatformCardView> views;
        for (const PlatformDescriptor& descriptor : group.networks)
            views.append(platformCardView(descriptor, counts));
        cards->take(views);
        rows.append({ group.name, cards });
    }
    setRows(rows);
}

// refresh() reads through m_catalogue at once, and this constructor does not set it in its list,
// so the member needs an initialiser of its own.
PlatformPickerState::PlatformPickerState(QObject* parent)
    : QObject(parent)
    , m_chips(new FilterChipModel(this))
    , m_groups(new PlatformGroupModel(this))
{
    refresh();
}

// The old store is disconnected first, or its changes would go on triggering refresh(). The new
// one is in place before refresh() runs, and accountsChanged() follows when the results are
// rebuilt.
void PlatformPickerState::setAccounts(AccountStore* accounts)
{
    if (accounts == m_accountStore)
        return;
    if (m_accountStore)
        disconnect(m_accountStore, nullptr, this, nullptr);
    m_accountStore = accounts;
    m_workspace.accountStore = accounts;
    if (accounts)
        connect(accounts, &AccountStore::accountsChanged, this, &PlatformPickerState::refresh);
    refresh();
    Q_EMIT accountsChanged();
}

void PlatformPickerState::setOperations(AccountOperations* operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    m_workspace.operations = operations;
    refresh();
    Q_EMIT operationsChanged();
}

// Only the address of the catalogue is kept, so the catalogue must outlive this object.
PlatformPickerState::PlatformPickerState(const PlatformCatalogue& catalogue, QObject* parent)
    : QObject(parent)
    , m_catalogue(&catalogue)
    , m_chips(new FilterChipModel(this))
    , m_groups(new PlatformGroupModel(this))
{
    refresh();
}

void PlatformPickerState::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    refresh();
}

// m_chosen stays set while its filter is not on offer, so the choice returns once the registry
// offers it again. Without a usable choice the answer follows m_accounts: adding the first account
// moves it from all to notAdded.
PlatformFilter PlatformPickerState::filter() const
{
    if (m_chosen && m_offered.contains(*m_chosen))
        return *m_chosen;
    return defaultPlatformFilter(m_accounts);
}

QString PlatformPickerState::searchHint() const
{
    return QStringLiteral("Search ") + QString::number(m_registered) + QStringLiteral(" platforms");
}

QAbstractItemModel* PlatformPickerState::chips() const
{
    return m_chips;
}

QAbstractItemModel* PlatformPickerState::groups() const
{
    return m_groups;
}

// The range is tested before the number is used as an index. A number outside it, or a filter not
// on offer, changes nothing and sends no signal.
void PlatformPickerState::chooseFilter(int filter)
{
    if (filter < 0 || filter >= allFilters.size() || !m_offered.contains(allFilters[filter]))
        return;
    m_chosen = allFilters[filter];
    refresh();
}

// Order matters: filter() reads m_offered and m_accounts, so both are filled before it is asked,
// and the chips, the groups and the empty text share its one answer. changed() goes out last, when
// all of them agree.
void PlatformPickerState::refresh()
{
    auto registry = m_catalogue->registry();
    if (!registry)
        registry = std::make_shared<AdapterRegistry>();
    m_accounts = m_catalogue->accounts();
    m_registered = static_cast<int>(registry->descriptors().size());
    m_offered = offeredPlatformFilters(*registry);
    const AccountCounts counts = accountCountsOf(m_accounts);
    const PlatformFilter inForce = filter();
    QList<FilterChipView> chips;
    for (const PlatformFilter f : std::as_const(m_offered))
        chips.append({ static_cast<int>(f), PlatformFilterText::label(f), f == inForce });
    m_chips->take(chips);
    m_groups->take(visiblePlatformGroups(*registry, m_search, inForce, counts), counts);
    m_empty = platformPickerEmpty(inForce, m_search, !m_accounts.isEmpty());
    Q_EMIT changed();
}

} // namespace pelmora

#include "moc_platform_picker.cpp"
