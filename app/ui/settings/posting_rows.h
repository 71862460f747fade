#pragma once

#include "state/account_store.h"
#include "state/store_watch.h"
#include "ui/shell/shell_prompt.h"

#include <QCoro/QCoroQmlTask>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pelmora {

class AdapterRegistry;
class PublishingSequenceProvider;
class SettingsNotifier;
class SettingsOperations;
struct ConnectedAccount;

/// The fixed part of the publishing order row's description.
extern const QString publishingOrderExplanation;

/// "Now: 1. X (Twitter), 2. Matrix, …." for the accounts in publishing order: the first four by their
/// network's name (the network id where the registry has no adapter for it) and, past four, ", and <n>
/// more"; empty without accounts.
QString publishingOrderSummary(const QList<ConnectedAccount>& ordered, const AdapterRegistry* registry);

/// The networks that the frame and caption chips offer, in their order: those of the registry only (a
/// stored choice of another network stays stored, without a chip).
QStringList postingChipNetworks(const AdapterRegistry* registry);

/// A chip list after selecting (`selected`) or clearing the network: selecting keeps the list in order
/// without duplicates and adds the id at the end when absent; clearing removes every copy of the id.
QStringList chipListAfter(const QStringList& list, const QString& networkId, bool selected);

/// The Posting section's rows that need more than a setting: the publishing order with its summary and
/// its editor, and the network chips of "Fill the whole frame".
class PostingRowsController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("state/account_store.h")
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/settings_operations/settings_operations.h")
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    /// The workspace's adapters name the networks.
    Q_PROPERTY(pelmora::SettingsOperations* operations READ operations WRITE setOperations NOTIFY storesChanged)
    /// The order row's description: the fixed text and, with accounts, the current order.
    Q_PROPERTY(QString orderDescription READ orderDescription NOTIFY changed)
    /// "Change order" works only when there are accounts to order.
    Q_PROPERTY(bool orderEnabled READ orderEnabled NOTIFY changed)
    /// The frame chips: id, label and selected.
    Q_PROPERTY(QVariantList fillFrameChips READ fillFrameChips NOTIFY changed)
    /// The frame chips can be changed only while photos are fitted at all.
    Q_PROPERTY(bool fillFrameEnabled READ fillFrameEnabled NOTIFY changed)
    /// The caption chips: id, label and selected ("captionPhotoPlatforms").
    Q_PROPERTY(QVariantList captionChips READ captionChips NOTIFY changed)

public:
    explicit PostingRowsController(QObject* parent = nullptr);
    ~PostingRowsController() override;

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    SettingsOperations* operations() const;
    void setOperations(SettingsOperations* operations);

    QString orderDescription() const;
    bool orderEnabled() const;
    QVariantList fillFrameChips() const;
    bool fillFrameEnabled() const;
    QVariantList captionChips() const;

    /// Selects or clears a frame chip; nothing while the row is dimmed. False when nothing was written.
    Q_INVOKABLE bool setFillFrame(const QString& networkId, bool selected);
    /// Whether new posts write the caption on that network's first photo or video.
    Q_INVOKABLE bool setCaptionPhoto(const QString& networkId, bool selected);
    /// Opens the publishing order editor, which saves each change itself.
    Q_INVOKABLE QCoro::QmlTask changeOrder();

Q_SIGNALS:
    void storesChanged();
    void changed();
    void promptRequested(pelmora::ShellPrompt* prompt);

private:
    void follow();
    QList<ConnectedAccount> orderedAccounts() const;
    std::shared_ptr<AdapterRegistry> registry() const;
    QCoro::Task<void> showOrder();

    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    QPointer<SettingsOperations> m_operations;
    StoreWatch m_watches;
    PublishingSequenceProvider* m_sequence = nullptr;
    PromptAsker m_prompts { [this](ShellPrompt* prompt) { Q_EMIT promptRequested(prompt); } };
};

} // namespace pelmora
