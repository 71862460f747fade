#pragma once

#include "publish/publish_journal.h"
#include "quota/quota_tracker.h"
#include "signin/sign_in_status.h"
#include "signin/sign_in_warnings.h"
#include "storage/account_repository.h"
#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "util/clock.h"

#include <QString>

#include <memory>

namespace pelmora {

/// The documents of the application data folder and the stores over them. Building it reads and
/// creates nothing; each document is read when its store is first used and the folder is made by the
/// first write. The application and its background task each build one over the same folder.
class JsonFileStore {
public:
    /// `owner`: the running process, as the publish journal records it. `quotaWindows`: the windows of
    /// the networks' rules, counted by `clock`, so that the quota store's read ahead leaves out what they no
    /// longer count.
    JsonFileStore(const QString& dataFolder, const QString& owner, JsonFileOptions options = {},
        QuotaWindows quotaWindows = {}, Clock clock = systemClock);

    std::shared_ptr<JsonAccountRepository> accounts;
    std::shared_ptr<JsonPostRepository> posts;
    std::shared_ptr<JsonQuotaRepository> quota;
    std::shared_ptr<PublishJournal> journal;
    std::shared_ptr<SignInStatusStore> signInStatus;
    std::shared_ptr<SignInWarningStore> signInWarnings;

    static std::shared_ptr<PublishJournal> openPublishJournal(
        const QString& dataFolder, const QString& owner, JsonFileOptions options = {});
    static std::shared_ptr<SignInStatusStore> openSignInStatus(const QString& dataFolder, JsonFileOptions options = {});
    static std::shared_ptr<SignInWarningStore> openSignInWarnings(
        const QString& dataFolder, JsonFileOptions options = {});
};

} // namespace pelmora
