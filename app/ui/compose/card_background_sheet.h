#pragma once

// The card background sheet: a plain card of the theme, or the post's words over a photo, with which photo,
// how it sits in the card, its adjustments and overlays and how the words stand on it. Every choice is one
// value of the post being written, the composer's text-card background (its JSON) and, for the words'
// colour and position, the composer's card style; it applies to every text card of the post. The sheet
// keeps no copy: it reads the composer and writes each edit at once. `CardBackgroundSheetState` binds it
// to QML.

#include "media/card_preview_request.h"
#include "media/text_card_enums.h"
#include "media/text_card_style.h"
#include "model/media_attachment.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

struct AppSettings;
class ComposerDraftKeeper;
class ComposerFiles;
struct ComposerState;
struct ConnectedAccount;
class ComposerNotifier;
class MediaImport;

/// The groups of controls the sheet shows one at a time.
enum class CardBackgroundGroup { photo, adjust, overlay, words };

/// A new photo background: the photo, every other choice at its default.
TextCardBackground defaultCardBackground(const MediaAttachment& photo);
/// The post's photos the sheet offers as backgrounds, in the post's order: no GIF, video or sound, and no
/// copy the system made.
MediaList cardBackgroundPhotos(const MediaList& media);
/// What choosing "Photo" sets: the remembered background, else a default one for the post's first photo;
/// none when the post has no photo either (the picker opens).
std::optional<TextCardBackground> photoSwitchBackground(
    const std::optional<TextCardBackground>& remembered, const MediaList& media);
/// The line shown for a plain card: "The card is white on black. Choose Photo to set your words over a photo."
QString plainCardNote(TextCardTheme theme);

/// One slider row: its key, label, range, the stored value clamped into the range and its value text.
struct CardBackgroundSlider {
    QString key;
    QString label;
    double from = 0;
    double to = 1;
    double value = 0;
    QString text;
};
/// The sliders of a group in their order; the words group has none, and saturation is left out while the
/// photo is black and white.
QList<CardBackgroundSlider> cardBackgroundSliders(const TextCardBackground& background, CardBackgroundGroup group);
/// The background with the slider `key` moved to `value`, on the slider's grid and within its range; none
/// for a key no slider has.
std::optional<TextCardBackground> withSlider(const TextCardBackground& background, const QString& key, double value);
/// The background after the preview was dragged by (dx, dy) logical pixels: the photo follows the pointer.
TextCardBackground draggedBy(const TextCardBackground& background, double dx, double dy);
/// "Turn", or "Turned 90°" and so on.
QString turnLabel(const TextCardBackground& background);
/// One more quarter turn; after three, back to none.
TextCardBackground turned(const TextCardBackground& background);
/// "Centre" is offered while the photo is moved or zoomed.
bool centreOffered(const TextCardBackground& background);
TextCardBackground centred(const TextCardBackground& background);
/// The background after a colour row ("tint", "gradient-start", "gradient-end") was given a colour: an
/// overlay still at strength 0 comes on (tint at 40 %, gradient at 60 %). None for an unknown row.
std::optional<TextCardBackground> withRowColour(
    const TextCardBackground& background, const QString& row, std::uint32_t colour);

/// Where the words stand: the style's place, else the background's.
TextCardTextPosition cardWordsPosition(const TextCardStyle& style, const std::optional<TextCardBackground>& background);
/// Which colour chip is selected for the words' current colour: "automatic", "white", "black" or "own".
QString cardWordsColourChip(const std::optional<std::uint32_t>& colour);

/// The preview's aspect (width over height) and whether the network's safe area applies: the style's shape
/// when it has a size, else the network's card size with its safe area.
struct CardBackgroundPreviewShape {
    double aspect = 1;
    bool safeArea = false;
};
CardBackgroundPreviewShape cardBackgroundPreviewFrame(const TextCardStyle& style, const QString& networkId);

/// What the sheet's preview looks like: the card of one network, of the post's words, in the post's theme,
/// font and alignment, else the settings'.
struct CardLook {
    QString networkId;
    QString text;
    TextCardTheme theme = TextCardTheme::dark;
    /// `platform` stands for the network's own font.
    TextCardFont font = TextCardFont::original;
    bool branded = true;
    TextCardAlignment alignment = TextCardAlignment::left;
    std::optional<QString> handle {};
    std::optional<Json> customFont {};
};
/// The network whose card the sheet shows: the account's when one is named, else the first selected
/// account's, else Instagram.
QString cardLookNetwork(const QList<ConnectedAccount>& accounts, const QStringList& selected, const QString& accountId);
/// The look of the post being written on `networkId`'s card; without a handle.
CardLook cardLookOf(const ComposerState& state, const AppSettings& settings, const QString& networkId);
/// The preview's picture: always the plain card of the look (a design of the post aside), with the post's
/// card style and the background with its photo attachment, sized as the style's shape or the network's
/// card (then with the network's safe area), at most `cardPreviewSide` a side.
CardPreviewRequest cardBackgroundPreviewRequest(
    const CardLook& look, const TextCardStyle& style, const std::optional<TextCardBackground>& background);

