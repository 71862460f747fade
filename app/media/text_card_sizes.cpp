/*
 * Holds the fixed pixel sizes of cards by network, fits a chosen shape into a network's aspect
 * limits and gives the insets for tall cards. The other two size functions start from
 * textCardSize, and both treat a width-to-height ratio below 0.62 as tall, so the two thresholds
 * belong together.
 */
#include "media/text_card_sizes.h"

#include <cmath>

namespace pelmora {

QSize textCardSize(const QString& networkId, bool story)
{
    if (story)
        return { 1080, 1920 };
    if (networkId == QLatin1String("instagram"))
        return { 1080, 1350 };
    if (networkId == QLatin1String("pinterest"))
        return { 1000, 1500 };
    if (networkId == QLatin1String("tiktok") || networkId == QLatin1String("snapchat"))
        return { 1080, 1920 };
    return { 1080, 1080 };
}

QSize textCardFrameSize(const QString& networkId, bool fillsFrame, std::optional<double> highestAspect,
    std::optional<double> lowestAspect, TextCardShape shape)
{
    const QSize network = textCardSize(networkId);
    const auto own = textCardShapeSize(shape);
    if (!own)
        return network;
    const double networkAspect = static_cast<double>(network.width()) / network.height();
    // A tall network keeps its own size whatever shape is chosen: snapchat is 1080 / 1920 =
    // 0.5625. Pinterest, at 0.667, goes on to the shape, and so does tiktok when the frame need
    // not be filled.
    if (networkAspect < 0.62 && !(networkId == QLatin1String("tiktok") && !fillsFrame))
        return network;
    const int w = own->width();
    const int h = own->height();
    const double aspect = static_cast<double>(w) / h;
    // Frames only grow. Too narrow gets wider: 1080 × 1920 with a lowest aspect of 0.8 becomes
    // 1536 × 1920. Too wide gets taller: 1080 × 1080 with a highest of 0.8 becomes 1080 × 1350.
    // The 0.005 margin ignores rounding differences.
    if (lowestAspect && *lowestAspect > 0 && aspect < *lowestAspect - 0.005)
        return { static_cast<int>(std::lround(h * *lowestAspect)), h };
    if (highestAspect && *highestAspect > 0 && aspect > *highestAspect + 0.005)
        return { w, static_cast<int>(std::lround(w / *highestAspect)) };
    return { w, h };
}

CardInsets textCardSafeArea(const QString& networkId, std::optional<QSize> size, bool story)
{
    const QSize s = size.value_or(textCardSize(networkId, story));
    // The height test comes first because it guards the division.
    if (s.height() <= 0 || static_cast<double>(s.width()) / s.height() >= 0.62)
        return {};
    if (networkId == QLatin1String("tiktok"))
        return { 0, 240, 150, 440 };
    if (networkId == QLatin1String("instagram"))
        return { 0, 220, 120, 360 };
    if (networkId == QLatin1String("snapchat"))
        return { 0, 200, 0, 320 };
    return {};
}

QString textCardFileName(TextCardTheme theme, bool branded, TextCardFont font, bool safe)
{
    QString name = QStringLiteral("pelmora-text-card-") + enumName(theme);
    if (!branded)
        name += QStringLiteral("-plain");
    const QString marker = textCardFontMarker(font);
    if (!marker.isEmpty())
        name += QLatin1Char('-') + marker;
    if (safe)
        name += QStringLiteral("-safe");
    return name + QStringLiteral(".jpg");
}

} // namespace pelmora
