#pragma once

#include "model/post.h"

#include <functional>

namespace pelmora {

class ComposerNotifier;
class ToastHost;

/// Opens a saved post for editing: drafts and scheduled posts in place (nothing happens when the composer
/// already edits that post), any other post as a copy. What was being written is replaced at once and, when
/// it held anything, a toast offers to put it back until the composer changes again. The caller goes to
/// "/compose" itself.
void openPostInComposer(ToastHost* toasts, ComposerNotifier& composer, const Post& post);
/// Loads a copy of a saved post as a new post.
void duplicatePostInComposer(ToastHost* toasts, ComposerNotifier& composer, const Post& post);
/// Replaces the composer with a blank post.
void startNewPostInComposer(ToastHost* toasts, ComposerNotifier& composer);

} // namespace pelmora
