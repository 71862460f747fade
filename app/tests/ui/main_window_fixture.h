#pragma once

#include "quick_items.h"
#include "main/app_services.h"
#include "platform/app_storage.h"
#include "platform/ui_bridge.h"
#include "state/app_state.h"
#include "state/character_data.h"
#include "state/run/publish_run_keeper.h"
#include "storage/secret_store.h"
#include "ui/root/root_ui.h"
#include "widgets/periodic.h"

#include "virtual_time.h"
#include "wait_for.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

void qml_register_types_Pelmora_Root();
void qml_register_types_Pelmora_FrameEffects();
void qml_register_types_Pelmora_Shell();
void qml_register_types_Pelmora_Widgets();
void qml_register_types_Pelmora_Theme();
void qml_register_types_Pelmora_State();
void qml_register_types_Pelmora_Compose();
void qml_register_types_Pelmora_Accounts();

namespace pelmora::testing {

/// The application's own root window over the demo workspace, with the zoom and the background picture
/// taken from the settings.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Toasts wait on virtual time, so that nothing is left waiting afterwards.
        componentDelay() = time.delay();
        prepareRootUi();
        qml_register_types_Pelmora_Root();
        qml_register_types_Pelmora_FrameEffects();
        qml_register_types_Pelmora_Shell();
        qml_register_types_Pelmora_Widgets();
        qml_register_types_Pelmora_Theme();
        qml_register_types_Pelmora_State();
        qml_register_types_Pelmora_Compose();
        qml_register_types_Pelmora_Accounts();
        ASSERT_TRUE(folder.isValid());
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = waitForTask(AppServices::create(true, options));
        AppState::instance()->setServices(services);
        engine.addImportPath(u"qrc:/qt/qml"_s);
    }
    void TearDown() override
    {
        window.reset();
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        AppState::instance()->setServices(nullptr);
        drainEvents();
        if (services)
            services->dispose();
        time.flush();
        drainEvents();
        componentDelay() = defaultDelay();
    }

    void setSetting(const QString& key, const QVariant& value)
    {
        ASSERT_TRUE(AppState::instance()->settings()->setValue(key, value)) << key.toStdString();
    }
    void open(int width, int height)
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/qt/qml/Pelmora/Root/Main.qml"_s));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->resize(width, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitUntil([this] { return find(u"appShell"_s) != nullptr; }));
    }

    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    bool shown(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item && item->isVisible() && item->width() > 0;
    }
    QString location() const { return AppState::instance()->router()->currentLocation(); }

    VirtualTime time;
    QTemporaryDir folder;
    std::shared_ptr<AppServices> services;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

} // namespace pelmora::testing
