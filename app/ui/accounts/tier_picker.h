#pragma once

#include "model/platform_descriptor.h"
#include "state/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountOperations;
class AdapterRegistry;

/// The window of a quota rule in words: "month", "<d> days", "day", "<h> hours", "hour", "<m> min" or
/// "<s> seconds", by whole units.
QString quotaRuleWindow(std::chrono::microseconds window);

/// The tier picker's title of a tier.
QString tierPickerTitle(PlatformTier tier);

/// One fact line of a tier card.
struct TierFact {
    QString icon;
    QString text;

    friend bool operator==(const TierFact&, const TierFact&) = default;
};
/// What sets a tier of a network apart: the hand-off's two fixed facts, else who may connect, the cost
/// and up to three of the quota rules that bind the tier.
QList<TierFact> tierFacts(const PlatformDescriptor& descriptor, PlatformTier tier);

/// One card of the tier picker.
struct TierCardView {
    Q_GADGET
    Q_PROPERTY(QString tier READ tierName CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(bool recommended MEMBER recommended CONSTANT)
    Q_PROPERTY(QVariantList facts READ factItems CONSTANT)

public:
    PlatformTier tier = PlatformTier::openApi;
    QString title;
    QString description;
    bool recommended = false;
    QList<TierFact> facts;

    QString tierName() const;
    QVariantList factItems() const;
    friend bool operator==(const TierCardView&, const TierCardView&) = default;
};
/// One card per offered tier, in the order openApi, byokApi, handoff, webSession.
QList<TierCardView> tierCards(const PlatformDescriptor& descriptor);

class TierCardModel : public KeyedRows<TierCardView> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    void take(const QList<TierCardView>& cards) { setRows(cards); }

protected:
    QString keyOf(const TierCardView& row) const override;
    bool sameRow(const TierCardView& a, const TierCardView& b) const override { return a == b; }
};

/// The tier step of the wizard for one network: its tier cards and the selected tier, which starts as the
/// network's default tier and changes only by a tap.
class TierPickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The workspace's account operations, whose registry describes the network.
    Q_PROPERTY(
        pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY operationsChanged REQUIRED)
    Q_PROPERTY(QString platformId READ platformId WRITE setPlatformId NOTIFY platformIdChanged)
    /// The selected tier, by name.
    Q_PROPERTY(QString tier READ tier NOTIFY tierChanged)
    Q_PROPERTY(QAbstractItemModel* cards READ cards CONSTANT)

public:
    /// Knows no network until its account operations are set.
    explicit TierPickerState(QObject* parent = nullptr);
    explicit TierPickerState(std::function<std::shared_ptr<AdapterRegistry>()> registry, QObject* parent = nullptr);

    AccountOperations* operations() const;
    void setOperations(AccountOperations* operations);

    const QString& platformId() const { return m_platformId; }
    void setPlatformId(const QString& id);
    QString tier() const;
    std::optional<PlatformTier> selected() const { return m_tier; }
    QAbstractItemModel* cards() const;
    TierCardModel* cardModel() const { return m_cards; }

    /// A tap on a card.
    Q_INVOKABLE void select(const QString& tierName);
    /// "Continue": the selected tier's name, to be handed to the wizard.
    Q_INVOKABLE QString chosen() const { return tier(); }

Q_SIGNALS:
    void operationsChanged();
    void platformIdChanged();
    void tierChanged();

private:
    void describePlatform();

    QPointer<AccountOperations> m_operations;
    std::function<std::shared_ptr<AdapterRegistry>()> m_registry;
    QString m_platformId;
    std::optional<PlatformDescriptor> m_descriptor;
    std::optional<PlatformTier> m_tier;
    TierCardModel* m_cards;
};

/// One card of the overview of the common tiers.
struct TierExplainerCard {
    Q_GADGET
    Q_PROPERTY(QString tier READ tierName CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QVariantList examples READ exampleList CONSTANT)

public:
    PlatformTier tier = PlatformTier::openApi;
    QString title;
    QString description;
    /// The registered example networks: {platformId, name}.
    QList<std::pair<QString, QString>> examples;

    QString tierName() const;
    QVariantList exampleList() const;
    friend bool operator==(const TierExplainerCard&, const TierExplainerCard&) = default;
};
/// The three cards, openApi, byokApi and handoff, with their registered example networks in order.
QList<TierExplainerCard> tierExplainerCards(const AdapterRegistry& registry);

class TierExplainerModel : public KeyedRows<TierExplainerCard> {
    Q_OBJECT
    QML_ELEMENT
    /// The workspace's account operations, whose registry gives the examples.
    Q_PROPERTY(
        pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY operationsChanged REQUIRED)

public:
    /// Cards without examples until its account operations are set.
    explicit TierExplainerModel(QObject* parent = nullptr);
    explicit TierExplainerModel(std::function<std::shared_ptr<AdapterRegistry>()> registry, QObject* parent = nullptr);

    AccountOperations* operations() const;
    void setOperations(AccountOperations* operations);

    Q_INVOKABLE void refresh();

protected:
    QString keyOf(const TierExplainerCard& row) const override;
    bool sameRow(const TierExplainerCard& a, const TierExplainerCard& b) const override { return a == b; }

Q_SIGNALS:
    void operationsChanged();

private:
    QPointer<AccountOperations> m_operations;
    std::function<std::shared_ptr<AdapterRegistry>()> m_registry;
};

/// The tier texts for screens written in QML.
class TierTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The description of a tier by name; empty for a name that is no tier.
    Q_INVOKABLE QString description(const QString& tierName) const;
};

} // namespace pelmora
