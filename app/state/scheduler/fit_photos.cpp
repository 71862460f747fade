/*
 * Finishes at once, leaving the post and its media untouched.
 */
#include "state/scheduler/fit_photos.h"

namespace pelmora {

QCoro::Task<void> fitPhotosOfSavedPost(std::shared_ptr<AppServices>, QString)
{
    co_return;
}

} // namespace pelmora
