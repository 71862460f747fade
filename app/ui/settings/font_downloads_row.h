#pragma once

#include "state/store_watch.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <cstdint>

namespace pelmora {

class SettingsNotifier;
class SettingsOperations;

/// The description of "Find and download fonts": who the downloads contact (`hosts`, the font list's and
/// the font file store's), then, on a line of its own, what is downloaded (`sizes`, one per font).
QString fontDownloadsDescription(const QStringList& hosts, const QList<std::int64_t>& sizes);

/// The "Find and download fonts" row of Data & privacy: a switch over the setting "fontDownloads" (on only
/// when it is "on"; "ask" shows off) and its description, with the downloaded fonts measured once the row
/// is made.
class FontDownloadsRowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/settings_operations/settings_operations.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    Q_PROPERTY(pelmora::SettingsOperations* operations READ operations WRITE setOperations NOTIFY storesChanged)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)

public:
    explicit FontDownloadsRowState(QObject* parent = nullptr);
    ~FontDownloadsRowState() override;

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    SettingsOperations* operations() const;
    void setOperations(SettingsOperations* operations);
    bool on() const;
    QString description() const;

    /// Turning the switch on stores "on", off stores "off".
    Q_INVOKABLE void setOn(bool on);
    /// Measures the downloaded fonts again.
    QCoro::Task<void> measure();

Q_SIGNALS:
    void storesChanged();
    void changed();

private:
    QPointer<SettingsNotifier> m_settings;
    QPointer<SettingsOperations> m_operations;
    StoreWatch m_watches;
    QList<std::int64_t> m_sizes;
};

} // namespace pelmora
