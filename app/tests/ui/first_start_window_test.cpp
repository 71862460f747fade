// The first start of a person's own workspace, in the application's window: the question about another
// device can be answered at every window size; "I'm new" opens nothing, and naming the storage of the other
// devices opens the sync set-up for that storage.
#include "main_window_fixture.h"

#include "platform/update_check.h"
#include "state/settings_notifier.h"
#include "state/update_check_notifier.h"
#include "ui/shell/sync_setup_request.h"

#include <QSignalSpy>

namespace pelmora {
namespace {

using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

// The TEST_P case runs once for each window size listed below. The TEST_F cases share this set-up
// but carry no parameter, so neither they nor SetUp() may call GetParam(): googletest aborts when
// there is none.
class FirstStartWindowTest : public testing::MainWindowTest, public ::testing::WithParamInterface<QSize> {
protected:
    void SetUp() override
    {
        // Has to come first: the lines below dispose of the services that exist after it and put
        // others in their place.
        MainWindowTest::SetUp();
        // A fresh data folder of the person's own, not the demo.
        testing::openWorkspace(nullptr);
        // Events queued by letting go of the workspace are handled here, before the old services
        // are disposed of.
        drainEvents();
        services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        // Secrets live in memory for the length of the test, so the computer's own keychain is
        // neither read nor written.
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
    }

    /// The part of the item a person sees: cut by the window and by every clipping item above it.
    QRectF visiblePart(QQuickItem* item) const
    {
        QRectF seen = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // In a window 320 high, an item from y 300 to 340 keeps only 300 to 320, so the result no
        // longer equals its whole rectangle. An item entirely outside leaves an empty one.
        seen &= QRectF(0, 0, window->width(), window->height());
        // Every ancestor has to be looked at, not just the nearest: a scrolling view that clips
        // may lie several levels up. Ancestors that do not clip leave the result as it is.
        for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
            if (above->clip())
                seen &= above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
        }
        return seen;
    }

    // googletest builds a new fixture for each test, so each starts from an empty folder and no
    // answer stored by one is seen by the next.
    QTemporaryDir data;
};

TEST_P(FirstStartWindowTest, TheQuestionAboutAnotherDeviceIsAnsweredInSightAndNewOpensNothing)
{
    const QSize size = GetParam();
    open(size.width(), size.height());
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("syncOfferNewUser")) != nullptr; }));
    drainEvents();
    QQuickItem* answer = shownNamed(QStringLiteral("syncOfferNewUser"));
    EXPECT_EQ(answer->property("text").toString(), QStringLiteral("No, I'm new to PELMORA"));
    // The rectangle without any clipping, in the same scene coordinates as visiblePart(), so the
    // two are equal only if nothing cuts the answer.
    const QRectF whole = answer->mapRectToScene(QRectF(0, 0, answer->width(), answer->height()));
    EXPECT_EQ(visiblePart(answer), whole) << "the answer is cut off at " << size.width() << "x" << size.height();
    EXPECT_EQ(shownNamed(QStringLiteral("syncOfferText"))->property("text").toString(),
        QStringLiteral("Join your sync and this device gets the same accounts, keys, posts and settings. Pick where "
                       "your other devices keep the sync file."));
    // Every storage this build reaches, and a transfer file; no card leads to storage it cannot reach.
    for (const char* choice : { "folder", "googleDrive", "webdav", "s3", "transferFile" })
        EXPECT_EQ(find(QStringLiteral("syncOffer-") + QLatin1String(choice)) != nullptr,
            SyncSetupRequest::instance()->offers(QLatin1String(choice)))
            << choice;
    // The loop only compares each card with offers(), so it would also pass with both missing.
    // These two storages must be there in any build.
    EXPECT_NE(find(QStringLiteral("syncOffer-folder")), nullptr);
    EXPECT_NE(find(QStringLiteral("syncOffer-transferFile")), nullptr);

    // The size is part of the name, as in first-start-360x320, so the runs do not write over each
    // other's picture.
    snapshot(QStringLiteral("first-start-") + QString::number(size.width()) + QStringLiteral("x")
        + QString::number(size.height()));

    const QString before = location();
    clickShown(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("syncOfferNewUser")) == nullptr; }));
    // Waited for separately, since the question may leave the window before the answer reaches the
    // settings.
    EXPECT_TRUE(
        waitUntil([] { return testing::openedWorkspace().settings->settings().syncOfferAnsweredAt.has_value(); }));
    // Gives a change of location queued by the click the chance to happen before the comparison,
    // which could otherwise pass too early.
    drainEvents();
    EXPECT_EQ(location(), before);
    // The answered question is let go of, not kept built behind the window.
    EXPECT_TRUE(waitUntil([&] {
        // Delivers waiting deleteLater() requests for all objects on each try; polling without a
        // running event loop may leave them queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // find() also returns items that are not visible, so a question that was merely hidden
        // would fail here.
        return find(QStringLiteral("syncOffer-folder")) == nullptr
            && find(QStringLiteral("syncOfferNewUser")) == nullptr;
    }));
}

