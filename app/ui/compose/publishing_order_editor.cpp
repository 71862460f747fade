/*
 * Sorts the connected accounts into an automatic and a hand-off group, shows each group as
 * numbered rows and saves a new publishing order when a row is moved. Every source change goes
 * through `bind`, which makes a new sequence provider and rebuilds both row models from it. A move
 * does not touch the models: it writes the order to the settings, and the rows follow once the
 * provider reports the changed sequence. The entry at the end is separate and shares no state with
 * the editor; it watches the account store and the composer to tell whether the link shows and
 * which accounts the post has selected.
 */
#include "publishing_order_editor.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/post_writing.h"
#include "state/results/publishing_sequence.h"
#include "state/settings_notifier.h"
#include "ui/compose/target_picker.h"

#include <algorithm>

namespace pelmora {

// Walks the accounts in publishing order, so each group keeps that order within itself. Any tier
// other than hand-off counts as automatic.
PublishingOrderGroups publishingOrderGroups(const PublishingSequence& sequence)
{
    PublishingOrderGroups groups;
    for (const ConnectedAccount& account : sequence.orderedAccounts(sequence.accounts)) {
        if (account.tier == PlatformTier::handoff)
            groups.handoffs.append(account);
        else
            groups.automatic.append(account);
    }
    return groups;
}

// `before` is the number of rows shown ahead of this group. With three automatic accounts the
// hand-off group gets `before` = 3, so its first row has index 0 but number 0 + 3 + 1 = 4. The
// index stays local to the group because the move calls take it that way.
QList<PublishingOrderRow> publishingOrderRows(
    const QList<ConnectedAccount>& group, int before, const AdapterRegistry& registry, const QSet<QString>& inPost)
{
    QList<PublishingOrderRow> rows;
    const int size = static_cast<int>(group.size());
    for (int i = 0; i < size; ++i) {
        const ConnectedAccount& account = group[i];
        PublishingOrderRow row;
        row.accountId = account.id;
        row.platformId = account.platformId;
        const std::optional<PlatformDescriptor> descriptor = registry.descriptor(account.platformId);
        // A platform the registry has no descriptor for still gets a row, under its raw id.
        row.networkName = descriptor ? descriptor->name : account.platformId;
        row.displayName = account.displayName;
        const QString who = account.handle.value_or(account.displayName);
        row.secondLine = account.enabled ? who : who + QStringLiteral(" · switched off");
        row.avatarUrl = account.avatarUrl.value_or(QString());
        // Matches https as well; an account without an avatar has an empty address here and gets
        // no picture.
        row.picture = row.avatarUrl.startsWith(QLatin1String("http"));
        row.enabled = account.enabled;
        row.tierIcon = tierWords(account.tier).icon;
        row.inPost = inPost.contains(account.id);
        row.index = i;
        row.number = before + i + 1;
        row.groupSize = size;
        // The two names go in with one `arg` call, so a name that itself contains something like
        // "%3" is not taken for a placeholder.
        row.accessibleName = QStringLiteral("%1. %2, %3").arg(row.number).arg(row.networkName, who);
        if (row.inPost)
            row.accessibleName += QStringLiteral(", in this post");
        rows.append(row);
    }
    return rows;
}

QString publishingOrderRowKey(const QString& accountId)
{
    return QStringLiteral("publishing-order-") + accountId;
}

bool publishingOrderLinkShown(const QList<ConnectedAccount>& accounts)
{
    return !accounts.isEmpty();
}

PublishingOrderEditorState::PublishingOrderEditorState(QObject* parent)
    : QObject(parent)
    , m_automatic(new PublishingOrderRowModel(this))
    , m_handoffs(new PublishingOrderRowModel(this))
{
    // Binding to nothing still creates a sequence provider, which `rebuild` and `move` dereference
    // without a check.
    bind(nullptr, nullptr, nullptr);
}

// A workspace switch hands in new stores while the editor may be open.
void PublishingOrderEditorState::setAccounts(AccountStore* accounts)
{
    if (m_accounts == accounts)
        return;
    bind(accounts, m_settings, m_writing ? m_writing->registry() : nullptr);
    Q_EMIT sourcesChanged();
}

void PublishingOrderEditorState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    bind(m_accounts, settings, m_writing ? m_writing->registry() : nullptr);
    Q_EMIT sourcesChanged();
}

