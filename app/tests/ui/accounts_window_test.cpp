/*
 * Drives the accounts page in the application's window and checks its cards, the way an account is
 * disconnected and how a server's error text is drawn. Each test begins with openAccounts(), which
 * returns once the page is shown and the account store has loaded. The tests then take accounts
 * from the store and build from their ids the names under which they look up items in the window.
 * Changes made through the page or the services reach the store and the cards later, so the tests
 * wait for them and advance the test's clock while they do.
 */
#include "main_window_fixture.h"

#include "state/account_store.h"
#include "util/enum_names.h"
#include "widgets/toast_host.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

namespace pelmora {
namespace accounts_window_test {

using testing::MainWindowTest;

class AccountsWindowTest : public MainWindowTest {
protected:
    // Opens the window and goes to the accounts page. It waits for two separate things, the screen
    // and the store's data, since the tests read the account list right afterwards. It returns
    // void because the ASSERT macros need that.
    void openAccounts(int width, int height = 900)
    {
        open(width, height);
        testing::openedWorkspace().router->go(QStringLiteral("/accounts"));
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("AccountsScreen")); }));
        ASSERT_TRUE(testing::waitUntil([] { return testing::openedWorkspace().accounts->loaded(); }));
    }
    void shoot(const QString& name)
    {
        // Pictures are taken only when this variable names a folder. The folder has to exist
        // already, as saving does not create it and a failed save fails the test.
        const QString folder = qEnvironmentVariable("PELMORA_ACCOUNTS_SHOTS");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(name)));
        }
    }
};

TEST_F(AccountsWindowTest, TheDemoAccountsShowAsCardsInTheirTierSections)
{
    // The same checks run at both widths, and the trace adds the width to a failure's message.
    for (const int width : { 1400, 420 }) {
        SCOPED_TRACE(width);
        openAccounts(width);
        const QList<ConnectedAccount> accounts = testing::openedWorkspace().accounts->accounts();
        ASSERT_FALSE(accounts.isEmpty());
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("accounts-sections")); }));
        EXPECT_FALSE(shown(QStringLiteral("accounts-welcome")));
        EXPECT_TRUE(shown(QStringLiteral("accounts-sign-ins")));
        for (const ConnectedAccount& account : accounts) {
            EXPECT_TRUE(shown(QStringLiteral("account-card-") + account.id)) << account.id.toStdString();
            EXPECT_TRUE(shown(QStringLiteral("accounts-section-") + enumName(account.tier)))
                << account.id.toStdString();
        }
        // Cards of one section stand side by side on a wide window and one above the other on a narrow one.
        const QQuickItem* first = find(QStringLiteral("account-card-") + accounts.first().id);
        // A null item ends the test here, before its width and parent are read below.
        ASSERT_NE(first, nullptr);
        if (width == 1400) {
            // Two or three to a row, whichever leaves no ragged last row for the registered networks' demo
            // accounts.
            ASSERT_NE(first->parentItem(), nullptr);
            // Two cards fit side by side when one takes at most half of the row: in a row of 1200,
            // a card may be up to 600 wide.
            EXPECT_LE(2 * first->width(), first->parentItem()->width());
        } else {
            // Two cards wider than 300 would need more than 600, which a window of 420 does not
            // have, so each card has a row to itself.
            EXPECT_GT(first->width(), 300);
        }
        shoot(width == 1400 ? QStringLiteral("accounts-wide.png") : QStringLiteral("accounts-compact.png"));
        // The window of this width is gone before the next turn opens another.
        window.reset();
        testing::drainEvents();
    }
}

