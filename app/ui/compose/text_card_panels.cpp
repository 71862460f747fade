/*
 * Works out how text cards are drawn, compared and edited beside the composer's previews. Free
 * functions turn a card, its post and the composer state into drawing requests, picker pills, the
 * master panel's differences and a measure of how well the words fit; that measure can run on a
 * worker and is kept in a cache. The QObject at the end stands for one place, the master panel
 * when its account id is empty or else one account's card, and rebuilds what it shows in update().
 * Choices go to the composer, whose change signal brings update() round again.
 */
#include "text_card_panels.h"

#include "media/aligned_text.h"
#include "media/card_templates.h"
#include "media/custom_fonts.h"
#include "media/text_card_painter.h"
#include "media/text_card_selection.h"
#include "media/text_card_sizes.h"
#include "model/photo_fit.h"
#include "platform/file_export.h"
#include "settings/caption_font.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "ui/compose/font_picker_sheet.h"
#include "util/clock.h"
#include "util/enum_names.h"
#include "widgets/text_card_images.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <functional>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace pelmora {

// Looks at the first medium alone: a card placeholder further down the list does not count.
std::optional<MediaAttachment> textCardOf(const MediaList& media)
{
    if (media.isEmpty() || !isTextCardPlaceholder(media.first()))
        return std::nullopt;
    return media.first();
}

QList<TargetPreview> previewsWithCards(const QList<TargetPreview>& previews)
{
    QList<TargetPreview> out;
    for (const auto& p : previews) {
        if (textCardOf(p.variant.mediaOfPart(0)))
            out.append(p);
    }
    return out;
}

// The first preview with a card stands for its network, and later accounts on that network are
// skipped. A preview without a card is passed over before its network is noted, so it does not
// block a later one. Previews A1 without a card, A2 and A3 with cards, and B1 with a card give A2
// and B1.
QList<CardPair> cardsByNetwork(const QList<TargetPreview>& previews)
{
    QList<CardPair> out;
    QSet<QString> seen;
    for (const auto& p : previews) {
        const auto card = textCardOf(p.variant.mediaOfPart(0));
        if (!card || seen.contains(p.descriptor.id))
            continue;
        seen.insert(p.descriptor.id);
        out.append({ p, *card });
    }
    return out;
}

Post previewPostOf(const ComposerState& state, const DateTime& now)
{
    return state.toPost(QStringLiteral("preview"), now, PostStatus::draft);
}

// A tie counts as true, and so does an empty list. Two of four gives 4 >= 4, none of zero gives 0
// >= 0, while one of three gives 2 >= 3 and is false.
bool mostOf(const QList<bool>& values)
{
    const auto trues = std::count(values.begin(), values.end(), true);
    return 2 * trues >= values.size();
}

// Gives the shared value if the values agree, and nullopt if they differ or there are none.
// Callers read nullopt as mixed: [true, true] gives true, [true, false] gives nullopt.
std::optional<bool> together(const QList<bool>& values)
{
    if (values.isEmpty())
        return std::nullopt;
    for (const bool v : values) {
        if (v != values.first())
            return std::nullopt;
    }
    return values.first();
}

CardInsets cardInsetsOf(const MediaAttachment& card, const QString& networkId)
{
    if (!textCardSafeOf(card))
        return {};
    // The network's insets as a tall card has them.
    return textCardSafeArea(networkId, QSize(1080, 1920));
}

QString cardHandleOf(const TextCardStyle& style, const ConnectedAccount& account)
{
    if (style.handle && !style.handle->isEmpty())
        return *style.handle;
    if (account.handle && !account.handle->isEmpty())
        return *account.handle;
    return account.displayName;
}

// The background is stored once in the composer state, while the card's own "background" parameter
// says whether this card uses it. Both must be present, and the stored value must parse.
std::optional<TextCardBackground> cardBackgroundOf(const MediaAttachment& card, const ComposerState& state)
{
    const auto params = textCardParametersOf(card);
    if (!params || !state.textCardBackground)
        return std::nullopt;
    const auto it = params->find("background");
    if (it == params->end() || it->is_null())
        return std::nullopt;
    auto background = TextCardBackground::tryParse(*state.textCardBackground);
    if (!background)
        return std::nullopt;
    // Looks the photo up by id in the post's media, so that the path in use is the one the post
    // holds now and not the one saved with the background.
    const QString id = background->photo ? background->photo->id : background->photoId;
    for (const auto& m : state.media) {
        if (m.id == id) {
            background->photo = m;
            break;
        }
    }
    // A photo that is no longer in the post draws no backdrop.
    if (!background->photo || background->photo->path.isEmpty())
        return std::nullopt;
    return background;
}

// A network without an entry counts as yes: the post's text goes out with the card unless it was
// switched off there.
bool withTextOf(const ComposerState& state, const QString& networkId)
{
    const bool* own = state.textCardWithText.find(networkId);
    return own ? *own : true;
}

namespace {

// The post's own target for the account comes first; the copy held by the preview stands in if the
// post has none.
QString cardWordsOf(const Post& post, const TargetPreview& preview)
{
    const auto target = post.targetFor(preview.account.id);
    return textCardText(post, target.value_or(preview.target));
}

} // namespace

// Turns the card's stored choices into concrete drawing inputs. The platform font becomes the face
// resolved for this network, a card without a theme is drawn dark, and the handle stays unset if
// the card does not show it.
CardPreviewRequest cardPreviewRequestOf(const CardPair& pair, const Post& post, const ComposerState& state)
{
    const QString network = pair.preview.descriptor.id;
    const TextCardStyle style = textCardStyleOf(pair.card);
    CardPreviewRequest r;
    r.text = cardWordsOf(post, pair.preview);
    r.platformId = network;
    r.size = QSizeF(textCardSizeOf(pair.card, network));
    r.insets = cardInsetsOf(pair.card, network);
    if (textCardShowsHandleOf(pair.card))
        r.handle = cardHandleOf(style, pair.preview.account);
    r.branded = textCardBrandedOf(pair.card);
    r.background = cardBackgroundOf(pair.card, state);
    r.theme = textCardThemeOf(pair.card).value_or(TextCardTheme::dark);
    r.font = resolvedTextCardFont(textCardFontOf(pair.card), network);
    r.customFont = textCardCustomFontOf(pair.card);
    r.alignment = textCardAlignmentOf(pair.card);
    r.style = style;
    if (const auto params = textCardParametersOf(pair.card)) {
        // A design that does not parse leaves r.design unset, and the card is then handled as a
        // classic one with theme, font and alignment.
        if (const auto it = params->find("design"); it != params->end())
            r.design = CardDesign::tryParse(*it);
    }
    return r;
}

