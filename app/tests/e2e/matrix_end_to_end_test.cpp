// Matrix the way a person reaches it: the application's own window over a fresh data folder and the real
// keychain, a Matrix account added through the wizard against the fake homeserver of the adapter's tests,
// one post with Markdown, a picture and a thread part written and published from the compose screen, then
// the room read back: one formatted text message and one picture message, the token never in a file.
#include "person_workspace_test.h"

#include "state/composer/composer_notifier.h"
#include "storage/post_repository.h"

#include "matrix_fixture.h"

#include <QFile>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;
using testing::waitUntil;

class MatrixEndToEnd : public testing::PersonWorkspaceTest {
protected:
    void SetUp() override
    {
        PersonWorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startServices();
        homeserver.joined.insert(QStringLiteral("!news:localhost"));
    }

    testing::LoopbackServer server;
    testing::FakeHomeserver homeserver { server };
};

TEST_F(MatrixEndToEnd, APostReachesAMatrixRoomAddedThroughTheWizard)
{
    open(1400, 1700);
    startAsNewPerson();

    // One tier: the card leads straight to the connect form.
    addAccount(QStringLiteral("matrix"), QStringLiteral("Matrix is connected"), [&] {
        typeInto(QStringLiteral("connect-input-homeserver"), homeserver.base());
        typeInto(QStringLiteral("connect-input-access_token"), homeserver.pastedToken);
        typeInto(QStringLiteral("connect-input-room"), QStringLiteral("#news:localhost"));
    });

    const QList<ConnectedAccount> accounts = waitForTask(services->accounts()->all());
    ASSERT_EQ(accounts.size(), 1);
    const QString matrix = accounts.first().id;
    EXPECT_EQ(matrix, QStringLiteral("matrix:@bot:localhost:!news:localhost"));
    EXPECT_TRUE(waitForTask(services->secrets()->read(matrix)).has_value());
    QFile accountsFile(QDir(dataFolder).filePath(QStringLiteral("accounts.json")));
    ASSERT_TRUE(accountsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(accountsFile.readAll().contains(homeserver.pastedToken.toUtf8()));

    const QString text = QStringLiteral("**Pelmora** reaches Matrix");
    const QString part = QStringLiteral("A second part, in the same message");
    writePost(text, { picture() }, part);
    chooseAccounts({ matrix });
    snapshot(QStringLiteral("matrix-written"));
    publishFromCompose();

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
