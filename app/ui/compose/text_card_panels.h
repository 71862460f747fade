#pragma once

// The text cards of the compose screen, worked out without a display: which selected accounts get a card,
// one card per network, the post the previews are drawn from, the request of each card's picture, the
// option pills under a card (for one network, or for every network at once in the master panel), what
// differs between the networks' cards and how "Make them match" lines them up, and whether the words
// still fit on the cards. `TextCardPreviewState` binds these to QML.

#include "media/card_design.h"
#include "media/card_preview_request.h"
#include "media/layout_snapshot.h"
#include "media/text_card_enums.h"
#include "media/text_card_painter.h"
#include "media/text_card_style.h"
#include "model/media_attachment.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_state.h"
#include "state/store_watch.h"
#include "util/date_time.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>

namespace pelmora {

class ComposerFiles;
class ComposerNotifier;
class ComposerPreviewsNotifier;
class SettingsNotifier;

/// The first attachment when it is a text-card placeholder.
std::optional<MediaAttachment> textCardOf(const MediaList& media);
/// The previews, in order, whose variant's first part begins with a card.
QList<TargetPreview> previewsWithCards(const QList<TargetPreview>& previews);

/// One network's card: the first selected account of the network stands for it.
struct CardPair {
    TargetPreview preview;
    MediaAttachment card;
};
/// One pair per network, in the order the networks first appear.
QList<CardPair> cardsByNetwork(const QList<TargetPreview>& previews);

/// The post being written as the previews draw it: a draft with the id "preview" at `now`.
Post previewPostOf(const ComposerState& state, const DateTime& now);

/// True when at least half the values are true (a tie is true).
bool mostOf(const QList<bool>& values);
/// The one value every entry gives, or none when they differ (or there are none).
std::optional<bool> together(const QList<bool>& values);

/// The network's safe-area insets when the card was made with them, else zero.
CardInsets cardInsetsOf(const MediaAttachment& card, const QString& networkId);
/// The style's own handle, else the account's handle, else its display name.
QString cardHandleOf(const TextCardStyle& style, const ConnectedAccount& account);
/// The post's background photo when the card was made over one, with the photo's attachment from the post.
std::optional<TextCardBackground> cardBackgroundOf(const MediaAttachment& card, const ComposerState& state);
/// Whether the post's text goes out with the network's card (true unless the post says otherwise).
bool withTextOf(const ComposerState& state, const QString& networkId);

/// The picture of a network's card as that network gets it.
CardPreviewRequest cardPreviewRequestOf(const CardPair& pair, const Post& post, const ComposerState& state);

/// "<network> gets a <ratio> picture with your <ratio> card whole inside it" when the shape has a size
/// whose aspect differs from the picture's by more than 0.02; none otherwise.
std::optional<QString> textCardFrameNote(const QString& networkName, TextCardShape shape, QSizeF size);

/// What the pills under a card speak for.
struct CardPickerFacts {
    TextCardTheme theme = TextCardTheme::dark;
    TextCardFont font = TextCardFont::original;
    std::optional<QString> customFontFamily {};
    /// The card's custom font, when it has one that reads as a font reference.
    std::optional<CaptionFont> customFont {};
    PlatformDescriptor descriptor;
    /// None: mixed between the networks.
    std::optional<bool> branded {};
    QString words;
    QString handle;
    TextCardAlignment alignment = TextCardAlignment::left;
    std::optional<bool> showsHandle {};
    bool background = false;
    TextCardStyle style {};
    /// Every network the pills act on in the master panel; none under one network's card.
    std::optional<QStringList> networks {};
    bool saving = false;
    /// The account whose "Text & @handle" sheet the pills may open; none when that pill is not offered.
    std::optional<QString> styleSheetAccountId {};
    /// The family this device sets each built-in font in (`cardFontFaces`); empty when not known, when every
    /// font is offered under its own name.
    std::map<TextCardFont, QString> faces {};
    /// The card's design; none for the classic card.
    std::optional<CardDesign> design {};
    /// The post's text goes out with the card; none: mixed between the networks.
    std::optional<bool> withText = true;
};

/// The family this device sets each built-in font in, `platform` aside.
std::map<TextCardFont, QString> cardFontFaces();
/// A built-in font this device draws, under the name of the face the words are set in.
struct OfferedCardFont {
    TextCardFont font = TextCardFont::original;
    QString face;
    friend bool operator==(const OfferedCardFont&, const OfferedCardFont&) = default;
};
/// The built-in fonts in their order, without those this device would set in an unrelated face: a font set
/// in a stand-in made for it (Liberation Serif for Times New Roman) goes under the stand-in's name, and each
/// face once. `platform` is offered where the own font of each of `networks` is here (a network without one
/// uses the original). Empty `faces` (not known): every font under its own family.
QList<OfferedCardFont> offeredCardFonts(const std::map<TextCardFont, QString>& faces, const QStringList& networks);

/// One option pill: `selected` none for a pill that is not a toggle or shows a mixed value.
struct CardPill {
    QString id;
    QString key;
    QString label;
    QString icon;
    std::optional<bool> selected {};
    bool mixed = false;
    QString tooltip;
    bool enabled = true;
    /// The sample of a font pill is set in this family and weight.
    QString fontFamily;
    int fontWeight = 400;

