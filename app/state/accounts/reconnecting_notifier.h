#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// The accounts being reconnected now. The one guard against two reconnects of the same account: every
/// reconnect starts here, and every button of the account shows the run while its id is in the set.
class ReconnectingNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per application")
    /// The ids being reconnected, in no particular order.
    Q_PROPERTY(QStringList ids READ idList NOTIFY changed)

public:
    using QObject::QObject;

    const QSet<QString>& ids() const { return m_ids; }
    QStringList idList() const { return QStringList(m_ids.begin(), m_ids.end()); }
    Q_INVOKABLE bool contains(const QString& accountId) const { return m_ids.contains(accountId); }

    /// Adds the id; false, changing nothing, when it is in the set already.
    bool start(const QString& accountId);
    /// Takes the id out of the set.
    void finish(const QString& accountId);

Q_SIGNALS:
    void changed();

private:
    QSet<QString> m_ids;
};

} // namespace pelmora
