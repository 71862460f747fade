/*
 * Checks the built-in card templates: their order and labels, lookup by id, the design each one
 * yields for a text and an audio card, and the shape a card size falls into. The broad tests loop
 * over cardTemplates() and hold for any template, while the detailed ones fetch a design through
 * templateNamed() and compare exact numbers. A deliberate change of a template's look therefore
 * has to be made here too. The tests share no changing state and can run in any order.
 */
#include "media/card_templates.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace card_templates_tests {

// Uses EXPECT rather than ASSERT because an ASSERT can only return from a void function. An
// unknown id is recorded as a failure with the id printed, and the test goes on with an empty
// template instead of dereferencing null.
const CardTemplate& templateNamed(const char* id)
{
    const CardTemplate* t = cardTemplateById(QString::fromLatin1(id));
    EXPECT_NE(t, nullptr) << id;
    // Static because the function returns a reference, which must stay valid after the call.
    static const CardTemplate none;
    return t ? *t : none;
}

// Returns a copy, so the result does not depend on how long the design lives. The tests use the
// optional as a yes or no: is there a block of this role?
std::optional<CardTextBlock> firstOfRole(const CardDesign& design, CardBlockRole role)
{
    for (const auto& b : design.blocks) {
        if (b.role == role)
            return b;
    }
    return std::nullopt;
}

// Keeps the order of the blocks and any duplicates, so comparing with a list checks order and
// count as well as presence.
QList<CardBlockRole> rolesOf(const CardDesign& design)
{
    QList<CardBlockRole> out;
    for (const auto& b : design.blocks)
        out.append(b.role);
    return out;
}

TEST(CardTemplates, TheTenAreListedInOrderWithTheirLabels)
{
    QStringList ids;
    QStringList names;
    for (const auto& t : cardTemplates()) {
        ids.append(t.id);
        names.append(t.name);
        EXPECT_FALSE(t.description.isEmpty()) << t.id.toStdString();
    }
    // One joined string checks spelling, order and count together, and a failure prints the whole
    // list. The ids matter beyond this test: a design holds one in templateId, and an id that
    // matches no template is labelled "Custom".
    EXPECT_EQ(ids.join(u','),
        QStringLiteral("minimal,boldPoster,vinyl,gradientWave,photoOverlay,newspaper,neon,polaroid,sunset,mono"));
    EXPECT_EQ(names.join(u','),
        QStringLiteral(
            "Minimal,Bold poster,Vinyl,Gradient wave,Photo overlay,Newspaper,Neon,Polaroid,Sunset,Monospace"));
    EXPECT_EQ(templateNamed("boldPoster").description, QStringLiteral("Huge capitals on PELMORA yellow"));
}

TEST(CardTemplates, OnlyAnIdFindsATemplate)
{
    EXPECT_EQ(cardTemplateById(std::nullopt), nullptr);
    EXPECT_EQ(cardTemplateById(QString()), nullptr);
    // The display name is not an id. It differs from "minimal" only in case, so this also pins the
    // lookup as case-sensitive.
    EXPECT_EQ(cardTemplateById(QStringLiteral("Minimal")), nullptr);
    // ASSERT, because the next line dereferences the result.
    ASSERT_NE(cardTemplateById(QStringLiteral("mono")), nullptr);
    EXPECT_EQ(cardTemplateById(QStringLiteral("mono"))->name, QStringLiteral("Monospace"));

    CardDesign design;
    EXPECT_EQ(cardTemplateLabel(design), QStringLiteral("Custom"));
    // An id that no template has gets the same label as a design without one, so a stored design
    // stays usable after its template is gone.
    design.templateId = QStringLiteral("retired");
    EXPECT_EQ(cardTemplateLabel(design), QStringLiteral("Custom"));
    design.templateId = QStringLiteral("sunset");
    EXPECT_EQ(cardTemplateLabel(design), QStringLiteral("Sunset"));
}