// Starts from the preview's request and replaces just the size and the insets. A shape with a size
// of its own is saved at that size with no insets. Otherwise the network's card size and safe area
// apply, and a designed card goes this way whatever shape its style names.
CardPreviewRequest savedCardRequestOf(const CardPair& pair, const Post& post, const ComposerState& state)
{
    CardPreviewRequest r = cardPreviewRequestOf(pair, post, state);
    const QString network = pair.preview.descriptor.id;
    // A designed card has no shape of its own.
    if (const auto shape = r.design ? std::nullopt : textCardShapeSize(r.style.shape)) {
        r.size = QSizeF(*shape);
        r.insets = {};
    } else {
        r.size = QSizeF(textCardSize(network));
        r.insets = textCardSafeArea(network);
    }
    return r;
}

// The time is written without a colon, which Windows does not allow in file names. It stops at the
// minute, so two saves of one network's card within a minute ask for the same name. Both values go
// into one arg() call, so a "%2" inside a network name is not replaced.
QString cardImageFileName(const QString& networkName, const QDateTime& localTime)
{
    return QStringLiteral("PELMORA card - %1 - %2.jpg")
        .arg(networkName, localTime.toString(QStringLiteral("yyyy-MM-dd HHmm")));
}

// Explains the bars around a card whose shape is not the picture's. A shape aspect of 0.8 in a
// 1080 by 1080 picture differs by 0.2, which is over 0.02, and gives a note; in a 1080 by 1350
// picture the difference is 0 and there is none. The tolerance absorbs sizes rounded to whole
// pixels. The height is checked first because it is the divisor.
std::optional<QString> textCardFrameNote(const QString& networkName, TextCardShape shape, QSizeF size)
{
    const auto shapeAspect = textCardShapeAspect(shape);
    if (!shapeAspect || size.height() <= 0)
        return std::nullopt;
    const double picture = size.width() / size.height();
    if (std::abs(picture - *shapeAspect) <= 0.02)
        return std::nullopt;
    return QStringLiteral("%1 gets a %2 picture with your %3 card whole inside it")
        .arg(networkName, PhotoFit::ratioLabel(picture), PhotoFit::ratioLabel(*shapeAspect));
}

namespace {

// `networks` is set for the master panel, and the key prefix follows it: the suffix "-design"
// becomes "text-card-master-design" there and "text-card-design" on one account's card. This keeps
// the keys apart while both panels are on screen. A nullopt `selected` marks a pill that is a
// plain button and has no on or off state.
CardPill pillOf(const CardPickerFacts& f, const QString& id, const QString& suffix, QString label, QString icon,
    std::optional<bool> selected, QString tooltip)
{
    CardPill p;
    p.id = id;
    p.key = (f.networks ? QStringLiteral("text-card-master") : QStringLiteral("text-card")) + suffix;
    p.label = std::move(label);
    p.icon = std::move(icon);
    p.selected = selected;
    p.tooltip = std::move(tooltip);
    return p;
}

QString fontLabel(TextCardFont font, const CardPickerFacts& f)
{
    if (font == TextCardFont::original)
        return QStringLiteral("Inter");
    if (font == TextCardFont::platform)
        return f.networks ? QStringLiteral("Each network's own") : f.descriptor.name + QStringLiteral("'s own");
    return textCardLabel(font);
}

// Theme pills are left out while a photo lies behind the words. On the master panel `network` is
// empty, so the platform font is resolved there for no network in particular.
void addThemesAndFonts(QList<CardPill>& out, const CardPickerFacts& f)
{
    const QString network = f.networks ? QString() : f.descriptor.id;
    if (!f.background) {
        for (const TextCardTheme theme : { TextCardTheme::dark, TextCardTheme::light }) {
            // With a text or background colour of its own the card matches neither theme, so both
            // pills show as off.
            const bool on = f.theme == theme && !f.style.textColor && !f.style.backgroundColor;
            out.append(pillOf(f, QStringLiteral("theme-") + enumName(theme),
                QStringLiteral("-theme-") + enumName(theme), textCardLabel(theme), QStringLiteral("palette"), on,
                QStringLiteral("%1 card").arg(textCardLabel(theme))));
        }
    }
    // The card's own font shows even when it is not offered, named after the face it is set in.
    const QList<OfferedCardFont> offered = offeredCardFonts(f.faces, f.networks.value_or(QStringList { network }));
    for (const TextCardFont font : { TextCardFont::original, TextCardFont::platform, TextCardFont::tiktokSans,
             TextCardFont::instagramSans, TextCardFont::timesNewRoman, TextCardFont::arial }) {
        // A custom font takes the place of the built-in ones: while it is set, none of these pills
        // is selected, and the last pill carries its family name instead.
        const bool selected = !f.customFontFamily && f.font == font;
        const TextCardFontInfo info = textCardFontInfo(resolvedTextCardFont(font, network));
        const auto found = std::find_if(
            offered.cbegin(), offered.cend(), [font](const OfferedCardFont& o) { return o.font == font; });
        if (found == offered.cend() && !selected)
            continue;
        const bool own = font == TextCardFont::original || font == TextCardFont::platform;
        // A selected font that is not offered has no face in `offered`. The face this device draws
        // in its place is then looked up in f.faces, so that the tooltip can say what the words
        // are really set in.
        QString face = found != offered.cend() ? found->face : QString();
        if (face.isEmpty() && !own) {
            const auto drawn = f.faces.find(font);
            face = drawn == f.faces.end() ? QString() : drawn->second;
        }
        QString label = own || face.isEmpty() ? fontLabel(font, f) : face;
        QString tooltip = font == TextCardFont::original ? QStringLiteral("PELMORA's original font (Inter)")
                                                         : QStringLiteral("Set the words in ") + label;
        if (found == offered.cend()) {
            tooltip = font == TextCardFont::platform
                ? QStringLiteral("A network's own font is not on this device; its card is set in another")
                : face.isEmpty()
                ? textCardLabel(font) + QStringLiteral(" is not on this device")
                : QStringLiteral("%1 is not on this device: the words are set in %2").arg(textCardLabel(font), face);
        }
        CardPill p = pillOf(f, QStringLiteral("font-") + enumName(font), QStringLiteral("-font-") + enumName(font),
            label, {}, selected, tooltip);
        p.fontFamily = own || face.isEmpty() ? info.family : face;
        p.fontWeight = info.weight;
        out.append(p);
    }
    out.append(pillOf(f, QStringLiteral("more-fonts"), QStringLiteral("-font-more"),
        f.customFontFamily.value_or(QStringLiteral("More fonts…")), QStringLiteral("download"),
        f.customFontFamily.has_value(),
        QStringLiteral("Set the words in a font installed on this device, or in a font file you import")));
}

// Both switches have three states, with nullopt standing for on at some networks and off at
// others. Such a pill is marked mixed and carries selected = false. tapPill() also reads nullopt
// as off, so the first tap turns the switch on everywhere, as the tooltips promise.
void addSignatureAndHandle(QList<CardPill>& out, const CardPickerFacts& f)
{
    const QString audience = f.networks ? QStringLiteral("every network") : f.descriptor.name;
    QString tip;
    if (!f.branded)
        tip = QStringLiteral("On some networks only: click to put the PELMORA signature on every network");
    else if (*f.branded)
        tip = QStringLiteral("Signature on: click for a plain card on ") + audience;
    else
        tip = f.networks ? QStringLiteral("Plain cards: click to add the PELMORA signature on every network")
                         : QStringLiteral("Plain card: click to add the PELMORA signature");
    CardPill signature
        = pillOf(f, QStringLiteral("signature"), QStringLiteral("-signature"), QStringLiteral("PELMORA signature"),
            f.branded ? QStringLiteral("verified_user") : QStringLiteral("remove"), f.branded.value_or(false), tip);
    signature.mixed = !f.branded;
    out.append(signature);

    if (!f.showsHandle)
        tip = QStringLiteral("On some networks only: click to put your handle on every card");
    else if (*f.showsHandle)
        tip = f.networks ? QStringLiteral("Your handle is on every card: click to leave it off everywhere")
                         : QStringLiteral("Your handle (%1) is on the card: click to leave it off on %2")
                               .arg(f.handle, f.descriptor.name);
    else
        tip = f.networks ? QStringLiteral("Click to put your handle on every card")
                         : QStringLiteral("Click to put your handle (%1) on the card").arg(f.handle);
    CardPill handle = pillOf(f, QStringLiteral("handle"), QStringLiteral("-handle"), QStringLiteral("Show @handle"),
        f.showsHandle ? QStringLiteral("person") : QStringLiteral("remove"), f.showsHandle.value_or(false), tip);
    handle.mixed = !f.showsHandle;
    out.append(handle);
}

} // namespace

