// The hand-off sheet registers once and reads the open workspace.
#include "platform/app_storage.h"
#include "state/app_services.h"
#include "state/handoff/handoff_operations.h"
#include "state/settings_notifier.h"
#include "ui/handoff/handoff_extension_fill.h"
#include "ui/handoff/handoff_screens.h"
#include "ui/handoff/handoff_sheet_state.h"
#include "ui/shell/handoff_presenter.h"

#include "open_workspace.h"
#include "services_fixture.h"
#include "wait_for.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>

namespace pelmora {
namespace {

/// Every warning logged while it lives (and nothing passed on: the test reports them).
class WarningLog {
public:
    WarningLog() { previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(previous); }
    static inline QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.append(message);
    }
    static inline QtMessageHandler previous = nullptr;
};

using HandoffScreens = testing::ServicesTest;

// Registering again replaces the presenter rather than stacking a second one: a hand-off still asks for
// one sheet, and nothing is logged.
TEST_F(HandoffScreens, RegisteringTwiceIsHarmless)
{
    // The sheet's operations read the open workspace.
    testing::openWorkspace(build(true));
    WarningLog log;
    WarningLog::warnings.clear();
    const auto operations = [] {
        const testing::OpenWorkspace open = testing::openedWorkspace();
        return applicationHandoffOperations(open.postReading, open.settings);
    };
    registerHandoffSheet(operations);
    registerHandoffSheet(operations);
    ASSERT_TRUE(handoffPresenter());

    HandoffSheets* sheets = HandoffSheets::instance();
    sheets->attachHost();
    QStringList asked;
    QUrl mediaFolder;
    const QMetaObject::Connection watch
        = QObject::connect(sheets, &HandoffSheets::showRequested, [&asked, &mediaFolder](HandoffSheetState* sheet) {
              asked.append(sheet->text());
              mediaFolder = sheet->mediaFolder();
              // The person answers at once, as a host's sheet would pass it on.
              sheet->choose(QStringLiteral("posted"));
          });
    HandoffPlan plan;
    plan.platformId = QStringLiteral("alpha");
    ConnectedAccount account;
    account.id = QStringLiteral("acct");
    account.platformId = QStringLiteral("alpha");
    PostVariant variant;
    variant.text = QStringLiteral("Words for the post");
    const std::optional<HandoffAnswer> answer
        = testing::waitForTask(handoffPresenter()(plan, account, Post {}, variant));
    QObject::disconnect(watch);
    sheets->detachHost();
    testing::drainEvents();

    EXPECT_EQ(asked, QStringList { QStringLiteral("Words for the post") }) << "one sheet for one hand-off";
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->choice, HandoffChoice::posted);
    // Its thumbnails find the plan's media in the open workspace.
    EXPECT_FALSE(mediaFolder.isEmpty());
    EXPECT_EQ(mediaFolder, mediaFolderAddress(testing::openedWorkspace().services->storage().get()));
    EXPECT_TRUE(WarningLog::warnings.isEmpty()) << WarningLog::warnings.join(u'\n').toStdString();
}

/// A bridge that is there and does nothing.
class IdleBridge final : public HandoffExtensionOperation {
public:
    bool fillsHandoffs() const override { return true; }
    BrowserJob createJob(BrowserJobInput) override { return {}; }
    void clearJob(const QString&) override { }
    void endAutomaticPosting(const QString&) override { }
    QCoro::Task<std::optional<InstalledBrowser>> firstChoice() override { co_return std::nullopt; }
    bool openInBrowser(const QString&, const QString&) override { return false; }
};

// The sheet's settings come from the open workspace's, and automatic posting applies only while the
// extension fills hand-offs and the workspace's rule allows it for the account.
TEST_F(HandoffScreens, TheApplicationsOperationsReadTheBrowserSettingsAndTheAutomaticRule)
{
    testing::openWorkspace(build(true));
    const testing::OpenWorkspace open = testing::openedWorkspace();
    ASSERT_TRUE(open.settings);
    ConnectedAccount account;
    account.id = QStringLiteral("acct");
    bool fills = false;
    QStringList asked;
    const auto bridge = std::make_shared<IdleBridge>();
    const auto operations = applicationHandoffOperations(
        open.postReading, open.settings, bridge, [&fills] { return fills; },
        [&asked](const ConnectedAccount& a) {
            asked.append(a.id);
            return true;
        });
    EXPECT_TRUE(operations->browserQuickPost());
    EXPECT_TRUE(operations->browserOpenInFirst());
    testing::waitForTask(open.settings->update([](const AppSettings& current) {
        AppSettings next = current;
        next.browserQuickPost = false;
        next.browserOpenInFirst = false;
        return next;
    }));
    EXPECT_FALSE(operations->browserQuickPost());
    EXPECT_FALSE(operations->browserOpenInFirst());

    // Without an extension that fills hand-offs the rule is not even asked.
    EXPECT_FALSE(operations->automaticPostingApplies(account));
    EXPECT_TRUE(asked.isEmpty());
    fills = true;
    EXPECT_TRUE(operations->automaticPostingApplies(account));
    EXPECT_EQ(asked, QStringList { QStringLiteral("acct") });
    EXPECT_FALSE(applicationHandoffOperations(
        open.postReading, open.settings, nullptr, [] { return true; },
        [](const ConnectedAccount&) {
            return true;
        })->automaticPostingApplies(account))
        << "no bridge, no automatic posting";
    // Without the rule it never applies.
    EXPECT_FALSE(applicationHandoffOperations(open.postReading, open.settings)->automaticPostingApplies(account));
}

} // namespace
} // namespace pelmora
