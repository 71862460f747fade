// The controllers that pages make in QML take the application's state, or the parts of it they use, from the
// page: one made without it is refused with an error that names it, and one given it is made.
#include "platform/app_storage.h"
#include "platform/ui_bridge.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "storage/secret_store.h"
#include "ui/root/root_ui.h"

#include "wait_for.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

// One row of the table below, from which both tests build their QML. A row that gives only module
// and type, such as AppShellController's, stands for a controller whose page writes "state:
// AppState".
struct BoundController {
    const char* module;
    // Also used as the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* type;
    /// The property the page must hand in, and what it binds there.
    const char* property = "state";
    // Either AppState itself or one property directly on it: bound() does not follow a longer
    // path.
    const char* binding = "AppState";
    /// The other properties the page binds beside it, as QML.
    const char* others = "";
};

// A controller added here gets both tests. Its row has to supply every property the type requires,
// in the main binding or in the others, because one left out makes creation fail in the second
// test. The refusal test looks for the main property's name alone.
constexpr BoundController kBoundControllers[] = {
    { "Pelmora.State", "SignInBannerState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore; signIn: AppState.signIn; router: AppState.router" },
    { "Pelmora.Root", "WindowCloseGuard", "settings", "AppState.settings",
        "activePublishing: AppState.activePublishing; postStore: AppState.postStore; operations: "
        "AppState.settingsOperations" },
    { "Pelmora.Shell", "AppShellController" },
    { "Pelmora.Shell", "WindowMemory", "operations", "AppState.settingsOperations" },
    { "Pelmora.Posts", "ActivityScreenState", "reading", "AppState.postReading",
        "postStore: AppState.postStore; accounts: AppState.accountStore; settings: AppState.settings; composer: "
        "AppState.composer; router: AppState.router; navHistory: AppState.navHistory; signIn: AppState.signIn; "
        "activePublishing: AppState.activePublishing; publishProgress: AppState.publishProgress; refreshTick: "
        "AppState.refreshTick; reconnecting: AppState.reconnecting; accountOperations: AppState.accountOperations" },
    { "Pelmora.Posts", "PostDetailState", "reading", "AppState.postReading",
        "postStore: AppState.postStore; accounts: AppState.accountStore; settings: AppState.settings; composer: "
        "AppState.composer; router: AppState.router; navHistory: AppState.navHistory; signIn: AppState.signIn; "
        "activePublishing: AppState.activePublishing; publishProgress: AppState.publishProgress; refreshTick: "
        "AppState.refreshTick" },
    { "Pelmora.Posts", "QueueScreenState", "reading", "AppState.postReading",
        "postStore: AppState.postStore; accounts: AppState.accountStore; settings: AppState.settings; composer: "
        "AppState.composer; router: AppState.router; navHistory: AppState.navHistory; signIn: AppState.signIn; "
        "activePublishing: AppState.activePublishing; publishProgress: AppState.publishProgress; refreshTick: "
        "AppState.refreshTick" },
    { "Pelmora.Posts", "PostMenuController", "reading", "AppState.postReading",
        "postStore: AppState.postStore; accounts: AppState.accountStore; settings: AppState.settings; composer: "
        "AppState.composer; router: AppState.router; navHistory: AppState.navHistory; signIn: AppState.signIn; "
        "activePublishing: AppState.activePublishing; publishProgress: AppState.publishProgress; refreshTick: "
        "AppState.refreshTick" },
    { "Pelmora.Compose", "ComposeScreenState", "composer", "AppState.composer" },
    { "Pelmora.Compose", "ComposerSignInWarningState", "composer", "AppState.composer" },
    { "Pelmora.Compose", "PublishProgressSheetState", "run", "AppState.publishRun" },
    { "Pelmora.Compose", "ScheduleSheetState", "composer", "AppState.composer" },
    { "Pelmora.Compose", "TargetPickerState", "composer", "AppState.composer" },
    { "Pelmora.Compose", "PublishingOrderEditorState", "accounts", "AppState.accountStore" },
    { "Pelmora.Compose", "PublishingOrderEntry", "accounts", "AppState.accountStore" },
    { "Pelmora.Compose", "AccountGridSectionState", "settings", "AppState.settings" },
    { "Pelmora.Compose", "EditorCardModel", "files", "AppState.composerFiles" },
    { "Pelmora.Compose", "ThreadPartEditorsState", "files", "AppState.composerFiles" },
    { "Pelmora.Accounts", "AccountsScreenState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore; router: AppState.router" },
    { "Pelmora.Accounts", "AccountCardState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore; settings: AppState.settings; posts: AppState.postStore; signIn: "
        "AppState.signIn; composer: AppState.composer; router: AppState.router" },
    { "Pelmora.Accounts", "SignInsScreenState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore; signIn: AppState.signIn; router: AppState.router; reconnecting: "
        "AppState.reconnecting" },
    { "Pelmora.Accounts", "PlatformPickerState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore" },
    { "Pelmora.Accounts", "AccountConnectionState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore; settings: AppState.settings" },
    { "Pelmora.Accounts", "CopyAllSetupsState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore; settings: AppState.settings" },
    { "Pelmora.Accounts", "AddAccountWizardState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore; router: AppState.router; navHistory: AppState.navHistory; composer: "
        "AppState.composer; settings: AppState.settings" },
    { "Pelmora.Settings", "SettingsScreenState", "operations", "AppState.settingsOperations",
        "settings: AppState.settings; composer: AppState.composer" },
    { "Pelmora.Accounts", "ConnectFormState", "operations", "AppState.accountOperations",
        "accounts: AppState.accountStore" },
    { "Pelmora.Accounts", "GuideSheetState", "operations", "AppState.accountOperations" },
    { "Pelmora.Accounts", "TierExplainerModel", "operations", "AppState.accountOperations" },
    { "Pelmora.Accounts", "TierPickerState", "operations", "AppState.accountOperations" },
};