TEST_F(AccountsWindowTest, DisconnectFromTheCardMenuAsksThenRemovesTheCard)
{
    openAccounts(1400);
    // This is a copy, so its id can still be used after the account has been removed from the
    // store.
    const ConnectedAccount account = testing::openedWorkspace().accounts->accounts().first();
    const QString cardName = QStringLiteral("account-card-") + account.id;
    ASSERT_TRUE(testing::waitUntil([&] { return shown(cardName); }));
    // Searched for below this one card, because the menu's name does not carry the account's id.
    QQuickItem* menu = testing::findQuickItem(find(cardName), QStringLiteral("account-menu"));
    ASSERT_NE(menu, nullptr);
    // Calls the menu's own function with the entry's id, without opening the menu. The function is
    // reached by name and takes a QVariant, so the string is wrapped in one.
    QMetaObject::invokeMethod(menu, "pick", Q_ARG(QVariant, QVariant(QStringLiteral("disconnect"))));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("accountsConfirmOk")); }));
    shoot(QStringLiteral("accounts-confirm.png"));
    // The dialog's own button answers it.
    QMetaObject::invokeMethod(find(QStringLiteral("accountsConfirmOk")), "tapped");

    ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("accountsConfirmOk")); }));
    // The removal is followed through its stages: first the service no longer knows the account,
    // then the store drops it, then the card goes. Each turn moves the test's clock on by a
    // second, so that work waiting for that clock can go ahead.
    ASSERT_TRUE(testing::waitUntil([&] {
        time.advance(std::chrono::seconds(1));
        return !testing::waitForTask(services->accounts()->get(account.id)).has_value();
    }));
    ASSERT_TRUE(testing::waitUntil([&] {
        time.advance(std::chrono::seconds(1));
        return !testing::openedWorkspace().accounts->accountById(account.id);
    }));
    // The card has to be gone altogether, not merely hidden.
    ASSERT_TRUE(testing::waitUntil([&] { return find(cardName) == nullptr; }));
    ToastHost* toasts = window->findChild<ToastHost*>();
    ASSERT_NE(toasts, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return toasts->message().endsWith(QStringLiteral(" disconnected")); }));
    // The cards of the other accounts stay.
    for (const ConnectedAccount& other : testing::openedWorkspace().accounts->accounts())
        EXPECT_TRUE(shown(QStringLiteral("account-card-") + other.id)) << other.id.toStdString();
}

// A server's error text is drawn as written: an image or a link in it is shown as its characters, never
// loaded or followed. Every text of these pages is plain text.
TEST_F(AccountsWindowTest, ServerTextsAreDrawnAsWrittenNeverAsMarkup)
{
    // A server on this machine, on a free port that the system picks. The image address below
    // points to it, so an attempt to load the image shows up as a connection.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    int fetches = 0;
    QObject::connect(&probe, &QTcpServer::newConnection, &probe, [&] {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* socket = probe.nextPendingConnection()) {
            ++fetches;
            socket->close();
        }
    });
    const QString hostile = QStringLiteral("<img src=\"http://127.0.0.1:%1/probe.png\" width=40 height=40>"
                                           "<a href=\"https://reconnect.example\">Reconnect here</a>")
                                .arg(probe.serverPort());

    openAccounts(1400);
    ConnectedAccount account = testing::openedWorkspace().accounts->accounts().first();
    // Only the error text of the copy changes. The id stays, so the text appears on the card that
    // is already there.
    account.lastError = hostile;
    testing::waitForTask(services->accounts()->upsert(account));
    const QString cardName = QStringLiteral("account-card-") + account.id;
    // Looks the line up afresh at each call, so that no pointer is held while the card updates.
    const auto reconnectLine
        = [&] { return testing::findQuickItem(find(cardName), QStringLiteral("account-needs-reconnecting")); };
    ASSERT_TRUE(testing::waitUntil([&] {
        time.advance(std::chrono::seconds(1));
        return reconnectLine() && reconnectLine()->isVisible();
    }));
    const QStringList shownTexts = textsUnder(reconnectLine());
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("Needs reconnecting: ") + hostile))
        << shownTexts.join(QStringLiteral(" | ")).toStdString();
    // Give a fetch every chance to start: a rich text asks for its image as soon as it is laid out.
    for (int i = 0; i < 20; ++i) {
        // That nothing happens cannot be waited for, so the test gives it time: 20 rounds of 10
        // ms, at least 200 ms.
        QTest::qWait(10);
        testing::drainEvents();
    }
    EXPECT_EQ(fetches, 0) << "the card loaded an image named in a server's text";

    // The account still carries the hostile text during this walk, so a page that shows it is
    // checked with it.
    for (const QString& page : { QStringLiteral("/accounts"), QStringLiteral("/compose"), QStringLiteral("/settings"),
             QStringLiteral("/accounts/add"), QStringLiteral("/accounts/sign-ins") }) {
        SCOPED_TRACE(page.toStdString());
        testing::openedWorkspace().router->go(page);
        // The location can change before the pages stop moving. The texts are collected once the
        // slide is over.
        ASSERT_TRUE(testing::waitUntil([&] { return location() == page && !sliding(window->contentItem()); }));
        testing::drainEvents();
        const QStringList markup = markupTexts(window->contentItem());
        EXPECT_TRUE(markup.isEmpty()) << markup.join(QStringLiteral("\n")).toStdString();
    }
}

} // namespace accounts_window_test
} // namespace pelmora
