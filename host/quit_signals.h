#pragma once

namespace pelmora::host {

/// Ends the application's event loop when the session asks the process to end (SIGTERM, SIGINT,
/// SIGHUP), so that what the application does at its end still runs: the demo workspace's temporary folder
/// is removed, the instance's socket is let go. Without it the signal ends the process on the spot. The
/// window's own questions are not asked: a session that is ending does not wait for an answer. Call once,
/// once the application object exists.
void quitOnTerminationSignals();

} // namespace pelmora::host