// Matches the QML engine's own wording, so for WindowCloseGuard it is "Required property settings
// was not initialized". The test depends on that text staying as it is.
QString requiredMessage(const BoundController& c)
{
    return QStringLiteral("Required property %1 was not initialized").arg(QString::fromLatin1(c.property));
}

// What the binding names: the state itself or one of its objects.
QObject* bound(const BoundController& c)
{
    const QString binding = QString::fromLatin1(c.binding);
    // The dot belongs to the prefix. "AppState.composer" is cut to "composer" and read from the
    // singleton, while plain "AppState" does not match and yields the singleton itself.
    const QString prefix = QStringLiteral("AppState.");
    if (!binding.startsWith(prefix))
        return AppState::instance();
    // A misspelt name, or a property that holds no object, gives null here, which the caller
    // asserts against.
    return AppState::instance()->property(binding.mid(prefix.size()).toLatin1().constData()).value<QObject*>();
}

// The refusal this test asks for is no failure here: the warning that tells of it elsewhere is kept back.
class ExpectedRefusal {
public:
    // Qt has one message handler for the whole process, and installing a new one returns the one
    // before it. It is put back on destruction, so the filter lasts exactly as long as this
    // object's scope.
    ExpectedRefusal() { previous = qInstallMessageHandler(&ExpectedRefusal::handle); }
    ~ExpectedRefusal() { qInstallMessageHandler(previous); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Drops only messages that speak of a required property; the rest go on to the earlier
        // handler, so unrelated warnings still show up.
        if (!message.contains(QStringLiteral("Required property")) && previous)
            previous(type, context, message);
    }
    // Static because Qt takes a plain function that cannot reach an instance. All instances share
    // it, so only one may live at a time: a second would store this class's own handler as the
    // previous one, and the handler would then call itself.
    static inline QtMessageHandler previous = nullptr;
};

