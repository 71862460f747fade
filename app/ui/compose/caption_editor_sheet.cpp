/*
 * Edits one caption style, either a post's own or the default for new posts, and supplies the
 * chips, switches and preview that show it. open chooses between the two and loads the style, so
 * it has to come before any edit. Style edits then go through apply, which keeps the new style,
 * checks its font, emits changed and stores the result in the settings or the composer. The
 * getters compute from the current style, post and settings on each read. Custom fonts are checked
 * by a coroutine, and a number tells its late answers from the current one.
 */
#include "caption_editor_sheet.h"

#include "adapters/adapter_registry.h"
#include "media/captioned_media.h"
#include "media/custom_fonts.h"
#include "model/post_placement.h"
#include "state/composer/composer_notifier.h"
#include "state/font_downloads.h"
#include "state/font_picker.h"
#include "state/json_variant.h"
#include "state/settings_notifier.h"
#include "ui/compose/font_picker_sheet.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

const QString sampleCaption = QStringLiteral("Your caption, on your photo.");

QString alignmentLabel(TextCardAlignment alignment)
{
    switch (alignment) {
    case TextCardAlignment::left:
        return QStringLiteral("Left");
    case TextCardAlignment::center:
        return QStringLiteral("Centre");
    case TextCardAlignment::right:
        return QStringLiteral("Right");
    case TextCardAlignment::justify:
        return QStringLiteral("Justify");
    case TextCardAlignment::distributed:
        return QStringLiteral("Distributed");
    }
    return {};
}

QString alignmentDescription(TextCardAlignment alignment)
{
    switch (alignment) {
    case TextCardAlignment::left:
        return QStringLiteral("Lines start at the left edge");
    case TextCardAlignment::center:
        return QStringLiteral("Lines are centred");
    case TextCardAlignment::right:
        return QStringLiteral("Lines end at the right edge");
    case TextCardAlignment::justify:
        return QStringLiteral("Lines fill the width, except the last one");
    case TextCardAlignment::distributed:
        return QStringLiteral("Every line fills the width, the last one too");
    }
    return {};
}

// The original font is shown by the name Inter; the others take their text card label.
QString captionFontLabel(TextCardFont font)
{
    return font == TextCardFont::original ? QStringLiteral("Inter") : textCardLabel(font);
}

// Writes alpha first, so 0xFF7D00FF becomes "#ff7d00ff". colourOfText reads the same form back.
QString colourText(std::uint32_t argb)
{
    return QColor::fromRgba(argb).name(QColor::HexArgb);
}

std::optional<std::uint32_t> colourOfText(const QString& text)
{
    // QColor takes colour names as well as hex text, and hex text without alpha comes out opaque:
    // "#FF0000" gives 0xFFFF0000.
    const QColor colour(text);
    if (!colour.isValid())
        return std::nullopt;
    return colour.rgba();
}

QVariantMap chip(const QString& value, const QString& label, const QString& tooltip, bool selected)
{
    return { { QStringLiteral("value"), value }, { QStringLiteral("label"), label },
        { QStringLiteral("tooltip"), tooltip }, { QStringLiteral("selected"), selected } };
}

} // namespace

QString captionMissingFontNote(const CaptionStyle& style, std::optional<bool> ready)
{
    // ready has three states, and unset means that no answer is known yet. An empty optional
    // compares as unequal to false, so only a definite no gets past this test and no note appears
    // while the check is running.
    if (!style.customFont || ready != false)
        return {};
    return QStringLiteral("%1 is not on this device, so the caption uses %2 here.")
        .arg(style.customFont->family, captionFontLabel(style.font));
}

QString captionPlacementLabel(CaptionPlacement placement)
{
    switch (placement) {
    case CaptionPlacement::top:
        return QStringLiteral("Top");
    case CaptionPlacement::middle:
        return QStringLiteral("Middle");
    case CaptionPlacement::bottom:
        return QStringLiteral("Bottom");
    case CaptionPlacement::blockAbove:
        return QStringLiteral("Block above");
    }
    return {};
}

