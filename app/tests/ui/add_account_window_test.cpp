// The add-account wizard in the application's window: from the platform step through a network's tier
// and connect steps to the done page, with the router's location and the history at each step.
#include "main_window_fixture.h"

#include "state/nav_history.h"
#include "theme/pm_theme_state.h"

#include <QDir>

namespace pelmora {
namespace add_account_window_test {

using testing::drainEvents;
using testing::MainWindowTest;
using testing::waitUntil;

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
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    void click(const QString& name) { clickShown(name); }
    void shot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("PELMORA_WIZARD_SHOTS");
        if (folder.isEmpty())
            return;
        drainEvents();
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(name)));
    }
    NavHistory* history() const { return AppState::instance()->navHistory(); }
};

TEST_F(AddAccountWindowTest, WalksATwoTierNetworkToTheDonePageAndKeepsTheFormOutOfHistory)
{
    open(1280, 860);
    AppState::instance()->router()->go(u"/accounts/add"_s);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"platformPicker"_s) != nullptr; }));
    EXPECT_EQ(find(u"wizardHeading"_s)->property("text").toString(), u"Pick a platform"_s);
    QQuickItem* page = find(u"AddAccountScreen"_s);
    ASSERT_NE(page, nullptr);
    shot(u"wizard-platform.png"_s);

    // Lemmy has no demo account and offers two tiers.
    click(u"platformCard-lemmy"_s);
    EXPECT_EQ(location(), u"/accounts/add?step=tier&platform=lemmy"_s);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"tierPicker"_s) != nullptr; }));
    EXPECT_EQ(find(u"AddAccountScreen"_s), page) << "the page takes the new location in place";
    EXPECT_EQ(find(u"wizardHeading"_s)->property("text").toString(), u"How should PELMORA post to Lemmy?"_s);
    // The network's default tier starts selected.
    ASSERT_NE(find(u"tierCard-openApi"_s), nullptr);
    EXPECT_TRUE(find(u"tierCard-openApi"_s)->property("selected").toBool());
    EXPECT_FALSE(find(u"tierCard-handoff"_s)->property("selected").toBool());
    shot(u"wizard-tier.png"_s);

    // "Continue" without a tap takes the network's default tier.
    click(u"tierContinue"_s);
    EXPECT_EQ(location(), u"/accounts/add?step=connect&platform=lemmy&tier=openApi"_s);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"connectForm"_s) != nullptr; }));
    EXPECT_EQ(shownNamed(u"connectForm"_s)->property("platformId").toString(), u"lemmy"_s);
    EXPECT_EQ(shownNamed(u"connectForm"_s)->property("tier").toString(), u"openApi"_s);
    EXPECT_FALSE(find(u"wizardHeading"_s)->isVisible());

    // The demo's Lemmy takes any instance and password.
    QObject* form = qvariant_cast<QObject*>(shownNamed(u"connectForm"_s)->property("formState"));
    ASSERT_NE(form, nullptr);
    for (const auto& [key, value] : { std::pair { u"instance"_s, u"lemmy.example"_s },
             std::pair { u"username"_s, u"river"_s }, std::pair { u"password"_s, u" pass word "_s } })
        QMetaObject::invokeMethod(form, "setText", Q_ARG(QString, key), Q_ARG(QString, value));
    // The action sits below the fold of this window.
    QMetaObject::invokeMethod(form, "connectAccount");
    ASSERT_TRUE(waitUntil([&] {
        time.flush();
        return shownNamed(u"wizardDone"_s) != nullptr;
    }));
    const QString done = location();
    EXPECT_TRUE(done.startsWith(u"/accounts/add?step=done&account=demo-lemmy-"_s)) << done.toStdString();
    EXPECT_EQ(find(u"wizardDoneTitle"_s)->property("text").toString(), u"Lemmy is connected"_s);
    for (const QString& step : { u"platform"_s, u"tier"_s, u"connect"_s }) {
        QQuickItem* label = find(u"wizardStep-"_s + step);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->property("checked").toBool()) << step.toStdString();
        EXPECT_FALSE(label->property("current").toBool()) << step.toStdString();
    }
    shot(u"wizard-done.png"_s);

    // The done page replaced the connect step: Back returns to the tier step, Forward to the done page.
    for (const QString& entry : history()->entries())
        EXPECT_FALSE(entry.contains(u"step=connect"_s)) << entry.toStdString();
    history()->back();
    EXPECT_EQ(location(), u"/accounts/add?step=tier&platform=lemmy"_s);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"tierPicker"_s) != nullptr; }));
    history()->forward();
    EXPECT_EQ(location(), done);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"wizardDone"_s) != nullptr; }));

    // The wizard's own Back leads to the platform step, and from there out of the wizard.
    click(u"wizardBack"_s);
    EXPECT_EQ(location(), u"/accounts/add"_s);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"platformPicker"_s) != nullptr; }));
    window->resize(420, 860);
    drainEvents();
    shot(u"wizard-platform-compact.png"_s);
    click(u"wizardBack"_s);
    EXPECT_EQ(location(), u"/accounts"_s);
}

