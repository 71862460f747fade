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

namespace pelmora {
namespace {

using testing::waitForTask;

// Drives the real connect form in a live window, with the services, storage and keychain built
// afresh for each test. A test calls show() once to load a small QML scene, then reads the result
// back by object name through find(), shown() and textOf(). Input goes in through the form's
// controller rather than by simulated key presses, so the checks cover how the QML follows the
// controller's state. snap() can be called after any state and saves a picture only when asked to.
class ConnectFormWindowTest : public testing::ConnectFormTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the folder and keychain used below come from it.
        ConnectFormTest::SetUp();
        installPmStyle();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = keychain;
        services = waitForTask(AppServices::create(false, options));
        built.append(services);
        testing::openWorkspace(services);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override
    {
        // The window goes before the base teardown, while the services behind its form are still
        // held. After this, formItem and controller point at destroyed objects.
        window.reset();
        // The scene graph frees its textures through posted deletions.
        testing::drainEvents();
        // Deferred deletions are sent by name, because ordinary event processing can leave them
        // queued when no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ConnectFormTest::TearDown();
    }

    // Builds the scene from text and fills in formItem and controller. Both arguments are pasted
    // unescaped between QML quotes, so they must be plain identifiers such as "mastodon" and
    // "openApi".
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
            QUrl(QStringLiteral("qrc:/connect_form_window_test.qml")));
        // create() gives null when the QML fails to compile, and the cast gives null when the root
        // is not a window. The component's error text is printed in either case.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        formItem = find(QStringLiteral("connectForm"));
        ASSERT_TRUE(formItem);
        controller = qvariant_cast<ConnectFormController*>(formItem->property("formState"));
        ASSERT_TRUE(controller);
    }
    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    // Visibility in Qt Quick includes the parents, so an item inside a hidden section counts as
    // hidden. The height check also rules out an item collapsed to nothing, and a name absent from
    // the tree gives false.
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
        // One pass of the event loop lets pending updates reach the scene. It runs even when no
        // picture is wanted.
        QTest::qWait(0);
        const QString dir = qEnvironmentVariable("PELMORA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        const QImage image = window->grabWindow();
        EXPECT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
    }

    // Declared before the window so that it is destroyed after it: QML objects must not outlive
    // their engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* formItem = nullptr;
    ConnectFormController* controller = nullptr;
};

TEST_F(ConnectFormWindowTest, MastodonShowsItsBrowserSignInAndRedirect)
{
    show(QStringLiteral("mastodon"), QStringLiteral("openApi"));
    EXPECT_EQ(textOf(QStringLiteral("connect-title")), u"Connect Mastodon");
    EXPECT_EQ(find(QStringLiteral("connect-action"))->property("label").toString(), u"Sign in with Mastodon");
    EXPECT_TRUE(shown(QStringLiteral("connect-redirect")));
    EXPECT_FALSE(shown(QStringLiteral("connect-show-redirect")));
    EXPECT_EQ(textOf(QStringLiteral("connect-redirect-uri")), u"http://127.0.0.1:52771/callback");
    EXPECT_TRUE(shown(QStringLiteral("connect-intro")));
    EXPECT_TRUE(shown(QStringLiteral("connect-eye-client_secret")));
    EXPECT_FALSE(shown(QStringLiteral("connect-eye-instance")));
    snap(QStringLiteral("connect-mastodon"));
}

TEST_F(ConnectFormWindowTest, APastedTokenTurnsMisskeysBrowserSignInIntoAConnect)
{
    show(QStringLiteral("misskey"), QStringLiteral("openApi"));
    EXPECT_EQ(find(QStringLiteral("connect-action"))->property("label").toString(), u"Sign in with Misskey");
    // The reverse of Mastodon: the redirect address starts folded behind its button.
    EXPECT_TRUE(shown(QStringLiteral("connect-show-redirect")));
    EXPECT_FALSE(shown(QStringLiteral("connect-redirect")));
    snap(QStringLiteral("connect-misskey-browser"));

    // The same window stays open, so the new label proves that the form reacts to the token
    // without being reloaded.
    controller->setText(QStringLiteral("token"), QStringLiteral("pasted-token"));
    EXPECT_EQ(find(QStringLiteral("connect-action"))->property("label").toString(), u"Connect");
    EXPECT_FALSE(shown(QStringLiteral("connect-show-redirect")));
    snap(QStringLiteral("connect-misskey-token"));
}

TEST_F(ConnectFormWindowTest, BlueskyAsksForAnAppPasswordAndShowsItsChecks)
{
    show(QStringLiteral("bluesky"), QStringLiteral("openApi"));
    EXPECT_EQ(find(QStringLiteral("connect-action"))->property("label").toString(), u"Connect");
    EXPECT_FALSE(shown(QStringLiteral("connect-redirect")));
    // 2 is TextInput.Password, the mode that masks what is typed.
    EXPECT_EQ(find(QStringLiteral("connect-input-app_password"))->property("echoMode").toInt(), 2)
        << "the password starts hidden";
    snap(QStringLiteral("connect-bluesky"));

    // Submitted with the fields still empty, so the task ends with a message under each required
    // field.
    waitForTask(controller->connectTask());
    EXPECT_EQ(textOf(QStringLiteral("connect-error-identifier")), u"Handle is required");
    EXPECT_TRUE(shown(QStringLiteral("connect-error-app_password")));

    // A server that is not there: the failure shows on the form, the inputs stay.
    controller->setText(QStringLiteral("identifier"), QStringLiteral("me.example.com"));
    controller->setText(QStringLiteral("app_password"), QStringLiteral("abcd-efgh-ijkl-mnop"));
    const quint16 closed = testing::LoopbackServer::closedPort();
    controller->setText(QStringLiteral("service"), QStringLiteral("http://127.0.0.1:") + QString::number(closed));
    waitForTask(controller->connectTask());
    EXPECT_TRUE(shown(QStringLiteral("connect-form-error")));
    EXPECT_EQ(find(QStringLiteral("connect-form-error-text"))->property("text").toString(),
        QStringLiteral("Nothing answers at 127.0.0.1:%1: the connection was refused. Check the address.").arg(closed));
    // A failed attempt must also release the busy state, or the form could not be submitted again.
    EXPECT_FALSE(controller->busy());
    snap(QStringLiteral("connect-bluesky-error"));
}

} // namespace
} // namespace pelmora
