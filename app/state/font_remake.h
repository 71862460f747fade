#pragma once

// Once a font arrives, the pictures of saved drafts and scheduled posts that were drawn with a fallback
// for it are drawn again: their text cards and captioned photos.

#include "model/media_attachment.h"
#include "model/post.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

class AppServices;

/// Whether the media was drawn with a fallback for `family` (compared ignoring case): a card without its
/// custom font, a designed card without one of its fonts (whatever the family), a captioned copy without
/// its caption's custom font.
bool drawnWithoutFont(const MediaAttachment& media, const QString& family);

/// A saved post to draw again, and whether one of its text cards is among what is drawn again.
struct PostToRemake {
    PostPtr post;
    bool cards = false;
};
/// The drafts and scheduled posts, in order, that no network holds a target of and that have media drawn
/// without `family`.
QList<PostToRemake> postsDrawnWithout(const QList<PostPtr>& posts, const QString& family);

/// Draws those posts' pictures again and saves them; the number of posts drawn again. A post saved or
/// taken by a run while it was drawn is left as it is now, and what was drawn for it deleted. A post that
/// fails is left as it was (and told on the debug console); a failure to read the posts gives 0.
QCoro::Task<int> remakePicturesDrawnWithout(std::shared_ptr<AppServices> services, QString family);

} // namespace pelmora
