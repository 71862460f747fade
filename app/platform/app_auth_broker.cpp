#include "app_auth_broker.h"

#include "loopback_relay.h"
#include "util/race.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>

#include <exception>
#include <utility>

namespace pelmora {

namespace {

const QString signInCancelled = QStringLiteral("Sign-in was cancelled");

/// The browser step through the platform, with the platform's own ways of saying "cancelled" made ours.
QCoro::Task<QString> runSession(
    AppAuthBroker::WebAuth webAuth, QUrl authorizationUrl, QString callbackScheme, std::chrono::milliseconds timeout)
{
    try {
        auto running = webAuth(std::move(authorizationUrl), std::move(callbackScheme), timeout);
        co_return co_await std::move(running);
    } catch (const AuthCancelled&) {
        throw;
    } catch (...) {
        const QString text = exceptionMessage(std::current_exception());
        if (text.contains(QLatin1String("CANCELED")) || text.contains(QLatin1String("cancel")))
            throw AuthCancelled(signInCancelled);
        throw;
    }
}

QCoro::Task<std::optional<QString>> openThenAsk(
    AppAuthBroker::OpenExternalUrl open, AppAuthBroker::AskForCode ask, QUrl authorizationUrl, QUrl redirectUri)
{
    auto opening = open(authorizationUrl);
    co_await std::move(opening);
    auto asking = ask(std::move(authorizationUrl), std::move(redirectUri));
    co_return co_await std::move(asking);
}

QCoro::Task<QUrl> pasteCodeSignIn(
    AppAuthBroker::OpenExternalUrl open, AppAuthBroker::AskForCode ask, QUrl authorizationUrl, QUrl redirectUri)
{
    PasteCodeAuthBroker broker(
        [open, ask](QUrl page, QUrl redirect) { return openThenAsk(open, ask, page, redirect); });
    auto asking = broker.authorize(std::move(authorizationUrl), std::move(redirectUri));
    co_return co_await std::move(asking);
}

QCoro::Task<QUrl> relaySignIn(AppAuthBroker::StartRelay startRelay, AppAuthBroker::WatchAppResume watch,
    AppAuthBroker::WebAuth webAuth, QUrl authorizationUrl, QUrl redirectUri, std::chrono::milliseconds timeout)
{
    // No fall-back to another way when the port cannot be opened: the person is told why.
    // Temporaries are kept out of the awaited expressions: GCC 12 mishandles their lifetime there.
    auto starting = startRelay(redirectUri, QUrl(AppAuthBroker::customSchemeRedirect), answerKeyOf(authorizationUrl));
    const std::shared_ptr<LoopbackRelay> relay = co_await std::move(starting);
    std::function<void()> stopWatch;
    if (watch) {
        const std::weak_ptr<LoopbackRelay> weak = relay;
        stopWatch = watch([weak] {
            if (const auto open = weak.lock())
                open->restart();
        });
    }
    std::optional<QUrl> answer;
    std::exception_ptr failure;
    try {
        auto browsing = runSession(webAuth, authorizationUrl, QStringLiteral("pelmora"), timeout);
        const QString text = co_await std::move(browsing);
        answer = AppAuthBroker::withAnswer(redirectUri, QUrl(text));
    } catch (const AuthCancelled&) {
        // The network's answer reached the relay although the browser step ended before it came back.
        if (const auto last = relay->lastRequest(); last && last->hasQuery() && !last->query().isEmpty())
            answer = AppAuthBroker::withAnswer(redirectUri, *last);
        else
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (stopWatch)
        stopWatch();
    auto closing = relay->close();
    co_await std::move(closing);
    if (failure)
        std::rethrow_exception(failure);
    co_return *answer;
}

} // namespace

SignInTimedOut::SignInTimedOut()
    : AuthCancelled(QStringLiteral("The sign-in was not finished in time. Start it again."))
{ }

AppAuthBroker::AppAuthBroker(OpenExternalUrl openExternalUrl, AskForCode askForCode, WebAuth webAuth,
    StartRelay startRelay, WatchAppResume watchAppResume, Platform platform)
    : m_openExternalUrl(std::move(openExternalUrl))
    , m_askForCode(std::move(askForCode))
    , m_webAuth(std::move(webAuth))
    , m_startRelay(std::move(startRelay))
    , m_watchAppResume(std::move(watchAppResume))
    , m_platform(platform)
{ }

QUrl AppAuthBroker::chooseRedirectUri(bool customSchemeOk, bool loopbackOk, const std::optional<QUrl>& fixed)
{
    if (fixed)
        return *fixed;
    if (m_platform.hasAuthSession && customSchemeOk)
        return QUrl(customSchemeRedirect);
    if (loopbackOk)
        return QUrl(loopbackRedirect);
    if (customSchemeOk)
        return QUrl(m_platform.receivesCustomScheme ? customSchemeRedirect : outOfBandRedirect);
    return QUrl(outOfBandRedirect);
}

QCoro::Task<QUrl> AppAuthBroker::authorize(QUrl authorizationUrl, QUrl redirectUri, std::chrono::milliseconds timeout)
{
    // Each way gets copies of what it needs: a sign-in may outlive the broker's container.
    if (isCustomScheme(redirectUri.scheme())) {
        auto browsing = runSession(m_webAuth, authorizationUrl, redirectUri.scheme(), timeout);
        const QString text = co_await std::move(browsing);
        co_return QUrl(text);
    }
    if (isLoopbackRedirect(redirectUri)) {
        auto relaying = authorizeThroughRelay(std::move(authorizationUrl), std::move(redirectUri), timeout);
        co_return co_await std::move(relaying);
    }
    auto pasting
        = pasteCodeSignIn(m_openExternalUrl, m_askForCode, std::move(authorizationUrl), std::move(redirectUri));
    co_return co_await std::move(pasting);
}

QCoro::Task<QUrl> AppAuthBroker::authorizeThroughRelay(
    QUrl authorizationUrl, QUrl redirectUri, std::chrono::milliseconds timeout)
{
    return relaySignIn(
        m_startRelay, m_watchAppResume, m_webAuth, std::move(authorizationUrl), std::move(redirectUri), timeout);
}

bool AppAuthBroker::isLoopbackRedirect(const QUrl& address)
{
    const QString host = address.host();
    return address.scheme() == u"http" && (host == u"127.0.0.1" || host == u"localhost");
}

bool AppAuthBroker::isCustomScheme(const QString& scheme)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z][a-z0-9+.\\-]*\\z"));
    return pattern.match(scheme).hasMatch() && scheme != u"http" && scheme != u"https" && scheme != u"urn";
}

