#pragma once

#include "platform/ui_bridge.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

/// Shows the hand-off sheet and waits for the person's answer; none when no sheet could be shown.
using HandoffPresenter = std::function<QCoro::Task<std::optional<HandoffAnswer>>(
    HandoffPlan plan, ConnectedAccount account, Post post, PostVariant variant)>;

/// The sheet's module installs its presenter here; the shell's bridge shows hand-offs through it.
void setHandoffPresenter(HandoffPresenter presenter);
const HandoffPresenter& handoffPresenter();

} // namespace pelmora
