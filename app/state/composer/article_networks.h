#pragma once

#include "model/connected_account.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelmora {

class AdapterRegistry;

/// The display names of the selected accounts' networks that take an article as it is written, without
/// repeats, in the account list's order. A network that needs a post option to take one (X Articles) and
/// an account without an adapter are left out.
QStringList articleNetworkNames(const QList<ConnectedAccount>& accounts, const QStringList& selected,
    const std::shared_ptr<AdapterRegistry>& registry);

/// "A, B, C", or "A, B and 2 more" past three names.
QString articleNamesText(const QStringList& names);

/// The line under the article mode switch; empty when the switch is not shown (article mode off and no
/// network takes articles).
QString articleModeLine(bool articleMode, const QStringList& names);

} // namespace pelmora