// The list is built once and its order is the one alignments() passes to QML. cardPills() finds
// the current alignment in it, so an alignment without an entry here would have no pill.
const QList<AlignmentChoice>& cardAlignmentChoices()
{
    static const QList<AlignmentChoice> choices = {
        { TextCardAlignment::left, QStringLiteral("Left"), QStringLiteral("Lines start at the left edge"),
            QStringLiteral("file_lines") },
        { TextCardAlignment::center, QStringLiteral("Centre"), QStringLiteral("Lines are centred"),
            QStringLiteral("file_lines") },
        { TextCardAlignment::right, QStringLiteral("Right"), QStringLiteral("Lines end at the right edge"),
            QStringLiteral("file_lines") },
        { TextCardAlignment::justify, QStringLiteral("Justify"),
            QStringLiteral("Lines fill the width, except the last one"), QStringLiteral("file_lines") },
        { TextCardAlignment::distributed, QStringLiteral("Distributed"),
            QStringLiteral("Every line fills the width, the last one too"), QStringLiteral("file_lines") },
    };
    return choices;
}

// A design replaces the theme, font and alignment pills, while signature, handle and accompanying
// text remain, since they apply to both kinds of card. Text style and saving belong to a single
// account's card and are missing on the master panel. Some of these ids are matched as strings in
// tapPill(), so an id changed here has to be changed there too.
QList<CardPill> cardPills(const CardPickerFacts& f)
{
    QList<CardPill> out;
    out.append(pillOf(f, QStringLiteral("design"), QStringLiteral("-design"),
        f.design ? QStringLiteral("Design: ") + cardTemplateLabel(*f.design) : QStringLiteral("Design card\u2026"),
        QStringLiteral("palette"), f.design.has_value(),
        QStringLiteral("Templates with backgrounds, gradients, patterns, a framed photo and their own text blocks")));
    if (!f.design) {
        addThemesAndFonts(out, f);
        for (const auto& a : cardAlignmentChoices()) {
            if (a.value == f.alignment) {
                CardPill p = pillOf(f, QStringLiteral("alignment"), QStringLiteral("-alignment"), a.label, a.icon,
                    std::nullopt, QStringLiteral("Alignment: ") + a.label);
                out.append(p);
            }
        }
    }
    addSignatureAndHandle(out, f);
    {
        const QString audience = f.networks ? QStringLiteral("every network") : f.descriptor.name;
        QString tip;
        if (!f.withText)
            tip = QStringLiteral("Some networks get the card alone: click to post your text with the card everywhere");
        else if (*f.withText)
            tip = QStringLiteral("Your text goes out with the card on %1: click to post the card alone (its "
                                 "description keeps your words)")
                      .arg(audience);
        else
            tip = QStringLiteral("Only the card goes to %1: click to post your text with it").arg(audience);
        CardPill withText
            = pillOf(f, QStringLiteral("with-text"), QStringLiteral("-with-text"), QStringLiteral("Post text too"),
                f.withText ? (*f.withText ? QStringLiteral("file_lines") : QStringLiteral("image"))
                           : QStringLiteral("remove"),
                f.withText.value_or(false), tip);
        withText.mixed = !f.withText;
        out.append(withText);
    }
    // The card background sheet: the plain card or a photo behind the words, and how it sits.
    if (f.background || !f.design) {
        // Under a design this pill is present just while a photo is set.
        out.append(pillOf(f, QStringLiteral("background"), QStringLiteral("-background"),
            f.background ? QStringLiteral("Background: photo") : QStringLiteral("Background: colour"),
            f.background ? QStringLiteral("image") : QStringLiteral("format_color_fill"), f.background,
            QStringLiteral("A plain colour, or your words over a photo")));
    }
    if (!f.networks && f.styleSheetAccountId) {
        out.append(pillOf(f, QStringLiteral("text-style"), QStringLiteral("-text-style"),
            QStringLiteral("Text & @handle\u2026"), QStringLiteral("tune"), f.style != TextCardStyle {},
            QStringLiteral("Your own @handle on the card, its size and corner, and the size, colours, line "
                           "spacing, place and margins of the words")));
    }
    if (!f.networks) {
        CardPill save = pillOf(f, QStringLiteral("save"), QStringLiteral("-save"),
            f.saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save image"), QStringLiteral("download"),
            std::nullopt,
            QStringLiteral("Save this card as a JPEG (Downloads on a computer, the share sheet on a phone)"));
        // Matches the guards in saveImage(), so the pill is not clickable while a save runs or
        // when the card has no words.
        save.enabled = !f.saving && !f.words.isEmpty();
        out.append(save);
    }
    return out;
}