// Makes one controller per test in an engine of its own, over services that are new each time.
// AppState is a single object shared by all the tests, so TearDown has to leave it without
// services.
class StateBinding : public ::testing::TestWithParam<BoundController> {
protected:
    void SetUp() override
    {
        prepareRootUi(AppState::instance());
        ASSERT_TRUE(folder.isValid());
        AppServices::Options options;
        options.storage = testing::waitForTask(openAppStorage(folder.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = testing::waitForTask(AppServices::create(true, options));
        // Needed before make() runs, since the bindings in the QML read their objects from
        // AppState.
        AppState::instance()->setServices(services);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override
    {
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        // AppState lets go of the services before they are disposed of, and the events this causes
        // run while they still work. The second drain runs whatever disposal itself has queued.
        AppState::instance()->setServices(nullptr);
        testing::drainEvents();
        if (services)
            services->dispose();
        testing::drainEvents();
    }

    // Wraps the body in a small document and creates it. For TargetPickerState with the body
    // "composer: AppState.composer" the last line reads "TargetPickerState { composer:
    // AppState.composer }", under imports of QtQuick, Pelmora.State and Pelmora.Compose. Returns
    // null when creation fails; errors must not be null.
    std::unique_ptr<QObject> make(const QString& body, QStringList* errors)
    {
        const BoundController c = GetParam();
        const QString document = QStringLiteral("import QtQuick\nimport Pelmora.State\nimport ")
            + QString::fromLatin1(c.module) + QStringLiteral("\n") + QString::fromLatin1(c.type) + QStringLiteral(" { ")
            + body + QStringLiteral(" }\n");
        QQmlComponent component(&engine);
        component.setData(document.toUtf8(), QUrl(QStringLiteral("qrc:/state_binding_test.qml")));
        // A required property left unset makes create() return null and leaves the reason in the
        // component's errors. These are copied out here because the component ends with this
        // function, while the made object lives on with the caller.
        std::unique_ptr<QObject> made(component.create());
        for (const QQmlError& error : component.errors())
            errors->append(error.description());
        return made;
    }

    // Declared so that the engine is destroyed first and the folder last. The made controllers are
    // locals of the test bodies and are gone before either.
    QTemporaryDir folder;
    std::shared_ptr<AppServices> services;
    QQmlEngine engine;
};

TEST_P(StateBinding, WithoutItsStateTheControllerIsRefused)
{
    QStringList errors;
    std::unique_ptr<QObject> made;
    {
        // Kept to this inner block, so that warnings are filtered only while the controller is
        // being made.
        const ExpectedRefusal refusal;
        made = make(QString(), &errors);
    }
    EXPECT_EQ(made, nullptr);
    // A null result alone could also come from a mistyped module or type; the message proves that
    // the missing property was the cause.
    EXPECT_TRUE(errors.join(u'\n').contains(requiredMessage(GetParam()))) << errors.join(u'\n').toStdString();
}

TEST_P(StateBinding, GivenTheStateTheControllerIsMadeAndHoldsIt)
{
    QStringList errors;
    const BoundController c = GetParam();
    // For PlatformPickerState this becomes "operations: AppState.accountOperations; accounts:
    // AppState.accountStore". The separator is added only when there are other properties to
    // follow it.
    QString bindings = QString::fromLatin1(c.property) + QStringLiteral(": ") + QString::fromLatin1(c.binding);
    if (*c.others)
        bindings += QStringLiteral("; ") + QString::fromLatin1(c.others);
    const std::unique_ptr<QObject> made = make(bindings, &errors);
    ASSERT_NE(made, nullptr) << errors.join(u'\n').toStdString();
    QObject* expected = bound(c);
    // Without this check a name that AppState does not have could compare null with null below and
    // pass.
    ASSERT_NE(expected, nullptr);
    // Compares addresses: the controller must hold the very object that AppState hands out.
    EXPECT_EQ(made->property(c.property).value<QObject*>(), expected);
}

// Names each run after its controller type instead of its index, so a failure tells which row of
// the table it belongs to.
INSTANTIATE_TEST_SUITE_P(PagesControllers, StateBinding, ::testing::ValuesIn(kBoundControllers),
    [](const ::testing::TestParamInfo<BoundController>& param) { return std::string(param.param.type); });

} // namespace
} // namespace pelmora
