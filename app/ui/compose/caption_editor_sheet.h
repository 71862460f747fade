#pragma once

// The caption editor: how the caption written on TikTok and Instagram photos and videos looks and where
// it goes, for the post being written or, with `defaults`, for new posts. Every change is written back at
// once (to the composer, or to the settings without words), so closing the sheet in any way keeps it.

#include "media/caption_style.h"
#include "settings/app_settings.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/post_writing.h"
#include "state/fonts/font_library.h"
#include "state/settings_notifier.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/settings_notifier.h")

namespace pelmora {

class ComposerNotifier;
class FontLibrary;
class PostWriting;
class SettingsNotifier;
struct ConnectedAccount;
struct ComposerState;

/// The label and tooltip the sheet shows for each placement, and the label of each background.
QString captionPlacementLabel(CaptionPlacement placement);
QString captionPlacementDescription(CaptionPlacement placement);
QString captionBackgroundLabel(CaptionBackground background);
/// The nine swatch colours (ARGB) with their names, in order.
struct CaptionSwatch {
    std::uint32_t argb;
    QString name;
};
const QList<CaptionSwatch>& captionSwatches();

/// The style after the words field holds `text`: its text exactly as typed, or none when it is blank.
CaptionStyle captionStyleWithWords(const CaptionStyle& style, const QString& text);
/// "captionPhotoPlatforms" after the caption is turned on (added once, at the end) or off (every copy
/// removed) for the network.
QStringList captionPlatformsAfter(const QStringList& platforms, const QString& networkId, bool on);
/// The networks with a switch: "instagram" then "tiktok", each when it is the sheet's network or some
/// selected account's.
QStringList captionSwitchNetworks(const QString& platformId, const QStringList& selectedNetworks);

/// The note under the font chips while the style's custom font cannot be had on this device (its
/// readiness known to be false): "<family> is not on this device, so the caption uses <font> here.";
/// empty otherwise, and while the readiness is still being worked out.
QString captionMissingFontNote(const CaptionStyle& style, std::optional<bool> ready);

class CaptionEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    /// The workspace's fonts, and its networks as the post is written for them.
    Q_PROPERTY(pelmora::FontLibrary* fontLibrary READ fontLibrary WRITE setFontLibrary NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PostWriting* writing READ writing WRITE setWriting NOTIFY sourcesChanged)
    Q_PROPERTY(bool defaults READ defaults NOTIFY opened)
    Q_PROPERTY(QString platformId READ platformId NOTIFY opened)
    Q_PROPERTY(QString heading READ heading NOTIFY opened)
    Q_PROPERTY(QString intro READ intro NOTIFY opened)
    Q_PROPERTY(QString resetLabel READ resetLabel NOTIFY opened)
    /// The style as its JSON map.
    Q_PROPERTY(QVariantMap style READ styleMap NOTIFY changed)
    /// The words field's text.
    Q_PROPERTY(QString words READ words NOTIFY wordsReset)
    /// The preview: the caption entry of the caption picture, the photo's path and the frame's aspect.
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY changed)
    Q_PROPERTY(QString previewPhotoPath READ previewPhotoPath NOTIFY changed)
    Q_PROPERTY(double previewAspect READ previewAspect NOTIFY changed)
    /// [{network, label, on}] in post mode.
    Q_PROPERTY(QVariantList switches READ switches NOTIFY changed)
    Q_PROPERTY(bool storyShown READ storyShown NOTIFY changed)
    Q_PROPERTY(bool storyEnabled READ storyEnabled NOTIFY changed)
    Q_PROPERTY(bool storyOn READ storyOn NOTIFY changed)
    /// Chips: [{value, label, tooltip, selected}].
    Q_PROPERTY(QVariantList placements READ placements NOTIFY changed)
    Q_PROPERTY(QVariantList backgrounds READ backgrounds NOTIFY changed)
    Q_PROPERTY(QVariantList alignments READ alignments NOTIFY changed)
    Q_PROPERTY(QVariantList fonts READ fonts NOTIFY changed)
    /// [{argb (as a colour text), name, textSelected, backgroundSelected}].
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed)
    /// The font picker's current choice (`fontChoiceMap`).
    Q_PROPERTY(QVariantMap fontChoice READ fontChoice NOTIFY changed)
    /// The note of a custom font this device lacks, else empty; `missingFont` is then its map.
    Q_PROPERTY(QString missingFontNote READ missingFontNote NOTIFY changed)
    Q_PROPERTY(QVariantMap missingFont READ missingFont NOTIFY changed)
    /// The words are too long to write on a picture: the sentence, else empty.
    Q_PROPERTY(QString lengthProblem READ lengthProblem NOTIFY changed)

