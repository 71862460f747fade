#pragma once

namespace pelmora {

/// Maps the queue, the activity list and the post detail to their pages.
void registerPostsScreens();

} // namespace pelmora
