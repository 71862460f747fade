/*
 * Sends calls to a ClipboardChannel and checks both the answer and what the application's
 * clipboard then holds. Calls go through `call`, which waits for the channel's task, so the
 * clipboard can be read right after it. That clipboard is shared by the whole process, so a test
 * first puts its own content there.
 */
#include "clipboard_channel.h"

#include "wait_for.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pelmora::host {
namespace {

using testing::waitForTask;

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QVariant call(ClipboardChannel& channel, const QString& method, const QVariant& arguments)
{
    return waitForTask(channel.invokeMethod(method, arguments));
}

TEST(ClipboardChannel, PutsThePictureOnTheClipboard)
{
    // Unequal sides reveal swapped dimensions, and PNG is lossless, so the colour can be compared
    // exactly.
    QImage image(7, 3, QImage::Format_RGB32);
    image.fill(QColor(200, 10, 30));
    ClipboardChannel channel;

    const QVariant answer
        = call(channel, QStringLiteral("copyImage"), QVariantMap { { QStringLiteral("png"), pngOf(image) } });

    EXPECT_EQ(answer, QVariant(true));
    const QImage pasted = QGuiApplication::clipboard()->image();
    // Stops here on a missing or smaller picture, since pixel (3, 1), the middle of 7 by 3, must
    // exist below.
    ASSERT_EQ(pasted.size(), QSize(7, 3));
    EXPECT_EQ(pasted.pixelColor(3, 1), QColor(200, 10, 30));
}

TEST(ClipboardChannel, PutsBothFormsOfFormattedText)
{
    ClipboardChannel channel;
    const QVariantMap arguments { { QStringLiteral("html"), QStringLiteral("<b>Hi</b> there") },
        { QStringLiteral("text"), QStringLiteral("Hi there") } };

    EXPECT_EQ(call(channel, QStringLiteral("copyHtml"), arguments), QVariant(true));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Markup around the fragment is accepted; the plain text must match exactly.
    EXPECT_TRUE(data->html().contains(QStringLiteral("<b>Hi</b> there")));
    EXPECT_EQ(data->text(), QStringLiteral("Hi there"));
}

TEST(ClipboardChannel, ArgumentsItCannotUseAnswerFalseAndLeaveTheClipboard)
{
    ClipboardChannel channel;
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    const struct {
        const char* method;
        QVariant arguments;
    } cases[] = {
        { "copyImage", QVariantMap {} },
        { "copyImage", QVariantMap { { QStringLiteral("png"), QByteArray("not a picture") } } },
        { "copyImage", QVariantMap { { QStringLiteral("png"), QStringLiteral("text, not bytes") } } },
        { "copyImage", QVariant() },
        { "copyHtml", QVariantMap { { QStringLiteral("html"), QStringLiteral("<i>x</i>") } } },
        { "copyHtml", QVariantMap { { QStringLiteral("text"), QStringLiteral("x") } } },
        { "copyHtml", QVariant(3) },
    };
    // Nothing resets the clipboard between cases, so one that changes it also fails those after
    // it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(call(channel, QString::fromLatin1(c.method), c.arguments), QVariant(false));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    }
    // An unknown method answers an invalid QVariant; QVariant(false) is valid and would fail here.
    EXPECT_FALSE(call(channel, QStringLiteral("paste"), QVariantMap {}).isValid());
}

} // namespace
} // namespace pelmora::host
