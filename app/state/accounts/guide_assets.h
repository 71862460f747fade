#pragma once

#include <QString>

#include <optional>

namespace pelmora {

/// The text of a guide shipped with the application, by its file name in the bundled docs folder; none
/// for a name that is not a plain file name or a guide that is not bundled.
std::optional<QString> bundledGuideText(const QString& file);

} // namespace pelmora
