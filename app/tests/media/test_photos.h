#pragma once

// Photos made for the media tests, and the independent decoders (ImageMagick's identify, libvips'
// vipsheader) that judge what the fitting wrote.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>

namespace pelmora::testing {

/// A photo-like picture: gradients with some noise, so JPEG sizes behave like a camera's.
inline QImage photoPicture(int width, int height, std::uint32_t seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = static_cast<int>(random.bounded(48));
            row[x] = qRgb((x * 255 / std::max(1, width - 1) + noise) % 256,
                (y * 255 / std::max(1, height - 1) + noise) % 256, (x + y + noise) % 256);
        }
    }
    return image;
}

inline QByteArray encodedAs(const QImage& image, const char* format, int quality = 92)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return out;
}

inline QByteArray jpegPhoto(int width, int height, int quality = 92, std::uint32_t seed = 7)
{
    return encodedAs(photoPicture(width, height, seed), "jpeg", quality);
}

/// An EXIF APP1 segment (big-endian TIFF) with the orientation and, when asked, a GPS block placing the
/// photo at 48° 51′ 29″ N, 2° 17′ 40″ E.
inline QByteArray exifSegment(std::uint16_t orientation, bool gps)
{
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    const auto u16 = [](QByteArray& b, std::uint32_t v) {
        b.append(static_cast<char>((v >> 8) & 0xFF));
        b.append(static_cast<char>(v & 0xFF));
    };
    const auto u32 = [&](QByteArray& b, std::uint32_t v) {
        u16(b, v >> 16);
        u16(b, v & 0xFFFF);
    };
    const int entries = gps ? 3 : 2;
    u16(tiff, static_cast<std::uint32_t>(entries));
    // Orientation
    u16(tiff, 0x0112);
    u16(tiff, 3);
    u32(tiff, 1);
    u16(tiff, orientation);
    u16(tiff, 0);
    // Make, an ASCII of 8 bytes at offset after the IFDs
    const std::uint32_t ifd0End = 8 + 2 + static_cast<std::uint32_t>(entries) * 12 + 4;
    const std::uint32_t makeOffset = ifd0End;
    const std::uint32_t gpsOffset = makeOffset + 8;
    u16(tiff, 0x010F);
    u16(tiff, 2);
    u32(tiff, 8);
    u32(tiff, makeOffset);
    if (gps) {
        u16(tiff, 0x8825);
        u16(tiff, 4);
        u32(tiff, 1);
        u32(tiff, gpsOffset);
    }
    u32(tiff, 0);
    tiff.append("PhoneCo\0", 8);
    if (gps) {
        const std::uint32_t gpsEntries = 4;
        const std::uint32_t rationals = gpsOffset + 2 + gpsEntries * 12 + 4;
        u16(tiff, gpsEntries);
        u16(tiff, 0x0001); // GPSLatitudeRef
        u16(tiff, 2);
        u32(tiff, 2);
        tiff.append("N\0\0\0", 4);
        u16(tiff, 0x0002); // GPSLatitude
        u16(tiff, 5);
        u32(tiff, 3);
        u32(tiff, rationals);
        u16(tiff, 0x0003); // GPSLongitudeRef
        u16(tiff, 2);
        u32(tiff, 2);
        tiff.append("E\0\0\0", 4);
        u16(tiff, 0x0004); // GPSLongitude
        u16(tiff, 5);
        u32(tiff, 3);
        u32(tiff, rationals + 24);
        u32(tiff, 0);
        for (const std::uint32_t v : { 48u, 51u, 29u, 2u, 17u, 40u }) {
            u32(tiff, v);
            u32(tiff, 1);
        }
    }
    QByteArray body("Exif\x00\x00", 6);
    body.append(tiff);
    QByteArray segment("\xFF\xE1", 2);
    u16(segment, static_cast<std::uint32_t>(body.size() + 2));
    segment.append(body);
    return segment;
}

/// The JPEG with an EXIF block and a comment inserted after its start marker.
inline QByteArray withExif(const QByteArray& jpeg, std::uint16_t orientation, bool gps)
{
    QByteArray comment("\xFF\xFE\x00\x0F"
                       "taken at home",
        17);
    return jpeg.left(2) + exifSegment(orientation, gps) + comment + jpeg.mid(2);
}

/// Runs a tool on the bytes written to a temporary file; none when the tool is missing or fails.
inline std::optional<QString> toolOutput(
    const QString& tool, QStringList arguments, const QByteArray& bytes, const QString& suffix = QStringLiteral(".img"))
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture") + suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(bytes);
    file.close();
    for (QString& a : arguments)
        a.replace(QStringLiteral("{file}"), path);
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// ImageMagick's convert of the bytes into another format (written to its standard output).
inline QByteArray convertedBy(const QByteArray& bytes, const QString& format)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (program.isEmpty())
        return {};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    file.close();
    QProcess process;
    process.start(program, { path, format + QStringLiteral(":-") });
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

/// What ImageMagick reads from the bytes.
struct Identified {
    QString format;
    int width = 0;
    int height = 0;
    QString exif;
};

inline std::optional<Identified> identify(const QByteArray& bytes)
{
    const auto out = toolOutput(QStringLiteral("identify"),
        { QStringLiteral("-format"), QStringLiteral("%m %w %h|%[EXIF:*]"), QStringLiteral("{file}[0]") }, bytes);
    if (!out)
        return std::nullopt;
    const qsizetype bar = out->indexOf(u'|');
    const QStringList head = out->left(bar).split(u' ');
    if (head.size() < 3)
        return std::nullopt;
    return Identified { head[0], head[1].toInt(), head[2].toInt(), bar >= 0 ? out->mid(bar + 1) : QString() };
}

/// libvips' reading: width, height and loader.
inline std::optional<QString> vipsheader(const QByteArray& bytes, const QString& field)
{
    return toolOutput(QStringLiteral("vipsheader"), { QStringLiteral("-f"), field, QStringLiteral("{file}") }, bytes);
}

} // namespace pelmora::testing
