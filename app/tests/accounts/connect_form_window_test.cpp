// The connect form on screen over the built-in networks: what each sign-in shows, the token switch and an
// error state. With PELMORA_SCREENSHOT_DIR set, each state is also saved as a picture there.
#include "connect_form_fixture.h"

#include "loopback_server.h"
#include "quick_items.h"
#include "theme/style/pm_style.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

void qml_register_types_Pelmora_Accounts();
void qml_register_types_Pelmora_Shell();
void qml_register_types_Pelmora_Widgets();
void qml_register_types_Pelmora_Theme();
void qml_register_types_Pelmora_State();

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::waitForTask;

class ConnectFormWindowTest : public testing::ConnectFormTest {
protected:
    void SetUp() override
    {
        ConnectFormTest::SetUp();
        installPmStyle();
        qml_register_types_Pelmora_Accounts();
        qml_register_types_Pelmora_Shell();
        qml_register_types_Pelmora_Widgets();
        qml_register_types_Pelmora_Theme();
        qml_register_types_Pelmora_State();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = keychain;
        services = waitForTask(AppServices::create(false, options));
        built.append(services);
        AppState::instance()->setServices(services);
        engine.addImportPath(u"qrc:/qt/qml"_s);
    }
    void TearDown() override
    {
        window.reset();
        // The scene graph frees its textures through posted deletions.
        testing::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ConnectFormTest::TearDown();
    }

    void show(const QString& platformId, const QString& tier)
    {
        QQmlComponent component(&engine);
        component.setData(QByteArray(R"(
import QtQuick
import Pelmora.Theme
import Pelmora.Accounts
Window {
    width: 900; height: 1000; visible: true
    color: PmColors.page
    ConnectForm { x: 32; y: 32; width: parent.width - 64; platformId: ")")
                + platformId.toUtf8() + "\"; tier: \"" + tier.toUtf8() + "\" }\n}\n",
            QUrl(u"qrc:/connect_form_window_test.qml"_s));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        formItem = find(u"connectForm"_s);
        ASSERT_TRUE(formItem);
        controller = qvariant_cast<ConnectFormController*>(formItem->property("formState"));
        ASSERT_TRUE(controller);
    }
    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    bool shown(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item && item->isVisible() && item->height() > 0;
    }
    QString textOf(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    void snap(const QString& name)
    {
        QTest::qWait(0);
        const QString dir = qEnvironmentVariable("PELMORA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        const QImage image = window->grabWindow();
        EXPECT_TRUE(image.save(dir + u'/' + name + u".png"_s));
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* formItem = nullptr;
    ConnectFormController* controller = nullptr;
};

TEST_F(ConnectFormWindowTest, MastodonShowsItsBrowserSignInAndRedirect)
{
    show(u"mastodon"_s, u"openApi"_s);
    EXPECT_EQ(textOf(u"connect-title"_s), u"Connect Mastodon");
    EXPECT_EQ(find(u"connect-action"_s)->property("label").toString(), u"Sign in with Mastodon");
    EXPECT_TRUE(shown(u"connect-redirect"_s));
    EXPECT_FALSE(shown(u"connect-show-redirect"_s));
    EXPECT_EQ(textOf(u"connect-redirect-uri"_s), u"http://127.0.0.1:52771/callback");
    EXPECT_TRUE(shown(u"connect-intro"_s));
    EXPECT_TRUE(shown(u"connect-eye-client_secret"_s));
    EXPECT_FALSE(shown(u"connect-eye-instance"_s));
    snap(u"connect-mastodon"_s);
}

TEST_F(ConnectFormWindowTest, APastedTokenTurnsMisskeysBrowserSignInIntoAConnect)
{
    show(u"misskey"_s, u"openApi"_s);
    EXPECT_EQ(find(u"connect-action"_s)->property("label").toString(), u"Sign in with Misskey");
    EXPECT_TRUE(shown(u"connect-show-redirect"_s));
    EXPECT_FALSE(shown(u"connect-redirect"_s));
    snap(u"connect-misskey-browser"_s);

    controller->setText(u"token"_s, u"pasted-token"_s);
    EXPECT_EQ(find(u"connect-action"_s)->property("label").toString(), u"Connect");
    EXPECT_FALSE(shown(u"connect-show-redirect"_s));
    snap(u"connect-misskey-token"_s);
}

TEST_F(ConnectFormWindowTest, BlueskyAsksForAnAppPasswordAndShowsItsChecks)
{
    show(u"bluesky"_s, u"openApi"_s);
    EXPECT_EQ(find(u"connect-action"_s)->property("label").toString(), u"Connect");
    EXPECT_FALSE(shown(u"connect-redirect"_s));
    EXPECT_EQ(find(u"connect-input-app_password"_s)->property("echoMode").toInt(), 2) << "the password starts hidden";
    snap(u"connect-bluesky"_s);

    waitForTask(controller->connectTask());
    EXPECT_EQ(textOf(u"connect-error-identifier"_s), u"Handle is required");
    EXPECT_TRUE(shown(u"connect-error-app_password"_s));

    // A server that is not there: the failure shows on the form, the inputs stay.
    controller->setText(u"identifier"_s, u"me.example.com"_s);
    controller->setText(u"app_password"_s, u"abcd-efgh-ijkl-mnop"_s);
    const quint16 closed = testing::LoopbackServer::closedPort();
    controller->setText(u"service"_s, u"http://127.0.0.1:"_s + QString::number(closed));
    waitForTask(controller->connectTask());
    EXPECT_TRUE(shown(u"connect-form-error"_s));
    EXPECT_EQ(find(u"connect-form-error-text"_s)->property("text").toString(),
        u"Nothing answers at 127.0.0.1:%1: the connection was refused. Check the address."_s.arg(closed));
    EXPECT_FALSE(controller->busy());
    snap(u"connect-bluesky-error"_s);
}

} // namespace
} // namespace pelmora
