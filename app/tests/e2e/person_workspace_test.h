#pragma once

// The end-to-end tests' common ground: the application's window over a data folder of the person's own
// with the real keychain (GNOME Keyring on a private session bus, run_with_keyring.sh keyring), in place of
// the window fixture's demo workspace, and the steps a person takes in it: adding an account through the
// wizard, writing a post on the compose screen, choosing its accounts and publishing it.

#include "main_window_fixture.h"

#include "adapters/adapter_registry.h"
#include "model/connected_account.h"
#include "platform/app_storage.h"
#include "settings/app_settings.h"
#include "state/app_router.h"
#include "state/app_services.h"
#include "state/composer/composer_notifier.h"
#include "storage/secret_store.h"
#include "theme/pm_theme_state.h"

#include "mastodon_sign_in_peer.h"
#include "open_workspace.h"
#include "test_photos.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMetaObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace pelmora::testing {

class PersonWorkspaceTest : public MainWindowTest {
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
        // The demo workspace of the window fixture goes; each test starts the person's own.
        openWorkspace(nullptr);
        drainEvents();
        services->dispose();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        letThrottledProgressEnd();
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    /// The person's workspace over `folder` (the data folder when empty), as the application starts it: the
    /// built-in networks unless a registry is given, the real keychain unless a store is given, the sign-in
    /// pages opened in the test's browser. Published posts stay, so that the test can read them back.
    void startServices(
        std::shared_ptr<AdapterRegistry> registry = {}, QString folder = {}, std::shared_ptr<SecretStore> keychain = {})
    {
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.isEmpty() ? dataFolder : folder));
        options.registry = std::move(registry);
        options.keychain = std::move(keychain);
        options.openExternalUrl = [this](QUrl address) -> QCoro::Task<void> {
            browser.browse(std::move(address));
            co_return;
        };
        services = waitForTask(AppServices::create(false, options));
        AppSettings keep = services->settings();
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));
        openWorkspace(services);
    }
    /// Closes the window and the workspace, as quitting the application does.
    void stopServices()
    {
        window.reset();
        openWorkspace(nullptr);
        drainEvents();
        services->dispose();
        services.reset();
        drainEvents();
    }

    QQuickItem* shown(const QString& name) const { return shownNamed(name); }
    void click(const QString& name) { clickShown(name); }
    QString formError() const
    {
        QQuickItem* error = shown(QStringLiteral("connect-form-error-text"));
        return error ? error->property("text").toString() : QStringLiteral("none");
    }
    /// Answers the first start's question as a new person.
    void startAsNewPerson()
    {
        click(QStringLiteral("syncOfferNewUser"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("syncOfferNewUser")) == nullptr; }));
    }
    /// Adds an account of the network through the wizard: `fill` types its connect form. A network with
    /// one way to connect skips the tier step; otherwise `tier` is chosen there (none: the one it offers
    /// first). An empty title skips the check of the done page's title.
    void addAccount(
        const QString& platformId, const QString& title, const std::function<void()>& fill, const QString& tier = {})
    {
        using namespace std::chrono_literals;
        openedWorkspace().router->go(QStringLiteral("/accounts/add"));
        // The picker lists every network: a person scrolls to the one they add.
        scrollToShow(QStringLiteral("platformCard-") + platformId);
        click(QStringLiteral("platformCard-") + platformId);
        ASSERT_TRUE(
            waitUntil([&] { return shown(QStringLiteral("tierContinue")) || shown(QStringLiteral("connectForm")); }));
        if (!tier.isEmpty()) {
            const QString card = QStringLiteral("tierCard-") + tier;
            click(card);
            ASSERT_TRUE(waitUntil([&] { return shown(card) && shown(card)->property("selected").toBool(); }))
                << card.toStdString();
        }
        if (shown(QStringLiteral("tierContinue")))
            click(QStringLiteral("tierContinue"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("connectForm")) != nullptr; }))
            << platformId.toStdString();
        fill();
        snapshot(QStringLiteral("connect-") + platformId);
        scrollToShow(QStringLiteral("connect-action"));
        click(QStringLiteral("connect-action"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("wizardDone")) != nullptr; }, 180s))
            << platformId.toStdString() << " form error: " << formError().toStdString();
        if (!title.isEmpty()) {
            EXPECT_EQ(shown(QStringLiteral("wizardDoneTitle"))->property("text").toString(), title);
        }
        snapshot(QStringLiteral("connected-") + platformId);
    }
    QList<ConnectedAccount> storedAccounts() { return waitForTask(services->accounts()->all()); }
    /// The id of the first stored account of the network, or none.
    QString accountOf(const QString& platformId)
    {
        for (const ConnectedAccount& a : storedAccounts())
            if (a.platformId == platformId)
                return a.id;
        return {};
    }
    /// A JPEG photo of that size in the test's home folder, as a file picker gives it.
    QUrl picture(const QString& name = QStringLiteral("harbour.jpg"), int width = 1200, int height = 800)
    {
        const QString path = QDir(home.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpegPhoto(width, height, 90));
        return QUrl::fromLocalFile(path);
    }

    /// Types the post into the editor, attaches the pictures and writes one part of the thread by hand (none
    /// when empty), as the compose screen takes them.
    void writePost(const QString& text, const QList<QUrl>& photos, const QString& threadPart = {})
    {
        openedWorkspace().router->go(QStringLiteral("/compose"));
        click(QStringLiteral("editor-text"));
        typeText(text);
        ComposerNotifier* composer = openedWorkspace().composer;
        ASSERT_TRUE(waitUntil([&] { return composer->text() == text; })) << composer->text().toStdString();
        if (!photos.isEmpty()) {
            QObject* screenState = shown(QStringLiteral("composeScreen"))->property("screenState").value<QObject*>();
            ASSERT_TRUE(screenState);
            QMetaObject::invokeMethod(screenState, "attachPicked", Q_ARG(QList<QUrl>, photos), Q_ARG(int, 0));
            ASSERT_TRUE(waitUntil([&] { return composer->state().media.size() == photos.size(); }));
        }
        if (threadPart.isEmpty())
            return;
        // A part of the thread written by hand, in the editor "Add to thread" opens under the text.
        click(QStringLiteral("add-to-thread"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("thread-part-editor-1")) != nullptr; }));
        typeInto(QStringLiteral("thread-part-editor-1"), threadPart);
        ASSERT_TRUE(waitUntil([&] { return composer->state().additionalParts == QStringList { threadPart }; }))
            << composer->state().additionalParts.join(u'|').toStdString();
    }
    /// Chooses the accounts on the compose screen, whichever way the screen shows them.
    void chooseAccounts(const QStringList& ids)
    {
        ComposerNotifier* composer = openedWorkspace().composer;
        for (const QString& id : ids) {
            if (composer->selectedIds().contains(id))
                continue;
            // A few accounts are chips; many are a grid, folded to a summary once accounts are chosen.
            ASSERT_TRUE(waitUntil([&] {
                return !sliding(window->contentItem())
                    && (shown(QStringLiteral("target-") + id) || shown(QStringLiteral("account-cell-box-") + id)
                        || shown(QStringLiteral("target-picker-summary-open")));
            }));
            if (shown(QStringLiteral("target-") + id)) {
                click(QStringLiteral("target-") + id);
                continue;
            }
            if (!shown(QStringLiteral("account-cell-box-") + id))
                click(QStringLiteral("target-picker-summary-open"));
            click(QStringLiteral("account-cell-box-") + id);
        }
        ASSERT_TRUE(waitUntil([&] { return composer->selectedIds().size() == ids.size(); }))
            << composer->selectedIds().join(u',').toStdString();
    }
    /// Presses Post, confirms when asked and waits for the run to end; gives the progress sheet's headline.
    QString publishFromCompose()
    {
        using namespace std::chrono_literals;
        click(QStringLiteral("compose-post"));
        EXPECT_TRUE(waitUntil([&] {
            return shown(QStringLiteral("publish-progress-headline")) || shown(QStringLiteral("composeConfirmOk"));
        }));
        if (shown(QStringLiteral("composeConfirmOk")))
            click(QStringLiteral("composeConfirmOk"));
        if (!waitUntil([&] { return shown(QStringLiteral("publish-progress-headline")) != nullptr; })) {
            ADD_FAILURE() << "the publish progress never showed";
            return {};
        }
        snapshot(QStringLiteral("publishing"));
        EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("publish-progress-done")) != nullptr; }, 240s))
            << shown(QStringLiteral("publish-progress-headline"))->property("text").toString().toStdString();
        snapshot(QStringLiteral("published"));
        return shown(QStringLiteral("publish-progress-headline"))->property("text").toString();
    }

    QTemporaryDir home;
    QString dataFolder;
    SignInBrowser browser;
};

} // namespace pelmora::testing
