/*
 * Backs the sheet that sets a text card's words over a photo, with free functions that compute new
 * background values and an object that applies them. The background itself lives as JSON in the
 * composer's state: getters parse it anew through current(), and edits build a changed copy that
 * set() writes back. The last background used is also remembered, so that switching to a plain
 * card and back restores it. Emitting changed() also refreshes the preview picture. Picking a file
 * stores it through a coroutine, and photos this sheet stored but no longer uses are deleted only
 * after the draft is kept.
 */
#include "ui/compose/card_background_sheet.h"

#include "media/text_card_sizes.h"
#include "model/connected_account.h"
#include "platform/media_address.h"
#include "platform/media_import_errors.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/media_import.h"
#include "ui/compose/text_card_style_editor.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "widgets/hex_colour.h"
#include "widgets/text_card_images.h"

#include <QColor>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <tuple>
#include <utility>

namespace pelmora {

// These strings are what group() and groups() hand out and what setGroup() accepts, so renaming
// one changes the interface. The specialization has to stand before the first use of enumName or
// enumFromName for this enum.
template<>
inline constexpr std::array enumNames<CardBackgroundGroup> = {
    EnumName<CardBackgroundGroup> { CardBackgroundGroup::photo, "photo" },
    EnumName<CardBackgroundGroup> { CardBackgroundGroup::adjust, "adjust" },
    EnumName<CardBackgroundGroup> { CardBackgroundGroup::overlay, "overlay" },
    EnumName<CardBackgroundGroup> { CardBackgroundGroup::words, "words" },
};

namespace {

// The step must not be 0. With a step of 15, 50 becomes round(3.33) * 15 = 45.
double roundedTo(double value, double step)
{
    return std::round(value / step) * step;
}

// The lower bound must not exceed the upper one, as std::clamp requires. NaN passes through
// unchanged, which is why callers that take outside numbers test them for being finite first.
double clampedTo(double value, double from, double to)
{
    return std::clamp(value, from, to);
}

// Rounds instead of truncating: 0.29 * 100 is slightly below 29 in floating point and would
// otherwise read 28%.
QString percent(double value)
{
    return QString::number(std::lround(value * 100)) + u'%';
}

// Puts a plus before positive values: 0.25 reads "+25", -0.25 reads "-25". The sign is decided
// after rounding, so 0.004 reads "0" and not "+0".
QString signedHundredths(double value)
{
    const long hundredths = std::lround(value * 100);
    return (hundredths > 0 ? QStringLiteral("+") : QString()) + QString::number(hundredths);
}

// One slider of the table: its place in a group, its range, its grid and how it reads and writes its field.
struct SliderSpec {
    // Identifies the slider towards the interface: it goes out with the slider and comes back in
    // setSlider(). It must be unique, unlike the label, since three rows are labelled "Strength".
    const char* key;
    const char* label;
    CardBackgroundGroup group;
    double from;
    double to;
    double step;
    // A pointer to member, so that cardBackgroundSliders() can read and withSlider() can write
    // through the same row. A new slider on a double field needs only a new row here.
    double TextCardBackground::*field;
    QString (*text)(double value);
};

// Built on the first call and not changed afterwards, so the row pointers that sliderOf() returns
// stay valid. Rows appear in the interface in table order within their group. The unary plus turns
// a captureless lambda into the plain function pointer that the text field holds.
const QList<SliderSpec>& sliderTable()
{
    static const QList<SliderSpec> table = {
        { "card-background-zoom", "Zoom", CardBackgroundGroup::photo, 1, 4, 0.1, &TextCardBackground::zoom,
            +[](double v) -> QString { return QString::number(v, 'f', 1) + QStringLiteral("\u00d7"); } },
        { "card-background-offset-x", "Across", CardBackgroundGroup::photo, -1, 1, 0.01, &TextCardBackground::offsetX,
            +[](double v) -> QString { return QString::number(std::lround(v * 100)); } },
        { "card-background-offset-y", "Down", CardBackgroundGroup::photo, -1, 1, 0.01, &TextCardBackground::offsetY,
            +[](double v) -> QString { return QString::number(std::lround(v * 100)); } },
        { "card-background-blur", "Blur", CardBackgroundGroup::adjust, 0, 30, 1, &TextCardBackground::blur,
            +[](double v) -> QString { return QString::number(std::lround(v)); } },
        { "card-background-dimming", "Dimming", CardBackgroundGroup::adjust, 0, 0.8, 0.01, &TextCardBackground::dimming,
            percent },
        { "card-background-brightness", "Brightness", CardBackgroundGroup::adjust, -1, 1, 0.01,
            &TextCardBackground::brightness, signedHundredths },
        { "card-background-contrast", "Contrast", CardBackgroundGroup::adjust, -1, 1, 0.01,
            &TextCardBackground::contrast, signedHundredths },
        { "card-background-saturation", "Saturation", CardBackgroundGroup::adjust, -1, 1, 0.01,
            &TextCardBackground::saturation, signedHundredths },
        { "card-background-tint", "Strength", CardBackgroundGroup::overlay, 0, 1, 0.01,
            &TextCardBackground::tintStrength, percent },
        { "card-background-gradient-angle", "Angle", CardBackgroundGroup::overlay, 0, 360, 15,
            &TextCardBackground::gradientAngle,
            +[](double v) -> QString { return QString::number(std::lround(v)) + QStringLiteral("\u00b0"); } },
        { "card-background-gradient", "Strength", CardBackgroundGroup::overlay, 0, 1, 0.01,
            &TextCardBackground::gradientStrength, percent },
        { "card-background-vignette", "Strength", CardBackgroundGroup::overlay, 0, 1, 0.01,
            &TextCardBackground::vignette, percent },
    };
    return table;
}

// Returns null for a key the table does not have; withSlider() relies on this to refuse unknown
// keys.
const SliderSpec* sliderOf(const QString& key)
{
    for (const SliderSpec& spec : sliderTable()) {
        if (key == QLatin1String(spec.key))
            return &spec;
    }
    return nullptr;
}

std::optional<CardBackgroundGroup> groupOf(const QString& name)
{
    return enumFromName<CardBackgroundGroup>(name);
}

// Overwrites the alpha with full opacity: 0x00123456 and 0x80123456 both become 0xFF123456.
std::uint32_t opaqueColour(std::uint32_t argb)
{
    return argb | 0xFF000000u;
}

} // namespace

// Sets both the id and the attachment: current() matches by id when the attachment is absent,
// while the preview needs the attachment for its path.
TextCardBackground defaultCardBackground(const MediaAttachment& photo)
{
    TextCardBackground background;
    background.photoId = photo.id;
    background.photo = photo;
    return background;
}

// Keeps the order of the post's media, so the first entry is the photo that
// photoSwitchBackground() falls back to. Videos and generated pictures are left out.
MediaList cardBackgroundPhotos(const MediaList& media)
{
    MediaList photos;
    for (const MediaAttachment& m : media) {
        if (m.kind() == MediaKind::image && !m.extras->generated)
            photos.append(m);
    }
    return photos;
}

// What the switch to a photo card starts from: the remembered background with its settings, else
// the post's first photo with default settings, else nothing, in which case the caller has to ask
// for a photo.
std::optional<TextCardBackground> photoSwitchBackground(
    const std::optional<TextCardBackground>& remembered, const MediaList& media)
{
    if (remembered)
        return remembered;
    const MediaList photos = cardBackgroundPhotos(media);
    if (photos.isEmpty())
        return std::nullopt;
    return defaultCardBackground(photos.first());
}

QString plainCardNote(TextCardTheme theme)
{
    return QStringLiteral("The card is ") + textCardLabel(theme).toLower()
        + QStringLiteral(". Choose Photo to set your words over a photo.");
}

// Lists the sliders of one group with their values and texts ready to show. A stored value outside
// its range is clamped for display only: a zoom of 5 is shown as 4, but the background keeps 5
// until that slider is moved.
QList<CardBackgroundSlider> cardBackgroundSliders(const TextCardBackground& background, CardBackgroundGroup group)
{
    QList<CardBackgroundSlider> out;
    for (const SliderSpec& spec : sliderTable()) {
        if (spec.group != group)
            continue;
        // Saturation is hidden while the photo is black and white. Its stored value is not
        // touched, so the slider returns with the same value when colour does.
        if (background.blackAndWhite && QLatin1String(spec.key) == QLatin1String("card-background-saturation"))
            continue;
        const double value = clampedTo(background.*spec.field, spec.from, spec.to);
        out.append({ QString::fromLatin1(spec.key), QString::fromLatin1(spec.label), spec.from, spec.to, value,
            spec.text(value) });
    }
    return out;
}

// Returns a copy with one field set, or nothing for an unknown key or a value that is not finite.
// A zoom of 1.26 lies 2.6 steps above 1, snaps to 3 steps and is stored as 1.3; a blur of 42 snaps
// to itself and is then clamped to 30.
std::optional<TextCardBackground> withSlider(const TextCardBackground& background, const QString& key, double value)
{
    const SliderSpec* spec = sliderOf(key);
    if (!spec || !std::isfinite(value))
        return std::nullopt;
    TextCardBackground out = background;
    // On the grid from the slider's start, so that zoom's tenths count from 1.
    const double snapped = spec->from + roundedTo(value - spec->from, spec->step);
    // Two decimals at most, so that a stored 0.35 stays 0.35 and not 0.35000000000000003.
    out.*spec->field = clampedTo(std::round(snapped * 100) / 100, spec->from, spec->to);
    return out;
}

// Turns a drag distance into a new offset. At zoom 1 a drag of 50 to the right changes the offset
// by 50 * 2 / 200 = 0.5 downwards, from 0 to -0.5; at zoom 2 the same drag changes it by 0.25. The
// result stays within -1 to 1 and is rounded to hundredths, like the offset sliders.
TextCardBackground draggedBy(const TextCardBackground& background, double dx, double dy)
{
    TextCardBackground out = background;
    // Zooms below 1 count as 1, which also keeps a stored 0 from becoming a division by zero.
    const double zoom = std::max(background.zoom, 1.0);
    const auto moved = [zoom](double offset, double by) {
        return std::round(clampedTo(offset - by * 2 / (zoom * 200), -1, 1) * 100) / 100;
    };
    out.offsetX = moved(background.offsetX, dx);
    out.offsetY = moved(background.offsetY, dy);
    return out;
}

QString turnLabel(const TextCardBackground& background)
{
    // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
    // again: -1 becomes 3 and reads 270 degrees, 5 becomes 1 and reads 90.
    const int turns = ((background.quarterTurns % 4) + 4) % 4;
    if (turns == 0)
        return QStringLiteral("Turn");
    return QStringLiteral("Turned ") + QString::number(turns * 90) + QStringLiteral("\u00b0");
}

// Adds a quarter turn and brings the count back into 0 to 3: 3 becomes 0, and a stored 6 counts as
// 2 and becomes 3.
TextCardBackground turned(const TextCardBackground& background)
{
    TextCardBackground out = background;
    out.quarterTurns = (((background.quarterTurns % 4) + 4) % 4 + 1) % 4;
    return out;
}

// True as soon as one of the three values that centred() resets differs from its default, so the
// button is offered only when it would change something.
bool centreOffered(const TextCardBackground& background)
{
    return background.offsetX != 0 || background.offsetY != 0 || background.zoom != 1;
}

TextCardBackground centred(const TextCardBackground& background)
{
    TextCardBackground out = background;
    out.offsetX = 0;
    out.offsetY = 0;
    out.zoom = 1;
    return out;
}

// Sets the colour of one row from colourRows(), made opaque. An effect whose strength is exactly 0
// gets a starting strength along with the colour, while a strength already set is kept. Both
// gradient rows share one strength. An unknown row name gives nothing.
std::optional<TextCardBackground> withRowColour(
    const TextCardBackground& background, const QString& row, std::uint32_t colour)
{
    TextCardBackground out = background;
    const std::uint32_t c = opaqueColour(colour);
    if (row == QLatin1String("tint")) {
        out.tintColor = c;
        if (out.tintStrength == 0)
            out.tintStrength = 0.4;
    } else if (row == QLatin1String("gradient-start") || row == QLatin1String("gradient-end")) {
        (row == QLatin1String("gradient-start") ? out.gradientStart : out.gradientEnd) = c;
        if (out.gradientStrength == 0)
            out.gradientStrength = 0.6;
    } else {
        return std::nullopt;
    }
    return out;
}

// The position in the card's style wins over the one in the background; without either, the words
// are centred.
TextCardTextPosition cardWordsPosition(const TextCardStyle& style, const std::optional<TextCardBackground>& background)
{
    if (style.textPosition)
        return *style.textPosition;
    return background ? background->textPosition : TextCardTextPosition::center;
}

// Only the exact opaque values count as white or black. A near-white such as 0xFFFEFEFE is "own",
// and so would be a white with a lower alpha.
QString cardWordsColourChip(const std::optional<std::uint32_t>& colour)
{
    if (!colour)
        return QStringLiteral("automatic");
    if (*colour == 0xFFFFFFFFu)
        return QStringLiteral("white");
    if (*colour == 0xFF000000u)
        return QStringLiteral("black");
    return QStringLiteral("own");
}

// Gives the width divided by the height, and whether that came from the network's size instead of
// a shape with a size of its own. A 1080 by 1350 shape gives 0.8 and false.
CardBackgroundPreviewShape cardBackgroundPreviewFrame(const TextCardStyle& style, const QString& networkId)
{
    if (const auto size = textCardShapeSize(style.shape))
        return { static_cast<double>(size->width()) / size->height(), false };
    // The cast to double has to come before the division, or the ratio would be cut to a whole
    // number. A height of 0 is raised to 1 so that it does not divide by zero.
    const QSize size = textCardSize(networkId);
    return { static_cast<double>(size.width()) / std::max(size.height(), 1), true };
}

// Finds the network whose look the preview takes: that of the given account, else that of the
// first selected id that still matches an account, else a fixed default. An empty account id
// matches nothing, and selected ids without an account are skipped.
QString cardLookNetwork(const QList<ConnectedAccount>& accounts, const QStringList& selected, const QString& accountId)
{
    for (const ConnectedAccount& a : accounts) {
        if (!accountId.isEmpty() && a.id == accountId)
            return a.platformId;
    }
    for (const QString& id : selected) {
        for (const ConnectedAccount& a : accounts) {
            if (a.id == id)
                return a.platformId;
        }
    }
    return QStringLiteral("instagram");
}

// Gathers what the card looks like apart from its background and style. The post's own theme, font
// and alignment take precedence over the settings; whether the card is branded comes from the
// settings for this network.
CardLook cardLookOf(const ComposerState& state, const AppSettings& settings, const QString& networkId)
{
    CardLook look;
    look.networkId = networkId;
    look.text = state.joinedParts();
    look.theme = state.textCardTheme.value_or(settings.textCardTheme);
    look.font = state.textCardFont.value_or(settings.textCardFont);
    look.branded = settings.textCardBranded(networkId);
    look.alignment = state.textCardAlignment.value_or(settings.textCardAlignment);
    if (const auto font = state.cardCustomFont(settings))
        look.customFont = font->toJson();
    return look;
}

// Builds the request for the preview picture. Blank text is replaced by a sample sentence, so
// there are words to judge the photo by.
CardPreviewRequest cardBackgroundPreviewRequest(
    const CardLook& look, const TextCardStyle& style, const std::optional<TextCardBackground>& background)
{
    CardPreviewRequest r;
    r.text = look.text.trimmed().isEmpty() ? QStringLiteral("Your words, over your photo.") : look.text;
    r.platformId = look.networkId;
    // A shape with its own size uses no safe area; only the network's size brings the network's
    // insets with it.
    if (const auto shape = textCardShapeSize(style.shape)) {
        r.size = QSizeF(*shape);
    } else {
        r.size = QSizeF(textCardSize(look.networkId));
        r.insets = textCardSafeArea(look.networkId);
    }
    r.handle = look.handle;
    r.branded = look.branded;
    // A background whose photo could not be resolved, or has no path, is left out, so the request
    // then describes the plain themed card.
    if (background && background->photo && !background->photo->path.isEmpty())
        r.background = background;
    r.theme = look.theme;
    r.font = resolvedTextCardFont(look.font, look.networkId);
    r.customFont = look.customFont;
    r.alignment = look.alignment;
    r.style = style;
    return r.scaledToFit();
}

CardBackgroundSheetState::CardBackgroundSheetState(QObject* parent)
    : QObject(parent)
{
    // Edits therefore only have to emit changed(). refreshPreview() emits previewChanged() and not
    // changed(), so this does not loop.
    connect(this, &CardBackgroundSheetState::changed, this, &CardBackgroundSheetState::refreshPreview);
}

CardBackgroundSheetState::~CardBackgroundSheetState()
{
    // The slot name must be the same as the one refreshPreview() asks for pictures under.
    TextCardPictures::instance()->forget(QStringLiteral("card-background"));
}

ComposerNotifier* CardBackgroundSheetState::composer() const
{
    return m_composer;
}

void CardBackgroundSheetState::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    // The old composer has to be let go first, or its state changes would keep reaching this
    // sheet.
    disconnect(m_watch);
    m_composer = composer;
    if (composer)
        m_watch = connect(composer, &ComposerNotifier::stateChanged, this, &CardBackgroundSheetState::changed);
    // Must follow the assignment above, because open() reads the remembered background from the
    // new composer. It emits changed() itself.
    open();
    Q_EMIT sourcesChanged();
}

