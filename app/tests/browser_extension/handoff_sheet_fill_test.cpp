// The hand-off sheet's extension path on Threads' own host: the sheet of a Threads hand-off, over the
// workspace's bridge, opens the composer through the system's opener; the real Chromium's extension fills it
// and the status callout says so; "Fill in again" sends a new job, which the page, loaded again, takes.

#include "handoff_workspace.h"

#include "publish/publish_engine.h"
#include "state/actions/automatic_handoff.h"
#include "ui/handoff/handoff_bridge_operation.h"
#include "ui/handoff/handoff_sheet_state.h"

#include <QUrlQuery>

#include <algorithm>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

/// The sheet's desktop: a clipboard of its own, pages handed to the test's Chromium, the workspace's bridge.
class ChromiumHandoffOperations final : public HandoffOperations {
public:
    explicit ChromiumHandoffOperations(std::shared_ptr<AppServices> services, QList<ConnectedAccount> accounts = {})
        : m_services(std::move(services))
        , m_accounts(std::move(accounts))
        , m_extension(bridgeExtensionOperation(m_services->browserBridge(), [services = std::weak_ptr(m_services)] {
            // The operation is shared out through browserExtension(), so a holder may keep it
            // after this object is gone. The weak pointer keeps the callback from prolonging the
            // life of the services, and once they are gone it answers false.
            const auto held = services.lock();
            return held && held->extensionFillsHandoffs();
        }))
    { }

    void copyPlainText(const QString& text) override { clipboard = text; }
    bool clipboardHolds(const QString& text) const override { return clipboard == text; }
    // The callback is dropped, so no clipboard change is announced; clipboardHolds() still answers
    // when asked.
    void watchClipboard(QObject*, std::function<void()>) override { }
    QCoro::Task<bool> copyHtml(QString, QString) override { co_return false; }
    QCoro::Task<bool> copyImage(QByteArray) override { co_return false; }
    bool imageClipboard() const override { return false; }
    QCoro::Task<QByteArray> readMedia(MediaAttachment) override { co_return QByteArray(); }
    QUrl mediaFolder() const override { return QUrl(QStringLiteral("file:///media/")); }
    std::optional<QString> networkName(const QString&) const override { return QStringLiteral("Threads"); }
    QCoro::Task<bool> openUrl(QUrl address) override
    {
        // Recorded before the browser is told, and true is returned without waiting for the page
        // to load: success here means handed over, not visited. The tests wait for the extension's
        // report to learn the rest.
        opened.append(address);
        Browser::instance().open(address);
        co_return true;
    }
    std::shared_ptr<ShareSheet> shareSheet() const override { return nullptr; }
    QString downloadsFolder() const override { return {}; }
    void watchLifecycle(QObject*, std::function<void(Qt::ApplicationState)>) override { }
    bool extensionFillsHandoffs() const override { return m_services->extensionFillsHandoffs(); }
    std::shared_ptr<HandoffExtensionOperation> browserExtension() const override { return m_extension; }
    bool advanceOnReturn() const override { return false; }
    QCoro::Task<void> setAdvanceOnReturn(bool) override { co_return; }
    bool automaticPostingApplies(const ConnectedAccount& account) const override
    {
        return automaticPostingAppliesTo(
            m_services->extensionFillsHandoffs(), m_services->settings(), account, m_accounts);
    }
    bool browserQuickPost() const override { return m_services->settings().browserQuickPost; }
    bool browserOpenInFirst() const override { return m_services->settings().browserOpenInFirst; }

    QString clipboard;
    QList<QUrl> opened;

private:
    // Must stay ahead of m_extension: members are initialised in declaration order, and the
    // initialiser of m_extension reads m_services because the constructor's parameter has been
    // moved from by then.
    std::shared_ptr<AppServices> m_services;
    QList<ConnectedAccount> m_accounts;
    std::shared_ptr<HandoffExtensionOperation> m_extension;
};

// Adds to a paired workspace a post that is already waiting for its hand-off, with the plan the
// publisher makes for it. The post is not written to the store here; the sheet gets it through
// inputs, which each test passes to its own HandoffSheetState.
class HandoffSheetFillTest : public HandoffWorkspace {
protected:
    void SetUp() override
    {
        HandoffWorkspace::SetUp();
        // A failed ASSERT leaves just the function it stands in, so the base SetUp() can return
        // with services still null. Without this check pair() would go on and dereference it.
        if (HasFatalFailure())
            return;
        pair();
        if (HasFatalFailure())
            return;
        post.id = QStringLiteral("post-1");
        post.text = text;
        post.createdAt = time.now();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::publishing;
        PostTarget target;
        target.accountId = threads.id;
        target.status = TargetStatus::awaitingHandoff;
        post.targets = { target };
        // Planned from the finished post: a text or target set after this call would not be in the
        // plan.
        const auto plan = waitForTask(services->publisher()->planHandoff(post, threads.id));
        ASSERT_TRUE(plan);
        inputs.plan = *plan;
        inputs.account = threads;
        inputs.post = post;
        inputs.variant.postId = post.id;
        inputs.variant.text = post.text;
    }

