// The miniature cards of the Text cards section without a display: what each swatch is drawn from.
#include "ui/settings/text_card_swatches.h"

#include "media/text_card_enums.h"

#include <QImage>

#include "wait_for.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace pelmora {
namespace text_card_swatches_test {

using namespace Qt::StringLiterals;

CaptionFont lora()
{
    CaptionFont font;
    font.family = u"Lora"_s;
    return font;
}

// A style swatch is drawn in its style with the stored font and custom font; a font swatch in its font and
// the stored style without the custom font; the seventh with everything stored. All show the sample words
// and handle on a square card in the stored alignment and the classic card's default style.
TEST(TextCardSwatches, EachSwatchIsTheSampleCardInItsStyleOrFont)
{
    AppSettings settings;
    settings.textCardTheme = TextCardTheme::light;
    settings.textCardFont = TextCardFont::arial;
    settings.textCardAlignment = TextCardAlignment::center;
    settings.textCardCustomFont = lora().toJson();
    struct Case {
        const char* key;
        const char* value;
        TextCardTheme theme;
        TextCardFont font;
        bool custom;
    };
    const Case cases[] = {
        { "textCardTheme", "dark", TextCardTheme::dark, TextCardFont::arial, true },
        { "textCardTheme", "light", TextCardTheme::light, TextCardFont::arial, true },
        { "textCardFont", "timesNewRoman", TextCardTheme::light, TextCardFont::timesNewRoman, false },
        // A network's own font stands for no network here.
        { "textCardFont", "platform", TextCardTheme::light, TextCardFont::original, false },
        { "textCardCustomFont", "custom", TextCardTheme::light, TextCardFont::arial, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        const auto r = textCardSwatchOf(settings, QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->text, u"One app, one message, every platform."_s);
        EXPECT_EQ(r->handle, u"@you"_s);
        EXPECT_EQ(r->theme, c.theme);
        EXPECT_EQ(r->font, c.font);
        EXPECT_EQ(r->customFont.has_value(), c.custom);
        EXPECT_EQ(r->alignment, TextCardAlignment::center);
        EXPECT_EQ(r->style, TextCardStyle {});
        EXPECT_EQ(r->size.width(), r->size.height());
        EXPECT_FALSE(r->design);
        EXPECT_FALSE(r->background);
    }
    EXPECT_FALSE(textCardSwatchOf(settings, u"textCardFont"_s, u"comicSans"_s));
    EXPECT_FALSE(textCardSwatchOf(settings, u"textCardShape"_s, u"square"_s));

    // A stored custom font that is no font reference counts as none.
    settings.textCardCustomFont = Json { { "family", "  " } };
    EXPECT_FALSE(textCardSwatchOf(settings, u"textCardTheme"_s, u"dark"_s)->customFont);
}

// The sample caption is written on the sample photo in the stored style: the picture keeps TikTok's
// proportion and differs from the bare photo where the words go.
TEST(TextCardSwatches, TheCaptionSampleIsWrittenOnTheSamplePhoto)
{
    const QImage photo = QImage::fromData(captionSamplePhoto(), "PNG");
    ASSERT_EQ(photo.size(), QSize(540, 960));
    const std::optional<QByteArray> jpeg = testing::waitForTask(renderCaptionSample(Json::object()));
    ASSERT_TRUE(jpeg);
    const QImage drawn = QImage::fromData(*jpeg, "JPEG");
    ASSERT_FALSE(drawn.isNull());
    EXPECT_NEAR(double(drawn.width()) / drawn.height(), 9.0 / 16.0, 0.01);
    const QImage bare = photo.scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int differing = 0;
    for (int y = 0; y < drawn.height(); y += 4) {
        for (int x = 0; x < drawn.width(); x += 4) {
            const QColor a = drawn.pixelColor(x, y);
            const QColor b = bare.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90)
                ++differing;
        }
    }
    EXPECT_GT(differing, 50) << "the words are written on the photo";
}

} // namespace text_card_swatches_test
} // namespace pelmora
