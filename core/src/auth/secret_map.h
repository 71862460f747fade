#pragma once

#include <QMap>
#include <QString>

namespace pelmora {

/// An account's keys as the secret store keeps them: one map of text to text per account.
using SecretMap = QMap<QString, QString>;

} // namespace pelmora
