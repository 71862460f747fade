/*
 * Gives C++ and QML the same guide object, whose `show` only emits a signal for a host to act on.
 */
#include "guides.h"

#include <QJSEngine>

namespace pelmora {

Guides* Guides::instance()
{
    static Guides* guides = new Guides;
    return guides;
}

Guides* Guides::create(QQmlEngine*, QJSEngine*)
{
    Guides* guides = instance();
    // Keeps the QML engine from deleting the shared static instance.
    QJSEngine::setObjectOwnership(guides, QJSEngine::CppOwnership);
    return guides;
}

void Guides::show(const QString& platformId, const QString& asset, const QString& section)
{
    Q_EMIT showRequested(platformId, asset, section);
}

} // namespace pelmora

#include "moc_guides.cpp"
