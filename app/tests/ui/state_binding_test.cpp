// The controllers that pages make in QML take the application's state from the page: one made without it is
// refused with an error that names it, and one given it is made.
#include "platform/app_storage.h"
#include "platform/ui_bridge.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/workspace_parts.h"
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

struct BoundController {
    const char* module;
    const char* type;
    /// The required property it holds, and what the page binds it to.
    const char* property = "state";
    const char* binding = "state: AppState";
};

constexpr BoundController kBoundControllers[] = {
    { "Pelmora.State", "SignInBannerState" },
    { "Pelmora.Root", "WindowCloseGuard" },
    { "Pelmora.Shell", "AppShellController" },
    { "Pelmora.Shell", "WindowMemory" },
    { "Pelmora.Posts", "ActivityScreenState" },
    { "Pelmora.Posts", "PostDetailState" },
    { "Pelmora.Posts", "QueueScreenState" },
    { "Pelmora.Posts", "PostMenuController" },
    { "Pelmora.Compose", "ComposeScreenState" },
    { "Pelmora.Compose", "ComposerSignInWarningState" },
    { "Pelmora.Compose", "PublishProgressSheetState" },
    { "Pelmora.Compose", "ScheduleSheetState" },
    { "Pelmora.Compose", "TargetPickerState" },
    { "Pelmora.Compose", "PublishingOrderEditorState" },
    { "Pelmora.Compose", "PublishingOrderEntry" },
    { "Pelmora.Compose", "AccountGridSectionState" },
    { "Pelmora.Compose", "EditorCardModel" },
    { "Pelmora.Compose", "ThreadPartEditorsState" },
    { "Pelmora.Accounts", "AccountsScreenState", "parts",
        "accounts: AppState.accountStore; router: AppState.router; parts: AppState.parts" },
    { "Pelmora.Accounts", "AccountCardState", "parts",
        "accounts: AppState.accountStore; settings: AppState.settings; posts: AppState.postStore; signIn: "
        "AppState.signIn; composer: AppState.composer; router: AppState.router; parts: AppState.parts" },
    { "Pelmora.Accounts", "SignInsScreenState" },
    { "Pelmora.Accounts", "PlatformPickerState", "parts", "accounts: AppState.accountStore; parts: AppState.parts" },
    { "Pelmora.Accounts", "AccountConnectionState", "parts",
        "accounts: AppState.accountStore; settings: AppState.settings; parts: AppState.parts" },
    { "Pelmora.Accounts", "CopyAllSetupsState", "parts",
        "accounts: AppState.accountStore; settings: AppState.settings; parts: AppState.parts" },
    { "Pelmora.Accounts", "AddAccountWizardState" },
    { "Pelmora.Accounts", "ConnectFormState", "parts", "accounts: AppState.accountStore; parts: AppState.parts" },
    { "Pelmora.Accounts", "GuideSheetState", "parts", "parts: AppState.parts" },
    { "Pelmora.Accounts", "TierExplainerModel", "parts", "parts: AppState.parts" },
    { "Pelmora.Accounts", "TierPickerState", "parts", "parts: AppState.parts" },
};

// The refusal this test asks for is no failure here: the warning that tells of it elsewhere is kept back.
class ExpectedRefusal {
public:
    ExpectedRefusal() { previous = qInstallMessageHandler(&ExpectedRefusal::handle); }
    ~ExpectedRefusal() { qInstallMessageHandler(previous); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const bool refusal = message.contains(QStringLiteral("Required property "))
            && message.contains(QStringLiteral(" was not initialized"));
        if (!refusal && previous)
            previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
};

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
        AppState::instance()->setServices(services);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override
    {
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        AppState::instance()->setServices(nullptr);
        testing::drainEvents();
        if (services)
            services->dispose();
        testing::drainEvents();
    }

    std::unique_ptr<QObject> make(const QString& body, QStringList* errors)
    {
        const BoundController c = GetParam();
        const QString document = QStringLiteral("import QtQuick\nimport Pelmora.State\nimport ")
            + QString::fromLatin1(c.module) + QStringLiteral("\n") + QString::fromLatin1(c.type) + QStringLiteral(" { ")
            + body + QStringLiteral(" }\n");
        QQmlComponent component(&engine);
        component.setData(document.toUtf8(), QUrl(QStringLiteral("qrc:/state_binding_test.qml")));
        std::unique_ptr<QObject> made(component.create());
        for (const QQmlError& error : component.errors())
            errors->append(error.description());
        return made;
    }

    QTemporaryDir folder;
    std::shared_ptr<AppServices> services;
    QQmlEngine engine;
};

TEST_P(StateBinding, WithoutItsStateTheControllerIsRefused)
{
    QStringList errors;
    std::unique_ptr<QObject> made;
    {
        const ExpectedRefusal refusal;
        made = make(QString(), &errors);
    }
    EXPECT_EQ(made, nullptr);
    const QString refusal
        = QStringLiteral("Required property %1 was not initialized").arg(QString::fromLatin1(GetParam().property));
    EXPECT_TRUE(errors.join(u'\n').contains(refusal)) << errors.join(u'\n').toStdString();
}

TEST_P(StateBinding, GivenTheStateTheControllerIsMadeAndHoldsIt)
{
    QStringList errors;
    const std::unique_ptr<QObject> made = make(QString::fromLatin1(GetParam().binding), &errors);
    ASSERT_NE(made, nullptr) << errors.join(u'\n').toStdString();
    const QByteArray property = GetParam().property;
    if (property == "parts") {
        ASSERT_NE(AppState::instance()->parts(), nullptr);
        EXPECT_EQ(made->property("parts").value<WorkspaceParts*>(), AppState::instance()->parts());
    } else {
        EXPECT_EQ(made->property("state").value<AppState*>(), AppState::instance());
    }
}

INSTANTIATE_TEST_SUITE_P(PagesControllers, StateBinding, ::testing::ValuesIn(kBoundControllers),
    [](const ::testing::TestParamInfo<BoundController>& param) { return std::string(param.param.type); });

} // namespace
} // namespace pelmora