MediaImport* CardBackgroundSheetState::mediaImport() const
{
    return m_mediaImport;
}

void CardBackgroundSheetState::setMediaImport(MediaImport* mediaImport)
{
    if (m_mediaImport == mediaImport)
        return;
    m_mediaImport = mediaImport;
    Q_EMIT sourcesChanged();
}

ComposerFiles* CardBackgroundSheetState::files() const
{
    return m_files;
}

void CardBackgroundSheetState::setFiles(ComposerFiles* files)
{
    if (m_files == files)
        return;
    m_files = files;
    Q_EMIT sourcesChanged();
    // The photo addresses are built from the media folder and the preview uses the card fonts,
    // both taken from this object, so they are read again.
    Q_EMIT changed();
}

ComposerDraftKeeper* CardBackgroundSheetState::draftKeeper() const
{
    return m_draftKeeper;
}

void CardBackgroundSheetState::setDraftKeeper(ComposerDraftKeeper* keeper)
{
    if (m_draftKeeper == keeper)
        return;
    m_draftKeeper = keeper;
    Q_EMIT sourcesChanged();
}

// Once set, these operations stand in for both the media import and the draft keeper in pick() and
// discardAfterSaved(); the two sources are then not consulted.
void CardBackgroundSheetState::setOperations(CardBackgroundOperations operations)
{
    m_operations = std::move(operations);
}

