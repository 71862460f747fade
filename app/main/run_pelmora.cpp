#include "main/run_pelmora.h"

#include "characters/character_data_license.h"
#include "characters/emoji_catalog.h"
#include "main/background_entry.h"
#include "main/startup.h"
#include "platform/app_auth_broker.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/incoming_addresses.h"
#include "platform/notification_service.h"
#include "platform/platform_facts.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "util/exceptions.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QUrl>

namespace pelmora {

namespace {

const QUrl rootDocument(QStringLiteral("qrc:/qt/qml/Pelmora/Root/Main.qml"));

} // namespace

QCoro::Task<bool> runPelmora(QQmlApplicationEngine* engine, QStringList arguments, void (*prepareUi)(AppState* state))
{
    QPointer<QQmlApplicationEngine> guard(engine);
    // A desktop that starts the application at sign-in asks for it minimised; the window shows anyway
    // until the tray holds it.
    const bool minimized = arguments.contains(QStringLiteral("--minimized"));
    Q_UNUSED(minimized);
    try {
        registerCharacterDataLicense();
        registerEmojiDataLicense();
        co_await desktopIntegration().firstStart();
        // Buttons pressed without the window in front publish in the background.
        const auto notifications = NotificationService::instance();
        notifications->setBackgroundHandler(
            [](const NotificationResponse& response) { notificationBackgroundHandler(response); });
        co_await notifications->init();

        // Called outside the awaited expression (its default arguments are temporaries).
        auto opening = openAppStorage();
        auto storage = co_await std::move(opening);
        // The posts are read once the window shows its first frame (the shell releases them).
        WorkspaceOptions workspace;
        workspace.maintenanceWhenShown = true;
        auto openingWorkspace = openWorkspace(storage, std::move(workspace));
        auto services = co_await std::move(openingWorkspace);
        co_await desktopIntegration().secondStart();

        // The browser bridge, cloud sync and the keychain check start once the first page is drawn (the
        // shell tells the state); scheduled posts wait for them.
        services->holdServices();

        // The one application state, handed from here to everything that works over it.
        AppState* state = AppState::instance();
        state->setServices(services);
        // Addresses from outside end a waiting browser sign-in of whichever workspace is open then.
        const QPointer<AppState> shown(state);
        incomingAddresses().setTaker([shown](const QUrl& address) {
            if (!shown || !shown->ready())
                return false;
            const auto& current = shown->services();
            return current && current->authSession() && current->authSession()->deliver(address);
        });
        if (!guard)
            co_return false;
        if (prepareUi)
            prepareUi(state);
        guard->addImportPath(QStringLiteral("qrc:/qt/qml"));
        guard->load(rootDocument);
        co_return !guard->rootObjects().isEmpty();
    } catch (...) {
        debugPrint(QStringLiteral("PELMORA could not start: ") + exceptionMessage(std::current_exception()));
        co_return false;
    }
}

} // namespace pelmora
