/*
 * Runs the extension's part of the hand-off sheet as a small state machine. Opening a page first
 * sends a job; the operation's signals then bring fetches and reports, and a report moves
 * automatic posting on to a longer wait, an end message or success. The job, its latest result,
 * the end message and the automatic flag are the shared state, from which the status callout is
 * derived afresh at each call. Once the sheet is closed, reports and timers have no further
 * effect.
 */
#include "handoff_extension_fill.h"

#include "platform/browser_job_hosts.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

bool postWentUp(const std::optional<BrowserFillResult>& result)
{
    // A pressed Post button is not enough: only a confirmed post or the person's own word counts
    // as posted.
    return result && (result->post == BrowserPostState::confirmed || result->post == BrowserPostState::user);
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https");
}

QString detailOf(const BrowserFillResult& result)
{
    // The leading space lets the detail follow a finished sentence directly, and a blank message
    // leaves no gap: "Login needed" becomes " Login needed.".
    return result.message && !result.message->trimmed().isEmpty()
        ? QLatin1Char(' ') + handoffSentence(result.message->trimmed())
        : QString();
}

} // namespace

HandoffTimers eventLoopTimers()
{
    return [](std::chrono::milliseconds duration, std::function<void()> fired) -> std::shared_ptr<void> {
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        // The timer is its own context object, so releasing the last handle destroys it together
        // with the connection, and the callback can no longer run.
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fired));
        timer->start(duration);
        return timer;
    };
}

QString handoffSentence(const QString& text)
{
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!')) || text.endsWith(QLatin1Char('?'))
        || text.endsWith(QChar(0x2026)))
        return text;
    return text + QLatin1Char('.');
}

QString handoffHostOf(const BrowserFillResult& result)
{
    const QString host = bareHost(result.host);
    return host.isEmpty() ? QStringLiteral("the page") : host;
}