namespace {

// The platform choice resolves to a different face from network to network, so two cards with the
// same stored choice can still differ here.
TextCardFont effectiveFont(const CardPair& pair)
{
    return resolvedTextCardFont(textCardFontOf(pair.card), pair.preview.descriptor.id);
}

QString namesWhere(const QList<CardPair>& cards, const std::function<bool(const CardPair&)>& test)
{
    QStringList names;
    for (const auto& c : cards) {
        if (test(c))
            names.append(c.preview.descriptor.name);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

// With fewer than two networks just the count is filled in and the panel stays hidden. Otherwise
// each switch is compared across the cards, and a disagreement leaves nullopt plus a phrase naming
// the networks where it is off. With signatures on at A and B but not at C, `branded` is nullopt
// and the differences hold "no signature on C". The subtitle is written last because it depends on
// whether any difference was found.
MasterPanelView masterPanelOf(const QList<CardPair>& cards, const ComposerState& state)
{
    MasterPanelView v;
    v.networks = int(cards.size());
    if (cards.size() < 2)
        return v;
    v.shown = true;
    QList<bool> branded;
    QList<bool> handles;
    QList<bool> withText;
    QSet<TextCardFont> fonts;
    for (const auto& c : cards) {
        branded.append(textCardBrandedOf(c.card));
        handles.append(textCardShowsHandleOf(c.card));
        withText.append(withTextOf(state, c.preview.descriptor.id));
        fonts.insert(effectiveFont(c));
    }
    v.branded = together(branded);
    v.showsHandle = together(handles);
    v.withText = together(withText);
    // The first card speaks for the others here. If it has a design or a custom font, differing
    // built-in fonts do not count as a difference.
    const MediaAttachment& ref = cards.first().card;
    v.fontsDiffer = !textCardDesignOf(ref) && !textCardCustomFontOf(ref) && fonts.size() >= 2;
    if (!v.branded)
        v.differences.append(QStringLiteral("no signature on ")
            + namesWhere(cards, [](const CardPair& c) { return !textCardBrandedOf(c.card); }));
    if (!v.showsHandle)
        v.differences.append(QStringLiteral("no @handle on ")
            + namesWhere(cards, [](const CardPair& c) { return !textCardShowsHandleOf(c.card); }));
    if (!v.withText)
        v.differences.append(QStringLiteral("the card goes alone to ")
            + namesWhere(cards, [&state](const CardPair& c) { return !withTextOf(state, c.preview.descriptor.id); }));
    if (v.fontsDiffer)
        v.differences.append(QStringLiteral("each network's own font"));
    v.subtitle = v.differences.isEmpty()
        ? QStringLiteral("The same card on all %1 networks, each at its own shape").arg(v.networks)
        : QStringLiteral("Changes here go to all %1 networks; each network's own are under its preview")
              .arg(v.networks);
    return v;
}

// Takes a vote on the values that match() will write to the networks. Each switch gets the
// majority's value, with a tie going to on. The font gets a vote only when `fontsDiffer` is set;
// otherwise m.font stays empty and match() leaves the font alone. Cards in fonts F, G, G give
// counts of 1 and 2, so G wins.
CardMatch cardMatchOf(const QList<CardPair>& cards, const ComposerState& state, bool fontsDiffer)
{
    CardMatch m;
    QList<bool> branded;
    QList<bool> handles;
    QList<bool> withText;
    for (const auto& c : cards) {
        m.networks.append(c.preview.descriptor.id);
        branded.append(textCardBrandedOf(c.card));
        handles.append(textCardShowsHandleOf(c.card));
        withText.append(withTextOf(state, c.preview.descriptor.id));
    }
    m.branded = mostOf(branded);
    m.showsHandle = mostOf(handles);
    m.withText = mostOf(withText);
    if (fontsDiffer && !cards.isEmpty()) {
        // Kept as a list in order of first appearance, because the tie rule below depends on that
        // order and a hash would lose it.
        QList<std::pair<TextCardFont, int>> counts;
        for (const auto& c : cards) {
            const TextCardFont font = effectiveFont(c);
            auto it = std::find_if(counts.begin(), counts.end(), [font](const auto& e) { return e.first == font; });
            if (it == counts.end())
                counts.append({ font, 1 });
            else
                ++it->second;
        }
        // The first counted wins a tie.
        auto best = counts.first();
        for (const auto& e : counts) {
            if (e.second > best.second)
                best = e;
        }
        m.font = best.first;
    }
    return m;
}

// The platform choice has no entry, since it stands for a different font on each network and has
// to be resolved first.
std::map<TextCardFont, QString> cardFontFaces()
{
    std::map<TextCardFont, QString> faces;
    for (const TextCardFont font : { TextCardFont::original, TextCardFont::tiktokSans, TextCardFont::instagramSans,
             TextCardFont::timesNewRoman, TextCardFont::arial })
        faces[font] = drawnFamilyOf(textCardFontStyle(font, 0xFF000000u, 12, 1));
    return faces;
}

// A font is offered if the device draws it in its own family or in one of its listed fallbacks,
// and if no earlier font has taken that face. When two fonts are both drawn in face F, the earlier
// one is offered and the later one skipped, so the picker does not show the same face twice. The
// platform choice needs the resolved font of every given network to be present.
QList<OfferedCardFont> offeredCardFonts(const std::map<TextCardFont, QString>& faces, const QStringList& networks)
{
    const auto faceOf = [&faces](TextCardFont font) {
        const auto found = faces.find(font);
        return found == faces.end() ? QString() : found->second;
    };
    // Stricter than the test for single fonts further down: a fallback family does not count as a
    // network's own font.
    const auto ownFace = [&](TextCardFont font) {
        return font == TextCardFont::original || faceOf(font) == textCardFontInfo(font).family;
    };
    QList<OfferedCardFont> out;
    QStringList taken;
    for (const TextCardFont font : { TextCardFont::original, TextCardFont::platform, TextCardFont::tiktokSans,
             TextCardFont::instagramSans, TextCardFont::timesNewRoman, TextCardFont::arial }) {
        const TextCardFontInfo info = textCardFontInfo(font);
        // With no faces known there is nothing to test against, so each font is offered under its
        // own family name.
        if (faces.empty()) {
            out.append({ font, info.family });
            continue;
        }
        if (font == TextCardFont::platform) {
            if (std::all_of(networks.cbegin(), networks.cend(),
                    [&](const QString& id) { return ownFace(resolvedTextCardFont(font, id)); }))
                out.append({ font, {} });
            continue;
        }
        const QString face = faceOf(font);
        // The original is the application's own, always there.
        if (font == TextCardFont::original) {
            taken.append(face);
            out.append({ font, face.isEmpty() ? info.family : face });
            continue;
        }
        const bool madeFor = face == info.family || info.fallbackFamilies.contains(face);
        if (face.isEmpty() || !madeFor || taken.contains(face))
            continue;
        taken.append(face);
        out.append({ font, face });
    }
    return out;
}

namespace {

// The first flag that is set decides, from the gravest down: a fit with both `handleDropped` and
// `cut` has rank 2, not 1.
int fitRank(const CardWordsFit& f)
{
    return f.dropped ? 3 : f.handleDropped ? 2 : f.cut ? 1 : 0;
}

// Relates the drawn size to the one asked for: 0.75 drawn out of 1.5 asked gives 0.5. If the asked
// size is zero or less, the drawn value stands alone and the division is avoided.
double shareOf(const CardWordsFit& f)
{
    return f.asked > 0 ? f.drawn / f.asked : f.drawn;
}

} // namespace

// The rank decides, and the share matters between equal ranks only, where 0.5 is worse than 0.7.
// Both comparisons are strict, so an equal fit is not worse and worstFitOf() keeps the card it met
// first.
bool faresWorse(const CardWordsFit& candidate, const CardWordsFit& worst)
{
    const int a = fitRank(candidate);
    const int b = fitRank(worst);
    if (a != b)
        return a > b;
    return shareOf(candidate) < shareOf(worst);
}

namespace {

// The cards as the fit lays them out: cards laid out alike fare alike, and an equal fit keeps the earlier
// card, so each layout is made once.
QList<WordsFitCard> wordsFitCardsOf(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style)
{
    QList<WordsFitCard> out;
    // Compares the fields that the loop below fills in. A field newly filled there must be added
    // here too, or cards with different layouts would be merged and one of them not measured.
    const auto alike = [](const TextCardInputs& a, const TextCardInputs& b) {
        return a.text == b.text && a.theme == b.theme && a.font == b.font && a.customFont == b.customFont
            && a.branded == b.branded && a.handle == b.handle && a.style == b.style && a.insets == b.insets
            && a.alignment == b.alignment;
    };
    for (const auto& pair : cards) {
        const QString network = pair.preview.descriptor.id;
        const QString words = cardWordsOf(post, pair.preview);
        // A card without words has nothing to fit. If no card has words the list stays empty, and
        // the measurement ends as nullopt.
        if (words.isEmpty())
            continue;
        TextCardInputs in;
        in.text = words;
        in.theme = textCardThemeOf(pair.card).value_or(TextCardTheme::dark);
        // The handle and the style come from the `style` argument and not from the style stored
        // with the card, whereas theme, font and alignment are read from the card.
        if (textCardShowsHandleOf(pair.card))
            in.handle = cardHandleOf(style, pair.preview.account);
        in.branded = textCardBrandedOf(pair.card);
        in.font = resolvedTextCardFont(textCardFontOf(pair.card), network);
        in.insets = cardInsetsOf(pair.card, network);
        in.alignment = textCardAlignmentOf(pair.card);
        if (const auto custom = textCardCustomFontOf(pair.card))
            in.customFont = CaptionFont::tryParse(*custom);
        in.style = style;
        const QSizeF size(textCardSizeOf(pair.card, network));
        if (std::any_of(out.begin(), out.end(),
                [&](const WordsFitCard& seen) { return seen.size == size && alike(seen.inputs, in); }))
            continue;
        out.append(WordsFitCard { std::move(in), size, pair.preview.descriptor.name });
    }
    return out;
}

std::optional<CardWordsFit> worstFitOf(const QList<WordsFitCard>& cards, double asked)
{
    std::optional<CardWordsFit> worst;
    for (const auto& card : cards) {
        const TextCardReport report = TextCardPainter(card.inputs).describe(card.size);
        CardWordsFit fit;
        fit.asked = asked;
        // The size the words ended up at as a part of the size the layout aimed for: 30 drawn of
        // 40 fitted gives 0.75. If nothing was fitted, 1 is used, which avoids dividing by zero.
        fit.drawn = report.fitted > 0 ? report.drawn / report.fitted : 1;
        fit.network = card.network;
        if (!worst || faresWorse(fit, *worst))
            worst = fit;
    }
    return worst;
}

} // namespace

std::optional<CardWordsFit> measureWordsFit(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style)
{
    return worstFitOf(wordsFitCardsOf(post, cards, style), style.textSize);
}

// Gathers beforehand what the worker will read: the inputs as values, and a layout snapshot for
// their texts and custom font families. The worker then needs neither the post nor the composer
// state, which can change while it runs.
WordsFitJob wordsFitJobOf(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style)
{
    WordsFitJob job;
    job.asked = style.textSize;
    job.cards = wordsFitCardsOf(post, cards, style);
    QStringList texts;
    QStringList families;
    for (const auto& card : job.cards) {
        const TextCardInputs& in = card.inputs;
        // The handle and the attribution are put on the card as well as the words, so the snapshot
        // has to cover their text too.
        texts << in.text << in.handle.value_or(QString()) << in.style.handle.value_or(QString())
              << in.style.attribution.value_or(QString());
        if (in.customFont && !families.contains(in.customFont->family))
            families << in.customFont->family;
    }
    // Cards of other shapes share their words: each text is looked through once.
    texts.removeDuplicates();
    job.snapshot = takeLayoutSnapshot(texts, families);
    return job;
}

// The scope object must outlive the call to worstFitOf(), which does its layout under the
// snapshot. As a named local it lasts until the result has been computed; an unnamed temporary
// would end before the layout began.
std::optional<CardWordsFit> measureWordsFit(const WordsFitJob& job)
{
    const LayoutSnapshotScope scope(job.snapshot);
    return worstFitOf(job.cards, job.asked);
}

// Takes the job by value, because the coroutine is suspended while the worker runs and a reference
// could dangle by then. The job is moved on into the worker's lambda.
QCoro::Task<std::optional<CardWordsFit>> measureWordsFitOnWorker(WordsFitJob job)
{
    struct Outcome {
        std::optional<CardWordsFit> fit;
        std::exception_ptr error;
    };
    // The worker's own exception comes back as it was thrown.
    auto work = [job = std::move(job)]() -> Outcome {
        // Caught inside the worker because QtConcurrent would otherwise hand an ordinary exception
        // on wrapped in QUnhandledException, and callers could not catch it by its own type.
        try {
            return { measureWordsFit(job), nullptr };
        } catch (...) {
            return { std::nullopt, std::current_exception() };
        }
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(work));
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.fit);
}

// A change of style, handle, card parameters, pixel size or words gives a new key and with it a
// new measurement. The order of the cards counts as well. A missing value is written as "null" so
// that it differs from an empty one: a card of 1080 by 1350 adds "1080x1350", one without a size
// "nullxnull".
QString wordsFitKey(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style)
{
    QStringList lines { toQString(encodeJson(style.toJson())) };
    for (const auto& pair : cards) {
        const auto params = textCardParametersOf(pair.card);
        lines.append(pair.preview.account.id + u'|' + pair.preview.account.handle.value_or(QStringLiteral("null"))
            + u'|' + (params ? toQString(encodeJson(*params)) : QStringLiteral("null")) + u'|'
            + (pair.card.width ? QString::number(*pair.card.width) : QStringLiteral("null")) + u'x'
            + (pair.card.height ? QString::number(*pair.card.height) : QStringLiteral("null")) + u'|'
            + cardWordsOf(post, pair.preview));
    }
    return lines.join(u'\n');
}

// The outer optional tells whether the key was found, and the inner one is the stored result. That
// result may itself be nullopt, when no card had words, and still counts as found, so it is not
// measured again. A found entry moves to the end of the list, the place of the most recently used.
std::optional<std::optional<CardWordsFit>> WordsFitCache::use(const QString& key)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == key) {
            auto entry = m_entries.takeAt(i);
            m_entries.append(entry);
            return entry.second;
        }
    }
    return std::nullopt;
}

