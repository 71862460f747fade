#pragma once

#include <QString>

namespace pelmora {

class PlatformAdapter;
struct ConnectedAccount;

/// The paid-plan line of an account card: how the plan was learned and what it allows; empty for a
/// network (or tier) without plans, or without an adapter.
QString subscriptionCardLine(const PlatformAdapter* adapter, const ConnectedAccount& account);

} // namespace pelmora
