/*
 * Offers the compose screen its operations on one workspace. The base class answers as an empty
 * workspace, and its sending, status and name operations are written in terms of the virtual
 * lookups, so the workspace-backed class mostly replaces the lookups alone. That class holds the
 * workspace and the post actions weakly and locks them anew on each call, so it gives the same
 * empty answers once they are gone.
 */
#include "state/composer/post_writing.h"

#include "adapters/adapter_registry.h"
#include "state/actions/automatic_handoff.h"
#include "state/actions/post_actions.h"
#include "state/app_services.h"
#include "storage/post_repository.h"

#include <stdexcept>
#include <utility>

namespace pelmora {

PostWriting::PostWriting(QObject* parent)
    : QObject(parent)
{ }

PostWriting::~PostWriting() = default;

std::shared_ptr<AdapterRegistry> PostWriting::registry() const
{
    return nullptr;
}

std::shared_ptr<PostActions> PostWriting::postActions() const
{
    return nullptr;
}

QString PostWriting::networkName(const QString& networkId) const
{
    // The lookup is virtual, so a subclass with a registry gets real names without overriding
    // this. Both a missing registry and an unknown network end in the empty string.
    const std::shared_ptr<AdapterRegistry> adapters = registry();
    const std::optional<PlatformDescriptor> d = adapters ? adapters->descriptor(networkId) : std::nullopt;
    return d ? d->name : QString();
}

Clock PostWriting::clock() const
{
    return systemClock;
}

bool PostWriting::automaticHandoffApplies(
    const ConnectedAccount& account, const QList<ConnectedAccount>& accounts) const
{
    Q_UNUSED(account);
    Q_UNUSED(accounts);
    return false;
}

std::shared_ptr<SignInStatusStore> PostWriting::signInStatusStore() const
{
    return nullptr;
}

namespace {

// The workspace's post actions, read when the action starts; the task holds them while it runs.
QCoro::Task<Post> runCurrent(std::shared_ptr<PostActions> actions, QCoro::Task<Post> (PostActions::*action)())
{
    // Thrown inside a coroutine, so the caller meets the exception when awaiting the task, not
    // when making the call.
    if (!actions)
        throw std::logic_error("No workspace to write in");
    auto task = ((*actions).*action)();
    Post post = co_await std::move(task);
    co_return post;
}

} // namespace

QCoro::Task<Post> PostWriting::publishNow()
{
    // This is a plain function, so the actions are looked up during the call. The task then holds
    // its own reference and no longer uses this object.
    return runCurrent(postActions(), &PostActions::publishNow);
}

QCoro::Task<Post> PostWriting::schedule()
{
    return runCurrent(postActions(), &PostActions::schedule);
}

QCoro::Task<Post> PostWriting::saveDraft()
{
    return runCurrent(postActions(), &PostActions::saveDraft);
}

QCoro::Task<SignInStatusMap> PostWriting::signInStatuses()
{
    // The local reference keeps the store alive while the read is suspended, even if the workspace
    // closes meanwhile.
    std::shared_ptr<SignInStatusStore> store = signInStatusStore();
    if (!store)
        co_return SignInStatusMap {};
    auto reading = store->all();
    SignInStatusMap statuses = co_await std::move(reading);
    co_return statuses;
}

QCoro::Task<PostPtr> PostWriting::storedPost(QString postId)
{
    Q_UNUSED(postId);
    co_return PostPtr();
}

namespace {

// The workspace and its actions are separate weak references and can expire separately: with only
// the actions gone, names and stored posts still work while publishing throws.
class WorkspacePostWriting final : public PostWriting {
public:
    WorkspacePostWriting(std::weak_ptr<AppServices> workspace, std::weak_ptr<PostActions> actions, QObject* parent)
        : PostWriting(parent)
        , m_workspace(std::move(workspace))
        , m_actions(std::move(actions))
    { }

    std::shared_ptr<AdapterRegistry> registry() const override
    {
        const auto workspace = m_workspace.lock();
        return workspace ? workspace->registry() : nullptr;
    }

    std::shared_ptr<PostActions> postActions() const override { return m_actions.lock(); }

    Clock clock() const override
    {
        const auto workspace = m_workspace.lock();
        // The explicit conversion gives both branches the same type.
        return workspace ? workspace->clock() : Clock(systemClock);
    }

    bool automaticHandoffApplies(
        const ConnectedAccount& account, const QList<ConnectedAccount>& accounts) const override
    {
        const auto workspace = m_workspace.lock();
        // Without a workspace the answer is false before any setting is read.
        return workspace
            && automaticPostingAppliesTo(workspace->extensionFillsHandoffs(), workspace->settings(), account, accounts);
    }

    std::shared_ptr<SignInStatusStore> signInStatusStore() const override
    {
        const auto workspace = m_workspace.lock();
        return workspace ? workspace->signInStatusStore() : nullptr;
    }

    QCoro::Task<PostPtr> storedPost(QString postId) override
    {
        // Held until the coroutine ends, so the container outlasts the pending read.
        const auto workspace = m_workspace.lock();
        std::shared_ptr<PostRepository> repository = workspace ? workspace->posts() : nullptr;
        if (!repository)
            co_return PostPtr();
        auto reading = repository->get(postId);
        PostPtr post = co_await std::move(reading);
        co_return post;
    }

private:
    std::weak_ptr<AppServices> m_workspace;
    std::weak_ptr<PostActions> m_actions;
};

} // namespace

// The result belongs to the given parent; with a null parent the caller must delete it.
PostWriting* postWritingOver(std::weak_ptr<AppServices> workspace, std::weak_ptr<PostActions> actions, QObject* parent)
{
    return new WorkspacePostWriting(std::move(workspace), std::move(actions), parent);
}

} // namespace pelmora

#include "moc_post_writing.cpp"
