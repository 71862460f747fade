#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

#include <optional>

namespace pelmora {

/// A font that media rendering wanted and the device lacks, offered for download where a catalog has it.
struct MissingFontOffer {
    QString family;
    /// What the font was for ("the text card", "the caption").
    QString usage;
    /// The catalog source the font can be downloaded from; none when no catalog has it.
    std::optional<QString> catalogSourceId;
    /// Download size in bytes, when the catalog knows it.
    std::optional<qint64> sizeBytes;
};

/// The banner of the root that tells the person what rendering had to fall back on: the render warnings
/// raised while it is shown (each text once) and the missing-font offers, until "Dismiss".
class RenderWarningBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// Whether the banner is shown.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    /// One line per warning, then one per offer, joined by line breaks.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    /// The download buttons' labels, one per downloadable font family.
    Q_PROPERTY(QStringList downloadLabels READ downloadLabels NOTIFY changed)

public:
    explicit RenderWarningBannerState(QObject* parent = nullptr);
    ~RenderWarningBannerState() override;

    bool shown() const { return m_shown; }
    QString message() const;
    QStringList downloadLabels() const;
    const QStringList& warnings() const { return m_warnings; }
    const QList<MissingFontOffer>& offers() const { return m_offers; }

    /// Whether font downloads are switched off (the "fontDownloads" setting); offers are then not
    /// downloadable.
    void setDownloadsOff(bool off);

    void addWarning(const QString& text);
    void addOffer(MissingFontOffer offer);
    /// A font of that catalog source was installed: its offers go, and the banner with them when nothing
    /// else is left.
    void fontInstalled(const QString& catalogSourceId);
    /// Empties both lists and hides the banner.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    bool downloadable(const MissingFontOffer& offer) const;
    void present();

    QStringList m_warnings;
    QList<MissingFontOffer> m_offers;
    bool m_downloadsOff = false;
    bool m_shown = false;
    int m_missingFontListener = -1;
};

/// "Download <family>", with " (<size>)" when the size is known.
QString fontDownloadLabel(const QString& family, std::optional<qint64> sizeBytes);

} // namespace pelmora