/// What the sheet does beyond the composer: store a picked file in the media folder, delete a stored file
/// again, and wait until the post being written is kept with its newest value.
struct CardBackgroundOperations {
    std::function<QCoro::Task<MediaAttachment>(QString path)> importFile;
    std::function<QCoro::Task<void>(MediaAttachment attachment)> discard;
    std::function<QCoro::Task<void>()> saved;
};

/// The sheet's state over the composer. It holds only the remembered photo background (so that Colour and
/// back to Photo restores it), the shown group and whether a pick runs; every edit goes to the composer.
class CardBackgroundSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/composer/composer_notifier.h")
    Q_MOC_INCLUDE("state/composer/composer_draft.h")
    Q_MOC_INCLUDE("state/media_import.h")
    Q_MOC_INCLUDE("state/composer/composer_files.h")
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    /// Where a picked photo is stored; without one, a pick says it cannot open the photo.
    Q_PROPERTY(pelmora::MediaImport* mediaImport READ mediaImport WRITE setMediaImport NOTIFY sourcesChanged)
    /// Keeps the post being written; a replaced photo this sheet stored goes once the new one is kept.
    Q_PROPERTY(pelmora::ComposerDraftKeeper* draftKeeper READ draftKeeper WRITE setDraftKeeper NOTIFY sourcesChanged)
    /// Where the post's media are shown from.
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY sourcesChanged)
    Q_PROPERTY(bool hasBackground READ hasBackground NOTIFY changed)
    /// "photo", "adjust", "overlay" or "words".
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY changed)
    /// {value, label, selected} of each group.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
    Q_PROPERTY(QString plainNote READ plainNote NOTIFY changed)
    /// {id, name, path, address, selected} of each photo offered; `address` is where QML reads it.
    Q_PROPERTY(QVariantList photos READ photos NOTIFY changed)
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(QString pickLabel READ pickLabel NOTIFY changed)
    Q_PROPERTY(QString fit READ fit NOTIFY changed)
    /// {key, label, from, to, value, text} of the shown group's sliders.
    Q_PROPERTY(QVariantList sliders READ sliders NOTIFY changed)
    Q_PROPERTY(QString turnLabel READ turnText NOTIFY changed)
    Q_PROPERTY(bool mirrored READ mirrored NOTIFY changed)
    Q_PROPERTY(bool centreShown READ centreShown NOTIFY changed)
    Q_PROPERTY(bool blackAndWhite READ blackAndWhite NOTIFY changed)
    Q_PROPERTY(bool textBox READ textBox NOTIFY changed)
    /// {row, label, colour} of the overlay's colour rows.
    Q_PROPERTY(QVariantList colourRows READ colourRows NOTIFY changed)
    Q_PROPERTY(QString position READ position NOTIFY changed)
    Q_PROPERTY(QString wordsColourChip READ wordsColourChip NOTIFY changed)
    /// "Own #RRGGBB" with an own colour, else "Other…"; `ownColour` is that colour or undefined.
    Q_PROPERTY(QString ownColourLabel READ ownColourLabel NOTIFY changed)
    Q_PROPERTY(QVariant ownColour READ ownColour NOTIFY changed)
    /// The background's stored path of its photo for the preview, empty without one.
    Q_PROPERTY(QString photoPath READ photoPath NOTIFY changed)
    /// The background's JSON for the card preview (undefined without one).
    Q_PROPERTY(QVariant backgroundJson READ backgroundJson NOTIFY changed)
    /// The card the preview shows; the first selected network's (else Instagram's) when empty.
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY sourcesChanged)
    /// Whether the preview is drawn (the sheet is shown).
    Q_PROPERTY(bool previewing READ previewing WRITE setPreviewing NOTIFY sourcesChanged)
    /// The preview's picture, empty until the first is drawn; its width over its height; whether the last
    /// drawing failed.
    Q_PROPERTY(QUrl previewPicture READ previewPicture NOTIFY previewChanged)
    Q_PROPERTY(double previewAspect READ previewAspect NOTIFY previewChanged)
    Q_PROPERTY(bool previewFailed READ previewFailed NOTIFY previewChanged)

