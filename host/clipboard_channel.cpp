/*
 * Checks the types of a call's arguments and puts a picture or formatted text on the desktop's
 * clipboard, which stays untouched when the arguments do not fit.
 */
#include "clipboard_channel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QVariantMap>

namespace pelmora::host {

bool ClipboardChannel::copyImage(const QVariantMap& arguments)
{
    const QVariant png = arguments.value(QStringLiteral("png"));
    if (png.typeId() != QMetaType::QByteArray)
        return false;
    const QImage image = QImage::fromData(png.toByteArray(), "PNG");
    // Bytes that do not decode as PNG give a null image; leaving here keeps what the clipboard
    // held.
    if (image.isNull())
        return false;
    QGuiApplication::clipboard()->setImage(image);
    return true;
}

bool ClipboardChannel::copyHtml(const QVariantMap& arguments)
{
    const QVariant html = arguments.value(QStringLiteral("html"));
    const QVariant text = arguments.value(QStringLiteral("text"));
    // Both forms are required, so a program that takes no HTML can still paste the text.
    if (html.typeId() != QMetaType::QString || text.typeId() != QMetaType::QString)
        return false;
    auto* data = new QMimeData; // the clipboard takes it over
    data->setHtml(html.toString());
    data->setText(text.toString());
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

QCoro::Task<QVariant> ClipboardChannel::invokeMethod(QString method, QVariant arguments)
{
    // Arguments that are no map become an empty one, which the type checks then answer with false.
    const QVariantMap map = arguments.toMap();
    if (method == u"copyImage")
        co_return copyImage(map);
    if (method == u"copyHtml")
        co_return copyHtml(map);
    // An invalid value tells an unknown method from a known one that failed.
    co_return QVariant();
}

void ClipboardChannel::setMethodCallHandler(Handler)
{ }

} // namespace pelmora::host
