// Opening an address outside the application: when no browser takes it, the person is told and the
// address is on the clipboard; the "Open" of a network's site goes the same way.
#include "platform/url_opener.h"
#include "widgets/account_components.h"
#include "widgets/toast_host.h"

#include "virtual_time.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

class BrowserOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<ToastHost>(time.delay());
        host->setWindow(&window);
        item.setParentItem(window.contentItem());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override
    {
        setUrlOpener({});
        // Lets the toasts' timers end.
        time.advance(ToastHost::duration);
        testing::settle();
        time.flush();
    }

    /// The browser: takes every address when `works`, none otherwise.
    void browser(bool works)
    {
        setUrlOpener([this, works](const QUrl& address) {
            handed.append(address);
            return works;
        });
    }

    testing::VirtualTime time;
    QQuickWindow window;
    QQuickItem item;
    std::unique_ptr<ToastHost> host;
    QList<QUrl> handed;
};

TEST_F(BrowserOpen, WithoutABrowserThePersonIsToldAndTheAddressIsCopied)
{
    const QUrl address(QStringLiteral("https://example.org/@me/123"));
    struct Case {
        const char* name;
        bool works;
        const QQuickItem* context;
    };
    for (const Case& c : { Case { "opened, from a component", true, &item },
             Case { "opened, no context", true, nullptr }, Case { "no browser, from a component", false, &item },
             Case { "no browser, no context", false, nullptr } }) {
        SCOPED_TRACE(c.name);
        host->dismiss();
        time.advance(ToastHost::duration);
        testing::settle();
        handed.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        browser(c.works);
        EXPECT_EQ(openInBrowser(address, c.context), c.works);
        EXPECT_EQ(handed, QList<QUrl> { address });
        if (c.works) {
            EXPECT_FALSE(host->showing()) << "an address that opened needs no word";
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        } else {
            ASSERT_TRUE(host->showing());
            EXPECT_EQ(host->message(),
                QStringLiteral("No web browser could be opened. The address is copied, paste it into a browser: "
                               "https://example.org/@me/123"));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), address.toString());
        }
    }
}

TEST_F(BrowserOpen, ANetworksSiteLinkSaysSoWhenNoBrowserOpens)
{
    browser(false);
    PmAccounts accounts;
    accounts.openSite(QStringLiteral("https://bsky.app"));
    EXPECT_EQ(handed, QList<QUrl> { QUrl(QStringLiteral("https://bsky.app")) });
    ASSERT_TRUE(host->showing());
    EXPECT_TRUE(host->message().startsWith(QStringLiteral("No web browser could be opened.")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://bsky.app"));
}

} // namespace
} // namespace pelmora
