/*
 * Binds each store to its JSON document in the data folder. Both the constructor and the static
 * openers get their files through `document`, and the constructor uses the openers for the journal
 * and the two sign-in stores, so a store opened alone has the same file name and attempt count as
 * one inside a full `JsonFileStore`.
 */
#include "data_folder/json_file_store.h"

#include <QDir>

namespace pelmora {

namespace {

// Makes a new `JsonFile` on each call, so two stores opened over the same name share the file on
// disk but not the object.
std::shared_ptr<JsonFile> document(
    const QString& folder, const char* name, int attempts, const JsonFileOptions& options)
{
    return std::make_shared<JsonFile>(QDir(folder).filePath(QString::fromLatin1(name)), attempts, options);
}

} // namespace

JsonFileStore::JsonFileStore(
    const QString& dataFolder, const QString& owner, JsonFileOptions options, QuotaWindows quotaWindows, Clock clock)
    : accounts(std::make_shared<JsonAccountRepository>(document(dataFolder, "accounts.json", 20, options)))
    , posts(std::make_shared<JsonPostRepository>(document(dataFolder, "posts.json", 20, options)))
    , quota(std::make_shared<JsonQuotaRepository>(document(dataFolder, "quota.json", 20, options)))
    , journal(openPublishJournal(dataFolder, owner, options))
    , signInStatus(openSignInStatus(dataFolder, options))
    , signInWarnings(openSignInWarnings(dataFolder, options))
{
    // A year's quota file takes a while to read: ready before the first publish asks.
    if (!quotaWindows.isEmpty())
        quota->expectWindows(std::move(quotaWindows), std::move(clock));
    // Comes after `expectWindows`, so that the read ahead already knows which windows count.
    quota->prefetch();
}

std::shared_ptr<PublishJournal> JsonFileStore::openPublishJournal(
    const QString& dataFolder, const QString& owner, JsonFileOptions options)
{
    auto file = document(dataFolder, "publish-journal.json", 3, options);
    // A damaged journal is kept beside it, never written over: it may be all that says a post is live.
    auto keepAside = PublishJournal::keepAsideByRenaming(file->path(), options.fileSystem);
    // `file` is moved from here, so `keepAside` had to take its path first. The journal runs on
    // `systemClock`, whatever clock the constructor was given.
    return std::make_shared<PublishJournal>(
        owner, JsonDocumentAccess::over(std::move(file)), systemClock, std::move(keepAside));
}

std::shared_ptr<SignInStatusStore> JsonFileStore::openSignInStatus(const QString& dataFolder, JsonFileOptions options)
{
    return std::make_shared<SignInStatusStore>(
        JsonDocumentAccess::over(document(dataFolder, "sign-in-status.json", 3, options)));
}

std::shared_ptr<SignInWarningStore> JsonFileStore::openSignInWarnings(
    const QString& dataFolder, JsonFileOptions options)
{
    return std::make_shared<SignInWarningStore>(
        JsonDocumentAccess::over(document(dataFolder, "sign-in-warnings.json", 3, options)));
}

} // namespace pelmora
