#include "thumb_strip.h"

#include "icons.h"
#include "painted_items.h"
#include "platform/app_storage.h"

#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSizeF>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// A one-line text item's implicit box: as wide as its advance, and as high as the whole pixels of the font's
// height times its line height; the glyphs stand at its top, the extra height under them.
QSizeF textBoxOf(const QString& text, const QFont& font, double lineHeight)
{
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), std::ceil(metrics.height()) * lineHeight);
}

// Lays a line out as a text item does (design metrics, no wrapping) and draws it from its top left.
void drawLine(QPainter* painter, const QString& text, const QFont& font, QPointF topLeft, const QColor& color)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    line.setPosition(QPointF(0, 0));
    painter->setPen(color);
    layout.draw(painter, topLeft);
}

// Where an item of `size` stands centred in a box of `box`, as anchors centre it: the box's centre less half
// the item's size in whole pixels.
QPointF centredIn(QSizeF box, QSizeF size)
{
    return QPointF(box.width() / 2 - std::round(size.width() / 2), box.height() / 2 - std::round(size.height() / 2));
}

// The local file behind an address, or "" for one that names none.
QString fileOf(const QUrl& address)
{
    if (address.isLocalFile())
        return address.toLocalFile();
    if (address.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + address.path();
    return {};
}

} // namespace

PmThumbStrip::PmThumbStrip(QQuickItem* parent)
    : PmSharedPaintedItem(parent)
{ }

template<typename T> void PmThumbStrip::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    resize();
    Q_EMIT stripChanged();
    redraw();
}

void PmThumbStrip::setThumbs(const QVariantList& thumbs)
{
    if (thumbs == m_thumbValues)
        return;
    m_thumbValues = thumbs;
    m_thumbs.clear();
    for (const QVariant& each : thumbs)
        m_thumbs.append(each.value<MediaThumbView>());
    resize();
    Q_EMIT stripChanged();
    redraw();
}

void PmThumbStrip::setSize(double size)
{
    change(m_size, size);
}
void PmThumbStrip::setSpacing(double spacing)
{
    change(m_spacing, spacing);
}
void PmThumbStrip::setOverflow(const QString& overflow)
{
    change(m_overflow, overflow);
}
void PmThumbStrip::setMediaFolder(const QUrl& folder)
{
    change(m_mediaFolder, folder);
}
void PmThumbStrip::setSquareCorners(bool square)
{
    change(m_squareCorners, square);
}
void PmThumbStrip::setWellColor(const QColor& color)
{
    change(m_well, color);
}
void PmThumbStrip::setSoundFill(const QColor& color)
{
    change(m_soundFill, color);
}
void PmThumbStrip::setSoundInk(const QColor& color)
{
    change(m_soundInk, color);
}
void PmThumbStrip::setMetaColor(const QColor& color)
{
    change(m_metaColor, color);
}
void PmThumbStrip::setSizeFont(const QFont& font)
{
    change(m_sizeFont, font);
}
void PmThumbStrip::setSizeLineHeight(double lineHeight)
{
    change(m_sizeLineHeight, lineHeight);
}
void PmThumbStrip::setMetaFont(const QFont& font)
{
    change(m_metaFont, font);
}
void PmThumbStrip::setMetaLineHeight(double lineHeight)
{
    change(m_metaLineHeight, lineHeight);
}
void PmThumbStrip::setTagFont(const QFont& font)
{
    change(m_tagFont, font);
}
void PmThumbStrip::setTagLineHeight(double lineHeight)
{
    change(m_tagLineHeight, lineHeight);
}
void PmThumbStrip::setOverflowFont(const QFont& font)
{
    change(m_overflowFont, font);
}
void PmThumbStrip::setOverflowLineHeight(double lineHeight)
{
    change(m_overflowLineHeight, lineHeight);
}

