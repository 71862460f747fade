/*
 * Adapts the browser bridge to the hand-off sheet's operation interface. Jobs go down to the
 * bridge, its signals are passed up, and a callback is asked at each call whether hand-offs may be
 * filled. The adapter shares ownership of the bridge.
 */
#include "ui/handoff/handoff_bridge_operation.h"

#include "platform/browser_programs.h"
#include "platform/io_browser_bridge.h"

#include <utility>

namespace pelmora {

namespace {

class BridgeExtensionOperation final : public HandoffExtensionOperation {
public:
    BridgeExtensionOperation(std::shared_ptr<IoBrowserBridge> bridge, std::function<bool()> fills)
        : m_bridge(std::move(bridge))
        , m_fills(std::move(fills))
    {
        connect(m_bridge.get(), &IoBrowserBridge::reported, this, &HandoffExtensionOperation::reported);
        connect(m_bridge.get(), &IoBrowserBridge::served, this, &HandoffExtensionOperation::served);
    }

    bool fillsHandoffs() const override { return m_fills && m_fills(); }

    BrowserJob createJob(BrowserJobInput input) override { return m_bridge->createJob(std::move(input)); }

    void clearJob(const QString& jobId) override { m_bridge->clearJob(jobId); }

    void endAutomaticPosting(const QString& jobId) override { m_bridge->endAutomaticPosting(jobId); }

    QCoro::Task<std::optional<InstalledBrowser>> firstChoice() override
    {
        // The copy lives in the coroutine's frame and keeps the bridge alive while suspended, even
        // if this object goes; nothing after the await uses a member.
        const auto bridge = m_bridge;
        auto choosing = bridge->firstChoice();
        const auto choice = co_await std::move(choosing);
        if (!choice)
            co_return std::nullopt;
        co_return choice->second;
    }

    bool openInBrowser(const QString& program, const QString& address) override
    {
        // The qualified name reaches the free function; unqualified, the method would call itself.
        return pelmora::openInBrowser(program, address);
    }

private:
    std::shared_ptr<IoBrowserBridge> m_bridge;
    std::function<bool()> m_fills;
};

} // namespace

std::shared_ptr<HandoffExtensionOperation> bridgeExtensionOperation(
    std::shared_ptr<IoBrowserBridge> bridge, std::function<bool()> fills)
{
    // The constructor connects to the bridge at once, so there is no operation without one.
    if (!bridge)
        return nullptr;
    return std::make_shared<BridgeExtensionOperation>(std::move(bridge), std::move(fills));
}

} // namespace pelmora
