/*
 * Swaps the composer's content for a saved post, a copy or a blank post, and offers an undo if
 * something was being written. The public functions differ only in the change they hand to
 * replaceComposer(), which takes the state before and after it. Those two states decide how long
 * the offer stands and what undoing restores.
 */
#include "open_in_composer.h"

#include "state/composer/composer_notifier.h"
#include "undo_offer.h"

namespace pelmora {

namespace {

void replaceComposer(ToastHost* toasts, ComposerNotifier& composer, const QString& message,
    const std::function<void(ComposerNotifier&)>& change)
{
    const ComposerStatePtr before = composer.statePtr();
    change(composer);
    // Judged by the old state: replacing an empty composer loses nothing, so no toast appears.
    if (!before->hasContent())
        return;
    const ComposerStatePtr after = composer.statePtr();
    // The toast may outlast the composer, so undo goes through a guarded pointer.
    QPointer<ComposerNotifier> target(&composer);
    // A toast with an action stays until it is closed; the first change to the replacement withdraws it.
    ComposerUndoOffer::show(
        toasts, &composer, message, QStringLiteral("edit_note"),
        [after](const ComposerStatePtr& state) { return state == after; },
        [target, before, after] {
            if (target)
                target->undoClearPost(before, after);
        },
        true);
}

} // namespace

void openPostInComposer(ToastHost* toasts, ComposerNotifier& composer, const Post& post)
{
    if (post.status != PostStatus::draft && post.status != PostStatus::scheduled) {
        duplicatePostInComposer(toasts, composer, post);
        return;
    }
    // Loading the post again would overwrite edits in progress.
    if (composer.state().editingPostId == post.id)
        return;
    replaceComposer(toasts, composer, QStringLiteral("Replaced what you were writing"),
        [&post](ComposerNotifier& c) { c.load(post); });
}

void duplicatePostInComposer(ToastHost* toasts, ComposerNotifier& composer, const Post& post)
{
    replaceComposer(toasts, composer, QStringLiteral("Replaced what you were writing"),
        [&post](ComposerNotifier& c) { c.duplicate(post); });
}

void startNewPostInComposer(ToastHost* toasts, ComposerNotifier& composer)
{
    replaceComposer(
        toasts, composer, QStringLiteral("Cleared what you were writing"), [](ComposerNotifier& c) { c.reset(); });
}

} // namespace pelmora
