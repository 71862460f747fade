#pragma once

// The classic audio card: the picture of a video made from a sound file when the post has no photo to
// show. The sound's cover fills the frame when it has one; otherwise a painted card with the track's
// title, a few words of the post, a row of bars, the brand mark and a line with the format and duration.

#include "model/photo_fit.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace pelmora {

/// The painted card over its three texts. Every length is a multiple of min(width, height) / 1080, so the
/// card looks alike in every frame.
class AudioCardPainter {
public:
    AudioCardPainter(QString title, std::optional<QString> words, QString infoLine);

    /// Paints the whole card into the rectangle (0, 0) to `size`.
    void paint(QPainter& canvas, const QSizeF& size) const;

    /// Where the parts of the card go in a frame of `size`.
    struct Layout {
        double unit = 1;
        QRectF bars; ///< the box the seven bars stand in
        QRectF title;
        std::optional<QRectF> words;
        QRectF mark; ///< the square the brand mark goes in
        std::optional<QRectF> infoLine;
    };
    Layout layout(const QSizeF& size) const;

private:
    QString m_title;
    std::optional<QString> m_words;
    QString m_infoLine;
};

/// A PNG of exactly width × height: the cover framed by the mode when it decodes, else the painted card.
/// Before painting, each emoji the device cannot draw whole is told once to `warn` (and the debug console).
/// Main thread only (the painting uses the toolkit's fonts).
QCoro::Task<QByteArray> renderAudioCardPng(std::optional<QByteArray> coverBytes, QString infoLine, PhotoFitMode mode,
    int height, std::optional<QString> words, QString title, int width, std::function<void(const QString&)> warn = {});

} // namespace pelmora
