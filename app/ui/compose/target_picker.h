#pragma once

#include "model/connected_account.h"
#include "settings/app_settings.h"
#include "state/composer/composer_state.h"
#include "state/keyed_list_model.h"
#include "ui/compose/account_grid_rules.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/composer/post_writing.h")

namespace pelmora {

class AccountStore;
class AdapterRegistry;
class ComposerNotifier;
class SettingsNotifier;
class PostWriting;

/// What a tap on an account does.
enum class TargetTap {
    /// A switched-off account takes no tap.
    none,
    toggle,
    /// An art site outside artwork mode: artwork mode goes on with that site alone selected.
    turnOnArtwork,
};
TargetTap targetTapOf(const ConnectedAccount& account, bool artworkMode, bool artAccount);

/// The tier's word, sentence, tone and icon, as the chips and the tier badge say them.
struct TierWords {
    QString word;
    QString sentence;
    QString tone;
    QString icon;

    friend bool operator==(const TierWords&, const TierWords&) = default;
};
TierWords tierWords(PlatformTier tier);

/// One account chip of the wide picker.
struct TargetChipView {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString platformId MEMBER platformId CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT)
    Q_PROPERTY(bool artSite MEMBER artSite CONSTANT)
    Q_PROPERTY(QString tierIcon READ tierIcon CONSTANT)
    Q_PROPERTY(QString tierTone READ tierTone CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)
    Q_PROPERTY(QString accessibleName MEMBER accessibleName CONSTANT)
    Q_PROPERTY(bool hasReason READ hasReason CONSTANT)

public:
    QString accountId;
    QString platformId;
    QString networkLabel;
    QString displayName;
    QString avatarUrl;
    /// The handle, else the display name, added to the label when the network has two or more listed accounts.
    QString who;
    bool addHandle = false;
    bool selected = false;
    bool enabled = true;
    bool artSite = false;
    QString skipReason;
    TierWords tier;
    QString label;
    QString tooltip;
    QString accessibleName;

    QString tierIcon() const { return tier.icon; }
    QString tierTone() const { return tier.tone; }
    bool hasReason() const { return !skipReason.isEmpty(); }
    friend bool operator==(const TargetChipView&, const TargetChipView&) = default;
};

/// The "Post to" section as the wide picker shows it.
struct TargetPickerView {
    QList<TargetChipView> chips;
    /// Selected among the listed accounts, and all listed accounts (switched-off ones included).
    int selectedCount = 0;
    int listedCount = 0;
    /// What "All" selects: the listed accounts that are enabled and, outside artwork mode, no art sites.
    QStringList pickable;
    bool hasArtAccount = false;
    bool artworkMode = false;
};
TargetPickerView targetPickerView(const QList<ConnectedAccount>& accounts, const ComposerState& state,
    const AdapterRegistry& registry, const TextKeyedMap<QString>& skipReasons);

/// The compact picker's entries: the listed accounts in grid order (art sites last while artwork mode is off),
/// each with its network's handle and identity texts; a tappable account's tap runs `tap` with its id.
AccountEntries compactPickerEntries(const QList<ConnectedAccount>& accounts, const ComposerState& state,
    const AdapterRegistry& registry, const TextKeyedMap<QString>& skipReasons,
    const std::function<void(const QString& accountId)>& tap);

/// Switches artwork mode and the selection together; `accountId` names an art account that ends up selected.
void setArtworkMode(ComposerNotifier& composer, const QList<ConnectedAccount>& accounts,
    const AdapterRegistry& registry, const AppSettings& settings, bool on,
    const std::optional<QString>& accountId = std::nullopt);

/// The wide picker's chips, one row per account id, so that a chip keeps its hover and focus when the
/// selection changes.
class TargetChipModel : public KeyedRows<TargetChipView> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const TargetChipView& row) const override { return row.accountId; }
    bool sameRow(const TargetChipView& a, const TargetChipView& b) const override { return a == b; }
};

/// The target picker for QML, over the composer and the accounts: the wide form's chips and, for the compact
/// form's grid section, the entries.
class TargetPickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The composer and the accounts the picker shows, the settings it reads and the workspace's adapters.
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PostWriting* writing READ writing WRITE setWriting NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::TargetChipModel* chips READ chips CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool noAccounts READ noAccounts NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool artworkSwitchShown READ artworkSwitchShown NOTIFY changed)
    Q_PROPERTY(bool artworkMode READ artworkMode NOTIFY changed)
    /// The artwork details of the post being written: "general", "mature" or "adult", and the two AI flags.
    Q_PROPERTY(QString maturity READ maturity NOTIFY changed)
    Q_PROPERTY(bool aiGenerated READ aiGenerated NOTIFY changed)
    Q_PROPERTY(bool disallowAiTraining READ disallowAiTraining NOTIFY changed)

public:
    /// Shows no targets until its composer and adapters are set.
    explicit TargetPickerState(QObject* parent = nullptr);

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    PostWriting* writing() const;
    void setWriting(PostWriting* writing);

    TargetChipModel* chips() const { return m_chips; }
    /// The compact form's entries, rebuilt with the chips.
    const AccountEntries& entries() const { return m_entries; }
    const QStringList& selected() const { return m_selected; }
    QString countText() const;
    bool noAccounts() const;
    bool loading() const;
    bool artworkSwitchShown() const { return m_view.hasArtAccount || m_view.artworkMode; }
    bool artworkMode() const { return m_view.artworkMode; }

    Q_INVOKABLE void tap(const QString& accountId);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectAutomaticOnly();
    Q_INVOKABLE void selectNone();
    /// The selection becomes exactly these accounts; automatic targets go off.
    void selectAccounts(const QStringList& accountIds);
    /// Automatic targets go on, among these accounts only when given.
    void selectAutomatic(const std::optional<QSet<QString>>& among);
    Q_INVOKABLE void setArtwork(bool on);
    QString maturity() const;
    bool aiGenerated() const;
    bool disallowAiTraining() const;
    /// Each changes one field of the post's artwork details; an unknown rating changes nothing.
    Q_INVOKABLE void setMaturity(const QString& name);
    Q_INVOKABLE void setAiGenerated(bool on);
    Q_INVOKABLE void setDisallowAiTraining(bool on);
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void sourcesChanged();
    void changed();

private:
    void follow();
    void changeArtwork(const ArtworkDetailsChanges& changes);

    QPointer<ComposerNotifier> m_composer;
    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    QPointer<PostWriting> m_writing;
    QList<QMetaObject::Connection> m_watches;
    TargetPickerView m_view;
    TargetChipModel* m_chips = nullptr;
    AccountEntries m_entries;
    QStringList m_selected;
};

} // namespace pelmora
