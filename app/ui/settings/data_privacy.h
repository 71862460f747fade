#pragma once

#include "util/clock.h"
#include "util/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>

namespace pelmora {

class AccountRepository;
class AppServices;
class ComposerDraftKeeper;
class ComposerNotifier;
class PostRepository;
class SettingsNotifier;

/// The readable export of the posts and the account list, without keys: a document for the person's
/// records that the application cannot read back.
QCoro::Task<Json> postsExport(
    std::shared_ptr<AccountRepository> accounts, std::shared_ptr<PostRepository> posts, Clock clock = systemClock);
/// The export's file name.
inline constexpr auto postsExportFileName = "pelmora-export.json";

/// The folder a file dialog opens in: the Documents folder, or the home folder when there is none.
QUrl personalFolder();
/// Where a save dialog first offers to put a file: the file name in `personalFolder`.
QUrl saveSuggestion(const QString& fileName);

/// What "Delete everything" works on besides the services.
struct DeleteEverythingScope {
    std::shared_ptr<AppServices> services;
    SettingsNotifier* settings = nullptr;
    /// The composer and the keeper of its draft (none in the demo workspace).
    ComposerNotifier* composer = nullptr;
    ComposerDraftKeeper* draftKeeper = nullptr;
};

/// Removes every account with its keys, every post with its media, the draft, the sign-in records, both
/// media hosts with their keys and the remembered results from this device; the settings stay except the
/// ones that name accounts or what the person typed. Outside the demo this device also leaves sync first
/// (its set-up, keys and sync state go), so the deletions never reach the other devices' sync file. Held copies are
/// taken back from their networks first; gives how many of them stayed there. A failing step stops the rest (only the
/// media sweep's failure is said and passed over).
QCoro::Task<int> deleteEverything(DeleteEverythingScope scope);

/// The toast after "Delete everything", naming the held copies that stayed with their networks.
QString everythingDeletedMessage(int copiesLeft);

} // namespace pelmora
