/*
 * Builds a JPEG in memory whose random red and blue values leave the encoder little to compress,
 * so that the file stays large.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

namespace pelmora::testing {

/// A noisy photo whose JPEG is well over Bluesky's 1,000,000 bytes.
inline QByteArray noisyJpegOverBlueskyLimit()
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    // The fixed seed yields the same sequence of numbers on each run.
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb(random.bounded(256), (x + y) % 256, random.bounded(256));
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(image);
    return out;
}

} // namespace pelmora::testing
