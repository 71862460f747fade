#include "state/actions/automatic_handoff.h"

#include "state/app_services.h"
#include "text/variant_resolver.h"
#include "util/completion.h"

namespace pelmora {

namespace {

/// Takes down what a plan put online for its hand-off (photos on a media host), once it is no longer needed.
QCoro::Task<void> releaseHosted(const HandoffPlan& plan)
{
    if (const std::shared_ptr<HandoffRelease> release = plan.release) {
        auto releasing = release->release();
        co_await std::move(releasing);
    }
}

QString sentence(const QString& text)
{
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!')) || text.endsWith(QLatin1Char('?'))
        || text.endsWith(QChar(0x2026)))
        return text;
    return text + QLatin1Char('.');
}

/// One page's attempt while it waits: the first completion counts, later ones do nothing.
struct AttemptState {
    std::optional<HandoffAttempt> result;
    Completion done;
    std::optional<BrowserJob> job;
    std::uint64_t timer = 0;
    bool reported = false;
    bool countdownSeen = false;
    bool cancelled = false;
    std::optional<QString> leaveNote;
    QString openedHost;

    void finish(HandoffAttempt attempt)
    {
        if (result)
            return;
        result = std::move(attempt);
        ++timer;
        done.complete();
    }
};

QCoro::Task<void> runTimer(std::shared_ptr<AttemptState> state, Delay delay, std::chrono::milliseconds length,
    std::uint64_t generation, HandoffAttempt attempt)
{
    co_await delay(length);
    // A later wait, or the end of the attempt, stopped this timer.
    if (state->timer == generation)
        state->finish(std::move(attempt));
}

/// Cancels the running timer and starts one that settles the attempt when it fires.
void waitFor(const std::shared_ptr<AttemptState>& state, const Delay& delay, std::chrono::milliseconds length,
    HandoffAttempt attempt)
{
    if (state->result)
        return;
    const std::uint64_t generation = ++state->timer;
    auto running = runTimer(state, delay, length, generation, std::move(attempt));
    Q_UNUSED(running);
}

} // namespace

std::optional<QString> automaticHandoffNote(const BrowserFillResult& result, const QString& host)
{
    switch (result.post) {
    case BrowserPostState::confirmed:
    case BrowserPostState::user:
        return std::nullopt;
    case BrowserPostState::pressed:
        return QStringLiteral("Post was pressed on ") + host
            + QStringLiteral(", but the post was not seen going up. Check the page before you post it again.");
    case BrowserPostState::none:
        break;
    }
    const QString reason = result.message ? QStringLiteral(" ") + sentence(*result.message) : QString();
    switch (result.automatic) {
    case BrowserAutomaticState::notPosted:
        return QStringLiteral("Not posted automatically.") + reason + QStringLiteral(" It was left filled in on ")
            + host + QStringLiteral(": if you posted it there yourself, mark it as posted.");
    case BrowserAutomaticState::stopped:
        return QStringLiteral("Automatic posting was stopped on ") + host
            + QStringLiteral(" before Post was pressed. If you posted it there yourself, mark it as posted.");
    case BrowserAutomaticState::countdown:
        return QStringLiteral("The PELMORA extension started posting on ") + host
            + QStringLiteral(" but did not report back. Check the page before you post it again.");
    case BrowserAutomaticState::notSupported:
        return QStringLiteral("Filled in on ") + host
            + QStringLiteral(", but that PELMORA extension is older than 1.1.0 and does not post by itself. If you "
                             "posted it there yourself, mark it as posted.");
    case BrowserAutomaticState::otherPage:
        break;
    }
    return std::nullopt;
}

bool automaticPostingAppliesTo(bool extensionFills, const AppSettings& settings, const ConnectedAccount& account,
    const QList<ConnectedAccount>& accounts)
{
    if (!extensionFills || !settings.postsHandoffAutomatically(account.platformId))
        return false;
    // Two accounts of one network share one page: the extension could post as the wrong one.
    return std::none_of(accounts.begin(), accounts.end(), [&account](const ConnectedAccount& other) {
        return other.id != account.id && other.platformId == account.platformId;
    });
}