// The one place where the stored JSON becomes a background. Nothing comes back without a composer,
// for a plain card, or when the JSON does not parse, and callers treat these cases alike. The
// result is a copy: changing it has no effect until it goes through set().
std::optional<TextCardBackground> CardBackgroundSheetState::current() const
{
    if (!m_composer || !m_composer->state().textCardBackground)
        return std::nullopt;
    auto background = TextCardBackground::tryParse(*m_composer->state().textCardBackground);
    // A background that names one of the post's photos by id alone takes that photo's attachment.
    if (background && !background->photo) {
        for (const MediaAttachment& m : m_composer->state().media) {
            if (m.id == background->photoId)
                background->photo = m;
        }
    }
    return background;
}

QString CardBackgroundSheetState::group() const
{
    return enumName(m_group);
}

// Unknown names are ignored, and so is the group already shown, which spares its listeners a
// needless change.
void CardBackgroundSheetState::setGroup(const QString& group)
{
    const auto g = groupOf(group);
    if (!g || *g == m_group)
        return;
    m_group = *g;
    Q_EMIT changed();
}

QVariantList CardBackgroundSheetState::groups() const
{
    QVariantList out;
    for (const auto& [value, label] : { std::pair { CardBackgroundGroup::photo, "Photo" },
             std::pair { CardBackgroundGroup::adjust, "Adjust" }, std::pair { CardBackgroundGroup::overlay, "Overlay" },
             std::pair { CardBackgroundGroup::words, "Words" } }) {
        out.append(QVariantMap { { QStringLiteral("value"), enumName(value) },
            { QStringLiteral("label"), QString::fromLatin1(label) },
            { QStringLiteral("selected"), value == m_group } });
    }
    return out;
}

