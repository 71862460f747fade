#include "ui/root/root_ui.h"

#include "media/text_card_painter.h"
#include "platform/desktop_tray.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/handoff/handoff_operations.h"
#include "theme/brand.h"
#include "theme/pm_fonts.h"
#include "theme/pm_theme_state.h"
#include "theme/style/pm_style.h"
#include "ui/accounts/accounts_screens.h"
#include "ui/compose/compose_screen.h"
#include "ui/handoff/handoff_bridge_operation.h"
#include "ui/handoff/handoff_screens.h"
#include "ui/posts/posts_screens.h"
#include "ui/root/window_close_guard.h"
#include "ui/settings/settings_screen.h"

#include <QGuiApplication>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelmora {

namespace {

// The engine the root window lives in, for the clean-up after a workspace switch.
QPointer<QQmlApplicationEngine>& rootEngine()
{
    static QPointer<QQmlApplicationEngine> engine;
    return engine;
}

} // namespace

void preloadRootUi(QQmlApplicationEngine* engine)
{
    rootEngine() = engine;
#if defined(__GLIBC__)
    // Blocks of 256 KiB and more (pictures, compiled pages, a workspace's buffers) get pages of their own
    // that go back to the system when freed. Left to itself the allocator raises this line after each
    // such block is freed and serves later ones from its heap, where each workspace switch leaves them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // The style first: Qt Quick Controls take the style in force when they are first imported.
    installPmStyle();
    PmFonts::preload();
    // Branded text cards draw the application's own mark.
    setTextCardBrandMark([](QPainter& canvas, const QRectF& square) { paintPelmoraMark(canvas, square); });
    if (!engine)
        return;
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Only the types are loaded here; nothing is made. The component goes once the root is made.
    auto* types = new QQmlComponent(
        engine, QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Root/Main.qml")), QQmlComponent::Asynchronous, engine);
    QObject::connect(engine, &QQmlApplicationEngine::objectCreated, types, &QObject::deleteLater);
}

namespace {

// Hands the heap's free pages back to the system. A workspace switch lets go of a whole workspace and its
// shell, which the allocator would otherwise keep as free memory of the process.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Runs the clean-up once the window has drawn the new shell, so that the switch's first frame does not
// wait for it; at once while the window is not shown.
void returnFreedMemoryAfterNextFrame(QObject* context)
{
    QQmlApplicationEngine* engine = rootEngine();
    const QList<QObject*> roots = engine ? engine->rootObjects() : QList<QObject*>();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (!window || !window->isExposed()) {
        QTimer::singleShot(0, context, [] { returnFreedMemory(); });
        return;
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, context, [] { returnFreedMemory(); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace

QQmlComponent* preloadStartPage(QQmlEngine* engine, const AppRouter* router)
{
    if (!engine || !router)
        return nullptr;
    const QStringList stack = router->stackOf(static_cast<int>(router->section()));
    const QUrl screen = stack.isEmpty() ? QUrl() : router->pageOf(stack.constLast()).screen;
    if (screen.isEmpty())
        return nullptr;
    return new QQmlComponent(engine, screen, QQmlComponent::Asynchronous, engine);
}

void prepareRootUi(AppState* state)
{
    installPmStyle();
    registerComposeScreen();
    registerAccountsScreens();
    registerPostsScreens();
    registerSettingsScreen();
    // The theme and the hand-off sheet work over the state the composition root hands in. The theme is
    // made at its first use, by which time the fonts have registered on their own thread: waiting for them
    // here would hold up the QML types that load meanwhile, whose imports call back to this thread.
    PmThemeState::followOnceMade(state ? state->settings() : nullptr);
    registerHandoffSheet([state] {
        // The open workspace's browser bridge, and whether it fills hand-offs, read while the workspace lives.
        std::shared_ptr<HandoffExtensionOperation> extension;
        std::function<bool()> fills;
        if (const auto services = state ? state->services() : nullptr) {
            const std::weak_ptr<AppServices> weak = services;
            fills = [weak] {
                const auto alive = weak.lock();
                return alive && alive->extensionFillsHandoffs();
            };
            extension = bridgeExtensionOperation(services->browserBridge(), fills);
        }
        // The workspace's accounts as they stand when the sheet asks: two of one network keep it from posting.
        const QPointer<AppState> held(state);
        auto automaticApplies = [held](const ConnectedAccount& account) {
            const AccountStore* accounts = held ? held->accountStore() : nullptr;
            return accounts && held->automaticHandoffApplies(account, accounts->accounts());
        };
        return applicationHandoffOperations(state ? state->postReading() : nullptr, state ? state->settings() : nullptr,
            std::move(extension), std::move(fills), std::move(automaticApplies));
    });
    static QPointer<AppState> watched;
    if (state && watched != state) {
        watched = state;
        // Each workspace brings its own settings.
        QObject::connect(
            state, &AppState::servicesChanged, state, [state] { PmThemeState::followOnceMade(state->settings()); });
        // Once a switch is done and shown, and the old shell and workspace are deleted.
        QObject::connect(state, &AppState::switchingChanged, state, [state] {
            if (!state->switching())
                returnFreedMemoryAfterNextFrame(state);
        });
    }
    // Once the root is made, so that its own types and the navigation it loads from files come first.
    if (QQmlApplicationEngine* engine = rootEngine(); engine && state) {
        const QPointer<AppState> held(state);
        QObject::connect(
            engine, &QQmlApplicationEngine::objectCreated, engine,
            [engine, held] {
                if (held)
                    preloadStartPage(engine, held->router());
            },
            Qt::SingleShotConnection);
    }
    const QIcon icon = pelmoraIcon();
    QGuiApplication::setWindowIcon(icon);
    if (DesktopTray* tray = desktopTray())
        tray->setIcon(icon);
}

} // namespace pelmora