    friend bool operator==(const CardPill&, const CardPill&) = default;
};
/// The pills in their order: the design, themes (without a design or a background), fonts, more fonts and
/// alignment (without a design), signature, handle, post text too, background (its sheet; without a design, or with a
/// photo) and, under one network's card, the words and handle style and save image.
QList<CardPill> cardPills(const CardPickerFacts& facts);

/// The alignments of the alignment menu: value, label and explanation.
struct AlignmentChoice {
    TextCardAlignment value;
    QString label;
    QString explanation;
    QString icon;
};
const QList<AlignmentChoice>& cardAlignmentChoices();

/// What the master panel shows of the cards.
struct MasterPanelView {
    bool shown = false;
    int networks = 0;
    QString subtitle;
    QStringList differences;
    bool fontsDiffer = false;
    std::optional<bool> branded {};
    std::optional<bool> showsHandle {};
    std::optional<bool> withText {};
};
MasterPanelView masterPanelOf(const QList<CardPair>& cards, const ComposerState& state);

/// What "Make them match" sets on every network.
struct CardMatch {
    QStringList networks;
    bool branded = true;
    bool showsHandle = true;
    bool withText = true;
    /// The font most cards show, on a tie the first card's; only when the fonts differ.
    std::optional<TextCardFont> font {};
};
CardMatch cardMatchOf(const QList<CardPair>& cards, const ComposerState& state, bool fontsDiffer);

/// How the words fare on the card that fares worst.
struct CardWordsFit {
    double asked = 1;
    bool cut = false;
    double drawn = 1;
    bool dropped = false;
    std::optional<QString> fitsAt {};
    bool handleDropped = false;
    QString network;