QString CardBackgroundSheetState::plainNote() const
{
    if (!m_composer)
        return plainCardNote(TextCardTheme::dark);
    // The theme the preview shows: the post's, else the settings'.
    return plainCardNote(m_composer->state().textCardTheme.value_or(m_composer->settings().textCardTheme));
}

// Offers the post's photos plus the one in use, which may have been picked here and not belong to
// the post. On a plain card the remembered photo is offered in its place, but nothing is marked as
// selected.
QVariantList CardBackgroundSheetState::photos() const
{
    if (!m_composer)
        return {};
    const auto shown = current();
    MediaList offered = cardBackgroundPhotos(m_composer->state().media);
    const auto& other = shown ? shown : m_remembered;
    // Compared by id, so that a background photo that is also in the post is not listed twice.
    if (other && other->photo && std::none_of(offered.begin(), offered.end(), [&](const MediaAttachment& m) {
            return m.id == other->photo->id;
        }))
        offered.append(*other->photo);
    QVariantList out;
    for (const MediaAttachment& m : offered) {
        const QString name = m.fileName && !m.fileName->isEmpty() ? *m.fileName : QStringLiteral("Photo");
        out.append(QVariantMap { { QStringLiteral("id"), m.id }, { QStringLiteral("name"), name },
            { QStringLiteral("path"), m.path },
            { QStringLiteral("address"), mediaFileAddress(m.path, m_files ? m_files->mediaFolder() : QUrl()) },
            { QStringLiteral("selected"), shown && shown->photo && shown->photo->id == m.id } });
    }
    return out;
}