TEST_F(FirstStartWindowTest, NamingTheOtherDevicesStorageOpensTheSetUpForIt)
{
    open(1280, 800);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("syncOffer-folder")) != nullptr; }));
    drainEvents();
    clickShown(QStringLiteral("syncOffer-folder"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("sync-provider-dropbox")) != nullptr; }));
    // Naming a storage counts as an answer at once, before any provider is chosen in the set-up.
    EXPECT_TRUE(testing::openedWorkspace().settings->settings().syncOfferAnsweredAt.has_value());
    EXPECT_NE(shownNamed(QStringLiteral("sync-other-storage")), nullptr);
    EXPECT_EQ(shownNamed(QStringLiteral("sync-provider-koofr")), nullptr) << "only the folder group shows";
    clickShown(QStringLiteral("sync-provider-dropbox"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("sync-choose-folder")) != nullptr; }));
    EXPECT_NE(shownNamed(QStringLiteral("sync-passphrase")), nullptr);
    clickShown(QStringLiteral("sync-cancel"));
    EXPECT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("sync-choose-folder")) == nullptr; }));
    // Cancelling after a provider was picked stores no provider.
    EXPECT_FALSE(testing::openedWorkspace().settings->settings().syncProviderId.has_value());
}

TEST_F(FirstStartWindowTest, ATransferFileIsPickedAndCancellingThePickerEndsTheWait)
{
    open(1280, 800);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("syncOffer-transferFile")) != nullptr; }));
    drainEvents();
    // Made before the click, so that a signal sent while the click is handled is counted too.
    QSignalSpy finished(SyncSetupRequest::instance(), &SyncSetupRequest::finished);
    clickShown(QStringLiteral("syncOffer-transferFile"));
    QObject* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The picker is searched for as a plain QObject under the window, and its state is read
        // through properties by name.
        picker = window->findChild<QObject*>(QStringLiteral("sync-setup-host-picker"));
        return picker && picker->property("visible").toBool();
    }));
    EXPECT_EQ(picker->property("title").toString(), QStringLiteral("Open a PELMORA backup"));
    EXPECT_EQ(finished.count(), 0) << "the wait lasts while the picker is open";
    // Called by name, as only a QObject pointer is held. The assertion fails if the picker has no
    // such method.
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "reject"));
    EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    drainEvents();
    // Counted again once the events have run: the wait above stops at the first signal and would
    // miss a second one.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(window->contentItem()->findChild<QObject*>(QStringLiteral("sync-setup-dialog")), nullptr)
        << "nothing opens after a cancel";
    EXPECT_EQ(shownNamed(QStringLiteral("syncOfferNewUser")), nullptr) << "the question is answered";
}

TEST_F(FirstStartWindowTest, ClosingTheSetUpEndsTheWaitAndRemovesIt)
{
    open(1280, 800);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("syncOffer-webdav")) != nullptr; }));
    drainEvents();
    QSignalSpy finished(SyncSetupRequest::instance(), &SyncSetupRequest::finished);
    clickShown(QStringLiteral("syncOffer-webdav"));
    // Looks the dialog up afresh on each call, because a kept pointer would dangle once the set-up
    // is destroyed.
    const auto setUp
        = [this] { return window->contentItem()->findChild<QObject*>(QStringLiteral("sync-setup-dialog")); };
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("sync-cancel")) != nullptr; }));
    EXPECT_NE(setUp(), nullptr);
    EXPECT_EQ(finished.count(), 0);
    clickShown(QStringLiteral("sync-cancel"));
    EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return setUp() == nullptr; })) << "the set-up is destroyed once closed";
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, FirstStartWindowTest,
    ::testing::Values(QSize(1280, 800), QSize(1024, 600), QSize(800, 480), QSize(600, 420), QSize(360, 320)),
    [](const ::testing::TestParamInfo<QSize>& param) {
        // googletest allows only letters, digits and underscores in these names and needs each to
        // be unique; 800 by 480 becomes 800x480.
        return std::to_string(param.param.width()) + "x" + std::to_string(param.param.height());
    });