QString captionPlacementDescription(CaptionPlacement placement)
{
    switch (placement) {
    case CaptionPlacement::top:
        return QStringLiteral("On the photo, near the top");
    case CaptionPlacement::middle:
        return QStringLiteral("On the photo, in the middle");
    case CaptionPlacement::bottom:
        return QStringLiteral("On the photo, near the bottom");
    case CaptionPlacement::blockAbove:
        return QStringLiteral("In a band above the photo, which is scaled to fit below it");
    }
    return {};
}

QString captionBackgroundLabel(CaptionBackground background)
{
    switch (background) {
    case CaptionBackground::none:
        return QStringLiteral("None");
    case CaptionBackground::translucentDark:
        return QStringLiteral("Dark");
    case CaptionBackground::translucentLight:
        return QStringLiteral("Light");
    case CaptionBackground::solid:
        return QStringLiteral("Colour");
    }
    return {};
}

const QList<CaptionSwatch>& captionSwatches()
{
    // The colours must be fully opaque, because swatches() sets the style's alpha to FF before it
    // compares.
    static const QList<CaptionSwatch> swatches = {
        { 0xFFFFFFFFu, QStringLiteral("white") },
        { 0xFF000000u, QStringLiteral("black") },
        { 0xFFFFFF00u, QStringLiteral("yellow") },
        { 0xFF7D00FFu, QStringLiteral("purple") },
        { 0xFFFF3B30u, QStringLiteral("red") },
        { 0xFFFF9500u, QStringLiteral("orange") },
        { 0xFF34C759u, QStringLiteral("green") },
        { 0xFF0A84FFu, QStringLiteral("blue") },
        { 0xFFFF2D55u, QStringLiteral("pink") },
    };
    return swatches;
}

CaptionStyle captionStyleWithWords(const CaptionStyle& style, const QString& text)
{
    // Blank words, line breaks included, remove the style's own text instead of being stored.
    // Other text is stored as typed, without trimming.
    if (text.trimmed().isEmpty())
        return style.copyWith({ .clearText = true });
    return style.copyWith({ .text = text });
}

// Switches networkId on or off with the order kept and repeats removed. The list tiktok, tiktok
// with instagram switched on becomes tiktok, instagram; switching tiktok off in that leaves
// instagram. A network that is already listed stays where it is.
QStringList captionPlatformsAfter(const QStringList& platforms, const QString& networkId, bool on)
{
    QStringList out;
    for (const QString& id : platforms) {
        if (!out.contains(id) && (on || id != networkId))
            out.append(id);
    }
    if (on && !out.contains(networkId))
        out.append(networkId);
    return out;
}

// Only these two networks can get a switch, in this order: the one the sheet was opened for, and
// one that has a selected account. A sheet opened for tiktok with an instagram account selected
// gives instagram, tiktok.
QStringList captionSwitchNetworks(const QString& platformId, const QStringList& selectedNetworks)
{
    QStringList out;
    for (const QString& network : { QStringLiteral("instagram"), QStringLiteral("tiktok") }) {
        if (network == platformId || selectedNetworks.contains(network))
            out.append(network);
    }
    return out;
}

CaptionEditorModel::~CaptionEditorModel() = default;

FontLibrary* CaptionEditorModel::fontLibrary() const
{
    return m_fonts;
}

PostWriting* CaptionEditorModel::writing() const
{
    return m_writing;
}

void CaptionEditorModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    m_composer = composer;
    follow();
    Q_EMIT sourcesChanged();
}

void CaptionEditorModel::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    follow();
    Q_EMIT sourcesChanged();
}

void CaptionEditorModel::setFontLibrary(FontLibrary* fonts)
{
    if (m_fonts == fonts)
        return;
    m_fonts = fonts;
    follow();
    Q_EMIT sourcesChanged();
}

void CaptionEditorModel::setWriting(PostWriting* writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    follow();
    Q_EMIT sourcesChanged();
}

