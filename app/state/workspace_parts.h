#pragma once

#include "model/connected_account.h"
#include "state/media_host_problem.h"
#include "util/clock.h"
#include "util/date_time.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pelmora {

class AccountOperations;
class AccountRepository;
class AdapterRegistry;
class AppScheduler;
class AppServices;
class ComposerDraftKeeper;
class AppStorage;
class AuthBroker;
class CloudSync;
class FontDownloadsNotifier;
class MediaLibrary;
class PelmoraHttp;
class PostActions;
class PostRepository;
class QuotaTracker;
class SecretStore;
class SignInStatusStore;
class SignInWarningStore;

/// What a screen reads of one workspace beside its stores: the data folder, the adapters, the stored posts
/// and accounts, the keychain, the clock. One per workspace, made with it and gone with it, so a screen
/// bound to `AppState.parts` is handed the new workspace's parts after a demo switch. Every part is none
/// once the workspace is gone; the clock then is the system's.
class WorkspaceParts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    explicit WorkspaceParts(std::weak_ptr<AppServices> workspace, QObject* parent = nullptr);
    ~WorkspaceParts() override;

    /// Whether it is the demo workspace.
    bool demo() const;
    /// The data folder.
    std::shared_ptr<AppStorage> storage() const;
    /// The workspace's adapters.
    std::shared_ptr<AdapterRegistry> registry() const;
    /// The workspace's media files.
    std::shared_ptr<MediaLibrary> mediaLibrary() const;
    /// The stored sign-in statuses.
    std::shared_ptr<SignInStatusStore> signInStatusStore() const;
    /// The stored ledger of the sign-in warnings already shown.
    std::shared_ptr<SignInWarningStore> signInWarningStore() const;
    /// The stored posts as the workspace reads them.
    std::shared_ptr<PostRepository> storedPosts() const;
    /// The stored accounts as the workspace reads them.
    std::shared_ptr<AccountRepository> storedAccounts() const;
    /// The keychain-backed store of the accounts' secrets.
    std::shared_ptr<SecretStore> secrets() const;
    /// The networks' posting limits as the workspace counts them.
    std::shared_ptr<QuotaTracker> quota() const;
    /// The cloud sync; none when the workspace has none.
    std::shared_ptr<CloudSync> cloudSync() const;
    /// What the accounts screens do to the workspace's accounts through their networks and the keychain.
    std::shared_ptr<AccountOperations> accountOperations() const;
    /// The workspace's time.
    DateTime now() const;
    /// The workspace's clock itself, for what reads the time again later.
    Clock clock() const;
    /// The one object through which the workspace's posts change; none before the workspace has it.
    std::shared_ptr<PostActions> postActions() const;
    /// Made by the application's state once the workspace's stores are.
    void setPostActions(std::weak_ptr<PostActions> actions);
    /// The scheduler of the workspace's timed work; none before the application's state made it.
    AppScheduler* scheduler() const;
    /// The keeper of the composer's draft; none in the demo workspace and before the state made it.
    ComposerDraftKeeper* draftKeeper() const;
    /// Made by the application's state with the workspace's stores.
    void setScheduling(AppScheduler* scheduler, ComposerDraftKeeper* draftKeeper);
    /// Whether the browser extension finishes hand-offs to `account` by itself, as the workspace was built.
    bool automaticHandoffApplies(const ConnectedAccount& account, const QList<ConnectedAccount>& accounts) const;
    /// The workspace's network client.
    std::shared_ptr<PelmoraHttp> http() const;
    /// The broker of browser sign-ins; none where the platform has none.
    std::shared_ptr<AuthBroker> authBroker() const;
    /// The font downloads of the font screens (the list, previews, installs and consent); none once the
    /// workspace is gone.
    FontDownloadsNotifier* fontDownloads() const;
    /// The last problem met while building the media host; none while the host builds.
    std::optional<MediaHostProblem> mediaHostProblem() const;

Q_SIGNALS:
    void mediaHostProblemChanged();

private:
    // The operations of app/state that act on the whole workspace reach it through here.
    friend std::shared_ptr<AppServices> workspaceOf(const WorkspaceParts& parts);

    std::weak_ptr<AppServices> m_workspace;
    std::weak_ptr<PostActions> m_postActions;
    QPointer<AppScheduler> m_scheduler;
    QPointer<ComposerDraftKeeper> m_draftKeeper;
};

} // namespace pelmora
