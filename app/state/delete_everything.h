#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

class AppServices;
class ComposerDraftKeeper;
class ComposerNotifier;
class SettingsNotifier;

/// What "Delete everything" works on besides the workspace.
struct DeleteEverythingScope {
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
QCoro::Task<int> deleteEverything(std::shared_ptr<AppServices> workspace, DeleteEverythingScope scope);

} // namespace pelmora