void PmThumbStrip::resize()
{
    const qsizetype n = m_thumbs.size();
    setImplicitSize(n > 0 ? n * m_size + (n - 1) * m_spacing : 0, n > 0 ? m_size : 0);
}

QRectF PmThumbStrip::boxOf(int index) const
{
    return QRectF(index * (m_size + m_spacing), 0, m_size, m_size);
}

double PmThumbStrip::cornerRadius() const
{
    return m_squareCorners ? 0 : 0.14 * m_size;
}

QUrl PmThumbStrip::addressOf(const MediaThumbView& thumb) const
{
    if (thumb.kind != QLatin1String("image") && thumb.kind != QLatin1String("gif"))
        return {};
    return mediaFileAddress(thumb.path, m_mediaFolder);
}

QString PmThumbStrip::spokenText() const
{
    // A video's face reads its size; pictures and sound tiles say nothing of their own.
    QStringList spoken;
    for (const MediaThumbView& thumb : m_thumbs)
        if (thumb.kind == QLatin1String("video") && !thumb.sizeText.isEmpty())
            spoken.append(thumb.sizeText);
    return spoken.join(QStringLiteral(", "));
}

QVariantMap PmThumbStrip::thumbAt(int index) const
{
    if (index < 0 || index >= m_thumbs.size())
        return {};
    const MediaThumbView& thumb = m_thumbs[index];
    const QRectF box = boxOf(index);
    return { { QStringLiteral("kind"), thumb.kind }, { QStringLiteral("x"), box.x() },
        { QStringLiteral("width"), box.width() }, { QStringLiteral("address"), addressOf(thumb) },
        { QStringLiteral("overflow"), index == 1 ? m_overflow : QString() } };
}

QByteArray PmThumbStrip::drawingKey() const
{
    QByteArray key = drawingKeyOf("strip", m_size, m_spacing, m_overflow, m_squareCorners, m_well, m_soundFill,
        m_soundInk, m_metaColor, m_sizeFont, m_sizeLineHeight, m_metaFont, m_metaLineHeight, m_tagFont, m_tagLineHeight,
        m_overflowFont, m_overflowLineHeight);
    QDataStream out(&key, QIODevice::WriteOnly | QIODevice::Append);
    for (const MediaThumbView& thumb : m_thumbs) {
        out << thumb.kind << thumb.path << thumb.altTag << thumb.gifTag << thumb.sizeText << thumb.smallTile
            << thumb.meta;
        // A picture is drawn from its file as it is now: a file written again draws anew.
        const QString file = fileOf(addressOf(thumb));
        if (!file.isEmpty()) {
            const QFileInfo info(file);
            out << file << info.size() << info.lastModified().toMSecsSinceEpoch();
        }
    }
    return key;
}

void PmThumbStrip::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < m_thumbs.size(); ++i) {
        const QRectF box = boxOf(i);
        paintThumb(painter, m_thumbs[i], box);
        if (i == 1 && !m_overflow.isEmpty())
            paintOverflow(painter, box);
    }
}

void PmThumbStrip::paintThumb(QPainter* painter, const MediaThumbView& thumb, QRectF box) const
{
    // The well shows round corners; the drawings over it fill the whole square, as the thumbnail item
    // clips its drawing to its box and not to its corners.
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_well);
    const double radius = cornerRadius();
    painter->drawRoundedRect(box, radius, radius);
    painter->save();
    painter->setClipRect(box);
    if (thumb.kind == QLatin1String("image") || thumb.kind == QLatin1String("gif")) {
        paintPicture(painter, addressOf(thumb), box);
    } else if (thumb.kind == QLatin1String("video")) {
        painter->translate(box.topLeft());
        VideoFaceLook look;
        look.size = m_size;
        look.squareCorners = m_squareCorners;
        look.sizeText = thumb.sizeText;
        look.sizeFont = m_sizeFont;
        look.sizeLineHeight = m_sizeLineHeight;
        paintVideoFace(painter, box.size(), look);
        painter->translate(-box.topLeft());
    } else if (thumb.kind == QLatin1String("audio")) {
        paintSound(painter, thumb, box);
    }
    if (thumb.altTag)
        paintTag(painter, QStringLiteral("ALT"), box, false);
    if (thumb.gifTag)
        paintTag(painter, QStringLiteral("GIF"), box, true);
    painter->restore();
}

