/*
 * Adapts the desktop's browser bridge to what automatic hand-off asks of a browser. A job request
 * is translated into the bridge's own input and handed over; reports and fetches come back as
 * signals passed straight on. Opening a page and deciding which hosts may be filled go to free
 * functions of the platform layer, so they need no bridge state. Callers get the adapter from the
 * factory at the end, as the class itself is local to this file.
 */
#include "state/actions/bridge_handoff_browser.h"

#include "platform/browser_job_hosts.h"
#include "platform/browser_programs.h"
#include "platform/io_browser_bridge.h"

#include <utility>

namespace pelmora {

namespace {

class BridgeHandoffBrowser final : public HandoffBrowser {
public:
    BridgeHandoffBrowser(std::shared_ptr<IoBrowserBridge> bridge, std::function<bool()> fills,
        std::function<QCoro::Task<QByteArray>(MediaAttachment attachment)> readMedia)
        : m_bridge(std::move(bridge))
        , m_fills(std::move(fills))
        , m_readMedia(std::move(readMedia))
    {
        // Signal is joined to signal, so a bridge report is emitted again with no slot between. Qt
        // drops both connections when either object is destroyed.
        connect(m_bridge.get(), &IoBrowserBridge::reported, this, &HandoffBrowser::reported);
        connect(m_bridge.get(), &IoBrowserBridge::served, this, &HandoffBrowser::served);
    }

    // The check for a callable comes first because calling an empty std::function throws; without
    // one the answer is false.
    bool fillsHandoffs() const override { return m_fills && m_fills(); }

    std::optional<BrowserJob> currentJob() const override { return m_bridge->currentJob(); }

    void dropCurrentJob() override
    {
        // The bridge clears by id, so the id is taken from the current job; with no job nothing is
        // called.
        if (const auto& job = m_bridge->currentJob())
            m_bridge->clearJob(job->id);
    }

    std::optional<BrowserJob> createJob(const BrowserJobRequest& request) override
    {
        BrowserJobInput input;
        input.platformId = request.networkId;
        input.platformName = request.networkName;
        input.url = request.url;
        input.hosts = request.hosts;
        input.text = request.text;
        // The bridge input has no separate "no title" state here: a missing title arrives as a
        // null QString.
        input.title = request.title.value_or(QString());
        for (const HandoffSnippet& snippet : request.snippets)
            input.snippets.append({ snippet.label, snippet.text });
        input.media = browserJobMedia(request.media, m_readMedia);
        // Empty steps leave the input's own default in place.
        if (!request.steps.isEmpty())
            input.steps = request.steps;
        input.quickPost = request.quickPost;
        input.autoPost = request.automatic;
        input.details = request.details;
        input.program = request.browserId;
        return m_bridge->createJob(std::move(input));
    }

    void clearJob(const QString& jobId) override { m_bridge->clearJob(jobId); }

    void endAutomaticPosting(const QString& jobId) override { m_bridge->endAutomaticPosting(jobId); }

    QCoro::Task<std::optional<QString>> firstChoice() override
    {
        // The local copy keeps the bridge alive while the coroutine is suspended, even if this
        // adapter is destroyed meanwhile; no member is touched after the wait.
        const auto bridge = m_bridge;
        auto choosing = bridge->firstChoice();
        const auto choice = co_await std::move(choosing);
        if (!choice)
            co_return std::nullopt;
        co_return choice->second.id;
    }

    QCoro::Task<bool> openInBrowser(QString browserId, QUrl url) override
    {
        // The namespace is needed: inside the class the bare name finds this member first.
        co_return pelmora::openInBrowser(browserId, url.toString());
    }

    QStringList jobHosts(const QUrl& url, const QString& networkId) const override
    {
        return browserJobHosts(url.toString(), networkId);
    }

    bool extensionFillsPage(const QString& host) const override
    {
        // The free function takes a page address, so the bare host is wrapped as the https root
        // page of that host.
        return pelmora::extensionFillsPage(QStringLiteral("https://") + host + QLatin1Char('/'), QString());
    }

private:
    std::shared_ptr<IoBrowserBridge> m_bridge;
    std::function<bool()> m_fills;
    std::function<QCoro::Task<QByteArray>(MediaAttachment attachment)> m_readMedia;
};

} // namespace

std::shared_ptr<HandoffBrowser> bridgeHandoffBrowser(std::shared_ptr<IoBrowserBridge> bridge,
    std::function<bool()> fills, std::function<QCoro::Task<QByteArray>(MediaAttachment attachment)> readMedia)
{
    // The constructor and the methods use the bridge unchecked, so a null one must stop here; the
    // caller then gets a null browser.
    if (!bridge)
        return nullptr;
    return std::make_shared<BridgeHandoffBrowser>(std::move(bridge), std::move(fills), std::move(readMedia));
}

} // namespace pelmora
