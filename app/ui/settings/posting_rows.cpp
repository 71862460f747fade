/*
 * Turns the publishing order and two per-network choices into text, flags and chip lists for the
 * Posting section, and writes chip changes back to the settings. The free functions hold the text
 * and list rules, and the controller feeds them from three stores set from outside. A new account
 * store or settings store runs follow(), which rebuilds the sequence provider and its connections,
 * while the operations only supply the adapter registry. Reads are computed from the stores on
 * each call, and changed tells readers to fetch again. Chip writes check the offered networks
 * first, then hand the settings store a function that derives the new list.
 */
#include "posting_rows.h"

#include "adapters/adapter_registry.h"
#include "model/connected_account.h"
#include "settings/app_settings.h"
#include "state/account_store.h"
#include "state/results/publishing_sequence.h"
#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"

#include <QVariantMap>

namespace pelmora {

const QString publishingOrderExplanation = QStringLiteral(
    "PELMORA posts to your accounts one after another, in this order. Accounts that post automatically go first, "
    "then hand-offs, which wait for you. New accounts go to the end.");

namespace {

// A missing registry and a network without a descriptor both end in the id itself, so callers need
// no check of their own.
QString networkName(const QString& networkId, const AdapterRegistry* registry)
{
    if (registry) {
        if (const std::optional<PlatformDescriptor> descriptor = registry->descriptor(networkId))
            return descriptor->name;
    }
    return networkId;
}

} // namespace

QString publishingOrderSummary(const QList<ConnectedAccount>& ordered, const AdapterRegistry* registry)
{
    if (ordered.isEmpty())
        return {};
    QStringList entries;
    // Six accounts give entries 1 to 4 and then a tail of 6 - 4 = 2, so the text ends in ", and 2
    // more."; with exactly four there is no tail.
    for (qsizetype i = 0; i < ordered.size() && i < 4; ++i)
        entries.append(QString::number(i + 1) + QStringLiteral(". ") + networkName(ordered[i].platformId, registry));
    QString tail;
    if (ordered.size() > 4)
        tail = QStringLiteral(", and ") + QString::number(ordered.size() - 4) + QStringLiteral(" more");
    return QStringLiteral("Now: ") + entries.join(QStringLiteral(", ")) + tail + u'.';
}

// Without a registry the result is empty. The setters check against this same list, so they then
// refuse every id as well.
QStringList postingChipNetworks(const AdapterRegistry* registry)
{
    QStringList offered;
    for (const QString& id : { QStringLiteral("tiktok"), QStringLiteral("instagram") }) {
        if (registry && registry->descriptor(id))
            offered.append(id);
    }
    return offered;
}

// From [a, b, a], selecting c gives [a, b, c], selecting b gives [a, b] with b in its old place,
// and clearing a gives [b]. Duplicates of other ids collapse in both directions.
QStringList chipListAfter(const QStringList& list, const QString& networkId, bool selected)
{
    QStringList next;
    for (const QString& id : list) {
        if (id == networkId && !selected)
            continue;
        if (!next.contains(id))
            next.append(id);
    }
    if (selected && !next.contains(networkId))
        next.append(networkId);
    return next;
}

PostingRowsController::PostingRowsController(QObject* parent)
    : QObject(parent)
{ }

PostingRowsController::~PostingRowsController() = default;

// Defined here and not inline like accounts(), because the header only forward-declares
// SettingsNotifier and QPointer needs the complete type to hand out the pointer.
SettingsNotifier* PostingRowsController::settings() const
{
    return m_settings;
}

SettingsOperations* PostingRowsController::operations() const
{
    return m_operations;
}

void PostingRowsController::setAccounts(AccountStore* accounts)
{
    if (!holdStore(m_accounts, accounts))
        return;
    follow();
    Q_EMIT storesChanged();
}

void PostingRowsController::setSettings(SettingsNotifier* settings)
{
    if (!holdStore(m_settings, settings))
        return;
    follow();
    Q_EMIT storesChanged();
}

void PostingRowsController::setOperations(SettingsOperations* operations)
{
    // No follow() here: the sequence provider is built from the accounts and settings alone. The
    // network names do depend on the registry, so changed is still emitted.
    if (!holdStore(m_operations, operations))
        return;
    Q_EMIT storesChanged();
    Q_EMIT changed();
}

// Old connections and the old provider go before new ones are made, otherwise changed would fire
// once for each store ever set. Without settings there is no provider, and the order then reads as
// empty.
void PostingRowsController::follow()
{
    m_watches.drop();
    delete m_sequence;
    m_sequence = nullptr;
    if (m_settings) {
        m_sequence = new PublishingSequenceProvider(m_accounts, m_settings, this);
        connect(m_sequence, &PublishingSequenceProvider::sequenceChanged, this, &PostingRowsController::changed);
        m_watches.add(connect(m_settings, &SettingsNotifier::settingsChanged, this, &PostingRowsController::changed));
    }
    Q_EMIT changed();
}

std::shared_ptr<AdapterRegistry> PostingRowsController::registry() const
{
    return m_operations ? m_operations->registry() : nullptr;
}

QList<ConnectedAccount> PostingRowsController::orderedAccounts() const
{
    if (!m_sequence || !m_sequence->sequence())
        return {};
    const std::shared_ptr<const PublishingSequence> sequence = m_sequence->sequence();
    return sequence->orderedAccounts(sequence->accounts);
}

QString PostingRowsController::orderDescription() const
{
    // The shared pointer stays in a local so that the registry outlives the raw pointer used below
    // it.
    const auto held = registry();
    const AdapterRegistry* registry = held.get();
    const QString summary = publishingOrderSummary(orderedAccounts(), registry);
    return summary.isEmpty() ? publishingOrderExplanation : publishingOrderExplanation + u' ' + summary;
}

bool PostingRowsController::orderEnabled() const
{
    return !orderedAccounts().isEmpty();
}

QVariantList PostingRowsController::fillFrameChips() const
{
    const auto held = registry();
    const AdapterRegistry* registry = held.get();
    const QStringList chosen = m_settings ? m_settings->settings().fillFramePlatforms : QStringList();
    QVariantList chips;
    for (const QString& id : postingChipNetworks(registry))
        chips.append(QVariantMap {
            { QStringLiteral("id"), id },
            { QStringLiteral("label"), networkName(id, registry) },
            { QStringLiteral("selected"), chosen.contains(id) },
        });
    return chips;
}

QVariantList PostingRowsController::captionChips() const
{
    const auto held = registry();
    const AdapterRegistry* registry = held.get();
    const QStringList chosen = m_settings ? m_settings->settings().captionPhotoPlatforms : QStringList();
    QVariantList chips;
    for (const QString& id : postingChipNetworks(registry))
        chips.append(QVariantMap {
            { QStringLiteral("id"), id },
            { QStringLiteral("label"), networkName(id, registry) },
            { QStringLiteral("selected"), chosen.contains(id) },
        });
    return chips;
}

bool PostingRowsController::setCaptionPhoto(const QString& networkId, bool selected)
{
    const auto held = registry();
    const AdapterRegistry* registry = held.get();
    // A network that is not offered as a chip is refused here, so this call cannot add or clear a
    // stored choice that has no chip.
    if (!m_settings || !postingChipNetworks(registry).contains(networkId))
        return false;
    SettingsNotifier::Change change = [networkId, selected](const AppSettings& current) {
        AppSettingsChanges changes;
        changes.captionPhotoPlatforms = chipListAfter(current.captionPhotoPlatforms, networkId, selected);
        return current.copyWith(changes);
    };
    // The save is not awaited: true means that the change was handed over, not that it has been
    // stored.
    auto saving = m_settings->update(std::move(change));
    Q_UNUSED(saving);
    return true;
}

bool PostingRowsController::fillFrameEnabled() const
{
    return m_settings && m_settings->settings().photoFit != PhotoFitMode::off;
}

bool PostingRowsController::setFillFrame(const QString& networkId, bool selected)
{
    const auto held = registry();
    const AdapterRegistry* registry = held.get();
    // Unlike the caption chips, these also depend on the photo fit: while it is off, or without
    // settings, nothing is written.
    if (!fillFrameEnabled() || !postingChipNetworks(registry).contains(networkId))
        return false;
    SettingsNotifier* settings = m_settings;
    // The list is derived from the settings passed to the function, not from a copy read here, so
    // the change applies to whatever is current when it runs.
    SettingsNotifier::Change change = [networkId, selected](const AppSettings& current) {
        AppSettingsChanges changes;
        changes.fillFramePlatforms = chipListAfter(current.fillFramePlatforms, networkId, selected);
        return current.copyWith(changes);
    };
    auto saving = settings->update(std::move(change));
    return true;
}

QCoro::QmlTask PostingRowsController::changeOrder()
{
    return showOrder();
}

QCoro::Task<void> PostingRowsController::showOrder()
{
    // Checked again here because changeOrder() can be called whatever the property last said;
    // without accounts no prompt is opened.
    if (!orderEnabled())
        co_return;
    // The editor saves each change itself, so closing it answers nothing.
    QVariantMap payload { { QStringLiteral("inPost"), QStringList() } };
    auto asking = m_prompts.ask<bool>(PromptKind::PublishingOrder, std::move(payload));
    co_await std::move(asking);
}

} // namespace pelmora

#include "moc_posting_rows.cpp"