std::optional<QUrl> automaticHandoffPage(const HandoffPlan& plan,
    const std::function<QStringList(const QUrl& url, const QString& networkId)>& jobHosts,
    const std::function<bool(const QString& host)>& fillsPage)
{
    QList<QUrl> candidates;
    if (plan.extensionUri)
        candidates.append(*plan.extensionUri);
    if (plan.composeUri)
        candidates.append(*plan.composeUri);
    if (plan.webUrl) {
        const QUrl parsed(*plan.webUrl, QUrl::StrictMode);
        if (parsed.isValid())
            candidates.append(parsed);
    }
    for (const auto& url : candidates) {
        if (url.scheme() != QStringLiteral("https"))
            continue;
        const QStringList hosts = jobHosts(url, plan.platformId);
        if (std::any_of(hosts.begin(), hosts.end(), fillsPage))
            return url;
    }
    return std::nullopt;
}

std::optional<QUrl> automaticHandoffPage(const HandoffPlan& plan)
{
    return automaticHandoffPage(
        plan, [](const QUrl& url, const QString& networkId) { return browserJobHosts(url.toString(), networkId); },
        [](const QString& host) {
            return extensionFillsPage(QStringLiteral("https://") + host + QLatin1Char('/'), QString());
        });
}

std::optional<QUrl> AutomaticHandoff::pageOf(const HandoffPlan& plan) const
{
    const std::shared_ptr<HandoffBrowser>& browser = m_setup.browser;
    return automaticHandoffPage(
        plan, [&browser](const QUrl& url, const QString& networkId) { return browser->jobHosts(url, networkId); },
        [&browser](const QString& host) { return browser->extensionFillsPage(host); });
}

namespace {

// What the extension reported about the job's page.
void takeReport(const std::shared_ptr<AttemptState>& state, const Delay& delay, std::chrono::milliseconds postingWait,
    const std::function<void(const QString&)>& leave, const BrowserFillResult& r)
{
    if (state->result || !state->job || r.jobId != state->job->id)
        return;
    QString host = bareHost(r.host);
    if (host.isEmpty())
        host = state->openedHost;
    if (r.post == BrowserPostState::confirmed || r.post == BrowserPostState::user) {
        state->finish({ AutomaticOutcome::posted, std::nullopt });
        return;
    }
    if (r.post == BrowserPostState::pressed) {
        state->finish({ AutomaticOutcome::unconfirmed, automaticHandoffNote(r, host) });
        return;
    }
    if (r.automatic == BrowserAutomaticState::otherPage)
        return;
    state->reported = true;
    if (state->cancelled) {
        state->finish({ AutomaticOutcome::cancelled, state->leaveNote });
        return;
    }
    if (state->leaveNote)
        return;
    const auto note = automaticHandoffNote(r, host);
    switch (r.automatic) {
    case BrowserAutomaticState::countdown:
        state->countdownSeen = true;
        waitFor(state, delay, postingWait, { AutomaticOutcome::unconfirmed, note });
        break;
    case BrowserAutomaticState::notSupported:
    case BrowserAutomaticState::stopped:
    case BrowserAutomaticState::notPosted:
        leave(note.value_or(QString()));
        break;
    case BrowserAutomaticState::otherPage:
        break;
    }
}

// Notes the job in the journal before its page opens: after a crash the target then asks the person
// instead of being posted again. False when another process's live run holds the post.
QCoro::Task<bool> noteJob(std::shared_ptr<PublishJournal> journal, const HandoffPage& page, QString jobId, QString host)
{
    if (!journal || page.postId.isEmpty())
        co_return true;
    const QString postId = page.postId;
    const QString accountId = page.account.id;
    const AutomaticHandoffJob job { std::move(jobId), std::move(host) };
    auto noting = journal->beginAutomaticHandoff(postId, accountId, job);
    co_return co_await std::move(noting);
}

// The job the extension takes for the page: what to fill in, in which browser.
BrowserJobRequest jobRequest(
    const HandoffPage& page, const HandoffBrowser& browser, const std::optional<QString>& program, bool quickPost)
{
    BrowserJobRequest request;
    request.browserId = program;
    request.hosts = browser.jobHosts(page.url, page.account.platformId);
    request.media = page.plan.media;
    request.networkId = page.account.platformId;
    request.networkName = page.descriptor.name;
    request.quickPost = quickPost;
    request.snippets = page.plan.snippets;
    request.steps = page.plan.extensionInstructions.value_or(page.plan.instructions);
    request.text = page.plan.copyText ? *page.plan.copyText
        : page.plan.shareText         ? *page.plan.shareText
                                      : page.variant.text;
    request.title = page.variant.title;
    request.url = page.url.toString();
    request.details = BrowserJobDetails::fromVariant(page.variant);
    return request;
}

} // namespace

