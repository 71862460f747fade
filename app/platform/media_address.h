#pragma once

#include <QString>
#include <QUrl>

namespace pelmora {

/// The address of a media file: an absolute path as a local file, a relative one inside `mediaFolder`
/// (empty when there is no folder). Every character of the name is kept as part of the path, so "#", "?"
/// and "%" in a file name do not become a fragment, a query or an escape.
QUrl mediaFileAddress(const QString& path, const QUrl& mediaFolder);

} // namespace pelmora