QString CardBackgroundSheetState::pickLabel() const
{
    return m_picking ? QStringLiteral("Opening\u2026") : QStringLiteral("Pick a photo");
}

// Reads as cover on a plain card, where there is no fit to report.
QString CardBackgroundSheetState::fit() const
{
    const auto b = current();
    return enumName(b ? b->fit : TextCardBackgroundFit::cover);
}

QVariantList CardBackgroundSheetState::sliders() const
{
    const auto b = current();
    if (!b)
        return {};
    QVariantList out;
    for (const CardBackgroundSlider& s : cardBackgroundSliders(*b, m_group)) {
        out.append(QVariantMap { { QStringLiteral("key"), s.key }, { QStringLiteral("label"), s.label },
            { QStringLiteral("from"), s.from }, { QStringLiteral("to"), s.to }, { QStringLiteral("value"), s.value },
            { QStringLiteral("text"), s.text } });
    }
    return out;
}

QString CardBackgroundSheetState::turnText() const
{
    const auto b = current();
    return b ? turnLabel(*b) : QStringLiteral("Turn");
}

bool CardBackgroundSheetState::mirrored() const
{
    const auto b = current();
    return b && b->flipHorizontal;
}

bool CardBackgroundSheetState::centreShown() const
{
    const auto b = current();
    return b && centreOffered(*b);
}

bool CardBackgroundSheetState::blackAndWhite() const
{
    const auto b = current();
    return b && b->blackAndWhite;
}

bool CardBackgroundSheetState::textBox() const
{
    const auto b = current();
    return b && b->textBox;
}

QVariantList CardBackgroundSheetState::colourRows() const
{
    const auto b = current();
    if (!b)
        return {};
    QVariantList out;
    for (const auto& [row, label, colour] : { std::tuple { "tint", "Tint", b->tintColor },
             std::tuple { "gradient-start", "Gradient start", b->gradientStart },
             std::tuple { "gradient-end", "Gradient end", b->gradientEnd } }) {
        out.append(QVariantMap { { QStringLiteral("row"), QString::fromLatin1(row) },
            { QStringLiteral("label"), QString::fromLatin1(label) },
            { QStringLiteral("colour"), QColor::fromRgba(colour) } });
    }
    return out;
}

QString CardBackgroundSheetState::position() const
{
    if (!m_composer)
        return enumName(TextCardTextPosition::center);
    return enumName(cardWordsPosition(m_composer->state().textCardStyle, current()));
}

QString CardBackgroundSheetState::wordsColourChip() const
{
    if (!m_composer)
        return QStringLiteral("automatic");
    return cardWordsColourChip(effectiveCardWordsColour(m_composer->state().textCardStyle, current()));
}

// The chip is "own" only when there is a composer and an effective colour, so the dereference
// below cannot meet an empty value. ownColour() depends on the same rule.
QString CardBackgroundSheetState::ownColourLabel() const
{
    if (wordsColourChip() != QLatin1String("own"))
        return QStringLiteral("Other\u2026");
    return QStringLiteral("Own ") + hexColor(*effectiveCardWordsColour(m_composer->state().textCardStyle, current()));
}

QVariant CardBackgroundSheetState::ownColour() const
{
    if (wordsColourChip() != QLatin1String("own"))
        return {};
    return QColor::fromRgba(*effectiveCardWordsColour(m_composer->state().textCardStyle, current()));
}

QString CardBackgroundSheetState::photoPath() const
{
    const auto b = current();
    return b && b->photo ? b->photo->path : QString();
}

// Hands out the stored JSON as it is, without the attachment that current() fills in for a photo
// named by id alone.
QVariant CardBackgroundSheetState::backgroundJson() const
{
    if (!m_composer || !m_composer->state().textCardBackground)
        return {};
    return QString::fromStdString(m_composer->state().textCardBackground->dump());
}

void CardBackgroundSheetState::setAccountId(const QString& accountId)
{
    if (m_accountId == accountId)
        return;
    m_accountId = accountId;
    Q_EMIT sourcesChanged();
    // Called directly because changed() is not emitted here: the account affects the preview's
    // network, not the background.
    refreshPreview();
}

// Turns the preview on or off. Off, refreshPreview() makes no request and resets the picture to an
// empty address with an aspect of 1.
void CardBackgroundSheetState::setPreviewing(bool previewing)
{
    if (m_previewing == previewing)
        return;
    m_previewing = previewing;
    // The connection exists only while previewing, and is renewed here so that there is at most
    // one.
    disconnect(m_pictureWatch);
    if (previewing) {
        m_pictureWatch = connect(TextCardPictures::instance(), &TextCardPictures::revisionChanged, this,
            &CardBackgroundSheetState::refreshPreview);
    }
    Q_EMIT sourcesChanged();
    refreshPreview();
}