    /// The last report of the job, once it came.
    bool reportedOn(const QString& jobId) const
    {
        // Matching by id rather than counting reports matters after "Fill in again": a report on
        // the first job must not end the wait for the second.
        return std::any_of(
            reports.begin(), reports.end(), [&jobId](const BrowserFillResult& r) { return r.jobId == jobId; });
    }

    Post post;
    HandoffSheetInputs inputs;
};

// Without automatic posting the work is split: the extension fills, then the person posts and
// answers the sheet. The test plays the person throughout, loading the page again, pressing Post
// and choosing "posted".
TEST_F(HandoffSheetFillTest, FillsTheComposerOnTheNetworksHostAndSaysSoInTheCallout)
{
    const auto operations = std::make_shared<ChromiumHandoffOperations>(services);
    HandoffSheetState sheet(inputs, operations);
    ASSERT_TRUE(sheet.extensionFill()) << "the sheet offers no extension";
    const auto rows = sheet.actionRows();
    const auto open = std::find_if(rows.begin(), rows.end(),
        [](const HandoffActionRow& row) { return row.action == HandoffAction::openExtensionPage; });
    ASSERT_NE(open, rows.end());
    EXPECT_EQ(open->label, QStringLiteral("Open Threads composer"));

    waitForTask(sheet.runAction(open->key()));
    EXPECT_TRUE(sheet.opened());
    ASSERT_EQ(operations->opened.size(), 1);
    const QUrl page = operations->opened.front();
    EXPECT_EQ(page.host(), networkHost);
    EXPECT_EQ(page.path(), QStringLiteral("/intent/post"));
    // Full decoding undoes the percent-encoding the text needs inside a query. Its & would
    // otherwise end the value, its # would start the fragment, and 100% has to travel as 100%25 to
    // come back as 100%.
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), text);
    // The text went on the clipboard as the page opened, for a person without the extension.
    EXPECT_EQ(operations->clipboard, text);
    ASSERT_TRUE(sheet.extensionFill()->job());
    // A copy, because fillInAgain() puts another job in its place and the two ids are compared
    // afterwards.
    const BrowserJob first = *sheet.extensionFill()->job();
    EXPECT_FALSE(first.autoPost);
    EXPECT_TRUE(first.hosts.contains(networkHost));
    EXPECT_EQ(sheet.extensionStatus(), QStringLiteral("The PELMORA extension is filling this in…"));

    ASSERT_TRUE(waitUntil([&] { return reportedOn(first.id); }, browserLimit)) << "no report";
    EXPECT_EQ(reports.back().host, networkHost);
    EXPECT_EQ(reports.back().status, BrowserFillStatus::filled);
    EXPECT_EQ(sheet.extensionStatus(),
        QStringLiteral("Filled in on threads.net: text. Check it, then press Ctrl+Enter on the page (or Post)."));
    EXPECT_EQ(sheet.extensionStatusTone(), QStringLiteral("success"));
    EXPECT_EQ(sheet.extensionButtonLabel(), QStringLiteral("Fill in again"));
    EXPECT_TRUE(Browser::instance().posted().isEmpty()) << "posted without the person";

    // "Fill in again" sends a new job for the same page; the person loads the page again and it is filled
    // from that job.
    sheet.fillInAgain();
    ASSERT_TRUE(sheet.extensionFill()->job());
    const BrowserJob second = *sheet.extensionFill()->job();
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(sheet.extensionStatus(), QStringLiteral("The PELMORA extension is filling this in…"));
    // Goes straight to the browser, not through operations->openUrl(), so opened keeps its single
    // entry; the size check further down then shows that fillInAgain() opened nothing itself.
    Browser::instance().open(page);
    ASSERT_TRUE(waitUntil([&] { return reportedOn(second.id); }, browserLimit)) << "no report on the new job";
    EXPECT_EQ(sheet.extensionStatusTone(), QStringLiteral("success"));

    // The person presses Post on the page: what went up is the sheet's text, verbatim, once.
    Browser::instance().queue({ { "press", true } });
    // The driver script in the page takes the queued step at its next ask, about 100 ms apart, and
    // runs the same post() as a click on the button.
    ASSERT_TRUE(waitUntil([] { return !Browser::instance().posted().isEmpty(); }, browserLimit));
    // Lets a second, unwanted post arrive before the count; checking at once could miss it.
    drainEvents();
    ASSERT_EQ(Browser::instance().posted().size(), 1);
    EXPECT_EQ(QString::fromStdString(Browser::instance().posted().front().value("text", std::string())), text);
    EXPECT_EQ(operations->opened.size(), 1);

    sheet.choose(QStringLiteral("posted"));
    ASSERT_TRUE(sheet.answer());
    EXPECT_EQ(sheet.answer()->choice, HandoffChoice::posted);
    // The sheet object is still alive here, so its answer alone must have ended the job.
    EXPECT_FALSE(services->browserBridge()->currentJob()) << "the job outlived the sheet";
}

