#include "media/card_templates.h"

namespace pelmora {

namespace {

// The five builders of the templates' blocks. Each fixes some fields and takes the others as arguments with
// defaults, so a template names only what differs. Every block is visible, has offsets 0, width 1, no
// custom font and no outline.

struct PostTextArgs {
    double size;
    CardAnchor anchor = CardAnchor::center;
    TextCardAlignment alignment = TextCardAlignment::left;
    CardColor color = 0xFFFFFFFF;
    TextCardFont font = TextCardFont::original;
    int weight = 600;
    bool italic = false;
    bool uppercase = false;
    double letterSpacing = -0.01;
    double lineHeight = 1.22;
    double maxHeight = 0.72;
    double shadowBlur = 0;
    CardColor shadowColor = 0x99000000;
    double shadowOffsetY = 0;
};

CardTextBlock templatePostText(const PostTextArgs& a)
{
    CardTextBlock b;
    b.role = CardBlockRole::postText;
    b.anchor = a.anchor;
    b.maxHeight = a.maxHeight;
    b.font = a.font;
    b.size = a.size;
    b.autoFit = true;
    b.weight = a.weight;
    b.italic = a.italic;
    b.letterSpacing = a.letterSpacing;
    b.lineHeight = a.lineHeight;
    b.color = a.color;
    b.shadowBlur = a.shadowBlur;
    b.shadowOffsetY = a.shadowOffsetY;
    b.shadowColor = a.shadowColor;
    b.alignment = a.alignment;
    b.uppercase = a.uppercase;
    b.maxLines = 0;
    b.gapBefore = 20;
    return b;
}

struct LineArgs {
    CardBlockRole role;
    CardAnchor anchor;
    CardColor color;
    double size;
    TextCardAlignment alignment = TextCardAlignment::left;
    TextCardFont font = TextCardFont::original;
    int weight = 500;
    bool italic = false;
    bool uppercase = false;
    double letterSpacing = 0;
    int maxLines = 2;
    double gapBefore = 14;
    double shadowBlur = 0;
    CardColor shadowColor = 0x99000000;
    QString text {};
};

CardTextBlock templateLine(const LineArgs& a)
{
    CardTextBlock b;
    b.role = a.role;
    b.text = a.text;
    b.anchor = a.anchor;
    b.maxHeight = 0.4;
    b.font = a.font;
    b.size = a.size;
    b.autoFit = false;
    b.weight = a.weight;
    b.italic = a.italic;
    b.letterSpacing = a.letterSpacing;
    b.lineHeight = 1.25;
    b.color = a.color;
    b.shadowBlur = a.shadowBlur;
    b.shadowOffsetY = 0;
    b.shadowColor = a.shadowColor;
    b.alignment = a.alignment;
    b.uppercase = a.uppercase;
    b.maxLines = a.maxLines;
    b.gapBefore = a.gapBefore;
    return b;
}

struct HandleArgs {
    CardColor color;
    CardAnchor anchor = CardAnchor::bottomLeft;
    TextCardFont font = TextCardFont::original;
    double size = 28;
};

CardTextBlock templateHandle(const HandleArgs& a)
{
    return templateLine({ .role = CardBlockRole::handle,
        .anchor = a.anchor,
        .color = a.color,
        .size = a.size,
        .font = a.font,
        .maxLines = 1 });
}

struct SignatureArgs {
    CardAnchor anchor = CardAnchor::bottomRight;
    CardColor color = 0xFFFFFFFF;
    double size = 24;
};

CardTextBlock templateSignature(const SignatureArgs& a)
{
    CardTextBlock b;
    b.role = CardBlockRole::signature;
    b.anchor = a.anchor;
    b.maxHeight = 1;
    b.font = TextCardFont::original;
    b.size = a.size;
    b.autoFit = false;
    b.weight = 800;
    b.italic = false;
    b.letterSpacing = 0.06;
    b.lineHeight = 1.25;
    b.color = a.color;
    b.shadowBlur = 0;
    b.shadowOffsetY = 0;
    b.shadowColor = 0x99000000;
    b.alignment = TextCardAlignment::left;
    b.uppercase = false;
    b.maxLines = 0;
    b.gapBefore = 20;
    return b;
}

struct TrackArgs {
    CardAnchor anchor = CardAnchor::bottomLeft;
    TextCardAlignment alignment = TextCardAlignment::left;
    TextCardFont font = TextCardFont::original;
    bool italic = false;
    CardColor color = 0xFFFFFFFF;
    CardColor muted = 0xCCFFFFFF;
    CardColor faint = 0x99FFFFFF;
    double shadowBlur = 0;
    double titleSize = 80;
    int titleWeight = 800;
    bool titleUppercase = false;
};

/// The sound's title, its artist and a line of album and year.
QList<CardTextBlock> templateTrack(const TrackArgs& a)
{
    return {
        templateLine({ .role = CardBlockRole::title,
            .anchor = a.anchor,
            .color = a.color,
            .size = a.titleSize,
            .alignment = a.alignment,
            .font = a.font,
            .weight = a.titleWeight,
            .italic = a.italic,
            .uppercase = a.titleUppercase,
            .letterSpacing = -0.01,
            .maxLines = 3,
            .shadowBlur = a.shadowBlur }),
        templateLine({ .role = CardBlockRole::artist,
            .anchor = a.anchor,
            .color = a.muted,
            .size = a.titleSize * 0.5,
            .alignment = a.alignment,
            .font = a.font,
            .italic = a.italic,
            .shadowBlur = a.shadowBlur }),
        templateLine({ .role = CardBlockRole::albumYear,
            .anchor = a.anchor,
            .color = a.faint,
            .size = a.titleSize * 0.34,
            .alignment = a.alignment,
            .font = a.font,
            .weight = 600,
            .italic = false,
            .uppercase = true,
            .letterSpacing = 0.12,
            .gapBefore = 18,
            .shadowBlur = a.shadowBlur }),
    };
}

CardDesign assembledDesign(CardKind kind, const CardBackground& background, const CardCoverLayer& cover,
    const CardWaveformLayer& waveform, QList<CardTextBlock> blocks, double margin = 80)
{
    CardDesign d;
    d.kind = kind;
    d.background = background;
    d.cover = cover;
    d.waveform = waveform;
    d.blocks = std::move(blocks);
    d.margin = margin;
    return d;
}

CardDesign buildMinimal(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith({ .color = 0xFFF7F4EE });
    const CardCoverLayer cover = CardCoverLayer().copyWith(
        { .visible = true, .size = 0.55, .anchor = CardAnchor::topLeft, .cornerRadius = 0.04, .shadow = 0.22 });
    const CardWaveformLayer wave = CardWaveformLayer().copyWith({ .visible = true,
        .style = CardWaveformStyle::line,
        .color = 0xFF16141A,
        .opacity = 0.35,
        .thickness = 3,
        .height = 0.06,
        .anchor = CardAnchor::centerLeft,
        .offsetY = 0.14 });
    if (kind == CardKind::audio) {
        return assembledDesign(kind, bg, cover, wave,
            templateTrack({ .color = 0xFF16141A, .muted = 0xB316141A, .faint = 0x8016141A, .titleSize = 76 }));
    }
    return assembledDesign(kind, bg, cover, wave,
        { templatePostText({ .size = 92, .anchor = CardAnchor::centerLeft, .color = 0xFF16141A }),
            templateHandle({ .color = 0x9916141A }), templateSignature({ .color = 0xFF16141A }) });
}

CardDesign buildBoldPoster(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith(
        { .color = 0xFFFFFF00, .pattern = CardPattern::dots, .patternColor = 0x1A000000, .patternScale = 28 });
    const CardCoverLayer cover = CardCoverLayer().copyWith({ .visible = true,
        .size = 0.46,
        .anchor = CardAnchor::topRight,
        .shape = CardCoverShape::square,
        .shadow = 0.3,
        .rotation = 4 });
    const CardWaveformLayer wave = CardWaveformLayer().copyWith({ .visible = true,
        .style = CardWaveformStyle::bars,
        .color = 0xFF000000,
        .thickness = 10,
        .bars = 20,
        .height = 0.12,
        .width = 0.42,
        .anchor = CardAnchor::topLeft });
    if (kind == CardKind::audio) {
        return assembledDesign(kind, bg, cover, wave,
            templateTrack({ .font = TextCardFont::tiktokSans,
                .color = 0xFF000000,
                .muted = 0xCC000000,
                .faint = 0x99000000,
                .titleSize = 120,
                .titleWeight = 900,
                .titleUppercase = true }),
            64);
    }
    return assembledDesign(kind, bg, cover, wave,
        { templatePostText({ .size = 150,
              .color = 0xFF000000,
              .font = TextCardFont::tiktokSans,
              .weight = 900,
              .uppercase = true,
              .letterSpacing = -0.02,
              .lineHeight = 0.98 }),
            templateHandle({ .color = 0xFF000000, .size = 30 }), templateSignature({ .color = 0xFF000000 }) },
        64);
}

CardDesign buildVinyl(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith({ .kind = CardFillKind::radial,
        .colors = QList<CardColor> { 0xFF3A1670, 0xFF0B0812 },
        .centerY = 0.38,
        .radius = 1.1,
        .grain = 0.12 });
    const CardCoverLayer cover = CardCoverLayer().copyWith({ .visible = true,
        .size = kind == CardKind::audio ? 0.8 : 0.56,
        .shape = CardCoverShape::vinyl,
        .shadow = 0.6,
        .shadowBlur = 50,
        .shadowOffsetY = 24 });
    if (kind == CardKind::audio) {
        return assembledDesign(kind, bg, cover, {},
            templateTrack({ .anchor = CardAnchor::bottomCenter,
                .alignment = TextCardAlignment::center,
                .titleSize = 64,
                .titleWeight = 700 }));
    }
    return assembledDesign(kind, bg, cover, {},
        { templatePostText({ .size = 72,
              .anchor = CardAnchor::bottomCenter,
              .alignment = TextCardAlignment::center,
              .maxHeight = 0.36 }),
            templateSignature({ .anchor = CardAnchor::topLeft, .size = 22 }) });
}

CardDesign buildGradientWave(CardKind kind)
{
    const bool audio = kind == CardKind::audio;
    const CardBackground bg = CardBackground().copyWith({ .kind = CardFillKind::linear,
        .colors = QList<CardColor> { 0xFF7D00FF, 0xFFFF2D55, 0xFFFF9500 },
        .angle = 135 });
    const CardCoverLayer cover = CardCoverLayer().copyWith({ .visible = true,
        .size = 0.34,
        .anchor = CardAnchor::topRight,
        .shape = CardCoverShape::circle,
        .borderWidth = 8,
        .shadow = 0.3 });
    const CardWaveformLayer wave = CardWaveformLayer().copyWith({ .visible = true,
        .color = 0xFFFFFFFF,
        .opacity = audio ? 0.9 : 0.45,
        .thickness = 9,
        .bars = 72,
        .height = audio ? 0.24 : 0.14,
        .anchor = audio ? CardAnchor::center : CardAnchor::bottomCenter,
        .offsetY = audio ? 0.06 : 0.0 });
    if (audio)
        return assembledDesign(
            kind, bg, cover, wave, templateTrack({ .anchor = CardAnchor::topLeft, .titleSize = 84 }));
    return assembledDesign(kind, bg, cover, wave,
        { templatePostText({ .size = 100, .anchor = CardAnchor::topLeft, .weight = 800, .maxHeight = 0.7 }),
            templateSignature({ .anchor = CardAnchor::bottomRight, .size = 22 }) });
}

CardDesign buildPhotoOverlay(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith(
        { .kind = CardFillKind::image, .color = 0xFF111111, .vignette = 0.45, .photoDimming = 0.42 });
    const CardWaveformLayer wave = CardWaveformLayer().copyWith({ .visible = true,
        .style = CardWaveformStyle::bars,
        .color = 0xFFFFFFFF,
        .opacity = 0.75,
        .thickness = 6,
        .bars = 80,
        .height = 0.07,
        .anchor = CardAnchor::topCenter });
    if (kind == CardKind::audio)
        return assembledDesign(kind, bg, {}, wave, templateTrack({ .shadowBlur = 16 }));
    return assembledDesign(kind, bg, {}, wave,
        { templatePostText({ .size = 88,
              .anchor = CardAnchor::bottomLeft,
              .weight = 700,
              .maxHeight = 0.62,
              .shadowBlur = 18,
              .shadowColor = 0xB3000000,
              .shadowOffsetY = 2 }),
            templateHandle({ .color = 0xE6FFFFFF, .anchor = CardAnchor::topLeft }),
            templateSignature({ .anchor = CardAnchor::topRight, .size = 22 }) });
}

CardTextBlock newspaperMasthead()
{
    return templateLine({ .role = CardBlockRole::custom,
        .anchor = CardAnchor::topCenter,
        .color = 0xFF1B1B1B,
        .size = 40,
        .alignment = TextCardAlignment::center,
        .font = TextCardFont::timesNewRoman,
        .weight = 700,
        .uppercase = true,
        .letterSpacing = 0.18,
        .maxLines = 1,
        .text = QStringLiteral("The Daily Post") });
}

CardDesign buildNewspaper(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith({ .color = 0xFFF1ECE2, .grain = 0.28, .vignette = 0.15 });
    const CardCoverLayer cover = CardCoverLayer().copyWith({ .visible = true,
        .size = 0.46,
        .anchor = CardAnchor::center,
        .offsetY = -0.06,
        .shape = CardCoverShape::square,
        .borderWidth = 3,
        .borderColor = 0xFF1B1B1B,
        .shadow = 0 });
    QList<CardTextBlock> blocks { newspaperMasthead() };
    if (kind == CardKind::audio) {
        blocks += templateTrack({ .anchor = CardAnchor::bottomCenter,
            .alignment = TextCardAlignment::center,
            .font = TextCardFont::timesNewRoman,
            .color = 0xFF1B1B1B,
            .muted = 0xCC1B1B1B,
            .faint = 0x991B1B1B,
            .titleSize = 72,
            .titleWeight = 700 });
        return assembledDesign(kind, bg, cover, {}, blocks);
    }
    blocks.append(templatePostText({ .size = 92,
        .alignment = TextCardAlignment::justify,
        .color = 0xFF1B1B1B,
        .font = TextCardFont::timesNewRoman,
        .weight = 700,
        .letterSpacing = 0,
        .maxHeight = 0.7 }));
    blocks.append(templateHandle(
        { .color = 0xB31B1B1B, .anchor = CardAnchor::bottomCenter, .font = TextCardFont::timesNewRoman, .size = 30 })
                      .copyWith({ .italic = true, .alignment = TextCardAlignment::center }));
    return assembledDesign(kind, bg, cover, {}, blocks);
}

CardDesign buildNeon(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith({ .color = 0xFF07020F,
        .pattern = CardPattern::grid,
        .patternColor = 0x26FF2DD5,
        .patternScale = 64,
        .patternThickness = 2,
        .vignette = 0.55 });
    const CardCoverLayer cover = CardCoverLayer().copyWith({ .visible = true,
        .size = 0.46,
        .shape = CardCoverShape::circle,
        .borderWidth = 6,
        .borderColor = 0xFF35F3FF,
        .shadow = 0.5 });
    const CardWaveformLayer wave = CardWaveformLayer().copyWith({ .visible = true,
        .style = CardWaveformStyle::line,
        .color = 0xFF35F3FF,
        .thickness = 5,
        .bars = 120,
        .height = 0.12,
        .anchor = CardAnchor::center,
        .offsetY = 0.1 });
    if (kind == CardKind::audio) {
        const CardAnchor at = CardAnchor::bottomCenter;
        const TextCardAlignment centred = TextCardAlignment::center;
        return assembledDesign(kind, bg, cover, wave,
            { templateLine({ .role = CardBlockRole::title,
                  .anchor = at,
                  .color = 0xFFFF4DF0,
                  .size = 76,
                  .alignment = centred,
                  .weight = 800,
                  .maxLines = 3,
                  .shadowBlur = 26,
                  .shadowColor = 0xFFFF00E5 }),
                templateLine({ .role = CardBlockRole::artist,
                    .anchor = at,
                    .color = 0xFF35F3FF,
                    .size = 40,
                    .alignment = centred,
                    .shadowBlur = 18,
                    .shadowColor = 0xFF00B7FF }),
                templateLine({ .role = CardBlockRole::albumYear,
                    .anchor = at,
                    .color = 0xB335F3FF,
                    .size = 26,
                    .alignment = centred,
                    .weight = 600,
                    .uppercase = true,
                    .letterSpacing = 0.14 }) });
    }
    return assembledDesign(kind, bg, cover, wave,
        { templatePostText({ .size = 96,
              .alignment = TextCardAlignment::center,
              .color = 0xFFFF4DF0,
              .weight = 700,
              .shadowBlur = 28,
              .shadowColor = 0xFFFF00E5 }),
            templateSignature({ .anchor = CardAnchor::bottomCenter, .color = 0xFF35F3FF, .size = 22 }) });
}

CardDesign buildPolaroid(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith({ .color = 0xFFE7E1D6, .grain = 0.14, .vignette = 0.2 });
    const CardCoverLayer cover = CardCoverLayer().copyWith({ .visible = true,
        .size = 0.72,
        .offsetY = 0.02,
        .shape = CardCoverShape::square,
        .borderWidth = 30,
        .shadow = 0.35,
        .shadowBlur = 44,
        .shadowOffsetY = 20,
        .rotation = -3 });
    if (kind == CardKind::audio) {
        return assembledDesign(kind, bg, cover, {},
            templateTrack({ .anchor = CardAnchor::bottomCenter,
                .alignment = TextCardAlignment::center,
                .font = TextCardFont::timesNewRoman,
                .italic = true,
                .color = 0xFF2A2622,
                .muted = 0xCC2A2622,
                .faint = 0x992A2622,
                .titleSize = 62,
                .titleWeight = 700 }));
    }
    return assembledDesign(kind, bg, cover, {},
        { templatePostText({ .size = 64,
              .anchor = CardAnchor::bottomCenter,
              .alignment = TextCardAlignment::center,
              .color = 0xFF2A2622,
              .font = TextCardFont::timesNewRoman,
              .weight = 400,
              .italic = true,
              .letterSpacing = 0,
              .maxHeight = 0.26 }),
            templateHandle(
                { .color = 0x992A2622, .anchor = CardAnchor::bottomCenter, .font = TextCardFont::timesNewRoman })
                .copyWith({ .alignment = TextCardAlignment::center }) });
}

CardDesign buildSunset(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith({ .kind = CardFillKind::radial,
        .colors = QList<CardColor> { 0xFFFFD36E, 0xFFFF6A3D, 0xFF5B1A73 },
        .centerY = 1,
        .radius = 1.2,
        .pattern = CardPattern::stripes,
        .patternColor = 0x14FFFFFF,
        .patternScale = 36,
        .patternThickness = 10,
        .patternAngle = 0 });
    const CardCoverLayer cover = CardCoverLayer().copyWith(
        { .visible = true, .size = 0.4, .anchor = CardAnchor::topLeft, .cornerRadius = 0.12, .shadow = 0.35 });
    const CardWaveformLayer wave = CardWaveformLayer().copyWith({ .visible = true,
        .style = CardWaveformStyle::dots,
        .color = 0xFFFFFFFF,
        .opacity = 0.8,
        .bars = 48,
        .height = 0.14,
        .width = 0.45,
        .anchor = CardAnchor::topRight });
    if (kind == CardKind::audio)
        return assembledDesign(kind, bg, cover, wave, templateTrack({ .titleSize = 82 }));
    return assembledDesign(kind, bg, cover, wave,
        { templatePostText({ .size = 96, .anchor = CardAnchor::bottomLeft, .weight = 800, .maxHeight = 0.66 }),
            templateSignature({ .anchor = CardAnchor::topRight, .size = 22 }) });
}

CardDesign buildMono(CardKind kind)
{
    const CardBackground bg = CardBackground().copyWith({ .color = 0xFF050805,
        .pattern = CardPattern::stripes,
        .patternColor = 0x10FFFFFF,
        .patternScale = 8,
        .patternThickness = 3,
        .patternAngle = 90,
        .grain = 0.35,
        .vignette = 0.5 });
    const CardCoverLayer cover = CardCoverLayer().copyWith({ .visible = true,
        .size = 0.36,
        .anchor = CardAnchor::topRight,
        .shape = CardCoverShape::square,
        .borderWidth = 4,
        .borderColor = 0xFF3DFF8A,
        .shadow = 0 });
    const CardWaveformLayer wave = CardWaveformLayer().copyWith({ .visible = true,
        .style = CardWaveformStyle::bars,
        .color = 0xFF3DFF8A,
        .opacity = 0.8,
        .thickness = 6,
        .bars = 96,
        .height = 0.1 });
    if (kind == CardKind::audio) {
        return assembledDesign(kind, bg, cover, wave,
            templateTrack({ .anchor = CardAnchor::topLeft,
                .font = TextCardFont::arial,
                .color = 0xFF3DFF8A,
                .muted = 0xCC3DFF8A,
                .faint = 0x993DFF8A,
                .titleSize = 70,
                .titleWeight = 700 }));
    }
    return assembledDesign(kind, bg, cover, wave,
        { templateLine({ .role = CardBlockRole::custom,
              .anchor = CardAnchor::topLeft,
              .color = 0x993DFF8A,
              .size = 30,
              .font = TextCardFont::arial,
              .maxLines = 1,
              .text = QStringLiteral("> post") }),
            templatePostText({ .size = 72,
                .anchor = CardAnchor::topLeft,
                .color = 0xFF3DFF8A,
                .font = TextCardFont::arial,
                .weight = 400,
                .letterSpacing = 0.02,
                .maxHeight = 0.66 }),
            templateHandle({ .color = 0xB33DFF8A, .font = TextCardFont::arial }) });
}

} // namespace

CardDesign CardTemplate::design(CardKind kind) const
{
    CardDesign out = build(kind).copyWith({ .templateId = id });
    if (kind == CardKind::audio)
        return out;
    if (id != u"vinyl" && id != u"polaroid")
        out.cover.visible = false;
    if (id != u"gradientWave")
        out.waveform.visible = false;
    return out;
}

const QList<CardTemplate>& cardTemplates()
{
    static const QList<CardTemplate> templates {
        { QStringLiteral("minimal"), QStringLiteral("Minimal"),
            QStringLiteral("Dark words on warm white, lots of room"), buildMinimal },
        { QStringLiteral("boldPoster"), QStringLiteral("Bold poster"),
            QStringLiteral("Huge capitals on PELMORA yellow"), buildBoldPoster },
        { QStringLiteral("vinyl"), QStringLiteral("Vinyl"), QStringLiteral("A record with your cover as its label"),
            buildVinyl },
        { QStringLiteral("gradientWave"), QStringLiteral("Gradient wave"),
            QStringLiteral("A three-colour gradient and the sound across it"), buildGradientWave },
        { QStringLiteral("photoOverlay"), QStringLiteral("Photo overlay"),
            QStringLiteral("Your photo or cover, dimmed, words over it"), buildPhotoOverlay },
        { QStringLiteral("newspaper"), QStringLiteral("Newspaper"), QStringLiteral("Serif type on grainy newsprint"),
            buildNewspaper },
        { QStringLiteral("neon"), QStringLiteral("Neon"), QStringLiteral("Glowing colour on a dark grid"), buildNeon },
        { QStringLiteral("polaroid"), QStringLiteral("Polaroid"),
            QStringLiteral("A tilted instant photo with a caption"), buildPolaroid },
        { QStringLiteral("sunset"), QStringLiteral("Sunset"), QStringLiteral("A warm radial glow with soft stripes"),
            buildSunset },
        { QStringLiteral("mono"), QStringLiteral("Monospace"), QStringLiteral("Terminal green on black, with grain"),
            buildMono },
    };
    return templates;
}

const CardTemplate* cardTemplateById(const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    for (const auto& t : cardTemplates()) {
        if (t.id == *id)
            return &t;
    }
    return nullptr;
}

QString cardTemplateLabel(const CardDesign& design)
{
    const CardTemplate* t = cardTemplateById(design.templateId);
    return t ? t->name : QStringLiteral("Custom");
}

CardShape cardShapeOf(QSize size)
{
    const double aspect = size.height() > 0 ? double(size.width()) / size.height() : 1.0;
    if (aspect >= 0.9)
        return CardShape::square;
    if (aspect >= 0.6)
        return CardShape::portrait;
    return CardShape::story;
}

} // namespace pelmora
