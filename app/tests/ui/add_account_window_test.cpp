// The add-account wizard in the application's window: from the platform step through a network's tier
// and connect steps to the done page, with the router's location and the history at each step.
#include "main_window_fixture.h"

#include "state/nav_history.h"
#include "theme/pm_theme_state.h"
#include "ui/accounts/platform_picker.h"

#include <QDir>

namespace pelmora {
namespace add_account_window_test {

using testing::drainEvents;
using testing::MainWindowTest;
using testing::waitUntil;

// Runs the wizard tests with reduced motion and gives them short helpers. The helpers work on the
// opened window and workspace, so a test calls open() before it uses them.
class AddAccountWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Steps switch at once, so that a tap never lands on a sliding page.
        PmThemeState::instance()->setPlatformReduceMotion(true);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        // The theme state is one instance shared by the whole program, so the setting is put back
        // or it would carry over into later tests.
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    void click(const QString& name) { clickShown(name); }
    // Saves a picture of the window when the variable names a folder and does nothing otherwise.
    // Pending events run first, so that the picture shows the latest state.
    void shot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("PELMORA_WIZARD_SHOTS");
        if (folder.isEmpty())
            return;
        drainEvents();
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(name)));
    }
    NavHistory* history() const { return testing::openedWorkspace().navHistory; }
};

// Walks platform, tier, connect and done in order. At each step the location is compared at once,
// while the page that belongs to it is waited for.
TEST_F(AddAccountWindowTest, WalksATwoTierNetworkToTheDonePageAndKeepsTheFormOutOfHistory)
{
    open(1280, 860);
    testing::openedWorkspace().router->go(QStringLiteral("/accounts/add"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("platformPicker")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("wizardHeading"))->property("text").toString(), QStringLiteral("Pick a platform"));
    // Kept to compare with the page found after the first step: the same pointer means that the
    // wizard was updated and not built anew.
    QQuickItem* page = find(QStringLiteral("AddAccountScreen"));
    ASSERT_NE(page, nullptr);
    shot(QStringLiteral("wizard-platform.png"));

    // Lemmy has no demo account and offers two tiers.
    click(QStringLiteral("platformCard-lemmy"));
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=tier&platform=lemmy"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("tierPicker")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("AddAccountScreen")), page) << "the page takes the new location in place";
    EXPECT_EQ(find(QStringLiteral("wizardHeading"))->property("text").toString(),
        QStringLiteral("How should PELMORA post to Lemmy?"));
    // The network's default tier starts selected.
    ASSERT_NE(find(QStringLiteral("tierCard-openApi")), nullptr);
    // The selection is read before anything is tapped, so it shows the default and not a choice.
    EXPECT_TRUE(find(QStringLiteral("tierCard-openApi"))->property("selected").toBool());
    EXPECT_FALSE(find(QStringLiteral("tierCard-handoff"))->property("selected").toBool());
    shot(QStringLiteral("wizard-tier.png"));

    // "Continue" without a tap takes the network's default tier.
    click(QStringLiteral("tierContinue"));
    // The query now names the tier, although no tier card was tapped: it comes from the card that
    // was selected from the start.
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=connect&platform=lemmy&tier=openApi"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("connectForm")) != nullptr; }));
    // The form has to show the network and the tier that the location names, so both are read back
    // from it.
    EXPECT_EQ(shownNamed(QStringLiteral("connectForm"))->property("platformId").toString(), QStringLiteral("lemmy"));
    EXPECT_EQ(shownNamed(QStringLiteral("connectForm"))->property("tier").toString(), QStringLiteral("openApi"));
    // The heading item still exists at this step but is hidden, so its visibility is checked and
    // not its absence.
    EXPECT_FALSE(find(QStringLiteral("wizardHeading"))->isVisible());

    // The demo's Lemmy takes any instance and password.
    QObject* form = qvariant_cast<QObject*>(shownNamed(QStringLiteral("connectForm"))->property("formState"));
    ASSERT_NE(form, nullptr);
    // The fields are filled by key through the form's state object, without typing into the page.
    // The password has spaces at both ends and in the middle, and connecting has to succeed with
    // it.
    for (const auto& [key, value] : { std::pair { QStringLiteral("instance"), QStringLiteral("lemmy.example") },
             std::pair { QStringLiteral("username"), QStringLiteral("river") },
             std::pair { QStringLiteral("password"), QStringLiteral(" pass word ") } })
        QMetaObject::invokeMethod(form, "setText", Q_ARG(QString, key), Q_ARG(QString, value));
    // The action sits below the fold of this window.
    QMetaObject::invokeMethod(form, "connectAccount");
    // Connecting runs on after the call returns. Each turn flushes the test's clock and then looks
    // for the done page.
    ASSERT_TRUE(waitUntil([&] {
        time.flush();
        return shownNamed(QStringLiteral("wizardDone")) != nullptr;
    }));
    // Kept for the way back through the history. Only the beginning is compared, because the rest
    // of the account's id is not known to the test.
    const QString done = location();
    EXPECT_TRUE(done.startsWith(QStringLiteral("/accounts/add?step=done&account=demo-lemmy-"))) << done.toStdString();
    EXPECT_EQ(
        find(QStringLiteral("wizardDoneTitle"))->property("text").toString(), QStringLiteral("Lemmy is connected"));
    // On the done page the three earlier steps are ticked off, and none of them is the current
    // one.
    for (const QString& step : { QStringLiteral("platform"), QStringLiteral("tier"), QStringLiteral("connect") }) {
        QQuickItem* label = find(QStringLiteral("wizardStep-") + step);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->property("checked").toBool()) << step.toStdString();
        EXPECT_FALSE(label->property("current").toBool()) << step.toStdString();
    }
    shot(QStringLiteral("wizard-done.png"));

    // The done page replaced the connect step: Back returns to the tier step, Forward to the done page.
    for (const QString& entry : history()->entries())
        EXPECT_FALSE(entry.contains(QStringLiteral("step=connect"))) << entry.toStdString();
    // The entries run platform, tier, done, so one step back from the done page is the tier step
    // and one step forward is the done page with its full query.
    history()->back();
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=tier&platform=lemmy"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("tierPicker")) != nullptr; }));
    history()->forward();
    EXPECT_EQ(location(), done);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("wizardDone")) != nullptr; }));

    // The wizard's own Back leads to the platform step, and from there out of the wizard.
    click(QStringLiteral("wizardBack"));
    // The wizard's button differs from the history here: from the done page history()->back() led
    // to the tier step, while this button starts over at the platform step without a query.
    EXPECT_EQ(location(), QStringLiteral("/accounts/add"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("platformPicker")) != nullptr; }));
    // The open window is made narrow and no new one is opened, so the picker has to adapt while it
    // is on screen.
    window->resize(420, 860);
    drainEvents();
    shot(QStringLiteral("wizard-platform-compact.png"));
    click(QStringLiteral("wizardBack"));
    EXPECT_EQ(location(), QStringLiteral("/accounts"));
}

