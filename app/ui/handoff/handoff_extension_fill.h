#pragma once

// The hand-off sheet's part that the paired browser extension plays: the job sent for the page the sheet
// opens, the browser program chosen for it, automatic posting started and watched, and the status callout of
// the extension's progress.

#include "handoff/handoff_plan.h"
#include "model/post_variant.h"
#include "platform/browser_programs.h"
#include "platform/io_browser_bridge.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// Starts a one-shot timer that calls `fired` after the duration; dropping the handle cancels it.
using HandoffTimers = std::function<std::shared_ptr<void>(std::chrono::milliseconds, std::function<void()> fired)>;
/// Timers of the event loop.
HandoffTimers eventLoopTimers();

/// What the sheet asks of the browser bridge. The application's is the bridge itself; tests give their own.
class HandoffExtensionOperation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// Listening, with a paired browser, outside demo mode.
    virtual bool fillsHandoffs() const = 0;
    virtual BrowserJob createJob(BrowserJobInput input) = 0;
    virtual void clearJob(const QString& jobId) = 0;
    virtual void endAutomaticPosting(const QString& jobId) = 0;
    /// The program of the first paired browser that can start, or none.
    virtual QCoro::Task<std::optional<InstalledBrowser>> firstChoice() = 0;
    virtual bool openInBrowser(const QString& program, const QString& address) = 0;
    /// The timers the sheet waits for the extension with.
    virtual HandoffTimers timers() const { return eventLoopTimers(); }

Q_SIGNALS:
    void reported(const pelmora::BrowserFillResult& result);
    void served(const QString& jobId);
};

struct HandoffExtensionInputs {
    HandoffPlan plan;
    QString platformId;
    QString networkName;
    PostVariant variant;
    /// The sheet's text.
    QString text;
    /// The settings "browserQuickPost" and "browserOpenInFirst".
    bool quickPost = true;
    bool openInFirst = true;
    /// Reads a medium's bytes for the extension.
    std::function<QCoro::Task<QByteArray>(MediaAttachment)> readMedia;
    /// The note a target keeps after an automatic attempt ended on this report and host.
    std::function<std::optional<QString>(const BrowserFillResult&, const QString& host)> note;
    std::chrono::milliseconds reportWait { std::chrono::seconds(120) };
    std::chrono::milliseconds postingWait { std::chrono::seconds(240) };
    std::chrono::milliseconds postedGrace { 1600 };
};

/// The status callout.
struct HandoffExtensionStatus {
    enum class Tone { info, success, warning, danger };
    QString icon;
    Tone tone = Tone::info;
    QString text;
    /// "Fill in again" is offered.
    bool fillAgain = false;

    friend bool operator==(const HandoffExtensionStatus&, const HandoffExtensionStatus&) = default;
};

class HandoffExtensionFill : public QObject {
    Q_OBJECT

public:
    HandoffExtensionFill(HandoffExtensionInputs inputs, std::shared_ptr<HandoffExtensionOperation> operation,
        HandoffTimers timers = eventLoopTimers(), QObject* parent = nullptr);
    ~HandoffExtensionFill() override;

    bool fills() const { return m_operation->fillsHandoffs(); }
    /// Opens the page: in the first paired browser's program with the job sent, else through `systemOpener`
    /// with a job without a program. False when nothing opened it (and, when automatic, posting ends).
    QCoro::Task<bool> openPage(QUrl url, bool automatic, std::function<QCoro::Task<bool>(QUrl)> systemOpener);
    /// Automatic posting of `page`: the wait for the extension begins, then the page opens.
    QCoro::Task<bool> startAutomatic(QUrl page, std::function<QCoro::Task<bool>(QUrl)> systemOpener);
    /// "Fill in again": the sent page again, as a plain fill.
    void fillAgain();
    /// The sheet went away: nothing more happens, and the bridge drops the job.
    void close();

    bool automaticRunning() const;
    std::optional<HandoffExtensionStatus> status() const;
    const std::optional<BrowserJob>& job() const { return m_job; }
    const std::optional<BrowserFillResult>& lastResult() const { return m_result; }
    const std::optional<QString>& endMessage() const { return m_endMessage; }
    const std::optional<InstalledBrowser>& chosenBrowser() const { return m_browser; }

Q_SIGNALS:
    void changed();
    /// The post went up: the sheet closes as posted.
    void posted();
    /// The note the target keeps if the person then chooses Later or Skip.
    void noted(const QString& note);

private:
    void send(const QUrl& url, bool automatic);
    void wait(std::chrono::milliseconds duration);
    void onWaitEnded();
    void onReport(const BrowserFillResult& result);
    void onServed(const QString& jobId);
    void onAutomaticResult(const BrowserFillResult& result);
    void endAutomatic(const QString& message, std::optional<QString> note = std::nullopt);
    std::optional<QString> noteFor(const BrowserFillResult& result) const;

    HandoffExtensionInputs m_inputs;
    std::shared_ptr<HandoffExtensionOperation> m_operation;
    HandoffTimers m_timers;
    bool m_shown = true;
    std::optional<BrowserJob> m_job;
    std::optional<QUrl> m_sentPage;
    std::optional<BrowserFillResult> m_result;
    std::optional<InstalledBrowser> m_browser;
    bool m_automatic = false;
    std::optional<QString> m_endMessage;
    std::shared_ptr<void> m_waitTimer;
    std::shared_ptr<void> m_postedTimer;
};

/// The host a result names, bare ("the page" when it names none).
QString handoffHostOf(const BrowserFillResult& result);
/// What went in: "text", "<k> photos", ..., joined with " and "; empty when nothing did.
QString handoffFilledWhat(const BrowserFillResult& result, const QList<BrowserJobMedia>& media);
/// The text with "." added unless it ends in ".", "!", "?" or "…".
QString handoffSentence(const QString& text);

} // namespace pelmora