TEST(CardTemplates, EveryDesignIsStoredUnchangedAndKeepsItsTemplatesFrame)
{
    for (const auto& t : cardTemplates()) {
        for (const CardKind kind : { CardKind::text, CardKind::audio }) {
            // Names the template and kind in each failure below; the line number alone would not
            // tell which pass of the loops failed.
            SCOPED_TRACE(t.id.toStdString() + " " + cardEnumText(kind).toStdString());
            const CardDesign design = t.design(kind);
            EXPECT_EQ(design.kind, kind);
            EXPECT_EQ(design.templateId, t.id);
            EXPECT_FALSE(design.placeWords);
            EXPECT_FALSE(design.placeHandle);
            EXPECT_EQ(design.margin, t.id == u"boldPoster" ? 64 : 80);
            EXPECT_TRUE(design.customFonts().isEmpty());
            // Inside every range of the reader, so that storing it changes nothing.
            const auto back = CardDesign::tryParse(design.toJson());
            // Stops here if the design cannot be read back, since the comparison below
            // dereferences the optional.
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, design) << design.toJson().dump();
            for (const auto& b : design.blocks) {
                EXPECT_TRUE(b.visible);
                EXPECT_EQ(b.width, 1);
                EXPECT_EQ(b.offsetX, 0);
                EXPECT_EQ(b.offsetY, 0);
                EXPECT_EQ(b.outlineWidth, 0);
                // Compares two booleans. A custom block must bring its own text, as "The Daily
                // Post" does in newspaper; a block of any other role must have none, because its
                // words are filled in from the post or the track.
                EXPECT_EQ(b.text.isEmpty(), b.role != CardBlockRole::custom);
            }
            // A track has no post behind it, so the roles that come from one must be absent. A
            // text card is only required to have the post's words: vinyl, for one, has no handle.
            if (kind == CardKind::audio) {
                EXPECT_FALSE(firstOfRole(design, CardBlockRole::postText));
                EXPECT_FALSE(firstOfRole(design, CardBlockRole::handle));
                EXPECT_FALSE(firstOfRole(design, CardBlockRole::signature));
                EXPECT_TRUE(firstOfRole(design, CardBlockRole::title));
            } else {
                EXPECT_TRUE(firstOfRole(design, CardBlockRole::postText));
            }
        }
    }
}

