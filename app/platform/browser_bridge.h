#pragma once

#include <QCoro/QCoroTask>

namespace pelmora {

/// The link to the paired browser extension that fills hand-off pages. This build pairs no browser and
/// runs no local server, so the bridge never listens and can fill nothing.
class BrowserBridge {
public:
    /// Listening, with at least one paired browser.
    bool canFill() const { return false; }
    bool isListening() const { return false; }
    /// Stops listening; nothing runs, so there is nothing to stop.
    QCoro::Task<void> stop() { co_return; }
    void dispose() { }
};

} // namespace pelmora
