#pragma once

#include "adapters/adapter_registry.h"
#include "model/media_attachment.h"
#include "quota/quota_tracker.h"
#include "signin/sign_in_status.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "util/clock.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// Stores picked bytes as a media file of the library: the bytes, the file name they had, a MIME type
/// hint. The media library's `importBytes`.
using DemoMediaImport
    = std::function<QCoro::Task<MediaAttachment>(QByteArray bytes, QString fileName, std::optional<QString> mimeHint)>;

/// The number of sample photos; `demoPhoto` takes 0 to this less one.
inline constexpr int demoPhotoCount = 3;

/// Sample photo `index` (0 to 2) as JPEG bytes, 960 × 720 at quality 82: a vertical gradient, five
/// translucent circles and a band along the bottom. The circles come from std::mt19937 seeded with
/// index × 7919 (its sequence is fixed by the C++ standard), so every run on every machine draws the same
/// bytes. Throws std::out_of_range for another index.
QByteArray demoPhoto(int index);
/// The same, drawn once per process and kept (main thread only).
const QByteArray& drawnDemoPhoto(int index);
/// The alternative text of sample photo `index`.
QString demoPhotoAltText(int index);

/// Fills the demo workspace's empty in-memory stores: the sample photos through `importMedia`, the sample
/// accounts of the networks `registry` has, the sample posts and the quota use, every time relative to
/// `clock`. Failures of the import and the stores pass to the caller.
QCoro::Task<void> seedDemo(std::shared_ptr<AccountRepository> accounts, DemoMediaImport importMedia,
    std::shared_ptr<PostRepository> posts, std::shared_ptr<QuotaRepository> quota,
    std::shared_ptr<const AdapterRegistry> registry, Clock clock = systemClock);

/// Records a sign-in status for every account of `accounts`, as if each had signed in with the keys its
/// network's policy implies. The keys are made up for the status alone and stored nowhere.
QCoro::Task<void> seedDemoSignIns(std::shared_ptr<AccountRepository> accounts,
    std::shared_ptr<const AdapterRegistry> registry, std::shared_ptr<SignInStatusStore> statuses,
    Clock clock = systemClock);

} // namespace pelmora
