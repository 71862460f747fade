#pragma once

// The calls into the rendition pipeline (app/media): the inputs gathered from the stores, the composer's
// choices, and the saved-post pass that stores what the pipeline gives back.

#include "media/rendition_pipeline.h"
#include "model/post.h"
#include "state/composer/composer_state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace pelmora {

class AppServices;

/// The media folder, and the account and adapter of every target of the post, from the container's
/// stores: what the rendition steps work from.
QCoro::Task<RenditionInputs> renditionInputsOf(std::shared_ptr<AppServices> services, Post post);

/// Brings the renditions of the stored post up to date and saves it, before a scheduled or background
/// run publishes it. Never throws: a failure leaves the stored post as it was, with one debug line.
QCoro::Task<void> fitPhotosOfSavedPost(std::shared_ptr<AppServices> services, QString postId);

/// The composer's own choices.
MediaChoices mediaChoicesOf(const ComposerState& state);

} // namespace pelmora