std::optional<CardPreviewRequest> CardBackgroundSheetState::previewRequest() const
{
    if (!m_composer)
        return std::nullopt;
    const ComposerState& state = m_composer->state();
    const QString network = cardLookNetwork(m_composer->accountList(), state.selected, m_accountId);
    return cardBackgroundPreviewRequest(
        cardLookOf(state, m_composer->settings(), network), state.textCardStyle, current());
}

// Asks for the picture of the present state and publishes it if something differs. It runs on each
// changed() and, while previewing, on each revision of the shared pictures, which is how a picture
// finished later reaches the sheet.
void CardBackgroundSheetState::refreshPreview()
{
    const std::optional<CardPreviewRequest> request = m_previewing ? previewRequest() : std::nullopt;
    QUrl picture;
    double aspect = 1;
    bool failed = false;
    if (request) {
        const QString slot = QStringLiteral("card-background");
        // The request goes first, so that the failure read next from the same slot is read after
        // this request was made.
        picture = TextCardPictures::instance()->want(slot, *request, m_files ? m_files->cardFonts() : nullptr);
        failed = !TextCardPictures::instance()->failureOf(slot).isEmpty();
        if (request->size.height() > 0)
            aspect = request->size.width() / request->size.height();
    }
    // Without this test, each revision of the shared pictures would be announced as a change, even
    // when this sheet's address, aspect and failure are the same.
    if (picture == m_previewPicture && aspect == m_previewAspect && failed == m_previewFailed)
        return;
    m_previewPicture = picture;
    m_previewAspect = aspect;
    m_previewFailed = failed;
    Q_EMIT previewChanged();
}

// Starts the sheet afresh: first group, no pick under way, and the composer's present background
// as the remembered one. On a plain card this empties the memory, so a background from an earlier
// composer does not carry over.
void CardBackgroundSheetState::open()
{
    m_group = CardBackgroundGroup::photo;
    m_remembered = current();
    m_picking = false;
    Q_EMIT changed();
}

// Writes a background to the composer, or a plain card when given none. Clearing leaves
// m_remembered as it was, and that is what choosePhotoCard() later restores.
void CardBackgroundSheetState::set(const std::optional<TextCardBackground>& background)
{
    if (!m_composer)
        return;
    if (background)
        m_remembered = background;
    m_composer->setTextCardBackground(background ? std::optional<Json>(background->toJson()) : std::nullopt);
    Q_EMIT changed();
}

// Applies a change to the present background and stores the result. On a plain card it does
// nothing, so the setters built on it need no test of their own. A change that returns its input
// is still written and announced.
void CardBackgroundSheetState::edit(const std::function<TextCardBackground(const TextCardBackground&)>& change)
{
    const auto background = current();
    if (!background)
        return;
    set(change(*background));
}

// Switches between photo and plain card. It returns true only when a photo card was asked for and
// there is neither a remembered background nor a photo in the post, so the caller has to have one
// picked. Asking for what is already shown changes nothing.
bool CardBackgroundSheetState::choosePhotoCard(bool photo)
{
    if (!m_composer)
        return false;
    if (!photo) {
        if (current())
            set(std::nullopt);
        return false;
    }
    if (current())
        return false;
    const auto found = photoSwitchBackground(m_remembered, m_composer->state().media);
    if (!found)
        return true;
    set(found);
    return false;
}

// Puts another photo under the words and keeps the rest of the background, such as blur and tint.
// The id is looked up in the post's photos first, then in the shown and the remembered background,
// which covers photos that photos() offers from outside the post. An unknown id is ignored.
void CardBackgroundSheetState::selectPhoto(const QString& mediaId)
{
    if (!m_composer)
        return;
    std::optional<MediaAttachment> chosen;
    for (const MediaAttachment& m : cardBackgroundPhotos(m_composer->state().media)) {
        if (m.id == mediaId)
            chosen = m;
    }
    const auto shown = current();
    for (const auto& b : { shown, m_remembered }) {
        if (!chosen && b && b->photo && b->photo->id == mediaId)
            chosen = b->photo;
    }
    if (!chosen)
        return;
    std::optional<TextCardBackground> base = shown ? shown : m_remembered;
    TextCardBackground next = base ? *base : defaultCardBackground(*chosen);
    next.photo = chosen;
    next.photoId = chosen->id;
    set(next);
    // Has to follow set(), because replacedPhotos() judges by the background now stored. The task
    // is not awaited, so the choice does not wait for the draft to be kept.
    discardAfterSaved(replacedPhotos());
}

void CardBackgroundSheetState::setFit(const QString& fit)
{
    const auto value = enumFromName<TextCardBackgroundFit>(fit);
    if (!value)
        return;
    edit([&](TextCardBackground b) {
        b.fit = *value;
        return b;
    });
}

void CardBackgroundSheetState::setSlider(const QString& key, double value)
{
    // An unknown key or a value that is not finite falls back to the background as it was.
    edit([&](const TextCardBackground& b) { return withSlider(b, key, value).value_or(b); });
}

void CardBackgroundSheetState::turn()
{
    edit([](const TextCardBackground& b) { return turned(b); });
}

void CardBackgroundSheetState::toggleMirror()
{
    edit([](TextCardBackground b) {
        b.flipHorizontal = !b.flipHorizontal;
        return b;
    });
}

void CardBackgroundSheetState::centre()
{
    edit([](const TextCardBackground& b) { return centred(b); });
}

