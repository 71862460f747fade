// X Articles: the article's photos and GIFs up, the rendered Article saved as a draft on X, then published
// as a post. When the publish fails, the saved draft travels with the failed result, so that a retry
// publishes that draft instead of leaving it behind and saving another.

#include "adapters/x/x_adapter.h"

#include "article/article_x.h"
#include "util/crypto.h"

#include <exception>
#include <utility>

namespace pelmora {

namespace {

const QString draftPrefix = PublishResult::savedDraftMark() + QStringLiteral("xArticle:");

bool isArticleMedia(const MediaAttachment& m)
{
    const MediaKind kind = m.kind();
    return kind == MediaKind::image || kind == MediaKind::gif;
}

/// What a draft is made of: the title, the article and its photos and GIFs. A draft saved from other
/// content is not the one to publish, so that a retry after an edit sends the person's latest words.
QString contentKey(const QString& title, const ArticleDocument& article, const MediaList& media)
{
    Json parts = Json::array({ toStd(title), article.toJson() });
    for (const MediaAttachment& m : media)
        if (isArticleMedia(m))
            parts.push_back(Json::array({ toStd(m.id), toStd(m.path), toStd(m.altText.value_or(QString())) }));
    return QString::fromLatin1(crypto::sha256(encodeJsonBytes(parts)).toHex().left(16));
}

/// The Article object of the article: its photos and GIFs uploaded first, their X media ids the assets'.
QCoro::Task<QByteArray> articleBody(
    PostVariant variant, ArticleDocument article, QString title, QString network, XApi& client)
{
    MediaList photos;
    for (const MediaAttachment& m : variant.media)
        if (isArticleMedia(m))
            photos << m;
    QStringList ids;
    if (!photos.isEmpty())
        ids = co_await client.uploadAll(photos);
    ArticleAssets assets;
    for (qsizetype i = 0; i < photos.size(); ++i)
        assets.assets << ArticleAsset { photos[i], QString(), Json(toStd(ids[i])), Json::object() };
    co_return QByteArray::fromStdString(renderXArticle(article, assets, network, title).body);
}

} // namespace

bool xGoesAsArticle(const PostVariant& variant)
{
    return variant.article && variant.extraAs<bool>("xArticle").value_or(false);
}

QString XAdapter::markedDraft(const QString& draftId, const QString& content)
{
    return draftPrefix + content + u':' + draftId;
}

std::optional<QString> XAdapter::savedDraft(const QStringList& postedIds, const QString& content)
{
    const QString mark = draftPrefix + content + u':';
    for (const QString& id : postedIds)
        if (id.startsWith(mark) && id.size() > mark.size())
            return id.mid(mark.size());
    return std::nullopt;
}

QStringList XAdapter::livePosts(const QStringList& postedIds)
{
    QStringList live;
    for (const QString& id : postedIds)
        if (!id.startsWith(draftPrefix))
            live << id;
    return live;
}

QCoro::Task<PublishResult> XAdapter::publishArticle(
    PostVariant variant, ArticleDocument article, ConnectedAccount account, XApi& client, AdapterContext& context)
{
    const QString title = variant.title.value_or(QString()).trimmed();
    if (title.isEmpty())
        co_return PublishResult::failure(
            PublishError::of(PublishErrorKind::validation, QStringLiteral("X Articles need a title")));
    const bool draftOnly = article.status == ArticleStatus::draft;
    XApi* x = &client;
    // A draft an earlier attempt saved and could not publish is published now, not saved again.
    const QString content = contentKey(title, article, variant.media);
    std::optional<QString> draftId = savedDraft(variant.postedThreadIds, content);
    if (!draftId && livePosts(variant.postedThreadIds).size() < variant.postedThreadIds.size())
        context.log().info(QStringLiteral("The X Article changed since its draft was saved; saving it again"));
    std::optional<QString> postId;
    std::exception_ptr failure;
    try {
        if (!draftId) {
            const QByteArray body = co_await articleBody(variant, article, title, descriptor().name, client);
            if (draftOnly) {
                auto save = [x, body]() -> QCoro::Task<QString> { co_return co_await x->createArticleDraft(body); };
                draftId = co_await context.creating(QStringLiteral("Saving the X Article draft"), save);
            } else {
                draftId = co_await client.createArticleDraft(body);
            }
        }
        if (draftOnly) {
            context.log().info(QStringLiteral("X Article draft ") + *draftId + QStringLiteral(" saved"));
        } else {
            const QString id = *draftId;
            auto publish = [x, id]() -> QCoro::Task<QString> { co_return co_await x->publishArticle(id); };
            postId = co_await context.creating(QStringLiteral("Publishing the X Article"), publish);
            context.log().info(
                QStringLiteral("X Article ") + *draftId + QStringLiteral(" published as post ") + *postId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const FailureScene scene { QStringLiteral("X") };
    if (failure && (!draftId || draftOnly))
        co_return PublishResult::failure(describeFailure(failure, xErrors(), scene, m_clock()));
    if (failure) {
        // The draft is on X: the result carries it (as no post of its own), and a retry publishes it.
        PublishResult::PartialDetails details;
        details.threadRemoteIds = { markedDraft(*draftId, content) };
        details.resumable = true;
        co_return PublishResult::partialFailure(
            describeStop(failure, xErrors(), scene, m_clock()), std::nullopt, std::nullopt, details);
    }
    PublishResult::OkDetails details;
    if (draftOnly) {
        details.notice = QStringLiteral("The Article is saved as a draft on X.");
        co_return PublishResult::ok(m_clock(), *draftId, details);
    }
    details.remoteUrl = postUrl(handleOf(account), *postId);
    co_return PublishResult::ok(m_clock(), *postId, details);
}

} // namespace pelmora
