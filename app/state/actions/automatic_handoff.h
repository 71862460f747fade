#pragma once

#include "handoff/handoff_plan.h"
#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "platform/browser_bridge_protocol.h"
#include "platform/browser_job_hosts.h"
#include "platform/io_browser_bridge.h"
#include "publish/publish_journal.h"
#include "settings/app_settings.h"
#include "util/cancellation.h"
#include "util/clock.h"
#include "util/delay.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppServices;

/// What a new job carries.
struct BrowserJobRequest {
    bool automatic = true;
    std::optional<QString> browserId {};
    QStringList hosts;
    MediaList media;
    QString networkId;
    QString networkName;
    bool quickPost = false;
    QList<HandoffSnippet> snippets;
    QString steps;
    QString text;
    std::optional<QString> title {};
    QString url;
    /// The post's details the page has fields for (thread parts, tags, poll, artwork).
    BrowserJobDetails details {};
};

/// What automatic hand-off needs of the browser bridge.
class HandoffBrowser : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// The bridge listens and a browser with the extension is paired.
    virtual bool fillsHandoffs() const = 0;
    virtual std::optional<BrowserJob> currentJob() const = 0;
    virtual void dropCurrentJob() = 0;
    /// The new current job, or none when none could be made.
    virtual std::optional<BrowserJob> createJob(const BrowserJobRequest& request) = 0;
    /// Drops the current job when it has that id.
    virtual void clearJob(const QString& jobId) = 0;
    virtual void endAutomaticPosting(const QString& jobId) = 0;
    virtual QCoro::Task<std::optional<QString>> firstChoice() = 0;
    virtual QCoro::Task<bool> openInBrowser(QString browserId, QUrl url) = 0;
    /// The hosts a job for that page and network may be filled on.
    virtual QStringList jobHosts(const QUrl& url, const QString& networkId) const = 0;
    virtual bool extensionFillsPage(const QString& host) const = 0;

Q_SIGNALS:
    void reported(const pelmora::BrowserFillResult& result);
    /// An extension fetched the job.
    void served(const QString& jobId);
};

/// How one automatic hand-off ended.
enum class AutomaticOutcome { posted, unconfirmed, unreported, cancelled };

struct HandoffAttempt {
    AutomaticOutcome outcome = AutomaticOutcome::unreported;
    std::optional<QString> note {};
    friend bool operator==(const HandoffAttempt&, const HandoffAttempt&) = default;
};

/// The page of one hand-off target.
struct HandoffPage {
    ConnectedAccount account;
    PlatformDescriptor descriptor;
    HandoffPlan plan;
    QUrl url;
    PostVariant variant;
    /// The post the target belongs to.
    QString postId {};
};

struct AutomaticHandoffSetup {
    std::shared_ptr<AppServices> services;
    std::shared_ptr<HandoffBrowser> browser;
    /// The system's URL opener.
    std::function<QCoro::Task<bool>(QUrl url)> openUrl;
    /// Cancels the post's due reminder.
    std::function<QCoro::Task<void>(QString postId)> cancelReminder;
    /// Where each job is noted before its page opens, so that a crash never leads to a second automatic
    /// post; none: not noted.
    std::shared_ptr<PublishJournal> journal {};
    Delay delay = defaultDelay();
    Clock clock = systemClock;
    std::chrono::milliseconds reportWait { std::chrono::seconds(120) };
    std::chrono::milliseconds postingWait { std::chrono::seconds(240) };
    std::chrono::milliseconds cancelGrace { std::chrono::seconds(30) };
};

/// After a scheduled run, lets the paired browser extension post the hand-off targets that still wait:
/// a job per target, the page opened, the extension's report awaited and the outcome recorded on the
/// target (handed off, a note for the person, or cancelled).
class AutomaticHandoff {
public:
    explicit AutomaticHandoff(AutomaticHandoffSetup setup)
        : m_setup(std::move(setup))
    { }

    /// Settles the post's waiting hand-offs where the extension can; the saved post (the given one when
    /// nothing changed).
    QCoro::Task<Post> complete(Post post, CancellationSignalPtr signal, bool automatic);
    /// One page: the job, the opened page and the first of report, timer and cancellation that settles it.
    QCoro::Task<HandoffAttempt> postPage(HandoffPage page, CancellationSignalPtr signal);

    /// The page the extension fills for a plan: its extension page, web share link or web address, the
    /// first on https with a host the extension fills.
    std::optional<QUrl> pageOf(const HandoffPlan& plan) const;

    const AutomaticHandoffSetup& setup() const { return m_setup; }

private:
    QCoro::Task<std::optional<HandoffPage>> page(Post post, PostTarget target, ConnectedAccount account);

    AutomaticHandoffSetup m_setup;
};

/// Whether the account's hand-offs may be posted by the extension: it fills hand-offs, the settings let
/// the network post them automatically, and no other account of the same network is among `accounts`.
bool automaticPostingAppliesTo(bool extensionFills, const AppSettings& settings, const ConnectedAccount& account,
    const QList<ConnectedAccount>& accounts);
/// The page the extension fills for a plan: its extension page, compose address or web address, the first on
/// https with a host (of those `jobHosts` names for it and the plan's network) that `fillsPage` takes.
std::optional<QUrl> automaticHandoffPage(const HandoffPlan& plan,
    const std::function<QStringList(const QUrl& url, const QString& networkId)>& jobHosts,
    const std::function<bool(const QString& host)>& fillsPage);
/// The same over the browser bridge's own host rules.
std::optional<QUrl> automaticHandoffPage(const HandoffPlan& plan);
/// The note that tells the person what happened on the page.
std::optional<QString> automaticHandoffNote(const BrowserFillResult& result, const QString& host);

} // namespace pelmora
