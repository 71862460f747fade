#include "theme/brand.h"

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

namespace {

constexpr PmColor brandColour(std::uint32_t value)
{
    return PmColor::fromArgb(value);
}

// Rounds half away from zero.
double roundHalfAway(double value)
{
    return std::round(value);
}

QPainterPath circlePath(double cx, double cy, double radius)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), radius, radius);
    return path;
}

QLinearGradient qtGradient(const PmGradient& gradient, const QRectF& box)
{
    QLinearGradient result(box.left() + gradient.beginX * box.width(), box.top() + gradient.beginY * box.height(),
        box.left() + gradient.endX * box.width(), box.top() + gradient.endY * box.height());
    for (const auto& stop : gradient.stops)
        result.setColorAt(stop.position, stop.colour.toQColor());
    result.setSpread(QGradient::PadSpread);
    return result;
}

PlatformBrand row(std::uint32_t background, std::optional<std::uint32_t> dark, std::uint32_t foreground,
    std::optional<BrandIcon> icon, const char* letters = nullptr, std::optional<PmGradient> gradient = std::nullopt)
{
    PlatformBrand brand;
    brand.background = brandColour(background);
    if (dark)
        brand.darkBackground = brandColour(*dark);
    brand.foreground = brandColour(foreground);
    brand.icon = icon;
    if (letters)
        brand.letters = QString::fromUtf8(letters);
    brand.gradient = std::move(gradient);
    return brand;
}

BrandIcon brands(char32_t codePoint)
{
    return BrandIcon { codePoint, false };
}

BrandIcon solid(char32_t codePoint)
{
    return BrandIcon { codePoint, true };
}

constexpr std::uint32_t white = 0xFFFFFFFF;
constexpr std::nullopt_t none = std::nullopt;

PmGradient g1()
{
    return PmGradient::even(0, 1, 1, 0,
        { brandColour(0xFFFEDA75), brandColour(0xFFFA7E1E), brandColour(0xFFD62976), brandColour(0xFF962FBF),
            brandColour(0xFF4F5BD5) });
}

PmGradient g2()
{
    return PmGradient { 0, 0, 1, 1,
        { { 0.0, brandColour(0xFF25F4EE) }, { 0.35, brandColour(0xFF010101) }, { 0.65, brandColour(0xFF010101) },
            { 1.0, brandColour(0xFFFE2C55) } } };
}

PmGradient g3()
{
    return PmGradient::even(0, 0, 1, 1,
        { brandColour(0xFF4285F4), brandColour(0xFF34A853), brandColour(0xFFFBBC05), brandColour(0xFFEA4335) });
}

PmGradient g4()
{
    return PmGradient::even(0, 0, 1, 1, { brandColour(0xFFFF2F64), brandColour(0xFFA046FF), brandColour(0xFF3D8BFF) });
}

// The networks with an icon picture among the assets.
constexpr std::array<const char*, 50> pictureIds = { "x", "bluesky", "mastodon", "threads", "instagram", "facebook",
    "linkedin", "tiktok", "youtube", "pinterest", "reddit", "telegram", "discord", "matrix", "tumblr", "lemmy",
    "misskey", "nostr", "wordpress", "ghost", "writefreely", "micropub", "devto", "hashnode", "snapchat", "whatsapp",
    "google_business", "substack", "rumble", "odysee", "bitchute", "deviantart", "dribbble", "pixelfed", "flickr",
    "inkbunny", "behance", "artstation", "cara", "pixiv", "itaku", "newgrounds", "furaffinity", "weasyl", "kofi",
    "artfol", "fivehundredpx", "emdash", "parler", "locals" };

// The opaque colour of a hue (degrees), saturation and lightness.
PmColor fromHsl(double hue, double saturation, double lightness)
{
    const double c = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
    const double sector = hue / 60.0;
    const double x = c * (1.0 - std::abs(std::fmod(sector, 2.0) - 1.0));
    const double m = lightness - c / 2.0;
    double r = 0, g = 0, b = 0;
    if (sector < 1) {
        r = c, g = x;
    } else if (sector < 2) {
        r = x, g = c;
    } else if (sector < 3) {
        g = c, b = x;
    } else if (sector < 4) {
        g = x, b = c;
    } else if (sector < 5) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    return PmColor { 1.0, r + m, g + m, b + m };
}

} // namespace

