#pragma once

// What an import of a picked, dropped or pasted file can end in, and what tells a sound file by its name:
// what a screen needs to word an import's outcome without reaching the media folder itself.

#include "util/exceptions.h"

#include <QString>

#include <optional>

namespace pelmora {

/// Importing a picture or video that cannot be read; its message names the file and says why.
class UnreadableMediaException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// Importing a file whose name or type says picture while its bytes are no picture this computer can
/// decode: a text file named ".png", a cut-off download, a format without a decoder.
class UnreadablePictureException : public UnreadableMediaException {
public:
    /// `knownType` is the picture type the bytes were recognised as when no decoder reads it.
    UnreadablePictureException(const QString& fileName, const std::optional<QString>& knownType);
};

/// Importing a file whose name or type says video while the video compositor cannot read it: a cut-off
/// download, a file that is a header and nothing more.
class UnreadableVideoException : public UnreadableMediaException {
public:
    explicit UnreadableVideoException(const QString& fileName);
};

/// Whether a file name's extension (lower case, without the dot) is one of the sound files the app reads.
bool isSoundFileExtension(const QString& extension);

} // namespace pelmora
