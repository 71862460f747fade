#pragma once

// The samples of a sound file on disk, read in place for its waveform: the file is opened, measured window by
// window and closed again, never read whole.

#include "audio/waveform_levels.h"

#include <QFile>
#include <QString>

#include <optional>

namespace pelmora {

/// A sound file opened for reading as a source of samples. A read that fails reads as nothing.
class PcmFile final : public PcmSource {
public:
    explicit PcmFile(const QString& path);
    /// Whether the file could be opened.
    bool isOpen() const;
    std::int64_t length() const override;
    QByteArray read(std::int64_t offset, std::int64_t count) override;

private:
    QFile m_file;
    std::int64_t m_length = 0;
};

/// The measured levels of the sound file at the path; none when it cannot be opened or holds no readable PCM
/// samples. Synchronous: callers run it on a worker.
std::optional<WaveformLevels> measurePcmFile(const QString& path);

} // namespace pelmora