// Removes an older entry with the same key first, so a key appears once. Entries then leave from
// the front, where the least recently used are. With a capacity of 2 and entries A, B, using A
// gives B, A, and putting C leaves A, C.
void WordsFitCache::put(const QString& key, std::optional<CardWordsFit> fit)
{
    m_entries.removeIf([&key](const auto& e) { return e.first == key; });
    m_entries.append({ key, std::move(fit) });
    while (m_entries.size() > m_capacity)
        m_entries.removeFirst();
}

QStringList WordsFitCache::keys() const
{
    QStringList out;
    for (const auto& e : m_entries)
        out.append(e.first);
    return out;
}

namespace {

// One for the whole application, on the main thread only.
WordsFitCache& wordsFitCache()
{
    static WordsFitCache cache;
    return cache;
}

QCoro::Task<std::optional<CardWordsFit>> noWordsFit()
{
    co_return std::nullopt;
}

} // namespace

// On a miss the layout runs on the calling thread and holds it up until it is done. Keys and cache
// are shared with wordsFitLater(), so a result found by one serves the other.
std::optional<CardWordsFit> wordsFitOf(const Post& post, const QList<CardPair>& cards, const TextCardStyle& style)
{
    const QString key = wordsFitKey(post, cards, style);
    if (auto kept = wordsFitCache().use(key))
        return *kept;
    auto fit = measureWordsFit(post, cards, style);
    wordsFitCache().put(key, fit);
    return fit;
}

