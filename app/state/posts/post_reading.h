#pragma once

#include "model/post.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pelmora {

class AdapterRegistry;
class AppServices;
class PostActions;

/// What the post screens and the hand-off sheet read of one workspace beside its stores: where a post's
/// media lie and their bytes, the networks the posts go to, and the one object through which the posts
/// change. The application's state makes one with each workspace; a call started before the workspace
/// went reads empty or fails.
class PostReading : public QObject, public std::enable_shared_from_this<PostReading> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    PostReading();
    ~PostReading() override;

    /// This very object as shared by its owner; none when `reading` is none or owned by no shared pointer.
    static std::shared_ptr<PostReading> held(PostReading* reading);

    /// The address of the folder the posts' media paths are relative to; empty without a workspace.
    virtual QUrl mediaFolder() const = 0;
    /// The bytes of a post's media file. Throws when it cannot be read.
    virtual QCoro::Task<QByteArray> readMedia(MediaAttachment attachment) = 0;
    /// The name of a network, as its adapter describes it; none when no adapter is registered for it.
    virtual std::optional<QString> networkName(const QString& platformId) const = 0;
    /// The workspace's adapters, whose sign-in rules the screens weigh; none without a workspace.
    virtual std::shared_ptr<const AdapterRegistry> registry() const = 0;
    /// The one object through which the workspace's posts change; none before the workspace has it.
    virtual std::shared_ptr<PostActions> actions() const = 0;
};

/// The reading of one workspace, which it holds only while it lives, and its post actions once made.
std::shared_ptr<PostReading> postReadingOver(std::weak_ptr<AppServices> workspace, std::weak_ptr<PostActions> actions);

} // namespace pelmora