// Checks the tier choice for a network whose default is byokApi. Unlike Lemmy, it already has an
// account here, so its card is reached through the "Added" filter.
TEST_F(AddAccountWindowTest, OffersXWithItsOwnKeysFirstAndHandOff)
{
    open(1280, 860);
    testing::openedWorkspace().router->go(QStringLiteral("/accounts/add"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("platformPicker")) != nullptr; }));
    // The demo workspace already holds an X account, so X is listed under "Added", not "Not added yet".
    click(QStringLiteral("platformFilter-") + QString::number(static_cast<int>(PlatformFilter::added)));
    click(QStringLiteral("platformCard-x"));
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=tier&platform=x"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("tierPicker")) != nullptr; }));
    ASSERT_NE(find(QStringLiteral("tierCard-byokApi")), nullptr);
    // This selected card decides which tier "Continue" puts into the query further down.
    EXPECT_TRUE(find(QStringLiteral("tierCard-byokApi"))->property("selected").toBool());
    ASSERT_NE(find(QStringLiteral("tierCard-handoff")), nullptr);
    // A tier that the network does not offer has no card at all, so the lookup gives null and not
    // a hidden item.
    EXPECT_EQ(find(QStringLiteral("tierCard-openApi")), nullptr);
    shot(QStringLiteral("wizard-x-tier.png"));
    click(QStringLiteral("tierContinue"));
    // No tier card was tapped, so tier=byokApi in the query confirms the default a second time.
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=connect&platform=x&tier=byokApi"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("connectForm")) != nullptr; }));
    EXPECT_EQ(shownNamed(QStringLiteral("connectForm"))->property("platformId").toString(), QStringLiteral("x"));
    shot(QStringLiteral("wizard-x-connect.png"));
}

