#include "state/delete_everything.h"

#include "media/custom_fonts.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "publish/publish_engine.h"
#include "signin/sign_in_status.h"
#include "signin/sign_in_warning_service.h"
#include "signin/sign_in_warnings.h"
#include "state/app_services.h"
#include "state/cloud_sync.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_notifier.h"
#include "state/media_host_config.h"
#include "state/results/unseen_results.h"
#include "state/settings_notifier.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "util/exceptions.h"

#include <QPointer>

namespace pelmora {

namespace {

// Copies that networks hold for a scheduled time go back first, while the accounts can still ask; gives
// how many stay with the networks.
QCoro::Task<int> releaseHeldCopies(std::shared_ptr<AppServices> services)
{
    int copiesLeft = 0;
    QCoro::Task<QList<PostPtr>> reading = services->posts()->all();
    const QList<PostPtr> posts = co_await reading;
    for (const PostPtr& post : posts) {
        if (!post->hasHeldTargets())
            continue;
        QCoro::Task<ReleaseOutcome> releasing = services->publisher()->releaseSchedules(post->id);
        const ReleaseOutcome outcome = co_await releasing;
        copiesLeft += static_cast<int>(outcome.failures.size());
    }
    co_return copiesLeft;
}

QCoro::Task<void> forgetAccounts(std::shared_ptr<AppServices> services)
{
    QCoro::Task<QList<ConnectedAccount>> reading = services->accounts()->all();
    const QList<ConnectedAccount> accounts = co_await reading;
    for (const ConnectedAccount& account : accounts) {
        QCoro::Task<void> forgettingKeys = services->secrets()->delete_(account.id);
        co_await forgettingKeys;
        QCoro::Task<void> forgetting = services->accounts()->delete_(account.id);
        co_await forgetting;
    }
}

QCoro::Task<void> forgetSignIns(std::shared_ptr<AppServices> services)
{
    QCoro::Task<void> clearingStatus = services->signInStatusStore()->clear();
    co_await clearingStatus;
    QCoro::Task<void> warning = services->signInWarnings()->run();
    co_await warning;
    QCoro::Task<void> clearingWarnings = services->signInWarningStore()->clear();
    co_await clearingWarnings;
}

QCoro::Task<void> discardAllPosts(std::shared_ptr<AppServices> services)
{
    QCoro::Task<QList<PostPtr>> reading = services->posts()->all();
    QList<PostPtr> posts = co_await reading;
    QCoro::Task<void> discarding = services->discardPosts(std::move(posts));
    co_await discarding;
}

// The media hosts, the sync set-up and the person's choices start over.
QCoro::Task<void> resetSettings(std::shared_ptr<AppServices> services, QPointer<SettingsNotifier> settings, bool syncs)
{
    // The fallback first, so that removing the main host does not promote it.
    QCoro::Task<AppSettings> clearingFallback
        = clearMediaHost(settings->settings(), services->secrets(), MediaHostSlot::fallback);
    AppSettings cleared = co_await clearingFallback;
    QCoro::Task<AppSettings> clearingMain = clearMediaHost(cleared, services->secrets(), MediaHostSlot::main);
    cleared = co_await clearingMain;
    if (syncs) {
        // The sync set-up goes with the rest, so that the next start does not join again and the
        // sync file keeps what the other devices have; a later join starts as a first one.
        const auto secrets = services->secrets();
        for (const QString& entry : { CloudSync::secretsEntry, CloudSync::signInEntry }) {
            QCoro::Task<void> forgetting = secrets->delete_(entry);
            co_await forgetting;
        }
        const auto storage = services->storage();
        QCoro::Task<void> resetting = storage->writeJson(CloudSync::stateDocument, Json::object());
        co_await resetting;
    }
    if (settings) {
        // The choice about font downloads starts over with the downloaded fonts.
        AppSettings next = cleared.copyWith({ .defaultTargetIds = QStringList {},
            .fontDownloads = FontDownloadMode::ask,
            .emojiRecents = QStringList {},
            .emojiSkinTone = 0,
            .characterFavourites = QStringList {},
            .defaultPlacements = PlacementMap {},
            .clearSync = syncs });
        SettingsNotifier::Change change = [next](const AppSettings&) { return next; };
        QCoro::Task<void> saving = settings->update(std::move(change));
        co_await saving;
    }
}

QCoro::Task<int> deleteEverythingOf(std::shared_ptr<AppServices> services, DeleteEverythingScope scope)
{
    QPointer<SettingsNotifier> settings = scope.settings;
    QPointer<ComposerNotifier> composer = scope.composer;
    QPointer<ComposerDraftKeeper> keeper = scope.draftKeeper;

    // This device leaves sync before anything goes: a pass in the middle would carry the deletions to
    // the other devices, or bring back what was just deleted.
    const bool syncs = !services->demo() && services->cloudSync();
    if (syncs)
        services->cloudSync()->detach();

    QCoro::Task<int> releasing = releaseHeldCopies(services);
    const int copiesLeft = co_await releasing;

    QCoro::Task<void> forgettingAccounts = forgetAccounts(services);
    co_await forgettingAccounts;
    QCoro::Task<void> forgettingSignIns = forgetSignIns(services);
    co_await forgettingSignIns;

    if (composer) {
        composer->reset();
        if (keeper) {
            QCoro::Task<void> keeping = keeper->keep(composer->statePtr());
            co_await keeping;
        }
    }

    QCoro::Task<void> discarding = discardAllPosts(services);
    co_await discarding;

    try {
        QCoro::Task<int> sweeping = services->deleteUnreferencedMedia(std::chrono::microseconds::zero());
        co_await sweeping;
    } catch (...) {
        debugPrint(QStringLiteral("Some media files were kept: ") + exceptionMessage(std::current_exception()));
    }

    if (settings) {
        QCoro::Task<void> resetting = resetSettings(services, settings, syncs);
        co_await resetting;
    }

    // Downloaded fonts, their previews and the saved font list go; fonts the person imported stay.
    forgetAndDeleteDownloadedFonts(services->storage()->root());

    UnseenResults unseen(services->storage());
    QCoro::Task<void> forgettingResults = unseen.deleteAll();
    co_await forgettingResults;
    co_return copiesLeft;
}

} // namespace

QCoro::Task<int> deleteEverything(std::shared_ptr<AppServices> workspace, DeleteEverythingScope scope)
{
    if (!workspace)
        throw PelmoraException(QStringLiteral("The workspace went away."));
    return deleteEverythingOf(std::move(workspace), scope);
}

} // namespace pelmora
