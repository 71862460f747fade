#pragma once

#include "state/settings_operations/posts_export.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace pelmora {

/// The folder a file dialog opens in: the Documents folder, or the home folder when there is none.
QUrl personalFolder();
/// Where a save dialog first offers to put a file: the file name in `personalFolder`.
QUrl saveSuggestion(const QString& fileName);

/// The toast after "Delete everything", naming the held copies that stayed with their networks.
QString everythingDeletedMessage(int copiesLeft);

} // namespace pelmora