PmGradient pelmoraMarkBackground()
{
    return PmGradient { 0, 0, 1, 1,
        { { 0.0, brandColour(0xFF9426FF) }, { 0.5, brandColour(0xFF7D00FF) }, { 1.0, brandColour(0xFF5C00C4) } } };
}

MarkGeometry::MarkGeometry(double size, double centreX, double centreY)
    : cx(centreX)
    , cy(centreY)
{
    const int count = size <= 24 ? 3 : size <= 40 ? 4 : size < 96 ? 5 : 6;
    half = 0.38 * size;
    compact = size < 36;
    double step = half / count;
    double barHeight = step * 0.5;
    if (size < 96) {
        step = std::clamp(roundHalfAway(half / count), 2.0, 1048576.0);
        barHeight = std::clamp(roundHalfAway(step * 0.5), 1.0, step - 1.0);
        cy = roundHalfAway(cy);
        half = count * step;
    }
    for (int i = 0; i < count; ++i) {
        const double bottom = (i + 1) * step;
        bars.emplace_back(bottom - barHeight, bottom);
    }
}

std::array<QPointF, 4> MarkGeometry::diamond() const
{
    return { QPointF(cx, cy - half), QPointF(cx + half, cy), QPointF(cx, cy + half), QPointF(cx - half, cy) };
}

double markPhaseAlpha(int phase, std::optional<double> animationValue)
{
    if (!animationValue)
        return 1.0;
    double m = std::fmod(*animationValue - 0.12 * phase, 1.0);
    if (m < 0)
        m += 1.0;
    const double pulse = m < 0.5 ? std::clamp(std::sin(2.0 * std::numbers::pi * m), 0.0, 1.0) : 0.0;
    return 0.3 + 0.7 * pulse;
}

