#pragma once

#include "platform/host_channels.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

/// A picture taken from the clipboard, ready for the media library's import.
struct PastedMedia {
    QByteArray bytes;
    QString fileName;
    QString mimeType;
};

/// Rich clipboard writes through the host's clipboard channel, and pictures read from the clipboard.
/// Never throws: a missing channel or any failure answers false (or none) after printing the reason.
class ClipboardMedia {
public:
    /// The longest side of a picture put on the clipboard; larger ones are scaled down to it.
    static constexpr int maxSide = 2048;

    /// `channels`: the host's channels as the application took them at start.
    explicit ClipboardMedia(const HostChannelSet& channels);

    /// Decodes the picture (the first frame, scaled down to `maxSide`), re-encodes it as PNG and asks the
    /// host to put it on the clipboard. `path` (the stored file) is not needed here.
    QCoro::Task<bool> copyImage(QByteArray bytes, QString path = {});
    /// Asks the host to put both forms of a formatted text on the clipboard.
    QCoro::Task<bool> copyHtml(QString html, QString text);
    /// The picture on the clipboard as a PNG, or none when it holds no picture.
    QCoro::Task<std::optional<PastedMedia>> readImage();

private:
    HostChannel* m_channel;
};

} // namespace pelmora