public:
    explicit CardBackgroundSheetState(QObject* parent = nullptr);
    ~CardBackgroundSheetState() override;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    MediaImport* mediaImport() const;
    void setMediaImport(MediaImport* mediaImport);
    ComposerFiles* files() const;
    void setFiles(ComposerFiles* files);
    ComposerDraftKeeper* draftKeeper() const;
    void setDraftKeeper(ComposerDraftKeeper* keeper);
    /// The operations a test gives in place of the media folder and the draft keeper.
    void setOperations(CardBackgroundOperations operations);

    /// The composer's background, read from its JSON; none without one.
    std::optional<TextCardBackground> current() const;
    const std::optional<TextCardBackground>& remembered() const { return m_remembered; }

    bool hasBackground() const { return current().has_value(); }
    QString group() const;
    void setGroup(const QString& group);
    QVariantList groups() const;
    QString plainNote() const;
    QVariantList photos() const;
    bool picking() const { return m_picking; }
    QString pickLabel() const;
    QString fit() const;
    QVariantList sliders() const;
    QString turnText() const;
    bool mirrored() const;
    bool centreShown() const;
    bool blackAndWhite() const;
    bool textBox() const;
    QVariantList colourRows() const;
    QString position() const;
    QString wordsColourChip() const;
    QString ownColourLabel() const;
    QVariant ownColour() const;
    QString photoPath() const;
    QVariant backgroundJson() const;
    QString accountId() const { return m_accountId; }
    void setAccountId(const QString& accountId);
    bool previewing() const { return m_previewing; }
    void setPreviewing(bool previewing);
    QUrl previewPicture() const { return m_previewPicture; }
    double previewAspect() const { return m_previewAspect; }
    bool previewFailed() const { return m_previewFailed; }
    /// What the preview draws now; none without a composer.
    std::optional<CardPreviewRequest> previewRequest() const;

    /// Starts over from the composer, as the sheet opening: the photo group and the composer's background
    /// remembered.
    Q_INVOKABLE void open();
    /// "Colour" (false) or "Photo" (true). True when the photo picker should open: the post has no photo.
    Q_INVOKABLE bool choosePhotoCard(bool photo);
    /// A thumbnail: that photo behind the words.
    Q_INVOKABLE void selectPhoto(const QString& mediaId);
    Q_INVOKABLE void setFit(const QString& fit);
    Q_INVOKABLE void setSlider(const QString& key, double value);
    Q_INVOKABLE void turn();
    Q_INVOKABLE void toggleMirror();
    Q_INVOKABLE void centre();
    Q_INVOKABLE void drag(double dx, double dy);
    Q_INVOKABLE void setBlackAndWhite(bool on);
    Q_INVOKABLE void setTextBox(bool on);
    Q_INVOKABLE void setRowColour(const QString& row, const QColor& colour);
    /// "Reset placement, adjustments and overlays".
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setPosition(const QString& position);
    /// "automatic", "white" or "black".
    Q_INVOKABLE void setWordsColour(const QString& colour);
    /// What the card colour dialog shows for the words: {title, clearLabel, current, fallback}.
    Q_INVOKABLE QVariantMap colourDialog(const QString& suffix) const;
    /// The colour dialog's answer: a colour, or nothing for "Automatic".
    Q_INVOKABLE void applyColour(const QString& suffix, const QVariant& colour);
    /// A pick is starting (the file dialog is open): the pick button waits.
    Q_INVOKABLE void beginPick();
    /// The file dialog closed without a file.
    Q_INVOKABLE void cancelPick();
    /// Stores the picked file and sets it behind the words; a file that is no photo changes nothing and
    /// says so through `toast`.
    Q_INVOKABLE void pickFile(const QUrl& file);
    QCoro::Task<void> pick(QString path);

Q_SIGNALS:
    void sourcesChanged();
    void changed();
    void previewChanged();
    /// A message for the person: "info" or "error".
    void toast(const QString& message, const QString& icon);

private:
    void edit(const std::function<TextCardBackground(const TextCardBackground&)>& change);
    void set(const std::optional<TextCardBackground>& background);
    /// Takes the photos this sheet stored that nothing names any longer.
    QList<MediaAttachment> replacedPhotos();
    QCoro::Task<void> discardAfterSaved(QList<MediaAttachment> replaced);
    void refreshPreview();

    QPointer<ComposerNotifier> m_composer;
    QPointer<MediaImport> m_mediaImport;
    QPointer<ComposerFiles> m_files;
    QPointer<ComposerDraftKeeper> m_draftKeeper;
    std::optional<CardBackgroundOperations> m_operations;
    QMetaObject::Connection m_watch;
    QMetaObject::Connection m_pictureWatch;
    QString m_accountId;
    bool m_previewing = false;
    QUrl m_previewPicture;
    double m_previewAspect = 1;
    bool m_previewFailed = false;
    std::optional<TextCardBackground> m_remembered;
    CardBackgroundGroup m_group = CardBackgroundGroup::photo;
    bool m_picking = false;
    /// The photos this sheet stored in the media folder that the composer may still name.
    QList<MediaAttachment> m_stored;
};

} // namespace pelmora