// The parameters are values so that they survive the suspension. The key and the job are both made
// before the first wait and therefore describe the same input, even if the composer changes
// meanwhile. Two overlapping calls with the same key both measure, and the later put() replaces
// the earlier entry.
QCoro::Task<std::optional<CardWordsFit>> wordsFitLater(Post post, QList<CardPair> cards, TextCardStyle style)
{
    const QString key = wordsFitKey(post, cards, style);
    if (auto kept = wordsFitCache().use(key))
        co_return *kept;
    auto measuring = measureWordsFitOnWorker(wordsFitJobOf(post, cards, style));
    std::optional<CardWordsFit> fit = co_await std::move(measuring);
    wordsFitCache().put(key, fit);
    co_return fit;
}

TextCardPreviewState::TextCardPreviewState(QObject* parent)
    : QObject(parent)
{
    // Held apart from m_watches, because follow() drops those whenever a source is replaced, while
    // the picture store is watched for this object's whole life.
    m_pictureWatch = connect(
        TextCardPictures::instance(), &TextCardPictures::revisionChanged, this, &TextCardPreviewState::update);
}

// The slot name has to be put together as in update(); with another name the picture store would
// go on holding this place's entry.
TextCardPreviewState::~TextCardPreviewState()
{
    disconnect(m_pictureWatch);
    // The background photo the place held goes once no other place shows it.
    TextCardPictures::instance()->forget(
        m_accountId.isEmpty() ? QStringLiteral("master") : QStringLiteral("card-") + m_accountId);
}

ComposerNotifier* TextCardPreviewState::composer() const
{
    return m_composer;
}

ComposerPreviewsNotifier* TextCardPreviewState::previews() const
{
    return m_previews;
}

SettingsNotifier* TextCardPreviewState::settings() const
{
    return m_settings;
}

ComposerFiles* TextCardPreviewState::files() const
{
    return m_files;
}

// follow() runs when holdStore() returns true; the other three setters do the same.
void TextCardPreviewState::setComposer(ComposerNotifier* composer)
{
    if (holdStore(m_composer, composer))
        follow();
}

void TextCardPreviewState::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (holdStore(m_previews, previews))
        follow();
}

void TextCardPreviewState::setSettings(SettingsNotifier* settings)
{
    if (holdStore(m_settings, settings))
        follow();
}

void TextCardPreviewState::setFiles(ComposerFiles* files)
{
    if (holdStore(m_files, files))
        follow();
}

// The old slot is released before the id changes, since its name is derived from the id.
void TextCardPreviewState::setAccountId(const QString& accountId)
{
    if (m_accountId == accountId)
        return;
    if (!m_accountId.isEmpty())
        TextCardPictures::instance()->forget(QStringLiteral("card-") + m_accountId);
    m_accountId = accountId;
    follow();
}

// Drops the old connections first, so a replaced source no longer triggers update() and a kept one
// is not connected twice. Each source may be null; without a composer or previews, update() finds
// no cards and shows none.
void TextCardPreviewState::follow()
{
    m_watches.drop();
    if (m_previews)
        m_watches.add(
            connect(m_previews, &ComposerPreviewsNotifier::previewsChanged, this, &TextCardPreviewState::update));
    if (m_composer)
        m_watches.add(connect(m_composer, &ComposerNotifier::stateChanged, this, &TextCardPreviewState::update));
    if (m_settings)
        m_watches.add(connect(m_settings, &SettingsNotifier::settingsChanged, this, &TextCardPreviewState::update));
    Q_EMIT sourcesChanged();
    update();
}

// The master panel gets one pair per network. An account's place gets at most one, and none if the
// account has no preview or its preview has no card. The pairs are copies, so they stay usable
// after the previews change.
QList<CardPair> TextCardPreviewState::cards() const
{
    if (!m_previews)
        return {};
    if (m_accountId.isEmpty())
        return cardsByNetwork(m_previews->previews());
    for (const auto& p : m_previews->previews()) {
        if (p.account.id != m_accountId)
            continue;
        if (const auto card = textCardOf(p.variant.mediaOfPart(0)))
            return { CardPair { p, *card } };
    }
    return {};
}

QStringList TextCardPreviewState::actedOn() const
{
    QStringList ids;
    for (const auto& c : cards())
        ids.append(c.preview.descriptor.id);
    return ids;
}

