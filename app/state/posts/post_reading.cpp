#include "state/posts/post_reading.h"

#include "adapters/adapter_registry.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "state/actions/post_actions.h"
#include "state/app_services.h"
#include "util/exceptions.h"

namespace pelmora {

PostReading::PostReading() = default;

PostReading::~PostReading() = default;

std::shared_ptr<PostReading> PostReading::held(PostReading* reading)
{
    return reading ? reading->weak_from_this().lock() : nullptr;
}

namespace {

class WorkspacePostReading final : public PostReading {
public:
    WorkspacePostReading(std::weak_ptr<AppServices> workspace, std::weak_ptr<PostActions> actions)
        : m_workspace(std::move(workspace))
        , m_actions(std::move(actions))
    { }

    QUrl mediaFolder() const override
    {
        const auto workspace = m_workspace.lock();
        const std::shared_ptr<AppStorage> storage = workspace ? workspace->storage() : nullptr;
        return storage ? mediaFolderAddress(storage.get()) : QUrl();
    }

    QCoro::Task<QByteArray> readMedia(MediaAttachment attachment) override
    {
        const auto workspace = m_workspace.lock();
        const std::shared_ptr<MediaLibrary> library = workspace ? workspace->mediaLibrary() : nullptr;
        if (!library)
            throw PelmoraException(QStringLiteral("The media library is not open."));
        auto reading = library->read(std::move(attachment));
        co_return co_await std::move(reading);
    }

    std::optional<QString> networkName(const QString& platformId) const override
    {
        const std::shared_ptr<const AdapterRegistry> adapters = registry();
        const auto descriptor = adapters ? adapters->descriptor(platformId) : std::nullopt;
        return descriptor ? std::optional<QString>(descriptor->name) : std::nullopt;
    }

    std::shared_ptr<const AdapterRegistry> registry() const override
    {
        const auto workspace = m_workspace.lock();
        return workspace ? workspace->registry() : nullptr;
    }

    std::shared_ptr<PostActions> actions() const override { return m_actions.lock(); }

private:
    std::weak_ptr<AppServices> m_workspace;
    std::weak_ptr<PostActions> m_actions;
};

} // namespace

std::shared_ptr<PostReading> postReadingOver(std::weak_ptr<AppServices> workspace, std::weak_ptr<PostActions> actions)
{
    return std::make_shared<WorkspacePostReading>(std::move(workspace), std::move(actions));
}

} // namespace pelmora

#include "moc_post_reading.cpp"
