#pragma once

// The three-network post of the end-to-end test, for the end-to-end publishing benchmark and its memory
// probe: the same text (a thread of two on Bluesky, one status on Mastodon, one note on Nostr), with a link,
// a tag and one small picture, written into the application's composer as a person does before Publish.

#include "auth/sign_in_lifetime.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "platform/media_library.h"
#include "state/app_services.h"
#include "state/composer/composer_notifier.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora::bench {

/// The end-to-end test's text with the run's number at the end, so that no network sees the same post twice:
/// over Bluesky's 300 graphemes, under Mastodon's 500.
inline QString threeNetworkText(int run)
{
    return QStringLiteral(
        "Pelmora end to end: one post, three networks. This text is long enough that Bluesky takes it as a "
        "thread of two parts, while Mastodon and Nostr take it whole. It carries a link to "
        "https://example.com/e2e and the tag #pelmora, so that the networks that mark them get their "
        "facets and tags. The picture below was made by the test itself, a small square of one colour, "
        "and goes to every network that takes pictures. Run %1.")
        .arg(run);
}

/// A small picture of one colour, as the end-to-end test makes it.
inline QByteArray squarePng()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

/// Keeps a connected account and its keys as the connect form does once the network's connect answered.
inline QCoro::Task<void> storeConnected(
    std::shared_ptr<AppServices> services, ConnectedAccount account, SecretMap secrets)
{
    const SecretMap keys = stampNewSignIn(secrets, services->clock()());
    co_await services->secrets()->write(account.id, keys);
    ConnectedAccountChanges clearing;
    clearing.clearLastError = true;
    co_await services->accounts()->upsert(account.copyWith(clearing));
}

/// The composer as a person leaves it before pressing Publish: the text, the picture picked (imported into
/// the media folder, as the compose screen's pick does) and the accounts chosen. Gives the picture.
inline QCoro::Task<MediaAttachment> writeThreeNetworkPost(
    std::shared_ptr<AppServices> services, ComposerNotifier* composer, QString text, QStringList accountIds)
{
    composer->reset();
    composer->setText(text);
    MediaAttachment picture = co_await services->mediaLibrary()->importBytes(squarePng(), QStringLiteral("square.png"));
    composer->addMedia({ picture });
    composer->selectAccounts(accountIds);
    co_return picture;
}

/// Empty when every target of the run's post was published; else what went wrong, without keys.
inline QString runFailure(const Post& post, qsizetype targets)
{
    if (post.targets.size() != targets)
        return QStringLiteral("the post has %1 targets, not %2").arg(post.targets.size()).arg(targets);
    for (const PostTarget& target : post.targets) {
        if (target.status == TargetStatus::published)
            continue;
        const QString why
            = target.result && target.result->error ? target.result->error->message : QStringLiteral("not published");
        return target.accountId + QStringLiteral(": ") + why;
    }
    return {};
}

} // namespace pelmora::bench
