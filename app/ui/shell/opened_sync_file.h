#pragma once

// A sync file opened with PELMORA from the file manager or another application: the host keeps it until the
// application takes it, and the shell then offers the sync set-up with that file already chosen.

#include "platform/files_app_folder.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace pelmora {

class HostChannel;

/// What the shell does with an opened sync file.
struct OpenedSyncFileSteps {
    /// The shell is still there to show something.
    std::function<bool()> mounted;
    /// Changes to the settings section.
    std::function<void()> goToSettings;
    /// Tells the person that the other application handed over only a copy; done once it is closed.
    std::function<QCoro::Task<void>()> tellCopy;
    /// Opens the sync set-up with the file chosen; done once it is closed.
    std::function<QCoro::Task<void>(PickedPlace place)> setUp;
};

/// The title and text of the note about a copy.
inline const QString openedCopyTitle = QStringLiteral("That was a copy of the sync file");
inline const QString openedCopyText = QStringLiteral(
    "The app the file came from gave PELMORA a copy, so changes could not go back to it. Open Settings > Sync > "
    "Set up, pick the cloud app, and use Choose the sync file to select PELMORA.pelmorasync there instead.");

/// Takes the sync file the host holds, if any, and shows it: without a bookmark the note about a copy,
/// with one the sync set-up on that file. A failure to take it is written to the debug console.
QCoro::Task<void> showOpenedSyncFile(HostChannel* channel, OpenedSyncFileSteps steps);

/// Shows each sync file the host says was opened, for as long as the application runs (once per channel).
void listenForOpenedSyncFiles(HostChannel* channel, std::function<OpenedSyncFileSteps()> steps);

} // namespace pelmora