// Rebuilds the whole state from the sources and then emits changed() once. The flag stops
// re-entry: a signal that arrives meanwhile, such as revisionChanged from the picture store,
// returns at once instead of starting a second rebuild inside the first.
void TextCardPreviewState::update()
{
    if (m_updating)
        return;
    m_updating = true;
    // Without a composer the list is empty, so the branch that dereferences m_composer is not
    // entered.
    const QList<CardPair> pairs = m_composer ? cards() : QList<CardPair>();
    m_shown = false;
    m_frameNote.clear();
    m_cardNetworks = m_previews ? int(cardsByNetwork(m_previews->previews()).size()) : 0;
    m_pills.clear();
    m_saveRequest.reset();
    m_master = MasterPanelView {};
    const bool master = m_accountId.isEmpty();
    if (master)
        m_master = m_composer ? masterPanelOf(pairs, m_composer->state()) : MasterPanelView {};
    if (!pairs.isEmpty() && (!master || m_master.shown)) {
        const ComposerState& s = m_composer->state();
        const Post post = previewPostOf(s, systemClock());
        const CardPair& ref = pairs.first();
        CardPreviewRequest request = cardPreviewRequestOf(ref, post, s);
        CardPickerFacts f;
        f.theme = request.theme;
        f.font = textCardFontOf(ref.card);
        if (const auto custom = textCardCustomFontOf(ref.card)) {
            if (const auto font = CaptionFont::tryParse(*custom)) {
                f.customFontFamily = font->family;
                f.customFont = font;
            }
        }
        f.descriptor = ref.preview.descriptor;
        f.words = request.text;
        f.style = request.style;
        f.handle = cardHandleOf(f.style, ref.preview.account);
        f.alignment = request.alignment;
        f.background = request.background.has_value();
        // m_facts is replaced as a whole further down. Without carrying this flag over, an update
        // during a save would enable the save pill again.
        f.saving = m_facts.saving;
        f.faces = cardFontFaces();
        f.design = request.design;
        {
            std::optional<bool> withText;
            bool mixed = false;
            // Comparing each value with the one before is enough, because if the values are not
            // all equal, some neighbouring pair differs. `mixed` is not reset, so on, off, on
            // stays mixed.
            for (const auto& c : pairs) {
                if (!master && c.preview.account.id != m_accountId)
                    continue;
                const bool on = withTextOf(s, c.preview.descriptor.id);
                if (withText && *withText != on)
                    mixed = true;
                withText = on;
            }
            f.withText = mixed ? std::nullopt : std::optional<bool>(withText.value_or(true));
        }
        if (master) {
            f.branded = m_master.branded;
            f.showsHandle = m_master.showsHandle;
            f.networks = actedOn();
            // The panel stands for no one network: the shape's own size, the platform font as the original.
            request.size = QSizeF(textCardShapeSize(f.style.shape).value_or(QSize(1080, 1080)));
            request.insets = {};
            request.font = resolvedTextCardFont(f.font, QString());
            QList<bool> branded;
            QList<bool> handles;
            for (const auto& c : pairs) {
                branded.append(textCardBrandedOf(c.card));
                handles.append(textCardShowsHandleOf(c.card));
            }
            // If the networks disagree, the picture follows the majority, which is also what
            // match() would set, while the pill itself still shows the mixed state.
            request.branded = f.branded.value_or(mostOf(branded));
            if (f.showsHandle.value_or(mostOf(handles)))
                request.handle = f.handle;
            else
                request.handle.reset();
        } else {
            f.branded = textCardBrandedOf(ref.card);
            f.showsHandle = textCardShowsHandleOf(ref.card);
            // With two or more networks the master panel carries the words and handle style.
            if (m_cardNetworks < 2)
                f.styleSheetAccountId = m_accountId;
            m_frameNote = textCardFrameNote(f.descriptor.name, f.style.shape, request.size).value_or(QString());
            // Set for an account's card alone. On the master panel it stays empty, and saveImage()
            // does nothing there.
            m_saveRequest = savedCardRequestOf(ref, post, s);
        }
        m_facts = f;
        m_pills = cardPills(f);
        // Falls back to a square if the height is zero, which also avoids the division. A request
        // of 1080 by 1350 gives 0.8.
        m_aspect = request.size.height() > 0 ? request.size.width() / request.size.height() : 1;
        const QString slot = master ? QStringLiteral("master") : QStringLiteral("card-") + m_accountId;
        // The slot tells the picture store which place is asking, so the master panel and each
        // account's card keep separate pictures. The destructor and setAccountId() use the same
        // name to release it.
        m_picture
            = TextCardPictures::instance()->want(slot, request.scaledToFit(), m_files ? m_files->cardFonts() : nullptr);
        m_failure = TextCardPictures::instance()->failureOf(slot);
        m_shown = true;
    } else {
        m_picture = QUrl();
        m_failure.clear();
    }
    // Cleared before changed() goes out, so that a handler which alters a source can bring about
    // another update().
    m_updating = false;
    Q_EMIT changed();
}

QString TextCardPreviewState::sheetSubtitle() const
{
    if (m_cardNetworks < 2)
        return QStringLiteral("For the %1 card").arg(m_facts.descriptor.name);
    return QStringLiteral("For the card on every network (%1), each at its own shape").arg(m_cardNetworks);
}

// Gives nullopt if no card is shown or the cards have gone since the last update(). The pairs are
// read afresh, while the theme comes from the facts of that update.
std::optional<StyleEditorInputs> TextCardPreviewState::styleEditorInputs() const
{
    if (!m_shown || !m_composer)
        return std::nullopt;
    const QList<CardPair> pairs = cards();
    if (pairs.isEmpty())
        return std::nullopt;
    const ComposerState& state = m_composer->state();
    StyleEditorInputs in;
    in.theme = m_facts.theme;
    in.background = cardBackgroundOf(pairs.first().card, state);
    const bool master = m_accountId.isEmpty();
    for (const auto& c : pairs) {
        const ConnectedAccount& a = c.preview.account;
        // The account's own name, without the style's handle that cardHandleOf() would put first.
        // Accounts that share a name give one entry.
        const QString own = a.handle && !a.handle->isEmpty() ? *a.handle : a.displayName;
        if (!in.ownHandles.contains(own))
            in.ownHandles.append(own);
    }
    if (master) {
        in.everyNetwork = true;
        if (!m_master.showsHandle) {
            for (const auto& c : pairs) {
                if (!textCardShowsHandleOf(c.card))
                    in.handleOffOn.append(c.preview.descriptor.name);
            }
        }
        // A nullopt does not equal false, so a mixed state is not reported as off; the networks
        // without a handle are named in handleOffOn instead.
        in.handleOff = m_master.showsHandle == false;
    } else {
        in.everyNetwork = m_cardNetworks >= 2;
        in.handleOff = !textCardShowsHandleOf(pairs.first().card);
        in.initiallyExpanded = true;
    }
    in.fitBasis.state = m_composer->statePtr();
    in.fitBasis.previews = m_previews ? m_previews->revisions() : QList<quint64>();
    in.fitBasis.fonts = CustomFontRegistry::revision();
    // Measured when the editor asks, over the cards as they are then.
    in.measureFit = [self = QPointer<const TextCardPreviewState>(this)]() -> QCoro::Task<std::optional<CardWordsFit>> {
        // The editor may still hold this function after the panel is gone. The pointer is then
        // null and the answer is a finished task without a fit, so the caller can await it in
        // either case. wordsFitLater() copies its arguments, so the measurement does not depend on
        // the panel once it has begun.
        if (!self || !self->m_composer)
            return noWordsFit();
        const ComposerState& now = self->m_composer->state();
        return wordsFitLater(previewPostOf(now, systemClock()), self->cards(), now.textCardStyle);
    };
    return in;
}

QVariantList TextCardPreviewState::pills() const
{
    QVariantList out;
    for (const auto& p : m_pills) {
        // An unset `selected` becomes an invalid QVariant, which QML sees as undefined. This tells
        // a plain button from a switch that is off.
        out.append(QVariantMap { { QStringLiteral("id"), p.id }, { QStringLiteral("key"), p.key },
            { QStringLiteral("label"), p.label }, { QStringLiteral("icon"), p.icon },
            { QStringLiteral("selected"), p.selected ? QVariant(*p.selected) : QVariant() },
            { QStringLiteral("mixed"), p.mixed }, { QStringLiteral("tooltip"), p.tooltip },
            { QStringLiteral("enabled"), p.enabled }, { QStringLiteral("fontFamily"), p.fontFamily },
            { QStringLiteral("fontWeight"), p.fontWeight } });
    }
    return out;
}

QVariantList TextCardPreviewState::alignments() const
{
    QVariantList out;
    for (const auto& a : cardAlignmentChoices())
        out.append(QVariantMap { { QStringLiteral("value"), enumName(a.value) }, { QStringLiteral("label"), a.label },
            { QStringLiteral("explanation"), a.explanation }, { QStringLiteral("icon"), a.icon } });
    return out;
}

