#include "state/media_import.h"

#include "platform/media_library.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace pelmora {

// One file being attached. The copying thread reports into it; the loop reads it.
struct MediaImport::Running {
    QString fileName;
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool partway = false;
    // Who hears of progress; cleared under the lock when the import object goes, so that the copying
    // thread never posts to an object that is gone.
    std::mutex ownerMutex;
    MediaImport* owner = nullptr;
};

MediaImport::MediaImport(std::shared_ptr<MediaLibrary> library, QObject* parent, std::int64_t progressStep)
    : QObject(parent)
    , m_library(std::move(library))
    , m_progressStep(progressStep)
{ }

MediaImport::~MediaImport()
{
    for (const std::shared_ptr<Running>& running : std::as_const(m_running)) {
        running->cancelled->store(true);
        const std::lock_guard lock(running->ownerMutex);
        running->owner = nullptr;
    }
}

QCoro::Task<MediaAttachment> MediaImport::importFile(QString path)
{
    if (!m_library)
        throw std::logic_error("No workspace to import into");
    const std::shared_ptr<MediaLibrary> library = m_library;
    auto running = std::make_shared<Running>();
    running->fileName = QFileInfo(path).fileName();
    running->owner = this;
    m_running.append(running);
    Q_EMIT progressChanged();

    MediaLibrary::FileImport control;
    control.cancelled = running->cancelled;
    control.progressStep = m_progressStep;
    control.progress = [weak = std::weak_ptr<Running>(running)](std::int64_t done, std::int64_t total) {
        const std::shared_ptr<Running> state = weak.lock();
        if (!state)
            return;
        const std::lock_guard lock(state->ownerMutex);
        if (!state->owner)
            return;
        QMetaObject::invokeMethod(
            state->owner,
            [owner = state->owner, state, done, total] {
                state->done = done;
                state->total = total;
                state->partway = state->partway || done < total;
                Q_EMIT owner->progressChanged();
            },
            Qt::QueuedConnection);
    };
    // The import object may go while the file is copied (a workspace switch): the task keeps the library.
    QPointer<MediaImport> self(this);
    try {
        auto importing = library->importFile(std::move(path), std::move(control));
        MediaAttachment attachment = co_await std::move(importing);
        if (self)
            self->finished(running);
        co_return attachment;
    } catch (...) {
        if (self)
            self->finished(running);
        throw;
    }
}

void MediaImport::finished(const std::shared_ptr<Running>& running)
{
    {
        const std::lock_guard lock(running->ownerMutex);
        running->owner = nullptr;
    }
    m_running.removeOne(running);
    Q_EMIT progressChanged();
}

QCoro::Task<MediaAttachment> MediaImport::importBytes(QByteArray bytes, QString name, QString mimeHint)
{
    if (!m_library)
        throw std::logic_error("No workspace to import into");
    const std::shared_ptr<MediaLibrary> library = m_library;
    auto importing = library->importBytes(std::move(bytes), std::move(name),
        mimeHint.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(std::move(mimeHint)));
    MediaAttachment attachment = co_await std::move(importing);
    co_return attachment;
}

QCoro::Task<QString> MediaImport::saveCover(QByteArray bytes, QString mimeType)
{
    if (!m_library)
        throw std::logic_error("No workspace to import into");
    const std::shared_ptr<MediaLibrary> library = m_library;
    auto saving = library->saveCover(std::move(bytes), std::move(mimeType));
    QString path = co_await std::move(saving);
    co_return path;
}

QCoro::Task<void> MediaImport::discard(MediaAttachment attachment)
{
    if (!m_library)
        co_return;
    const std::shared_ptr<MediaLibrary> library = m_library;
    co_await library->discard(std::move(attachment));
}

void MediaImport::cancel()
{
    for (const std::shared_ptr<Running>& running : std::as_const(m_running))
        running->cancelled->store(true);
}

bool MediaImport::showsProgress() const
{
    return !m_running.isEmpty() && m_running.last()->partway;
}

QString MediaImport::fileName() const
{
    return m_running.isEmpty() ? QString() : m_running.last()->fileName;
}

double MediaImport::fraction() const
{
    if (m_running.isEmpty() || m_running.last()->total <= 0)
        return 0.0;
    return double(m_running.last()->done) / double(m_running.last()->total);
}

QString MediaImport::progressText() const
{
    if (m_running.isEmpty())
        return {};
    const Running& running = *m_running.last();
    return QStringLiteral("%1 of %2")
        .arg(MediaLibrary::formatBytes(running.done), MediaLibrary::formatBytes(running.total));
}

} // namespace pelmora

#include "moc_media_import.cpp"