void CardBackgroundSheetState::drag(double dx, double dy)
{
    // Clamping would let NaN through, and it would then be stored as the offset.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    edit([&](const TextCardBackground& b) { return draggedBy(b, dx, dy); });
}

void CardBackgroundSheetState::setBlackAndWhite(bool on)
{
    edit([on](TextCardBackground b) {
        b.blackAndWhite = on;
        return b;
    });
}

void CardBackgroundSheetState::setTextBox(bool on)
{
    edit([on](TextCardBackground b) {
        b.textBox = on;
        return b;
    });
}

void CardBackgroundSheetState::setRowColour(const QString& row, const QColor& colour)
{
    if (!colour.isValid())
        return;
    // A row name that withRowColour() does not know leaves the background as it was.
    edit([&](const TextCardBackground& b) { return withRowColour(b, row, colour.rgba()).value_or(b); });
}

void CardBackgroundSheetState::reset()
{
    edit([](const TextCardBackground& b) { return b.withDefaultEffects(); });
}

// Goes through the composer's own setter instead of set(), since the position can live in the
// card's style as well as in the background. The remembered background is then read back, so that
// it matches what the composer holds. On a plain card nothing is changed.
void CardBackgroundSheetState::setPosition(const QString& position)
{
    const auto value = enumFromName<TextCardTextPosition>(position);
    if (!m_composer || !value || !current())
        return;
    m_composer->setTextCardWordsPosition(*value);
    m_remembered = current();
    Q_EMIT changed();
}

// Takes one of the named colours; applyColour() takes a free one. Both read the remembered
// background back afterwards, as setPosition() does.
void CardBackgroundSheetState::setWordsColour(const QString& colour)
{
    const auto value = enumFromName<TextCardTextColor>(colour);
    if (!m_composer || !value || !current())
        return;
    m_composer->setTextCardPhotoWordsColour(*value);
    m_remembered = current();
    Q_EMIT changed();
}

// Describes the colour dialog for the words. The current colour is filled only when the words have
// one of their own, while the fallback is the colour in effect, or white when it is automatic.
QVariantMap CardBackgroundSheetState::colourDialog(const QString&) const
{
    const auto shown
        = m_composer ? effectiveCardWordsColour(m_composer->state().textCardStyle, current()) : std::nullopt;
    const QVariant own = ownColour();
    QVariantMap spec;
    spec[QStringLiteral("title")] = QStringLiteral("Colour of the words");
    spec[QStringLiteral("clearLabel")] = QStringLiteral("Automatic");
    spec[QStringLiteral("current")] = own;
    spec[QStringLiteral("fallback")] = QColor::fromRgba(shown.value_or(0xFFFFFFFFu));
    return spec;
}

// An invalid or null value means automatic and clears the colour. A value that is present but is
// not a colour is ignored, so it cannot clear the choice by accident. The alpha is dropped in
// favour of full opacity.
void CardBackgroundSheetState::applyColour(const QString&, const QVariant& colour)
{
    if (!m_composer || !current())
        return;
    std::optional<std::uint32_t> chosen;
    if (colour.isValid() && !colour.isNull()) {
        const QColor c = colour.value<QColor>();
        if (!c.isValid())
            return;
        chosen = opaqueColour(c.rgba());
    }
    m_composer->setTextCardWordsColour(chosen);
    m_remembered = current();
    Q_EMIT changed();
}

// Marks the pick as under way before a file is known, which changes the button's label. It is
// ended by cancelPick() or by pick() itself.
void CardBackgroundSheetState::beginPick()
{
    if (m_picking)
        return;
    m_picking = true;
    Q_EMIT changed();
}

void CardBackgroundSheetState::cancelPick()
{
    if (!m_picking)
        return;
    m_picking = false;
    Q_EMIT changed();
}

void CardBackgroundSheetState::pickFile(const QUrl& file)
{
    // A local file is passed as a plain path; an address of another scheme keeps its full form.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    pick(path);
}