QString TextCardPreviewState::differences() const
{
    if (m_master.differences.isEmpty())
        return {};
    return QStringLiteral("Not the same everywhere: ") + m_master.differences.join(QStringLiteral("; ")) + u'.';
}

// Handles the pills that change the composer directly; ids without a branch here, such as "design"
// or "save", have no effect. After a prefix the rest must be an enum name: mid(6) turns
// "theme-dark" into "dark", and an unknown name changes nothing. Theme and font are set without
// naming a network, while the switches are written network by network.
void TextCardPreviewState::tapPill(const QString& pillId)
{
    ComposerNotifier* composer = m_composer;
    if (!composer || !m_shown)
        return;
    // Taken before the first write, because a composer setter can raise stateChanged and with it
    // update(), and the set of cards may then be different.
    const QStringList networks = actedOn();
    if (pillId.startsWith(QLatin1String("theme-"))) {
        const auto theme = enumFromName<TextCardTheme>(pillId.mid(6));
        if (!theme)
            return;
        composer->setTextCardTheme(*theme);
    } else if (pillId.startsWith(QLatin1String("font-"))) {
        const auto font = enumFromName<TextCardFont>(pillId.mid(5));
        if (!font)
            return;
        composer->setTextCardFont(*font);
    } else if (pillId == QLatin1String("signature") || pillId == QLatin1String("handle")) {
        const bool signature = pillId == QLatin1String("signature");
        const std::optional<bool> current = signature ? m_facts.branded : m_facts.showsHandle;
        // Fixed before the loop. The first write can lead to update(), which replaces m_facts;
        // reading the switch again for the next network could then give the opposite value. A
        // mixed state counts as off, so the tap turns it on.
        const bool value = !current.value_or(false);
        for (const auto& network : networks) {
            if (signature)
                composer->setTextCardBranded(network, value);
            else
                composer->setTextCardHandle(network, value);
        }
    } else if (pillId == QLatin1String("background")) {
        composer->setTextCardBackground(std::nullopt);
    } else if (pillId == QLatin1String("with-text")) {
        const bool value = !m_facts.withText.value_or(false);
        for (const auto& network : networks)
            composer->setTextCardWithText(network, value);
    }
}

// The classic card has an empty value, which chooseDesign() takes as the wish for no template.
QVariantList TextCardPreviewState::designChoices() const
{
    QVariantList out;
    out.append(QVariantMap { { QStringLiteral("value"), QString() },
        { QStringLiteral("label"), QStringLiteral("Classic card") },
        { QStringLiteral("explanation"), QStringLiteral("The theme, font and alignment you choose below") } });
    for (const CardTemplate& t : cardTemplates())
        out.append(QVariantMap { { QStringLiteral("value"), t.id }, { QStringLiteral("label"), t.name },
            { QStringLiteral("explanation"), t.description } });
    return out;
}

// An empty id sends an empty JSON object to the composer in place of a design. An id that matches
// no template changes nothing.
void TextCardPreviewState::chooseDesign(const QString& templateId)
{
    if (!m_composer || !m_shown)
        return;
    if (templateId.isEmpty()) {
        m_composer->setTextCardDesign(Json::object());
        return;
    }
    if (const CardTemplate* found = cardTemplateById(templateId))
        m_composer->setTextCardDesign(found->design(CardKind::text).toJson());
}

QVariantMap TextCardPreviewState::fontChoice() const
{
    return fontChoiceMap(FontChoice { m_facts.font, m_facts.customFont });
}

void TextCardPreviewState::applyFontChoice(const QVariantMap& choice)
{
    ComposerNotifier* composer = m_composer;
    const auto chosen = fontChoiceFromMap(choice);
    if (!composer || !chosen)
        return;
    if (chosen->customFont)
        composer->setTextCardCustomFont(chosen->customFont->toJson());
    else
        composer->setTextCardFont(chosen->font);
}

void TextCardPreviewState::chooseAlignment(const QString& alignment)
{
    const auto value = enumFromName<TextCardAlignment>(alignment);
    if (!value || !m_composer || !m_shown)
        return;
    m_composer->setTextCardAlignment(*value);
}

// Works on the master panel only. The cards, the vote and the list of networks are settled before
// the first write, because a write can refresh the previews and would otherwise shift the majority
// halfway through.
void TextCardPreviewState::match()
{
    ComposerNotifier* composer = m_composer;
    if (!composer || !m_accountId.isEmpty())
        return;
    const QList<CardPair> pairs = cards();
    const MasterPanelView view = masterPanelOf(pairs, composer->state());
    if (!view.shown)
        return;
    const CardMatch m = cardMatchOf(pairs, composer->state(), view.fontsDiffer);
    for (const auto& network : m.networks) {
        composer->setTextCardBranded(network, m.branded);
        composer->setTextCardHandle(network, m.showsHandle);
        composer->setTextCardWithText(network, m.withText);
    }
    if (m.font)
        composer->setTextCardFont(*m.font);
}

// Sets the flag and rebuilds the pills before the work begins, so the pill reads "Saving…" at once
// and a second click is turned away. The request is copied into save(), so an update() that resets
// m_saveRequest does not disturb it. The returned task can be dropped because a QCoro task starts
// at once and runs on without its owner.
void TextCardPreviewState::saveImage()
{
    if (m_facts.saving || !m_saveRequest || m_saveRequest->text.isEmpty() || m_accountId.isEmpty())
        return;
    m_facts.saving = true;
    m_pills = cardPills(m_facts);
    Q_EMIT changed();
    auto saving = save(*m_saveRequest, m_facts.descriptor.name);
    Q_UNUSED(saving);
}

// The panel may be destroyed while the picture is drawn or the file written. What is needed from
// it is therefore read before the first wait, and afterwards it is reached through `self` alone.
// An std::exception becomes the text of a toast, and both outcomes go on to clear the saving flag.
QCoro::Task<void> TextCardPreviewState::save(CardPreviewRequest request, QString networkName)
{
    const QPointer<TextCardPreviewState> self(this);
    auto storage = m_files ? m_files->cardFonts() : nullptr;
    QString failure;
    try {
        auto drawing = renderCardPreview(std::move(storage), std::move(request));
        QByteArray jpeg = co_await std::move(drawing);
        FileExport exporter;
        QList<ExportFile> files { ExportFile { cardImageFileName(networkName, QDateTime::currentDateTime()),
            std::move(jpeg), QStringLiteral("image/jpeg") } };
        const QString folder = QStringLiteral("Text cards");
        auto saving = exporter.save(folder, files);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Has to come before update(), which copies the flag into the new facts; in the other order
    // the pill would go on saying "Saving…".
    self->m_facts.saving = false;
    self->update();
    if (!failure.isEmpty())
        Q_EMIT self->toastRequested(QStringLiteral("Could not save the card: ") + failure, QStringLiteral("error"));
}

} // namespace pelmora

#include "moc_text_card_panels.cpp"
