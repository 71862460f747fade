#pragma once

#include "state/store_watch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class AdapterRegistry;
class SettingsNotifier;
class SettingsOperations;

/// The networks the text-card chips offer, in their fixed order.
const QStringList& textCardChipNetworks();

/// A list of exceptions after its chip was selected (every copy of the id removed) or cleared (the id
/// added at the end when missing); the rest keeps its order.
QStringList exceptionListAfter(const QStringList& list, const QString& networkId, bool selected);

/// The "PELMORA signature" and "Show @handle" chips of the Text cards section: a chip is selected when its
/// network is not in the row's list of exceptions ("textCardPlainPlatforms", "textCardHandleHiddenPlatforms").
class TextCardChipsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/settings_operations/settings_operations.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    Q_PROPERTY(pelmora::SettingsOperations* operations READ operations WRITE setOperations NOTIFY storesChanged)
    /// The settings key of the list the chips show.
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY storesChanged)
    /// id, label and selected of each chip, for the networks of the registry.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    /// The chips answer only while text-only posts become cards.
    Q_PROPERTY(bool active READ active NOTIFY changed)

public:
    explicit TextCardChipsController(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    SettingsOperations* operations() const;
    void setOperations(SettingsOperations* operations);
    QString key() const { return m_key; }
    void setKey(const QString& key);
    QVariantList chips() const;
    bool active() const;

    /// Selects or clears a chip; false when nothing was written (the row is dimmed, or no such chip).
    Q_INVOKABLE bool setChip(const QString& networkId, bool selected);

Q_SIGNALS:
    void storesChanged();
    void changed();

private:
    void follow();
    QStringList listOf() const;

    QPointer<SettingsNotifier> m_settings;
    QPointer<SettingsOperations> m_operations;
    QString m_key;
    StoreWatch m_watches;
};

} // namespace pelmora