void paintMark(QPainter& painter, const QSizeF& size, std::optional<double> animationValue)
{
    const MarkGeometry g(size.width(), size.width() / 2.0, size.height() / 2.0);
    const auto corners = g.diamond();
    QPainterPath diamond;
    diamond.moveTo(corners[0]);
    for (int i = 1; i < 4; ++i)
        diamond.lineTo(corners[static_cast<std::size_t>(i)]);
    diamond.closeSubpath();
    QPainterPath upper;
    upper.addRect(QRectF(QPointF(g.cx - g.half, g.cy - g.half), QPointF(g.cx + g.half, g.cy)));

    const auto yellowAt = [](double alpha) { return pelmoraMarkYellow.withAlpha(alpha).toQColor(); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Roof: the upper half of the diamond with a round notch.
    const double notch = g.half * (g.compact ? 0.47 : 0.56);
    painter.fillPath(diamond.intersected(upper).subtracted(circlePath(g.cx, g.cy, notch)), yellowAt(1.0));

    // Ring inside the notch.
    if (!g.compact) {
        const QPainterPath ring
            = circlePath(g.cx, g.cy, 0.47 * g.half).subtracted(circlePath(g.cx, g.cy, 0.3 * g.half)).intersected(upper);
        painter.fillPath(ring, yellowAt(markPhaseAlpha(0, animationValue)));
    }

    // Bars below the centre, inside the diamond and outside the hub.
    painter.save();
    painter.setClipPath(diamond.subtracted(circlePath(g.cx, g.cy, g.half * (g.compact ? 0.47 : 0.3))));
    for (std::size_t j = 0; j < g.bars.size(); ++j) {
        const auto [top, bottom] = g.bars[j];
        painter.fillRect(QRectF(QPointF(g.cx - g.half, g.cy + top), QPointF(g.cx + g.half, g.cy + bottom)),
            yellowAt(markPhaseAlpha(static_cast<int>(j) + 1, animationValue)));
    }
    painter.restore();

    // The dot at the centre.
    painter.fillPath(circlePath(g.cx, g.cy, g.half * (g.compact ? 0.16 : 0.13)), yellowAt(1.0));
    painter.restore();
}

void paintPelmoraMark(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    const double radius = 0.3 * rect.width();
    background.addRoundedRect(rect, radius, radius);
    painter.fillPath(background, qtGradient(pelmoraMarkBackground(), rect));
    painter.translate(rect.topLeft());
    paintMark(painter, rect.size());
    painter.restore();
}

TileDecoration PlatformBrand::tile(Brightness brightness, double cornerRadius, TileShape shape) const
{
    TileDecoration decoration;
    decoration.gradient = gradient;
    decoration.colour = brightness == Brightness::dark && darkBackground ? *darkBackground : background;
    decoration.shape = shape;
    decoration.radius = shape == TileShape::circle ? 0.0 : cornerRadius;
    return decoration;
}

const std::vector<std::pair<QString, PlatformBrand>>& brandTable()
{
    static const std::vector<std::pair<QString, PlatformBrand>> table = [] {
        std::vector<std::pair<QString, PlatformBrand>> t;
        const auto add = [&t](const char* id, PlatformBrand brand) { t.emplace_back(QString::fromUtf8(id), brand); };
        add("x", row(0xFF0F1419, 0xFF2A2F36, white, brands(58907)));
        add("bluesky", row(0xFF1185FE, none, white, brands(58993)));
        add("mastodon", row(0xFF6364FF, none, white, brands(62710)));
        add("threads", row(0xFF101010, 0xFF2A2A2A, white, brands(58904)));
        add("instagram", row(0xFFD62976, none, white, brands(61805), nullptr, g1()));
        add("facebook", row(0xFF0866FF, none, white, brands(61594)));
        add("linkedin", row(0xFF0A66C2, none, white, brands(61580)));
        add("tiktok", row(0xFF010101, 0xFF1F1F1F, white, brands(57467), nullptr, g2()));
        add("youtube", row(0xFFFF0033, none, white, brands(61799)));
        add("youtube_posts", row(0xFFFF0033, none, white, brands(62513)));
        add("pinterest", row(0xFFE60023, none, white, brands(61650)));
        add("reddit", row(0xFFFF4500, none, white, brands(61857)));
        add("telegram", row(0xFF26A5E4, none, white, brands(62150)));
        add("discord", row(0xFF5865F2, none, white, brands(62354)));
        add("matrix", row(0xFF0DBD8B, none, white, none, "[m]"));
        add("tumblr", row(0xFF001935, 0xFF34526F, white, brands(61811)));
        add("lemmy", row(0xFF14854F, none, white, none, "Le"));
        add("misskey", row(0xFF86B300, none, white, none, "Mk"));
        add("nostr", row(0xFF8E30EB, none, white, none, "N"));
        add("wordpress", row(0xFF21759B, none, white, brands(61850)));
        add("ghost", row(0xFF15171A, 0xFF30343B, white, solid(63202)));
        add("emdash", row(0xFFF6821F, none, 0xFF111111, none, "Ed"));
        add("writefreely", row(0xFF3C4A57, 0xFF52657A, white, none, "Wf"));
        add("micropub", row(0xFFE85D0C, none, white, solid(61598)));
        add("devto", row(0xFF0A0A0A, 0xFF2B2B2B, white, brands(63180)));
        add("hashnode", row(0xFF2962FF, none, white, brands(58521)));
        add("snapchat", row(0xFFFFFC00, none, 0xFF111111, brands(62123)));
        add("whatsapp", row(0xFF25D366, none, white, brands(62002)));
        add("google_business", row(0xFF4285F4, none, white, brands(61856), nullptr, g3()));
        add("substack", row(0xFFFF6719, none, white, none, "S"));
        add("rumble", row(0xFF85C742, none, 0xFF111111, none, "R"));
        add("odysee", row(0xFFE50054, none, white, brands(58822)));
        add("bitchute", row(0xFFEF4137, none, white, none, "B"));
        add("parler", row(0xFFE50038, none, white, none, "P"));
        add("locals", row(0xFF080808, 0xFF2A2A2A, white, none, "Lo"));
        add("deviantart", row(0xFF00E59B, none, 0xFF06070D, brands(61885)));
        add("dribbble", row(0xFFEA4C89, none, white, brands(61821)));
        add("pixelfed", row(0xFFA046FF, none, white, brands(59355), nullptr, g4()));
        add("flickr", row(0xFF0063DC, none, white, brands(61806)));
        add("inkbunny", row(0xFF3E6A8A, none, white, none, "Ib"));
        add("behance", row(0xFF1769FF, none, white, brands(61876)));
        add("artstation", row(0xFF13AFF0, none, white, brands(63354)));
        add("cara", row(0xFF141414, 0xFF2E2E2E, white, none, "Ca"));
        add("pixiv", row(0xFF0096FA, none, white, brands(58944)));
        add("itaku", row(0xFF3F51B5, none, white, none, "It"));
        add("newgrounds", row(0xFFF7931E, none, 0xFF111111, none, "Ng"));
        add("furaffinity", row(0xFF2E3B41, 0xFF46575F, white, none, "FA"));
        add("weasyl", row(0xFFA52A2A, none, white, none, "We"));
        add("kofi", row(0xFF29ABE0, none, white, none, "Ko"));
        add("artfol", row(0xFFE8505B, none, white, none, "Af"));
        add("fivehundredpx", row(0xFF222222, 0xFF3A3A3A, white, brands(62062)));
        return t;
    }();
    return table;
}

PlatformBrand brandFor(QStringView platformId)
{
    for (const auto& [id, brand] : brandTable()) {
        if (id == platformId)
            return brand;
    }
    return fallbackBrand(platformId);
}

PlatformBrand fallbackBrand(QStringView platformId)
{
    std::uint32_t h = 7;
    for (const QChar unit : platformId)
        h = (h * 31 + unit.unicode()) & 0xFFFF;
    PlatformBrand brand;
    brand.background = fromHsl(h % 360, 0.55, 0.45);
    brand.foreground = pmWhite;
    if (platformId.isEmpty())
        brand.letters = QStringLiteral("?");
    else if (platformId.size() == 1)
        brand.letters = platformId.toString().toUpper();
    else
        brand.letters = platformId.first(1).toString().toUpper() + platformId.at(1);
    return brand;
}

std::optional<QString> platformIconAsset(QStringView platformId)
{
    const QString id = platformId == u"youtube_posts" ? QStringLiteral("youtube") : platformId.toString();
    for (const char* known : pictureIds) {
        if (id == QLatin1String(known))
            return QStringLiteral("assets/platforms/") + id + QStringLiteral(".png");
    }
    return std::nullopt;
}

QString brandGlyphText(const PlatformBrand& brand)
{
    return brand.letters.value_or(QStringLiteral("?"));
}

double brandLetterSize(const QString& letters, double size)
{
    const auto count = letters.size();
    if (count <= 1)
        return size;
    return count == 2 ? size * 0.8 : size * 0.66;
}

namespace {

// The application's icon, drawn at a size only when one is asked for: a window that never shows its icon
// (or shows one size of it) does not pay for all of them at start-up.
class PelmoraIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        paintPelmoraMark(*painter, QRectF(rect));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return QPixmap();
        const QString key = QStringLiteral("pelmora-mark-%1-%2").arg(side).arg(int(mode));
        QPixmap drawn;
        if (QPixmapCache::find(key, &drawn))
            return drawn;
        drawn = QPixmap(side, side);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            paint(&painter, QRect(0, 0, side, side), mode, state);
        }
        QPixmapCache::insert(key, drawn);
        return drawn;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : pelmoraIconSizes())
            sizes.append(QSize(side, side));
        return sizes;
    }
    QString key() const override { return QStringLiteral("pelmora-mark"); }
    QIconEngine* clone() const override { return new PelmoraIconEngine; }
};

} // namespace

QList<int> pelmoraIconSizes()
{
    return { 16, 22, 24, 32, 48, 64, 128 };
}

QIcon pelmoraIcon()
{
    return QIcon(new PelmoraIconEngine);
}

} // namespace pelmora