void PmThumbStrip::paintPicture(QPainter* painter, const QUrl& address, QRectF box) const
{
    const QString file = fileOf(address);
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    // Decoded at most as wide as the box's device pixels and never enlarged, then cut to fill the square,
    // as a picture item with that source width loads and crops it.
    const double ratio = painter->device()->devicePixelRatioF();
    const QSize original = reader.size();
    const int wide = int(std::lround(box.width() * ratio));
    if (original.isValid() && original.width() > wide && wide > 0)
        reader.setScaledSize(
            QSize(wide, std::max(1, int(std::lround(double(original.height()) * wide / original.width())))));
    const QImage picture = reader.read();
    if (picture.isNull())
        return;
    const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown);
    painter->drawImage(box, picture, source);
}

void PmThumbStrip::paintSound(QPainter* painter, const MediaThumbView& thumb, QRectF box) const
{
    painter->fillRect(box, m_soundFill);
    const double pad = thumb.smallTile ? 6 : 9;
    // The wave icon at the upper left, in a square of 0.24 of the size, as an icon item draws its glyph.
    const double icon = 0.24 * m_size;
    QFont iconFont(PmIcons::family());
    iconFont.setStyleName(QStringLiteral("Solid"));
    iconFont.setWeight(QFont::Black);
    iconFont.setPixelSize(std::max(1, int(std::lround(icon * 0.86))));
    painter->setFont(iconFont);
    painter->setPen(m_soundInk);
    painter->drawText(QRectF(box.topLeft() + QPointF(pad, pad), QSizeF(icon, icon)), Qt::AlignCenter,
        PmIcons().glyph(QStringLiteral("graphic_eq")));
    // The duration and size on the bottom line, cut with an ellipsis.
    if (thumb.meta.isEmpty())
        return;
    const double room = m_size - 2 * pad;
    const QString shown = QFontMetricsF(m_metaFont).elidedText(thumb.meta, Qt::ElideRight, room);
    const QSizeF line = textBoxOf(shown, m_metaFont, m_metaLineHeight);
    drawLine(painter, shown, m_metaFont, box.topLeft() + QPointF(pad, m_size - pad - line.height()), m_metaColor);
}

void PmThumbStrip::paintTag(QPainter* painter, const QString& text, QRectF box, bool right) const
{
    const QSizeF line = textBoxOf(text, m_tagFont, m_tagLineHeight);
    const QSizeF tag(line.width() + 10, line.height() + 3);
    const QPointF at = box.topLeft() + QPointF(right ? m_size - 5 - tag.width() : 5, 5);
    const double radius = m_squareCorners ? 0 : std::min(6.0, tag.height() / 2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgbF(0, 0, 0, 0.62));
    painter->drawRoundedRect(QRectF(at, tag), radius, radius);
    const QPointF text0 = at + centredIn(tag, line);
    drawLine(painter, text, m_tagFont, text0, Qt::white);
}

void PmThumbStrip::paintOverflow(QPainter* painter, QRectF box) const
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgbF(0, 0, 0, 0.55));
    const double radius = cornerRadius();
    painter->drawRoundedRect(box, radius, radius);
    const QSizeF line = textBoxOf(m_overflow, m_overflowFont, m_overflowLineHeight);
    const QPointF at = box.topLeft() + centredIn(box.size(), line);
    drawLine(painter, m_overflow, m_overflowFont, at, Qt::white);
}

} // namespace pelmora

#include "moc_thumb_strip.cpp"