PostWriting* PublishingOrderEditorState::writing() const
{
    return m_writing;
}

void PublishingOrderEditorState::setWriting(PostWriting* writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    bind(m_accounts, m_settings, writing ? writing->registry() : nullptr);
    Q_EMIT sourcesChanged();
}

PublishingOrderEditorState::PublishingOrderEditorState(AccountStore* accounts, SettingsNotifier* settings,
    std::shared_ptr<const AdapterRegistry> registry, QObject* parent)
    : QObject(parent)
    , m_automatic(new PublishingOrderRowModel(this))
    , m_handoffs(new PublishingOrderRowModel(this))
{
    bind(accounts, settings, std::move(registry));
}

PublishingOrderEditorState::~PublishingOrderEditorState() = default;

// Replaces all sources together. Deleting the old provider also ends its connection to `rebuild`,
// so only the new one triggers it.
void PublishingOrderEditorState::bind(
    AccountStore* accounts, SettingsNotifier* settings, std::shared_ptr<const AdapterRegistry> registry)
{
    delete m_sequence;
    m_accounts = accounts;
    m_settings = settings;
    m_registry = std::move(registry);
    m_sequence = new PublishingSequenceProvider(accounts, settings, this);
    // The saved order is part of the sequence, so "Order they were connected in" follows it too.
    connect(m_sequence, &PublishingSequenceProvider::sequenceChanged, this, &PublishingOrderEditorState::rebuild);
    // The connection reports later changes only, so the first rows are built here.
    rebuild();
}

void PublishingOrderEditorState::setInPost(const QStringList& ids)
{
    // The comparison minds the order of the ids, though the rows only ask whether an id is
    // contained.
    if (ids == m_inPost)
        return;
    m_inPost = ids;
    Q_EMIT inPostChanged();
    rebuild();
}

void PublishingOrderEditorState::rebuild()
{
    const PublishingOrderGroups groups = publishingOrderGroups(*m_sequence->sequence());
    // Without a registry both models are emptied, so `hasAccounts` is false and `move` finds a
    // group size of 0 and does nothing.
    if (!m_registry) {
        m_automatic->setRows({});
        m_handoffs->setRows({});
    } else {
        const QSet<QString> inPost(m_inPost.cbegin(), m_inPost.cend());
        m_automatic->setRows(publishingOrderRows(groups.automatic, 0, *m_registry, inPost));
        m_handoffs->setRows(
            publishingOrderRows(groups.handoffs, static_cast<int>(groups.automatic.size()), *m_registry, inPost));
    }
    Q_EMIT changed();
}

// Counts the rows built, not the accounts in the store.
bool PublishingOrderEditorState::hasAccounts() const
{
    return m_automatic->rowCount() + m_handoffs->rowCount() > 0;
}

bool PublishingOrderEditorState::canReset() const
{
    return m_settings && !m_settings->settings().publishingOrder.isEmpty();
}

int PublishingOrderEditorState::groupSize(bool handoffs) const
{
    return (handoffs ? m_handoffs : m_automatic)->rowCount();
}

