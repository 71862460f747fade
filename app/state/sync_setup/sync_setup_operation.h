#pragma once

#include "auth/secret_map.h"
#include "settings/app_settings.h"
#include "state/cloud_sync.h"
#include "state/sync_setup/sync_setup_form.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppServices;
class SettingsNotifier;

/// The sync set-up's secrets as the keychain holds them; each none when not stored.
struct StoredSyncSecrets {
    /// The pass phrase and the storage's secret.
    std::optional<SecretMap> keys;
    /// The Google Drive sign-in.
    std::optional<SecretMap> signIn;
};

/// What turning sync on asks of the storage and the keychain, from a complete form.
struct SyncTurnOnRequest {
    QString providerId;
    /// The plain configuration ("syncConfig").
    SettingsTextMap config;
    /// The pass phrase and the storage's secret.
    SecretMap secrets;
    /// The pass phrases to try on an existing sync file, in order (as typed, then as shown).
    QStringList attempts;
    /// The Google Drive sign-in to reach the storage with; none for the other kinds.
    std::optional<SecretMap> signIn;
};

/// How turning sync on ended.
enum class SyncTurnOnOutcome {
    /// The asker went away: nothing more is said.
    gone,
    /// The person said no to the join, or closed the dialog: nothing was written.
    cancelled,
    /// Sync is on and this device joined the sync file there.
    joined,
    /// Sync is on and the sync file is made.
    created,
};

/// What turning sync on tells the one who asked, and asks of them, while it runs.
class SyncTurnOnListener {
public:
    virtual ~SyncTurnOnListener();

    /// The asker went away: the run ends without a word.
    virtual bool gone() const = 0;
    /// The dialog closed: the run says nothing more and writes nothing.
    virtual bool closed() const = 0;
    virtual void progress(const QString& line) = 0;
    /// The join question about an existing sync file; none for cancel.
    virtual QCoro::Task<std::optional<SyncJoinChoice>> askJoin(SyncJoinQuestion question) = 0;
    /// The storage renewed the Google Drive sign-in.
    virtual void signInRenewed(const SecretMap& tokens) = 0;
};

/// What the sync settings ask of one workspace: its sync's status, syncing now and turning sync off, the
/// stored set-up's secrets, the Google Drive sign-in, and turning sync on (the storage checked, an existing
/// sync file unlocked and joined, then the secrets written to the keychain and the plain part to the
/// settings). One per workspace, made with it. A task holds the workspace it began on; one started after the
/// workspace went throws.
class SyncSetup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    explicit SyncSetup(std::weak_ptr<AppServices> workspace, QObject* parent = nullptr);
    ~SyncSetup() override;

    /// Whether it is the demo workspace.
    virtual bool demo() const;
    /// Whether the workspace has a sync at all.
    virtual bool hasSync() const;
    /// The sync's status; the one of a sync that is off without one.
    virtual CloudSyncStatus status() const;
    /// `listener` hears every status of the workspace's sync for the sync's life.
    virtual void onStatus(std::function<void(const CloudSyncStatus&)> listener);
    /// Syncs now.
    virtual QCoro::Task<void> syncNow();
    /// Turns sync off on this device: stops and drops the engine, deletes both sync keychain entries, empties
    /// the engine's local state and clears the sync settings. Accounts, posts and settings stay. A failing
    /// step ends it; the steps before it stay done.
    virtual QCoro::Task<void> turnOff();
    /// The stored set-up's secrets. Throws when the keychain does not answer.
    virtual QCoro::Task<StoredSyncSecrets> storedSecrets();
    /// A new Google Drive sign-in in the system browser with the person's own client: the token map.
    virtual QCoro::Task<SecretMap> signInToGoogle(QString clientId, QString clientSecret);
    /// Turns sync on as `request` says over the settings `notifier` holds: checks the storage, unlocks an
    /// existing sync file with the first pass phrase that opens it, asks the join question when the storage
    /// changes, then writes the secrets, the sign-in and the join's state and saves the settings. Throws on a
    /// failure; nothing is written before the last step.
    virtual QCoro::Task<SyncTurnOnOutcome> turnOn(
        SyncTurnOnRequest request, QPointer<SettingsNotifier> notifier, std::shared_ptr<SyncTurnOnListener> listener);

    /// Whether a failure of `turnOn` with a remembered sign-in ends that sign-in: refused for good, not a
    /// passing one.
    static bool endsSignIn(const std::exception_ptr& error);

private:
    std::shared_ptr<AppServices> workspace() const;

    std::weak_ptr<AppServices> m_workspace;
};

} // namespace pelmora