QString handoffFilledWhat(const BrowserFillResult& result, const QList<BrowserJobMedia>& media)
{
    QStringList parts;
    if (result.textFilled)
        parts.append(QStringLiteral("text"));
    const int count = result.mediaFilled;
    if (count > 0) {
        const bool anyVideo
            = std::any_of(media.begin(), media.end(), [](const BrowserJobMedia& m) { return m.isVideo; });
        // all_of is true for an empty list, hence the check; without known media the noun falls
        // back to "photo". Two filled from a photo and a video read "2 files".
        const bool allVideo = !media.isEmpty()
            && std::all_of(media.begin(), media.end(), [](const BrowserJobMedia& m) { return m.isVideo; });
        const QString noun = allVideo ? QStringLiteral("video")
            : anyVideo                ? QStringLiteral("file")
                                      : QStringLiteral("photo");
        parts.append(QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s")));
    }
    return parts.join(QStringLiteral(" and "));
}

HandoffExtensionFill::HandoffExtensionFill(HandoffExtensionInputs inputs,
    std::shared_ptr<HandoffExtensionOperation> operation, HandoffTimers timers, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_operation(std::move(operation))
    , m_timers(std::move(timers))
{
    connect(m_operation.get(), &HandoffExtensionOperation::reported, this, &HandoffExtensionFill::onReport);
    connect(m_operation.get(), &HandoffExtensionOperation::served, this, &HandoffExtensionFill::onServed);
}

HandoffExtensionFill::~HandoffExtensionFill()
{
    close();
}

void HandoffExtensionFill::close()
{
    // Makes a second call harmless: the destructor calls this again after an explicit close.
    if (!m_shown)
        return;
    m_shown = false;
    m_waitTimer.reset();
    m_postedTimer.reset();
    // Disconnected before the job is cleared, so that a signal raised while the bridge drops it
    // finds no listener here.
    disconnect(m_operation.get(), nullptr, this, nullptr);
    if (m_job)
        m_operation->clearJob(m_job->id);
}

bool HandoffExtensionFill::automaticRunning() const
{
    // The automatic flag stays set after an attempt ends; the end message or a post that went up
    // is what marks it as over.
    return m_automatic && !m_endMessage && !postWentUp(m_result);
}

void HandoffExtensionFill::send(const QUrl& url, bool automatic)
{
    // Returning here leaves the previous job and result as they were; openPage still goes on to
    // open the address.
    if (!fills() || !isWebAddress(url))
        return;
    BrowserJobInput input;
    input.platformId = m_inputs.platformId;
    input.platformName = m_inputs.networkName;
    input.url = url.toString();
    input.hosts = browserJobHosts(input.url, m_inputs.platformId);
    input.text = m_inputs.text;
    input.title = m_inputs.variant.title.value_or(QString());
    for (const HandoffSnippet& snippet : m_inputs.plan.snippets)
        input.snippets.append({ snippet.label, snippet.text });
    input.media = browserJobMedia(m_inputs.plan.media, m_inputs.readMedia);
    input.steps = m_inputs.plan.instructions;
    input.quickPost = m_inputs.quickPost;
    input.autoPost = automatic;
    input.details = BrowserJobDetails::fromVariant(m_inputs.variant);
    // A job without a program is the one meant for the system's browser.
    if (m_browser)
        input.program = m_browser->id;
    m_job = m_operation->createJob(std::move(input));
    m_sentPage = url;
    // The old result belongs to the replaced job; kept, it would show as progress of the new one.
    m_result.reset();
    Q_EMIT changed();
}

QCoro::Task<bool> HandoffExtensionFill::openPage(
    QUrl url, bool automatic, std::function<QCoro::Task<bool>(QUrl)> systemOpener)
{
    // The object can be destroyed while the coroutine is suspended, so this pointer is tested
    // after each await before any member is used. The parameters are taken by value so that they
    // live in the coroutine's frame.
    const QPointer<HandoffExtensionFill> self(this);
    std::optional<InstalledBrowser> browser;
    if (fills() && m_inputs.openInFirst && isWebAddress(url))
        browser = co_await m_operation->firstChoice();
    if (!self || !m_shown)
        co_return false;
    m_browser = browser;
    // Sent before the page opens, so that the job already exists when the page loads.
    send(url, automatic);
    bool opened = m_browser && m_operation->openInBrowser(m_browser->id, url.toString());
    if (!opened) {
        if (m_browser) {
            // The program did not start: the job goes again without it, and the system opens the page.
            m_browser.reset();
            send(url, automatic);
        }
        opened = co_await systemOpener(url);
        // The page may have opened although the sheet is gone: the outcome is still returned, but
        // no state is touched.
        if (!self || !m_shown)
            co_return opened;
    }
    if (!opened && automatic)
        endAutomatic(QStringLiteral(
            "PELMORA could not open the page, so nothing was posted automatically. Use the steps below."));
    Q_EMIT changed();
    co_return opened;
}

QCoro::Task<bool> HandoffExtensionFill::startAutomatic(QUrl page, std::function<QCoro::Task<bool>(QUrl)> systemOpener)
{
    if (!m_shown || !fills())
        co_return false;
    m_automatic = true;
    // The wait starts before the page opens, so choosing and starting the browser count towards
    // it. If nothing opens the page, openPage ends the attempt and drops this timer.
    wait(m_inputs.reportWait);
    co_return co_await openPage(std::move(page), true, std::move(systemOpener));
}

void HandoffExtensionFill::fillAgain()
{
    if (!m_shown || !m_sentPage)
        return;
    // Ends the automatic attempt without a message: the timer goes, and clearing the flag and the
    // end message lets the status follow the new plain job. The page is not opened again, and the
    // chosen browser is kept for the job.
    m_waitTimer.reset();
    m_automatic = false;
    m_endMessage.reset();
    send(*m_sentPage, false);
}

void HandoffExtensionFill::wait(std::chrono::milliseconds duration)
{
    // Assigning the handle cancels the wait before it, so at most one runs. The callback may
    // capture this because the handle is a member and goes with the object.
    m_waitTimer = m_timers(duration, [this] { onWaitEnded(); });
}

void HandoffExtensionFill::onWaitEnded()
{
    m_waitTimer.reset();
    if (!m_shown || !m_automatic || postWentUp(m_result))
        return;
    // Before a countdown, silence means that nothing was posted; after one the post may have gone
    // up, so the message below asks the person to check and a note is kept.
    if (!m_result || m_result->automatic != BrowserAutomaticState::countdown) {
        endAutomatic(QStringLiteral("The PELMORA extension did not report back, so nothing was posted automatically. "
                                    "Check the page, or click Fill in again."));
        return;
    }
    endAutomatic(QStringLiteral("The PELMORA extension started posting on %1 but did not report back. Check the "
                                "page; if the post went up, click I posted it.")
                     .arg(handoffHostOf(*m_result)),
        noteFor(*m_result));
}

void HandoffExtensionFill::onServed(const QString& jobId)
{
    // A fetch shows the extension is at work and restarts the wait: fetched after 100 s, the
    // default 120 s run to 220 s. Once a result is in, a fetch no longer extends it.
    if (m_shown && m_job && jobId == m_job->id && automaticRunning() && !m_result)
        wait(m_inputs.reportWait);
}

void HandoffExtensionFill::onReport(const BrowserFillResult& result)
{
    // A late report on a job that a resend has replaced must not overwrite the current job's
    // result.
    if (!m_shown || !m_job || result.jobId != m_job->id)
        return;
    // Dropped without being stored: another page's report says nothing about this post, and a
    // stored result would stop later fetches from extending the wait.
    if (automaticRunning() && result.automatic == BrowserAutomaticState::otherPage
        && result.post == BrowserPostState::none)
        return;
    m_result = result;
    // After an end message the attempt is not judged again, yet the result is stored above, so a
    // late confirmation still leads to posted below.
    if (m_job->autoPost && !m_endMessage)
        onAutomaticResult(result);
    if (postWentUp(m_result)) {
        const QString jobId = result.jobId;
        // A repeated report of success replaces the timer, so the grace period starts over and
        // posted is emitted once for it.
        m_postedTimer = m_timers(m_inputs.postedGrace, [this, jobId] {
            m_postedTimer.reset();
            // Posted only when the same job still holds: "Fill in again" meanwhile keeps the sheet open.
            if (m_shown && m_result && m_result->jobId == jobId)
                Q_EMIT posted();
        });
    }
    Q_EMIT changed();
}

void HandoffExtensionFill::onAutomaticResult(const BrowserFillResult& result)
{
    const QString host = handoffHostOf(result);
    // The post's own state is looked at before the automatic state, since a post that went up or a
    // pressed button outranks whatever the countdown says.
    if (postWentUp(result)) {
        m_waitTimer.reset();
        m_operation->endAutomaticPosting(m_job->id);
        return;
    }
    if (result.post == BrowserPostState::pressed) {
        endAutomatic(QStringLiteral("Pressed Post on %1, but the page did not close the composer. Check it there; if "
                                    "the post went up, click I posted it.")
                         .arg(host),
            noteFor(result));
        return;
    }
    switch (result.automatic) {
    case BrowserAutomaticState::notSupported:
        // Without support for automatic posting, a complete fill only needs the person to press
        // Post; anything less is explained with the extension's message.
        if (result.status == BrowserFillStatus::filled) {
            endAutomatic(QStringLiteral("Filled in on %1, but your PELMORA extension is older than 1.1.0 and does not "
                                        "post by itself. Post it there, or update the extension.")
                             .arg(host),
                noteFor(result));
        } else {
            endAutomatic(QStringLiteral("Not posted automatically: not everything was filled in.%1 Finish the post on "
                                        "%2, then click I posted it.")
                             .arg(detailOf(result), host),
                noteFor(result));
        }
        return;
    case BrowserAutomaticState::countdown:
        // Replaces the wait for a report with the longer one for posting, by default 240 s instead
        // of 120 s.
        wait(m_inputs.postingWait);
        return;
    case BrowserAutomaticState::stopped:
        endAutomatic(QStringLiteral("You stopped automatic posting on %1, so nothing was posted. Finish the post "
                                    "there, then click I posted it.")
                         .arg(host),
            noteFor(result));
        return;
    case BrowserAutomaticState::notPosted:
        endAutomatic(QStringLiteral("Not posted automatically.%1 Finish the post on %2, then click I posted it.")
                         .arg(detailOf(result), host),
            noteFor(result));
        return;
    case BrowserAutomaticState::otherPage:
        return;
    }
}

void HandoffExtensionFill::endAutomatic(const QString& message, std::optional<QString> note)
{
    // Dropped first, so that the wait cannot end the same attempt a second time with another
    // message.
    m_waitTimer.reset();
    if (m_job && m_job->autoPost)
        m_operation->endAutomaticPosting(m_job->id);
    if (note)
        Q_EMIT noted(*note);
    // Tested after the note is emitted, because a slot connected to it may have closed the sheet.
    if (m_shown) {
        m_endMessage = message;
        Q_EMIT changed();
    }
}

std::optional<QString> HandoffExtensionFill::noteFor(const BrowserFillResult& result) const
{
    return m_inputs.note ? m_inputs.note(result, handoffHostOf(result)) : std::nullopt;
}

std::optional<HandoffExtensionStatus> HandoffExtensionFill::status() const
{
    using Tone = HandoffExtensionStatus::Tone;
    if (!m_job)
        return std::nullopt;
    // Not offered during automatic posting, where a resend would replace the job being posted.
    const bool offerAgain = m_sentPage.has_value() && !automaticRunning();
    const auto make = [offerAgain](const char* icon, Tone tone, QString text) {
        return HandoffExtensionStatus { QString::fromLatin1(icon), tone, std::move(text), offerAgain };
    };
    const QString host = m_result ? handoffHostOf(*m_result) : QStringLiteral("the page");
    // The order of these checks is the priority: a post that went up beats an earlier end message,
    // which in turn hides the fill states below.
    if (m_endMessage && !postWentUp(m_result))
        return make("warning", Tone::warning, *m_endMessage);
    if (m_result && m_result->post == BrowserPostState::confirmed)
        return make("check", Tone::success, QStringLiteral("Posted on %1. Marking this hand-off as done…").arg(host));
    if (m_result && m_result->post == BrowserPostState::user)
        return make("check", Tone::success,
            QStringLiteral("You marked it as posted on %1. Marking this hand-off as done…").arg(host));
    // Reached for a plain fill; in an automatic attempt the same report has set an end message,
    // handled above.
    if (m_result && m_result->post == BrowserPostState::pressed)
        return make("info", Tone::info,
            QStringLiteral("Pressed Post on %1, but the page did not close the composer. Check it there; if the post "
                           "went up, click I posted it.")
                .arg(host));
    const QString in = m_browser ? QStringLiteral(" in ") + m_browser->name : QString();
    if (!m_result) {
        return make("open_in_new", Tone::info,
            m_job->autoPost
                ? QStringLiteral("Posting automatically: the PELMORA extension%1 is filling this in…").arg(in)
                : QStringLiteral("The PELMORA extension%1 is filling this in…").arg(in));
    }
    const QString filled = handoffFilledWhat(*m_result, m_job->media);
    // Text and two photos give "Filled in on host: text and 2 photos."; with nothing filled, the
    // colon goes too.
    const QString what = filled.isEmpty() ? QString() : QStringLiteral(": ") + filled;
    if (m_result->automatic == BrowserAutomaticState::countdown)
        return make("hourglass", Tone::info,
            QStringLiteral(
                "Filled in on %1%2. The extension posts it in 3 seconds; Stop on the page keeps it unposted.")
                .arg(host, what));
    switch (m_result->status) {
    case BrowserFillStatus::filled: {
        const QString check = m_job->quickPost
            ? QStringLiteral("Check it, then press Ctrl+Enter on the page (or Post).")
            : QStringLiteral("Check it and press Post.");
        return make("check", Tone::success, QStringLiteral("Filled in on %1%2. %3").arg(host, what, check));
    }
    case BrowserFillStatus::partial:
        return make("warning", Tone::warning,
            QStringLiteral("Partly filled in on %1%2.%3 Do the rest with the steps below.")
                .arg(host, what, detailOf(*m_result)));
    case BrowserFillStatus::failed:
        return make("error", Tone::danger,
            QStringLiteral("The extension could not fill in %1.%2 Use the steps below.")
                .arg(host, detailOf(*m_result)));
    }
    return std::nullopt;
}

} // namespace pelmora

#include "moc_handoff_extension_fill.cpp"
