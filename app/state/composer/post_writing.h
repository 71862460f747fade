#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "signin/sign_in_status.h"
#include "util/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pelmora {

class AdapterRegistry;
class AppServices;
class PostActions;

/// What the compose screen and its sheets may ask of one workspace while a post is written and sent: the
/// post actions on the composer's post, the stored sign-in statuses, the networks' adapters and a stored
/// post read again, the workspace's clock and whether the browser extension finishes an account's
/// hand-offs by itself. This one is an empty workspace: it has no adapters, no statuses and no posts, and its
/// actions throw.
class PostWriting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    explicit PostWriting(QObject* parent = nullptr);
    ~PostWriting() override;

    /// The workspace's adapters; none once it is gone.
    virtual std::shared_ptr<AdapterRegistry> registry() const;
    /// The one object through which the workspace's posts change; none before the workspace has it.
    virtual std::shared_ptr<PostActions> postActions() const;
    /// The network's name as its adapter gives it; empty for a network this build does not reach.
    virtual QString networkName(const QString& networkId) const;
    /// The workspace's clock; the system's once it is gone.
    virtual Clock clock() const;
    /// Whether the browser extension finishes hand-offs to `account` by itself, as the workspace was built.
    virtual bool automaticHandoffApplies(
        const ConnectedAccount& account, const QList<ConnectedAccount>& accounts) const;
    /// The stored sign-in statuses, for a screen that follows their changes; none without a workspace.
    virtual std::shared_ptr<SignInStatusStore> signInStatusStore() const;

    /// The post actions on the composer's post, read when the action starts. Throw `std::logic_error`
    /// without post actions.
    virtual QCoro::Task<Post> publishNow();
    virtual QCoro::Task<Post> schedule();
    virtual QCoro::Task<Post> saveDraft();
    /// The stored sign-in statuses as read now; empty without a workspace.
    virtual QCoro::Task<SignInStatusMap> signInStatuses();
    /// The post as stored now; none when it is not (or without a workspace).
    virtual QCoro::Task<PostPtr> storedPost(QString postId);
};

/// The operations over one workspace's container and its post actions (which the state makes after it).
PostWriting* postWritingOver(std::weak_ptr<AppServices> workspace, std::weak_ptr<PostActions> actions, QObject* parent);

} // namespace pelmora