// Rebuilds all connections from the present sources and is called by each source setter. Dropping
// the old connections first keeps a source from being followed twice and a replaced one from being
// followed at all.
void CaptionEditorModel::follow()
{
    for (const auto& watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    // The switches and the preview follow the post and the settings while the sheet is open.
    if (m_composer)
        m_watches.append(connect(m_composer, &ComposerNotifier::stateChanged, this, &CaptionEditorModel::changed));
    if (m_settings)
        m_watches.append(connect(m_settings, &SettingsNotifier::settingsChanged, this, &CaptionEditorModel::changed));
    // A font downloaded, imported or removed meanwhile may be the one the caption wants.
    if (FontDownloadsNotifier* downloads = m_fonts ? m_fonts->downloads() : nullptr)
        m_watches.append(connect(downloads, &FontDownloadsNotifier::fontsChanged, this, [this] {
            // Forgetting the checked font makes the check run again for an unchanged style.
            // Otherwise checkCustomFont would return at its first comparison.
            m_checkedFont.reset();
            checkCustomFont();
        }));
}

// Finds out whether the style's custom font can be used here. It runs on every style change, so it
// returns at once while the font is the same as last time.
void CaptionEditorModel::checkCustomFont()
{
    if (m_style.customFont == m_checkedFont)
        return;
    m_checkedFont = m_style.customFont;
    m_customReady.reset();
    // Raised even when no new check follows, so an answer still under way for the previous font no
    // longer matches and is dropped.
    const int check = ++m_readyCheck;
    const QString folder = m_fonts ? m_fonts->folder() : QString();
    if (!m_style.customFont || folder.isEmpty())
        return;
    // What the coroutine needs is passed as parameters, which its frame keeps. Captures would be
    // lost, because the lambda object ends with this statement while the check may still be
    // waiting. The QPointer tells whether the model outlived the wait.
    auto checking
        = [](QPointer<CaptionEditorModel> self, int asked, QString dataDir, CaptionFont font) -> QCoro::Task<void> {
        auto preparing = prepareCaptionFont(dataDir, font);
        const bool ready = co_await std::move(preparing);
        // Only the newest check answers: the font may have changed meanwhile.
        if (!self || self->m_readyCheck != asked)
            co_return;
        self->m_customReady = ready;
        Q_EMIT self->changed();
    }(QPointer<CaptionEditorModel>(this), check, folder, *m_style.customFont);
    Q_UNUSED(checking);
}

AppSettings CaptionEditorModel::currentSettings() const
{
    return m_settings ? m_settings->settings() : AppSettings {};
}

// The change is given the current settings and returns the new ones, so callers alter only their
// own fields and leave the rest as found. Without settings nothing happens.
void CaptionEditorModel::updateSettings(std::function<AppSettings(AppSettings)> change)
{
    if (!m_settings)
        return;
    // The record changes at once; a failed save is reported by the notifier itself.
    auto saving
        = m_settings->update([change = std::move(change)](const AppSettings& current) { return change(current); });
    Q_UNUSED(saving);
}

QString CaptionEditorModel::heading() const
{
    return m_defaults ? QStringLiteral("Default caption style") : QStringLiteral("Caption on photo");
}

QString CaptionEditorModel::intro() const
{
    // Only the networks this build reaches are named.
    QStringList names;
    const auto registry = m_writing ? m_writing->registry() : nullptr;
    for (const QString& id : { QStringLiteral("tiktok"), QStringLiteral("instagram") }) {
        // Without a registry both networks are named; with one, only those it has an adapter for.
        if (!registry || registry->byId(id))
            names << networkName(id);
    }
    // The sentence needs at least one name to read properly.
    if (names.isEmpty())
        names << QStringLiteral("Instagram");
    // networkName returns the bare id when it finds no adapter, so a bare id is turned into a
    // display name here.
    for (QString& name : names) {
        if (name == QLatin1String("tiktok"))
            name = QStringLiteral("TikTok");
        else if (name == QLatin1String("instagram"))
            name = QStringLiteral("Instagram");
    }
    const QString networks = names.join(QStringLiteral(" and "));
    return m_defaults
        ? QStringLiteral("How new posts write the caption on %1 photos. Each post can change it.").arg(networks)
        : QStringLiteral("Your caption, written on the first photo for %1. It is still posted as text "
                         "too.")
              .arg(networks);
}

QString CaptionEditorModel::resetLabel() const
{
    return m_defaults ? QStringLiteral("Reset") : QStringLiteral("Use the default");
}

QVariantMap CaptionEditorModel::styleMap() const
{
    return variantFromJson(m_style.toJson()).toMap();
}

void CaptionEditorModel::open(const QString& platformId, bool defaults)
{
    // Without a composer there is no post to edit, so the sheet edits the default style instead.
    // apply reads this flag to choose where it stores.
    m_defaults = defaults || !m_composer;
    m_platformId = platformId.isEmpty() ? QStringLiteral("tiktok") : platformId;
    const AppSettings settings = currentSettings();
    m_style = m_defaults ? CaptionStyle::fromJson(settings.captionStyle)
                         : captionStyleFor(m_composer->state().captionStyle, settings);
    m_words = m_style.text.value_or(QString());
    // Fonts may have come or gone since the sheet was last open, so the remembered font is dropped
    // to force a new check.
    m_checkedFont.reset();
    checkCustomFont();
    Q_EMIT opened();
    Q_EMIT wordsReset();
    Q_EMIT changed();
}

// The style is set and announced before it is stored, so the getters already give the new values
// when the save starts. In default mode the stored copy has no words, though m_style keeps them
// for the preview. For a post the words are stored along with the style.
void CaptionEditorModel::apply(const CaptionStyle& style)
{
    m_style = style;
    checkCustomFont();
    Q_EMIT changed();
    if (m_defaults) {
        const Json json = style.copyWith({ .clearText = true }).toJson();
        updateSettings([json](AppSettings current) {
            current.captionStyle = json;
            return current;
        });
    } else if (m_composer) {
        m_composer->setCaptionStyle(style.toJson());
    }
}

// m_words keeps exactly what was typed, even when it is blank and the style drops it. wordsReset
// is not emitted, unlike in clearWords, where the words change without being typed.
void CaptionEditorModel::setWords(const QString& text)
{
    m_words = text;
    apply(captionStyleWithWords(m_style, text));
}

void CaptionEditorModel::clearWords()
{
    m_words.clear();
    Q_EMIT wordsReset();
    apply(m_style.copyWith({ .clearText = true }));
}

// A name the enum does not have is ignored, as in the other setters that take a name.
void CaptionEditorModel::setPlacement(const QString& name)
{
    if (const auto placement = enumFromName<CaptionPlacement>(name))
        apply(m_style.copyWith({ .placement = *placement }));
}

// Turning automatic size off stores a scale of 1.0, so manual sizing starts from there and not
// from an earlier scale.
void CaptionEditorModel::setAutomaticSize(bool automatic)
{
    apply(automatic ? m_style.copyWith({ .automaticSize = true }) : m_style.copyWith({ .textScale = 1.0 }));
}

// Rounded to one decimal, so 1.26 is stored as 1.3.
void CaptionEditorModel::setTextScale(double scale)
{
    apply(m_style.copyWith({ .textScale = std::round(scale * 10) / 10 }));
}

// Text that QColor cannot read leaves the style as it is.
void CaptionEditorModel::setTextColor(const QString& colour)
{
    if (const auto argb = colourOfText(colour))
        apply(m_style.copyWith({ .textColor = *argb }));
}

void CaptionEditorModel::setBackground(const QString& name)
{
    if (const auto background = enumFromName<CaptionBackground>(name))
        apply(m_style.copyWith({ .background = *background }));
}

void CaptionEditorModel::setBackgroundColor(const QString& colour)
{
    if (const auto argb = colourOfText(colour))
        apply(m_style.copyWith({ .backgroundColor = *argb }));
}

void CaptionEditorModel::setOpacity(double opacity)
{
    apply(m_style.copyWith({ .opacity = opacity }));
}

void CaptionEditorModel::setAlignment(const QString& name)
{
    if (const auto alignment = enumFromName<TextCardAlignment>(name))
        apply(m_style.copyWith({ .alignment = *alignment }));
}

// The custom font has to be cleared in the same step, or fonts() would go on showing it as the
// selected one.
void CaptionEditorModel::setFont(const QString& name)
{
    if (const auto font = enumFromName<TextCardFont>(name))
        apply(m_style.copyWith({ .font = *font, .clearCustomFont = true }));
}

// Takes two shapes: a string is the name of a built-in font, anything else is read as the fields
// of a custom font. A custom font leaves style.font alone, so that one remains the fallback on a
// device without the custom font. A value that does not parse changes nothing.
void CaptionEditorModel::setPickedFont(const QVariant& font)
{
    if (font.typeId() == QMetaType::QString) {
        setFont(font.toString());
        return;
    }
    if (const auto custom = CaptionFont::tryParse(jsonFromVariant(font)))
        apply(m_style.copyWith({ .customFont = *custom }));
}

void CaptionEditorModel::applyFontChoice(const QVariantMap& choice)
{
    if (const auto chosen = fontChoiceFromMap(choice))
        apply(styleAfterFontChoice(m_style, *chosen));
}

QVariantMap CaptionEditorModel::fontChoice() const
{
    return fontChoiceMap(fontChoiceOfStyle(m_style));
}

QVariantMap CaptionEditorModel::missingFont() const
{
    // The custom font is read below without a test, so a note may exist only for a style that has
    // one. captionMissingFontNote keeps to that.
    if (missingFontNote().isEmpty())
        return {};
    return variantFromJson(m_style.customFont->toJson()).toMap();
}

void CaptionEditorModel::setBold(bool bold)
{
    apply(m_style.copyWith({ .bold = bold }));
}

void CaptionEditorModel::setShadow(bool shadow)
{
    apply(m_style.copyWith({ .shadow = shadow }));
}

void CaptionEditorModel::setLineSpacing(double spacing)
{
    apply(m_style.copyWith({ .lineSpacing = spacing }));
}

// Stored as a whole number, so 12.4 becomes 12.
void CaptionEditorModel::setPadding(double padding)
{
    apply(m_style.copyWith({ .padding = std::round(padding) }));
}

// Writes the choice twice: to the post, where switches() looks first, and to the settings, which
// decide for a post without a choice of its own. The second write happens even without a composer.
void CaptionEditorModel::setCaptionOn(const QString& networkId, bool on)
{
    if (m_composer)
        m_composer->setCaptionOnPhoto(networkId, on);
    updateSettings([networkId, on](AppSettings current) {
        current.captionPhotoPlatforms = captionPlatformsAfter(current.captionPhotoPlatforms, networkId, on);
        return current;
    });
    Q_EMIT changed();
}

// The story choice is kept in the settings alone, so it is not tied to the open post.
void CaptionEditorModel::setCaptionOnStory(bool on)
{
    updateSettings([on](AppSettings current) {
        current.captionOnStory = on;
        return current;
    });
    Q_EMIT changed();
}

// The default goes back to the style that an empty object gives, and a post goes back to the saved
// default. The post receives a copy of that default, stored like any other edit, so its own style
// is overwritten and not removed.
void CaptionEditorModel::reset()
{
    m_words.clear();
    Q_EMIT wordsReset();
    apply(m_defaults ? CaptionStyle::fromJson(Json::object()) : CaptionStyle::fromJson(currentSettings().captionStyle));
}

void CaptionEditorModel::saveAsDefault()
{
    // The words belong to this post and must not end up in the default.
    const Json json = m_style.copyWith({ .clearText = true }).toJson();
    updateSettings([json](AppSettings current) {
        current.captionStyle = json;
        return current;
    });
    Q_EMIT toastRequested(QStringLiteral("Saved as the default caption style"), QStringLiteral("check"));
}

// Several selected accounts on one network give that network once. The order is that of the
// account list, not of the selection.
QStringList CaptionEditorModel::selectedNetworks() const
{
    QStringList out;
    if (!m_composer)
        return out;
    const QStringList selected = m_composer->state().selected;
    for (const ConnectedAccount& account : m_composer->accountList()) {
        if (selected.contains(account.id) && !out.contains(account.platformId))
            out.append(account.platformId);
    }
    return out;
}

// One selected account of the network with this placement is enough. An account without overrides
// is judged by an empty object, so it counts under whatever placement placementOfExtra gives when
// nothing is set.
bool CaptionEditorModel::selectedWithPlacement(const QString& networkId, int placement) const
{
    if (!m_composer)
        return false;
    const ComposerState& state = m_composer->state();
    for (const ConnectedAccount& account : m_composer->accountList()) {
        if (account.platformId != networkId || !state.selected.contains(account.id))
            continue;
        const PostOverrides* own = state.overrideOf(account.id);
        if (placementOfExtra(own ? own->extra : Json::object()) == static_cast<PostPlacement>(placement))
            return true;
    }
    return false;
}

QString CaptionEditorModel::networkName(const QString& networkId) const
{
    const auto registry = m_writing ? m_writing->registry() : nullptr;
    const auto adapter = registry ? registry->byId(networkId) : nullptr;
    return adapter ? adapter->descriptor().name : networkId;
}

QVariantList CaptionEditorModel::switches() const
{
    QVariantList out;
    if (m_defaults || !m_composer)
        return out;
    const AppSettings settings = currentSettings();
    for (const QString& network : captionSwitchNetworks(m_platformId, selectedNetworks())) {
        // A choice made for this post wins even when it is false, which is why the pointer is
        // tested before the value. With no choice the setting decides.
        const bool* own = m_composer->state().captionOnPhoto.find(network);
        out.append(QVariantMap { { QStringLiteral("network"), network },
            { QStringLiteral("label"), QStringLiteral("Write the caption on the %1 photo").arg(networkName(network)) },
            { QStringLiteral("on"), own ? *own : settings.captionOnPhoto(network) } });
    }
    return out;
}

bool CaptionEditorModel::storyShown() const
{
    if (m_defaults || !m_composer)
        return false;
    // Both conditions are needed: an Instagram switch in the sheet, and a selected Instagram
    // account that posts to feed and story together.
    return captionSwitchNetworks(m_platformId, selectedNetworks()).contains(QStringLiteral("instagram"))
        && selectedWithPlacement(QStringLiteral("instagram"), static_cast<int>(PostPlacement::feedAndStory));
}

bool CaptionEditorModel::storyEnabled() const
{
    if (!m_composer)
        return false;
    // captionOnPhotoFor takes the post's choices as JSON, so they are copied into an object first.
    // A network without a choice gets no key.
    CaptionChoices choices = Json::object();
    for (const auto& [network, on] : m_composer->state().captionOnPhoto)
        choices[toStd(network)] = on;
    return captionOnPhotoFor(QStringLiteral("instagram"), currentSettings(), choices);
}

bool CaptionEditorModel::storyOn() const
{
    return currentSettings().captionOnStory;
}

// The chips come from the enum's name table, so a new placement appears here by itself. It still
// needs its case in the label and description functions, or its chip has empty texts.
QVariantList CaptionEditorModel::placements() const
{
    QVariantList out;
    for (const auto& entry : enumNames<CaptionPlacement>) {
        out.append(chip(enumName(entry.value), captionPlacementLabel(entry.value),
            captionPlacementDescription(entry.value), m_style.placement == entry.value));
    }
    return out;
}

QVariantList CaptionEditorModel::backgrounds() const
{
    QVariantList out;
    for (const auto& entry : enumNames<CaptionBackground>) {
        out.append(chip(enumName(entry.value), captionBackgroundLabel(entry.value), captionBackgroundLabel(entry.value),
            m_style.background == entry.value));
    }
    return out;
}

QVariantList CaptionEditorModel::alignments() const
{
    QVariantList out;
    for (const auto& entry : enumNames<TextCardAlignment>) {
        out.append(chip(enumName(entry.value), alignmentLabel(entry.value),
            alignmentLabel(entry.value) + QStringLiteral(": ") + alignmentDescription(entry.value),
            m_style.alignment == entry.value));
    }
    return out;
}

// A custom font takes the selection away from the built-in chips and gets a chip of its own, which
// exists only while that font is in the style. The "more" chip is never selected.
QVariantList CaptionEditorModel::fonts() const
{
    QVariantList out;
    for (const TextCardFont font : { TextCardFont::original, TextCardFont::platform, TextCardFont::tiktokSans,
             TextCardFont::instagramSans, TextCardFont::timesNewRoman, TextCardFont::arial }) {
        out.append(chip(enumName(font), captionFontLabel(font), captionFontLabel(font),
            !m_style.customFont && m_style.font == font));
    }
    if (m_style.customFont) {
        out.append(chip(QStringLiteral("custom"), m_style.customFont->family, m_style.customFont->family, true));
    }
    out.append(chip(QStringLiteral("more"), QStringLiteral("More fonts…"),
        QStringLiteral("A font installed on this device, a font file you import, or a free font to download"), false));
    return out;
}

QVariantList CaptionEditorModel::swatches() const
{
    QVariantList out;
    for (const CaptionSwatch& swatch : captionSwatches()) {
        // The alpha is set to FF before comparing, since the swatches are opaque. A text colour of
        // 0x80FFFFFF therefore still marks white as selected.
        out.append(QVariantMap { { QStringLiteral("colour"), colourText(swatch.argb) },
            { QStringLiteral("name"), swatch.name },
            { QStringLiteral("textSelected"), (m_style.textColor | 0xFF000000u) == swatch.argb },
            { QStringLiteral("backgroundSelected"), (m_style.backgroundColor | 0xFF000000u) == swatch.argb } });
    }
    return out;
}

// Judges the words the preview shows, so text that comes from the post and not from the style is
// checked too.
QString CaptionEditorModel::lengthProblem() const
{
    return captionLengthProblem(preview().value(QStringLiteral("words")).toString()).value_or(QString());
}

QString CaptionEditorModel::previewPhotoPath() const
{
    if (m_defaults || !m_composer)
        return {};
    // The first image in the post's order is used; other kinds of media before it are passed over.
    for (const auto& m : m_composer->state().media) {
        if (m.kind() == MediaKind::image)
            return m.path;
    }
    return {};
}

// Gives the shape of the preview as width divided by height. A caption on a post's photo takes the
// photo's own shape. A block above the photo, a default style or a photo of unknown size uses the
// fixed frame for the network instead.
double CaptionEditorModel::previewAspect() const
{
    const bool story = m_platformId == QLatin1String("instagram") && !m_defaults
        && selectedWithPlacement(QStringLiteral("instagram"), static_cast<int>(PostPlacement::story));
    const double frame = m_platformId == QLatin1String("instagram") && !story ? 0.8 : 0.5625;
    if (m_style.placement == CaptionPlacement::blockAbove || !m_composer || m_defaults)
        return frame;
    for (const auto& m : m_composer->state().media) {
        if (m.kind() != MediaKind::image)
            continue;
        // Kept between 0.5 and 1.91: 4000 by 3000 gives 1.33, while 4000 by 1000 would be 4.0 and
        // is cut to 1.91. Only the first image counts, so one without a size ends the search.
        if (m.width && m.height && *m.height >= 1)
            return std::clamp(double(*m.width) / *m.height, 0.5, 1.91);
        break;
    }
    return frame;
}

QVariantMap CaptionEditorModel::preview() const
{
    QString words;
    if (!m_defaults && m_composer) {
        // captionWordsFor needs a whole post and a target, so a draft is built from the composer's
        // state for this call. It is not stored, which is why a fixed id, an empty date and an
        // empty account id will do.
        const Post post = m_composer->state().toPost(QStringLiteral("preview"), DateTime(), PostStatus::draft);
        PostTarget target;
        target.accountId = QString();
        words = captionWordsFor(post, target, m_style);
    } else if (m_style.text) {
        words = m_style.wordsFor(QString());
    }
    // The sample keeps the preview from being blank while there are no words.
    if (words.isEmpty())
        words = sampleCaption;
    QVariantMap entry { { QStringLiteral("words"), words },
        { QStringLiteral("style"), variantFromJson(m_style.toJson()) }, { QStringLiteral("network"), m_platformId },
        { QStringLiteral("fit"), enumName(currentSettings().photoFit) }, { QStringLiteral("videoAspect"), 0.0 },
        { QStringLiteral("photoPath"), previewPhotoPath() } };
    const bool block = m_style.placement == CaptionPlacement::blockAbove;
    entry[QStringLiteral("mode")] = block ? QStringLiteral("block") : QStringLiteral("overlay");
    entry[QStringLiteral("frameAspect")] = previewAspect();
    // Stays 0 when there is no image or its size is unknown. Unlike the result of previewAspect,
    // this is the photo's real ratio without limits: 4000 by 1000 stays 4.0.
    double photoAspect = 0;
    if (!m_defaults && m_composer) {
        for (const auto& m : m_composer->state().media) {
            if (m.kind() == MediaKind::image) {
                if (m.width && m.height && *m.height >= 1)
                    photoAspect = double(*m.width) / *m.height;
                break;
            }
        }
    }
    entry[QStringLiteral("photoAspect")] = photoAspect;
    return entry;
}

} // namespace pelmora

#include "moc_caption_editor_sheet.cpp"