/// How the person answers "Check for updates?", and the mode that is stored.
struct UpdateAnswer {
    // Ends up in the test's name, so it must be unique and free of spaces and punctuation.
    const char* name;
    /// The button pressed; none: the dialog is closed with Escape.
    const char* button;
    // Escape and the declining button are both expected to store off, so a dismissed question does
    // not stay at ask.
    UpdateCheckMode stored;
};

// Each test starts in a fresh workspace where the question about another device is already
// answered and the update question is switched on.
class UpdateQuestionWindowTest : public testing::MainWindowTest, public ::testing::WithParamInterface<UpdateAnswer> {
protected:
    void SetUp() override
    {
        // The feed's site is one on this computer that nothing asks during the test.
        qputenv("PELMORA_UPDATE_SITE", "http://127.0.0.1:9");
        // Follows the environment variable, so whatever this builds already finds the test's site.
        MainWindowTest::SetUp();
        // The automatic check that "Check once a day" arms waits on the test's time.
        UpdateCheckNotifier::workspaceDelay() = time.delay();
        testing::openWorkspace(nullptr);
        drainEvents();
        services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
        setSetting(QStringLiteral("syncOfferAnsweredAt"), QStringLiteral("2026-12-01T10:00:00.000Z"));
        // Set before the test body calls open(), which brings up the window the question appears
        // in.
        askUpdateQuestion = true;
    }
    void TearDown() override
    {
        // The window's tear-down runs while the test's delay and site still hold. Both outlast the
        // fixture, so they are put back afterwards or later tests in this process would inherit
        // them.
        MainWindowTest::TearDown();
        UpdateCheckNotifier::workspaceDelay() = defaultDelay();
        qunsetenv("PELMORA_UPDATE_SITE");
    }

    QTemporaryDir data;
};

TEST_P(UpdateQuestionWindowTest, TheQuestionNamesTheFeedsHostAndStoresTheAnswer)
{
    const UpdateAnswer answer = GetParam();
    // The question depends on this mode; stopping here tells a wrong starting state from a dialog
    // that failed to appear.
    ASSERT_EQ(testing::openedWorkspace().settings->settings().updateCheck, UpdateCheckMode::ask);
    open(1024, 700);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("updateCheckText")) != nullptr; }));
    const QString text = shownNamed(QStringLiteral("updateCheckText"))->property("text").toString();
    // Splitting at blank lines gives exactly three paragraphs, in this order. The middle one names
    // the host alone, without the scheme and port of the site set above.
    EXPECT_EQ(text.split(QStringLiteral("\n\n")),
        (QStringList {
            QStringLiteral("PELMORA can look for a newer version once a day, at a random time while it runs."),
            updateRequestText(QStringLiteral("127.0.0.1")),
            QStringLiteral("You can change this any time in Settings > Updates.") }));

    if (answer.button) {
        clickShown(QString::fromLatin1(answer.button));
    } else {
        // Escape is sent only once nothing slides any more, so the key does not arrive during the
        // opening movement.
        ASSERT_TRUE(waitUntil([&] { return !sliding(window->contentItem()); }));
        QTest::keyClick(window.get(), Qt::Key_Escape);
    }
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("updateCheckText")) == nullptr; }));
    // The mode starts as ask, and none of the answers expects ask, so this cannot pass before the
    // answer is stored.
    EXPECT_TRUE(
        waitUntil([&] { return testing::openedWorkspace().settings->settings().updateCheck == answer.stored; }));
}

INSTANTIATE_TEST_SUITE_P(Answers, UpdateQuestionWindowTest,
    ::testing::Values(UpdateAnswer { "CheckOnceADay", "updateCheckAccept", UpdateCheckMode::automatic },
        UpdateAnswer { "DontCheck", "updateCheckDecline", UpdateCheckMode::off },
        UpdateAnswer { "Dismissed", nullptr, UpdateCheckMode::off }),
    [](const ::testing::TestParamInfo<UpdateAnswer>& param) { return std::string(param.param.name); });

} // namespace
} // namespace pelmora
