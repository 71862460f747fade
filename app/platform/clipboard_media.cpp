/*
 * Writes pictures and formatted text to the clipboard by calling methods on the host's channel,
 * and reads a picture through Qt's own clipboard. Both writes take the same path: without a
 * channel they answer false at once, otherwise they send a map of arguments, wait for the reply
 * and turn an exception into a printed line and false. Pictures travel as PNG in both directions.
 */
#include "platform/clipboard_media.h"

#include "platform/debug_console.h"
#include "util/exceptions.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QVariantMap>

#include <cmath>
#include <stdexcept>

namespace pelmora {

namespace {

const QString copyImageFailed = QStringLiteral("Could not copy the image: ");
const QString copyHtmlFailed = QStringLiteral("Could not copy the formatted text: ");
const QString noChannel = QStringLiteral("The host has no clipboard channel.");

// The type is checked first because QVariant would also convert a number or a text to true; an
// invalid reply counts as false.
bool isTrue(const QVariant& answer)
{
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

// An empty array stands for failure, which callers must test for.
QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

// The first frame, its longer side at most maxSide; throws when the bytes are no picture Qt can read.
QImage decodeForClipboard(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Taken before decoding, because the scaled size must be set before read() to have an effect.
    const QSize size = reader.size();
    const int longer = std::max(size.width(), size.height());
    if (size.isValid() && longer > ClipboardMedia::maxSide) {
        // One factor for both sides keeps the proportions: 3000 x 2000 gives about 0.683 and
        // becomes 2048 x 1365.
        const double scale = static_cast<double>(ClipboardMedia::maxSide) / longer;
        reader.setScaledSize(QSize(
            static_cast<int>(std::lround(size.width() * scale)), static_cast<int>(std::lround(size.height() * scale))));
    }
    QImage image = reader.read();
    // copyImage catches this and prints the reader's own explanation.
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    return image;
}

} // namespace

// The channel is borrowed: it may be null, which each write checks, and must otherwise outlive
// this object.
ClipboardMedia::ClipboardMedia(const HostChannelSet& channels)
    : m_channel(channels.clipboard())
{ }

QCoro::Task<bool> ClipboardMedia::copyImage(QByteArray bytes, QString)
{
    if (!m_channel) {
        debugPrint(copyImageFailed + noChannel);
        co_return false;
    }
    try {
        QVariantMap arguments;
        {
            // When encoding fails the map stays empty and the host is still called, so its reply
            // decides the result.
            const QByteArray png = pngOf(decodeForClipboard(bytes));
            if (!png.isEmpty())
                arguments.insert(QStringLiteral("png"), png);
        }
        const QString method = QStringLiteral("copyImage");
        const QVariant argument(arguments);
        const QVariant answer = co_await m_channel->invokeMethod(method, argument);
        co_return isTrue(answer);
    } catch (...) {
        debugPrint(copyImageFailed + exceptionMessage(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> ClipboardMedia::copyHtml(QString html, QString text)
{
    if (!m_channel) {
        debugPrint(copyHtmlFailed + noChannel);
        co_return false;
    }
    try {
        const QString method = QStringLiteral("copyHtml");
        const QVariant argument(QVariantMap { { QStringLiteral("html"), html }, { QStringLiteral("text"), text } });
        const QVariant answer = co_await m_channel->invokeMethod(method, argument);
        co_return isTrue(answer);
    } catch (...) {
        debugPrint(copyHtmlFailed + exceptionMessage(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<std::optional<PastedMedia>> ClipboardMedia::readImage()
{
    // The clipboard belongs to the GUI application; under a plain QCoreApplication, or with none,
    // there is nothing to read.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        co_return std::nullopt;
    // The clipboard owns this object and may replace it, so it is used up without suspending in
    // between and never deleted.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        co_return std::nullopt;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    const QByteArray png = image.isNull() ? QByteArray() : pngOf(image);
    if (png.isEmpty())
        co_return std::nullopt;
    co_return PastedMedia { png, QStringLiteral("Pasted image.png"), QStringLiteral("image/png") };
}

} // namespace pelmora
