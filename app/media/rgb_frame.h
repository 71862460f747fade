#pragma once

// The in-memory RGB picture every composed picture (cards, captions) is built in on a worker, and the
// pixel operations on it. Nothing here touches a toolkit object except `rasterizeWordsLayer`, which
// runs on the main thread and hands its bytes to the worker by value.

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace pelmora {

/// Where a photo lands in a frame and which part of the photo maps onto that place.
struct PhotoPlacement {
    double destLeft = 0;
    double destTop = 0;
    double destWidth = 0;
    double destHeight = 0;
    double sourceLeft = 0;
    double sourceTop = 0;
    double sourceWidth = 0;
    double sourceHeight = 0;
};

struct GradientPoint {
    double x = 0;
    double y = 0;
};

struct GradientEnds {
    GradientPoint start;
    GradientPoint end;
};

/// An RGBA buffer with its size, as `orientRgba` gives it back.
struct RgbaImage {
    QByteArray bytes;
    int width = 0;
    int height = 0;
};

/// A `width` × `height` picture of three bytes a pixel (red, green, blue), rows from the top; it starts
/// black and is changed in place.
class RgbFrame {
public:
    RgbFrame(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const QByteArray& pixels() const { return m_pixels; }
    QByteArray& pixels() { return m_pixels; }

    /// Composites an RGBA layer with its top-left corner at (left, top), clipped to the frame.
    void draw(const QByteArray& layer, int layerWidth, int layerHeight, int left, int top, bool premultiplied = false);
    void blendColor(std::uint32_t argb);
    void blendLinearGradient(std::uint32_t startArgb, std::uint32_t endArgb, double angleDegrees);
    void vignette(double strength);
    void fillVerticalGradient(std::uint32_t topArgb, std::uint32_t bottomArgb);
    /// Replaces the frame with the photo placed on the fill colour; a plain centred cover goes to `coverWith`.
    void placePhoto(const QByteArray& rgba, int photoWidth, int photoHeight, bool contain, std::uint32_t fillArgb,
        double offsetX, double offsetY, double blur, double zoom);
    void coverWith(const QByteArray& rgba, int photoWidth, int photoHeight, double blur);
    /// JPEG at quality 92.
    QByteArray encodeJpeg() const;

private:
    int m_width;
    int m_height;
    QByteArray m_pixels;
};

/// Tent-filter resampling of a region of the source onto a destination size; with 4 channels the result
/// is premultiplied RGBA.
QByteArray resample(const QByteArray& source, int sourceWidth, int sourceHeight, int channels, int destWidth,
    int destHeight, double regionLeft, double regionTop, double regionWidth, double regionHeight);
QByteArray gaussianBlurRgb(const QByteArray& rgb, int width, int height, double sigma);
/// Rows of five (red, green, blue rows; offsets in byte units); entries past the fifteenth are ignored.
QByteArray applyColorMatrix(const QByteArray& rgba, const std::vector<double>& matrix);
/// Clockwise quarter turns (any integer), then a left-to-right mirror of the turned picture.
RgbaImage orientRgba(const QByteArray& rgba, int width, int height, bool mirror, int quarterTurns);
PhotoPlacement photoPlacement(int photoWidth, int photoHeight, bool contain, double frameWidth, double frameHeight,
    double offsetX, double offsetY, double zoom);

using WordsPainter = std::function<void(QPainter& canvas)>;
/// Paints with the toolkit on a transparent `width` × `height` canvas and reads it back as straight RGBA.
/// Main thread only. Throws std::runtime_error "Could not read back the words layer" when nothing came back.
QCoro::Task<QByteArray> rasterizeWordsLayer(int width, int height, WordsPainter paint);

} // namespace pelmora
