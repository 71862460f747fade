#pragma once

#include "adapters/adapter_context.h"
#include "model/article_document.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

/// The named options of `withAudioLinks`.
struct AudioLinkOptions {
    /// A single sound file becomes the post's link card when the post has no link of its own.
    bool linkCard = false;
};

/// The variant with its sound files placed on the media host and turned into links in its text (or its
/// link card): for networks that take sound only as a link. The variant itself when it has no sound file
/// or carries an article. Throws AdapterException.
QCoro::Task<PostVariant> withAudioLinks(PostVariant variant, AdapterContext& context, bool markdownLinks,
    QString networkName, AudioLinkOptions options = {});

/// An article's sound files placed on the media host, one asset per file in media order.
QCoro::Task<QList<ArticleAsset>> hostArticleAudio(PostVariant variant, AdapterContext& context, QString networkName);

/// One file on the host with a lasting address, a sound or video file going from disk as it is sent; a host
/// that only makes temporary links is refused.
QCoro::Task<QString> hostPermanently(
    MediaHostPtr host, MediaAttachment file, QString networkName, AdapterContext& context);

/// The cover picture of a sound file as the multipart part "thumbnail"; none without a usable cover. Never
/// fails the upload it belongs to.
QCoro::Task<std::optional<HttpFilePart>> audioCoverUploadPart(MediaAttachment sound, AdapterContext& context);

/// The words of a sound file's link: "Artist – Title (MP3)", the file's base name, or "Listen (<format>)".
QString audioLinkLabel(const MediaAttachment& sound);

} // namespace pelmora
