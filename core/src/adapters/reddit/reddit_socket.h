#pragma once

// The socket on which Reddit reports the processing of a media post.

#include "util/delay.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// The most a status message may hold; a longer one closes the socket.
inline constexpr qint64 redditStatusMessageLimit = 65536;

/// Opens a WebSocket to `url` and returns its first text message (binary ones are passed over). The
/// connection and the message each get `limit`, measured by `delay` (none: a platform timer). A refused
/// connection throws ConnectionFailed, a socket closed before a message too, a silent one
/// TimeoutException; the socket is closed before it returns or throws, waiting at most 2 s for that.
QCoro::Task<QString> redditSocketFirstMessage(QUrl url, std::chrono::milliseconds limit, Delay delay = {});

} // namespace pelmora
