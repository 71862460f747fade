/*
 * Toggles favourites, loads the pickers' character catalog and relays render warnings. The catalog
 * load hands a reader to a pool thread, which decodes three JSON assets and leaves either a
 * catalog or an exception in a shared outcome. Finishing the promise wakes the awaiting coroutine,
 * which returns the one or rethrows the other. Render warnings go from a free function through a
 * single QObject that QML and C++ listeners share.
 */
#include "state/character_data.h"

#include "platform/debug_console.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QJSEngine>
#include <QPromise>
#include <QThreadPool>

#include <exception>

namespace pelmora {

QStringList withFavouriteToggled(const QStringList& favourites, const QString& character)
{
    if (favourites.contains(character)) {
        QStringList out = favourites;
        out.removeAll(character);
        return out;
    }
    // The cap counts the new entry: of 120 favourites the first 119 stay behind it and the last
    // one drops out.
    QStringList out { character };
    out.append(favourites.mid(0, maxCharacterFavourites - 1));
    return out;
}

std::optional<QByteArray> readBundledCharacterAsset(const QString& fileName)
{
    QFile file(characterAssetPath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

namespace {

Json readObjectAsset(const CharacterAssetReader& read, const QString& name)
{
    const std::optional<QByteArray> bytes = read(name);
    if (!bytes)
        throw JsonReadException(QStringLiteral("Could not read %1: it is not part of this build.").arg(name));
    Json json = decodeJson(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())), name);
    if (!json.is_object())
        throw JsonReadException(QStringLiteral("%1 is %2, not a JSON object.").arg(name, jsonTypeWords(json)));
    return json;
}

struct CatalogOutcome {
    std::shared_ptr<const CharacterCatalog> catalog;
    std::exception_ptr error;
};

} // namespace

QCoro::Task<std::shared_ptr<const CharacterCatalog>> loadCharacterCatalog(CharacterAssetReader read)
{
    // Owned by both the coroutine and the worker, so the worker can still write to it when the
    // awaiting task is destroyed early.
    auto outcome = std::make_shared<CatalogOutcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // About a megabyte and a half of JSON: decoded away from the loop.
    QThreadPool::globalInstance()->start([read = std::move(read), outcome, promise] {
        try {
            const Json symbols = readObjectAsset(read, QStringLiteral("symbols.json"));
            const Json textStyles = readObjectAsset(read, QStringLiteral("text_styles.json"));
            const Json keywords = readObjectAsset(read, QStringLiteral("keywords.json"));
            outcome->catalog = std::make_shared<const BundledCharacterCatalog>(
                BundledCharacterCatalog::fromJson(keywords, symbols, textStyles));
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // Reached after success and failure alike, once the outcome is written; without it the
        // coroutine would wait for ever.
        promise->finish();
    });
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return outcome->catalog;
}

RenderWarnings* RenderWarnings::instance()
{
    // Never destroyed: warnings may still be raised while the process winds down.
    static RenderWarnings* const channel = new RenderWarnings;
    return channel;
}

RenderWarnings* RenderWarnings::create(QQmlEngine*, QJSEngine*)
{
    RenderWarnings* channel = instance();
    // Without this the QML engine could take ownership and delete an object that C++ code still
    // uses.
    QJSEngine::setObjectOwnership(channel, QJSEngine::CppOwnership);
    return channel;
}

void reportRenderWarning(const QString& text)
{
    try {
        debugPrint(text);
        Q_EMIT RenderWarnings::instance()->warning(text);
    } catch (...) {
        // A warning about rendering never stops the rendering.
    }
}

} // namespace pelmora

#include "moc_character_data.cpp"