QUrl AppAuthBroker::withAnswer(const QUrl& redirect, const QUrl& answer)
{
    QUrl out = redirect;
    const QString query = answer.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        out.setQuery(query, QUrl::TolerantMode);
    const QString fragment = answer.fragment(QUrl::FullyEncoded);
    if (!fragment.isEmpty())
        out.setFragment(fragment, QUrl::TolerantMode);
    return out;
}

struct DesktopAuthSession::Waiting {
    QString scheme;
    std::optional<SignInAnswerKey> key;
    Completion done;
    std::optional<QString> address;
};

DesktopAuthSession::DesktopAuthSession(AppAuthBroker::OpenExternalUrl openExternalUrl, Delay delay)
    : m_openExternalUrl(std::move(openExternalUrl))
    , m_delay(std::move(delay))
{ }

DesktopAuthSession::~DesktopAuthSession()
{
    cancel();
}

QCoro::Task<QString> DesktopAuthSession::run(
    QUrl authorizationUrl, QString callbackScheme, std::chrono::milliseconds timeout)
{
    auto waiting = std::make_shared<Waiting>();
    waiting->scheme = callbackScheme;
    waiting->key = answerKeyOf(authorizationUrl);
    const auto list = m_waiting;
    list->push_back(waiting);
    const auto open = m_openExternalUrl;
    const auto delay = m_delay;
    std::exception_ptr openFailure;
    try {
        auto opening = open(authorizationUrl);
        co_await std::move(opening);
    } catch (...) {
        openFailure = std::current_exception();
    }
    if (openFailure) {
        waiting->done.complete();
        list->remove(waiting);
        std::rethrow_exception(openFailure);
    }
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    RaceOutcome<void> outcome;
    if (!waiting->done.isCompleted()) {
        const RaceTimeout limit { delay, whole };
        auto racing = race(waiting->done.wait(), nullptr, limit, [waiting] { waiting->done.complete(); });
        outcome = co_await std::move(racing);
    }
    list->remove(waiting);
    if (outcome.end == RaceEnd::timedOut && !waiting->address)
        throw SignInTimedOut();
    if (!waiting->address)
        throw AuthCancelled(signInCancelled);
    co_return *waiting->address;
}

bool DesktopAuthSession::deliver(const QUrl& address)
{
    for (auto it = m_waiting->begin(); it != m_waiting->end(); ++it) {
        const auto waiting = *it;
        // Another sign-in's answer, or one a page made up, must neither end this step nor reach its reader.
        if (waiting->scheme != address.scheme() || waiting->done.isCompleted() || !answers(address, waiting->key))
            continue;
        m_waiting->erase(it);
        waiting->address = address.toString(QUrl::FullyEncoded);
        waiting->done.complete();
        return true;
    }
    return false;
}

void DesktopAuthSession::cancel()
{
    const WaitingList waiting = std::move(*m_waiting);
    m_waiting->clear();
    for (const auto& step : waiting)
        step->done.complete();
}

bool ResumeDetector::changed(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive: {
        const bool cameBack = m_away;
        m_away = false;
        return cameBack;
    }
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        m_away = true;
        return false;
    case Qt::ApplicationInactive:
        return false;
    }
    return false;
}

std::function<void()> watchAppResume(std::function<void()> onResume)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return [] {};
    auto detector = std::make_shared<ResumeDetector>();
    const auto connection = QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
        [detector, onResume = std::move(onResume)](Qt::ApplicationState state) {
            if (detector->changed(state))
                onResume();
        });
    return [connection] { QObject::disconnect(connection); };
}

} // namespace pelmora