QCoro::Task<HandoffAttempt> AutomaticHandoff::postPage(HandoffPage page, CancellationSignalPtr signal)
{
    const auto browser = m_setup.browser;
    const Delay delay = m_setup.delay;
    const auto reportWait = m_setup.reportWait;
    const auto postingWait = m_setup.postingWait;
    const auto cancelGrace = m_setup.cancelGrace;
    const auto journal = m_setup.journal;
    const auto state = std::make_shared<AttemptState>();
    state->openedHost = bareHost(page.url.host());

    // Leaving the page: automatic posting ends; without quick post the attempt settles now.
    const std::function<void(const QString&)> leave = [state, browser, delay, reportWait](const QString& note) {
        state->leaveNote = note;
        if (state->job)
            browser->endAutomaticPosting(state->job->id);
        if (state->job && state->job->quickPost)
            waitFor(state, delay, reportWait, { AutomaticOutcome::unconfirmed, note });
        else
            state->finish({ AutomaticOutcome::unconfirmed, note });
    };
    // Subscriptions live as long as this context object.
    auto context = std::make_unique<QObject>();
    QObject::connect(
        browser.get(), &HandoffBrowser::served, context.get(), [state, delay, reportWait](const QString& jobId) {
            if (state->job && state->job->id == jobId && !state->reported)
                waitFor(state, delay, reportWait, { AutomaticOutcome::unreported, std::nullopt });
        });
    QObject::connect(browser.get(), &HandoffBrowser::reported, context.get(),
        [state, delay, postingWait, leave](
            const BrowserFillResult& r) { takeReport(state, delay, postingWait, leave, r); });
    std::optional<Completion::Token> cancelToken;
    if (signal) {
        cancelToken = signal->completion().onComplete([state, browser, delay, cancelGrace] {
            if (state->result)
                return;
            state->cancelled = true;
            if (state->job)
                browser->endAutomaticPosting(state->job->id);
            if (state->countdownSeen && !state->leaveNote)
                waitFor(state, delay, cancelGrace, { AutomaticOutcome::cancelled, std::nullopt });
            else
                state->finish({ AutomaticOutcome::cancelled, state->leaveNote });
        });
    }
    const auto cleanUp = [&] {
        ++state->timer;
        context.reset();
        if (signal && cancelToken)
            signal->completion().removeCallback(*cancelToken);
        if (state->job)
            browser->clearJob(state->job->id);
    };

    std::exception_ptr failure;
    try {
        if (signal && signal->isCancelled()) {
            state->finish({ AutomaticOutcome::cancelled, std::nullopt });
        } else {
            std::optional<QString> program;
            if (m_setup.services->settings().browserOpenInFirst)
                program = co_await browser->firstChoice();
            BrowserJobRequest request
                = jobRequest(page, *browser, program, m_setup.services->settings().browserQuickPost);
            state->job = browser->createJob(request);
            if (!state->job) {
                state->finish({ AutomaticOutcome::unreported, std::nullopt });
            } else {
                waitFor(state, delay, reportWait, { AutomaticOutcome::unreported, std::nullopt });
                bool opened = false;
                bool noted = co_await noteJob(journal, page, state->job->id, state->openedHost);
                if (noted && program) {
                    const QString programId = *program;
                    const QUrl url = page.url;
                    opened = co_await browser->openInBrowser(programId, url);
                    if (!opened) {
                        // The system's own opener, with a job any browser may fetch.
                        request.browserId.reset();
                        state->job = browser->createJob(request);
                        noted = state->job && co_await noteJob(journal, page, state->job->id, state->openedHost);
                    }
                }
                if (noted && !opened && state->job) {
                    const QUrl url = page.url;
                    opened = co_await m_setup.openUrl(url);
                }
                if (!opened)
                    state->finish({ AutomaticOutcome::unreported, std::nullopt });
            }
        }
        auto settled = state->done.wait();
        co_await std::move(settled);
    } catch (...) {
        failure = std::current_exception();
    }
    cleanUp();
    if (failure)
        std::rethrow_exception(failure);
    const HandoffAttempt result = *state->result;
    co_return result;
}