// Stores the chosen file and makes it the card's photo. The path is taken by value so that it
// lives in the coroutine across its suspensions. Failures end in a toast and leave the background
// as it was.
QCoro::Task<void> CardBackgroundSheetState::pick(QString path)
{
    // The sheet may be destroyed while the import is awaited, so members are reached through this
    // guarded pointer after that point.
    QPointer<CardBackgroundSheetState> self(this);
    if (!m_picking) {
        m_picking = true;
        Q_EMIT changed();
    }
    std::function<QCoro::Task<MediaAttachment>(QString)> import;
    std::function<QCoro::Task<void>(MediaAttachment)> discard;
    if (m_operations) {
        import = m_operations->importFile;
        discard = m_operations->discard;
    } else if (m_mediaImport) {
        // Captured as a guarded pointer, because the media import may go away before or during the
        // operation. The lambdas stay in the local functions above while they are awaited, which
        // keeps their captures alive for the coroutines they start.
        QPointer<MediaImport> media = m_mediaImport;
        import = [media](QString p)->QCoro::Task<MediaAttachment> {
            if (!media) throw PelmoraException(QStringLiteral("The media folder is closed"));
        co_return co_await media->importFile(std::move(p));
    };
    discard = [media](MediaAttachment a) -> QCoro::Task<void> {
        if (media)
            co_await media->discard(std::move(a));
    };
}
// Ends the pick, with a toast only if there is a message. It does nothing when the sheet is gone.
const auto finish = [self](const QString& message, const QString& icon) {
    if (!self)
        return;
    self->m_picking = false;
    Q_EMIT self->changed();
    if (!message.isEmpty())
        Q_EMIT self->toast(message, icon);
};
static const QString notAPhoto = QStringLiteral("Choose a photo (JPEG, PNG or WebP)");
if (!import) {
    finish(QStringLiteral("Could not open the picker: the media folder is not open"), QStringLiteral("error"));
    co_return;
}
std::optional<MediaAttachment> stored;
QString failure;
QString failureIcon = QStringLiteral("error");
try {
    stored = co_await import(path);
} catch (const UnsupportedMediaException&) {
    failure = notAPhoto;
    failureIcon = QStringLiteral("info");
} catch (const UnreadablePictureException&) {
    // The bytes say picture but do not decode: nothing was stored.
    failure = QStringLiteral("%1 cannot be read as a photo. %2").arg(QFileInfo(path).fileName(), notAPhoto);
    failureIcon = QStringLiteral("info");
} catch (const PelmoraException& e) {
    failure = QStringLiteral("Could not open the picker: ") + e.message();
} catch (const std::exception& e) {
    failure = QStringLiteral("Could not open the picker: ") + QString::fromUtf8(e.what());
}
if (!stored) {
    finish(failure, failureIcon);
    co_return;
}
// The import can succeed with a file that is not a picture, such as a video. That file has already
// been stored, so it is discarded again before the message is shown.
if (stored->kind() != MediaKind::image) {
    if (discard) {
        try {
            co_await discard(*stored);
        } catch (const std::exception&) {
            // Left for the sweep of files nothing names.
        }
    }
    finish(notAPhoto, QStringLiteral("info"));
    co_return;
}
if (!self || !self->m_composer) {
    // The sheet went: the stored file is named by nothing and goes with the sweep.
    co_return;
}
// Only photos listed here can be deleted by replacedPhotos(), so the post's own files stay out of
// its reach.
self->m_stored.append(*stored);
// Read after the import and not before, so that edits made while it ran are kept under the new
// photo.
const auto shown = self->current();
const std::optional<TextCardBackground> base = shown ? shown : self->m_remembered;
TextCardBackground next = base ? *base : defaultCardBackground(*stored);
next.photo = stored;
next.photoId = stored->id;
self->set(next);
// Comes before the wait below, so the button is free again without waiting for the draft to be
// kept.
finish({}, {});
co_await self->discardAfterSaved(self->replacedPhotos());
} // namespace pelmora

// Takes the photos out of m_stored as it returns them, so each is handed out once and the caller
// has to pass the list on. After picking A and then B, set() has put B in both the composer and
// the memory; A is named by neither and is returned, unless the post's media uses its file.
QList<MediaAttachment> CardBackgroundSheetState::replacedPhotos()
{
    // A photo this sheet stored that neither the composer's background nor the remembered one names any
    // longer is deleted, but only once the post being written is kept with the new photo: until then the
    // kept draft may still name it.
    const auto shown = current();
    QList<MediaAttachment> replaced;
    const auto named = [&](const MediaAttachment& m) {
        for (const auto& b : { shown, m_remembered }) {
            // The path is compared as well as the id, because an attachment with another id may
            // point to the same file.
            if (b && (b->photoId == m.id || (b->photo && b->photo->path == m.path)))
                return true;
        }
        if (m_composer) {
            for (const MediaAttachment& own : m_composer->state().media) {
                if (own.path == m.path)
                    return true;
            }
        }
        return false;
    };
    // Runs from the end so that removing an entry does not shift the ones still to be visited.
    for (qsizetype i = m_stored.size() - 1; i >= 0; --i) {
        if (!named(m_stored[i]))
            replaced.append(m_stored.takeAt(i));
    }
    return replaced;
}

// Waits for the draft to be kept and then deletes the given photos. After its first suspension it
// uses only its own locals and not the sheet, so the deletion can finish after the sheet is
// closed.
QCoro::Task<void> CardBackgroundSheetState::discardAfterSaved(QList<MediaAttachment> replaced)
{
    std::function<QCoro::Task<void>()> saved;
    std::function<QCoro::Task<void>(MediaAttachment)> discard;
    if (m_operations) {
        saved = m_operations->saved;
        discard = m_operations->discard;
    } else {
        QPointer<ComposerDraftKeeper> keeper = m_draftKeeper;
        QPointer<ComposerNotifier> composer = m_composer;
        QPointer<MediaImport> media = m_mediaImport;
        if (keeper && composer) {
            // The state is asked for when this runs, after the new background was set. Both
            // pointers are tested again because either object may have gone since the capture.
            saved = [keeper, composer]() -> QCoro::Task<void> {
                if (keeper && composer)
                    co_await keeper->keep(composer->statePtr());
            };
        }
        if (media) {
            discard = [media](MediaAttachment a) -> QCoro::Task<void> {
                if (media)
                    co_await media->discard(std::move(a));
            };
        }
    }
    if (replaced.isEmpty())
        co_return;
    // Without a way to know the new value is kept, the old file stays for the sweep of files nothing names.
    if (!saved || !discard)
        co_return;
    try {
        co_await saved();
    } catch (const std::exception&) {
        // If keeping failed, the draft on record may still name the old photos, so none of them is
        // deleted.
        co_return;
    }
    for (const MediaAttachment& m : replaced) {
        // Caught for each photo on its own, so that one failed deletion does not stop the rest.
        try {
            co_await discard(m);
        } catch (const std::exception&) {
            // Left for the sweep.
        }
    }
}

} // namespace pelmora

#include "moc_card_background_sheet.cpp"
