#pragma once

#include <QString>

#include <optional>

namespace pelmora {

/// The real location of the entry `path` names when it lies strictly inside `folder` (anywhere below
/// it, never the folder itself), else none. "." and ".." and every link on the way to the entry are
/// resolved first, so a path that only looks inside (through "..", or a linked folder pointing elsewhere)
/// is refused; the entry itself is not followed, so removing what the answer names removes a link, never
/// what the link points at. Both folders must exist.
std::optional<QString> entryInsideFolder(const QString& folder, const QString& path);

/// Removes the plain file or link at a location entryInsideFolder gave, when there is one; a folder
/// there, or nothing, is left alone. Throws FileSystemException when the removal fails.
void removeEntryIfPresent(const QString& location);

/// Whether the path is a folder itself (not a link to one) that belongs to this user: the only kind of
/// folder in a shared place (the temporary folder) that no one else can swap or fill under our feet.
bool isOwnRealFolder(const QString& path);

} // namespace pelmora