    friend bool operator==(const CardWordsFit&, const CardWordsFit&) = default;
};
/// Lays every card out without painting it and reports the worst; none when every card's words are empty.
/// Main thread: it lays out on the calling thread, reading the emoji and font records as they are.
std::optional<CardWordsFit> measureWordsFit(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style);

/// One card the fit lays out: what it is drawn from, at its size, and its network's name.
struct WordsFitCard {
    TextCardInputs inputs;
    QSizeF size;
    QString network;
};
/// A measurement of how the words fit, taken from the cards on the main thread as plain values so that it
/// runs on a worker: the cards (those laid out alike once) and a snapshot of the emoji and font records
/// their layout reads.
struct WordsFitJob {
    double asked = 1;
    QList<WordsFitCard> cards;
    LayoutSnapshot snapshot;
};
/// The job of a measurement. Main thread: the emoji of the words are probed first, as before a drawing.
WordsFitJob wordsFitJobOf(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style);
/// Runs the job on the calling thread, any thread, reading only the job.
std::optional<CardWordsFit> measureWordsFit(const WordsFitJob& job);
/// Runs the job on a worker of the pool.
QCoro::Task<std::optional<CardWordsFit>> measureWordsFitOnWorker(WordsFitJob job);
/// The key of a measurement: the style, then one line per card.
QString wordsFitKey(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style);
/// Which of two measured cards fares worse: the rank (no room for the words, for the handle, words cut),
/// then the smaller share of the asked size; an equal one keeps the earlier.
bool faresWorse(const CardWordsFit& candidate, const CardWordsFit& worst);

/// The newest 16 measurements by key; a lookup makes its entry the newest.
class WordsFitCache {
public:
    explicit WordsFitCache(int capacity = 16)
        : m_capacity(capacity)
    { }
    /// The kept value (itself possibly none) when the key is kept.
    std::optional<std::optional<CardWordsFit>> use(const QString& key);
    void put(const QString& key, std::optional<CardWordsFit> fit);
    QStringList keys() const;

private:
    QList<std::pair<QString, std::optional<CardWordsFit>>> m_entries;
    int m_capacity;
};
/// The measurement through the application's cache, on the calling (main) thread.
std::optional<CardWordsFit> wordsFitOf(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style);
/// The measurement through the application's cache, laid out on a worker: what the cards are is taken when it
/// is called, and a kept answer is given at once. Main thread.
QCoro::Task<std::optional<CardWordsFit>> wordsFitLater(Post post, QList<CardPair> cards, TextCardStyle style);

/// What the words' fit is measured from: the composer's state, the previews and the registered fonts. While
/// it stays the same, so does the fit.
struct WordsFitBasis {
    ComposerStatePtr state;
    QList<quint64> previews;
    int fonts = 0;

    friend bool operator==(const WordsFitBasis&, const WordsFitBasis&) = default;
};

/// What the panel or sheet around the editor tells it about the cards it speaks for.
struct StyleEditorInputs {
    /// The handles the cards show by default, one per account, without repeats.
    QStringList ownHandles;
    /// The card goes to more than one network.
    bool everyNetwork = false;
    TextCardTheme theme = TextCardTheme::dark;
    /// The networks whose cards have Show @handle off (when only some do).
    QStringList handleOffOn;
    /// Show @handle is off on every card.
    bool handleOff = false;
    std::optional<TextCardBackground> background {};
    /// Whether the controls start unfolded; none: unfolded exactly when the style is customised.
    std::optional<bool> initiallyExpanded {};
    /// How the words fit on the card that fares worst, measured when asked: the cards are taken as they are
    /// at the call, and laid out off the main thread.
    std::function<QCoro::Task<std::optional<CardWordsFit>>()> measureFit;
    WordsFitBasis fitBasis {};
};

/// The picture a "Save image" saves: the network's card at full size (the shape's size, else the network's
/// own, with its safe area when the shape has no size).
CardPreviewRequest savedCardRequestOf(const CardPair& pair, const Post& post, const ComposerState& state);
/// "PELMORA card - <network> - <yyyy-MM-dd HHmm>.jpg" for the local time of saving.
QString cardImageFileName(const QString& networkName, const QDateTime& localTime);

/// One network's card under its preview, or, without an account, the card of every network above the
/// previews (shown while two or more networks get a card).
class TextCardPreviewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/composer/composer_notifier.h")
    Q_MOC_INCLUDE("state/composer/composer_previews_notifier.h")
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/composer/composer_files.h")
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY sourcesChanged)
    /// The account whose card this is; empty for the card of every network.
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY sourcesChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    /// The network of the card (the first card's in the master panel).
    Q_PROPERTY(QString networkId READ networkId NOTIFY changed)
    Q_PROPERTY(QUrl picture READ picture NOTIFY changed)
    /// Width over height of the picture.
    Q_PROPERTY(double aspect READ aspect NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QVariantList pills READ pills NOTIFY changed)
    Q_PROPERTY(QVariantList alignments READ alignments CONSTANT)
    Q_PROPERTY(QVariantList designChoices READ designChoices CONSTANT)
    Q_PROPERTY(QString frameNote READ frameNote NOTIFY changed)
    /// How many networks get a text card, and what the "Text & @handle" sheet says it edits.
    Q_PROPERTY(int cardNetworks READ cardNetworks NOTIFY changed)
    Q_PROPERTY(QString sheetSubtitle READ sheetSubtitle NOTIFY changed)
    /// The master panel's texts.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString differences READ differences NOTIFY changed)
    /// The font picker's current choice for the card (`fontChoiceMap`).
    Q_PROPERTY(QVariantMap fontChoice READ fontChoice NOTIFY changed)

