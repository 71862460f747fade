#pragma once

#include "util/clock.h"
#include "util/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>

namespace pelmora {

class AccountRepository;
class PostRepository;

/// The readable export of the posts and the account list, without keys: a document for the person's
/// records that the application cannot read back.
QCoro::Task<Json> postsExport(
    std::shared_ptr<AccountRepository> accounts, std::shared_ptr<PostRepository> posts, Clock clock = systemClock);
/// The export's file name.
inline constexpr auto postsExportFileName = "pelmora-export.json";

/// The folder a file dialog opens in: the Documents folder, or the home folder when there is none.
QUrl personalFolder();
/// Where a save dialog first offers to put a file: the file name in `personalFolder`.
QUrl saveSuggestion(const QString& fileName);

/// The toast after "Delete everything", naming the held copies that stayed with their networks.
QString everythingDeletedMessage(int copiesLeft);

} // namespace pelmora