TEST(CardTemplates, ATextCardShowsACoverOnlyInVinylAndPolaroidAndAWaveformOnlyInGradientWave)
{
    for (const auto& t : cardTemplates()) {
        SCOPED_TRACE(t.id.toStdString());
        const CardDesign text = t.design(CardKind::text);
        // build() gives the layout before the rule for text cards is applied, design() the one
        // after it. Comparing the two shows what the rule changes.
        const CardDesign built = t.build(CardKind::text);
        // For minimal the id test is false, so the cover must be hidden whatever build() says. For
        // vinyl it is true, so the cover must be exactly as visible as build() made it.
        EXPECT_EQ(text.cover.visible, built.cover.visible && (t.id == u"vinyl" || t.id == u"polaroid"));
        EXPECT_EQ(text.waveform.visible, built.waveform.visible && t.id == u"gradientWave");
        // Only the visibility changes.
        EXPECT_EQ(text.cover.copyWith({ .visible = built.cover.visible }), built.cover);
        EXPECT_EQ(text.waveform.copyWith({ .visible = built.waveform.visible }), built.waveform);
        // The rule must leave audio cards alone, so cover and waveform are compared whole.
        const CardDesign audio = t.design(CardKind::audio);
        EXPECT_EQ(audio.cover, t.build(CardKind::audio).cover);
        EXPECT_EQ(audio.waveform, t.build(CardKind::audio).waveform);
    }

    // A hidden cover or waveform keeps its size, style and position, so switching it on in a text
    // card shows it where the template put it.
    const CardDesign minimalText = templateNamed("minimal").design(CardKind::text);
    EXPECT_FALSE(minimalText.cover.visible);
    EXPECT_EQ(minimalText.cover.size, 0.55);
    EXPECT_EQ(minimalText.cover.anchor, CardAnchor::topLeft);
    EXPECT_FALSE(minimalText.waveform.visible);
    EXPECT_EQ(minimalText.waveform.style, CardWaveformStyle::line);
    EXPECT_EQ(minimalText.waveform.offsetY, 0.14);
    const CardDesign minimalAudio = templateNamed("minimal").design(CardKind::audio);
    EXPECT_TRUE(minimalAudio.cover.visible);
    EXPECT_TRUE(minimalAudio.waveform.visible);

    // The same template lays its waveform out by kind: faint and low at the bottom behind text
    // (0.45 and 0.14), strong and near the centre for a track (0.9 and 0.24).
    const CardDesign waveText = templateNamed("gradientWave").design(CardKind::text);
    EXPECT_TRUE(waveText.waveform.visible);
    EXPECT_EQ(waveText.waveform.opacity, 0.45);
    EXPECT_EQ(waveText.waveform.height, 0.14);
    EXPECT_EQ(waveText.waveform.anchor, CardAnchor::bottomCenter);
    EXPECT_FALSE(waveText.cover.visible);
    const CardDesign waveAudio = templateNamed("gradientWave").design(CardKind::audio);
    EXPECT_TRUE(waveAudio.cover.visible);
    EXPECT_EQ(waveAudio.waveform.opacity, 0.9);
    EXPECT_EQ(waveAudio.waveform.height, 0.24);
    EXPECT_EQ(waveAudio.waveform.anchor, CardAnchor::center);
    EXPECT_EQ(waveAudio.waveform.offsetY, 0.06);
    // The parentheses are needed: braces do not shield commas from the preprocessor, which would
    // split the list into extra macro arguments.
    EXPECT_EQ(waveAudio.background.colors, (QList<CardColor> { 0xFF7D00FF, 0xFFFF2D55, 0xFFFF9500 }));

    EXPECT_TRUE(templateNamed("vinyl").design(CardKind::text).cover.visible);
    EXPECT_EQ(templateNamed("vinyl").design(CardKind::text).cover.size, 0.56);
    EXPECT_EQ(templateNamed("vinyl").design(CardKind::audio).cover.size, 0.8);
    EXPECT_EQ(templateNamed("vinyl").design(CardKind::audio).cover.shape, CardCoverShape::vinyl);
}