// The test presses nothing: the first frame opens the page, the countdown report changes the
// status text, and the confirmed post closes the sheet with its answer.
TEST_F(HandoffSheetFillTest, WithAutomaticPostingAllowedTheSheetPostsByItselfExactlyOnce)
{
    // Has to come before the sheet is built, since automaticPage() is expected to hold before the
    // first frame.
    allowAutomaticPosting(true);
    const auto operations = std::make_shared<ChromiumHandoffOperations>(services, QList { threads });
    HandoffSheetState sheet(inputs, operations);
    QStringList said;
    QObject::connect(&sheet, &HandoffSheetState::changed, &sheet, [&] {
        // Keeps a text only when it differs from the one before, since the signal may come several
        // times for one status. A run of A, A, B, B, C is recorded as A, B, C, which the exact
        // comparison below relies on.
        if (!sheet.extensionStatus().isEmpty() && (said.isEmpty() || said.back() != sheet.extensionStatus()))
            said.append(sheet.extensionStatus());
    });
    ASSERT_TRUE(sheet.automaticPage()) << "automatic posting does not apply";
    EXPECT_TRUE(operations->opened.isEmpty()) << "a page opened before the sheet's first frame";

    sheet.onFirstFrame();
    ASSERT_TRUE(waitUntil([&] { return sheet.opened(); }));
    ASSERT_EQ(operations->opened.size(), 1);
    EXPECT_EQ(operations->opened.front().host(), networkHost);
    ASSERT_TRUE(sheet.extensionFill()->job());
    // Copied while it exists: the job is gone once the sheet has closed, and the reports are
    // matched against its id later.
    const BrowserJob job = *sheet.extensionFill()->job();
    EXPECT_TRUE(job.autoPost);
    EXPECT_FALSE(job.quickPost) << "the job ignores the quick post setting";
    // With browserOpenInFirst off and no installed browsers listed, the page goes through
    // openUrl() instead.
    EXPECT_EQ(job.program, std::nullopt) << "the page went to a browser program";

    // The extension fills the page, counts down, presses Post and sees it go up; the sheet closes as posted.
    ASSERT_TRUE(waitUntil([&] { return !sheet.shown(); }, browserLimit)) << "said: " << said.join(u'|').toStdString();
    ASSERT_TRUE(sheet.answer());
    EXPECT_EQ(sheet.answer()->choice, HandoffChoice::posted);
    // The first text precedes any report; the second goes with the countdown report and the third
    // with the confirmed one, so three texts stand against two reports.
    EXPECT_EQ(said,
        (QStringList { QStringLiteral("Posting automatically: the PELMORA extension is filling this in…"),
            QStringLiteral("Filled in on threads.net: text. The extension posts it in 3 seconds; Stop on the page "
                           "keeps it unposted."),
            QStringLiteral("Posted on threads.net. Marking this hand-off as done…") }));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].jobId, job.id);
    EXPECT_EQ(reports[0].automatic, BrowserAutomaticState::countdown);
    EXPECT_EQ(reports[1].jobId, job.id);
    EXPECT_EQ(reports[1].post, BrowserPostState::confirmed);

    // Another frame starts nothing again: one page, one post, the text verbatim.
    sheet.onFirstFrame();
    drainEvents();
    EXPECT_EQ(operations->opened.size(), 1);
    ASSERT_EQ(Browser::instance().posted().size(), 1);
    EXPECT_EQ(QString::fromStdString(Browser::instance().posted().front().value("text", std::string())), text);
    EXPECT_FALSE(services->browserBridge()->currentJob()) << "the job outlived the sheet";
}

} // namespace
