#pragma once

#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/keyed_list_model.h"
#include "state/platform_catalogue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountStore;
class AccountOperations;
class AdapterRegistry;

/// The picker's filters, in the order of their chips.
enum class PlatformFilter { notAdded, added, personal, noKeys, automatic, art, all };

/// Network id → the number of loaded accounts on it.
using AccountCounts = QHash<QString, int>;

AccountCounts accountCountsOf(const QList<ConnectedAccount>& accounts);

/// The chip label, description and test of each filter.
struct PlatformFilterText {
    static QString label(PlatformFilter filter);
    static QString description(PlatformFilter filter);
    static bool matches(PlatformFilter filter, const PlatformDescriptor& descriptor, const AccountCounts& counts);
};

/// The filter before the person picks one: all without accounts, else the networks not added yet.
PlatformFilter defaultPlatformFilter(const QList<ConnectedAccount>& accounts);

/// The filters the picker offers, in chip order: a filter by the kind of network only while some network
/// of the registry is of that kind, so that no chip leads to an empty list.
QList<PlatformFilter> offeredPlatformFilters(const AdapterRegistry& registry);

/// Whether a network's name (any case) or id contains the trimmed, lower-cased search text.
bool matchesPlatformSearch(const PlatformDescriptor& descriptor, const QString& search);

/// One group of the picker with its networks, in order.
struct PlatformGroup {
    QString name;
    QList<PlatformDescriptor> networks;
};

/// Every registered network sorted into the fixed groups; a network of no group lands in "Other". Empty
/// groups are kept here.
QList<PlatformGroup> platformGroups(const AdapterRegistry& registry);

/// The groups that keep at least one network passing the search and the filter.
QList<PlatformGroup> visiblePlatformGroups(
    const AdapterRegistry& registry, const QString& search, PlatformFilter filter, const AccountCounts& counts);

/// What the picker shows when no group remains.
struct PlatformPickerEmpty {
    QString title;
    QString body;
    QString icon;

    friend bool operator==(const PlatformPickerEmpty&, const PlatformPickerEmpty&) = default;
};
PlatformPickerEmpty platformPickerEmpty(PlatformFilter filter, const QString& search, bool anyAccount);

/// "1 account" or "<n> accounts"; empty for none.
QString accountCountWords(int count);

/// One network's card.
struct PlatformCardView {
    Q_GADGET
    Q_PROPERTY(QString platformId MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(int accountCount MEMBER accountCount CONSTANT)
    Q_PROPERTY(QString accountWords MEMBER accountWords CONSTANT)
    Q_PROPERTY(QStringList tiers MEMBER tiers CONSTANT)
    Q_PROPERTY(QString accountHelp MEMBER accountHelp CONSTANT)
    Q_PROPERTY(QString homepage MEMBER homepage CONSTANT)

public:
    QString id;
    QString name;
    int accountCount = 0;
    QString accountWords;
    /// The tiers it offers by name, in the order openApi, byokApi, handoff, webSession.
    QStringList tiers;
    QString accountHelp;
    QString homepage;

    friend bool operator==(const PlatformCardView&, const PlatformCardView&) = default;
};
PlatformCardView platformCardView(const PlatformDescriptor& descriptor, const AccountCounts& counts);

/// The cards of one group.
class PlatformCardModel : public KeyedRows<PlatformCardView> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    void take(const QList<PlatformCardView>& cards) { setRows(cards); }

protected:
    QString keyOf(const PlatformCardView& row) const override { return row.id; }
    bool sameRow(const PlatformCardView& a, const PlatformCardView& b) const override { return a == b; }
};

struct PlatformGroupRow {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(pelmora::PlatformCardModel* cards MEMBER cards CONSTANT)

public:
    QString name;
    PlatformCardModel* cards = nullptr;

    QString title() const { return name.toUpper(); }
    friend bool operator==(const PlatformGroupRow&, const PlatformGroupRow&) = default;
};

/// The kept groups, keyed by name; each row holds the card model of its group, which lives as long as
/// this model so that a group's cards survive the group leaving and coming back.
class PlatformGroupModel : public KeyedRows<PlatformGroupRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    void take(const QList<PlatformGroup>& groups, const AccountCounts& counts);
    /// The card model of a group by name; null before the group first showed.
    PlatformCardModel* cardsOf(const QString& name) const { return m_cards.value(name); }

protected:
    QString keyOf(const PlatformGroupRow& row) const override { return row.name; }
    bool sameRow(const PlatformGroupRow& a, const PlatformGroupRow& b) const override { return a == b; }

private:
    QHash<QString, PlatformCardModel*> m_cards;
};

struct FilterChipView {
    Q_GADGET
    Q_PROPERTY(int filter MEMBER filter CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)

public:
    int filter = 0;
    QString label;
    bool selected = false;

    friend bool operator==(const FilterChipView&, const FilterChipView&) = default;
};

class FilterChipModel : public KeyedRows<FilterChipView> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    void take(const QList<FilterChipView>& chips) { setRows(chips); }

protected:
    QString keyOf(const FilterChipView& row) const override { return QString::number(row.filter); }
    bool sameRow(const FilterChipView& a, const FilterChipView& b) const override { return a == b; }
};

/// The platform picker's state: the search text, the chosen filter and what they leave.
class PlatformPickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The accounts the picker counts per network.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged REQUIRED)
    /// The workspace's account operations, whose registry the picker lists.
    Q_PROPERTY(
        pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY operationsChanged REQUIRED)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    /// The filter in force, as its position in the chips.
    Q_PROPERTY(int filter READ filterIndex NOTIFY changed)
    Q_PROPERTY(QString filterDescription READ filterDescription NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* chips READ chips CONSTANT)
    Q_PROPERTY(QAbstractItemModel* groups READ groups CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyBody READ emptyBody NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)

public:
    /// Lists nothing until its account operations are set.
    explicit PlatformPickerState(QObject* parent = nullptr);
    /// Lists from `catalogue`, which outlives the picker, in place of the stores.
    explicit PlatformPickerState(const PlatformCatalogue& catalogue, QObject* parent = nullptr);

    AccountStore* accounts() const { return m_accountStore; }
    void setAccounts(AccountStore* accounts);
    AccountOperations* operations() const { return m_operations; }
    void setOperations(AccountOperations* operations);

    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    PlatformFilter filter() const;
    int filterIndex() const { return static_cast<int>(filter()); }
    QString filterDescription() const { return PlatformFilterText::description(filter()); }
    QString searchHint() const;
    QAbstractItemModel* chips() const;
    QAbstractItemModel* groups() const;
    PlatformGroupModel* groupModel() const { return m_groups; }
    bool empty() const { return m_groups->rowCount() == 0; }
    QString emptyTitle() const { return m_empty.title; }
    QString emptyBody() const { return m_empty.body; }
    QString emptyIcon() const { return m_empty.icon; }

    /// A tap on a chip: its filter is the chosen one from now on.
    Q_INVOKABLE void chooseFilter(int filter);
    /// Reads the registry and the accounts again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void accountsChanged();
    void operationsChanged();
    void changed();

private:
    QPointer<AccountStore> m_accountStore;
    QPointer<AccountOperations> m_operations;
    WorkspaceCatalogue m_workspace;
    const PlatformCatalogue* m_catalogue = &m_workspace;
    QString m_search;
    std::optional<PlatformFilter> m_chosen;
    QList<PlatformFilter> m_offered;
    QList<ConnectedAccount> m_accounts;
    int m_registered = 0;
    PlatformPickerEmpty m_empty;
    FilterChipModel* m_chips;
    PlatformGroupModel* m_groups;
};

} // namespace pelmora