public:
    using QObject::QObject;
    ~CaptionEditorModel() override;

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    SettingsNotifier* settings() const { return m_settings; }
    void setSettings(SettingsNotifier* settings);
    FontLibrary* fontLibrary() const;
    void setFontLibrary(FontLibrary* fonts);
    PostWriting* writing() const;
    void setWriting(PostWriting* writing);

    bool defaults() const { return m_defaults; }
    QString platformId() const { return m_platformId; }
    QString heading() const;
    QString intro() const;
    QString resetLabel() const;
    const CaptionStyle& captionStyle() const { return m_style; }
    QVariantMap styleMap() const;
    QString words() const { return m_words; }
    QVariantMap preview() const;
    QString previewPhotoPath() const;
    double previewAspect() const;
    QVariantList switches() const;
    bool storyShown() const;
    bool storyEnabled() const;
    bool storyOn() const;
    QVariantList placements() const;
    QVariantList backgrounds() const;
    QVariantList alignments() const;
    QVariantList fonts() const;
    QVariantList swatches() const;
    QString lengthProblem() const;
    QVariantMap fontChoice() const;
    QString missingFontNote() const { return captionMissingFontNote(m_style, m_customReady); }
    QVariantMap missingFont() const;

    /// Reads the style once from the settings (and the composer in post mode); writes nothing.
    Q_INVOKABLE void open(const QString& platformId, bool defaults);
    Q_INVOKABLE void setWords(const QString& text);
    Q_INVOKABLE void clearWords();
    Q_INVOKABLE void setPlacement(const QString& name);
    Q_INVOKABLE void setAutomaticSize(bool automatic);
    Q_INVOKABLE void setTextScale(double scale);
    Q_INVOKABLE void setTextColor(const QString& colour);
    Q_INVOKABLE void setBackground(const QString& name);
    Q_INVOKABLE void setBackgroundColor(const QString& colour);
    Q_INVOKABLE void setOpacity(double opacity);
    Q_INVOKABLE void setAlignment(const QString& name);
    Q_INVOKABLE void setFont(const QString& name);
    /// A font the font picker gave back: a custom font's JSON map, or a built-in font's name.
    Q_INVOKABLE void setPickedFont(const QVariant& font);
    /// What the font picker chose (`fontChoiceMap`): its custom font set, else its built-in font set and
    /// the custom font cleared. A map that is not a choice changes nothing.
    Q_INVOKABLE void applyFontChoice(const QVariantMap& choice);
    Q_INVOKABLE void setBold(bool bold);
    Q_INVOKABLE void setShadow(bool shadow);
    Q_INVOKABLE void setLineSpacing(double spacing);
    /// Rounded to a whole number.
    Q_INVOKABLE void setPadding(double padding);
    Q_INVOKABLE void setCaptionOn(const QString& networkId, bool on);
    Q_INVOKABLE void setCaptionOnStory(bool on);
    /// The default style (default mode) or the settings' style (post mode); the words emptied.
    Q_INVOKABLE void reset();
    /// The current style, without words, becomes the settings' default.
    Q_INVOKABLE void saveAsDefault();

    /// Applies a style: shown at once and written back.
    void apply(const CaptionStyle& style);

Q_SIGNALS:
    void sourcesChanged();
    void opened();
    void changed();
    /// The words field takes the model's words (opening, clearing, reset).
    void wordsReset();
    void toastRequested(const QString& text, const QString& icon);

private:
    AppSettings currentSettings() const;
    void updateSettings(std::function<AppSettings(AppSettings)> change);
    QStringList selectedNetworks() const;
    bool selectedWithPlacement(const QString& networkId, int placement) const;
    QString networkName(const QString& networkId) const;
    void follow();
    /// Works out again whether the style's custom font can be had here.
    void checkCustomFont();

    QPointer<ComposerNotifier> m_composer;
    QPointer<SettingsNotifier> m_settings;
    QPointer<FontLibrary> m_fonts;
    QPointer<PostWriting> m_writing;
    QList<QMetaObject::Connection> m_watches;
    bool m_defaults = false;
    QString m_platformId = QStringLiteral("tiktok");
    CaptionStyle m_style;
    QString m_words;
    /// Whether the style's custom font loads; none while that is worked out or without one.
    std::optional<bool> m_customReady;
    std::optional<CaptionFont> m_checkedFont;
    int m_readyCheck = 0;
};

} // namespace pelmora
