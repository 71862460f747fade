// Matrix the way a person reaches it: the application's own window over a fresh data folder and the real
// keychain, a Matrix account added through the wizard against the fake homeserver of the adapter's tests,
// one post with Markdown, a picture and a thread part written and published from the compose screen, then
// the room read back: one formatted text message and one picture message, the token never in a file.
#include "main_window_fixture.h"

#include "state/composer/composer_notifier.h"
#include "storage/post_repository.h"
#include "theme/pm_theme_state.h"

#include "matrix_fixture.h"
#include "test_photos.h"

#include <QFile>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

class MatrixEndToEnd : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        MainWindowTest::SetUp();
        PmThemeState::instance()->setPlatformReduceMotion(true);
        ASSERT_TRUE(home.isValid());
        dataFolder = QDir(home.path()).filePath(QStringLiteral("pelmora"));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        // The person's own workspace over the real keychain and the built-in networks.
        AppState::instance()->setServices(nullptr);
        drainEvents();
        services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(dataFolder));
        services = waitForTask(AppServices::create(false, options));
        AppSettings keep = services->settings();
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));
        AppState::instance()->setServices(services);
        homeserver.joined.insert(QStringLiteral("!news:localhost"));
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        letThrottledProgressEnd();
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    QQuickItem* shown(const QString& name) const { return shownNamed(name); }
    void click(const QString& name) { clickShown(name); }
    QString formError() const
    {
        QQuickItem* error = shown(QStringLiteral("connect-form-error-text"));
        return error ? error->property("text").toString() : QStringLiteral("none");
    }
    QUrl picture()
    {
        const QString path = QDir(home.path()).filePath(QStringLiteral("harbour.jpg"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testing::jpegPhoto(1200, 800, 90));
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir home;
    QString dataFolder;
    testing::LoopbackServer server;
    testing::FakeHomeserver homeserver { server };
};

TEST_F(MatrixEndToEnd, APostReachesAMatrixRoomAddedThroughTheWizard)
{
    open(1400, 1700);
    click(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("syncOfferNewUser")) == nullptr; }));

    // One tier: the card leads straight to the connect form.
    AppState::instance()->router()->go(QStringLiteral("/accounts/add"));
    click(QStringLiteral("platformCard-matrix"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("connectForm")) != nullptr; }));
    typeInto(QStringLiteral("connect-input-homeserver"), homeserver.base());
    typeInto(QStringLiteral("connect-input-access_token"), homeserver.pastedToken);
    typeInto(QStringLiteral("connect-input-room"), QStringLiteral("#news:localhost"));
    snapshot(QStringLiteral("matrix-connect"));
    click(QStringLiteral("connect-action"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("wizardDone")) != nullptr; }, 180s))
        << "form error: " << formError().toStdString();
    EXPECT_EQ(
        shown(QStringLiteral("wizardDoneTitle"))->property("text").toString(), QStringLiteral("Matrix is connected"));
    snapshot(QStringLiteral("matrix-connected"));

    const QList<ConnectedAccount> accounts = waitForTask(services->accounts()->all());
    ASSERT_EQ(accounts.size(), 1);
    const QString matrix = accounts.first().id;
    EXPECT_EQ(matrix, QStringLiteral("matrix:@bot:localhost:!news:localhost"));
    EXPECT_TRUE(waitForTask(services->secrets()->read(matrix)).has_value());
    QFile accountsFile(QDir(dataFolder).filePath(QStringLiteral("accounts.json")));
    ASSERT_TRUE(accountsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(accountsFile.readAll().contains(homeserver.pastedToken.toUtf8()));

    AppState::instance()->router()->go(QStringLiteral("/compose"));
    click(QStringLiteral("editor-text"));
    const QString text = QStringLiteral("**Pelmora** reaches Matrix");
    typeText(text);
    ComposerNotifier* composer = AppState::instance()->composer();
    ASSERT_TRUE(waitUntil([&] { return composer->text() == text; })) << composer->text().toStdString();
    QObject* screenState = shown(QStringLiteral("composeScreen"))->property("screenState").value<QObject*>();
    ASSERT_TRUE(screenState);
    QMetaObject::invokeMethod(screenState, "attachPicked", Q_ARG(QList<QUrl>, { picture() }), Q_ARG(int, 0));
    ASSERT_TRUE(waitUntil([&] { return composer->state().media.size() == 1; }));
    click(QStringLiteral("add-to-thread"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("thread-part-editor-1")) != nullptr; }));
    const QString part = QStringLiteral("A second part, in the same message");
    typeInto(QStringLiteral("thread-part-editor-1"), part);
    ASSERT_TRUE(waitUntil([&] { return composer->state().additionalParts == QStringList { part }; }));
    if (!composer->selectedIds().contains(matrix)) {
        ASSERT_TRUE(waitUntil([&] {
            return !sliding(window->contentItem())
                && (shown(QStringLiteral("target-") + matrix) || shown(QStringLiteral("account-cell-box-") + matrix));
        }));
        click(shown(QStringLiteral("target-") + matrix) ? QStringLiteral("target-") + matrix
                                                        : QStringLiteral("account-cell-box-") + matrix);
    }
    ASSERT_TRUE(waitUntil([&] { return composer->selectedIds() == QStringList { matrix }; }));
    snapshot(QStringLiteral("matrix-written"));

    click(QStringLiteral("compose-post"));
    ASSERT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("publish-progress-headline")) || shown(QStringLiteral("composeConfirmOk"));
    }));
    if (shown(QStringLiteral("composeConfirmOk")))
        click(QStringLiteral("composeConfirmOk"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("publish-progress-done")) != nullptr; }, 240s))
        << shown(QStringLiteral("publish-progress-headline"))->property("text").toString().toStdString();
    snapshot(QStringLiteral("matrix-published"));

    // The room read back: the text with its formatted copy, the parts in one message, then the picture.
    const auto held = homeserver.eventsIn(QStringLiteral("!news:localhost"));
    ASSERT_EQ(held.size(), 2);
    const QString body = QString::fromStdString(held[0].content.at("body").get<std::string>());
    EXPECT_TRUE(body.startsWith(text + QStringLiteral("\n\n") + part)) << body.toStdString();
    EXPECT_EQ(held[0].content.at("format"), "org.matrix.custom.html");
    EXPECT_TRUE(QString::fromStdString(held[0].content.at("formatted_body").get<std::string>())
                    .startsWith(QStringLiteral("<b>Pelmora</b> reaches Matrix<br><br>")));
    EXPECT_EQ(held[1].content.at("msgtype"), "m.image");
    EXPECT_EQ(held[1].content.at("url"), "mxc://localhost/media1");
    EXPECT_EQ(homeserver.uploads.size(), 1);
}

} // namespace
} // namespace pelmora