public:
    explicit TextCardPreviewState(QObject* parent = nullptr);
    ~TextCardPreviewState() override;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const;
    void setPreviews(ComposerPreviewsNotifier* previews);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    ComposerFiles* files() const;
    void setFiles(ComposerFiles* files);
    QString accountId() const { return m_accountId; }
    void setAccountId(const QString& accountId);

    bool shown() const { return m_shown; }
    QString networkId() const { return m_shown ? m_facts.descriptor.id : QString(); }
    QUrl picture() const { return m_picture; }
    double aspect() const { return m_aspect; }
    QString failure() const { return m_failure; }
    QVariantList pills() const;
    QVariantList alignments() const;
    QString frameNote() const { return m_frameNote; }
    int cardNetworks() const { return m_cardNetworks; }
    QString sheetSubtitle() const;
    /// What the words and handle style editor beside this card (or these cards) is given; none while no
    /// card is shown.
    std::optional<StyleEditorInputs> styleEditorInputs() const;
    QString subtitle() const { return m_master.subtitle; }
    QString differences() const;
    QVariantMap fontChoice() const;

    /// A tap on a pill by its id.
    Q_INVOKABLE void tapPill(const QString& pillId);
    /// An alignment chosen in the alignment menu, by its stored name.
    Q_INVOKABLE void chooseAlignment(const QString& alignment);
    /// What the font picker opened from "More fonts…" chose (`fontChoiceMap`): a custom font or a built-in
    /// one (which empties the custom font), on this post only. A map that is not a choice changes nothing.
    Q_INVOKABLE void applyFontChoice(const QVariantMap& choice);
    /// The choices of the design menu: the classic card, then every built-in template (value its id).
    QVariantList designChoices() const;
    /// A design chosen in the design menu: a template's id, or empty for the classic card; on this post.
    Q_INVOKABLE void chooseDesign(const QString& templateId);
    /// "Make them match".
    Q_INVOKABLE void match();
    /// "Save image": the card at full size handed to the file export; a failure becomes a toast.
    Q_INVOKABLE void saveImage();

Q_SIGNALS:
    void sourcesChanged();
    void changed();
    void toastRequested(const QString& text, const QString& icon);

private:
    QCoro::Task<void> save(CardPreviewRequest request, QString networkName);
    void follow();
    void update();
    QList<CardPair> cards() const;
    QStringList actedOn() const;

    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QPointer<SettingsNotifier> m_settings;
    QPointer<ComposerFiles> m_files;
    QString m_accountId;
    StoreWatch m_watches;
    QMetaObject::Connection m_pictureWatch;
    bool m_updating = false;

    bool m_shown = false;
    QUrl m_picture;
    double m_aspect = 1;
    QString m_failure;
    QList<CardPill> m_pills;
    QString m_frameNote;
    int m_cardNetworks = 0;
    MasterPanelView m_master;
    CardPickerFacts m_facts;
    std::optional<CardPreviewRequest> m_saveRequest;
};

} // namespace pelmora
