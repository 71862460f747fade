/*
 * Gives screens access to a workspace without keeping it alive: each getter that reads from the
 * container locks the weak pointer for the length of the call and falls back to an empty value
 * when that fails. The post actions, the scheduler and the draft keeper do not come from the
 * container; they are handed in later through setters and are held weakly as well. Callers
 * therefore have to expect null from the pointer getters at any time, and a shared pointer they
 * keep can outlive the workspace it came from.
 */
#include "state/workspace_parts.h"

#include "state/accounts/account_operations.h"
#include "state/actions/automatic_handoff.h"
#include "state/app_services.h"
#include "state/composer/composer_draft.h"
#include "state/font_downloads.h"
#include "state/scheduler/app_scheduler.h"
#include "state/workspace_of.h"

namespace pelmora {

WorkspaceParts::WorkspaceParts(std::weak_ptr<AppServices> workspace, QObject* parent)
    : QObject(parent)
    , m_workspace(std::move(workspace))
{
    // Forwards the container's signal as this object's own. The lock is tried only here, so the
    // container must already be owned by a shared pointer at construction; otherwise the signal is
    // never forwarded.
    if (const auto services = m_workspace.lock())
        connect(services.get(), &AppServices::mediaHostProblemChanged, this, &WorkspaceParts::mediaHostProblemChanged);
}

WorkspaceParts::~WorkspaceParts() = default;

bool WorkspaceParts::demo() const
{
    // The local shared pointer keeps the container alive until the call returns. A workspace that
    // is gone counts as not being the demo.
    const auto workspace = m_workspace.lock();
    return workspace && workspace->demo();
}

std::shared_ptr<AppStorage> WorkspaceParts::storage() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->storage() : nullptr;
}

std::shared_ptr<AdapterRegistry> WorkspaceParts::registry() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->registry() : nullptr;
}

std::shared_ptr<MediaLibrary> WorkspaceParts::mediaLibrary() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->mediaLibrary() : nullptr;
}

std::shared_ptr<SignInStatusStore> WorkspaceParts::signInStatusStore() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->signInStatusStore() : nullptr;
}

std::shared_ptr<SignInWarningStore> WorkspaceParts::signInWarningStore() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->signInWarningStore() : nullptr;
}

std::shared_ptr<PostRepository> WorkspaceParts::storedPosts() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->posts() : nullptr;
}

std::shared_ptr<AccountRepository> WorkspaceParts::storedAccounts() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->accounts() : nullptr;
}

std::shared_ptr<SecretStore> WorkspaceParts::secrets() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->secrets() : nullptr;
}

std::shared_ptr<QuotaTracker> WorkspaceParts::quota() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->quota() : nullptr;
}

std::shared_ptr<CloudSync> WorkspaceParts::cloudSync() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->cloudSync() : nullptr;
}

std::shared_ptr<AccountOperations> WorkspaceParts::accountOperations() const
{
    // Unlike the other getters this one does not test the lock: a null container is passed on, and
    // accountOperationsOver() decides what comes back.
    return accountOperationsOver(m_workspace.lock());
}

DateTime WorkspaceParts::now() const
{
    // The first call gets the clock, the second reads it, so the fallback to the system's time is
    // settled in clock() alone.
    return clock()();
}

Clock WorkspaceParts::clock() const
{
    const auto workspace = m_workspace.lock();
    // The explicit Clock gives both branches of the conditional the same type.
    return workspace ? workspace->clock() : Clock(systemClock);
}

std::shared_ptr<PostActions> WorkspaceParts::postActions() const
{
    // None both before setPostActions() and after the actions' owner has released them.
    return m_postActions.lock();
}

void WorkspaceParts::setPostActions(std::weak_ptr<PostActions> actions)
{
    m_postActions = std::move(actions);
}

AppScheduler* WorkspaceParts::scheduler() const
{
    // Held in a QPointer, which turns null when the scheduler is destroyed, so no dangling pointer
    // is returned. The draft keeper below works the same way.
    return m_scheduler;
}

ComposerDraftKeeper* WorkspaceParts::draftKeeper() const
{
    return m_draftKeeper;
}

void WorkspaceParts::setScheduling(AppScheduler* scheduler, ComposerDraftKeeper* draftKeeper)
{
    // Ownership stays with the caller; a null argument simply clears the entry.
    m_scheduler = scheduler;
    m_draftKeeper = draftKeeper;
}

bool WorkspaceParts::automaticHandoffApplies(
    const ConnectedAccount& account, const QList<ConnectedAccount>& accounts) const
{
    const auto workspace = m_workspace.lock();
    // The settings are read at each call, so a changed setting counts from the next call on.
    // Without a workspace the answer is false.
    return workspace
        && automaticPostingAppliesTo(workspace->extensionFillsHandoffs(), workspace->settings(), account, accounts);
}

std::shared_ptr<PelmoraHttp> WorkspaceParts::http() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->http() : nullptr;
}

FontDownloadsNotifier* WorkspaceParts::fontDownloads() const
{
    const auto workspace = m_workspace.lock();
    // A plain pointer without ownership: the lock ends on return, so the caller must not keep it
    // beyond the workspace's life.
    return workspace ? workspace->fontDownloads().get() : nullptr;
}

std::shared_ptr<AuthBroker> WorkspaceParts::authBroker() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->authBroker() : nullptr;
}

std::optional<MediaHostProblem> WorkspaceParts::mediaHostProblem() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->mediaHostProblem() : std::nullopt;
}

std::shared_ptr<AppServices> workspaceOf(const WorkspaceParts& parts)
{
    // The result is a strong reference, so an operation that holds it keeps the whole container
    // alive until it lets go.
    return parts.m_workspace.lock();
}

} // namespace pelmora

#include "moc_workspace_parts.cpp"
