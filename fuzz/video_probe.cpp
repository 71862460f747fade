// A file handed to the video compositor as a video: its probe and its still frame, as the compositor's child
// runs them. Either reads the one file only (no playlist, list of files, picture series or device opens
// another: the folder holds another of the person's files beside it that nothing may open), and either answers facts a
// video can have or fails with one of the compositor's codes.

#include "video/video_jobs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/inotify.h>
#include <unistd.h>

using namespace pelmora::host::video;

namespace {

// The opens of files in the folder other than `allowed`, since the watch began.
bool openedOthers(int watch, const QByteArray& allowed)
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool others = false;
    while (true) {
        const ssize_t size = ::read(watch, buffer, sizeof buffer);
        if (size <= 0)
            return others;
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && QByteArray(event->name) != allowed)
                others = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

bool knownFailure(const VideoJobError& error)
{
    return error.code() == job_codes::probe || error.code() == job_codes::failed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    static const bool ready = [] {
        // What a playlist or a list of files in the corpus names; any open of it is the fault.
        QFile other(QDir(folder.path()).filePath(QStringLiteral("other.mp4")));
        return folder.isValid() && other.open(QIODevice::WriteOnly) && other.write("a video of the person's") > 0;
    }();
    if (!ready)
        std::abort();
    const QByteArray name = QByteArrayLiteral("x.mp4");
    const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
    {
        QFile input(path);
        if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        input.write(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(), IN_OPEN) < 0)
        std::abort();

    try {
        const VideoFacts facts = probeVideo(path);
        if (facts.width <= 0 || facts.height <= 0 || facts.width > 8192 || facts.height > 8192)
            std::abort();
        if (facts.durationMs < 0 || facts.rotation % 90 != 0 || facts.rotation < 0 || facts.rotation >= 360)
            std::abort();
    } catch (const VideoJobError& error) {
        if (!knownFailure(error))
            std::abort();
    }
    try {
        const StillFrame still = grabFrame(path, 0, 64);
        const QImage picture = QImage::fromData(still.png, "PNG");
        if (picture.isNull() || picture.width() > 64 || picture.height() > 64 || still.positionMs < 0)
            std::abort();
    } catch (const VideoJobError& error) {
        if (!knownFailure(error))
            std::abort();
    }
    const bool others = openedOthers(watch, name);
    ::close(watch);
    if (others)
        std::abort();
    return 0;
}
