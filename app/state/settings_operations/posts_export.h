#pragma once

#include "util/clock.h"
#include "util/json.h"

#include <QCoro/QCoroTask>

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

} // namespace pelmora
