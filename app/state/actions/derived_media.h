#pragma once

// The calls into the rendition pipeline (app/media): the inputs gathered from the stores and the composer's
// choices.

#include "media/rendition_pipeline.h"
#include "model/post.h"
#include "state/composer/composer_state.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

class AppServices;

/// The media folder, and the account and adapter of every target of the post, from the container's
/// stores: what the rendition steps work from. The files the steps stop using wait in `folder.unused` for the
/// caller to delete after its save.
QCoro::Task<RenditionInputs> renditionInputsOf(std::shared_ptr<AppServices> services, Post post);

/// The composer's own choices.
MediaChoices mediaChoicesOf(const ComposerState& state);

} // namespace pelmora