// Takes the same path as the test for X with another network, so that each network's own tiers and
// default are checked.
TEST_F(AddAccountWindowTest, OffersThreadsWithItsOwnMetaAppFirstAndHandOff)
{
    open(1280, 860);
    testing::openedWorkspace().router->go(QStringLiteral("/accounts/add"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("platformPicker")) != nullptr; }));
    // The demo workspace already holds a Threads account, so Threads is listed under "Added".
    click(QStringLiteral("platformFilter-") + QString::number(static_cast<int>(PlatformFilter::added)));
    click(QStringLiteral("platformCard-threads"));
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=tier&platform=threads"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("tierPicker")) != nullptr; }));
    ASSERT_NE(find(QStringLiteral("tierCard-byokApi")), nullptr);
    // Selected without a tap, as the network's default; "Continue" carries it into the location
    // below.
    EXPECT_TRUE(find(QStringLiteral("tierCard-byokApi"))->property("selected").toBool());
    ASSERT_NE(find(QStringLiteral("tierCard-handoff")), nullptr);
    EXPECT_EQ(find(QStringLiteral("tierCard-openApi")), nullptr);
    shot(QStringLiteral("wizard-threads-tier.png"));
    click(QStringLiteral("tierContinue"));
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=connect&platform=threads&tier=byokApi"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("connectForm")) != nullptr; }));
    EXPECT_EQ(shownNamed(QStringLiteral("connectForm"))->property("platformId").toString(), QStringLiteral("threads"));
    shot(QStringLiteral("wizard-threads-connect.png"));
}

// Opens the wizard by links, as if from outside, with queries that are complete, incomplete or
// wrong. The page shown depends on what the query supports, while the location itself is not
// corrected.
TEST_F(AddAccountWindowTest, LinksIntoTheWizardLandOnTheStepTheirQueryAllows)
{
    open(1280, 860);
    struct Case {
        // The link to open, and also the location expected afterwards.
        QString location;
        // The name of the item that has to be visible for that link.
        QString shown;
    };
    // A link gets as far as its valid parts reach. A known platform with a tier it does not offer
    // stops at the tier step, and one with a tier it does offer reaches the form. An unknown
    // account, an unknown platform or a missing platform leads back to the platform step, even
    // when the query asks for "done" or "connect".
    const Case cases[] = {
        // Mastodon does not offer a web session: its tier step.
        { QStringLiteral("/accounts/add?platform=mastodon&tier=webSession"), QStringLiteral("tierPicker") },
        { QStringLiteral("/accounts/add?step=connect&platform=mastodon&tier=handoff"), QStringLiteral("connectForm") },
        { QStringLiteral("/accounts/add?step=done&account=nobody"), QStringLiteral("platformPicker") },
        { QStringLiteral("/accounts/add?platform=nowhere"), QStringLiteral("platformPicker") },
        { QStringLiteral("/accounts/add?step=connect&tier=openApi"), QStringLiteral("platformPicker") },
    };
    // The links run one after another in the same window, so each also has to replace what the one
    // before it left.
    for (const Case& c : cases) {
        testing::openedWorkspace().router->go(c.location);
        EXPECT_TRUE(waitUntil([&] { return shownNamed(c.shown) != nullptr; })) << c.location.toStdString();
        EXPECT_EQ(location(), c.location) << "the location stays as linked";
    }
}

// With a single tier there is nothing to choose, so one tap leads from the platform step to the
// form.
TEST_F(AddAccountWindowTest, TakesMatrixStraightToItsConnectForm)
{
    open(1280, 860);
    testing::openedWorkspace().router->go(QStringLiteral("/accounts/add"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("platformPicker")) != nullptr; }));
    // One tier only: no tier step.
    click(QStringLiteral("platformCard-matrix"));
    // The wizard fills in the tier itself, so the query is as complete as one reached through the
    // tier step.
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=connect&platform=matrix&tier=openApi"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("connectForm")) != nullptr; }));
    EXPECT_EQ(shownNamed(QStringLiteral("connectForm"))->property("platformId").toString(), QStringLiteral("matrix"));
    shot(QStringLiteral("wizard-matrix-connect.png"));
}

