#include "data_privacy.h"

#include "storage/account_repository.h"
#include "storage/post_repository.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
    document["exportedAt"] = clock().toTimestamp().toStdString();
    document["note"] = "Accounts are exported without keys or tokens.";
    document["accounts"] = std::move(accountList);
    document["posts"] = std::move(postList);
    co_return document;
}

namespace {

QString personalFolderPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() || !QFileInfo(documents).isDir() ? QDir::homePath() : documents;
}

} // namespace

QUrl personalFolder()
{
    return QUrl::fromLocalFile(personalFolderPath());
}

QUrl saveSuggestion(const QString& fileName)
{
    return QUrl::fromLocalFile(QDir(personalFolderPath()).filePath(fileName));
}

QString everythingDeletedMessage(int copiesLeft)
{
    if (copiesLeft <= 0)
        return QStringLiteral("Everything was deleted");
    const bool one = copiesLeft == 1;
    return QStringLiteral("Everything was deleted. ") + QString::number(copiesLeft) + QStringLiteral(" scheduled ")
        + (one ? QStringLiteral("copy") : QStringLiteral("copies"))
        + QStringLiteral(" could not be removed from the platforms; delete ")
        + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" there.");
}

} // namespace pelmora
