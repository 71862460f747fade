#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace pelmora {

class AppServices;

/// Makes the saved post's media fit its networks (fitted and captioned photos, sound renditions, shrunk
/// videos) before a run that nobody watches. The renditions are not part of this build yet: the post
/// goes out with its media as saved. Never throws.
QCoro::Task<void> fitPhotosOfSavedPost(std::shared_ptr<AppServices> services, QString postId);

} // namespace pelmora
