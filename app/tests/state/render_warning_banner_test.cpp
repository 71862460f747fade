/*
 * Checks the state behind a banner that gathers render warnings and offers for missing fonts.
 * Warnings arrive through a free function that reaches a living banner, or are added directly. The
 * message puts the warnings first and the offers after them, one per line, and the download labels
 * are derived from the same offers. Dismissing the banner or installing the last offered font
 * empties and hides it.
 */
#include "state/character_data.h"
#include "state/render_warning_banner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// An offer without a source cannot be downloaded: it gets no button, and its text asks the user to
// install or import the font.
MissingFontOffer offerOf(QString family, std::optional<QString> source, std::optional<qint64> size = std::nullopt)
{
    return MissingFontOffer { std::move(family), QStringLiteral("the text card"), std::move(source), size };
}

TEST(RenderWarningBanner, WarningsRaisedWhileItIsThereShowOnceEachInArrivalOrder)
{
    // Raised while no banner exists. It is not kept for later, so the new banner starts hidden.
    reportRenderWarning(QStringLiteral("Before the banner"));
    RenderWarningBannerState banner;
    EXPECT_FALSE(banner.shown());
    QSignalSpy changes(&banner, &RenderWarningBannerState::changed);
    reportRenderWarning(QStringLiteral("A card used the default font."));
    reportRenderWarning(QStringLiteral("A sticker could not be drawn."));
    reportRenderWarning(QStringLiteral("A card used the default font."));
    EXPECT_TRUE(banner.shown());
    EXPECT_EQ(banner.message(), QStringLiteral("A card used the default font.\nA sticker could not be drawn."));
    // Presented again at every arrival, a repeated text included.
    EXPECT_EQ(changes.count(), 3);
    banner.dismiss();
    EXPECT_FALSE(banner.shown());
    EXPECT_TRUE(banner.warnings().isEmpty());
    EXPECT_EQ(banner.message(), QString());
}

TEST(RenderWarningBanner, OffersFollowTheWarningsAndDownloadableOnesGetOneButtonPerFamily)
{
    RenderWarningBannerState banner;
    banner.addWarning(QStringLiteral("A sticker could not be drawn."));
    banner.addOffer(offerOf(QStringLiteral("Lora"), QStringLiteral("google"), 1536 * 1024));
    banner.addOffer(offerOf(QStringLiteral("Lora"), QStringLiteral("google")));
    banner.addOffer(offerOf(QStringLiteral("Papyrus"), std::nullopt));
    EXPECT_EQ(banner.message(),
        QStringLiteral("A sticker could not be drawn.\n"
                       "The font Lora is not on this device, so the text card uses the default font.\n"
                       "The font Lora is not on this device, so the text card uses the default font.\n"
                       "The font Papyrus is not on this device, so the text card uses the default font. "
                       "Install or import Papyrus here to use it."));
    // Two offers for Lora give one label, which keeps the size from the first although the second
    // has none: 1536 * 1024 bytes is 1.5 MB. Papyrus has no source and gets no label.
    EXPECT_EQ(banner.downloadLabels(), QStringList { QStringLiteral("Download Lora (1.5 MB)") });

    // With downloads switched off no offer is downloadable.
    banner.setDownloadsOff(true);
    // The switch applies to offers already held: the labels vanish, and the Lora lines gain the
    // install hint they did not have before.
    EXPECT_TRUE(banner.downloadLabels().isEmpty());
    EXPECT_TRUE(banner.message().endsWith(QStringLiteral("Install or import Papyrus here to use it.")));
    EXPECT_TRUE(banner.message().contains(QStringLiteral("default font. Install or import Lora here to use it.")));
}

TEST(RenderWarningBanner, AnInstalledFontTakesItsOffersAndTheBannerGoesWhenNothingIsLeft)
{
    RenderWarningBannerState banner;
    banner.addOffer(offerOf(QStringLiteral("Lora"), QStringLiteral("google")));
    banner.addOffer(offerOf(QStringLiteral("Inter"), QStringLiteral("fontsource")));
    // The argument is matched with an offer's source, not its family: "google" removes Lora and
    // leaves Inter, whose source is "fontsource".
    banner.fontInstalled(QStringLiteral("google"));
    EXPECT_TRUE(banner.shown());
    ASSERT_EQ(banner.offers().size(), 1);
    EXPECT_EQ(banner.offers().front().family, QStringLiteral("Inter"));
    banner.fontInstalled(QStringLiteral("fontsource"));
    EXPECT_FALSE(banner.shown());
}

TEST(RenderWarningBanner, DownloadLabelsCarryTheSizeOnlyWhenKnown)
{
    EXPECT_EQ(fontDownloadLabel(QStringLiteral("Lora"), std::nullopt), QStringLiteral("Download Lora"));
    // Below 1024 the size is given in plain bytes.
    EXPECT_EQ(fontDownloadLabel(QStringLiteral("Lora"), 900), QStringLiteral("Download Lora (900 B)"));
}

} // namespace
} // namespace pelmora
