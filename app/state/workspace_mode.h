#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace pelmora {

/// The document that says which workspace opens.
inline const QString modeDocumentName = QStringLiteral("mode.json");

/// Whether the workspace starts in demo mode, from the "mode.json" document: the value of "demo" when it
/// is a boolean, else normal mode (no document, no key, null or any other value).
bool demoModeOf(const std::optional<nlohmann::ordered_json>& modeDocument);

/// The "mode.json" document for a workspace mode.
nlohmann::ordered_json modeDocument(bool demo);

} // namespace pelmora