// Both indexes count within the one group, so a row cannot be moved into the other. The first
// check also ensures a size of at least 1, which `std::clamp` needs for a valid range. In a group
// of three, moving row 2 to 5 clamps to 2 and saves nothing.
void PublishingOrderEditorState::move(bool handoffs, int oldIndex, int newIndex)
{
    const int size = groupSize(handoffs);
    if (oldIndex < 0 || oldIndex >= size)
        return;
    // Where the row lands once taken out and put back: a drag past either end stops there.
    if (std::clamp(newIndex, 0, size - 1) == oldIndex)
        return;
    // Groups and saved order are read from the same snapshot, which this pointer keeps alive until
    // the new order is worked out.
    const std::shared_ptr<const PublishingSequence> sequence = m_sequence->sequence();
    const PublishingOrderGroups groups = publishingOrderGroups(*sequence);
    // The new index comes before the old one here, the reverse of this method's own parameters;
    // both are ints, so a swap would still compile.
    save(publishingOrderAfterMove(groups.automatic, groups.handoffs, handoffs, newIndex, oldIndex, sequence->order));
}

void PublishingOrderEditorState::moveUp(bool handoffs, int index)
{
    if (index > 0)
        move(handoffs, index, index - 1);
}

void PublishingOrderEditorState::moveDown(bool handoffs, int index)
{
    if (index < groupSize(handoffs) - 1)
        move(handoffs, index, index + 1);
}

void PublishingOrderEditorState::reset()
{
    // An empty list stands for no saved order, and it is written only when there is one to drop.
    if (canReset())
        save({});
}

void PublishingOrderEditorState::save(QStringList order)
{
    if (!m_settings)
        return;
    // The record changes at once and the rows follow it; a failed write is reported by the notifier.
    auto saving = m_settings->update([order = std::move(order)](const AppSettings& current) {
        // Starts from the settings handed in at the time of the update, so the other settings keep
        // their current values.
        AppSettings next = current;
        next.publishingOrder = order;
        return next;
    });
    // Nothing here waits for the result.
    Q_UNUSED(saving);
}

PublishingOrderEntry::PublishingOrderEntry(QObject* parent)
    : QObject(parent)
{ }

void PublishingOrderEntry::setAccounts(AccountStore* accounts)
{
    if (m_accounts == accounts)
        return;
    bind(accounts, m_composer);
    Q_EMIT sourcesChanged();
}

void PublishingOrderEntry::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    bind(m_accounts, composer);
    Q_EMIT sourcesChanged();
}

PublishingOrderEntry::PublishingOrderEntry(AccountStore* accounts, ComposerNotifier* composer, QObject* parent)
    : QObject(parent)
{
    bind(accounts, composer);
}

// The old watches go first, or a replaced store would keep triggering `changed`. The new pointers
// are set before the signal, so whoever reads the properties in response gets the new sources.
// Either source may be null and is then not watched.
void PublishingOrderEntry::bind(AccountStore* accounts, ComposerNotifier* composer)
{
    for (const auto& watch : m_watches)
        disconnect(watch);
    m_watches.clear();
    m_accounts = accounts;
    m_composer = composer;
    if (accounts)
        m_watches.append(connect(accounts, &AccountStore::accountsChanged, this, &PublishingOrderEntry::changed));
    if (composer)
        m_watches.append(connect(composer, &ComposerNotifier::stateChanged, this, &PublishingOrderEntry::changed));
    Q_EMIT changed();
}

bool PublishingOrderEntry::linkShown() const
{
    // Without a store the link stays hidden; with one, a single account is enough to show it.
    return m_accounts && publishingOrderLinkShown(m_accounts->accounts());
}

QStringList PublishingOrderEntry::inPost() const
{
    return m_composer ? m_composer->state().selected : QStringList();
}

QString PublishingOrderRow::rowKey() const
{
    return publishingOrderRowKey(accountId);
}

AccountStore* PublishingOrderEditorState::accounts() const
{
    return m_accounts;
}

SettingsNotifier* PublishingOrderEditorState::settings() const
{
    return m_settings;
}

AccountStore* PublishingOrderEntry::accounts() const
{
    return m_accounts;
}

ComposerNotifier* PublishingOrderEntry::composer() const
{
    return m_composer;
}

} // namespace pelmora

#include "moc_publishing_order_editor.cpp"