TEST(CardTemplates, TheBlocksFollowTheirBuilders)
{
    struct Case {
        const char* id;
        CardKind kind;
        QList<CardBlockRole> roles;
    };
    using R = CardBlockRole;
    // The role lists are per kind as well as per template: mono opens a text card with a custom
    // block but has none for a track, while newspaper keeps its custom block in both.
    const Case cases[] = {
        { "minimal", CardKind::text, { R::postText, R::handle, R::signature } },
        { "vinyl", CardKind::text, { R::postText, R::signature } },
        { "gradientWave", CardKind::text, { R::postText, R::signature } },
        { "neon", CardKind::text, { R::postText, R::signature } },
        { "sunset", CardKind::text, { R::postText, R::signature } },
        { "photoOverlay", CardKind::text, { R::postText, R::handle, R::signature } },
        { "newspaper", CardKind::text, { R::custom, R::postText, R::handle } },
        { "polaroid", CardKind::text, { R::postText, R::handle } },
        { "mono", CardKind::text, { R::custom, R::postText, R::handle } },
        { "newspaper", CardKind::audio, { R::custom, R::title, R::artist, R::albumYear } },
        { "neon", CardKind::audio, { R::title, R::artist, R::albumYear } },
        { "mono", CardKind::audio, { R::title, R::artist, R::albumYear } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rolesOf(templateNamed(c.id).design(c.kind)), c.roles) << c.id;

    // The track of "minimal": a title of 76, an artist of half that, an album line of 0.34 of it.
    const CardDesign minimal = templateNamed("minimal").design(CardKind::audio);
    // Guards the indexing below, which would otherwise run past the end of a shorter list.
    ASSERT_EQ(minimal.blocks.size(), 3);
    EXPECT_EQ(minimal.blocks[0].size, 76);
    EXPECT_EQ(minimal.blocks[0].weight, 800);
    EXPECT_EQ(minimal.blocks[0].maxLines, 3);
    EXPECT_EQ(minimal.blocks[0].color, 0xFF16141A);
    EXPECT_EQ(minimal.blocks[1].size, 38);
    // The title's colour with only the top byte lowered, from FF to B3.
    EXPECT_EQ(minimal.blocks[1].color, 0xB316141A);
    EXPECT_EQ(minimal.blocks[1].weight, 500);
    // Written as a product because EXPECT_EQ compares doubles exactly; the literal 25.84 could
    // differ in the last bit.
    EXPECT_EQ(minimal.blocks[2].size, 76 * 0.34);
    EXPECT_TRUE(minimal.blocks[2].uppercase);
    EXPECT_EQ(minimal.blocks[2].gapBefore, 18);
    EXPECT_EQ(minimal.blocks[2].letterSpacing, 0.12);

    // The indexes follow the role table above: 0 is the custom block, 1 the post's words, 2 the
    // handle. Reordering a template's blocks means updating both.
    const CardDesign newspaper = templateNamed("newspaper").design(CardKind::text);
    EXPECT_EQ(newspaper.blocks[0].text, QStringLiteral("The Daily Post"));
    EXPECT_EQ(newspaper.blocks[0].maxLines, 1);
    EXPECT_EQ(newspaper.blocks[0].letterSpacing, 0.18);
    EXPECT_EQ(newspaper.blocks[1].alignment, TextCardAlignment::justify);
    EXPECT_EQ(newspaper.blocks[1].font, TextCardFont::timesNewRoman);
    EXPECT_TRUE(newspaper.blocks[2].italic);
    EXPECT_EQ(newspaper.blocks[2].alignment, TextCardAlignment::center);
    EXPECT_EQ(newspaper.blocks[2].size, 30);

    const CardDesign bold = templateNamed("boldPoster").design(CardKind::text);
    EXPECT_EQ(bold.blocks[0].size, 150);
    EXPECT_EQ(bold.blocks[0].weight, 900);
    EXPECT_TRUE(bold.blocks[0].autoFit);
    EXPECT_EQ(bold.blocks[0].lineHeight, 0.98);
    EXPECT_EQ(bold.blocks[2].weight, 800);
    EXPECT_EQ(bold.blocks[2].letterSpacing, 0.06);

    const CardDesign mono = templateNamed("mono").design(CardKind::text);
    EXPECT_EQ(mono.blocks[0].text, QStringLiteral("> post"));
    EXPECT_EQ(mono.blocks[2].color, 0xB33DFF8A);
    EXPECT_EQ(mono.blocks[2].anchor, CardAnchor::bottomLeft);
    EXPECT_EQ(mono.blocks[2].maxLines, 1);
}

// The shape depends on height divided by width. The pairs sit one pixel either side of each limit:
// at a width of 1080, 1200 (about 1.111) is still square and 1201 is portrait, 1800 (about 1.667)
// is still portrait and 1801 is a story. A landscape size such as 1920 by 1080 counts as square.
TEST(CardTemplates, ACardSizeFallsIntoItsShape)
{
    struct Case {
        int width, height;
        CardShape shape;
    };
    const Case cases[] = {
        { 1080, 1080, CardShape::square },
        { 1080, 1200, CardShape::square },
        { 1920, 1080, CardShape::square },
        { 1080, 1201, CardShape::portrait },
        { 1080, 1350, CardShape::portrait },
        { 1000, 1500, CardShape::portrait },
        { 1080, 1800, CardShape::portrait },
        { 1080, 1801, CardShape::story },
        { 1080, 1920, CardShape::story },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cardShapeOf(QSize(c.width, c.height)), c.shape) << c.width << "x" << c.height;
}

} // namespace card_templates_tests
} // namespace pelmora