QCoro::Task<std::optional<HandoffPage>> AutomaticHandoff::page(Post post, PostTarget target, ConnectedAccount account)
{
    const auto services = m_setup.services;
    const auto adapter = services->registry()->byId(account.platformId);
    if (!adapter)
        co_return std::nullopt;
    std::optional<HandoffPlan> plan;
    try {
        const auto publisher = services->publisher();
        const QString accountId = account.id;
        plan = co_await publisher->planHandoff(post, accountId);
    } catch (...) {
        // A target whose plan cannot be made waits for the person.
    }
    if (!plan)
        co_return std::nullopt;
    const auto url = pageOf(*plan);
    if (!url) {
        auto releasing = releaseHosted(*plan);
        co_await std::move(releasing);
        co_return std::nullopt;
    }
    const PlatformDescriptor descriptor = adapter->descriptorForAccount(account);
    const VariantResolver resolver(services->settings().resolverOptions());
    const PostVariant variant = resolver.resolve(post, target, descriptor, account);
    co_return HandoffPage { account, descriptor, *plan, *url, variant, post.id };
}

QCoro::Task<Post> AutomaticHandoff::complete(Post post, CancellationSignalPtr signal, bool automatic)
{
    const auto services = m_setup.services;
    const auto browser = m_setup.browser;
    const auto journal = m_setup.journal;
    if (!automatic || !browser || !browser->fillsHandoffs() || !services->settings().automaticHandoffPosting)
        co_return post;
    const auto publisher = services->publisher();
    const QList<PostTarget> ordered = co_await publisher->targetsInPublishingOrder(post);
    const auto accountRepository = services->accounts();
    const QList<ConnectedAccount> accounts = co_await accountRepository->all();
    Post current = post;
    QStringList toCancel;
    int confirmed = 0;
    for (const auto& target : ordered) {
        if (target.status != TargetStatus::awaitingHandoff || target.handoffNote)
            continue;
        const auto account = std::find_if(accounts.begin(), accounts.end(),
            [&target](const ConnectedAccount& a) { return a.id == target.accountId; });
        if (account == accounts.end()
            || !automaticPostingAppliesTo(browser->fillsHandoffs(), services->settings(), *account, accounts))
            continue;
        const std::optional<HandoffPage> found = co_await page(current, target, *account);
        if (!found)
            continue;
        if (signal && signal->isCancelled()) {
            auto releasing = releaseHosted(found->plan);
            co_await std::move(releasing);
            toCancel.append(target.accountId);
            continue;
        }
        if (const auto job = browser->currentJob()) {
            // Another hand-off is on its way: the rest wait for the person.
            if (!job->isExpiredAt(m_setup.clock())) {
                auto releasing = releaseHosted(found->plan);
                co_await std::move(releasing);
                break;
            }
            browser->dropCurrentJob();
        }
        const HandoffAttempt attempt = co_await postPage(*found, signal);
        // Posted, skipped or left waiting, the page is done with what its plan put online.
        auto releasing = releaseHosted(found->plan);
        co_await std::move(releasing);
        const QString postId = current.id;
        const QString accountId = target.accountId;
        if (attempt.note) {
            const QString note = *attempt.note;
            current = co_await publisher->noteHandoff(postId, accountId, note);
        }
        switch (attempt.outcome) {
        case AutomaticOutcome::posted:
            current = co_await publisher->confirmHandoff(postId, accountId, true);
            ++confirmed;
            break;
        case AutomaticOutcome::cancelled:
            toCancel.append(accountId);
            break;
        case AutomaticOutcome::unconfirmed:
        case AutomaticOutcome::unreported:
            break;
        }
        // The outcome is saved (a cancellation only below, with the others).
        if (journal && attempt.outcome != AutomaticOutcome::cancelled)
            co_await journal->endAutomaticHandoff(postId, accountId);
    }
    if (!toCancel.isEmpty()) {
        const QString postId = current.id;
        current = co_await publisher->cancelTargets(postId, toCancel);
        if (journal) {
            for (const QString& accountId : toCancel)
                co_await journal->endAutomaticHandoff(postId, accountId);
        }
    }
    const bool waiting = std::any_of(current.targets.begin(), current.targets.end(),
        [](const PostTarget& t) { return t.status == TargetStatus::awaitingHandoff; });
    if (confirmed > 0 && !waiting && m_setup.cancelReminder) {
        const QString postId = current.id;
        co_await m_setup.cancelReminder(postId);
    }
    co_return current;
}

} // namespace pelmora

#include "moc_automatic_handoff.cpp"
