#pragma once

#include "state/app_services.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;

/// What opening the workspace may be given in place of the platform's own.
struct WorkspaceOptions {
    /// Everything the container takes (the storage is the one handed to `openWorkspace`).
    AppServices::Options services {};
    /// Why the previous process ended; none: the platform's record.
    std::function<std::optional<int>()> lastExitReason {};
    /// The maintenance steps to run in place of the container's own (tests).
    std::function<QList<AppServices::MaintenanceStep>(AppServices&)> maintenanceSteps {};
    /// Holds the maintenance and every call of the posts for `AppServices::releaseStartup` instead of
    /// running it here: the window's start, which reads no post before its first frame.
    bool maintenanceWhenShown = false;
};

/// The message for targets of a run the person stopped by ending the application while it posted.
inline const QString stoppedWhilePostingMessage = QStringLiteral("You stopped PELMORA while it was posting. Retry it.");

/// Reads "mode.json", builds the container over real or demo stores, takes up why the previous process
/// ended and runs the start-up maintenance (or holds it, see `WorkspaceOptions::maintenanceWhenShown`).
QCoro::Task<std::shared_ptr<AppServices>> openWorkspace(
    std::shared_ptr<AppStorage> storage, WorkspaceOptions options = {});

} // namespace pelmora