// The form outlives a change of section: it is hidden and not destroyed, so its result can still
// arrive. That result must not move the user, and it must be there when the user comes back.
TEST_F(AddAccountWindowTest, AConnectionFinishedInAHiddenSectionShowsTheDonePageOnReturn)
{
    open(1280, 860);
    AppRouter* router = testing::openedWorkspace().router;
    // Kept in a variable because the location has to be exactly this again after the return.
    const QString connect = QStringLiteral("/accounts/add?step=connect&platform=lemmy&tier=openApi");
    router->go(connect);
    // Waits for the slide to end as well, so that the form is at rest before the section changes.
    ASSERT_TRUE(waitUntil(
        [&] { return shownNamed(QStringLiteral("connectForm")) != nullptr && !sliding(window->contentItem()); }));
    // Becomes null if the form is destroyed. The wait below then fails cleanly instead of reading
    // an item that no longer exists.
    QPointer<QQuickItem> form = shownNamed(QStringLiteral("connectForm"));

    router->goSection(static_cast<int>(AppSection::compose));
    ASSERT_TRUE(waitUntil([&] { return form && !form->isVisible(); }));
    // The sign-in finishes while another section is on screen.
    ASSERT_TRUE(QMetaObject::invokeMethod(form, "connected", Q_ARG(QString, QStringLiteral("acct-late"))));
    // Runs whatever the signal has queued, so that a wrong change of page would already show in
    // the next check.
    drainEvents();
    EXPECT_EQ(location(), QStringLiteral("/compose"));

    router->goSection(static_cast<int>(AppSection::accounts));
    // The page and the query differ on purpose here: the location still says step=connect, while
    // the wizard shows the done page for the connection that has finished.
    EXPECT_EQ(location(), connect) << "the location is left as it was";
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("wizardDone")) != nullptr; }));
    EXPECT_EQ(
        find(QStringLiteral("wizardDoneTitle"))->property("text").toString(), QStringLiteral("Lemmy is connected"));
}

// Shows the explainer alone in a small window of its own. The application's window is not opened,
// so the helpers that need it are not used here.
TEST_F(AddAccountWindowTest, TheTierExplainerShowsTheRegisteredExampleNetworks)
{
    // Built with the fixture's engine from the source text below. The address given with it serves
    // as the component's name in error messages.
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.Accounts
        Window {
            width: 1000
            height: 600
            visible: true
            TierExplainer { width: 960 }
        })",
        QUrl(QStringLiteral("qrc:/tier_explainer_test.qml")));
    // create() hands the object over to the caller, and the unique_ptr destroys it at the end of
    // the test. When creation fails the pointer is null, and the next assertion prints the
    // component's errors.
    std::unique_ptr<QQuickWindow> explainer(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(explainer) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(explainer.get()));
    QQuickItem* root = explainer->contentItem();
    // Three tiers have a section in the explainer. The web session tier must have none, so its
    // lookup has to give null.
    for (const QString& tier : { QStringLiteral("openApi"), QStringLiteral("byokApi"), QStringLiteral("handoff") })
        EXPECT_NE(testing::findQuickItem(root, QStringLiteral("tierExplainer-") + tier), nullptr) << tier.toStdString();
    EXPECT_EQ(testing::findQuickItem(root, QStringLiteral("tierExplainer-webSession")), nullptr);
    const auto registry = services->registry();
    int shownExamples = 0;
    // Goes through the ids that may appear as examples. The test does not fix which ones do: an
    // example has to be there exactly when the registry knows the network, so a missing one fails
    // as well as a surplus one.
    for (const char* id :
        { "mastodon", "bluesky", "nostr", "telegram", "discord", "misskey", "x", "linkedin", "youtube", "threads",
            "pinterest", "tumblr", "instagram", "tiktok", "facebook", "snapchat", "whatsapp", "substack" }) {
        const QString network = QString::fromLatin1(id);
        const bool shown = testing::findQuickItem(root, QStringLiteral("tierExample-") + network) != nullptr;
        EXPECT_EQ(shown, registry->descriptor(network).has_value()) << id;
        shownExamples += shown ? 1 : 0;
    }
    // Guards against an empty success: with no network registered and no example shown, each
    // comparison above would hold as false equals false.
    EXPECT_GT(shownExamples, 0);
    // Uses the same variable as shot(), but takes the picture itself, because shot() grabs the
    // application's window and not this one.
    const QString folder = qEnvironmentVariable("PELMORA_WIZARD_SHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(explainer->grabWindow().save(QDir(folder).filePath(QStringLiteral("tier-explainer.png"))));
    }
}

} // namespace add_account_window_test
} // namespace pelmora
