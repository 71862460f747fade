/*
 * Answers the compose screen's questions about files, with a base class that stands for no
 * workspace and a subclass that forwards to an open one. The subclass holds the workspace weakly
 * and locks it anew in each call, so once the workspace is gone its answers are those of the base
 * class.
 */
#include "state/composer/composer_files.h"

#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "state/app_services.h"

#include <QFile>

#include <stdexcept>
#include <utility>

namespace pelmora {

ComposerFiles::ComposerFiles(QObject* parent)
    : QObject(parent)
{ }

ComposerFiles::~ComposerFiles() = default;

QUrl ComposerFiles::mediaFolder() const
{
    return {};
}

std::shared_ptr<AppStorage> ComposerFiles::cardFonts() const
{
    return nullptr;
}

QCoro::Task<QString> ComposerFiles::saveCover(QByteArray bytes, QString mimeType)
{
    Q_UNUSED(bytes);
    Q_UNUSED(mimeType);
    throw std::runtime_error("no media folder is open");
    // Never reached, but it makes the function a coroutine, so the exception is thrown at whoever
    // awaits the task and not at the call.
    co_return QString();
}

QCoro::Task<QByteArray> ComposerFiles::readPicked(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    co_return file.readAll();
}

namespace {

class WorkspaceComposerFiles final : public ComposerFiles {
public:
    WorkspaceComposerFiles(std::weak_ptr<AppServices> workspace, QObject* parent)
        : ComposerFiles(parent)
        , m_workspace(std::move(workspace))
    { }

    QUrl mediaFolder() const override
    {
        const std::shared_ptr<AppStorage> storage = cardFonts();
        return storage ? mediaFolderAddress(storage.get()) : QUrl();
    }

    std::shared_ptr<AppStorage> cardFonts() const override
    {
        const auto workspace = m_workspace.lock();
        return workspace ? workspace->storage() : nullptr;
    }

    QCoro::Task<QString> saveCover(QByteArray bytes, QString mimeType) override
    {
        // This pointer and the library's live in the coroutine's frame and so keep both objects
        // alive until the cover is stored.
        const auto workspace = m_workspace.lock();
        std::shared_ptr<MediaLibrary> library = workspace ? workspace->mediaLibrary() : nullptr;
        if (!library)
            throw std::runtime_error("no media folder is open");
        auto saving = library->saveCover(std::move(bytes), std::move(mimeType));
        QString stored = co_await std::move(saving);
        co_return stored;
    }

private:
    std::weak_ptr<AppServices> m_workspace;
};

} // namespace

ComposerFiles* composerFilesOver(std::weak_ptr<AppServices> workspace, QObject* parent)
{
    // Owned by parent; without one the caller has to delete it.
    return new WorkspaceComposerFiles(std::move(workspace), parent);
}

} // namespace pelmora

#include "moc_composer_files.cpp"
