/*
 * Reads all accounts, then all posts, and builds one JSON object from both lists. Nothing is
 * written to disk here: the caller gets the document, and a failed read reaches it through the
 * task.
 */
#include "state/settings_operations/posts_export.h"

#include "storage/account_repository.h"
#include "storage/post_repository.h"

namespace pelmora {

QCoro::Task<Json> postsExport(
    std::shared_ptr<AccountRepository> accountStore, std::shared_ptr<PostRepository> postStore, Clock clock)
{
    QCoro::Task<QList<ConnectedAccount>> readingAccounts = accountStore->all();
    const QList<ConnectedAccount> accounts = co_await readingAccounts;
    QCoro::Task<QList<PostPtr>> readingPosts = postStore->all();
    const QList<PostPtr> posts = co_await readingPosts;
    Json accountList = Json::array();
    for (const ConnectedAccount& account : accounts)
        accountList.push_back(account.toJson());
    Json postList = Json::array();
    for (const PostPtr& post : posts)
        postList.push_back(post->toJson());
    Json document = Json::object();
    document["app"] = "PELMORA";
    document["version"] = 1;
    // The time comes from the clock passed in, so a caller with its own clock decides the stamp.
    document["exportedAt"] = clock().toTimestamp().toStdString();
    // This note rests on what `ConnectedAccount::toJson` writes; no field is filtered out here.
    document["note"] = "Accounts are exported without keys or tokens.";
    document["accounts"] = std::move(accountList);
    document["posts"] = std::move(postList);
    co_return document;
}

} // namespace pelmora
