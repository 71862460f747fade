/*
 * Opens the workspace in a fixed order: the stored mode decides demo or real before the services
 * are created, and the interruption message is set before maintenance is run or held.
 */
#include "main/startup.h"

#include "platform/app_storage.h"
#include "platform/exit_reason.h"
#include "state/workspace_mode.h"

namespace pelmora {

QCoro::Task<std::shared_ptr<AppServices>> openWorkspace(std::shared_ptr<AppStorage> storage, WorkspaceOptions options)
{
    const QString modeName = modeDocumentName;
    const auto mode = co_await storage->readJson(modeName);
    const bool demo = demoModeOf(mode);

    auto servicesOptions = options.services;
    // Overrides any storage set in the options, so the mode and the services use the same one.
    servicesOptions.storage = storage;
    auto services = co_await AppServices::create(demo, std::move(servicesOptions));

    const auto reason = options.lastExitReason ? options.lastExitReason() : readLastExitReason();
    if (reason && (*reason == 10 || *reason == 11))
        services->setInterruptedMessage(stoppedWhilePostingMessage);

    // In demo mode the maintenance options are ignored.
    if (!services->demo()) {
        auto steps
            = options.maintenanceSteps ? options.maintenanceSteps(*services) : services->startupMaintenanceSteps();
        // Held steps are still pending when the caller gets the services; otherwise they are
        // awaited first.
        if (options.maintenanceWhenShown)
            services->holdStartup(std::move(steps));
        else
            co_await services->runMaintenanceSteps(std::move(steps));
    }
    co_return services;
}

} // namespace pelmora
