#pragma once

#include "state/composer/composer_notifier.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// The compose screen's choice between one standard copy of the post's sound for every network and the
/// lossless file itself where a network takes it, with the sentence saying what happens to the file on
/// this device. Shown only while the post has a sound file of the person's own.
class AudioQualityOption : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    /// [{value, label, tooltip, enabled}], standard first.
    Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)
    /// "standard" or "lossless": the quality the sound really goes out in.
    Q_PROPERTY(QString selected READ selected NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    /// The sound formats the device writes; none while they are being asked for.
    void setOutputFormats(std::optional<QStringList> formats);

    bool shown() const;
    QVariantList choices() const;
    QString selected() const;
    QString explanation() const;

    /// Asks the process's compositor once which sound formats it writes.
    Q_INVOKABLE void askOutputFormats();
    /// Chooses "standard" or "lossless"; a lossless choice for a compressed file changes nothing.
    Q_INVOKABLE void choose(const QString& value);

Q_SIGNALS:
    void sourcesChanged();
    void changed();

private:
    std::optional<MediaAttachment> sound() const;

    QPointer<ComposerNotifier> m_composer;
    QMetaObject::Connection m_following;
    std::optional<QStringList> m_formats;
    bool m_asked = false;
};

} // namespace pelmora