TEST_F(AddAccountWindowTest, LinksIntoTheWizardLandOnTheStepTheirQueryAllows)
{
    open(1280, 860);
    struct Case {
        QString location;
        QString shown;
    };
    const Case cases[] = {
        // Mastodon does not offer a web session: its tier step.
        { u"/accounts/add?platform=mastodon&tier=webSession"_s, u"tierPicker"_s },
        { u"/accounts/add?step=connect&platform=mastodon&tier=handoff"_s, u"connectForm"_s },
        { u"/accounts/add?step=done&account=nobody"_s, u"platformPicker"_s },
        { u"/accounts/add?platform=nowhere"_s, u"platformPicker"_s },
        { u"/accounts/add?step=connect&tier=openApi"_s, u"platformPicker"_s },
    };
    for (const Case& c : cases) {
        AppState::instance()->router()->go(c.location);
        EXPECT_TRUE(waitUntil([&] { return shownNamed(c.shown) != nullptr; })) << c.location.toStdString();
        EXPECT_EQ(location(), c.location) << "the location stays as linked";
    }
}

TEST_F(AddAccountWindowTest, AConnectionFinishedInAHiddenSectionShowsTheDonePageOnReturn)
{
    open(1280, 860);
    AppRouter* router = AppState::instance()->router();
    const QString connect = u"/accounts/add?step=connect&platform=lemmy&tier=openApi"_s;
    router->go(connect);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"connectForm"_s) != nullptr && !sliding(window->contentItem()); }));
    QPointer<QQuickItem> form = shownNamed(u"connectForm"_s);

    router->goSection(static_cast<int>(AppSection::compose));
    ASSERT_TRUE(waitUntil([&] { return form && !form->isVisible(); }));
    // The sign-in finishes while another section is on screen.
    ASSERT_TRUE(QMetaObject::invokeMethod(form, "connected", Q_ARG(QString, u"acct-late"_s)));
    drainEvents();
    EXPECT_EQ(location(), u"/compose"_s);

    router->goSection(static_cast<int>(AppSection::accounts));
    EXPECT_EQ(location(), connect) << "the location is left as it was";
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"wizardDone"_s) != nullptr; }));
    EXPECT_EQ(find(u"wizardDoneTitle"_s)->property("text").toString(), u"Lemmy is connected"_s);
}

TEST_F(AddAccountWindowTest, TheTierExplainerShowsTheRegisteredExampleNetworks)
{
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
        QUrl(u"qrc:/tier_explainer_test.qml"_s));
    std::unique_ptr<QQuickWindow> explainer(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(explainer) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(explainer.get()));
    QQuickItem* root = explainer->contentItem();
    for (const QString& tier : { u"openApi"_s, u"byokApi"_s, u"handoff"_s })
        EXPECT_NE(testing::findQuickItem(root, u"tierExplainer-"_s + tier), nullptr) << tier.toStdString();
    EXPECT_EQ(testing::findQuickItem(root, u"tierExplainer-webSession"_s), nullptr);
    const auto registry = services->registry();
    int shownExamples = 0;
    for (const char* id :
        { "mastodon", "bluesky", "nostr", "telegram", "discord", "misskey", "x", "linkedin", "youtube", "threads",
            "pinterest", "tumblr", "instagram", "tiktok", "facebook", "snapchat", "whatsapp", "substack" }) {
        const QString network = QString::fromLatin1(id);
        const bool shown = testing::findQuickItem(root, u"tierExample-"_s + network) != nullptr;
        EXPECT_EQ(shown, registry->descriptor(network).has_value()) << id;
        shownExamples += shown ? 1 : 0;
    }
    EXPECT_GT(shownExamples, 0);
    const QString folder = qEnvironmentVariable("PELMORA_WIZARD_SHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(explainer->grabWindow().save(QDir(folder).filePath(u"tier-explainer.png"_s)));
    }
}

} // namespace add_account_window_test
} // namespace pelmora
