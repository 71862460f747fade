#pragma once

// Automatic hand-off over the desktop's browser bridge.

#include "state/actions/automatic_handoff.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace pelmora {

class IoBrowserBridge;

/// The bridge as automatic hand-off speaks to it: its jobs, reports and fetches; pages open in the paired
/// browser's program. `fills` says whether the workspace lets the extension fill hand-offs (outside demo
/// mode, listening, a browser paired); `readMedia` reads a plan's file from the media library.
std::shared_ptr<HandoffBrowser> bridgeHandoffBrowser(std::shared_ptr<IoBrowserBridge> bridge,
    std::function<bool()> fills, std::function<QCoro::Task<QByteArray>(MediaAttachment attachment)> readMedia);

} // namespace pelmora
