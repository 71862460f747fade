#pragma once

// The miniature cards of the Text cards section: one per card style and one per built-in font, each the
// classic card of the sample words in that style or font as the settings would draw it, and the sample
// caption written on a sample photo in the stored caption style. The pictures come from the text-card
// pictures, drawn off the settings as they change.

#include "media/card_preview_request.h"
#include "settings/app_settings.h"
#include "state/store_watch.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

class ComposerFiles;
class SettingsNotifier;

/// The words and handle of every swatch.
inline constexpr const char* textCardSwatchWords = "One app, one message, every platform.";
inline constexpr const char* textCardSwatchHandle = "@you";
/// The words of the caption sample.
inline constexpr const char* captionSampleWords = "Your caption, on your photo.";

/// The swatch `value` of the row `key` as the settings draw it: "textCardTheme" (that style in the stored
/// font and custom font), "textCardFont" (that built-in font in the stored style, without the custom font)
/// or "textCardCustomFont" (value ignored: the stored style, font and custom font). The stored alignment,
/// the classic card's default style, square, branded. None for another key or an unknown value.
std::optional<CardPreviewRequest> textCardSwatchOf(
    const AppSettings& settings, const QString& key, const QString& value);

/// A sample TikTok photo (a dusk sky over hills), as PNG bytes, 540 by 960.
QByteArray captionSamplePhoto();
/// The sample caption on the sample photo in `style` (a caption style map), as JPEG; none when it cannot be
/// drawn.
QCoro::Task<std::optional<QByteArray>> renderCaptionSample(Json style);

/// The pictures of one row's swatches: `pictures` maps each of `values` to its picture's address (empty
/// until drawn).
class TextCardSwatchesState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/composer/composer_files.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    /// Where a custom font is read from.
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY sourcesChanged)
    /// "textCardTheme", "textCardFont", "textCardCustomFont" or "captionStyle".
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY sourcesChanged)
    Q_PROPERTY(QStringList values READ values WRITE setValues NOTIFY sourcesChanged)
    Q_PROPERTY(QVariantMap pictures READ pictures NOTIFY changed)

public:
    explicit TextCardSwatchesState(QObject* parent = nullptr);
    ~TextCardSwatchesState() override;

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    ComposerFiles* files() const;
    void setFiles(ComposerFiles* files);
    QString key() const { return m_key; }
    void setKey(const QString& key);
    QStringList values() const { return m_values; }
    void setValues(const QStringList& values);
    QVariantMap pictures() const { return m_pictures; }

Q_SIGNALS:
    void sourcesChanged();
    void changed();

private:
    void refresh();
    QString slotOf(const QString& value) const;
    QCoro::Task<void> drawCaption(Json style, QString id);

    QPointer<SettingsNotifier> m_settings;
    QPointer<ComposerFiles> m_files;
    StoreWatch m_watches;
    QString m_key;
    QStringList m_values;
    QVariantMap m_pictures;
    /// The caption style drawn last, and the one being drawn.
    QString m_captionDrawn;
    QString m_captionDrawing;
    QUrl m_captionPicture;
};

} // namespace pelmora
