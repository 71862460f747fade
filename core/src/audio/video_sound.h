#pragma once

#include <QByteArrayView>

#include <optional>

namespace pelmora {

/// Whether a video file carries a sound track: true, false when the file was understood and has none,
/// none when it cannot be judged (too short, another container, no MP4 `moov` box, a cut Matroska Tracks
/// element). Callers treat none like true, so that a video with sound is never taken for a silent one.
/// Reads MP4 and WebM/Matroska from the whole file's bytes; never reads past them, never fails.
std::optional<bool> videoHasSound(QByteArrayView bytes);

} // namespace pelmora
