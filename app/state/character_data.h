#pragma once

#include "characters/character_catalog.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace pelmora {

/// The most favourite characters kept.
inline constexpr qsizetype maxCharacterFavourites = 120;

/// The favourites after toggling one character: without it (every copy) when it was one, else with it
/// first and the oldest falling off past 120.
QStringList withFavouriteToggled(const QStringList& favourites, const QString& character);

/// The bytes of one character asset by file name ("symbols.json"), or none when there is no such asset.
/// Called on a worker thread.
using CharacterAssetReader = std::function<std::optional<QByteArray>(const QString& fileName)>;

/// Reads an asset compiled into the application (see `characterAssetPath`).
std::optional<QByteArray> readBundledCharacterAsset(const QString& fileName);

/// The character catalog of the pickers, read from "symbols.json", "text_styles.json" and "keywords.json"
/// on a worker thread. Throws JsonReadException when an asset is missing, is not JSON, is not a JSON
/// object or is not what the catalog needs.
QCoro::Task<std::shared_ptr<const CharacterCatalog>> loadCharacterCatalog(
    CharacterAssetReader read = readBundledCharacterAsset);

/// The process-wide channel of render warnings: short texts that media rendering raises when it had to
/// fall back. Nothing is kept: a listener hears only the warnings raised after it connected.
class RenderWarnings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// The one channel, made on first use.
    static RenderWarnings* instance();
    static RenderWarnings* create(QQmlEngine*, QJSEngine*);

Q_SIGNALS:
    void warning(const QString& text);

private:
    RenderWarnings() = default;
};

/// Prints the warning to the debug console and sends it to whoever listens on `RenderWarnings`. Never fails.
void reportRenderWarning(const QString& text);

} // namespace pelmora
