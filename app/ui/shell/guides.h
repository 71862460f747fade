#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace pelmora {

/// Opens help guides from any screen: each call asks the window's guide host for a new sheet on top of what is
/// shown. It lives with the shell so that every section's screens reach the one host.
class Guides : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static Guides* instance();
    static Guides* create(QQmlEngine*, QJSEngine*);

    /// The setup guide of a network, or a topic guide such as "sync"; section is an anchor to reveal.
    Q_INVOKABLE void show(const QString& platformId, const QString& asset = {}, const QString& section = {});

Q_SIGNALS:
    void showRequested(const QString& platformId, const QString& asset, const QString& section);

private:
    // Private, so that QML takes the one instance from create().
    Guides() = default;
};

} // namespace pelmora
